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

// Which kind a file of a kind not read here (Unsupported) is, as its decoder
// found: the user is told it and what to save the image as instead.
enum class UnreadKind {
    Unknown,
    BmpOldHeader,     // an info header of OS/2 2 (16 to 39 bytes)
    BmpRunLength,     // RLE4 or RLE8
    BmpCompressed,    // JPEG or PNG inside, or bit fields at a depth that has none
    BmpBitsPerPixel,  // not 1, 4, 8, 16, 24 or 32
    JpegCmyk,         // CMYK or YCCK, as print work flows write them
    JpegCoding,       // arithmetic or lossless coding, or a colour conversion libjpeg lacks
    ExrNoColour,      // neither R, G, B nor Y
    ExrSubsampled,    // channels at a fraction of the resolution (luminance and chroma)
    ExrDeep,          // several samples a pixel
};

constexpr ImageStatus Unread(UnreadKind kind) { return {ImageErrc::Unsupported, 0, static_cast<int>(kind)}; }

// For people: what went wrong, in a few words, with the system's reason
// when there is one ("the file cannot be read: Permission denied").
std::string Describe(const ImageStatus& status);
