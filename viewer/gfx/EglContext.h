#pragma once
#include <string>

// An OpenGL 3.3 core context that needs no display and no window: Mesa's
// surfaceless EGL platform, else the first EGL device. It draws only into
// framebuffer objects. Not thread-safe: use it on the thread that made it.
class EglContext {
public:
    EglContext() = default;
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // False, with the reason in `problem`, when no such context can be made.
    bool Create(std::string& problem);
    bool MakeCurrent();
    void DoneCurrent();
    // An OpenGL entry point (core ones too, as Mesa gives them).
    static void* ProcAddress(const char* name);

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
};
