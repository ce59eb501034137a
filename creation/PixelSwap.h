#pragma once
#include <cstdint>
#include <vector>

#include "creation/CreationRun.h"

// Columns a swap thread fills before it compresses and writes them.
inline constexpr std::int32_t kSwapColumnsPerBatch = 16;

// The strip of views that sees the scene through hologram column K, and the
// map from views to source images, in the system's own precision: every
// expression in double precision from the single-precision geometry, stored
// values rounded to single precision.
class StripMap {
public:
    explicit StripMap(const HologramGeometry& g);

    float Start(float k) const;  // S(K)
    float End(float k) const;    // E(K)
    // W = RoundHalfUp(E(1) - S(1)), the difference stored as single precision.
    std::int32_t StripWidth() const;
    std::int32_t Origin(float k) const { return RoundedOrigin(Start(k)); }  // X0(K)

    // Q for view x of column k, stored as single precision.
    float ViewImagePosition(float x, float k) const;
    // Source image index (from 0) of view x in column k, clamped to the set.
    std::int32_t SourceIndex(float x, float k) const;

    // For strip column c = 0..w-1 of column k, the source image index whose
    // pixel ends there (the last view that lands on c wins), or -1 when no
    // view lands on c.
    void StripSources(float k, std::int32_t w, std::vector<std::int32_t>& sources) const;

private:
    static std::int32_t RoundedOrigin(float s);
    double a_, b_, j_, l_, n_, h_;
};

// Byte of pixel (x, y) in a plane: rows from the bottom, each row right to left.
inline std::int64_t PlaneIndex(std::int32_t stride, std::int32_t x, std::int32_t y)
{
    return std::int64_t{y} * stride + (stride - 1 - x);
}

enum class PlaneLoad { Loaded, Stopped, Refused };

// Decodes every image of the set into three planes. Writes "Loading Image
// data." to the status once the lists are made. Refuses (with a message naming
// the image, planes untouched) an image that cannot be loaded or whose size is
// not the set's columns x rows.
PlaneLoad LoadColorPlanes(CreationRunState& state, const CreationSinks& sinks);
void FreeColorPlanes(CreationRunState& state);

// The body of a pixel-swap thread: writes the colour's channel file from the
// planes. Always sets the colour's swapDone event when it ends; on a failure
// it shows the failure's message and sets runFailed first.
void SwapChannel(CreationRunState& state, const CreationSinks& sinks, Colour colour);

// The name of the colour's pixel-swap thread, as its messages use it.
const char* PixelswapThreadName(Colour colour);
