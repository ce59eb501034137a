/*
 * Checks how a folder of files becomes a numbered image set with a size report and hologram
 * geometry. Most tests fill a temporary folder, run DiscoverImageSet on it with recording sinks,
 * and then look at the state, the report text and the preview image. Discovery chooses the format
 * by file names and takes the size from the middle image, so most files can be mere placeholders.
 * ComputeGeometry runs after discovery, or after a test has set count and size by hand, since it
 * derives its values from them. The last tests look up image paths in both orders and after the
 * folder has changed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>

#include "creation/ImageSet.h"
#include "creation/SetSource.h"
#include "tests/support/ImageWriters.h"
#include "tests/support/TestSupport.h"

using testsupport::RecordingImageSink;
using testsupport::RecordingTextSink;
using testsupport::TempDir;

namespace {

// The file holds a single zero byte. That is enough where only names are counted, but it cannot be
// decoded as an image.
void Touch(const TempDir& dir, const std::string& name)
{
    testsupport::WriteFileBytes(dir.File(name), {0});
}

// n files "view01.ext" .. with a real w x h image as the middle one.
void MakeSet(const TempDir& dir, int n, const char* ext, ImageFormat format, std::uint32_t w, std::uint32_t h)
{
    // Discovery reads the image numbered n / 2, so that one must be real: number 46 of 93, or 2 of
    // 4. With n = 1 the result is 0 and no real image is written. Two-digit padding keeps the
    // names in order up to 99.
    for (int i = 1; i <= n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "view%02d.%s", i, ext);
        if (i == n / 2)
            ASSERT_TRUE(testsupport::MakeTestImage(w, h).Save(dir.File(name), format));
        else
            Touch(dir, name);
    }
}

}  // namespace

TEST(ImageSet, FormatChoiceAndCount)
{
    const struct {
        int bmp, jpg, png;
        ImageFormat format;
        int count;
    } cases[] = {
        {10, 10, 0, ImageFormat::BMP, 10}, {5, 10, 10, ImageFormat::JPG, 10}, {0, 0, 3, ImageFormat::PNG, 3},
        {2, 0, 3, ImageFormat::PNG, 3},    {3, 3, 3, ImageFormat::BMP, 3},    {0, 4, 5, ImageFormat::PNG, 5},
        {1, 0, 0, ImageFormat::BMP, 1},
    };
    // The file with the most matches decides, and equal counts go to the earlier format: 10 BMP
    // and 10 JPG give BMP, while 5 BMP, 10 JPG and 10 PNG give JPG.
    for (const auto& c : cases) {
        TempDir dir;
        const std::pair<int, const char*> groups[] = {{c.bmp, "b%d.bmp"}, {c.jpg, "j%d.jpg"}, {c.png, "p%d.png"}};
        for (const auto& [n, fmt] : groups)
            for (int i = 0; i < n; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, fmt, i);
                Touch(dir, name);
            }
        ImageSetState state;
        state.imageFolder = dir.Folder();
        RecordingTextSink info;
        RecordingImageSink preview;
        ASSERT_TRUE(DiscoverImageSet(state, info, preview)) << c.bmp << c.jpg << c.png;
        EXPECT_EQ(state.imageFormat, c.format) << c.bmp << c.jpg << c.png;
        EXPECT_EQ(state.imageCount, c.count) << c.bmp << c.jpg << c.png;
        // The preview sink is called once even though the placeholder files cannot be decoded.
        EXPECT_EQ(preview.calls, 1);
    }
}

// The other formats by the same rule: most files wins, ties go to the
// earlier of BMP, JPG, PNG, TIF, WEBP, EXR; .tif and .tiff are one format,
// in any case.
TEST(ImageSet, TiffWebpAndExrSetsAreFound)
{
    // Left-out files are those of the other known formats. Names such as a.tiffx and b.tif.bak
    // belong to no format, so they are neither images nor left out, and the last case expects 0.
    const struct {
        std::vector<const char*> names;
        ImageFormat format;
        int count;
        int leftOut;
    } cases[] = {
        {{"a.tif", "b.TIFF", "c.Tif", "d.png", "e.png"}, ImageFormat::TIF, 3, 2},
        {{"a.webp", "b.WEBP", "c.exr"}, ImageFormat::WEBP, 2, 1},
        {{"a.exr", "b.EXR", "c.webp", "d.tif"}, ImageFormat::EXR, 2, 2},
        {{"a.tif", "b.webp", "c.exr"}, ImageFormat::TIF, 1, 2},
        {{"a.png", "b.tiff"}, ImageFormat::PNG, 1, 1},
        {{"a.tiffx", "b.tif.bak", "c.exr"}, ImageFormat::EXR, 1, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const char* name : c.names)
            Touch(dir, name);
        ImageSetState state;
        state.imageFolder = dir.Folder();
        RecordingTextSink info;
        RecordingImageSink preview;
        ASSERT_TRUE(DiscoverImageSet(state, info, preview)) << c.names[0];
        EXPECT_EQ(state.imageFormat, c.format) << c.names[0];
        EXPECT_EQ(state.imageCount, c.count) << c.names[0];
        EXPECT_EQ(state.leftOutCount, c.leftOut) << c.names[0];
    }
}

// The report names the format and, for EXR, that linear light was turned
// into sRGB.
TEST(ImageSet, ReportOfAnExrSetSaysItWasConverted)
{
    TempDir dir;
    for (const char* name : {"v1.exr", "v2.exr", "v3.exr"})
        ASSERT_TRUE(testsupport::WriteExr(dir.File(name), testsupport::MakeTestImage(20, 10), false));
    ImageSetState state;
    state.imageFolder = dir.Folder();
    RecordingTextSink info;
    RecordingImageSink preview;
    ASSERT_TRUE(DiscoverImageSet(state, info, preview));
    ASSERT_EQ(info.texts.size(), 1u);
    // Each size is the pixel count times the pixel pitch: 20 x 10 pixels at 1.6 mm give 32.0 x
    // 16.0. The conversion line comes last and is absent from the JPG and BMP reports below.
    EXPECT_EQ(info.texts[0],
              "Image number: 3\r\n"
              "Image format: EXR 20 x 10, px\r\n"
              "Hologram size (W x H), mm:\r\n"
              "   0.5mm pixel: 10.0 x 5.0\r\n"
              "   0.8mm pixel: 16.0 x 8.0\r\n"
              "   1.6mm pixel: 32.0 x 16.0\r\n"
              "EXR linear light converted to sRGB\r\n");
    // The round trip through linear light must give back the exact pixels, not just similar ones.
    EXPECT_TRUE(preview.last.Pixels() == testsupport::MakeTestImage(20, 10).Pixels());
    EXPECT_TRUE(state.imageProblem.empty());
}

TEST(ImageSet, UpperCaseNamesCountAndTheMiddleImageIsShown)
{
    TempDir dir;
    // Three PNG images in upper case; the middle number is 3 / 2 = 1.
    ASSERT_TRUE(testsupport::MakeTestImage(30, 20).Save(dir.File("A1.PNG"), ImageFormat::PNG));
    // The three images differ in size, so the width of the preview tells which one discovery
    // opened.
    ASSERT_TRUE(testsupport::MakeTestImage(8, 8).Save(dir.File("A2.PNG"), ImageFormat::PNG));
    ASSERT_TRUE(testsupport::MakeTestImage(9, 9).Save(dir.File("A3.PNG"), ImageFormat::PNG));
    ImageSetState state;
    state.imageFolder = dir.Folder();
    RecordingTextSink info;
    RecordingImageSink preview;
    ASSERT_TRUE(DiscoverImageSet(state, info, preview));
    EXPECT_EQ(state.imageFormat, ImageFormat::PNG);
    EXPECT_EQ(preview.last.Width(), 30u);
    // The width uses the 0.8 mm pixel: 30 * 0.8 = 24.
    EXPECT_EQ(state.geometry.widthMm, 24.0f);
    // The lower-case pattern must also match the upper-case names.
    EXPECT_EQ(CountMatches(dir.Folder(), "*.png"), 3);
}

TEST(ImageSet, ReportOf93JpegImagesComparedWhole)
{
    TempDir dir;
    MakeSet(dir, 93, "jpg", ImageFormat::JPG, 1600, 788);
    ImageSetState state;
    state.imageFolder = dir.Folder();
    RecordingTextSink info;
    RecordingImageSink preview;
    ASSERT_TRUE(DiscoverImageSet(state, info, preview));
    ASSERT_EQ(info.texts.size(), 1u);
    EXPECT_EQ(info.texts[0],
              "Image number: 93\r\n"
              "Image format: JPG 1600 x 788, px\r\n"
              "Hologram size (W x H), mm:\r\n"
              "   0.5mm pixel: 800.0 x 394.0\r\n"
              "   0.8mm pixel: 1280.0 x 630.4\r\n"
              "   1.6mm pixel: 2560.0 x 1260.8\r\n");
    EXPECT_EQ(preview.last.Width(), 1600u);  // image number 46 is the real one

    // A reference, so it also shows the values that ComputeGeometry fills in below. Discovery
    // alone has set only the two sizes checked first.
    const HologramGeometry& g = state.geometry;
    EXPECT_EQ(g.widthMm, 1280.0f);
    EXPECT_EQ(g.heightMm, 630.40002f);
    ComputeGeometry(state);
    // The span runs from the centre of the first pixel to that of the last, one pixel less than
    // the width: 1599 * 0.8 = 1279.2.
    EXPECT_EQ(g.spanXMm, 1279.19995f);
    EXPECT_EQ(g.sweepMm, 4387.06152f);
    EXPECT_EQ(g.columns, 1600.0f);
    EXPECT_EQ(g.rows, 788.0f);
    EXPECT_EQ(g.viewSpan, 1178.68713f);
    EXPECT_EQ(g.imageCountF, 93.0f);
}

TEST(ImageSet, GeometryWorkedValues)
{
    const struct {
        std::uint32_t w, h;
        float spanX, sweep, viewSpan;
    } cases[] = {
        {504, 248, 402.40002f, 5176.18115f, 1160.46350f},
    };
    for (const auto& c : cases) {
        ImageSetState state;
        state.imageCount = 93;
        // The product is formed in double and rounded to float once. The expected values are
        // compared exactly, so a different rounding here could change their last digits.
        state.geometry.widthMm = static_cast<float>(static_cast<double>(0.8f) * c.w);
        state.geometry.heightMm = static_cast<float>(static_cast<double>(0.8f) * c.h);
        ComputeGeometry(state);
        EXPECT_EQ(state.geometry.spanXMm, c.spanX);
        EXPECT_EQ(state.geometry.sweepMm, c.sweep);
        EXPECT_EQ(state.geometry.viewSpan, c.viewSpan);
        EXPECT_EQ(state.geometry.columns, static_cast<float>(c.w));
        EXPECT_EQ(state.geometry.rows, static_cast<float>(c.h));
    }
    // The same step from a real folder: the pixel counts must survive the way through millimetres
    // and back, 640 * 0.8 = 512 and 512 / 0.8 = 640.
    TempDir dir;
    MakeSet(dir, 4, "bmp", ImageFormat::BMP, 640, 480);
    ImageSetState state;
    state.imageFolder = dir.Folder();
    RecordingTextSink info;
    RecordingImageSink preview;
    ASSERT_TRUE(DiscoverImageSet(state, info, preview));
    ComputeGeometry(state);
    EXPECT_EQ(state.geometry.columns, 640.0f);
    EXPECT_EQ(state.geometry.rows, 480.0f);
}

// With one image the middle number is 1 / 2 = 0, which names no file. The size is therefore
// reported as zero although only.bmp is a readable 50 x 40 image.
TEST(ImageSet, OneImageAndUnreadableMiddleReportZeroSizes)
{
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeTestImage(50, 40).Save(dir.File("only.bmp"), ImageFormat::BMP));
    ImageSetState state;
    state.imageFolder = dir.Folder();
    // A leftover from an earlier set, which discovery must overwrite with 0 rather than keep.
    state.geometry.widthMm = 99.0f;
    RecordingTextSink info;
    RecordingImageSink preview;
    ASSERT_TRUE(DiscoverImageSet(state, info, preview));
    EXPECT_EQ(state.imageCount, 1);
    EXPECT_EQ(preview.last.Width(), 0u);
    EXPECT_EQ(state.geometry.widthMm, 0.0f);
    EXPECT_EQ(info.texts.at(0),
              "Image number: 1\r\nImage format: BMP 0 x 0, px\r\nHologram size (W x H), mm:\r\n"
              "   0.5mm pixel: 0.0 x 0.0\r\n   0.8mm pixel: 0.0 x 0.0\r\n   1.6mm pixel: 0.0 x 0.0\r\n");
}

TEST(ImageSet, NotFoundLeavesTheSetAlone)
{
    TempDir dir;
    Touch(dir, "readme.txt");
    // Two ways to find nothing: a folder that holds no image files and a folder that does not
    // exist. Both must give the same message.
    for (const std::string& folder : {dir.Folder(), dir.File("missing") + "/"}) {
        ImageSetState state;
        state.imageFolder = folder;
        // Marker values that show whether a failed discovery has touched the state.
        state.imageCount = 7;
        state.geometry.widthMm = 12.0f;
        RecordingTextSink info;
        RecordingImageSink preview;
        EXPECT_FALSE(DiscoverImageSet(state, info, preview));
        EXPECT_EQ(info.texts, std::vector<std::string>{"Images in image path folder are not found."});
        EXPECT_EQ(state.imageCount, 7);
        EXPECT_EQ(state.geometry.widthMm, 12.0f);
        EXPECT_EQ(preview.calls, 0);
    }
}

TEST(ImageSet, ImagePathNumbersFromOne)
{
    TempDir dir;
    // The files are created out of order, so the numbering must come from sorting the names.
    for (const char* n : {"v3.jpg", "v1.jpg", "v2.jpg"})
        Touch(dir, n);
    EXPECT_EQ(ImagePath(dir.Folder(), "*.jpg", 1), dir.Folder() + "v1.jpg");
    EXPECT_EQ(ImagePath(dir.Folder(), "*.jpg", 3), dir.Folder() + "v3.jpg");
    // Numbers outside 1 to 3 give an empty path instead of the nearest file.
    for (long n : {0L, -1L, 4L, 1000L})
        EXPECT_EQ(ImagePath(dir.Folder(), "*.jpg", n), "") << n;
    EXPECT_EQ(ImagePath(dir.Folder(), "*.png", 1), "");
}

namespace {

// Empty files of these names in dir, and the set discovery finds there.
bool DiscoverFiles(const TempDir& dir, std::initializer_list<const char*> names, ImageSetState& set)
{
    for (const char* name : names)
        Touch(dir, name);
    set.imageFolder = dir.Folder();
    RecordingTextSink info;
    RecordingImageSink preview;
    return DiscoverImageSet(set, info, preview);
}

TEST(ImageSet, ReverseOrderNumbersFromTheLastFileAndLeftOutFilesAreCounted)
{
    TempDir dir;
    ImageSetState set;
    // PNG wins with three files against one JPG and one BMP, which become the two left out. The
    // name v10 must come after v2, so numbers in names are compared by value.
    ASSERT_TRUE(DiscoverFiles(dir, {"v1.png", "v2.png", "v10.png", "x.jpg", "y.bmp"}, set));
    EXPECT_EQ(set.imageCount, 3);
    EXPECT_EQ(set.leftOutCount, 2);
    EXPECT_EQ(LeftOutText(set), "2 files of another format left out.");
    const struct {
        bool reverse;
        std::int64_t n;
        const char* name;  // "" for none
    } cases[] = {
        {false, 1, "v1.png"}, {false, 3, "v10.png"}, {true, 1, "v10.png"}, {true, 2, "v2.png"},
        {true, 3, "v1.png"},  {true, 0, ""},         {true, 4, ""},        {true, -1, ""},
    };
    for (const auto& c : cases) {
        // The order is applied at each lookup, so changing it needs no new discovery. In reverse,
        // number n is file 3 + 1 - n of the list: 1 gives v10.png and 3 gives v1.png.
        set.reverseOrder = c.reverse;
        EXPECT_EQ(SetImagePath(set, c.n), *c.name ? dir.File(c.name) : "") << c.reverse << " " << c.n;
    }
    set.leftOutCount = 0;
    EXPECT_EQ(LeftOutText(set), "");
}

// The images are those discovery listed: a file added to the folder or
// removed from it afterwards moves no image onto another file. A set
// pointed at another folder or format is listed again.
TEST(ImageSet, ImagesAreTheFilesDiscoveryListed)
{
    TempDir dir;
    ImageSetState set;
    ASSERT_TRUE(DiscoverFiles(dir, {"v1.png", "v2.png", "v3.png"}, set));
    // In a fresh listing v0.png would be first and would shift every other number by one.
    Touch(dir, "v0.png");
    std::remove(dir.File("v2.png").c_str());
    EXPECT_EQ(SetImagePath(set, 1), dir.File("v1.png"));
    // The path is still returned although the file is gone, since the lookup uses the stored list
    // and does not check the disk.
    EXPECT_EQ(SetImagePath(set, 2), dir.File("v2.png"));
    set.reverseOrder = true;
    EXPECT_EQ(SetImagePath(set, 1), dir.File("v3.png"));
    // The stored list was made for PNG, so this change causes a new listing, which finds no JPG
    // files.
    set.imageFormat = ImageFormat::JPG;
    EXPECT_EQ(SetImagePath(set, 1), "");
    set.imageFormat = ImageFormat::PNG;
    TempDir other;
    for (const char* name : {"w1.png", "w2.png", "w3.png"})
        Touch(other, name);
    set.imageFolder = other.Folder();
    // The reverse order set earlier still holds for the new folder, so number 1 is its last file.
    EXPECT_EQ(SetImagePath(set, 1), other.File("w3.png"));
}

}  // namespace
