/*
 * Checks finished texture blobs: a 128-byte DDS header, then one 8-byte DXT1 block for each 4 x 4
 * tile, rounded up at the edges. Expected headers are written out by hand and expected blocks come
 * from stb_dxt, so the code under test does not supply its own answers. Image rows count from the
 * bottom of the picture while blocks run from its top, so tests that look at single tiles turn the
 * rows round.
 */
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <stb_dxt.h>

#include "platform/Image.h"
#include "tests/support/TestSupport.h"
#include "texture/TextureBlob.h"

namespace {

// The view's sides must fit 16 bits. The buffer starts as 0xCD, so a byte the encoder leaves
// unwritten shows up instead of passing for one of the header's many zeros.
std::vector<std::uint8_t> Encode(const Image& view)
{
    const auto w = static_cast<std::uint16_t>(view.Width());
    const auto h = static_cast<std::uint16_t>(view.Height());
    std::vector<std::uint8_t> blob(TextureBlobSize(w, h), 0xCD);
    TextureHeaderTemplate header;
    EncodeTextureBlob(view, w, h, blob.data(), header);
    return blob;
}

// A block opens with its two 16-bit endpoint colours, low byte first. Block 2, `which` 1 is read
// 18 bytes after the header.
std::uint16_t Endpoint(const std::vector<std::uint8_t>& blob, std::size_t block, int which)
{
    const std::uint8_t* p = blob.data() + kTextureHeaderSize + 8 * block + 2 * which;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The DDS header as the published format lays it out for a DXT1 texture
// without mipmaps, written out byte by byte.
std::array<std::uint8_t, 128> ExpectedHeader(std::uint16_t w, std::uint16_t h)
{
    std::array<std::uint8_t, 128> e{};
    // The magic, the header size 124 and the flags 0x1007, which say that caps, height, width and
    // pixel format are given.
    const std::uint8_t start[] = {'D', 'D', 'S', ' ', 124, 0, 0, 0, 0x07, 0x10, 0, 0};
    std::memcpy(e.data(), start, sizeof start);
    // Height comes before width, each in a 4-byte field, low byte first: 504 is stored as 0xF8,
    // 0x01. The upper two bytes stay 0, as the sides have 16 bits.
    e[12] = static_cast<std::uint8_t>(h);
    e[13] = static_cast<std::uint8_t>(h >> 8);
    e[16] = static_cast<std::uint8_t>(w);
    e[17] = static_cast<std::uint8_t>(w >> 8);
    // The pixel format's size 32, the flag for a four-character code, and the code itself. The
    // caps at 108 then hold 0x1000, a texture.
    const std::uint8_t pixelFormat[] = {32, 0, 0, 0, 4, 0, 0, 0, 'D', 'X', 'T', '1'};
    std::memcpy(e.data() + 76, pixelFormat, sizeof pixelFormat);
    e[108] = 0x00;
    e[109] = 0x10;
    return e;
}

TEST(TextureBlob, HeaderIsTheDdsDxt1HeaderWhole)
{
    struct Case {
        std::uint16_t w, h;
        std::size_t size;
    };
    // 504 x 248 is 126 x 62 tiles: 7812 x 8 + 128 = 62624. 721 x 5 rounds up to 181 x 2 tiles, so
    // both sides end in a partial one.
    for (const Case c : {Case{504, 248, 62624}, Case{0, 0, 128}, Case{721, 5, 128 + 8 * 181 * 2}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const std::vector<std::uint8_t> blob = Encode(testsupport::MakeTestImage(c.w, c.h));
        ASSERT_EQ(blob.size(), c.size);
        const auto expected = ExpectedHeader(c.w, c.h);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), blob.begin()));
    }
    // The built-in textures share the form; sizes from their table.
    EXPECT_EQ(TextureBlobSize(2000, 1208), 1208128u);
    EXPECT_EQ(TextureBlobSize(2000, 1328), 1328128u);
    EXPECT_EQ(TextureBlobSize(1432, 1912), 1369120u);
}

TEST(TextureBlob, EmptySizesGiveTheHeaderAlone)
{
    // One side of 0 is enough for no blocks at all. The buffer then ends with the header, and the
    // image passed is empty even where the other side is 8.
    for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{0, 0}, {0, 8}, {8, 0}}) {
        std::vector<std::uint8_t> blob(TextureBlobSize(w, h));
        ASSERT_EQ(blob.size(), 128u);
        TextureHeaderTemplate header;
        EncodeTextureBlob(Image{}, w, h, blob.data(), header);
        EXPECT_TRUE(TextureBlobHeaderMatches(blob.data(), w, h));
    }
}

// The last tile column (or row) of a partial tile repeats the covered pixels
// by the fill pattern; the block must be that of exactly such a tile.
TEST(TextureBlob, PartialTilesRepeatTheirCoveredPixels)
{
    struct Case {
        std::uint16_t w, h;
        std::array<int, 4> columns;  // working-image columns of the last tile column
        std::array<int, 4> rows;     // working-image rows (from the top) of the last tile row
    };
    // Place j of a partial tile takes covered pixel j modulo the number covered. Width 7 covers
    // columns 4, 5 and 6, so the fourth place goes back to 4; width 6 gives 4, 5, 4, 5. The last
    // case is partial both ways.
    const Case cases[] = {
        {5, 4, {4, 4, 4, 4}, {0, 1, 2, 3}}, {6, 4, {4, 5, 4, 5}, {0, 1, 2, 3}},
        {7, 4, {4, 5, 6, 4}, {0, 1, 2, 3}}, {4, 5, {0, 1, 2, 3}, {4, 4, 4, 4}},
        {4, 6, {0, 1, 2, 3}, {4, 5, 4, 5}}, {4, 7, {0, 1, 2, 3}, {4, 5, 6, 4}},
        {7, 6, {4, 5, 6, 4}, {4, 5, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // Strongly varying colours, so that a wrong pixel changes the block.
        Image view;
        ASSERT_TRUE(view.Create(c.w, c.h));
        for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x)
                view.SetPixelColor(x, y, {static_cast<std::uint8_t>(x * 40 + y * 3), static_cast<std::uint8_t>(255 - y * 45),
                                          static_cast<std::uint8_t>((x * 97 + y * 61) % 256), 0});
        const std::vector<std::uint8_t> blob = Encode(view);
        ASSERT_EQ(blob.size(), 128u + 8u * ((c.w + 3) / 4) * ((c.h + 3) / 4));

        std::uint8_t tile[64];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                // `rows` counts from the top and the image from the bottom: with height 5, row 4
                // is image row 0.
                const RgbColor p = view.GetPixelColor(c.columns[j], c.h - 1 - c.rows[i]);
                std::uint8_t* t = tile + 4 * (4 * i + j);
                t[0] = p.red;
                t[1] = p.green;
                t[2] = p.blue;
                t[3] = 0;
            }
        std::uint8_t expected[8];
        stb_compress_dxt_block(expected, tile, 0, STB_DXT_HIGHQUAL);
        // The last 8 bytes are the bottom right tile, the one where the last column and the last
        // row of tiles meet.
        EXPECT_EQ(std::memcmp(blob.data() + blob.size() - 8, expected, 8), 0);
    }
}

TEST(TextureBlob, TopLeftTileComesFirstAndRedStaysRed)
{
    // 8 x 8: the upper half as displayed (kit rows 4 to 7) red, the lower blue.
    Image view;
    ASSERT_TRUE(view.Create(8, 8));
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            view.SetPixelColor(x, y, y >= 4 ? RgbColor{255, 0, 0, 0} : RgbColor{0, 0, 255, 0});
    const Image before = view;
    const std::vector<std::uint8_t> blob = Encode(view);
    // Red has the top five bits of a 5:6:5 colour and blue the low five, so swapped channels would
    // exchange these two values. In a tile of one such pure colour both endpoints are equal.
    const std::uint16_t red565 = 0xF800;
    const std::uint16_t blue565 = 0x001F;
    // 8 x 8 gives four blocks, row by row: 0 and 1 are the upper half, 2 and 3 the lower. Blocks
    // written from the bottom up would show blue here.
    for (std::size_t block : {0u, 1u})
        for (int e : {0, 1})
            EXPECT_EQ(Endpoint(blob, block, e), red565) << "block " << block;
    for (std::size_t block : {2u, 3u})
        for (int e : {0, 1})
            EXPECT_EQ(Endpoint(blob, block, e), blue565) << "block " << block;
    EXPECT_EQ(view.Pixels(), before.Pixels());  // the encoder only reads
}

TEST(TextureBlob, CheckTextureBlobAcceptsOnlyWholeConsistentBlobs)
{
    // 12 x 8 is 3 x 2 tiles, so the blob has 128 + 48 = 176 bytes; 175 and 177 are both refused
    // below.
    std::vector<std::uint8_t> blob = Encode(testsupport::MakeTestImage(12, 8));
    std::uint16_t w = 0, h = 0;
    ASSERT_TRUE(CheckTextureBlob(blob.data(), blob.size(), w, h));
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 8);

    EXPECT_FALSE(CheckTextureBlob(blob.data(), blob.size() - 1, w, h));
    EXPECT_FALSE(CheckTextureBlob(blob.data(), 127, w, h));
    EXPECT_FALSE(CheckTextureBlob(nullptr, 0, w, h));
    // One flipped bit in each place: magic, header size, flags, height, the unused pitch, pixel
    // format flags and code, caps, and the last header byte. Byte 14 is in the upper half of the
    // height and would make it 65544, so that half must be checked too.
    for (std::size_t at : {0u, 4u, 8u, 14u, 20u, 80u, 84u, 108u, 127u}) {
        std::vector<std::uint8_t> damaged = blob;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(CheckTextureBlob(damaged.data(), damaged.size(), w, h)) << "byte " << at;
    }
    std::vector<std::uint8_t> longer = blob;
    longer.push_back(0);
    EXPECT_FALSE(CheckTextureBlob(longer.data(), longer.size(), w, h));
}

}  // namespace
