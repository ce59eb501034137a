// The resampler against its definition evaluated in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/Image.h"
#include "platform/Resample.h"

namespace {

// Vertical pass, then horizontal pass, with the exact weights and no
// rounding in between; rounded half up and clamped at the end.
std::vector<std::uint8_t> Reference(const std::vector<std::uint8_t>& src, int w, int h, int nw, int nh)
{
    std::vector<double> mid(static_cast<std::size_t>(w) * nh * 3);
    for (int y = 0; y < nh; ++y)
        for (const auto& [sy, wt] : resample::ExactTaps(h, nh, y))
            for (int i = 0; i < w * 3; ++i)
                mid[static_cast<std::size_t>(y) * w * 3 + i] += wt * src[static_cast<std::size_t>(sy) * w * 3 + i];
    std::vector<std::uint8_t> out(static_cast<std::size_t>(nw) * nh * 3);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (const auto& [sx, wt] : resample::ExactTaps(w, nw, x))
                    v += wt * mid[(static_cast<std::size_t>(y) * w + sx) * 3 + c];
                v = std::floor(v + 0.5);
                out[(static_cast<std::size_t>(y) * nw + x) * 3 + c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return out;
}

TEST(Resample, WithinOneLevelOfTheExactFilterAndFlatStaysFlat)
{
    struct Size {
        int w, h, nw, nh;
    };
    const Size sizes[] = {
        {40, 30, 16, 12},   // shrink
        {1600, 8, 720, 4},  // the stored views' ratio across
        {13, 9, 45, 61},    // grow
        {50, 9, 13, 27},    // shrink across, grow down
        {9, 50, 27, 13},    // grow across, shrink down
        {1, 1, 8, 8},       // one pixel grows
        {9, 1, 1, 5},
        {17, 13, 1, 1},     // everything to one pixel
        {300, 2, 1, 1},
        {7, 7, 7, 7},       // unchanged
        {16, 16, 15, 17},   // almost unchanged
    };
    std::mt19937 random(7);
    for (const Size& s : sizes) {
        // Noise with hard black and white edges, where the bicubic lobes
        // overshoot most.
        std::vector<std::uint8_t> src(static_cast<std::size_t>(s.w) * s.h * 3);
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = (i / 3) % 5 == 0 ? static_cast<std::uint8_t>((i / 3) % 2 ? 255 : 0)
                                      : static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> out(static_cast<std::size_t>(s.nw) * s.nh * 3);
        ASSERT_TRUE(resample::ResampleRgb(src.data(), s.w, s.h, s.w * 3, out.data(), s.nw, s.nh));
        const auto ref = Reference(src, s.w, s.h, s.nw, s.nh);
        int worst = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::abs(int{out[i]} - int{ref[i]}));
        EXPECT_LE(worst, 1) << s.w << "x" << s.h << " -> " << s.nw << "x" << s.nh;

        std::vector<std::uint8_t> flat(src.size(), 77);
        ASSERT_TRUE(resample::ResampleRgb(flat.data(), s.w, s.h, s.w * 3, out.data(), s.nw, s.nh));
        for (std::uint8_t v : out)
            ASSERT_EQ(v, 77) << s.w << "x" << s.h << " -> " << s.nw << "x" << s.nh;
    }
}

TEST(Resample, AreaAverageAndBicubicWorkedValues)
{
    // Halving averages pairs; 3 -> 2 splits the middle pixel.
    const auto half = resample::ExactTaps(4, 2, 1);
    ASSERT_EQ(half.size(), 2u);
    EXPECT_EQ(half[0].first, 2);
    EXPECT_DOUBLE_EQ(half[0].second, 0.5);
    const auto third = resample::ExactTaps(3, 2, 0);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_DOUBLE_EQ(third[0].second, 2.0 / 3);
    EXPECT_DOUBLE_EQ(third[1].second, 1.0 / 3);
    // Doubling: output 0 sits at -0.25, its taps beyond the edge repeat pixel 0.
    const auto grow = resample::ExactTaps(4, 8, 0);
    ASSERT_EQ(grow.size(), 2u);
    EXPECT_EQ(grow[0].first, 0);
    double sum = 0;
    for (const auto& t : grow)
        sum += t.second;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // The fixed-point axis drops taps whose weight is 0: an unchanged side
    // has one tap per pixel, so its support is the pixel itself.
    const auto same = resample::Axis::Make(5, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(same.first[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(same.count[static_cast<std::size_t>(i)], 1);
    }
}

}  // namespace
