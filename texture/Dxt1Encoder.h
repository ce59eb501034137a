#pragma once
#include <cstddef>
#include <cstdint>

// The high-quality DXT1 encoder of the preview textures (no alpha, no
// dithering). Its blocks are bit for bit those of the reference single-block
// encoder for every tile, so previews never depend on which path ran. Tiles
// are 64 bytes (4 x 4 RGBA pixels, rows from the top); only the colour bytes
// matter, except that a tile counts as one flat colour only when all 64 bytes
// repeat, as in the reference.

enum class Dxt1Path {
    Scalar,  // plain C++, any CPU; the only path of the sanitizer and fuzz builds
    Sse41,   // four tiles at once
    Avx2,    // eight tiles at once
};

// True when this build holds `path` and the CPU can run it.
bool Dxt1PathAvailable(Dxt1Path path);

// The fastest available path, chosen once.
Dxt1Path Dxt1BestPath();

const char* Dxt1PathName(Dxt1Path path);

// `count` tiles, 64 bytes each and back to back, into `count` 8-byte blocks
// back to back, on the fastest path. Allocates nothing.
void EncodeDxt1Tiles(const std::uint8_t* tiles, std::size_t count, std::uint8_t* blocks);

// The same on a given path, which must be available.
void EncodeDxt1TilesOn(Dxt1Path path, const std::uint8_t* tiles, std::size_t count, std::uint8_t* blocks);

// Tiles that a lane-parallel path encodes in one step: callers that gather
// tiles one by one batch this many.
inline constexpr std::size_t kDxt1Batch = 8;
