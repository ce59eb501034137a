#include "texture/Dxt1Encoder.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "texture/Dxt1Lanes.h"
#include "texture/Dxt1Tables.h"

// Every arithmetic step below, integer and float, is the reference's own, in
// the same order and precision: a block differs from the reference's if a
// single rounding does. This file is built with floating-point contraction
// off for that reason.

namespace {

using dxt1tables::kMidpoints5;
using dxt1tables::kMidpoints6;
using dxt1tables::kOMatch5;
using dxt1tables::kOMatch6;

int Mul8Bit(int a, int b)
{
    const int t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

int As16Bit(int r, int g, int b)
{
    return (Mul8Bit(r, 31) << 11) + (Mul8Bit(g, 63) << 5) + Mul8Bit(b, 31);
}

struct Rgb {
    int r, g, b;
};

Rgb Expand565(int v)
{
    const int r = (v >> 11) & 31;
    const int g = (v >> 5) & 63;
    const int b = v & 31;
    return {(r * 33) >> 2, (g * 65) >> 4, (b * 33) >> 2};
}

// Two thirds of a and one third of b, rounded down.
int Lerp13(int a, int b)
{
    return (2 * a + b) / 3;
}

// The two-bit index of every pixel: the pixels are projected onto the line
// through the two endpoints and cut at the midpoints of the four colours.
std::uint32_t MatchColours(const std::uint8_t* tile, int max16, int min16)
{
    const Rgb c0 = Expand565(max16);
    const Rgb c1 = Expand565(min16);
    const Rgb c2{Lerp13(c0.r, c1.r), Lerp13(c0.g, c1.g), Lerp13(c0.b, c1.b)};
    const Rgb c3{Lerp13(c1.r, c0.r), Lerp13(c1.g, c0.g), Lerp13(c1.b, c0.b)};
    const int dr = c0.r - c1.r;
    const int dg = c0.g - c1.g;
    const int db = c0.b - c1.b;
    auto dot = [&](const Rgb& c) { return c.r * dr + c.g * dg + c.b * db; };
    const int stop0 = dot(c0), stop1 = dot(c1), stop2 = dot(c2), stop3 = dot(c3);
    const int c0Point = stop1 + stop3;
    const int halfPoint = stop3 + stop2;
    const int c3Point = stop2 + stop0;
    std::uint32_t mask = 0;
    for (int i = 15; i >= 0; --i) {
        const std::uint8_t* p = tile + 4 * i;
        const int d = 2 * (p[0] * dr + p[1] * dg + p[2] * db);
        mask <<= 2;
        if (d < halfPoint)
            mask |= d < c0Point ? 1 : 3;
        else
            mask |= d < c3Point ? 2 : 0;
    }
    return mask;
}

// Endpoints from the principal axis of the colours: the pixels with the
// smallest and largest projection.
void PrincipalEndpoints(const std::uint8_t* tile, int mu[3], int& max16, int& min16)
{
    int mn[3], mx[3];
    for (int ch = 0; ch < 3; ++ch) {
        int sum = tile[ch];
        mn[ch] = mx[ch] = tile[ch];
        for (int i = 1; i < 16; ++i) {
            const int v = tile[4 * i + ch];
            sum += v;
            if (v < mn[ch])
                mn[ch] = v;
            else if (v > mx[ch])
                mx[ch] = v;
        }
        mu[ch] = (sum + 8) >> 4;
    }
    int cov[6] = {};
    for (int i = 0; i < 16; ++i) {
        const int r = tile[4 * i] - mu[0];
        const int g = tile[4 * i + 1] - mu[1];
        const int b = tile[4 * i + 2] - mu[2];
        cov[0] += r * r;
        cov[1] += r * g;
        cov[2] += r * b;
        cov[3] += g * g;
        cov[4] += g * b;
        cov[5] += b * b;
    }
    float covf[6];
    for (int i = 0; i < 6; ++i)
        covf[i] = static_cast<float>(cov[i]) / 255.0f;
    float vr = static_cast<float>(mx[0] - mn[0]);
    float vg = static_cast<float>(mx[1] - mn[1]);
    float vb = static_cast<float>(mx[2] - mn[2]);
    for (int iter = 0; iter < 4; ++iter) {
        const float r = vr * covf[0] + vg * covf[1] + vb * covf[2];
        const float g = vr * covf[1] + vg * covf[3] + vb * covf[4];
        const float b = vr * covf[2] + vg * covf[4] + vb * covf[5];
        vr = r;
        vg = g;
        vb = b;
    }
    double magn = std::fabs(static_cast<double>(vr));
    if (std::fabs(static_cast<double>(vg)) > magn)
        magn = std::fabs(static_cast<double>(vg));
    if (std::fabs(static_cast<double>(vb)) > magn)
        magn = std::fabs(static_cast<double>(vb));
    int dr, dg, db;
    if (magn < 4.0f) {  // no clear axis: luma weights
        dr = 299;
        dg = 587;
        db = 114;
    } else {
        magn = 512.0 / magn;
        dr = static_cast<int>(vr * magn);
        dg = static_cast<int>(vg * magn);
        db = static_cast<int>(vb * magn);
    }
    const std::uint8_t* minp = tile;
    const std::uint8_t* maxp = tile;
    int mind = tile[0] * dr + tile[1] * dg + tile[2] * db;
    int maxd = mind;
    for (int i = 1; i < 16; ++i) {
        const std::uint8_t* p = tile + 4 * i;
        const int d = p[0] * dr + p[1] * dg + p[2] * db;
        if (d < mind) {
            mind = d;
            minp = p;
        }
        if (d > maxd) {
            maxd = d;
            maxp = p;
        }
    }
    max16 = As16Bit(maxp[0], maxp[1], maxp[2]);
    min16 = As16Bit(minp[0], minp[1], minp[2]);
}

int Quantize(float x, int levels, const float* midpoints)
{
    x = x < 0 ? 0 : x > 1 ? 1 : x;
    int q = static_cast<int>(x * static_cast<float>(levels));
    q += x > midpoints[q];
    return q;
}

// The endpoints pair best for one colour (the rounded mean, or the flat
// colour itself).
void SingleColour(const int c[3], int& max16, int& min16)
{
    max16 = kOMatch5[c[0]][0] << 11 | kOMatch6[c[1]][0] << 5 | kOMatch5[c[2]][0];
    min16 = kOMatch5[c[0]][1] << 11 | kOMatch6[c[1]][1] << 5 | kOMatch5[c[2]][1];
}

// Least-squares endpoints for the given indices; true when they changed.
bool Refine(const std::uint8_t* tile, const int mu[3], int& max16, int& min16, std::uint32_t mask)
{
    const int oldMax = max16, oldMin = min16;
    if ((mask ^ (mask << 2)) < 4) {
        // One index for all: the system is singular, so the mean alone counts.
        SingleColour(mu, max16, min16);
    } else {
        int xx = 0, yy = 0, xy = 0;
        int at1[3] = {}, at2[3] = {};
        for (int i = 0; i < 16; ++i, mask >>= 2) {
            static constexpr int kWeight[4] = {3, 0, 2, 1};
            const int w1 = kWeight[mask & 3];
            const int w2 = 3 - w1;
            xx += w1 * w1;
            yy += w2 * w2;
            xy += w1 * w2;
            for (int ch = 0; ch < 3; ++ch) {
                at1[ch] += w1 * tile[4 * i + ch];
                at2[ch] += tile[4 * i + ch];
            }
        }
        for (int ch = 0; ch < 3; ++ch)
            at2[ch] = 3 * at2[ch] - at1[ch];
        const float f = 3.0f / 255.0f / static_cast<float>(xx * yy - xy * xy);
        auto endpoint = [&](const int* a, const int* b, int p, int q) {
            return Quantize(static_cast<float>(a[0] * p - b[0] * q) * f, 31, kMidpoints5) << 11 |
                   Quantize(static_cast<float>(a[1] * p - b[1] * q) * f, 63, kMidpoints6) << 5 |
                   Quantize(static_cast<float>(a[2] * p - b[2] * q) * f, 31, kMidpoints5);
        };
        max16 = endpoint(at1, at2, yy, xy);
        min16 = endpoint(at2, at1, xx, xy);
    }
    return oldMax != max16 || oldMin != min16;
}

// The block's bytes: the larger endpoint first (four-colour mode), the
// indices flipped to match when the pair is swapped for that.
void PutBlock(int max16, int min16, std::uint32_t mask, std::uint8_t* block)
{
    if (max16 < min16) {
        std::swap(max16, min16);
        mask ^= 0x55555555u;
    }
    block[0] = static_cast<std::uint8_t>(max16);
    block[1] = static_cast<std::uint8_t>(max16 >> 8);
    block[2] = static_cast<std::uint8_t>(min16);
    block[3] = static_cast<std::uint8_t>(min16 >> 8);
    block[4] = static_cast<std::uint8_t>(mask);
    block[5] = static_cast<std::uint8_t>(mask >> 8);
    block[6] = static_cast<std::uint8_t>(mask >> 16);
    block[7] = static_cast<std::uint8_t>(mask >> 24);
}

// Whether all 64 bytes repeat the first pixel.
bool IsFlat(const std::uint8_t* tile)
{
    // Eight bytes (two pixels) at a time against the first two.
    std::uint64_t first;
    std::memcpy(&first, tile, 8);
    if (static_cast<std::uint32_t>(first) != static_cast<std::uint32_t>(first >> 32))
        return false;
    std::uint64_t differ = 0;
    for (int i = 1; i < 8; ++i) {
        std::uint64_t p;
        std::memcpy(&p, tile + 8 * i, 8);
        differ |= p ^ first;
    }
    return differ == 0;
}

// The block of the flat tile of one colour: its best endpoint pair, every
// index 2.
void FlatBlock(const std::uint8_t* tile, std::uint8_t* block)
{
    const int c[3] = {tile[0], tile[1], tile[2]};
    int max16, min16;
    SingleColour(c, max16, min16);
    PutBlock(max16, min16, 0xaaaaaaaau, block);
}

void EncodeScalar(const std::uint8_t* tile, std::uint8_t* block)
{
    if (IsFlat(tile)) {
        FlatBlock(tile, block);
        return;
    }
    int mu[3];
    int max16, min16;
    PrincipalEndpoints(tile, mu, max16, min16);
    std::uint32_t mask = max16 != min16 ? MatchColours(tile, max16, min16) : 0;
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint32_t last = mask;
        if (Refine(tile, mu, max16, min16, mask)) {
            if (max16 == min16) {
                mask = 0;
                break;
            }
            mask = MatchColours(tile, max16, min16);
        }
        if (mask == last)
            break;
    }
    PutBlock(max16, min16, mask, block);
}

#if defined(MARNOX_DXT1_LANES)
using LaneEncoder = void (*)(const std::uint8_t*, std::uint8_t*);

// Flat tiles (common: black borders, sky) cost one table lookup on their own,
// so they are encoded at once and only the others fill the lanes, in a batch
// of copies. A last partial batch is padded with copies of its last tile.
void EncodeInLanes(LaneEncoder encode, std::size_t lanes, const std::uint8_t* tiles, std::size_t count,
                   std::uint8_t* blocks)
{
    alignas(32) std::uint8_t batch[64 * kDxt1Batch];
    std::uint8_t out[8 * kDxt1Batch];
    std::size_t targets[kDxt1Batch];
    std::size_t waiting = 0;
    const auto flush = [&] {
        for (std::size_t i = waiting; i < lanes; ++i)
            std::memcpy(batch + 64 * i, batch + 64 * (waiting - 1), 64);
        encode(batch, out);
        for (std::size_t i = 0; i < waiting; ++i)
            std::memcpy(blocks + 8 * targets[i], out + 8 * i, 8);
        waiting = 0;
    };
    // Flat tiles come in runs of one colour (black above all): the last
    // one's block is kept.
    std::uint32_t flatPixel = 0;
    std::uint8_t flatBlock[8];
    bool flatKnown = false;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* tile = tiles + 64 * k;
        if (IsFlat(tile)) {
            std::uint32_t pixel;
            std::memcpy(&pixel, tile, 4);
            if (!flatKnown || pixel != flatPixel) {
                FlatBlock(tile, flatBlock);
                flatPixel = pixel;
                flatKnown = true;
            }
            std::memcpy(blocks + 8 * k, flatBlock, 8);
            continue;
        }
        std::memcpy(batch + 64 * waiting, tile, 64);
        targets[waiting++] = k;
        if (waiting == lanes)
            flush();
    }
    if (waiting > 0)
        flush();
}

#endif

}  // namespace

bool Dxt1PathAvailable(Dxt1Path path)
{
    switch (path) {
    case Dxt1Path::Scalar:
        return true;
#if defined(MARNOX_DXT1_LANES)
    case Dxt1Path::Sse41:
        return __builtin_cpu_supports("sse4.1");
    case Dxt1Path::Avx2:
        return __builtin_cpu_supports("avx2");
#else
    case Dxt1Path::Sse41:
    case Dxt1Path::Avx2:
        return false;
#endif
    }
    return false;
}

Dxt1Path Dxt1BestPath()
{
    static const Dxt1Path best = Dxt1PathAvailable(Dxt1Path::Avx2)    ? Dxt1Path::Avx2
                                 : Dxt1PathAvailable(Dxt1Path::Sse41) ? Dxt1Path::Sse41
                                                                      : Dxt1Path::Scalar;
    return best;
}

const char* Dxt1PathName(Dxt1Path path)
{
    switch (path) {
    case Dxt1Path::Scalar:
        return "scalar";
    case Dxt1Path::Sse41:
        return "sse4.1";
    case Dxt1Path::Avx2:
        return "avx2";
    }
    return "?";
}

void EncodeDxt1TilesOn(Dxt1Path path, const std::uint8_t* tiles, std::size_t count, std::uint8_t* blocks)
{
    switch (path) {
#if defined(MARNOX_DXT1_LANES)
    case Dxt1Path::Sse41:
        EncodeInLanes(dxt1lanes::EncodeSse41, dxt1lanes::kSse41Lanes, tiles, count, blocks);
        return;
    case Dxt1Path::Avx2:
        EncodeInLanes(dxt1lanes::EncodeAvx2, dxt1lanes::kAvx2Lanes, tiles, count, blocks);
        return;
#endif
    default:
        for (std::size_t i = 0; i < count; ++i)
            EncodeScalar(tiles + 64 * i, blocks + 8 * i);
        return;
    }
}

void EncodeDxt1Tiles(const std::uint8_t* tiles, std::size_t count, std::uint8_t* blocks)
{
    EncodeDxt1TilesOn(Dxt1BestPath(), tiles, count, blocks);
}
