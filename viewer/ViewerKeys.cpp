#include "viewer/ViewerKeys.h"

#include <algorithm>
#include <cmath>

#include "viewer/SceneMath.h"

float CameraXForView(std::size_t index, std::size_t viewCount)
{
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

bool ApplyViewerKey(ViewerKey key, std::size_t viewCount, Camera& camera)
{
    const std::size_t shown = viewCount == 0 ? 0 : SelectViewIndex(viewCount, camera.X());
    switch (key) {
    case ViewerKey::PreviousView:
        if (viewCount != 0)
            return camera.SetX(shown == 0 ? CameraXForView(0, viewCount) : CameraXForView(shown - 1, viewCount));
        return false;
    case ViewerKey::NextView:
        if (viewCount != 0)
            return camera.SetX(CameraXForView(std::min(shown + 1, viewCount - 1), viewCount));
        return false;
    case ViewerKey::FirstView: return camera.SetX(-1.0f);
    case ViewerKey::LastView: return camera.SetX(1.0f);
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
    if (p < 0)
        p += cycle;
    const double up = p <= CameraSweep::kOneWayMs ? p : cycle - p;
    return -1.0 + 2.0 * up / CameraSweep::kOneWayMs;
}
}  // namespace

void CameraSweep::Start(float cameraX, double nowMs)
{
    const double x = std::clamp(static_cast<double>(cameraX), -1.0, 1.0);
    startPhaseMs_ = (x + 1.0) / 2.0 * kOneWayMs;
    startMs_ = nowMs;
    running_ = true;
}

float CameraSweep::CameraXAt(double nowMs) const
{
    return static_cast<float>(TrianglePosition(startPhaseMs_ + (running_ ? nowMs - startMs_ : 0.0)));
}
