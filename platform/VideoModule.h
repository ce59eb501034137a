#pragma once
// The video module (video.so): libavformat, libavcodec and libswscale
// behind the calls of VideoFrames.h and of the MP4 encoder, so that only a
// process that reads or writes a video loads them. Both sides are built
// together; the table's version guards against a module of another build.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ImageError.h"
#include "platform/Module.h"
#include "platform/VideoProbe.h"

inline constexpr ModuleInfo kVideoModule{"video", "video sets and MP4 exports", 3};

// How an image's sides are judged (ImageSizeAcceptable), handed in so that
// the module holds no code of the program's own.
using SizeCheck = bool (*)(std::uint64_t width, std::uint64_t height);

// A decoded frame not yet in RGB, so that the colour conversion can run on
// another thread than the decoder. `rgb` stays valid while the picture lives.
class VideoPicture {
public:
    virtual ~VideoPicture() = default;
    virtual ImageStatus Convert(SizeCheck acceptable, const std::uint8_t*& rgb, std::uint32_t& width,
                                std::uint32_t& height) = 0;
};

// One video's frames: VideoFrameReader's work. `rgb` stays valid until
// the next call.
class VideoDecoding {
public:
    virtual ~VideoDecoding() = default;
    virtual ImageStatus Read(const std::string& path, int stream, std::int64_t time, SizeCheck acceptable,
                             const std::uint8_t*& rgb, std::uint32_t& width, std::uint32_t& height) = 0;
    // The same frame, decoded only.
    virtual ImageStatus Decode(const std::string& path, int stream, std::int64_t time,
                               std::unique_ptr<VideoPicture>& picture) = 0;
};

enum class VideoEncodeErrc { None, BadOptions, OutOfMemory, Encoder, Write };
using VideoEncodeStatus = Status<VideoEncodeErrc>;

// Where the MP4 goes while it is made: written at offsets, and read back
// when the index is moved to the front at the end. Each returns 0 or an
// errno.
class VideoFileSink {
public:
    virtual ~VideoFileSink() = default;
    virtual int WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) = 0;
    virtual int ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& got) = 0;
};

// Mp4Encoder's work; the packets go to `sink` as they come, which must
// outlive the encoding.
class VideoEncoding {
public:
    virtual ~VideoEncoding() = default;
    virtual VideoEncodeStatus Open(std::uint32_t width, std::uint32_t height, int framesPerSecond,
                                   VideoFileSink& sink) = 0;
    virtual VideoEncodeStatus AddFrame(const std::uint8_t* rgb, std::size_t rowBytes) = 0;
    virtual VideoEncodeStatus Finish() = 0;
};

struct VideoModule {
    ModuleHeader header;
    ImageStatus (*probe)(const std::string& path, VideoProbe& probe, SizeCheck acceptable);
    std::unique_ptr<VideoDecoding> (*newDecoding)();
    std::unique_ptr<VideoEncoding> (*newEncoding)();
};

// The loaded module, or nullptr with the reason in `problem`.
const VideoModule* LoadVideoModule(std::string& problem);

// Inside the module (VideoFramesLibav.cpp, Mp4EncoderLibav.cpp).
std::unique_ptr<VideoEncoding> NewLibavEncoding();
