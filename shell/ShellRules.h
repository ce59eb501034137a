#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "creation/ImageSet.h"  // DefaultPreviewName

// The shell's rules that need no window: command line, layout, names and
// placements. Texts are UTF-8; a double quote is the single byte 0x22, which
// never occurs inside a multi-byte character, so byte and character walks
// agree.

// The command line as the Windows shell would hand it over: every argument
// in double quotes, separated by single spaces.
std::string BuildCommandLine(const std::vector<std::string>& args);

// The text between the third and the fourth double quote; empty unless the
// text holds exactly four. The character after the third quote is taken
// whatever it is, so an empty second item yields empty text.
std::string ParseCommandLinePreview(const std::string& commandLine);

// The program's own switch that brings the Create Preview dialog on screen
// after start-up. Removed from `args` (all occurrences after the program
// name); returns whether it was there.
inline constexpr const char* kCreatePreviewSwitch = "--create-preview";
bool TakeCreatePreviewSwitch(std::vector<std::string>& args);

// Where the view puts the preview control for a client of cx x cy pixels:
// 4:3 at full height, centred (x is negative when the client is narrower).
struct PreviewPlacement {
    int x = 0;
    int width = 0;
};
PreviewPlacement PlacePreviewControl(int cx, int cy);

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
