#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Lets a worker have a piece of work done on the UI thread and wait for it.
// The UI side is told through `wake` (called on the worker's thread) and
// runs the work in RunPending. Shutdown makes every waiting and later Call
// return false at once, so the UI thread can join a worker that was waiting
// for it without a deadlock.
class UiCallQueue {
public:
    explicit UiCallQueue(std::function<void()> wake = {});
    UiCallQueue(const UiCallQueue&) = delete;
    UiCallQueue& operator=(const UiCallQueue&) = delete;

    void SetWake(std::function<void()> wake);

    // Worker side: runs `work` on the UI thread and returns true when it has
    // run; false when the queue was shut down first (the work never runs).
    bool Call(std::function<void()> work);
    // Worker side: queues `work` without waiting; false after shutdown.
    bool Post(std::function<void()> work);

    // UI side: runs every queued piece of work. No exception escapes.
    void RunPending();
    void Shutdown();

private:
    struct Item {
        std::function<void()> work;
        bool done = false;
    };
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    std::deque<std::shared_ptr<Item>> pending_;
    std::function<void()> wake_;
    bool shutDown_ = false;
};
