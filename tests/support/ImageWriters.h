#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Image.h"

// Files of the formats Marnox only reads, written by their own libraries
// for tests and fuzz seeds.
namespace testsupport {

enum class TiffCompression { None, Lzw, Deflate, PackBits };
// Grey takes each pixel's red; a palette image indexes a ramp (PaletteColor).
enum class TiffColors { Rgb, Grey, Palette };

struct TiffKind {
    int bits = 8;  // 8 or 16 per sample
    TiffCompression compression = TiffCompression::None;
    bool tiled = false;           // 16 x 16 tiles, else strips of 8 rows
    bool alpha = false;           // an unassociated alpha sample after RGB
    bool separatePlanes = false;  // one plane per sample
    TiffColors colors = TiffColors::Rgb;
};

// Palette entry i of the palette TIFFs written here, and the colour it gives.
RgbColor PaletteColor(std::uint8_t i);

// The image as TIFF; a 16-bit sample is the 8-bit value in its high byte
// and `low` in its low byte, so that only the high byte can give the pixel.
bool WriteTiff(const std::string& path, const Image& image, const TiffKind& kind, std::uint8_t low = 0x5A);

// Lossless, or lossy at quality 90; `frames` > 1 makes an animation.
std::vector<std::uint8_t> EncodeWebp(const Image& image, bool lossless, int frames = 1);

// Linear values whose sRGB conversion gives back each 8-bit value exactly.
float SrgbToLinear(std::uint8_t value);
// The image as linear-light EXR (float or half channels R, G, B), each
// value SrgbToLinear of the pixel's. False when it cannot be written.
bool WriteExr(const std::string& path, const Image& image, bool half);
// Channels R, G, B of the given values, top row first; or one channel Y
// when `grey` (then `values` holds one per pixel).
bool WriteExrValues(const std::string& path, int w, int h, const std::vector<float>& values, bool half, bool grey = false);

}  // namespace testsupport
