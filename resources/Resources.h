#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The program's built-in resources, embedded at build time and found by type
// and number as the original resource table named them:
//   "RC_DATA" 311 wall, 312 floor, 313 frame (TextureBlobs), 316 sample preview;
//   "BITMAP" 315 splash (a BMP file); "ICON" 128 (a PNG file, 256 x 256).
struct ResourceBytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The bytes of a resource, or nothing when the program has no such resource.
// A resource that exists is never empty.
std::optional<ResourceBytes> FindResource(std::string_view type, int id);

// Icon 128 drawn for a smaller size (16, 32 or 48 pixels; 256 gives the
// resource itself), as a PNG file with transparency; nothing for other sizes.
// Small sizes are drawn with bolder lines rather than scaled down.
std::optional<ResourceBytes> FindIconImage(int id, int side);
