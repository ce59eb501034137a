// The viewer's keys on the fake device: which view a key brings on screen,
// the zoom it sets, and the automatic sweep.
#include <gtest/gtest.h>

#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"
#include "viewer/ViewerKeys.h"
#include "viewer/gfx/FakeDevice.h"

namespace {

using namespace gfx;

const int kWindow = 1;

// A renderer on the fake device holding `views` view textures.
struct Scene {
    explicit Scene(int views)
    {
        renderer.InitDevice(&kWindow, 1333, 1000);
        for (int k = 0; k < views; ++k) {
            const auto blob = viewertest::MakeBlob(8, 8, static_cast<std::uint8_t>(k));
            EXPECT_TRUE(renderer.AddViewTexture(blob.data(), blob.size(), 8, 8));
        }
    }
    // The view texture the hologram quad is drawn with.
    std::size_t ShownView()
    {
        device.drawnTextures.clear();
        EXPECT_EQ(renderer.DrawScene(), D3D_OK);
        for (std::size_t k = 0; k < renderer.TextureCount(); ++k)
            for (Handle drawn : device.drawnTextures)
                if (drawn == renderer.TextureAt(k))
                    return k;
        return SIZE_MAX;
    }
    FakeDevice device;
    viewertest::RecordingMessageSink messages;
    PreviewRenderer renderer{device, messages, [](std::string_view, int) { return std::nullopt; }};
};

TEST(ViewerKeys, KeysPickViewsAndZoom)
{
    const struct {
        int views;
        float cameraX;  // where the mouse left the camera
        float zoom;
        ViewerKey key;
        std::size_t shownAfter;
        float zoomAfter;
        bool changes;
    } cases[] = {
        {93, 0.0f, 2.6f, ViewerKey::NextView, 47, 2.6f, true},
        {93, 0.0f, 2.6f, ViewerKey::PreviousView, 45, 2.6f, true},
        {93, 0.011f, 2.6f, ViewerKey::NextView, 48, 2.6f, true},  // from the view on show, not the raw position
        {93, 0.0f, 2.6f, ViewerKey::FirstView, 0, 2.6f, true},
        {93, 0.0f, 2.6f, ViewerKey::LastView, 92, 2.6f, true},
        {93, -1.0f, 2.6f, ViewerKey::PreviousView, 0, 2.6f, false},  // stops at the ends
        {93, 1.0f, 2.6f, ViewerKey::NextView, 92, 2.6f, false},
        {93, 1.2f, 2.6f, ViewerKey::PreviousView, 91, 2.6f, true},  // the mouse went past the end
        {640, 0.0f, 2.6f, ViewerKey::NextView, 321, 2.6f, true},
        {640, 0.0f, 2.6f, ViewerKey::LastView, 639, 2.6f, true},
        {640, 998.0f / 1000.0f, 2.6f, ViewerKey::PreviousView, 638, 2.6f, true},
        {2, 0.0f, 2.6f, ViewerKey::PreviousView, 0, 2.6f, true},
        {2, -1.0f, 2.6f, ViewerKey::NextView, 1, 2.6f, true},
        {1, 0.0f, 2.6f, ViewerKey::NextView, 0, 2.6f, false},
        {93, 0.0f, 2.6f, ViewerKey::ZoomIn, 46, 2.4f, true},
        {93, 0.0f, 2.6f, ViewerKey::ZoomOut, 46, 2.8f, true},
        {93, 0.0f, 1.1f, ViewerKey::ZoomIn, 46, 1.1f, false},
        {93, 0.0f, 3.0f, ViewerKey::ZoomOut, 46, 3.0f, false},
        {93, 0.0f, 2.6f, ViewerKey::ToggleSweep, 46, 2.6f, false},  // the sweep is the control's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.views << " views, camera " << c.cameraX << ", key "
                                        << static_cast<int>(c.key));
        Scene scene(c.views);
        Camera camera;
        camera.SetX(c.cameraX);
        camera.SetDistance(c.zoom);
        EXPECT_EQ(ApplyViewerKey(c.key, scene.renderer.TextureCount(), LitRange{}, camera), c.changes);
        scene.renderer.SetCamera(camera);
        EXPECT_EQ(scene.ShownView(), c.shownAfter);
        EXPECT_NEAR(camera.Distance(), c.zoomAfter, 1e-5);
    }
}

TEST(ViewerKeys, EveryViewIsReachedOneStepAtATime)
{
    for (int views : {1, 2, 3, 10, 93, 640}) {
        Scene scene(views);
        Camera camera;
        camera.SetX(CameraXForView(0, views));
        for (int k = 1; k < views; ++k) {
            ASSERT_TRUE(ApplyViewerKey(ViewerKey::NextView, scene.renderer.TextureCount(), LitRange{}, camera));
            scene.renderer.SetCamera(camera);
            ASSERT_EQ(scene.ShownView(), static_cast<std::size_t>(k)) << views << " views";
        }
        EXPECT_FALSE(ApplyViewerKey(ViewerKey::NextView, scene.renderer.TextureCount(), LitRange{}, camera));
    }
}

// Home and End keep to the lit views; 0 puts the camera back however far it
// went; a lit range that does not fit the list counts as none.
TEST(ViewerKeys, EndsOfTheLitRangeAndReset)
{
    const struct {
        std::size_t views;
        LitRange lit;
        ViewerKey key;
        std::size_t shownAfter;
    } cases[] = {
        {640, {true, 96, 548}, ViewerKey::FirstView, 96},
        {640, {true, 96, 548}, ViewerKey::LastView, 548},
        {640, {true, 0, 639}, ViewerKey::LastView, 639},
        {640, {true, 5, 5}, ViewerKey::FirstView, 5},
        {640, {}, ViewerKey::FirstView, 0},  // none lit: all views
        {640, {}, ViewerKey::LastView, 639},
        {93, {true, 10, 200}, ViewerKey::LastView, 92},  // not this list's
        {93, {true, 0, 80}, ViewerKey::ResetView, 46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.views << " views, key " << static_cast<int>(c.key));
        Scene scene(c.views);
        Camera camera;
        camera.SetX(0.3f);
        camera.SetDistance(1.1f);
        EXPECT_TRUE(ApplyViewerKey(c.key, scene.renderer.TextureCount(), c.lit, camera));
        scene.renderer.SetCamera(camera);
        EXPECT_EQ(scene.ShownView(), c.shownAfter);
        if (c.key == ViewerKey::ResetView) {
            EXPECT_EQ(camera.X(), 0.0f);
            EXPECT_EQ(camera.Distance(), Camera::kStartDistance);
        }
    }
}

TEST(ViewerKeys, StatusText)
{
    const LitRange lit{true, 95, 547};
    EXPECT_EQ(ViewStatusText(327, 640, lit), "View 328 / 640  lit 96\u2013548");
    EXPECT_EQ(ViewStatusText(95, 640, lit), "View 96 / 640  lit 96\u2013548");
    EXPECT_EQ(ViewStatusText(94, 640, lit), "View 95 / 640  lit 96\u2013548  Outside the viewing zone");
    EXPECT_EQ(ViewStatusText(639, 640, lit), "View 640 / 640  lit 96\u2013548  Outside the viewing zone");
    EXPECT_EQ(ViewStatusText(0, 640, LitRange{}), "View 1 / 640  Outside the viewing zone");
    EXPECT_EQ(ViewStatusText(0, 0, lit), "");
}

// The sweep between the lit views' ends: it never shows a view outside them.
TEST(ViewerKeys, SweepKeepsToTheLitViews)
{
    const std::size_t views = 640;
    const LitRange lit{true, 96, 548};
    Scene scene(views);
    CameraSweep sweep;
    sweep.Start(0.0f, 0.0, SweepEndsFor(views, lit));
    std::size_t lowest = views, highest = 0;
    for (double ms = 0; ms <= 2 * CameraSweep::kOneWayMs; ms += 5) {
        const std::size_t shown = SelectViewIndex(views, sweep.CameraXAt(ms));
        lowest = std::min(lowest, shown);
        highest = std::max(highest, shown);
    }
    EXPECT_EQ(lowest, 96u);
    EXPECT_EQ(highest, 548u);
}

TEST(ViewerKeys, SweepGoesAcrossAndBackFromWhereTheCameraIs)
{
    CameraSweep sweep;
    EXPECT_FALSE(sweep.Running());
    sweep.Start(-1.0f, 1000.0);
    EXPECT_TRUE(sweep.Running());
    const struct {
        double ms;
        float cameraX;
    } fromLeft[] = {{1000, -1.0f}, {2500, 0.0f}, {4000, 1.0f}, {5500, 0.0f}, {7000, -1.0f}, {8500, 0.0f}};
    for (const auto& at : fromLeft)
        EXPECT_NEAR(sweep.CameraXAt(at.ms), at.cameraX, 1e-5) << at.ms;

    // From the middle it heads right first; a camera past the end starts at the end.
    sweep.Start(0.5f, 0.0);
    EXPECT_NEAR(sweep.CameraXAt(0.0), 0.5f, 1e-5);
    EXPECT_NEAR(sweep.CameraXAt(750.0), 1.0f, 1e-5);
    EXPECT_NEAR(sweep.CameraXAt(1500.0), 0.5f, 1e-5);
    sweep.Start(1.4f, 0.0);
    EXPECT_NEAR(sweep.CameraXAt(1500.0), 0.0f, 1e-5);

    sweep.Stop();
    EXPECT_FALSE(sweep.Running());
}

}  // namespace
