/*
 * Checks a room export's size, holopixel size and, for a video, timing, and returns the message of
 * the first check that fails.
 */
#include "export/RoomOptions.h"

#include "export/ExportVideo.h"

std::string CheckRoomOptions(const RoomOptions& options, bool video)
{
    if (options.width < kMinRoomSide || options.height < kMinRoomSide || options.width > kMaxRoomWidth ||
        options.height > kMaxRoomHeight)
        return "The size of the room must be from " + std::to_string(kMinRoomSide) + " x " +
               std::to_string(kMinRoomSide) + " to " + std::to_string(kMaxRoomWidth) + " x " +
               std::to_string(kMaxRoomHeight) + " pixels.";
    // Written as a negated comparison so that NaN is refused too.
    if (!(options.holopixelMm > 0.0f))
        return "The holopixel size must be larger than 0 mm.";
    if (!video)
        return {};
    // Only the timing is copied; the width stays 0, so the sweep video's width limit does not
    // apply.
    VideoOptions timing;
    timing.framesPerSecond = options.framesPerSecond;
    timing.secondsOneWay = options.secondsOneWay;
    return CheckVideoOptions(timing);
}
