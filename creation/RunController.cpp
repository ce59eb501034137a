#include "creation/RunController.h"

#include <chrono>

const char* StatusText(RunStep step)
{
    switch (step) {
    case RunStep::Begin: return kStatusSwapping;
    case RunStep::Loading: return kStatusLoading;
    case RunStep::Pixelswap: return kStatusPixelswap;
    case RunStep::Mixing: return kStatusMixing;
    case RunStep::Saving: return kStatusSaving;
    }
    return kStatusSwapping;
}

RunPhase PhaseOf(RunStep step)
{
    switch (step) {
    case RunStep::Begin:
    case RunStep::Loading: return RunPhase::Loading;
    case RunStep::Pixelswap: return RunPhase::Swapping;
    case RunStep::Mixing: return RunPhase::Mixing;
    case RunStep::Saving: return RunPhase::Saving;
    }
    return RunPhase::Loading;
}

RunPhase NextPhase(RunPhase phase, const RunEvent& event)
{
    switch (event.kind) {
    case RunEvent::StartRequested: return phase == RunPhase::Idle ? RunPhase::Loading : phase;
    case RunEvent::Started: return phase;
    case RunEvent::StageChanged:
        return phase == RunPhase::Idle || phase == RunPhase::Stopping ? phase : PhaseOf(event.step);
    case RunEvent::StopRequested: return phase == RunPhase::Idle ? phase : RunPhase::Stopping;
    case RunEvent::Ended: return RunPhase::Idle;
    }
    return phase;
}

// Passes the run's events on to the owner's, and makes a stop asked for
// before the run cleared its flags hold.
class RunController::Relay final : public RunEvents {
public:
    explicit Relay(RunController& owner) : owner_(owner) {}
    void SetOuter(RunEvents* outer) { outer_ = outer; }

    void RunStarted() override
    {
        if (owner_.stopWanted_)
            owner_.state_.stopRequested = true;
        if (outer_ != nullptr)
            outer_->RunStarted();
    }
    void StageChanged(RunStep step) override
    {
        if (outer_ != nullptr)
            outer_->StageChanged(step);
    }
    void RunEnded(RunOutcome outcome, const std::string& reason) override
    {
        if (outer_ != nullptr)
            outer_->RunEnded(outcome, reason);
    }

private:
    RunController& owner_;
    RunEvents* outer_ = nullptr;
};

RunController::RunController(CreationRunState& state) : state_(state), relay_(std::make_unique<Relay>(*this)) {}

RunController::~RunController()
{
    RequestStop();
    Join();
}

bool RunController::Start(const CreationSinks& sinks, std::function<void()> whenDone)
{
    if (thread_.joinable())
        Join();
    relay_->SetOuter(sinks.events);
    sinks_ = sinks;
    sinks_.events = relay_.get();
    stopWanted_ = false;
    running_ = true;
    try {
        thread_ = std::thread([this, whenDone = std::move(whenDone)] {
            // RunPreviewCreation catches what its stages throw; this is for
            // what a sink might.
            try {
                RunPreviewCreation(state_, sinks_);
            } catch (...) {
                try {
                    ResetCreationState(state_, sinks_);
                } catch (...) {
                }
            }
            if (whenDone)
                whenDone();
            Finished();
        });
        return true;
    } catch (...) {
        // No thread: back to idle at once.
        ResetCreationState(state_, sinks_);
        Finished();
        return false;
    }
}

void RunController::Finished()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    ended_.notify_all();
}

void RunController::RequestStop()
{
    if (!running_)
        return;
    stopWanted_ = true;
    state_.stopRequested = true;
}

void RunController::Join(const std::function<void()>& pump)
{
    constexpr auto kWait = std::chrono::milliseconds(2);
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        if (pump) {
            lock.unlock();
            pump();
            lock.lock();
        }
        ended_.wait_for(lock, kWait, [this] { return !running_.load(); });
    }
    lock.unlock();
    if (thread_.joinable())
        thread_.join();
}
