#pragma once
// The words a creation run and its engines share: where a run shows itself
// (its sinks), what stops it (RunControl), the steps and phases it goes
// through and how it ends. Engines build on this; it knows of no engine.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TextSink;
class ImageSink;
class ProgressSink;
class MessageSink;
class Image;
struct ViewEntry;

enum class RunPhase { Idle, Loading, Swapping, Mixing, Saving, Stopping };

// The steps a run announces, in the order it takes them; the channel-file
// engine takes every one, the direct engine Begin, Loading and Saving.
enum class RunStep { Begin, Loading, Pixelswap, Mixing, Saving };

RunPhase PhaseOf(RunStep step);

// How a run ended.
enum class RunOutcome { Written, Stopped, Failed, NoImageSet };

// What a run tells the outside, from the run's own thread, in order:
// RunStarted once the image set is found (not when there is none), the
// steps, then always RunEnded as it goes back to idle. Each call returns
// before the run goes on. Implementations must not throw.
class RunEvents {
public:
    virtual ~RunEvents() = default;
    virtual void RunStarted() = 0;
    virtual void StageChanged(RunStep step) = 0;
    // `reason` is the last message the run showed, empty when it showed none.
    virtual void RunEnded(RunOutcome outcome, const std::string& reason) = 0;
};

// What moves a run from one phase to another: the run's own events and the
// owner's requests.
struct RunEvent {
    enum Kind { StartRequested, Started, StageChanged, StopRequested, Ended };
    Kind kind;
    RunStep step = RunStep::Begin;  // StageChanged only
};

// The phase after `event`. A stop, once asked for, holds until the run ends.
RunPhase NextPhase(RunPhase phase, const RunEvent& event);

// WM_PREVIEW_READY to the view: the preview file at previewPath has been
// written. Delivered synchronously; the run waits until it returns.
class PreviewReadySink {
public:
    virtual ~PreviewReadySink() = default;
    virtual void PreviewReady() = 0;
};

// Everything a creation run shows. The run calls them from its own and its
// worker threads, several at once. The dialog and marnox-create publish the
// bars as counters that their tickers read and hand the rest to the display
// without waiting; only a message and the preview-ready hand-off wait for
// the UI thread. Tests use recorders. A null member drops that output.
// Implementations must not throw.
struct CreationSinks {
    RunEvents* events = nullptr;               // started, the steps, ended
    TextSink* info = nullptr;                  // the image set report
    ImageSink* imagePreview = nullptr;         // the middle image
    std::array<ProgressSink*, 4> progress{};   // the bars: red, green, blue, saving
    MessageSink* message = nullptr;            // a message the user must acknowledge
    PreviewReadySink* previewReady = nullptr;  // the view; null when no view is registered
    // Images decoded so far in the loading stage (range 0..count). The
    // dialog has no bar for it; marnox-create shows one.
    ProgressSink* loading = nullptr;
};

// What the stages of a run share: the stop request, the failure flag and
// where the run shows itself. Stages take this and their own inputs.
struct RunControl {
    RunControl(std::atomic<bool>& stop, std::atomic<bool>& failed, const CreationSinks& runSinks)
        : stopRequested(stop), runFailed(failed), sinks(runSinks)
    {
    }
    // True once the run is stopped or has failed: a stage ends early.
    bool Ending() const { return stopRequested || runFailed; }

    // Set by the run's owner only; the run reads it.
    std::atomic<bool>& stopRequested;
    std::atomic<bool>& runFailed;
    const CreationSinks& sinks;
};

// What tests put into a run to see what otherwise only a rare machine or a
// long wait shows. Every member has a default that a real run uses.
struct RunHooks {
    // Bytes of memory the run may use; empty means what the machine reports
    // as available. The run refuses an image set that would not fit.
    std::function<std::uint64_t()> availableMemory;
    // The green channel reader starts one delay, the blue reader two delays
    // after the red one. Tests set it to 0.
    std::chrono::milliseconds mixStartDelay{1000};
    // Makes one black view image; empty means Image::Create. Called from two
    // threads at once. Lets a test see a view that cannot be made, which
    // otherwise only a machine out of memory shows.
    std::function<bool(Image&, std::uint32_t width, std::uint32_t height)> createView;
    // Called with the 1280 views once the channel readers have mixed them
    // (whether or not they all succeeded), before they are saved.
    std::function<void(const std::vector<ViewEntry>&)> viewsMixed;
};
