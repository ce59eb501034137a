#include "creation/ChannelFileError.h"

#include <iterator>

#include <zlib.h>

namespace {

// In the order of ChannelErrc.
constexpr const char* kWords[] = {"no error", "the file cannot be opened", "the file ends too early",
                                  "a block is damaged", "a block holds fewer bytes than it should",
                                  "a block holds more bytes than it should", "there is not enough memory"};

static_assert(std::size(kWords) == static_cast<std::size_t>(ChannelErrc::OutOfMemory) + 1);

}  // namespace

std::string Describe(const ChannelStatus& status)
{
    return DescribeStatus(status, kWords, ChannelErrc::OutOfMemory);
}

int UncompressCode(const ChannelStatus& status)
{
    switch (status.Code()) {
    case ChannelErrc::None: return Z_OK;
    case ChannelErrc::TooLong: return Z_BUF_ERROR;
    case ChannelErrc::OutOfMemory: return Z_MEM_ERROR;
    case ChannelErrc::Truncated:
    case ChannelErrc::Corrupt:
    case ChannelErrc::TooShort: return Z_DATA_ERROR;
    case ChannelErrc::Open: break;
    }
    return Z_ERRNO;
}
