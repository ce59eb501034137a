#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ImageError.h"
#include "platform/ImageFormat.h"
#include "platform/ImageLimits.h"

struct RgbColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t reserved = 0;  // never used; kept for the kit's four-byte colour
};

// The image kit: 24-bit pixels, rows numbered from the bottom (y = 0 is the
// bottom row as displayed), columns from the left. Pixels are stored row by
// row from the bottom, three bytes each in the order red, green, blue.
//
// An image that could not be loaded or created is 0 x 0; every accessor is
// safe on it. Not thread-safe: no two calls on one image may overlap.
class Image {
public:
    Image() = default;
    Image(const Image&) = default;             // the kit's copy
    Image& operator=(const Image&) = default;
    Image(Image&&) noexcept;
    Image& operator=(Image&&) noexcept;

    // Decodes the file with the decoder of the given format. Any failure
    // leaves a 0 x 0 image; the status says why. errno is set as well, for
    // callers that only look there: ENOMEM when memory ran out, the system's
    // code when the file could not be read, EILSEQ for anything else.
    ImageStatus Load(const std::string& path, ImageFormat format);
    // The same from bytes in memory.
    ImageStatus Decode(const std::uint8_t* data, std::size_t size, ImageFormat format);

    // Writes the image in the given format (JPEG at the given quality).
    // Fails on an empty image or a file that cannot be written.
    ImageStatus Save(const std::string& path, ImageFormat format, int jpegQuality = 90) const;

    // A new 24-bit image; its pixels are black. Fails (and 0 x 0) when a side
    // is 0 or the size exceeds the caps (TooLarge) or memory (OutOfMemory,
    // errno ENOMEM).
    ImageStatus Create(std::uint32_t width, std::uint32_t height);
    void Destroy();

    // Sets every byte of every pixel to the value.
    void Fill(std::uint8_t value);

    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    bool IsValid() const { return width_ != 0 && height_ != 0; }

    // Out-of-range reads give black; out-of-range writes are ignored.
    RgbColor GetPixelColor(std::int64_t x, std::int64_t y) const;
    void SetPixelColor(std::int64_t x, std::int64_t y, RgbColor c);

    // Resamples in place: bicubic along a side that grows, area average along
    // one that shrinks, pixels beyond the edge repeating the edge. Unchanged
    // when the size is already right or a new side is below 1. Returns false
    // only when it could not resample.
    [[nodiscard]] bool Resample(std::int64_t newWidth, std::int64_t newHeight);

    // Row y from the bottom, Width() * 3 bytes (R, G, B per pixel).
    const std::uint8_t* Row(std::uint32_t y) const { return pixels_.data() + std::size_t{y} * width_ * 3; }
    std::uint8_t* Row(std::uint32_t y) { return pixels_.data() + std::size_t{y} * width_ * 3; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

    // Adopts pixels given top row first (as decoders produce them), 3 bytes a
    // pixel. Used by the decoders; `rgb` must hold width * height * 3 bytes.
    ImageStatus AdoptTopDown(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb);
    // The pixels top row first, 3 bytes a pixel: what the encoders take.
    std::vector<std::uint8_t> TopDownRgb() const;

private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

// True when a declared size is within the caps (and not empty).
bool ImageSizeAcceptable(std::uint64_t width, std::uint64_t height);
// The whole of an image file, refused when it is no regular file or larger
// than an image file may be. `out` keeps its memory for the next call.
ImageStatus ReadImageFile(const std::string& path, std::vector<std::uint8_t>& out);

// Decoders and encoders behind Image; a decoder never reads outside
// [data, data + size) and says why it failed.
namespace imagecodec {
ImageStatus DecodeBmp(const std::uint8_t* data, std::size_t size, Image& out);
ImageStatus DecodeJpeg(const std::uint8_t* data, std::size_t size, Image& out);
ImageStatus DecodePng(const std::uint8_t* data, std::size_t size, Image& out);
ImageStatus DecodeTiff(const std::uint8_t* data, std::size_t size, Image& out);
ImageStatus DecodeWebp(const std::uint8_t* data, std::size_t size, Image& out);
ImageStatus DecodeExr(const std::uint8_t* data, std::size_t size, Image& out);
// The size from the header of an open file of `fileSize` bytes, for formats
// whose header only their library reads.
ImageStatus TiffSize(int fd, std::uint64_t fileSize, std::uint32_t& width, std::uint32_t& height);
ImageStatus ExrSize(int fd, std::uint64_t fileSize, std::uint32_t& width, std::uint32_t& height);
[[nodiscard]] bool EncodeBmp(const Image& img, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeJpeg(const Image& img, int quality, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodePng(const Image& img, std::vector<std::uint8_t>& out);
}  // namespace imagecodec
