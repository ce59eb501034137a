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

constexpr std::int32_t kLowMask = (std::int32_t{1} << kSplitBits) - 1;

// Two 16-bit weights side by side, as vpmaddwd pairs them with two values.
inline __m256i WeightPair(std::int32_t a, std::int32_t b)
{
    return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(a) & 0xffffu) |
                                                       (static_cast<std::uint32_t>(b) << 16)));
}

// Sums of 16 values over pairs of taps, the high and the low parts of the
// weights apart, each in two halves: values 0-3 and 8-11 (lo), 4-7 and
// 12-15 (hi), as unpacking leaves them.
struct PairSums {
    __m256i highLo, highHi, lowLo, lowHi;
};

// The sums over P pairs (0: `pairs` of them, known at run time only);
// load(p, x, y) gives pair p's 16 values of either tap. With P known the
// loop unrolls and the weights stay in registers.
template <int P, typename Load>
inline PairSums SumPairs(std::int32_t pairs, const __m256i* high, const __m256i* low, __m256i lowStart, Load load)
{
    PairSums s{_mm256_setzero_si256(), _mm256_setzero_si256(), lowStart, lowStart};
    const std::int32_t count = P > 0 ? P : pairs;
    for (std::int32_t p = 0; p < count; ++p) {
        __m256i x, y;
        load(p, x, y);
        const __m256i lo = _mm256_unpacklo_epi16(x, y);
        const __m256i hi = _mm256_unpackhi_epi16(x, y);
        s.highLo = _mm256_add_epi32(s.highLo, _mm256_madd_epi16(lo, high[p]));
        s.highHi = _mm256_add_epi32(s.highHi, _mm256_madd_epi16(hi, high[p]));
        s.lowLo = _mm256_add_epi32(s.lowLo, _mm256_madd_epi16(lo, low[p]));
        s.lowHi = _mm256_add_epi32(s.lowHi, _mm256_madd_epi16(hi, low[p]));
    }
    return s;
}

// floor((2^11 H + L) / 2^(11 + rest)) = floor((H + floor(L / 2^11)) / 2^rest)
// per value, in the two halves.
template <int rest>
inline void Finish(const PairSums& s, __m256i& lo, __m256i& hi)
{
    lo = _mm256_srai_epi32(_mm256_add_epi32(s.highLo, _mm256_srai_epi32(s.lowLo, kSplitBits)), rest);
    hi = _mm256_srai_epi32(_mm256_add_epi32(s.highHi, _mm256_srai_epi32(s.lowHi, kSplitBits)), rest);
}

// Calls body.template operator()<P>() with P the pair count where it is
// small, else with P = 0.
template <typename Body>
inline void WithPairCount(std::int32_t pairs, Body body)
{
    switch (pairs) {
    case 1: body.template operator()<1>(); return;
    case 2: body.template operator()<2>(); return;
    case 3: body.template operator()<3>(); return;
    case 4: body.template operator()<4>(); return;
    default: body.template operator()<0>(); return;
    }
}

}  // namespace

std::size_t SplitColumnAvx2(const Intermediate* const* columns, const std::int32_t* weights, std::int32_t count,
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
    WithPairCount(pairs, [&]<int P>() {
        for (; k + 16 <= n; k += 16) {
            const PairSums sums = SumPairs<P>(pairs, high, low, half, [&](std::int32_t p, __m256i& x, __m256i& y) {
                x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[p] + k));
                y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[p] + k));
            });
            __m256i lo, hi;
            Finish<rest>(sums, lo, hi);
            // Packing within each half undoes the unpacking: values 0-15 in
            // order, saturated (clamped) to 16 and then 8 bits.
            const __m256i words = _mm256_packs_epi32(lo, hi);
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(bytes));
        }
    });
    return k;
}

std::size_t VerticalRowAvx2(const std::uint8_t* const* rows, const std::int32_t* weights, std::int32_t count,
                            std::size_t values, Intermediate* out)
{
    constexpr int shift = kWeightBits - kIntermediateBits;
    constexpr int rest = shift - kSplitBits;
    const std::int32_t pairs = (count + 1) / 2;
    __m256i high[kWideTaps / 2 + 1];
    __m256i low[kWideTaps / 2 + 1];
    // An odd last row is paired with itself at weight 0.
    const std::uint8_t* first[kWideTaps / 2 + 1];
    const std::uint8_t* second[kWideTaps / 2 + 1];
    for (std::int32_t p = 0; p < pairs; ++p) {
        const bool whole = 2 * p + 1 < count;
        first[p] = rows[2 * p];
        second[p] = rows[whole ? 2 * p + 1 : 2 * p];
        const std::int32_t w0 = weights[2 * p];
        const std::int32_t w1 = whole ? weights[2 * p + 1] : 0;
        high[p] = WeightPair(w0 >> kSplitBits, w1 >> kSplitBits);
        low[p] = WeightPair(w0 & kLowMask, w1 & kLowMask);
    }
    const __m256i half = _mm256_set1_epi32(std::int32_t{1} << (shift - 1));
    std::size_t k = 0;
    WithPairCount(pairs, [&]<int P>() {
        for (; k + 16 <= values; k += 16) {
            const PairSums sums = SumPairs<P>(pairs, high, low, half, [&](std::int32_t p, __m256i& x, __m256i& y) {
                x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first[p] + k)));
                y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second[p] + k)));
            });
            __m256i lo, hi;
            Finish<rest>(sums, lo, hi);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_packs_epi32(lo, hi));
        }
    });
    return k;
}

}  // namespace resample::wide
