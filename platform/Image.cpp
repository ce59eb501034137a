/*
 * Holds an RGB picture in memory and moves it between files, encoded bytes and pixels. Loading
 * reads the whole file, then picks a decoder by the format the caller names; saving encodes in
 * memory before it touches the file. Rows are stored bottom up, three bytes per pixel, and the
 * top-down conversions flip them. An image that fails to load, decode or be created ends up empty.
 */
#include "platform/Image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SafeFile.h"

namespace {

// Source files larger than this are refused before reading.
constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{1} << 30;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

ImageStatus OpenFailure(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return {ImageErrc::NotFound, error};
    if (error == EINVAL)  // what the safe open says of a pipe, device or folder
        return {ImageErrc::NotRegularFile, error};
    return {ImageErrc::Io, error};
}

// Sets errno for callers that look there rather than at the status.
ImageStatus WithErrno(const ImageStatus& status)
{
    // Out of memory comes first, then the system's own error; a failure without one, such as an
    // unsupported format, becomes EILSEQ.
    if (!status)
        errno = status.Code() == ImageErrc::OutOfMemory ? ENOMEM
                : status.SystemError() != 0             ? status.SystemError()
                                                        : EILSEQ;
    return status;
}

}  // namespace

// After the open, errors are gathered in status instead of returned, so every path reaches the one
// close. An empty file succeeds with no bytes, and Decode then refuses it.
ImageStatus ReadImageFile(const std::string& path, std::vector<std::uint8_t>& out)
{
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0)
        return OpenFailure(errno);
    struct stat st {};
    ImageStatus status;
    if (::fstat(fd, &st) != 0)
        status = {ImageErrc::Io, errno};
    else if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxImageFileBytes)
        status = ImageErrc::TooLarge;
    // The size is checked before the buffer is allocated, so a huge file costs no memory.
    if (status) {
        try {
            out.resize(static_cast<std::size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            status = {ImageErrc::OutOfMemory, ENOMEM};
        }
    }
    std::size_t done = 0;
    while (status && done < out.size()) {
        // A read may deliver less than asked, so the loop continues from the bytes already there.
        const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        // A signal interrupted the call before any data came; it is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            status = {ImageErrc::Io, errno};
        else if (got == 0)
            status = ImageErrc::Truncated;  // the file shrank while we read it
        else
            done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return status;
}

bool ImageSizeAcceptable(std::uint64_t width, std::uint64_t height)
{
    // The sides are bounded before they are multiplied, so the product is formed only from
    // accepted values.
    return width != 0 && height != 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

Image::Image(Image&& other) noexcept
    : width_(other.width_), height_(other.height_), pixels_(std::move(other.pixels_))
{
    // The source becomes an empty image; keeping its size would promise rows it no longer has.
    other.width_ = other.height_ = 0;
    other.pixels_.clear();
}

Image& Image::operator=(Image&& other) noexcept
{
    // Without this test, moving an image onto itself would clear its own pixels.
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        pixels_ = std::move(other.pixels_);
        other.width_ = other.height_ = 0;
        other.pixels_.clear();
    }
    return *this;
}

ImageStatus Image::Load(const std::string& path, ImageFormat format)
{
    // The old picture goes first, so a file that cannot be read leaves an empty image and not the
    // previous one.
    Destroy();
    std::vector<std::uint8_t> bytes;
    const ImageStatus read = ReadImageFile(path, bytes);
    if (!read)
        return WithErrno(read);
    return Decode(bytes.data(), bytes.size(), format);
}

// The data must not lie in this image's own pixels, because they are released before decoding
// starts.
ImageStatus Image::Decode(const std::uint8_t* data, std::size_t size, ImageFormat format)
{
    Destroy();
    if (data == nullptr || size == 0)
        return WithErrno(ImageErrc::Truncated);
    // This stands when the format is none of the cases below.
    ImageStatus status = ImageErrc::Unsupported;
    switch (format) {
    case ImageFormat::BMP: status = imagecodec::DecodeBmp(data, size, *this); break;
    case ImageFormat::JPG: status = imagecodec::DecodeJpeg(data, size, *this); break;
    case ImageFormat::PNG: status = imagecodec::DecodePng(data, size, *this); break;
    case ImageFormat::TIF: status = imagecodec::DecodeTiff(data, size, *this); break;
    case ImageFormat::WEBP: status = imagecodec::DecodeWebp(data, size, *this); break;
    case ImageFormat::EXR: status = imagecodec::DecodeExr(data, size, *this); break;
    }
    // Drops whatever a failed decoder has left in the image.
    if (!status)
        Destroy();
    return WithErrno(status);
}

ImageStatus Image::Save(const std::string& path, ImageFormat format, int jpegQuality) const
{
    if (!IsValid())
        return ImageErrc::Unsupported;
    std::vector<std::uint8_t> bytes;
    bool ok = false;
    try {
        switch (format) {
        case ImageFormat::BMP: ok = imagecodec::EncodeBmp(*this, bytes); break;
        case ImageFormat::JPG: ok = imagecodec::EncodeJpeg(*this, jpegQuality, bytes); break;
        case ImageFormat::PNG: ok = imagecodec::EncodePng(*this, bytes); break;
        default: break;  // read only
        }
    } catch (const std::bad_alloc&) {
        return {ImageErrc::OutOfMemory, ENOMEM};
    }
    // Leaving before the file is opened keeps an existing file intact when encoding fails, since
    // opening with "wb" empties it.
    if (!ok)
        return ImageErrc::Unsupported;
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return OpenFailure(errno);
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        return {ImageErrc::Io, errno};
    // Buffered bytes may be written only at the close, so its result counts. The release keeps
    // FilePtr from closing the file a second time.
    if (std::fclose(f.release()) != 0)
        return {ImageErrc::Io, errno};
    return {};
}

ImageStatus Image::Create(std::uint32_t width, std::uint32_t height)
{
    Destroy();
    if (width == 0 || height == 0)
        return ImageErrc::Corrupt;
    if (!ImageSizeAcceptable(width, height))
        return ImageErrc::TooLarge;
    try {
        // Widening the first factor makes the whole product std::size_t: 40000 x 40000 x 3 is 4.8
        // billion, more than 32 bits hold. The new picture is black.
        pixels_.assign(std::size_t{width} * height * 3, 0);
    } catch (const std::bad_alloc&) {
        pixels_.clear();
        errno = ENOMEM;
        return {ImageErrc::OutOfMemory, ENOMEM};
    }
    // The size is set only once the pixels exist, so a failed allocation leaves 0 x 0.
    width_ = width;
    height_ = height;
    return {};
}

void Image::Destroy()
{
    width_ = height_ = 0;
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(pixels_);
}

void Image::Fill(std::uint8_t value)
{
    std::memset(pixels_.data(), value, pixels_.size());
}

RgbColor Image::GetPixelColor(std::int64_t x, std::int64_t y) const
{
    // Coordinates outside the picture, negative ones included, yield a default colour, so callers
    // may probe past the edges.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    const std::uint8_t* p = Row(static_cast<std::uint32_t>(y)) + x * 3;
    return {p[0], p[1], p[2], 0};
}

void Image::SetPixelColor(std::int64_t x, std::int64_t y, RgbColor c)
{
    // Writes outside the picture are ignored.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    std::uint8_t* p = Row(static_cast<std::uint32_t>(y)) + x * 3;
    p[0] = c.red;
    p[1] = c.green;
    p[2] = c.blue;
}

// Expects height rows of width * 3 bytes without padding, not taken from this image, whose pixels
// Create releases.
ImageStatus Image::AdoptTopDown(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb)
{
    const ImageStatus made = Create(width, height);
    if (!made)
        return made;
    const std::size_t stride = std::size_t{width} * 3;
    // The first source row goes to the highest stored row: with height 3, rows 0, 1, 2 land in 2,
    // 1, 0.
    for (std::uint32_t r = 0; r < height; ++r)
        std::memcpy(Row(height - 1 - r), rgb + r * stride, stride);
    return {};
}

// The reverse of AdoptTopDown, into a new buffer; an empty image gives an empty one, as the loop
// never runs.
std::vector<std::uint8_t> Image::TopDownRgb() const
{
    const std::size_t stride = std::size_t{width_} * 3;
    std::vector<std::uint8_t> rgb(stride * height_);
    for (std::uint32_t r = 0; r < height_; ++r)
        std::memcpy(rgb.data() + r * stride, Row(height_ - 1 - r), stride);
    return rgb;
}
