#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

MappedFile::~MappedFile()
{
    Close();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        Close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void MappedFile::Close()
{
    if (data_ != nullptr)
        munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
    data_ = nullptr;
    size_ = 0;
}

MappedFile::Result MappedFile::Open(const std::string& path)
{
    Close();
    // O_NONBLOCK: a pipe fails the type check below instead of blocking.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Result::OpenFailed;
    struct stat st {};
    // An empty file has nothing to map, as the platform's own mapping refuses.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > SIZE_MAX) {
        ::close(fd);
        return Result::MappingFailed;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return Result::ViewFailed;
    posix_madvise(p, size, POSIX_MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(p);
    size_ = size;
    return Result::Ok;
}

void MappedFile::ReleaseBefore(std::uint64_t offset)
{
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    if (data_ == nullptr || page == 0)
        return;
    if (offset > size_)
        offset = size_;
    const std::uint64_t length = offset / page * page;
    if (length > 0)
        madvise(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(length), MADV_DONTNEED);
}
