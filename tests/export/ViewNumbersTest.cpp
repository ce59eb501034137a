// One numbering of views wherever people read or type one: the first stored
// view is view 1. The expected numbers are worked out by hand for a preview
// of 8 views whose first two and last two are black (indices 2 to 5 lit).
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "export/Export.h"
#include "export/ExportSheet.h"
#include "previewfile/ViewNumbers.h"
#include "tests/export/ReadPng.h"
#include "tests/export/CreateCommand.h"
#include "tests/previewfile/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using exporttest::Create;
using exporttest::Outcome;
using exporttest::Quoted;

// 8 stored views of 40 x 24, each its own picture; blobs 0, 1, 6 and 7 black.
std::string DarkEndsPreview(const testsupport::TempDir& dir)
{
    return exporttest::WritePreview(dir, "dark.trv", 8, [](std::size_t blob, Image& image) {
        if (blob < 2 || blob + 2 >= 8)
            image.Fill(0);
    });
}

DecodedView ViewAt(const std::vector<std::uint8_t>& bytes, std::uint32_t index)
{
    DecodedView view;
    EXPECT_TRUE(DecodePreviewView(bytes.data(), bytes.size(), index, view)) << "index " << index;
    return view;
}

}  // namespace

TEST(ViewNumbers, NumberAndIndexTable)
{
    const struct {
        std::uint64_t number, viewCount;
        bool names;
        std::uint32_t index;
    } cases[] = {
        {1, 8, true, 0}, {8, 8, true, 7}, {0, 8, false, 0}, {9, 8, false, 0}, {0x100000000ull, 0x100000001ull, true, 0xFFFFFFFFu},
        {0x100000001ull, 0x100000002ull, false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t index = 12345;
        EXPECT_EQ(ViewIndexOf(c.number, c.viewCount, index), c.names) << c.number;
        if (c.names) {
            EXPECT_EQ(index, c.index) << c.number;
            EXPECT_EQ(ViewNumber(index), c.number);
        }
    }
    EXPECT_EQ(ViewNumberText(0), "1");
    EXPECT_EQ(ViewRangeText(640), "1 to 640");
}

// Each place of the terminal and the sheet that shows or takes a view number.
TEST(ViewNumbers, EveryPlaceCountsTheFirstStoredViewAsView1)
{
    testsupport::TempDir dir;
    const std::string preview = DarkEndsPreview(dir);
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(preview);

    // --info: the lit views 3 to 6 of 8.
    const Outcome info = Create("--info " + Quoted(preview), dir);
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("3\u20136 (4 of 8)"), std::string::npos) << info.out;

    // --export-view K takes view K: 1 is the first stored view, 8 the last.
    for (const auto& [number, index] : {std::pair{1u, 0u}, {4u, 3u}, {8u, 7u}}) {
        const std::string out = dir.File("view" + std::to_string(number) + ".png");
        const Outcome run = Create("--export-view " + std::to_string(number) + " " + Quoted(preview) + " " + Quoted(out), dir);
        ASSERT_EQ(run.status, 0) << run.err;
        std::uint32_t width = 0, height = 0;
        EXPECT_TRUE(ReadPngRgb(out, width, height) == ViewAt(bytes, index).rgb) << "view " << number;
    }
    // Out of the range: the message names the range.
    for (const char* number : {"0", "9"}) {
        const Outcome run = Create(std::string("--export-view ") + number + " " + Quoted(preview) + " " +
                                   Quoted(dir.File("none.png")), dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "marnox-create: " + preview + ": the preview holds no such view: view " + number +
                               "; its views are 1 to 8\n");
    }
}

// Each cell of the proof sheet shows the view its label names, as people
// count; the caption counts alike.
TEST(ViewNumbers, ProofSheetLabelsNameTheViewsTheyShow)
{
    testsupport::TempDir dir;
    const std::string preview = DarkEndsPreview(dir);
    const std::string sheet = dir.File("sheet.png");
    const Outcome run = Create("--export-sheet " + Quoted(preview) + " " + Quoted(sheet) + " --grid 2x2 --width 40", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = ReadPngRgb(sheet, width, height);
    ASSERT_FALSE(pixels.empty());

    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(preview);
    SheetOptions options;
    options.columns = options.rows = 2;
    options.cellWidth = 40;
    std::vector<SheetCell> cells;
    std::string viewsLine;
    ASSERT_TRUE(ProofSheetCells(bytes.data(), bytes.size(), options, cells, &viewsLine));
    EXPECT_EQ(viewsLine, "8 views (1 to 8), lit: 3 to 6.  Shown: 4 views spread evenly over 3 to 6.");
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"View 3  first lit", 2}, {"View 4", 3}, {"View 5", 4}, {"View 6  last lit", 5}};
    ASSERT_EQ(cells.size(), expected.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const SheetCell& cell = cells[i];
        EXPECT_EQ(cell.label, expected[i].first);
        std::vector<std::uint8_t> inside;
        for (std::uint32_t y = cell.y; y < cell.y + cell.height; ++y)
            inside.insert(inside.end(), pixels.begin() + (std::size_t{y} * width + cell.x) * 3,
                          pixels.begin() + (std::size_t{y} * width + cell.x + cell.width) * 3);
        EXPECT_TRUE(inside == ViewAt(bytes, expected[i].second).rgb) << cell.label;
    }
}
