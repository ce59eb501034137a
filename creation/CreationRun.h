#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "creation/ImageSet.h"
#include "platform/Event.h"
#include "platform/Image.h"
#include "previewfile/TextureBlob.h"

class TextSink;
class ImageSink;
class ProgressSink;
class MessageSink;
class RunEvents;
class DirectViews;

// The three colour channels, in the order in which their threads start.
enum class Colour : int { Red = 0, Green = 1, Blue = 2 };
inline constexpr std::array<Colour, 3> kColours = {Colour::Red, Colour::Green, Colour::Blue};

// WM_PREVIEW_READY to the view: the preview file at previewPath has been
// written. Delivered synchronously; the run waits until it returns.
class PreviewReadySink {
public:
    virtual ~PreviewReadySink() = default;
    virtual void PreviewReady() = 0;
};

// Everything a creation run shows. The dialog implements these with its
// controls (a blocking call onto the UI thread, as the run calls them from
// worker threads, several at once), marnox-create with the terminal, tests
// with recorders. A null member drops that output. Implementations must not
// throw.
struct CreationSinks {
    RunEvents* events = nullptr;               // started, the steps with their texts, ended
    TextSink* info = nullptr;                  // the image set report
    ImageSink* imagePreview = nullptr;         // the middle image
    std::array<ProgressSink*, 4> progress{};   // the bars: red, green, blue, saving
    MessageSink* message = nullptr;            // a message the user must acknowledge
    PreviewReadySink* previewReady = nullptr;  // the view; null when no view is registered
    // Images decoded so far in the loading stage (range 0..count). The
    // dialog has no bar for it; marnox-create shows one.
    ProgressSink* loading = nullptr;
};

// One byte per pixel of one colour of one source image: rows from the bottom,
// each row from the rightmost pixel to the leftmost, ColorPlanes::size bytes.
using ColorPlane = std::vector<std::uint8_t>;

// One view of the hologram under assembly. `image` is null when the view
// could not be created; such a view is never written to or handed on.
struct ViewEntry {
    std::unique_ptr<Image> image;
};

// How a run turns the images into the preview file. Both make the same file
// byte for byte. The direct engine assembles each stored view straight from
// the images in memory; the channel-file engine swaps pixels through the
// temporary channel files and mixes all 1280 views, and is the reference.
enum class CreationEngine { Direct, ChannelFiles };

// Names of the engines, as the settings file and marnox-create spell them.
inline constexpr const char* kEngineDirect = "direct";
inline constexpr const char* kEngineChannelFiles = "channel-files";
// The engine a name stands for; false (and `engine` untouched) for none.
bool ParseCreationEngine(const std::string& name, CreationEngine& engine);

// The state a creation run works on. The Create Preview dialog owns one for
// its lifetime (marnox-create and tests make their own). From the start of
// the run's thread until RunPreviewCreation returns, only the run touches
// anything here except stopRequested, which a stop request sets (the run
// discovers the image set before it sets inProgress, so inProgress alone does
// not tell that a run is under way). Between runs the UI thread may change
// imageSet and previewPath. Must outlive the run's thread.
struct CreationRunState {
    ImageSetState imageSet;

    // The 1280 views in view order; empty outside mixing and saving.
    std::vector<ViewEntry> viewImages;

    std::array<Event, 3> swapDone;  // set when a pixel-swap thread ends
    std::array<Event, 3> mixDone;   // set when a channel reader ends

    std::atomic<bool> inProgress{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> runFailed{false};

    std::string previewPath;
    // An existing file at previewPath may be replaced: the dialog's save
    // box has asked; marnox-create allows it only with --force.
    bool replaceExisting = true;
    TextureHeaderTemplate textureHeader;

    CreationEngine engine = CreationEngine::Direct;
    // Threads the direct engine works on; 0 means one per core.
    unsigned threads = 0;

    // The green channel reader starts one delay, the blue reader two delays
    // after the red one. Tests set it to 0.
    std::chrono::milliseconds mixStartDelay{1000};

    // Bytes of memory the run may use; empty means what the machine reports
    // as available. The run refuses an image set that would not fit.
    std::function<std::uint64_t()> availableMemory;

    // Makes one black view image; empty means Image::Create. Called from two
    // threads at once. Lets a test see a view that cannot be made, which
    // otherwise only a machine out of memory shows.
    std::function<bool(Image&, std::uint32_t width, std::uint32_t height)> createView;
};

// What the stages of a run share: the stop request, the failure flag and
// where the run shows itself. Stages take this and their own inputs, never
// the whole run state.
struct RunControl {
    RunControl(CreationRunState& state, const CreationSinks& runSinks)
        : stopRequested(state.stopRequested), runFailed(state.runFailed), sinks(runSinks)
    {
    }
    // True once the run is stopped or has failed: a stage ends early.
    bool Ending() const { return stopRequested || runFailed; }

    std::atomic<bool>& stopRequested;
    std::atomic<bool>& runFailed;
    const CreationSinks& sinks;
};

// Texts of the run, as the dialog shows them.
inline constexpr const char* kStatusSwapping = "Swapping RGB data.";
inline constexpr const char* kStatusLoading = "Loading Image data.";
inline constexpr const char* kStatusPixelswap = "Begin pixelswap.";
inline constexpr const char* kStatusMixing = "Mixing RGB data.";
inline constexpr const char* kStatusSaving = "Saving preview file.";
inline constexpr const char* kStatusReady = "Ready.";


// The whole run: discovery, geometry, loading, pixel swap, mixing, saving,
// back to idle. The caller has stored previewPath; a RunController runs this
// on a thread of its own (tests call it directly). Every path ends in
// ResetCreationState; nothing is left running when it returns.
void RunPreviewCreation(CreationRunState& state, const CreationSinks& sinks);

enum class RunOutcome;

// Back to idle: flags cleared, the four bars at 0, then the run is told
// ended with its outcome and the reason.
void ResetCreationState(CreationRunState& state, const CreationSinks& sinks);
void ResetCreationState(CreationRunState& state, const CreationSinks& sinks, RunOutcome outcome,
                        const std::string& reason);

// Why no preview can be made of a discovered set of at least 2 images, as a
// run would refuse it before any work: an image that cannot be read or has
// another size (`detail` then names the others), or a geometry that leaves
// nothing to show. Computes the geometry. "" when it can be made.
std::string ImageSetProblem(ImageSetState& set, std::string& detail);

// Bytes of memory a run of the state's engine on its image set needs at its
// peak; the geometry must have been computed (ComputeGeometry) and checked.
// With `planned` (the direct engine's views for the set, planned) its plan is
// counted; without, the direct engine makes one to count.
std::uint64_t EstimateRunMemory(const CreationRunState& state, const DirectViews* planned = nullptr);

// The folder followed by red.hpd, green.hpd or blue.hpd.
std::string ChannelFilePath(const std::string& imageFolder, Colour colour);
