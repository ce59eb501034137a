// TIFF, WebP and OpenEXR: every kind written by their own libraries gives
// the pixels it holds, through a load and through a header read; damaged
// files are refused with the reason.
#include <csetjmp>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <half.h>
#include <png.h>

#include <gtest/gtest.h>

#include "platform/Image.h"
#include "platform/ImageHeader.h"
#include "tests/support/ImageWriters.h"
#include "tests/support/StatusPrinter.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::TiffColors;
using testsupport::TiffCompression;
using testsupport::TiffKind;

// Odd sides, so that the last strip and the edge tiles are partial.
constexpr std::uint32_t kW = 37, kH = 21;

// Gives what a load should return for a file written in the given colours. RGB pixels stay as they
// are; grey repeats the red value in the three channels, and a palette image takes the colour that
// PaletteColor gives for red used as an index. So a source pixel {10, 50, 90} is expected back as
// {10, 10, 10} from a grey file.
Image Expected(const Image& image, TiffColors colors)
{
    Image out = image;
    for (std::uint32_t y = 0; y < out.Height(); ++y)
        for (std::uint32_t x = 0; x < out.Width(); ++x) {
            // Copied before the pixel is overwritten, so the source and the result can share one
            // image.
            const RgbColor p = out.GetPixelColor(x, y);
            if (colors == TiffColors::Grey)
                out.SetPixelColor(x, y, {p.red, p.red, p.red, 0});
            else if (colors == TiffColors::Palette)
                out.SetPixelColor(x, y, testsupport::PaletteColor(p.red));
        }
    return out;
}

// Checks one file along both paths, the full load and the header read, against the same expected
// image. The checks are non-fatal, so one run shows whether the load, the header read or both went
// wrong; the label names the case.
void ExpectLoads(const std::string& path, ImageFormat format, const Image& expected, const std::string& what)
{
    Image loaded;
    EXPECT_TRUE(loaded.Load(path, format)) << what;
    EXPECT_EQ(loaded.Width(), expected.Width()) << what;
    EXPECT_EQ(loaded.Height(), expected.Height()) << what;
    // Compared as a bool, so a mismatch prints the label instead of the contents of two pixel
    // buffers.
    EXPECT_TRUE(loaded.Pixels() == expected.Pixels()) << what;
    // Zero matches neither side of the test images, so a header read that leaves these untouched
    // fails the checks below.
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(ReadImageSize(path, format, w, h)) << what;
    EXPECT_EQ(w, expected.Width()) << what;
    EXPECT_EQ(h, expected.Height()) << what;
}

TEST(ImageFormats, EveryKindOfTiffGivesItsPixels)
{
    // The three flags in each kind are, in order, tiles instead of strips, an alpha channel, and
    // planes stored apart. Alpha has no part in the expected pixels: a file with it must load the
    // same colours as one without.
    const struct {
        const char* what;
        TiffKind kind;
    } cases[] = {
        {"8-bit RGB, strips", {8, TiffCompression::None, false, false, false, TiffColors::Rgb}},
        {"8-bit RGB, PackBits", {8, TiffCompression::PackBits, false, false, false, TiffColors::Rgb}},
        {"16-bit RGB, LZW, tiles", {16, TiffCompression::Lzw, true, false, false, TiffColors::Rgb}},
        {"16-bit RGB, Deflate, planes apart", {16, TiffCompression::Deflate, false, false, true, TiffColors::Rgb}},
        {"8-bit RGBA, strips", {8, TiffCompression::Lzw, false, true, false, TiffColors::Rgb}},
        {"16-bit RGBA, tiles, planes apart", {16, TiffCompression::Deflate, true, true, true, TiffColors::Rgb}},
        {"8-bit grey", {8, TiffCompression::None, false, false, false, TiffColors::Grey}},
        {"16-bit grey with alpha, tiles", {16, TiffCompression::Lzw, true, true, false, TiffColors::Grey}},
        {"8-bit palette", {8, TiffCompression::PackBits, false, false, false, TiffColors::Palette}},
    };
    TempDir dir;
    const Image image = testsupport::MakeTestImage(kW, kH, 200);  // values past 218 too
    for (const auto& c : cases) {
        const std::string path = dir.File("case.tif");
        // Fatal, because the cases share one file name: after a failed write the load could read
        // the file of the case before.
        ASSERT_TRUE(testsupport::WriteTiff(path, image, c.kind)) << c.what;
        ExpectLoads(path, ImageFormat::TIF, Expected(image, c.kind.colors), c.what);
    }
}

// A 16-bit PNG of the given samples (RGB, top row first), by libpng.
std::vector<std::uint8_t> Png16(std::uint32_t w, std::uint32_t h, const std::vector<std::uint16_t>& samples)
{
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // The output goes to memory. The lambda captures nothing, so that it converts to the C
    // callback libpng wants, and it reaches the vector through the io pointer instead.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Three channels of two bytes each make 6 bytes per pixel, 222 for a row of 37.
    std::vector<std::uint8_t> row(std::size_t{w} * 6);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Runs over samples, not pixels, so samples must hold w * h * 3 values. A sample 0x64FF
        // goes out as the bytes 0x64, 0xFF.
        for (std::size_t i = 0; i < std::size_t{w} * 3; ++i) {
            row[2 * i] = static_cast<std::uint8_t>(samples[y * w * 3 + i] >> 8);  // big-endian in the file
            row[2 * i + 1] = static_cast<std::uint8_t>(samples[y * w * 3 + i]);
        }
        png_write_row(png, row.data());
    }
    // Writes the closing chunk through the same callback, so it must come before the bytes are
    // returned.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Both loaders must reduce 16 bits to 8 by keeping the high byte. Scaling with rounding would fail
// here: 0x64FF / 257 is about 100.6 and would give 101, where the test wants 0x64, which is 100.
TEST(ImageFormats, SixteenBitPngAndTiffOfTheSameValuesGiveTheSamePixels)
{
    TempDir dir;
    const Image image = testsupport::MakeTestImage(kW, kH, 9);
    // Both ends of the low byte's range and the two values around its middle, where a rounding
    // step would tip over.
    const std::uint8_t lows[] = {0x00, 0x7F, 0x80, 0xFF};
    for (const std::uint8_t low : lows) {
        std::vector<std::uint16_t> samples;
        // Png16 wants the top row first, hence the top-down copy. Each 8-bit value becomes the
        // high byte, and low fills the rest.
        for (const std::uint8_t v : image.TopDownRgb())
            samples.push_back(static_cast<std::uint16_t>(v << 8 | low));
        testsupport::WriteFileBytes(dir.File("a.png"), Png16(kW, kH, samples));
        ASSERT_TRUE(testsupport::WriteTiff(dir.File("a.tif"), image, {16, TiffCompression::Lzw}, low));
        Image png, tif;
        // The cast makes a failure print a number; a std::uint8_t would be streamed as a
        // character.
        ASSERT_TRUE(png.Load(dir.File("a.png"), ImageFormat::PNG)) << int{low};
        ASSERT_TRUE(tif.Load(dir.File("a.tif"), ImageFormat::TIF)) << int{low};
        EXPECT_TRUE(png.Pixels() == tif.Pixels()) << int{low};
        // Agreement between the two loaders is not enough, since both could be wrong in the same
        // way; this ties them to the source image.
        EXPECT_TRUE(png.Pixels() == image.Pixels()) << int{low};
    }
}

TEST(ImageFormats, WebpStillsAreReadAndAnimationsRefused)
{
    TempDir dir;
    const Image image = testsupport::MakeTestImage(kW, kH, 3);
    testsupport::WriteFileBytes(dir.File("a.webp"), testsupport::EncodeWebp(image, true));
    ExpectLoads(dir.File("a.webp"), ImageFormat::WEBP, image, "lossless");

    testsupport::WriteFileBytes(dir.File("b.webp"), testsupport::EncodeWebp(image, false));
    // Lossy coding changes the pixels, so just the load and the size are checked.
    Image lossy;
    EXPECT_TRUE(lossy.Load(dir.File("b.webp"), ImageFormat::WEBP));
    EXPECT_EQ(lossy.Width(), kW);
    EXPECT_EQ(lossy.Height(), kH);

    // The further argument makes the encoder write an animation. The load must fail with its own
    // code and text and leave no valid image behind.
    testsupport::WriteFileBytes(dir.File("c.webp"), testsupport::EncodeWebp(image, true, 3));
    Image animated;
    const ImageStatus status = animated.Load(dir.File("c.webp"), ImageFormat::WEBP);
    EXPECT_EQ(status.Code(), ImageErrc::Animated);
    EXPECT_EQ(Describe(status), "the file is an animation, not a still image");
    EXPECT_FALSE(animated.IsValid());
}

// The sRGB curve from its definition, for values the test picks.
std::uint8_t Srgb8(double linear)
{
    // Straight line near black, power curve above it. An input of 0.5 gives about 0.7354, times
    // 255 is 187.5, rounded to 188. The input must lie in 0 to 1, or the result does not fit the
    // byte.
    const double s = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(s * 255));
}

TEST(ImageFormats, ExrLinearLightBecomesSrgb)
{
    TempDir dir;
    // Float values give every 8-bit value back; half ones those that survive
    // the half's precision.
    Image image = testsupport::MakeTestImage(kW, kH, 1);
    ASSERT_TRUE(testsupport::WriteExr(dir.File("f.exr"), image, false));
    ExpectLoads(dir.File("f.exr"), ImageFormat::EXR, image, "float");

    // Collects the 8-bit values that come back unchanged after going to linear light, being
    // rounded to a half and being converted back.
    std::vector<std::uint8_t> halfSafe;
    for (int v = 0; v < 256; ++v)
        if (Srgb8(static_cast<float>(half(testsupport::SrgbToLinear(static_cast<std::uint8_t>(v))))) == v)
            halfSafe.push_back(static_cast<std::uint8_t>(v));
    // Keeps the half test meaningful with a wide spread of values, and guards the modulo below
    // against an empty list.
    ASSERT_GT(halfSafe.size(), 200u);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const RgbColor p = image.GetPixelColor(x, y);
            // Maps a channel value onto the list by wrapping around: with 250 entries, 253 would
            // pick entry 3. The image itself is changed, so it serves as both the source and the
            // expected result.
            const auto safe = [&](std::uint8_t v) { return halfSafe[v % halfSafe.size()]; };
            image.SetPixelColor(x, y, {safe(p.red), safe(p.green), safe(p.blue), 0});
        }
    ASSERT_TRUE(testsupport::WriteExr(dir.File("h.exr"), image, true));
    ExpectLoads(dir.File("h.exr"), ImageFormat::EXR, image, "half");

    // Beyond the range: clamped; NaN black. One grey channel, then RGB.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {-1.0f, 0.0f, 0.0031308f, 0.5f, 1.0f, 7.5f, nan, inf, -inf};
    // Lines up with values by index: 0.0031308 gives 10 and 0.5 gives 188, while 7.5 and infinity
    // stop at 255.
    const std::vector<std::uint8_t> srgb = {0, 0, Srgb8(0.0031308), Srgb8(0.5), 255, 255, 0, 255, 0};
    ASSERT_TRUE(testsupport::WriteExrValues(dir.File("y.exr"), 9, 1, values, false, true));
    Image grey;
    ASSERT_TRUE(grey.Load(dir.File("y.exr"), ImageFormat::EXR));
    // Column x holds values[x], and the single channel must show up equally in red, green and
    // blue.
    for (int x = 0; x < 9; ++x) {
        const RgbColor p = grey.GetPixelColor(x, 0);
        EXPECT_EQ(p.red, srgb[x]) << x;
        EXPECT_EQ(p.green, srgb[x]) << x;
        EXPECT_EQ(p.blue, srgb[x]) << x;
    }
}

}  // namespace
