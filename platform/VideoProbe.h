#pragma once
// What a video holds, as the program and the video module both see it.
#include <cstddef>
#include <cstdint>
#include <vector>

// More frames than this in one video are refused: the list of their times
// is built before any frame is decoded.
inline constexpr std::size_t kMaxVideoFrames = 1000000;

// What a video holds, found without decoding a frame: its first video
// stream's size and every frame's presentation time, in order.
struct VideoProbe {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int stream = -1;
    double secondsPerTick = 0.0;     // the stream's time base
    std::vector<std::int64_t> times;  // presentation times in ticks, ascending
    double frameRate = 0.0;           // frames a second as the container declares; 0 when unknown
    // Degrees the video asks to be turned for showing (a phone held upright),
    // 0 to 359 clockwise; its frames are taken as stored.
    int rotation = 0;

    // Seconds of frame i from the first frame.
    double Seconds(std::size_t i) const { return static_cast<double>(times[i] - times.front()) * secondsPerTick; }
};
