#include "texture/TextureBlob.h"

#include <cstring>
#include <vector>

#include "platform/Image.h"
#include "platform/LittleEndian.h"
#include "texture/Dxt1Encoder.h"

namespace {

using littleendian::Get16;
using littleendian::Put16;
using littleendian::Put32;

// For k pixels really covered by a tile in one direction, the source offsets
// of the tile's four positions: a partial tile repeats its covered pixels.
constexpr std::uint8_t kBlockFillPattern[5][4] = {
    {0, 0, 0, 0},  // unused: a tile covers at least one pixel
    {0, 0, 0, 0},
    {0, 1, 0, 1},
    {0, 1, 2, 0},
    {0, 1, 2, 3},
};

constexpr std::size_t kHeightOffset = 12;
constexpr std::size_t kWidthOffset = 16;

}  // namespace

TextureHeaderTemplate::TextureHeaderTemplate()
{
    std::uint8_t* b = bytes.data();
    std::memcpy(b, "DDS ", 4);
    Put32(b + 4, 124);      // header size
    Put32(b + 8, 0x1007);   // caps, height, width, pixel format
    Put32(b + 76, 32);      // pixel-format size
    Put32(b + 80, 4);       // four-character code present
    std::memcpy(b + 84, "DXT1", 4);
    Put32(b + 108, 0x1000);  // caps: texture
}

void TextureHeaderTemplate::Stamp(std::uint16_t width, std::uint16_t height)
{
    Put16(bytes.data() + kHeightOffset, height);
    Put16(bytes.data() + kWidthOffset, width);
}

std::size_t TextureBlobSize(std::uint16_t width, std::uint16_t height)
{
    const std::size_t tilesAcross = (std::size_t{width} + 3) / 4;
    const std::size_t tilesDown = (std::size_t{height} + 3) / 4;
    return kTextureHeaderSize + 8 * tilesAcross * tilesDown;
}

bool TextureBlobHeaderMatches(const std::uint8_t* header, std::uint16_t width, std::uint16_t height)
{
    TextureHeaderTemplate expected;
    expected.Stamp(width, height);
    return std::memcmp(header, expected.bytes.data(), kTextureHeaderSize) == 0;
}

bool CheckTextureBlob(const std::uint8_t* data, std::size_t size, std::uint16_t& width, std::uint16_t& height)
{
    if (data == nullptr || size < kTextureHeaderSize)
        return false;
    const std::uint16_t w = Get16(data + kWidthOffset);
    const std::uint16_t h = Get16(data + kHeightOffset);
    if (!TextureBlobHeaderMatches(data, w, h) || size != TextureBlobSize(w, h))
        return false;
    width = w;
    height = h;
    return true;
}

void EncodeTextureBlob(const Image& view, std::uint16_t width, std::uint16_t height, std::uint8_t* destination,
                       TextureHeaderTemplate& header)
{
    header.Stamp(width, height);
    std::memcpy(destination, header.bytes.data(), kTextureHeaderSize);
    std::uint8_t* out = destination + kTextureHeaderSize;

    // Tiles are gathered straight from the kit's rows: working row r (rows
    // counted from the top) is kit row height - 1 - r. This gives the same
    // tiles as a whole RGBA working copy without allocating one, so the
    // encoder cannot fail for want of memory. An image that is not exactly
    // width x height (a caller's mistake) reads as black outside its pixels,
    // as the kit's pixel read does.
    const bool exact = view.Width() == width && view.Height() == height;
    // A row's tiles go to the encoder several at once.
    alignas(32) std::uint8_t batch[64 * kDxt1Batch];
    std::size_t waiting = 0;
    for (std::uint32_t y = 0; y < height; y += 4) {
        const std::uint8_t* rowPattern = kBlockFillPattern[height - y < 4 ? height - y : 4];
        for (std::uint32_t x = 0; x < width; x += 4) {
            const std::uint8_t* columnPattern = kBlockFillPattern[width - x < 4 ? width - x : 4];
            std::uint8_t* t = batch + 64 * waiting;
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t kitRow = height - 1 - (y + rowPattern[i]);
                const std::uint8_t* row = exact ? view.Row(kitRow) : nullptr;
                for (int j = 0; j < 4; ++j, t += 4) {
                    const std::uint32_t column = x + columnPattern[j];
                    if (exact) {
                        const std::uint8_t* p = row + std::size_t{column} * 3;
                        t[0] = p[0];
                        t[1] = p[1];
                        t[2] = p[2];
                    } else {
                        const RgbColor c = view.GetPixelColor(column, kitRow);
                        t[0] = c.red;
                        t[1] = c.green;
                        t[2] = c.blue;
                    }
                    t[3] = 0;
                }
            }
            if (++waiting == kDxt1Batch) {
                EncodeDxt1Tiles(batch, waiting, out);
                out += 8 * waiting;
                waiting = 0;
            }
        }
    }
    EncodeDxt1Tiles(batch, waiting, out);
}

void EncodeDxt1Tile(const std::uint8_t* tile, std::uint8_t* block)
{
    EncodeDxt1TilesOn(Dxt1Path::Scalar, tile, 1, block);
}

std::vector<std::uint8_t> DecodeDxt1Blocks(const std::uint8_t* blocks, std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> rgba(std::size_t{4} * w * h);
    const std::uint32_t tilesX = (w + 3) / 4;
    const std::uint32_t tilesY = (h + 3) / 4;
    for (std::uint32_t ty = 0; ty < tilesY; ++ty) {
        for (std::uint32_t tx = 0; tx < tilesX; ++tx) {
            const std::uint8_t* b = blocks + 8 * (std::size_t{ty} * tilesX + tx);
            const unsigned c0 = b[0] | b[1] << 8;
            const unsigned c1 = b[2] | b[3] << 8;
            const std::uint32_t indices = littleendian::Get32(b + 4);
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
