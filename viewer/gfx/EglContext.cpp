/*
 * Opens an EGL display without a window system, creates an OpenGL 3.3 core context on it and makes
 * that context current with no surface bound. Create goes in a fixed order: display, extension
 * checks, API binding, configuration, context, make current. It stops at the first step that fails
 * and puts a message in `problem`. Whatever was acquired by then stays in display_ and context_,
 * where the destructor finds and releases it.
 */
#include "viewer/gfx/EglContext.h"

#include <cstring>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace {

bool HasWord(const char* list, const char* word)
{
    if (list == nullptr)
        return false;
    const std::size_t length = std::strlen(word);
    // A hit inside a longer name does not count, so the search resumes one character later. In
    // "abcd abc" the word "abc" is found at 0, where 'd' follows, then at 5, where the string
    // ends.
    for (const char* at = std::strstr(list, word); at != nullptr; at = std::strstr(at + 1, word)) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

// The display of the surfaceless platform, else of the first device.
EGLDisplay OpenDisplay()
{
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return EGL_NO_DISPLAY;
    if (HasWord(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY)
            return display;
    }
    const auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    // eglGetProcAddress may return an address even for a function that is not supported, so the
    // extension string has to agree.
    if (HasWord(clientExtensions, "EGL_EXT_platform_device") && queryDevices != nullptr) {
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        if (queryDevices(8, devices, &count) && count > 0)
            return getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
    }
    return EGL_NO_DISPLAY;
}

}  // namespace

EglContext::~EglContext()
{
    if (display_ == nullptr)
        return;
    // A context that is still current would outlive eglDestroyContext, so it is unbound first.
    // eglTerminate comes last because the other calls need the display.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != nullptr)
        eglDestroyContext(display_, context_);
    eglTerminate(display_);
}

bool EglContext::Create(std::string& problem)
{
    EGLDisplay display = OpenDisplay();
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        problem = "no EGL display without a window system (surfaceless or device platform)";
        return false;
    }
    // Stored before the remaining checks, so the destructor also terminates the display when a
    // later step fails.
    display_ = display;
    if (!HasWord(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context") ||
        !eglBindAPI(EGL_OPENGL_API)) {
        problem = "the EGL display cannot draw OpenGL without a surface";
        return false;
    }
    // No surface is ever made: any configuration that draws OpenGL will do
    // (the default would ask for one that draws into windows).
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Without this extension a real configuration is needed. eglChooseConfig can succeed and still
    // match nothing, hence the separate test of `configs`.
    if (HasWord(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
        config = EGL_NO_CONFIG_KHR;
    } else if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        problem = "the EGL display has no OpenGL configuration";
        return false;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context_ == EGL_NO_CONTEXT) {
        context_ = nullptr;
        problem = "no OpenGL 3.3 core context on the EGL display";
        return false;
    }
    if (!MakeCurrent()) {
        problem = "the OpenGL context cannot be made current without a surface";
        return false;
    }
    return true;
}

bool EglContext::MakeCurrent()
{
    if (context_ == nullptr)
        return false;
    // Makes repeated calls cheap: the context is bound again only after another one, or none, was
    // current.
    if (eglGetCurrentContext() == context_)
        return true;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void EglContext::DoneCurrent()
{
    if (display_ != nullptr)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void* EglContext::ProcAddress(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
