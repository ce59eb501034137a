// The lit views of previews whose views are known: lit, black, or black
// apart from a sliver (a viewpoint at the edge of the viewing zone); and the
// facts the viewer's Properties and --info show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>

#include "platform/Image.h"
#include "previewfile/LitViews.h"
#include "previewfile/PreviewFacts.h"
#include "previewfile/PreviewFileReader.h"
#include "tests/previewfile/WriterTestSupport.h"

// Read by gtest in its messages.
void PrintTo(const LitRange& range, std::ostream* out)
{
    if (!range.any)
        *out << "none lit";
    else
        *out << "lit " << range.first << ".." << range.last;
}

namespace {

constexpr std::uint32_t kWidth = 96;
constexpr std::uint32_t kHeight = 48;

// One view: 'L' lit (a picture), 'D' dark (black), 'S' black but for a
// sliver of 4 columns at the right.
Image MakeView(char kind, std::uint8_t seed)
{
    if (kind == 'L')
        return testsupport::MakeTestImage(kWidth, kHeight, seed);
    Image image;
    EXPECT_TRUE(image.Create(kWidth, kHeight));
    image.Fill(0);
    if (kind == 'S')
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = kWidth - 4; x < kWidth; ++x)
                image.SetPixelColor(x, y, RgbColor{200, 150, 90});
    return image;
}

// A preview whose blob k is of kind kinds[k] (blob k holds view 2N - 1 - 2k).
std::string WritePreview(const testsupport::TempDir& dir, const std::string& kinds)
{
    const std::size_t n = kinds.size() * 2;
    std::vector<std::unique_ptr<Image>> images(n);
    std::vector<Image*> views(n);
    for (std::size_t v = 0; v < n; ++v) {
        const std::size_t k = (n - 1 - v) / 2;
        images[v] = std::make_unique<Image>(MakeView(kinds[k], static_cast<std::uint8_t>(v * 13)));
        views[v] = images[v].get();
    }
    const std::string path = dir.File(kinds + ".trv");
    previewtest::WriteRun run;
    EXPECT_TRUE(run.Write(path, views));
    return path;
}

TEST(LitViews, RangeOfPreviewsWithKnownDarkEnds)
{
    const struct {
        std::string kinds;
        LitRange lit;
    } cases[] = {
        {"LLLLLLLL", {true, 0, 7}},
        {"DSLLLLSD", {true, 2, 5}},    // dark at both ends, slivers counted dark
        {"LLLLLSDD", {true, 0, 4}},    // dark at one end
        {"DDDLLLLL", {true, 3, 7}},    // dark at the other
        {"DLLDLLLD", {true, 1, 6}},    // a dark view inside the range stays in it
        {"DDDDDDDD", {false, 0, 0}},   // all dark
        {"SSSSSSSS", {true, 0, 7}},    // a sliver everywhere is the picture
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kinds);
        PreviewFileReader reader(WritePreview(dir, c.kinds));
        ASSERT_TRUE(reader.Status());
        LitRange lit;
        std::string problem;
        ASSERT_TRUE(FindLitRange(reader, lit, problem)) << problem;
        EXPECT_EQ(lit, c.lit);
    }
}

TEST(LitViews, Middle)
{
    EXPECT_EQ((LitRange{true, 95, 547}.Middle(640)), 321u);
    EXPECT_EQ((LitRange{true, 4, 4}.Middle(640)), 4u);
    EXPECT_EQ(LitRange{}.Middle(640), 320u);
    EXPECT_EQ(LitRange{}.Middle(0), 0u);
}

// A blob too short for its header, or of a header alone, has no picture.
TEST(LitViews, ShortBlobs)
{
    const std::vector<std::uint8_t> bytes(128 + 7, 0xFF);
    EXPECT_EQ(PictureBlockCount(nullptr, 0), 0u);
    EXPECT_EQ(PictureBlockCount(bytes.data(), 100), 0u);
    EXPECT_EQ(PictureBlockCount(bytes.data(), bytes.size()), 0u);
    EXPECT_EQ(PictureBlockCount(bytes.data(), 128 + 8), 1u);
}

TEST(PreviewFacts, TextOfOneFile)
{
    testsupport::TempDir dir;
    const std::string path = WritePreview(dir, "DSLLLLSD");
    PreviewFacts facts;
    std::string problem;
    ASSERT_TRUE(GatherPreviewFacts(path, facts, problem)) << problem;
    EXPECT_TRUE(facts.modifiedKnown);
    facts.modifiedSeconds = 86400 + 3661;
    setenv("TZ", "UTC", 1);
    tzset();
    const std::uint64_t bytes = 14 + 8ull * facts.header.blobSize;
    EXPECT_EQ(facts.fileBytes, bytes);
    const auto grouped = [](std::uint64_t n) {
        const std::string d = std::to_string(n);
        std::string t;
        for (std::size_t i = 0; i < d.size(); ++i)
            t += std::string(i != 0 && (d.size() - i) % 3 == 0 ? "," : "") + d[i];
        return t;
    };
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    ASSERT_GE(bytes, 1024u);
    ASSERT_LT(bytes, 1024u * 1024u);
    const std::string expected = "File: DSLLLLSD.trv\n"
                                 "Folder: " + dir.Path().string() + "\n"
                                 "Size on disk: " + grouped(bytes) + " bytes (" + mb + ")\n"
                                 "Views: 8\n"
                                 "View size: 96 x 48 pixels\n"
                                 "Texture size: " + std::to_string(facts.header.textureWidth) + " x " +
                                 std::to_string(facts.header.textureHeight) + " pixels, " +
                                 grouped(facts.header.blobSize) + " bytes a view\n"
                                 "Lit views: 3\u20136 (4 of 8)\n"
                                 "Hologram at 0.5 mm: 48.0 x 24.0 mm\n"
                                 "Hologram at 0.8 mm: 76.8 x 38.4 mm\n"
                                 "Hologram at 1.6 mm: 153.6 x 76.8 mm\n"
                                 "Modified: 1970-01-02 01:01:01\n";
    EXPECT_EQ(PreviewFactsText(facts), expected);

    PreviewFacts missing;
    EXPECT_FALSE(GatherPreviewFacts(dir.File("none.trv"), missing, problem));
    EXPECT_FALSE(problem.empty());
}

}  // namespace
