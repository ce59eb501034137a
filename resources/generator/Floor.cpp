#include <cmath>

#include "resources/generator/SceneTextures.h"

namespace resgen {
namespace {

// The floor quad lies flat, x -1..1 and z 0 (the wall) .. 2 (towards the
// viewer); texture row 0 is its near edge, the last row meets the wall. The
// boards run from the wall towards the viewer: seen at a grazing angle with
// point sampling, detail along the boards would shimmer, detail across them
// stays put.
constexpr float kFloorWorldWidth = 2.0f, kFloorWorldDepth = 2.0f;
constexpr float kBoardWidth = 0.052f;
constexpr float kSeamHalfWidth = 0.0014f;   // across the boards
constexpr float kJointHalfWidth = 0.0032f;  // where two boards meet end to end

struct Board {
    float across;  // 0..1 across the board
    float along;   // world units from the board's end
    float length;
    std::uint32_t id;
    float seamDistance;   // world units to the nearest long seam
    float jointDistance;  // world units to the nearest end joint
};

Board LocateBoard(float wx, float wz)
{
    Board b{};
    const float column = (wx + 1.0f) / kBoardWidth;
    const auto col = static_cast<std::int32_t>(std::floor(column));
    b.across = column - static_cast<float>(col);
    b.seamDistance = std::min(b.across, 1.0f - b.across) * kBoardWidth;
    b.length = 0.6f + 0.5f * Hash(col, 0, 71);
    const float shifted = wz + b.length * Hash(col, 1, 73);
    const float row = shifted / b.length;
    const auto r = static_cast<std::int32_t>(std::floor(row));
    b.along = (row - static_cast<float>(r)) * b.length;
    b.jointDistance = std::min(b.along, b.length - b.along);
    b.id = static_cast<std::uint32_t>(col * 131 + r * 7919);
    return b;
}

Color Wood(const Board& b, float wx, float wz)
{
    const auto id = static_cast<std::int32_t>(b.id);
    const float tone = Hash(id, 5, 79);
    const Color light = Rgb(178, 138, 98), dark = Rgb(116, 82, 54);
    Color base = Mix(light, dark, 0.25f + 0.5f * tone);
    base = base * (1.0f + (Hash(id, 6, 83) - 0.5f) * 0.08f);

    // Flat-sawn grain: long wavy lines along the board, bent by a slow warp.
    const float offset = Hash(id, 7, 89) * 40.0f;
    const float warp = (Fbm(b.along * 1.3f + offset, b.across * 0.8f, 3, 97) - 0.5f) * 3.0f;
    const float lines = b.across * (3.5f + 3.0f * Hash(id, 8, 101)) + warp;
    const float ring = 0.5f + 0.5f * std::sin(lines * 6.2831853f);
    const float figure = ring * ring * ring;
    const float streak = Fbm(wx * 260.0f, wz * 6.0f + offset, 2, 103) - 0.5f;
    const float pores = ValueNoise(wx * 900.0f, wz * 20.0f, 107) - 0.5f;
    const float shade = 1.0f - 0.16f * figure + 0.10f * streak + 0.05f * pores;
    return base * shade;
}

float Light(float wx, float wz)
{
    // Brightest in the middle near the wall, under the picture light; the
    // varnish picks up a faint sheen there.
    const float pool = std::exp(-(wx * wx) / 0.55f - (wz * wz) / 2.2f);
    const float edge = 1.0f - 0.15f * wx * wx;
    const float contact = 1.0f - 0.35f * std::exp(-wz / 0.025f);
    return (0.70f + 0.38f * pool) * edge * contact;
}

}  // namespace

Canvas PaintFloor()
{
    Canvas canvas(kFloorWidth, kFloorHeight);
    ParallelRows(kFloorHeight, [&](int y) {
        const float wz = kFloorWorldDepth - (y + 0.5f) * kFloorWorldDepth / kFloorHeight;
        for (int x = 0; x < kFloorWidth; ++x) {
            const float wx = -kFloorWorldWidth / 2 + (x + 0.5f) * kFloorWorldWidth / kFloorWidth;
            const Board b = LocateBoard(wx, wz);
            Color c = Wood(b, wx, wz);
            // Seams: a dark gap with slightly rounded, lighter board edges.
            const float seam = std::min(b.seamDistance / kSeamHalfWidth, b.jointDistance / kJointHalfWidth);
            if (seam < 1.0f)
                c = c * (0.42f + 0.3f * seam * seam);
            else if (seam < 2.2f)
                c = c * (1.0f + 0.05f * (2.2f - seam));
            canvas.At(x, y) = c * Light(wx, wz);
        }
    });
    return canvas;
}

}  // namespace resgen
