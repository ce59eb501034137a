/*
 * Paints and encodes the program's embedded resources and desktop icons in memory, then writes
 * them to a folder. Canvases and RGBA pixels from the painters become DXT texture blobs, a BMP,
 * PNG files or a multi-view preview, each held as a name with its bytes. A failed PNG travels on
 * as an empty byte vector until WriteFiles reports it, whereas a failed splash throws at once.
 * DecodeTextureBlob goes the other way, from a blob back to an image.
 */
#include "resources/generator/Generate.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/Image.h"
#include "platform/LittleEndian.h"
#include "previewfile/PreviewFile.h"
#include "resources/generator/Artwork.h"
#include "resources/generator/HologramScene.h"
#include "resources/generator/SceneTextures.h"
#include "texture/TextureBlob.h"

namespace resgen {
namespace {

using littleendian::Put16;
using littleendian::Put32;

// Both sides are narrowed to 16 bits, so an image must not exceed 65535 pixels either way. The
// header template the encoder fills is not needed here and is dropped.
std::vector<std::uint8_t> EncodeBlob(const Image& image)
{
    const auto w = static_cast<std::uint16_t>(image.Width()), h = static_cast<std::uint16_t>(image.Height());
    std::vector<std::uint8_t> blob(TextureBlobSize(w, h));
    TextureHeaderTemplate header;
    EncodeTextureBlob(image, w, h, blob.data(), header);
    return blob;
}

std::vector<std::uint8_t> MakeSamplePreview()
{
    const std::uint16_t w = kSampleTextureWidth, h = kSampleTextureHeight;
    const std::size_t blobSize = TextureBlobSize(w, h);
    std::vector<std::uint8_t> file(kPreviewFileHeaderSize + kSampleViewCount * blobSize);
    std::uint8_t* p = file.data();
    // The fields are packed without padding: three 16-bit values fill bytes 0 to 5, so the 32-bit
    // blob size starts at offset 6 and the texture size follows at 10 and 12.
    Put16(p, kSampleViewCount);
    Put16(p + 2, kSampleViewWidth);
    Put16(p + 4, kSampleViewHeight);
    Put32(p + 6, static_cast<std::uint32_t>(blobSize));
    Put16(p + 10, w);
    Put16(p + 12, h);
    // The buffer has its final size already and view k writes only its own blobSize bytes, so the
    // views can be encoded in parallel without a lock.
    ParallelRows(kSampleViewCount, [&](int k) {
        const Image view = RenderHologramView(w, h, SampleCameraX(k)).ToImage();
        TextureHeaderTemplate header;
        EncodeTextureBlob(view, w, h, file.data() + kPreviewFileHeaderSize + std::size_t(k) * blobSize, header);
    });
    return file;
}

struct PngSink {
    std::vector<std::uint8_t>* out;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + length);
}

// Nothing is buffered, yet the function is needed: given a null flush callback, libpng installs
// its own, which would treat the sink as a FILE.
void PngFlush(png_structp) {}

// libpng reports errors by longjmp: this function holds no object with a
// destructor while setjmp is armed.
bool WritePng(const std::uint8_t* rgba, int width, int height, std::vector<std::uint8_t>* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    // A null info skips setjmp through the short circuit, and the destroy call accepts it. After a
    // longjmp both pointers still hold their values, as they were set before setjmp.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    PngSink sink{out};
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgba + std::size_t(y) * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<std::uint8_t> Icon(int size) { return EncodeRgbaPng(PaintIcon(size), size, size); }

}  // namespace

std::vector<std::uint8_t> EncodeRgbaPng(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    std::vector<std::uint8_t> out;
    // The size check keeps the row pointers inside the buffer; a 16 x 16 icon needs exactly 1024
    // bytes. Clearing on failure discards a half-written PNG.
    if (rgba.size() != std::size_t(width) * height * 4 || !WritePng(rgba.data(), width, height, &out))
        out.clear();
    return out;
}

std::vector<GeneratedFile> GenerateResources()
{
    // Sized up front so that the parallel painters below each fill their own element and the
    // vector never reallocates under them.
    std::vector<GeneratedFile> files(9);
    files[0].name = "311.dds";
    files[1].name = "312.dds";
    files[2].name = "313.dds";
    // The three scene textures paint and encode side by side; each painter
    // also spreads its rows over the threads.
    ParallelRows(3, [&](int i) {
        const Canvas canvas = i == 0 ? PaintWall() : i == 1 ? PaintFloor() : PaintFrame();
        files[i].bytes = EncodeBlob(canvas.ToImage());
    });
    files[3].name = "315.bmp";
    if (!imagecodec::EncodeBmp(PaintSplash().ToImage(), files[3].bytes))
        throw std::runtime_error("the splash cannot be encoded");
    files[4] = {"316.trv", MakeSamplePreview()};
    files[5] = {"128.png", Icon(256)};
    files[6] = {"128-16.png", Icon(16)};
    files[7] = {"128-32.png", Icon(32)};
    files[8] = {"128-48.png", Icon(48)};
    return files;
}

std::vector<GeneratedFile> GenerateDesktopFiles()
{
    std::vector<GeneratedFile> files;
    for (int size : kFileIconSizes)
        files.push_back({"application-x-marnox-preview-" + std::to_string(size) + ".png",
                         EncodeRgbaPng(PaintFileIcon(size), size, size)});
    const std::string svg = IconSvg();
    files.push_back({"marnox.svg", std::vector<std::uint8_t>(svg.begin(), svg.end())});
    return files;
}

// Stops at the first failure, leaving files already written in place. The folder must exist, since
// fopen does not create it.
bool WriteFiles(const std::string& folder, const std::vector<GeneratedFile>& files, std::string& problem)
{
    for (const GeneratedFile& f : files) {
        const std::string path = folder + "/" + f.name;
        if (f.bytes.empty()) {
            problem = "nothing was made for " + f.name;
            return false;
        }
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
        // Buffered data may fail to reach the disk only at closing, so fclose is called explicitly
        // and its result checked; release() keeps the deleter from closing twice.
        if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out.get()) != f.bytes.size() ||
            std::fclose(out.release()) != 0) {
            problem = "cannot write " + path;
            return false;
        }
    }
    return true;
}

Image DecodeTextureBlob(const std::uint8_t* blob, std::size_t size)
{
    Image image;
    std::uint16_t w = 0, h = 0;
    // The check supplies w and h, so it has to come before Create.
    if (!CheckTextureBlob(blob, size, w, h) || !image.Create(w, h))
        return image;
    const std::vector<std::uint8_t> rgba = DecodeDxt1Blocks(blob + kTextureHeaderSize, w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Decoded rows run from the top; the kit counts rows from the bottom.
        std::uint8_t* row = image.Row(h - 1 - y);
        // Drops the fourth byte of each pixel: with w = 4, pixel x = 2 of row y = 1 is read from
        // byte 24 and stored at row byte 6.
        for (std::uint32_t x = 0; x < w; ++x)
            std::memcpy(row + 3 * x, &rgba[4 * (std::size_t{y} * w + x)], 3);
    }
    return image;
}

}  // namespace resgen
