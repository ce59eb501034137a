// Every way an image fails to load says why: one table per decoder, from a
// crafted file to the code it gives, and one for files that cannot be read
// at all. A failure always leaves the empty image. Damaged JPEGs are
// unreadable; clean ones of every common kind are read. Running out of
// memory is told apart from a bad file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfPartType.h>
#include <jpeglib.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "platform/Image.h"
#include "platform/ImageRows.h"
#include "tests/support/ImageWriters.h"
#include "tests/support/Sanitized.h"
#include "tests/support/StatusPrinter.h"
#include "tests/support/TestSupport.h"


namespace {

// The tables fill this by position, so the order of the fields matters: {"4:2:0 q75", 75, 2, 2,
// false, false, 0} is quality 75 with 2x2 luma sampling, baseline, default Huffman tables and no
// restart markers.
struct JpegKind {
    const char* name;
    int quality;
    int hSampling;  // luma sampling factors: 1x1 is 4:4:4, 2x1 4:2:2, 2x2 4:2:0
    int vSampling;
    bool progressive;
    bool optimize;
    // Counted in rows of MCUs; 0 writes no restart markers, and 1 gives each MCU row an interval
    // of its own.
    int restartRows;
};

// Pixels given top row first, `components` bytes each, compressed by libjpeg
// itself; `configure` runs after the defaults are set.
std::vector<std::uint8_t> Compress(std::uint32_t w, std::uint32_t h, int components, J_COLOR_SPACE space,
                                   const std::vector<std::uint8_t>& pixels,
                                   const std::function<void(jpeg_compress_struct&)>& configure)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so the calls below have no failure
    // path of their own.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Null and 0 make jpeg_mem_dest allocate and grow the buffer itself. It hands over the final
    // pointer and size in jpeg_finish_compress, so neither may be read before that, and the memory
    // is the caller's to free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults depend on in_color_space, so it must be set before this call. They would also
    // overwrite earlier settings, which is why configure comes after.
    jpeg_set_defaults(&cinfo);
    if (configure)
        configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Rows are packed without padding: 97 pixels of 3 components are 291 bytes.
    const std::size_t stride = std::size_t{w} * static_cast<std::size_t>(components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes a pointer to non-const samples but only reads them here. It advances
        // next_scanline itself, which both ends the loop and picks the row.
        JSAMPROW row = const_cast<std::uint8_t*>(pixels.data() + std::size_t{cinfo.next_scanline} * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// A JPEG as an ordinary encoder writes it.
std::vector<std::uint8_t> EncodeJpeg(const Image& image, const JpegKind& kind)
{
    // Component 0 is luma once the defaults have turned RGB into YCbCr. The two chroma components
    // keep their default factors of 1x1, so the luma factors alone decide the subsampling.
    return Compress(image.Width(), image.Height(), 3, JCS_RGB, image.TopDownRgb(), [&kind](jpeg_compress_struct& cinfo) {
        jpeg_set_quality(&cinfo, kind.quality, TRUE);
        cinfo.comp_info[0].h_samp_factor = kind.hSampling;
        cinfo.comp_info[0].v_samp_factor = kind.vSampling;
        cinfo.optimize_coding = kind.optimize ? TRUE : FALSE;
        cinfo.restart_in_rows = kind.restartRows;
        if (kind.progressive)
            jpeg_simple_progression(&cinfo);
    });
}

// Where the (last) scan's entropy-coded data starts: just after its SOS segment.
std::size_t LastScanStart(const std::vector<std::uint8_t>& jpeg)
{
    // Each SOS marker (FF DA) overwrites the start, so the last one wins; a file without one gives
    // 0. The search begins after the two bytes of the start marker.
    std::size_t start = 0;
    for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            // The big-endian length counts its own two bytes but not the marker. A scan of three
            // components has length 12, so a marker at 100 puts its data at 100 + 2 + 12 = 114.
            const std::size_t length = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
            start = i + 2 + length;
        }
    }
    return start;
}

// Stops at the first SOS, where LastScanStart goes on to the final one; the two differ only for
// files of several scans, such as progressive ones. The sum is the same in another form: marker at
// 100 and length 12 give 100 + 4 + 12 - 2 = 114. Without an SOS it gives 0.
std::size_t FirstScanStart(const std::vector<std::uint8_t>& jpeg)
{
    for (std::size_t i = 2; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            return i + 4 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]) - 2;
    return 0;
}

// Rows as a row decoder hands them over, kept as an image (rows from the bottom).
class RowCollector : public ImageRowSink {
public:
    // With wanted false, Begin turns the rows down. The tests use this to check that a decoder
    // then delivers no row but still reports the status of the file.
    explicit RowCollector(bool wanted = true) : wanted_(wanted) {}
    // Counts the call before deciding, so begins is 1 for a refused image as well. The row buffer
    // and the sides must be set here, since NextRow and RowDone rely on them.
    bool Begin(std::uint32_t width, std::uint32_t height) noexcept override
    {
        ++begins;
        width_ = width;
        height_ = height;
        rgb_.assign(std::size_t{width} * 3, 0);
        return wanted_ && image.Create(width, height);
    }
    // Hands out the same buffer for each row, so RowDone has to copy it away before the decoder
    // fills the next one.
    std::uint8_t* NextRow() noexcept override { return rgb_.data(); }
    void RowDone() noexcept override
    {
        // Rows arrive from the top while row 0 of the image is the bottom one: of 61 rows the
        // first goes to row 60 and the last to row 0.
        std::memcpy(image.Row(height_ - 1 - rows), rgb_.data(), rgb_.size());
        ++rows;
    }

    Image image;
    std::uint32_t rows = 0;
    int begins = 0;

private:
    bool wanted_;
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> rgb_;
};

// Lays blocks of 9 x 7 pixels over the test image wherever the block's column and row add up to a
// multiple of 3. Pixel (27, 0) is in column 3 and row 0, so it is coloured; (10, 0) is in column 1
// and is not. The casts wrap: x = 90 gives 270, stored as 14.
Image Photo(std::uint32_t w, std::uint32_t h)
{
    // Smooth areas and edges, as a photograph has, so every coder path runs.
    Image image = testsupport::MakeTestImage(w, h, 40);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if ((x / 9 + y / 7) % 3 == 0)
                image.SetPixelColor(x, y, {static_cast<std::uint8_t>(x * 3), 200, static_cast<std::uint8_t>(y * 5), 0});
    return image;
}

// Overwrites four bytes, lowest first, as the BMP, TIFF and EXR fields patched below are stored:
// 100000 becomes A0 86 01 00. There is no bounds check, so at + 4 must not exceed the size.
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// The same with the highest byte first, the order of PNG's lengths, sides and checksums: 40000
// becomes 00 00 9C 40.
void Put32BigEndian(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (24 - 8 * i));
}

// A PNG whose IHDR declares w x h, its checksum made right again so that the
// decoder gets as far as the sizes.
std::vector<std::uint8_t> PngDeclaring(std::vector<std::uint8_t> png, std::uint32_t w, std::uint32_t h)
{
    // The 8-byte signature and the chunk's length and type put the IHDR data at 16: width there,
    // height at 20, checksum at 29. The checksum covers the type and the 13 data bytes, 17 bytes
    // from 12 on, so it must be computed after both sides are written.
    Put32BigEndian(png, 16, w);
    Put32BigEndian(png, 20, h);
    Put32BigEndian(png, 29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

// Gives a whole file of the format from one 64 x 48 picture, the starting point that the tables
// then cut or patch. TIFF and EXR are written to a path, so they pass through a temporary file. A
// failed encoding, or a format without a case here, leaves ok false and is reported, but the bytes
// are still returned.
std::vector<std::uint8_t> Encoded(ImageFormat format)
{
    const Image image = Photo(64, 48);
    std::vector<std::uint8_t> bytes;
    bool ok = false;
    switch (format) {
    case ImageFormat::BMP: ok = imagecodec::EncodeBmp(image, bytes); break;
    case ImageFormat::PNG: ok = imagecodec::EncodePng(image, bytes); break;
    case ImageFormat::JPG: bytes = EncodeJpeg(image, {"baseline", 90, 2, 2, false, false, 0}); ok = true; break;
    case ImageFormat::WEBP:
        bytes = testsupport::EncodeWebp(image, true);
        ok = !bytes.empty();
        break;
    case ImageFormat::TIF:
    case ImageFormat::EXR: {
        testsupport::TempDir dir;
        const std::string path = dir.File("encoded");
        ok = format == ImageFormat::TIF ? testsupport::WriteTiff(path, image, {8, testsupport::TiffCompression::Lzw})
                                        : testsupport::WriteExr(path, image, true);
        bytes = testsupport::ReadFileBytes(path);
        break;
    }
    }
    EXPECT_TRUE(ok);
    return bytes;
}

// A count beyond the end gives the whole input, since the length is clamped before the iterator is
// moved.
std::vector<std::uint8_t> Prefix(const std::vector<std::uint8_t>& bytes, std::size_t n)
{
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size()))};
}

// An expected code of None means the bytes must load; with any other code ExpectCodes also
// requires an image of 0 x 0.
struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ImageErrc expected;
};

// Loads each case from a file, as the engines do.
void ExpectCodes(ImageFormat format, const std::vector<Case>& cases)
{
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        // The name has no extension, so it gives no hint of the format. That lets a table hand
        // over a PNG to be read as a BMP. Each case overwrites the file of the one before.
        testsupport::WriteFileBytes(dir.File("case"), c.bytes);
        Image image;
        const ImageStatus status = image.Load(dir.File("case"), format);
        EXPECT_EQ(status.Code(), c.expected) << c.what;
        if (c.expected != ImageErrc::None) {
            EXPECT_EQ(image.Width(), 0u) << c.what;
            EXPECT_EQ(image.Height(), 0u) << c.what;
        }
    }
}

TEST(ImageErrors, BmpTable)
{
    // The cases patch these fields: pixel data offset at 10, info header size at 14, width at 18,
    // height at 22, bits per pixel at 28, compression at 30 and palette size at 46.
    const std::vector<std::uint8_t> good = Encoded(ImageFormat::BMP);  // 24 bits, 54-byte headers
    // Changes a copy, so the cases stay independent of each other and of their order.
    const auto with = [&good](auto change) {
        std::vector<std::uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    using enum ImageErrc;
    // The oversized case expects TooLarge although the file is far too short as well, so the size
    // caps have to be reported ahead of missing data. The offset 0xFFFFFFF0 lies close to the
    // 32-bit limit: adding the 64 x 48 = 3072 pixel bytes in 32 bits would wrap to 3056 and seem
    // to lie inside the file. In the cut palette, 256 entries of 4 bytes need 1024 bytes and only
    // 100 are left.
    ExpectCodes(ImageFormat::BMP, {
        {"whole", good, None},
        {"empty", {}, Truncated},
        {"the signature alone", {'B', 'M'}, Truncated},
        {"header only", Prefix(good, 30), Truncated},
        {"cut short", Prefix(good, good.size() / 2), Truncated},
        {"declares 100000 x 100000 in a tiny file", with([](auto& b) { Put32(b, 18, 100000); Put32(b, 22, 100000); }), TooLarge},
        // 8 bits per pixel with room for the palette, pixels said to start far beyond the file.
        {"pixels beyond the file", with([](auto& b) { b[28] = 8; Put32(b, 46, 256); Put32(b, 10, 0xFFFFFFF0); }), Truncated},
        {"palette cut", with([](auto& b) { b[28] = 8; Put32(b, 46, 256); b.resize(54 + 100); }), Truncated},
        {"a JPEG read as BMP", Encoded(ImageFormat::JPG), Corrupt},
        {"info header of 8 bytes", with([](auto& b) { Put32(b, 14, 8); }), Corrupt},
        {"info header of 24 bytes", with([](auto& b) { Put32(b, 14, 24); }), Unsupported},
        {"run-length coded", with([](auto& b) { b[28] = 8; Put32(b, 30, 1); }), Unsupported},
        {"2 bits per pixel", with([](auto& b) { b[28] = 2; }), Unsupported},
        {"zero width", with([](auto& b) { Put32(b, 18, 0); }), Corrupt},
    });
}

TEST(ImageErrors, PngTable)
{
    const std::vector<std::uint8_t> good = Encoded(ImageFormat::PNG);
    std::vector<std::uint8_t> damagedData = good;  // the first IDAT's zlib header, checksum made right
    // Looks for the type name byte by byte from just after the signature; a match at i + 4 means
    // that the chunk, with its length field, begins at i.
    for (std::size_t i = 8; i + 12 < damagedData.size(); ++i)
        if (std::memcmp(damagedData.data() + i + 4, "IDAT", 4) == 0) {
            const std::uint32_t length = std::uint32_t{damagedData[i]} << 24 | damagedData[i + 1] << 16 |
                                         damagedData[i + 2] << 8 | damagedData[i + 3];
            // The low four bits of the first zlib byte name the method, and only 8, deflate, is
            // valid. 0xFF says 15, so the data fails in decompression and not at the chunk's
            // checksum.
            damagedData[i + 8] = 0xFF;
            // The checksum follows the data and covers the type and the data, hence length + 4
            // bytes from i + 4. It has to be taken after the byte was changed.
            Put32BigEndian(damagedData, i + 8 + length,
                           static_cast<std::uint32_t>(crc32(0, damagedData.data() + i + 4, length + 4)));
            break;
        }
    // Paired with the PngDeclaring case of the same size: with a wrong checksum the sides cannot
    // be believed, so the answer is Corrupt and not TooLarge.
    std::vector<std::uint8_t> hugeUnchecked = good;  // the checksum left as it was
    Put32BigEndian(hugeUnchecked, 16, 40000);
    Put32BigEndian(hugeUnchecked, 20, 40000);
    using enum ImageErrc;
    // 20000 x 20000 keeps each side below 32768 but makes 400000000 pixels, above the cap of
    // 268435456. Four correct signature bytes count as a file cut short, while "hello", also
    // shorter than a signature, already differs and is Corrupt.
    ExpectCodes(ImageFormat::PNG, {
        {"whole", good, None},
        {"empty", {}, Truncated},
        {"half a signature", Prefix(good, 4), Truncated},
        {"the signature alone", Prefix(good, 8), Truncated},
        {"cut short", Prefix(good, good.size() / 2), Truncated},
        {"text", {'h', 'e', 'l', 'l', 'o'}, Corrupt},
        {"a BMP read as PNG", Encoded(ImageFormat::BMP), Corrupt},
        {"declares 40000 x 40000, header checksum wrong", hugeUnchecked, Corrupt},
        {"declares 40000 x 40000", PngDeclaring(good, 40000, 40000), TooLarge},
        {"sides within the caps, pixels beyond", PngDeclaring(good, 20000, 20000), TooLarge},
        {"zero width", PngDeclaring(good, 0, 48), Corrupt},
        {"image data damaged", damagedData, Corrupt},
    });
}

// Offset of the value of the first entry with `tag` in a little-endian
// TIFF's first directory, its type set to LONG; 0 when there is none.
std::size_t TiffTagValue(std::vector<std::uint8_t>& tif, std::uint16_t tag)
{
    const auto le16 = [&](std::size_t at) { return static_cast<std::uint32_t>(tif[at] | tif[at + 1] << 8); };
    // The directory's 32-bit offset is at byte 4, joined here from two 16-bit halves.
    const std::size_t ifd = le16(4) | le16(6) << 16;
    for (std::size_t i = 0, n = le16(ifd); i < n; ++i) {
        // A directory is a 2-byte count followed by entries of 12 bytes: tag, type, a 4-byte
        // count, then the value at 8. The first entry's value is therefore at ifd + 10.
        const std::size_t entry = ifd + 2 + 12 * i;
        if (le16(entry) == tag) {
            // Type 4 is LONG. A side may have been stored as a 16-bit SHORT, which could not hold
            // the 100000 the caller writes next; a single LONG fits in the entry itself.
            tif[entry + 2] = 4;
            tif[entry + 3] = 0;
            return entry + 8;
        }
    }
    return 0;
}

TEST(ImageErrors, TiffTable)
{
    const std::vector<std::uint8_t> good = Encoded(ImageFormat::TIF);
    // Put32 and TiffTagValue handle little-endian files only, so the test stops here if the writer
    // used the other order.
    ASSERT_EQ(good[0], 'I');  // written in this machine's order
    const auto with = [&good](auto change) {
        std::vector<std::uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    // Tags 256 and 257 are the image's width and length. Only the directory changes; the strips
    // still hold the data of 64 x 48 pixels.
    const auto declaring = [&](std::uint32_t w, std::uint32_t h) {
        return with([&](auto& b) {
            Put32(b, TiffTagValue(b, 256), w);
            Put32(b, TiffTagValue(b, 257), h);
        });
    };
    // libtiff writes the strips first, the directory last: the first strip's
    // LZW codes made nonsense.
    const auto damagedStrips = with([](auto& b) {
        // The 8-byte header stays whole, so the directory is still found and the failure comes
        // from decoding the 64 bytes after it.
        for (std::size_t i = 8; i < 72; ++i)
            b[i] = 0xFF;
    });
    using enum ImageErrc;
    // Because the directory comes last, cutting the file in half loses it while the header still
    // points to it, which is Truncated. The same answer is due for an offset of 0x7FFFFFF0, beyond
    // the end of the file.
    ExpectCodes(ImageFormat::TIF, {
        {"whole", good, None},
        {"empty", {}, Truncated},
        {"the signature alone", {'I', 'I', 42, 0}, Truncated},
        {"cut short", Prefix(good, good.size() / 2), Truncated},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, Corrupt},
        {"a PNG read as TIFF", Encoded(ImageFormat::PNG), Corrupt},
        {"directory beyond the file", with([](auto& b) { Put32(b, 4, 0x7FFFFFF0); }), Truncated},
        {"declares 100000 x 100000", declaring(100000, 100000), TooLarge},
        {"sides within the caps, pixels beyond", declaring(20000, 20000), TooLarge},
        {"zero width", declaring(0, 48), Corrupt},
        {"image data damaged", damagedStrips, Corrupt},
    });
}

TEST(ImageErrors, WebpTable)
{
    // Twelve bytes of RIFF header and eight of chunk header come before the lossless bitstream,
    // which is why its signature byte is expected at 20.
    const std::vector<std::uint8_t> good = Encoded(ImageFormat::WEBP);
    // Lossless: the 14-bit sides minus one follow the signature byte 0x2F at 20.
    ASSERT_EQ(good[20], 0x2F);
    std::vector<std::uint8_t> damaged = good;
    // Starts behind the signature and the sides at 20 to 24, so the header still reads well and
    // only the coded data is wrong. XOR with a nonzero value is sure to change each byte it
    // touches.
    for (std::size_t i = 30; i < damaged.size(); i += 3)
        damaged[i] ^= 0x5A;
    using enum ImageErrc;
    ExpectCodes(ImageFormat::WEBP, {
        {"whole", good, None},
        {"empty", {}, Truncated},
        {"the RIFF header alone", Prefix(good, 12), Truncated},
        {"cut short", Prefix(good, good.size() / 2), Truncated},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'}, Corrupt},
        {"a PNG read as WebP", Encoded(ImageFormat::PNG), Corrupt},
        {"image data damaged", damaged, Corrupt},
        // libwebp decodes a bitstream without its RIFF container, which no
        // file is and the header check refuses (found by fuzzing).
        {"the bitstream without its container", std::vector<std::uint8_t>(good.begin() + 12, good.end()), Corrupt},
        {"a bare lossless bitstream",
         {'V', 'P', '8', 'L', 0x0E, 0, 0, 0, 0x2F, 0, 0, 0, 0, 0x07, 0x10, 0x11, 0xFD, 0x0F, 0x44, 0x44, 0xFF, 0x03},
         Corrupt},
    });
}

// A deep EXR of 4 x 2 pixels, one red sample each: whole, but a kind of
// image with several samples a pixel.
std::vector<std::uint8_t> DeepExr()
{
    testsupport::TempDir dir;
    const std::string path = dir.File("deep.exr");
    constexpr int kW = 4, kH = 2;
    std::vector<unsigned> counts(kW * kH, 1);
    std::vector<float> red(kW * kH, 0.5f);
    // A deep slice takes one pointer per pixel to that pixel's samples. The pointers lead into
    // red, which therefore must not be resized before the file is written.
    std::vector<float*> pointers;
    for (float& r : red)
        pointers.push_back(&r);
    Imf::Header header(kW, kH);
    header.setType(Imf::DEEPSCANLINE);
    header.compression() = Imf::ZIPS_COMPRESSION;
    header.channels().insert("R", Imf::Channel(Imf::FLOAT));
    Imf::DeepFrameBuffer frame;
    frame.insertSampleCountSlice(
        Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), sizeof(unsigned), sizeof(unsigned) * kW));
    // The first two strides step over the pointers, along a row and from row to row; the last one
    // is the distance between samples within a pixel.
    frame.insert("R", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(pointers.data()), sizeof(float*),
                                     sizeof(float*) * kW, sizeof(float)));
    {
        // The inner block destroys the writer, and so completes the file, before it is read back.
        Imf::DeepScanLineOutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(kH);
    }
    return testsupport::ReadFileBytes(path);
}

TEST(ImageErrors, ExrTable)
{
    const std::vector<std::uint8_t> good = Encoded(ImageFormat::EXR);
    // The data window's four ints follow its name, type and size in the header.
    const auto window = [&good](std::int32_t maxX, std::int32_t maxY) {
        std::vector<std::uint8_t> bytes = good;
        // An array and not a pointer, so sizeof counts past the inner zero: 10 + 1 + 5 + 1 = 17
        // bytes. The search leaves out the final zero.
        const char kName[] = "dataWindow\0box2i";
        const auto at = std::search(bytes.begin(), bytes.end(), kName, kName + sizeof kName - 1) - bytes.begin();
        // The names take 17 bytes and the size field 4, so the box starts 21 bytes after the
        // match. It holds xMin, yMin, xMax and yMax, which puts the maxima at 8 and 12.
        const std::size_t box = static_cast<std::size_t>(at) + sizeof kName + 4;  // past both names and the size
        Put32(bytes, box + 8, static_cast<std::uint32_t>(maxX));
        Put32(bytes, box + 12, static_cast<std::uint32_t>(maxY));
        return bytes;
    };
    // The window's attribute said to be 40 bytes long: the library's two
    // header readers then disagree on the size (found by fuzzing).
    std::vector<std::uint8_t> longWindow = good;
    {
        const char kName[] = "dataWindow\0box2i";
        const auto at = std::search(longWindow.begin(), longWindow.end(), kName, kName + sizeof kName - 1) - longWindow.begin();
        // The size field follows the two names directly. A box of four 4-byte ints is 16 bytes
        // long, so 40 contradicts the type.
        Put32(longWindow, static_cast<std::size_t>(at) + sizeof kName, 40);
    }
    std::vector<std::uint8_t> damaged = good;
    // An EXR ends with its pixel data, so the header still reads as before and the failure has to
    // come from decompression.
    for (std::size_t i = damaged.size() - 200; i < damaged.size(); ++i)
        damaged[i] = 0xEE;
    using enum ImageErrc;
    ExpectCodes(ImageFormat::EXR, {
        {"whole", good, None},
        {"empty", {}, Truncated},
        {"the magic number alone", Prefix(good, 4), Truncated},
        {"header cut", Prefix(good, 100), Truncated},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, Corrupt},
        {"a PNG read as EXR", Encoded(ImageFormat::PNG), Corrupt},
        {"declares 100000 x 100000", window(99999, 99999), TooLarge},
        {"sides within the caps, pixels beyond", window(19999, 19999), TooLarge},
        {"window upside down", window(-5, 47), Corrupt},
        {"window attribute of the wrong length", longWindow, Corrupt},
        {"image data damaged", damaged, Corrupt},
        {"deep, several samples a pixel", DeepExr(), Unsupported},
    });
}

// A CMYK JPEG, as print work flows write them.
std::vector<std::uint8_t> CmykJpeg()
{
    // The empty configure is skipped by Compress, so this is a whole file with libjpeg's defaults.
    // It must be told apart from a damaged one: Unsupported, not Corrupt.
    return Compress(16, 16, 4, JCS_CMYK, std::vector<std::uint8_t>(16 * 16 * 4, 100), {});
}

// The frame header's sides set to w x h.
std::vector<std::uint8_t> JpegDeclaring(std::vector<std::uint8_t> jpeg, std::uint16_t w, std::uint16_t h)
{
    // Looks for FF C0, the baseline frame header, so a progressive file, which uses FF C2, would
    // come back unchanged. After the marker come a 2-byte length and the precision, then the
    // height at 5 and the width at 7, high byte first: 65000 is FD E8. There is no checksum to
    // mend, and 65000 is still below libjpeg's own limit of 65500.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<std::uint8_t>(h >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(h);
            jpeg[i + 7] = static_cast<std::uint8_t>(w >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(w);
            break;
        }
    return jpeg;
}

TEST(ImageErrors, JpegTable)
{
    const std::vector<std::uint8_t> good = Encoded(ImageFormat::JPG);
    using enum ImageErrc;
    ExpectCodes(ImageFormat::JPG, {
        {"whole", good, None},
        {"empty", {}, Truncated},
        {"the start marker alone", {0xFF, 0xD8}, Truncated},
        {"cut in the tables", Prefix(good, 100), Truncated},
        {"cut short", Prefix(good, good.size() / 2), Truncated},
        {"declares 65000 x 65000", JpegDeclaring(good, 65000, 65000), TooLarge},
        {"zero width", JpegDeclaring(good, 0, 48), Corrupt},
        {"a PNG read as JPEG", Encoded(ImageFormat::PNG), Corrupt},
        {"CMYK", CmykJpeg(), Unsupported},
    });
}

// A flat EXR of one channel `name`, sampled every `sampling` pixels.
std::vector<std::uint8_t> ExrOfChannel(const char* name, int sampling)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("channel.exr");
    constexpr int kW = 4, kH = 4;
    std::vector<float> values(kW * kH, 0.5f);
    Imf::Header header(kW, kH);
    header.channels().insert(name, Imf::Channel(Imf::FLOAT, sampling, sampling));
    Imf::FrameBuffer frame;
    // OpenEXR divides a pixel's coordinates by the sampling before applying the strides. With
    // sampling 2 these are 8 and 32 bytes, so pixel (2, 2) is read at 8 + 32 = 40, inside the 64
    // bytes of values.
    frame.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data()), sizeof(float) * sampling,
                                  sizeof(float) * kW * sampling, sampling, sampling));
    {
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(kH);
    }
    return testsupport::ReadFileBytes(path);
}

// A file of a kind not read says which kind it is and what to save it as,
// read whole or row by row.
TEST(ImageErrors, UnreadKindsSayWhichKindAndWhatToDo)
{
    const std::vector<std::uint8_t> bmp = Encoded(ImageFormat::BMP);
    const auto bmpWith = [&bmp](auto change) {
        std::vector<std::uint8_t> bytes = bmp;
        change(bytes);
        return bytes;
    };
    // The start shared by the messages, and the whole message when a bare code carries no further
    // detail, as the last check of this test shows.
    const std::string unread = "the file uses a kind of image that cannot be read";
    const struct {
        const char* what;
        ImageFormat format;
        std::vector<std::uint8_t> bytes;
        std::string text;
    } cases[] = {
        {"BMP, run-length coded", ImageFormat::BMP, bmpWith([](auto& b) { b[28] = 8; Put32(b, 30, 1); }),
         unread + ": a BMP compressed with run-length coding (RLE); save it uncompressed"},
        {"BMP, 4-bit run-length coded", ImageFormat::BMP, bmpWith([](auto& b) { b[28] = 4; Put32(b, 30, 2); }),
         unread + ": a BMP compressed with run-length coding (RLE); save it uncompressed"},
        {"BMP, JPEG inside", ImageFormat::BMP, bmpWith([](auto& b) { Put32(b, 30, 4); }),
         unread + ": a compressed BMP (JPEG or PNG inside, or bit fields); save it uncompressed"},
        {"BMP, info header of 24 bytes", ImageFormat::BMP, bmpWith([](auto& b) { Put32(b, 14, 24); }),
         unread + ": a BMP with an OS/2 2 header; save it as a Windows BMP"},
        {"BMP, 2 bits per pixel", ImageFormat::BMP, bmpWith([](auto& b) { b[28] = 2; }),
         unread + ": a BMP of a colour depth not read here (1, 4, 8, 16, 24 and 32 bits a pixel are); save it at 24 bits"},
        {"JPEG, CMYK", ImageFormat::JPG, CmykJpeg(), unread + ": a JPEG in CMYK colours, as for print; save it in RGB"},
        {"EXR, deep", ImageFormat::EXR, DeepExr(), unread + ": a deep EXR, with several samples a pixel; save it flattened"},
        {"EXR, depth alone", ImageFormat::EXR, ExrOfChannel("Z", 1),
         unread + ": an EXR without R, G, B or Y channels; save it with colour channels"},
        {"EXR, luminance at half resolution", ImageFormat::EXR, ExrOfChannel("Y", 2),
         unread + ": an EXR with channels at a fraction of the resolution (luminance and chroma); save it as RGB"},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        testsupport::WriteFileBytes(dir.File("case"), c.bytes);
        Image image;
        const ImageStatus whole = image.Load(dir.File("case"), c.format);
        EXPECT_EQ(whole.Code(), ImageErrc::Unsupported) << c.what;
        EXPECT_EQ(Describe(whole), c.text) << c.what;
        // The row reader gets a fresh collector and buffer for each case and must give the same
        // full text as the whole load, not merely the same code.
        RowCollector rows;
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(Describe(LoadImageRows(dir.File("case"), c.format, rows, bytes)), c.text) << c.what;
    }
    // A file whose kind is not known further says only that.
    EXPECT_EQ(Describe(ImageErrc::Unsupported), unread);
}

// Files that are not there or cannot be read give the system's reason.
TEST(ImageErrors, FilesTable)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.File("folder.png"));
    // Opening a pipe for reading normally blocks until someone writes to it, so a loader that did
    // not look at the kind of file first could hang the test here.
    ASSERT_EQ(::mkfifo(dir.File("pipe.png").c_str(), 0600), 0);
    testsupport::WriteFileBytes(dir.File("empty.png"), {});
    testsupport::WriteFileBytes(dir.File("locked.png"), Encoded(ImageFormat::PNG));
    ::chmod(dir.File("locked.png").c_str(), 0);
    // NotFound keeps the system's distinction: ENOENT for a missing name or folder, ENOTDIR where
    // a plain file stands in the middle of the path. The empty file opens and reads well, so its
    // status carries no system error.
    const struct {
        const char* name;
        ImageStatus expected;
    } cases[] = {
        {"missing.png", {ImageErrc::NotFound, ENOENT}},
        {"nowhere/missing.png", {ImageErrc::NotFound, ENOENT}},
        {"empty.png/missing.png", {ImageErrc::NotFound, ENOTDIR}},
        {"folder.png", {ImageErrc::NotRegularFile, EINVAL}},
        {"pipe.png", {ImageErrc::NotRegularFile, EINVAL}},
        {"empty.png", ImageErrc::Truncated},
        {"locked.png", {ImageErrc::Io, EACCES}},  // root reads it all the same
    };
    for (const auto& c : cases) {
        // Permission bits do not stop root, so the locked file would load and the expected EACCES
        // could not occur.
        if (::geteuid() == 0 && c.expected.SystemError() == EACCES)
            continue;
        Image image;
        const ImageStatus status = image.Load(dir.File(c.name), ImageFormat::PNG);
        EXPECT_EQ(status, c.expected) << c.name;
        // A failure of the content has no system error and is expected to leave EILSEQ in errno;
        // of these cases that is the empty file.
        EXPECT_EQ(errno, c.expected.SystemError() != 0 ? c.expected.SystemError() : EILSEQ) << c.name;
        EXPECT_EQ(image.Width(), 0u) << c.name;
    }
}

TEST(ImageErrors, DescribeGivesTheCauseAndTheSystemsReason)
{
    // Only Io gets the system's words after a colon. For NotFound and OutOfMemory the system error
    // is set too, but it would just repeat the message. The pixel cap of 268435456 is 16384 x
    // 16384, so an image at the full 32768 on both sides would be over it.
    const struct {
        ImageStatus status;
        const char* text;
    } cases[] = {
        {{ImageErrc::Io, EACCES}, "the file cannot be read or written: Permission denied"},
        {{ImageErrc::NotFound, ENOENT}, "the file does not exist"},
        {{ImageErrc::OutOfMemory, ENOMEM}, "there is not enough memory"},
        {ImageErrc::TooLarge, "the image is too large (at most 32768 pixels a side and 268435456 pixels)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(c.status), c.text);
}

TEST(JpegDecoding, CleanFilesOfEveryKindAreRead)
{
    // With 4:2:0 an MCU covers 16 x 16 pixels: 97 is 6 x 16 + 1 and 61 is 3 x 16 + 13, so the last
    // column and row of MCUs are only partly used and the decoder has to crop them.
    const Image photo = Photo(97, 61);  // sides that are no multiple of an MCU
    const JpegKind kinds[] = {
        {"4:4:4 q50", 50, 1, 1, false, false, 0},       {"4:4:4 q95", 95, 1, 1, false, false, 0},
        {"4:2:2 q75", 75, 2, 1, false, false, 0},       {"4:2:0 q75", 75, 2, 2, false, false, 0},
        {"4:2:0 q100", 100, 2, 2, false, false, 0},     {"4:2:0 q10", 10, 2, 2, false, false, 0},
        {"optimized 4:2:0", 85, 2, 2, false, true, 0},  {"restart markers", 85, 2, 2, false, false, 1},
        {"progressive 4:4:4", 90, 1, 1, true, false, 0}, {"progressive 4:2:2", 75, 2, 1, true, false, 0},
        {"progressive 4:2:0", 75, 2, 2, true, false, 0},
    };
    for (const JpegKind& kind : kinds) {
        const std::vector<std::uint8_t> bytes = EncodeJpeg(photo, kind);
        Image decoded;
        ASSERT_TRUE(decoded.Decode(bytes.data(), bytes.size(), ImageFormat::JPG)) << kind.name;
        EXPECT_EQ(decoded.Width(), 97u) << kind.name;
        EXPECT_EQ(decoded.Height(), 61u) << kind.name;
        // Row by row: the same pixels.
        RowCollector rows;
        // Decodes the same bytes again through the row interface. The comparison below is exact,
        // so both ways have to use the same upsampling and colour conversion.
        EXPECT_TRUE(imagecodec::DecodeJpegRows(bytes.data(), bytes.size(), rows)) << kind.name;
        EXPECT_EQ(rows.rows, 61u) << kind.name;
        EXPECT_TRUE(rows.image.Pixels() == decoded.Pixels()) << kind.name;
    }
}

TEST(JpegDecoding, DamagedScanDataIsUnreadable)
{
    const Image photo = Photo(160, 120);
    const JpegKind baseline{"baseline", 90, 2, 2, false, false, 0};
    const JpegKind progressive{"progressive", 90, 2, 2, true, false, 0};
    const JpegKind restarts{"restart markers", 90, 2, 2, false, false, 1};

    struct Case {
        const char* what;
        JpegKind kind;
        // A plain function pointer, so the lambdas below may capture nothing; the unary plus in
        // the table turns each one into a pointer.
        std::vector<std::uint8_t> (*damage)(const std::vector<std::uint8_t>&);
        ImageErrc expected;
    };
    // Cut the scan data at a third and end the file properly: libjpeg fills
    // the rest with grey and says only that the data is corrupt.
    static const auto cutAtThirdWithEnd = [](const std::vector<std::uint8_t>& j) {
        const std::size_t start = FirstScanStart(j);
        // Keeps the headers and a third of what follows: with the data starting at 600 in a file
        // of 3600 bytes, 600 + 3000 / 3 = 1600 bytes stay. In a progressive file this also drops
        // the later scans, and the table expects Truncated there instead of Corrupt.
        std::vector<std::uint8_t> out(j.begin(), j.begin() + static_cast<std::ptrdiff_t>(start + (j.size() - start) / 3));
        out.push_back(0xFF);
        out.push_back(0xD9);
        return out;
    };
    // Leaves the earlier scans whole and halves only the last, so every part of the picture has
    // some data and just the final refinement is incomplete.
    static const auto cutLastScanWithEnd = [](const std::vector<std::uint8_t>& j) {
        const std::size_t start = LastScanStart(j);
        std::vector<std::uint8_t> out(j.begin(), j.begin() + static_cast<std::ptrdiff_t>(start + (j.size() - start) / 2));
        out.push_back(0xFF);
        out.push_back(0xD9);
        return out;
    };
    static const auto cutWithoutEnd = [](const std::vector<std::uint8_t>& j) {
        // Keeps two thirds of the whole file, so the decoder runs out of input without seeing an
        // end marker, which is what sets Truncated apart here.
        return std::vector<std::uint8_t>(j.begin(), j.begin() + static_cast<std::ptrdiff_t>(j.size() * 2 / 3));
    };
    static const auto bytesBeforeEnd = [](const std::vector<std::uint8_t>& j) {
        // Takes off the two bytes of the end marker, to be put back after the stray bytes. Since
        // 0x5A is not 0xFF, none of them can be taken for a marker.
        std::vector<std::uint8_t> out(j.begin(), j.end() - 2);
        // More than the entropy decoder reads ahead of the data it needs.
        out.insert(out.end(), 16, 0x5A);
        out.insert(out.end(), {0xFF, 0xD9});
        return out;
    };
    static const auto restartMarkerDropped = [](const std::vector<std::uint8_t>& j) {
        std::vector<std::uint8_t> out = j;
        // Inside scan data a literal FF is followed by a stuffed 00, so FF D0 to FF D7 can only be
        // a restart marker. Starting at the scan keeps bytes of the header tables from matching.
        // Only the first marker goes, so the next one the decoder meets has the wrong number.
        for (std::size_t i = FirstScanStart(j); i + 1 < out.size(); ++i)
            if (out[i] == 0xFF && out[i + 1] >= 0xD0 && out[i + 1] <= 0xD7) {
                out.erase(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(i + 2));
                break;
            }
        return out;
    };
    const Case cases[] = {
        {"scan cut at a third, end marker appended", baseline, +cutAtThirdWithEnd, ImageErrc::Corrupt},
        {"progressive: first scan cut at a third, end marker appended", progressive, +cutAtThirdWithEnd, ImageErrc::Truncated},
        {"progressive: last scan cut, end marker appended", progressive, +cutLastScanWithEnd, ImageErrc::Corrupt},
        {"file cut without an end marker", baseline, +cutWithoutEnd, ImageErrc::Truncated},
        {"progressive file cut without an end marker", progressive, +cutWithoutEnd, ImageErrc::Truncated},
        {"stray bytes before the end marker", baseline, +bytesBeforeEnd, ImageErrc::Corrupt},
        {"a restart marker missing", restarts, +restartMarkerDropped, ImageErrc::Corrupt},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> good = EncodeJpeg(photo, c.kind);
        Image decoded;
        // The undamaged file is decoded into the same image first, so the width of 0 checked below
        // shows that a failed decode clears old pixels.
        ASSERT_TRUE(decoded.Decode(good.data(), good.size(), ImageFormat::JPG)) << c.what;
        const std::vector<std::uint8_t> bad = c.damage(good);
        // Guards against damage that did nothing, for example when the encoder wrote no restart
        // marker to drop.
        ASSERT_NE(bad, good) << c.what;
        EXPECT_EQ(decoded.Decode(bad.data(), bad.size(), ImageFormat::JPG).Code(), c.expected) << c.what;
        EXPECT_EQ(errno, EILSEQ) << c.what;
        EXPECT_EQ(decoded.Width(), 0u) << c.what;
        // Row by row it fails too, whether the rows are wanted or not.
        for (bool wanted : {true, false}) {
            // Refusing the rows must not hide the damage: the decoder still has to go through the
            // scan data and fail.
            RowCollector rows(wanted);
            EXPECT_FALSE(imagecodec::DecodeJpegRows(bad.data(), bad.size(), rows)) << c.what << wanted;
        }
    }
}

// Files read row by row give what a load gives, and fail where it fails.
TEST(ImageRows, LoadGivesTheRowsOfALoad)
{
    testsupport::TempDir dir;
    const Image photo = Photo(45, 23);
    ASSERT_TRUE(photo.Save(dir.File("a.jpg"), ImageFormat::JPG));
    ASSERT_TRUE(photo.Save(dir.File("a.png"), ImageFormat::PNG));
    ASSERT_TRUE(photo.Save(dir.File("a.bmp"), ImageFormat::BMP));
    testsupport::WriteFileBytes(dir.File("empty.jpg"), {});
    testsupport::WriteFileBytes(dir.File("junk.png"), {0x89, 'P', 'N', 'G', 1, 2, 3});
    struct Case {
        const char* name;
        ImageFormat format;
        bool wanted;
    };
    const Case cases[] = {
        {"a.jpg", ImageFormat::JPG, true},   {"a.png", ImageFormat::PNG, true}, {"a.bmp", ImageFormat::BMP, true},
        {"a.jpg", ImageFormat::JPG, false},  {"a.png", ImageFormat::PNG, false},
        {"a.png", ImageFormat::JPG, true},   // another format than its name says
        {"empty.jpg", ImageFormat::JPG, true}, {"junk.png", ImageFormat::PNG, true},
        {"missing.jpg", ImageFormat::JPG, true},
    };
    // The order of the cases gives this a point: the empty file comes after larger ones, so bytes
    // left over from an earlier file would show up as a wrong status.
    std::vector<std::uint8_t> buffer;  // kept from file to file, as the engine does
    for (const Case& c : cases) {
        Image loaded;
        const ImageStatus expected = loaded.Load(dir.File(c.name), c.format);
        RowCollector rows(c.wanted);
        // The expected status comes from an ordinary load of the same file, system error included,
        // so the two ways of reading are held to each other and no codes are listed here.
        EXPECT_EQ(LoadImageRows(dir.File(c.name), c.format, rows, buffer), expected) << c.name;
        if (!expected)
            continue;
        // The sink is asked once even when it refuses the rows, since RowCollector counts the call
        // before it answers.
        EXPECT_EQ(rows.begins, 1) << c.name;
        EXPECT_EQ(rows.rows, c.wanted ? loaded.Height() : 0u) << c.name;
        if (c.wanted) {
            EXPECT_TRUE(rows.image.Pixels() == loaded.Pixels()) << c.name;
        }
    }
}

// Under a memory limit, a decode that cannot get its pixels fails with
// ENOMEM rather than looking like a damaged file. Run in a child process that
// sets the limit; sanitizers reserve address space and cannot run under one.
TEST(ImageDecoding, RunningOutOfMemoryIsToldApart)
{
#ifdef MARNOX_SANITIZED
    GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
#else
    testsupport::TempDir dir;
    // 4096 x 3072 x 3 bytes are 36 MiB, more than twice the 16 MiB of headroom the child gets
    // below.
    const Image big = testsupport::MakeTestImage(4096, 3072, 9);  // 36 MB of pixels
    const struct {
        const char* name;
        ImageFormat format;
    } formats[] = {{"big.jpg", ImageFormat::JPG}, {"big.png", ImageFormat::PNG}, {"big.bmp", ImageFormat::BMP}};
    for (const auto& f : formats)
        ASSERT_TRUE(big.Save(dir.File(f.name), f.format)) << f.name;

    for (const auto& f : formats) {
        // One child per format: the hard limit is lowered too, and an unprivileged process cannot
        // raise it again, so neither the test process nor the next format may share it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Room for what the process holds now and a little more, not for
            // the image's pixels.
            long pages = 0;
            // The first number in statm is the size of the whole address space in pages, the same
            // quantity that RLIMIT_AS limits.
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            // With 10000 pages of 4096 bytes the limit is 40960000 + 16777216 = 57737216 bytes.
            // Less headroom could make unrelated small allocations fail; 36 MiB or more would let
            // the image load.
            const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16u << 20);
            const rlimit rl{limit, limit};
            // A code of its own for a limit that was not set, so that this cannot be taken for a
            // result of the decoder.
            if (pages == 0 || setrlimit(RLIMIT_AS, &rl) != 0)
                _exit(3);
            Image image;
            const ImageStatus loaded = image.Load(dir.File(f.name), f.format);
            // Exit code 0 needs both the OutOfMemory code and ENOMEM in errno. Leaving by _exit
            // skips destructors and the flushing of inherited output buffers, so the child does
            // not touch the temporary folder and test output that belong to the parent.
            _exit(loaded ? 1 : loaded.Code() == ImageErrc::OutOfMemory && errno == ENOMEM ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal, for instance by an abort after an uncaught allocation
        // failure, has no exit code to read and fails here.
        ASSERT_TRUE(WIFEXITED(status)) << f.name;
        EXPECT_EQ(WEXITSTATUS(status), 0) << f.name << " (1: loaded, 2: another error, 3: no limit)";
    }
    Image image;
    // The parent never had the limit, so a load that works here shows that the file is whole and
    // that the child's failure came from memory alone.
    EXPECT_TRUE(image.Load(dir.File("big.jpg"), ImageFormat::JPG));
#endif
}

}  // namespace
