#pragma once
#include <cstddef>
#include <cstdint>

// The .trv file's header and the size of its textures, which follow from
// the views' size; the writer and the reader share them.
inline constexpr std::size_t kPreviewFileHeaderSize = 14;
inline constexpr std::uint16_t kMaxTextureSide = 720;

// The 14 bytes at the start of a .trv file, little-endian, no gaps.
struct PreviewFileHeader {
    std::uint16_t viewCount = 0;
    std::uint16_t viewWidth = 0;
    std::uint16_t viewHeight = 0;
    std::uint32_t blobSize = 0;
    std::uint16_t textureWidth = 0;
    std::uint16_t textureHeight = 0;
};

struct TextureSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t blobSize = 0;
};

// The texture size rule: fit the longer side to 720, snap both sides to a
// multiple of 8; blobSize = width * height / 2 + 128.
TextureSize ComputeTextureSize(std::uint32_t viewWidth, std::uint32_t viewHeight);

// Reads the 14-byte header; false when fewer bytes are given.
bool ReadPreviewFileHeader(const std::uint8_t* data, std::size_t size, PreviewFileHeader& header);
