#include "creation/CreationRun.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "creation/ChannelFileEngine.h"
#include "creation/DirectEngine.h"
#include "creation/DirectMemory.h"
#include "creation/DirectViews.h"
#include "creation/RunSinks.h"
#include "creation/SetSource.h"
#include "platform/CpuCount.h"
#include "platform/DirectoryListing.h"
#include "platform/Sinks.h"
#include "previewfile/PreviewFileWriter.h"
#include "previewfile/PreviewLimits.h"

using namespace creation_detail;

namespace {

const char* const kRunExceptionText = "PreviewCreationThread exception.";
const char* const kMemoryText =
    "Not enough memory to create this preview: it needs about %llu MB, but only %llu MB are available.";

// What made the images too small, when a crop did: any crop above zero is
// taken, and only the geometry knows what is too little.
std::string GeometryFaultDetail(GeometryFault fault, const ImageSetState& set)
{
    if ((fault != GeometryFault::TooSmall && fault != GeometryFault::EmptyTexture) || !set.source.crop.Given())
        return {};
    return "the crop keeps " + std::to_string(set.source.crop.width) + " x " + std::to_string(set.source.crop.height) +
           " pixels of each image, too few for a preview: take a larger crop";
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
    else if (const std::string detail = GeometryFaultDetail(fault, set); !detail.empty())
        ShowMessage(sinks, GeometryFaultText(fault, set.geometry), detail);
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
    const std::uint64_t available =
        state.hooks.availableMemory ? state.hooks.availableMemory() : AvailableMemoryBytes();
    if (need <= available)
        return true;
    constexpr std::uint64_t kMb = 1024 * 1024;
    ShowMessage(sinks, Format(kMemoryText, static_cast<unsigned long long>((need + kMb - 1) / kMb),
                              static_cast<unsigned long long>(available / kMb)));
    return false;
}

// Opens the preview file's writer before any image is decoded, so that a
// target that cannot be written is reported at once, not after the run.
bool OpenPreviewWriter(const CreationRunState& state, const CreationSinks& sinks, PreviewFileWriter& writer)
{
    const ImageSetState& set = state.imageSet;
    WriteTargetRules rules;
    for (const std::string& name : ListMatchingEntries(set.imageFolder + set.Pattern()))
        rules.setImages.push_back(set.imageFolder + name);
    if (set.source.IsVideo())
        rules.setImages.push_back(set.source.videoPath);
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
    if (const GeometryFault fault = CheckGeometry(set.geometry); fault != GeometryFault::None) {
        detail = GeometryFaultDetail(fault, set);
        return GeometryFaultText(fault, set.geometry);
    }
    return {};
}

namespace {

void RunStages(CreationRunState& state, const CreationSinks& sinks)
{
    NullTextSink noInfo;
    NullImageSink noPreview;
    if (!state.setDiscovered &&
        !DiscoverImageSet(state.imageSet, sinks.info != nullptr ? *sinks.info : noInfo,
                          sinks.imagePreview != nullptr ? *sinks.imagePreview : noPreview))
        return;
    state.inProgress = true;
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
            views = std::make_unique<DirectViews>(state.imageSet.geometry, state.imageSet.imageCount,
                                                  DirectEngineThreads(state));
            views->Plan(DirectEngineThreads(state));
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
        if (!RunDirectEngine(state.imageSet, DirectEngineThreads(state), state.Control(sinks), writer, *views))
            AbortWriter(writer, sinks);
        return;
    }
    if (!CheckMemory(state, sinks))
        return;
    PreviewFileWriter writer;
    if (!OpenPreviewWriter(state, sinks, writer))
        return;
    RunChannelFileEngine(state.imageSet, state.Control(sinks), writer, state.textureHeader, state.hooks);
}

}  // namespace

namespace creation_detail {

ProgressSink& ProgressBar(const CreationSinks& sinks, int bar)
{
    static NullProgressSink none;
    ProgressSink* p = sinks.progress[static_cast<std::size_t>(bar)];
    return p != nullptr ? *p : none;
}

void AbortWriter(PreviewFileWriter& writer, const CreationSinks& sinks)
{
    if (!writer.Abort())
        ShowMessage(sinks, Format(kDeleteText, writer.ErrorNumber()),
                    "The temporary file of " + writer.PreviewPath() + "\n" + std::strerror(writer.ErrorNumber()));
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
    if (state.engine == CreationEngine::Direct)
        return DirectEngineMemory(state.imageSet, DirectEngineThreads(state), planned);
    return ChannelFileEngineMemory(state.imageSet);
}

unsigned DirectEngineThreads(const CreationRunState& state)
{
    if (state.threads > 0)
        return state.threads;
    return std::min(UsableCpuCount(), kMaxThreads);
}

bool ParseThreadCount(const std::string& text, unsigned& threads)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || value < 1 || value > kMaxThreads)
        return false;
    threads = value;
    return true;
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

void ResetCreationState(CreationRunState& state, const CreationSinks& sinks)
{
    ResetCreationState(state, sinks, RunOutcome::Failed, {});
}

void ResetCreationState(CreationRunState& state, const CreationSinks& sinks, RunOutcome outcome,
                        const std::string& reason)
{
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
        // Every stage joins its own threads and frees what it made before
        // an exception leaves it.
        try {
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
