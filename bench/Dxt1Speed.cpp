// One DXT1 encoder on the same tiles, one thread:
//
//   dxt1-speed ENCODER [ROUNDS]
//
// ENCODER is reference (the single-block encoder our blocks must equal),
// scalar, sse4.1, avx2, best (the path the program uses) or none (the tiles
// made, nothing encoded: what the others' counts include besides encoding).
// The tiles are those of a busy 720 x 352 view (gradients, a checker, noise).
// Prints tiles per CPU second. Under `valgrind --tool=callgrind` with one
// round, the instruction counts of two encoders, less that of none, compare
// them repeatably on a shared machine.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <stb_dxt.h>

#include "texture/Dxt1Encoder.h"

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<std::uint8_t> MakeTiles(std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> tiles(std::size_t{w} * h * 4);
    std::uint32_t noise = 12345;
    std::uint8_t* t = tiles.data();
    for (std::uint32_t by = 0; by < h / 4; ++by)
        for (std::uint32_t bx = 0; bx < w / 4; ++bx)
            for (std::uint32_t i = 0; i < 16; ++i, t += 4) {
                const std::uint32_t x = 4 * bx + i % 4, y = 4 * by + i / 4;
                noise = noise * 1103515245u + 12345u;
                const bool check = ((x / 13) + (y / 9)) % 2 == 0;
                t[0] = static_cast<std::uint8_t>(x * 255 / w);
                t[1] = static_cast<std::uint8_t>(y * 255 / h + (noise >> 29));
                t[2] = check ? 200 : static_cast<std::uint8_t>((x ^ y) & 0xFF);
                t[3] = 0;
            }
    return tiles;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dxt1-speed reference|scalar|sse4.1|avx2|best|none [ROUNDS]\n");
        return 2;
    }
    const std::string which = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const std::vector<std::uint8_t> tiles = MakeTiles(720, 352);
    const std::size_t count = tiles.size() / 64;
    std::vector<std::uint8_t> blocks(8 * count);
    Dxt1Path path = Dxt1BestPath();
    if (which == "scalar")
        path = Dxt1Path::Scalar;
    else if (which == "sse4.1")
        path = Dxt1Path::Sse41;
    else if (which == "avx2")
        path = Dxt1Path::Avx2;
    else if (which != "best" && which != "reference" && which != "none") {
        std::fprintf(stderr, "dxt1-speed: no encoder %s\n", which.c_str());
        return 2;
    }
    if (!Dxt1PathAvailable(path)) {
        std::fprintf(stderr, "dxt1-speed: %s does not run here\n", which.c_str());
        return 2;
    }
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        const double start = CpuSeconds();
        if (which == "reference") {
            for (std::size_t i = 0; i < count; ++i)
                stb_compress_dxt_block(blocks.data() + 8 * i, tiles.data() + 64 * i, 0, STB_DXT_HIGHQUAL);
        } else if (which != "none") {
            EncodeDxt1TilesOn(path, tiles.data(), count, blocks.data());
        }
        const double s = CpuSeconds() - start;
        if (s > 0)
            best = std::max(best, static_cast<double>(count) / s);
    }
    std::uint32_t sum = 0;
    for (std::uint8_t b : blocks)
        sum = sum * 31 + b;
    std::printf("%s: %zu tiles, %.2f M tiles per CPU second (best of %d), blocks %08x\n",
                which == "best" ? Dxt1PathName(path) : which.c_str(), count, best / 1e6, rounds, sum);
    return 0;
}
