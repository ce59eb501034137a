#pragma once
#include <cstdint>

// Hard caps on decoded images: a file that declares more counts as unreadable,
// so that a few bytes cannot ask for gigabytes.
inline constexpr std::uint32_t kMaxImageSide = 32768;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;
