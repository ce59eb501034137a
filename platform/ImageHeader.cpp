/*
 * Finds the width and height of an image file from its header, without decoding pixels.
 * ReadImageSize opens the file and hands the descriptor to the reader for the given format. BMP,
 * JPEG, PNG and WebP are read here through ReadAt, which takes explicit offsets and so leaves the
 * file position alone; TIFF and EXR go to their codecs with the file's size. The readers here
 * report the size as declared, without applying the image caps.
 */
#include "platform/ImageHeader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <webp/decode.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Image.h"
#include "platform/SafeFile.h"

namespace {

std::uint32_t Be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }
std::uint32_t Le16(const std::uint8_t* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t Le32(const std::uint8_t* p) { return (Le16(p + 2) << 16) | Le16(p); }

// Reads up to `size` bytes at `offset`; the count read, or -1.
long ReadAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    std::size_t done = 0;
    // pread may return less than asked, so it is repeated until the buffer is full or the file
    // ends. A count below `size` therefore means the end of the file, which the callers report as
    // Truncated.
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

ImageStatus PngSize(int fd, std::uint32_t& w, std::uint32_t& h)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Just enough for the signature (8 bytes), the first chunk's length and name (4 each) and the
    // width and height (4 each).
    std::uint8_t b[24];
    const long n = ReadAt(fd, 0, b, sizeof b);
    if (n < 0)
        return {ImageErrc::Io, errno};
    // Another kind of file is damaged however short it is.
    for (long i = 0; i < 8 && i < n; ++i)
        if (b[i] != kSignature[i])
            return ImageErrc::Corrupt;
    if (n < 24)
        return ImageErrc::Truncated;
    // PNG requires IHDR as the first chunk; under another name, the bytes at 16 and 20 would not
    // be the sides.
    if (b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R')
        return ImageErrc::Corrupt;
    w = Be32(b + 16);
    h = Be32(b + 20);
    return {};
}

ImageStatus BmpSize(int fd, std::uint32_t& w, std::uint32_t& h)
{
    std::uint8_t b[26];
    const long n = ReadAt(fd, 0, b, sizeof b);
    if (n < 0)
        return {ImageErrc::Io, errno};
    // Each byte is tested only if it was read, since the rest of `b` is uninitialised.
    if ((n >= 1 && b[0] != 'B') || (n >= 2 && b[1] != 'M'))
        return ImageErrc::Corrupt;
    // 18 bytes reach to the end of the info header's size field, which decides how the sides are
    // stored.
    if (n < 18)
        return ImageErrc::Truncated;
    const std::uint32_t info = Le32(b + 14);
    if (info == 12) {  // the old core header: 16-bit sides
        if (n < 22)
            return ImageErrc::Truncated;
        w = Le16(b + 18);
        h = Le16(b + 20);
        return {};
    }
    if (n < 26)
        return ImageErrc::Truncated;
    const auto sw = static_cast<std::int32_t>(Le32(b + 18));
    const auto sh = static_cast<std::int32_t>(Le32(b + 22));
    // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
    if (sw < 0 || sh == INT32_MIN)
        return ImageErrc::Corrupt;
    w = static_cast<std::uint32_t>(sw);
    h = static_cast<std::uint32_t>(sh < 0 ? -sh : sh);  // negative: rows stored top first
    return {};
}

// Walks the markers to the first frame header.
ImageStatus JpegSize(int fd, std::uint32_t& w, std::uint32_t& h)
{
    std::uint8_t b[10];
    long n = ReadAt(fd, 0, b, 2);
    if (n < 0)
        return {ImageErrc::Io, errno};
    if (n < 2)
        return ImageErrc::Truncated;
    if (b[0] != 0xFF || b[1] != 0xD8)
        return ImageErrc::Corrupt;
    std::uint64_t at = 2;
    // Bounds the walk, fill bytes included, so that a file made of endless tiny segments cannot
    // hold it up.
    for (int segments = 0; segments < 100000; ++segments) {
        n = ReadAt(fd, at, b, 4);
        if (n < 0)
            return {ImageErrc::Io, errno};
        if (n < 4)
            return ImageErrc::Truncated;
        if (b[0] != 0xFF)
            return ImageErrc::Corrupt;
        const std::uint8_t marker = b[1];
        // Any number of 0xFF bytes may precede a marker; moving on by one makes the second 0xFF
        // the start of the next try.
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            return ImageErrc::Corrupt;  // no frame header before the data
        const std::uint32_t length = Be16(b + 2);
        // The length counts its own two bytes, so a smaller one is invalid.
        if (length < 2)
            return ImageErrc::Corrupt;
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditions).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // After the length come one byte of sample precision, then the height before the
            // width. With the length field itself that makes the 7 bytes required below.
            n = ReadAt(fd, at + 4, b, 5);
            if (n < 0)
                return {ImageErrc::Io, errno};
            if (n < 5 || length < 7)
                return ImageErrc::Truncated;
            h = Be16(b + 1);
            w = Be16(b + 3);
            return {};
        }
        // Skips the two marker bytes and the segment: a segment of length 16 at offset 2 puts the
        // next marker at 20.
        at += 2 + length;
    }
    return ImageErrc::Corrupt;
}

// The first chunk holds the size in every kind of WebP (simple lossy,
// lossless, extended); libwebp reads it from the first bytes.
ImageStatus WebpSize(int fd, std::uint32_t& w, std::uint32_t& h)
{
    static const std::uint8_t kRiff[4] = {'R', 'I', 'F', 'F'};
    std::uint8_t b[64];
    const long n = ReadAt(fd, 0, b, sizeof b);
    if (n < 0)
        return {ImageErrc::Io, errno};
    for (long i = 0; i < 4 && i < n; ++i)
        if (b[i] != kRiff[i])
            return ImageErrc::Corrupt;
    int width = 0, height = 0;
    // 64 bytes were asked for, so a count under 30 means the file itself ends there and is
    // reported as cut short rather than damaged.
    if (WebPGetInfo(b, static_cast<std::size_t>(n), &width, &height) == 0)
        return n < 30 ? ImageErrc::Truncated : ImageErrc::Corrupt;
    w = static_cast<std::uint32_t>(width);
    h = static_cast<std::uint32_t>(height);
    return {};
}

}  // namespace

ImageStatus ReadImageSize(const std::string& path, ImageFormat format, std::uint32_t& width, std::uint32_t& height)
{
    width = height = 0;
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return ImageErrc::NotFound;
        if (errno == EINVAL)
            return ImageErrc::NotRegularFile;
        return {ImageErrc::Io, errno};
    }
    const FileDescriptor file(fd);
    // Stays in place for a format value that no case below matches.
    ImageStatus status = ImageErrc::Unsupported;
    switch (format) {
    case ImageFormat::BMP: status = BmpSize(fd, width, height); break;
    case ImageFormat::JPG: status = JpegSize(fd, width, height); break;
    case ImageFormat::PNG: status = PngSize(fd, width, height); break;
    case ImageFormat::WEBP: status = WebpSize(fd, width, height); break;
    case ImageFormat::TIF:
    case ImageFormat::EXR: {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            status = {ImageErrc::Io, errno};
            break;
        }
        const auto size = static_cast<std::uint64_t>(st.st_size);
        status = format == ImageFormat::TIF ? imagecodec::TiffSize(fd, size, width, height)
                                            : imagecodec::ExrSize(fd, size, width, height);
        break;
    }
    }
    // A reader can succeed with a zero side, as a BMP header may declare one; such an image counts
    // as damaged.
    if (status && (width == 0 || height == 0))
        status = ImageErrc::Corrupt;
    // On failure the caller gets 0 x 0, whatever a reader may have stored before.
    if (!status)
        width = height = 0;
    return status;
}
