#pragma once
#include <cstdint>

// Format codes of the image kit; an image set stores one of these and passes
// it on every load. The codes after PNG are our own.
enum class ImageFormat : std::int32_t {
    BMP = 1,
    JPG = 3,
    PNG = 4,
    TIF = 6,
    WEBP = 20,
    EXR = 21,
};

// Every format an image set may have, in the order that breaks a tie between
// formats with as many files.
inline constexpr ImageFormat kImageFormats[] = {ImageFormat::BMP, ImageFormat::JPG,  ImageFormat::PNG,
                                                ImageFormat::TIF, ImageFormat::WEBP, ImageFormat::EXR};
