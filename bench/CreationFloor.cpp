// The floor of a creation run and how much of it the direct engine skips.
//
//   creation-floor IMAGE_FOLDER PREVIEW.trv [RUNS]
//
// Floor: the reference encoder's high-quality DXT1 encoding of the preview's
// stored textures, one texture after the other on every core, from memory
// (the textures are the preview's own blobs decoded, cut into tiles). Prints
// its time for each of RUNS runs, then "floor_min_s" and "floor_median_s";
// our encoder on the same tiles the same way ("encoder_min_s"); each
// encoder's tiles per CPU second on one thread ("per_core_..."); and the
// share of the stored views' block columns the direct engine copies instead
// of encoding.
//
// Decoding: the set's images decoded row by row on every core, as the
// direct engine decodes them, the rows dropped ("decode_min_s" and the rest).
// Every pixel of every image counts in the views, so no run can take less.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "creation/DirectViews.h"
#include "platform/CpuCount.h"
#include "platform/Image.h"
#include "creation/ImageSet.h"
#include "creation/SetSource.h"
#include "platform/ImageRows.h"
#include "platform/Sinks.h"
#include "previewfile/PreviewFile.h"
#include "texture/Dxt1Encoder.h"
#include "texture/TextureBlob.h"

#include <stb_dxt.h>

namespace {

double CpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Runs `work` on `threads` threads; returns the wall seconds from `start`
// and sets `cpu` to the CPU seconds of all threads since `cpuStart`.
template <typename Work>
double RunOnAllCores(unsigned threads, Work& work, double cpuStart, std::chrono::steady_clock::time_point start, double& cpu)
{
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back(work);
    for (auto& t : pool)
        t.join();
    cpu = CpuSeconds() - cpuStart;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A texture's 4 x 4 tiles (RGBA, rows from the top) back to back, as the
// encoders take them.
std::vector<std::uint8_t> TilesOf(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h)
{
    const std::uint32_t across = w / 4, down = h / 4;
    std::vector<std::uint8_t> tiles(std::size_t{64} * across * down);
    std::uint8_t* t = tiles.data();
    for (std::uint32_t by = 0; by < down; ++by)
        for (std::uint32_t bx = 0; bx < across; ++bx)
            for (std::uint32_t i = 0; i < 4; ++i, t += 16)
                std::memcpy(t, &rgba[(std::size_t{4 * by + i} * w + 4 * bx) * 4], 16);
    return tiles;
}

using TileEncoder = void (*)(const std::uint8_t* tiles, std::size_t count, std::uint8_t* blocks);

void ReferenceEncoder(const std::uint8_t* tiles, std::size_t count, std::uint8_t* blocks)
{
    for (std::size_t i = 0; i < count; ++i)
        stb_compress_dxt_block(blocks + 8 * i, tiles + 64 * i, 0, STB_DXT_HIGHQUAL);
}

void OurEncoder(const std::uint8_t* tiles, std::size_t count, std::uint8_t* blocks)
{
    EncodeDxt1Tiles(tiles, count, blocks);
}

template <Dxt1Path P>
void OurEncoderOn(const std::uint8_t* tiles, std::size_t count, std::uint8_t* blocks)
{
    EncodeDxt1TilesOn(P, tiles, count, blocks);
}

// Wall seconds of encoding every texture's tiles on `threads` threads, one
// texture at a time each; `cpu` gets the CPU seconds of all threads.
double EncodeAll(const std::vector<std::vector<std::uint8_t>>& tiles, TileEncoder encode, unsigned threads, double& cpu)
{
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        std::vector<std::uint8_t> blocks(tiles.empty() ? 0 : tiles.front().size() / 8);
        for (std::size_t k = next++; k < tiles.size(); k = next++)
            encode(tiles[k].data(), tiles[k].size() / 64, blocks.data());
    };
    return RunOnAllCores(threads, work, cpuStart, start, cpu);
}

// Tiles a second of one thread encodes, best of `runs`, over `count`
// textures spread over the set.
double TilesPerSecond(const std::vector<std::vector<std::uint8_t>>& tiles, std::size_t count, TileEncoder encode, int runs)
{
    // Textures spread over the set: the first and last views differ most.
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < std::min(count, tiles.size()); ++i)
        picked.push_back(i * tiles.size() / std::min(count, tiles.size()));
    std::vector<std::uint8_t> blocks(tiles.empty() ? 0 : tiles.front().size() / 8);
    std::size_t n = 0;
    for (std::size_t k : picked)
        n += tiles[k].size() / 64;
    double best = 0;
    for (int r = 0; r < runs; ++r) {
        const double start = CpuSeconds();
        for (std::size_t k : picked)
            encode(tiles[k].data(), tiles[k].size() / 64, blocks.data());
        const double s = CpuSeconds() - start;
        best = std::max(best, static_cast<double>(n) / s);
    }
    return best;
}

// Takes the rows and drops them.
class DropRows : public ImageRowSink {
public:
    bool Begin(std::uint32_t width, std::uint32_t) noexcept override
    {
        row_.resize(std::size_t{width} * 3);
        return true;
    }
    std::uint8_t* NextRow() noexcept override { return row_.data(); }
    void RowDone() noexcept override {}

private:
    std::vector<std::uint8_t> row_;
};

// Wall seconds of decoding every image of the set; `cpu` as above.
double DecodeAll(const ImageSetState& set, unsigned threads, double& cpu)
{
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::int32_t> next{0};
    auto work = [&] {
        DropRows sink;
        std::vector<std::uint8_t> bytes;
        for (std::int32_t b = next++; b < set.imageCount; b = next++)
            if (!LoadImageRows(SetImagePath(set, b + 1), set.imageFormat, sink, bytes))
                std::abort();  // a set the engine would refuse: nothing to measure
    };
    return RunOnAllCores(threads, work, cpuStart, start, cpu);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: creation-floor IMAGE_FOLDER PREVIEW.trv [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const PreviewFileCheck check = CheckPreviewBytes(file.data(), file.size());
    if (!check.ok) {
        std::fprintf(stderr, "creation-floor: %s\n", check.problem.c_str());
        return 1;
    }
    const PreviewFileHeader& h = check.header;
    std::vector<std::vector<std::uint8_t>> tiles;
    for (std::uint32_t k = 0; k < h.viewCount; ++k) {
        const std::uint8_t* blob = file.data() + kPreviewFileHeaderSize + std::size_t{k} * h.blobSize;
        tiles.push_back(TilesOf(DecodeDxt1Blocks(blob + kTextureHeaderSize, h.textureWidth, h.textureHeight),
                                h.textureWidth, h.textureHeight));
    }
    const unsigned threads = UsableCpuCount();
    // The floor: the reference encoder on every CPU the process may use. Our encoder beside it
    // on the same tiles, alternating, so that both see the same machine.
    std::vector<double> times, cpus, ours, oursCpu;
    for (int r = 0; r < runs; ++r) {
        double cpu = 0;
        times.push_back(EncodeAll(tiles, ReferenceEncoder, threads, cpu));
        cpus.push_back(cpu);
        std::printf("floor run %d: %.3f s, %.3f s of CPU\n", r + 1, times.back(), cpu);
        ours.push_back(EncodeAll(tiles, OurEncoder, threads, cpu));
        oursCpu.push_back(cpu);
        std::printf("encoder run %d: %.3f s, %.3f s of CPU\n", r + 1, ours.back(), cpu);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpus.begin(), cpus.end());
    std::sort(ours.begin(), ours.end());
    std::sort(oursCpu.begin(), oursCpu.end());
    std::printf("floor_min_s %.3f\nfloor_median_s %.3f\nfloor_cpu_min_s %.3f\nfloor_cpu_median_s %.3f\n",
                times.front(), times[times.size() / 2], cpus.front(), cpus[cpus.size() / 2]);
    std::printf("encoder_min_s %.3f\nencoder_median_s %.3f\n", ours.front(), ours[ours.size() / 2]);

    // Per core: one thread, CPU time, the first textures' tiles.
    const std::size_t sample = 8;
    const double reference = TilesPerSecond(tiles, sample, ReferenceEncoder, runs);
    std::printf("per_core_reference_mtiles_s %.2f\n", reference / 1e6);
    const struct {
        Dxt1Path path;
        TileEncoder encode;
    } paths[] = {{Dxt1Path::Scalar, OurEncoderOn<Dxt1Path::Scalar>},
                 {Dxt1Path::Sse41, OurEncoderOn<Dxt1Path::Sse41>},
                 {Dxt1Path::Avx2, OurEncoderOn<Dxt1Path::Avx2>}};
    for (const auto& p : paths) {
        if (!Dxt1PathAvailable(p.path))
            continue;
        const double speed = TilesPerSecond(tiles, sample, p.encode, runs);
        std::printf("per_core_%s_mtiles_s %.2f speedup %.2f%s\n", Dxt1PathName(p.path), speed / 1e6, speed / reference,
                    p.path == Dxt1BestPath() ? " (used)" : "");
    }

    ImageSetState set;
    set.imageFolder = argv[1];
    if (set.imageFolder.back() != '/')
        set.imageFolder += '/';
    NullTextSink info;
    NullImageSink preview;
    if (!DiscoverImageSet(set, info, preview)) {
        std::fprintf(stderr, "creation-floor: no image set in %s\n", argv[1]);
        return 1;
    }
    ComputeGeometry(set);
    times.clear();
    cpus.clear();
    for (int r = 0; r < runs; ++r) {
        double cpu = 0;
        times.push_back(DecodeAll(set, threads, cpu));
        cpus.push_back(cpu);
        std::printf("decoding run %d: %.3f s, %.3f s of CPU\n", r + 1, times.back(), cpu);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpus.begin(), cpus.end());
    std::printf("decode_min_s %.3f\ndecode_median_s %.3f\ndecode_cpu_min_s %.3f\ndecode_cpu_median_s %.3f\n",
                times.front(), times[times.size() / 2], cpus.front(), cpus[cpus.size() / 2]);
    const DirectViews views(set.geometry, set.imageCount);
    std::uint64_t copied = 0, total = 0;
    std::vector<std::int32_t> sources;
    for (std::int32_t k = 0; k < views.StoredViews(); ++k) {
        views.BlockColumnSources(DirectViews::ViewOfBlob(k), sources);
        for (std::int32_t s : sources)
            copied += s != -2 ? 1 : 0;
        total += sources.size();
    }
    std::printf("copied_block_columns %llu of %llu (%.1f %%)\n", static_cast<unsigned long long>(copied),
                static_cast<unsigned long long>(total), total ? 100.0 * copied / total : 0.0);
    return 0;
}
