// One image decoder behind Image::Decode on arbitrary bytes (the format is
// chosen at build time): no crash, no read outside them, and a decoded image
// that holds exactly its pixels. For JPEG the row-by-row decoder too, with a
// sink that takes the rows and one that refuses them (finding a set decodes
// its middle image so): both refuse exactly the files Decode refuses.
#include <cstdlib>
#include <vector>

#include "platform/Image.h"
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
    return 0;
}
