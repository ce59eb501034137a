// The creation run from a terminal: the dialog's controls become lines on
// standard error, its Stop button becomes Ctrl+C (or SIGTERM).
#include "cli/CreateRun.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/DepthRun.h"
#include "creation/CreationRun.h"
#include "creation/ImageSet.h"
#include "creation/RunController.h"
#include "creation/RunProgress.h"
#include "creation/SetSource.h"
#include "platform/DirectoryListing.h"
#include "platform/Sinks.h"
#include "platform/VideoFrames.h"
#include "previewfile/PreviewFileWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lock-free atomics: safe in a signal handler and between threads.
std::atomic<std::atomic<bool>*> g_stopFlag{nullptr};
std::atomic<int> g_signal{0};

// Ctrl+C and SIGTERM are the Stop button: they only set flags the run polls.
extern "C" void OnStopSignal(int signo)
{
    int none = 0;
    g_signal.compare_exchange_strong(none, signo);
    if (std::atomic<bool>* flag = g_stopFlag.load())
        flag->store(true);
}

// Handlers for the program's lifetime: a signal between two folders of a
// batch must stop the batch too. A reader gone from the pipe is an error to
// report on the write, not a reason to die with files left behind.
void InstallSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free);

int StopStatus() { return g_signal != 0 ? 128 + g_signal.load() : 0; }

std::function<void()> g_previewWrittenHook;
std::function<void()> g_reportPrintedHook;

// The run's word that the preview file is committed under its name.
class WrittenMark final : public PreviewReadySink {
public:
    void PreviewReady() override
    {
        if (g_previewWrittenHook)
            g_previewWrittenHook();
    }
};

void Error(const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", kProgramName, Printable(text).c_str());
    std::fflush(stderr);
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A text of several lines as one, its lines joined by ": ".
std::string OneLine(std::string text)
{
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.replace(at, 2, ": ");
    return text;
}

// The report as the info box shows it, with Unix line ends.
void PrintReport(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    if (out.empty() || out.back() != '\n')
        out += '\n';
    std::string safe;
    std::size_t begin = 0;
    while (begin < out.size()) {
        const std::size_t end = out.find('\n', begin);
        safe += Printable(out.substr(begin, end - begin)) + '\n';
        begin = end + 1;
    }
    std::fputs(safe.c_str(), stdout);
    std::fflush(stdout);
}

// How many files were left out, and what the set is.
std::string LeftOutNote(const ImageSetState& set)
{
    std::string text = LeftOutText(set);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    char tail[64];
    std::snprintf(tail, sizeof tail, "; the set is the %d %s files.", set.imageCount, ReportLineOf(set.imageFormat) + 14);
    return text + tail;
}

class CollectText final : public TextSink {
public:
    void SetText(const std::string& t) override { text = t; }
    std::string text;
};

// A folder named on the command line: it must exist (an empty name is no
// folder, and a missing one is never taken as a name prefix). `folder` gets
// the name as given with one trailing separator; `name` the folder's real
// name for the default output ("." and "dir/" name the folder itself).
//
// A regular file is a video (`video` gets its name as given): `folder` is
// then the video's folder and `name` the video's name without its extension.
// A regular file named as an image of a set is (.png, .jpg, ...).
bool IsSetImageFile(const std::string& arg)
{
    struct stat st {};
    if (stat(arg.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::string extension = std::filesystem::path(arg).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* image : {".bmp", ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".webp", ".exr"})
        if (extension == image)
            return true;
    return false;
}

// When every operand is an image of one folder (a shell's glob of a set),
// the one message that names the folder to give instead; else empty.
std::string ImagesOfOneFolder(const std::vector<std::string>& operands)
{
    std::string folder;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        if (!IsSetImageFile(operands[i]))
            return {};
        const std::filesystem::path parent = std::filesystem::path(operands[i]).parent_path();
        const std::string here = parent.empty() ? std::string("./") : parent.string() + "/";
        if (i > 0 && here != folder)
            return {};
        folder = here;
    }
    if (operands.size() == 1)
        return Quoted(operands[0]) + " is one image of a set: give the folder that holds the set instead: " +
               Quoted(folder);
    return std::to_string(operands.size()) + " images of the folder " + Quoted(folder) +
           " were named one by one: give the folder instead: " + Quoted(folder);
}

bool ResolveFolder(const std::string& arg, std::string& folder, std::string& name, std::string& video,
                   std::string& error)
{
    struct stat st {};
    video.clear();
    if (arg.empty() || stat(arg.c_str(), &st) != 0) {
        const int e = arg.empty() ? ENOENT : errno;
        error = std::string(LooksLikeVideo(arg) ? "the video" : "the folder") + " does not exist: " + Quoted(arg) +
                (e == ENOENT ? "" : std::string(": ") + std::strerror(e));
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        const std::filesystem::path path(arg);
        video = arg;
        folder = path.parent_path().empty() ? std::string("./") : path.parent_path().string() + "/";
        name = path.stem().string();
        if (name.empty() || name[0] == '.')
            name = "preview";
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "not a folder or a video: " + Quoted(arg);
        return false;
    }
    folder = arg;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder != "/")
        folder += '/';
    char real[PATH_MAX];
    name.clear();
    if (realpath(arg.c_str(), real) != nullptr)
        name = DefaultPreviewName(std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/"));
    if (name.empty())
        name = "preview";
    return true;
}

// The options that pick a video's frames mean nothing to a folder of
// images; taking them in silence would make another set than the user meant.
bool VideoPickFits(const std::string& arg, const std::string& video, const VideoPick& pick, std::string& error)
{
    if (!video.empty())
        return true;
    std::string given;
    int count = 0;
    const auto add = [&given, &count](bool on, const char* option) {
        if (on)
            given += (count++ == 0 ? "" : ", ") + std::string(option);
    };
    add(pick.frames > 0, "--frames");
    add(pick.every > 0, "--every");
    add(pick.start >= 0, "--start");
    add(pick.end >= 0, "--end");
    if (given.empty())
        return true;
    error = given + (count == 1 ? " picks" : " pick") + " the frames of a video, but " + Quoted(arg) +
            " is a folder of images: leave them out, or name a video";
    return false;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CannotWrite(const std::string& path, const std::string& why)
{
    std::string text = "cannot write ";
    text.append(Quoted(path)).append(": ").append(why);
    return text;
}

// Everything that would make the output fail, checked before any image is
// decoded: "" when the output can be written, else the reason. The set is
// not known before discovery: every image file of the folder is protected.
std::string OutputProblem(const std::string& path, bool force, const std::string& imageFolder, const std::string& video)
{
    WriteTargetRules rules;
    if (!video.empty())
        rules.setImages.push_back(video);
    for (const ImageFormat f : kImageFormats)
        for (const std::string& entry : ListMatchingEntries(imageFolder + PatternOf(f)))
            rules.setImages.push_back(imageFolder + entry);
    rules.replace = force;
    if (const TargetStatus target = CheckPreviewTarget(path, rules); !target)
        return CannotWrite(path, Describe(target) + (target.Code() == TargetErrc::Exists ? "; use --force to replace it" : ""));
    return {};
}

// Why no preview can be made of a discovered set, before any work: too few
// images, an image that cannot be read or has another size, a geometry that
// leaves nothing to show. "" when it can be made; the geometry is computed.
std::string SetProblem(ImageSetState& set, const std::string& folder, std::string& detail)
{
    detail.clear();
    if (set.imageCount < 2 && set.source.IsVideo())
        return "a preview needs at least 2 images; the video " + Quoted(set.source.videoPath) +
               " gives 1 frame" + (set.plan.videoFrames > 1 ? " between --start and --end" : "") +
               ": take a video of more frames" + (set.plan.videoFrames > 1 ? ", or a wider range" : "");
    if (set.imageCount < 2)
        return "a preview needs at least 2 images; " + Quoted(folder) + " holds 1";
    return ImageSetProblem(set, detail);
}

// The reason, then each line of its detail indented under it.
void ErrorWithDetail(const std::string& text, const std::string& detail)
{
    Error(text);
    for (std::size_t begin = 0; begin < detail.size();) {
        const std::size_t end = std::min(detail.find('\n', begin), detail.size());
        Error("  " + detail.substr(begin, end - begin));
        begin = end + 1;
    }
}

// A rough time for a run on a 2-core machine. The channel-file engine's
// decoding grows with the images' pixels, its views with 1280 views' pixels;
// the direct engine's time is mostly the images' (93 images of 1600 x 788
// take about 1.6 s).
double EstimateRunSeconds(const CreationRunState& state)
{
    const ImageSetState& set = state.imageSet;
    const double pixels = static_cast<double>(set.geometry.columns) * set.geometry.rows;
    if (state.engine == CreationEngine::Direct)
        return set.imageCount * pixels / 120e6 + 0.6;
    return set.imageCount * pixels / 25e6 + kViewCount * pixels / 50e6;
}

// A stage's name on its bar and its lines.
const char* StageName(int stage)
{
    static const char* const kNames[RunProgress::kStageCount] = {"loading", "swapping", "mixing", "saving"};
    return stage >= 0 && stage < RunProgress::kStageCount ? kNames[stage] : "";
}

// The progress of a run on standard error. On a terminal: one bar per stage
// (name, per cent, time spent, the time left for the whole run), redrawn in
// place below everything else; finished bars stay. Otherwise: a line as each
// stage begins and ends (with its time) and every 5 s between. The run's
// events and a ticker draw, hence the lock; the bars' counters are read as
// they draw.
class Terminal {
public:
    Terminal(bool interactive, bool quiet, CreationEngine engine) : interactive_(interactive), quiet_(quiet)
    {
        progress_.Start(Clock::now(), engine);
        lastLine_ = Clock::now();
        ticker_ = std::thread([this] { Tick(); });
    }
    ~Terminal() { Finish(); }

    void Step(RunStep step)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ReadBars();
        const auto now = Clock::now();
        const int before = progress_.CurrentStage();
        if (progress_.OnStep(step, now) && !quiet_) {
            if (interactive_) {
                Draw(now);
            } else {
                if (before >= 0)
                    DoneLine(before, now);
                Line(now);
            }
        }
    }
    // The run has ended; only a run that wrote its file finished its last
    // stage (a failure or a stop says so itself).
    void Ended(bool written)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ReadBars();
        const auto now = Clock::now();
        progress_.OnEnded(now);
        ended_ = true;
        if (written && !quiet_ && !interactive_ && progress_.CurrentStage() >= 0)
            DoneLine(progress_.CurrentStage(), now);
    }
    // The message, then each line of its detail (which file, and why)
    // indented under it.
    void Message(const std::string& text, const std::string& detail = {})
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ReadBars();
        ClearBars();
        std::fprintf(stderr, "%s: %s\n", kProgramName, Printable(text).c_str());
        for (std::size_t begin = 0; begin < detail.size();) {
            const std::size_t end = std::min(detail.find('\n', begin), detail.size());
            std::fprintf(stderr, "%s:   %s\n", kProgramName, Printable(detail.substr(begin, end - begin)).c_str());
            begin = end + 1;
        }
        if (interactive_ && !quiet_)
            Draw(Clock::now());
        std::fflush(stderr);
    }
    // Where the run's threads publish bar i: 0..3 the engine's bars, then
    // the loading count. Storing there never waits for the terminal.
    ProgressSink& Bar(int i) { return bars_[static_cast<std::size_t>(i)]; }
    // The bars as they ended; the ticker stops.
    void Finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (finished_)
                return;
            finished_ = true;
            ReadBars();
            if (interactive_ && !quiet_ && drawn_ > 0)
                Draw(Clock::now());
        }
        wake_.notify_all();
        if (ticker_.joinable())
            ticker_.join();
        std::fflush(stderr);
    }

private:
    // With the lock held: what the run's threads have published so far.
    void ReadBars()
    {
        for (std::size_t i = 0; i < bars_.size(); ++i) {
            const ProgressCounter::Value v = bars_[i].Read();
            progress_.OnRange(static_cast<int>(i), v.high);
            progress_.OnPos(static_cast<int>(i), v.peak);
        }
    }

    int Width() const
    {
        winsize ws {};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
            return ws.ws_col;
        return 80;
    }

    std::string Percent(int stage) const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(progress_.StageFraction(stage) * 100.0));
        return text;
    }

    std::string Left(Clock::time_point now) const
    {
        const double left = progress_.SecondsLeft(now);
        return left < 0 ? std::string() : "  about " + FormatDuration(left) + " left";
    }

    std::string BarLine(int stage, Clock::time_point now) const
    {
        const std::string left = stage == progress_.CurrentStage() ? Left(now) : std::string();
        const std::string tail = Percent(stage) + "  " + FormatDuration(progress_.StageSeconds(stage, now)) + left;
        // name, bar, tail; the bar takes what the terminal's width leaves.
        const int cells = std::clamp(Width() - 1 - 9 - 3 - static_cast<int>(tail.size()) - 2, 10, 40);
        const int filled = static_cast<int>(progress_.StageFraction(stage) * cells);
        char line[256];
        std::snprintf(line, sizeof line, "%-9s [%s%s]  %s", StageName(stage),
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(cells - filled), '.').c_str(), tail.c_str());
        return line;
    }

    void ClearBars()
    {
        if (!interactive_ || drawn_ == 0)
            return;
        std::fprintf(stderr, "\x1b[%dA\r\x1b[J", drawn_);
        drawn_ = 0;
    }

    void Draw(Clock::time_point now)
    {
        ClearBars();
        drawn_ = 0;
        for (int s = 0; s <= progress_.CurrentStage(); ++s) {
            if (!progress_.HasStage(s))
                continue;
            std::fprintf(stderr, "%s\n", BarLine(s, now).c_str());
            ++drawn_;
        }
        lastDraw_ = now;
        std::fflush(stderr);
    }

    void Line(Clock::time_point now)
    {
        const int stage = progress_.CurrentStage();
        if (stage < 0)
            return;
        std::fprintf(stderr, "%-9s %s  %s%s\n", StageName(stage), Percent(stage).c_str(),
                     FormatDuration(progress_.StageSeconds(stage, now)).c_str(), Left(now).c_str());
        std::fflush(stderr);
        lastLine_ = now;
    }

    void DoneLine(int stage, Clock::time_point now)
    {
        std::fprintf(stderr, "%-9s done in %s\n", StageName(stage),
                     FormatDuration(progress_.StageSeconds(stage, now)).c_str());
        std::fflush(stderr);
        lastLine_ = now;
    }

    void Tick()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!finished_) {
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            if (finished_)
                break;
            ReadBars();
            const auto now = Clock::now();
            if (quiet_) {
            } else if (interactive_) {
                if (drawn_ > 0 && now - lastDraw_ >= std::chrono::milliseconds(100))
                    Draw(now);
            } else if (!ended_ && now - lastLine_ >= std::chrono::seconds(5)) {
                Line(now);
            }
        }
    }

    const bool interactive_;
    const bool quiet_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
    RunProgress progress_;
    std::array<ProgressCounter, RunProgress::kLoadingBar + 1> bars_;
    int drawn_ = 0;
    bool finished_ = false;
    bool ended_ = false;
    Clock::time_point lastDraw_{};
    Clock::time_point lastLine_{};
};

// The run's steps become the stage bars; its end says how it went.
class TerminalEvents final : public RunEvents {
public:
    explicit TerminalEvents(Terminal& t) : terminal_(t) {}
    void RunStarted() override {}
    void StageChanged(RunStep step) override { terminal_.Step(step); }
    void RunEnded(RunOutcome how, const std::string& why) override
    {
        terminal_.Ended(how == RunOutcome::Written);
        outcome = how;
        reason = why;
    }

    RunOutcome outcome = RunOutcome::Failed;
    std::string reason;

private:
    Terminal& terminal_;
};

class MessageOut final : public MessageSink {
public:
    explicit MessageOut(Terminal& t) : terminal_(t) {}
    void ShowMessage(const std::string& text) override { terminal_.Message(text); }
    void ShowMessageWithDetail(const std::string& text, const std::string& detail) override
    {
        terminal_.Message(text, detail);
    }

private:
    Terminal& terminal_;
};

enum class Outcome { Written, Failed, Skipped };

struct FolderResult {
    std::string folder;
    std::string output;
    Outcome outcome = Outcome::Failed;
    std::string reason;
};

// Runs the engine on a set whose report has been printed; true when the
// preview file was written.
bool RunEngine(CreationRunState& state, const CliOptions& options, std::string& reason)
{
    Terminal terminal(isatty(STDERR_FILENO) == 1, options.quiet, state.engine);
    TerminalEvents events(terminal);
    NullImageSink preview;
    MessageOut messages(terminal);
    CreationSinks sinks;
    sinks.events = &events;
    sinks.imagePreview = &preview;  // the report is out already: no info sink
    for (int i = 0; i < 4; ++i)
        sinks.progress[static_cast<std::size_t>(i)] = &terminal.Bar(i);
    sinks.loading = &terminal.Bar(RunProgress::kLoadingBar);
    sinks.message = &messages;
    WrittenMark written;
    sinks.previewReady = &written;

    {
        RunController run(state);
        // From here on a signal sets the flag the run reads; Start clears it
        // before the run's thread exists, so a signal that came before it
        // is passed on once Start has returned.
        g_stopFlag.store(&state.stopRequested);
        run.Start(sinks);
        if (g_signal != 0)
            run.RequestStop();
        run.Join();
    }
    g_stopFlag.store(nullptr);
    terminal.Finish();
    reason = events.reason;
    return events.outcome == RunOutcome::Written;
}

FolderResult CreateOne(const std::string& arg, const CliOptions& options, bool batch, std::set<std::string>& outputs)
{
    FolderResult result;
    result.folder = arg;
    std::string folder, name, video, error;
    if (!ResolveFolder(arg, folder, name, video, error) || !VideoPickFits(arg, video, options.source.pick, error)) {
        Error(error);
        result.reason = error;
        return result;
    }
    // The output: -o as given, or the folder's name in the folder -o names
    // (a batch, or a name ending in '/'), or in the current folder.
    std::string output;
    const bool intoFolder = batch || (options.outputGiven && !options.output.empty() && options.output.back() == '/');
    if (options.outputGiven && !intoFolder) {
        output = options.output;
    } else {
        std::string dir = options.outputGiven ? options.output : std::string();
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        output = dir + name + ".trv";
    }
    result.output = output;
    if (output.empty()) {
        error = "no output file named";
        Error(error);
        result.reason = error;
        return result;
    }
    std::string key = output;
    if (char real[PATH_MAX]; realpath(std::filesystem::path(output).parent_path().empty()
                                          ? "."
                                          : std::filesystem::path(output).parent_path().c_str(),
                                      real) != nullptr)
        key = std::string(real) + "/" + std::filesystem::path(output).filename().string();
    if (!outputs.insert(key).second) {
        error = CannotWrite(output, "an earlier folder of this batch writes it");
        Error(error);
        result.reason = error;
        return result;
    }
    if (const std::string problem = OutputProblem(output, options.force, folder, video); !problem.empty()) {
        Error(problem);
        result.reason = problem;
        return result;
    }

    CreationRunState state;
    state.imageSet.imageFolder = folder;
    state.imageSet.reverseOrder = options.reverse;
    state.imageSet.source = options.source;
    state.imageSet.source.videoPath = video;
    state.previewPath = output;
    state.replaceExisting = options.force;
    state.engine = options.engine;
    state.threads = options.threads;
    CollectText report;
    NullImageSink noPreview;
    const bool found = DiscoverImageSet(state.imageSet, report, noPreview);
    if (!found) {
        if (!video.empty()) {
            error = OneLine(report.text);
        } else {
            if (!options.quiet)
                PrintReport(report.text);
            error = "no BMP, JPEG, PNG, TIFF, WebP or EXR images in " + Quoted(folder);
        }
        Error(error);
        result.reason = error;
        return result;
    }
    std::string detail;
    if (const std::string problem = SetProblem(state.imageSet, folder, detail); !problem.empty()) {
        // No report of a set that cannot be made: only why.
        ErrorWithDetail(problem, detail);
        result.reason = problem;
        return result;
    }
    if (options.keyAuto && !ApplyAutoKey(state.imageSet, report.text, error)) {
        Error(error);
        result.reason = error;
        return result;
    }
    if (!options.quiet) {
        PrintReport(report.text);
        if (state.imageSet.source.align)
            PrintReport(RowOffsetsText(state.imageSet));
        PrintReport(ViewpointOrderText(state.imageSet));
        if (state.imageSet.leftOutCount > 0 || state.imageSet.skippedCount > 0)
            Error(LeftOutNote(state.imageSet));
    }
    if (options.dryRun) {
        std::printf("Output: %s\n", Printable(output).c_str());
        constexpr double kMb = 1024.0 * 1024.0;
        std::printf("Memory: about %.0f MB\nTime: about %s\n", EstimateRunMemory(state) / kMb,
                    FormatDuration(EstimateRunSeconds(state)).c_str());
        std::fflush(stdout);
        result.outcome = Outcome::Written;
        return result;
    }
    if (g_reportPrintedHook)
        g_reportPrintedHook();
    // The run makes the set the report describes: it lists nothing again.
    state.setDiscovered = true;
    if (RunEngine(state, options, result.reason)) {
        result.outcome = Outcome::Written;
        // Committed is done: a stop that came later cannot take it back.
        if (g_signal != 0)
            Error("the signal came too late to stop the run; the preview file is written: " + Quoted(output));
        if (!options.quiet) {
            std::printf("Preview file written: %s\n", Printable(output).c_str());
            std::fflush(stdout);
        }
        return result;
    }
    if (g_signal != 0) {
        result.reason = "stopped";
        Error("stopped; no preview file was written: " + Quoted(output));
    } else {
        Error("no preview file was written: " + Quoted(output));
        if (result.reason.empty())
            result.reason = "failed";
    }
    return result;
}

// The set a command line names, before discovery.
ImageSetState SetAsAsked(const CliOptions& options, const std::string& folder, const std::string& video)
{
    ImageSetState state;
    state.imageFolder = folder;
    state.reverseOrder = options.reverse;
    state.source = options.source;
    state.source.videoPath = video;
    return state;
}

// What --report adds of a video (the capture check, left out with a note
// when it cannot be made) and --depth of any set (the budget); false when
// --depth cannot measure.
bool SetExtras(const ImageSetState& state, const CliOptions& options)
{
    std::string error;
    if (state.source.IsVideo()) {
        const std::string check = CaptureCheck(state, error);
        if (!error.empty()) {
            // The report stands without it; only --depth needs the measurement.
            Error(error);
            if (options.mode == CliMode::Depth)
                return false;
            error.clear();
        }
        if (!check.empty())
            PrintReport(check);
    }
    if (options.mode != CliMode::Depth)
        return true;
    const std::string budget = SetDepthText(state, error);
    if (!error.empty()) {
        Error(error);
        return false;
    }
    PrintReport(budget);
    return true;
}

}  // namespace

void StopOnSignals(std::atomic<bool>& stop)
{
    g_stopFlag.store(&stop);
    InstallSignalHandlers();
}

int SignalExitStatus() { return StopStatus(); }

std::string Printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out;
}

int ReportFolders(const CliOptions& options)
{
    int status = 0;
    for (const std::string& arg : options.operands) {
        if (options.mode == CliMode::Depth && LooksLikePreview(arg) && !IsFolder(arg)) {
            if (options.operands.size() > 1)
                std::printf("%s:\n", Printable(arg).c_str());
            std::string text, error;
            if (PreviewDepthText(arg, text, error)) {
                PrintReport(text);
            } else {
                Error(error);
                status = 1;
            }
            continue;
        }
        std::string folder, name, video, error;
        if (!ResolveFolder(arg, folder, name, video, error) || !VideoPickFits(arg, video, options.source.pick, error)) {
            Error(error);
            status = 1;
            continue;
        }
        ImageSetState state = SetAsAsked(options, folder, video);
        CollectText report;
        NullImageSink preview;
        if (options.operands.size() > 1)
            std::printf("%s:\n", Printable(folder).c_str());
        const bool found = DiscoverImageSet(state, report, preview);
        std::string detail;
        const std::string problem = found ? SetProblem(state, folder, detail) : std::string();
        // The report needs the set's size; without one only the reason is
        // shown.
        if (!found && !video.empty()) {
            Error(OneLine(report.text));
            status = 1;
            continue;
        }
        if (found && problem.empty() && options.keyAuto && !ApplyAutoKey(state, report.text, error)) {
            Error(error);
            status = 1;
            continue;
        }
        if (!found || state.setWidth != 0)
            PrintReport(report.text);
        if (!found) {
            status = 1;
            continue;
        }
        if (state.source.align && problem.empty())
            PrintReport(RowOffsetsText(state));
        if (state.setWidth != 0)
            PrintReport(ViewpointOrderText(state));
        if (state.leftOutCount > 0 || state.skippedCount > 0)
            Error(LeftOutNote(state));
        if (!problem.empty()) {
            ErrorWithDetail(problem, detail);
            status = 1;
            continue;
        }
        if (!SetExtras(state, options))
            status = 1;
    }
    return status;
}

int ExportDepthFromTerminal(const CliOptions& options)
{
    const std::string& arg = options.operands[0];
    std::string folder, name, video, error;
    if (LooksLikePreview(arg) && !IsFolder(arg)) {
        WriteTargetRules rules;
        rules.inputs.push_back(arg);
        DepthMap map;
        if (!PreviewDepthMap(arg, options.sheet.holopixelMm, map, error) ||
            !WriteDepthMap(map, rules, options.operands[1], options.force, error)) {
            Error(error);
            return 1;
        }
        return 0;
    }
    if (!ResolveFolder(arg, folder, name, video, error)) {
        Error(error);
        return 1;
    }
    ImageSetState state = SetAsAsked(options, folder, video);
    CollectText report;
    NullImageSink preview;
    std::string detail;
    if (!DiscoverImageSet(state, report, preview)) {
        Error(video.empty() ? "no BMP, JPEG, PNG, TIFF, WebP or EXR images in " + Quoted(folder) : OneLine(report.text));
        return 1;
    }
    if (const std::string problem = SetProblem(state, folder, detail); !problem.empty()) {
        ErrorWithDetail(problem, detail);
        return 1;
    }
    DepthMap map;
    if ((options.keyAuto && !ApplyAutoKey(state, report.text, error)) ||
        !SetDepthMap(state, options.sheet.holopixelMm, map, error) ||
        !WriteDepthMap(map, SetRules(state), options.operands[1], options.force, error)) {
        Error(error);
        return 1;
    }
    return 0;
}

int CreatePreviews(const CliOptions& options)
{
    InstallSignalHandlers();
    if (const std::string images = ImagesOfOneFolder(options.operands); !images.empty()) {
        Error(images);
        return 2;
    }
    const bool batch = options.operands.size() > 1;
    if (batch && options.outputGiven && !IsFolder(options.output)) {
        Error("cannot write into " + Quoted(options.output) + ": with several image folders -o names an existing folder");
        return 1;
    }
    std::vector<FolderResult> results;
    std::set<std::string> outputs;
    for (const std::string& arg : options.operands) {
        if (g_signal != 0) {
            results.push_back({arg, {}, Outcome::Skipped, "stopped before it began"});
            continue;
        }
        results.push_back(CreateOne(arg, options, batch, outputs));
    }
    bool failed = false;
    for (const FolderResult& r : results) {
        failed = failed || r.outcome != Outcome::Written;
        if (!batch || options.quiet)
            continue;
        // One line per folder, where a script looks for the outcome.
        if (r.outcome == Outcome::Written)
            std::printf("%s: %s %s\n", Printable(r.folder).c_str(), options.dryRun ? "would write" : "written",
                        Printable(r.output).c_str());
        else
            std::printf("%s: %s (%s)\n", Printable(r.folder).c_str(),
                        r.outcome == Outcome::Skipped ? "skipped" : "failed", Printable(r.reason).c_str());
    }
    std::fflush(stdout);
    // A signal stops the run only where it kept a preview from being
    // written; one that came after every file was committed changes nothing.
    if (const int stopped = StopStatus(); stopped != 0 && failed)
        return stopped;
    return failed ? 1 : 0;
}

void SetPreviewWrittenHook(std::function<void()> hook)
{
    g_previewWrittenHook = std::move(hook);
}

void SetReportPrintedHook(std::function<void()> hook)
{
    g_reportPrintedHook = std::move(hook);
}
