// Export of a preview: one view as PNG, the sweep as an animated WebP, from
// the library and through marnox-create.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/Image.h"
#include "previewfile/Export.h"
#include "tests/previewfile/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs the tool through the shell and returns its exit status. The arguments are pasted in as they
// are, so callers put single quotes around paths. A run that ends by a signal, or can't be
// started, gives -1, which matches no status the tests expect.
int RunCreate(const std::string& arguments)
{
    const std::string command = std::string(MARNOX_CREATE_PATH) + " " + arguments + " 2>/dev/null";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A preview of `stored` views of 40 x 24 (textures 40 x 24), each view a
// different picture.
std::string WritePreview(const testsupport::TempDir& dir, std::size_t stored)
{
    const std::string path = dir.File("p.trv");
    // Two pictures go in for each view to be stored, so 3 stored views take 6.
    previewtest::Views views(stored * 2, 40, 24);
    previewtest::WriteRun run;
    EXPECT_TRUE(run.Write(path, views.pointers));
    return path;
}

// The defaults describe an animation that could not be read: loopCount starts at -1 because 0 is a
// real value, and firstFrameRgba stays empty unless the first frame decodes at the full canvas
// size.
struct AnimInfo {
    int frames = 0;
    int width = 0, height = 0;
    int loopCount = -1;
    std::vector<std::uint8_t> firstFrameRgba;
};

AnimInfo DecodeAnimation(const std::vector<std::uint8_t>& bytes)
{
    AnimInfo info;
    // The demuxer reads from this memory without copying it, so bytes must outlive demux.
    WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux)
        return info;
    info.frames = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
    info.width = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    info.height = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    info.loopCount = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
    WebPIterator it;
    // Frame numbers start at 1 here; 0 would ask for the last frame.
    if (WebPDemuxGetFrame(demux, 1, &it)) {
        int w = 0, h = 0;
        if (std::uint8_t* rgba = WebPDecodeRGBA(it.fragment.bytes, it.fragment.size, &w, &h)) {
            // A WebP frame may cover just part of the canvas. Such a frame is not taken, since its
            // pixels would not line up with the view's.
            if (w == info.width && h == info.height)
                info.firstFrameRgba.assign(rgba, rgba + std::size_t(w) * h * 4);
            WebPFree(rgba);
        }
        // The iterator belongs to the demuxer, so it is released before the demuxer is deleted.
        WebPDemuxReleaseIterator(&it);
    }
    WebPDemuxDelete(demux);
    return info;
}

TEST(Export, ViewPngEqualsTheDecodedBlob)
{
    testsupport::TempDir dir;
    const std::string preview = WritePreview(dir, 3);
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(preview);
    // The first and the last index of a preview with three views.
    for (std::uint32_t k : {0u, 2u}) {
        const std::string out = dir.File("view" + std::to_string(k) + ".png");
        ASSERT_EQ(RunCreate("--export-view " + std::to_string(k) + " '" + preview + "' '" + out + "'"), 0);
        Image png;
        ASSERT_TRUE(png.Load(out, ImageFormat::PNG));
        DecodedView view;
        ASSERT_TRUE(DecodePreviewView(bytes.data(), bytes.size(), k, view));
        EXPECT_EQ(png.Width(), 40u);
        EXPECT_EQ(png.Height(), 24u);
        // PNG is lossless, so the pixels must match exactly, unlike the sweep's.
        EXPECT_EQ(png.TopDownRgb(), view.rgb) << "view " << k;
    }
    // Views differ, so the index really picks one.
    DecodedView first, last;
    ASSERT_TRUE(DecodePreviewView(bytes.data(), bytes.size(), 0, first));
    ASSERT_TRUE(DecodePreviewView(bytes.data(), bytes.size(), 2, last));
    EXPECT_NE(first.rgb, last.rgb);
}

TEST(Export, RefusalsLeaveNoFile)
{
    testsupport::TempDir dir;
    const std::string preview = WritePreview(dir, 3);
    std::vector<std::uint8_t> cut = testsupport::ReadFileBytes(preview);
    // One missing byte at the end is enough for the file to be refused.
    cut.pop_back();
    testsupport::WriteFileBytes(dir.File("cut.trv"), cut);
    const std::string out = dir.File("out.png");
    // Status 2 is for an index that can't be a view number at all, negative or too large for 32
    // bits; status 1 is for a well-formed request that fails, such as view 3 of 3.
    struct Case {
        std::string arguments;
        int status;
    } cases[] = {
        {"--export-view 3 '" + preview + "' '" + out + "'", 1},  // past the last view
        {"--export-view 0 '" + dir.File("cut.trv") + "' '" + out + "'", 1},
        {"--export-view 0 '" + dir.File("none.trv") + "' '" + out + "'", 1},
        {"--export-view 0 '" + dir.Folder() + "' '" + out + "'", 1},
        {"--export-view -1 '" + preview + "' '" + out + "'", 2},
        {"--export-view 99999999999 '" + preview + "' '" + out + "'", 2},
        {"--export-sweep '" + dir.File("cut.trv") + "' '" + out + "'", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCreate(c.arguments), c.status) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
        // The .part name next to the output must be gone too, so a refused export leaves no
        // partial file behind.
        EXPECT_FALSE(std::filesystem::exists(out + ".part")) << c.arguments;
    }
    // Outputs that are not to be replaced, from the command line; the
    // library's table of targets is in the writer's tests.
    const std::vector<std::uint8_t> previewBytes = testsupport::ReadFileBytes(preview);
    testsupport::WriteFileBytes(dir.File("old.png"), {1, 2});
    // Force does not help for a device or for the preview being read; an ordinary old file is
    // refused just for want of it.
    const Case targets[] = {
        {"--export-view 0 '" + preview + "' /dev/null", 1},
        {"--export-view 0 '" + preview + "' /dev/null --force", 1},
        {"--export-sweep '" + preview + "' '" + preview + "' --force", 1},
        {"--export-view 0 '" + preview + "' '" + dir.File("old.png") + "'", 1},
    };
    for (const Case& c : targets)
        EXPECT_EQ(RunCreate(c.arguments), c.status) << c.arguments;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_EQ(testsupport::ReadFileBytes(preview), previewBytes);
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("old.png")), (std::vector<std::uint8_t>{1, 2}));
    // The same target as in the last refusal, now with -f: the two old bytes must give way to a
    // longer file.
    EXPECT_EQ(RunCreate("--export-view 0 '" + preview + "' '" + dir.File("old.png") + "' -f"), 0);
    EXPECT_GT(testsupport::ReadFileBytes(dir.File("old.png")).size(), 2u);
}

TEST(Export, SweepSequenceGoesThereAndBackEvenly)
{
    const SweepOptions options;  // 30 frames a second, 3 s each way
    const std::vector<std::uint32_t> many = SweepViewSequence(640, options);
    ASSERT_EQ(many.size(), 178u);  // 90 there, 88 back (the ends are not shown twice)
    EXPECT_EQ(many.front(), 0u);
    EXPECT_EQ(many[89], 639u);
    // The way there moves 639 / 89 = 7.18 views a frame, and the way back stops one such step
    // before view 0, so the loop's restart supplies view 0.
    EXPECT_EQ(many.back(), 7u);
    // With more views than frames each step is over one view, so no view repeats on the way there.
    for (std::size_t i = 1; i < 90; ++i)
        EXPECT_GT(many[i], many[i - 1]);
    EXPECT_EQ(SweepViewSequence(1, options), std::vector<std::uint32_t>(178, 0));
    EXPECT_TRUE(SweepViewSequence(0, options).empty());
}

TEST(Export, SweepWebpLoopsThroughTheViews)
{
    testsupport::TempDir dir;
    const std::string preview = WritePreview(dir, 4);
    const std::string out = dir.File("sweep.webp");
    ASSERT_EQ(RunCreate("--export-sweep '" + preview + "' '" + out + "'"), 0);
    const AnimInfo info = DecodeAnimation(testsupport::ReadFileBytes(out));
    // Views 0 1 2 3 2 1 0, each a run of frames joined into one (the last
    // run of 0 is the way back's share of the first view).
    EXPECT_EQ(info.frames, 7);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 24);
    // In WebP a loop count of 0 means the animation repeats endlessly.
    EXPECT_EQ(info.loopCount, 0);

    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(preview);
    DecodedView first;
    ASSERT_TRUE(DecodePreviewView(bytes.data(), bytes.size(), 0, first));
    // Must hold before the loop below indexes the frame; an empty buffer from a failed decode
    // stops the test here.
    ASSERT_EQ(info.firstFrameRgba.size(), std::size_t(40) * 24 * 4);
    double error = 0;
    for (std::size_t p = 0; p < std::size_t(40) * 24; ++p)
        for (int c = 0; c < 3; ++c)
            error += std::abs(int(info.firstFrameRgba[p * 4 + c]) - int(first.rgb[p * 3 + c]));
    // The mean difference per colour value, over 40 x 24 x 3 = 2880 of them.
    EXPECT_LT(error / (40 * 24 * 3), 12.0);  // lossy, but close to the first view
}

}  // namespace
