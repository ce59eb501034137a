/*
 * Turns raw preview bytes into a CheckedPreview, and that into decoded views, view ranges, scaled
 * pictures and committed output. CheckPreview has to succeed first, since decoding and counting
 * index straight into the blobs without looking at the sizes again. A CheckedPreview only points
 * at the caller's bytes, so these must outlive it. Everything written here goes through
 * CommitWritten last, after the writes have succeeded.
 */
#include "export/ExportSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/Image.h"
#include "platform/OutputFile.h"
#include "previewfile/PreviewFile.h"
#include "texture/TextureBlob.h"

namespace exportsupport {

namespace {

// Textures larger than this are refused rather than decoded: a preview of
// the creator never exceeds 720, and a sweep holds two frames in memory.
constexpr std::uint32_t kMaxExportSide = 16384;

}  // namespace

ExportStatus CheckPreview(const std::uint8_t* data, std::size_t size, CheckedPreview& preview)
{
    const PreviewFileCheck check = CheckPreviewBytes(data, size);
    if (!check.ok)
        return ExportErrc::NotPreview;
    const PreviewFileHeader& header = check.header;
    // ViewSpan takes viewCount - 1, which would wrap round for a preview of no views.
    if (header.viewCount == 0)
        return ExportErrc::NoViews;
    // A side of zero is reported as TooLarge as well. At the limit a decoded view takes 16384 *
    // 16384 * 3 bytes, about 805 MB.
    if (header.textureWidth == 0 || header.textureHeight == 0 || header.textureWidth > kMaxExportSide ||
        header.textureHeight > kMaxExportSide)
        return ExportErrc::TooLarge;
    // Filled in only once all checks have passed; a refused preview leaves the caller's struct as
    // it was.
    preview.data = data;
    preview.size = size;
    preview.header = header;
    return {};
}

// The encoded image through the writer, committed.
ExportStatus CommitWritten(OutputFile& out)
{
    // Exists keeps its own code; all other commit failures become Write.
    if (const OutputStatus committed = out.Commit(); !committed)
        return committed.Code() == OutputErrc::Exists ? ExportErrc::Exists : ExportErrc::Write;
    return {};
}

ExportStatus WriteWhole(OutputFile& out, const std::uint8_t* bytes, std::size_t size)
{
    // A failed write returns before the commit.
    if (!out.Write(bytes, size))
        return ExportErrc::Write;
    return CommitWritten(out);
}

namespace {
const std::uint8_t* BlobOf(const CheckedPreview& preview, std::uint32_t index)
{
    // The blobs lie end to end behind the file header. The product is taken in 64 bits: view
    // 100000 of 50000-byte blobs starts 5000000000 bytes in, more than 32 bits hold. The index is
    // not checked here.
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
    // Alpha is dropped and rows have no padding: pixel 5 goes from rgba[20..22] to rgb[15..17].
    view.rgb.resize(pixels * 3);
    for (std::size_t p = 0; p < pixels; ++p) {
        view.rgb[p * 3 + 0] = rgba[p * 4 + 0];
        view.rgb[p * 3 + 1] = rgba[p * 4 + 1];
        view.rgb[p * 3 + 2] = rgba[p * 4 + 2];
    }
}

namespace {
// One count for each view, in view order, so a position in the result is a view number.
std::vector<std::uint32_t> PictureBlocksOf(const CheckedPreview& preview)
{
    std::vector<std::uint32_t> counts;
    counts.reserve(preview.header.viewCount);
    for (std::uint32_t k = 0; k < preview.header.viewCount; ++k)
        counts.push_back(PictureBlockCount(BlobOf(preview, k), preview.header.blobSize));
    return counts;
}
}  // namespace

LitRange LitViewsOf(const CheckedPreview& preview)
{
    return LitRangeOf(PictureBlocksOf(preview));
}

LitRange MostlyLitViewsOf(const CheckedPreview& preview)
{
    return MostlyLitRangeOf(PictureBlocksOf(preview));
}

void ViewSpan(const CheckedPreview& preview, bool allViews, std::uint32_t& first, std::uint32_t& last)
{
    // Both ends are inclusive: 100 views give 0..99. This full range stands when no range of
    // mostly lit views is found.
    first = 0;
    last = preview.header.viewCount - 1u;
    if (allViews)
        return;
    if (const LitRange mostly = MostlyLitViewsOf(preview); mostly.any) {
        first = mostly.first;
        last = mostly.last;
    }
}

ExportStatus CheckPreviewSpan(const std::uint8_t* data, std::size_t size, bool allViews, CheckedPreview& preview,
                              std::uint32_t& first, std::uint32_t& last, const ExportSpan& span)
{
    if (const ExportStatus checked = CheckPreview(data, size, preview); !checked)
        return checked;
    if (span.set) {
        // A reversed span is refused too, and with first <= last, testing last covers both ends.
        // Of 100 views, 99 is the highest accepted.
        if (span.first > span.last || span.last >= preview.header.viewCount)
            return ExportErrc::NoSuchView;
        first = span.first;
        last = span.last;
        return {};
    }
    ViewSpan(preview, allViews, first, last);
    return {};
}

ExportStatus Scaled(const DecodedView& view, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& rgb)
{
    // At the same size the pixels are copied unchanged, with no resampling.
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
    // The distance between the ends, one less than the number of views: 10..19 has a span of 9 and
    // ten views. Capping count at span + 1 keeps the steps at one view or more, so no view comes
    // twice.
    const std::uint32_t span = last - first;
    if (count > span)
        count = span + 1;
    // The middle view, 14 for 10..19; the formula below would divide by zero.
    if (count == 1)
        return {first + span / 2};
    // Both ends are included and halves round up: three views of 10..19 fall at 0, 4.5 and 9,
    // giving 10, 15 and 19.
    for (std::uint32_t i = 0; i < count; ++i)
        views.push_back(first + static_cast<std::uint32_t>(
                                    std::lround(static_cast<double>(i) * span / static_cast<double>(count - 1))));
    return views;
}

ExportStatus ExportCheckedViewPng(const CheckedPreview& preview, std::uint32_t index, OutputFile& out)
{
    // DecodeAt does not check the index, so it is checked before the call.
    if (index >= preview.header.viewCount)
        return ExportErrc::NoSuchView;
    DecodedView view;
    DecodeAt(preview, index, view);
    Image image;
    if (!image.AdoptTopDown(view.width, view.height, view.rgb.data()))
        return ExportErrc::OutOfMemory;
    std::vector<std::uint8_t> png;
    // The PNG is complete in memory before the writer is touched, so an encoding failure writes
    // nothing.
    if (!imagecodec::EncodePng(image, png))
        return ExportErrc::Encoder;
    return WriteWhole(out, png.data(), png.size());
}

}  // namespace exportsupport
