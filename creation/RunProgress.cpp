#include "creation/RunProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "creation/CreationRun.h"

namespace {

// Shares of a run's time, from runs of the channel-file engine on sets of
// 20 to 100 images: the views (mixing) and the decoding weigh most.
constexpr std::array<double, RunProgress::kStageCount> kStageWeight = {0.25, 0.25, 0.35, 0.15};
// The direct engine: decoding and the images' own passes, then the views.
constexpr std::array<double, RunProgress::kStageCount> kDirectStageWeight = {0.5, 0.0, 0.0, 0.5};

double Seconds(RunProgress::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void RunProgress::Start(Clock::time_point now, CreationEngine engine)
{
    *this = RunProgress{};
    start_ = now;
    direct_ = engine == CreationEngine::Direct;
}

bool RunProgress::HasStage(int stage) const
{
    if (stage < 0 || stage >= kStageCount)
        return false;
    return !direct_ || stage == kLoading || stage == kSaving;
}

void RunProgress::OnEnded(Clock::time_point now)
{
    if (ended_ || stage_ == kNone)
        return;
    ended_ = true;
    stageEnd_[static_cast<std::size_t>(stage_)] = now;
}

bool RunProgress::OnStep(RunStep step, Clock::time_point now)
{
    if (ended_)
        return false;
    int next = kNone;
    switch (step) {
    case RunStep::Begin: break;
    case RunStep::Loading: next = kLoading; break;
    case RunStep::Pixelswap: next = kSwapping; break;
    case RunStep::Mixing: next = kMixing; break;
    case RunStep::Saving: next = kSaving; break;
    }
    if (next == kNone || next <= stage_)
        return false;
    for (int s = std::max(stage_, 0); s < next; ++s) {
        if (stageStart_[static_cast<std::size_t>(s)] == Clock::time_point{})
            stageStart_[static_cast<std::size_t>(s)] = now;
        stageEnd_[static_cast<std::size_t>(s)] = now;
    }
    stage_ = next;
    stageStart_[static_cast<std::size_t>(next)] = now;
    // The colour bars serve the swap and then the mixing: each stage starts
    // them afresh.
    for (Bar& b : bars_)
        b = Bar{};
    return true;
}

void RunProgress::OnRange(int bar, int high)
{
    if (!ended_ && bar >= 0 && bar < static_cast<int>(bars_.size()))
        bars_[static_cast<std::size_t>(bar)].high = std::max(high, 0);
}

void RunProgress::OnPos(int bar, int pos)
{
    // Within a stage a bar only grows: the run puts every bar back to 0 as
    // it goes idle, and a finished bar keeps its 100 %.
    if (!ended_ && bar >= 0 && bar < static_cast<int>(bars_.size())) {
        int& p = bars_[static_cast<std::size_t>(bar)].pos;
        p = std::max(p, pos);
    }
}

double RunProgress::StageFraction(int stage) const
{
    if (stage < 0 || stage >= kStageCount || stage_ == kNone || stage > stage_)
        return 0.0;
    if (stage < stage_)
        return 1.0;
    const auto fraction = [this](int bar) {
        const Bar& b = bars_[static_cast<std::size_t>(bar)];
        return b.high > 0 ? std::min(1.0, static_cast<double>(b.pos) / b.high) : 0.0;
    };
    if (direct_ && stage == kLoading)
        return (fraction(0) + fraction(1) + fraction(2)) / 3.0;
    switch (stage) {
    case kLoading: return fraction(kLoadingBar);
    case kSaving: return fraction(3);
    default: return (fraction(0) + fraction(1) + fraction(2)) / 3.0;
    }
}

double RunProgress::StageSeconds(int stage, Clock::time_point now) const
{
    if (stage < 0 || stage >= kStageCount || stage_ == kNone || stage > stage_)
        return 0.0;
    const auto begin = stageStart_[static_cast<std::size_t>(stage)];
    const auto end = stage < stage_ || ended_ ? stageEnd_[static_cast<std::size_t>(stage)] : now;
    return std::max(0.0, Seconds(end - begin));
}

double RunProgress::RunFraction() const
{
    double f = 0.0;
    const auto& weight = direct_ ? kDirectStageWeight : kStageWeight;
    for (int s = 0; s < kStageCount; ++s)
        f += weight[static_cast<std::size_t>(s)] * StageFraction(s);
    // The direct engine writes each blob while it loads, as soon as it is
    // made: those written count before the saving stage begins.
    if (direct_ && stage_ == kLoading) {
        const Bar& b = bars_[3];
        if (b.high > 0)
            f += weight[kSaving] * std::min(1.0, static_cast<double>(b.pos) / b.high);
    }
    return std::min(1.0, f);
}

double RunProgress::SecondsLeft(Clock::time_point now) const
{
    const double f = RunFraction();
    const double elapsed = Seconds(now - start_);
    // Too early to tell: a guess from the first per cent misleads more than
    // it helps.
    if (stage_ == kNone || ended_ || f < 0.02 || elapsed < 1.0)
        return -1.0;
    return elapsed * (1.0 - f) / f;
}

std::string FormatDuration(double seconds)
{
    const long total = seconds > 0 && std::isfinite(seconds) ? std::lround(seconds) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}
