// A stand-in for the shared writer until it lands; same interface.
#include "previewfile/PreviewFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/LittleEndian.h"
#include "previewfile/PreviewFile.h"

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string CheckPreviewTarget(const std::string& previewPath, const std::vector<std::string>& protectedPaths)
{
    if (previewPath.empty())
        return "no preview file name was given";
    struct stat st {};
    if (stat(previewPath.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return previewPath + " is not a regular file";
        if (access(previewPath.c_str(), W_OK) != 0)
            return previewPath + " is read-only";
        for (const std::string& p : protectedPaths)
            if (SameFile(p, previewPath))
                return previewPath + " is one of the images of the set";
    }
    const std::string folder = FolderOf(previewPath);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the folder " + folder + " does not exist";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + " cannot be written: " + std::strerror(errno);
    return {};
}

PreviewFileWriter::~PreviewFileWriter() { Abort(); }

bool PreviewFileWriter::Fail(const std::string& what, int error)
{
    error_ = what + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
    return false;
}

bool PreviewFileWriter::Open(const std::string& previewPath, const std::vector<std::string>& protectedPaths)
{
    Abort();
    const std::string problem = CheckPreviewTarget(previewPath, protectedPaths);
    if (!problem.empty())
        return Fail("Cannot write the preview file: " + problem, 0);
    std::string name = FolderOf(previewPath) + "/.marnox-XXXXXX.part";
    const int fd = mkstemps(name.data(), 5);
    if (fd < 0)
        return Fail("Cannot create a temporary file beside " + previewPath, errno);
    // mkstemps makes the file private; a preview gets the usual rights.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    fd_ = fd;
    previewPath_ = previewPath;
    temporaryPath_ = name;
    return true;
}

bool PreviewFileWriter::WriteHeader(std::uint16_t viewCount, std::uint16_t viewWidth, std::uint16_t viewHeight)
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

bool PreviewFileWriter::WriteBlob(const std::uint8_t* data, std::size_t size)
{
    if (fd_ < 0)
        return Fail("The preview file is not open", 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail("Cannot write " + temporaryPath_, n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool PreviewFileWriter::Commit()
{
    if (fd_ < 0)
        return Fail("The preview file is not open", 0);
    if (fsync(fd_) != 0)
        return Fail("Cannot write " + temporaryPath_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Abort();
        return Fail("Cannot write " + temporaryPath_, errno);
    }
    if (::rename(temporaryPath_.c_str(), previewPath_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        return Fail("Cannot rename the preview file to " + previewPath_, error);
    }
    temporaryPath_.clear();
    const int dir = ::open(FolderOf(previewPath_).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}

bool PreviewFileWriter::Abort()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (temporaryPath_.empty())
        return true;
    const bool removed = ::unlink(temporaryPath_.c_str()) == 0 || errno == ENOENT;
    temporaryPath_.clear();
    return removed;
}
