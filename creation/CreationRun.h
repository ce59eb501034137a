#pragma once
// A creation run as a whole: what it works on, and the run from the image
// set's discovery to the call of its engine.
#include <atomic>
#include <cstdint>
#include <string>

#include "creation/ImageSet.h"
#include "creation/RunContext.h"
#include "texture/TextureBlob.h"

class DirectViews;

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
// A thread count as --threads and the dialog's settings give it: a whole
// number from 1 to kMaxThreads.
inline constexpr unsigned kMaxThreads = 64;
bool ParseThreadCount(const std::string& text, unsigned& threads);

// The state a creation run works on. The Create Preview dialog owns one for
// its lifetime (marnox-create and tests make their own). From the start of
// the run's thread until RunPreviewCreation returns, only the run touches
// anything here except stopRequested, which the owner sets to stop it (the
// run discovers the image set before it sets inProgress, so inProgress alone
// does not tell that a run is under way). Between runs the UI thread may
// change imageSet, previewPath and the settings. Must outlive the run's
// thread.
struct CreationRunState {
    ImageSetState imageSet;
    std::string previewPath;
    // An existing file at previewPath may be replaced: the dialog's save
    // box has asked; marnox-create allows it only with --force.
    bool replaceExisting = true;

    // The owner has discovered imageSet itself (marnox-create, to print its
    // report first): the run takes the set as found, its listing included,
    // and discovers nothing. The dialog leaves it false: each run discovers.
    bool setDiscovered = false;

    CreationEngine engine = CreationEngine::Direct;
    // Threads the direct engine works on; 0 means one per CPU the process
    // may use.
    unsigned threads = 0;
    TextureHeaderTemplate textureHeader;

    std::atomic<bool> inProgress{false};
    // Written by the run's owner only (RunController clears it as a run
    // starts); the run reads it.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> runFailed{false};

    RunHooks hooks;

    // The stop and failure flags with `sinks`, as the engines take them.
    RunControl Control(const CreationSinks& sinks) { return RunControl(stopRequested, runFailed, sinks); }
};

// The whole run: discovery (unless setDiscovered), geometry, the memory
// check, the preview file's writer, then the engine, and back to idle. The
// caller has stored previewPath and cleared the flags; a RunController does
// both and runs this on a thread of its own (tests call it directly). Every
// path ends in ResetCreationState; nothing is left running when it returns.
void RunPreviewCreation(CreationRunState& state, const CreationSinks& sinks);

// Back to idle: inProgress and runFailed cleared, the four bars at 0, then
// the run is told ended with its outcome and the reason. The stop flag is
// left to the owner.
void ResetCreationState(CreationRunState& state, const CreationSinks& sinks);
void ResetCreationState(CreationRunState& state, const CreationSinks& sinks, RunOutcome outcome,
                        const std::string& reason);

// Why no preview can be made of a discovered set of at least 2 images, as a
// run would refuse it before any work: an image that cannot be read or has
// another size (`detail` then names the others), or a geometry that leaves
// nothing to show. Computes the geometry. "" when it can be made.
std::string ImageSetProblem(ImageSetState& set, std::string& detail);

// Bytes of memory a run of the state's engine on its image set needs at its
// peak, as that engine counts it; the geometry must have been computed
// (ComputeGeometry) and checked. With `planned` (the direct engine's views
// for the set, planned) its plan is counted; without, the direct engine
// makes one to count.
std::uint64_t EstimateRunMemory(const CreationRunState& state, const DirectViews* planned = nullptr);

// Threads the direct engine works on: state.threads, or every CPU the
// process may use (UsableCpuCount).
unsigned DirectEngineThreads(const CreationRunState& state);
