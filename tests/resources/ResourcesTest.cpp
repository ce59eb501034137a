/*
 * Looks up the program's embedded resources by type and number and checks them in several ways:
 * sizes and headers, what the pictures show once decoded, raw bytes read by hand, and a second run
 * of the generator. FindResource and FindIconImage give an optional view of bytes, so the tests
 * assert that it holds a value and, before reading at fixed offsets, usually its size too. The
 * parallax and format tests step through the sample preview with the blob count and size that the
 * whole-file test establishes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/Image.h"
#include "previewfile/PreviewFile.h"
#include "resources/Resources.h"
#include "resources/generator/Generate.h"
#include "texture/TextureBlob.h"

namespace {

std::vector<std::uint8_t> HeaderFor(std::uint16_t width, std::uint16_t height)
{
    // Stamp puts the two sizes into the template, so comparing with this vector checks the whole
    // texture header, not just its width and height fields.
    TextureHeaderTemplate header;
    header.Stamp(width, height);
    return {header.bytes.begin(), header.bytes.end()};
}

std::vector<std::uint8_t> Bytes(const std::uint8_t* data, std::size_t size) { return {data, data + size}; }

TEST(Resources, SceneTexturesAreTextureBlobsOfTheirSize)
{
    struct Case {
        int id;
        std::uint16_t width, height;
        std::size_t size;
    };
    // DXT1 stores each 4 x 4 block in 8 bytes, half a byte a pixel, and a 128-byte header comes
    // first: 2000 x 1208 / 2 + 128 = 1208128.
    for (const Case& c : {Case{311, 2000, 1208, 1208128}, Case{312, 2000, 1328, 1328128}, Case{313, 1432, 1912, 1369120}}) {
        SCOPED_TRACE(c.id);
        const auto res = FindResource("RC_DATA", c.id);
        ASSERT_TRUE(res.has_value());
        // Has to stop the test on a mismatch, since the next line reads a full header from the
        // data.
        ASSERT_EQ(res->size, c.size);
        EXPECT_EQ(Bytes(res->data, kTextureHeaderSize), HeaderFor(c.width, c.height));
    }
}

TEST(Resources, SamplePreviewIsAWholePreviewFileOf93Views)
{
    const auto res = FindResource("RC_DATA", 316);
    ASSERT_TRUE(res.has_value());
    // 93 blobs of 62624 bytes are 5824032, which leaves 14 bytes for the file's own header. One
    // blob is 504 x 248 / 2 + 128 = 62624.
    ASSERT_EQ(res->size, 5824046u);
    const PreviewFileCheck check = CheckPreviewBytes(res->data, res->size);
    ASSERT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(check.header.viewCount, 93);
    EXPECT_EQ(check.header.viewWidth, 1600);
    EXPECT_EQ(check.header.viewHeight, 788);
    EXPECT_EQ(check.header.blobSize, 62624u);
    EXPECT_EQ(check.header.textureWidth, 504);
    EXPECT_EQ(check.header.textureHeight, 248);
    const auto expected = HeaderFor(504, 248);
    // Blobs lie back to back after the file header, so blob k starts at k * 62624 past it; each
    // must carry the same stamped header.
    for (std::size_t k = 0; k < 93; ++k)
        ASSERT_EQ(Bytes(res->data + kPreviewFileHeaderSize + k * 62624, kTextureHeaderSize), expected) << "blob " << k;
}

TEST(Resources, SplashIsAnUncompressed24BitBitmapOf500x274)
{
    const auto res = FindResource("BITMAP", 315);
    ASSERT_TRUE(res.has_value());
    // 54 bytes are the 14-byte file header plus the 40-byte info header; the raw reads at offsets
    // 28 and 30 to 33 rely on them being there.
    ASSERT_GE(res->size, 54u);
    EXPECT_EQ(res->data[28], 24);                                          // bits per pixel
    EXPECT_EQ(Bytes(res->data + 30, 4), std::vector<std::uint8_t>(4, 0));  // no compression
    Image splash;
    ASSERT_TRUE(splash.Decode(res->data, res->size, ImageFormat::BMP));
    EXPECT_EQ(splash.Width(), 500u);
    EXPECT_EQ(splash.Height(), 274u);
}

TEST(Resources, IconIsAPngAtEachSize)
{
    const auto icon = FindResource("ICON", 128);
    ASSERT_TRUE(icon.has_value());
    for (int side : {256, 48, 32, 16}) {
        SCOPED_TRACE(side);
        const auto res = FindIconImage(128, side);
        ASSERT_TRUE(res.has_value());
        Image image;
        ASSERT_TRUE(image.Decode(res->data, res->size, ImageFormat::PNG));
        EXPECT_EQ(image.Width(), static_cast<std::uint32_t>(side));
        EXPECT_EQ(image.Height(), static_cast<std::uint32_t>(side));
    }
    // Compares pointers, not contents: the 256 image must be the very bytes FindResource gives for
    // the icon. The loop has already asserted that this size exists.
    EXPECT_EQ(FindIconImage(128, 256)->data, icon->data);
}

TEST(Resources, UnknownResourcesAreMissing)
{
    // A number next to used ones, then numbers that exist only under another type: 315 is a bitmap
    // and 311 is RC_DATA.
    EXPECT_FALSE(FindResource("RC_DATA", 314).has_value());
    EXPECT_FALSE(FindResource("RC_DATA", 315).has_value());
    EXPECT_FALSE(FindResource("BITMAP", 311).has_value());
    EXPECT_FALSE(FindResource("ICON", 129).has_value());
    EXPECT_FALSE(FindResource("", 311).has_value());
    // An icon size that is not embedded gives nothing rather than the nearest one.
    EXPECT_FALSE(FindIconImage(128, 64).has_value());
    EXPECT_FALSE(FindIconImage(128, 0).has_value());
    EXPECT_FALSE(FindIconImage(311, 16).has_value());
}

// Mean column of the pixels of one colour in a decoded view; -1 when none.
double MeanColumn(const Image& view, bool (*match)(RgbColor))
{
    double sum = 0;
    int count = 0;
    for (std::uint32_t y = 0; y < view.Height(); ++y)
        for (std::uint32_t x = 0; x < view.Width(); ++x)
            if (match(view.GetPixelColor(x, y))) {
                sum += x;
                ++count;
            }
    // 200 matching pixels or fewer also give -1, so a few stray ones cannot stand for a ball; the
    // caller's checks for at least 0 then fail.
    return count > 200 ? sum / count : -1;
}

// The colour must be strong and clearly dominant: with red at 200, green and blue may each reach
// 84 (2 * 84 + 30 = 198) but not 85. IsBlue is looser on green, which need only stay more than 50
// below blue.
bool IsRed(RgbColor c) { return c.red > 110 && c.red > 2 * c.green + 30 && c.red > 2 * c.blue + 30; }
bool IsBlue(RgbColor c) { return c.blue > 110 && c.blue > 2 * c.red + 30 && c.blue > c.green + 50; }

TEST(Resources, SampleShowsParallaxAroundThePicturePlane)
{
    const auto res = FindResource("RC_DATA", 316);
    ASSERT_TRUE(res.has_value());
    auto blob = [&](std::size_t k) {
        return resgen::DecodeTextureBlob(res->data + kPreviewFileHeaderSize + k * 62624, 62624);
    };
    const Image right = blob(0), left = blob(92);
    ASSERT_EQ(right.Width(), 504u);
    EXPECT_NE(right.Pixels(), left.Pixels());
    // The red ball stands in front of the picture plane, the blue one behind
    // it. Going from the rightmost camera (blob 0) to the leftmost, what is
    // in front moves right and what is behind moves left.
    const double redRight = MeanColumn(right, IsRed), redLeft = MeanColumn(left, IsRed);
    const double blueRight = MeanColumn(right, IsBlue), blueLeft = MeanColumn(left, IsBlue);
    ASSERT_GE(redRight, 0);
    ASSERT_GE(redLeft, 0);
    ASSERT_GE(blueRight, 0);
    ASSERT_GE(blueLeft, 0);
    // Columns count from the left, so a positive difference is a move to the right. The 10-pixel
    // margin keeps small shifts in the mean from passing as parallax.
    EXPECT_GT(redLeft - redRight, 10.0);
    EXPECT_LT(blueLeft - blueRight, -10.0);
}

// The generated bytes read as their formats define them, independently of
// the generator: DXT1 blocks that never use the one-bit transparency (a
// block whose first colour is not above its second may not use index 3) and
// textures that show a picture rather than a flat colour; a splash bitmap
// whose header describes exactly the bytes there are.
TEST(Resources, GeneratedBytesFollowTheirFormats)
{
    // Assembles little-endian values byte by byte, whatever the host's byte order or the data's
    // alignment: 0x34, 0x12 gives 0x1234. The unsigned result lets le32 shift the upper half by 16
    // without signed overflow.
    const auto le16 = [](const std::uint8_t* p) { return static_cast<unsigned>(p[0] | p[1] << 8); };
    const auto le32 = [&](const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; };
    struct Texture {
        std::string name;
        const std::uint8_t* blocks;
        std::size_t count;
    };
    std::vector<Texture> textures;
    for (int id : {311, 312, 313}) {
        const auto res = FindResource("RC_DATA", id);
        ASSERT_TRUE(res.has_value());
        // Eight bytes a block, so 311 has 1208000 / 8 = 151000 blocks.
        textures.push_back({std::to_string(id), res->data + kTextureHeaderSize, (res->size - kTextureHeaderSize) / 8});
    }
    const auto sample = FindResource("RC_DATA", 316);
    ASSERT_TRUE(sample.has_value());
    for (std::size_t k = 0; k < 93; ++k)
        textures.push_back({"316 blob " + std::to_string(k),
                            sample->data + kPreviewFileHeaderSize + k * 62624 + kTextureHeaderSize, (62624 - 128) / 8});
    for (const Texture& t : textures) {
        std::set<unsigned> colours;
        std::size_t transparent = 0;
        for (std::size_t b = 0; b < t.count; ++b) {
            const std::uint8_t* block = t.blocks + b * 8;
            // A block is two 16-bit colours, then 32 bits holding a 2-bit index for each of its 16
            // pixels, the first pixel lowest.
            const unsigned c0 = le16(block), c1 = le16(block + 2), indices = le32(block + 4);
            colours.insert(c0);
            colours.insert(c1);
            // Only in this order does index 3 mean transparent; with c0 above c1 it is a fourth,
            // blended colour and is allowed.
            if (c0 <= c1)
                for (int i = 0; i < 16; ++i)
                    transparent += ((indices >> (2 * i)) & 3) == 3;
        }
        EXPECT_EQ(transparent, 0u) << t.name;
        EXPECT_GT(colours.size(), 200u) << t.name;
    }

    const auto splash = FindResource("BITMAP", 315);
    ASSERT_TRUE(splash.has_value());
    const std::uint8_t* bmp = splash->data;
    ASSERT_EQ(splash->size, 54u + 274u * 1500u);  // rows of 500 x 3 bytes need no padding
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp + 2), splash->size);  // file size
    EXPECT_EQ(le32(bmp + 10), 54u);          // pixels right after the headers
    EXPECT_EQ(le32(bmp + 14), 40u);          // BITMAPINFOHEADER
    EXPECT_EQ(le32(bmp + 18), 500u);
    EXPECT_EQ(le32(bmp + 22), 274u);  // positive: rows from the bottom
    EXPECT_EQ(le16(bmp + 26), 1u);    // planes
}

TEST(Resources, GeneratorMakesTheSameBytesAgain)
{
    // The embedded bytes come from the build's run of the generator; this is
    // a second run.
    const std::vector<resgen::GeneratedFile> files = resgen::GenerateResources();
    // Keyed by the generator's file names. 128.png is the icon's main image, the 256 one; the
    // smaller sizes have their own entries.
    const std::map<std::string, std::optional<ResourceBytes>> embedded = {
        {"311.dds", FindResource("RC_DATA", 311)},  {"312.dds", FindResource("RC_DATA", 312)},
        {"313.dds", FindResource("RC_DATA", 313)},  {"315.bmp", FindResource("BITMAP", 315)},
        {"316.trv", FindResource("RC_DATA", 316)},  {"128.png", FindResource("ICON", 128)},
        {"128-16.png", FindIconImage(128, 16)},     {"128-32.png", FindIconImage(128, 32)},
        {"128-48.png", FindIconImage(128, 48)},
    };
    // Equal counts, with the lookup of each name below, keep a resource from being added on one
    // side only.
    ASSERT_EQ(files.size(), embedded.size());
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const auto found = embedded.find(f.name);
        ASSERT_NE(found, embedded.end());
        ASSERT_TRUE(found->second.has_value());
        // Must hold before memcmp, which reads f.bytes.size() bytes from both sides.
        ASSERT_EQ(found->second->size, f.bytes.size());
        EXPECT_EQ(std::memcmp(found->second->data, f.bytes.data(), f.bytes.size()), 0);
    }
}

}  // namespace
