// The cost of one stored view: DXT1 encoding of a 720 x 352 texture, and the
// writer's whole step for one 1600 x 788 view (resample in place, encode).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/Image.h"
#include "previewfile/PreviewFile.h"

namespace {

// A busy view: gradients and a checker, so the compressor has real work.
Image MakeView(std::uint32_t w, std::uint32_t h)
{
    Image img;
    if (!img.Create(w, h))
        std::abort();  // out of memory: nothing to measure
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* p = img.Row(y);
        for (std::uint32_t x = 0; x < w; ++x, p += 3) {
            const bool check = ((x / 13) + (y / 9)) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = check ? 200 : static_cast<std::uint8_t>((x ^ y) & 0xFF);
        }
    }
    return img;
}

void BM_EncodeTextureBlob(benchmark::State& state)
{
    const Image view = MakeView(720, 352);
    std::vector<std::uint8_t> blob(TextureBlobSize(720, 352));
    TextureHeaderTemplate header;
    for (auto _ : state) {
        EncodeTextureBlob(view, 720, 352, blob.data(), header);
        benchmark::DoNotOptimize(blob.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 720 * 352 * 3);
}
BENCHMARK(BM_EncodeTextureBlob)->Unit(benchmark::kMillisecond);

void BM_ResampleAndEncodeView(benchmark::State& state)
{
    const Image source = MakeView(1600, 788);
    const TextureSize t = ComputeTextureSize(1600, 788);
    std::vector<std::uint8_t> blob(t.blobSize);
    TextureHeaderTemplate header;
    for (auto _ : state) {
        state.PauseTiming();
        Image view = source;
        state.ResumeTiming();
        if (!view.Resample(t.width, t.height))
            state.SkipWithError("the view cannot be resampled");
        EncodeTextureBlob(view, t.width, t.height, blob.data(), header);
        benchmark::DoNotOptimize(blob.data());
    }
}
BENCHMARK(BM_ResampleAndEncodeView)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
