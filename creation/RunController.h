#pragma once
// The thread a creation run works on, and its owner's requests.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "creation/CreationRun.h"

// Owns the thread a run works on. Start clears the run's flags, then runs
// RunPreviewCreation on a thread of its own with a copy of the given sinks;
// RequestStop asks it to stop, and as the run itself never clears the stop
// flag, a request holds from the moment Start has returned; Join is the one
// place that waits for the run. The run always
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
    void Finished();

    CreationRunState& state_;
    CreationSinks sinks_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
};
