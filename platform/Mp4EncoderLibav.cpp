// The video module's side of Mp4Encoder: H.264 in MP4 through libav.
#include "platform/VideoModule.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// The largest side taken: H.264 level 6.2 stops at 8192 x 4320 anyway.
constexpr std::uint32_t kMaxSide = 8192;

// The MP4 goes to the sink as it is made; faststart moves the index to the
// front by reading the written stream back, so the sink is read as well.
struct StreamFile {
    // Borrowed from the caller of Open; it has to stay alive until Finish has returned.
    VideoFileSink* sink = nullptr;
    std::uint64_t position = 0;
    std::uint64_t size = 0;  // the end of what is written
    // Kept because libav hands back only its own codes; State::Failed reports this one in
    // preference.
    int error = 0;           // the sink's first failure
};

// A reader of the stream with a position of its own: the muxer reopens its
// output for reading when it moves the index to the front.
struct StreamReader {
    StreamFile* file = nullptr;
    std::uint64_t position = 0;
};

int ReadPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto& reader = *static_cast<StreamReader*>(opaque);
    StreamFile& file = *reader.file;
    if (reader.position >= file.size)
        return AVERROR_EOF;
    // Cut to what has been written: with size 1000 and the reader at 900, a request for 65536
    // bytes asks the sink for 100.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                                          file.size - reader.position));
    std::size_t got = 0;
    if (const int error = file.sink->ReadAt(reader.position, buffer, n, got); error != 0) {
        file.error = file.error != 0 ? file.error : error;
        return AVERROR(error);
    }
    // A read callback of libavformat must not return 0, so an empty read is reported as the end of
    // the stream.
    if (got == 0)
        return AVERROR_EOF;
    reader.position += got;
    return static_cast<int>(got);
}

// Shared by the writer and the readers, each passing its own position. A refused seek leaves the
// position alone: from 100, SEEK_CUR with -150 gives -50 and EINVAL. A target past the end is
// accepted; a reader there gets the end of the stream from ReadPacket.
std::int64_t Seek(std::uint64_t& position, std::uint64_t size, std::int64_t offset, int whence)
{
    std::int64_t base = 0;
    // AVSEEK_FORCE is a flag that may be combined with the others, so it is masked off first.
    // AVSEEK_SIZE asks for the size and moves nothing.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return static_cast<std::int64_t>(size);
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(position); break;
    case SEEK_END: base = static_cast<std::int64_t>(size); break;
    default: return AVERROR(EINVAL);
    }
    if (base + offset < 0)
        return AVERROR(EINVAL);
    position = static_cast<std::uint64_t>(base + offset);
    return base + offset;
}

std::int64_t ReaderSeek(void* opaque, std::int64_t offset, int whence)
{
    auto& reader = *static_cast<StreamReader*>(opaque);
    return Seek(reader.position, reader.file->size, offset, whence);
}

// libavformat 59 takes a non-const buffer here; 61 a const one.
int WritePacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto& file = *static_cast<StreamFile*>(opaque);
    if (const int error = file.sink->WriteAt(file.position, buffer, static_cast<std::size_t>(size)); error != 0) {
        file.error = file.error != 0 ? file.error : error;
        return AVERROR(error);
    }
    file.position += static_cast<std::uint64_t>(size);
    // The muxer goes back to fill in fields it left open. Writing 8 bytes at 40 in a stream of
    // 1000 moves the position to 48, but the size must stay 1000.
    file.size = std::max(file.size, file.position);
    return size;
}

std::int64_t SeekTo(void* opaque, std::int64_t offset, int whence)
{
    auto& file = *static_cast<StreamFile*>(opaque);
    return Seek(file.position, file.size, offset, whence);
}

constexpr int kIoBufferSize = 1 << 16;

// The muxer's second look at its output: only reading is offered.
int OpenForReading(AVFormatContext* format, AVIOContext** pb, const char*, int flags, AVDictionary**)
{
    if ((flags & AVIO_FLAG_WRITE) != 0)
        return AVERROR(EPERM);
    // format->opaque is the StreamFile that Open stored there; this callback gets no other way to
    // reach it.
    auto* reader = new (std::nothrow) StreamReader{static_cast<StreamFile*>(format->opaque), 0};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    *pb = reader && buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, reader, ReadPacket, nullptr, ReaderSeek)
                           : nullptr;
    // Reached when any of the three allocations failed. No context took over the buffer or the
    // reader, so both are freed here; either may be null.
    if (*pb == nullptr) {
        av_free(buffer);
        delete reader;
        return AVERROR(ENOMEM);
    }
    return 0;
}

int CloseReading(AVFormatContext*, AVIOContext* pb)
{
    if (pb == nullptr)
        return 0;
    // The reader is reachable only through the context, so it goes first. The buffer is freed
    // through pb->buffer, since libavformat may have replaced the one allocated at opening, and
    // avio_context_free does not free it.
    delete static_cast<StreamReader*>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return 0;
}

VideoEncodeStatus FromAv(int error)
{
    return error == AVERROR(ENOMEM) ? VideoEncodeStatus(VideoEncodeErrc::OutOfMemory)
                                    : VideoEncodeStatus(VideoEncodeErrc::Encoder);
}

// Owns everything libav allocates for one video. Open may return at any step and leave the rest
// null; the destructor copes with such a half-built state.
struct State {
    // The I/O context and the format both keep a pointer to this member, so a State must not be
    // moved or copied; LibavEncoding holds it on the heap.
    StreamFile file;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    // Belongs to format and is freed with it.
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;
    std::uint32_t width = 0, height = 0;
    // Counts the frames given so far, in units of the codec's time base.
    std::int64_t nextPts = 0;
    bool headerWritten = false;
    bool finished = false;

    ~State()
    {
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr)
            avformat_free_context(format);
        // With custom I/O the format does not free its context, so that is done here, the buffer
        // separately.
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // A failure of libav's, or of the sink under it.
    VideoEncodeStatus Failed(int error) const
    {
        // The sink's error comes first because it carries the system's error number. Callers also
        // come here when libav reported success but the sink had failed.
        return file.error != 0 ? VideoEncodeStatus(VideoEncodeErrc::Write, file.error) : FromAv(error);
    }

    // Every packet the encoder has ready, into the file.
    VideoEncodeStatus Drain()
    {
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more frames before it gives another packet, EOF that
            // it has been flushed and is empty. Both end the loop as a success.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return {};
            if (received < 0)
                return FromAv(received);
            // The encoder counts in frames, while the muxer may have chosen a finer unit when it
            // wrote the header. At 30 frames a second and a stream unit of 1/15360, time 1 becomes
            // 512.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format, packet);
            // The muxer has taken over the packet's reference by now, so this normally finds it
            // blank; it leaves the packet ready for the next round either way.
            av_packet_unref(packet);
            if (written < 0 || file.error != 0)
                return Failed(written);
        }
    }
};

// The calls go Open, AddFrame at least once, then Finish once; AddFrame and Finish refuse a call
// outside that order.
class LibavEncoding final : public VideoEncoding {
public:
    VideoEncodeStatus Open(std::uint32_t width, std::uint32_t height, int framesPerSecond,
                           VideoFileSink& sink) override;
    VideoEncodeStatus AddFrame(const std::uint8_t* rgb, std::size_t rowBytes) override;
    VideoEncodeStatus Finish() override;

private:
    std::unique_ptr<State> state_;
};

VideoEncodeStatus LibavEncoding::Open(std::uint32_t width, std::uint32_t height, int framesPerSecond,
                                      VideoFileSink& sink)
{
    // YUV 4:2:0 stores colour at half the width and height, so both sides must be even: 640 x 480
    // passes, 641 x 480 does not.
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0 || width > kMaxSide || height > kMaxSide ||
        framesPerSecond <= 0 || framesPerSecond > 240)
        return VideoEncodeErrc::BadOptions;
    // The encoder's notes on its settings and its own errors ("malloc
    // failed") are not for people; its errors come back as codes.
    av_log_set_level(AV_LOG_QUIET);
    // A second Open drops the earlier encoding here, finished or not.
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.width = width;
    s.height = height;
    s.file.sink = &sink;

    const AVCodec* h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (h264 == nullptr)
        return VideoEncodeErrc::Encoder;
    if (avformat_alloc_output_context2(&s.format, nullptr, "mp4", nullptr) < 0 || s.format == nullptr)
        return VideoEncodeErrc::OutOfMemory;
    auto* ioBuffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (ioBuffer == nullptr)
        return VideoEncodeErrc::OutOfMemory;
    // The 1 makes the context writable. It has no read callback: reading back goes through the
    // separate contexts of OpenForReading. SeekTo lets the muxer return to earlier fields.
    s.io = avio_alloc_context(ioBuffer, kIoBufferSize, 1, &s.file, nullptr, WritePacket, SeekTo);
    // Only a successful call takes over the buffer; from then on the State's destructor frees it
    // through io.
    if (s.io == nullptr) {
        av_free(ioBuffer);
        return VideoEncodeErrc::OutOfMemory;
    }
    s.format->pb = s.io;
    // Tells libavformat that pb is the caller's and not its own to close.
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.format->opaque = &s.file;
    // Replaces the default, which opens the output by its name; this output has none.
    s.format->io_open = OpenForReading;
    s.format->io_close2 = CloseReading;

    s.stream = avformat_new_stream(s.format, nullptr);
    s.codec = avcodec_alloc_context3(h264);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.stream == nullptr || s.codec == nullptr || s.frame == nullptr || s.packet == nullptr)
        return VideoEncodeErrc::OutOfMemory;
    s.codec->width = static_cast<int>(width);
    s.codec->height = static_cast<int>(height);
    s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, which is why AddFrame can use a plain counter as the time.
    s.codec->time_base = AVRational{1, framesPerSecond};
    s.codec->framerate = AVRational{framesPerSecond, 1};
    // A key frame at least every two seconds, 60 frames at 30 a second, bounds how far a player
    // must decode after a jump.
    s.codec->gop_size = framesPerSecond * 2;
    s.codec->thread_count = 0;  // as many as the machine has
    // These four only label the stream; the conversion set up at the end of Open must produce the
    // same colours.
    s.codec->color_range = AVCOL_RANGE_MPEG;
    s.codec->colorspace = AVCOL_SPC_BT709;
    s.codec->color_primaries = AVCOL_PRI_BT709;
    s.codec->color_trc = AVCOL_TRC_BT709;
    // MP4 keeps the codec's parameter sets in its header instead of in the packets. The flag must
    // be set before avcodec_open2, which then makes them available to the copy into codecpar.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Sharp enough to tell neighbouring views apart; "high" plays on every phone.
    av_opt_set(s.codec->priv_data, "preset", "medium", 0);
    // The results are not checked: an H.264 encoder without these options runs with its own
    // defaults.
    av_opt_set(s.codec->priv_data, "crf", "20", 0);
    av_opt_set(s.codec->priv_data, "profile", "high", 0);
    if (const int opened = avcodec_open2(s.codec, h264, nullptr); opened < 0)
        return FromAv(opened);
    if (avcodec_parameters_from_context(s.stream->codecpar, s.codec) < 0)
        return VideoEncodeErrc::OutOfMemory;
    // A wish only: avformat_write_header may put another unit in its place, hence the rescaling in
    // Drain.
    s.stream->time_base = s.codec->time_base;
    s.stream->avg_frame_rate = s.codec->framerate;

    AVDictionary* muxOptions = nullptr;
    av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    const int header = avformat_write_header(s.format, &muxOptions);
    // The muxer leaves a dictionary of the options it did not use, so it is freed before the
    // failure check can return.
    av_dict_free(&muxOptions);
    if (header < 0 || s.file.error != 0)
        return s.Failed(header);
    s.headerWritten = true;

    s.frame->format = AV_PIX_FMT_YUV420P;
    s.frame->width = s.codec->width;
    s.frame->height = s.codec->height;
    // The buffer's size comes from the format, width and height set just above.
    if (av_frame_get_buffer(s.frame, 0) < 0)
        return VideoEncodeErrc::OutOfMemory;
    s.scale = sws_getContext(s.codec->width, s.codec->height, AV_PIX_FMT_RGB24, s.codec->width, s.codec->height,
                             AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (s.scale == nullptr)
        return VideoEncodeErrc::OutOfMemory;
    // RGB (full range) to limited-range BT.709, as the stream is tagged.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 marks the source as full range and the 0 the result as limited: black 0 becomes luma
    // 16 and white 255 becomes 235. The last three values are brightness, contrast and saturation
    // in 16.16 fixed point, where 1 << 16 is 1.0, so they change nothing.
    sws_setColorspaceDetails(s.scale, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    return {};
}

VideoEncodeStatus LibavEncoding::AddFrame(const std::uint8_t* rgb, std::size_t rowBytes)
{
    // A row may be padded but not shorter than its pixels: 640 wide needs at least 1920 bytes. The
    // upper bound is there because swscale takes the stride as an int.
    if (!state_ || !state_->headerWritten || state_->finished || rgb == nullptr ||
        rowBytes < std::size_t{state_->width} * 3 || rowBytes > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return VideoEncodeErrc::Encoder;
    State& s = *state_;
    // The encoder may still hold the previous picture's buffer. This gives the frame a buffer of
    // its own in that case; without it the conversion would paint over a picture waiting to be
    // encoded.
    if (av_frame_make_writable(s.frame) < 0)
        return VideoEncodeErrc::OutOfMemory;
    const std::uint8_t* source[1] = {rgb};
    const int stride[1] = {static_cast<int>(rowBytes)};
    sws_scale(s.scale, source, stride, 0, static_cast<int>(s.height), s.frame->data, s.frame->linesize);
    s.frame->pts = s.nextPts++;
    // The drain after each frame empties the encoder's output, so it has room for this one.
    if (const int sent = avcodec_send_frame(s.codec, s.frame); sent < 0)
        return FromAv(sent);
    return s.Drain();
}

VideoEncodeStatus LibavEncoding::Finish()
{
    // A video without a single frame is refused as well.
    if (!state_ || !state_->headerWritten || state_->finished || state_->nextPts == 0)
        return VideoEncodeErrc::Encoder;
    State& s = *state_;
    // Set before the work starts, so that a Finish that fails cannot be repeated, nor frames added
    // after it.
    s.finished = true;
    // A null frame tells the encoder that no more come; it then releases the pictures it was
    // holding back, and Drain runs until EOF.
    if (const int sent = avcodec_send_frame(s.codec, nullptr); sent < 0)
        return FromAv(sent);
    if (const VideoEncodeStatus drained = s.Drain(); !drained)
        return drained;
    // Writes the index and, for faststart, moves it to the front, which is when OpenForReading
    // comes into play.
    const int trailer = av_write_trailer(s.format);
    // Pushes the last buffered bytes to the sink before file.error is looked at, so that a failure
    // in them is seen too.
    avio_flush(s.io);
    if (trailer < 0 || s.file.error != 0)
        return s.Failed(trailer);
    return {};
}

}  // namespace

std::unique_ptr<VideoEncoding> NewLibavEncoding() { return std::make_unique<LibavEncoding>(); }
