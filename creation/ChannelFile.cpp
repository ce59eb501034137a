#include "creation/ChannelFile.h"

#include <zlib.h>

#include "platform/LittleEndian.h"

std::vector<std::uint8_t> EncodeChannelHeader(const ChannelFileHeader& header)
{
    std::vector<std::uint8_t> bytes(kChannelHeaderSize, 0);
    littleendian::Put16(bytes.data(), header.columns);
    littleendian::Put16(bytes.data() + 2, header.rows);
    littleendian::Put32(bytes.data() + 4, static_cast<std::uint32_t>(header.stripWidth));
    return bytes;
}

bool DecodeChannelHeader(const std::uint8_t* data, std::size_t size, ChannelFileHeader& header)
{
    if (data == nullptr || size < kChannelHeaderSize)
        return false;
    header.columns = littleendian::Get16(data);
    header.rows = littleendian::Get16(data + 2);
    header.stripWidth = static_cast<std::int32_t>(littleendian::Get32(data + 4));
    return true;
}

int ChannelBlockReader::NextBlock(std::uint8_t* destination, std::size_t length)
{
    if (pos_ > size_ || size_ - pos_ < 4)
        return Z_DATA_ERROR;
    const std::uint8_t* p = data_ + pos_;
    const std::uint64_t n = littleendian::Get32(p);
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
