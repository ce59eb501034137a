#include "platform/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "platform/ResampleWide.h"

// The inner loops are built twice, picked when the program loads. Not under
// the sanitizers, whose runtimes are not ready when the choice is made.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define MARNOX_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define MARNOX_WIDE_LOOP
#endif

namespace resample {

std::vector<std::pair<std::int32_t, double>> ExactTaps(std::int32_t sourceSize, std::int32_t targetSize,
                                                       std::int32_t index)
{
    std::vector<std::pair<std::int32_t, double>> taps;
    if (sourceSize == targetSize) {
        taps.emplace_back(index, 1.0);
    } else if (targetSize < sourceSize) {
        // Output i covers source [i * s, (i + 1) * s) with s = source / target;
        // in units of 1 / target source pixel j covers [j * target, (j + 1) *
        // target), so every overlap is a whole number.
        const std::int64_t lo = std::int64_t{index} * sourceSize;
        const std::int64_t hi = lo + sourceSize;
        for (std::int64_t j = lo / targetSize; j * targetSize < hi; ++j) {
            const std::int64_t overlap = std::min(hi, (j + 1) * targetSize) - std::max(lo, j * targetSize);
            if (overlap > 0)
                taps.emplace_back(static_cast<std::int32_t>(j), static_cast<double>(overlap) / sourceSize);
        }
    } else {
        // Pixel centres line up: output i sits at source position u.
        const double u = (index + 0.5) * sourceSize / targetSize - 0.5;
        const double floorU = std::floor(u);
        double w[4];
        CatmullRomWeights(u - floorU, w);
        const auto j0 = static_cast<std::int32_t>(floorU);
        for (int k = 0; k < 4; ++k) {
            const std::int32_t j = std::clamp(j0 - 1 + k, 0, sourceSize - 1);
            if (!taps.empty() && taps.back().first == j)
                taps.back().second += w[k];
            else
                taps.emplace_back(j, w[k]);
        }
    }
    return taps;
}

Axis Axis::Make(std::int32_t sourceSize, std::int32_t targetSize)
{
    Axis axis;
    axis.sourceSize = sourceSize;
    axis.targetSize = targetSize;
    const auto n = static_cast<std::size_t>(targetSize);
    axis.first.resize(n);
    axis.count.resize(n);
    axis.offset.resize(n);
    constexpr double scale = double(std::int64_t{1} << kWeightBits);
    std::vector<std::int32_t> fixed;
    for (std::int32_t i = 0; i < targetSize; ++i) {
        const auto taps = ExactTaps(sourceSize, targetSize, i);
        fixed.clear();
        std::int64_t sum = 0;
        std::size_t largest = 0;
        for (std::size_t k = 0; k < taps.size(); ++k) {
            fixed.push_back(static_cast<std::int32_t>(std::llround(taps[k].second * scale)));
            sum += fixed.back();
            if (std::abs(fixed[k]) > std::abs(fixed[largest]))
                largest = k;
        }
        // Weights sum to exactly one, so a flat picture stays flat.
        fixed[largest] += static_cast<std::int32_t>((std::int64_t{1} << kWeightBits) - sum);
        std::size_t begin = 0;
        std::size_t end = fixed.size();
        while (begin + 1 < end && fixed[begin] == 0)
            ++begin;
        while (end - 1 > begin && fixed[end - 1] == 0)
            --end;
        axis.first[static_cast<std::size_t>(i)] = taps[begin].first;
        axis.count[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(end - begin);
        axis.offset[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(axis.weights.size());
        axis.weights.insert(axis.weights.end(), fixed.begin() + static_cast<std::ptrdiff_t>(begin),
                            fixed.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return axis;
}

MARNOX_WIDE_LOOP
void AccumulateWeighted(std::int32_t* acc, const std::uint8_t* source, std::size_t n, std::int32_t weight)
{
    for (std::size_t k = 0; k < n; ++k)
        acc[k] += weight * static_cast<std::int32_t>(source[k]);
}

MARNOX_WIDE_LOOP
void AccumulateWeightedWide(std::int64_t* acc, const Intermediate* source, std::size_t n, std::int32_t weight)
{
    for (std::size_t k = 0; k < n; ++k)
        acc[k] += std::int64_t{weight} * source[k];
}

namespace {

// A weight w is split into high * 2^kSplitBits + low (ResampleWide.h).
// With |intermediate| < 2^15 and the magnitudes of a tap list's weights
// summing to at most 1.25 x 2^kWeightBits, the high sums stay below
// (1.25 x 2^(kWeightBits - kSplitBits) + count) x 2^15 and the low sums,
// with the rounding half added, below count x 2^(kSplitBits + 15) + 2^27:
// both within 32 bits for up to kSplitTaps taps.
using wide::kSplitBits;
constexpr std::int32_t kSplitTaps = 29;
static_assert(kWeightBits + kIntermediateBits > kSplitBits);
static_assert(kSplitTaps <= wide::kWideTaps);

MARNOX_WIDE_LOOP
void SplitColumn(const Intermediate* const* columns, const std::int32_t* weights, std::int32_t count, std::size_t n,
                 std::uint8_t* out, std::int32_t* high, std::int32_t* low)
{
    for (std::size_t k = 0; k < n; ++k)
        high[k] = 0;
    for (std::size_t k = 0; k < n; ++k)
        low[k] = std::int32_t{1} << (kWeightBits + kIntermediateBits - 1);
    for (std::int32_t t = 0; t < count; ++t) {
        const Intermediate* c = columns[t];
        if (c == nullptr)
            continue;
        const std::int32_t h = weights[t] >> kSplitBits;  // arithmetic: floor
        const std::int32_t l = weights[t] & ((std::int32_t{1} << kSplitBits) - 1);
        for (std::size_t k = 0; k < n; ++k) {
            high[k] += h * c[k];
            low[k] += l * c[k];
        }
    }
    // floor((2^s H + L') / 2^S) = floor((H + floor(L' / 2^s)) / 2^(S - s)),
    // L' holding the rounding half already.
    constexpr int rest = kWeightBits + kIntermediateBits - kSplitBits;
    for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t v = (high[k] + (low[k] >> kSplitBits)) >> rest;
        out[k] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

}  // namespace

void VerticalRowOf(const std::uint8_t* const* rows, const std::int32_t* weights, std::int32_t count,
                   std::size_t values, Intermediate* out)
{
    static_assert(kGatheredTaps <= wide::kWideTaps);
    const std::size_t done = wide::Available() ? wide::VerticalRowAvx2(rows, weights, count, values, out) : 0;
    if (done < values)
        SumRows([rows, done](std::int32_t t) { return rows[t] + done; }, weights, count, values - done, out + done);
}

void HorizontalColumn(const Intermediate* const* columns, const std::int32_t* weights, std::int32_t count,
                      std::size_t n, std::uint8_t* out, std::int32_t* scratch)
{
    if (count <= kSplitTaps) {
        const std::size_t done = wide::Available() ? wide::SplitColumnAvx2(columns, weights, count, n, out) : 0;
        if (done == n)
            return;
        // The values the wide loop left, from the same columns.
        const Intermediate* rest[kSplitTaps];
        for (std::int32_t t = 0; t < count; ++t)
            rest[t] = columns[t] != nullptr ? columns[t] + done : nullptr;
        SplitColumn(rest, weights, count, n - done, out + done, scratch, scratch + (n - done));
        return;
    }
    // Many taps (a side shrunk many times over): 64-bit sums, a chunk at a time.
    constexpr std::size_t kChunk = 256;
    std::int64_t sums[kChunk];
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = n - start < kChunk ? n - start : kChunk;
        for (std::size_t k = 0; k < m; ++k)
            sums[k] = 0;
        for (std::int32_t t = 0; t < count; ++t)
            if (columns[t] != nullptr)
                AccumulateWeightedWide(sums, columns[t] + start, m, weights[t]);
        for (std::size_t k = 0; k < m; ++k)
            out[start + k] = FinishSample(sums[k]);
    }
}

void VerticalPass(const Axis& axis, const std::uint8_t* source, std::size_t sourceStride, std::size_t values,
                  Intermediate* target, std::size_t targetStride)
{
    const auto rowAt = [source, sourceStride](std::int32_t y) { return source + static_cast<std::size_t>(y) * sourceStride; };
    for (std::int32_t y = 0; y < axis.targetSize; ++y)
        VerticalRow(axis, y, rowAt, values, target + static_cast<std::size_t>(y) * targetStride);
}

void HorizontalRow(const Axis& axis, const Intermediate* row, std::uint8_t* out)
{
    for (std::int32_t x = 0; x < axis.targetSize; ++x) {
        const auto i = static_cast<std::size_t>(x);
        const Intermediate* src = row + static_cast<std::size_t>(axis.first[i]) * 3;
        const std::int32_t* w = axis.weights.data() + axis.offset[i];
        std::int64_t r = 0, g = 0, b = 0;
        for (std::int32_t t = 0; t < axis.count[i]; ++t, src += 3) {
            r += std::int64_t{w[t]} * src[0];
            g += std::int64_t{w[t]} * src[1];
            b += std::int64_t{w[t]} * src[2];
        }
        out[i * 3 + 0] = FinishSample(r);
        out[i * 3 + 1] = FinishSample(g);
        out[i * 3 + 2] = FinishSample(b);
    }
}

bool ResampleRgb(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, std::size_t sourceStride,
                 std::uint8_t* target, std::uint32_t newWidth, std::uint32_t newHeight)
{
    if (width == 0 || height == 0 || newWidth == 0 || newHeight == 0)
        return false;
    try {
        const Axis vertical = Axis::Make(static_cast<std::int32_t>(height), static_cast<std::int32_t>(newHeight));
        const Axis horizontal = Axis::Make(static_cast<std::int32_t>(width), static_cast<std::int32_t>(newWidth));
        const std::size_t values = std::size_t{width} * 3;
        // One intermediate row at a time: the horizontal pass follows each
        // vertical row at once.
        std::vector<Intermediate> row(values);
        const auto rowAt = [source, sourceStride](std::int32_t y) {
            return source + static_cast<std::size_t>(y) * sourceStride;
        };
        for (std::uint32_t y = 0; y < newHeight; ++y) {
            VerticalRow(vertical, static_cast<std::int32_t>(y), rowAt, values, row.data());
            HorizontalRow(horizontal, row.data(), target + std::size_t{y} * newWidth * 3);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

#if !defined(MARNOX_RESAMPLE_AVX2)
// Built without the wide loops: never called.
bool wide::Available()
{
    return false;
}
std::size_t wide::SplitColumnAvx2(const Intermediate* const*, const std::int32_t*, std::int32_t, std::size_t,
                                  std::uint8_t*)
{
    return 0;
}
std::size_t wide::VerticalRowAvx2(const std::uint8_t* const*, const std::int32_t*, std::int32_t, std::size_t,
                                  Intermediate*)
{
    return 0;
}
#else
bool wide::Available()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

}  // namespace resample
