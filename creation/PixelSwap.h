#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "creation/ChannelFile.h"
#include "creation/Geometry.h"
#include "creation/ImageSet.h"
#include "creation/RunContext.h"
#include "platform/Event.h"

class ChannelFileLock;

// One byte per pixel of one colour of one source image: rows from the bottom,
// each row from the rightmost pixel to the leftmost, ColorPlanes::size bytes.
using ColorPlane = std::vector<std::uint8_t>;

// Columns a swap thread fills before it compresses and writes them.
inline constexpr std::int32_t kSwapColumnsPerBatch = 16;

// Byte of pixel (x, y) in a plane: rows from the bottom, each row right to left.
inline std::int64_t PlaneIndex(std::int32_t stride, std::int32_t x, std::int32_t y)
{
    return std::int64_t{y} * stride + (stride - 1 - x);
}

// The images of a set split by colour: per colour (index by Colour) one
// plane per source image, entry 0 being image number 1, each of `size`
// bytes in rows of `stride`.
struct ColorPlanes {
    std::array<std::vector<ColorPlane>, 3> lists;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t stride = 0;  // width of image number 1
    std::int32_t size = 0;    // width x height of image number 1
};

enum class PlaneLoad { Loaded, Stopped, Refused };

struct LoadedPlanes {
    PlaneLoad result = PlaneLoad::Stopped;
    ColorPlanes planes;
};

// Decodes every image of the set into three planes. Tells the Loading step
// once the lists are made. Refuses (with a message naming the image, its
// planes untouched) an image that cannot be loaded or whose size is not the
// set's columns x rows.
LoadedPlanes LoadColorPlanes(const ImageSetState& set, const RunControl& run);
void FreeColorPlanes(ColorPlanes& planes);

// The body of a pixel-swap thread: writes the colour's channel file at
// `path` from its planes. Always sets `done` when it ends; on a failure it
// shows the failure's message and sets runFailed first. With `lock`, the
// file is made and recorded through it (never over an existing file).
void SwapChannel(const ColorPlanes& planes, const StripMap& strips, const std::string& path, const RunControl& run,
                 Colour colour, Event& done, ChannelFileLock* lock = nullptr);

// The name of the colour's pixel-swap thread, as its messages use it.
const char* PixelswapThreadName(Colour colour);
