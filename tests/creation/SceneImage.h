#pragma once
// The images the direct engine's tests make their sets of.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Image.h"

namespace testsupport {

// Image n of a set: a smooth scene that moves with n, with sharp edges, so
// that columns of neighbouring images differ and blocks have real work.
inline Image SceneImage(int n, std::uint32_t w, std::uint32_t h)
{
    Image img;
    EXPECT_TRUE(img.Create(w, h));
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* p = img.Row(y);
        for (std::uint32_t x = 0; x < w; ++x, p += 3) {
            const std::uint32_t shifted = x + 3 * static_cast<std::uint32_t>(n);
            p[0] = static_cast<std::uint8_t>(shifted * 5 + y * 3);
            p[1] = static_cast<std::uint8_t>(((shifted / 6 + y / 5) % 2) * 180 + n);
            p[2] = static_cast<std::uint8_t>((x * y + 40 * n) & 0xFF);
        }
    }
    return img;
}

}  // namespace testsupport
