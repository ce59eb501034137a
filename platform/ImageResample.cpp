#include "platform/Image.h"

#include <new>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image_resize.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

bool Image::Resample(std::int64_t newWidth, std::int64_t newHeight)
{
    if (newWidth < 1 || newHeight < 1)
        return true;  // the kit leaves the image as it is
    if (newWidth == width_ && newHeight == height_)
        return true;
    if (!IsValid() || !ImageSizeAcceptable(static_cast<std::uint64_t>(newWidth), static_cast<std::uint64_t>(newHeight)))
        return false;

    std::vector<std::uint8_t> out;
    try {
        out.resize(static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight) * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Bicubic (an interpolating Catmull-Rom cubic) along a side that grows, a
    // box, that is the area average, along a side that shrinks; edges clamp.
    const stbir_filter fx = newWidth > width_ ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_BOX;
    const stbir_filter fy = newHeight > height_ ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_BOX;
    const int ok = stbir_resize(pixels_.data(), static_cast<int>(width_), static_cast<int>(height_),
                                static_cast<int>(width_ * 3), out.data(), static_cast<int>(newWidth),
                                static_cast<int>(newHeight), static_cast<int>(newWidth * 3), STBIR_TYPE_UINT8, 3,
                                STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, fx, fy,
                                STBIR_COLORSPACE_LINEAR, nullptr);
    if (!ok)
        return false;
    pixels_.swap(out);
    width_ = static_cast<std::uint32_t>(newWidth);
    height_ = static_cast<std::uint32_t>(newHeight);
    return true;
}
