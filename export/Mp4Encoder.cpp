#include "export/Mp4Encoder.h"

#include "platform/VideoModule.h"
#include "platform/OutputFile.h"

namespace {

ExportStatus FromModule(const VideoEncodeStatus& status)
{
    switch (status.Code()) {
    case VideoEncodeErrc::None: return {};
    case VideoEncodeErrc::BadOptions: return ExportErrc::BadOptions;
    case VideoEncodeErrc::OutOfMemory: return ExportErrc::OutOfMemory;
    case VideoEncodeErrc::Encoder: break;
    }
    return ExportErrc::Encoder;
}

}  // namespace

// The encoder itself is the video module's.
struct Mp4Encoder::State {
    std::unique_ptr<VideoEncoding> encoding;
};

Mp4Encoder::Mp4Encoder() = default;
Mp4Encoder::~Mp4Encoder() = default;

ExportStatus Mp4Encoder::Open(std::uint32_t width, std::uint32_t height, int framesPerSecond)
{
    std::string problem;
    const VideoModule* video = LoadVideoModule(problem);
    if (video == nullptr)
        return ExportErrc::NoModule;
    state_ = std::make_unique<State>();
    state_->encoding = video->newEncoding();
    return FromModule(state_->encoding->Open(width, height, framesPerSecond));
}

ExportStatus Mp4Encoder::AddFrame(const std::uint8_t* rgb, std::size_t rowBytes)
{
    if (!state_)
        return ExportErrc::Encoder;
    return FromModule(state_->encoding->AddFrame(rgb, rowBytes));
}

ExportStatus Mp4Encoder::Finish(OutputFile& out)
{
    if (!state_)
        return ExportErrc::Encoder;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    if (const ExportStatus finished = FromModule(state_->encoding->Finish(bytes, size)); !finished)
        return finished;
    if (!out.Write(bytes, size))
        return ExportErrc::Write;
    return {};
}
