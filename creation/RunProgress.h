#pragma once
// Follows a creation run through its stages, from the steps it announces and
// the progress bars it shows, and estimates the time left for the whole run.
// Qt-free: marnox-create draws it on the terminal, the Create Preview dialog
// in its status line. Not thread-safe: the caller serialises the calls.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <chrono>
#include <string>

#include "creation/RunContext.h"
#include "platform/Sinks.h"

enum class CreationEngine;

// A bar as the run's threads publish it: they store, the display reads what
// is there when it draws (a ticker, and each of the run's events). Nothing
// here waits. A read also gives the highest position since the last read,
// so a display that reads seldom still shows where a stage ended before the
// bar went back (for the next stage, or to 0 as the run ends).
class ProgressCounter final : public ProgressSink {
public:
    struct Value {
        int low = 0;
        int high = 0;
        int pos = 0;
        int peak = 0;  // >= pos
    };
    void SetRange(int low, int high) override
    {
        low_ = low;
        high_ = high;
    }
    void SetPos(int pos) override
    {
        pos_ = pos;
        Raise(pos);
    }
    void Advance() override { Raise(++pos_); }
    // One reader at a time.
    Value Read()
    {
        const int peak = peak_.exchange(INT_MIN);
        Value v{low_, high_, pos_, 0};
        v.peak = std::max(peak, v.pos);
        return v;
    }

private:
    void Raise(int pos)
    {
        int seen = peak_.load();
        while (seen < pos && !peak_.compare_exchange_weak(seen, pos)) {
        }
    }
    std::atomic<int> low_{0};
    std::atomic<int> high_{0};
    std::atomic<int> pos_{0};
    std::atomic<int> peak_{INT_MIN};
};

class RunProgress {
public:
    using Clock = std::chrono::steady_clock;

    enum Stage : int { kLoading = 0, kSwapping, kMixing, kSaving, kStageCount, kNone = -1 };
    // The progress a sink reports: the engine's bars 0..3 (red, green, blue,
    // saving) and the loading stage's count of decoded images.
    static constexpr int kLoadingBar = 4;

    // The run starts now. The direct engine has no swapping or mixing stage:
    // it loads (its three colour bars count the images decoded, resampled
    // and encoded), then saves (the views made and written).
    void Start(Clock::time_point now, CreationEngine engine);
    // Whether the run's engine has this stage at all.
    bool HasStage(int stage) const;
    // A step of the run moves to its stage (and marks every earlier stage
    // done); Begin has no stage of its own. True when the stage changed.
    bool OnStep(RunStep step, Clock::time_point now);
    // The run has ended: the bars keep what they showed (the run puts them
    // back to 0 as it goes idle).
    void OnEnded(Clock::time_point now);
    void OnRange(int bar, int high);
    void OnPos(int bar, int pos);

    int CurrentStage() const { return stage_; }
    // 0..1 of one stage: 1 once a later stage has begun.
    double StageFraction(int stage) const;
    // Seconds spent in a stage: until now for the current one (until the end
    // once the run has ended).
    double StageSeconds(int stage, Clock::time_point now) const;
    // 0..1 of the whole run, stages weighted by their usual share of its time.
    double RunFraction() const;
    // Seconds left for the whole run; negative while too little is known.
    double SecondsLeft(Clock::time_point now) const;

private:
    struct Bar {
        int high = 0;
        int pos = 0;
    };
    int stage_ = kNone;
    bool ended_ = false;
    bool direct_ = false;
    Clock::time_point start_{};
    std::array<Clock::time_point, kStageCount> stageStart_{};
    std::array<Clock::time_point, kStageCount> stageEnd_{};
    std::array<Bar, 5> bars_{};
};

// "m:ss", or "h:mm:ss" from an hour on; negative seconds count as 0.
std::string FormatDuration(double seconds);
