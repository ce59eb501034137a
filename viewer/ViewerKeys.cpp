/*
 * Ties view numbers to camera positions, so that keys and the automatic sweep move the camera just
 * as the mouse does. CameraXForView is the inverse of SelectViewIndex, and key steps go through
 * both: position to shown view, neighbouring view back to position. SweepEndsFor supplies the lit
 * range for Home, End and a sweep. A sweep remembers only its start time, phase and ends, and
 * works out each position from the time it is given.
 */
#include "viewer/ViewerKeys.h"

#include <algorithm>
#include <cmath>

#include "previewfile/ViewNumbers.h"
#include "viewer/SceneMath.h"

float CameraXForView(std::size_t index, std::size_t viewCount)
{
    // For 640 views h is 320, so view 0 is at -1, view 320 at 0 and view 639 at 319 / 320. The
    // early return covers 0 and 1 views, and keeps the division below from a zero divisor and
    // viewCount - 1 from wrapping.
    const std::size_t h = viewCount / 2;
    if (h == 0)
        return 0.0f;
    index = std::min(index, viewCount - 1);
    // Exact quotients land on whole products in the selection rule; its
    // half-up rounding takes a product a hair below a whole number up to it.
    if (index >= h)
        return static_cast<float>(static_cast<double>(index - h) / static_cast<double>(h));
    return -static_cast<float>(static_cast<double>(h - index) / static_cast<double>(h));
}

SweepEnds SweepEndsFor(std::size_t viewCount, const LitRange& lit)
{
    // A range that reaches past the list counts as no range, which gives the full sweep from -1 to
    // +1.
    if (viewCount == 0 || !lit.any || lit.last >= viewCount)
        return {};
    return {CameraXForView(lit.first, viewCount), CameraXForView(lit.last, viewCount)};
}

std::string ViewStatusText(std::size_t index, std::size_t viewCount, const LitRange& lit)
{
    if (viewCount == 0)
        return {};
    std::string text = "View " + ViewNumberText(index) + " / " + std::to_string(viewCount);
    if (!lit.any)
        return text + "  " + kOutsideViewingZone;
    text += "  lit " + ViewNumberText(lit.first) + "\u2013" + ViewNumberText(lit.last);
    if (!lit.Contains(static_cast<std::uint32_t>(index)))
        text += std::string("  ") + kOutsideViewingZone;
    return text;
}

bool ApplyViewerKey(ViewerKey key, std::size_t viewCount, const LitRange& lit, Camera& camera)
{
    const std::size_t shown = viewCount == 0 ? 0 : SelectViewIndex(viewCount, camera.X());
    switch (key) {
    case ViewerKey::PreviousView:
        // At view 0 the camera still moves to that view's exact position, so the key can report a
        // move although the view stays the same.
        if (viewCount != 0)
            return camera.SetX(shown == 0 ? CameraXForView(0, viewCount) : CameraXForView(shown - 1, viewCount));
        return false;
    case ViewerKey::NextView:
        if (viewCount != 0)
            return camera.SetX(CameraXForView(std::min(shown + 1, viewCount - 1), viewCount));
        return false;
    case ViewerKey::FirstView: return camera.SetX(SweepEndsFor(viewCount, lit).low);
    case ViewerKey::LastView: return camera.SetX(SweepEndsFor(viewCount, lit).high);
    case ViewerKey::ResetView: {
        Camera centre;
        return camera.Set(centre);
    }
    case ViewerKey::ZoomIn: return camera.SetDistance(StepZoom(-120, camera.Distance()));
    case ViewerKey::ZoomOut: return camera.SetDistance(StepZoom(120, camera.Distance()));
    case ViewerKey::ToggleSweep: return false;
    }
    return false;
}

namespace {
// Position in [-1, 1] at a point of the two-way cycle of 2 x one way.
double TrianglePosition(double phaseMs)
{
    const double cycle = 2.0 * CameraSweep::kOneWayMs;
    double p = std::fmod(phaseMs, cycle);
    // fmod keeps the sign of its input, so a time before the start is brought back into the cycle
    // here.
    if (p < 0)
        p += cycle;
    // The second half of the cycle runs backwards: at 4500 of 6000 ms, up is 1500 and the position
    // is 0.
    const double up = p <= CameraSweep::kOneWayMs ? p : cycle - p;
    return -1.0 + 2.0 * up / CameraSweep::kOneWayMs;
}
}  // namespace

void CameraSweep::Start(float cameraX, double nowMs, SweepEnds ends)
{
    // Ends that are equal, as with a single lit view, or reversed fall back to the full range.
    // This also keeps the division for the phase from a zero width.
    ends_ = ends.high > ends.low ? ends : SweepEnds{};
    const double low = ends_.low;
    const double high = ends_.high;
    const double x = std::clamp(static_cast<double>(cameraX), low, high);
    // The phase is the share of the range already covered. Starting at 0 between -1 and +1 gives
    // 1500 ms, so the right end is reached 1500 ms later.
    startPhaseMs_ = (x - low) / (high - low) * kOneWayMs;
    startMs_ = nowMs;
    running_ = true;
}

float CameraSweep::CameraXAt(double nowMs) const
{
    const double t = TrianglePosition(startPhaseMs_ + (running_ ? nowMs - startMs_ : 0.0));
    const float x =
        static_cast<float>(ends_.low + (t + 1.0) / 2.0 * (static_cast<double>(ends_.high) - ends_.low));
    // Kept on the ends exactly, so that a rounding cannot show a dark view.
    return std::clamp(x, ends_.low, ends_.high);
}
