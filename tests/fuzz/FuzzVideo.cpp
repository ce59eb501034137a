// Any bytes as a video: the demuxer through our I/O context over a
// descriptor (as a video file is read), then the first frames of its best
// video stream decoded, must stay in bounds and never open anything else.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "platform/VideoInput.h"

namespace {

// Counts the packets of all streams, not only of the video one, so it bounds the demuxing as well
// as the decoding spent on one input.
constexpr int kPackets = 64;

void DecodeSome(AVFormatContext* format)
{
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return;
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    // These are the sizes the container declares; larger pictures are skipped before any codec
    // memory is allocated.
    if (decoder == nullptr || par->width > 4096 || par->height > 4096)
        return;
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (codec != nullptr && packet != nullptr && frame != nullptr && avcodec_parameters_to_context(codec, par) >= 0) {
        // Must be set before avcodec_open2, which reads it; with one thread all decoding stays on
        // the calling thread.
        codec->thread_count = 1;
        if (avcodec_open2(codec, decoder, nullptr) >= 0) {
            for (int i = 0; i < kPackets && av_read_frame(format, packet) >= 0; ++i) {
                // A packet the decoder refuses is dropped and the loop goes on, so damage in one
                // packet does not hide the later ones.
                if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                    while (avcodec_receive_frame(codec, frame) == 0)
                        av_frame_unref(frame);
                // Each packet read holds a reference, even one of another stream, and is released
                // before the next read.
                av_packet_unref(packet);
            }
        }
    }
    // The free functions accept null, so this one cleanup also serves a failed allocation above.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    av_log_set_level(AV_LOG_QUIET);
    const int fd = memfd_create("video", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    ::lseek(fd, 0, SEEK_SET);
    AVFormatContext* format = nullptr;
    if (OpenVideoInput(fd, &format) < 0)
        return 0;
    // Caps at 1 MiB what avformat_find_stream_info reads while probing, so it has to be set before
    // that call.
    format->probesize = 1 << 20;
    if (avformat_find_stream_info(format, nullptr) >= 0)
        DecodeSome(format);
    CloseVideoInput(&format);
    return 0;
}
