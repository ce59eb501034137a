// One image decoder behind Image::Decode on arbitrary bytes (the format is
// chosen at build time): no crash, no read outside them, and a decoded image
// that holds exactly its pixels.
#include <cstdlib>

#include "platform/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Image image;
    if (image.Decode(data, size, ImageFormat::FUZZ_IMAGE_FORMAT)) {
        if (!image.IsValid() || image.Pixels().size() != std::size_t{image.Width()} * image.Height() * 3)
            std::abort();
    } else if (image.Width() != 0 || image.Height() != 0) {
        std::abort();
    }
    return 0;
}
