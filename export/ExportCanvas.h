#pragma once
// What the drawn exports (the proof sheet, the depth map) draw with: an
// image to fill, blend and copy into, and text in Liberation Sans through
// FreeType.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/ExportStatus.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace exportsupport {

struct Rgb {
    std::uint8_t r, g, b;
};

// An image drawn on, top row first, 3 bytes a pixel.
class Canvas {
public:
    Canvas(std::uint32_t width, std::uint32_t height) : width_(width), height_(height), rgb_(std::size_t{width} * height * 3, 255) {}

    void Fill(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, Rgb c)
    {
        for (std::int64_t row = std::max<std::int64_t>(y, 0); row < std::min<std::int64_t>(y + h, height_); ++row)
            for (std::int64_t col = std::max<std::int64_t>(x, 0); col < std::min<std::int64_t>(x + w, width_); ++col)
                Put(col, row, c);
    }
    void Frame(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t t, Rgb c)
    {
        Fill(x - t, y - t, w + 2 * t, t, c);
        Fill(x - t, y + h, w + 2 * t, t, c);
        Fill(x - t, y, t, h, c);
        Fill(x + w, y, t, h, c);
    }
    void Blit(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgb)
    {
        if (x >= width_ || y >= height_)
            return;
        const auto across = static_cast<std::size_t>(std::min<std::int64_t>(w, width_ - x));
        for (std::uint32_t row = 0; row < h && y + row < height_; ++row)
            std::copy_n(rgb.data() + std::size_t{row} * w * 3, across * 3,
                        rgb_.data() + (std::size_t{y + row} * static_cast<std::size_t>(width_) + x) * 3);
    }
    // Coverage 0..255 of colour c over what is there.
    void Blend(std::int64_t x, std::int64_t y, std::uint8_t coverage, Rgb c)
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage == 0)
            return;
        std::uint8_t* p = rgb_.data() + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 3;
        const auto mix = [coverage](std::uint8_t under, std::uint8_t over) {
            return static_cast<std::uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
        };
        p[0] = mix(p[0], c.r);
        p[1] = mix(p[1], c.g);
        p[2] = mix(p[2], c.b);
    }
    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    const std::vector<std::uint8_t>& Pixels() const { return rgb_; }

private:
    void Put(std::int64_t x, std::int64_t y, Rgb c)
    {
        std::uint8_t* p = rgb_.data() + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 3;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    std::int64_t width_, height_;
    std::vector<std::uint8_t> rgb_;
};

// The canvas as a PNG file's bytes.
ExportStatus CanvasPng(const Canvas& canvas, std::vector<std::uint8_t>& png);

struct LibraryDeleter {
    void operator()(FT_LibraryRec_* library) const;
};
struct FaceDeleter {
    void operator()(FT_FaceRec_* face) const;
};

class Writer {
public:
    // False when no font can be opened.
    bool Open();
    // Pixels the text takes across at `px`.
    std::int64_t Measure(const std::string& text, std::uint32_t px) { return Draw(nullptr, text, 0, 0, px, {}); }
    // Draws text with its baseline at y; returns the advance.
    std::int64_t Draw(Canvas* canvas, const std::string& text, std::int64_t x, std::int64_t y, std::uint32_t px, Rgb c);
    // The text as it fits in `room` pixels at `px`: whole, or cut after a
    // character and ended by an ellipsis.
    std::string Fitted(const std::string& text, std::uint32_t px, std::int64_t room);

private:
    std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library_;
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face_;
};

}  // namespace exportsupport
