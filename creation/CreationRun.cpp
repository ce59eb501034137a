#include "creation/CreationRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <thread>

#include "creation/ChannelFileLock.h"
#include "creation/ChannelMix.h"
#include "creation/DirectEngine.h"
#include "creation/PixelSwap.h"
#include "creation/RunController.h"
#include "creation/RunSinks.h"
#include "platform/LittleEndian.h"
#include "platform/SafeFile.h"
#include "platform/DirectoryListing.h"
#include "previewfile/PreviewFile.h"
#include "previewfile/PreviewFileWriter.h"
#include "previewfile/PreviewLimits.h"

using namespace creation_detail;

namespace {

constexpr std::chrono::milliseconds kStageWait{2000};

const char* const kRedHeaderText = "Failed to open red data file for Preview. Cause: %s";
const char* const kSetAttributeText = "Failed to set attribute for temporary file.";
const char* const kDeleteText = "Failed to delete Preview File. Error code: %d";
const char* const kRunExceptionText = "PreviewCreationThread exception.";

const char* const kMemoryText =
    "Not enough memory to create this preview: it needs about %llu MB, but only %llu MB are available.";
const char* const kRedHeaderMismatchText =
    "The red channel file does not match the image set: %d x %d instead of %d x %d.";
const char* const kViewsText = "Failed to create the view images of %d x %d pixels.";
const char* const kFolderBusyText =
    "Another preview is being created from the images in %s. Wait until it has finished, then try again.";
const char* const kChannelNameTakenText = "Cannot create the temporary file %s: a folder of that name is in the way.";
const char* const kTemporaryFolderText = "Cannot delete the temporary file %s: it is a folder.";

const char* const kChannelNames[3] = {"red", "green", "blue"};

// Joins every thread it holds when it goes, so that no stage can end with a
// worker still running.
class ThreadGroup {
public:
    ThreadGroup() = default;
    ~ThreadGroup() { JoinAll(); }
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    template <typename F>
    bool Start(F&& body)
    {
        try {
            threads_.emplace_back(std::forward<F>(body));
            return true;
        } catch (...) {
            return false;
        }
    }
    void JoinAll()
    {
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
        threads_.clear();
    }

private:
    std::vector<std::thread> threads_;
};

// Waits 2000 ms at a time until the three events are set, then resets them.
// Every worker sets its event on each way out, and a worker that could not
// start has its event set for it, so this returns.
void WaitForStage(std::array<Event, 3>& events, ThreadGroup& threads)
{
    while (!WaitForAll(events, kStageWait)) {
    }
    threads.JoinAll();
    for (Event& e : events)
        e.Reset();
}

// Refuses, with the reason, a geometry no preview can be made from.
bool CheckGeometry(const ImageSetState& set, const CreationSinks& sinks)
{
    const GeometryFault fault = CheckGeometry(set.geometry);
    if (fault == GeometryFault::None)
        return true;
    // Which image, and why, when there was one to read.
    const std::string middle = SetImagePath(set, set.imageCount / 2);
    if (fault == GeometryFault::NoMiddleImage && !middle.empty() && !set.middleImage)
        ShowMessage(sinks, GeometryFaultText(fault, set.geometry), middle + "\n" + Describe(set.middleImage));
    else
        ShowMessage(sinks, GeometryFaultText(fault, set.geometry));
    return false;
}

// Before loading: the planes, and later the views with the readers' blocks,
// must fit in the memory there is. `planned`: the direct engine's views,
// planned, when it runs.
bool CheckMemory(const CreationRunState& state, const CreationSinks& sinks, const DirectViews* planned = nullptr)
{
    const std::uint64_t need = EstimateRunMemory(state, planned);
    const std::uint64_t available = state.availableMemory ? state.availableMemory() : AvailableMemoryBytes();
    if (need <= available)
        return true;
    constexpr std::uint64_t kMb = 1024 * 1024;
    ShowMessage(sinks, Format(kMemoryText, static_cast<unsigned long long>((need + kMb - 1) / kMb),
                              static_cast<unsigned long long>(available / kMb)));
    return false;
}

// Reads columns, rows and stripWidth from the start of the red channel file;
// what cannot be read stays 0. False (after the message) when the file
// cannot be opened or read.
bool ReadRedHeader(const CreationRunState& state, const CreationSinks& sinks, std::int32_t& columns,
                   std::int32_t& rows)
{
    columns = 0;
    rows = 0;
    const int fd = OpenRegularFileForReading(ChannelFilePath(state.imageSet.imageFolder, Colour::Red));
    std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (f == nullptr) {
        if (fd >= 0)
            ::close(fd);
        ShowMessage(sinks, Format(kRedHeaderText, std::strerror(errno)));
        return false;
    }
    std::uint8_t bytes[8] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    if (failed) {
        ShowMessage(sinks, Format(kRedHeaderText, std::strerror(error)));
        return false;
    }
    if (got >= 2)
        columns = littleendian::Get16(bytes);
    if (got >= 4)
        rows = littleendian::Get16(bytes + 2);
    return true;
}

// Step 8: 1280 black views. A view that cannot be created is never stored;
// then none are kept. False after the message.
bool CreateViewImages(CreationRunState& state, const CreationSinks& sinks, std::int32_t columns, std::int32_t rows)
{
    std::vector<ViewEntry> views(kViewCount);
    // Zeroing gigabytes of fresh pages is most of the cost: two threads share
    // it, each creating every second view. Create gives black pixels, so the
    // fill with 0 is part of it. A Stop ends the creation at the next view.
    const auto& make = state.createView;
    const auto create = [&views, &state, &make, columns, rows](int first) noexcept {
        const auto w = static_cast<std::uint32_t>(columns);
        const auto h = static_cast<std::uint32_t>(rows);
        for (std::size_t v = static_cast<std::size_t>(first); v < views.size() && !state.stopRequested; v += 2) {
            try {
                auto image = std::make_unique<Image>();
                if (make ? make(*image, w, h) : static_cast<bool>(image->Create(w, h)))
                    views[v].image = std::move(image);
            } catch (...) {
            }
        }
    };
    if (columns > 0 && rows > 0) {
        ThreadGroup helper;
        if (!helper.Start([&create] { create(1); }))
            create(1);
        create(0);
    }
    if (state.stopRequested)
        return false;
    for (const ViewEntry& e : views) {
        if (!e.image) {
            ShowMessage(sinks, Format(kViewsText, columns, rows));
            return false;
        }
    }
    state.viewImages = std::move(views);
    return true;
}

// Removes a temporary file. One that is not there is already gone. A folder
// under its name is not ours to delete, and the user is told, as it keeps
// the name taken.
void DeleteTemporaryFile(const std::string& path, const CreationSinks& sinks)
{
    struct stat st {};
    const bool found = lstat(path.c_str(), &st) == 0;
    if (!found && errno == ENOENT)
        return;
    if (found && S_ISDIR(st.st_mode)) {
        ShowMessage(sinks, Format(kTemporaryFolderText, path.c_str()));
        return;
    }
    // The attributes are those of the file itself: a link (planted under a
    // temporary file's name) is removed without touching what it points to.
    if (!S_ISLNK(st.st_mode) && chmod(path.c_str(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0) {
        ShowMessage(sinks, kSetAttributeText, path + "\n" + std::strerror(errno));
        return;
    }
    if (unlink(path.c_str()) != 0) {
        const int error = errno;
        ShowMessage(sinks, Format(kDeleteText, error), path + "\n" + std::strerror(error));
    }
}

void DeleteChannelFiles(const CreationRunState& state, const CreationSinks& sinks)
{
    for (Colour c : kColours)
        DeleteTemporaryFile(ChannelFilePath(state.imageSet.imageFolder, c), sinks);
}

// Before any image is decoded: a folder under a channel file's name would
// make the swap fail at the end of loading. False after the message.
bool CheckChannelFileNames(const CreationRunState& state, const CreationSinks& sinks)
{
    for (Colour c : kColours) {
        const std::string path = ChannelFilePath(state.imageSet.imageFolder, c);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            ShowMessage(sinks, Format(kChannelNameTakenText, path.c_str()));
            return false;
        }
    }
    return true;
}

// Step 6: the planes become the channel files, and go. False when the run
// ends here.
bool PixelSwapStage(CreationRunState& state, const CreationSinks& sinks, ColorPlanes& planes)
{
    Stage(sinks, RunStep::Pixelswap);
    {
        const StripMap strips(state.imageSet.geometry);
        const RunControl run(state, sinks);
        ThreadGroup threads;
        for (Colour c : kColours) {
            const std::string path = ChannelFilePath(state.imageSet.imageFolder, c);
            Event& done = state.swapDone[static_cast<std::size_t>(ColourIndex(c))];
            if (!threads.Start([&planes, &strips, path, &run, c, &done] {
                    SwapChannel(planes, strips, path, run, c, done);
                })) {
                state.runFailed = true;
                state.swapDone[static_cast<std::size_t>(ColourIndex(c))].Set();
                ShowMessage(sinks, std::string(PixelswapThreadName(c)) + " exception.");
            }
        }
        WaitForStage(state.swapDone, threads);
    }
    FreeColorPlanes(planes);
    // A swap thread that failed has left its channel file incomplete, and a
    // stopped run mixes nothing: the temporary files go.
    if (state.runFailed || state.stopRequested) {
        DeleteChannelFiles(state, sinks);
        return false;
    }
    return true;
}

// Sleeps for `delay` unless the run is stopped or has failed meanwhile.
void WaitUnlessStopped(const CreationRunState& state, std::chrono::milliseconds delay)
{
    constexpr std::chrono::milliseconds kPoll{10};
    const auto end = std::chrono::steady_clock::now() + delay;
    while (!state.stopRequested && !state.runFailed && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(kPoll);
}

// Steps 7 to 9.
void MixingStage(CreationRunState& state, const CreationSinks& sinks)
{
    Stage(sinks, RunStep::Mixing);
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    if (!ReadRedHeader(state, sinks, columns, rows)) {
        // Without the red header no view size is known: the run makes no
        // empty views and starts no readers, so the failure is reported once
        // (above) instead of again by every reader.
        state.runFailed = true;
        return;
    }
    const auto expectedColumns = static_cast<std::int32_t>(state.imageSet.geometry.columns);
    const auto expectedRows = static_cast<std::int32_t>(state.imageSet.geometry.rows);
    if (columns != expectedColumns || rows != expectedRows) {
        ShowMessage(sinks, Format(kRedHeaderMismatchText, columns, rows, expectedColumns, expectedRows));
        state.runFailed = true;
        return;
    }
    if (!CreateViewImages(state, sinks, columns, rows)) {
        state.runFailed = true;
        return;
    }
    ThreadGroup threads;
    for (Colour c : kColours) {
        const auto delay = state.mixStartDelay * ColourIndex(c);
        const bool started = threads.Start([&state, &sinks, c, delay] {
            // A Stop during the delay must not wait for it to pass.
            if (delay.count() > 0)
                WaitUnlessStopped(state, delay);
            MixChannel(ChannelFilePath(state.imageSet.imageFolder, c), state.viewImages, RunControl(state, sinks), c,
                       state.mixDone[static_cast<std::size_t>(ColourIndex(c))]);
        });
        if (!started) {
            state.runFailed = true;
            state.mixDone[static_cast<std::size_t>(ColourIndex(c))].Set();
        }
    }
    WaitForStage(state.mixDone, threads);
}

// Under "Failed to delete Preview File": which file stayed, and why.
std::string TemporaryFileDetail(const PreviewFileWriter& writer)
{
    return "The temporary file of " + writer.PreviewPath() + "\n" + std::strerror(writer.ErrorNumber());
}

void SavingStage(CreationRunState& state, const CreationSinks& sinks, PreviewFileWriter& writer)
{
    Stage(sinks, RunStep::Saving);
    DeleteChannelFiles(state, sinks);
    if (state.stopRequested || state.runFailed)
        return;
    std::vector<Image*> views;
    views.reserve(state.viewImages.size());
    for (ViewEntry& e : state.viewImages)
        views.push_back(e.image.get());
    if (WritePreviewViews(writer, views, state.stopRequested, ProgressBar(sinks, 3), state.textureHeader)) {
        if (sinks.previewReady != nullptr)
            sinks.previewReady->PreviewReady();
        return;
    }
    // A stop is no failure; a write that failed says which file and why.
    if (!state.stopRequested && !writer.Error().empty())
        ShowMessage(sinks, writer.Error());
    if (!writer.Abort())
        ShowMessage(sinks, Format(kDeleteText, writer.ErrorNumber()), TemporaryFileDetail(writer));
}

// Opens the preview file's writer before any image is decoded, so that a
// target that cannot be written is reported at once, not after the run.
bool OpenPreviewWriter(const CreationRunState& state, const CreationSinks& sinks, PreviewFileWriter& writer)
{
    const ImageSetState& set = state.imageSet;
    WriteTargetRules rules;
    for (const std::string& name : ListMatchingEntries(set.imageFolder + set.Pattern()))
        rules.setImages.push_back(set.imageFolder + name);
    rules.replace = state.replaceExisting;
    if (writer.Open(state.previewPath, rules))
        return true;
    ShowMessage(sinks, writer.Error());
    return false;
}

// Passes messages and the preview's arrival on, remembering the last message
// (the reason a run ended) and whether the preview was written.
class RunRecord final : public MessageSink, public PreviewReadySink {
public:
    explicit RunRecord(const CreationSinks& outer) : outer_(outer) {}

    void ShowMessage(const std::string& text) override
    {
        Remember(text);
        if (outer_.message != nullptr)
            outer_.message->ShowMessage(text);
    }
    void ShowMessageWithDetail(const std::string& text, const std::string& detail) override
    {
        Remember(text);
        if (outer_.message != nullptr)
            outer_.message->ShowMessageWithDetail(text, detail);
    }
    void PreviewReady() override
    {
        written_ = true;
        if (outer_.previewReady != nullptr)
            outer_.previewReady->PreviewReady();
    }

    bool Written() const { return written_; }
    std::string LastMessage() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

private:
    void Remember(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = text;
    }

    const CreationSinks& outer_;
    std::atomic<bool> written_{false};
    mutable std::mutex mutex_;
    std::string last_;
};

}  // namespace

std::string ImageSetProblem(ImageSetState& set, std::string& detail)
{
    detail.clear();
    if (!set.imageProblem.empty()) {
        detail = set.imageProblemDetail;
        return set.imageProblem;
    }
    ComputeGeometry(set);
    if (const GeometryFault fault = CheckGeometry(set.geometry); fault != GeometryFault::None)
        return GeometryFaultText(fault, set.geometry);
    return {};
}

namespace {

void RunStages(CreationRunState& state, const CreationSinks& sinks)
{
    NullTextSink noInfo;
    NullImageSink noPreview;
    if (!DiscoverImageSet(state.imageSet, sinks.info != nullptr ? *sinks.info : noInfo,
                          sinks.imagePreview != nullptr ? *sinks.imagePreview : noPreview))
        return;
    state.inProgress = true;
    state.stopRequested = false;
    if (sinks.events != nullptr)
        sinks.events->RunStarted();
    ComputeGeometry(state.imageSet);
    // Every image's header was read by the discovery: an image that cannot
    // be read or has another size is named before any work.
    if (!state.imageSet.imageProblem.empty()) {
        if (state.imageSet.imageProblemDetail.empty())
            ShowMessage(sinks, state.imageSet.imageProblem);
        else
            ShowMessage(sinks, state.imageSet.imageProblem, state.imageSet.imageProblemDetail);
        return;
    }
    if (!CheckGeometry(state.imageSet, sinks))
        return;
    if (state.engine == CreationEngine::Direct) {
        // Planned once: the memory check counts what this plan holds, and
        // the run follows it.
        std::unique_ptr<DirectViews> views;
        try {
            views = std::make_unique<DirectViews>(state.imageSet.geometry, state.imageSet.imageCount);
            views->Plan();
        } catch (const std::bad_alloc&) {
            views.reset();  // checked against the bound that needs no plan
        }
        if (!CheckMemory(state, sinks, views.get()))
            return;
        if (!views)
            throw std::bad_alloc();
        PreviewFileWriter writer;
        if (!OpenPreviewWriter(state, sinks, writer))
            return;
        // Writes nothing into the image folder: no lock, and a read-only
        // folder works.
        Stage(sinks, RunStep::Begin);
        if (!RunDirectEngine(state, sinks, writer, *views) && !writer.Abort())
            ShowMessage(sinks, Format(kDeleteText, writer.ErrorNumber()), TemporaryFileDetail(writer));
        return;
    }
    if (!CheckMemory(state, sinks))
        return;
    PreviewFileWriter writer;
    if (!OpenPreviewWriter(state, sinks, writer))
        return;
    // Held until the run ends; it removes whatever channel files are left.
    ChannelFileLock channelLock;
    switch (channelLock.Acquire(state.imageSet.imageFolder)) {
    case ChannelFileLock::Result::Locked: break;
    case ChannelFileLock::Result::Busy:
        ShowMessage(sinks, Format(kFolderBusyText, state.imageSet.imageFolder.c_str()));
        return;
    case ChannelFileLock::Result::Failed: ShowMessage(sinks, channelLock.Error()); return;
    }
    if (!CheckChannelFileNames(state, sinks))
        return;

    Stage(sinks, RunStep::Begin);
    {
        // The planes live until the swap has made the channel files of them.
        LoadedPlanes loaded = LoadColorPlanes(state.imageSet, RunControl(state, sinks));
        if (loaded.result != PlaneLoad::Loaded || !PixelSwapStage(state, sinks, loaded.planes))
            return;
    }
    MixingStage(state, sinks);
    SavingStage(state, sinks, writer);
    DestroyViewImages(state);
}

}  // namespace

namespace creation_detail {

ProgressSink& ProgressBar(const CreationSinks& sinks, int bar)
{
    static NullProgressSink none;
    ProgressSink* p = sinks.progress[static_cast<std::size_t>(bar)];
    return p != nullptr ? *p : none;
}

std::string Format(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<std::size_t>(n));
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

}  // namespace creation_detail

std::uint64_t EstimateRunMemory(const CreationRunState& state, const DirectViews* planned)
{
    const ImageSetState& set = state.imageSet;
    if (state.engine == CreationEngine::Direct)
        return DirectEngineMemory(set, DirectEngineThreads(state), planned);
    const HologramGeometry& g = set.geometry;
    const auto pixels = static_cast<std::uint64_t>(g.columns) * static_cast<std::uint64_t>(g.rows);
    const auto w = static_cast<std::uint64_t>(StripMap(g).StripWidth());
    // The planes, and beside them each swap thread's batch of uncompressed
    // blocks and one compressed block.
    const std::uint64_t planes = 3 * static_cast<std::uint64_t>(set.imageCount) * pixels +
                                 3 * (kSwapColumnsPerBatch + 1) * static_cast<std::uint64_t>(g.rows) * w;
    const std::uint64_t views = kViewCount * pixels * 3 + 3 * 64 * static_cast<std::uint64_t>(g.rows) * w;
    return std::max(planes, views);
}

bool ParseCreationEngine(const std::string& name, CreationEngine& engine)
{
    if (name == kEngineDirect)
        engine = CreationEngine::Direct;
    else if (name == kEngineChannelFiles)
        engine = CreationEngine::ChannelFiles;
    else
        return false;
    return true;
}

std::string ChannelFilePath(const std::string& imageFolder, Colour colour)
{
    return Format("%s%s.%s", imageFolder.c_str(), kChannelNames[ColourIndex(colour)], "hpd");
}

void ResetCreationState(CreationRunState& state, const CreationSinks& sinks)
{
    ResetCreationState(state, sinks, RunOutcome::Failed, {});
}

void ResetCreationState(CreationRunState& state, const CreationSinks& sinks, RunOutcome outcome,
                        const std::string& reason)
{
    state.stopRequested = false;
    state.inProgress = false;
    state.runFailed = false;
    for (int bar = 0; bar < 4; ++bar)
        ProgressBar(sinks, bar).SetPos(0);
    if (sinks.events != nullptr)
        sinks.events->RunEnded(outcome, reason);
}

void RunPreviewCreation(CreationRunState& state, const CreationSinks& outer)
{
    RunRecord record(outer);
    CreationSinks sinks = outer;
    sinks.message = &record;
    sinks.previewReady = &record;
    try {
        RunStages(state, sinks);
    } catch (...) {
        // Every stage joins its own threads before an exception leaves it.
        try {
            DestroyViewImages(state);
            ShowMessage(sinks, kRunExceptionText);
        } catch (...) {
        }
    }
    // The run is under way from the moment its image set was found.
    RunOutcome outcome = RunOutcome::Failed;
    if (record.Written())
        outcome = RunOutcome::Written;
    else if (!state.inProgress)
        outcome = RunOutcome::NoImageSet;
    else if (state.stopRequested)
        outcome = RunOutcome::Stopped;
    ResetCreationState(state, sinks, outcome, record.LastMessage());
}
