/*
 * Resizes an image in place to new pixel sides, treating a side below 1 or an unchanged size as
 * success with nothing to do, and reporting failure for an invalid image, an unacceptable size,
 * lack of memory or a failed resampling.
 */
#include "platform/Image.h"

#include <new>

#include "platform/Resample.h"

bool Image::Resample(std::int64_t newWidth, std::int64_t newHeight)
{
    if (newWidth < 1 || newHeight < 1)
        return true;  // the kit leaves the image as it is
    if (newWidth == width_ && newHeight == height_)
        return true;
    if (!IsValid() || !ImageSizeAcceptable(static_cast<std::uint64_t>(newWidth), static_cast<std::uint64_t>(newHeight)))
        return false;

    // Filled beside the old pixels and swapped in last, so a failure leaves the image unchanged.
    std::vector<std::uint8_t> out;
    try {
        out.resize(static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight) * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!resample::ResampleRgb(pixels_.data(), width_, height_, std::size_t{width_} * 3, out.data(),
                               static_cast<std::uint32_t>(newWidth), static_cast<std::uint32_t>(newHeight)))
        return false;
    pixels_.swap(out);
    width_ = static_cast<std::uint32_t>(newWidth);
    height_ = static_cast<std::uint32_t>(newHeight);
    return true;
}
