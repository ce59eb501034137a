#pragma once
// The room in which every hologram hangs: wall, floor and picture frame.
#include "resources/generator/Paint.h"

namespace resgen {

inline constexpr int kWallWidth = 2000, kWallHeight = 1208;
inline constexpr int kFloorWidth = 2000, kFloorHeight = 1328;
inline constexpr int kFrameWidth = 1432, kFrameHeight = 1912;

Canvas PaintWall();
Canvas PaintFloor();
Canvas PaintFrame();

}  // namespace resgen
