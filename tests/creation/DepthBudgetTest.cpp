// The depth budget on sets whose motion is known, its conversion to mm, and
// the capture check's reading of a slider's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "creation/DepthBudget.h"
#include "creation/SetSource.h"
#include "platform/Sinks.h"
#include "tests/support/MotionSet.h"
#include "tests/support/TestSupport.h"

namespace {

struct RangeCase {
    const char* name;
    double background;  // px per image, to the right
    double square;
    double shift;       // --shift
    double farPx;       // expected, signed as depth: in front positive
    double nearPx;
};

// A point moving right by v px per image, with the images shifted right by
// P per image, moves v + P: its depth is -(v + P).
const RangeCase kRangeCases[] = {
    {"whole", 1.0, -2.0, 0.0, -1.0, 2.0},
    {"fractional", 0.5, -1.25, 0.0, -0.5, 1.25},
    {"both behind", 1.5, 0.25, 0.0, -1.5, -0.25},
    {"shifted", 0.5, -1.25, 0.5, -1.0, 0.75},
    {"shifted back", 0.5, -1.25, -0.75, 0.25, 2.0},
};

bool Discover(const testsupport::TempDir& dir, double shift, ImageSetState& set)
{
    set.imageFolder = dir.Folder();
    set.source.shift = shift;
    testsupport::RecordingTextSink info;
    testsupport::RecordingImageSink preview;
    return DiscoverImageSet(set, info, preview) && set.imageProblem.empty();
}

TEST(DepthBudget, TheRangeOfAKnownMotionIsFoundWithinATenthOfAPixel)
{
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        testsupport::MotionScene scene;
        scene.background = c.background;
        scene.square = c.square;
        ASSERT_TRUE(testsupport::WriteMotionSet(dir.Folder(), scene, 24));
        ImageSetState set;
        ASSERT_TRUE(Discover(dir, c.shift, set));
        DepthRange range;
        std::string problem;
        ASSERT_TRUE(MeasureSetDepth(set, false, range, problem)) << problem;
        ASSERT_TRUE(range.measured);
        EXPECT_NEAR(range.farPx, c.farPx, 0.1);
        EXPECT_NEAR(range.nearPx, c.nearPx, 0.1);
        EXPECT_GT(range.measuredShare, 0.8);
        const double reach = std::max(std::fabs(c.farPx), std::fabs(c.nearPx));
        if (reach > 1.1) {
            EXPECT_GT(range.blurredShare, 0.1);
        } else if (reach < 0.9) {
            EXPECT_LT(range.blurredShare, 0.02);
        }

        // Unshifted, then centred: the ends blur alike.
        DepthRange unshifted;
        ASSERT_TRUE(MeasureSetDepth(set, true, unshifted, problem)) << problem;
        EXPECT_NEAR(unshifted.farPx, c.farPx + c.shift, 0.1);
        const double centred = CentredShift(unshifted, 0.0);
        ImageSetState again;
        ASSERT_TRUE(Discover(dir, centred, again));
        DepthRange after;
        ASSERT_TRUE(MeasureSetDepth(again, false, after, problem)) << problem;
        EXPECT_NEAR(after.farPx + after.nearPx, 0.0, 0.1);
        EXPECT_NEAR(after.nearPx - after.farPx, c.nearPx - c.farPx, 0.15);
    }
}

TEST(DepthBudget, AFlatSetIsUnmeasuredNotFlat)
{
    testsupport::TempDir dir;
    testsupport::MotionScene scene;
    scene.flat = true;
    ASSERT_TRUE(testsupport::WriteMotionSet(dir.Folder(), scene, 8));
    ImageSetState set;
    ASSERT_TRUE(Discover(dir, 0.0, set));
    DepthRange range;
    std::string problem;
    ASSERT_TRUE(MeasureSetDepth(set, false, range, problem)) << problem;
    EXPECT_FALSE(range.measured);
    EXPECT_EQ(range.farPx, 0.0);
    EXPECT_EQ(range.nearPx, 0.0);
    const std::string text = DepthReportText(range, 0.0, true, 240, 8);
    EXPECT_NE(text.find("Depth range: not measured"), std::string::npos) << text;
    EXPECT_EQ(text.find("mm"), std::string::npos) << text;
}

// A point d px per image off the surface, seen from the zone's distance L
// through a slot s of the zone: its image on the surface moves d x hp as
// the eye crosses s, so its depth is L d hp / (s + d hp).
TEST(DepthBudget, DepthInMmFollowsTheViewingZone)
{
    // 93 images of 1600: the zone is spanX + sweep = 5666.26 mm at 0.8 mm.
    const double slot = ImageSlotMm(1600, 0.8, 93);
    EXPECT_NEAR(slot * 93, 1279.2 + 4387.06, 0.05);
    EXPECT_NEAR(DepthMm(1.0, 0.8, slot), 6576.0 * 0.8 / (slot + 0.8), 1e-9);
    EXPECT_NEAR(DepthMm(1.0, 0.8, slot), 85.2, 0.1);
    EXPECT_NEAR(DepthMm(-1.0, 0.8, slot), -6576.0 * 0.8 / (slot - 0.8), 1e-9);
    EXPECT_LT(DepthMm(-1.0, 0.8, slot), -DepthMm(1.0, 0.8, slot));  // behind reaches further
    EXPECT_EQ(DepthMm(0.0, 0.8, slot), 0.0);
    // A stored view is every second of 1279 steps over the zone's T x 6576.
    EXPECT_NEAR(StoredViewSlotMm(), 2.0 * 0.93578357 * 6576.0 / 1279.0, 1e-4);

    DepthRange range;
    range.measured = true;
    range.farPx = -0.5;
    range.nearPx = 1.5;
    range.blurredShare = 0.25;
    range.measuredShare = 0.9;
    const std::string text = DepthReportText(range, 0.25, true, 1600, 93);
    // The set's report names a shift other than 0; the budget names 0.
    EXPECT_EQ(text.find("Key plane shift"), std::string::npos) << text;
    EXPECT_EQ(DepthReportText(range, 0.0, true, 1600, 93).rfind("Key plane shift: 0 px per image\n", 0), 0u);
    EXPECT_NE(text.find("Depth range: -0.50 to 1.50 px per image\n"), std::string::npos) << text;
    char line[128];
    std::snprintf(line, sizeof line, "   0.8mm pixel: depth %.1f / %.1f, blur 0.8 / 1.2\n", DepthMm(-0.5, 0.8, slot),
                  DepthMm(1.5, 0.8, slot));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("Beyond 1 px per image: 25 % of the measured picture (90 % measured)\n"), std::string::npos);
    EXPECT_NE(text.find("--shift=0.75"), std::string::npos) << text;
}

TEST(DepthBudget, TheCaptureCheckNamesTheFramesThatMoveOtherwise)
{
    const auto steps = [](std::vector<double> dx, double dy = 0.0) {
        std::vector<CaptureStep> s;
        for (const double v : dx)
            s.push_back({true, v, dy});
        return s;
    };
    std::vector<std::int32_t> frames;
    std::vector<double> seconds;
    for (int i = 0; i < 13; ++i) {
        frames.push_back(i + 1);
        seconds.push_back(i * 0.1);
    }
    struct Case {
        const char* name;
        std::vector<CaptureStep> steps;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"even", steps({-2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2}), ""},
        {"slow start", steps({-1, -1, -1, -1, -2, -2, -2, -2, -2, -2, -2, -2}),
         "Capture check: frames 1\u20135 move at half the speed of the rest: leave them out with --start 0.4.\n"},
        {"fast end", steps({-2, -2, -2, -2, -2, -2, -2, -2, -2, -4, -4, -4}),
         "Capture check: frames 10\u201313 move at twice the speed of the rest: leave them out with --end 0.95.\n"},
        {"jerk", steps({-2, -2, -2, -2, -2, -3, -2, -2, -2, -2, -2, -2}),
         "Capture check: frames 6\u20137 move at 1.50 times the speed of the rest: a jerk.\n"},
        {"drift", steps({-2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2}, 0.25),
         "Capture check: the picture drifts 3.0 px down from frame 1 to frame 13: --align takes it out.\n"},
        {"still", steps({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureCheckText(c.steps, frames, seconds), c.text) << c.name;
}

}  // namespace
