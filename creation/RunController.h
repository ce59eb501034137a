#pragma once
// The life of a creation run as the outside sees it: the phases it goes
// through, the events it tells, and the thread it runs on.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "creation/CreationRun.h"

enum class RunPhase { Idle, Loading, Swapping, Mixing, Saving, Stopping };

// The steps a run announces, in the order it takes them; the channel-file
// engine takes every one, the direct engine Begin, Loading and Saving.
enum class RunStep { Begin, Loading, Pixelswap, Mixing, Saving };

// The status text of a step, as the dialog and marnox-create show it.
const char* StatusText(RunStep step);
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

// Owns the thread a run works on. Start runs RunPreviewCreation on a thread
// of its own with a copy of the given sinks; RequestStop asks it to stop, and the
// request holds even when it comes before the run has cleared its flags at
// the start; Join is the one place that waits for the run. The run always
// ends (every path of it ends in ResetCreationState), so a Join returns.
// Start and Join belong to one thread, the owner's; RequestStop may come
// from any thread.
class RunController {
public:
    // `state` must outlive the controller.
    explicit RunController(CreationRunState& state);
    // Stops a run under way and joins it. An owner whose events need its
    // own thread to go on stops and joins with a pump first.
    ~RunController();
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    // Starts a run (joining the previous one). What `sinks` point to must
    // outlive the run. `whenDone` runs on the run's thread as its last act.
    // False when no thread could be started: the run has then ended (as
    // failed) before Start returns.
    bool Start(const CreationSinks& sinks, std::function<void()> whenDone = {});
    void RequestStop();
    // Waits until the run's thread has ended and joins it. `pump` runs
    // between short waits: the owner handles there what the run waits for.
    void Join(const std::function<void()>& pump = {});

    // True from Start until the run's thread has done its last act.
    bool Running() const { return running_.load(); }
    // True while there is a thread to join.
    bool Joinable() const { return thread_.joinable(); }

private:
    class Relay;

    void Finished();

    CreationRunState& state_;
    std::unique_ptr<Relay> relay_;
    CreationSinks sinks_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopWanted_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
};
