// The resampler against worked examples and against its definition
// evaluated in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/Image.h"
#include "platform/Resample.h"

namespace {

// The filter written out again from its definition, in double precision,
// one sample at a time, without the resampler's taps: along a side that
// shrinks, the average of the source over the output pixel's span
// [i s, (i + 1) s), s = size / new size; along a side that grows, the
// Catmull-Rom cubic around the output pixel's centre, (i + 0.5) s - 0.5 in
// source pixels, with the edge pixels repeated beyond the edges; a side that
// keeps its size is left as it is.
double CatmullRom(double d)
{
    d = std::abs(d);
    if (d < 1)
        return 1.5 * d * d * d - 2.5 * d * d + 1;
    if (d < 2)
        return -0.5 * d * d * d + 2.5 * d * d - 4 * d + 2;
    return 0;
}

template <typename At>
double Sample(At at, int size, int newSize, int i)
{
    if (size == newSize)
        return at(i);
    const double s = static_cast<double>(size) / newSize;
    double sum = 0;
    if (newSize < size) {
        const double lo = i * s;
        const double hi = (i + 1) * s;
        for (int j = static_cast<int>(std::floor(lo)); j < hi && j < size; ++j)
            sum += (std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j))) * at(j);
        return sum / s;
    }
    const double u = (i + 0.5) * s - 0.5;
    const int j0 = static_cast<int>(std::floor(u));
    for (int j = j0 - 1; j <= j0 + 2; ++j)
        sum += CatmullRom(u - j) * at(std::clamp(j, 0, size - 1));
    return sum;
}

// Down the columns first, then along the rows, with nothing rounded in
// between; rounded half up and clamped at the end.
std::vector<std::uint8_t> Reference(const std::vector<std::uint8_t>& src, int w, int h, int nw, int nh)
{
    std::vector<double> mid(static_cast<std::size_t>(w) * nh * 3);
    for (int y = 0; y < nh; ++y)
        for (int i = 0; i < w * 3; ++i)
            mid[static_cast<std::size_t>(y) * w * 3 + i] =
                Sample([&](int sy) { return static_cast<double>(src[static_cast<std::size_t>(sy) * w * 3 + i]); }, h, nh, y);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(nw) * nh * 3);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x)
            for (int c = 0; c < 3; ++c) {
                const double v = std::floor(
                    Sample([&](int sx) { return mid[(static_cast<std::size_t>(y) * w + sx) * 3 + c]; }, w, nw, x) +
                    0.5);
                out[(static_cast<std::size_t>(y) * nw + x) * 3 + c] =
                    static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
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

// Small pictures of grey pixels resampled by hand. Growing 2 -> 4, the
// outputs sit at -0.25, 0.25, 0.75 and 1.25 in source pixels; the cubic's
// weights at distances 0.25, 0.75, 1.25 and 1.75 are 0.8671875, 0.2265625,
// -0.0703125 and -0.0234375, so [0, 100] gives 100 x (-0.0703125) -> 0,
// 100 x (0.2265625 - 0.0234375) = 20.3, 100 x (0.8671875 - 0.0703125) = 79.7
// and 100 x (1 + 0.0703125) = 107.0.
TEST(Resample, WorkedExamples)
{
    const struct {
        int w, h, nw, nh;
        std::vector<std::uint8_t> grey, expected;  // rows in order, as stored
    } cases[] = {
        {4, 1, 2, 1, {10, 20, 200, 100}, {15, 150}},  // halving averages pairs
        {3, 1, 2, 1, {0, 90, 180}, {30, 150}},        // (0 + 45) / 1.5, (45 + 180) / 1.5
        {1, 3, 1, 2, {0, 90, 180}, {30, 150}},        // the same down a column
        {2, 2, 1, 1, {0, 100, 200, 60}, {90}},
        {2, 1, 4, 1, {0, 100}, {0, 20, 80, 107}},     // overshoot past the edge pixel, cut at 0
        {1, 2, 1, 4, {0, 100}, {0, 20, 80, 107}},
        {3, 2, 3, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> src;
        for (std::uint8_t v : c.grey)
            src.insert(src.end(), {v, v, v});
        std::vector<std::uint8_t> out(c.expected.size() * 3);
        ASSERT_TRUE(resample::ResampleRgb(src.data(), c.w, c.h, c.w * 3, out.data(), c.nw, c.nh));
        std::vector<std::uint8_t> expected;
        for (std::uint8_t v : c.expected)
            expected.insert(expected.end(), {v, v, v});
        EXPECT_EQ(out, expected) << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh;
        EXPECT_EQ(Reference(src, c.w, c.h, c.nw, c.nh), expected) << "reference " << c.w << "x" << c.h;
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

TEST(Resample, VerticalRowEqualsThePlainSums)
{
    // Shrinking and growing axes, many taps, and widths that leave a tail
    // beside whole vector blocks.
    const struct {
        std::int32_t source, target;
    } axes[] = {{788, 352}, {1576, 352}, {352, 352}, {200, 352}, {5, 3}, {4000, 40}, {9000, 40}};
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const std::size_t values : {std::size_t{1}, std::size_t{47}, std::size_t{4800}}) {
        for (const auto& a : axes) {
            std::vector<std::uint8_t> picture(static_cast<std::size_t>(a.source) * values);
            // Extremes first, then anything.
            for (std::size_t k = 0; k < picture.size(); ++k)
                picture[k] = static_cast<std::uint8_t>(k % 97 == 0 ? 255 : k % 89 == 0 ? 0 : byte(random));
            const auto rowAt = [&picture, values](std::int32_t y) { return picture.data() + static_cast<std::size_t>(y) * values; };
            const resample::Axis axis = resample::Axis::Make(a.source, a.target);
            std::vector<resample::Intermediate> got(values), expected(values);
            for (std::int32_t i = 0; i < a.target; ++i) {
                resample::VerticalRow(axis, i, rowAt, values, got.data());
                const std::int32_t first = axis.first[static_cast<std::size_t>(i)];
                resample::SumRows([&rowAt, first](std::int32_t t) { return rowAt(first + t); },
                                  axis.weights.data() + axis.offset[static_cast<std::size_t>(i)],
                                  axis.count[static_cast<std::size_t>(i)], values, expected.data());
                ASSERT_EQ(got, expected) << a.source << " -> " << a.target << ", row " << i << ", " << values << " values";
            }
        }
    }
}

}  // namespace
