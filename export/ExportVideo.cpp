#include "export/ExportVideo.h"

#include <cmath>
#include <string>
#include <vector>

#include "export/ExportSupport.h"
#include "export/Mp4Encoder.h"
#include "platform/OutputFile.h"

using namespace exportsupport;

namespace {

constexpr std::uint32_t kMaxVideoWidth = 3840;
constexpr std::uint32_t kMaxVideoSide = 8192;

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
    Mp4Encoder encoder;
    if (const ExportStatus opened = encoder.Open(width, height, options.framesPerSecond); !opened)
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
    if (const ExportStatus finished = encoder.Finish(out); !finished)
        return finished;
    return CommitWritten(out);
}
