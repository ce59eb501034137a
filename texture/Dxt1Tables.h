#pragma once

// The endpoint tables of the reference DXT1 encoder: the best pair of 5- or
// 6-bit endpoints for one 8-bit value ([v][0] the first endpoint, [v][1] the
// second), and the float midpoints between neighbouring quantised levels.
namespace dxt1tables {
extern const unsigned char (*const kOMatch5)[2];
extern const unsigned char (*const kOMatch6)[2];
extern const float* const kMidpoints5;
extern const float* const kMidpoints6;
}  // namespace dxt1tables
