// The room export's options and the camera path of its video.
#include <gtest/gtest.h>

#include "viewer/RoomExport.h"

namespace {

TEST(RoomOptions, SizesOutOfRangeAreRefusedWithTheRange)
{
    // Both ends of the range are allowed: 64 x 64 and 7680 x 4320 pass, while one pixel beyond in
    // either direction, such as 63 or 7681, is refused.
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
        // An empty string means accepted. The second argument asks for the video's timing to be
        // checked too.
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
    options.secondsOneWay = 0.0;
    EXPECT_TRUE(CheckRoomOptions(options, false).empty());
    EXPECT_FALSE(CheckRoomOptions(options, true).empty());
    // Puts the first value right, so that only the zero frame rate can cause the refusal.
    options.secondsOneWay = 3.0;
    options.framesPerSecond = 0;
    EXPECT_FALSE(CheckRoomOptions(options, true).empty());
}

TEST(RoomOptions, TheCameraGoesEndToEndAndBackWithoutRepeatingAnEnd)
{
    RoomOptions options;
    options.framesPerSecond = 10;
    options.secondsOneWay = 0.5;  // 5 steps each way
    const std::vector<float> x = RoomSweepPositions(-0.4f, 0.6f, options);
    // 10 frames a second for 0.5 s gives 5 steps each way, 10 positions in all: index 0 is the
    // start, 5 the far end, and the return stops one step before the start.
    ASSERT_EQ(x.size(), 10u);
    EXPECT_FLOAT_EQ(x[0], -0.4f);
    EXPECT_FLOAT_EQ(x[5], 0.6f);
    for (std::size_t i = 1; i < x.size(); ++i)
        EXPECT_NE(x[i], x[i - 1]) << i;
    EXPECT_FLOAT_EQ(x[9], x[1]);  // the loop closes on the first frame
}

}  // namespace
