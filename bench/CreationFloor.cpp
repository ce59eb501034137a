// The floor of a creation run and how much of it the direct engine skips.
//
//   creation-floor IMAGE_FOLDER PREVIEW.trv [RUNS]
//
// Floor: the high-quality DXT1 encoding of the preview's stored textures, one
// texture after the other on every core, from memory (the textures are the
// preview's own blobs decoded). Prints its time for each of RUNS runs, then
// "floor_min_s" and "floor_median_s", and the share of the stored views'
// block columns the direct engine copies instead of encoding.
//
// Decoding: the set's images decoded row by row on every core, as the
// direct engine decodes them, the rows dropped ("decode_min_s" and the rest).
// Every pixel of every image counts in the views, so no run can take less.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "creation/DirectViews.h"
#include "platform/Image.h"
#include "creation/ImageSet.h"
#include "platform/ImageRows.h"
#include "platform/Sinks.h"
#include "previewfile/PreviewFile.h"
#include "previewfile/TextureBlob.h"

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

// Wall seconds; `cpu` gets the CPU seconds of all threads.
double EncodeAll(const std::vector<std::vector<std::uint8_t>>& textures, std::uint16_t w, std::uint16_t h,
                 unsigned threads, double& cpu)
{
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        std::vector<std::uint8_t> blob(TextureBlobSize(w, h));
        TextureHeaderTemplate header;
        Image view;
        for (std::size_t k = next++; k < textures.size(); k = next++) {
            const std::vector<std::uint8_t>& rgba = textures[k];
            // The encoder takes a kit image: rows from the bottom, RGB.
            if (!view.Create(w, h))
                std::abort();  // out of memory: no floor to measure
            for (std::uint32_t y = 0; y < h; ++y) {
                std::uint8_t* row = view.Row(h - 1 - y);
                for (std::uint32_t x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        row[x * 3 + c] = rgba[(std::size_t{y} * w + x) * 4 + c];
            }
            EncodeTextureBlob(view, w, h, blob.data(), header);
        }
    };
    return RunOnAllCores(threads, work, cpuStart, start, cpu);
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
    std::vector<std::vector<std::uint8_t>> textures;
    for (std::uint32_t k = 0; k < h.viewCount; ++k) {
        const std::uint8_t* blob = file.data() + kPreviewFileHeaderSize + std::size_t{k} * h.blobSize;
        textures.push_back(DecodeDxt1Blocks(blob + kTextureHeaderSize, h.textureWidth, h.textureHeight));
    }
    unsigned threads = std::thread::hardware_concurrency();
    threads = threads == 0 ? 1 : threads;
    // The cost of turning each texture into a kit image is part of what is
    // timed; it is small beside the encoding.
    std::vector<double> times, cpus;
    for (int r = 0; r < runs; ++r) {
        double cpu = 0;
        times.push_back(EncodeAll(textures, h.textureWidth, h.textureHeight, threads, cpu));
        cpus.push_back(cpu);
        std::printf("floor run %d: %.3f s, %.3f s of CPU\n", r + 1, times.back(), cpu);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpus.begin(), cpus.end());
    std::printf("floor_min_s %.3f\nfloor_median_s %.3f\nfloor_cpu_min_s %.3f\nfloor_cpu_median_s %.3f\n",
                times.front(), times[times.size() / 2], cpus.front(), cpus[cpus.size() / 2]);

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
