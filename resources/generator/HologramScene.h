#pragma once
// The little still life of the sample hologram: spheres on a tiled floor,
// some in front of the picture plane and some far behind it, rendered by a
// small ray tracer through a fixed window (the hologram's surface) from
// cameras along a horizontal line.
#include "resources/generator/Paint.h"

namespace resgen {

inline constexpr int kSampleViewCount = 93;
inline constexpr int kSampleTextureWidth = 504, kSampleTextureHeight = 248;
// Camera positions run from this far right of the picture's centre to as far
// left, in units of half the picture's width.
inline constexpr float kSampleCameraReach = 1.0f;

// One view through a window of the given pixel size, seen from `cameraX`
// (positive to the right of the picture's centre).
Canvas RenderHologramView(int width, int height, float cameraX);

// The camera of blob k: blob 0 from the rightmost position, the last blob
// from the leftmost, as the creation engine orders its blobs.
float SampleCameraX(int blob);

}  // namespace resgen
