// The video module's side of VideoFrames.h: the frames through libav.
#include "platform/VideoModule.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "platform/VideoInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace {

// Frames asked for within this many seconds after the last one decoded are
// reached by decoding on rather than by a seek.
constexpr double kDecodeOnSeconds = 2.0;

// CloseVideoInput also frees our I/O context and closes the descriptor, which avformat_close_input
// alone would leave behind.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { CloseVideoInput(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ScaleFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleFreer>;

// The file the user named, as a file (never a URL), and only a regular
// one: a FIFO or a device would block or never end.
ImageStatus OpenFormat(const std::string& path, FormatPtr& format)
{
    // The library's own complaints would mix with the program's output.
    av_log_set_level(AV_LOG_QUIET);
    const int fd = OpenVideoFile(path.c_str());
    if (fd < 0) {
        if (errno == EINVAL)
            return ImageErrc::NotRegularFile;
        return errno == ENOENT || errno == ENOTDIR ? ImageStatus(ImageErrc::NotFound) : ImageStatus(ImageErrc::Io, errno);
    }
    // From here the descriptor belongs to OpenVideoInput, on a failure too, so no path below
    // closes it.
    AVFormatContext* raw = nullptr;
    if (const int opened = OpenVideoInput(fd, &raw); opened < 0)
        return opened == AVERROR(ENOMEM) ? ImageErrc::OutOfMemory : ImageErrc::Corrupt;
    format.reset(raw);
    // The context already has its owner, so a failure here closes the file. Some containers give a
    // stream's size or codec details only in its packets, so a few are read ahead.
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return ImageErrc::Corrupt;
    return {};
}

ImageStatus OpenDecoder(AVFormatContext* format, int stream, CodecPtr& codec)
{
    // The index may come from a caller's earlier probe, so it is checked against the streams of
    // this opening. The negative case goes first, since the cast would turn it into a large
    // number.
    if (stream < 0 || static_cast<unsigned>(stream) >= format->nb_streams)
        return ImageErrc::Unsupported;
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (decoder == nullptr)
        return ImageErrc::Unsupported;
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec)
        return ImageErrc::OutOfMemory;
    // The decoder needs the container's parameters, such as the codec's extra data, before it is
    // opened.
    if (avcodec_parameters_to_context(codec.get(), par) < 0)
        return ImageErrc::Corrupt;
    // The engine's threads each decode frames of their own.
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return ImageErrc::Unsupported;
    return {};
}

// Works in two stages: the headers give size, time base and turn, then a pass over all the packets
// gives the times. After a failure the probe may be partly filled, so its contents count only with
// an ok status.
ImageStatus Probe(const std::string& path, VideoProbe& probe, SizeCheck acceptable)
{
    probe = VideoProbe{};
    FormatPtr format;
    if (const ImageStatus opened = OpenFormat(path, format); !opened)
        return opened;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return ImageErrc::Unsupported;
    CodecPtr codec;
    // Opened only to learn that the stream can be decoded. It gets no packet and is freed on
    // return.
    if (const ImageStatus decodable = OpenDecoder(format.get(), stream, codec); !decodable)
        return decodable;
    const AVStream* st = format->streams[stream];
    // A negative side would become a huge number in the cast, so it is judged as 0. After a
    // refusal the signed values tell a broken size from one that is too large.
    if (!acceptable(static_cast<std::uint64_t>(std::max(st->codecpar->width, 0)),
                    static_cast<std::uint64_t>(std::max(st->codecpar->height, 0))))
        return st->codecpar->width <= 0 || st->codecpar->height <= 0 ? ImageErrc::Corrupt : ImageErrc::TooLarge;
    probe.width = static_cast<std::uint32_t>(st->codecpar->width);
    probe.height = static_cast<std::uint32_t>(st->codecpar->height);
    probe.stream = stream;
    probe.secondsPerTick = av_q2d(st->time_base);
    if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
        probe.frameRate = av_q2d(st->avg_frame_rate);
    // Written as a negation so that NaN, which a time base of 0/0 gives, is refused along with
    // zero and negatives.
    if (!(probe.secondsPerTick > 0.0))
        return ImageErrc::Corrupt;
    std::size_t matrixSize = 0;
    // The matrix is nine 32-bit numbers, 36 bytes; shorter side data would be read past its end.
    if (const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
        matrix != nullptr && matrixSize >= 9 * sizeof(std::int32_t)) {
        // The matrix turns counter-clockwise; people say how far clockwise.
        const double degrees = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
        // A matrix without a usable scale gives NaN, and the rotation then stays 0. Otherwise the
        // angle is brought into 0 to 359: -90 leaves -90 after the first remainder, then 270 after
        // adding 360, while 360 becomes 0.
        if (std::isfinite(degrees))
            probe.rotation = (static_cast<int>(std::lround(degrees)) % 360 + 360) % 360;
    }
    // Only the packets are read: one per frame, in decoding order.
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return ImageErrc::OutOfMemory;
    try {
        // Any negative result ends the pass, a read error like the end of the file; the times
        // gathered until then are kept.
        while (av_read_frame(format.get(), packet.get()) >= 0) {
            if (packet->stream_index == stream) {
                // Some containers store no presentation times, so the decoding time stands in. A
                // packet with neither adds nothing to the list.
                const std::int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (t != AV_NOPTS_VALUE) {
                    // Tested before the push, so the list stays within the limit. Packets with
                    // equal times count here too, since duplicates go only after the loop.
                    if (probe.times.size() >= kMaxVideoFrames) {
                        av_packet_unref(packet.get());
                        return ImageErrc::TooLarge;
                    }
                    probe.times.push_back(t);
                }
            }
            // Each packet's data has to be let go before the next read overwrites the packet, also
            // for packets of other streams.
            av_packet_unref(packet.get());
        }
    } catch (const std::bad_alloc&) {
        return ImageErrc::OutOfMemory;
    }
    // Reordered frames arrive as, say, 0, 3, 1, 2 and must be listed as 0, 1, 2, 3. Equal times
    // are merged because a frame is later asked for by its time alone.
    std::sort(probe.times.begin(), probe.times.end());
    probe.times.erase(std::unique(probe.times.begin(), probe.times.end()), probe.times.end());
    if (probe.times.empty())
        return ImageErrc::Corrupt;
    return {};
}

// Colour: the frame's own matrix and range, chroma to full resolution.
// Unreferences the frame.
ImageStatus ConvertFrame(AVFrame* f, SizeCheck acceptable, ScalePtr& scale, std::vector<std::uint8_t>& out,
                         const std::uint8_t*& rgb, std::uint32_t& width, std::uint32_t& height)
{
    // The size comes from the decoded frame, not from the container, as the two can differ and a
    // stream can change size midway. That is why it is judged again after Probe.
    const int w = f->width;
    const int h = f->height;
    if (w <= 0 || h <= 0 || !acceptable(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
        av_frame_unref(f);
        return w <= 0 || h <= 0 ? ImageErrc::Corrupt : ImageErrc::TooLarge;
    }
    // The call takes over the old context: it returns it when size and format are unchanged, or
    // frees it and makes another. The pointer is therefore released first; if it stayed in
    // `scale`, the reset would free it a second time.
    scale.reset(sws_getCachedContext(scale.release(), w, h, static_cast<AVPixelFormat>(f->format), w, h,
                                     AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr));
    if (!scale) {
        av_frame_unref(f);
        return ImageErrc::Unsupported;
    }
    // A frame that names no matrix, or one not listed here, falls to the default, which is BT.601.
    const int matrix = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709
                       : f->colorspace == AVCOL_SPC_BT2020_NCL || f->colorspace == AVCOL_SPC_BT2020_CL ? SWS_CS_BT2020
                                                                                                         : SWS_CS_DEFAULT;
    // Only a frame marked as full range is read as such; an unmarked one counts as limited range.
    const int fullRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // Set for every frame, since a reused context would keep the matrix and range of the frame
    // before. The output is full range, with brightness 0 and contrast and saturation at 1.0,
    // which is 1 << 16 in 16.16 fixed point.
    sws_setColorspaceDetails(scale.get(), sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_DEFAULT),
                             1, 0, 1 << 16, 1 << 16);
    try {
        // Multiplied as size_t so that large sides do not overflow an int. A 1920 by 1080 frame
        // takes 6220800 bytes.
        out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    } catch (const std::bad_alloc&) {
        av_frame_unref(f);
        return ImageErrc::OutOfMemory;
    }
    // RGB24 is packed, so one plane is used, and its rows follow each other without padding.
    std::uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
    int strides[4] = {w * 3, 0, 0, 0};
    const int rows = sws_scale(scale.get(), f->data, f->linesize, 0, h, planes, strides);
    av_frame_unref(f);
    if (rows != h)
        return ImageErrc::Corrupt;
    // The caller gets a pointer into `out`, good until that vector is next resized or destroyed.
    rgb = out.data();
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    return {};
}

// Owns its frame, scaler and buffer, so Convert touches nothing of the decoder that made it.
// Convert works once: ConvertFrame empties the frame whatever the outcome, and a second call would
// find a width of 0 and return Corrupt.
class LibavPicture final : public VideoPicture {
public:
    explicit LibavPicture(FramePtr frame) : frame_(std::move(frame)) {}
    ImageStatus Convert(SizeCheck acceptable, const std::uint8_t*& rgb, std::uint32_t& width,
                        std::uint32_t& height) override
    {
        return ConvertFrame(frame_.get(), acceptable, scale_, rgb_, rgb, width, height);
    }

private:
    FramePtr frame_;
    ScalePtr scale_;
    std::vector<std::uint8_t> rgb_;
};

// Keeps one file open between calls, so that frames asked for in rising order are decoded in one
// run. Read and Decode both get their frame from DecodeFrame; Read converts it at once into the
// state's buffer, Decode hands it away unconverted.
class LibavDecoding final : public VideoDecoding {
public:
    ImageStatus Read(const std::string& path, int stream, std::int64_t time, SizeCheck acceptable,
                     const std::uint8_t*& rgb, std::uint32_t& width, std::uint32_t& height) override;
    ImageStatus Decode(const std::string& path, int stream, std::int64_t time,
                       std::unique_ptr<VideoPicture>& picture) override;

private:
    // Leaves the frame at `time`, or the first one after it, in state_->frame.
    ImageStatus DecodeFrame(const std::string& path, int stream, std::int64_t time);

    // Everything tied to one opened stream, replaced as a whole when another path or stream is
    // asked for.
    struct State {
        std::string path;
        int stream = -1;
        FormatPtr format;
        CodecPtr codec;
        PacketPtr packet;
        FramePtr frame;
        ScalePtr scale;
        std::vector<std::uint8_t> rgb;
        bool decoded = false;     // `last` holds the time of a decoded frame
        // In ticks of the stream's time base, and meaningful only while `decoded` is true.
        std::int64_t last = 0;
        bool draining = false;    // the file's end was reached; the decoder gives what it holds
    };
    std::unique_ptr<State> state_;
};

ImageStatus LibavDecoding::Read(const std::string& path, int stream, std::int64_t time, SizeCheck acceptable,
                                const std::uint8_t*& rgb, std::uint32_t& width, std::uint32_t& height)
{
    if (const ImageStatus decoded = DecodeFrame(path, stream, time); !decoded)
        return decoded;
    return ConvertFrame(state_->frame.get(), acceptable, state_->scale, state_->rgb, rgb, width, height);
}

ImageStatus LibavDecoding::Decode(const std::string& path, int stream, std::int64_t time,
                                  std::unique_ptr<VideoPicture>& picture)
{
    if (const ImageStatus decoded = DecodeFrame(path, stream, time); !decoded)
        return decoded;
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        av_frame_unref(state_->frame.get());
        return ImageErrc::OutOfMemory;
    }
    // Moves the references without copying pixels and leaves the state's own frame blank for the
    // next decoding.
    av_frame_move_ref(frame.get(), state_->frame.get());
    try {
        picture = std::make_unique<LibavPicture>(std::move(frame));
    } catch (const std::bad_alloc&) {
        return ImageErrc::OutOfMemory;
    }
    return {};
}

// Opens the stream if it is not the one at hand, then either decodes on or seeks, and pulls frames
// until one has reached `time`.
ImageStatus LibavDecoding::DecodeFrame(const std::string& path, int stream, std::int64_t time)
{
    try {
        // The new state is built aside and put in place only when complete, so a failed opening
        // leaves the former file usable.
        if (!state_ || state_->path != path || state_->stream != stream) {
            auto s = std::make_unique<State>();
            s->path = path;
            s->stream = stream;
            if (const ImageStatus opened = OpenFormat(path, s->format); !opened)
                return opened;
            if (const ImageStatus decodable = OpenDecoder(s->format.get(), stream, s->codec); !decodable)
                return decodable;
            s->packet.reset(av_packet_alloc());
            s->frame.reset(av_frame_alloc());
            if (!s->packet || !s->frame)
                return ImageErrc::OutOfMemory;
            state_ = std::move(s);
        }
    } catch (const std::bad_alloc&) {
        return ImageErrc::OutOfMemory;
    }
    State& s = *state_;
    const AVStream* st = s.format->streams[stream];
    const double tick = av_q2d(st->time_base);
    // With ticks of 1/1000 s and `last` at 4000, time 5500 is 1.5 s ahead and decoded on to, while
    // 7000 is 3 s ahead and sought. The same time again needs a seek, as that frame was already
    // given out. So does a drained decoder, which takes no more packets until it is flushed.
    const bool decodeOn =
        s.decoded && !s.draining && time > s.last && static_cast<double>(time - s.last) * tick <= kDecodeOnSeconds;
    if (!decodeOn) {
        // Lands on a key frame at or before `time`, from which decoding can start. If that fails,
        // the stream's beginning is tried, and the loop below skips forward from there.
        if (av_seek_frame(s.format.get(), stream, time, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(s.format.get(), stream, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0,
                          AVSEEK_FLAG_BACKWARD) < 0)
            return ImageErrc::Corrupt;
        // Drops the frames and references held from the old position, which would otherwise mix
        // with the new one, and ends any draining.
        avcodec_flush_buffers(s.codec.get());
        s.decoded = false;
        s.draining = false;
    }
    for (;;) {
        // Frames are asked for before packets are fed, because one packet may yield no frame yet
        // and the decoder may still hold several.
        const int received = avcodec_receive_frame(s.codec.get(), s.frame.get());
        if (received == 0) {
            std::int64_t t = s.frame->best_effort_timestamp;
            if (t == AV_NOPTS_VALUE)
                t = s.frame->pts;
            s.decoded = t != AV_NOPTS_VALUE;
            s.last = t;
            // Frames between the key frame and the target are decoded only to be dropped. With
            // frames at 0, 40 and 80, asking for 50 gives the one at 80. A frame without a time
            // cannot be placed, so it is dropped too.
            if (t == AV_NOPTS_VALUE || t < time) {
                av_frame_unref(s.frame.get());
                continue;
            }
            break;
        }
        // The decoder has given all it held and no frame reached `time`.
        if (received == AVERROR_EOF)
            return ImageErrc::Truncated;
        if (received != AVERROR(EAGAIN))
            return ImageErrc::Corrupt;
        // No more input can follow the end of the file, so a decoder still asking for some would
        // keep this loop turning forever.
        if (s.draining)
            return ImageErrc::Truncated;
        const int read = av_read_frame(s.format.get(), s.packet.get());
        if (read < 0) {
            // The null packet tells the decoder that the input is over, upon which it hands out
            // the frames it held back for reordering.
            s.draining = true;
            avcodec_send_packet(s.codec.get(), nullptr);
            continue;
        }
        if (s.packet->stream_index == stream) {
            const int sent = avcodec_send_packet(s.codec.get(), s.packet.get());
            av_packet_unref(s.packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                return ImageErrc::Corrupt;
        } else {
            av_packet_unref(s.packet.get());
        }
    }

    return {};
}

std::unique_ptr<VideoDecoding> NewLibavDecoding() { return std::make_unique<LibavDecoding>(); }

// The entries stand in the order of VideoModule's members, with the header first.
const VideoModule kTable{{kVideoModule.name, kVideoModule.version}, Probe, NewLibavDecoding, NewLibavEncoding};

}  // namespace

// C linkage keeps the symbol's name plain for a lookup at run time, and the attribute exports it
// even when the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) const void* MarnoxModuleTable() { return &kTable; }
