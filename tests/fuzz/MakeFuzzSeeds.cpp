// Writes small valid inputs for the fuzzers, one folder per fuzzer under the
// given root, so that each starts from inputs that pass its parser's checks.
//
//   make-fuzz-seeds ROOT
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/Image.h"
#include "platform/Sinks.h"
#include "previewfile/PreviewFile.h"
#include "tests/support/ImageWriters.h"

namespace {

namespace fs = std::filesystem;

// Gives the same picture on every run. The products wrap at 256: at x = 9 the red value is 261,
// stored as 5. Neighbouring pixels therefore differ in each colour, which gives the encoders more
// to do than a flat image would.
Image Pattern(std::uint32_t w, std::uint32_t h)
{
    Image img;
    if (!img.Create(w, h))
        std::abort();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            img.SetPixelColor(x, y, {static_cast<std::uint8_t>(x * 29), static_cast<std::uint8_t>(y * 53),
                                     static_cast<std::uint8_t>((x + y) * 17), 0});
    return img;
}

// A path that cannot be opened leaves the stream failed, so the write does nothing and the result
// is false. An empty vector gives an empty file, which main uses for its marker.
bool WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

// Returns 2 for wrong usage, 1 if a seed or the marker could not be written, and 0 otherwise. A
// failed write only clears ok, and the remaining seeds are still tried.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make-fuzz-seeds ROOT\n", stderr);
        return 2;
    }
    const fs::path root = argv[1];
    bool ok = true;
    // The folders come first because opening an output file does not create its parent folder. A
    // failure here throws instead of clearing ok.
    for (const char* name : {"fuzz_bmp", "fuzz_jpeg", "fuzz_png", "fuzz_tiff", "fuzz_webp", "fuzz_exr", "fuzz_preview_file",
                             "fuzz_dds_blob", "fuzz_dxt1", "fuzz_page_text"})
        fs::create_directories(root / name);

    struct Size {
        std::uint32_t w, h;
    };
    // No side is a multiple of four, so 4x4 block coding meets partly filled blocks at the edges:
    // 17 x 9 needs 5 x 3 blocks, the last column and row covering one pixel each.
    for (const Size s : {Size{1, 1}, Size{5, 3}, Size{17, 9}}) {
        const Image img = Pattern(s.w, s.h);
        const std::string stem = std::to_string(s.w) + "x" + std::to_string(s.h);
        // The &= does not short-circuit, so this and every later seed is written even after an
        // earlier one failed.
        ok &= static_cast<bool>(img.Save((root / "fuzz_bmp" / (stem + ".bmp")).string(), ImageFormat::BMP));
        ok &= static_cast<bool>(img.Save((root / "fuzz_jpeg" / (stem + ".jpg")).string(), ImageFormat::JPG, 50));
        ok &= static_cast<bool>(img.Save((root / "fuzz_png" / (stem + ".png")).string(), ImageFormat::PNG));
        // Each path of the TIFF reader: strips and tiles, 8 and 16 bits,
        // planes together and apart, grey and palette.
        using testsupport::TiffColors;
        using testsupport::TiffCompression;
        const testsupport::TiffKind kinds[] = {
            {8, TiffCompression::None, false, false, false, TiffColors::Rgb},
            {16, TiffCompression::Lzw, true, true, false, TiffColors::Rgb},
            {8, TiffCompression::Deflate, false, false, true, TiffColors::Rgb},
            {16, TiffCompression::PackBits, false, false, false, TiffColors::Grey},
            {8, TiffCompression::None, true, false, false, TiffColors::Palette},
        };
        // The index in the name keeps the five kinds of one size apart, as in 5x3-0.tif to
        // 5x3-4.tif.
        for (std::size_t k = 0; k < std::size(kinds); ++k)
            ok &= testsupport::WriteTiff((root / "fuzz_tiff" / (stem + "-" + std::to_string(k) + ".tif")).string(), img, kinds[k]);
        ok &= WriteBytes(root / "fuzz_webp" / (stem + "-lossless.webp"), testsupport::EncodeWebp(img, true));
        ok &= WriteBytes(root / "fuzz_webp" / (stem + "-lossy.webp"), testsupport::EncodeWebp(img, false));
        ok &= testsupport::WriteExr((root / "fuzz_exr" / (stem + "-float.exr")).string(), img, false);
        ok &= testsupport::WriteExr((root / "fuzz_exr" / (stem + "-half.exr")).string(), img, true);

        // The encoder gets only a pointer, without a length, so the buffer must already have the
        // full size for these sides.
        std::vector<std::uint8_t> blob(TextureBlobSize(static_cast<std::uint16_t>(s.w), static_cast<std::uint16_t>(s.h)));
        TextureHeaderTemplate header;
        EncodeTextureBlob(img, static_cast<std::uint16_t>(s.w), static_cast<std::uint16_t>(s.h), blob.data(), header);
        ok &= WriteBytes(root / "fuzz_dds_blob" / (stem + ".dds"), blob);
    }

    // Preview files of 0, 1 and 2 blobs.
    for (std::size_t n : {1u, 3u, 5u}) {
        // The views point into this vector, so it must not be resized once they are collected.
        std::vector<Image> images(n, Pattern(12, 6));
        std::vector<Image*> views;
        for (Image& image : images)
            views.push_back(&image);
        std::atomic<bool> stop{false};
        NullProgressSink progress;
        TextureHeaderTemplate header;
        ok &= static_cast<bool>(WritePreviewFile(
            (root / "fuzz_preview_file" / ("views" + std::to_string(n) + ".trv")).string(), views, stop, progress,
            header));
    }
    // Tiles for the DXT1 encoders: flat, flat but one pixel, two colours, a
    // gradient, and eight tiles of the pattern at once.
    {
        // Each of these is one tile of 16 pixels with 4 bytes each, 64 bytes in all.
        std::vector<std::uint8_t> flat(64, 0x40), nearFlat(64, 0x40), two(64, 0), gradient(64, 0);
        // Byte 21 is the second channel of pixel 5 (21 = 5 * 4 + 1), changed by only 3.
        nearFlat[21] = 0x43;
        // i / 4 is the pixel, so all four bytes of a pixel agree in the two-colour tile: pixels 0,
        // 3, 6, 9, 12 and 15 get 0xFF, the other ten 0x10. The gradient is 16 * pixel + 24 *
        // channel and wraps near the end: byte 63 is 312, stored as 56.
        for (int i = 0; i < 64; ++i) {
            two[static_cast<std::size_t>(i)] = (i / 4) % 3 == 0 ? 0xFF : 0x10;
            gradient[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 4 + (i % 4) * 20);
        }
        // 16 x 8 pixels are four tiles across and two down, the eight tiles cut below.
        const Image img = Pattern(16, 8);
        std::vector<std::uint8_t> eight;
        for (std::uint32_t t = 0; t < 8; ++t)
            for (std::uint32_t p = 0; p < 16; ++p) {
                // Goes tile by tile and row by row within a tile, since the encoder takes each
                // tile's 64 bytes together. For t = 5 and p = 6 this reads x = 4 + 2 = 6 and y = 4
                // + 1 = 5.
                const RgbColor c = img.GetPixelColor(4 * (t % 4) + p % 4, 4 * (t / 4) + p / 4);
                eight.insert(eight.end(), {c.red, c.green, c.blue, 0});
            }
        const std::pair<const char*, const std::vector<std::uint8_t>*> tiles[] = {
            {"flat", &flat}, {"near-flat", &nearFlat}, {"two", &two}, {"gradient", &gradient}, {"eight", &eight}};
        for (const auto& [name, bytes] : tiles)
            ok &= WriteBytes(root / "fuzz_dxt1" / (std::string(name) + ".tiles"), *bytes);
    }
    // Preview names as users give them, with what the page must escape.
    const char* names[] = {"shot", "6\" print & 'more'", "<script>a</script>", "caf\xc3\xa9 \xff"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string name = names[i];
        // The string's range leaves out the terminating null, so the seed holds exactly the bytes
        // of the name.
        ok &= WriteBytes(root / "fuzz_page_text" / ("name" + std::to_string(i)),
                         std::vector<std::uint8_t>(name.begin(), name.end()));
    }
    if (!ok) {
        std::fputs("make-fuzz-seeds: could not write every seed\n", stderr);
        return 1;
    }
    // The empty marker is written last and only when every seed succeeded, so a run that fails
    // part way does not create it.
    return WriteBytes(root / ".made", {}) ? 0 : 1;
}
