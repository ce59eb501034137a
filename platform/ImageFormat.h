#pragma once
#include <cstdint>

// Format codes of the image kit; an image set stores one of these and passes
// it on every load.
enum class ImageFormat : std::int32_t {
    BMP = 1,
    JPG = 3,
    PNG = 4,
};
