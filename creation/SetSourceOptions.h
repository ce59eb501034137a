#pragma once
// Where a set's images come from besides a folder of files, and what is done
// to them before the engines see them. Plain data: the image set holds one.
#include <cstdint>
#include <string>
#include <vector>

// A rectangle of every image kept before anything else, as ImageMagick's
// geometry WxH+X+Y writes it (x from the left, y from the top).
struct CropRect {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool Given() const { return width != 0 && height != 0; }
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// Which frames of a video become the images. Times in seconds from the first
// frame; a negative time is not given.
struct VideoPick {
    double start = -1.0;
    double end = -1.0;     // frames before this time
    std::int32_t frames = 0;  // this many, spread evenly; 0: not given
    std::int32_t every = 0;   // every K-th frame; 0: not given
};

// Seconds as "12.5", "1:30" or "1:02:03.5" (--start, --end and the dialog's
// fields alike).
bool ParseTimeSeconds(const std::string& text, double& seconds);

// Without --frames or --every a video gives at most this many images,
// spread evenly over its frames.
inline constexpr std::int32_t kMaxVideoImages = 1000;

struct SetSourceOptions {
    // A video file instead of a folder of images; its folder is the set's
    // imageFolder (where the channel-file engine works).
    std::string videoPath;
    VideoPick pick;

    CropRect crop;
    // Image i moves right by (i - middle) x shift pixels.
    double shift = 0.0;
    // --key: the x of one point in the first and in the last image; the
    // shift that keeps it still follows from them.
    bool keyGiven = false;
    double keyFirst = 0.0;
    double keyLast = 0.0;
    // Measure and remove the images' vertical drift.
    bool align = false;

    bool IsVideo() const { return !videoPath.empty(); }
    bool Transforms() const { return crop.Given() || shift != 0.0 || keyGiven || align; }
    bool Active() const { return IsVideo() || Transforms(); }
};

// What discovery found out for a set with a source that is active: how each
// image is taken.
struct SetSourcePlan {
    // Video: the stream and the times of the frames picked, one per image.
    int stream = -1;
    std::vector<std::int64_t> frameTimes;
    std::vector<std::int32_t> frameNumbers;  // each picked frame's number in the video, from 1
    std::int32_t videoFrames = 0;  // frames the video holds
    double frameRate = 0.0;
    int rotation = 0;  // degrees clockwise the video asks to be shown turned; not applied
    std::vector<double> frameSeconds;  // seconds of each picked frame

    // Size of the images (or frames) as read.
    std::uint32_t sourceWidth = 0;
    std::uint32_t sourceHeight = 0;
    // Every image: the shift used, in pixels per image.
    double shift = 0.0;
    // Rows each image's content sits below image 1's (--align), one per image.
    std::vector<std::int32_t> rowOffsets;
    // The area kept, in the cropped image's pixels: output x = u samples
    // x = left + u - shift of image i; output row v takes row top + v +
    // rowOffsets[i].
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;   // the size the engines see
    std::uint32_t height = 0;
};
