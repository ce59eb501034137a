// Which views the exports cover: by default those that show most of the
// picture, or a range asked for (--views, as people count), or all of them;
// and the messages of a terminal export, as a table.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/ExportSheet.h"
#include "platform/OutputFile.h"
#include "tests/export/CreateCommand.h"
#include "tests/previewfile/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

using exporttest::Create;
using exporttest::Outcome;
using exporttest::Quoted;

namespace {

// 10 stored views of 40 x 24: blobs 0 and 9 black, 1 and 8 black on their
// left half (lit, but not mostly), 2 to 7 whole pictures.
std::string FadingPreview(const testsupport::TempDir& dir)
{
    return exporttest::WritePreview(dir, "fading.trv", 10, [](std::size_t blob, Image& image) {
        if (blob == 0 || blob == 9)
            image.Fill(0);
        if (blob == 1 || blob == 8)
            for (std::uint32_t y = 0; y < image.Height(); ++y)
                std::fill(image.Row(y), image.Row(y) + image.Width() / 2 * 3, std::uint8_t{0});
    });
}

std::vector<std::uint32_t> CellViews(const std::vector<std::uint8_t>& bytes, const ExportSpan& span)
{
    SheetOptions options;
    options.columns = 3;
    options.rows = 2;
    options.cellWidth = 40;
    options.span = span;
    std::vector<SheetCell> cells;
    EXPECT_TRUE(ProofSheetCells(bytes.data(), bytes.size(), options, cells));
    std::vector<std::uint32_t> views;
    for (const SheetCell& cell : cells)
        views.push_back(cell.view);
    return views;
}

}  // namespace

TEST(ExportRange, TheDefaultKeepsToTheViewsThatShowMostOfThePicture)
{
    testsupport::TempDir dir;
    const std::string preview = FadingPreview(dir);
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(preview);

    // The viewer's lit range keeps the half-black views; the exports do not.
    const Outcome info = Create("--info " + Quoted(preview), dir);
    EXPECT_NE(info.out.find("2\u20139 (8 of 10)"), std::string::npos) << info.out;
    EXPECT_EQ(CellViews(bytes, {}), (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(CellViews(bytes, {true, 3, 5}), (std::vector<std::uint32_t>{3, 4, 5}));

    // From the terminal: --views A-B is views A to B as people count
    // (indices A - 1 to B - 1); --all-views every one; the default the same
    // as the library's.
    const struct {
        const char* options;
        ExportSpan span;
    } cases[] = {
        {"", {}},
        {"--views 4-6", {true, 3, 5}},
        {"--views=1-10", {true, 0, 9}},
        {"--all-views", {true, 0, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string made = dir.File("made.png"), expected = dir.File("expected.png");
        const Outcome run =
            Create("-f --export-sheet --grid 3x2 --width 40 " + std::string(c.options) + " " + Quoted(preview) + " " +
                       Quoted(made), dir);
        ASSERT_EQ(run.status, 0) << run.err;
        SheetOptions options;
        options.columns = 3;
        options.rows = 2;
        options.cellWidth = 40;
        options.title = "fading";
        options.span = c.span;
        OutputFile out;
        ASSERT_TRUE(out.Open(expected, ReplaceAllowed(), "proof sheet"));
        ASSERT_TRUE(ExportProofSheet(bytes.data(), bytes.size(), out, options));
        EXPECT_TRUE(testsupport::ReadFileBytes(made) == testsupport::ReadFileBytes(expected));
    }
}

TEST(ExportRange, MessagesSayWhatHappened)
{
    testsupport::TempDir dir;
    const std::string preview = FadingPreview(dir);
    const std::string p = Quoted(preview) + " ";
    const std::string set = dir.File("set");
    std::filesystem::create_directory(set);
    for (const char* name : {"view1.png", "view2.png"})
        ASSERT_TRUE(testsupport::MakeTestImage(48, 24, 9).Save(set + "/" + name, ImageFormat::PNG));
    const struct {
        std::string arguments;
        int status;
        std::string err;  // all of standard error
    } cases[] = {
        // The sweep takes the video's timing.
        {"--export-sweep " + p + Quoted(dir.File("s.webp")) + " --seconds 1 --fps 4", 0, ""},
        {"--export-sweep " + p + Quoted(dir.File("t.webp")) + " --seconds 0.1", 2,
         "marnox-create: the duration must be from 0.5 to 60 seconds each way\nTry 'marnox-create --help'.\n"},
        {"--export-sweep " + p + Quoted(dir.File("t.webp")) + " --grid 2x2", 2,
         "marnox-create: --grid does not apply to --export-sweep\nTry 'marnox-create --help'.\n"},
        // Views out of the range name the range.
        {"--export-view 700 " + p + Quoted(dir.File("v.png")), 1,
         "marnox-create: " + preview + ": the preview holds no such view: view 700; its views are 1 to 10\n"},
        {"--export-video --views 5-11 " + p + Quoted(dir.File("v.mp4")), 1,
         "marnox-create: " + preview + ": the preview holds no such view: views 5-11; its views are 1 to 10\n"},
        {"--export-page --views 0-3 " + p + Quoted(dir.File("p.html")), 2,
         "marnox-create: '0-3' is not a range of views (A-B, 1 is the first view)\nTry 'marnox-create --help'.\n"},
        {"--export-page --views 3-2 " + p + Quoted(dir.File("p.html")), 2,
         "marnox-create: '3-2' is not a range of views (A-B, 1 is the first view)\nTry 'marnox-create --help'.\n"},
        {"--export-sheet --views 2-3 --all-views " + p + Quoted(dir.File("s.png")), 2,
         "marnox-create: --views and --all-views cannot be given together\nTry 'marnox-create --help'.\n"},
        // An extension of another format is refused, naming the one written.
        {"--export-video " + p + Quoted(dir.File("x.avi")), 1,
         "marnox-create: " + dir.File("x.avi") + ": the name must end in .mp4 (the video is written as MP4)\n"},
        {"--export-page " + p + Quoted(dir.File("x.png")), 1,
         "marnox-create: " + dir.File("x.png") +
             ": the name must end in .html or .htm (the web page is written as HTML)\n"},
        {"--export-sweep " + p + Quoted(dir.File("x.gif")), 1,
         "marnox-create: " + dir.File("x.gif") + ": the name must end in .webp (the sweep is written as animated WebP)\n"},
        // A shell's glob of a set's images: one message naming the folder.
        {Quoted(set + "/view1.png") + " " + Quoted(set + "/view2.png"), 2,
         "marnox-create: 2 images of the folder '" + set + "/' were named one by one: give the folder instead: '" +
             set + "/'\n"},
        {Quoted(set + "/view1.png"), 2,
         "marnox-create: '" + set + "/view1.png' is one image of a set: give the folder that holds the set instead: '" +
             set + "/'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = Create("-q " + c.arguments, dir);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.avi")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.avi.part")));
}
