/*
 * Maps cursor columns and wheel steps to camera values; the setters store these and report a
 * change, and the view matrix is built from them.
 */
#include "viewer/Camera.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "viewer/StoreIfChanged.h"

namespace {
constexpr float kPi4 = 0.7853982f;
}  // namespace

bool Camera::SetX(float x) { return StoreIfChanged(x_, x); }

bool Camera::SetDistance(float distance) { return StoreIfChanged(distance_, distance); }

bool Camera::Set(const Camera& other)
{
    // Both setters run before the || so that its short-circuit cannot skip storing the distance.
    const bool moved = SetX(other.x_);
    const bool zoomed = SetDistance(other.distance_);
    return moved || zoomed;
}

glm::mat4 Camera::View() const
{
    return glm::lookAtLH(glm::vec3(x_, 0.0f, distance_), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::mat4 Camera::Projection() { return glm::perspectiveLH_ZO(kPi4, 1.0f, 1.0f, 500.0f); }

float CameraXFromCursor(int x, int controlWidth, int frameBorder)
{
    const auto right = static_cast<float>(controlWidth - frameBorder - 1 - 40);
    // With width 449 and border 8, right is 400, so column 210 gives 0.
    return 2.0f * static_cast<float>(x - 20) / (right - 20.0f) - 1.0f;
}

float StepZoom(int delta, float distance)
{
    if (delta < 0) {
        distance -= 0.2f;
        if (distance <= Camera::kNearest)
            distance = Camera::kNearest;
    } else {
        // A zero delta also lands here; 2.9 steps past the limit and is held at 3.0.
        distance += 0.2f;
        if (distance >= Camera::kFarthest)
            distance = Camera::kFarthest;
    }
    return distance;
}
