#pragma once
// A tiny stroke font of our own for the few words the resources show: each
// glyph is a set of polylines drawn with a round pen.
#include <string_view>
#include <vector>

#include "resources/generator/Paint.h"

namespace resgen {

struct Segment {
    float x0, y0, x1, y1;
};

// Lays out `text` with its baseline at (x, baseline) in pixels (y down), cap
// height `capHeight` pixels. Returns the pen segments; `advance` receives
// the width of the text. Characters without a glyph take a space.
std::vector<Segment> LayOutText(std::string_view text, float x, float baseline, float capHeight, float& advance);

// Distance from (px, py) to the nearest segment.
float DistanceToSegments(const std::vector<Segment>& segments, float px, float py);

}  // namespace resgen
