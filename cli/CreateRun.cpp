// The creation run from a terminal: the dialog's controls become lines on
// standard error, its Stop button becomes Ctrl+C.
#include "cli/CreateRun.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "creation/CreationRun.h"
#include "creation/ImageSet.h"
#include "platform/Sinks.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kBarNames[4] = {"red", "green", "blue", "saving"};

std::atomic<bool>* g_stopFlag = nullptr;
std::atomic<bool> g_interrupted{false};

// Ctrl+C is the Stop button: it only sets the flag the run polls.
extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
    if (g_stopFlag != nullptr)
        g_stopFlag->store(true);
}

// The four progress bars, the status line and the messages on standard
// error. On a terminal the bars are redrawn in place, one line each, below
// everything else; otherwise a line with all four is written now and then.
// Called from the run's threads at once, hence the lock.
class Terminal {
public:
    explicit Terminal(bool interactive) : interactive_(interactive), lastDraw_(Clock::now()) {}

    void SetStatus(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Above(text);
    }
    void Message(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Above("marnox-create: " + text);
    }
    void SetRange(int bar, int high)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bars_[static_cast<std::size_t>(bar)].high = high;
        Changed(true);
    }
    void SetPos(int bar, int pos)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bars_[static_cast<std::size_t>(bar)].pos = pos;
        bars_[static_cast<std::size_t>(bar)].used = true;
        Changed(false);
    }
    void Finish()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (interactive_)
            ClearBars();
        std::fflush(stderr);
    }

private:
    struct Bar {
        int high = 0;
        int pos = 0;
        bool used = false;
    };

    std::string BarLine(std::size_t i) const
    {
        const Bar& b = bars_[i];
        constexpr int kCells = 40;
        const int filled = b.high > 0 ? std::min(kCells, std::max(0, b.pos) * kCells / b.high) : 0;
        char line[128];
        std::snprintf(line, sizeof line, "%-7s [%s%s] %d/%d", kBarNames[i],
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(kCells - filled), '.').c_str(), b.pos, b.high);
        return line;
    }

    void ClearBars()
    {
        if (drawn_) {
            std::fprintf(stderr, "\x1b[%zuA", bars_.size());
            for (std::size_t i = 0; i < bars_.size(); ++i)
                std::fputs("\r\x1b[K\n", stderr);
            std::fprintf(stderr, "\x1b[%zuA", bars_.size());
            drawn_ = false;
        }
    }

    void DrawBars()
    {
        if (drawn_)
            std::fprintf(stderr, "\x1b[%zuA", bars_.size());
        for (std::size_t i = 0; i < bars_.size(); ++i)
            std::fprintf(stderr, "\r\x1b[K%s\n", BarLine(i).c_str());
        drawn_ = true;
        std::fflush(stderr);
        lastDraw_ = Clock::now();
    }

    // A line that stays: on a terminal it goes above the bars.
    void Above(const std::string& text)
    {
        if (interactive_) {
            ClearBars();
            std::fprintf(stderr, "%s\n", text.c_str());
            DrawBars();
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(stderr);
        }
    }

    void Changed(bool now)
    {
        const auto since = Clock::now() - lastDraw_;
        if (interactive_) {
            if (now || since >= std::chrono::milliseconds(100))
                DrawBars();
            return;
        }
        bool any = false;
        for (const Bar& b : bars_)
            any = any || b.used;
        if (!any || since < std::chrono::seconds(5))
            return;
        std::fputs("progress:", stderr);
        for (std::size_t i = 0; i < bars_.size(); ++i)
            if (bars_[i].used)
                std::fprintf(stderr, " %s %d/%d", kBarNames[i], bars_[i].pos, bars_[i].high);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        lastDraw_ = Clock::now();
    }

    const bool interactive_;
    std::mutex mutex_;
    std::array<Bar, 4> bars_{};
    bool drawn_ = false;
    Clock::time_point lastDraw_;
};

class StatusLine final : public TextSink {
public:
    explicit StatusLine(Terminal& t) : terminal_(t) {}
    void SetText(const std::string& text) override
    {
        if (text != last_)
            terminal_.SetStatus(text);
        last_ = text;
    }

private:
    Terminal& terminal_;
    std::string last_;
};

class ReportOut final : public TextSink {
public:
    void SetText(const std::string& text) override
    {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

class TerminalBar final : public ProgressSink {
public:
    TerminalBar(Terminal& t, int bar) : terminal_(t), bar_(bar) {}
    void SetRange(int, int high) override { terminal_.SetRange(bar_, high); }
    void SetPos(int pos) override { terminal_.SetPos(bar_, pos); }

private:
    Terminal& terminal_;
    int bar_;
};

class TerminalMessages final : public MessageSink {
public:
    explicit TerminalMessages(Terminal& t) : terminal_(t) {}
    void ShowMessage(const std::string& text) override { terminal_.Message(text); }

private:
    Terminal& terminal_;
};

class Written final : public PreviewReadySink {
public:
    void PreviewReady() override { written = true; }
    bool written = false;
};

// The name the dialog would suggest, in the current folder.
std::string SuggestedName(const std::string& folder)
{
    const std::string name = DefaultPreviewName(folder);
    return (name.empty() ? std::string("preview") : name) + ".trv";
}

}  // namespace

int CreatePreview(const std::string& folder, const std::string& output, CreationEngine engine)
{
    CreationRunState state;
    state.engine = engine;
    state.imageSet.imageFolder = folder;
    state.previewPath = output.empty() ? SuggestedName(folder) : output;

    Terminal terminal(isatty(STDERR_FILENO) == 1);
    StatusLine status(terminal);
    ReportOut report;
    NullImageSink preview;
    TerminalBar bars[4] = {{terminal, 0}, {terminal, 1}, {terminal, 2}, {terminal, 3}};
    TerminalMessages messages(terminal);
    Written written;
    CreationSinks sinks;
    sinks.status = &status;
    sinks.info = &report;
    sinks.imagePreview = &preview;
    for (int i = 0; i < 4; ++i)
        sinks.progress[static_cast<std::size_t>(i)] = &bars[i];
    sinks.message = &messages;
    sinks.previewReady = &written;

    g_stopFlag = &state.stopRequested;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(SIGINT, &action, &previous);

    RunPreviewCreation(state, sinks);

    sigaction(SIGINT, &previous, nullptr);
    g_stopFlag = nullptr;
    terminal.Finish();

    if (written.written) {
        std::printf("Preview file written: %s\n", state.previewPath.c_str());
        return 0;
    }
    std::fprintf(stderr, "marnox-create: %sno preview file was written.\n", g_interrupted ? "stopped; " : "");
    return 1;
}
