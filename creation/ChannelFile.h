#pragma once
#include <cstddef>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "creation/ChannelFileError.h"

// The three colour channels, in the order in which their threads start.
enum class Colour : int { Red = 0, Green = 1, Blue = 2 };
inline constexpr std::array<Colour, 3> kColours = {Colour::Red, Colour::Green, Colour::Blue};

inline int ColourIndex(Colour colour) { return static_cast<int>(colour); }

// The folder followed by red.hpd, green.hpd or blue.hpd.
std::string ChannelFilePath(const std::string& imageFolder, Colour colour);

// A ChannelFile: a 108-byte header (columns 16 bits, rows 16 bits, stripWidth
// 32 bits, 100 zero bytes; little-endian) and one block per hologram column:
// a 32-bit length n and n bytes of zlib stream holding rows x stripWidth
// bytes, top row first.
struct ChannelFileHeader {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::int32_t stripWidth = 0;
};

inline constexpr std::size_t kChannelHeaderSize = 108;

// The 108 header bytes.
std::vector<std::uint8_t> EncodeChannelHeader(const ChannelFileHeader& header);

// Reads the first 8 bytes; Truncated when fewer than kChannelHeaderSize
// bytes are given. Only the fields, no plausibility.
ChannelStatus DecodeChannelHeader(const std::uint8_t* data, std::size_t size, ChannelFileHeader& header);

// Walks the blocks of a channel file held in memory. Never reads outside
// [data, data + size) and never writes more than the destination holds.
class ChannelBlockReader {
public:
    ChannelBlockReader(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(size), pos_(kChannelHeaderSize) {}

    // Inflates the next block into `destination`, which must come out exactly
    // `length` bytes long. Fails when the length field or the stream runs
    // past the end of the file (Truncated), the stream is damaged (Corrupt),
    // inflates to fewer (TooShort) or more (TooLong) bytes. On a failure the
    // position stays unchanged. UncompressCode gives zlib's code for it.
    ChannelStatus NextBlock(std::uint8_t* destination, std::size_t length);

    std::uint64_t Position() const { return pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t pos_;
};
