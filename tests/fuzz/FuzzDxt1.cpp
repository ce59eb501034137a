// The DXT1 encoder against the reference encoder on arbitrary tiles: the
// input, cut into 64-byte tiles (the last one padded with zeros), must give
// the reference's blocks on every path this build has.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb_dxt.h>

#include "texture/Dxt1Encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 64 * 64)
        return 0;
    const std::size_t count = (size + 63) / 64;
    std::vector<std::uint8_t> tiles(64 * count, 0);
    std::memcpy(tiles.data(), data, size);
    std::vector<std::uint8_t> expected(8 * count);
    for (std::size_t i = 0; i < count; ++i)
        stb_compress_dxt_block(expected.data() + 8 * i, tiles.data() + 64 * i, 0, STB_DXT_HIGHQUAL);
    std::vector<std::uint8_t> blocks(8 * count);
    for (Dxt1Path path : {Dxt1Path::Scalar, Dxt1Path::Sse41, Dxt1Path::Avx2}) {
        if (!Dxt1PathAvailable(path))
            continue;
        EncodeDxt1TilesOn(path, tiles.data(), count, blocks.data());
        if (blocks != expected)
            std::abort();
    }
    return 0;
}
