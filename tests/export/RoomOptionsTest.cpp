// The room export's options, checked without the viewer.
#include <gtest/gtest.h>

#include "export/RoomOptions.h"

namespace {

TEST(RoomOptions, SizesOutOfRangeAreRefusedWithTheRange)
{
    // The corners 64 x 64 and 7680 x 4320 are themselves accepted; 63, 7681 and 4321 miss by one
    // pixel in one dimension while the other stays in range, so each bound is tested alone.
    const struct {
        std::uint32_t width, height;
        bool fine;
    } cases[] = {
        {1920, 1080, true}, {64, 64, true},    {7680, 4320, true}, {63, 480, false},
        {640, 63, false},   {0, 0, false},     {7681, 480, false}, {640, 4321, false},
    };
    for (const auto& c : cases) {
        RoomOptions options;
        options.width = c.width;
        options.height = c.height;
        const std::string refused = CheckRoomOptions(options, false);
        EXPECT_EQ(refused.empty(), c.fine) << c.width << " x " << c.height << ": " << refused;
        if (!c.fine) {
            EXPECT_EQ(refused, "The size of the room must be from 64 x 64 to 7680 x 4320 pixels.");
        }
    }
}

TEST(RoomOptions, TheVideosTimingIsCheckedOnlyForTheVideo)
{
    RoomOptions options;
    // The same options go through both calls, so only the flag can turn acceptance, an empty
    // string, into a refusal.
    options.secondsOneWay = 0.0;
    EXPECT_TRUE(CheckRoomOptions(options, false).empty());
    EXPECT_FALSE(CheckRoomOptions(options, true).empty());
    // Without this the zero duration from above could cause the next refusal, hiding an unchecked
    // frame rate.
    options.secondsOneWay = 3.0;
    options.framesPerSecond = 0;
    EXPECT_FALSE(CheckRoomOptions(options, true).empty());
}

}  // namespace
