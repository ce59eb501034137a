#include "platform/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// In the order of TargetErrc.
constexpr const char* kWords[] = {
    "no error",
    "no file name was given",
    "it is a folder",
    "it is a device",
    "it is a named pipe",
    "it is a socket",
    "it is not a regular file",
    "it is read-only",
    "it is one of the images of the set",
    "it is the file being read",
    "it already exists",
    "the file name is too long",
    "its folder does not exist",
    "its folder is not a folder",
    "its folder cannot be reached",
    "its folder is not writable",
    "it cannot be reached",
};
static_assert(std::size(kWords) == static_cast<std::size_t>(TargetErrc::Unreachable) + 1);

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFileAsAny(const struct stat& st, const std::vector<std::string>& paths)
{
    for (const std::string& p : paths) {
        struct stat other {};
        if (!p.empty() && ::stat(p.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
            return true;
    }
    return false;
}

void SyncFolder(const std::string& path)
{
    // A folder that cannot be synced (some file systems refuse) leaves the
    // file in place all the same.
    const int dir = ::open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

constexpr const char* kTemporaryPrefix = ".marnox-";
constexpr const char* kTemporarySuffix = ".part";
constexpr std::size_t kTemporaryNameLength = 8 + 6 + 5;  // ".marnox-" XXXXXX ".part"

std::string SystemReason(int error) { return std::strerror(error); }

bool IsTemporaryName(const char* name)
{
    const std::size_t length = std::strlen(name);
    return length == kTemporaryNameLength && std::strncmp(name, kTemporaryPrefix, 8) == 0 &&
           std::strcmp(name + length - 5, kTemporarySuffix) == 0;
}

// The process's file mode creation mask, read without changing it (umask()
// would change it for every thread for a moment).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            std::string value;
            status >> value;
            return static_cast<mode_t>(std::strtoul(value.c_str(), nullptr, 8) & 0777);
        }
        status.ignore(4096, '\n');
    }
    return 022;
}

// Removes one temporary file of ours if no live writer holds it. The lock is
// taken on the file that is then removed: a name reused meanwhile is left.
bool RemoveIfStale(int dirFd, const char* name, const std::vector<std::string>& keep)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat st {};
    struct stat now {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        !SameFileAsAny(st, keep) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        removed = ::unlinkat(dirFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

std::string Describe(const TargetStatus& status)
{
    return DescribeStatus(status, kWords);
}

std::string FolderOfPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

TargetErrc RefusedKindOf(unsigned mode)
{
    if (S_ISDIR(mode))
        return TargetErrc::Folder;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return TargetErrc::Device;
    if (S_ISFIFO(mode))
        return TargetErrc::Pipe;
    if (S_ISSOCK(mode))
        return TargetErrc::Socket;
    if (!S_ISREG(mode))
        return TargetErrc::NotRegular;
    return TargetErrc::None;
}

TargetStatus CheckWriteTarget(const std::string& path, const WriteTargetRules& rules, bool* exists, unsigned* mode)
{
    if (exists != nullptr)
        *exists = false;
    if (path.empty())
        return TargetErrc::NoName;
    const std::string folder = FolderOfPath(path);
    const std::string name = NameOf(path);
    if (name.empty() || name == "." || name == "..")
        return TargetErrc::Folder;
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0)
        return errno == ENOENT ? TargetStatus(TargetErrc::FolderMissing) : TargetStatus(TargetErrc::FolderUnreachable, errno);
    if (!S_ISDIR(dir.st_mode))
        return TargetErrc::NotAFolder;
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name.size() > static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX))
        return TargetErrc::NameTooLong;

    struct stat st {};
    bool there = false;
    if (::lstat(path.c_str(), &st) == 0) {
        there = true;
        // A link is replaced by the new file, never written through; what it
        // points to decides whether replacing it is what the user meant.
        if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            if (::stat(path.c_str(), &target) == 0)
                st = target;
            else if (!rules.replace)
                return TargetErrc::Exists;  // a dangling link is still a name in use
            else
                there = false;  // the new file takes the dangling link's place
        }
    } else if (errno != ENOENT) {
        return {TargetErrc::Unreachable, errno};
    }
    if (there) {
        if (const TargetErrc kind = RefusedKindOf(st.st_mode); kind != TargetErrc::None)
            return kind;
        if (SameFileAsAny(st, rules.setImages))
            return TargetErrc::SetImage;
        if (SameFileAsAny(st, rules.inputs))
            return TargetErrc::Input;
        if (!rules.replace)
            return TargetErrc::Exists;
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return TargetErrc::ReadOnly;
        if (exists != nullptr)
            *exists = true;
        if (mode != nullptr)
            *mode = st.st_mode & 07777;
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return {TargetErrc::FolderNotWritable, errno};
    return {};
}

int CommitTemporaryFile(const std::string& temporaryPath, const std::string& path, bool replace)
{
    if (replace) {
        if (::rename(temporaryPath.c_str(), path.c_str()) != 0)
            return errno;
    } else if (::renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return errno;
        // No RENAME_NOREPLACE on this file system: a hard link fails on an
        // existing name in the same way.
        if (::link(temporaryPath.c_str(), path.c_str()) != 0)
            return errno;
        ::unlink(temporaryPath.c_str());
    }
    SyncFolder(path);
    return 0;
}

int RemoveStaleTemporaryFiles(const std::string& folder, const std::vector<std::string>& keep)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryName(entry->d_name) && RemoveIfStale(::dirfd(dir), entry->d_name, keep))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

OutputFile::~OutputFile()
{
    // Nobody is left to tell that the temporary file stayed.
    static_cast<void>(Abort());
}

OutputStatus OutputFile::Fail(OutputErrc code, const char* verb, int error)
{
    errorNumber_ = error;
    error_ = std::string("Cannot ") + verb + " the " + noun_ + " " + path_;
    if (error != 0)
        error_ += ": " + SystemReason(error);
    return {code, error};
}

OutputStatus OutputFile::Refuse(const TargetStatus& target)
{
    errorNumber_ = target.SystemError();
    target_ = target;
    error_ = "Cannot create the " + noun_ + " " + path_ + ": " + Describe(target) + ".";
    return target.Code() == TargetErrc::Exists ? OutputErrc::Exists : OutputErrc::Refused;
}

OutputStatus OutputFile::Open(const std::string& path, const WriteTargetRules& rules, const std::string& noun,
                              const OutputFileStyle& style)
{
    // A writer opened again starts afresh; a temporary file of its last
    // target that cannot be removed now goes with the next clean-up there.
    static_cast<void>(Abort());
    error_.clear();
    errorNumber_ = 0;
    target_ = {};
    written_ = handedOver_ = 0;
    path_ = path;
    noun_ = noun;
    replace_ = rules.replace;
    bool exists = false;
    unsigned existingMode = 0;
    if (const TargetStatus target = CheckWriteTarget(path, rules, &exists, &existingMode); !target)
        return Refuse(target);
    const std::string folder = FolderOfPath(path);
    if (!style.besideTarget) {
        // A file of the user's that only has a name like ours (the input, an
        // image, the target) is never taken for a dead writer's.
        std::vector<std::string> keep = rules.inputs;
        keep.insert(keep.end(), rules.setImages.begin(), rules.setImages.end());
        keep.push_back(path);
        RemoveStaleTemporaryFiles(folder, keep);
    }

    // A new file keeps the permissions a replaced one had; otherwise those
    // any new file of this user gets.
    const mode_t mode = style.mode >= 0 ? static_cast<mode_t>(style.mode)
                        : exists        ? static_cast<mode_t>(existingMode)
                                        : (0666 & ~CurrentUmask());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = style.besideTarget ? path + ".XXXXXX"
                                              : folder + "/" + kTemporaryPrefix + "XXXXXX" + kTemporarySuffix;
        const int fd = ::mkostemps(name.data(), style.besideTarget ? 0 : 5, O_CLOEXEC);
        if (fd < 0)
            return Fail(OutputErrc::Create, "create", errno);
        // Locked while it lives, so that no other writer's clean-up takes it.
        // A cleaner that got in first has removed it or holds it: try again.
        struct stat mine {};
        struct stat named {};
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno == ENOLCK || errno == EINVAL;
        if (!locked || ::fstat(fd, &mine) != 0 || ::lstat(name.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
            mine.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        if (::fchmod(fd, mode) != 0) {
            const int error = errno;
            ::unlink(name.c_str());
            ::close(fd);
            return Fail(OutputErrc::Create, "create", error);
        }
        fd_ = fd;
        temporaryPath_ = name;
        return {};
    }
    return Fail(OutputErrc::Create, "create", EEXIST);
}

OutputStatus OutputFile::Write(const std::uint8_t* data, std::size_t size)
{
    if (fd_ < 0)
        return Fail(OutputErrc::Write, "write", EBADF);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(OutputErrc::Write, "write", n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    written_ += size;
    // The disk starts on what is written while the rest is made, so that
    // the sync at the commit finds little left to do. Only a hint: the sync
    // is what reports a failure.
    if (written_ - handedOver_ >= kWritebackBytes) {
        ::sync_file_range(fd_, static_cast<off_t>(handedOver_), static_cast<off_t>(written_ - handedOver_),
                          SYNC_FILE_RANGE_WRITE);
        handedOver_ = written_;
    }
    return {};
}

int OutputFile::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) const
{
    if (fd_ < 0)
        return EBADF;
    const auto at = static_cast<off_t>(offset);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int OutputFile::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& got) const
{
    got = 0;
    if (fd_ < 0)
        return EBADF;
    while (got < size) {
        const ssize_t n = ::pread(fd_, data + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

void OutputFile::StartWriteback() const
{
    if (fd_ >= 0)
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

OutputStatus OutputFile::Commit()
{
    if (fd_ < 0)
        return Fail(OutputErrc::Write, "write", EBADF);
    if (withdraw_ && withdraw_()) {
        static_cast<void>(Abort());
        error_ = "The " + noun_ + " " + path_ + " was not written";
        return OutputErrc::Withdrawn;
    }
    if (::fsync(fd_) != 0)
        return Fail(OutputErrc::Write, "write", errno);
    // The target may have changed since Open; a device, pipe or folder put
    // there meanwhile is still never replaced.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        if (const TargetErrc kind = RefusedKindOf(st.st_mode); kind != TargetErrc::None)
            return Refuse(kind);
    }
    // Without leave to replace, a file another run put there since Open
    // stays: the commit itself refuses to replace it.
    if (const int error = CommitTemporaryFile(temporaryPath_, path_, replace_); error != 0) {
        if (error == EEXIST && !replace_)
            return Refuse(TargetErrc::Exists);
        return Fail(OutputErrc::Rename, "write", error);
    }
    temporaryPath_.clear();
    ::close(fd_);
    fd_ = -1;
    return {};
}

bool OutputFile::Abort()
{
    bool ok = true;
    if (!temporaryPath_.empty()) {
        if (::unlink(temporaryPath_.c_str()) != 0 && errno != ENOENT) {
            errorNumber_ = errno;
            ok = false;
        }
        temporaryPath_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return ok;
}
