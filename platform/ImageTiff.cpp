// TIFF through libtiff. 8- and 16-bit grey, RGB and palette images, in
// strips or tiles, contiguous or in separate planes, are read here a band of
// rows at a time: 16-bit samples keep their high byte and alpha is dropped,
// as the PNG decoder does, so the same values give the same pixels in both
// formats. Anything else libtiff can turn into RGBA (fewer bits, YCbCr,
// CMYK, ...) goes through its RGBA reader. libtiff's errors and warnings
// come to us, never to standard error.
#include "platform/Image.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <tiffio.h>

namespace {

// The most libtiff may take at once, and the largest band of rows (a row of
// tiles or a strip, every plane) we hold.
constexpr tmsize_t kMaxTiffAlloc = tmsize_t{1} << 30;
constexpr std::uint64_t kMaxBandBytes = std::uint64_t{1} << 30;

// The bytes libtiff reads: a file in memory, or an open file read in place.
struct TiffSource {
    // Non-null selects memory; otherwise `fd` is read. Neither is owned here.
    const std::uint8_t* data = nullptr;
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
    // The first reason libtiff gave, turned into ours.
    ImageErrc failure = ImageErrc::None;
    // The errno of a failed pread. Failure puts it ahead of anything libtiff said, since the read
    // error is the cause.
    int systemError = 0;
};

// Gives at most what is left: with size 100 and pos 90, a request for 20 returns 10. A position
// past the end gives 0. libtiff itself judges whether a short count is an error.
tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t count)
{
    auto* src = static_cast<TiffSource*>(handle);
    if (count < 0)
        return -1;
    const std::uint64_t left = src->pos < src->size ? src->size - src->pos : 0;
    const auto n = static_cast<std::size_t>(static_cast<std::uint64_t>(count) < left ? count : left);
    if (src->data != nullptr) {
        std::memcpy(out, src->data + src->pos, n);
    } else {
        std::size_t done = 0;
        while (done < n) {
            // pread takes its own offset, so the descriptor's file position is neither used nor
            // moved. It may return less than asked, hence the loop.
            const ssize_t got = ::pread(src->fd, static_cast<std::uint8_t*>(out) + done, n - done,
                                        static_cast<off_t>(src->pos + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                src->systemError = errno;
                return -1;
            }
            // The file ended before the size we were given, so the short count is returned.
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        src->pos += done;
        return static_cast<tmsize_t>(done);
    }
    src->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t TiffNoWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* src = static_cast<TiffSource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = src->pos;
    else if (whence == SEEK_END)
        base = src->size;
    // Refuses a sum that would wrap around 64 bits. A position past the end is accepted, and
    // TiffRead then returns nothing from it.
    if (offset > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    src->pos = base + offset;
    return src->pos;
}

// The memory or descriptor belongs to the caller, so closing the TIFF leaves it alone.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
int TiffNoMap(thandle_t, void**, toff_t*) { return 0; }
void TiffNoUnmap(thandle_t, void*, toff_t) {}

// libtiff says what went wrong only in words.
ImageErrc ErrorKind(const char* message)
{
    // The order decides when several words match: a message with both "too large" and "memory"
    // counts as TooLarge. Matching is case-sensitive, and unknown words mean Corrupt.
    if (std::strstr(message, "beyond the") != nullptr || std::strstr(message, "too large") != nullptr)
        return ImageErrc::TooLarge;
    if (std::strstr(message, "memory") != nullptr || std::strstr(message, "allocate") != nullptr)
        return ImageErrc::OutOfMemory;
    if (std::strstr(message, "Read error") != nullptr || std::strstr(message, "Can not read") != nullptr || std::strstr(message, "Not enough data") != nullptr ||
        std::strstr(message, "premature") != nullptr || std::strstr(message, "EOF") != nullptr)
        return ImageErrc::Truncated;
    if (std::strstr(message, "not supported") != nullptr || std::strstr(message, "Sorry") != nullptr)
        return ImageErrc::Unsupported;
    return ImageErrc::Corrupt;
}

int TiffError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* src = static_cast<TiffSource*>(user);
    // Only the first error is kept, as later ones tend to be its consequences. The text is cut to
    // 255 characters, which affects nothing but the word search.
    if (src != nullptr && src->failure == ImageErrc::None) {
        char message[256];
        std::vsnprintf(message, sizeof message, format, args);
        src->failure = ErrorKind(message);
    }
    return 1;  // handled: nothing reaches the global handler
}

// Warnings are dropped without a trace, so unlike errors they do not fail a decode.
int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Errors libtiff reports without a file (none should) go nowhere either.
void SilenceGlobalHandlers()
{
    // The handlers are global to the process, so call_once makes the change a single time even
    // when several threads open files together.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// `src` is handed to libtiff by address as both its input and its error record. It must stay in
// place and outlive the returned pointer, so callers declare it first.
TiffPtr OpenTiff(TiffSource& src)
{
    SilenceGlobalHandlers();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &src);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, &src);
    // "m": no memory mapping, every byte comes through TiffRead.
    TIFF* tif = TIFFClientOpenExt("image", "rm", &src, TiffRead, TiffNoWrite, TiffSeek, TiffClose, TiffSize, TiffNoMap,
                                  TiffNoUnmap, options);
    // The options are needed only for the open call; the handle keeps the settings.
    TIFFOpenOptionsFree(options);
    return TiffPtr(tif);
}

// Picks the reason to report: a system read error first, then libtiff's first complaint, then
// `otherwise`, for when libtiff failed without saying anything.
ImageStatus Failure(const TiffSource& src, ImageErrc otherwise = ImageErrc::Corrupt)
{
    if (src.systemError != 0)
        return {ImageErrc::Io, src.systemError};
    const ImageErrc e = src.failure != ImageErrc::None ? src.failure : otherwise;
    return {e, e == ImageErrc::OutOfMemory ? ENOMEM : 0};
}

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, sampleFormat = 0;
};

// True when the band reader below takes the image.
bool OwnReaderTakes(const Layout& l)
{
    // The band reader takes whole bytes only, so samples of 1, 2 or 4 bits go to the RGBA reader,
    // as do signed and floating-point ones.
    if (l.sampleFormat != SAMPLEFORMAT_UINT || (l.bits != 8 && l.bits != 16) || l.samples == 0)
        return false;
    if (l.planar != PLANARCONFIG_CONTIG && l.planar != PLANARCONFIG_SEPARATE)
        return false;
    // RGB may have more than three samples; ReadBands uses the first three and so drops alpha. A
    // palette needs 8 bits because the sample itself is the index, and only the high byte of a
    // 16-bit one is kept.
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: return true;
    case PHOTOMETRIC_RGB: return l.samples >= 3;
    case PHOTOMETRIC_PALETTE: return l.bits == 8;
    default: return false;
    }
}

// Reads every band of rows (a strip, or a row of tiles) into `band`, plane
// after plane, each row `width` pixels of `perPixel` samples, and turns each
// row into RGB in the kit's rows.
ImageStatus ReadBands(TIFF* tif, TiffSource& src, const Layout& l, Image& out)
{
    const bool tiled = TIFFIsTiled(tif) != 0;
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    // Separate planes are treated as several one-sample images. For 16-bit RGB 100 pixels wide,
    // contiguous data has one plane with rows of 600 bytes, separate data three planes with rows
    // of 200.
    const std::uint32_t planes = separate ? l.samples : 1;
    const std::uint32_t perPixel = separate ? 1 : l.samples;
    const std::uint32_t bytes = l.bits / 8;
    const std::uint64_t rowBytes = std::uint64_t{l.width} * perPixel * bytes;

    std::uint32_t tileW = l.width, tileH = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileW);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileH);
        if (tileW == 0 || tileH == 0 || tileW > 65536 || tileH > 65536)
            return ImageErrc::Corrupt;
    } else {
        // The default is a huge number that means one strip for the whole image, so it is cut to
        // the height. A strip is then handled as a band of full-width rows.
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &tileH);
        if (tileH == 0 || tileH > l.height)
            tileH = l.height;
        // The rows are addressed in steps of `rowBytes`, so libtiff has to use the same row size
        // or pixels would be taken from the wrong places.
        if (static_cast<std::uint64_t>(TIFFScanlineSize64(tif)) != rowBytes)
            return ImageErrc::Unsupported;
    }
    // Room for `tileH` rows of each plane: 8-bit RGB in separate planes, 1000 wide with 64 rows,
    // takes 1000 * 64 * 3 = 192000 bytes. It is checked against the cap before anything is
    // allocated.
    const std::uint64_t bandBytes = rowBytes * tileH * planes;
    const std::uint64_t tileBytes = tiled ? static_cast<std::uint64_t>(TIFFTileSize64(tif)) : 0;
    if (bandBytes > kMaxBandBytes || tileBytes > kMaxBandBytes ||
        (tiled && tileBytes != std::uint64_t{tileW} * tileH * perPixel * bytes))
        return tileBytes == 0 && tiled ? ImageErrc::Corrupt : ImageErrc::TooLarge;

    // Palette entries are 16-bit; old writers put 8-bit values there.
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // One entry of 256 or more shows that the map really is 16-bit and needs the shift: 65280 >> 8
    // is 255. If all entries are below 256 they are used as they are. The arrays belong to libtiff
    // and last while the file is open.
    int paletteShift = 8;
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) == 0 || red == nullptr)
            return ImageErrc::Corrupt;
        paletteShift = 0;
        for (int i = 0; i < 256 && paletteShift == 0; ++i)
            if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256)
                paletteShift = 8;
    }

    std::vector<std::uint8_t> band, tile;
    try {
        band.resize(static_cast<std::size_t>(bandBytes));
        tile.resize(static_cast<std::size_t>(tileBytes));
    } catch (const std::bad_alloc&) {
        return {ImageErrc::OutOfMemory, ENOMEM};
    }
    // From here on a failed read leaves `out` with its new size and only some rows filled, so
    // callers must go by the status.
    if (const ImageStatus made = out.Create(l.width, l.height); !made)
        return made;

    for (std::uint32_t y0 = 0; y0 < l.height; y0 += tileH) {
        // The last band may be short: a height of 100 with 64-row bands gives 64 and then 36 rows.
        const std::uint32_t rows = l.height - y0 < tileH ? l.height - y0 : tileH;
        for (std::uint32_t p = 0; p < planes; ++p) {
            // Planes are spaced by the full `tileH` even in a short last band; `sample` below
            // counts on the same spacing.
            std::uint8_t* planeRows = band.data() + static_cast<std::size_t>(rowBytes * tileH * p);
            if (!tiled) {
                // Asks only for the rows inside the image, since the last strip may hold fewer
                // than `tileH`.
                const tmsize_t want = static_cast<tmsize_t>(rowBytes * rows);
                const tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, static_cast<std::uint16_t>(p)),
                                                          planeRows, want);
                if (got < want)
                    return Failure(src, ImageErrc::Truncated);
                continue;
            }
            const std::uint64_t tileRow = std::uint64_t{tileW} * perPixel * bytes;
            for (std::uint32_t x0 = 0; x0 < l.width; x0 += tileW) {
                const tmsize_t got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, static_cast<std::uint16_t>(p)),
                                                         tile.data(), static_cast<tmsize_t>(tileBytes));
                // Tiles at the right and bottom edges are stored at full size with padding, so
                // anything less than a full tile means missing data.
                if (got < 0 || static_cast<std::uint64_t>(got) < tileBytes)
                    return Failure(src, ImageErrc::Truncated);
                // Leaves out the padding: with a width of 100 and tiles of 64, the second tile
                // gives 36 columns.
                const std::uint32_t cols = l.width - x0 < tileW ? l.width - x0 : tileW;
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(planeRows + r * rowBytes + std::uint64_t{x0} * perPixel * bytes, tile.data() + r * tileRow,
                                std::size_t{cols} * perPixel * bytes);
            }
        }
        // Conversion waits until all planes of the band are in, because one RGB pixel may need
        // bytes from three of them.
        for (std::uint32_t r = 0; r < rows; ++r) {
            // Sample c of pixel x: its high byte (16-bit samples are in the
            // machine's order once libtiff has read them).
            const auto sample = [&](std::uint32_t x, std::uint32_t c) -> std::uint32_t {
                const std::uint32_t plane = separate ? c : 0;
                // In contiguous RGB, sample 1 of pixel 5 is at index 5 * 3 + 1 = 16; in separate
                // planes it is at index 5 of plane 1.
                const std::uint32_t at = separate ? x : x * perPixel + c;
                const std::uint8_t* row = band.data() + static_cast<std::size_t>(rowBytes * (tileH * plane + r));
                if (bytes == 1)
                    return row[at];
                std::uint16_t v;
                // Copied rather than read through a cast pointer, which would break the aliasing
                // rules. 0xABCD gives 0xAB.
                std::memcpy(&v, row + std::size_t{at} * 2, 2);
                return v >> 8;
            };
            // Image stores the bottom row first, so row 0 of the file goes to the last row.
            std::uint8_t* to = out.Row(l.height - 1 - (y0 + r));
            for (std::uint32_t x = 0; x < l.width; ++x, to += 3) {
                switch (l.photometric) {
                case PHOTOMETRIC_RGB:
                    to[0] = static_cast<std::uint8_t>(sample(x, 0));
                    to[1] = static_cast<std::uint8_t>(sample(x, 1));
                    to[2] = static_cast<std::uint8_t>(sample(x, 2));
                    break;
                case PHOTOMETRIC_PALETTE: {
                    // At most 255, so it stays within the 256 entries of each colour map.
                    const std::uint32_t i = sample(x, 0);
                    to[0] = static_cast<std::uint8_t>(red[i] >> paletteShift);
                    to[1] = static_cast<std::uint8_t>(green[i] >> paletteShift);
                    to[2] = static_cast<std::uint8_t>(blue[i] >> paletteShift);
                    break;
                }
                default: {
                    std::uint32_t v = sample(x, 0);
                    // Here 0 means white, so the scale is turned over: 0 becomes 255 and 200
                    // becomes 55.
                    if (l.photometric == PHOTOMETRIC_MINISWHITE)
                        v = 255 - v;
                    to[0] = to[1] = to[2] = static_cast<std::uint8_t>(v);
                }
                }
            }
        }
    }
    return {};
}

// What libtiff's RGBA reader takes; alpha is dropped.
ImageStatus ReadRgba(TIFF* tif, TiffSource& src, const Layout& l, Image& out)
{
    // The call writes its explanation here, so the buffer must be given, but only the yes or no is
    // used.
    char why[1024];
    if (TIFFRGBAImageOK(tif, why) == 0)
        return ImageErrc::Unsupported;
    // libtiff packs each pixel into 32 bits, so this holds four bytes a pixel beside the three in
    // `out`.
    std::vector<std::uint32_t> raster;
    try {
        raster.resize(std::size_t{l.width} * l.height);
    } catch (const std::bad_alloc&) {
        return {ImageErrc::OutOfMemory, ENOMEM};
    }
    // Bottom row first, as the kit stores its rows.
    if (TIFFReadRGBAImageOriented(tif, l.width, l.height, raster.data(), ORIENTATION_BOTLEFT, 1) == 0)
        return Failure(src);
    if (const ImageStatus made = out.Create(l.width, l.height); !made)
        return made;
    // Writes straight on from row 0 through all rows, which relies on Image keeping them together
    // with no padding between them.
    std::uint8_t* to = out.Row(0);
    for (const std::uint32_t p : raster) {
        *to++ = static_cast<std::uint8_t>(TIFFGetR(p));
        *to++ = static_cast<std::uint8_t>(TIFFGetG(p));
        *to++ = static_cast<std::uint8_t>(TIFFGetB(p));
    }
    return {};
}

}  // namespace

namespace imagecodec {

ImageStatus DecodeTiff(const std::uint8_t* data, std::size_t size, Image& out)
{
    if (size < 8)
        return size >= 2 && data[0] != 'I' && data[0] != 'M' ? ImageErrc::Corrupt : ImageErrc::Truncated;
    TiffSource src;
    src.data = data;
    src.size = size;
    const TiffPtr tif = OpenTiff(src);
    if (!tif)
        return Failure(src);
    Layout l;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &l.width) == 0 ||
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &l.height) == 0)
        return ImageErrc::Corrupt;
    if (l.width == 0 || l.height == 0)
        return ImageErrc::Corrupt;
    if (!ImageSizeAcceptable(l.width, l.height))
        return ImageErrc::TooLarge;
    // These tags may be absent, and the defaulted call then supplies the standard's values, such
    // as 1 bit and 1 sample. Photometric has no default, so it is inferred from the sample count:
    // three or more means RGB.
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    if (TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &l.photometric) == 0)
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    ImageStatus status = OwnReaderTakes(l) ? ReadBands(tif.get(), src, l, out) : ReadRgba(tif.get(), src, l, out);
    // libtiff may complain and still hand over data: a complaint is a failure.
    if (status && src.failure != ImageErrc::None)
        status = Failure(src);
    return status;
}

// Reads only the first directory, through pread, and leaves the descriptor open for its owner. The
// sides are passed on as the file states them: testing for 0 or for the caps is left to the
// caller.
ImageStatus TiffSize(int fd, std::uint64_t fileSize, std::uint32_t& width, std::uint32_t& height)
{
    TiffSource src;
    src.fd = fd;
    src.size = fileSize;
    if (fileSize < 8) {
        // Too short for a header, so one byte decides between another format and a cut-off TIFF.
        // If that byte cannot be read, the answer is Truncated.
        std::uint8_t first = 0;
        if (fileSize >= 1 && ::pread(fd, &first, 1, 0) == 1 && first != 'I' && first != 'M')
            return ImageErrc::Corrupt;
        return ImageErrc::Truncated;
    }
    const TiffPtr tif = OpenTiff(src);
    if (!tif)
        return Failure(src);
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) == 0 || TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) == 0)
        return ImageErrc::Corrupt;
    return {};
}

}  // namespace imagecodec
