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
#include "previewfile/PreviewHeader.h"

namespace {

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

TargetStatus CheckPreviewTarget(const std::string& previewPath, const WriteTargetRules& rules)
{
    return CheckWriteTarget(previewPath, rules);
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

PreviewWriteStatus PreviewFileWriter::Fail(PreviewWriteErrc code, const char* verb, int error)
{
    errorNumber_ = error;
    error_ = std::string("Cannot ") + verb + " the " + noun_ + " " + previewPath_;
    if (error != 0)
        error_ += ": " + SystemReason(error);
    return {code, error};
}

PreviewWriteStatus PreviewFileWriter::Refuse(const TargetStatus& target)
{
    errorNumber_ = target.SystemError();
    target_ = target;
    error_ = "Cannot create the " + noun_ + " " + previewPath_ + ": " + Describe(target) + ".";
    return target.Code() == TargetErrc::Exists ? PreviewWriteErrc::Exists : PreviewWriteErrc::Refused;
}

PreviewWriteStatus PreviewFileWriter::Open(const std::string& previewPath, const WriteTargetRules& rules,
                                           const std::string& noun)
{
    // A writer opened again starts afresh; a temporary file of its last
    // target that cannot be removed now goes with the next clean-up there.
    static_cast<void>(Abort());
    error_.clear();
    errorNumber_ = 0;
    target_ = {};
    written_ = handedOver_ = 0;
    PlaceBlobs(0, 0);
    previewPath_ = previewPath;
    noun_ = noun;
    replace_ = rules.replace;
    bool exists = false;
    unsigned existingMode = 0;
    if (const TargetStatus target = CheckWriteTarget(previewPath, rules, &exists, &existingMode); !target)
        return Refuse(target);
    const std::string folder = FolderOfPath(previewPath);
    RemoveStaleTemporaryFiles(folder);

    // A new file keeps the permissions a replaced one had; otherwise those
    // any new file of this user gets.
    const mode_t mode = exists ? static_cast<mode_t>(existingMode) : (0666 & ~CurrentUmask());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/" + kTemporaryPrefix + "XXXXXX" + kTemporarySuffix;
        const int fd = ::mkostemps(name.data(), 5, O_CLOEXEC);
        if (fd < 0)
            return Fail(PreviewWriteErrc::Create, "create", errno);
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
            return Fail(PreviewWriteErrc::Create, "create", error);
        }
        fd_ = fd;
        temporaryPath_ = name;
        return {};
    }
    return Fail(PreviewWriteErrc::Create, "create", EEXIST);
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
        return Fail(PreviewWriteErrc::Write, "write", EBADF);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(PreviewWriteErrc::Write, "write", n < 0 ? errno : ENOSPC);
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

void PreviewFileWriter::PlaceBlobs(std::uint32_t count, std::uint32_t blobSize)
{
    std::lock_guard<std::mutex> lock(placedMutex_);
    placedSize_ = blobSize;
    placed_.assign(count, false);
    placedLeft_ = count;
    placedSinceHint_ = 0;
}

PreviewWriteStatus PreviewFileWriter::WriteBlobAt(std::uint32_t index, const std::uint8_t* data)
{
    std::size_t size = 0;
    {
        std::lock_guard<std::mutex> lock(placedMutex_);
        if (fd_ < 0)
            return Fail(PreviewWriteErrc::Write, "write", EBADF);
        if (index >= placed_.size())
            return Fail(PreviewWriteErrc::Write, "write", EINVAL);
        size = placedSize_;
    }
    const auto at = static_cast<off_t>(kPreviewFileHeaderSize + std::uint64_t{index} * size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            std::lock_guard<std::mutex> lock(placedMutex_);
            return Fail(PreviewWriteErrc::Write, "write", error);
        }
        done += static_cast<std::size_t>(n);
    }
    bool hint = false;
    {
        std::lock_guard<std::mutex> lock(placedMutex_);
        if (!placed_[index]) {
            placed_[index] = true;
            --placedLeft_;
        }
        placedSinceHint_ += size;
        if (placedSinceHint_ >= kWritebackBytes) {
            placedSinceHint_ = 0;
            hint = true;
        }
    }
    // As WriteBlob does; the blobs come in no order, so the whole file is
    // handed over.
    if (hint)
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    return {};
}

PreviewWriteStatus PreviewFileWriter::Commit()
{
    if (fd_ < 0)
        return Fail(PreviewWriteErrc::Write, "write", EBADF);
    // A file with a blob missing is not whole: it never takes the target's name.
    if (placedLeft_ != 0)
        return Fail(PreviewWriteErrc::Write, "write", EIO);
    if (::fsync(fd_) != 0)
        return Fail(PreviewWriteErrc::Write, "write", errno);
    // The target may have changed since Open; a device, pipe or folder put
    // there meanwhile is still never replaced.
    struct stat st {};
    if (::lstat(previewPath_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        if (const TargetErrc kind = RefusedKindOf(st.st_mode); kind != TargetErrc::None)
            return Refuse(kind);
    }
    // Without leave to replace, a file another run put there since Open
    // stays: the commit itself refuses to replace it.
    if (const int error = CommitTemporaryFile(temporaryPath_, previewPath_, replace_); error != 0) {
        if (error == EEXIST && !replace_)
            return Refuse(TargetErrc::Exists);
        return Fail(PreviewWriteErrc::Rename, "write", error);
    }
    temporaryPath_.clear();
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
