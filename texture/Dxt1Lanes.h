#pragma once
#include <cstdint>

// Entry points of the lane-parallel encoders, each in its own translation
// unit built for its instruction set. Each encodes exactly its lane count of
// tiles (64 bytes each, back to back) into as many 8-byte blocks.
namespace dxt1lanes {
inline constexpr int kSse41Lanes = 4;
inline constexpr int kAvx2Lanes = 8;
void EncodeSse41(const std::uint8_t* tiles, std::uint8_t* blocks);
void EncodeAvx2(const std::uint8_t* tiles, std::uint8_t* blocks);
}  // namespace dxt1lanes
