#pragma once
#include <cstdint>
#include <vector>

#include "creation/CreationRun.h"
#include "creation/Geometry.h"

// Columns a swap thread fills before it compresses and writes them.
inline constexpr std::int32_t kSwapColumnsPerBatch = 16;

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
