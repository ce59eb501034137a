#include "resources/generator/Artwork.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "resources/generator/HologramScene.h"
#include "resources/generator/StrokeFont.h"

namespace resgen {
namespace {

// A rainbow as a hologram's diffraction shows it, for h in [0, 1).
Color Spectrum(float h)
{
    h -= std::floor(h);
    auto channel = [h](float centre) {
        float d = std::fabs(h - centre);
        d = std::min(d, 1.0f - d);
        return Clamp01(1.5f - 6.0f * d);
    };
    return {channel(0.0f), channel(1.0f / 3), channel(2.0f / 3)};
}

// Draws text with a soft shadow, a coloured glow and a pale iridescent fill.
void DrawTitle(Canvas& canvas, const std::vector<Segment>& strokes, float pen, Color glow, float glowRadius)
{
    const float half = pen / 2;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float shadow = DistanceToSegments(strokes, px - 1.5f, py - 2.0f);
            const float d = DistanceToSegments(strokes, px, py);
            if (shadow > half + glowRadius * 3 && d > half + glowRadius * 3)
                continue;
            Color& c = canvas.At(x, y);
            c = c * (1.0f - 0.45f * Clamp01(half + 2.5f - shadow));
            c += glow * (0.55f * std::exp(-std::max(0.0f, d - half) / glowRadius));
            const Color fill = Mix(Rgb(255, 255, 255), Spectrum(px / 260.0f + py / 400.0f), 0.18f);
            canvas.Blend(x, y, fill, half - d + 0.5f);
        }
}

}  // namespace

Canvas PaintSplash()
{
    Canvas canvas = RenderHologramView(kSplashWidth, kSplashHeight, 0.35f);
    // A hologram-like sheen: faint diagonal interference fringes in rainbow
    // colours, stronger towards the top where the title sits.
    for (int y = 0; y < kSplashHeight; ++y)
        for (int x = 0; x < kSplashWidth; ++x) {
            const float fy = static_cast<float>(y) / kSplashHeight;
            const float band = 0.5f + 0.5f * std::sin((x * 0.9f + y * 1.7f) * 0.045f);
            const Color sheen = Spectrum(x / 700.0f - y / 300.0f + 0.55f);
            Color& c = canvas.At(x, y);
            const float veil = (1.0f - fy) * 0.55f;
            c = Mix(c, c * 0.35f, veil * 0.9f) + sheen * (0.10f * band * (1.0f - fy * 0.6f));
        }
    float width = 0;
    const float capHeight = 58, left = 30, baseline = 92;
    const auto title = LayOutText("Marnox", left, baseline, capHeight, width);
    DrawTitle(canvas, title, 9.0f, Rgb(90, 200, 255), 6.0f);
    float subWidth = 0;
    const auto subtitle = LayOutText("Viewer v2.1", left + 4, baseline + 36, 19, subWidth);
    DrawTitle(canvas, subtitle, 3.2f, Rgb(255, 150, 220), 3.0f);
    // A fine light border, as printed holograms carry on their mount.
    auto edge = [&](int x, int y) { canvas.At(x, y) = Mix(canvas.At(x, y), Rgb(200, 200, 220), 0.6f); };
    for (int x = 0; x < kSplashWidth; ++x) {
        edge(x, 0);
        edge(x, kSplashHeight - 1);
    }
    for (int y = 1; y < kSplashHeight - 1; ++y) {
        edge(0, y);
        edge(kSplashWidth - 1, y);
    }
    return canvas;
}

namespace {

float RoundedBox(float px, float py, float cx, float cy, float halfW, float halfH, float radius)
{
    const float qx = std::fabs(px - cx) - halfW + radius, qy = std::fabs(py - cy) - halfH + radius;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// The icon in unit coordinates (0..1, y down): a gilded picture frame on a
// deep blue tile, a rainbow hologram inside, and a red ball coming out of
// the picture over the frame's lower right corner.
Color IconColor(float u, float v, float pixel, float& alpha)
{
    const float tile = RoundedBox(u, v, 0.5f, 0.5f, 0.5f, 0.5f, 0.2f);
    alpha = Clamp01(0.5f - tile / pixel);
    Color c = Mix(Rgb(22, 34, 84), Rgb(40, 18, 70), v);
    const float border = std::max(0.075f, 1.4f * pixel);
    const float outer = RoundedBox(u, v, 0.47f, 0.46f, 0.35f, 0.32f, 0.02f);
    const float inner = outer + border;
    // Inside the frame: the hologram, a rainbow wash over dark blue.
    if (inner < 0) {
        // Cool colours only, so that the red ball stands out.
        const Color wash = Spectrum(0.42f + 0.3f * (u * 0.6f + v * 0.4f));
        c = Mix(Rgb(10, 14, 44), wash, 0.35f + 0.45f * (1 - v));
    }
    const float frameCover = Clamp01(0.5f - outer / pixel) * Clamp01(0.5f + inner / pixel);
    const float lightSide = (u < 0.47f && v < 0.46f) ? 1.0f : 0.82f;
    c = Mix(c, Rgb(236, 186, 84) * lightSide, frameCover);
    // The ball, with a shadow on the frame and a highlight.
    const float bx = 0.7f, by = 0.68f, radius = 0.2f;
    const float shadow = std::hypot(u - bx + 0.04f, v - by + 0.06f) - radius;
    c = c * (1.0f - 0.35f * Clamp01(0.5f - shadow / (pixel * 2.5f)));
    const float d = std::hypot(u - bx, v - by);
    if (d < radius + pixel) {
        const float nx = (u - bx) / radius, ny = (v - by) / radius;
        const float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
        const float lambert = Clamp01(-0.5f * nx - 0.6f * ny + 0.62f * nz);
        Color ball = Rgb(214, 28, 22) * (0.25f + 0.9f * lambert);
        const float specular = std::pow(Clamp01(-0.35f * nx - 0.45f * ny + 0.82f * nz), 30.0f);
        ball += Rgb(255, 255, 255) * specular;
        c = Mix(c, ball, Clamp01(0.5f - (d - radius) / pixel));
    }
    return c;
}

}  // namespace

namespace {

// Paints a shape given in unit coordinates at `size` x `size` pixels, with
// 4 x 4 samples a pixel; `color(u, v, pixel, alpha)` gives a sample's colour
// and coverage.
template <typename ColorAt>
std::vector<std::uint8_t> PaintSquare(int size, ColorAt color)
{
    constexpr int kSamples = 4;
    std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4);
    const float pixel = 1.0f / static_cast<float>(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Color sum;
            float alphaSum = 0;
            for (int j = 0; j < kSamples; ++j)
                for (int i = 0; i < kSamples; ++i) {
                    const float u = (x + (i + 0.5f) / kSamples) * pixel, v = (y + (j + 0.5f) / kSamples) * pixel;
                    float alpha = 0;
                    const Color c = color(u, v, pixel, alpha);
                    sum += c * alpha;
                    alphaSum += alpha;
                }
            // Colours are averaged by coverage, so a rounded edge keeps
            // the shape's colour and only its opacity fades.
            const Color c = alphaSum > 0 ? sum * (1.0f / alphaSum) : Color{};
            std::uint8_t* p = rgba.data() + (std::size_t(y) * size + x) * 4;
            p[0] = static_cast<std::uint8_t>(std::lround(Clamp01(c.r) * 255));
            p[1] = static_cast<std::uint8_t>(std::lround(Clamp01(c.g) * 255));
            p[2] = static_cast<std::uint8_t>(std::lround(Clamp01(c.b) * 255));
            p[3] = static_cast<std::uint8_t>(std::lround(alphaSum / (kSamples * kSamples) * 255));
        }
    return rgba;
}

// The preview file's icon in unit coordinates: a sheet of paper with a
// folded corner, and on it a small gilded frame holding a rainbow hologram,
// the program's icon in miniature.
Color FileIconColor(float u, float v, float pixel, float& alpha)
{
    constexpr float left = 0.16f, right = 0.84f, top = 0.04f, bottom = 0.96f, fold = 0.2f;
    const float sheet = RoundedBox(u, v, 0.5f, 0.5f, (right - left) / 2, (bottom - top) / 2, 0.03f);
    // The corner cut off by the fold: beyond the line x - y = right - fold - top.
    const float cut = ((u - v) - (right - fold - top)) / std::sqrt(2.0f);
    alpha = Clamp01(0.5f - std::max(sheet, cut) / pixel);
    // Paper, a little darker towards the bottom, with a grey outline.
    Color c = Mix(Rgb(250, 250, 252), Rgb(226, 228, 234), v);
    const float line = std::max(0.02f, 1.0f * pixel);
    c = Mix(c, Rgb(120, 124, 136), Clamp01(0.5f + (std::max(sheet, cut) + line) / pixel));
    // The folded-over corner: a triangle below the cut, shaded.
    // The folded-over corner: the triangle left of and below the cut.
    const float fromLeft = u - (right - fold), fromBottom = top + fold - v;
    if (fromLeft > 0 && fromBottom > 0 && cut < 0) {
        const float edge = std::min(fromLeft, fromBottom);
        c = Mix(Rgb(206, 210, 220), Rgb(120, 124, 136), Clamp01(0.5f + (line - edge) / pixel));
    }
    // The frame and the hologram in it.
    const float border = std::max(0.055f, 1.2f * pixel);
    const float outer = RoundedBox(u, v, 0.5f, 0.6f, 0.25f, 0.2f, 0.015f);
    const float inner = outer + border;
    if (inner < 0) {
        const Color wash = Spectrum(0.42f + 0.5f * ((u - 0.25f) * 0.6f + (v - 0.4f) * 0.4f) / 0.5f);
        c = Mix(Rgb(10, 14, 44), wash, 0.35f + 0.45f * (1 - (v - 0.4f) / 0.4f));
        // A small red ball in the picture, as on the program's icon.
        const float d = std::hypot(u - 0.6f, v - 0.64f) - 0.08f;
        c = Mix(c, Rgb(214, 28, 22), Clamp01(0.5f - d / pixel));
    }
    const float frameCover = Clamp01(0.5f - outer / pixel) * Clamp01(0.5f + inner / pixel);
    const float lightSide = (u < 0.5f && v < 0.6f) ? 1.0f : 0.82f;
    c = Mix(c, Rgb(236, 186, 84) * lightSide, frameCover);
    return c;
}

}  // namespace

std::vector<std::uint8_t> PaintIcon(int size) { return PaintSquare(size, IconColor); }

std::vector<std::uint8_t> PaintFileIcon(int size) { return PaintSquare(size, FileIconColor); }

namespace {

std::string SvgColor(Color c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(Clamp01(c.r) * 255)),
                  static_cast<int>(std::lround(Clamp01(c.g) * 255)), static_cast<int>(std::lround(Clamp01(c.b) * 255)));
    return text;
}

std::string Number(float x)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", static_cast<double>(x));
    return text;
}

}  // namespace

std::string IconSvg()
{
    // The same drawing as IconColor at 256 units: the tile, the frame with
    // its lit upper left, the hologram's wash sampled along its diagonal,
    // the ball's shadow, the ball with its highlight.
    constexpr float s = 256;
    auto at = [](float x) { return Number(x * s); };
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
        "      <stop offset=\"0\" stop-color=\"" + SvgColor(Rgb(22, 34, 84)) + "\"/>\n"
        "      <stop offset=\"1\" stop-color=\"" + SvgColor(Rgb(40, 18, 70)) + "\"/>\n"
        "    </linearGradient>\n"
        "    <linearGradient id=\"wash\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">\n";
    constexpr float x0 = 0.12f + 0.075f, y0 = 0.14f + 0.075f, x1 = 0.82f - 0.075f, y1 = 0.78f - 0.075f;
    for (int i = 0; i <= 8; ++i) {
        const float t = i / 8.0f, u = Mix(x0, x1, t), v = Mix(y0, y1, t);
        const Color wash = Mix(Rgb(10, 14, 44), Spectrum(0.42f + 0.3f * (u * 0.6f + v * 0.4f)), 0.35f + 0.45f * (1 - v));
        svg += "      <stop offset=\"" + Number(t) + "\" stop-color=\"" + SvgColor(wash) + "\"/>\n";
    }
    svg +=
        "    </linearGradient>\n"
        "    <radialGradient id=\"ball\" cx=\"" + at(0.7f) + "\" cy=\"" + at(0.68f) + "\" r=\"" + at(0.2f) +
        "\" fx=\"" + at(0.63f) + "\" fy=\"" + at(0.59f) + "\" gradientUnits=\"userSpaceOnUse\">\n"
        "      <stop offset=\"0\" stop-color=\"#ffffff\"/>\n"
        "      <stop offset=\"0.3\" stop-color=\"" + SvgColor(Rgb(214, 28, 22) * 1.1f) + "\"/>\n"
        "      <stop offset=\"1\" stop-color=\"" + SvgColor(Rgb(214, 28, 22) * 0.3f) + "\"/>\n"
        "    </radialGradient>\n"
        "    <clipPath id=\"lit\"><rect x=\"0\" y=\"0\" width=\"" + at(0.47f) + "\" height=\"" + at(0.46f) +
        "\"/></clipPath>\n"
        "  </defs>\n"
        "  <rect width=\"256\" height=\"256\" rx=\"" + at(0.2f) + "\" fill=\"url(#tile)\"/>\n";
    const std::string frame = "x=\"" + at(0.12f) + "\" y=\"" + at(0.14f) + "\" width=\"" + at(0.7f) +
                              "\" height=\"" + at(0.64f) + "\" rx=\"" + at(0.02f) + "\"";
    svg += "  <rect " + frame + " fill=\"" + SvgColor(Rgb(236, 186, 84) * 0.82f) + "\"/>\n";
    svg += "  <rect " + frame + " fill=\"" + SvgColor(Rgb(236, 186, 84)) + "\" clip-path=\"url(#lit)\"/>\n";
    svg += "  <rect x=\"" + at(x0) + "\" y=\"" + at(y0) + "\" width=\"" + at(x1 - x0) + "\" height=\"" +
           at(y1 - y0) + "\" fill=\"url(#wash)\"/>\n";
    svg += "  <circle cx=\"" + at(0.66f) + "\" cy=\"" + at(0.62f) + "\" r=\"" + at(0.2f) +
           "\" fill=\"#000000\" fill-opacity=\"0.35\"/>\n";
    svg += "  <circle cx=\"" + at(0.7f) + "\" cy=\"" + at(0.68f) + "\" r=\"" + at(0.2f) + "\" fill=\"url(#ball)\"/>\n";
    svg += "</svg>\n";
    return svg;
}

}  // namespace resgen
