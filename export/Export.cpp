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
#include "previewfile/PreviewFile.h"
#include "platform/OutputFile.h"
#include "previewfile/TextureBlob.h"

namespace {

// Textures larger than this are refused rather than decoded: a preview of
// the creator never exceeds 720, and a sweep holds two frames in memory.
constexpr std::uint32_t kMaxExportSide = 16384;

// In the order of ExportErrc.
constexpr const char* kWords[] = {
    "no error",
    "the preview file is not there",
    "the preview file cannot be read",
    "not a preview file (not a regular file, or empty)",
    "not a whole preview file",
    "the preview file holds no views",
    "the textures are too large",
    "the preview holds no such view",
    "the export's options are out of range",
    "there is not enough memory",
    "the image cannot be encoded",
    "the image cannot be written",
    "the image already exists",
    "the export was stopped",
};
static_assert(std::size(kWords) == static_cast<std::size_t>(ExportErrc::Stopped) + 1);

struct AnimEncoderDeleter {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

struct PictureGuard {
    WebPPicture picture{};
    bool initialised = false;
    ~PictureGuard()
    {
        if (initialised)
            WebPPictureFree(&picture);
    }
};

struct WebPDataGuard {
    WebPData data{};
    WebPDataGuard() { WebPDataInit(&data); }
    ~WebPDataGuard() { WebPDataClear(&data); }
};

}  // namespace

namespace exportsupport {

ExportStatus CheckPreview(const std::uint8_t* data, std::size_t size, CheckedPreview& preview)
{
    const PreviewFileCheck check = CheckPreviewBytes(data, size);
    if (!check.ok)
        return ExportErrc::NotPreview;
    const PreviewFileHeader& header = check.header;
    if (header.viewCount == 0)
        return ExportErrc::NoViews;
    if (header.textureWidth == 0 || header.textureHeight == 0 || header.textureWidth > kMaxExportSide ||
        header.textureHeight > kMaxExportSide)
        return ExportErrc::TooLarge;
    preview.data = data;
    preview.size = size;
    preview.header = header;
    return {};
}

// The encoded image through the writer, committed.
ExportStatus CommitWritten(OutputFile& out)
{
    if (const OutputStatus committed = out.Commit(); !committed)
        return committed.Code() == OutputErrc::Exists ? ExportErrc::Exists : ExportErrc::Write;
    return {};
}

ExportStatus WriteWhole(OutputFile& out, const std::uint8_t* bytes, std::size_t size)
{
    if (!out.Write(bytes, size))
        return ExportErrc::Write;
    return CommitWritten(out);
}

namespace {
const std::uint8_t* BlobOf(const CheckedPreview& preview, std::uint32_t index)
{
    return preview.data + kPreviewFileHeaderSize + std::uint64_t{index} * preview.header.blobSize;
}
}  // namespace

void DecodeAt(const CheckedPreview& preview, std::uint32_t index, DecodedView& view)
{
    const PreviewFileHeader& header = preview.header;
    const std::vector<std::uint8_t> rgba =
        DecodeDxt1Blocks(BlobOf(preview, index) + kTextureHeaderSize, header.textureWidth, header.textureHeight);
    view.width = header.textureWidth;
    view.height = header.textureHeight;
    const std::size_t pixels = std::size_t{view.width} * view.height;
    view.rgb.resize(pixels * 3);
    for (std::size_t p = 0; p < pixels; ++p) {
        view.rgb[p * 3 + 0] = rgba[p * 4 + 0];
        view.rgb[p * 3 + 1] = rgba[p * 4 + 1];
        view.rgb[p * 3 + 2] = rgba[p * 4 + 2];
    }
}

LitRange LitViewsOf(const CheckedPreview& preview)
{
    std::vector<std::uint32_t> counts;
    counts.reserve(preview.header.viewCount);
    for (std::uint32_t k = 0; k < preview.header.viewCount; ++k)
        counts.push_back(PictureBlockCount(BlobOf(preview, k), preview.header.blobSize));
    return LitRangeOf(counts);
}

void ViewSpan(const CheckedPreview& preview, bool allViews, std::uint32_t& first, std::uint32_t& last)
{
    first = 0;
    last = preview.header.viewCount - 1u;
    if (allViews)
        return;
    if (const LitRange lit = LitViewsOf(preview); lit.any) {
        first = lit.first;
        last = lit.last;
    }
}

ExportStatus CheckPreviewSpan(const std::uint8_t* data, std::size_t size, bool allViews, CheckedPreview& preview,
                              std::uint32_t& first, std::uint32_t& last)
{
    if (const ExportStatus checked = CheckPreview(data, size, preview); !checked)
        return checked;
    ViewSpan(preview, allViews, first, last);
    return {};
}

ExportStatus Scaled(const DecodedView& view, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& rgb)
{
    if (width == view.width && height == view.height) {
        rgb = view.rgb;
        return {};
    }
    Image image;
    if (!image.AdoptTopDown(view.width, view.height, view.rgb.data()) || !image.Resample(width, height))
        return ExportErrc::OutOfMemory;
    rgb = image.TopDownRgb();
    return {};
}

std::vector<std::uint32_t> SpreadViews(std::uint32_t first, std::uint32_t last, std::uint32_t count)
{
    std::vector<std::uint32_t> views;
    if (last < first || count == 0)
        return views;
    const std::uint32_t span = last - first;
    if (count > span)
        count = span + 1;
    if (count == 1)
        return {first + span / 2};
    for (std::uint32_t i = 0; i < count; ++i)
        views.push_back(first + static_cast<std::uint32_t>(
                                    std::lround(static_cast<double>(i) * span / static_cast<double>(count - 1))));
    return views;
}

}  // namespace exportsupport

using namespace exportsupport;

std::string Describe(const ExportStatus& status)
{
    return DescribeStatus(status, kWords, ExportErrc::OutOfMemory);
}

ExportStatus DecodePreviewView(const std::uint8_t* data, std::size_t size, std::uint32_t index, DecodedView& view)
{
    CheckedPreview preview;
    if (const ExportStatus checked = CheckPreview(data, size, preview); !checked)
        return checked;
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

ExportStatus exportsupport::ExportCheckedViewPng(const CheckedPreview& preview, std::uint32_t index, OutputFile& out)
{
    if (index >= preview.header.viewCount)
        return ExportErrc::NoSuchView;
    DecodedView view;
    DecodeAt(preview, index, view);
    Image image;
    if (!image.AdoptTopDown(view.width, view.height, view.rgb.data()))
        return ExportErrc::OutOfMemory;
    std::vector<std::uint8_t> png;
    if (!imagecodec::EncodePng(image, png))
        return ExportErrc::Encoder;
    return WriteWhole(out, png.data(), png.size());
}

std::vector<std::uint32_t> SweepViewSequence(std::uint32_t viewCount, const SweepOptions& options)
{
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
                             const SweepOptions& options)
{
    // The views outside the viewing zone are black: the sweep keeps to the
    // lit ones (all of them when none is lit).
    CheckedPreview preview;
    std::uint32_t first = 0, last = 0;
    if (const ExportStatus checked = CheckPreviewSpan(data, size, options.allViews, preview, first, last); !checked)
        return checked;
    const PreviewFileHeader& header = preview.header;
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
    picture.picture.width = header.textureWidth;
    picture.picture.height = header.textureHeight;
    picture.picture.use_argb = 1;

    // Timestamps from the frame number, so that 33.3 ms frames do not drift.
    const auto timestampOf = [&](std::size_t frame) {
        return static_cast<int>(std::llround(static_cast<double>(frame) * 1000.0 / options.framesPerSecond));
    };
    DecodedView view;
    for (std::size_t frame = 0; frame < sequence.size();) {
        const std::uint32_t index = sequence[frame];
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
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestampOf(sequence.size()), nullptr))
        return ExportErrc::Encoder;
    WebPDataGuard webp;
    if (!WebPAnimEncoderAssemble(encoder.get(), &webp.data))
        return ExportErrc::Encoder;
    return WriteWhole(out, webp.data.bytes, webp.data.size);
}
