// Images taken from a video, cropped, shifted to a key plane and aligned:
// each compared with a folder of images prepared beforehand by the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "creation/CreationRun.h"
#include "creation/SetSource.h"
#include "tests/creation/RunRecorder.h"
#include "tests/creation/SceneImage.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunRecorder;
using testsupport::SceneImage;
using testsupport::TempDir;

// Two digits keep name order and number order the same up to 99. The ffmpeg commands below read
// these names back through the same v%02d.png pattern, so the two must change together.
std::string Numbered(int n)
{
    char name[16];
    std::snprintf(name, sizeof name, "v%02d.png", n);
    return name;
}

// A preview of the set `set` describes (imageFolder or a video), as bytes.
std::vector<std::uint8_t> Preview(const ImageSetState& set, const std::string& out,
                                  CreationEngine engine = CreationEngine::Direct)
{
    // The set goes in as the caller built it; the run itself has to discover its images.
    CreationRunState state;
    state.imageSet = set;
    state.previewPath = out;
    state.engine = engine;
    state.threads = 3;
    // No wait before mixing starts, to keep these many small runs short.
    state.hooks.mixStartDelay = std::chrono::milliseconds(0);
    RunRecorder rec;
    RunPreviewCreation(state, rec.Sinks());
    // A run that leaves no file gives an empty vector, and two failed runs would compare equal.
    // Callers therefore check first that the expected bytes are not empty. An old file under the
    // same name would be read as this run's result, which is why they also delete their outputs
    // after each case.
    return fs::exists(out) ? testsupport::ReadFileBytes(out) : std::vector<std::uint8_t>{};
}

ImageSetState FolderSet(const TempDir& dir, SetSourceOptions source = {})
{
    ImageSetState set;
    set.imageFolder = dir.Folder();
    set.source = std::move(source);
    return set;
}

// Discovers the set as a run would; the report in `report`.
ImageSetState Discovered(ImageSetState set, std::string* report = nullptr)
{
    // The set is taken by value and filled in by the discovery, so the caller's own copy stays
    // undiscovered. A failure is reported with the last text told but does not stop the test;
    // `report` is left alone when no text came.
    testsupport::RecordingTextSink info;
    NullImageSink preview;
    EXPECT_TRUE(DiscoverImageSet(set, info, preview)) << (info.texts.empty() ? "" : info.texts.back());
    if (report != nullptr && !info.texts.empty())
        *report = info.texts.back();
    return set;
}

TEST(VideoSet, LosslessVideoMakesThePreviewOfTheFramesItTakes)
{
    constexpr int kFrames = 12;  // at 10 frames a second: frame k (from 0) at k / 10 s
    TempDir images, work;
    for (int n = 0; n < kFrames; ++n)
        ASSERT_TRUE(SceneImage(n + 1, 48, 32).Save(images.File(Numbered(n)), ImageFormat::PNG));
    // The row's `frames` are the frame numbers that `pick` must select, written out by hand so
    // that the expected folder does not depend on the code under test.
    struct Case {
        const char* codec;
        const char* file;
        VideoPick pick;
        std::vector<int> frames;  // from 0
        CreationEngine engine;
    };
    // With frame k at k / 10 s, the picks work out so: four frames spread over 0 to 11 fall at 0,
    // 3.67, 7.33 and 11, rounded to 0, 4, 7, 11. A start of 0.2 s with step 3 gives 2, 5, 8, 11.
    // From 0.45 s to 0.9 s gives 5 to 8: frame 4 is too early, and frame 9, exactly at 0.9 s, is
    // left out because the end is exclusive.
    const Case cases[] = {
        {"-c:v ffv1", "all.mkv", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, CreationEngine::Direct},
        {"-c:v ffv1", "all.mkv", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, CreationEngine::ChannelFiles},
        // H.264 reorders its frames: presentation times, not packet order.
        {"-c:v libx264rgb -qp 0 -bf 2 -g 5", "h264.mp4", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         CreationEngine::Direct},
        {"-c:v libx264rgb -qp 0 -bf 2 -g 5", "h264.mp4", {-1, -1, 4, 0}, {0, 4, 7, 11}, CreationEngine::Direct},
        {"-c:v ffv1", "all.mkv", {0.2, -1, 0, 3}, {2, 5, 8, 11}, CreationEngine::Direct},
        {"-c:v ffv1", "all.mkv", {0.3, 1.0, 0, 2}, {3, 5, 7, 9}, CreationEngine::Direct},
        {"-c:v ffv1", "all.mkv", {0.45, 0.9, 0, 0}, {5, 6, 7, 8}, CreationEngine::Direct},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " row " + std::to_string(row));
        const std::string video = work.File(c.file);
        // Each video is encoded once and shared by the rows that name the same file. A row with
        // another codec needs a file name of its own, or it would silently test the earlier
        // encoding.
        if (!fs::exists(video)) {
            const std::string command = "ffmpeg -nostdin -loglevel error -y -framerate 10 -i '" + images.File("v%02d.png") +
                                        "' " + c.codec + " '" + video + "'";
            // A missing ffmpeg, or one without the codec, fails the test here; it is not skipped.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        // The chosen frames are renumbered from 0 without gaps: for 0, 4, 7, 11 the folder gets
        // v00 to v03. Only their order and their pixels can then matter to the comparison.
        TempDir picked;
        for (std::size_t k = 0; k < c.frames.size(); ++k)
            fs::copy_file(images.File(Numbered(c.frames[k])), picked.File(Numbered(static_cast<int>(k))));
        ImageSetState fromVideo;
        fromVideo.imageFolder = work.Folder();
        fromVideo.source.videoPath = video;
        fromVideo.source.pick = c.pick;
        std::string report;
        // Discovered separately just to check the count and the report; the preview below starts
        // again from the undiscovered set.
        ImageSetState discovered = Discovered(fromVideo, &report);
        EXPECT_EQ(discovered.imageCount, static_cast<int>(c.frames.size()));
        EXPECT_NE(report.find("Video frames: " + std::to_string(c.frames.size()) + " of 12, 48 x 32, px"),
                  std::string::npos)
            << report;
        // The expected preview is made by the direct engine in every row, so the channel-file row
        // also proves that both engines write the same bytes.
        const auto expected = Preview(FolderSet(picked), work.File("images.trv"));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(Preview(fromVideo, work.File("video.trv"), c.engine) == expected);
        fs::remove(work.File("images.trv"));
        fs::remove(work.File("video.trv"));
        // Only for the trace: several rows share a codec and could not be told apart by it.
        ++row;
    }
}

// The run's threads share one decoder: a frame ahead brings those before it
// along for the threads that asked for them; a frame behind it that is not
// held is left to the asking thread's own reader.
TEST(VideoSet, SharedFramesAreDecodedOnceInOrder)
{
    constexpr int kFrames = 8;
    TempDir images, work;
    for (int n = 0; n < kFrames; ++n)
        ASSERT_TRUE(SceneImage(n + 1, 48, 32).Save(images.File(Numbered(n)), ImageFormat::PNG));
    const std::string video = work.File("all.mkv");
    const std::string command = "ffmpeg -nostdin -loglevel error -y -framerate 10 -i '" + images.File("v%02d.png") +
                                "' -c:v ffv1 '" + video + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ImageSetState set;
    set.imageFolder = work.Folder();
    set.source.videoPath = video;
    set = Discovered(set);
    ASSERT_EQ(set.imageCount, kFrames);
    // The order of the asks matters, as each depends on what the earlier ones left held. Asking
    // for 1 brings 0 along, which is then given once and refused the second time; 3 does the same
    // for 2. After the longer jump to 7, frames 4 and 6 are behind the decoder and not held. Frame
    // 8 lies past the last one, 7.
    const struct {
        std::size_t frame;
        bool given;
    } asks[] = {{1, true}, {0, true}, {0, false}, {3, true}, {2, true}, {2, false},
                {7, true}, {4, false}, {6, false}, {8, false}};
    SharedVideoFrames shared(set, 2);
    // A second, independent reader of the same video supplies the pixels to compare with.
    SetImageReader own(set);
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.frame);
        DecodedVideoFrame decoded;
        Image image, expected;
        ImageStatus status;
        // A refusal is an expected answer here, and there is then no picture to compare.
        ASSERT_EQ(shared.Take(ask.frame, decoded, status), ask.given);
        if (!ask.given)
            continue;
        ASSERT_TRUE(status);
        ASSERT_TRUE(decoded.ToImage(image));
        ASSERT_TRUE(own.ReadSource(static_cast<std::int32_t>(ask.frame), expected));
        ASSERT_EQ(image.Width(), expected.Width());
        ASSERT_EQ(image.Height(), expected.Height());
        for (std::uint32_t y = 0; y < image.Height(); ++y)
            EXPECT_EQ(std::memcmp(image.Row(y), expected.Row(y), std::size_t{image.Width()} * 3), 0) << y;
    }
}

TEST(VideoSet, PicksAtMostTheLimitSpreadEvenly)
{
    // 2500 frames at 25 a second, more than the limit, so that an open pick has to thin them out.
    std::vector<double> seconds(2500);
    for (std::size_t i = 0; i < seconds.size(); ++i)
        seconds[i] = static_cast<double>(i) / 25.0;
    bool spread = false;
    const auto all = PickVideoFrames(seconds, {}, spread);
    EXPECT_TRUE(spread);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kMaxVideoImages));
    EXPECT_EQ(all.front(), 0);
    EXPECT_EQ(all.back(), 2499);
    // Three frames over 0 to 2499 fall at 0, 1249.5 and 2499, the middle one rounded up to 1250.
    // `spread` is still true from the call before, so this also checks that it is set back to
    // false: a count the user asked for is not reported as thinning.
    const auto few = PickVideoFrames(seconds, {-1, -1, 3, 0}, spread);
    EXPECT_FALSE(spread);
    EXPECT_EQ(few, (std::vector<std::int32_t>{0, 1250, 2499}));
}

// The file has a video's extension but holds plain text, so it is the content that must be
// refused, with the file's name in the last text told.
TEST(VideoSet, AFileThatIsNoVideoIsRefusedByName)
{
    TempDir dir;
    testsupport::WriteFileBytes(dir.File("clip.mp4"), {'n', 'o', 't', ' ', 'a', ' ', 'v', 'i', 'd', 'e', 'o'});
    ImageSetState set;
    set.imageFolder = dir.Folder();
    set.source.videoPath = dir.File("clip.mp4");
    testsupport::RecordingTextSink info;
    NullImageSink preview;
    EXPECT_FALSE(DiscoverImageSet(set, info, preview));
    ASSERT_FALSE(info.texts.empty());
    EXPECT_NE(info.texts.back().find("clip.mp4"), std::string::npos);
}

// Image n (from 1) of `count`, cropped, then shifted by (n - count / 2) x
// shift whole pixels, keeping the columns every image covers: the set as a
// user would prepare it with other tools.
Image Prepared(const Image& in, int n, int count, int shift, CropRect crop)
{
    // A crop is width, height, then x and y from the top left. Pixel rows are counted from the
    // bottom, so the copy below flips them on both sides: with height 30 and crop.y 9, the top
    // output row reads row 30 - 1 - 9 = 20.
    if (!crop.Given())
        crop = {in.Width(), in.Height(), 0, 0};
    // The image at count / 2 does not move, so 0 always belongs to the range. For 9 images and
    // shift 2 the moves run from -6 to 10, and 40 columns shrink to 40 - 16 = 24.
    int low = 0, high = 0;
    for (int k = 1; k <= count; ++k) {
        low = std::min(low, (k - count / 2) * shift);
        high = std::max(high, (k - count / 2) * shift);
    }
    // high - s stays between 0 and high - low, so the columns read never leave the crop. With the
    // numbers above, image 1 (s = -6) shows columns 16 to 39 and image 9 (s = 10) shows 0 to 23.
    const int s = (n - count / 2) * shift;
    Image out;
    EXPECT_TRUE(out.Create(crop.width - static_cast<std::uint32_t>(high - low), crop.height));
    // Output column u shows the crop's column u + high - s; rows top first.
    for (std::uint32_t v = 0; v < out.Height(); ++v)
        for (std::uint32_t u = 0; u < out.Width(); ++u)
            out.SetPixelColor(u, out.Height() - 1 - v,
                              in.GetPixelColor(crop.x + u + static_cast<std::uint32_t>(high - s),
                                               in.Height() - 1 - (crop.y + v)));
    return out;
}

TEST(SetSource, CropAndShiftMakeThePreviewOfTheSetPreparedBeforehand)
{
    constexpr int kCount = 9;
    TempDir images, work;
    for (int n = 1; n <= kCount; ++n)
        ASSERT_TRUE(SceneImage(n, 40, 30).Save(images.File(Numbered(n)), ImageFormat::PNG));
    struct Case {
        const char* what;
        CropRect crop;
        double shift;
        bool key;
        double keyFirst, keyLast;
        // The whole-pixel shift that `Prepared` must use to match the row. For the key row it
        // follows from the two positions: (20 - 4) / (9 - 1) = 2 px an image.
        int preparedShift;
    };
    const Case cases[] = {
        {"crop", {31, 17, 5, 9}, 0, false, 0, 0, 0},
        {"shift 2", {}, 2, false, 0, 0, 2},
        {"crop, shift -3", {36, 20, 2, 1}, -3, false, 0, 0, -3},
        // The point at x 20 in image 1 and 4 in image 9 stays still: 2 px.
        {"key 20,4", {}, 0, true, 20, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir prepared;
        for (int n = 1; n <= kCount; ++n) {
            Image in;
            ASSERT_TRUE(in.Load(images.File(Numbered(n)), ImageFormat::PNG));
            ASSERT_TRUE(Prepared(in, n, kCount, c.preparedShift, c.crop).Save(prepared.File(Numbered(n)), ImageFormat::PNG));
        }
        SetSourceOptions source;
        source.crop = c.crop;
        source.shift = c.shift;
        source.keyGiven = c.key;
        source.keyFirst = c.keyFirst;
        source.keyLast = c.keyLast;
        std::string report;
        Discovered(FolderSet(images, source), &report);
        Image sample;
        // The prepared image gives the size the report must name, such as 24 x 30 for shift 2 and
        // 12 x 20 for the crop of 36 x 20 with shift -3.
        ASSERT_TRUE(sample.Load(prepared.File(Numbered(1)), ImageFormat::PNG));
        EXPECT_NE(report.find("After crop and shift: " + std::to_string(sample.Width()) + " x " +
                              std::to_string(sample.Height()) + ", px"),
                  std::string::npos)
            << report;
        const auto expected = Preview(FolderSet(prepared), work.File("prepared.trv"));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(Preview(FolderSet(images, source), work.File("shifted.trv")) == expected);
        EXPECT_TRUE(Preview(FolderSet(images, source), work.File("channel.trv"), CreationEngine::ChannelFiles) ==
                    expected);
        // The next row uses the same names and must not find these files.
        for (const char* f : {"prepared.trv", "shifted.trv", "channel.trv"})
            fs::remove(work.File(f));
    }
}

TEST(SetSource, AFractionalShiftInterpolatesWithTheCubic)
{
    // A grey ramp 10 x: the cubic reproduces a straight line exactly, so a
    // half-pixel shift lands halfway between two values.
    TempDir images;
    for (int n = 1; n <= 3; ++n) {
        Image ramp;
        ASSERT_TRUE(ramp.Create(20, 4));
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 20; ++x) {
                // At most 190, so the ramp never wraps within a byte.
                const auto v = static_cast<std::uint8_t>(10 * x);
                ramp.SetPixelColor(x, y, {v, v, v});
            }
        ASSERT_TRUE(ramp.Save(images.File(Numbered(n)), ImageFormat::PNG));
    }
    SetSourceOptions source;
    source.shift = 0.5;  // images 1, 2, 3 move by 0, 0.5 and 1 pixel
    const ImageSetState set = Discovered(FolderSet(images, source));
    // The moves span one pixel, so one of the 20 columns is lost.
    ASSERT_EQ(set.plan.width, 19u);
    SetImageReader reader(set);
    // Image b (from 0) is shifted by b / 2 pixels. At u = 1 the three images show x = 2, 1.5 and
    // 1, that is 20, 15 and 10; the 15 exists in no source pixel and can only come from
    // interpolation.
    for (int b = 0; b < 3; ++b) {
        Image out;
        ASSERT_TRUE(reader.Read(b, out));
        // Output u shows x = 1 + u - shift; away from the clamped edges.
        for (std::uint32_t u = 1; u + 4 < out.Width(); ++u)
            EXPECT_EQ(out.GetPixelColor(u, 0).red, 10 * u + 10 - 5 * b) << "image " << b + 1 << " u " << u;
    }
}

TEST(SetSource, AlignFindsAndRemovesPlantedVerticalDrift)
{
    // Rows of a tall scene, each telling its number in green and with a
    // random brightness in red; blue follows x and the images' parallax.
    const std::vector<int> planted = {0, 2, 3, 1, -2, -2, 0};
    // The margin must be at least the largest drift, so that every image row has a scene row: they
    // run from 0 + 8 - 3 = 5 to 59 + 8 + 2 = 69, within the 76 there are.
    constexpr std::uint32_t kW = 50, kH = 60, kMargin = 8;
    // A fixed seed gives the same scene on each run, and random rows leave no repeating pattern
    // that could match at a wrong offset.
    std::mt19937 random(7);
    std::vector<std::uint8_t> brightness(kH + 2 * kMargin);
    for (auto& b : brightness)
        b = static_cast<std::uint8_t>(random() % 256);
    TempDir images;
    for (std::size_t i = 0; i < planted.size(); ++i) {
        Image img;
        ASSERT_TRUE(img.Create(kW, kH));
        for (std::uint32_t r = 0; r < kH; ++r) {
            // The scene sits planted[i] rows lower: row r shows scene row r - o.
            const auto scene = static_cast<std::uint32_t>(static_cast<int>(r + kMargin) - planted[i]);
            for (std::uint32_t x = 0; x < kW; ++x)
                img.SetPixelColor(x, kH - 1 - r,
                                  {brightness[scene], static_cast<std::uint8_t>(scene),
                                   static_cast<std::uint8_t>(x * 5 + i * 3)});
        }
        ASSERT_TRUE(img.Save(images.File(Numbered(static_cast<int>(i + 1))), ImageFormat::PNG));
    }
    SetSourceOptions source;
    source.align = true;
    const ImageSetState set = Discovered(FolderSet(images, source));
    // The offsets are relative to the first image, which was planted at 0, and must be found
    // exactly.
    EXPECT_EQ(set.plan.rowOffsets, std::vector<std::int32_t>(planted.begin(), planted.end()));
    EXPECT_EQ(set.plan.height, kH - 5);  // drift from -2 to +3
    EXPECT_EQ(set.plan.width, kW);
    SetImageReader reader(set);
    // Image i is read from row planted[i] + 2 on, 2 undoing the lowest drift. For drift 3 that is
    // row 5, scene row 5 + 8 - 3 = 10; for drift -2 it is row 0, scene row 0 + 8 + 2 = 10.
    for (std::size_t i = 0; i < planted.size(); ++i) {
        Image out;
        ASSERT_TRUE(reader.Read(static_cast<std::int32_t>(i), out));
        for (std::uint32_t v = 0; v < out.Height(); ++v) {
            const RgbColor top = out.GetPixelColor(7, out.Height() - 1 - v);
            // Every image shows the same scene row, and its own columns.
            EXPECT_EQ(top.green, kMargin + 2 + v) << "image " << i + 1 << " row " << v;
            // Blue depends on the column and the image alone, so it would show if the alignment
            // had moved anything sideways or mixed up the images.
            EXPECT_EQ(top.blue, 7 * 5 + i * 3);
        }
    }
}

}  // namespace
