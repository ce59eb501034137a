#pragma once
// Inside the video module: the demuxer reads a file we opened ourselves,
// through an I/O context of ours, never a name handed to libav as a URL (a
// name like "concat:a.mp4" or "pipe:0" is a file's name like any other).
// Nothing else is opened on the file's behalf: the references a container
// may hold to other files or URLs are refused.
extern "C" {
#include <libavformat/avformat.h>
}

// Opens the demuxer over `fd`, a regular file open for reading, which it
// takes over (closed with the context, or here on a failure). Returns 0 or
// a libav error.
int OpenVideoInput(int fd, AVFormatContext** format);

// Opens `path` for reading as image files are opened: only a regular file,
// and never blocking on a pipe. A descriptor, or -1 with errno set (EINVAL
// when it is not a regular file).
int OpenVideoFile(const char* path);

// Closes what OpenVideoInput opened, with its descriptor; null is fine.
void CloseVideoInput(AVFormatContext** format);
