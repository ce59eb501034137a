#include "creation/RunController.h"

#include <chrono>

RunController::RunController(CreationRunState& state) : state_(state) {}

RunController::~RunController()
{
    RequestStop();
    Join();
}

bool RunController::Start(const CreationSinks& sinks, std::function<void()> whenDone)
{
    if (thread_.joinable())
        Join();
    sinks_ = sinks;
    // Cleared here, before the thread exists, and nowhere in the run: a
    // stop asked for once Start has returned cannot be lost.
    state_.stopRequested = false;
    state_.runFailed = false;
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
