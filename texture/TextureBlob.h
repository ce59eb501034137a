#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class Image;

// A TextureBlob is a whole DDS file image in memory: a 128-byte header and one
// 8-byte DXT1 block per 4 x 4 tile, tiles in rows from the top of the image.
inline constexpr std::size_t kTextureHeaderSize = 128;

// The header that the encoder stamps with width and height and copies to the
// front of every blob. Built with its constant fields set; whoever runs the
// encoder owns it.
struct TextureHeaderTemplate {
    TextureHeaderTemplate();
    // Writes the low two bytes of height into bytes 12-13 and of width into
    // bytes 16-17; bytes 14-15 and 18-19 stay 0.
    void Stamp(std::uint16_t width, std::uint16_t height);
    std::array<std::uint8_t, kTextureHeaderSize> bytes{};
};

// 128 + 8 * ceil(w / 4) * ceil(h / 4).
std::size_t TextureBlobSize(std::uint16_t width, std::uint16_t height);

// True when the 128 bytes at `header` are exactly the template stamped with
// width and height.
bool TextureBlobHeaderMatches(const std::uint8_t* header, std::uint16_t width, std::uint16_t height);

// True when the `size` bytes at `data` are one whole blob as the encoder makes
// it: the template's header stamped with the width and height it carries, and
// exactly TextureBlobSize(width, height) bytes. Sets width and height then.
bool CheckTextureBlob(const std::uint8_t* data, std::size_t size, std::uint16_t& width, std::uint16_t& height);

// Encodes `view`, which must be exactly width x height pixels, into
// `destination` (TextureBlobSize(width, height) bytes, all of them written).
// Reads the image only. Stamps width and height into `header` first.
// Allocates nothing; not thread-safe on one `header`.
void EncodeTextureBlob(const Image& view, std::uint16_t width, std::uint16_t height, std::uint8_t* destination,
                       TextureHeaderTemplate& header);

// One 4 x 4 tile (RGBA, 4 bytes a pixel, rows from the top; alpha ignored) to
// its 8-byte DXT1 block, as EncodeTextureBlob encodes every tile: high
// quality, no alpha, no dithering. A pure function of the 64 bytes.
void EncodeDxt1Tile(const std::uint8_t* tile, std::uint8_t* block);

// Decodes the DXT1 blocks of a width x height texture (tile rows from the
// top, as a blob holds them; 8 * ceil(w / 4) * ceil(h / 4) bytes) into RGBA,
// top row first, 4 bytes a pixel.
std::vector<std::uint8_t> DecodeDxt1Blocks(const std::uint8_t* blocks, std::uint32_t width, std::uint32_t height);
