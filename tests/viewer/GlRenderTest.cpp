// The real OpenGL backend under a display (Xvfb and Mesa in CI): frames are
// read back and checked against where the scene puts wall, frame, hologram,
// floor and overlay.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <QWheelEvent>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_projection.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "resources/Resources.h"
#include "tests/viewer/SceneTestSupport.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/HologramPreviewStaticCtrl.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"
#include "viewer/gfx/Dds.h"
#include "viewer/gfx/GlDevice.h"

namespace {

using viewertest::Embedded;

using viewertest::RecordingMessageSink;

constexpr int kWidth = 800, kHeight = 600;
const int kWindow = 1;

QApplication& App() { return viewertest::GlApp(); }

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb PixelAt(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

int Distance(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// A DXT1 blob decoded, for the colour a point-sampled texture gives at (u, v).
struct DecodedTexture {
    explicit DecodedTexture(const std::uint8_t* data, std::size_t size)
    {
        EXPECT_EQ(gfx::ParseDxt1Dds(data, size, image), gfx::D3D_OK);
        rgba = gfx::DecodeDxt1(image);
    }
    Rgb Texel(int x, int y) const
    {
        x = std::clamp(x, 0, static_cast<int>(image.width) - 1);
        y = std::clamp(y, 0, static_cast<int>(image.height) - 1);
        const std::uint8_t* p = &rgba[4 * (static_cast<std::size_t>(y) * image.width + x)];
        return {p[0], p[1], p[2]};
    }
    // The smallest distance to the texels around (u, v): a pixel centre that
    // falls near a texel edge may take either neighbour.
    int DistanceAt(float u, float v, Rgb seen, int spread = 1) const
    {
        const int tx = static_cast<int>(u * image.width), ty = static_cast<int>(v * image.height);
        int best = 255;
        for (int dy = -spread; dy <= spread; ++dy)
            for (int dx = -spread; dx <= spread; ++dx)
                best = std::min(best, Distance(Texel(tx + dx, ty + dy), seen));
        return best;
    }
    gfx::Dxt1Image image;
    std::vector<std::uint8_t> rgba;
};

class GlRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        renderer = std::make_unique<PreviewRenderer>(device, messages, Embedded);
        device.SetWindowSize(kWidth, kHeight);
        renderer->InitDevice(&kWindow, kWidth, kHeight);
        ASSERT_TRUE(device.HasDevice()) << renderer->StatusText();
        for (int id : {312, 313, 311})
            ASSERT_TRUE(renderer->LoadSceneTexture(id));
        loader = std::make_unique<PreviewLoader>(*renderer, messages, [] {}, [] {});
        ASSERT_TRUE(loader->LoadSamplePreview());
        ASSERT_TRUE(messages.messages.empty());
    }
    QImage Frame(float cameraX)
    {
        renderer->SetCameraX(cameraX);
        renderer->RenderFrame();
        EXPECT_EQ(renderer->StatusText(), "No errors.");
        return device.ReadBackBuffer();
    }
    // Where a world point lands in the back buffer, in pixels.
    QPoint Project(glm::vec3 p) const
    {
        const glm::vec4 clip = Camera::Projection() * renderer->GetCamera().View() * glm::vec4(p, 1.0f);
        const float x = (clip.x / clip.w + 1.0f) / 2.0f * kWidth;
        const float y = (1.0f - clip.y / clip.w) / 2.0f * kHeight;
        return {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
    }
    // The world point a pixel's centre shows on the plane where coordinate
    // `axis` (1 = y, 2 = z) equals `value`.
    glm::vec3 Hit(QPoint pixel, int axis, float value) const
    {
        const glm::vec3 eye(renderer->GetCamera().X(), 0.0f, renderer->GetCamera().Distance());
        const glm::vec3 onNear = glm::unProjectZO(glm::vec3(pixel.x() + 0.5f, kHeight - pixel.y() - 0.5f, 0.0f),
                                                  renderer->GetCamera().View(), Camera::Projection(), glm::vec4(0, 0, kWidth, kHeight));
        const glm::vec3 dir = onNear - eye;
        return eye + (value - eye[axis]) / dir[axis] * dir;
    }
    DecodedTexture Resource(int id) const
    {
        const auto found = FindResource("RC_DATA", id);
        return DecodedTexture(found->data, found->size);
    }
    DecodedTexture View(std::size_t index) const
    {
        const auto sample = FindResource("RC_DATA", 316);
        const std::size_t blobSize = 62624;
        return DecodedTexture(sample->data + 14 + index * blobSize, blobSize);
    }

    GlDevice device;
    RecordingMessageSink messages;
    std::unique_ptr<PreviewRenderer> renderer;
    std::unique_ptr<PreviewLoader> loader;
};

TEST_F(GlRender, SceneSeenFromThreeCameraPositions)
{
    ASSERT_EQ(renderer->TextureCount(), 93u);
    const DecodedTexture wall = Resource(311), floor = Resource(312), frame = Resource(313);
    const HalfExtents e = HologramHalfExtents(1600, 788, 0.8f);
    std::vector<std::vector<Rgb>> hologramPixels;
    for (float cameraX : {-1.0f, 0.0f, 1.0f}) {
        SCOPED_TRACE(cameraX);
        const QImage image = Frame(cameraX);
        ASSERT_EQ(image.size(), QSize(kWidth, kHeight));

        // Wall between frame and wall edge; u runs with x, v down with y.
        for (glm::vec2 p : {glm::vec2(0.6f, 0.45f), glm::vec2(-0.55f, -0.3f), glm::vec2(0.5f, -0.4f)}) {
            const QPoint at = Project({p.x, p.y, -0.01f});
            const glm::vec3 h = Hit(at, 2, -0.01f);
            EXPECT_LE(wall.DistanceAt((h.x + 0.7f) / 1.4f, (0.6f - h.y) / 1.2f, PixelAt(image, at.x(), at.y())), 6)
                << "wall at " << p.x << "," << p.y;
        }
        // Frame ring, outside the hologram: u = 1 on the left.
        const float fx = e.hx * 1.05f, fy = e.hy * 1.1f;
        for (glm::vec2 p : {glm::vec2(0.0f, (e.hy + fy) / 2), glm::vec2(-(e.hx + fx) / 2, 0.0f)}) {
            const QPoint at = Project({p.x, p.y, -0.005f});
            const glm::vec3 h = Hit(at, 2, -0.005f);
            EXPECT_LE(frame.DistanceAt((fx - h.x) / (2 * fx), (fy - h.y) / (2 * fy), PixelAt(image, at.x(), at.y())), 6)
                << "frame at " << p.x << "," << p.y;
        }
        // Hologram: the view SelectViewIndex picks.
        const DecodedTexture view = View(SelectViewIndex(93, cameraX));
        std::vector<Rgb> seen;
        for (glm::vec2 p : {glm::vec2(0.0f, 0.0f), glm::vec2(0.2f, 0.1f), glm::vec2(-0.25f, -0.15f), glm::vec2(0.1f, -0.2f)}) {
            const QPoint at = Project({p.x, p.y, 0.0f});
            const Rgb pixel = PixelAt(image, at.x(), at.y());
            const glm::vec3 h = Hit(at, 2, 0.0f);
            EXPECT_LE(view.DistanceAt((e.hx - h.x) / (2 * e.hx), (e.hy - h.y) / (2 * e.hy), pixel), 6)
                << "hologram at " << p.x << "," << p.y;
            seen.push_back(pixel);
        }
        // Only the hologram region of the picture: the sample's 93 views.
        for (int x = 0; x < 40; ++x) {
            const QPoint at = Project({-e.hx + (2 * e.hx) * (x + 0.5f) / 40, 0.05f, 0.0f});
            seen.push_back(PixelAt(image, at.x(), at.y()));
        }
        hologramPixels.push_back(seen);
        // Floor, in front of the wall.
        for (glm::vec2 p : {glm::vec2(0.3f, 1.2f), glm::vec2(-0.5f, 1.0f)}) {
            const QPoint at = Project({p.x, -0.5f, p.y});
            const glm::vec3 h = Hit(at, 1, -0.5f);
            EXPECT_LE(floor.DistanceAt((h.x + 1.0f) / 2.0f, (2.0f - h.z) / 2.0f, PixelAt(image, at.x(), at.y())), 6)
                << "floor at " << p.x << "," << p.y;
        }
        // Black beside the wall, above the floor.
        const QPoint side = Project({0.9f, 0.3f, -0.01f});
        EXPECT_LE(Distance(PixelAt(image, side.x(), side.y()), {0, 0, 0}), 1);
    }
    // The three positions show three different views.
    auto differing = [&](int a, int b) {
        int count = 0;
        for (std::size_t i = 0; i < hologramPixels[a].size(); ++i)
            count += Distance(hologramPixels[a][i], hologramPixels[b][i]) > 10;
        return count;
    };
    EXPECT_GT(differing(0, 1), 3);
    EXPECT_GT(differing(1, 2), 3);
    EXPECT_GT(differing(0, 2), 3);
}

// The depth overlay mixes into the hologram by its alpha and nowhere else;
// cleared, the frame is as before.
TEST_F(GlRender, DepthOverlayOverTheHologramOnly)
{
    const QImage plain = Frame(0.0f);
    const std::uint8_t halfRed[4] = {255, 0, 0, 128};
    ASSERT_TRUE(renderer->SetDepthOverlay(halfRed, 1, 1));
    const QImage tinted = Frame(0.0f);
    const HalfExtents e = HologramHalfExtents(1600, 788, 0.8f);
    for (glm::vec2 p : {glm::vec2(0.0f, 0.0f), glm::vec2(0.2f, 0.1f), glm::vec2(-0.25f, -0.15f)}) {
        ASSERT_LT(std::abs(p.x), e.hx);
        const QPoint at = Project({p.x, p.y, 0.0f});
        const Rgb was = PixelAt(plain, at.x(), at.y());
        const Rgb mixed{(was.r * 127 + 255 * 128) / 255, was.g * 127 / 255, was.b * 127 / 255};
        EXPECT_LE(Distance(PixelAt(tinted, at.x(), at.y()), mixed), 3) << "hologram at " << p.x << "," << p.y;
    }
    for (glm::vec2 p : {glm::vec2(0.6f, 0.45f), glm::vec2(-0.55f, -0.3f)}) {
        const QPoint at = Project({p.x, p.y, -0.01f});
        EXPECT_EQ(Distance(PixelAt(tinted, at.x(), at.y()), PixelAt(plain, at.x(), at.y())), 0)
            << "wall at " << p.x << "," << p.y;
    }
    renderer->ClearDepthOverlay();
    EXPECT_EQ(Frame(0.0f), plain);
}

TEST_F(GlRender, OverlayBandAndText)
{
    renderer->SetHologram("scene", 1600, 788);
    const QImage far = Frame(0.0f);
    // The text is white on black above the wall, inside the measured
    // rectangle centred 4 pixels left of the middle.
    const int x = renderer->HalfWidth() + 20;
    int white = 0, left = kWidth, right = 0;
    for (int yy = 20; yy < 20 + 4 * 24; ++yy)
        for (int xx = 0; xx < kWidth; ++xx)
            if (Distance(PixelAt(far, xx, yy), {255, 255, 255}) < 30) {
                ++white;
                left = std::min(left, xx);
                right = std::max(right, xx);
            }
    EXPECT_GT(white, 200);
    EXPECT_NEAR((left + right) / 2.0, x - 24, 8.0);
    EXPECT_EQ(Distance(PixelAt(far, x - 24, 5), {0, 0, 0}), 0);

    // Near the wall, the band darkens it to 155/255 of its colour; below the
    // band the wall shows as it is.
    renderer->SetCameraDistance(1.1f);
    const QImage near = Frame(0.0f);
    const Rgb inBand = PixelAt(near, x - 24, 12);  // above the text, inside the band
    const DecodedTexture wall = Resource(311);
    const glm::vec3 hit = Hit(QPoint(x - 24, 12), 2, -0.01f);
    ASSERT_LT(std::abs(hit.y), 0.6f);
    const int u = static_cast<int>((hit.x + 0.7f) / 1.4f * wall.image.width);
    const int v = static_cast<int>((0.6f - hit.y) / 1.2f * wall.image.height);
    int best = 255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const Rgb texel = wall.Texel(u + dx, v + dy);
            best = std::min(best, Distance({texel.r * 155 / 255, texel.g * 155 / 255, texel.b * 155 / 255}, inBand));
        }
    EXPECT_LE(best, 8);
}

TEST_F(GlRender, CpuDecodedTexturesGiveTheSamePicture)
{
    const QImage compressed = Frame(0.3f);
    GlDevice cpuDevice;
    cpuDevice.SetDecodeDxt1OnCpu(true);
    cpuDevice.SetWindowSize(kWidth, kHeight);
    RecordingMessageSink cpuMessages;
    PreviewRenderer cpu(cpuDevice, cpuMessages, Embedded);
    cpu.InitDevice(&kWindow, kWidth, kHeight);
    for (int id : {312, 313, 311})
        ASSERT_TRUE(cpu.LoadSceneTexture(id));
    PreviewLoader cpuLoader(cpu, cpuMessages, [] {}, [] {});
    ASSERT_TRUE(cpuLoader.LoadSamplePreview());
    ASSERT_FALSE(cpuDevice.UsesCompressedTextures());
    cpu.SetCameraX(0.3f);
    cpu.RenderFrame();
    const QImage decoded = cpuDevice.ReadBackBuffer();
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            worst = std::max(worst, Distance(PixelAt(compressed, x, y), PixelAt(decoded, x, y)));
    EXPECT_LE(worst, 3);
}

// Quads held back and drawn nearest first give the picture of quads drawn
// one by one in the order given, from near and far, left and right, with
// each holopixel size (so the frame and hologram overlap the floor or not).
TEST_F(GlRender, DrawingNearestFirstGivesTheSamePicture)
{
    struct Case {
        float cameraX, distance, holopixel;
    };
    for (const Case c : {Case{-1.0f, 2.6f, 0.8f}, Case{0.3f, 1.1f, 0.8f}, Case{1.0f, 1.1f, 1.6f}, Case{0.0f, 4.0f, 0.5f},
                         Case{-0.6f, 1.1f, 1.6f}}) {
        SCOPED_TRACE(testing::Message() << c.cameraX << " " << c.distance << " " << c.holopixel);
        renderer->SetHolopixelSize(c.holopixel);
        ASSERT_TRUE(renderer->RebuildHologramQuads());
        renderer->SetCameraDistance(c.distance);
        device.SetDrawInOrder(false);
        const QImage nearestFirst = Frame(c.cameraX);
        device.SetDrawInOrder(true);
        const QImage inOrder = Frame(c.cameraX);
        EXPECT_TRUE(nearestFirst == inOrder);
    }
}

// Shows the control at the given size and waits (at most 10 s) until its
// window can be drawn on; the window.
QWindow* ShowAndExpose(CHologramPreviewStaticCtrl& control, int width, int height)
{
    control.resize(width, height);
    control.show();
    QWindow* surface = control.Surface();
    const auto exposed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!surface->isExposed() && std::chrono::steady_clock::now() < exposed)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return surface;
}

// The control itself: a paint before Initialise draws nothing; a mouse move
// puts the new view on screen with the next frame; the wheel zooms.
TEST(PreviewControl, MouseMoveAndWheel)
{
    App();
    RecordingMessageSink messages;
    CHologramPreviewStaticCtrl control(messages);
    QWindow* surface = ShowAndExpose(control, kWidth, kHeight);
    ASSERT_TRUE(surface->isExposed());
    auto moveTo = [&](int x) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 300), QPointF(x, 300), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
    };
    moveTo(700);
    EXPECT_EQ(control.Renderer().GetCamera().X(), 0.0f);
    EXPECT_EQ(control.Renderer().FramesPresented(), 0u);

    control.Initialise(kWidth, kHeight);
    control.SetSize(kWidth, kHeight);
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(control.frameBorder, 8);
    PreviewLoaderHost host(control, messages);
    ASSERT_TRUE(host.Loader().LoadSamplePreview());

    // Each change asks for a frame; it comes when the window system is
    // ready for it (within a bounded wait).
    const auto frameFollows = [&](std::uint64_t expected) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (control.Device().FramesShown() < expected && std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return control.Device().FramesShown();
    };
    const std::uint64_t shown = frameFollows(control.Device().FramesShown() + 1);  // the load's
    moveTo(20);
    EXPECT_EQ(control.Renderer().GetCamera().X(), -1.0f);
    EXPECT_EQ(frameFollows(shown + 1), shown + 1);
    const QImage left = control.Device().ReadBackBuffer();
    // A burst of moves makes one frame: the last position's.
    moveTo(200);
    moveTo(400);
    moveTo(kWidth - 8 - 41);
    EXPECT_EQ(control.Renderer().GetCamera().X(), 1.0f);
    EXPECT_EQ(frameFollows(shown + 2), shown + 2);
    EXPECT_NE(left, control.Device().ReadBackBuffer());
    // A move along the same column changes nothing on screen: no frame.
    QMouseEvent down(QEvent::MouseMove, QPointF(kWidth - 8 - 41, 500), QPointF(kWidth - 8 - 41, 500), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &down);
    QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface, &wheel);
    EXPECT_NEAR(control.Renderer().GetCamera().Distance(), 2.4f, 1e-6);
    EXPECT_EQ(frameFollows(shown + 3), shown + 3);  // the wheel's alone
    // Turned round (View > Wheel Up Zooms In), the same turn goes farther.
    control.wheelUpZoomsIn = true;
    QApplication::sendEvent(surface, &wheel);
    EXPECT_NEAR(control.Renderer().GetCamera().Distance(), 2.6f, 1e-6);
    control.wheelUpZoomsIn = false;
    QApplication::sendEvent(surface, &wheel);
    EXPECT_NEAR(control.Renderer().GetCamera().Distance(), 2.4f, 1e-6);
    EXPECT_EQ(frameFollows(shown + 4), shown + 4);  // the two turns asked for one frame

    control.SetHolopixelSize(1.6f);
    EXPECT_EQ(frameFollows(shown + 5), shown + 5);
    control.SetHolopixelSize(1.6f);  // the same size again: nothing new to show
    control.Invalidate();            // an invalidation brings a frame
    EXPECT_EQ(frameFollows(shown + 6), shown + 6);
}

// What the window shows is the frame the device draws: drawn straight into
// the window when it has the back buffer's size, stretched over it when not.
TEST(PreviewControl, WindowShowsTheFrame)
{
    App();
    struct Case {
        int bufferWidth, bufferHeight, windowWidth, windowHeight;
        bool onWindow;
        // Mean difference per channel: drawn on the window, a few pixels on
        // texel edges may take the neighbouring texel; stretched by OpenGL
        // and by Qt, the two filters differ.
        double tolerance;
    };
    for (const Case c : {Case{kWidth, kHeight, kWidth, kHeight, true, 0.05}, Case{400, 300, 800, 600, false, 6.0}}) {
        SCOPED_TRACE(c.windowWidth);
        RecordingMessageSink messages;
        CHologramPreviewStaticCtrl control(messages);
        QWindow* surface = ShowAndExpose(control, c.windowWidth, c.windowHeight);
        ASSERT_TRUE(surface->isExposed());
        ASSERT_EQ(surface->size(), QSize(c.windowWidth, c.windowHeight));
        control.Initialise(c.bufferWidth, c.bufferHeight);
        control.SetSize(c.windowWidth, c.windowHeight);
        PreviewLoaderHost host(control, messages);
        ASSERT_TRUE(host.Loader().LoadSamplePreview());

        QMouseEvent move(QEvent::MouseMove, QPointF(c.windowWidth / 3.0, 10), QPointF(c.windowWidth / 3.0, 10),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        const std::uint64_t before = control.Device().FramesShown();
        QApplication::sendEvent(surface, &move);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (control.Device().FramesShown() == before && std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_GT(control.Device().FramesShown(), before);
        EXPECT_EQ(control.Device().LastFrameOnWindow(), c.onWindow);
        const QImage shown = surface->screen()->grabWindow(surface->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), QSize(c.windowWidth, c.windowHeight));

        // The same frame drawn into the back buffer alone.
        control.Device().SetPresentWindow(nullptr);
        control.Renderer().RenderFrame();
        const QImage drawn = control.Device()
                                 .ReadBackBuffer()
                                 .scaled(c.windowWidth, c.windowHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_RGB32);
        double total = 0;
        int lit = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const Rgb a = PixelAt(shown, x, y), b = PixelAt(drawn, x, y);
                total += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
                lit += a.r + a.g + a.b > 60;
            }
        EXPECT_LE(total / (3.0 * shown.width() * shown.height()), c.tolerance);
        EXPECT_GT(lit, shown.width() * shown.height() / 4);  // the room, not a black window
    }
}

}  // namespace
