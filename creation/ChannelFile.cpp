#include "creation/ChannelFile.h"

#include <zlib.h>

std::vector<std::uint8_t> EncodeChannelHeader(const ChannelFileHeader& header)
{
    std::vector<std::uint8_t> bytes(kChannelHeaderSize, 0);
    const auto w = static_cast<std::uint32_t>(header.stripWidth);
    bytes[0] = static_cast<std::uint8_t>(header.columns);
    bytes[1] = static_cast<std::uint8_t>(header.columns >> 8);
    bytes[2] = static_cast<std::uint8_t>(header.rows);
    bytes[3] = static_cast<std::uint8_t>(header.rows >> 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(w >> (8 * i));
    return bytes;
}

bool DecodeChannelHeader(const std::uint8_t* data, std::size_t size, ChannelFileHeader& header)
{
    if (data == nullptr || size < kChannelHeaderSize)
        return false;
    header.columns = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    header.rows = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
    header.stripWidth = static_cast<std::int32_t>(std::uint32_t{data[4]} | (std::uint32_t{data[5]} << 8) |
                                                  (std::uint32_t{data[6]} << 16) | (std::uint32_t{data[7]} << 24));
    return true;
}

int ChannelBlockReader::NextBlock(std::uint8_t* destination, std::size_t length)
{
    if (pos_ > size_ || size_ - pos_ < 4)
        return Z_DATA_ERROR;
    const std::uint8_t* p = data_ + pos_;
    const std::uint64_t n = std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16) |
                            (std::uint64_t{p[3]} << 24);
    if (n > size_ - pos_ - 4 || length > UINT32_MAX)
        return Z_DATA_ERROR;
    uLongf outLength = static_cast<uLongf>(length);
    const int rc = uncompress(destination, &outLength, p + 4, static_cast<uLong>(n));
    if (rc != Z_OK)
        return rc;
    // A block that inflates to fewer bytes than a block holds is damaged.
    if (outLength != length)
        return Z_DATA_ERROR;
    pos_ += 4 + n;
    return Z_OK;
}
