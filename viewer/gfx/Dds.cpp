/*
 * Checks a DXT1 DDS image in memory and describes its first level without copying it. ParseDxt1Dds
 * does the header and size checks, and ParseDxt1DdsExact adds the demand for given dimensions and
 * no spare bytes. A successful result points into the caller's buffer, which must outlive it and
 * any decoding from it.
 */
#include "viewer/gfx/Dds.h"

#include <cstring>

#include "platform/LittleEndian.h"
#include "texture/TextureBlob.h"

namespace gfx {
namespace {

using littleendian::Get32;

constexpr std::size_t kHeaderSize = 128;
constexpr std::uint32_t kPixelFormatFourCC = 0x4;

std::size_t BlockBytes(std::uint32_t width, std::uint32_t height)
{
    // Partial blocks count as whole ones: 5 x 4 pixels take 2 x 1 blocks, so 16 bytes.
    return std::size_t{8} * ((width + 3) / 4) * ((height + 3) / 4);
}

}  // namespace

HResult ParseDxt1Dds(const std::uint8_t* data, std::size_t size, Dxt1Image& image)
{
    // Cleared first, so every failure leaves an image with no blocks.
    image = {};
    if (data == nullptr || size < kHeaderSize)
        return D3DXERR_INVALIDDATA;
    if (std::memcmp(data, "DDS ", 4) != 0 || Get32(data + 4) != 124 || Get32(data + 76) != 32)
        return D3DXERR_INVALIDDATA;
    if ((Get32(data + 80) & kPixelFormatFourCC) == 0 || std::memcmp(data + 84, "DXT1", 4) != 0)
        return D3DXERR_INVALIDDATA;
    const std::uint32_t height = Get32(data + 12);
    const std::uint32_t width = Get32(data + 16);
    // Limiting the sides before the size is computed keeps the rounding up in BlockBytes from
    // wrapping.
    if (width == 0 || height == 0 || width > kMaxViewerTextureSide || height > kMaxViewerTextureSide)
        return D3DXERR_INVALIDDATA;
    const std::size_t blockBytes = BlockBytes(width, height);
    // The subtraction cannot wrap, since the size was checked against the header above.
    if (size - kHeaderSize < blockBytes)
        return D3DXERR_INVALIDDATA;
    image.width = width;
    image.height = height;
    image.blocks = data + kHeaderSize;
    image.blockBytes = blockBytes;
    return D3D_OK;
}

HResult ParseDxt1DdsExact(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height,
                          Dxt1Image& image)
{
    const HResult hr = ParseDxt1Dds(data, size, image);
    if (Failed(hr))
        return hr;
    if (image.width != width || image.height != height || size != kHeaderSize + image.blockBytes) {
        // The general parse had already filled the image, so it is emptied again before failing.
        image = {};
        return D3DXERR_INVALIDDATA;
    }
    return D3D_OK;
}

std::vector<std::uint8_t> DecodeDxt1(const Dxt1Image& image)
{
    return DecodeDxt1Blocks(image.blocks, image.width, image.height);
}

}  // namespace gfx
