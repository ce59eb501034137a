// The queue onto the UI thread: work runs there in order, and shutting it
// down frees a worker that waits, so the UI thread can join it.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/UiCallQueue.h"

namespace {

TEST(UiCallQueue, WorkRunsOnTheUiSideInTheOrderGiven)
{
    std::atomic<int> wakes{0};
    UiCallQueue queue([&] { ++wakes; });
    std::vector<int> ran;
    std::atomic<bool> called{false};
    std::thread worker([&] {
        EXPECT_TRUE(queue.Post([&] { ran.push_back(1); }));
        EXPECT_TRUE(queue.Post([&] { ran.push_back(2); }));
        called = queue.Call([&] { ran.push_back(3); });
    });
    // Only this thread touches `ran`: the work runs here.
    while (ran.size() < 3) {
        queue.RunPending();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(called);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(wakes.load(), 3);
}

TEST(UiCallQueue, ShutdownFreesAWaitingWorkerAndRefusesLaterWork)
{
    UiCallQueue queue;
    std::atomic<bool> queued{false};
    bool ran = false;
    bool called = true;
    queue.SetWake([&] { queued = true; });
    std::thread worker([&] { called = queue.Call([&] { ran = true; }); });
    while (!queued)
        std::this_thread::yield();
    // The UI side never runs the work: it shuts down and joins.
    queue.Shutdown();
    worker.join();
    EXPECT_FALSE(called);
    EXPECT_FALSE(queue.Call([&] { ran = true; }));
    EXPECT_FALSE(queue.Post([&] { ran = true; }));
    queue.RunPending();
    EXPECT_FALSE(ran);
}

}  // namespace
