#include <gtest/gtest.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "viewer/Camera.h"

namespace {

TEST(CameraXFromCursor, EndsOfTheMouseRangeAndBeyond)
{
    // A control 1333 wide with a border of 8: columns 20 and 1284 are the ends.
    EXPECT_FLOAT_EQ(CameraXFromCursor(20, 1333, 8), -1.0f);
    EXPECT_FLOAT_EQ(CameraXFromCursor(1284, 1333, 8), 1.0f);
    EXPECT_FLOAT_EQ(CameraXFromCursor(652, 1333, 8), 0.0f);
    EXPECT_FLOAT_EQ(CameraXFromCursor(0, 1333, 8), -1.0f - 40.0f / 1264.0f);  // not clamped
    EXPECT_FLOAT_EQ(CameraXFromCursor(1332, 1333, 8), 1.0f + 96.0f / 1264.0f);
    EXPECT_FLOAT_EQ(CameraXFromCursor(20, 799, 0), -1.0f);
    EXPECT_FLOAT_EQ(CameraXFromCursor(758, 799, 0), 1.0f);
}

TEST(StepZoom, FartherUpToThreeNearerDownToOnePointOne)
{
    float d = 2.6f;
    d = StepZoom(120, d);
    EXPECT_NEAR(d, 2.8f, 1e-6);
    d = StepZoom(120, d);
    EXPECT_EQ(d, 3.0f);
    EXPECT_EQ(StepZoom(120, d), 3.0f);
    EXPECT_EQ(StepZoom(0, d), 3.0f);  // zero counts as farther

    d = 2.6f;
    const float expected[] = {2.4f, 2.2f, 2.0f, 1.8f, 1.6f, 1.4f, 1.2f, 1.1f, 1.1f};
    for (float e : expected) {
        d = StepZoom(-120, d);
        EXPECT_NEAR(d, e, 1e-5);
    }
    EXPECT_EQ(d, 1.1f);
}

TEST(Camera, SettersSayWhetherTheCameraMoved)
{
    const struct {
        float x, distance;  // set on a new camera, at x 0 and distance 2.6
        bool moves;
    } cases[] = {
        {0.0f, 2.6f, false},
        {0.5f, 2.6f, true},
        {0.0f, 2.4f, true},
        {-1.0f, 1.1f, true},
        {-0.0f, 2.6f, false},  // the same place
    };
    for (const auto& c : cases) {
        Camera target;
        const bool moved = target.SetX(c.x);
        const bool zoomed = target.SetDistance(c.distance);
        EXPECT_EQ(moved || zoomed, c.moves) << c.x << " " << c.distance;
        Camera camera;
        EXPECT_EQ(camera.Set(target), c.moves) << c.x << " " << c.distance;
        EXPECT_FALSE(camera.Set(target));
        EXPECT_EQ(camera.X(), c.x);
        EXPECT_EQ(camera.Distance(), c.distance);
    }
}

TEST(Camera, LooksAtTheOriginFromItsPlace)
{
    Camera camera;
    EXPECT_EQ(camera.Distance(), 2.6f);
    camera.SetX(0.3f);
    camera.SetDistance(1.7f);
    EXPECT_EQ(camera.View(), glm::lookAtLH(glm::vec3(0.3f, 0.0f, 1.7f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
    EXPECT_EQ(Camera::Projection(), glm::perspectiveLH_ZO(0.7853982f, 1.0f, 1.0f, 500.0f));
    // The origin lands in the middle of the picture, whatever the place.
    const glm::vec4 clip = Camera::Projection() * camera.View() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-6);
    EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-6);
}

}  // namespace
