#include <cmath>

#include "resources/generator/SceneTextures.h"

namespace resgen {
namespace {

// The frame quad is 1.05 times the hologram's width and 1.1 times its height,
// with the hologram in front of its centre, so only the outer 0.05 / 2.1 of
// the texture's width at each side and 0.1 / 2.2 of its height at top and
// bottom are ever seen. The whole moulding lives in those bands, measured in
// band widths, so it reads the same however the quad is stretched; the
// corners are mitred along the diagonals of the band rectangles.
constexpr float kSideBand = kFrameWidth * 0.05f / 2.1f;
constexpr float kTopBand = kFrameHeight * 0.1f / 2.2f;

// Height of the moulding across a band, t = 0 at the outer edge and 1 at the
// sight edge where the hologram begins.
float ProfileHeight(float t)
{
    auto dome = [](float t, float centre, float radius, float height) {
        const float d = (t - centre) / radius;
        return d * d < 1 ? height * std::sqrt(1 - d * d) : 0.0f;
    };
    if (t < 0.05f)
        return 0.05f + t * 2.0f;                             // outer chamfer
    if (t < 0.45f)
        return 0.15f + dome(t, 0.25f, 0.20f, 0.28f);          // big rounded roll
    if (t < 0.57f)
        return 0.15f - 0.07f * std::sin(3.14159265f * (t - 0.45f) / 0.12f);  // cove
    if (t < 0.79f)
        return 0.15f + 0.15f * (t - 0.57f);                   // flat, rising gently
    if (t < 0.93f)
        return 0.18f + dome(t, 0.86f, 0.07f, 0.10f);          // gilded bead
    return 0.02f;                                            // shadowed sight edge
}

enum class Zone { Wood, Gold, Shadow };

Zone ZoneAt(float t)
{
    if (t < 0.79f)
        return Zone::Wood;
    if (t < 0.93f)
        return Zone::Gold;
    return Zone::Shadow;
}

struct Lit {
    float diffuse;
    float specular;
};

// Lambert and Blinn terms for the profile slope at t on a side whose inward
// direction on screen is (inX, inY); the light comes from the upper left.
Lit Shade(float t, float inX, float inY)
{
    const float dt = 0.004f;
    float slope = (ProfileHeight(t + dt) - ProfileHeight(t - dt)) / (2 * dt);
    slope = std::clamp(slope, -6.0f, 6.0f) * 0.9f;
    float nx = -slope * inX, ny = -slope * inY, nz = 1.0f;
    const float nl = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
    nx *= nl;
    ny *= nl;
    nz *= nl;
    const float lx = -0.55f, ly = 0.6f, lz = 0.58f;  // normalised: upper left, in front
    const float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
    float hx = lx, hy = ly, hz = lz + 1.0f;
    const float hl = 1.0f / std::sqrt(hx * hx + hy * hy + hz * hz);
    hx *= hl;
    hy *= hl;
    hz *= hl;
    const float specular = std::pow(std::max(0.0f, nx * hx + ny * hy + nz * hz), 14.0f);
    return {diffuse, specular};
}

Color WalnutAt(float along, float across, std::uint32_t seed)
{
    // Grain runs along the side; `along` and `across` are in texture pixels.
    const float warp = (Fbm(along * 0.004f, across * 0.05f, 3, seed) - 0.5f) * 4.0f;
    const float lines = 0.5f + 0.5f * std::sin((across * 0.35f + warp) * 3.1f);
    const float streak = Fbm(along * 0.02f, across * 0.6f, 3, seed + 7);
    const Color light = Rgb(112, 70, 42), dark = Rgb(58, 35, 22);
    return Mix(dark, light, 0.35f + 0.35f * streak + 0.2f * lines);
}

}  // namespace

Canvas PaintFrame()
{
    Canvas canvas(kFrameWidth, kFrameHeight);
    ParallelRows(kFrameHeight, [&](int y) {
        const float py = y + 0.5f;
        for (int x = 0; x < kFrameWidth; ++x) {
            const float px = x + 0.5f;
            // Normalised distance from each outer edge; the nearest side owns
            // the pixel, which draws the mitre in each corner.
            const float sides[4] = {px / kSideBand, (kFrameWidth - px) / kSideBand, py / kTopBand,
                                    (kFrameHeight - py) / kTopBand};
            int side = 0;
            for (int s = 1; s < 4; ++s)
                if (sides[s] < sides[side])
                    side = s;
            const float t = sides[side];
            int other = side < 2 ? 2 : 0;
            for (int s = 0; s < 4; ++s)
                if ((s < 2) != (side < 2) && sides[s] < sides[other])
                    other = s;
            if (t >= 1.0f) {
                // Behind the hologram: the rebate, in deep shadow.
                canvas.At(x, y) = Rgb(24, 16, 11);
                continue;
            }
            static constexpr float kInward[4][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
            const Lit lit = Shade(t, kInward[side][0], kInward[side][1]);
            const float along = side < 2 ? py : px;
            const float across = t * (side < 2 ? kSideBand : kTopBand);
            const auto seed = static_cast<std::uint32_t>(300 + side * 17);
            Color c;
            switch (ZoneAt(t)) {
            case Zone::Wood:
                c = WalnutAt(along, across * (side < 2 ? 2.5f : 1.0f), seed) * (0.2f + 1.15f * lit.diffuse) +
                    Rgb(255, 236, 210) * (0.5f * lit.specular);
                break;
            case Zone::Gold: {
                const float grain = Fbm(along * 0.05f, across * 0.3f, 2, seed + 3) - 0.5f;
                c = Rgb(196, 150, 72) * (0.3f + 0.85f * lit.diffuse + 0.1f * grain) +
                    Rgb(255, 240, 190) * (0.8f * lit.specular);
                break;
            }
            case Zone::Shadow:
                c = Rgb(30, 20, 14) * (1.0f - 0.3f * (t - 0.93f) / 0.07f);
                break;
            }
            // The hairline of the mitre joint.
            if (sides[other] - t < 0.02f)
                c = c * 0.72f;
            canvas.At(x, y) = c;
        }
    });
    return canvas;
}

}  // namespace resgen
