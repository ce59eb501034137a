#include "viewer/gfx/Dds.h"

#include <cstring>

namespace gfx {
namespace {

std::uint32_t ReadU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::size_t kHeaderSize = 128;
constexpr std::uint32_t kPixelFormatFourCC = 0x4;

std::size_t BlockBytes(std::uint32_t width, std::uint32_t height)
{
    return std::size_t{8} * ((width + 3) / 4) * ((height + 3) / 4);
}

}  // namespace

HResult ParseDxt1Dds(const std::uint8_t* data, std::size_t size, Dxt1Image& image)
{
    image = {};
    if (data == nullptr || size < kHeaderSize)
        return D3DXERR_INVALIDDATA;
    if (std::memcmp(data, "DDS ", 4) != 0 || ReadU32(data + 4) != 124 || ReadU32(data + 76) != 32)
        return D3DXERR_INVALIDDATA;
    if ((ReadU32(data + 80) & kPixelFormatFourCC) == 0 || std::memcmp(data + 84, "DXT1", 4) != 0)
        return D3DXERR_INVALIDDATA;
    const std::uint32_t height = ReadU32(data + 12);
    const std::uint32_t width = ReadU32(data + 16);
    if (width == 0 || height == 0 || width > kMaxDdsSide || height > kMaxDdsSide)
        return D3DXERR_INVALIDDATA;
    const std::size_t blockBytes = BlockBytes(width, height);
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
        image = {};
        return D3DXERR_INVALIDDATA;
    }
    return D3D_OK;
}

std::vector<std::uint8_t> DecodeDxt1(const Dxt1Image& image)
{
    const std::uint32_t w = image.width;
    const std::uint32_t h = image.height;
    std::vector<std::uint8_t> rgba(std::size_t{4} * w * h);
    const std::uint32_t tilesX = (w + 3) / 4;
    const std::uint32_t tilesY = (h + 3) / 4;
    for (std::uint32_t ty = 0; ty < tilesY; ++ty) {
        for (std::uint32_t tx = 0; tx < tilesX; ++tx) {
            const std::uint8_t* b = image.blocks + 8 * (std::size_t{ty} * tilesX + tx);
            const unsigned c0 = b[0] | b[1] << 8;
            const unsigned c1 = b[2] | b[3] << 8;
            const std::uint32_t indices = ReadU32(b + 4);
            std::uint8_t palette[4][4];
            auto expand = [](unsigned c, std::uint8_t* out) {
                const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, bl = c & 31;
                out[0] = static_cast<std::uint8_t>(r << 3 | r >> 2);
                out[1] = static_cast<std::uint8_t>(g << 2 | g >> 4);
                out[2] = static_cast<std::uint8_t>(bl << 3 | bl >> 2);
                out[3] = 255;
            };
            expand(c0, palette[0]);
            expand(c1, palette[1]);
            for (int k = 0; k < 3; ++k) {
                if (c0 > c1) {
                    palette[2][k] = static_cast<std::uint8_t>((2 * palette[0][k] + palette[1][k]) / 3);
                    palette[3][k] = static_cast<std::uint8_t>((palette[0][k] + 2 * palette[1][k]) / 3);
                } else {
                    palette[2][k] = static_cast<std::uint8_t>((palette[0][k] + palette[1][k]) / 2);
                    palette[3][k] = 0;
                }
            }
            palette[2][3] = 255;
            palette[3][3] = c0 > c1 ? 255 : 0;
            for (std::uint32_t r = 0; r < 4; ++r) {
                const std::uint32_t y = ty * 4 + r;
                if (y >= h)
                    break;
                for (std::uint32_t c = 0; c < 4; ++c) {
                    const std::uint32_t x = tx * 4 + c;
                    if (x >= w)
                        break;
                    const unsigned index = (indices >> (2 * (4 * r + c))) & 3;
                    std::memcpy(&rgba[4 * (std::size_t{y} * w + x)], palette[index], 4);
                }
            }
        }
    }
    return rgba;
}

}  // namespace gfx
