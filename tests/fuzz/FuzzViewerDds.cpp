// The viewer's DXT1 DDS reader (scene and view textures) on arbitrary bytes:
// no crash, no read outside them, and what it accepts decodes.
#include <cstdlib>

#include "viewer/gfx/Dds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gfx::Dxt1Image image;
    if (gfx::Failed(gfx::ParseDxt1Dds(data, size, image)))
        return 0;
    if (image.blocks < data || image.blockBytes > size - static_cast<std::size_t>(image.blocks - data))
        std::abort();
    // Decoding is bounded by the blocks there; large sides only cost time.
    if (std::size_t{image.width} * image.height <= (1u << 20)) {
        const std::vector<std::uint8_t> rgba = gfx::DecodeDxt1(image);
        if (rgba.size() != std::size_t{4} * image.width * image.height)
            std::abort();
    }
    gfx::Dxt1Image exact;
    if (gfx::Succeeded(gfx::ParseDxt1DdsExact(data, size, image.width, image.height, exact)) && size != 128 + exact.blockBytes)
        std::abort();
    return 0;
}
