/*
 * Tests the Image class on its own pixels and through BMP, PNG and JPEG data. Small BMPs built
 * byte by byte check decoding against known colours, independently of the class's own writer;
 * saved files are then loaded back, and damaged copies of such files are decoded. The remaining
 * tests work in memory, on pixel access, copying and resampling. Throughout, y counts from the
 * bottom row, so y = 0 is the lowest line of the picture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/Image.h"
#include "tests/support/TestSupport.h"

using testsupport::MakeTestImage;
using testsupport::TempDir;

namespace {

// Compares red, green and blue and ignores the fourth field. The tolerance applies to each channel
// separately and is inclusive; the default 0 asks for equality.
bool SameColour(RgbColor a, RgbColor b, int tolerance = 0)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

// Stores x with its low byte first, as BMP headers need, over four bytes that must already exist:
// 54 becomes 36 00 00 00 in hex.
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// A BMP written by hand: 2 x 2 pixels, bottom row red, green; top row blue,
// white. bpp 24, 32 or 8 (palettised); topDown stores the top row first.
std::vector<std::uint8_t> HandMadeBmp(int bpp, bool topDown)
{
    const RgbColor bottom[2] = {{255, 0, 0, 0}, {0, 255, 0, 0}};
    const RgbColor top[2] = {{0, 0, 255, 0}, {255, 255, 255, 0}};
    // Four palette entries of 4 bytes each, which move the pixel data of the 8-bit file from
    // offset 54 to 70.
    const std::size_t palette = bpp == 8 ? 4 * 4 : 0;
    // BMP rows are padded to a multiple of 4 bytes. Two pixels at 24 bits take 6 bytes and get 8;
    // at 8 bits they take 2 and get 4.
    const std::size_t stride = ((2 * bpp + 31) / 32) * 4;
    const std::size_t offset = 54 + palette;
    // Zero filled, so header fields not set below read as 0, which for the compression field means
    // uncompressed, and the row padding is 0 too.
    std::vector<std::uint8_t> f(offset + stride * 2, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, static_cast<std::uint32_t>(f.size()));
    Put32(f, 10, static_cast<std::uint32_t>(offset));
    Put32(f, 14, 40);
    Put32(f, 18, 2);
    // A negative height is how a BMP says that its top row comes first.
    Put32(f, 22, topDown ? static_cast<std::uint32_t>(-2) : 2u);
    f[26] = 1;
    f[28] = static_cast<std::uint8_t>(bpp);
    if (bpp == 8) {
        // The number of palette entries in use. Left at 0 it would mean the full 256, more than
        // this file holds.
        Put32(f, 46, 4);
        // This order fixes the pixel indices: 0 and 1 are the bottom row, 2 and 3 the top row.
        const RgbColor entries[4] = {bottom[0], bottom[1], top[0], top[1]};
        for (int i = 0; i < 4; ++i) {
            f[54 + i * 4] = entries[i].blue;
            f[54 + i * 4 + 1] = entries[i].green;
            f[54 + i * 4 + 2] = entries[i].red;
        }
    }
    for (int fileRow = 0; fileRow < 2; ++fileRow) {
        // The only place where the stored row order differs; the colours of each picture row stay
        // the same.
        const bool isTop = topDown ? fileRow == 0 : fileRow == 1;
        const RgbColor* row = isTop ? top : bottom;
        std::uint8_t* p = f.data() + offset + fileRow * stride;
        for (int x = 0; x < 2; ++x) {
            if (bpp == 8) {
                // An index into the palette: the top row stores 2, 3 for blue, white, and the
                // bottom row 0, 1 for red, green.
                p[x] = static_cast<std::uint8_t>((isTop ? 2 : 0) + x);
            } else {
                // 3 or 4 bytes per pixel, in the order blue, green, red; with 32 bits the fourth
                // byte stays 0.
                const int step = bpp / 8;
                p[x * step] = row[x].blue;
                p[x * step + 1] = row[x].green;
                p[x * step + 2] = row[x].red;
            }
        }
    }
    return f;
}

}  // namespace

// The expected colours are the same for both row orders, so a decoder that ignored the sign of the
// height would fail half of the cases.
TEST(Image, BmpVariantsDecodeWithBottomRowFirst)
{
    for (int bpp : {24, 32, 8}) {
        for (bool topDown : {false, true}) {
            const auto bytes = HandMadeBmp(bpp, topDown);
            Image img;
            ASSERT_TRUE(img.Decode(bytes.data(), bytes.size(), ImageFormat::BMP)) << bpp << topDown;
            ASSERT_EQ(img.Width(), 2u);
            ASSERT_EQ(img.Height(), 2u);
            EXPECT_TRUE(SameColour(img.GetPixelColor(0, 0), {255, 0, 0, 0})) << bpp << topDown;
            EXPECT_TRUE(SameColour(img.GetPixelColor(1, 0), {0, 255, 0, 0})) << bpp << topDown;
            EXPECT_TRUE(SameColour(img.GetPixelColor(0, 1), {0, 0, 255, 0})) << bpp << topDown;
            EXPECT_TRUE(SameColour(img.GetPixelColor(1, 1), {255, 255, 255, 0})) << bpp << topDown;
        }
    }
}

TEST(Image, SaveAndLoadKeepPixelsInEveryFormat)
{
    TempDir dir;
    const Image src = MakeTestImage(37, 21, 5);
    // BMP and PNG are lossless and must match exactly; JPEG may be off by up to 40 in a channel.
    const struct {
        ImageFormat format;
        const char* name;
        int tolerance;
    } cases[] = {{ImageFormat::BMP, "a.bmp", 0}, {ImageFormat::PNG, "a.png", 0}, {ImageFormat::JPG, "a.jpg", 40}};
    for (const auto& c : cases) {
        ASSERT_TRUE(src.Save(dir.File(c.name), c.format, 98)) << c.name;
        Image back;
        ASSERT_TRUE(back.Load(dir.File(c.name), c.format)) << c.name;
        ASSERT_EQ(back.Width(), 37u);
        ASSERT_EQ(back.Height(), 21u);
        // Samples a grid of 5 rows by 6 columns.
        for (std::uint32_t y = 0; y < 21; y += 5)
            for (std::uint32_t x = 0; x < 31; x += 6)
                EXPECT_TRUE(SameColour(back.GetPixelColor(x, y), src.GetPixelColor(x, y), c.tolerance))
                    << c.name << " at " << x << "," << y;
    }
}

// Random damage must never crash or read out of bounds (the sanitizer
// builds watch that); whatever decodes must be a sane size. Crafted damage,
// and the code each gives, is in the decoders' tables.
TEST(Image, RandomDamageGivesNoInsaneImage)
{
    TempDir dir;
    const Image src = MakeTestImage(64, 48);
    std::vector<std::uint8_t> good[3];
    const ImageFormat formats[3] = {ImageFormat::BMP, ImageFormat::JPG, ImageFormat::PNG};
    const char* names[3] = {"g.bmp", "g.jpg", "g.png"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(src.Save(dir.File(names[i]), formats[i]));
        good[i] = testsupport::ReadFileBytes(dir.File(names[i]));
    }
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (int i = 0; i < 3; ++i)
        for (int round = 0; round < 150; ++round) {
            // A fresh copy for each round, so damage does not build up.
            auto bytes = good[i];
            for (int k = 0; k < 6; ++k)
                bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
            // Cuts off less than a quarter of the file: 1000 bytes lose 0 to 249.
            bytes.resize(bytes.size() - rng() % (bytes.size() / 4));
            Image img;
            // Either outcome is accepted, since the damage may miss anything that matters. A
            // success must have 3 bytes per pixel without padding; a failure must leave the image
            // empty.
            if (img.Decode(bytes.data(), bytes.size(), formats[i])) {
                EXPECT_LE(img.Width(), kMaxImageSide);
                EXPECT_EQ(img.Pixels().size(), std::size_t{img.Width()} * img.Height() * 3);
            } else {
                EXPECT_EQ(img.Width(), 0u);
            }
        }
}

TEST(Image, CreateFillGetSetAndCopy)
{
    Image img;
    ASSERT_TRUE(img.Create(3, 2));
    EXPECT_TRUE(SameColour(img.GetPixelColor(2, 1), {0, 0, 0, 0}));
    img.Fill(7);
    EXPECT_TRUE(SameColour(img.GetPixelColor(1, 1), {7, 7, 7, 0}));
    img.SetPixelColor(2, 1, {1, 2, 3, 0});
    img.SetPixelColor(3, 1, {9, 9, 9, 0});   // outside: ignored
    img.SetPixelColor(-1, 0, {9, 9, 9, 0});
    EXPECT_TRUE(SameColour(img.GetPixelColor(2, 1), {1, 2, 3, 0}));
    EXPECT_TRUE(SameColour(img.GetPixelColor(5, 5), {0, 0, 0, 0}));
    // Byte 6 is the red of the third pixel, 2 * 3 bytes into the row.
    EXPECT_EQ(img.Row(1)[6], 1);  // rows from the bottom, R G B per pixel

    // The copy must own its pixels: the change to img below may not show in it.
    Image copy = img;
    img.SetPixelColor(2, 1, {0, 0, 0, 0});
    EXPECT_TRUE(SameColour(copy.GetPixelColor(2, 1), {1, 2, 3, 0}));
    // A zero side is refused, and the earlier 3 x 2 image is gone afterwards.
    EXPECT_FALSE(img.Create(0, 5));
    EXPECT_EQ(img.Width(), 0u);
}

TEST(Image, ResampleShrinksByAreaAndGrowsSmoothly)
{
    // 4 x 2 -> 2 x 1: each target pixel is the average of a 2 x 2 block.
    Image img;
    ASSERT_TRUE(img.Create(4, 2));
    const std::uint8_t values[2][4] = {{0, 100, 200, 40}, {20, 80, 0, 120}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            img.SetPixelColor(x, y, {values[y][x], values[y][x], values[y][x], 0});
    ASSERT_TRUE(img.Resample(2, 1));
    ASSERT_EQ(img.Width(), 2u);
    ASSERT_EQ(img.Height(), 1u);
    // (0 + 100 + 20 + 80) / 4 = 50, and for the right block (200 + 40 + 0 + 120) / 4 = 90; the
    // margin of 1 allows for rounding.
    EXPECT_NEAR(img.GetPixelColor(0, 0).red, 50, 1);
    EXPECT_NEAR(img.GetPixelColor(1, 0).red, 90, 1);

    // A flat image grows flat (edges repeat, nothing dark creeps in).
    Image flat;
    ASSERT_TRUE(flat.Create(5, 3));
    flat.Fill(200);
    ASSERT_TRUE(flat.Resample(13, 8));
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 13; ++x)
            ASSERT_NEAR(flat.GetPixelColor(x, y).green, 200, 1);

    // Same size, or a side below 1: unchanged.
    const Image before = MakeTestImage(6, 4);
    // These calls count as success although nothing is resized, so true does not prove that the
    // image has the requested size.
    for (auto size : {std::pair{6, 4}, std::pair{0, 9}, std::pair{9, -1}}) {
        Image same = before;
        EXPECT_TRUE(same.Resample(size.first, size.second));
        EXPECT_EQ(same.Pixels(), before.Pixels());
        EXPECT_EQ(same.Width(), 6u);
    }
}
