#include "creation/DirectEngine.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "creation/RunSinks.h"
#include "platform/Image.h"
#include "platform/Sinks.h"
#include "previewfile/PreviewFileWriter.h"
#include "previewfile/TextureBlob.h"

using namespace creation_detail;

namespace {

// Finished blobs waiting for their turn, per working thread.
constexpr std::int32_t kBlobsPerThread = 2;
// How often the writing thread looks at the Stop flag while it waits.
constexpr std::chrono::milliseconds kStopPoll{20};

// The tile of block (bx, by) of a picture of `height` rows stored from the
// bottom (pixel(x, y) gives its three bytes): rows from the top, alpha 0, as
// the blob encoder gathers it.
template <typename Pixel>
void GatherTile(std::int32_t bx, std::int32_t by, std::int32_t height, Pixel pixel, std::uint8_t* tile)
{
    for (std::int32_t i = 0; i < 4; ++i) {
        const std::int32_t y = height - 1 - (4 * by + i);
        for (std::int32_t j = 0; j < 4; ++j, tile += 4) {
            const std::uint8_t* p = pixel(4 * bx + j, y);
            tile[0] = p[0];
            tile[1] = p[1];
            tile[2] = p[2];
            tile[3] = 0;
        }
    }
}

}  // namespace

DirectViews::DirectViews(const HologramGeometry& g, std::int32_t imageCount)
    : columns_(static_cast<std::int32_t>(g.columns)),
      rows_(static_cast<std::int32_t>(g.rows)),
      texture_(ComputeTextureSize(static_cast<std::uint32_t>(g.columns), static_cast<std::uint32_t>(g.rows))),
      map_(g)
{
    // Sides are multiples of 8, so tiles are whole; a side of 0 leaves the
    // blobs with their header alone.
    tilesX_ = texture_.width / 4;
    tilesY_ = texture_.height / 4;
    if (tilesX_ > 0 && tilesY_ > 0) {
        vertical_axis_ = resample::Axis::Make(rows_, texture_.height);
        horizontal_axis_ = resample::Axis::Make(columns_, texture_.width);
    }
    vertical_.resize(static_cast<std::size_t>(imageCount));
    blocks_.resize(static_cast<std::size_t>(imageCount));
    std::uint8_t tile[64] = {};
    EncodeDxt1Tile(tile, blackBlock_);
}

bool DirectViews::AddVertical(std::int32_t b, const Image& image)
{
    if (tilesX_ == 0 || tilesY_ == 0)
        return true;
    if (image.Width() != static_cast<std::uint32_t>(columns_) || image.Height() != static_cast<std::uint32_t>(rows_))
        return false;
    const std::size_t values = static_cast<std::size_t>(columns_) * 3;
    const std::size_t height = texture_.height;
    auto& v = vertical_[static_cast<std::size_t>(b)];
    try {
        v.resize(values * height);
        std::vector<resample::Intermediate> row(values);
        const auto rowAt = [&image](std::int32_t y) { return image.Row(static_cast<std::uint32_t>(y)); };
        for (std::size_t y = 0; y < height; ++y) {
            resample::VerticalRow(vertical_axis_, static_cast<std::int32_t>(y), rowAt, values, row.data());
            resample::Intermediate* to = v.data() + y * 3;
            for (std::size_t x = 0; x < static_cast<std::size_t>(columns_); ++x, to += height * 3) {
                to[0] = row[x * 3];
                to[1] = row[x * 3 + 1];
                to[2] = row[x * 3 + 2];
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

template <typename SourceOf>
void DirectViews::BlockColumnPixels(std::int32_t bx, SourceOf sourceOf, std::vector<std::uint8_t>& pixels,
                                    std::vector<std::int64_t>& sums) const
{
    // The horizontal pass, one output column at a time: each tap adds its
    // whole column (contiguous in its image's vertical pass) to the sums.
    // Integer sums, so the order of the taps does not matter.
    const std::size_t n = static_cast<std::size_t>(texture_.height) * 3;
    pixels.resize(static_cast<std::size_t>(texture_.height) * 12);
    sums.resize(n);
    for (std::int32_t j = 0; j < 4; ++j) {
        const auto X = static_cast<std::size_t>(4 * bx + j);
        const std::int32_t first = horizontal_axis_.first[X];
        const std::int32_t count = horizontal_axis_.count[X];
        const std::int32_t* w = horizontal_axis_.weights.data() + horizontal_axis_.offset[X];
        std::fill(sums.begin(), sums.end(), 0);
        for (std::int32_t t = 0; t < count; ++t) {
            const std::int32_t x = first + t;
            const std::int32_t s = sourceOf(x);
            if (s < 0)
                continue;  // black adds nothing
            const resample::Intermediate* column = vertical_[static_cast<std::size_t>(s)].data() + static_cast<std::size_t>(x) * n;
            const std::int64_t weight = w[t];
            for (std::size_t k = 0; k < n; ++k)
                sums[k] += weight * column[k];
        }
        std::uint8_t* out = pixels.data() + static_cast<std::size_t>(j) * 3;
        for (std::size_t k = 0; k < n; k += 3, out += 12) {
            out[0] = resample::FinishSample(sums[k]);
            out[1] = resample::FinishSample(sums[k + 1]);
            out[2] = resample::FinishSample(sums[k + 2]);
        }
    }
}

void DirectViews::EncodeBlockColumn(std::int32_t bx, const std::vector<std::uint8_t>& pixels, std::uint8_t* blocks) const
{
    const auto pixel = [&pixels, bx](std::int32_t x, std::int32_t y) {
        return pixels.data() + (static_cast<std::size_t>(y) * 4 + static_cast<std::size_t>(x - 4 * bx)) * 3;
    };
    alignas(8) std::uint8_t tile[64];
    for (std::int32_t by = 0; by < tilesY_; ++by) {
        GatherTile(bx, by, texture_.height, pixel, tile);
        EncodeDxt1Tile(tile, blocks + (static_cast<std::size_t>(by) * tilesX_ + static_cast<std::size_t>(bx)) * 8);
    }
}

bool DirectViews::AddBlocks(std::int32_t b)
{
    if (tilesX_ == 0 || tilesY_ == 0)
        return true;
    auto& blocks = blocks_[static_cast<std::size_t>(b)];
    try {
        blocks.resize(static_cast<std::size_t>(tilesX_) * static_cast<std::size_t>(tilesY_) * 8);
        std::vector<std::uint8_t> pixels;
        std::vector<std::int64_t> sums;
        for (std::int32_t bx = 0; bx < tilesX_; ++bx) {
            BlockColumnPixels(bx, [b](std::int32_t) { return b; }, pixels, sums);
            EncodeBlockColumn(bx, pixels, blocks.data());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void DirectViews::ColumnSources(const std::vector<std::int32_t>& sources, std::vector<std::int32_t>& out) const
{
    // nextChange[x]: the first column after x whose source differs from x's.
    std::vector<std::int32_t> nextChange(static_cast<std::size_t>(columns_));
    std::int32_t change = columns_;
    for (std::int32_t x = columns_ - 1; x >= 0; --x) {
        if (x + 1 < columns_ && sources[static_cast<std::size_t>(x + 1)] != sources[static_cast<std::size_t>(x)])
            change = x + 1;
        nextChange[static_cast<std::size_t>(x)] = change;
    }
    out.resize(static_cast<std::size_t>(texture_.width));
    for (std::int32_t X = 0; X < texture_.width; ++X) {
        const std::int32_t first = horizontal_axis_.first[static_cast<std::size_t>(X)];
        const std::int32_t last = horizontal_axis_.Last(X);
        out[static_cast<std::size_t>(X)] =
            nextChange[static_cast<std::size_t>(first)] > last ? sources[static_cast<std::size_t>(first)] : -2;
    }
}

void DirectViews::BlockColumnSources(std::int32_t v, std::vector<std::int32_t>& out) const
{
    out.assign(static_cast<std::size_t>(tilesX_), -2);
    if (tilesX_ == 0 || tilesY_ == 0)
        return;
    std::vector<std::int32_t> sources;
    std::vector<std::int32_t> columnSources;
    map_.ViewSources(v, sources);
    ColumnSources(sources, columnSources);
    for (std::int32_t bx = 0; bx < tilesX_; ++bx) {
        const std::int32_t s = columnSources[static_cast<std::size_t>(4 * bx)];
        bool whole = s != -2;
        for (std::int32_t j = 1; j < 4 && whole; ++j)
            whole = columnSources[static_cast<std::size_t>(4 * bx + j)] == s;
        out[static_cast<std::size_t>(bx)] = whole ? s : -2;
    }
}

std::int32_t DirectViews::ViewBlob(std::int32_t v, std::uint8_t* out, bool reuse, TextureHeaderTemplate& header) const
{
    header.Stamp(texture_.width, texture_.height);
    std::memcpy(out, header.bytes.data(), kTextureHeaderSize);
    if (tilesX_ == 0 || tilesY_ == 0)
        return 0;
    std::uint8_t* blocks = out + kTextureHeaderSize;
    std::vector<std::int32_t> sources;
    map_.ViewSources(v, sources);
    std::vector<std::int32_t> blockSources(static_cast<std::size_t>(tilesX_), -2);
    if (reuse)
        BlockColumnSources(v, blockSources);
    std::vector<std::uint8_t> pixels;
    std::vector<std::int64_t> sums;
    const auto sourceOf = [&sources](std::int32_t x) { return sources[static_cast<std::size_t>(x)]; };
    std::int32_t copied = 0;
    const std::size_t rowBytes = static_cast<std::size_t>(tilesX_) * 8;
    for (std::int32_t bx = 0; bx < tilesX_; ++bx) {
        const std::int32_t s = blockSources[static_cast<std::size_t>(bx)];
        if (s == -2) {
            BlockColumnPixels(bx, sourceOf, pixels, sums);
            EncodeBlockColumn(bx, pixels, blocks);
            continue;
        }
        ++copied;
        const std::uint8_t* from = s >= 0 ? blocks_[static_cast<std::size_t>(s)].data() + static_cast<std::size_t>(bx) * 8
                                          : blackBlock_;
        for (std::int32_t by = 0; by < tilesY_; ++by) {
            std::memcpy(blocks + static_cast<std::size_t>(by) * rowBytes + static_cast<std::size_t>(bx) * 8, from, 8);
            if (s >= 0)
                from += rowBytes;
        }
    }
    return copied;
}

std::uint64_t DirectViews::MemoryPerImage(const HologramGeometry& g)
{
    const TextureSize t = ComputeTextureSize(static_cast<std::uint32_t>(g.columns), static_cast<std::uint32_t>(g.rows));
    return static_cast<std::uint64_t>(g.columns) * t.height * 3 * sizeof(resample::Intermediate) + t.blobSize;
}

std::uint64_t DirectViews::MemoryPerThread(const HologramGeometry& g)
{
    const TextureSize t = ComputeTextureSize(static_cast<std::uint32_t>(g.columns), static_cast<std::uint32_t>(g.rows));
    // A decoded image and the decoder's copy of it, a vertical row,
    // and the finished blobs waiting for their turn.
    return 2 * static_cast<std::uint64_t>(g.columns) * static_cast<std::uint64_t>(g.rows) * 3 +
           std::uint64_t{t.width} * t.height * 3 + (kBlobsPerThread + 1) * std::uint64_t{t.blobSize};
}

std::uint64_t DirectEngineMemory(const ImageSetState& set, unsigned threads)
{
    const HologramGeometry& g = set.geometry;
    const std::uint64_t map = static_cast<std::uint64_t>(g.columns) * kViewCount * sizeof(std::int32_t);
    return static_cast<std::uint64_t>(set.imageCount) * DirectViews::MemoryPerImage(g) +
           threads * DirectViews::MemoryPerThread(g) + map;
}

unsigned DirectEngineThreads(const CreationRunState& state)
{
    if (state.threads > 0)
        return state.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min(cores, 64u);
}

namespace {

// Starts up to n threads running body(); joins them when it goes.
class Workers {
public:
    ~Workers() { Join(); }
    // Returns how many started.
    template <typename F>
    std::size_t Start(unsigned n, F body)
    {
        for (unsigned i = 0; i < n; ++i) {
            try {
                threads_.emplace_back(body);
            } catch (...) {
                break;
            }
        }
        return threads_.size();
    }
    void Join()
    {
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

private:
    std::vector<std::thread> threads_;
};

enum class LoadFailure { None, Unreadable, WrongSize, Memory };

// Decodes and prepares every image on `threads` threads. False when the run
// ends here (a failure has been reported, or Stop).
bool PrepareImages(CreationRunState& state, const CreationSinks& sinks, DirectViews& views,
                   const std::vector<std::string>& paths, unsigned threads)
{
    const ImageSetState& set = state.imageSet;
    const std::int32_t count = set.imageCount;
    const auto columns = static_cast<std::int32_t>(set.geometry.columns);
    const auto rows = static_cast<std::int32_t>(set.geometry.rows);
    // Red: images decoded; green: resampled; blue: encoded.
    for (int bar = 0; bar < 3; ++bar)
        ProgressBar(sinks, bar).SetRange(0, count);

    std::mutex mutex;
    std::int32_t next = 0;
    std::int32_t done[3] = {0, 0, 0};
    // The first image in set order that failed: the one a run that loads
    // them one by one would have named.
    std::int32_t failedImage = INT32_MAX;
    LoadFailure failure = LoadFailure::None;
    std::uint32_t failedWidth = 0, failedHeight = 0;
    ImageStatus failedLoad;  // why an unreadable image was not read

    const auto step = [&](int bar) {
        std::lock_guard<std::mutex> lock(mutex);
        ProgressBar(sinks, bar).SetPos(++done[bar]);
    };
    const auto fail = [&](std::int32_t b, LoadFailure f, std::uint32_t w, std::uint32_t h, ImageStatus why = {}) {
        std::lock_guard<std::mutex> lock(mutex);
        if (b < failedImage) {
            failedImage = b;
            failure = f;
            failedLoad = why;
            failedWidth = w;
            failedHeight = h;
        }
    };
    const auto work = [&]() noexcept {
        for (;;) {
            std::int32_t b = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                b = next++;
                if (b >= count || b > failedImage)
                    return;
            }
            if (state.stopRequested)
                return;
            try {
                Image image;
                if (const ImageStatus loaded = image.Load(paths[static_cast<std::size_t>(b)], set.imageFormat); !loaded) {
                    fail(b, LoadFailure::Unreadable, 0, 0, loaded);
                    continue;
                }
                if (image.Width() != static_cast<std::uint32_t>(columns) ||
                    image.Height() != static_cast<std::uint32_t>(rows)) {
                    fail(b, LoadFailure::WrongSize, image.Width(), image.Height());
                    continue;
                }
                step(0);
                if (state.stopRequested)
                    return;
                if (!views.AddVertical(b, image)) {
                    fail(b, LoadFailure::Memory, 0, 0);
                    continue;
                }
                image.Destroy();
                step(1);
                if (state.stopRequested)
                    return;
                if (!views.AddBlocks(b)) {
                    fail(b, LoadFailure::Memory, 0, 0);
                    continue;
                }
                step(2);
            } catch (...) {
                fail(b, LoadFailure::Memory, 0, 0);
            }
        }
    };
    {
        Workers workers;
        // Without any thread the run's own thread does the work.
        if (workers.Start(std::min<unsigned>(threads, static_cast<unsigned>(std::max(count, 1))), work) == 0)
            work();
    }
    const std::string path = failedImage < count ? paths[static_cast<std::size_t>(failedImage)] : std::string();
    switch (failure) {
    case LoadFailure::None: return !state.stopRequested;
    case LoadFailure::Unreadable:
        ShowMessage(sinks, Format(kImageUnreadableText, failedImage + 1, path.c_str()), Describe(failedLoad));
        break;
    case LoadFailure::WrongSize:
        ShowMessage(sinks, Format(kImageSizeText, failedImage + 1, failedWidth, failedHeight, columns, rows, path.c_str()));
        break;
    case LoadFailure::Memory: throw std::bad_alloc();
    }
    state.runFailed = true;
    return false;
}

// Makes the stored views on `threads` threads and writes them in blob order
// as they are done. False when the run ends here.
bool WriteViews(CreationRunState& state, const CreationSinks& sinks, const DirectViews& views,
                PreviewFileWriter& writer, unsigned threads)
{
    const std::int32_t n = views.StoredViews();
    const std::size_t blobSize = views.Texture().blobSize;
    ProgressSink& progress = ProgressBar(sinks, 3);
    progress.SetRange(0, n);

    struct Slot {
        std::vector<std::uint8_t> blob;
        std::int32_t k = -1;  // the blob it holds once ready
    };
    const auto window = static_cast<std::int32_t>(threads) * kBlobsPerThread;
    std::vector<Slot> slots(static_cast<std::size_t>(window));
    for (Slot& s : slots)
        s.blob.resize(blobSize);

    std::mutex mutex;
    std::condition_variable changed;
    std::int32_t next = 0;
    std::int32_t written = 0;
    bool abort = false;
    bool workerFailed = false;

    const auto work = [&]() noexcept {
        try {
            TextureHeaderTemplate header;
            for (;;) {
                std::int32_t k = 0;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    k = next++;
                    if (k >= n)
                        return;
                    // Its slot is free once the blob `window` places before it is written.
                    changed.wait(lock, [&] { return abort || k < written + window; });
                    if (abort)
                        return;
                }
                if (state.stopRequested)
                    return;
                Slot& slot = slots[static_cast<std::size_t>(k % window)];
                views.ViewBlob(DirectViews::ViewOfBlob(k), slot.blob.data(), true, header);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    slot.k = k;
                }
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            workerFailed = true;
            abort = true;
            changed.notify_all();
        }
    };

    bool ok = true;
    {
        Workers workers;
        const auto stopAll = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            abort = true;
            changed.notify_all();
        };
        // However this block is left, waiting workers are woken before they are joined.
        struct WakeOnExit {
            const decltype(stopAll)& wake;
            ~WakeOnExit() { wake(); }
        } wakeOnExit{stopAll};
        // The writing loop below needs at least one thread making blobs.
        if (workers.Start(std::min<unsigned>(threads, static_cast<unsigned>(std::max(n, 1))), work) == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        for (std::int32_t k = 0; k < n && ok; ++k) {
            Slot& slot = slots[static_cast<std::size_t>(k % window)];
            {
                std::unique_lock<std::mutex> lock(mutex);
                while (slot.k != k && !abort) {
                    changed.wait_for(lock, kStopPoll);
                    if (state.stopRequested)
                        abort = true;
                }
                if (abort) {
                    ok = false;
                    break;
                }
            }
            if (!writer.WriteBlob(slot.blob.data(), blobSize)) {
                ShowMessage(sinks, writer.Error());
                state.runFailed = true;
                ok = false;
                break;
            }
            progress.SetPos(k + 1);
            {
                std::lock_guard<std::mutex> lock(mutex);
                written = k + 1;
            }
            changed.notify_all();
            if (state.stopRequested)
                ok = false;
        }
    }
    if (workerFailed)
        throw std::bad_alloc();
    return ok && !state.stopRequested;
}

}  // namespace

bool RunDirectEngine(CreationRunState& state, const CreationSinks& sinks, PreviewFileWriter& writer)
{
    const ImageSetState& set = state.imageSet;
    std::vector<std::string> paths;
    for (std::int32_t b = 0; b < set.imageCount; ++b)
        paths.push_back(SetImagePath(set, b + 1));

    if (state.stopRequested)
        return false;
    SetText(sinks.status, kStatusLoading);

    const unsigned threads = DirectEngineThreads(state);
    DirectViews views(set.geometry, set.imageCount);
    if (!PrepareImages(state, sinks, views, paths, threads))
        return false;

    SetText(sinks.status, kStatusSaving);
    const auto columns = static_cast<std::uint16_t>(set.geometry.columns);
    const auto rows = static_cast<std::uint16_t>(set.geometry.rows);
    if (!writer.WriteHeader(static_cast<std::uint16_t>(views.StoredViews()), columns, rows)) {
        ShowMessage(sinks, writer.Error());
        state.runFailed = true;
        return false;
    }
    if (!WriteViews(state, sinks, views, writer, threads))
        return false;
    if (!writer.Commit()) {
        ShowMessage(sinks, writer.Error());
        state.runFailed = true;
        return false;
    }
    if (sinks.previewReady != nullptr)
        sinks.previewReady->PreviewReady();
    return true;
}
