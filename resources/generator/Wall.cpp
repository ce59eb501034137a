#include <cmath>

#include "resources/generator/SceneTextures.h"

namespace resgen {
namespace {

// The wall quad spans 1.4 x 1.2 world units (x -0.7..0.7, y -0.6..0.6) and is
// seen mirrored left to right; the floor hides it below y = -0.5.
constexpr float kWallWorldWidth = 1.4f, kWallWorldHeight = 1.2f;
constexpr float kFloorLevel = -0.5f;
constexpr float kSkirtingTop = -0.445f;

Color Plaster(float wx, float wy)
{
    const Color paint = Rgb(208, 196, 178);
    // Broad, quiet mottling of hand-applied paint, then the fine tooth of the
    // plaster; kept faint so that the wall never competes with the picture.
    const float cloud = Fbm(wx * 3.0f, wy * 3.0f, 4, 11) - 0.5f;
    const float trowel = Fbm(wx * 14.0f, wy * 40.0f, 3, 23) - 0.5f;
    const float tooth = ValueNoise(wx * 160.0f, wy * 160.0f, 37) - 0.5f;
    const float shade = 1.0f + cloud * 0.07f + trowel * 0.025f + tooth * 0.03f;
    const float warm = (Fbm(wx * 2.0f + 5.0f, wy * 2.0f, 2, 41) - 0.5f) * 0.03f;
    return Color{paint.r * (shade + warm), paint.g * shade, paint.b * (shade - warm)};
}

// A picture light above the hologram: a soft pool centred over the picture,
// falling off towards the corners, with a gentle darkening near the floor.
float Light(float wx, float wy)
{
    const float dx = wx / 0.95f, dy = (wy - 0.22f) / 0.75f;
    const float pool = std::exp(-(dx * dx + dy * dy));
    const float corner = 1.0f - 0.18f * (wx * wx / 0.49f) - 0.12f * std::max(0.0f, wy - 0.3f);
    const float nearFloor = 1.0f - 0.22f * std::exp(-(wy - kFloorLevel) / 0.08f);
    return (0.62f + 0.42f * pool) * corner * nearFloor;
}

Color Skirting(float wx, float wy)
{
    const Color white = Rgb(236, 232, 224);
    const float t = (wy - kFloorLevel) / (kSkirtingTop - kFloorLevel);  // 0 at floor, 1 at top
    float shade = 0.86f;
    if (t > 0.86f)
        shade = 1.06f;  // the rounded top edge catches the light
    else if (t > 0.80f)
        shade = 0.74f;  // a small groove under it
    shade *= 1.0f + (Fbm(wx * 90.0f, wy * 30.0f, 2, 53) - 0.5f) * 0.02f;
    return white * shade * (0.78f + 0.22f * std::exp(-wx * wx / 0.6f));
}

}  // namespace

Canvas PaintWall()
{
    Canvas canvas(kWallWidth, kWallHeight);
    ParallelRows(kWallHeight, [&](int y) {
        const float wy = kWallWorldHeight / 2 - (y + 0.5f) * kWallWorldHeight / kWallHeight;
        for (int x = 0; x < kWallWidth; ++x) {
            // Column 0 lies at world x = -0.7, on the right of the screen.
            const float wx = -kWallWorldWidth / 2 + (x + 0.5f) * kWallWorldWidth / kWallWidth;
            Color c;
            if (wy < kSkirtingTop) {
                c = Skirting(wx, wy);
            } else {
                c = Plaster(wx, wy) * Light(wx, wy);
                // The skirting's soft contact shadow on the wall just above it.
                c = c * (1.0f - 0.25f * std::exp(-(wy - kSkirtingTop) / 0.006f));
            }
            canvas.At(x, y) = c;
        }
    });
    return canvas;
}

}  // namespace resgen
