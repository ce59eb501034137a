/*
 * Names the channel files, turns their header into bytes and back, and steps through their
 * compressed blocks. Encoder and decoder must agree on the offsets 0, 2 and 4. NextBlock checks
 * each stored length against the bytes left before zlib sees the stream.
 */
#include "creation/ChannelFile.h"

#include <cerrno>

#include <zlib.h>

#include "platform/LittleEndian.h"

std::string ChannelFilePath(const std::string& imageFolder, Colour colour)
{
    // Indexed by ColourIndex, so the order must follow the values of Colour.
    static const char* const kChannelNames[3] = {"red", "green", "blue"};
    return imageFolder + kChannelNames[ColourIndex(colour)] + ".hpd";
}

std::vector<std::uint8_t> EncodeChannelHeader(const ChannelFileHeader& header)
{
    std::vector<std::uint8_t> bytes(kChannelHeaderSize, 0);
    littleendian::Put16(bytes.data(), header.columns);
    littleendian::Put16(bytes.data() + 2, header.rows);
    littleendian::Put32(bytes.data() + 4, static_cast<std::uint32_t>(header.stripWidth));
    return bytes;
}

ChannelStatus DecodeChannelHeader(const std::uint8_t* data, std::size_t size, ChannelFileHeader& header)
{
    if (data == nullptr || size < kChannelHeaderSize)
        return ChannelErrc::Truncated;
    header.columns = littleendian::Get16(data);
    header.rows = littleendian::Get16(data + 2);
    header.stripWidth = static_cast<std::int32_t>(littleendian::Get32(data + 4));
    return {};
}

ChannelStatus ChannelBlockReader::NextBlock(std::uint8_t* destination, std::size_t length)
{
    // In data shorter than the header pos_ starts beyond size_, where the unsigned subtraction
    // would wrap.
    if (pos_ > size_ || size_ - pos_ < 4)
        return ChannelErrc::Truncated;
    const std::uint8_t* p = data_ + pos_;
    const std::uint64_t n = littleendian::Get32(p);
    if (n > size_ - pos_ - 4)
        return ChannelErrc::Truncated;
    if (length > UINT32_MAX)
        return ChannelErrc::Corrupt;  // no block of ours is that large
    // Passed in as the room at destination, handed back as the bytes written; a short block still
    // gives Z_OK and is caught below.
    uLongf outLength = static_cast<uLongf>(length);
    switch (uncompress(destination, &outLength, p + 4, static_cast<uLong>(n))) {
    case Z_OK: break;
    case Z_BUF_ERROR: return ChannelErrc::TooLong;  // the block was full with more to come
    case Z_MEM_ERROR: return {ChannelErrc::OutOfMemory, ENOMEM};
    default: return ChannelErrc::Corrupt;
    }
    if (outLength != length)
        return ChannelErrc::TooShort;
    // Reached only on success: with n = 20 the first block moves pos_ from 108 to 132.
    pos_ += 4 + n;
    return {};
}
