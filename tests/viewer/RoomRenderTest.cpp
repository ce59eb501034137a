// The room drawn off-screen for the exports: the same pixels as the viewer's
// own frame from the same camera, through a window system's context and
// through EGL without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>
#include <memory>

#include <QApplication>
#include <QImage>

#include "export/ExportRequest.h"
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
#include "viewer/ViewerKeys.h"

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

// The sample's views, as its generator makes them: 93, every one lit.
constexpr std::uint32_t kSampleViews = 93, kSampleFirstLit = 0, kSampleLastLit = 92;

// The room export of the sample as the request makes it, the camera where
// the drawing puts it.
std::string ExportedRoom(const testsupport::TempDir& dir, bool video, const RoomOptions& options,
                         const ExportProgress& progress = {}, std::optional<LitRange> lit = std::nullopt)
{
    const auto sample = FindResource("RC_DATA", kSamplePreviewId);
    EXPECT_TRUE(sample.has_value());
    GlRoomDrawing drawing(GlContextKind::Headless, std::nullopt, {}, {}, lit);
    ExportRequest request;
    request.kind = video ? ExportKind::RoomVideo : ExportKind::RoomStill;
    request.sampleData = sample->data;
    request.sampleSize = sample->size;
    request.outPath = dir.File(video ? "room.mp4" : "room.png");
    request.room = options;
    request.roomDrawing = &drawing;
    std::string problem;
    const ExportStatus made = RunExport(request, progress, problem);
    EXPECT_TRUE(made) << Describe(made) << " " << problem;
    return request.outPath;
}

// The still looks from the middle lit view, as the viewer opens a preview.
TEST(RoomRender, StillLooksFromTheMiddleLitView)
{
    App();
    testsupport::TempDir dir;
    RoomOptions options;
    options.width = kWidth;
    options.height = kHeight;
    const std::string still = ExportedRoom(dir, false, options);
    Camera camera;
    camera.SetX(CameraXForView((kSampleFirstLit + kSampleLastLit) / 2, kSampleViews));  // view 46
    EXPECT_EQ(Differing(Decoded(still, kWidth), InWindow(ViewerFrame(camera, true), kWidth)), 0u);
}

// A lit range the caller already has is taken as it is, the views not
// scanned for it; one past the views is not.
TEST(RoomRender, StillTakesTheLitRangeGiven)
{
    App();
    const struct {
        LitRange given;
        std::uint32_t middle;
    } cases[] = {
        {{true, 10, 20}, 15},
        {{true, 10, kSampleViews}, (kSampleFirstLit + kSampleLastLit) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.given.first << ".." << c.given.last);
        testsupport::TempDir dir;
        RoomOptions options;
        options.width = kWidth;
        options.height = kHeight;
        const std::string still = ExportedRoom(dir, false, options, {}, c.given);
        Camera camera;
        camera.SetX(CameraXForView(c.middle, kSampleViews));
        EXPECT_EQ(Differing(Decoded(still, kWidth), InWindow(ViewerFrame(camera, true), kWidth)), 0u);
    }
}

// Mean absolute difference per byte of two pictures of one size.
double MeanError(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

// Each frame of the room video, decoded by ffmpeg, is the viewer's frame
// from the camera the sweep puts there: from the first lit view to the last
// and back, nearest to it and further from the others.
TEST(RoomRender, VideoSweepsTheCameraThereAndBack)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    App();
    testsupport::TempDir dir;
    RoomOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.framesPerSecond = 4;
    options.secondsOneWay = 1.0;  // 4 steps there, 4 back
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
    ExportProgress progress;
    progress.advance = [&](std::uint32_t done, std::uint32_t total) { steps.emplace_back(done, total); };
    const std::string video = ExportedRoom(dir, true, options, progress);
    // Its progress counts each frame, to the end.
    ASSERT_EQ(steps.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(steps[i], std::make_pair(i + 1, 8u));
    const std::string raw = dir.File("frames.rgb");
    ASSERT_EQ(std::system(("ffmpeg -v error -i '" + video + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -y '" +
                           raw + "'")
                              .c_str()),
              0);
    const std::vector<std::uint8_t> all = testsupport::ReadFileBytes(raw);
    const std::size_t frameSize = std::size_t{kWidth} * kHeight * 3;
    const float low = CameraXForView(kSampleFirstLit, kSampleViews);
    const float high = CameraXForView(kSampleLastLit, kSampleViews);
    std::vector<std::vector<std::uint8_t>> expected;
    for (int step = 0; step <= 4; ++step) {
        Camera camera;
        camera.SetX(low + (high - low) * static_cast<float>(step) / 4.0f);
        expected.push_back(InWindow(ViewerFrame(camera, true), kWidth));
    }
    const int sequence[] = {0, 1, 2, 3, 4, 3, 2, 1};
    ASSERT_EQ(all.size(), std::size(sequence) * frameSize);
    for (std::size_t f = 0; f < std::size(sequence); ++f) {
        const std::vector<std::uint8_t> frame(all.begin() + static_cast<std::ptrdiff_t>(f * frameSize),
                                              all.begin() + static_cast<std::ptrdiff_t>((f + 1) * frameSize));
        const double error = MeanError(frame, expected[sequence[f]]);
        for (int other = 0; other <= 4; ++other) {
            if (other != sequence[f]) {
                EXPECT_GT(MeanError(frame, expected[other]), error) << "frame " << f << " is nearer step " << other;
            }
        }
    }
}

}  // namespace
