#include "export/ExportVideo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "export/ExportSupport.h"
#include "export/Mp4Encoder.h"
#include "platform/OutputFile.h"
#include "previewfile/PreviewLimits.h"

using namespace exportsupport;

namespace {

constexpr std::uint32_t kMaxVideoWidth = 3840;
constexpr std::uint32_t kMaxVideoSide = 8192;

// What the H.264 encoder holds of a frame, in bytes a pixel: its own
// pictures and analysis, and a set of them for each of its threads (it
// takes one and a half a core). Measured: about 500 on 15 cores.
constexpr std::uint64_t kEncoderBytesPerPixel = 64;
constexpr std::uint64_t kEncoderBytesPerPixelAndThread = 20;

// The memory this process may still take: what the system has available,
// and no more than its address-space limit leaves (ulimit -v).
std::uint64_t MemoryLeft()
{
    const std::uint64_t available = AvailableMemoryBytes();
    const std::uint64_t room = AddressSpaceLeftBytes();
    return available == 0 ? (room == UINT64_MAX ? 0 : room) : std::min(available, room);
}

// The side rounded down to even, at least 2.
std::uint32_t Even(double side)
{
    const auto whole = static_cast<std::uint32_t>(std::max(2.0, std::floor(side)));
    return whole & ~1u;
}

}  // namespace

std::string CheckVideoOptions(const VideoOptions& options)
{
    if (options.framesPerSecond < 1 || options.framesPerSecond > 120)
        return "the frame rate must be from 1 to 120 frames a second";
    if (!(options.secondsOneWay >= 0.5 && options.secondsOneWay <= 60.0))
        return "the duration must be from 0.5 to 60 seconds each way";
    if (options.width != 0 && (options.width < 16 || options.width > kMaxVideoWidth))
        return "the width must be from 16 to " + std::to_string(kMaxVideoWidth) + " pixels";
    return {};
}

ExportStatus ExportSweepVideo(const std::uint8_t* data, std::size_t size, OutputFile& out,
                              const VideoOptions& options, const ExportProgress& progress)
{
    if (!CheckVideoOptions(options).empty())
        return ExportErrc::BadOptions;
    CheckedPreview preview;
    std::uint32_t first = 0, last = 0;
    if (const ExportStatus checked = CheckPreviewSpan(data, size, options.allViews, preview, first, last, options.span); !checked)
        return checked;
    const PreviewFileHeader& header = preview.header;
    SweepOptions sweep;
    sweep.framesPerSecond = options.framesPerSecond;
    sweep.secondsOneWay = options.secondsOneWay;
    const std::vector<std::uint32_t> sequence = SweepViewSequence(first, last, sweep);

    const double wanted = options.width != 0 ? options.width : header.textureWidth;
    const std::uint32_t width = Even(wanted);
    // The hologram's aspect (the texture's sides are snapped).
    const std::uint32_t height = Even(wanted * header.viewHeight / header.viewWidth);

    // A hologram far taller than wide would exceed what H.264 takes.
    if (height > kMaxVideoSide)
        return ExportErrc::TooLarge;
    // Refused before the work, not found out late by a failed allocation.
    const std::uint64_t threads = std::max(1u, std::thread::hardware_concurrency()) * 3ull / 2;
    const std::uint64_t need = std::uint64_t{width} * height *
                               (kEncoderBytesPerPixel + kEncoderBytesPerPixelAndThread * threads);
    if (const std::uint64_t left = MemoryLeft(); left > 0 && need > left)
        return ExportErrc::VideoMemory;
    Mp4Encoder encoder;
    if (const ExportStatus opened = encoder.Open(width, height, options.framesPerSecond, out); !opened)
        return opened;
    const auto total = static_cast<std::uint32_t>(sequence.size());
    DecodedView view;
    std::vector<std::uint8_t> frame;
    std::uint32_t shown = 0;
    bool haveFrame = false;
    for (std::uint32_t i = 0; i < total; ++i) {
        if (progress.Stopping())
            return ExportErrc::Stopped;
        // Runs of one view decode once.
        if (!haveFrame || sequence[i] != shown) {
            shown = sequence[i];
            DecodeAt(preview, shown, view);
            if (const ExportStatus scaled = Scaled(view, width, height, frame); !scaled)
                return scaled;
            haveFrame = true;
        }
        if (const ExportStatus added = encoder.AddFrame(frame.data(), std::size_t{width} * 3); !added)
            return added;
        progress.Advance(i + 1, total);
    }
    if (progress.Stopping())
        return ExportErrc::Stopped;
    if (const ExportStatus finished = encoder.Finish(); !finished)
        return finished;
    return CommitWritten(out);
}
