#pragma once
// What the exports share: the checked preview, decoding a view, the lit
// views, scaling, and writing the result.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "export/ExportSpan.h"
#include "export/ExportStatus.h"
#include "previewfile/LitViews.h"
#include "previewfile/PreviewFile.h"

class OutputFile;

namespace exportsupport {

// Preview bytes once the whole file has been checked: each export checks
// them once, and works from this after.
struct CheckedPreview {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    PreviewFileHeader header;
};

// Checks the whole of the preview bytes, and that an export can take them.
ExportStatus CheckPreview(const std::uint8_t* data, std::size_t size, CheckedPreview& preview);

// View `index` (below header.viewCount) of a checked preview.
void DecodeAt(const CheckedPreview& preview, std::uint32_t index, DecodedView& view);

// The lit views of a checked preview, from its blobs where they lie.
LitRange LitViewsOf(const CheckedPreview& preview);
// The views of a checked preview that show most of the picture (MostlyLitRangeOf).
LitRange MostlyLitViewsOf(const CheckedPreview& preview);

// The views an export covers: `span` when set, else those that show most of
// the picture (all when none is lit, or with `allViews`).
void ViewSpan(const CheckedPreview& preview, bool allViews, std::uint32_t& first, std::uint32_t& last);
// CheckPreview, then the span of the checked preview; NoSuchView when a set
// span lies past its views.
ExportStatus CheckPreviewSpan(const std::uint8_t* data, std::size_t size, bool allViews, CheckedPreview& preview,
                              std::uint32_t& first, std::uint32_t& last, const ExportSpan& span = {});

// View `index` of a checked preview as a PNG through the writer, committed
// (NoSuchView when there is none).
ExportStatus ExportCheckedViewPng(const CheckedPreview& preview, std::uint32_t index, OutputFile& out);

// The view scaled to width x height (area average when shrinking).
ExportStatus Scaled(const DecodedView& view, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& rgb);

// `count` views spread evenly over first..last (fewer when the span is shorter).
std::vector<std::uint32_t> SpreadViews(std::uint32_t first, std::uint32_t last, std::uint32_t count);

// The bytes through the writer, committed.
ExportStatus WriteWhole(OutputFile& out, const std::uint8_t* bytes, std::size_t size);
// Commits what was written.
ExportStatus CommitWritten(OutputFile& out);

}  // namespace exportsupport
