#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/gfx/Result.h"

// The reason appended, in place of %s, to every failure text of the viewer;
// it begins with a space.
std::string ReasonText(gfx::HResult code);

// Which entry of a texture list of n >= 1 entries the hologram shows for a
// camera position (0 for n = 0).
std::size_t SelectViewIndex(std::size_t n, float cameraX);

struct HalfExtents {
    float hx = 0;
    float hy = 0;
};

// The hologram quad's half extents for a hologram of width x height
// holopixels of `holopixelSize` mm. The frame's are hx * 1.05, hy * 1.1.
HalfExtents HologramHalfExtents(std::uint16_t width, std::uint16_t height, float holopixelSize);

// The overlay text: the default text for an empty name, else the name with
// the size in mm.
std::string OverlayText(const std::string& name, std::uint16_t width, std::uint16_t height, float holopixelSize);

// The hologram's name for a preview path: the file name without its last
// extension; empty when the path has no full stop. `separator` is the folder
// separator ('/' on this platform, '\\' in the names the system was built on).
std::string PreviewNameFromPath(const std::string& path, char separator = '/');

// Where the view puts the preview control for a client of cx x cy pixels:
// 4:3 at full height, centred (x is negative when the client is narrower).
// The program's window, the viewer's and the room export place the scene so.
struct PreviewPlacement {
    int x = 0;
    int width = 0;
};
PreviewPlacement PlacePreviewControl(int cx, int cy);
