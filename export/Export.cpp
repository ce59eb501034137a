/*
 * Turns the bytes of a preview into one decoded view, a PNG of one view, or a looping animated
 * WebP that sweeps forward and back over a range of views. Functions that take preview bytes check
 * them first and work from the checked preview and its header afterwards. For the sweep, the span
 * check settles the first and last view, SweepViewSequence lists a view index for each frame slot,
 * and the encoder loop adds one picture per run of equal indices. The output is touched only after
 * the whole animation has been assembled in memory.
 */
#include "export/Export.h"
#include "export/ExportSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include <webp/encode.h>
#include <webp/mux.h>

#include "platform/Image.h"
#include "platform/OutputFile.h"
#include "previewfile/PreviewFile.h"
#include "texture/TextureBlob.h"

namespace {

struct AnimEncoderDeleter {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

// Frees the picture on each way out of the sweep, but only once WebPPictureInit has succeeded and
// the caller has set the flag.
struct PictureGuard {
    WebPPicture picture{};
    bool initialised = false;
    ~PictureGuard()
    {
        if (initialised)
            WebPPictureFree(&picture);
    }
};

// WebPAnimEncoderAssemble allocates the bytes, so WebPDataClear has to release them; the guard
// outlives the WriteWhole call that reads them.
struct WebPDataGuard {
    WebPData data{};
    WebPDataGuard() { WebPDataInit(&data); }
    ~WebPDataGuard() { WebPDataClear(&data); }
};

}  // namespace

using namespace exportsupport;

ExportStatus DecodePreviewView(const std::uint8_t* data, std::size_t size, std::uint32_t index, DecodedView& view)
{
    CheckedPreview preview;
    if (const ExportStatus checked = CheckPreview(data, size, preview); !checked)
        return checked;
    // The header holds a usable count only after the check above, so this comparison cannot move
    // before it.
    if (index >= preview.header.viewCount)
        return ExportErrc::NoSuchView;
    DecodeAt(preview, index, view);
    return {};
}

ExportStatus ExportViewPng(const std::uint8_t* data, std::size_t size, std::uint32_t index, OutputFile& out)
{
    CheckedPreview preview;
    if (const ExportStatus checked = CheckPreview(data, size, preview); !checked)
        return checked;
    return ExportCheckedViewPng(preview, index, out);
}


std::vector<std::uint32_t> SweepViewSequence(std::uint32_t viewCount, const SweepOptions& options)
{
    // With zero views, viewCount - 1 would wrap round to the largest 32-bit number.
    if (viewCount == 0)
        return {};
    return SweepViewSequence(0, viewCount - 1, options);
}

std::vector<std::uint32_t> SweepViewSequence(std::uint32_t first, std::uint32_t last, const SweepOptions& options)
{
    std::vector<std::uint32_t> views;
    if (last < first)
        return views;
    const std::uint32_t span = last - first;
    const double wanted = std::round(options.framesPerSecond * options.secondsOneWay);
    // At least both ends; never an absurd count from odd options.
    const std::uint32_t oneWay = static_cast<std::uint32_t>(std::clamp(wanted, 2.0, 100000.0));
    // Spreads oneWay frames evenly from first to last, both included. Views 10 to 14 in three
    // frames give 10, 12, 14, and the way back adds 12. The clamp to at least 2 keeps the divisor
    // oneWay - 1 above zero; with exactly 2 the way back starts at 0 and adds nothing.
    for (std::uint32_t i = 0; i < oneWay; ++i)
        views.push_back(first + static_cast<std::uint32_t>(
                                    std::lround(static_cast<double>(i) * span / static_cast<double>(oneWay - 1))));
    // Back, leaving out the last view (just shown) and the first (the loop
    // starts with it again).
    for (std::uint32_t i = oneWay - 2; i >= 1; --i)
        views.push_back(views[i]);
    return views;
}

ExportStatus ExportSweepWebp(const std::uint8_t* data, std::size_t size, OutputFile& out,
                             const SweepOptions& options, const ExportProgress& progress)
{
    // The views outside the viewing zone are black: the sweep keeps to the
    // lit ones (all of them when none is lit).
    CheckedPreview preview;
    std::uint32_t first = 0, last = 0;
    if (const ExportStatus checked = CheckPreviewSpan(data, size, options.allViews, preview, first, last, options.span); !checked)
        return checked;
    const PreviewFileHeader& header = preview.header;
    // The negated comparison also refuses a NaN, which a plain test for <= 0 would let through.
    if (options.framesPerSecond <= 0 || !(options.secondsOneWay > 0.0))
        return ExportErrc::BadOptions;
    const std::vector<std::uint32_t> sequence = SweepViewSequence(first, last, options);

    WebPAnimEncoderOptions animOptions;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&animOptions) || !WebPConfigInit(&config))
        return ExportErrc::Encoder;
    animOptions.anim_params.loop_count = 0;  // forever
    animOptions.anim_params.bgcolor = 0xFF000000u;
    config.quality = options.quality;
    config.method = 2;  // a sweep of hundreds of frames should take seconds, not minutes
    if (!WebPValidateConfig(&config))
        return ExportErrc::Encoder;

    std::unique_ptr<WebPAnimEncoder, AnimEncoderDeleter> encoder(
        WebPAnimEncoderNew(header.textureWidth, header.textureHeight, &animOptions));
    if (!encoder)
        return ExportErrc::OutOfMemory;

    PictureGuard picture;
    if (!WebPPictureInit(&picture.picture))
        return ExportErrc::Encoder;
    picture.initialised = true;
    // The picture must have the size given to the encoder above, since libwebp refuses a frame
    // whose size differs from the canvas.
    picture.picture.width = header.textureWidth;
    picture.picture.height = header.textureHeight;
    picture.picture.use_argb = 1;

    // Timestamps from the frame number, so that 33.3 ms frames do not drift.
    const auto timestampOf = [&](std::size_t frame) {
        return static_cast<int>(std::llround(static_cast<double>(frame) * 1000.0 / options.framesPerSecond));
    };
    DecodedView view;
    const auto frames = static_cast<std::uint32_t>(sequence.size());
    for (std::size_t frame = 0; frame < sequence.size();) {
        if (progress.Stopping())
            return ExportErrc::Stopped;
        progress.Advance(static_cast<std::uint32_t>(frame), frames);
        const std::uint32_t index = sequence[frame];
        // Skips over the run of equal indices, so a repeated view is decoded and encoded once. The
        // next picture's timestamp then comes later, which keeps the view on screen for the whole
        // run.
        std::size_t next = frame + 1;
        while (next < sequence.size() && sequence[next] == index)
            ++next;
        DecodeAt(preview, index, view);
        if (!WebPPictureImportRGB(&picture.picture, view.rgb.data(), static_cast<int>(view.width * 3)))
            return ExportErrc::OutOfMemory;
        if (!WebPAnimEncoderAdd(encoder.get(), &picture.picture, timestampOf(frame), &config))
            return ExportErrc::Encoder;
        frame = next;
    }
    progress.Advance(frames, frames);
    // The null frame ends the animation and gives the last picture its duration. At 30 frames a
    // second, 178 slots end at 5933 ms.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestampOf(sequence.size()), nullptr))
        return ExportErrc::Encoder;
    WebPDataGuard webp;
    if (!WebPAnimEncoderAssemble(encoder.get(), &webp.data))
        return ExportErrc::Encoder;
    return WriteWhole(out, webp.data.bytes, webp.data.size);
}
