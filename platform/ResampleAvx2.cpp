// The resampler's two inner loops with AVX2, built with -mavx2 and called
// only when the CPU has it. Both give exactly the integer sums of the plain
// loops: a weight w is split into high * 2^11 + low, and pairs of taps are
// multiplied and added at once in 16-bit lanes (vpmaddwd), which is exact
// because every value and half weight fits in 16 bits and every partial sum
// stays within the bounds the plain loops rely on.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "platform/Resample.h"
#include "platform/ResampleWide.h"

namespace resample::wide {

namespace {

constexpr int kSplitBits = 11;
constexpr std::int32_t kLowMask = (std::int32_t{1} << kSplitBits) - 1;

// Two 16-bit weights side by side, as vpmaddwd pairs them with two values.
inline __m256i WeightPair(std::int32_t a, std::int32_t b)
{
    return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(a) & 0xffffu) |
                                                       (static_cast<std::uint32_t>(b) << 16)));
}

}  // namespace

void SplitColumnAvx2(const Intermediate* const* columns, const std::int32_t* weights, std::int32_t count,
                     std::size_t n, std::uint8_t* out)
{
    // The taps that add something, in pairs; an odd one is paired with
    // itself at weight 0.
    const Intermediate* a[kWideTaps];
    const Intermediate* b[kWideTaps];
    __m256i high[kWideTaps];
    __m256i low[kWideTaps];
    std::int32_t pairs = 0;
    const Intermediate* pending = nullptr;
    std::int32_t pendingWeight = 0;
    for (std::int32_t t = 0; t < count; ++t) {
        if (columns[t] == nullptr)
            continue;
        if (pending == nullptr) {
            pending = columns[t];
            pendingWeight = weights[t];
            continue;
        }
        a[pairs] = pending;
        b[pairs] = columns[t];
        high[pairs] = WeightPair(pendingWeight >> kSplitBits, weights[t] >> kSplitBits);
        low[pairs] = WeightPair(pendingWeight & kLowMask, weights[t] & kLowMask);
        ++pairs;
        pending = nullptr;
    }
    if (pending != nullptr) {
        a[pairs] = b[pairs] = pending;
        high[pairs] = WeightPair(pendingWeight >> kSplitBits, 0);
        low[pairs] = WeightPair(pendingWeight & kLowMask, 0);
        ++pairs;
    }
    constexpr int rest = kWeightBits + kIntermediateBits - kSplitBits;
    const __m256i half = _mm256_set1_epi32(std::int32_t{1} << (kWeightBits + kIntermediateBits - 1));
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        __m256i hLo = _mm256_setzero_si256(), hHi = _mm256_setzero_si256();
        __m256i lLo = half, lHi = half;
        for (std::int32_t p = 0; p < pairs; ++p) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[p] + k));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[p] + k));
            // Values 0-3 and 8-11 (lo), 4-7 and 12-15 (hi), each beside its pair.
            const __m256i lo = _mm256_unpacklo_epi16(x, y);
            const __m256i hi = _mm256_unpackhi_epi16(x, y);
            hLo = _mm256_add_epi32(hLo, _mm256_madd_epi16(lo, high[p]));
            hHi = _mm256_add_epi32(hHi, _mm256_madd_epi16(hi, high[p]));
            lLo = _mm256_add_epi32(lLo, _mm256_madd_epi16(lo, low[p]));
            lHi = _mm256_add_epi32(lHi, _mm256_madd_epi16(hi, low[p]));
        }
        const __m256i vLo = _mm256_srai_epi32(_mm256_add_epi32(hLo, _mm256_srai_epi32(lLo, kSplitBits)), rest);
        const __m256i vHi = _mm256_srai_epi32(_mm256_add_epi32(hHi, _mm256_srai_epi32(lHi, kSplitBits)), rest);
        // Packing within each half undoes the unpacking: values 0-15 in
        // order, saturated (clamped) to 16 and then 8 bits.
        const __m256i words = _mm256_packs_epi32(vLo, vHi);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(bytes));
    }
    for (; k < n; ++k) {
        std::int32_t h = 0;
        std::int32_t l = std::int32_t{1} << (kWeightBits + kIntermediateBits - 1);
        for (std::int32_t t = 0; t < count; ++t) {
            if (columns[t] == nullptr)
                continue;
            h += (weights[t] >> kSplitBits) * columns[t][k];
            l += (weights[t] & kLowMask) * columns[t][k];
        }
        const std::int32_t v = (h + (l >> kSplitBits)) >> rest;
        out[k] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void VerticalRowAvx2(const std::uint8_t* const* rows, const std::int32_t* weights, std::int32_t count,
                     std::size_t values, Intermediate* out)
{
    constexpr int shift = kWeightBits - kIntermediateBits;
    constexpr int rest = shift - kSplitBits;
    const std::int32_t pairs = (count + 1) / 2;
    __m256i high[kWideTaps / 2 + 1];
    __m256i low[kWideTaps / 2 + 1];
    for (std::int32_t p = 0; p < pairs; ++p) {
        const std::int32_t w0 = weights[2 * p];
        const std::int32_t w1 = 2 * p + 1 < count ? weights[2 * p + 1] : 0;
        high[p] = WeightPair(w0 >> kSplitBits, w1 >> kSplitBits);
        low[p] = WeightPair(w0 & kLowMask, w1 & kLowMask);
    }
    const __m256i half = _mm256_set1_epi32(std::int32_t{1} << (shift - 1));
    std::size_t k = 0;
    for (; k + 16 <= values; k += 16) {
        __m256i hLo = _mm256_setzero_si256(), hHi = _mm256_setzero_si256();
        __m256i lLo = half, lHi = half;
        for (std::int32_t p = 0; p < pairs; ++p) {
            const std::uint8_t* second = 2 * p + 1 < count ? rows[2 * p + 1] : rows[2 * p];
            const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + k)));
            const __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second + k)));
            const __m256i lo = _mm256_unpacklo_epi16(x, y);
            const __m256i hi = _mm256_unpackhi_epi16(x, y);
            hLo = _mm256_add_epi32(hLo, _mm256_madd_epi16(lo, high[p]));
            hHi = _mm256_add_epi32(hHi, _mm256_madd_epi16(hi, high[p]));
            lLo = _mm256_add_epi32(lLo, _mm256_madd_epi16(lo, low[p]));
            lHi = _mm256_add_epi32(lHi, _mm256_madd_epi16(hi, low[p]));
        }
        // floor((2^11 H + L) / 2^16) = floor((H + floor(L / 2^11)) / 2^5).
        const __m256i vLo = _mm256_srai_epi32(_mm256_add_epi32(hLo, _mm256_srai_epi32(lLo, kSplitBits)), rest);
        const __m256i vHi = _mm256_srai_epi32(_mm256_add_epi32(hHi, _mm256_srai_epi32(lHi, kSplitBits)), rest);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_packs_epi32(vLo, vHi));
    }
    for (; k < values; ++k) {
        std::int32_t acc = std::int32_t{1} << (shift - 1);
        for (std::int32_t t = 0; t < count; ++t)
            acc += weights[t] * static_cast<std::int32_t>(rows[t][k]);
        out[k] = static_cast<Intermediate>(acc >> shift);
    }
}

}  // namespace resample::wide
