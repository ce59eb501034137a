/*
 * Turns lattice coordinates into repeatable pseudo-random values, blends them into smooth noise
 * and sums that in layers: Fbm calls ValueNoise, which calls Hash, with no shared state. It also
 * converts a float canvas to 24-bit pixels and spreads rows of work over threads. Changing a
 * constant in Hash changes everything painted with the noise.
 */
#include "resources/generator/Paint.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/CpuCount.h"
#include "platform/Image.h"

namespace resgen {

float Hash(std::int32_t x, std::int32_t y, std::uint32_t seed)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u ^
                      seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    // Keeps the top 24 bits, which a float holds exactly, so the largest result is 16777215 /
    // 16777216, just below 1.
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

float ValueNoise(float x, float y, std::uint32_t seed)
{
    // A plain cast would round -0.5 to 0; floor gives cell -1 and keeps tx at 0.5.
    const float fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    float tx = x - fx, ty = y - fy;
    // This curve is flat at 0 and 1, so neighbouring cells meet without a crease.
    tx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
    ty = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
    const float a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed);
    const float c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
    return Mix(Mix(a, b, tx), Mix(c, d, tx), ty);
}

float Fbm(float x, float y, int octaves, std::uint32_t seed)
{
    float sum = 0, amplitude = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * ValueNoise(x, y, seed + 101u * static_cast<std::uint32_t>(i));
        norm += amplitude;
        // Rotate a little each octave so that lattice lines do not line up.
        const float nx = x * 1.6f - y * 1.2f + 17.3f, ny = x * 1.2f + y * 1.6f - 9.1f;
        // Assigned only now because ny needs the old x. The factors scale by sqrt(1.6² + 1.2²) =
        // 2, doubling the frequency.
        x = nx;
        y = ny;
        amplitude *= 0.5f;
    }
    // Three octaves give a norm of 0.875; `octaves` must be at least 1, or this divides 0 by 0.
    return sum / norm;
}

Image Canvas::ToImage() const
{
    Image image;
    if (!image.Create(static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_)))
        return image;
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = image.Row(static_cast<std::uint32_t>(height_ - 1 - y));
        for (int x = 0; x < width_; ++x) {
            const Color& c = At(x, y);
            // Clamped first because highlights may exceed 1 and would not fit a byte.
            row[x * 3] = static_cast<std::uint8_t>(std::lround(Clamp01(c.r) * 255.0f));
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::lround(Clamp01(c.g) * 255.0f));
            row[x * 3 + 2] = static_cast<std::uint8_t>(std::lround(Clamp01(c.b) * 255.0f));
        }
    }
    return image;
}

void ParallelRows(int rows, const std::function<void(int)>& body)
{
    const unsigned threads = std::clamp(UsableCpuCount(), 1u, 8u);
    std::atomic<int> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    // A failure stops the other workers at their next row and is raised
    // again on the calling thread once all have ended.
    auto worker = [&] {
        try {
            for (int row = next++; row < rows; row = next++)
                body(row);
        } catch (...) {
            next = rows;
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    try {
        // Starts at 1 because the calling thread is a worker too, and finishes the rows even if no
        // thread starts.
        for (unsigned i = 1; i < threads; ++i)
            pool.emplace_back(worker);
    } catch (const std::system_error&) {
        // Fewer threads only make it slower.
    }
    worker();
    // The workers use this function's locals by reference, so all must end before it returns or
    // throws.
    for (auto& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace resgen
