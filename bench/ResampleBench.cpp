// The resampler on the size of a stored view, 1600 x 788 -> 720 x 352, beside
// the general-purpose resizer it replaced (stb_image_resize with the same
// filters), measured in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/Resample.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image_resize.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Times two resizers on one synthetic RGB picture, each as its own benchmark. Both build their
// input with Picture, which gives the same bytes each time, and allocate input and output before
// the timed loop, so neither setup counts. Rows are packed at 3 bytes a pixel, without padding.
// Each output pixel covers about 2.22 x 2.24 source pixels.
constexpr int kW = 1600, kH = 788, kTw = 720, kTh = 352;

std::vector<std::uint8_t> Picture()
{
    std::vector<std::uint8_t> p(std::size_t{kW} * kH * 3);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return p;
}

void BM_Resample(benchmark::State& state)
{
    const auto source = Picture();
    std::vector<std::uint8_t> out(std::size_t{kTw} * kTh * 3);
    for (auto _ : state) {
        resample::ResampleRgb(source.data(), kW, kH, kW * 3, out.data(), kTw, kTh);
        // Makes the output count as used, so the compiler cannot drop the work being timed.
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Resample)->Unit(benchmark::kMillisecond);

void BM_ResampleGeneralPurpose(benchmark::State& state)
{
    const auto source = Picture();
    std::vector<std::uint8_t> out(std::size_t{kTw} * kTh * 3);
    for (auto _ : state) {
        // Linear colour space means the bytes are filtered as they are, with no sRGB conversion to
        // add to the time.
        stbir_resize(source.data(), kW, kH, kW * 3, out.data(), kTw, kTh, kTw * 3, STBIR_TYPE_UINT8, 3,
                     STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                     STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ResampleGeneralPurpose)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
