/*
 * Reaches the video decoder through a module loaded at run time and turns its frames into images,
 * reporting NoModule when loading fails. Read fills an Image in one step, while Decode leaves a
 * picture in a DecodedVideoFrame whose ToImage converts it later. One extension list serves both
 * the file name check and the dialog patterns.
 */
#include "platform/VideoFrames.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "platform/VideoModule.h"

namespace {

constexpr const char* kVideoExtensions[] = {"mp4", "m4v", "mov", "mkv", "webm", "avi", "mpg", "mpeg", "ts", "mts", "m2ts", "wmv", "flv", "ogv", "3gp", "nut"};

}  // namespace

const VideoModule* LoadVideoModule(std::string& problem)
{
    return static_cast<const VideoModule*>(LoadModule(kVideoModule, problem));
}

bool LooksLikeVideo(const std::string& path)
{
    const auto dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a folder, as in "a.mp4/clip", so the
    // name has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string ext = path.substr(dot + 1);
    // Through unsigned char, because tolower is undefined for negative values other than EOF.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(kVideoExtensions), std::end(kVideoExtensions),
                       [&](const char* e) { return ext == e; });
}

std::string VideoFilePatterns()
{
    std::string text;
    for (const char* e : kVideoExtensions)
        text += (text.empty() ? "*." : " *.") + std::string(e);
    return text;
}

ImageStatus ProbeVideo(const std::string& path, VideoProbe& probe)
{
    probe = VideoProbe{};
    std::string problem;
    const VideoModule* video = LoadVideoModule(problem);
    if (video == nullptr)
        return ImageErrc::NoModule;
    return video->probe(path, probe, ImageSizeAcceptable);
}

// Defaulted here and not in the header, where VideoPicture is only declared and unique_ptr could
// not delete it.
DecodedVideoFrame::DecodedVideoFrame() = default;
DecodedVideoFrame::~DecodedVideoFrame() = default;
DecodedVideoFrame::DecodedVideoFrame(DecodedVideoFrame&&) noexcept = default;
DecodedVideoFrame& DecodedVideoFrame::operator=(DecodedVideoFrame&&) noexcept = default;

ImageStatus DecodedVideoFrame::ToImage(Image& out)
{
    out.Destroy();
    if (!picture_)
        return ImageErrc::NotFound;
    const std::uint8_t* rgb = nullptr;
    std::uint32_t width = 0, height = 0;
    const ImageStatus converted = picture_->Convert(ImageSizeAcceptable, rgb, width, height);
    const ImageStatus made = converted ? out.AdoptTopDown(width, height, rgb) : converted;
    // Released only after AdoptTopDown has used the pixels, and on failure too, so a second call
    // returns NotFound.
    picture_.reset();
    return made;
}

struct VideoFrameReader::State {
    std::unique_ptr<VideoDecoding> decoding;
};

VideoFrameReader::VideoFrameReader() = default;
VideoFrameReader::~VideoFrameReader() = default;

ImageStatus VideoFrameReader::Start()
{
    if (state_)
        return {};
    std::string problem;
    const VideoModule* video = LoadVideoModule(problem);
    if (video == nullptr)
        return ImageErrc::NoModule;
    try {
        auto s = std::make_unique<State>();
        s->decoding = video->newDecoding();
        // Set only once the decoding exists, so a failed start leaves state_ empty and the next
        // call tries again.
        state_ = std::move(s);
    } catch (const std::bad_alloc&) {
        return ImageErrc::OutOfMemory;
    }
    return {};
}

ImageStatus VideoFrameReader::Read(const std::string& path, int stream, std::int64_t time, Image& out)
{
    out.Destroy();
    if (const ImageStatus started = Start(); !started)
        return started;
    const std::uint8_t* rgb = nullptr;
    std::uint32_t width = 0, height = 0;
    if (const ImageStatus read = state_->decoding->Read(path, stream, time, ImageSizeAcceptable, rgb, width, height);
        !read)
        return read;
    return out.AdoptTopDown(width, height, rgb);
}

ImageStatus VideoFrameReader::Decode(const std::string& path, int stream, std::int64_t time, DecodedVideoFrame& out)
{
    // Dropped before anything can fail, so that an error never leaves an earlier frame in out.
    out.picture_.reset();
    if (const ImageStatus started = Start(); !started)
        return started;
    return state_->decoding->Decode(path, stream, time, out.picture_);
}
