/*
 * Guards one flag with a mutex and wakes its waiters through a condition variable.
 */
#include "platform/Event.h"

void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    // Notifying after the unlock lets woken waiters take the mutex at once.
    changed_.notify_all();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool Event::WaitUntil(std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate makes an already set event return immediately and ignores spurious wakeups.
    return changed_.wait_until(lock, deadline, [this] { return set_; });
}

bool WaitForAll(std::span<const Event> events, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const Event& e : events)
        if (!e.WaitUntil(deadline))
            return false;
    return true;
}
