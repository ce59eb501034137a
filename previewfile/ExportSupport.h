#pragma once
// What the exports share: the checked header, decoding a view, the lit
// views, scaling, and writing the result.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "previewfile/Export.h"
#include "previewfile/PreviewFile.h"

class PreviewFileWriter;

namespace exportsupport {

// The header of the preview bytes once the whole file has been checked.
ExportStatus CheckedHeader(const std::uint8_t* data, std::size_t size, PreviewFileHeader& header);

// View `index` (below header.viewCount) of checked preview bytes.
void DecodeAt(const std::uint8_t* data, const PreviewFileHeader& header, std::uint32_t index, DecodedView& view);

// The views an export covers: the lit ones (all when none is lit, or with `allViews`).
ExportStatus ViewSpan(const std::uint8_t* data, std::size_t size, bool allViews, std::uint32_t& first,
                      std::uint32_t& last);

// The view scaled to width x height (area average when shrinking).
ExportStatus Scaled(const DecodedView& view, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& rgb);

// `count` views spread evenly over first..last (fewer when the span is shorter).
std::vector<std::uint32_t> SpreadViews(std::uint32_t first, std::uint32_t last, std::uint32_t count);

// The bytes through the writer, committed.
ExportStatus WriteWhole(PreviewFileWriter& out, const std::uint8_t* bytes, std::size_t size);
// Commits what was written.
ExportStatus CommitWritten(PreviewFileWriter& out);

}  // namespace exportsupport
