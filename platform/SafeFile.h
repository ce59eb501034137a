#pragma once
#include <string>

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
