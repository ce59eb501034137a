// JPEG through libjpeg. libjpeg reports errors by longjmp, so the functions
// that call setjmp hold only plain data (no destructors) and free by hand.
#include "platform/Image.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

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

// Plain-data decode; *pixels is malloc'ed top row first, RGB.
ImageErrc DecodeJpegRaw(const std::uint8_t* data, std::size_t size, std::uint32_t* outW, std::uint32_t* outH,
                        std::uint8_t** outPixels)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::uint8_t* volatile pixels = nullptr;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.emit_message = JpegEmitMessage;
    err.pub.output_message = JpegSilent;
    err.damaged = false;
    err.truncated = false;
    err.failure = ImageErrc::Corrupt;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        return err.failure;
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
        return ImageErrc::Unsupported;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || cinfo.output_width != cinfo.image_width ||
        cinfo.output_height != cinfo.image_height) {
        jpeg_destroy_decompress(&cinfo);
        return ImageErrc::Unsupported;
    }
    const std::size_t stride = std::size_t{cinfo.output_width} * 3;
    pixels = static_cast<std::uint8_t*>(std::malloc(stride * cinfo.output_height));
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return ImageErrc::OutOfMemory;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + stride * cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            break;
        if (err.damaged)
            break;
    }
    const bool complete = cinfo.output_scanline == cinfo.output_height && !err.damaged;
    // The end of the file is read too: damage after the last row counts.
    if (complete)
        jpeg_finish_decompress(&cinfo);
    *outW = cinfo.output_width;
    *outH = cinfo.output_height;
    jpeg_destroy_decompress(&cinfo);
    if (!complete || err.damaged) {
        std::free(pixels);
        return err.truncated ? ImageErrc::Truncated : ImageErrc::Corrupt;
    }
    *outPixels = pixels;
    return ImageErrc::None;
}

bool EncodeJpegRaw(const std::uint8_t* topDownRgb, std::uint32_t w, std::uint32_t h, int quality,
                   unsigned char** outBuf, unsigned long* outSize)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegSilent;
    err.damaged = false;
    err.truncated = false;
    err.failure = ImageErrc::None;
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
    std::uint32_t w = 0, h = 0;
    std::uint8_t* pixels = nullptr;
    const ImageErrc decoded = DecodeJpegRaw(data, size, &w, &h, &pixels);
    if (decoded != ImageErrc::None)
        return {decoded, decoded == ImageErrc::OutOfMemory ? ENOMEM : 0};
    const ImageStatus adopted = out.AdoptTopDown(w, h, pixels);
    std::free(pixels);
    return adopted;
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

}  // namespace imagecodec
