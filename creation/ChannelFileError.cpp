/*
 * Turns a channel file's failure into words for a message or into a zlib code.
 */
#include "creation/ChannelFileError.h"

#include <sys/stat.h>

#include <cerrno>
#include <iterator>

#include <zlib.h>

namespace {

// In the order of ChannelErrc.
constexpr const char* kWords[] = {"no error", "the file cannot be opened", "the file ends too early",
                                  "a block is damaged", "a block holds fewer bytes than it should",
                                  "a block holds more bytes than it should", "there is not enough memory"};

// The words are looked up by enumerator, so a new ChannelErrc value without its text stops the
// build here.
static_assert(std::size(kWords) == static_cast<std::size_t>(ChannelErrc::OutOfMemory) + 1);

}  // namespace

std::string Describe(const ChannelStatus& status)
{
    return DescribeStatus(status, kWords, ChannelErrc::OutOfMemory);
}

std::string OpenFailureDetail(const std::string& path, int error)
{
    // Keeps the final slash: "/a/red.hpd" gives "/a/". Without a slash npos + 1 wraps to 0, the
    // folder is empty and the test below is skipped.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    struct stat st {};
    // ENOENT also arises when just the file is missing, so the folder itself is looked at before
    // it is called gone.
    if ((error == ENOENT || error == ENOTDIR) && !folder.empty() &&
        (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return path + "\nthe image folder " + folder +
               " is gone: it was removed or moved while the preview was being made. Put the images back and "
               "create the preview again";
    return path + "\n" + Describe(ChannelStatus{ChannelErrc::Open, error});
}

int UncompressCode(const ChannelStatus& status)
{
    switch (status.Code()) {
    case ChannelErrc::None: return Z_OK;
    case ChannelErrc::TooLong: return Z_BUF_ERROR;
    case ChannelErrc::OutOfMemory: return Z_MEM_ERROR;
    // TooShort counts as damaged data although uncompress itself returned Z_OK for it.
    case ChannelErrc::Truncated:
    case ChannelErrc::Corrupt:
    case ChannelErrc::TooShort: return Z_DATA_ERROR;
    case ChannelErrc::Open: break;
    }
    return Z_ERRNO;
}
