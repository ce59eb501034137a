// The resampler against its definition evaluated in double precision.
#include <gtest/gtest.h>

#include <algorithm>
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

// A horizontal column in 32-bit lanes gives exactly the 64-bit sums'
// bytes: weights of real axes (shrinking, growing with negative lobes, many
// taps past the 32-bit limit), intermediates over the whole 16-bit range,
// black taps among them.
TEST(Resample, HorizontalColumnEqualsTheWideSums)
{
    const struct {
        std::int32_t source, target;
    } axes[] = {{1600, 720}, {3200, 720}, {37, 720}, {720, 720}, {65535, 720}, {5, 3}};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::uniform_int_distribution<int> small(-2000, 22000);
    // Beside the real axes, many small weights on the largest values: the
    // sum is in range, but its low parts need more than 32 bits.
    const std::vector<std::int32_t> smallWeights(40, 2047);
    const std::vector<resample::Intermediate> largest(8, 32767);
    const std::vector<const resample::Intermediate*> many(40, largest.data());
    std::uint8_t fromMany[8];
    std::vector<std::int32_t> manyScratch(16);
    resample::HorizontalColumn(many.data(), smallWeights.data(), 40, 8, fromMany, manyScratch.data());
    EXPECT_EQ(fromMany[7], resample::FinishSample(std::int64_t{40} * 2047 * 32767));
    for (const auto& a : axes) {
        const resample::Axis axis = resample::Axis::Make(a.source, a.target);
        for (std::int32_t i = 0; i < a.target; i += std::max(1, a.target / 40)) {
            const auto count = axis.count[static_cast<std::size_t>(i)];
            const std::int32_t* w = axis.weights.data() + axis.offset[static_cast<std::size_t>(i)];
            const std::size_t n = 99;
            std::vector<std::vector<resample::Intermediate>> data(static_cast<std::size_t>(count));
            std::vector<const resample::Intermediate*> columns;
            for (std::int32_t t = 0; t < count; ++t) {
                auto& c = data[static_cast<std::size_t>(t)];
                // Extremes in the first values, then what passes make, then anything.
                for (std::size_t k = 0; k < n; ++k)
                    c.push_back(static_cast<resample::Intermediate>(k < 2 ? (k == 0 ? 32767 : -32768)
                                                                            : (k < 60 ? small(random) : value(random))));
                columns.push_back(t % 5 == 3 ? nullptr : c.data());
            }
            std::vector<std::uint8_t> got(n);
            std::vector<std::int32_t> scratch(2 * n);
            resample::HorizontalColumn(columns.data(), w, count, n, got.data(), scratch.data());
            for (std::size_t k = 0; k < n; ++k) {
                std::int64_t sum = 0;
                for (std::int32_t t = 0; t < count; ++t)
                    if (columns[static_cast<std::size_t>(t)] != nullptr)
                        sum += std::int64_t{w[t]} * columns[static_cast<std::size_t>(t)][k];
                ASSERT_EQ(got[k], resample::FinishSample(sum)) << a.source << " -> " << a.target << ", output " << i
                                                               << ", value " << k;
            }
        }
    }
}

}  // namespace
