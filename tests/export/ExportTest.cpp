// Export of a preview: one view as PNG, the sweep as an animated WebP, from
// the library and through marnox-create.
#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/Image.h"
#include "export/Export.h"
#include "export/ExportRequest.h"
#include "tests/export/ReadPng.h"
#include "tests/previewfile/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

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
    previewtest::Views views(stored * 2, 40, 24);
    previewtest::WriteRun run;
    EXPECT_TRUE(run.Write(path, views.pointers));
    return path;
}

struct AnimInfo {
    int frames = 0;
    int width = 0, height = 0;
    int loopCount = -1;
    std::vector<int> durations;  // of each frame, in ms
    std::vector<std::vector<std::uint8_t>> framesRgba;  // the whole picture of each frame
};

// The animation as a viewer shows it: libwebp's demuxer gives the frames'
// durations, its animation decoder each whole picture shown.
AnimInfo DecodeAnimation(const std::vector<std::uint8_t>& bytes)
{
    AnimInfo info;
    WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux)
        return info;
    info.frames = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
    info.width = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    info.height = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    info.loopCount = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
    WebPIterator it;
    if (WebPDemuxGetFrame(demux, 1, &it)) {
        do
            info.durations.push_back(it.duration);
        while (WebPDemuxNextFrame(&it));
        WebPDemuxReleaseIterator(&it);
    }
    WebPDemuxDelete(demux);

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return info;
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        return info;
    std::uint8_t* rgba = nullptr;
    int timestamp = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &rgba, &timestamp))
        info.framesRgba.emplace_back(rgba, rgba + std::size_t(info.width) * info.height * 4);
    WebPAnimDecoderDelete(decoder);
    return info;
}

TEST(Export, ViewPngEqualsTheDecodedBlob)
{
    testsupport::TempDir dir;
    const std::string preview = WritePreview(dir, 3);
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(preview);
    for (std::uint32_t k : {0u, 2u}) {
        const std::string out = dir.File("view" + std::to_string(k) + ".png");
        ASSERT_EQ(RunCreate("--export-view " + std::to_string(k + 1) + " '" + preview + "' '" + out + "'"), 0);
        Image png;
        ASSERT_TRUE(png.Load(out, ImageFormat::PNG));
        DecodedView view;
        ASSERT_TRUE(DecodePreviewView(bytes.data(), bytes.size(), k, view));
        EXPECT_EQ(png.Width(), 40u);
        EXPECT_EQ(png.Height(), 24u);
        EXPECT_EQ(png.TopDownRgb(), view.rgb) << "view " << k;
    }
    // Views differ, so the index really picks one.
    DecodedView first, last;
    ASSERT_TRUE(DecodePreviewView(bytes.data(), bytes.size(), 0, first));
    ASSERT_TRUE(DecodePreviewView(bytes.data(), bytes.size(), 2, last));
    EXPECT_NE(first.rgb, last.rgb);
}

// The largest difference of any pixel's R, G and B from `colour`; `step`
// bytes a pixel.
int WorstDifference(const std::vector<std::uint8_t>& pixels, std::size_t step, const RgbColor& colour)
{
    int worst = 0;
    for (std::size_t p = 0; p + 2 < pixels.size(); p += step)
        worst = std::max({worst, std::abs(pixels[p] - colour.red), std::abs(pixels[p + 1] - colour.green),
                          std::abs(pixels[p + 2] - colour.blue)});
    return worst;
}

// The mean colour of the pixels that are not (nearly) black, and how many
// there are; `step` bytes a pixel.
std::array<double, 3> MeanOfLit(const std::vector<std::uint8_t>& pixels, std::size_t step, std::size_t& lit)
{
    std::array<double, 3> sum{};
    lit = 0;
    for (std::size_t p = 0; p + 2 < pixels.size(); p += step) {
        if (pixels[p] + pixels[p + 1] + pixels[p + 2] < 3 * 60)
            continue;
        ++lit;
        for (std::size_t c = 0; c < 3; ++c)
            sum[c] += pixels[p + c];
    }
    for (double& v : sum)
        v = lit > 0 ? v / static_cast<double>(lit) : 0.0;
    return sum;
}

// What a user opens: a set of one solid colour made into a preview by
// marnox-create, exported, and read back by libpng and libwebp, not by the
// code under test. Red, green and blue differ widely, so that channels given
// to each other show.
TEST(Export, ExportsShowTheColoursOfTheSource)
{
    testsupport::TempDir dir;
    const RgbColor colour{200, 120, 40};
    const std::string set = dir.File("solid");
    std::filesystem::create_directory(set);
    for (int n = 1; n <= 4; ++n) {
        Image image;
        ASSERT_TRUE(image.Create(48, 24));
        for (std::uint32_t y = 0; y < 24; ++y)
            for (std::uint32_t x = 0; x < 48; ++x)
                image.SetPixelColor(x, y, colour);
        ASSERT_TRUE(image.Save(set + "/view" + std::to_string(n) + ".png", ImageFormat::PNG));
    }
    const std::string preview = dir.File("solid.trv");
    ASSERT_EQ(RunCreate("'" + set + "' -o '" + preview + "'"), 0);

    // A middle view sees the whole set: every pixel is the colour.
    const std::string png = dir.File("view.png");
    ASSERT_EQ(RunCreate("--export-view 320 '" + preview + "' '" + png + "'"), 0);
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> rgb = ReadPngRgb(png, width, height);
    ASSERT_FALSE(rgb.empty());
    EXPECT_EQ(rgb.size(), std::size_t{width} * height * 3);
    EXPECT_LE(WorstDifference(rgb, 3, colour), 4);  // DXT1 keeps a solid colour within a few levels

    // Views near the ends are partly black; what they show is the colour, on
    // average: lossy 4:2:0 blurs it into the black.
    const std::string webp = dir.File("sweep.webp");
    ASSERT_EQ(RunCreate("--export-sweep '" + preview + "' '" + webp + "'"), 0);
    const AnimInfo info = DecodeAnimation(testsupport::ReadFileBytes(webp));
    ASSERT_GT(info.frames, 0);
    ASSERT_EQ(info.framesRgba.size(), static_cast<std::size_t>(info.frames));
    std::size_t wholeFrames = 0;
    for (std::size_t f = 0; f < info.framesRgba.size(); ++f) {
        std::size_t lit = 0;
        const std::array<double, 3> mean = MeanOfLit(info.framesRgba[f], 4, lit);
        if (lit == 0)
            continue;
        EXPECT_NEAR(mean[0], colour.red, 16) << "frame " << f;
        EXPECT_NEAR(mean[1], colour.green, 16) << "frame " << f;
        EXPECT_NEAR(mean[2], colour.blue, 16) << "frame " << f;
        if (lit == info.framesRgba[f].size() / 4)
            ++wholeFrames;
    }
    EXPECT_GT(wholeFrames, 0u);  // the middle views
}

TEST(Export, RefusalsLeaveNoFile)
{
    testsupport::TempDir dir;
    const std::string preview = WritePreview(dir, 3);
    std::vector<std::uint8_t> cut = testsupport::ReadFileBytes(preview);
    cut.pop_back();
    testsupport::WriteFileBytes(dir.File("cut.trv"), cut);
    const std::string out = dir.File("out.png");
    struct Case {
        std::string arguments;
        int status;
    } cases[] = {
        {"--export-view 4 '" + preview + "' '" + out + "'", 1},  // past the last view
        {"--export-view 0 '" + preview + "' '" + out + "'", 1},  // before the first
        {"--export-view 1 '" + dir.File("cut.trv") + "' '" + out + "'", 1},
        {"--export-view 1 '" + dir.File("none.trv") + "' '" + out + "'", 1},
        {"--export-view 1 '" + dir.Folder() + "' '" + out + "'", 1},
        {"--export-view -1 '" + preview + "' '" + out + "'", 2},
        {"--export-view 99999999999 '" + preview + "' '" + out + "'", 2},
        {"--export-sweep '" + dir.File("cut.trv") + "' '" + out + "'", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCreate(c.arguments), c.status) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(out + ".part")) << c.arguments;
    }
    // Outputs that are not to be replaced, from the command line; the
    // library's table of targets is in the writer's tests.
    const std::vector<std::uint8_t> previewBytes = testsupport::ReadFileBytes(preview);
    testsupport::WriteFileBytes(dir.File("old.png"), {1, 2});
    const std::string device = dir.File("device");
    const std::string noDevice = testsupport::MakeDeviceNode(device);
    if (!noDevice.empty())
        std::cout << noDevice << "\n";
    std::vector<Case> targets = {
        {"--export-sweep '" + preview + "' '" + preview + "' --force", 1},
        {"--export-view 1 '" + preview + "' '" + dir.File("old.png") + "'", 1},
    };
    if (noDevice.empty()) {
        targets.push_back({"--export-view 1 '" + preview + "' '" + device + "'", 1});
        targets.push_back({"--export-view 1 '" + preview + "' '" + device + "' --force", 1});
    }
    for (const Case& c : targets)
        EXPECT_EQ(RunCreate(c.arguments), c.status) << c.arguments;
    if (noDevice.empty()) {
        EXPECT_TRUE(std::filesystem::is_character_file(device));
    }
    EXPECT_EQ(testsupport::ReadFileBytes(preview), previewBytes);
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("old.png")), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(RunCreate("--export-view 1 '" + preview + "' '" + dir.File("old.png") + "' -f"), 0);
    EXPECT_GT(testsupport::ReadFileBytes(dir.File("old.png")).size(), 2u);

    // Files of the user's named like the writer's temporary files are not
    // taken for a dead writer's: the input, and a target not to be replaced.
    const std::string likeOurs = dir.File(".marnox-abcdef.part");
    testsupport::WriteFileBytes(likeOurs, previewBytes);
    EXPECT_EQ(RunCreate("--export-view 1 '" + likeOurs + "' '" + dir.File("view.png") + "'"), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(likeOurs), previewBytes);
    const std::string targetLikeOurs = dir.File(".marnox-ghijkl.part");
    testsupport::WriteFileBytes(targetLikeOurs, {1, 2});
    EXPECT_EQ(RunCreate("--export-view 1 '" + preview + "' '" + targetLikeOurs + "'"), 1);
    EXPECT_EQ(testsupport::ReadFileBytes(targetLikeOurs), (std::vector<std::uint8_t>{1, 2}));
}

TEST(Export, SweepSequenceGoesThereAndBackEvenly)
{
    const SweepOptions options;  // 30 frames a second, 3 s each way
    const std::vector<std::uint32_t> many = SweepViewSequence(640, options);
    ASSERT_EQ(many.size(), 178u);  // 90 there, 88 back (the ends are not shown twice)
    EXPECT_EQ(many.front(), 0u);
    EXPECT_EQ(many[89], 639u);
    EXPECT_EQ(many.back(), 7u);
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
    EXPECT_EQ(info.loopCount, 0);
    // At 30 frames a second the runs are 15, 30, 30, 15 + 14, 30, 30 and 14
    // frames, starting at frames 0, 15, 45, 75, 104, 134 and 164 of 178; a
    // frame lasts from its start's time (frame x 1000 / 30, rounded) to the
    // next one's: 0, 500, 1500, 2500, 3467, 4467, 5467, and 5933 at the end.
    EXPECT_EQ(info.durations, (std::vector<int>{500, 1000, 1000, 967, 1000, 1000, 466}));

    // Each frame is its view: lossy, but close to it and far from the others.
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(preview);
    std::vector<DecodedView> views(4);
    for (std::uint32_t v = 0; v < 4; ++v)
        ASSERT_TRUE(DecodePreviewView(bytes.data(), bytes.size(), v, views[v]));
    const std::uint32_t sequence[] = {0, 1, 2, 3, 2, 1, 0};
    ASSERT_EQ(info.framesRgba.size(), std::size(sequence));
    const auto meanError = [](const std::vector<std::uint8_t>& rgba, const std::vector<std::uint8_t>& rgb) {
        double error = 0;
        for (std::size_t p = 0; p < std::size_t(40) * 24; ++p)
            for (int c = 0; c < 3; ++c)
                error += std::abs(int(rgba[p * 4 + c]) - int(rgb[p * 3 + c]));
        return error / (40 * 24 * 3);
    };
    for (std::size_t f = 0; f < std::size(sequence); ++f) {
        ASSERT_EQ(info.framesRgba[f].size(), std::size_t(40) * 24 * 4);
        const double error = meanError(info.framesRgba[f], views[sequence[f]].rgb);
        EXPECT_LT(error, 12.0) << "frame " << f;
        for (std::uint32_t v = 0; v < 4; ++v) {
            if (v != sequence[f]) {
                EXPECT_GT(meanError(info.framesRgba[f], views[v].rgb), 2 * error) << "frame " << f << " view " << v;
            }
        }
    }
}

// A preview of 8 stored views whose first two and last two are black (their
// viewpoints outside the viewing zone): the exports keep to views 2 to 5
// unless told to take all.
TEST(Export, ExportsKeepToTheLitViews)
{
    testsupport::TempDir dir;
    const std::string preview = dir.File("dark-ends.trv");
    {
        previewtest::Views views(16, 40, 24);
        for (std::size_t v = 0; v < 16; ++v) {
            const std::size_t blob = (16 - 1 - v) / 2;  // blob k holds view 2N - 1 - 2k
            if (blob < 2 || blob > 5)
                views.images[v]->Fill(0);
        }
        previewtest::WriteRun run;
        ASSERT_TRUE(run.Write(preview, views.pointers));
    }
    const auto brightness = [](const std::vector<std::uint8_t>& rgba) {
        double sum = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
        return rgba.empty() ? 0.0 : sum / (rgba.size() / 4 * 3);
    };
    const std::string lit = dir.File("lit.webp"), all = dir.File("all.webp");
    ASSERT_EQ(RunCreate("--export-sweep '" + preview + "' '" + lit + "'"), 0);
    ASSERT_EQ(RunCreate("--export-sweep --all-views '" + preview + "' '" + all + "'"), 0);
    const AnimInfo litInfo = DecodeAnimation(testsupport::ReadFileBytes(lit));
    const AnimInfo allInfo = DecodeAnimation(testsupport::ReadFileBytes(all));
    EXPECT_EQ(litInfo.frames, 7);   // 2 3 4 5 4 3 2
    EXPECT_GT(allInfo.frames, litInfo.frames);  // black runs are joined into one frame each
    EXPECT_GT(brightness(litInfo.framesRgba.at(0)), 20.0);
    EXPECT_LT(brightness(allInfo.framesRgba.at(0)), 2.0);

    // Without a view number, the middle lit view: (2 + 5) / 2 = 3, view 4 as people count.
    const std::string middle = dir.File("middle.png"), three = dir.File("three.png"), half = dir.File("half.png");
    ASSERT_EQ(RunCreate("--export-view '" + preview + "' '" + middle + "'"), 0);
    ASSERT_EQ(RunCreate("--export-view 4 '" + preview + "' '" + three + "'"), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(middle), testsupport::ReadFileBytes(three));
    ASSERT_EQ(RunCreate("--all-views --export-view '" + preview + "' '" + half + "'"), 0);
    const std::string four = dir.File("four.png");
    ASSERT_EQ(RunCreate("--export-view 5 '" + preview + "' '" + four + "'"), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(half), testsupport::ReadFileBytes(four));  // index 8 / 2, view 5
}

}  // namespace

// The title a page or sheet gives a preview: its file name without the
// folder and the extension, whichever front end asks.
TEST(ExportRequest, TheTitleIsTheFileNameWithoutItsExtension)
{
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/photos/shot.trv", "shot"}, {"shot.trv", "shot"},     {"/a.b/shot", "shot"},
        {"/a/6\" print.trv", "6\" print"}, {"/a/.trv", ".trv"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewTitle(c.path), c.title) << c.path;
}

// The preview is the user's file: a new run may rewrite it in place or cut
// it short while an export reads it. No crash, no output, and a message
// that says what happened.
TEST(ExportRequest, APreviewChangedDuringTheExportWritesNothing)
{
    enum class Change { CutShort, RewrittenInPlace, CopiedOnto };
    const struct {
        const char* name;
        Change change;
        ExportKind kind;
    } cases[] = {
        {"cut short, page", Change::CutShort, ExportKind::Page},
        {"cut short, sheet", Change::CutShort, ExportKind::Sheet},
        {"rewritten in place, page", Change::RewrittenInPlace, ExportKind::Page},
        {"copied onto, sheet", Change::CopiedOnto, ExportKind::Sheet},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const std::string preview = WritePreview(dir, 8);
        const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(preview);
        // An old time, so that the rewrite surely gives it a new one.
        std::filesystem::last_write_time(preview, std::filesystem::file_time_type{});
        ExportRequest request;
        request.kind = c.kind;
        request.previewPath = preview;
        request.outPath = dir.File("out");
        request.page.viewCount = 8;
        request.sheet.columns = request.sheet.rows = 2;
        request.sheet.cellWidth = 40;
        bool changed = false;
        ExportProgress progress;
        progress.advance = [&](std::uint32_t, std::uint32_t) {
            if (changed)
                return;
            changed = true;
            switch (c.change) {
            case Change::CutShort: ASSERT_EQ(::truncate(preview.c_str(), 0), 0); break;
            case Change::RewrittenInPlace: {
                std::vector<std::uint8_t> other = bytes;
                std::reverse(other.begin() + 64, other.end());
                FILE* f = std::fopen(preview.c_str(), "r+b");
                ASSERT_NE(f, nullptr);
                std::fwrite(other.data(), 1, other.size(), f);
                std::fclose(f);
                break;
            }
            case Change::CopiedOnto:
                ASSERT_EQ(::truncate(preview.c_str(), 0), 0);
                testsupport::WriteFileBytes(preview, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100));
                break;
            }
        };
        std::string problem;
        const ExportStatus status = RunExport(request, progress, problem);
        EXPECT_TRUE(changed) << c.name;
        EXPECT_EQ(status.Code(), ExportErrc::InputChanged) << c.name;
        EXPECT_NE(problem.find(preview + ": the preview file changed while it was being exported"), std::string::npos)
            << c.name << ": " << problem;
        EXPECT_EQ(testsupport::FolderEntries(dir.Path()), (std::vector<std::string>{"p.trv"})) << c.name;
    }
}
