#include "creation/DirectViews.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/Image.h"
#include "platform/ThreadGroup.h"
#include "texture/Dxt1Encoder.h"
#include "texture/TextureBlob.h"

namespace {

// Vertical pass rows stored at once.
constexpr std::size_t kBatchRows = 16;

// Bytes between the output columns of a block column in its pixels: a
// column's values and room to read a whole word at its last pixel.
std::size_t ColumnStride(std::int32_t height)
{
    return static_cast<std::size_t>(height) * 3 + 4;
}

// The tile of block (bx, by) of a block column whose output column j
// (pixels of `height` rows from the bottom, three bytes each) starts at
// pixels + j * ColumnStride(height): rows from the top, alpha 0, as the blob
// encoder gathers it. A pixel is read as a word, its fourth byte dropped.
void GatherTile(std::int32_t by, std::int32_t height, const std::uint8_t* pixels, std::uint8_t* tile)
{
    const std::size_t stride = ColumnStride(height);
    for (std::int32_t i = 0; i < 4; ++i) {
        const std::size_t y = static_cast<std::size_t>(height - 1 - (4 * by + i));
        for (std::size_t j = 0; j < 4; ++j, tile += 4) {
            std::uint32_t word;
            std::memcpy(&word, pixels + j * stride + y * 3, 4);
            word &= 0x00ffffffu;  // the bytes in memory order: red, green, blue, 0
            std::memcpy(tile, &word, 4);
        }
    }
}

}  // namespace

DirectViews::DirectViews(const HologramGeometry& g, std::int32_t imageCount, unsigned threads)
    : columns_(static_cast<std::int32_t>(g.columns)),
      rows_(static_cast<std::int32_t>(g.rows)),
      texture_(ComputeTextureSize(static_cast<std::uint32_t>(g.columns), static_cast<std::uint32_t>(g.rows))),
      map_(g, threads)
{
    // Sides are multiples of 8, so tiles are whole; a side of 0 leaves the
    // blobs with their header alone.
    tilesX_ = texture_.width / 4;
    tilesY_ = texture_.height / 4;
    if (tilesX_ > 0 && tilesY_ > 0) {
        vertical_axis_ = resample::Axis::Make(rows_, texture_.height);
        horizontal_axis_ = resample::Axis::Make(columns_, texture_.width);
    }
    verticalBytes_ = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(texture_.height) * 3 *
                     sizeof(resample::Intermediate);
    blocksBytes_ = static_cast<std::size_t>(tilesX_) * static_cast<std::size_t>(tilesY_) * 8;
    blocksStride_ = (blocksBytes_ + PageStore::kPageBytes - 1) / PageStore::kPageBytes * PageStore::kPageBytes;
    ownOffset_ = (verticalBytes_ + 63) / 64 * 64;
    ownBytes_ = static_cast<std::size_t>(tilesX_) * static_cast<std::size_t>(tilesY_) * 64;
    imageCount_ = imageCount;
    held_.resize(static_cast<std::size_t>(imageCount));
    if (tilesX_ > 0 && tilesY_ > 0 && imageCount > 0)
        blockStore_.Map(blocksStride_ * static_cast<std::size_t>(imageCount));
    std::uint8_t tile[64] = {};
    EncodeDxt1Tile(tile, blackBlock_);
}

void DirectViews::AcquireVertical(std::int32_t b)
{
    std::lock_guard<std::mutex> lock(poolMutex_);
    auto& mine = held_[static_cast<std::size_t>(b)];
    if (mine)
        return;
    if (!spare_.empty()) {
        mine = std::move(spare_.back());
        spare_.pop_back();
        return;
    }
    auto buffer = std::make_unique<PageStore>();
    buffer->Map(ownOffset_ + ownBytes_);
    mine = std::move(buffer);
    ++buffersMade_;
}

void DirectViews::ReleaseVertical(std::int32_t b)
{
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        auto& mine = held_[static_cast<std::size_t>(b)];
        if (mine)
            spare_.push_back(std::move(mine));
    }
    if (!passGone_.empty()) {
        passGone_[static_cast<std::size_t>(b)] = 1;
        DropBlocksWhenDone(b);
    }
}

void DirectViews::DropBlocksWhenDone(std::int32_t b)
{
    if (passGone_[static_cast<std::size_t>(b)] && copiers_[static_cast<std::size_t>(b)] == 0)
        blockStore_.Release(static_cast<std::size_t>(b) * blocksStride_, blocksStride_);
}

void DirectViews::BlobWritten(std::int32_t k)
{
    if (passGone_.empty() || tilesX_ == 0 || tilesY_ == 0)
        return;
    const auto tiles = static_cast<std::size_t>(tilesX_);
    const std::size_t page = PageStore::kPageBytes;
    std::vector<std::int32_t> copied;
    for (std::size_t bx = 0; bx < tiles; ++bx) {
        const std::size_t at = static_cast<std::size_t>(k) * tiles + bx;
        const std::int32_t s = planSources_[at];
        if (s >= 0) {
            copied.push_back(s);
        } else if (s == kStraddleSource) {
            const std::size_t from = static_cast<std::size_t>(planSlots_[at]) * StraddleBytes();
            for (std::size_t p = from / page; p <= (from + StraddleBytes() - 1) / page; ++p)
                if (--straddlePageUses_[p] == 0)
                    straddleStore_.Release(p * page, page);
        }
    }
    std::sort(copied.begin(), copied.end());
    copied.erase(std::unique(copied.begin(), copied.end()), copied.end());
    for (const std::int32_t s : copied)
        if (--copiers_[static_cast<std::size_t>(s)] == 0)
            DropBlocksWhenDone(s);
}

void DirectViews::StoreVerticalRows(std::int32_t b, std::int32_t low, std::int32_t n, const resample::Intermediate* rows)
{
    const std::size_t height = texture_.height;
    const std::size_t values = static_cast<std::size_t>(columns_) * 3;
    resample::Intermediate* to = Vertical(b) + static_cast<std::size_t>(low) * 3;
    for (std::size_t x = 0; x < static_cast<std::size_t>(columns_); ++x, to += height * 3) {
        const resample::Intermediate* from = rows + static_cast<std::size_t>(n - 1) * values + x * 3;
        for (std::int32_t j = 0; j < n; ++j, from -= values) {
            to[j * 3] = from[0];
            to[j * 3 + 1] = from[1];
            to[j * 3 + 2] = from[2];
        }
    }
}

DirectViews::VerticalBuilder::VerticalBuilder(DirectViews& views) : views_(views)
{
    if (views.tilesX_ == 0 || views.tilesY_ == 0)
        return;
    // A pass row needs its taps' rows at once; rows come top row first and
    // the taps move down with the pass rows, so the last `widest` rows do.
    std::int32_t widest = 1;
    for (std::int32_t count : views.vertical_axis_.count)
        widest = std::max(widest, count);
    ringRows_ = static_cast<std::size_t>(widest);
    const std::size_t values = static_cast<std::size_t>(views.columns_) * 3;
    ring_.resize(ringRows_ * values);
    values_ = values;
    batch_.resize(kBatchRows * values);
}

void DirectViews::VerticalBuilder::Start(std::int32_t b)
{
    if (!ring_.empty())
        views_.AcquireVertical(b);
    image_ = b;
    width_ = height_ = 0;
    sizeMatches_ = false;
    received_ = 0;
    batched_ = 0;
    nextRow_ = views_.texture_.height - 1;
}

bool DirectViews::VerticalBuilder::Begin(std::uint32_t width, std::uint32_t height) noexcept
{
    width_ = width;
    height_ = height;
    sizeMatches_ = width == static_cast<std::uint32_t>(views_.columns_) && height == static_cast<std::uint32_t>(views_.rows_);
    // Without tiles there is no pass to make.
    return sizeMatches_ && !ring_.empty();
}

std::uint8_t* DirectViews::VerticalBuilder::NextRow() noexcept
{
    // Source rows count from the bottom; they arrive from the top.
    const auto y = static_cast<std::size_t>(views_.rows_ - 1 - received_);
    return ring_.data() + (y % ringRows_) * values_;
}

void DirectViews::VerticalBuilder::RowDone() noexcept
{
    const std::int32_t arrived = views_.rows_ - 1 - received_;
    ++received_;
    const resample::Axis& axis = views_.vertical_axis_;
    const std::size_t values = values_;
    const auto rowAt = [this, values](std::int32_t y) {
        return ring_.data() + (static_cast<std::size_t>(y) % ringRows_) * values;
    };
    // Every pass row whose lowest tap has arrived has all of its taps.
    while (nextRow_ >= 0 && axis.first[static_cast<std::size_t>(nextRow_)] >= arrived) {
        resample::VerticalRow(axis, nextRow_, rowAt, values, batch_.data() + static_cast<std::size_t>(batched_) * values);
        ++batched_;
        --nextRow_;
        if (batched_ == static_cast<std::int32_t>(kBatchRows) || nextRow_ < 0) {
            views_.StoreVerticalRows(image_, nextRow_ + 1, batched_, batch_.data());
            batched_ = 0;
        }
    }
}

bool DirectViews::AddVertical(std::int32_t b, const Image& image)
{
    if (tilesX_ == 0 || tilesY_ == 0)
        return true;
    try {
        VerticalBuilder builder(*this);
        builder.Start(b);
        if (!builder.Begin(image.Width(), image.Height()))
            return false;
        const std::size_t stride = std::size_t{image.Width()} * 3;
        for (std::uint32_t r = 0; r < image.Height(); ++r) {
            const std::uint8_t* from = image.Row(image.Height() - 1 - r);
            std::copy(from, from + stride, builder.NextRow());
            builder.RowDone();
        }
        return builder.Complete();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <typename SourceOf>
void DirectViews::BlockColumnPixels(std::int32_t bx, SourceOf sourceOf, std::vector<std::uint8_t>& pixels,
                                    ColumnScratch& scratch) const
{
    // The horizontal pass, one output column at a time: each tap weighs its
    // whole column (contiguous in its image's vertical pass). Integer sums,
    // so the order of the taps does not matter.
    const std::size_t n = static_cast<std::size_t>(texture_.height) * 3;
    const std::size_t stride = ColumnStride(texture_.height);
    pixels.resize(4 * stride);
    scratch.sums.resize(2 * n);
    for (std::int32_t j = 0; j < 4; ++j) {
        const auto X = static_cast<std::size_t>(4 * bx + j);
        const std::int32_t first = horizontal_axis_.first[X];
        const std::int32_t count = horizontal_axis_.count[X];
        scratch.taps.resize(static_cast<std::size_t>(count));
        for (std::int32_t t = 0; t < count; ++t) {
            const std::int32_t x = first + t;
            const std::int32_t s = sourceOf(x);
            // Black adds nothing.
            scratch.taps[static_cast<std::size_t>(t)] = s < 0 ? nullptr : Vertical(s) + static_cast<std::size_t>(x) * n;
        }
        resample::HorizontalColumn(scratch.taps.data(), horizontal_axis_.weights.data() + horizontal_axis_.offset[X], count, n,
                                   pixels.data() + static_cast<std::size_t>(j) * stride, scratch.sums.data());
    }
}

std::int32_t DirectViews::EncodeBlockColumn(std::int32_t bx, const std::vector<std::uint8_t>& pixels, std::uint8_t* out,
                                            std::size_t stride, std::uint8_t* keep,
                                            const std::vector<std::int32_t>* candidates) const
{
    std::int32_t taken = 0;
    const auto tilesY = static_cast<std::size_t>(tilesY_);
    // Tiles to encode wait in a batch, which the encoder takes several at once.
    alignas(32) std::uint8_t batch[64 * kDxt1Batch];
    std::uint8_t encoded[8 * kDxt1Batch];
    std::uint8_t* targets[kDxt1Batch];
    std::size_t waiting = 0;
    const auto flush = [&] {
        EncodeDxt1Tiles(batch, waiting, encoded);
        for (std::size_t i = 0; i < waiting; ++i)
            std::memcpy(targets[i], encoded + 8 * i, 8);
        waiting = 0;
    };
    for (std::size_t by = 0; by < tilesY; ++by) {
        std::uint8_t* tile = batch + 64 * waiting;
        GatherTile(static_cast<std::int32_t>(by), texture_.height, pixels.data(), tile);
        std::uint8_t* block = out + by * stride;
        if (keep != nullptr)
            std::memcpy(keep + by * 64, tile, 64);
        bool known = false;
        if (candidates != nullptr) {
            for (std::int32_t s : *candidates) {
                const std::size_t at = static_cast<std::size_t>(bx) * tilesY + by;
                if (std::memcmp(OwnTiles(s) + at * 64, tile, 64) == 0) {
                    std::memcpy(block, Blocks(s) + (by * static_cast<std::size_t>(tilesX_) + static_cast<std::size_t>(bx)) * 8, 8);
                    known = true;
                    break;
                }
            }
        }
        if (known) {
            ++taken;
        } else {
            targets[waiting++] = block;
            if (waiting == kDxt1Batch)
                flush();
        }
    }
    if (waiting > 0)
        flush();
    return taken;
}

bool DirectViews::AddBlocks(std::int32_t b)
{
    if (tilesX_ == 0 || tilesY_ == 0)
        return true;
    try {
        std::vector<std::uint8_t> pixels;
        ColumnScratch sums;
        for (std::int32_t bx = 0; bx < tilesX_; ++bx) {
            BlockColumnPixels(bx, [b](std::int32_t) { return b; }, pixels, sums);
            EncodeBlockColumn(bx, pixels, Blocks(b) + static_cast<std::size_t>(bx) * 8, static_cast<std::size_t>(tilesX_) * 8,
                              OwnTiles(b) + static_cast<std::size_t>(bx) * static_cast<std::size_t>(tilesY_) * 64);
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
    out.assign(static_cast<std::size_t>(tilesX_), kStraddleSource);
    if (tilesX_ == 0 || tilesY_ == 0)
        return;
    std::vector<std::int32_t> sources;
    std::vector<std::int32_t> columnSources;
    map_.ViewSources(v, sources);
    ColumnSources(sources, columnSources);
    for (std::int32_t bx = 0; bx < tilesX_; ++bx) {
        const std::int32_t s = columnSources[static_cast<std::size_t>(4 * bx)];
        bool whole = s != kStraddleSource;
        for (std::int32_t j = 1; j < 4 && whole; ++j)
            whole = columnSources[static_cast<std::size_t>(4 * bx + j)] == s;
        out[static_cast<std::size_t>(bx)] = whole ? s : kStraddleSource;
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
    std::vector<std::int32_t> blockSources(static_cast<std::size_t>(tilesX_), kStraddleSource);
    if (reuse)
        BlockColumnSources(v, blockSources);
    std::vector<std::uint8_t> pixels;
    ColumnScratch sums;
    const auto sourceOf = [&sources](std::int32_t x) { return sources[static_cast<std::size_t>(x)]; };
    std::int32_t copied = 0;
    const std::size_t rowBytes = static_cast<std::size_t>(tilesX_) * 8;
    for (std::int32_t bx = 0; bx < tilesX_; ++bx) {
        const std::int32_t s = blockSources[static_cast<std::size_t>(bx)];
        if (s == kStraddleSource) {
            BlockColumnPixels(bx, sourceOf, pixels, sums);
            EncodeBlockColumn(bx, pixels, blocks + static_cast<std::size_t>(bx) * 8, rowBytes);
            continue;
        }
        ++copied;
        const std::uint8_t* from = s >= 0 ? Blocks(s) + static_cast<std::size_t>(bx) * 8
                                          : blackBlock_;
        for (std::int32_t by = 0; by < tilesY_; ++by) {
            std::memcpy(blocks + static_cast<std::size_t>(by) * rowBytes + static_cast<std::size_t>(bx) * 8, from, 8);
            if (s >= 0)
                from += rowBytes;
        }
    }
    return copied;
}

template <typename Visit>
void DirectViews::ForEachTapImage(std::int32_t v, std::int32_t bx, Visit visit) const
{
    for (std::int32_t x = horizontal_axis_.first[static_cast<std::size_t>(4 * bx)]; x <= horizontal_axis_.Last(4 * bx + 3); ++x)
        if (const std::int32_t s = map_.Source(v, x); s >= 0)
            visit(s);
}

void DirectViews::Plan(unsigned threads)
{
    const std::int32_t n = StoredViews();
    const auto tiles = static_cast<std::size_t>(tilesX_);
    const auto images = static_cast<std::size_t>(imageCount_);
    groupStart_.assign(images + 1, 0);
    reach_.resize(images);
    for (std::int32_t b = 0; b < imageCount_; ++b)
        reach_[static_cast<std::size_t>(b)] = b;
    blobNeed_.assign(static_cast<std::size_t>(n), -1);
    if (tilesX_ == 0 || tilesY_ == 0)
        return;
    planSources_.resize(static_cast<std::size_t>(n) * tiles);
    planSlots_.assign(static_cast<std::size_t>(n) * tiles, -1);

    // The views are looked at on several threads, each taking every
    // threads-th blob: the sources of its block columns, and for each
    // straddle its last image (kept in its slot for now). Group sizes and
    // reaches are counted per thread and added up after.
    struct Counts {
        std::vector<std::int32_t> groupSize, reach;
        bool failed = false;
    };
    threads = std::max(1u, std::min(threads, static_cast<unsigned>(n)));
    std::vector<Counts> counts(threads);
    for (Counts& c : counts) {
        c.groupSize.assign(images, 0);
        c.reach.assign(images, 0);
    }
    const auto look = [this, n, tiles, threads, &counts](unsigned t) noexcept {
        Counts& c = counts[t];
        try {
            std::vector<std::int32_t> sources;
            for (std::int32_t k = static_cast<std::int32_t>(t); k < n; k += static_cast<std::int32_t>(threads)) {
                const std::int32_t v = ViewOfBlob(k);
                BlockColumnSources(v, sources);
                std::copy(sources.begin(), sources.end(), planSources_.begin() + static_cast<std::ptrdiff_t>(k * tiles));
                for (std::int32_t bx = 0; bx < tilesX_; ++bx) {
                    if (sources[static_cast<std::size_t>(bx)] != kStraddleSource)
                        continue;
                    std::int32_t lo = INT32_MAX, hi = -1;
                    ForEachTapImage(v, bx, [&lo, &hi](std::int32_t s) {
                        lo = std::min(lo, s);
                        hi = std::max(hi, s);
                    });
                    // A straddle has an image on at least one side of its change.
                    if (hi < 0)
                        lo = hi = 0;
                    planSlots_[static_cast<std::size_t>(k) * tiles + static_cast<std::size_t>(bx)] = hi;
                    ++c.groupSize[static_cast<std::size_t>(hi)];
                    c.reach[static_cast<std::size_t>(lo)] = std::max(c.reach[static_cast<std::size_t>(lo)], hi);
                }
            }
        } catch (const std::bad_alloc&) {
            c.failed = true;
        }
    };
    RunOnThreads(threads, look);
    for (const Counts& c : counts) {
        if (c.failed)
            throw std::bad_alloc();
        for (std::size_t b = 0; b < images; ++b) {
            groupStart_[b + 1] += c.groupSize[b];
            reach_[b] = std::max(reach_[b], c.reach[b]);
        }
    }
    // Image b is needed up to the last group of any straddle from an image at or before it.
    for (std::size_t b = 1; b < images; ++b)
        reach_[b] = std::max(reach_[b], reach_[b - 1]);
    for (std::size_t m = 1; m < groupStart_.size(); ++m)
        groupStart_[m] += groupStart_[m - 1];
    // Slots in group order, so that a group's blocks lie together; within a
    // group in blob order.
    std::vector<std::int32_t> fill(groupStart_.begin(), groupStart_.end() - 1);
    straddles_.resize(static_cast<std::size_t>(groupStart_.back()));
    for (std::int32_t k = 0; k < n; ++k)
        for (std::int32_t bx = 0; bx < tilesX_; ++bx) {
            const std::size_t at = static_cast<std::size_t>(k) * tiles + static_cast<std::size_t>(bx);
            std::int32_t& need = blobNeed_[static_cast<std::size_t>(k)];
            if (planSources_[at] != kStraddleSource) {
                need = std::max(need, planSources_[at]);
                continue;
            }
            need = std::max(need, planSlots_[at]);
            const std::int32_t to = fill[static_cast<std::size_t>(planSlots_[at])]++;
            straddles_[static_cast<std::size_t>(to)] = {k, bx};
            planSlots_[at] = to;
        }
    if (!straddles_.empty())
        straddleStore_.Map(straddles_.size() * StraddleBytes());
    // What each blob takes, so that it is given back once the last blob
    // that takes it is written.
    copiers_.assign(images, 0);
    passGone_.assign(images, 0);
    const std::size_t page = PageStore::kPageBytes;
    straddlePageUses_.assign((straddles_.size() * StraddleBytes() + page - 1) / page, 0);
    std::vector<std::int32_t> seen(images, -1);
    for (std::int32_t k = 0; k < n; ++k)
        for (std::size_t bx = 0; bx < tiles; ++bx) {
            const std::size_t at = static_cast<std::size_t>(k) * tiles + bx;
            const std::int32_t s = planSources_[at];
            if (s >= 0 && seen[static_cast<std::size_t>(s)] != k) {
                seen[static_cast<std::size_t>(s)] = k;
                ++copiers_[static_cast<std::size_t>(s)];
            } else if (s == kStraddleSource) {
                const std::size_t from = static_cast<std::size_t>(planSlots_[at]) * StraddleBytes();
                for (std::size_t p = from / page; p <= (from + StraddleBytes() - 1) / page; ++p)
                    ++straddlePageUses_[p];
            }
        }
}

std::int32_t DirectViews::MakeStraddles(std::int32_t m, std::int32_t begin, std::int32_t end) const
{
    std::int32_t taken = 0;
    std::vector<std::uint8_t> pixels;
    ColumnScratch sums;
    std::vector<std::int32_t> candidates;
    for (std::int32_t i = groupStart_[static_cast<std::size_t>(m)] + begin; i < groupStart_[static_cast<std::size_t>(m)] + end; ++i) {
        const Straddle& st = straddles_[static_cast<std::size_t>(i)];
        const std::int32_t v = ViewOfBlob(st.k);
        candidates.clear();
        ForEachTapImage(v, st.bx, [&candidates](std::int32_t s) {
            if (std::find(candidates.begin(), candidates.end(), s) == candidates.end())
                candidates.push_back(s);
        });
        BlockColumnPixels(st.bx, [this, v](std::int32_t x) { return map_.Source(v, x); }, pixels, sums);
        taken += EncodeBlockColumn(st.bx, pixels,
                                   straddleStore_.Data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(tilesY_) * 8,
                                   8, nullptr, &candidates);
    }
    return taken;
}

void DirectViews::AssembleBlob(std::int32_t k, std::uint8_t* out, TextureHeaderTemplate& header) const
{
    header.Stamp(texture_.width, texture_.height);
    std::memcpy(out, header.bytes.data(), kTextureHeaderSize);
    if (tilesX_ == 0 || tilesY_ == 0)
        return;
    const auto tiles = static_cast<std::size_t>(tilesX_);
    // Runs of block columns copied together in every tile row: neighbours
    // taken whole from one image lie side by side in its blocks too.
    struct Run {
        const std::uint8_t* from;
        std::size_t step;   // from one tile row to the next
        std::size_t bytes;  // of a tile row
    };
    std::vector<Run> runs;
    runs.reserve(tiles);
    for (std::size_t bx = 0; bx < tiles; ++bx) {
        const std::size_t at = static_cast<std::size_t>(k) * tiles + bx;
        const std::int32_t s = planSources_[at];
        if (s == kStraddleSource) {
            runs.push_back({straddleStore_.Data() + static_cast<std::size_t>(planSlots_[at]) * static_cast<std::size_t>(tilesY_) * 8, 8, 8});
        } else if (s >= 0) {
            if (bx > 0 && planSources_[at - 1] == s)
                runs.back().bytes += 8;
            else
                runs.push_back({Blocks(s) + bx * 8, tiles * 8, 8});
        } else {
            runs.push_back({blackBlock_, 0, 8});
        }
    }
    std::uint8_t* to = out + kTextureHeaderSize;
    for (std::size_t by = 0; by < static_cast<std::size_t>(tilesY_); ++by)
        for (const Run& run : runs) {
            std::memcpy(to, run.from + by * run.step, run.bytes);
            to += run.bytes;
        }
}

std::int32_t DirectViews::HeldPassLimit(unsigned threads) const
{
    // Images are taken in order; image b's pass is given back once images
    // 0 .. Reach(b) are in and their groups made, and passes go back in
    // order. So when images 0 .. L - 1 are in and their groups made, the
    // passes still held are those from R(L), the first image whose Reach is
    // L or more, to L - 1; taking image L then makes L - R(L) + 1 held.
    // Workers are not in step: an image may come in long after later ones,
    // and until it does nothing from it on is given back. Left alone, one
    // slow image would let every later pass pile up behind it. So the run
    // takes no image while the limit is held, and the limit is the gap
    // above plus twice the working threads and one: room for each thread's
    // image in hand, as many again finished ahead of a slower one, and the
    // group of the last image in still being made, so that it holds a run
    // back only when one image lags far behind the others.
    // With no thread loading, every pass taken is in and its groups can be
    // made, so a limit above the largest gap never stalls the run.
    if (imageCount_ <= 0)
        return 0;
    if (reach_.size() != static_cast<std::size_t>(imageCount_))
        return imageCount_;  // no plan: nothing is known to be given back
    std::int32_t gap = 0;
    std::int32_t r = 0;  // R(L); Reach(L) >= L, so it never passes L
    for (std::int32_t L = 0; L < imageCount_; ++L) {
        while (r < L && reach_[static_cast<std::size_t>(r)] < L)
            ++r;
        gap = std::max(gap, L - r);
    }
    const std::int64_t working = std::clamp<std::int64_t>(threads, 1, imageCount_);
    return static_cast<std::int32_t>(std::min<std::int64_t>(imageCount_, gap + 2 * working + 1));
}

std::uint64_t DirectViews::HeldStoreMemory(unsigned threads) const
{
    using U = std::uint64_t;
    const auto images = static_cast<std::size_t>(imageCount_);
    if (copiers_.size() != images || images == 0)
        return PageStore::Footprint(U(imageCount_) * blocksBytes_) +
               PageStore::Footprint(U(straddles_.size()) * StraddleBytes());
    // As the run goes, images in order: once image m is in and its group
    // made, the blobs needing no later image are written. Image b's blocks
    // are held from b until its pass and the last blob copying it are done,
    // a page of straddles from its first group until the last blob taking
    // one of them is written. Counted as differences over m.
    const auto tiles = static_cast<std::size_t>(tilesX_);
    std::vector<std::int32_t> blocksUntil(reach_.begin(), reach_.end());
    for (std::size_t k = 0; k < blobNeed_.size(); ++k)
        for (std::size_t bx = 0; bx < tiles; ++bx)
            if (const std::int32_t s = planSources_[k * tiles + bx]; s >= 0)
                blocksUntil[static_cast<std::size_t>(s)] =
                    std::max(blocksUntil[static_cast<std::size_t>(s)], blobNeed_[k]);
    std::vector<std::int64_t> change(images + 1, 0);
    const auto hold = [&change, images](std::int32_t from, std::int32_t until, std::int64_t bytes) {
        change[static_cast<std::size_t>(from)] += bytes;
        change[std::min(images, static_cast<std::size_t>(until) + 1)] -= bytes;
    };
    for (std::size_t b = 0; b < images; ++b)
        hold(static_cast<std::int32_t>(b), blocksUntil[b], static_cast<std::int64_t>(blocksStride_));
    const std::size_t page = PageStore::kPageBytes;
    const std::size_t pages = straddlePageUses_.size();
    std::vector<std::int32_t> pageFrom(pages, INT32_MAX), pageUntil(pages, -1);
    std::int32_t m = 0;
    for (std::size_t i = 0; i < straddles_.size(); ++i) {
        while (groupStart_[static_cast<std::size_t>(m) + 1] <= static_cast<std::int32_t>(i))
            ++m;
        const std::int32_t need = blobNeed_[static_cast<std::size_t>(straddles_[i].k)];
        for (std::size_t p = i * StraddleBytes() / page; p <= ((i + 1) * StraddleBytes() - 1) / page; ++p) {
            pageFrom[p] = std::min(pageFrom[p], m);
            pageUntil[p] = std::max(pageUntil[p], need);
        }
    }
    for (std::size_t p = 0; p < pages; ++p)
        if (pageUntil[p] >= 0)
            hold(pageFrom[p], pageUntil[p], static_cast<std::int64_t>(page));
    std::int64_t held = 0, most = 0;
    for (std::size_t b = 0; b < images; ++b)
        most = std::max(most, held += change[b]);
    // The threads' images in hand and finished ahead of a slower one.
    const U ahead = std::min<U>(images, 2 * std::max(1u, threads));
    return static_cast<U>(most) + ahead * blocksStride_;
}

std::uint64_t DirectViews::PlannedMemory(unsigned threads) const
{
    using U = std::uint64_t;
    // Mappings take whole pages, large ones from 2 MB on.
    const auto ints = [](const std::vector<std::int32_t>& v) { return U{v.capacity()} * sizeof(std::int32_t); };
    const U working = std::clamp<U>(threads, 1, std::max<U>(1, static_cast<U>(imageCount_)));
    const U tiles = U(tilesX_) * U(tilesY_);
    U total = 0;
    if (tiles > 0) {
        total += HeldStoreMemory(threads);
        total += U(HeldPassLimit(threads)) * PageStore::Footprint(ownOffset_ + ownBytes_);
    }
    // The plan, with the highest image Plan gathers per straddle (grown by
    // doubling), and the per image marks of the run.
    total += ints(planSources_) + ints(planSlots_) + U{straddles_.capacity()} * sizeof(Straddle) +
             2 * U{straddles_.size()} * sizeof(std::int32_t) + ints(groupStart_) * 2 + ints(reach_) +
             2 * ints(blobNeed_) +
             U(imageCount_) * (sizeof(std::unique_ptr<PageStore>) + sizeof(PageStore) + 2 * sizeof(std::int32_t) + 32);
    // The view map and the resampling weights.
    total += PageStore::Footprint(U(map_.Columns()) * U(map_.StripWidth()) * sizeof(std::int32_t)) +
             U(map_.Columns()) * sizeof(std::int32_t);
    for (const resample::Axis* axis : {&vertical_axis_, &horizontal_axis_})
        total += ints(axis->first) + ints(axis->count) + ints(axis->offset) + ints(axis->weights);
    // Per thread: the rows waiting for their pass rows and a batch of pass
    // rows, a block column's pixels, its sums and its taps, the straddle
    // candidates, and its stack.
    std::int32_t widest = 1;
    for (std::int32_t count : vertical_axis_.count)
        widest = std::max(widest, count);
    std::int32_t taps = 1;
    for (std::int32_t count : horizontal_axis_.count)
        taps = std::max(taps, count);
    const U values = U(columns_) * 3;
    const U height = U(texture_.height);
    total += working * (U(widest) * values + kBatchRows * values * sizeof(resample::Intermediate) +
                        4 * ColumnStride(texture_.height) + height * 3 * 2 * sizeof(std::int32_t) + U(taps) * sizeof(void*) +
                        U(columns_) * sizeof(std::int32_t) + (256u << 10));
    // Writing: the blobs being copied together and written, two at most
    // at once, and where their block columns come from.
    total += 2 * (U(texture_.blobSize) + U(tilesX_) * (sizeof(void*) + sizeof(std::size_t)));
    return total;
}
