#include "creation/ChannelFileError.h"

#include <cstring>

#include <zlib.h>

namespace {

const char* Words(ChannelErrc code)
{
    switch (code) {
    case ChannelErrc::None: return "no error";
    case ChannelErrc::Open: return "the file cannot be opened";
    case ChannelErrc::Read: return "the file cannot be read";
    case ChannelErrc::Write: return "the file cannot be written";
    case ChannelErrc::Truncated: return "the file ends too early";
    case ChannelErrc::Corrupt: return "a block is damaged";
    case ChannelErrc::TooShort: return "a block holds fewer bytes than it should";
    case ChannelErrc::TooLong: return "a block holds more bytes than it should";
    case ChannelErrc::OutOfMemory: return "there is not enough memory";
    }
    return "unknown error";
}

}  // namespace

std::string Describe(const ChannelStatus& status)
{
    std::string text = Words(status.Code());
    if (status.SystemError() != 0 && status.Code() != ChannelErrc::OutOfMemory)
        text += std::string(": ") + std::strerror(status.SystemError());
    return text;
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
    case ChannelErrc::Open:
    case ChannelErrc::Read:
    case ChannelErrc::Write: break;
    }
    return Z_ERRNO;
}
