#include "previewfile/PreviewFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/LittleEndian.h"
#include "previewfile/PreviewFile.h"

namespace {

constexpr const char* kTemporaryPrefix = ".marnox-";
constexpr const char* kTemporarySuffix = ".part";
constexpr std::size_t kTemporaryNameLength = 8 + 6 + 5;  // ".marnox-" XXXXXX ".part"

std::string SystemReason(int error) { return std::strerror(error); }

// The folder part of a path as the system resolves it: "." for a bare name,
// "/" for a name in the root.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// What kind of thing an existing target is, when it may not be replaced.
std::string RefusedKind(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "it is a device";
    if (S_ISFIFO(st.st_mode))
        return "it is a named pipe";
    if (S_ISSOCK(st.st_mode))
        return "it is a socket";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    return {};
}

// The checks on what stands under the target's name now; `existing` gets its
// status when there is a file (or a link to one).
std::string CheckExistingTarget(const std::string& path, const std::vector<std::string>& protectedPaths,
                                struct stat& existing, bool& exists)
{
    exists = false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        return "it cannot be reached (" + SystemReason(errno) + ")";
    }
    // A link is replaced by the new file, never written through; what it
    // points to decides whether replacing it is what the user meant.
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0)
            return {};  // a dangling link: the new file takes its place
        st = target;
    }
    std::string kind = RefusedKind(st);
    if (!kind.empty())
        return kind;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return "it is read-only";
    for (const std::string& p : protectedPaths) {
        struct stat other {};
        if (!p.empty() && ::stat(p.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
            return "it is one of the images of the set";
    }
    existing = st;
    exists = true;
    return {};
}

std::string CheckTarget(const std::string& previewPath, const std::vector<std::string>& protectedPaths,
                        struct stat& existing, bool& exists)
{
    exists = false;
    if (previewPath.empty())
        return "no file name was given";
    const std::string folder = FolderOf(previewPath);
    const std::string name = NameOf(previewPath);
    if (name.empty() || name == "." || name == "..")
        return "it is a folder";
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        if (errno == ENOENT)
            return "the folder " + folder + " does not exist";
        return "the folder " + folder + " cannot be reached (" + SystemReason(errno) + ")";
    }
    if (!S_ISDIR(dir.st_mode))
        return folder + " is not a folder";
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name.size() > static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX))
        return "the file name is too long";
    std::string problem = CheckExistingTarget(previewPath, protectedPaths, existing, exists);
    if (!problem.empty())
        return problem;
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "the folder " + folder + " is not writable (" + SystemReason(errno) + ")";
    return {};
}

// Removes one temporary file of ours if no live writer holds it. The lock is
// taken on the file that is then removed: a name reused meanwhile is left.
bool RemoveIfStale(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat st {};
    struct stat now {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        removed = ::unlinkat(dirFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

std::string CheckPreviewTarget(const std::string& previewPath, const std::vector<std::string>& protectedPaths)
{
    struct stat existing {};
    bool exists = false;
    return CheckTarget(previewPath, protectedPaths, existing, exists);
}

int RemoveStaleTemporaryFiles(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryName(entry->d_name) && RemoveIfStale(::dirfd(dir), entry->d_name))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

PreviewFileWriter::~PreviewFileWriter()
{
    // Nobody is left to tell that the temporary file stayed.
    static_cast<void>(Abort());
}

PreviewWriteStatus PreviewFileWriter::Fail(PreviewWriteErrc code, const std::string& what, int error)
{
    errorNumber_ = error;
    error_ = what + " " + previewPath_;
    if (error != 0)
        error_ += ": " + SystemReason(error);
    return {code, error};
}

PreviewWriteStatus PreviewFileWriter::Refuse(const std::string& problem)
{
    errorNumber_ = 0;
    error_ = "Cannot create the preview file " + previewPath_ + ": " + problem + ".";
    return PreviewWriteErrc::Refused;
}

PreviewWriteStatus PreviewFileWriter::Open(const std::string& previewPath, const std::vector<std::string>& protectedPaths)
{
    // A writer opened again starts afresh; a temporary file of its last
    // target that cannot be removed now goes with the next clean-up there.
    static_cast<void>(Abort());
    error_.clear();
    errorNumber_ = 0;
    written_ = handedOver_ = 0;
    previewPath_ = previewPath;
    struct stat existing {};
    bool exists = false;
    const std::string problem = CheckTarget(previewPath, protectedPaths, existing, exists);
    if (!problem.empty())
        return Refuse(problem);
    const std::string folder = FolderOf(previewPath);
    RemoveStaleTemporaryFiles(folder);

    // A new file keeps the permissions a replaced one had; otherwise those
    // any new file of this user gets.
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/" + kTemporaryPrefix + "XXXXXX" + kTemporarySuffix;
        const int fd = ::mkostemps(name.data(), 5, O_CLOEXEC);
        if (fd < 0)
            return Fail(PreviewWriteErrc::Create, "Cannot create the preview file", errno);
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
            return Fail(PreviewWriteErrc::Create, "Cannot create the preview file", error);
        }
        fd_ = fd;
        temporaryPath_ = name;
        return {};
    }
    return Fail(PreviewWriteErrc::Create, "Cannot create the preview file", EEXIST);
}

PreviewWriteStatus PreviewFileWriter::WriteHeader(std::uint16_t viewCount, std::uint16_t viewWidth, std::uint16_t viewHeight)
{
    const TextureSize texture = ComputeTextureSize(viewWidth, viewHeight);
    std::uint8_t header[kPreviewFileHeaderSize];
    littleendian::Put16(header + 0, viewCount);
    littleendian::Put16(header + 2, viewWidth);
    littleendian::Put16(header + 4, viewHeight);
    littleendian::Put32(header + 6, texture.blobSize);
    littleendian::Put16(header + 10, texture.width);
    littleendian::Put16(header + 12, texture.height);
    return WriteBlob(header, sizeof header);
}

PreviewWriteStatus PreviewFileWriter::WriteBlob(const std::uint8_t* data, std::size_t size)
{
    if (fd_ < 0)
        return Fail(PreviewWriteErrc::Write, "Cannot write the preview file", EBADF);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(PreviewWriteErrc::Write, "Cannot write the preview file", n < 0 ? errno : ENOSPC);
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

PreviewWriteStatus PreviewFileWriter::Commit()
{
    if (fd_ < 0)
        return Fail(PreviewWriteErrc::Write, "Cannot write the preview file", EBADF);
    if (::fsync(fd_) != 0)
        return Fail(PreviewWriteErrc::Write, "Cannot write the preview file", errno);
    // The target may have changed since Open; a device, pipe or folder put
    // there meanwhile is still never replaced.
    struct stat st {};
    if (::lstat(previewPath_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        const std::string kind = RefusedKind(st);
        if (!kind.empty())
            return Refuse(kind);
    }
    if (::rename(temporaryPath_.c_str(), previewPath_.c_str()) != 0)
        return Fail(PreviewWriteErrc::Rename, "Cannot write the preview file", errno);
    temporaryPath_.clear();
    // The new name is durable only once the folder is on disk too. A folder
    // that cannot be synced (some file systems refuse) leaves the file in
    // place all the same.
    const int dir = ::open(FolderOf(previewPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    ::close(fd_);
    fd_ = -1;
    return {};
}

bool PreviewFileWriter::Abort()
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
