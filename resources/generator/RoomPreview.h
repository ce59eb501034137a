#pragma once
// A picture of the room as the viewer shows it (wall, frame, hologram and
// floor from the default camera), made from the decoded textures, for the
// documentation and for judging how the textures read at their real scale.
#include "platform/Image.h"

namespace resgen {

// `cameraX` and `distance` as the viewer's camera; the hologram is the
// sample's 1600 x 788 at 0.8 mm. The picture is 1024 x 768.
Image RenderRoomPreview(const Image& wall, const Image& floor, const Image& frame, const Image& hologram,
                        float cameraX, float distance);

}  // namespace resgen
