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

inline constexpr ModuleSpec kVideoModule{"video", "video sets and MP4 exports", 2};

// How an image's sides are judged (ImageSizeAcceptable), handed in so that
// the module holds no code of the program's own.
using SizeCheck = bool (*)(std::uint64_t width, std::uint64_t height);

// One video's frames: VideoFrameReader's work. `rgb` stays valid until
// the next call.
class VideoDecoding {
public:
    virtual ~VideoDecoding() = default;
    virtual ImageStatus Read(const std::string& path, int stream, std::int64_t time, SizeCheck acceptable,
                             const std::uint8_t*& rgb, std::uint32_t& width, std::uint32_t& height) = 0;
};

enum class VideoEncodeErrc { None, BadOptions, OutOfMemory, Encoder };
using VideoEncodeStatus = Status<VideoEncodeErrc>;

// Mp4Encoder's work; Finish hands out the whole MP4, valid while the
// encoder lives.
class VideoEncoding {
public:
    virtual ~VideoEncoding() = default;
    virtual VideoEncodeStatus Open(std::uint32_t width, std::uint32_t height, int framesPerSecond) = 0;
    virtual VideoEncodeStatus AddFrame(const std::uint8_t* rgb, std::size_t rowBytes) = 0;
    virtual VideoEncodeStatus Finish(const std::uint8_t*& bytes, std::size_t& size) = 0;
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
