#pragma once
#include <string>

#include "platform/Status.h"

// Why a channel file could not be read back. (Writing one fails with a
// message that names the file and the system's reason itself.)
enum class ChannelErrc {
    None,
    Open,         // it cannot be opened or mapped; SystemError() says why
    Truncated,    // it ends inside the header, a length field or a block
    Corrupt,      // a block's stream is damaged
    TooShort,     // a block inflates to fewer bytes than a block holds
    TooLong,      // a block inflates to more bytes than a block holds
    OutOfMemory,  // inflating ran out of memory
};

using ChannelStatus = Status<ChannelErrc>;

// For people: what went wrong, with the system's reason when there is one.
std::string Describe(const ChannelStatus& status);

// What the message of a channel file that cannot be opened (`error`, an
// errno) says under its text: the file and why; when the image folder
// itself has gone meanwhile, that, and what to do.
std::string OpenFailureDetail(const std::string& path, int error);

// The zlib code the uncompress step reports for a failed block (Z_OK on
// success), as the readers' messages show it.
int UncompressCode(const ChannelStatus& status);
