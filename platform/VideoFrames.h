#pragma once
// Frames of a video file as images, through libavformat and libavcodec.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/VideoProbe.h"

// Opens the file and lists its video stream's frames. NotFound and
// NotRegularFile as for images; Unsupported for a file libavformat opens
// without a video stream it can decode; Corrupt for anything it cannot open.
ImageStatus ProbeVideo(const std::string& path, VideoProbe& probe);

// True when the name ends in an extension of a common video container (any
// case): what the viewer's chooser offers and a drop is taken as.
bool LooksLikeVideo(const std::string& path);
// The same extensions as a file dialog's filter words ("*.mp4 *.mkv ...").
std::string VideoFilePatterns();

class VideoPicture;

// A frame decoded and not yet in RGB (VideoFrameReader::Decode), made an
// image on whichever thread calls ToImage.
class DecodedVideoFrame {
public:
    DecodedVideoFrame();
    ~DecodedVideoFrame();
    DecodedVideoFrame(DecodedVideoFrame&&) noexcept;
    DecodedVideoFrame& operator=(DecodedVideoFrame&&) noexcept;

    // Once; the frame is given up.
    ImageStatus ToImage(Image& out);

private:
    friend class VideoFrameReader;
    std::unique_ptr<VideoPicture> picture_;
};

// Decodes frames of one video by presentation time, as 24-bit images. Each
// reader owns its demuxer and decoder (one thread, so that its memory stays
// small); frames asked for in increasing order are decoded in one pass,
// others after a seek to the key frame before them. Not thread-safe: one
// reader per thread.
class VideoFrameReader {
public:
    VideoFrameReader();
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // The frame shown at `time` (ticks of stream `stream`), or the first
    // one after it. Opens the file on first use.
    ImageStatus Read(const std::string& path, int stream, std::int64_t time, Image& out);
    // The same frame, decoded only.
    ImageStatus Decode(const std::string& path, int stream, std::int64_t time, DecodedVideoFrame& out);

private:
    ImageStatus Start();

    struct State;
    std::unique_ptr<State> state_;
};
