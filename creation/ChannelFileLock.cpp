#include "creation/ChannelFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "creation/ChannelFile.h"

std::string Describe(const ChannelLockStatus& status, const std::string& imageFolder)
{
    switch (status.Code()) {
    case ChannelLockErrc::None: return {};
    case ChannelLockErrc::Busy:
        return "Another preview is being created from the images in " + imageFolder +
               ". Wait until it has finished, then try again.";
    case ChannelLockErrc::Failed: break;
    }
    return "Cannot create the temporary file " + ChannelLockPath(imageFolder) + ": " +
           std::strerror(status.SystemError());
}

std::string ChannelLockPath(const std::string& imageFolder)
{
    return imageFolder + "marnox.lock";
}

void RemoveChannelFilesQuietly(const std::string& imageFolder)
{
    for (Colour c : kColours) {
        const std::string path = ChannelFilePath(imageFolder, c);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::unlink(path.c_str());
    }
}

ChannelLockStatus ChannelFileLock::Acquire(const std::string& imageFolder)
{
    folder_ = imageFolder;
    path_ = ChannelLockPath(imageFolder);
    // A run that ends removes the lock file; one that opened it just before
    // may then hold a lock on a file that has no name any more. The lock
    // counts only when it is on the file the name holds now.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            return {ChannelLockErrc::Failed, errno};
        }
        struct stat mine {};
        if (::fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode)) {
            const int error = S_ISREG(mine.st_mode) ? errno : EINVAL;
            ::close(fd);
            return {ChannelLockErrc::Failed, error};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == ENOLCK || error == EOPNOTSUPP) {
                // A file system without locks (some network and user-space
                // ones): the run goes on unguarded, as it would have without
                // the lock, and cannot tell leftovers from a live run's files.
                fd_ = fd;
                return {};
            }
            ::close(fd);
            if (error == EWOULDBLOCK)
                return ChannelLockErrc::Busy;
            if (error == EINTR)
                continue;
            return {ChannelLockErrc::Failed, error};
        }
        struct stat named {};
        if (::stat(path_.c_str(), &named) == 0 && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino) {
            fd_ = fd;
            // No live run holds the folder: channel files found now were left
            // by a run that was killed.
            RemoveChannelFilesQuietly(folder_);
            return {};
        }
        ::close(fd);
    }
    return {ChannelLockErrc::Failed, EAGAIN};
}

ChannelFileLock::~ChannelFileLock()
{
    if (fd_ < 0)
        return;
    RemoveChannelFilesQuietly(folder_);
    // Removed while still locked, so no other run can be holding it.
    ::unlink(path_.c_str());
    ::close(fd_);
}
