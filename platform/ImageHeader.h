#pragma once
#include <cstdint>
#include <string>

#include "platform/ImageError.h"
#include "platform/ImageFormat.h"

// An image's size from its header alone (the first bytes of the file; a JPEG
// up to its frame header, a TIFF its first directory, an EXR its header),
// for checking a whole set before any is decoded.
// A file whose header reads may still fail to decode later. Refused: what
// is not a regular file, a file too short for its header, a header of
// another format or with a side of 0.
ImageStatus ReadImageSize(const std::string& path, ImageFormat format, std::uint32_t& width, std::uint32_t& height);
