/*
 * Checks that an Event stays set through waits until it is reset, and that WaitForAll needs the
 * whole set and otherwise times out.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "platform/Event.h"

namespace {

using namespace std::chrono_literals;

TEST(Event, ManualResetStaysSetUntilReset)
{
    Event e;
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(1ms));
    e.Set();
    EXPECT_TRUE(e.Wait(0ms));
    EXPECT_TRUE(e.Wait(0ms)) << "a wait does not consume the event";
    e.Reset();
    EXPECT_FALSE(e.IsSet());
}

TEST(Event, WaitForAllNeedsEveryEventAndTimesOut)
{
    std::array<Event, 3> events;
    events[0].Set();
    events[2].Set();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForAll(events, 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

    // The missing event arrives while the main thread waits; the 10 s only bound how long a
    // failure takes.
    std::thread setter([&] {
        std::this_thread::sleep_for(5ms);
        events[1].Set();
    });
    EXPECT_TRUE(WaitForAll(events, 10s));
    setter.join();
}

}  // namespace
