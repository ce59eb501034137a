#pragma once
#include <string>

#include "platform/Status.h"

// Why an image could not be read, made or written.
enum class ImageErrc {
    None,
    NotFound,        // no file of that name (or a folder on the way is missing)
    NotRegularFile,  // a folder, device, named pipe or socket
    Truncated,       // the data ends before the image does
    TooLarge,        // the file or the image declared exceeds the caps
    Unsupported,     // a valid file of a kind not read here (RLE BMP, CMYK JPEG, ...)
    Corrupt,         // damaged data, or not a file of the format asked for
    OutOfMemory,
    Io,              // the system refused to read or write; SystemError() says why
    Animated,        // an animation (animated WebP): a set takes still images only
    NoModule,        // the module that reads the kind (video.so) cannot be loaded
};

using ImageStatus = Status<ImageErrc>;

// For people: what went wrong, in a few words, with the system's reason
// when there is one ("the file cannot be read: Permission denied").
std::string Describe(const ImageStatus& status);
