#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "platform/Sinks.h"

// The program's message boxes: modal, with an OK button and the application
// title "Marnox" as caption. Callable from any thread: a worker's box is
// shown by the UI thread while the worker waits. Tests replace the box with
// `handler` so that nothing blocks.
class ShellMessages final : public MessageSink {
public:
    enum class Icon { Information, Warning };

    void ShowMessage(const std::string& text) override { Show(text, Icon::Information); }
    // The message with the file and the reason under it.
    void ShowMessageWithDetail(const std::string& text, const std::string& detail) override
    {
        Show(text, Icon::Information, detail);
    }
    void ShowWarning(const std::string& text) { Show(text, Icon::Warning); }
    // `detail` (which file, and why) is shown under the text.
    void Show(const std::string& text, Icon icon, const std::string& detail = {});

    // The program is ending: no further box is shown (a worker's message
    // returns at once). Boxes already open are closed by whoever ends the
    // program.
    void Quit() { quitting_ = true; }
    bool Quitting() const { return quitting_.load(); }

    std::function<void(const std::string& text, Icon icon)> handler;
    // Tests: receives the detail of a message that has one (after handler).
    std::function<void(const std::string& text, const std::string& detail)> detailHandler;

private:
    std::atomic<bool> quitting_{false};
};

// The viewer's boxes: all it reports are failures (a file that cannot be
// opened or exported, a device or resource that is missing), shown with the
// warning icon.
class ViewerMessages final : public MessageSink {
public:
    explicit ViewerMessages(ShellMessages& messages) : messages_(messages) {}
    void ShowMessage(const std::string& text) override { messages_.Show(text, ShellMessages::Icon::Warning); }
    void ShowMessageWithDetail(const std::string& text, const std::string& detail) override
    {
        messages_.Show(text, ShellMessages::Icon::Warning, detail);
    }

private:
    ShellMessages& messages_;
};
