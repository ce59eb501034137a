#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ResampleFixed.h"

// The kit's resample as one separable filter: area average along a side that
// shrinks, Catmull-Rom bicubic along a side that grows, identity along a side
// that keeps its size; pixels beyond an edge repeat the edge.
//
// It is always computed the same way, so that every caller gets the same
// bytes: a vertical pass first, from 8-bit pixels to a 16-bit fixed-point
// intermediate (kIntermediateBits fraction bits, not clamped), then a
// horizontal pass from the intermediate to 8-bit pixels (rounded half up,
// clamped). Each pass works on one column (vertical) or one row (horizontal)
// alone, so a picture assembled from columns of several images and then
// passed vertically equals the same assembly of the images' vertical passes.
namespace resample {

// The Catmull-Rom weights of the four source pixels around a position t
// (0 <= t < 1) past the second of them.
inline void CatmullRomWeights(double t, double w[4])
{
    w[0] = (-t * t * t + 2 * t * t - t) / 2;
    w[1] = (3 * t * t * t - 5 * t * t + 2) / 2;
    w[2] = (-3 * t * t * t + 4 * t * t + t) / 2;
    w[3] = (t * t * t - t * t) / 2;
}

// The taps of one output index along one axis, as exact real weights: source
// index (edges already repeated, so 0 <= index < sourceSize, increasing) and
// weight. Weights sum to 1. The double-precision definition of the filter.
std::vector<std::pair<std::int32_t, double>> ExactTaps(std::int32_t sourceSize, std::int32_t targetSize,
                                                       std::int32_t index);

// Precomputed fixed-point weights of one axis. For output i the taps are the
// source indices first[i] .. first[i] + count[i] - 1 with weights
// weights[offset[i] ..], summing to exactly 1 << kWeightBits; taps whose
// weight rounds to 0 at either end are dropped, so [first, first + count) is
// the real support of output i.
struct Axis {
    std::int32_t sourceSize = 0;
    std::int32_t targetSize = 0;
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> count;
    std::vector<std::int32_t> offset;
    std::vector<std::int32_t> weights;

    // Both sizes at least 1.
    static Axis Make(std::int32_t sourceSize, std::int32_t targetSize);
    bool Identity() const { return sourceSize == targetSize; }
    std::int32_t Last(std::int32_t i) const { return first[static_cast<std::size_t>(i)] + count[static_cast<std::size_t>(i)] - 1; }
};

// acc[k] += weight * source[k] for k < n: the inner loop of the vertical pass,
// also built for wider vector units (integer sums: every build gives the same
// values).
void AccumulateWeighted(std::int32_t* acc, const std::uint8_t* source, std::size_t n, std::int32_t weight);

// acc[k] += weight * source[k] for k < n: the inner loop of a horizontal pass
// over a column of intermediates, built the same way.
void AccumulateWeightedWide(std::int64_t* acc, const Intermediate* source, std::size_t n, std::int32_t weight);

// The plain sum of a vertical pass row: rowOf(t) gives the source row of
// tap t.
template <typename RowOf>
void SumRows(RowOf rowOf, const std::int32_t* weights, std::int32_t count, std::size_t values, Intermediate* out)
{
    constexpr int shift = kWeightBits - kIntermediateBits;
    constexpr std::int32_t half = std::int32_t{1} << (shift - 1);
    // Products of a byte and a weight of at most 1.25 x 2^22, summed over
    // weights whose magnitudes sum to at most 1.25, stay within 32 bits.
    constexpr std::size_t kChunk = 512;
    std::int32_t acc[kChunk];
    for (std::size_t start = 0; start < values; start += kChunk) {
        const std::size_t n = values - start < kChunk ? values - start : kChunk;
        for (std::size_t k = 0; k < n; ++k)
            acc[k] = half;
        for (std::int32_t t = 0; t < count; ++t)
            AccumulateWeighted(acc, rowOf(t) + start, n, weights[t]);
        for (std::size_t k = 0; k < n; ++k)
            out[start + k] = static_cast<Intermediate>(acc[k] >> shift);
    }
}

// Source rows a vertical pass row gathers before it sums them.
inline constexpr std::int32_t kGatheredTaps = 64;

// One vertical pass row from its count <= kGatheredTaps source rows.
void VerticalRowOf(const std::uint8_t* const* rows, const std::int32_t* weights, std::int32_t count,
                   std::size_t values, Intermediate* out);

// One output row of the vertical pass: row `index` of `axis` from the source
// rows (rowAt(y) gives source row y), `values` bytes a row.
template <typename RowAt>
void VerticalRow(const Axis& axis, std::int32_t index, RowAt rowAt, std::size_t values, Intermediate* out);

// The vertical pass of an 8-bit picture: `rows` rows of `values` bytes at
// `source` (stride `sourceStride` bytes), to axis.targetSize rows of `values`
// intermediates at `target` (stride `targetStride` intermediates).
void VerticalPass(const Axis& axis, const std::uint8_t* source, std::size_t sourceStride, std::size_t values,
                  Intermediate* target, std::size_t targetStride);

// The end of the horizontal pass: a sum of weight x intermediate products to
// its 8-bit value.
inline std::uint8_t FinishSample(std::int64_t sum)
{
    constexpr int shift = kWeightBits + kIntermediateBits;
    const std::int64_t v = (sum + (std::int64_t{1} << (shift - 1))) >> shift;
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The horizontal pass of one output column from whole columns of
// intermediates: out[k] = FinishSample(sum over t < count of weights[t] x
// columns[t][k]) for k < n; a null column adds nothing (black). `scratch`
// holds 2 n values. Exactly the sums above, in 32-bit lanes where the taps
// are few enough to keep them within 32 bits.
void HorizontalColumn(const Intermediate* const* columns, const std::int32_t* weights, std::int32_t count,
                      std::size_t n, std::uint8_t* out, std::int32_t* scratch);

// The horizontal pass of one row of RGB intermediates (axis.sourceSize
// pixels) to axis.targetSize RGB pixels.
void HorizontalRow(const Axis& axis, const Intermediate* row, std::uint8_t* out);

// Both passes on a whole RGB picture of width x height, rows at `source`
// with stride `sourceStride` bytes, into `target` (newWidth x newHeight,
// rows of newWidth * 3 bytes, in the same row order). False only when the
// working memory cannot be had.
bool ResampleRgb(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, std::size_t sourceStride,
                 std::uint8_t* target, std::uint32_t newWidth, std::uint32_t newHeight);

}  // namespace resample

// ---------------------------------------------------------------------------

template <typename RowAt>
void resample::VerticalRow(const Axis& axis, std::int32_t index, RowAt rowAt, std::size_t values, Intermediate* out)
{
    const auto i = static_cast<std::size_t>(index);
    const std::int32_t first = axis.first[i];
    const std::int32_t count = axis.count[i];
    const std::int32_t* w = axis.weights.data() + axis.offset[i];
    if (count <= kGatheredTaps) {
        const std::uint8_t* rows[kGatheredTaps];
        for (std::int32_t t = 0; t < count; ++t)
            rows[t] = rowAt(first + t);
        VerticalRowOf(rows, w, count, values, out);
        return;
    }
    SumRows([&rowAt, first](std::int32_t t) { return rowAt(first + t); }, w, count, values, out);
}
