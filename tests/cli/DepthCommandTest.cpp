// --depth, --key auto and the capture check as the terminal shows them, on
// sets made here with known motion, and the preview file made of one.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/Options.h"
#include "platform/Image.h"
#include "tests/support/MotionSet.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Output {
    int status = -1;
    std::string out;  // standard output and error together
};

std::string Quoted(const std::string& s)
{
    std::string q = "'";
    q.append(s).append("'");
    return q;
}

// marnox-create with `args`, in an environment with `env` ("NAME=value") added.
Output Marnox(const std::vector<std::string>& args, const std::string& env = {})
{
    std::string command;
    if (!env.empty())
        command.append("env ").append(Quoted(env)).append(" ");
    command.append(Quoted(MARNOX_CREATE_PATH));
    for (const std::string& a : args)
        command.append(" ").append(Quoted(a));
    command += " 2>&1";
    const testsupport::ShellResult shell = testsupport::RunShell(command);
    Output r;
    r.status = shell.status;
    r.out = shell.out;
    return r;
}

// The two numbers of the line that starts with `head`: "A to B" or "A / B".
bool Pair(const std::string& text, const std::string& head, const char* format, double& a, double& b)
{
    const std::size_t at = text.find(head);
    return at != std::string::npos && std::sscanf(text.c_str() + at + head.size(), format, &a, &b) == 2;
}

// The shift the output names ("Key plane shift: P px per image"), or NaN.
double ShiftOf(const std::string& text)
{
    const std::size_t at = text.find("Key plane shift: ");
    double shift = 0;
    if (at == std::string::npos || std::sscanf(text.c_str() + at + 17, "%lf px per image", &shift) != 1)
        return NAN;
    return shift;
}

class DepthCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        set = dir.Folder() + "set/";
        fs::create_directory(set);
        testsupport::MotionScene scene;
        scene.background = 0.5;  // behind: -0.5 px per image
        scene.square = -1.25;    // in front: 1.25
        ASSERT_TRUE(testsupport::WriteMotionSet(set, scene, 24));
    }
    testsupport::TempDir dir;
    std::string set;
};

TEST_F(DepthCommand, TheRangeOfASetAfterItsShift)
{
    struct Case {
        std::vector<std::string> options;
        double shift;  // the report's
        double farPx, nearPx;
    };
    const Case cases[] = {
        {{}, 0.0, -0.5, 1.25},
        {{"--shift", "0.5"}, 0.5, -1.0, 0.75},
        {{"--key", "auto"}, 0.375, -0.875, 0.875},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--depth", set};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Output r = Marnox(args);
        SCOPED_TRACE(r.out);
        ASSERT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Image number: 24\n"), std::string::npos);
        EXPECT_NEAR(ShiftOf(r.out), c.shift, 0.05);
        EXPECT_EQ(r.out.find("Key plane shift: "), r.out.rfind("Key plane shift: "));
        double farPx = 0, nearPx = 0;
        ASSERT_TRUE(Pair(r.out, "Depth range: ", "%lf to %lf", farPx, nearPx));
        EXPECT_NEAR(farPx, c.farPx, 0.1);
        EXPECT_NEAR(nearPx, c.nearPx, 0.1);
        EXPECT_NE(r.out.find("Verdict: "), std::string::npos);
    }
    // The shift --key auto finds is the one a run uses and --report names.
    const Output report = Marnox({"--report", set, "--key", "auto"});
    EXPECT_EQ(report.status, 0);
    EXPECT_NEAR(ShiftOf(report.out), 0.375, 0.05) << report.out;
    const Output conflict = Marnox({set, "--key", "auto", "--shift", "1"});
    EXPECT_EQ(conflict.status, 2);
}

// The same scene's preview: the range between stored views, in mm within
// a tenth of what the set's images give.
TEST_F(DepthCommand, APreviewFileGivesTheSameDepthInMm)
{
    const std::string preview = dir.File("set.trv");
    ASSERT_EQ(Marnox({"-q", set, "-o", preview}).status, 0);
    const Output images = Marnox({"--depth", set});
    const Output views = Marnox({"--depth", preview});
    ASSERT_EQ(views.status, 0) << views.out;
    EXPECT_NE(views.out.find("px per view step"), std::string::npos) << views.out;
    EXPECT_NE(views.out.find("a preview does not hold its image count"), std::string::npos) << views.out;
    EXPECT_EQ(views.out.find(", blur "), std::string::npos) << views.out;
    EXPECT_EQ(views.out.find("Key plane shift"), std::string::npos) << views.out;
    for (const char* hp : {"   0.5mm pixel: depth ", "   0.8mm pixel: depth ", "   1.6mm pixel: depth "}) {
        double farSet = 0, nearSet = 0, farViews = 0, nearViews = 0;
        ASSERT_TRUE(Pair(images.out, hp, "%lf / %lf", farSet, nearSet)) << images.out;
        ASSERT_TRUE(Pair(views.out, hp, "%lf / %lf", farViews, nearViews)) << views.out;
        EXPECT_LT(farSet, 0);
        EXPECT_GT(nearSet, 0);
        EXPECT_NEAR(farViews, farSet, std::fabs(farSet) * 0.1) << hp;
        EXPECT_NEAR(nearViews, nearSet, nearSet * 0.1) << hp;
    }
}

TEST_F(DepthCommand, AFlatSetTellsNoDepth)
{
    const std::string flat = dir.Folder() + "flat/";
    fs::create_directory(flat);
    testsupport::MotionScene scene;
    scene.flat = true;
    ASSERT_TRUE(testsupport::WriteMotionSet(flat, scene, 6));
    const Output r = Marnox({"--depth", flat});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Depth range: not measured"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Depth and blur"), std::string::npos) << r.out;
    const Output automatic = Marnox({"--report", flat, "--key", "auto"});
    EXPECT_EQ(automatic.status, 1);
    EXPECT_NE(automatic.out.find("--key auto: the images have too little detail"), std::string::npos) << automatic.out;
}

// The map: the square in front red, the background behind blue, what is
// sharp as it is; the legend below the picture.
TEST_F(DepthCommand, TheDepthMapColoursWhatBlurs)
{
    struct Case {
        const char* shift;
        bool squareTinted, backgroundTinted;  // in front (red) and behind (blue)
        const char* frontText;
    };
    // Unshifted the square is 1.25 px per image in front, the background
    // 0.5 behind; shifted by 1 the square is 0.25 in front, the background
    // 1.5 behind.
    const Case cases[] = {{"0", true, false, "in front: blur to 1.0 mm"}, {"1", false, true, "in front: blur to 0.8 mm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        const std::string map = dir.File(std::string("map") + c.shift + ".png");
        const Output r = Marnox({"--export-depth", set, map, "--shift", c.shift});
        ASSERT_EQ(r.status, 0) << r.out;
        Image image;
        ASSERT_TRUE(image.Load(map, ImageFormat::PNG));
        ASSERT_EQ(image.Width(), c.shift[0] == '0' ? 240u : 240u - 23u);
        ASSERT_GT(image.Height(), 140u);
        // From the top: the picture, then the legend.
        const auto at = [&](std::uint32_t x, std::uint32_t y) { return image.GetPixelColor(x, image.Height() - 1 - y); };
        const RgbColor square = at(image.Width() * 45 / 100, 70);
        const RgbColor background = at(8, 12);
        EXPECT_EQ(square.red > square.blue + 40, c.squareTinted);
        EXPECT_EQ(background.blue > background.red + 40, c.backgroundTinted);
        EXPECT_LT(std::abs(square.red - square.green), c.squareTinted ? 255 : 8);
        EXPECT_LT(std::abs(background.red - background.green), c.backgroundTinted ? 255 : 8);
    }
    // Never over the set it reads, nor over a file without --force.
    EXPECT_EQ(Marnox({"--export-depth", set, set + "view01.png", "--force"}).status, 1);
    EXPECT_EQ(Marnox({"--export-depth", set, dir.File("map0.png")}).status, 1);
    EXPECT_EQ(Marnox({"--export-depth", set, dir.File("x.png"), "--grid", "2x2"}).status, 2);
}

// The map of a preview: coloured by the depth in mm (its image count, which
// the blur needs, is unknown), the legend saying so; the sheet's caption
// gives the range only with --depth.
TEST_F(DepthCommand, APreviewsMapAndSheetGiveItsDepth)
{
    const std::string preview = dir.File("set.trv");
    ASSERT_EQ(Marnox({"-q", set, "-o", preview}).status, 0);
    const std::string map = dir.File("preview-map.png");
    const Output r = Marnox({"--export-depth", preview, map});
    ASSERT_EQ(r.status, 0) << r.out;
    Image image;
    ASSERT_TRUE(image.Load(map, ImageFormat::PNG));
    const auto at = [&](double fx, double fy) {
        return image.GetPixelColor(static_cast<std::uint32_t>(image.Width() * fx),
                                   image.Height() - 1 - static_cast<std::uint32_t>(image.Width() * 140 / 240 * fy));
    };
    // The square stands in front, the background behind; neither on the
    // surface.
    const RgbColor square = at(0.45, 0.5);
    const RgbColor background = at(0.05, 0.1);
    EXPECT_GT(square.red, square.blue + 40);
    EXPECT_GT(background.blue, background.red + 40);
    EXPECT_EQ(r.out, "");
    // Never over the preview it reads.
    EXPECT_EQ(Marnox({"--export-depth", preview, preview, "--force"}).status, 1);

    const std::string plain = dir.File("sheet.png"), deep = dir.File("deep.png");
    ASSERT_EQ(Marnox({"--export-sheet", preview, plain, "--grid", "2x2", "--width", "120"}).status, 0);
    const Output sheet = Marnox({"--export-sheet", preview, deep, "--depth", "--grid", "2x2", "--width", "120"});
    ASSERT_EQ(sheet.status, 0) << sheet.out;
    Image a, b;
    ASSERT_TRUE(a.Load(plain, ImageFormat::PNG));
    ASSERT_TRUE(b.Load(deep, ImageFormat::PNG));
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_GT(b.Height(), a.Height());
    // Either order; --depth applies to no other export.
    EXPECT_EQ(Marnox({"--depth", "--export-sheet", preview, dir.File("deep2.png")}).status, 0);
    EXPECT_EQ(Marnox({"--export-view", preview, dir.File("v.png"), "--depth"}).status, 2);
}

// Without the depth module the budget is a clear error; the report and
// the run need no module.
TEST_F(DepthCommand, AMissingModuleIsAClearError)
{
    const std::string none = dir.Folder() + "no-modules";
    fs::create_directory(none);
    const Output r = Marnox({"--depth", set}, "MARNOX_MODULE_DIR=" + none);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("marnox-create: cannot measure the depth: cannot load the depth module " + none +
                         "/depth.so, which depth budgets and capture checks need: "),
              std::string::npos)
        << r.out;
    const Output automatic = Marnox({"-q", set, "--key", "auto", "-o", dir.File("auto.trv")}, "MARNOX_MODULE_DIR=" + none);
    EXPECT_EQ(automatic.status, 1);
    EXPECT_NE(automatic.out.find("marnox-create: --key auto: cannot measure the depth: cannot load the depth module"),
              std::string::npos)
        << automatic.out;
    EXPECT_FALSE(fs::exists(dir.File("auto.trv")));
    const std::string preview = dir.File("plain.trv");
    ASSERT_EQ(Marnox({"-q", set, "-o", preview}, "MARNOX_MODULE_DIR=" + none).status, 0);
    // A sheet measures only with --depth.
    const Output sheet = Marnox({"--export-sheet", preview, dir.File("deep.png"), "--depth"}, "MARNOX_MODULE_DIR=" + none);
    EXPECT_EQ(sheet.status, 1);
    EXPECT_NE(sheet.out.find("marnox-create: cannot measure the depth: cannot load the depth module"), std::string::npos)
        << sheet.out;
    EXPECT_FALSE(fs::exists(dir.File("deep.png")));
    EXPECT_EQ(Marnox({"--export-sheet", preview, dir.File("sheet.png")}, "MARNOX_MODULE_DIR=" + none).status, 0);
    EXPECT_EQ(Marnox({"--report", set}, "MARNOX_MODULE_DIR=" + none).status, 0);
}

// A slider that starts at half speed, filmed at 10 frames a second.
TEST_F(DepthCommand, AVideoThatStartsSlowIsFlagged)
{
    const std::string frames = dir.Folder() + "frames/";
    fs::create_directory(frames);
    testsupport::MotionScene scene;
    scene.background = -2.0;
    scene.square = -3.0;
    for (int n = 0; n < 24; ++n) {
        // Frames 1-9 at half speed, then the full speed.
        const double steps = n <= 8 ? n * 0.5 : 4.0 + (n - 8);
        char name[32];
        std::snprintf(name, sizeof name, "f%02d.png", n + 1);
        ASSERT_TRUE(testsupport::MotionImage(scene, steps).Save(frames + name, ImageFormat::PNG));
    }
    const std::string video = dir.File("slider.mkv");
    const std::string command = "ffmpeg -nostdin -loglevel error -framerate 10 -i " + Quoted(frames + "f%02d.png") +
                                " -c:v ffv1 -pix_fmt gray " + Quoted(video);
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Output r = Marnox({"--report", video});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Capture check: frames 1\u20139 move at half the speed of the rest: leave them out with "
                         "--start 0.8.\n"),
              std::string::npos)
        << r.out;
    // Left out, the rest moves evenly.
    const Output rest = Marnox({"--report", video, "--start", "0.8"});
    EXPECT_EQ(rest.status, 0);
    EXPECT_EQ(rest.out.find("Capture check"), std::string::npos) << rest.out;
    // A folder set has no capture check.
    EXPECT_EQ(Marnox({"--report", frames}).out.find("Capture check"), std::string::npos);
}

}  // namespace
