// The direct engine's memory estimate against what its runs hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "creation/DirectEngine.h"
#include "creation/DirectMemory.h"
#include "creation/DirectViews.h"
#include "creation/SetSource.h"
#include "platform/Image.h"
#include "platform/ImageRows.h"
#include "platform/Resample.h"
#include "tests/creation/RunRecorder.h"
#include "tests/creation/SceneImage.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::RunRecorder;
using testsupport::SceneImage;
using testsupport::TempDir;

HologramGeometry GeometryOf(std::int32_t count, std::uint32_t w, std::uint32_t h, ImageSetState& set)
{
    set.imageCount = count;
    set.imageFormat = ImageFormat::JPG;
    set.geometry.widthMm = static_cast<float>(static_cast<double>(set.geometry.holopixelMm) * w);
    set.geometry.heightMm = static_cast<float>(static_cast<double>(set.geometry.holopixelMm) * h);
    ComputeGeometry(set);
    return set.geometry;
}

// A pass buffer: the vertical pass and the image's own tiles.
std::uint64_t PassBytes(const HologramGeometry& g, const TextureSize& t)
{
    return static_cast<std::uint64_t>(g.columns) * t.height * 3 * sizeof(resample::Intermediate) +
           std::uint64_t{t.width} * t.height * 4;
}

// The image as a progressive JPEG, which a decoder holds whole.
void SaveProgressive(const Image& img, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = img.Width();
    cinfo.image_height = img.Height();
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (std::uint32_t r = 0; r < img.Height(); ++r) {
        JSAMPROW row = const_cast<std::uint8_t*>(img.Row(img.Height() - 1 - r));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

TEST(DirectEngineMemory, FollowsThePlanFarBelowEveryPassHeld)
{
    struct Case {
        std::uint32_t w, h;
        unsigned threads;
    };
    for (const Case c : {Case{1600, 788, 2}, Case{1600, 788, 4}, Case{3200, 1576, 2}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " on " + std::to_string(c.threads));
        ImageSetState set;
        set.imageFolder = "/nonexistent/";
        const HologramGeometry g = GeometryOf(93, c.w, c.h, set);
        DirectViews views(g, set.imageCount);
        views.Plan();
        const TextureSize t = views.Texture();
        const std::uint64_t everyPass = std::uint64_t{93} * PassBytes(g, t);
        const std::uint64_t estimate = DirectEngineMemory(set, c.threads);
        // The run lets only a few passes be held at once...
        const std::int32_t held = views.HeldPassLimit(c.threads);
        EXPECT_GE(held, 1);
        EXPECT_LE(held, static_cast<std::int32_t>(2 * c.threads + 8));
        EXPECT_LT(estimate, everyPass / 3);
        // ...and the estimate has room for them and the blocks of the
        // images in hand.
        EXPECT_GE(estimate, static_cast<std::uint64_t>(held) * PassBytes(g, t) +
                                2 * std::uint64_t{c.threads} * t.blobSize);
    }
}

// An image's blocks and the straddles go back once the blobs taking them
// are written: the run's memory hardly grows with the image count.
TEST(DirectEngineMemory, NearlyFlatInTheImageCount)
{
    ImageSetState few, many;
    GeometryOf(93, 1600, 788, few);
    GeometryOf(1000, 1600, 788, many);
    const std::uint64_t fewBytes = DirectEngineMemory(few, 2);
    const std::uint64_t manyBytes = DirectEngineMemory(many, 2);
    EXPECT_LE(manyBytes, fewBytes * 3 / 2);
    // Every image's blocks alone would be more than that.
    ImageSetState probe;
    DirectViews views(GeometryOf(1000, 1600, 788, probe), 1000);
    EXPECT_GT(std::uint64_t{1000} * views.Texture().blobSize, manyBytes);
}

TEST(DirectEngineMemory, RealRunsStayWithinTheEstimate)
{
    constexpr int kCount = 24;
    constexpr std::uint32_t kW = 200, kH = 120;
    std::map<unsigned, std::uint64_t> baseline;  // estimates of the baseline set by threads
    for (const bool progressive : {false, true}) {
        TempDir dir;
        for (int n = 1; n <= kCount; ++n) {
            const std::string path = dir.File("v" + std::to_string(n) + ".jpg");
            if (progressive)
                SaveProgressive(SceneImage(n, kW, kH), path);
            else
                ASSERT_TRUE(SceneImage(n, kW, kH).Save(path, ImageFormat::JPG));
        }
        EXPECT_EQ(imagecodec::JpegBuffersWholeImage(dir.File("v1.jpg")), progressive);
        if (progressive) {
            // Files it cannot tell about: the run's load reports them.
            TempDir other;
            std::vector<std::uint8_t> head = testsupport::ReadFileBytes(dir.File("v1.jpg"));
            head.resize(40);
            testsupport::WriteFileBytes(other.File("cut.jpg"), head);
            EXPECT_FALSE(imagecodec::JpegBuffersWholeImage(other.File("cut.jpg")));
            EXPECT_FALSE(imagecodec::JpegBuffersWholeImage(other.File("missing.jpg")));
            EXPECT_FALSE(imagecodec::JpegBuffersWholeImage(other.Folder()));
        }
        for (const unsigned threads : {1u, 3u, 6u}) {
            SCOPED_TRACE((progressive ? "progressive on " : "baseline on ") + std::to_string(threads));
            CreationRunState state;
            state.imageSet.imageFolder = dir.Folder();
            testsupport::RecordingTextSink info;
            NullImageSink preview;
            ASSERT_TRUE(DiscoverImageSet(state.imageSet, info, preview));
            ComputeGeometry(state.imageSet);
            const ImageSetState& set = state.imageSet;
            std::vector<std::string> paths;
            for (int b = 1; b <= kCount; ++b)
                paths.push_back(SetImagePath(set, b));

            DirectViews views(set.geometry, kCount);
            views.Plan();
            RunRecorder rec;
            const CreationSinks sinks = rec.Sinks();
            ASSERT_TRUE(PrepareImages(state.imageSet, state.Control(sinks), views, paths, threads));
            // The pool keeps what it made: its size is the most ever held.
            const auto made = static_cast<std::int32_t>(views.VerticalBuffersMade());
            EXPECT_GE(made, 1);
            EXPECT_LE(made, views.HeldPassLimit(threads));
            const TextureSize t = views.Texture();
            const std::uint64_t estimate = DirectEngineMemory(set, threads);
            EXPECT_GE(estimate, static_cast<std::uint64_t>(made) * PassBytes(set.geometry, t) +
                                    std::uint64_t{kCount} * t.blobSize);
            // A progressive file's decoder holds every coefficient, 2 bytes
            // each: 3 a pixel with the colours at half size.
            if (progressive)
                EXPECT_GE(estimate, baseline[threads] + std::uint64_t{threads} * kW * kH * 3);
            else
                baseline[threads] = estimate;
        }
    }
}

}  // namespace
