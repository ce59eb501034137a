/*
 * Passes work from worker threads to the UI thread through a queue guarded by one mutex. Post and
 * Call append an item and then invoke the wake function; RunPending takes items from the front,
 * runs them and marks them done, which releases the Call waiting for that item. Shutdown clears
 * the queue and wakes the waiters.
 */
#include "platform/UiCallQueue.h"

UiCallQueue::UiCallQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void UiCallQueue::SetWake(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

bool UiCallQueue::Post(std::function<void()> work)
{
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (shutDown_)
            return false;
        auto item = std::make_shared<Item>();
        item->work = std::move(work);
        pending_.push_back(std::move(item));
        wake = wake_;
    }
    if (wake)
        wake();
    return true;
}

bool UiCallQueue::Call(std::function<void()> work)
{
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (shutDown_)
            return false;
        // Shared with the queue, so that done can still be read here after RunPending has let go
        // of the item.
        pending_.push_back(item);
        wake = wake_;
    }
    if (wake)
        wake();
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so work that finished before this point is not
    // missed.
    doneChanged_.wait(lock, [&] { return item->done || shutDown_; });
    return item->done;
}

void UiCallQueue::RunPending()
{
    for (;;) {
        std::shared_ptr<Item> item;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty() || shutDown_)
                return;
            item = std::move(pending_.front());
            pending_.pop_front();
        }
        // Run without the lock, so the work may itself Post; this loop then picks up the new item
        // too.
        try {
            item->work();
        } catch (...) {
            // The worker's own handler reports failures; nothing may unwind
            // into the event loop.
        }
        {
            std::lock_guard lock(mutex_);
            item->done = true;
        }
        doneChanged_.notify_all();
    }
}

void UiCallQueue::Shutdown()
{
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        pending_.clear();
    }
    doneChanged_.notify_all();
}
