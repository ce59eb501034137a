// The camera path of the room export's video.
#include <gtest/gtest.h>

#include "viewer/RoomExport.h"

namespace {

TEST(RoomOptions, TheCameraGoesEndToEndAndBackWithoutRepeatingAnEnd)
{
    RoomOptions options;
    options.framesPerSecond = 10;
    options.secondsOneWay = 0.5;  // 5 steps each way
    const std::vector<float> x = RoomSweepPositions(-0.4f, 0.6f, options);
    ASSERT_EQ(x.size(), 10u);
    EXPECT_FLOAT_EQ(x[0], -0.4f);
    EXPECT_FLOAT_EQ(x[5], 0.6f);
    for (std::size_t i = 1; i < x.size(); ++i)
        EXPECT_NE(x[i], x[i - 1]) << i;
    EXPECT_FLOAT_EQ(x[9], x[1]);  // the loop closes on the first frame
}

}  // namespace
