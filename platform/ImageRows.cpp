/*
 * Reads an image file into a reusable buffer and passes its pixels to a sink from the top row
 * down, letting JPEG stream directly while other formats go through a complete decoded image.
 */
#include "platform/ImageRows.h"

#include <algorithm>

#include "platform/Image.h"

ImageStatus LoadImageRows(const std::string& path, ImageFormat format, ImageRowSink& sink,
                          std::vector<std::uint8_t>& buffer)
{
    if (const ImageStatus read = ReadImageFile(path, buffer); !read)
        return read;
    if (buffer.empty())
        return ImageErrc::Truncated;
    if (format == ImageFormat::JPG)
        return imagecodec::DecodeJpegRows(buffer.data(), buffer.size(), sink);
    // The other formats are decoded whole, then handed over.
    Image image;
    if (const ImageStatus decoded = image.Decode(buffer.data(), buffer.size(), format); !decoded)
        return decoded;
    if (!sink.Begin(image.Width(), image.Height()))
        return ImageErrc::None;
    const std::size_t stride = std::size_t{image.Width()} * 3;
    for (std::uint32_t r = 0; r < image.Height(); ++r) {
        std::uint8_t* to = sink.NextRow();
        // Image keeps its bottom row first, the sink wants the top one: with a height of 4, r = 0
        // reads row 3.
        const std::uint8_t* from = image.Row(image.Height() - 1 - r);
        std::copy(from, from + stride, to);
        sink.RowDone();
    }
    return ImageErrc::None;
}
