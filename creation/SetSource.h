#pragma once
// The discovery of an image set, and image i of a set as pixels, the one
// place both engines and discovery take it from: a file of the folder or a
// frame of a video, then the crop, the key-plane shift and the vertical
// alignment. A folder set without any of these is read exactly as the file
// decoder gives it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "creation/ImageSet.h"
#include "platform/Image.h"
#include "platform/ImageRows.h"
#include "platform/VideoFrames.h"

class TextSink;
class ImageSink;

// Finds the image set in state.imageFolder. On success sets the format, the
// count, widthMm and heightMm, reads every image's header (imageProblem says
// which image is unreadable or of another size), hands the middle image to
// `preview` and writes the report to `info`; returns true. Without any image
// writes the not-found text to `info` and returns false, leaving the count
// and sizes alone.
bool DiscoverImageSet(ImageSetState& state, TextSink& info, ImageSink& preview);

// Discovery of a video set (state.source.videoPath): probes the video,
// picks the frames, then plans the transforms as FinishSourceDiscovery does.
// False, with the reason in `info`, when the video cannot be read or no
// frame is picked.
bool DiscoverVideoSet(ImageSetState& state, TextSink& info, ImageSink& preview);

// The end of discovery for a set whose source is active, once its count and
// the images' size are known: plans the crop, shift and alignment (reading
// every image to align them), hands the middle image as the engines will
// see it to `preview`, sets the hologram's size and writes the report.
// A crop or shift that leaves nothing becomes the set's imageProblem.
bool FinishSourceDiscovery(ImageSetState& state, TextSink& info, ImageSink& preview);

// The frames of a video a pick takes, by number from 0, from each frame's
// time in seconds. `spread` tells that the video held more frames than a set
// takes without --frames or --every, and they were spread evenly.
std::vector<std::int32_t> PickVideoFrames(const std::vector<double>& seconds, const VideoPick& pick, bool& spread);

// The offsets --align found, for the report: "Vertical offsets, px: 0 1 ..."
// (rows each image's content sat below image 1's).
std::string RowOffsetsText(const ImageSetState& set);

// The shift of image b (from 0) of `count`, in pixels.
double ImageShift(double perImage, std::int32_t b, std::int32_t count);
// The shift per image that keeps still a point at x `first` in the first
// image and `last` in the last one.
double KeyShift(double first, double last, std::int32_t count);

// Rows by which each image's content sits below the previous image's, found
// on row profiles of luminance: for each neighbour pair the offset (within
// a quarter of the height) whose profiles' slopes differ least. `profiles`
// hold one value per row, every profile as long as the first.
std::vector<std::int32_t> MeasureRowDrift(const std::vector<std::vector<double>>& profiles);
// An image's mean luminance per row, top row first.
std::vector<double> RowProfile(const Image& image);

// A video set's frames for the threads of one run, decoded once and in
// frame order by one decoder: a thread that asks for a frame ahead of it
// decodes those before it as well and leaves them here for the threads that
// asked for them, at most `ahead` of them. Each thread turns its frames into
// RGB itself. Thread-safe.
class SharedVideoFrames {
public:
    SharedVideoFrames(const ImageSetState& set, std::size_t ahead);

    // Frame `frame` of the plan; false when it is behind the decoder and
    // not held (asked for again, or out of order): the caller reads it itself.
    bool Take(std::size_t frame, DecodedVideoFrame& out, ImageStatus& status);

private:
    const ImageSetState& set_;
    const std::size_t ahead_;
    std::mutex mutex_;
    VideoFrameReader reader_;
    std::size_t next_ = 0;  // the first frame not yet decoded
    std::map<std::size_t, std::pair<ImageStatus, DecodedVideoFrame>> held_;
};

// Reads images of one set. One reader per thread: it keeps the file's
// bytes, the video's decoder and the picture in work from image to image.
// With `shared`, a video's frames come from there where they can.
class SetImageReader {
public:
    explicit SetImageReader(const ImageSetState& set, SharedVideoFrames* shared = nullptr);

    // Image b (from 0, in set order) as the engines take it, rows handed to
    // `sink` top row first. Fails as a load of the image would.
    ImageStatus ReadRows(std::int32_t b, ImageRowSink& sink);
    // The same picture whole.
    ImageStatus Read(std::int32_t b, Image& out);
    // Image b as read, before any crop, shift or alignment.
    ImageStatus ReadSource(std::int32_t b, Image& out);

private:
    const ImageSetState& set_;
    SharedVideoFrames* const shared_;
    std::vector<std::uint8_t> fileBytes_;
    VideoFrameReader video_;
    Image source_;
    Image done_;
};

// Bytes a reader holds beyond the file decoder's own for a set whose source
// is active: the picture as read, the picture made and a video decoder.
std::uint64_t SetReaderMemory(const ImageSetState& set);
