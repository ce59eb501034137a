/*
 * Writes an in-memory image as TIFF, WebP or EXR through libtiff, libwebp and OpenEXR.
 * GetPixelColor counts rows from the bottom while the files start at the top, so the TIFF and EXR
 * writers flip y, and the WebP encoder starts from TopDownRgb instead. WriteExr turns the 8-bit
 * samples into linear floats and leaves the file to WriteExrValues. The TIFF and EXR writers
 * report failure as false; the WebP encoder returns bytes, and none when encoding fails.
 */
#include "tests/support/ImageWriters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <half.h>

namespace testsupport {

RgbColor PaletteColor(std::uint8_t i)
{
    // Red equals the index, so a palette image that stores a pixel's red as its index decodes to
    // that same red. Blue wraps modulo 256: entry 40 is red 40, green 215, blue 24 (280 - 256).
    return {i, static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7), 0};
}

bool WriteTiff(const std::string& path, const Image& image, const TiffKind& kind, std::uint8_t low)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    const std::uint32_t w = image.Width(), h = image.Height();
    const bool rgb = kind.colors == TiffColors::Rgb;
    const int samples = (rgb ? 3 : 1) + (kind.alpha ? 1 : 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, kind.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, rgb                                 ? PHOTOMETRIC_RGB
                                           : kind.colors == TiffColors::Grey ? PHOTOMETRIC_MINISBLACK
                                                                             : PHOTOMETRIC_PALETTE);
    if (kind.colors == TiffColors::Palette) {
        // Entries in 16 bits, the low byte set too (only the high one counts).
        std::vector<std::uint16_t> map(3 * (std::size_t{1} << kind.bits), 0);
        // libtiff reads 1 << bits entries from each of the three arrays, so BITSPERSAMPLE has to
        // be set before the colour map. The map holds all reds, then all greens, then all blues.
        const std::size_t n = std::size_t{1} << kind.bits;
        for (std::size_t i = 0; i < 256; ++i) {
            const RgbColor c = PaletteColor(static_cast<std::uint8_t>(i));
            map[i] = static_cast<std::uint16_t>(c.red << 8 | 0x7F);
            map[n + i] = static_cast<std::uint16_t>(c.green << 8 | 0x7F);
            map[2 * n + i] = static_cast<std::uint16_t>(c.blue << 8 | 0x7F);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, kind.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // Indexed by the enum's value, so the order must stay that of TiffCompression.
    const int compression[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS};
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression[static_cast<int>(kind.compression)]);
    if (kind.alpha) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (kind.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    }
    // RGB with alpha is one plane of 4 samples per pixel when interleaved, or 4 planes of 1 sample
    // when separate. The loops below serve both layouts through these two counts.
    const int planes = kind.separatePlanes ? samples : 1;
    const int perPixel = kind.separatePlanes ? 1 : samples;
    const std::size_t bytes = static_cast<std::size_t>(kind.bits / 8);
    // Sample c of pixel (x, y from the top); alpha varies so that a decoder
    // that blends with it shows.
    const auto value = [&](std::uint32_t x, std::uint32_t y, int c) -> std::uint8_t {
        // Alpha is the last sample, whatever the colour kind. It wraps every 64 columns: x = 63
        // gives 253, x = 64 gives 1 again.
        if (c == samples - 1 && kind.alpha)
            return static_cast<std::uint8_t>(x * 4 + 1);
        const RgbColor p = image.GetPixelColor(x, h - 1 - y);
        return c == 0 ? p.red : c == 1 ? p.green : p.blue;
    };
    const auto put = [&](std::uint8_t* at, std::uint8_t v) {
        if (bytes == 1) {
            *at = v;
        } else {
            // Built in the machine's own byte order, which is what libtiff expects in its buffers.
            // A value of 0x80 with low 0x5A becomes 0x805A.
            const auto v16 = static_cast<std::uint16_t>(v << 8 | low);
            std::memcpy(at, &v16, 2);
        }
    };
    bool ok = true;
    if (kind.tiled) {
        // The size follows from the tags set above, so they must all be in place first. With
        // separate planes it covers one plane's tile.
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
        for (int p = 0; p < planes && ok; ++p)
            for (std::uint32_t ty = 0; ty < h && ok; ty += 16)
                for (std::uint32_t tx = 0; tx < w && ok; tx += 16) {
                    // Tiles at the right and bottom edges are only partly filled; without this
                    // they would carry pixels of the previous tile as padding. At w = 20 the
                    // second tile has 4 real columns out of 16.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t y = ty; y < ty + 16 && y < h; ++y)
                        for (std::uint32_t x = tx; x < tx + 16 && x < w; ++x)
                            for (int c = 0; c < perPixel; ++c)
                                put(tile.data() + (((y - ty) * 16 + (x - tx)) * perPixel + c) * bytes,
                                    value(x, y, kind.separatePlanes ? p : c));
                    ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p)) >= 0;
                }
    } else {
        std::vector<std::uint8_t> row(std::size_t{w} * perPixel * bytes);
        for (int p = 0; p < planes && ok; ++p)
            for (std::uint32_t y = 0; y < h && ok; ++y) {
                for (std::uint32_t x = 0; x < w; ++x)
                    for (int c = 0; c < perPixel; ++c)
                        put(row.data() + (x * perPixel + c) * bytes, value(x, y, kind.separatePlanes ? p : c));
                // Rows go out in increasing order within each plane, because compressed strips
                // cannot be written at random.
                ok = TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)) >= 0;
            }
    }
    TIFFClose(tif);
    return ok;
}

std::vector<std::uint8_t> EncodeWebp(const Image& image, bool lossless, int frames)
{
    const std::vector<std::uint8_t> rgb = image.TopDownRgb();
    const int w = static_cast<int>(image.Width()), h = static_cast<int>(image.Height());
    if (frames <= 1) {
        std::uint8_t* out = nullptr;
        const std::size_t size = lossless ? WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out)
                                          : WebPEncodeRGB(rgb.data(), w, h, w * 3, 90.0f, &out);
        // On failure the size is 0, which gives an empty vector. The bytes are copied since
        // libwebp owns the buffer until WebPFree.
        std::vector<std::uint8_t> bytes(out, out + size);
        WebPFree(out);
        return bytes;
    }
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(w, h, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless ? 1 : 0;
    std::vector<std::uint8_t> bytes;
    // Runs frames + 1 times, the extra round being the closing call. Its timestamp sets the last
    // frame's duration: 3 frames start at 0, 100 and 200 ms and end at 300.
    for (int f = 0; f <= frames && encoder != nullptr; ++f) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = w;
        picture.height = h;
        // ARGB input keeps lossless frames exact; importing into YUV would already lose colour
        // detail.
        picture.use_argb = 1;
        // Frames that differ, or the encoder makes a still of them.
        std::vector<std::uint8_t> frame = rgb;
        // Works on a fresh copy, so the changes do not add up from frame to frame. Frame 0 stays
        // as it is; in frame 1 a 100 becomes 76 (100 ^ 40). The pattern repeats after 32 frames,
        // as 32 * 40 is a multiple of 256.
        for (std::uint8_t& v : frame)
            v = static_cast<std::uint8_t>(v ^ (f * 40));
        WebPPictureImportRGB(&picture, frame.data(), w * 3);
        // The last call (no picture) ends the animation.
        WebPAnimEncoderAdd(encoder, f < frames ? &picture : nullptr, f * 100, &config);
        WebPPictureFree(&picture);
    }
    WebPData data;
    // Leaves an empty value that WebPDataClear can take even when nothing was assembled.
    WebPDataInit(&data);
    if (encoder != nullptr && WebPAnimEncoderAssemble(encoder, &data))
        bytes.assign(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

float SrgbToLinear(std::uint8_t value)
{
    const double s = value / 255.0;
    // The sRGB curve is a straight line near black and a power above it. Value 10 (0.0392) is the
    // last on the line and gives about 0.00304; 11 (0.0431) takes the power, and 255 gives 1.
    return static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
}

bool WriteExr(const std::string& path, const Image& image, bool half)
{
    const int w = static_cast<int>(image.Width()), h = static_cast<int>(image.Height());
    std::vector<float> values(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RgbColor p = image.GetPixelColor(x, h - 1 - y);
            float* at = values.data() + (std::size_t(y) * w + x) * 3;
            at[0] = SrgbToLinear(p.red);
            at[1] = SrgbToLinear(p.green);
            at[2] = SrgbToLinear(p.blue);
        }
    return WriteExrValues(path, w, h, values, half);
}

// `values` must hold w * h * channels floats, interleaved by pixel; the size is not checked here.
bool WriteExrValues(const std::string& path, int w, int h, const std::vector<float>& values, bool half, bool grey)
{
    const int channels = grey ? 1 : 3;
    // The parameter `half` hides the type of that name, hence `::half`. The conversion rounds to
    // half precision, and values beyond its range become infinite.
    std::vector<::half> halves(values.begin(), values.end());
    // OpenEXR reports errors by throwing; callers get false instead.
    try {
        Imf::Header header(w, h);
        const Imf::PixelType type = half ? Imf::HALF : Imf::FLOAT;
        const std::size_t size = half ? sizeof(::half) : sizeof(float);
        const char* base = half ? reinterpret_cast<const char*>(halves.data()) : reinterpret_cast<const char*>(values.data());
        Imf::FrameBuffer frame;
        const char* names[3] = {"R", "G", "B"};
        for (int c = 0; c < channels; ++c) {
            const char* name = grey ? "Y" : names[c];
            header.channels().insert(name, Imf::Channel(type));
            // Each channel starts c samples into the first pixel and steps over the others. For
            // RGB halves, G starts at byte 2, with 6 bytes between pixels and 6 * w between rows.
            // The slice's type must match the header's or OpenEXR refuses the frame buffer. The
            // cast only satisfies Slice's signature, as writing just reads the samples.
            frame.insert(name, Imf::Slice(type, const_cast<char*>(base) + c * size, channels * size, channels * size * w));
        }
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(h);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace testsupport
