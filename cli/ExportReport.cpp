/*
 * Runs one export for the terminal and turns its outcome into messages and an exit status.
 * RunTerminalExport puts an ExportMeter and a stop flag into the ExportProgress it hands to
 * RunExport; the export reports through `advance` while it works, and Done or Failed closes the
 * meter before the result is printed. The meter redraws a bar in place on a terminal and prints
 * spaced lines elsewhere, its changing state kept under one mutex.
 */
#include "cli/ExportReport.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/CreateRun.h"
#include "cli/Options.h"
#include "creation/RunProgress.h"

namespace {

using Clock = std::chrono::steady_clock;

// The switch has no default, so a compiler can warn when a kind is added without a noun; "File"
// serves a value outside the list.
const char* WrittenNoun(ExportKind kind)
{
    switch (kind) {
    case ExportKind::View: return "Image";
    case ExportKind::Sweep: return "Sweep";
    case ExportKind::Video: return "Video";
    case ExportKind::Page: return "Web page";
    case ExportKind::Sheet: return "Proof sheet";
    case ExportKind::RoomStill: return "Room image";
    case ExportKind::RoomVideo: return "Room video";
    }
    return "File";
}

// The export's one stage on standard error: drawn in place on a terminal,
// else a line once its work begins (a refusal comes before), every 5 s, and
// at its end.
class ExportMeter {
public:
    ExportMeter(bool interactive, bool quiet) : interactive_(interactive), quiet_(quiet), start_(Clock::now()) {}

    void Advance(std::uint32_t done, std::uint32_t total)
    {
        // A total of 0 would divide by zero below.
        if (quiet_ || total == 0)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        fraction_ = std::min(1.0, static_cast<double>(done) / total);
        const auto now = Clock::now();
        if (interactive_) {
            // Redraws are held to one per 100 ms, except the first and the one at the full count,
            // which the limit could otherwise swallow.
            if (!drawn_ || done == total || now - last_ >= std::chrono::milliseconds(100))
                Draw(now);
        } else if (!begun_ || now - last_ >= std::chrono::seconds(5)) {
            Line(now);
        }
    }

    // Written: the bar at 100 % stays (on a terminal), or the end's line.
    void Done()
    {
        if (quiet_)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = Clock::now();
        if (interactive_) {
            // An export that drew no bar gets none now, and no stray newline either.
            if (drawn_) {
                fraction_ = 1.0;
                Draw(now);
                std::fputc('\n', stderr);
            }
        } else {
            std::fprintf(stderr, "exporting done in %s\n", FormatDuration(Seconds(now)).c_str());
        }
        std::fflush(stderr);
    }

    // Failed: a bar half drawn goes before the message.
    void Failed()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // quiet_ needs no test here: Advance returns before drawing when it is set, so drawn_
        // stays false.
        if (interactive_ && drawn_)
            std::fputs("\r\x1b[K", stderr);
    }

private:
    double Seconds(Clock::time_point now) const { return std::chrono::duration<double>(now - start_).count(); }

    // The estimate assumes a steady pace: 10 s spent at a quarter done gives 10 x 0.75 / 0.25 = 30
    // s left. It waits for the first second, as a ratio taken earlier would jump about.
    std::string Tail(Clock::time_point now) const
    {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction_ * 100.0));
        std::string tail = std::string(percent) + "  " + FormatDuration(Seconds(now));
        // The time left once there is something to go by.
        if (fraction_ > 0.0 && fraction_ < 1.0 && Seconds(now) >= 1.0)
            tail += "  about " + FormatDuration(Seconds(now) * (1.0 - fraction_) / fraction_) + " left";
        return tail;
    }

    // The caller holds mutex_, here and for Line.
    void Draw(Clock::time_point now)
    {
        winsize ws{};
        const int width = ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
        const std::string tail = Tail(now);
        // Takes off a spare last column, the 9-character label, the brackets with their spaces,
        // and the tail. With 60 columns and a tail of 20 this leaves 25 cells, 12 of them filled
        // at one half.
        const int cells = std::clamp(width - 1 - 9 - 3 - static_cast<int>(tail.size()) - 2, 10, 40);
        const int filled = static_cast<int>(fraction_ * cells);
        std::fprintf(stderr, "\r\x1b[K%-9s [%s%s]  %s", "exporting",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(cells - filled), '.').c_str(), tail.c_str());
        std::fflush(stderr);
        drawn_ = true;
        last_ = now;
    }

    void Line(Clock::time_point now)
    {
        begun_ = true;
        std::fprintf(stderr, "%-9s %s\n", "exporting", Tail(now).c_str());
        std::fflush(stderr);
        last_ = now;
    }

    const bool interactive_;
    const bool quiet_;
    const Clock::time_point start_;
    std::mutex mutex_;
    double fraction_ = 0.0;
    bool drawn_ = false;
    // Set by the first Line, which therefore does not wait for the 5 s.
    bool begun_ = false;
    Clock::time_point last_{};
};

}  // namespace

RangeChoice ExportRange(const CliOptions& options)
{
    RangeChoice range;
    range.all = options.allViews;
    range.given = options.viewsGiven;
    range.first = options.viewsFirst;
    range.last = options.viewsLast;
    return range;
}

int RunTerminalExport(const ExportRequest& request, bool quiet)
{
    ExportMeter meter(isatty(STDERR_FILENO) == 1, quiet);
    // Ctrl+C and SIGTERM stop the export: its file never takes its name.
    std::atomic<bool> stop{false};
    StopOnSignals(stop);
    ExportProgress progress;
    progress.advance = [&meter](std::uint32_t done, std::uint32_t total) { meter.Advance(done, total); };
    progress.stop = &stop;
    std::string problem;
    // The meter and the stop flag live in this frame; `progress` holds a reference to one and a
    // pointer to the other, so both must last until this call returns.
    const ExportStatus status = RunExport(request, progress, problem);
    if (!status) {
        meter.Failed();
        if (status.Code() == ExportErrc::Exists)
            problem += " Use --force to replace it.";
        std::fprintf(stderr, "%s: %s\n", kProgramName, Printable(problem).c_str());
        // 130 or 143 needs both an export that says it was stopped and a signal on record; a
        // failure of another kind is 1 even if a signal came as well.
        return status.Code() == ExportErrc::Stopped && SignalExitStatus() != 0 ? SignalExitStatus() : 1;
    }
    meter.Done();
    if (!quiet) {
        std::printf("%s written: %s\n", WrittenNoun(request.kind), Printable(request.outPath).c_str());
        std::fflush(stdout);
    }
    return 0;
}
