#pragma once
// Exported pictures read back by libpng itself, not by the code under test.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// R, G, B of a PNG file, top row first; empty when libpng cannot read it.
inline std::vector<std::uint8_t> ReadPngRgb(const std::string& path, std::uint32_t& width, std::uint32_t& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint8_t> rgb;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return rgb;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        rgb.clear();
    width = image.width;
    height = image.height;
    return rgb;
}
