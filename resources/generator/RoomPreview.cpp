#include "resources/generator/RoomPreview.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace resgen {
namespace {

struct Quad {
    const Image* texture;
    char plane;  // 'z': constant z, 'y': constant y
    float level;
    float x0, x1, a0, a1;  // x range, and y (for 'z') or z (for 'y') range
    bool mirroredU;        // u = 0 at the larger x; v is always 1 at a0
};

RgbColor Sample(const Image& image, float u, float v)
{
    // Point sampling, as the viewer draws; texture rows run from the top.
    const auto w = static_cast<std::int64_t>(image.Width()), h = static_cast<std::int64_t>(image.Height());
    const std::int64_t x = std::clamp<std::int64_t>(static_cast<std::int64_t>(u * w), 0, w - 1);
    const std::int64_t y = std::clamp<std::int64_t>(static_cast<std::int64_t>(v * h), 0, h - 1);
    return image.GetPixelColor(x, h - 1 - y);
}

}  // namespace

Image RenderRoomPreview(const Image& wall, const Image& floor, const Image& frame, const Image& hologram,
                        float cameraX, float distance)
{
    constexpr int kWidth = 1024, kHeight = 768;
    // Half extents of the sample hologram at 0.8 mm.
    const float hx = 0.382615f, hy = 0.256961f, fx = hx * 1.05f, fy = hy * 1.1f;
    const Quad quads[] = {
        {&wall, 'z', -0.01f, -0.7f, 0.7f, -0.6f, 0.6f, false},
        {&frame, 'z', -0.005f, -fx, fx, -fy, fy, true},
        {&hologram, 'z', 0.0f, -hx, hx, -hy, hy, true},
        {&floor, 'y', -0.5f, -1.0f, 1.0f, 0.0f, 2.0f, false},
    };
    // Left-handed look-at from (cameraX, 0, distance) towards the origin:
    // the camera's right is world -x.
    const float ex = cameraX, ey = 0, ez = distance;
    float zx = -ex, zy = -ey, zz = -ez;
    const float zl = std::sqrt(zx * zx + zy * zy + zz * zz);
    zx /= zl;
    zy /= zl;
    zz /= zl;
    float xx = zz, xz = -zx;  // cross((0, 1, 0), z)
    const float xl = std::sqrt(xx * xx + xz * xz);
    xx /= xl;
    xz /= xl;
    const float yx = zy * xz, yy = zz * xx - zx * xz, yz = -zy * xx;  // cross(z, x)
    const float tanHalf = std::tan(3.14159265f / 8);

    Image out;
    if (!out.Create(kWidth, kHeight))
        throw std::bad_alloc();
    for (int sy = 0; sy < kHeight; ++sy)
        for (int sx = 0; sx < kWidth; ++sx) {
            const float nx = (2 * (sx + 0.5f) / kWidth - 1) * tanHalf, ny = (1 - 2 * (sy + 0.5f) / kHeight) * tanHalf;
            const float dx = zx + xx * nx + yx * ny, dy = zy + yy * ny, dz = zz + xz * nx + yz * ny;
            float best = 1e30f;
            RgbColor colour{};
            for (const Quad& q : quads) {
                const float t = q.plane == 'z' ? (q.level - ez) / dz : (q.level - ey) / dy;
                if (!(t > 0) || t >= best)
                    continue;
                const float px = ex + dx * t, pa = q.plane == 'z' ? ey + dy * t : ez + dz * t;
                if (px < q.x0 || px > q.x1 || pa < q.a0 || pa > q.a1)
                    continue;
                float u = (px - q.x0) / (q.x1 - q.x0);
                if (q.mirroredU)
                    u = 1 - u;
                const float v = 1 - (pa - q.a0) / (q.a1 - q.a0);
                best = t;
                colour = Sample(*q.texture, u, v);
            }
            out.SetPixelColor(sx, kHeight - 1 - sy, colour);
        }
    return out;
}

}  // namespace resgen
