// The room drawn off-screen for the exports: the same pixels as the viewer's
// own frame from the same camera, through a window system's context and
// through EGL without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QImage>

#include "platform/OutputFile.h"
#include "resources/Resources.h"
#include "tests/support/TestSupport.h"
#include "tests/viewer/SceneTestSupport.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/HologramPreviewStaticCtrl.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/RoomGl.h"
#include "viewer/SceneMath.h"

namespace {

using viewertest::Embedded;

constexpr int kWidth = 640, kHeight = 480;
const int kWindow = 1;
// The width the view gives the scene at that height (639 at 480).
const int kSceneWidth = PlacePreviewControl(0, kHeight).width;

QApplication& App() { return viewertest::GlApp(); }

// The viewer's frame: its renderer on its device with the sample loaded as
// the viewer loads it.
std::vector<std::uint8_t> ViewerFrame(const Camera& camera, bool overlay)
{
    viewertest::RecordingMessageSink messages;
    GlDevice device;
    PreviewRenderer renderer(device, messages, Embedded);
    device.SetWindowSize(kSceneWidth, kHeight);
    renderer.InitDevice(&kWindow, kSceneWidth, kHeight);
    EXPECT_TRUE(device.HasDevice()) << renderer.StatusText();
    for (int id : {kFloorTextureId, kFrameTextureId, kWallTextureId})
        EXPECT_TRUE(renderer.LoadSceneTexture(id));
    PreviewLoader loader(renderer, messages, [] {}, [] {});
    EXPECT_TRUE(loader.LoadSamplePreview());
    renderer.SetOverlayShown(overlay);
    renderer.SetCamera(camera);
    renderer.RenderFrame();
    std::vector<std::uint8_t> rgb;
    EXPECT_TRUE(device.ReadBackBufferRgb(rgb));
    return rgb;
}

// The viewer's 4:3 frame as a window `width` wide shows it: placed as the
// view places it, centred on black, or cut at both sides.
std::vector<std::uint8_t> InWindow(const std::vector<std::uint8_t>& frame, int width)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * kHeight * 3, 0);
    const int offset = PlacePreviewControl(width, kHeight).x;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < width; ++x)
            if (x - offset >= 0 && x - offset < kSceneWidth)
                for (int c = 0; c < 3; ++c)
                    rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                        frame[(static_cast<std::size_t>(y) * kSceneWidth + (x - offset)) * 3 + c];
    return rgb;
}

std::vector<std::uint8_t> Decoded(const std::string& png, int width)
{
    QImage image(QString::fromStdString(png));
    image = image.convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(image.width(), width);
    EXPECT_EQ(image.height(), kHeight);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < image.height(); ++y)
        rgb.insert(rgb.end(), image.constScanLine(y), image.constScanLine(y) + 3 * image.width());
    return rgb;
}

// Of the bytes that differ by more than one step, how many.
std::size_t Differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size())
        return SIZE_MAX;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        count += std::abs(int{a[i]} - int{b[i]}) > 1;
    return count;
}

TEST(RoomRender, StillEqualsTheViewersFrameFromTheSameCamera)
{
    App();
    const auto sample = FindResource("RC_DATA", kSamplePreviewId);
    ASSERT_TRUE(sample.has_value());
    const struct {
        GlContextKind kind;
        float x, distance;
        bool overlay;
        int width;  // the room's: wider or narrower than the 4:3 scene too
    } cases[] = {
        {GlContextKind::Window, 0.3f, 2.0f, true, kWidth},
        {GlContextKind::Window, -0.6f, Camera::kFarthest, false, 800},
        {GlContextKind::Headless, 0.3f, 2.0f, true, kWidth},
        {GlContextKind::Headless, 0.9f, Camera::kNearest, false, 560},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == GlContextKind::Headless ? "EGL" : "window") << " x " << c.x
                                        << " distance " << c.distance << " overlay " << c.overlay
                                        << " width " << c.width);
        Camera camera;
        camera.SetX(c.x);
        camera.SetDistance(c.distance);
        const std::vector<std::uint8_t> expected = ViewerFrame(camera, c.overlay);

        testsupport::TempDir dir;
        const std::string out = dir.File("room.png");
        RoomOptions options;
        options.width = static_cast<std::uint32_t>(c.width);
        options.height = kHeight;
        options.overlay = c.overlay;
        GlRoom room(c.kind);
        std::string problem;
        const ExportStatus loaded = room.Load(sample->data, sample->size, options, problem);
        ASSERT_TRUE(loaded) << Describe(loaded) << " " << problem;
        OutputFile writer;
        ASSERT_TRUE(writer.Open(out, ReplaceAllowed(), "image"));
        ASSERT_TRUE(room.WritePng(camera, writer));
        EXPECT_EQ(Differing(Decoded(out, c.width), InWindow(expected, c.width)), 0u);
    }
}

}  // namespace
