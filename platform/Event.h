#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>

// A manual-reset event: once set it stays set, releasing every waiter, until
// it is reset. Thread-safe.
class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // True when the event is set before the deadline.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;
    bool Wait(std::chrono::milliseconds timeout) const { return WaitUntil(std::chrono::steady_clock::now() + timeout); }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

// Waits until every event is set, at most `timeout`; true when all are.
// Events stay set once set, so waiting for them one after the other within
// one deadline is the same as waiting for all of them at once.
bool WaitForAll(std::span<const Event> events, std::chrono::milliseconds timeout);
