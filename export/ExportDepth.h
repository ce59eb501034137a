#pragma once
// The depth map: a picture of the scene with how far from the hologram's
// surface each part lies as a colour over it, and a legend.
#include <cstdint>
#include <string>
#include <vector>

#include "export/ExportStatus.h"

class OutputFile;

struct DepthMap {
    DecodedView picture;  // top row first
    // Signed values over the picture (positive: in front of the surface),
    // at a size of their own, stretched over the picture.
    std::uint32_t fieldWidth = 0;
    std::uint32_t fieldHeight = 0;
    std::vector<float> value;
    std::vector<std::uint8_t> valid;
    double sharpWithin = 1.0;  // |value| up to this is sharp
    double fullAt = 3.0;       // |value| from this has the colour in full
    // The legend's entries.
    std::string sharpText, frontText, behindText, unmeasuredText;
};

// The colour over a picture's pixel of `value` (alpha 0 leaves it as it is).
struct DepthTint {
    std::uint8_t r = 0, g = 0, b = 0, alpha = 0;
};
DepthTint DepthTintOf(const DepthMap& map, bool valid, float value);

// The map with its legend as a PNG through `out`, an open writer, committed.
ExportStatus ExportDepthMap(const DepthMap& map, OutputFile& out);
