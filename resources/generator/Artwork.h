#pragma once
// The splash picture and the program's icon.
#include <cstdint>
#include <string>
#include <vector>

#include "resources/generator/Paint.h"

namespace resgen {

inline constexpr int kSplashWidth = 500, kSplashHeight = 274;

Canvas PaintSplash();
// The icon at `size` x `size` pixels, RGBA rows from the top; small sizes
// get bolder lines.
std::vector<std::uint8_t> PaintIcon(int size);
// The icon of a preview file in file managers, as PaintIcon paints.
std::vector<std::uint8_t> PaintFileIcon(int size);
// The program's icon as a scalable SVG drawing.
std::string IconSvg();

}  // namespace resgen
