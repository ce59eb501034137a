// The DDS blob check on arbitrary bytes: no crash, no read outside them.
#include <cstdlib>

#include "texture/TextureBlob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    if (CheckTextureBlob(data, size, width, height) && size != TextureBlobSize(width, height))
        std::abort();
    return 0;
}
