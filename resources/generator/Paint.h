#pragma once
// Small painting kit of the resource generator: a float canvas, colour
// arithmetic, deterministic noise and a row-parallel loop. Everything here is
// a pure function of its arguments, so every run paints the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

class Image;

namespace resgen {

struct Color {
    float r = 0, g = 0, b = 0;
};

inline Color operator+(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Color operator-(Color a, Color b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Color operator*(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Color operator*(Color a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline Color operator*(float s, Color a) { return a * s; }
inline Color& operator+=(Color& a, Color b) { return a = a + b; }

inline float Clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
inline float Mix(float a, float b, float t) { return a + (b - a) * t; }
inline Color Mix(Color a, Color b, float t) { return a + (b - a) * t; }
inline float SmoothStep(float e0, float e1, float x)
{
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
// A colour from 0..255 components.
inline Color Rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

// Hash of lattice coordinates to [0, 1).
float Hash(std::int32_t x, std::int32_t y, std::uint32_t seed);
// Smooth value noise in [0, 1); lattice spacing 1.
float ValueNoise(float x, float y, std::uint32_t seed);
// Sum of `octaves` noise layers, each twice the frequency and half the
// amplitude of the one before; result in [0, 1).
float Fbm(float x, float y, int octaves, std::uint32_t seed);

// Float canvas, rows from the top as displayed.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height), pixels_(std::size_t(width) * height) {}
    int Width() const { return width_; }
    int Height() const { return height_; }
    Color& At(int x, int y) { return pixels_[std::size_t(y) * width_ + x]; }
    const Color& At(int x, int y) const { return pixels_[std::size_t(y) * width_ + x]; }
    // Pixels outside the canvas repeat the nearest edge pixel.
    Color Clamped(int x, int y) const
    {
        return At(std::clamp(x, 0, width_ - 1), std::clamp(y, 0, height_ - 1));
    }
    // Covers the pixel with `c` by the given amount (0..1).
    void Blend(int x, int y, Color c, float coverage)
    {
        if (x >= 0 && y >= 0 && x < width_ && y < height_ && coverage > 0)
            At(x, y) = Mix(At(x, y), c, Clamp01(coverage));
    }
    // The canvas as a 24-bit image of the kit (rows from the bottom).
    Image ToImage() const;

private:
    int width_;
    int height_;
    std::vector<Color> pixels_;
};

// Runs body(row) for every row in [0, rows) on a few threads. Rows are
// independent, so the result does not depend on the scheduling. The first
// exception a body throws is thrown again here, after every thread ended.
void ParallelRows(int rows, const std::function<void(int)>& body);

}  // namespace resgen
