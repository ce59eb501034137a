#pragma once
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
