#include "platform/ImageRows.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Image.h"
#include "platform/SafeFile.h"

namespace {

// As the image kit: larger files are refused before reading.
constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{1} << 30;

bool ReadFileInto(const std::string& path, std::vector<std::uint8_t>& out)
{
    const FileDescriptor fd(OpenRegularFileForReading(path));
    if (fd.Get() < 0)
        return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxImageFileBytes)
        return false;
    try {
        out.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(fd.Get(), out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // an error, or the file shrank while we read it
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool LoadImageRows(const std::string& path, ImageFormat format, ImageRowSink& sink, std::vector<std::uint8_t>& buffer)
{
    if (!ReadFileInto(path, buffer))
        return false;
    if (buffer.empty())
        return false;
    if (format == ImageFormat::JPG)
        return imagecodec::DecodeJpegRows(buffer.data(), buffer.size(), sink);
    // The other formats are decoded whole, then handed over.
    Image image;
    if (!image.Decode(buffer.data(), buffer.size(), format))
        return false;
    if (!sink.Begin(image.Width(), image.Height()))
        return true;
    const std::size_t stride = std::size_t{image.Width()} * 3;
    for (std::uint32_t r = 0; r < image.Height(); ++r) {
        std::uint8_t* to = sink.NextRow();
        const std::uint8_t* from = image.Row(image.Height() - 1 - r);
        std::copy(from, from + stride, to);
        sink.RowDone();
    }
    return true;
}
