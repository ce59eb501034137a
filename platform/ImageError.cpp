#include "platform/ImageError.h"

#include <cstring>

#include "platform/Image.h"

namespace {

const char* Words(ImageErrc code)
{
    switch (code) {
    case ImageErrc::None: return "no error";
    case ImageErrc::NotFound: return "the file does not exist";
    case ImageErrc::NotRegularFile: return "it is not a regular file";
    case ImageErrc::Truncated: return "the file ends too early";
    case ImageErrc::TooLarge: return "the image is too large";
    case ImageErrc::Unsupported: return "the file uses a kind of image that cannot be read";
    case ImageErrc::Corrupt: return "the file is damaged or not an image of its kind";
    case ImageErrc::OutOfMemory: return "there is not enough memory";
    case ImageErrc::Io: return "the file cannot be read or written";
    }
    return "unknown error";
}

}  // namespace

std::string Describe(const ImageStatus& status)
{
    std::string text = Words(status.Code());
    if (status.Code() == ImageErrc::TooLarge)
        text += " (at most " + std::to_string(kMaxImageSide) + " pixels a side and " +
                std::to_string(kMaxImagePixels) + " pixels)";
    // The system's words add nothing to "does not exist" or "not enough memory".
    const bool plain = status.Code() == ImageErrc::NotFound || status.Code() == ImageErrc::OutOfMemory;
    if (status.SystemError() != 0 && !plain)
        text += std::string(": ") + std::strerror(status.SystemError());
    return text;
}
