// One image decoder behind Image::Decode on arbitrary bytes (the format is
// chosen at build time): no crash, no read outside them, and a decoded image
// that holds exactly its pixels. For JPEG the row-by-row decoder too, with a
// sink that takes the rows and one that refuses them (finding a set decodes
// its middle image so): both refuse exactly the files Decode refuses. For
// the formats whose header a library reads, the header reader too: it never
// crashes, and of a file that decodes it gives the decoded size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/ImageHeader.h"
#include "platform/ImageRows.h"

namespace {

class Rows final : public ImageRowSink {
public:
    explicit Rows(bool wanted) : wanted_(wanted) {}
    bool Begin(std::uint32_t w, std::uint32_t h) noexcept override
    {
        width = w;
        height = h;
        if (wanted_)
            row_.resize(std::size_t{w} * 3);
        return wanted_;
    }
    std::uint8_t* NextRow() noexcept override { return row_.data(); }
    void RowDone() noexcept override { ++rows; }

    std::uint32_t width = 0, height = 0, rows = 0;

private:
    bool wanted_;
    std::vector<std::uint8_t> row_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Image image;
    const ImageStatus status = image.Decode(data, size, ImageFormat::FUZZ_IMAGE_FORMAT);
    const bool decoded = static_cast<bool>(status);
    if (decoded) {
        if (!image.IsValid() || image.Pixels().size() != std::size_t{image.Width()} * image.Height() * 3)
            std::abort();
    } else if (image.Width() != 0 || image.Height() != 0) {
        std::abort();
    }
#ifdef FUZZ_JPEG_ROWS
    // A whole picture that could not be had says nothing of the rows.
    if (status.Code() == ImageErrc::OutOfMemory)
        return 0;
    for (const bool wanted : {true, false}) {
        Rows sink(wanted);
        const bool rowsDecoded = static_cast<bool>(imagecodec::DecodeJpegRows(data, size, sink));
        if (rowsDecoded != decoded)
            std::abort();
        if (decoded && (sink.width != image.Width() || sink.height != image.Height() ||
                        sink.rows != (wanted ? image.Height() : 0)))
            std::abort();
    }
#endif
#ifdef FUZZ_HEADER
    // The bytes as a file: a memory file, named through /proc.
    const int fd = memfd_create("image", 0);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    std::uint32_t w = 0, h = 0;
    const ImageStatus header = ReadImageSize("/proc/self/fd/" + std::to_string(fd), ImageFormat::FUZZ_IMAGE_FORMAT, w, h);
    ::close(fd);
    if (decoded && (!header || w != image.Width() || h != image.Height()))
        std::abort();
#endif
    return 0;
}
