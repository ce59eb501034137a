// PNG through libpng, with its user limits set. libpng reports errors by
// longjmp: the functions that call setjmp hold only plain data.
#include "platform/Image.h"

#include <csetjmp>
#include <cstdlib>
#include <cerrno>
#include <cstring>

#include <png.h>

namespace {

struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// Our own messages to png_error, told apart by the error callback.
constexpr const char* kReadPastEnd = "read past end";
constexpr const char* kTooLarge = "too large";
constexpr const char* kUnexpectedLayout = "unexpected layout";

// Feeds libpng from memory. The test subtracts instead of adding `pos + count`, so a huge count
// cannot wrap; this relies on `pos` never passing `size`, which holds because it starts at 8 in
// data of at least 8 bytes and grows only after the test.
void PngRead(png_structp png, png_bytep out, png_size_t count)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > src->size - src->pos)
        png_error(png, kReadPastEnd);
    std::memcpy(out, src->data + src->pos, count);
    src->pos += count;
}

// Why a decode jumped out, read after the jump.
struct PngErrorState {
    // Volatile because the callbacks write these between setjmp and longjmp and DecodePngRaw reads
    // the result after the jump. Corrupt stands unless PngErrorJump finds a better reason.
    volatile ImageErrc failure = ImageErrc::Corrupt;
    // libpng warns of each size it will not take, then fails on the header.
    volatile bool sizeRefused = false;
};

// Warnings never stop a decode. The only one kept is the size refusal, because the error that
// follows it does not say that size was the cause. When encoding there is no state, so the pointer
// is tested first.
void PngSilentWarning(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    if (state != nullptr && message != nullptr && std::strstr(message, "exceeds user limit") != nullptr)
        state->sizeRefused = true;
}

// libpng tells its errors only in words: its allocation failures all say
// "memory".
ImageErrc ErrorKind(const char* message)
{
    if (message == nullptr)
        return ImageErrc::Corrupt;
    // The first match wins. Both of our own allocation messages, "Out of memory" and "out of
    // memory", contain this word and so land here with libpng's.
    if (std::strstr(message, "memory") != nullptr)
        return ImageErrc::OutOfMemory;
    if (std::strcmp(message, kReadPastEnd) == 0)
        return ImageErrc::Truncated;
    if (std::strcmp(message, kTooLarge) == 0)
        return ImageErrc::TooLarge;
    if (std::strcmp(message, kUnexpectedLayout) == 0)
        return ImageErrc::Unsupported;
    return ImageErrc::Corrupt;
}

// Must not return: libpng does not expect to go on after an error. The reason is stored before the
// jump, and an earlier size refusal outranks whatever the message says.
[[noreturn]] void PngErrorJump(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    if (state != nullptr)
        state->failure = state->sizeRefused ? ImageErrc::TooLarge : ErrorKind(message);
    png_longjmp(png, 1);
}

// Hands back a malloc'ed block of w * h * 3 bytes, top row first, that the caller must free. The
// out parameters are written only on success.
ImageErrc DecodePngRaw(const std::uint8_t* data, std::size_t size, std::uint32_t* outW, std::uint32_t* outH,
                       std::uint8_t** outPixels)
{
    // Compares just the bytes there are: three bytes that match the signature's start count as
    // Truncated, three that differ as Corrupt.
    if (png_sig_cmp(data, 0, size < 8 ? size : 8) != 0)
        return ImageErrc::Corrupt;
    if (size < 8)
        return ImageErrc::Truncated;
    // Starts at 8 because the signature has been checked already; png_set_sig_bytes below tells
    // libpng the same. The two must agree, or the first chunk would be read from the wrong place.
    PngSource src{data, size, 8};
    PngErrorState errorState;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errorState, PngErrorJump, PngSilentWarning);
    if (png == nullptr)
        return ImageErrc::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return ImageErrc::OutOfMemory;
    }
    // Both are assigned after setjmp and freed after a jump, so they must be volatile to hold
    // their current values there. Null until allocated, which free accepts.
    std::uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        std::free(pixels);
        return errorState.failure;
    }
    // Must come before png_read_info, which is where the header's size is checked and chunks are
    // read. The chunk limits, 128 cached chunks and 8 MiB for one, bound what metadata can take.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_cache_max(png, 128);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_read_fn(png, &src, PngRead);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // The user limits hold each side on its own; this check takes both sides together. It runs
    // before any pixel memory is requested.
    if (!ImageSizeAcceptable(w, h))
        png_error(png, kTooLarge);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // From here to png_read_update_info, each kind of PNG is steered to 8-bit RGB. Stripping keeps
    // the high byte: 0x1234 becomes 0x12.
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    // Scales as well as unpacks: a 1-bit sample of 1 becomes 255, not 1.
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Transparency given by a tRNS chunk becomes an alpha channel, which is then stripped, so
    // colours are kept unblended.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The buffer below is laid out for exactly three bytes a pixel, so any other row size would
    // make libpng write outside its row.
    if (png_get_channels(png, info) != 3 || png_get_rowbytes(png, info) != std::size_t{w} * 3)
        png_error(png, kUnexpectedLayout);

    const std::size_t stride = std::size_t{w} * 3;
    pixels = static_cast<std::uint8_t*>(std::malloc(stride * h));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (pixels == nullptr || rows == nullptr)
        png_error(png, "Out of memory");
    for (png_uint_32 r = 0; r < h; ++r)
        rows[r] = pixels + stride * r;
    // Takes the whole row table because an interlaced image visits the rows several times. Reading
    // on to the end afterwards makes damage behind the last row fail the file too; the jump then
    // frees the pixels.
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    *outW = w;
    *outH = h;
    *outPixels = pixels;
    return ImageErrc::None;
}

struct PngSink {
    std::uint8_t* data;
    std::size_t size;
    std::size_t capacity;
    bool failed;
};

// Grows the buffer by doubling, from 65536. With 60000 bytes held in 65536 and 100000 more to
// come, 131072 is still short of 160000, so it grows to 262144. If realloc fails the old block
// stays in the sink for EncodePng to free.
void PngWrite(png_structp png, png_bytep in, png_size_t count)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (sink->size + count > sink->capacity) {
        std::size_t cap = sink->capacity ? sink->capacity * 2 : 65536;
        while (cap < sink->size + count)
            cap *= 2;
        auto* grown = static_cast<std::uint8_t*>(std::realloc(sink->data, cap));
        if (grown == nullptr)
            png_error(png, "out of memory");
        sink->data = grown;
        sink->capacity = cap;
    }
    std::memcpy(sink->data + sink->size, in, count);
    sink->size += count;
}
void PngFlush(png_structp) {}

bool EncodePngRaw(const std::uint8_t* topDownRgb, std::uint32_t w, std::uint32_t h, PngSink* sink)
{
    // No error state is passed, so a failed encode gives only false, without a reason.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorJump, PngSilentWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, PngWrite, PngFlush);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t r = 0; r < h; ++r)
        png_write_row(png, const_cast<png_bytep>(topDownRgb + std::size_t{r} * w * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

namespace imagecodec {

ImageStatus DecodePng(const std::uint8_t* data, std::size_t size, Image& out)
{
    std::uint32_t w = 0, h = 0;
    std::uint8_t* pixels = nullptr;
    const ImageErrc decoded = DecodePngRaw(data, size, &w, &h, &pixels);
    if (decoded != ImageErrc::None)
        return {decoded, decoded == ImageErrc::OutOfMemory ? ENOMEM : 0};
    const ImageStatus adopted = out.AdoptTopDown(w, h, pixels);
    std::free(pixels);
    return adopted;
}

bool EncodePng(const Image& img, std::vector<std::uint8_t>& out)
{
    const std::uint32_t w = img.Width(), h = img.Height();
    const std::vector<std::uint8_t> topDown = img.TopDownRgb();
    PngSink sink{nullptr, 0, 0, false};
    const bool ok = EncodePngRaw(topDown.data(), w, h, &sink);
    if (ok)
        out.assign(sink.data, sink.data + sink.size);
    // Freed on both paths: after a failed encode the sink may hold a partial file. Nothing is
    // copied to `out` then, so it keeps its old content.
    std::free(sink.data);
    return ok;
}

}  // namespace imagecodec
