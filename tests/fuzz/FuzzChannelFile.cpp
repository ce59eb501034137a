// Any bytes as a channel file: the header and every block are read as the
// channel reader reads them; nothing may be read outside the input, nor
// written beyond a block, and the position never passes the end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "creation/ChannelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ChannelFileHeader header;
    if (!DecodeChannelHeader(data, size, header))
        return 0;
    // The reader takes only strips that fit the 1280 views; keep blocks small.
    if (header.stripWidth < 1 || header.stripWidth >= 1280 || header.rows == 0)
        return 0;
    const std::size_t blockSize = std::size_t{header.rows} * static_cast<std::size_t>(header.stripWidth);
    if (blockSize > (std::size_t{1} << 20))
        return 0;
    std::vector<std::uint8_t> block(blockSize);
    ChannelBlockReader reader(data, size);
    for (unsigned i = 0; i < header.columns; ++i) {
        if (!reader.NextBlock(block.data(), block.size()))
            break;
        if (reader.Position() > size)
            __builtin_trap();
    }
    return 0;
}
