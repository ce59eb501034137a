// Every path of the DXT1 encoder against the reference single-block encoder,
// tile by tile, over hand-made families of tiles and many random ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <stb_dxt.h>

#include "texture/Dxt1Encoder.h"

namespace {

using Tile = std::array<std::uint8_t, 64>;

// The name goes into the failure message. The tiles lie one after another in memory without gaps,
// so the address of the first serves as the input for a whole run of them.
struct Family {
    std::string name;
    std::vector<Tile> tiles;
};

// Pixel i takes bytes 4i to 4i + 3: red, green, blue and a fourth byte that is 0 unless given.
Tile Flat(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 0)
{
    Tile t;
    for (int i = 0; i < 16; ++i) {
        t[4 * i] = r;
        t[4 * i + 1] = g;
        t[4 * i + 2] = b;
        t[4 * i + 3] = a;
    }
    return t;
}

// Takes the colour as 0xRRGGBB, so 0xFF8001 gives 255, 128, 1. The fourth byte keeps its value.
void SetPixel(Tile& t, int i, std::uint32_t rgb)
{
    t[4 * i] = static_cast<std::uint8_t>(rgb >> 16);
    t[4 * i + 1] = static_cast<std::uint8_t>(rgb >> 8);
    t[4 * i + 2] = static_cast<std::uint8_t>(rgb);
}

std::vector<Family> HandMadeFamilies()
{
    // The fixed seed gives the same tiles on each run of a build. The families share this one
    // generator, so a draw added to one of them changes the tiles of those after it.
    std::mt19937 rng(27);
    std::vector<Family> families;

    Family flat{"flat", {}};
    for (int v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        flat.tiles.push_back(Flat(c, c, c));
        flat.tiles.push_back(Flat(c, 0, 0));
        flat.tiles.push_back(Flat(0, c, 0));
        flat.tiles.push_back(Flat(0, 0, c));
        // Three channels that move differently: v = 100 gives 100, 155 and 700 mod 256 = 188.
        flat.tiles.push_back(Flat(c, static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(v * 7)));
    }
    families.push_back(flat);

    // The colour repeats but the fourth byte does not: not flat for the
    // reference either.
    Family alpha{"flat colour, varying fourth byte", {}};
    for (int k = 0; k < 512; ++k) {
        // C++ leaves the order of these four draws open, so compilers may put them into different
        // channels.
        Tile t = Flat(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                      static_cast<std::uint8_t>(rng()));
        // The XOR value lies in 1..255 and is never 0, so the chosen pixel's fourth byte is sure
        // to differ from the other fifteen.
        t[4 * (rng() % 16) + 3] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        alpha.tiles.push_back(t);
    }
    families.push_back(alpha);

    // One pixel off a flat colour: the refinement meets a single index.
    Family nearFlat{"flat but one pixel", {}};
    for (int k = 0; k < 2048; ++k) {
        const int base = static_cast<int>(rng() % 256);
        Tile t = Flat(static_cast<std::uint8_t>(base), static_cast<std::uint8_t>(rng() % 256), static_cast<std::uint8_t>(base));
        const int d = static_cast<int>(rng() % 7) - 3;
        // A step of 0 becomes 1, and the clamp keeps base 2 with step -3 at 0 instead of wrapping
        // to 255. Red and blue move by at most 3; green was drawn apart from `base`, so there the
        // jump can be large: with base 10 and step 2, a green of 200 becomes 12.
        t[4 * (rng() % 16) + rng() % 3] = static_cast<std::uint8_t>(std::clamp(base + (d == 0 ? 1 : d), 0, 255));
        nearFlat.tiles.push_back(t);
    }
    families.push_back(nearFlat);

    Family two{"two colours", {}};
    const std::uint32_t extremes[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    // Bit i of the pattern gives pixel i colour `a`, else `b`: 0x0001 is one pixel against
    // fifteen, 0x00FF the first two rows, 0x5555 columns 0 and 2, 0x7FFF everything but the last
    // pixel, 0x8421 the diagonal. Both orders of each pair occur, so either colour can be the rare
    // one.
    for (std::uint32_t a : extremes)
        for (std::uint32_t b : extremes)
            for (int pattern : {0x0001, 0x00FF, 0x5555, 0x7FFF, 0x8421})
                if (a != b) {
                    Tile t = Flat(0, 0, 0);
                    for (int i = 0; i < 16; ++i)
                        SetPixel(t, i, (pattern >> i) & 1 ? a : b);
                    two.tiles.push_back(t);
                }
    for (int k = 0; k < 4096; ++k) {
        const std::uint32_t a = rng() & 0xFFFFFF, b = rng() & 0xFFFFFF;
        const std::uint32_t pattern = rng();
        Tile t = Flat(0, 0, 0);
        for (int i = 0; i < 16; ++i)
            SetPixel(t, i, (pattern >> i) & 1 ? a : b);
        two.tiles.push_back(t);
    }
    families.push_back(two);

    Family gradients{"gradients", {}};
    for (int start = 0; start < 256; start += 17)
        for (int slope = -16; slope <= 16; ++slope)
            for (int direction = 0; direction < 3; ++direction) {
                Tile t = Flat(0, 0, 0);
                // Green runs against red, and blue at half the slope. Start 17, slope 8, diagonal:
                // pixel 15 has step 6, so red is 65, green 190 and blue 41. The clamp flattens the
                // end of a steep run, and slope 0 gives a flat tile.
                for (int i = 0; i < 16; ++i) {
                    const int x = i % 4, y = i / 4;
                    const int step = direction == 0 ? x : direction == 1 ? y : x + y;
                    const int v = std::clamp(start + slope * step, 0, 255);
                    t[4 * i] = static_cast<std::uint8_t>(v);
                    t[4 * i + 1] = static_cast<std::uint8_t>(255 - v);
                    t[4 * i + 2] = static_cast<std::uint8_t>(std::clamp(start + slope * step / 2, 0, 255));
                }
                gradients.tiles.push_back(t);
            }
    families.push_back(gradients);

    Family distinct{"16 distinct colours", {}};
    for (int k = 0; k < 4096; ++k) {
        Tile t = Flat(0, 0, 0);
        const std::uint32_t spread = 1u + rng() % 64;
        const std::uint32_t base = rng() & 0xFFFFFF;
        for (int i = 0; i < 16; ++i) {
            std::uint32_t c = base;
            for (int ch = 0; ch < 3; ++ch) {
                // Channel 0 is blue, the low byte. The sum can pass 255 and wraps in the next
                // line: 250 in the base with spread 3 gives pixel 4 a blue of 262 mod 256 = 6. The
                // byte is cleared before the new value is set, so the other channels are kept.
                const int v = static_cast<int>((base >> (8 * ch)) & 255) + static_cast<int>(i * spread + ch * 5) % 256;
                c = (c & ~(0xFFu << (8 * ch))) | static_cast<std::uint32_t>(v % 256) << (8 * ch);
            }
            SetPixel(t, i, c);
        }
        distinct.tiles.push_back(t);
    }
    families.push_back(distinct);

    Family corners{"channels at 0 or 255", {}};
    for (int k = 0; k < 4096; ++k) {
        Tile t = Flat(0, 0, 0);
        // i counts colour channels and skips the fourth bytes: i = 20 is pixel 6, channel 2, byte
        // 26.
        for (int i = 0; i < 48; ++i)
            t[4 * (i / 3) + i % 3] = rng() & 1 ? 255 : 0;
        corners.tiles.push_back(t);
    }
    families.push_back(corners);

    // Colours on a few levels, so that projections meet the cut points and
    // the extreme search meets equal projections.
    Family ties{"ties", {}};
    for (int k = 0; k < 16384; ++k) {
        Tile t = Flat(0, 0, 0);
        const int levels = 2 + static_cast<int>(rng() % 4);
        const int stepSize = 1 + static_cast<int>(rng() % 85);
        const int base = static_cast<int>(rng() % 256);
        // The levels start one step below `base`: base 10, step 20 and three levels give -10, 10
        // and 30, the first clamped to 0.
        for (int i = 0; i < 48; ++i)
            t[4 * (i / 3) + i % 3] = static_cast<std::uint8_t>(std::clamp(base + stepSize * static_cast<int>(rng() % levels) - stepSize, 0, 255));
        ties.tiles.push_back(t);
    }
    families.push_back(ties);

    // Small spread: no clear principal axis, luma weights.
    Family faint{"faint", {}};
    for (int k = 0; k < 8192; ++k) {
        Tile t = Flat(0, 0, 0);
        const int base = static_cast<int>(rng() % 256);
        // Each channel stays within 2 of a common grey.
        for (int i = 0; i < 48; ++i)
            t[4 * (i / 3) + i % 3] = static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(rng() % 5) - 2, 0, 255));
        faint.tiles.push_back(t);
    }
    families.push_back(faint);
    return families;
}

std::vector<Dxt1Path> AvailablePaths()
{
    std::vector<Dxt1Path> paths;
    // A path reported as not available is left out without a failure, so a run covers just the
    // paths this machine offers.
    for (Dxt1Path p : {Dxt1Path::Scalar, Dxt1Path::Sse41, Dxt1Path::Avx2})
        if (Dxt1PathAvailable(p))
            paths.push_back(p);
    return paths;
}

std::string Hex(const std::uint8_t* p, std::size_t n)
{
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        // Two digits and the terminating zero take three of the four bytes.
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

// The first tile of `tiles` on which `path` differs from the reference.
void ExpectSameAsReference(Dxt1Path path, const std::vector<Tile>& tiles, const std::string& what)
{
    // One call encodes the whole family at 8 bytes a block, so batching is tested along with the
    // blocks. `tiles` must not be empty, because front() is used below.
    std::vector<std::uint8_t> blocks(8 * tiles.size());
    EncodeDxt1TilesOn(path, tiles.front().data(), tiles.size(), blocks.data());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        std::uint8_t expected[8];
        // Alpha 0 asks for the colour block alone, which fills the 8 bytes of `expected`. The mode
        // matters: another one refines differently and can give other bytes for the same tile.
        stb_compress_dxt_block(expected, tiles[i].data(), 0, STB_DXT_HIGHQUAL);
        if (std::memcmp(expected, blocks.data() + 8 * i, 8) != 0) {
            ADD_FAILURE() << Dxt1PathName(path) << ", " << what << ", tile " << i << " " << Hex(tiles[i].data(), 64)
                          << ": reference " << Hex(expected, 8) << ", got " << Hex(blocks.data() + 8 * i, 8);
            // The first difference ends the comparison, so a broken path gives one report for each
            // set of tiles and not thousands.
            return;
        }
    }
}

TEST(Dxt1Encoder, EveryPathGivesTheReferenceBlocksOnHandMadeTiles)
{
    // Built once, before the loop over the paths, so that each path meets the same tiles.
    const std::vector<Family> families = HandMadeFamilies();
    for (Dxt1Path path : AvailablePaths())
        for (const Family& f : families)
            ExpectSameAsReference(path, f.tiles, f.name);
}

TEST(Dxt1Encoder, EveryPathGivesTheReferenceBlocksOnRandomTiles)
{
    // Uniform bytes, and bytes masked to a few bits so that equal colours
    // and equal projections are common.
    std::mt19937 rng(2027);
    // 262144 tiles, 16 MiB, filled anew for each mask and then shared by the paths. 0xC0 leaves a
    // channel the values 0, 64, 128 and 192; 0x81 leaves 0, 1, 128 and 129. The failure message
    // shows the mask in decimal, 0xC0 as 192.
    std::vector<Tile> tiles(1 << 18);
    for (std::uint32_t keep : {0xFFu, 0xC0u, 0xF0u, 0x81u}) {
        for (Tile& t : tiles)
            for (std::size_t i = 0; i < 64; i += 4) {
                // One draw supplies three channels; its top byte goes unused.
                const std::uint32_t v = rng();
                t[i] = static_cast<std::uint8_t>(v & keep);
                t[i + 1] = static_cast<std::uint8_t>((v >> 8) & keep);
                t[i + 2] = static_cast<std::uint8_t>((v >> 16) & keep);
                t[i + 3] = 0;
            }
        for (Dxt1Path path : AvailablePaths())
            ExpectSameAsReference(path, tiles, "random bytes & " + std::to_string(keep));
    }
}

TEST(Dxt1Encoder, AnyCountOfTilesIsEncodedWhole)
{
    // Counts around the lane widths: whole batches and a padded rest, no
    // block written past the count.
    std::mt19937 rng(5);
    std::vector<Tile> tiles(19);
    for (Tile& t : tiles)
        for (std::uint8_t& b : t)
            b = static_cast<std::uint8_t>(rng());
    for (Dxt1Path path : AvailablePaths())
        for (std::size_t count = 1; count <= tiles.size(); ++count) {
            // One block more than asked for, filled with 0xA5: for a count of 3, bytes 24 to 31
            // must still hold it after the call.
            std::vector<std::uint8_t> blocks(8 * (count + 1), 0xA5);
            EncodeDxt1TilesOn(path, tiles.front().data(), count, blocks.data());
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t expected[8];
                stb_compress_dxt_block(expected, tiles[i].data(), 0, STB_DXT_HIGHQUAL);
                EXPECT_EQ(std::memcmp(expected, blocks.data() + 8 * i, 8), 0)
                    << Dxt1PathName(path) << ", " << count << " tiles, tile " << i;
            }
            for (std::size_t i = 8 * count; i < blocks.size(); ++i)
                ASSERT_EQ(blocks[i], 0xA5) << Dxt1PathName(path) << ", " << count << " tiles";
        }
}

}  // namespace
