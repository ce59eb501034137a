// The exports made to send: the web page (driven in headless chromium), the
// sweep video (read back by ffprobe and ffmpeg) and the proof sheet.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "export/Export.h"
#include "export/ExportPage.h"
#include "export/ExportSheet.h"
#include "export/ExportSupport.h"
#include "export/ExportVideo.h"
#include "previewfile/LitViews.h"
#include "previewfile/PreviewFileReader.h"
#include "platform/OutputFile.h"
#include "tests/export/ReadPng.h"
#include "tests/previewfile/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

int ExitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// marnox-create with the arguments; its standard error into `error`.
int RunCreate(const std::string& arguments, std::string* error = nullptr)
{
    const std::string command = std::string(MARNOX_CREATE_PATH) + " " + arguments + " 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    const int status = ExitStatus(pclose(pipe));
    if (error != nullptr)
        *error = text;
    return status;
}

// Standard output of a command.
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

bool HaveProgram(const std::string& name)
{
    return ExitStatus(std::system(("command -v " + name + " >/dev/null 2>&1").c_str())) == 0;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A preview of `stored` views of 40 x 24, each a different picture; with
// `darkEnds` the first two and the last two views are black.
std::string WritePreview(const testsupport::TempDir& dir, std::size_t stored, bool darkEnds = false)
{
    const std::string path = dir.File(darkEnds ? "dark-ends.trv" : "p.trv");
    previewtest::Views views(stored * 2, 40, 24);
    if (darkEnds)
        for (std::size_t v = 0; v < stored * 2; ++v) {
            const std::size_t blob = (stored * 2 - 1 - v) / 2;  // blob k holds view 2N - 1 - 2k
            if (blob < 2 || blob + 2 >= stored)
                views.images[v]->Fill(0);
        }
    previewtest::WriteRun run;
    EXPECT_TRUE(run.Write(path, views.pointers));
    return path;
}

DecodedView ViewOf(const std::string& preview, std::uint32_t index)
{
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(preview);
    DecodedView view;
    EXPECT_TRUE(DecodePreviewView(bytes.data(), bytes.size(), index, view)) << "view " << index;
    return view;
}

// Mean absolute difference per channel of two pictures of one size.
double MeanError(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

// Every frame of a video of width x height, decoded by ffmpeg as it comes
// (no frame dropped or repeated), as RGB.
std::vector<std::vector<std::uint8_t>> DecodedFrames(const testsupport::TempDir& dir, const std::string& video,
                                                     std::uint32_t width, std::uint32_t height)
{
    const std::string raw = dir.File("frames.rgb");
    std::vector<std::vector<std::uint8_t>> frames;
    if (ExitStatus(std::system(("ffmpeg -v error -i " + Quoted(video) +
                                " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -y " + Quoted(raw))
                                   .c_str())) != 0)
        return frames;
    const std::vector<std::uint8_t> all = testsupport::ReadFileBytes(raw);
    const std::size_t frameSize = std::size_t{width} * height * 3;
    for (std::size_t at = 0; at + frameSize <= all.size(); at += frameSize)
        frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                            all.begin() + static_cast<std::ptrdiff_t>(at + frameSize));
    EXPECT_EQ(all.size() % frameSize, 0u);
    return frames;
}

// The picture is view `expected` of `views`: within `loss`, and every other
// view at least twice as far.
void ExpectShows(const std::vector<std::uint8_t>& picture, const std::vector<std::vector<std::uint8_t>>& views,
                 std::uint32_t expected, double loss, const std::string& what)
{
    const double error = MeanError(picture, views[expected]);
    EXPECT_LT(error, loss) << what << " (view " << expected << ")";
    for (std::uint32_t v = 0; v < views.size(); ++v) {
        if (v == expected)
            continue;
        EXPECT_GT(MeanError(picture, views[v]), 2 * error) << what << " is nearer view " << v << " than view "
                                                               << expected;
    }
}

// What page_driver.py saw of the page, by key; empty when chromium is missing.
std::map<std::string, std::string> DrivePage(const testsupport::TempDir& dir, const std::string& page)
{
    const int driven = ExitStatus(
        std::system(("python3 " + Quoted(PAGE_DRIVER_PATH) + " " + Quoted(page) + " " + Quoted(dir.Folder())).c_str()));
    std::map<std::string, std::string> seen;
    if (driven == 77)
        return seen;
    EXPECT_EQ(driven, 0);
    const std::vector<std::uint8_t> text = testsupport::ReadFileBytes(dir.File("results.txt"));
    std::istringstream lines(std::string(text.begin(), text.end()));
    for (std::string line; std::getline(lines, line);)
        seen[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    return seen;
}

TEST(ShareExport, PageInABrowserFollowsMouseKeysTouchAndTilt)
{
    if (!HaveProgram("chromium"))
        GTEST_SKIP() << "chromium is not installed";
    testsupport::TempDir dir;
    const std::string preview = WritePreview(dir, 6);
    const std::string page = dir.File("page.html");
    ASSERT_EQ(RunCreate("--export-page " + Quoted(preview) + " " + Quoted(page) + " --width 40 --count 4"), 0);

    std::map<std::string, std::string> seen = DrivePage(dir, page);
    if (seen.empty())
        GTEST_SKIP() << "chromium is not installed";
    EXPECT_EQ(seen["foreign_requests"], "0");
    EXPECT_EQ(seen["failed_loads"], "0");
    EXPECT_GE(std::stoi(seen["sweep_views"]), 2);  // it moves before anyone touches it
    EXPECT_EQ(seen["facts"], "p Hologram | Width: 32.0 mm, Height: 19.2 mm, Holopixel size: 0.8 mm");

    // Four views spread over the six lit ones (i * 5 / 3, rounded); the mouse
    // at the left edge shows the first, in the middle the middle one, at the
    // right the last.
    const std::vector<std::uint32_t> shown = {0, 2, 3, 5};
    const std::pair<const char*, std::uint32_t> positions[] = {
        {"left", shown.front()}, {"middle", shown[2]}, {"right", shown.back()}};
    for (const auto& [name, view] : positions) {
        EXPECT_EQ(seen[name], std::to_string(view)) << name;
        std::uint32_t width = 0, height = 0;
        const std::vector<std::uint8_t> canvas = ReadPngRgb(dir.File(std::string(name) + ".png"), width, height);
        EXPECT_EQ(width, 40u);
        EXPECT_EQ(height, 24u);
        const double error = MeanError(canvas, ViewOf(preview, view).rgb);
        EXPECT_LT(error, 12.0) << name;  // WebP's loss on a busy 40 x 24 picture
        const std::uint32_t neighbour = view == shown.front() ? shown[1] : shown[0];
        EXPECT_GT(MeanError(canvas, ViewOf(preview, neighbour).rgb), 4 * error) << name;
    }
    EXPECT_EQ(seen["beyond_right"], std::to_string(shown.back()));
    EXPECT_EQ(seen["key_right"], std::to_string(shown[1]));
    EXPECT_GT(std::stoi(seen["touch_to"]), std::stoi(seen["touch_from"]));  // dragged to the right
    EXPECT_EQ(seen["tilt_left"], std::to_string(shown.front()));
}

// Between the edges the page shows the view the viewer shows at the same
// place across the picture: of five views, the nearest to 4 x the fraction
// (the viewer's SelectViewIndex of five views at camera 2 x fraction - 1).
TEST(ShareExport, PageMouseMapsAsTheViewer)
{
    if (!HaveProgram("chromium"))
        GTEST_SKIP() << "chromium is not installed";
    testsupport::TempDir dir;
    const std::string preview = WritePreview(dir, 5);
    const std::string page = dir.File("page.html");
    ASSERT_EQ(RunCreate("--export-page " + Quoted(preview) + " " + Quoted(page) + " --width 40 --count all"), 0);
    std::map<std::string, std::string> seen = DrivePage(dir, page);
    if (seen.empty())
        GTEST_SKIP() << "chromium is not installed";
    const std::pair<const char*, const char*> positions[] = {
        {"left", "0"},  {"at_10", "0"}, {"at_35", "1"}, {"middle", "2"},
        {"at_60", "2"}, {"at_70", "3"}, {"at_90", "4"}, {"right", "4"},
    };
    for (const auto& [where, view] : positions)
        EXPECT_EQ(seen[where], view) << where;
}

// A name that would be markup and script is shown as text, no script of it
// runs, and the page keeps its policy.
TEST(ShareExport, PageShowsAHostileNameAsText)
{
    if (!HaveProgram("chromium"))
        GTEST_SKIP() << "chromium is not installed";
    testsupport::TempDir dir;
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(WritePreview(dir, 3));
    const std::string set = "document.documentElement.dataset.injected=";
    // The handler ends at a space: it still runs where only '<' goes through.
    const std::string name = "A<img src=x onerror=" + set + "1 > </script><script>" + set + "2</script> \" " +
                             "onfocus=\"" + set + "3\" autofocus x=' & y=' <b>&amp;</b>";
    const std::string page = dir.File("page.html");
    {
        PageOptions options;
        options.width = 40;
        options.title = name;
        OutputFile out;
        ASSERT_TRUE(out.Open(page, {}, "web page"));
        ASSERT_TRUE(ExportWebPage(bytes.data(), bytes.size(), out, options));
    }
    std::map<std::string, std::string> seen = DrivePage(dir, page);
    if (seen.empty())
        GTEST_SKIP() << "chromium is not installed";
    EXPECT_EQ(seen["injected"], "none");
    EXPECT_EQ(seen["title"], name);
    EXPECT_EQ(seen["facts"], name + " Hologram | Width: 32.0 mm, Height: 19.2 mm, Holopixel size: 0.8 mm");
    EXPECT_EQ(seen["label"], name + ": move the mouse, drag or tilt to look around");
    EXPECT_EQ(seen["csp"], "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; "
                           "script-src 'unsafe-inline'; base-uri 'none'; form-action 'none'");
    EXPECT_EQ(seen["foreign_requests"], "0");
    EXPECT_EQ(seen["failed_loads"], "0");
}

TEST(ShareExport, VideoIsH264OfTheSweepAsked)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::TempDir dir;
    const std::string preview = WritePreview(dir, 4);
    const std::string video = dir.File("sweep.mp4");
    ASSERT_EQ(RunCreate("--export-video " + Quoted(preview) + " " + Quoted(video) + " --fps 10 --seconds 1"), 0);

    const std::string probe =
        Output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
               "stream=codec_name,pix_fmt,width,height,nb_read_frames,r_frame_rate -show_entries format=duration "
               "-of default=noprint_wrappers=1 " + Quoted(video));
    std::map<std::string, std::string> field;
    std::istringstream lines(probe);
    for (std::string line; std::getline(lines, line);)
        field[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    EXPECT_EQ(field["codec_name"], "h264") << probe;
    EXPECT_EQ(field["pix_fmt"], "yuv420p");
    EXPECT_EQ(field["width"], "40");
    EXPECT_EQ(field["height"], "24");
    EXPECT_EQ(field["r_frame_rate"], "10/1");
    // 10 frames there, i * 3 / 9 rounded, and 8 back without either end.
    const std::vector<std::uint32_t> sequence = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0};
    EXPECT_EQ(field["nb_read_frames"], std::to_string(sequence.size()));
    EXPECT_NEAR(std::atof(field["duration"].c_str()), sequence.size() / 10.0, 0.05);

    // The index is in front, so that a browser plays it while it loads.
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(video);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_LT(text.find("moov"), text.find("mdat"));

    // Every frame is the view it must show, nearer to it than to its
    // neighbours by far (within H.264's loss: 4:2:0 blurs the colours of the
    // busy 40 x 24 picture).
    const std::vector<std::vector<std::uint8_t>> frames = DecodedFrames(dir, video, 40, 24);
    ASSERT_EQ(frames.size(), sequence.size());
    std::vector<std::vector<std::uint8_t>> views;
    for (std::uint32_t v = 0; v < 4; ++v)
        views.push_back(ViewOf(preview, v).rgb);
    for (std::size_t f = 0; f < frames.size(); ++f)
        ExpectShows(frames[f], views, sequence[f], 16.0, "frame " + std::to_string(f));

    // An odd width is made even, the height follows the aspect.
    ASSERT_EQ(RunCreate("--export-video " + Quoted(preview) + " " + Quoted(video) + " --width 31 --force"), 0);
    EXPECT_EQ(Output("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + Quoted(video)), "30,18\n");
}

// Flat colours come out of a player as they went in: the stream says
// limited-range BT.709, and decoded as it says, each frame is within a few
// levels of its view.
TEST(ShareExport, VideoColoursAreTheViewsColours)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::TempDir dir;
    const RgbColor colours[] = {{24, 24, 24}, {232, 232, 232}, {200, 48, 32}, {40, 120, 220}};
    const std::string preview = dir.File("flat.trv");
    {
        previewtest::Views views(8, 40, 24);  // every other one is stored: each colour twice
        for (std::size_t v = 0; v < 8; ++v)
            for (std::int64_t y = 0; y < 24; ++y)
                for (std::int64_t x = 0; x < 40; ++x)
                    views.images[v]->SetPixelColor(x, y, colours[v / 2]);
        previewtest::WriteRun run;
        ASSERT_TRUE(run.Write(preview, views.pointers));
    }
    const std::string video = dir.File("flat.mp4");
    ASSERT_EQ(RunCreate("--export-video " + Quoted(preview) + " " + Quoted(video) + " --fps 4 --seconds 1"), 0);
    const std::string flags = Output("ffprobe -v error -select_streams v:0 -show_entries "
                                     "stream=color_range,color_space,color_primaries,color_transfer -of csv=p=0 " +
                                     Quoted(video));
    ASSERT_EQ(flags, "tv,bt709,bt709,bt709\n");

    const std::string raw = dir.File("frames.rgb");
    ASSERT_EQ(ExitStatus(std::system(("ffmpeg -v error -i " + Quoted(video) +
                                      " -vf scale=in_range=tv:in_color_matrix=bt709:out_range=pc:flags=accurate_rnd+"
                                      "full_chroma_int,format=rgb24 -fps_mode passthrough -f rawvideo -y " +
                                      Quoted(raw))
                                         .c_str())),
              0);
    const std::vector<std::uint8_t> all = testsupport::ReadFileBytes(raw);
    const std::size_t frameSize = 40 * 24 * 3;
    const std::vector<std::uint32_t> sequence = {0, 1, 2, 3, 2, 1};
    ASSERT_EQ(all.size(), sequence.size() * frameSize);
    for (std::size_t f = 0; f < sequence.size(); ++f) {
        // The view as the preview holds it (its texture rounds the colour).
        const std::vector<std::uint8_t> view = ViewOf(preview, sequence[f]).rgb;
        for (int c = 0; c < 3; ++c) {
            double shown = 0;
            for (std::size_t i = 0; i < frameSize; i += 3)
                shown += all[f * frameSize + i + c];
            shown /= frameSize / 3.0;
            EXPECT_NEAR(shown, view[c], 3.0) << "frame " << f << ", channel " << c;
        }
    }
}

TEST(ShareExport, ProofSheetCellsAreTheViewsTheyLabel)
{
    testsupport::TempDir dir;
    const std::string preview = WritePreview(dir, 8, true);  // lit: 2 to 5
    const std::string sheet = dir.File("sheet.png");
    ASSERT_EQ(RunCreate("--export-sheet " + Quoted(preview) + " " + Quoted(sheet) + " --grid 2x2 --width 40"), 0);
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = ReadPngRgb(sheet, width, height);
    ASSERT_FALSE(pixels.empty());

    // Worked out by hand: labels of 12 px at this cell width, margins of 24,
    // gaps of 12; the caption (54) and the bar (36) above the grid, a label
    // (24) under each row of 40 x 24 views.
    EXPECT_EQ(width, 24 + 40 + 12 + 40 + 24u);
    EXPECT_EQ(height, 24 + 54 + 36 + 24 + 24 + 12 + 24 + 24 + 24u);
    const SheetCell cells[] = {{2, 24, 114, 40, 24, {}}, {3, 76, 114, 40, 24, {}}, {4, 24, 174, 40, 24, {}}, {5, 76, 174, 40, 24, {}}};
    std::vector<std::uint32_t> views;
    for (const SheetCell& cell : cells) {
        views.push_back(cell.view);
        ASSERT_LE(cell.x + cell.width, width);
        ASSERT_LE(cell.y + cell.height, height);
        std::vector<std::uint8_t> inside;
        for (std::uint32_t y = cell.y; y < cell.y + cell.height; ++y)
            inside.insert(inside.end(), pixels.begin() + (std::size_t{y} * width + cell.x) * 3,
                          pixels.begin() + (std::size_t{y} * width + cell.x + cell.width) * 3);
        EXPECT_TRUE(inside == ViewOf(preview, cell.view).rgb) << "the cell of view " << cell.view;
    }
    EXPECT_EQ(views, (std::vector<std::uint32_t>{2, 3, 4, 5}));
}

// The sheet's texts stay in their places: a long name that is not UTF-8 is
// cut short before the size and the sheet's edge, and labels of narrow
// cells keep to their cells.
TEST(ShareExport, ProofSheetTextsKeepToTheirPlaces)
{
    testsupport::TempDir dir;
    const std::string preview = dir.File(std::string(120, 'n') + "\xff\xfe.trv");
    std::filesystem::rename(WritePreview(dir, 8, true), preview);  // lit: 2 to 5
    const std::string sheet = dir.File("sheet.png");
    ASSERT_EQ(RunCreate("--export-sheet " + Quoted(preview) + " " + Quoted(sheet) + " --grid 4x1 --width 40"), 0);
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = ReadPngRgb(sheet, width, height);
    ASSERT_FALSE(pixels.empty());
    const auto paper = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * 3;
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    };
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(preview);
    SheetOptions options;
    options.columns = 4;
    options.rows = 1;
    options.cellWidth = 40;
    std::vector<SheetCell> cells;
    ASSERT_TRUE(ProofSheetCells(bytes.data(), bytes.size(), options, cells));
    ASSERT_EQ(cells.size(), 4u);
    // The right margin, beyond the frames, holds no ink.
    const std::uint32_t edge = cells.back().x + cells.back().width + 3;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = edge; x < width; ++x)
            ASSERT_TRUE(paper(x, y)) << "ink at " << x << "," << y;
    // Nor do the gaps between the cells' labels.
    for (std::size_t i = 0; i + 1 < cells.size(); ++i)
        for (std::uint32_t y = cells[i].y + cells[i].height + 3; y < height; ++y)
            for (std::uint32_t x = cells[i].x + cells[i].width + 3; x + 3 < cells[i + 1].x; ++x)
                ASSERT_TRUE(paper(x, y)) << "a label runs into the next at " << x << "," << y;
}

// Each export's options, from the command line: what is refused says why,
// with exit status 2, and writes nothing.
TEST(ShareExport, OptionsOutOfRangeAreRefused)
{
    testsupport::TempDir dir;
    const std::string preview = WritePreview(dir, 3);
    const std::string out = dir.File("out");
    const std::string page = "--export-page " + Quoted(preview) + " " + Quoted(out) + " ";
    const std::string video = "--export-video " + Quoted(preview) + " " + Quoted(out) + " ";
    const std::string sheet = "--export-sheet " + Quoted(preview) + " " + Quoted(out) + " ";
    struct Case {
        std::string arguments;
        int status;
        const char* message;  // in what is printed, when refused
    } cases[] = {
        {page + "--count 2 --width 16", 0, ""},
        {page + "--count all --holopixel 10", 0, ""},
        {page + "--count 1", 2, "the number of views must be from 2 to 1280"},
        {page + "--count 1281", 2, "the number of views must be from 2 to 1280"},
        {page + "--count many", 2, "'many' is not a number of views (or 'all')"},
        {page + "--width 15", 2, "the width must be from 16 to 3840 pixels"},
        {page + "--holopixel 0.05", 2, "the holopixel size must be from 0.1 to 10 mm"},
        {page + "--holopixel 1mm", 2, "'1mm' is not a holopixel size in mm"},
        {page + "--seconds 2", 2, "--seconds does not apply to --export-page"},
        {video + "--seconds 0.5 --fps 1 --width 3840", 0, ""},
        {video + "--seconds 0.4", 2, "the duration must be from 0.5 to 60 seconds each way"},
        {video + "--seconds 61", 2, "the duration must be from 0.5 to 60 seconds each way"},
        {video + "--fps 0", 2, "the frame rate must be from 1 to 120 frames a second"},
        {video + "--fps 121", 2, "the frame rate must be from 1 to 120 frames a second"},
        {video + "--width 3841", 2, "the width must be from 16 to 3840 pixels"},
        {video + "--grid 2x2", 2, "--grid does not apply to --export-video"},
        {sheet + "--grid 1x2 --width 32", 0, ""},
        {sheet + "--grid 1x1", 2, "the grid must hold at least 2 views"},
        {sheet + "--grid 41x1", 2, "the grid must have 1 to 40 columns and rows"},
        {sheet + "--grid 4", 2, "'4' is not a grid (COLUMNSxROWS, as 4x4)"},
        {sheet + "--width 31", 2, "the cell width must be from 32 to 1600 pixels"},
        {sheet + "--grid 40x40 --width 400", 1, "the proof sheet would be more than 16384 pixels a side"},
        {sheet + "--count 3", 2, "--count does not apply to --export-sheet"},
        {"--count 3 " + Quoted(dir.Folder()), 2, "--count applies only to an export"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(RunCreate(c.arguments, &error), c.status) << c.arguments << "\n" << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.arguments << "\n" << error;
        EXPECT_EQ(std::filesystem::exists(out), c.status == 0) << c.arguments;
        std::filesystem::remove(out);
    }
    // An existing file is left alone without --force.
    testsupport::WriteFileBytes(out, {7});
    std::string error;
    EXPECT_EQ(RunCreate(sheet, &error), 1);
    EXPECT_NE(error.find("Use --force"), std::string::npos) << error;
    EXPECT_EQ(testsupport::ReadFileBytes(out), std::vector<std::uint8_t>{7});
}

using ExportRun = std::function<ExportStatus(OutputFile&, const ExportProgress&)>;

// The exports that report their progress.
std::vector<ExportRun> ProgressingRuns(const std::vector<std::uint8_t>& bytes)
{
    return {
        [&](OutputFile& out, const ExportProgress& p) { return ExportWebPage(bytes.data(), bytes.size(), out, {}, p); },
        [&](OutputFile& out, const ExportProgress& p) { return ExportSweepVideo(bytes.data(), bytes.size(), out, {}, p); },
        [&](OutputFile& out, const ExportProgress& p) { return ExportProofSheet(bytes.data(), bytes.size(), out, {}, p); },
    };
}

// Each export's progress counts one step at a time up to its total, and
// reaches it: a bar that ends full.
TEST(ShareExport, ProgressEndsAtItsEnd)
{
    testsupport::TempDir dir;
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(WritePreview(dir, 4));
    const std::vector<ExportRun> runs = ProgressingRuns(bytes);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
        ExportProgress progress;
        progress.advance = [&](std::uint32_t done, std::uint32_t all) { steps.emplace_back(done, all); };
        const std::string target = dir.File("out" + std::to_string(r));
        {
            OutputFile out;
            ASSERT_TRUE(out.Open(target, {}, "export"));
            ASSERT_TRUE(runs[r](out, progress)) << r;
        }
        ASSERT_FALSE(steps.empty()) << r;
        const std::uint32_t total = steps.front().second;
        EXPECT_GT(total, 1u) << r;
        for (std::size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(steps[i], std::make_pair(static_cast<std::uint32_t>(i + 1), total)) << r << " step " << i;
        EXPECT_EQ(steps.back().first, total) << r;
        EXPECT_TRUE(std::filesystem::exists(target)) << r;
    }
}

// A stop asked for ends each export without a file; progress counts up to its total.
TEST(ShareExport, StoppedExportsWriteNothing)
{
    testsupport::TempDir dir;
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(WritePreview(dir, 4));
    const std::vector<ExportRun> runs = ProgressingRuns(bytes);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::string target = dir.File("out" + std::to_string(r));
        std::atomic<bool> stop{false};
        std::uint32_t last = 0, total = 0;
        ExportProgress progress;
        progress.stop = &stop;
        progress.advance = [&](std::uint32_t done, std::uint32_t all) {
            last = done;
            total = all;
            if (done == 2)
                stop = true;
        };
        {
            OutputFile out;
            ASSERT_TRUE(out.Open(target, {}, "export"));
            EXPECT_EQ(runs[r](out, progress).Code(), ExportErrc::Stopped) << r;
        }
        EXPECT_EQ(last, 2u) << r;
        EXPECT_GT(total, 2u) << r;
        EXPECT_FALSE(std::filesystem::exists(target)) << r;
    }
}

}  // namespace
