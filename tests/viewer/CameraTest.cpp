#include <gtest/gtest.h>

#include <glm/geometric.hpp>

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

// The view and the lens against places worked out by hand. The camera at
// (0.3, 0, 1.7) looks at the origin from sqrt(0.3^2 + 1.7^2) = 1.7262677
// away, y up; looking towards -z in a left-handed frame, the world's +x is on
// the picture's left. The wall point straight ahead of it, 1.7 away, is seen
// atan(0.3 / 1.7) to the side of the origin: 1.7 x 0.3 / 1.7262677 =
// 0.2954351 to the left at depth 1.7 x 1.7 / 1.7262677 = 1.6741320. The lens
// (a quarter turn, square, depth 1..500) takes a view-space point to
// x cot(pi/8) / z, y cot(pi/8) / z and depth (z - 1) x 500 / (499 z), with
// cot(pi/8) = 2.4142136.
TEST(Camera, LooksAtTheOriginFromItsPlace)
{
    Camera camera;
    EXPECT_EQ(camera.Distance(), 2.6f);
    camera.SetX(0.3f);
    camera.SetDistance(1.7f);
    const glm::mat4 view = camera.View();
    const glm::vec4 eye = view * glm::vec4(0.3f, 0.0f, 1.7f, 1.0f);
    EXPECT_NEAR(glm::length(glm::vec3(eye)), 0.0f, 1e-6);

    const struct {
        const char* what;
        glm::vec3 world, inView, onScreen;
    } cases[] = {
        {"the origin", {0, 0, 0}, {0, 0, 1.7262677f}, {0, 0, 0.4215587f}},
        {"half a unit above it", {0, 0.5f, 0}, {0, 0.5f, 1.7262677f}, {0, 0.6992582f, 0.4215587f}},
        {"the wall ahead of the camera", {0.3f, 0, 0}, {-0.2954351f, 0, 1.6741320f}, {-0.4260377f, 0, 0.4034825f}},
    };
    for (const auto& c : cases) {
        const glm::vec4 inView = view * glm::vec4(c.world, 1.0f);
        const glm::vec4 clip = Camera::Projection() * inView;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(inView[i], c.inView[i], 1e-5) << c.what << ", view axis " << i;
            EXPECT_NEAR(clip[i] / clip.w, c.onScreen[i], 1e-5) << c.what << ", screen axis " << i;
        }
    }
}

}  // namespace
