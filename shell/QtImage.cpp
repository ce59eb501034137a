/*
 * Copies pixels row by row between the two image types, reversing the row order on the way.
 */
#include "shell/QtImage.h"

#include <cstring>

QImage ToQImage(const Image& image)
{
    if (!image.IsValid())
        return {};
    QImage out(static_cast<int>(image.Width()), static_cast<int>(image.Height()), QImage::Format_RGB888);
    if (out.isNull())
        return {};
    // Only the pixel bytes are copied, as QImage pads its lines to four bytes: a width of 5 has 15
    // bytes in a line of 16.
    const std::size_t rowBytes = std::size_t{image.Width()} * 3;
    for (std::uint32_t y = 0; y < image.Height(); ++y)
        std::memcpy(out.scanLine(static_cast<int>(image.Height() - 1 - y)), image.Row(y), rowBytes);
    return out;
}

Image FromQImage(const QImage& image)
{
    Image out;
    if (image.isNull())
        return out;
    // Converted first, so that each pixel has the three bytes the row copy counts on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (!out.Create(static_cast<std::uint32_t>(rgb.width()), static_cast<std::uint32_t>(rgb.height())))
        return out;
    const std::size_t rowBytes = std::size_t{out.Width()} * 3;
    for (std::uint32_t y = 0; y < out.Height(); ++y)
        std::memcpy(out.Row(y), rgb.constScanLine(static_cast<int>(out.Height() - 1 - y)), rowBytes);
    return out;
}
