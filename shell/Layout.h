#pragma once
// Where the windows put their parts and what they call things, worked out
// without any window.
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/SceneMath.h"  // PlacePreviewControl


// A picked folder with every trailing '/' removed and exactly one appended
// ("/" stays "/").
std::string WithOneTrailingSeparator(std::string folder);

// The size the image preview scales an image of w x h to for a client of
// cw x ch: height-limited with a margin of 2 on each side, width-limited
// when that is wider than the client. A side below 1 means "leave as is".
struct FitSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
FitSize FitImageToClient(std::uint32_t w, std::uint32_t h, int cw, int ch);

// (client - size) / 2, truncating toward zero.
int CentredOffset(int client, std::int64_t size);

// Draw modes of the skinned dialog and the copies one paint makes.
enum class DrawMode : int { Copy = 0, Tile = 1, Centre = 2, Stretch = 3, SizedToBitmap = 4 };

struct SkinBlit {
    int x = 0, y = 0;  // destination top-left in the client
    int width = 0, height = 0;  // destination block
    bool stretch = false;       // the whole bitmap scaled onto the block
};
std::vector<SkinBlit> SkinBlits(int drawMode, int clientWidth, int clientHeight, std::uint32_t bitmapWidth,
                                std::uint32_t bitmapHeight);

// Dialog units of "MS Shell Dlg" 8 in pixels at 96 dpi (x * 1.5, y * 1.625),
// rounded to the nearest pixel.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};
PixelRect DialogUnitsToPixels(int x, int y, int width, int height);

// The main window's title: the open preview's file name before the
// program's title, or the program's title alone for the sample.
std::string WindowTitleFor(const std::string& previewPath);
