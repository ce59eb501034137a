#pragma once
// Image sets whose motion is known: a textured background and a textured
// square in front of it, each moving a whole or fractional number of
// pixels from one image to the next (positive: to the right).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Image.h"

namespace testsupport {

// A smooth random texture, continuous in x so that a fractional motion is
// drawn exactly: value noise on a grid of 3 px cells, cosine-blended.
inline double Texture(double x, double y, std::uint32_t seed)
{
    const auto cell = [seed](std::int64_t i, std::int64_t j) {
        std::uint64_t h = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull ^
                          static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^ (std::uint64_t{seed} << 32);
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<double>(h & 0xFF);
    };
    const double u = x / 3.0, v = y / 3.0;
    const auto i = static_cast<std::int64_t>(std::floor(u));
    const auto j = static_cast<std::int64_t>(std::floor(v));
    const double fu = (1.0 - std::cos((u - static_cast<double>(i)) * 3.14159265358979)) / 2.0;
    const double fv = (1.0 - std::cos((v - static_cast<double>(j)) * 3.14159265358979)) / 2.0;
    const double top = cell(i, j) * (1 - fu) + cell(i + 1, j) * fu;
    const double bottom = cell(i, j + 1) * (1 - fu) + cell(i + 1, j + 1) * fu;
    return top * (1 - fv) + bottom * fv;
}

struct MotionScene {
    std::uint32_t width = 240;
    std::uint32_t height = 140;
    double background = 0.0;  // px per image
    double square = 0.0;
    bool flat = false;        // a flat grey picture instead
};

// Image n (from 0) of the scene; `offset` moves both by that many images'
// motion more (a video whose frames do not move evenly).
inline Image MotionImage(const MotionScene& scene, double steps)
{
    Image img;
    if (!img.Create(scene.width, scene.height))
        return img;
    const double bx = scene.background * steps, sx = scene.square * steps;
    for (std::uint32_t y = 0; y < scene.height; ++y) {
        std::uint8_t* p = img.Row(y);
        for (std::uint32_t x = 0; x < scene.width; ++x, p += 3) {
            const bool inSquare = x >= scene.width * 3 / 10 && x < scene.width * 6 / 10 && y >= scene.height / 4 &&
                                  y < scene.height * 3 / 4;
            double v = 128.0;
            if (!scene.flat)
                v = inSquare ? Texture(x - sx, y, 7) : Texture(x - bx, y, 3);
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::lround(v));
        }
    }
    return img;
}

// `count` images view01.png ... into `folder` (ending in '/').
inline bool WriteMotionSet(const std::string& folder, const MotionScene& scene, int count)
{
    for (int n = 0; n < count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "view%02d.png", n + 1);
        if (!MotionImage(scene, n).Save(folder + name, ImageFormat::PNG))
            return false;
    }
    return true;
}

}  // namespace testsupport
