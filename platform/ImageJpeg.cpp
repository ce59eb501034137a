// JPEG through libjpeg. libjpeg reports errors by longjmp, so the functions
// that call setjmp hold only plain data (no destructors) and free by hand.
#include "platform/Image.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/ImageRows.h"
#include "platform/SafeFile.h"

namespace {

constexpr long kJpegMemoryCap = 1L << 30;

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // Written by the callbacks, read after a longjmp.
    volatile bool damaged;
    volatile bool truncated;  // the data ended early (libjpeg then makes up an end)
    volatile ImageErrc failure;
};

// Why libjpeg gave up, from its message code.
ImageErrc ErrorKind(int code, bool truncated)
{
    switch (code) {
    case JERR_OUT_OF_MEMORY: return ImageErrc::OutOfMemory;
    case JERR_INPUT_EMPTY:
    case JERR_INPUT_EOF: return ImageErrc::Truncated;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return ImageErrc::TooLarge;
    case JERR_ARITH_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOTIMPL:
    case JERR_NOT_COMPILED: return ImageErrc::Unsupported;
    default:
        // Most errors after an early end come from the end libjpeg made up.
        return truncated ? ImageErrc::Truncated : ImageErrc::Corrupt;
    }
}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    err->failure = ErrorKind(err->pub.msg_code, err->truncated);
    std::longjmp(err->jump, 1);
}

// libjpeg goes on after damaged scan data, filling the rest with grey; such a
// picture is not the one that was taken, so it counts as unreadable. Warnings
// about metadata alone (an unknown JFIF revision or Adobe transform) do not.
bool IsCorruptDataWarning(int code)
{
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (level < 0 && IsCorruptDataWarning(err->pub.msg_code))
        err->damaged = true;
    if (level < 0 && err->pub.msg_code == JWRN_JPEG_EOF)
        err->truncated = true;
}

void JpegSilent(j_common_ptr) {}

// Clears `info` (a libjpeg compress or decompress struct) and points it at
// `err`, set up to jump back on an error and to keep every message quiet;
// a decoder also notes damage from warnings.
template <typename Info>
void UseJpegError(Info& info, JpegError& err, bool decoding, ImageErrc failure)
{
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    if (decoding)
        err.pub.emit_message = JpegEmitMessage;
    err.pub.output_message = JpegSilent;
    err.damaged = false;
    err.truncated = false;
    err.failure = failure;
}

// Plain-data decode, row by row into the sink's buffers. Rows of a size the
// sink refuses go to a scratch row, so that damage further on still fails the
// file.
ImageStatus DecodeJpegRowsRaw(const std::uint8_t* data, std::size_t size, ImageRowSink& sink)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::uint8_t* volatile scratch = nullptr;
    UseJpegError(cinfo, err, true, ImageErrc::Corrupt);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(scratch);
        // What libjpeg lacks is a way of coding, not a colour.
        if (err.failure == ImageErrc::Unsupported)
            return Unread(UnreadKind::JpegCoding);
        return {err.failure, err.failure == ImageErrc::OutOfMemory ? ENOMEM : 0};
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kJpegMemoryCap;
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return err.truncated ? ImageErrc::Truncated : ImageErrc::Corrupt;
    }
    if (!ImageSizeAcceptable(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return cinfo.image_width == 0 || cinfo.image_height == 0 ? ImageErrc::Corrupt : ImageErrc::TooLarge;
    }
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return Unread(UnreadKind::JpegCmyk);
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || cinfo.output_width != cinfo.image_width ||
        cinfo.output_height != cinfo.image_height) {
        jpeg_destroy_decompress(&cinfo);
        return ImageErrc::Unsupported;
    }
    const bool wanted = sink.Begin(cinfo.output_width, cinfo.output_height);
    if (!wanted) {
        scratch = static_cast<std::uint8_t*>(std::malloc(std::size_t{cinfo.output_width} * 3));
        if (scratch == nullptr) {
            jpeg_destroy_decompress(&cinfo);
            return {ImageErrc::OutOfMemory, ENOMEM};
        }
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = wanted ? sink.NextRow() : scratch;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            break;
        if (err.damaged)
            break;
        if (wanted)
            sink.RowDone();
    }
    const bool complete = cinfo.output_scanline == cinfo.output_height && !err.damaged;
    // The end of the file is read too: damage after the last row counts.
    if (complete)
        jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(scratch);
    if (!complete || err.damaged)
        return err.truncated ? ImageErrc::Truncated : ImageErrc::Corrupt;
    return {};
}

// The rows of a whole picture, top row first, in one malloc'ed block.
class WholePicture final : public ImageRowSink {
public:
    ~WholePicture() override { std::free(pixels_); }
    bool Begin(std::uint32_t width, std::uint32_t height) noexcept override
    {
        width_ = width;
        height_ = height;
        stride_ = std::size_t{width} * 3;
        pixels_ = static_cast<std::uint8_t*>(std::malloc(stride_ * height));
        outOfMemory_ = pixels_ == nullptr;
        return pixels_ != nullptr;
    }
    std::uint8_t* NextRow() noexcept override { return pixels_ + stride_ * rows_; }
    void RowDone() noexcept override { ++rows_; }

    bool OutOfMemory() const { return outOfMemory_; }
    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    const std::uint8_t* Pixels() const { return pixels_; }

private:
    std::uint8_t* pixels_ = nullptr;
    std::size_t stride_ = 0;
    std::uint32_t width_ = 0, height_ = 0, rows_ = 0;
    bool outOfMemory_ = false;
};

bool EncodeJpegRaw(const std::uint8_t* topDownRgb, std::uint32_t w, std::uint32_t h, int quality,
                   unsigned char** outBuf, unsigned long* outSize)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    UseJpegError(cinfo, err, false, ImageErrc::None);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, outBuf, outSize);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t{w} * 3;
    while (cinfo.next_scanline < h) {
        JSAMPROW row = const_cast<std::uint8_t*>(topDownRgb + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

namespace imagecodec {

ImageStatus DecodeJpeg(const std::uint8_t* data, std::size_t size, Image& out)
{
    WholePicture picture;
    if (const ImageStatus decoded = DecodeJpegRowsRaw(data, size, picture); !decoded)
        return decoded;
    if (picture.OutOfMemory())
        return {ImageErrc::OutOfMemory, ENOMEM};
    return out.AdoptTopDown(picture.Width(), picture.Height(), picture.Pixels());
}

bool EncodeJpeg(const Image& img, int quality, std::vector<std::uint8_t>& out)
{
    const std::uint32_t w = img.Width(), h = img.Height();
    const std::vector<std::uint8_t> topDown = img.TopDownRgb();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const bool ok = EncodeJpegRaw(topDown.data(), w, h, quality, &buf, &size);
    if (ok)
        out.assign(buf, buf + size);
    std::free(buf);
    return ok;
}

bool JpegBuffersWholeImage(const std::string& path)
{
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0)
        return false;
    std::FILE* volatile file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    jpeg_decompress_struct cinfo;
    JpegError err;
    UseJpegError(cinfo, err, true, ImageErrc::Corrupt);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    // The header ends at the first scan: enough to tell.
    const bool whole = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && jpeg_has_multiple_scans(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return whole;
}

ImageStatus DecodeJpegRows(const std::uint8_t* data, std::size_t size, ImageRowSink& sink)
{
    return DecodeJpegRowsRaw(data, size, sink);
}

}  // namespace imagecodec
