#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "previewfile/PreviewLimits.h"
#include "viewer/gfx/Result.h"

namespace gfx {

// The first level of a DXT1 DDS file image in memory: where its blocks are
// and how large it is. Checked against the bytes really there.
struct Dxt1Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* blocks = nullptr;
    std::size_t blockBytes = 0;  // 8 * ceil(width / 4) * ceil(height / 4)
};

// Parses any DXT1 DDS image (extra mip levels after the first are ignored).
// D3DXERR_INVALIDDATA for anything else, for too few bytes, or for a side
// above kMaxViewerTextureSide, the largest texture the viewer creates.
HResult ParseDxt1Dds(const std::uint8_t* data, std::size_t size, Dxt1Image& image);

// The same, for a blob that must be exactly width x height with no bytes
// beyond its one level.
HResult ParseDxt1DdsExact(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height,
                          Dxt1Image& image);

// Decodes the blocks into RGBA bytes, rows from the top, for drivers that
// cannot take DXT1 data. Colour-only blocks give alpha 255; the
// one-bit-transparency form gives alpha 0 for index 3.
std::vector<std::uint8_t> DecodeDxt1(const Dxt1Image& image);

}  // namespace gfx
