/*
 * Turns text into pen strokes and measures how far a point lies from them. GlyphFor builds each
 * character's polylines in units of the cap height, LayOutText scales them to pixels, flips y and
 * cuts them into segments, and DistanceToSegments takes that list for any point. No state is kept
 * between calls.
 */
#include "resources/generator/StrokeFont.h"

#include <cmath>
#include <limits>

namespace resgen {
namespace {

using Polyline = std::vector<std::pair<float, float>>;

struct Glyph {
    float advance = 0.6f;
    std::vector<Polyline> strokes;
};

// Points of a circular arc, angles in degrees, counter-clockwise positive.
Polyline Arc(float cx, float cy, float r, float from, float to)
{
    Polyline p;
    // One step per 6 degrees, at least four: a full circle gets 60 steps and 61 points. The sign
    // of to - from survives below, so from 180 to 0 runs clockwise over the top.
    const int steps = std::max(4, static_cast<int>(std::fabs(to - from) / 6.0f));
    for (int i = 0; i <= steps; ++i) {
        const float a = (from + (to - from) * static_cast<float>(i) / static_cast<float>(steps)) * 3.14159265f / 180;
        p.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return p;
}

Polyline Append(Polyline a, const Polyline& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Glyph shapes: baseline at y = 0, cap height 1, x-height 0.68, y up.
Glyph GlyphFor(char c)
{
    constexpr float xh = 0.68f;
    switch (c) {
    case 'M':
        return {1.0f, {{{0, 0}, {0, 1}, {0.41f, 0.28f}, {0.82f, 1}, {0.82f, 0}}}};
    case 'V':
        return {0.86f, {{{0, 1}, {0.37f, 0}, {0.74f, 1}}}};
    case 'a':
        return {0.84f, {Arc(0.34f, 0.34f, 0.34f, 0, 360), {{0.68f, 0}, {0.68f, xh}}}};
    case 'e':
        // The bar ends at (0.67, 0.34), exactly where the arc starts at 0 degrees, so both form
        // one stroke; stopping at 315 leaves the gap at the lower right.
        return {0.84f, {Append({{0.02f, 0.34f}, {0.67f, 0.34f}}, Arc(0.34f, 0.34f, 0.33f, 0, 315))}};
    case 'i':
        // Two equal points make a zero-length segment, which the round pen shows as a dot.
        return {0.3f, {{{0.04f, 0}, {0.04f, xh}}, {{0.04f, 0.93f}, {0.04f, 0.93f}}}};
    case 'n':
        return {0.78f, {{{0, 0}, {0, xh}}, Append(Arc(0.3f, 0.38f, 0.3f, 180, 0), {{0.6f, 0}})}};
    case 'o':
        return {0.84f, {Arc(0.34f, 0.34f, 0.34f, 0, 360)}};
    case 'r':
        return {0.5f, {{{0, 0}, {0, xh}}, Arc(0.34f, 0.34f, 0.34f, 180, 75)}};
    case 'v':
        return {0.76f, {{{0, xh}, {0.32f, 0}, {0.64f, xh}}}};
    case 'w':
        return {1.04f, {{{0, xh}, {0.2f, 0}, {0.45f, 0.56f}, {0.7f, 0}, {0.9f, xh}}}};
    case 'x':
        return {0.74f, {{{0, 0}, {0.6f, xh}}, {{0, xh}, {0.6f, 0}}}};
    case '1':
        return {0.6f, {{{0.08f, 0.8f}, {0.32f, 1}, {0.32f, 0}}}};
    case '2':
        return {0.82f, {Append(Arc(0.3f, 0.7f, 0.29f, 160, -35), {{0, 0}, {0.62f, 0}})}};
    case '.':
        return {0.36f, {{{0.1f, 0}, {0.1f, 0}}}};
    default:
        return {0.42f, {}};
    }
}

}  // namespace

std::vector<Segment> LayOutText(std::string_view text, float x, float baseline, float capHeight, float& advance)
{
    std::vector<Segment> segments;
    float pen = 0;
    for (char c : text) {
        const Glyph g = GlyphFor(c);
        for (const Polyline& line : g.strokes) {
            for (std::size_t i = 0; i < line.size(); ++i) {
                const auto& a = line[i];
                const auto& b = line[i + 1 < line.size() ? i + 1 : i];
                // The last point starts no segment, except in a one-point line, where it is paired
                // with itself as a dot.
                if (i + 1 == line.size() && line.size() > 1)
                    break;
                segments.push_back({x + (pen + a.first) * capHeight, baseline - a.second * capHeight,
                                    x + (pen + b.first) * capHeight, baseline - b.second * capHeight});
            }
        }
        pen += g.advance + 0.04f;  // a little tracking suits the round pen
    }
    // Includes the tracking after the last character: "Ma" at cap height 50 gives (1.04 + 0.88) *
    // 50 = 96.
    advance = pen * capHeight;
    return segments;
}

float DistanceToSegments(const std::vector<Segment>& segments, float px, float py)
{
    // Squared distances are compared, with one root at the end. With no segments the result stays
    // huge, so every point counts as far away.
    float best = std::numeric_limits<float>::max();
    for (const Segment& s : segments) {
        const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
        const float len2 = dx * dx + dy * dy;
        // The projection onto the line, held to 0..1 below so that the ends are round; a dot has
        // len2 of 0 and takes t = 0 instead of dividing by zero.
        float t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0.0f;
        t = Clamp01(t);
        const float ex = s.x0 + t * dx - px, ey = s.y0 + t * dy - py;
        best = std::min(best, ex * ex + ey * ey);
    }
    return std::sqrt(best);
}

}  // namespace resgen
