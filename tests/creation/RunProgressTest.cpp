// The stages of a run seen through its steps and bars, and the time left.
#include <gtest/gtest.h>

#include "creation/CreationRun.h"
#include "creation/RunProgress.h"

#include <thread>
#include <vector>

namespace {

using Clock = RunProgress::Clock;
using std::chrono::seconds;

TEST(RunProgress, StagesFractionsAndTheEnd)
{
    const Clock::time_point t0 = Clock::time_point{} + seconds(1000);
    RunProgress p;
    p.Start(t0, CreationEngine::ChannelFiles);
    EXPECT_EQ(p.CurrentStage(), RunProgress::kNone);
    EXPECT_LT(p.SecondsLeft(t0 + seconds(5)), 0);  // nothing known yet
    EXPECT_FALSE(p.OnStep(RunStep::Begin, t0));  // no stage of its own
    EXPECT_TRUE(p.OnStep(RunStep::Loading, t0));
    p.OnRange(RunProgress::kLoadingBar, 10);
    p.OnPos(RunProgress::kLoadingBar, 5);
    EXPECT_DOUBLE_EQ(p.StageFraction(RunProgress::kLoading), 0.5);
    // A quarter of the run's weight is loading: half of it in 10 s leaves
    // 10 * (1 - 0.125) / 0.125 = 70 s.
    EXPECT_NEAR(p.SecondsLeft(t0 + seconds(10)), 70.0, 1e-9);

    EXPECT_TRUE(p.OnStep(RunStep::Mixing, t0 + seconds(20)));  // the swap was skipped over
    EXPECT_FALSE(p.OnStep(RunStep::Pixelswap, t0 + seconds(21)));  // never backwards
    EXPECT_DOUBLE_EQ(p.StageFraction(RunProgress::kLoading), 1.0);
    EXPECT_DOUBLE_EQ(p.StageFraction(RunProgress::kSwapping), 1.0);
    EXPECT_DOUBLE_EQ(p.StageFraction(RunProgress::kMixing), 0.0);  // the bars start afresh
    EXPECT_DOUBLE_EQ(p.StageSeconds(RunProgress::kLoading, t0 + seconds(30)), 20.0);
    for (int bar = 0; bar < 3; ++bar) {
        p.OnRange(bar, 100);
        p.OnPos(bar, bar == 0 ? 100 : 40);
    }
    p.OnPos(0, 120);  // beyond the range counts as done
    EXPECT_DOUBLE_EQ(p.StageFraction(RunProgress::kMixing), 0.6);
    EXPECT_DOUBLE_EQ(p.StageFraction(RunProgress::kSaving), 0.0);

    EXPECT_TRUE(p.OnStep(RunStep::Saving, t0 + seconds(40)));
    p.OnRange(3, 640);
    p.OnPos(3, 640);
    p.OnPos(3, 0);  // the run going idle keeps the finished bar
    p.OnEnded(t0 + seconds(50));
    EXPECT_FALSE(p.OnStep(RunStep::Saving, t0 + seconds(51)));  // ended: no stage moves
    p.OnPos(3, 0);
    EXPECT_DOUBLE_EQ(p.StageFraction(RunProgress::kSaving), 1.0);
    EXPECT_DOUBLE_EQ(p.RunFraction(), 1.0);
    EXPECT_DOUBLE_EQ(p.StageSeconds(RunProgress::kSaving, t0 + seconds(99)), 10.0);
    EXPECT_LT(p.SecondsLeft(t0 + seconds(99)), 0);  // ended: no estimate
}

// The direct engine loads (its colour bars count the images decoded,
// resampled and encoded), then saves; it has no swapping or mixing stage.
TEST(RunProgress, DirectEngineLoadsThenSaves)
{
    const Clock::time_point t0 = Clock::time_point{} + seconds(1000);
    RunProgress p;
    p.Start(t0, CreationEngine::Direct);
    EXPECT_TRUE(p.HasStage(RunProgress::kLoading) && p.HasStage(RunProgress::kSaving));
    EXPECT_FALSE(p.HasStage(RunProgress::kSwapping) || p.HasStage(RunProgress::kMixing));
    EXPECT_TRUE(p.OnStep(RunStep::Loading, t0));
    for (int bar = 0; bar < 3; ++bar) {
        p.OnRange(bar, 10);
        p.OnPos(bar, 10 - 5 * bar);
    }
    EXPECT_DOUBLE_EQ(p.StageFraction(RunProgress::kLoading), 0.5);
    // Half of the loading is a quarter of the run: 10 s for it leaves 30 s.
    EXPECT_NEAR(p.SecondsLeft(t0 + seconds(10)), 30.0, 1e-9);
    // Blobs written while loading count at once.
    p.OnRange(3, 640);
    p.OnPos(3, 160);
    EXPECT_DOUBLE_EQ(p.RunFraction(), 0.375);
    EXPECT_TRUE(p.OnStep(RunStep::Saving, t0 + seconds(20)));
    p.OnRange(3, 640);
    p.OnPos(3, 320);
    EXPECT_DOUBLE_EQ(p.RunFraction(), 0.75);
}

TEST(RunProgress, DurationText)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{-3, "0:00"}, {0, "0:00"}, {59.4, "0:59"}, {59.6, "1:00"}, {3599, "59:59"}, {3600, "1:00:00"},
                 {90061, "25:01:01"}, {1.0 / 0.0, "0:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

// Workers count on a bar at once without a lock; a reader that looks only
// now and then still sees where the bar got to before it went back.
TEST(ProgressCounter, CountsFromManyThreadsAndKeepsTheHighestUntilRead)
{
    ProgressCounter bar;
    bar.SetRange(0, 4000);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&bar] {
            for (int i = 0; i < 1000; ++i)
                bar.Advance();
        });
    for (auto& w : workers)
        w.join();
    bar.SetPos(0);  // the run's end puts it back
    ProgressCounter::Value v = bar.Read();
    EXPECT_EQ(v.high, 4000);
    EXPECT_EQ(v.pos, 0);
    EXPECT_EQ(v.peak, 4000);
    v = bar.Read();  // the highest is told once
    EXPECT_EQ(v.peak, 0);
    bar.SetPos(7);
    bar.SetPos(3);
    EXPECT_EQ(bar.Read().peak, 7);
}

}  // namespace
