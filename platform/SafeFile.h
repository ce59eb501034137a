#pragma once
#include <cerrno>
#include <cstddef>
#include <string>

#include <unistd.h>

// Opening files named by folders that users hand us (image folders may come
// from an archive or a shared drive): nothing under a file's name may make us
// block (a named pipe) or write through a link into some other file.

// Opens a regular file for reading. Returns a descriptor, or -1 with errno
// set (EINVAL when the name is not a regular file). Never blocks on a pipe.
int OpenRegularFileForReading(const std::string& path);

// Creates a new, empty file for writing in place of whatever had the name:
// an old file or a link is removed first, never written through. Returns a
// descriptor, or -1 with errno set.
int CreateFreshFile(const std::string& path);

// Repeats a read or a write until all `size` bytes have moved; `step`
// moves some of the rest (given what is done and what is left) and returns
// what read() or write() would. False on an error (errno set) or an early end.
template <typename Step>
bool MoveAll(std::size_t size, Step step)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes all of `text` at the descriptor's position.
inline bool WriteAll(int fd, const std::string& text)
{
    return MoveAll(text.size(), [&](std::size_t done, std::size_t left) {
        return ::write(fd, text.data() + done, left);
    });
}

// Owns a descriptor (or -1); closes it when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};
