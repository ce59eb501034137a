/*
 * Passes RGB frames to the encoding that the video module supplies and turns its statuses into
 * ExportStatus. Open loads the module and creates the State, which ties the encoding to a sink
 * over the caller's output; AddFrame and Finish then forward to that encoding. File errors take
 * two ways: back to the encoder as a number, and onto the output itself.
 */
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
    // Shares the return below with any code the switch does not list.
    case VideoEncodeErrc::Encoder: break;
    case VideoEncodeErrc::Write: return ExportErrc::Write;
    }
    return ExportErrc::Encoder;
}

// The guarded output as the encoder's sink; its first failure is recorded
// on the output, so that Error() names it.
class OutputSink final : public VideoFileSink {
public:
    explicit OutputSink(OutputFile& out) : out_(out) {}
    int WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override
    {
        return Record(out_.WriteAt(offset, data, size), "write");
    }
    int ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& got) override
    {
        return Record(out_.ReadAt(offset, data, size, got), "read");
    }

private:
    int Record(int error, const char* verb)
    {
        // Later failures leave the first record in place, but their error still goes back to the
        // encoder.
        if (error != 0 && !failed_) {
            failed_ = true;
            static_cast<void>(out_.Fail(OutputErrc::Write, verb, error));
        }
        return error;
    }
    OutputFile& out_;
    bool failed_ = false;
};

}  // namespace

// The encoder itself is the video module's.
struct Mp4Encoder::State {
    explicit State(OutputFile& out) : sink(out) {}
    // Declared before the encoding so that it is destroyed after it: the encoding is given a
    // reference to this sink.
    OutputSink sink;
    std::unique_ptr<VideoEncoding> encoding;
};

// Defined here, where State is complete, because the unique_ptr must be able to delete it.
Mp4Encoder::Mp4Encoder() = default;
Mp4Encoder::~Mp4Encoder() = default;

ExportStatus Mp4Encoder::Open(std::uint32_t width, std::uint32_t height, int framesPerSecond, OutputFile& out)
{
    std::string problem;
    const VideoModule* video = LoadVideoModule(problem);
    if (video == nullptr)
        return ExportErrc::NoModule;
    state_ = std::make_unique<State>(out);
    state_->encoding = video->newEncoding();
    return FromModule(state_->encoding->Open(width, height, framesPerSecond, state_->sink));
}

ExportStatus Mp4Encoder::AddFrame(const std::uint8_t* rgb, std::size_t rowBytes)
{
    // There is no State until an Open has found the module.
    if (!state_)
        return ExportErrc::Encoder;
    return FromModule(state_->encoding->AddFrame(rgb, rowBytes));
}

ExportStatus Mp4Encoder::Finish()
{
    if (!state_)
        return ExportErrc::Encoder;
    return FromModule(state_->encoding->Finish());
}
