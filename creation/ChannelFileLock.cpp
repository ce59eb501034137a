#include "creation/ChannelFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/SafeFile.h"

namespace {

// The first line of every lock file of ours; a file under the lock's name
// without it was not made by a run.
constexpr char kRecordHead[] = "marnox channel files 1\n";
constexpr std::size_t kRecordHeadSize = sizeof kRecordHead - 1;
// Far more than three records ever take.
constexpr std::size_t kRecordLimit = 4096;

}  // namespace

std::string Describe(const ChannelLockStatus& status, const std::string& imageFolder, const std::string& blocker)
{
    switch (status.Code()) {
    case ChannelLockErrc::None: return {};
    case ChannelLockErrc::Busy:
        return "Another preview is being created from the images in " + imageFolder +
               ". Wait until it has finished, then try again.";
    case ChannelLockErrc::InTheWay:
        return "Cannot create the temporary file " + blocker +
               ": a file of that name that no run made is in the way. Move it elsewhere, then try again.";
    case ChannelLockErrc::Folder:
        return "Cannot create the temporary file " + blocker + ": a folder of that name is in the way.";
    case ChannelLockErrc::Failed: break;
    }
    return "Cannot create the temporary file " + ChannelLockPath(imageFolder) + ": " +
           std::strerror(status.SystemError());
}

std::string ChannelLockPath(const std::string& imageFolder)
{
    return imageFolder + "marnox.lock";
}

// A new lock file appears under its name whole: written and locked under a
// name of its own first, then linked (which never replaces), so no other
// run ever sees one without its first line or unlocked.
ChannelFileLock::CreateResult ChannelFileLock::CreateLockFile(int& fd)
{
    std::string temporary = path_ + ".XXXXXX";
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return CreateResult::Failed;
    int error = 0;
    bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno != ENOLCK && errno != EOPNOTSUPP)
        error = errno;
    if (error == 0 && (::fchmod(fd, 0644) != 0 || !WriteAll(fd, kRecordHead)))
        error = errno;
    CreateResult result = CreateResult::Created;
    bool renamed = false;
    if (error == 0 && ::link(temporary.c_str(), path_.c_str()) != 0) {
        // File systems without hard links may still rename without replacing.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)
            renamed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0;
        if (!renamed)
            error = errno;
        if (error == EEXIST) {
            result = CreateResult::Exists;
            error = 0;
        }
    }
    if (!renamed)
        ::unlink(temporary.c_str());
    if (error != 0 || result == CreateResult::Exists) {
        ::close(fd);
        fd = -1;
        errno = error;
        return error != 0 ? CreateResult::Failed : result;
    }
    guardedNew_ = locked;
    return result;
}

// Reads a dead run's record into made_. False when the file is not ours.
bool ChannelFileLock::ReadRecord()
{
    std::string text(kRecordLimit, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd_, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (text.compare(0, kRecordHeadSize, kRecordHead) != 0 || text.size() < kRecordHeadSize)
        return false;
    std::istringstream lines(text.substr(kRecordHeadSize));
    std::string line;
    while (std::getline(lines, line)) {
        int colour = -1;
        std::uintmax_t dev = 0;
        std::uintmax_t ino = 0;
        // A line cut short by the kill is not a record.
        if (std::sscanf(line.c_str(), "%d %" SCNuMAX " %" SCNuMAX, &colour, &dev, &ino) == 3 && colour >= 0 &&
            colour < 3 && lines.good()) {
            made_[static_cast<std::size_t>(colour)] = {true, static_cast<dev_t>(dev), static_cast<ino_t>(ino)};
        }
    }
    return true;
}

ChannelLockStatus ChannelFileLock::Acquire(const std::string& imageFolder)
{
    folder_ = imageFolder;
    path_ = ChannelLockPath(imageFolder);
    blocker_.clear();
    made_ = {};
    // A run that ends removes the lock file; one that opened it just before
    // may then hold a lock on a file that has no name any more. The lock
    // counts only when it is on the file the name holds now.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = -1;
        const CreateResult made = CreateLockFile(fd);
        if (made == CreateResult::Failed)
            return {ChannelLockErrc::Failed, errno};
        const bool created = made == CreateResult::Created;
        if (created) {
            fd_ = fd;
            guarded_ = guardedNew_;
            break;
        }
        fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            continue;  // gone meanwhile: make it anew
        if (fd < 0) {
            if (errno == ELOOP) {
                // A link under the lock's name: ours are never links.
                blocker_ = path_;
                return ChannelLockErrc::InTheWay;
            }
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
                guarded_ = false;
            } else {
                ::close(fd);
                if (error == EWOULDBLOCK)
                    return ChannelLockErrc::Busy;
                if (error == EINTR)
                    continue;
                return {ChannelLockErrc::Failed, error};
            }
        } else {
            struct stat named {};
            if (::stat(path_.c_str(), &named) != 0 || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
                ::close(fd);
                continue;
            }
            fd_ = fd;
            guarded_ = true;
        }
        if (!ReadRecord()) {
            // The user's file under our lock's name: kept as it is.
            ::close(fd_);
            fd_ = -1;
            blocker_ = path_;
            return ChannelLockErrc::InTheWay;
        }
        break;
    }
    if (fd_ < 0)
        return {ChannelLockErrc::Failed, EAGAIN};

    // No live run holds the folder: recorded channel files found now were
    // left by a run that was killed. Anything else under their names is not
    // ours and stays; the run refuses before doing any work.
    ChannelLockStatus refusal;
    for (Colour c : kColours) {
        const std::string path = ChannelFilePath(folder_, c);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (guarded_ && Owns(c)) {
            ::unlink(path.c_str());
            continue;
        }
        if (refusal) {
            blocker_ = path;
            refusal = S_ISDIR(st.st_mode) ? ChannelLockErrc::Folder : ChannelLockErrc::InTheWay;
        }
    }
    // The dead run's record is done with; this run's starts afresh. Without
    // locks the record may be a live run's, and is left alone.
    made_ = {};
    if (guarded_ && ::ftruncate(fd_, static_cast<off_t>(kRecordHeadSize)) != 0) {
        // A record that stays longer names files that are gone: harmless.
    }
    return refusal;
}

bool ChannelFileLock::Owns(Colour colour) const
{
    Made made;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        made = made_[static_cast<std::size_t>(ColourIndex(colour))];
    }
    struct stat st {};
    return made.known && ::lstat(ChannelFilePath(folder_, colour).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_dev == made.dev && st.st_ino == made.ino;
}

int ChannelFileLock::CreateChannelFile(Colour colour)
{
    const std::string path = ChannelFilePath(folder_, colour);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
        return -1;
    }
    const std::lock_guard<std::mutex> hold(mutex_);
    made_[static_cast<std::size_t>(ColourIndex(colour))] = {true, st.st_dev, st.st_ino};
    if (fd_ >= 0) {
        char line[96];
        std::snprintf(line, sizeof line, "%d %" PRIuMAX " %" PRIuMAX "\n", ColourIndex(colour),
                      static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino));
        // Appended in one write, so a kill leaves whole lines or a cut last one.
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end >= 0 && ::pwrite(fd_, line, std::strlen(line), end) < 0) {
        }
    }
    return fd;
}

bool ChannelFileLock::RemoveChannelFile(Colour colour)
{
    if (!Owns(colour))
        return true;
    return ::unlink(ChannelFilePath(folder_, colour).c_str()) == 0 || errno == ENOENT;
}

void ChannelFileLock::RemoveRecordedFiles()
{
    for (Colour c : kColours) {
        if (!RemoveChannelFile(c)) {
        }
    }
}

ChannelFileLock::~ChannelFileLock()
{
    if (fd_ < 0)
        return;
    RemoveRecordedFiles();
    // Removed while still locked, so no other run can be holding it.
    ::unlink(path_.c_str());
    ::close(fd_);
}
