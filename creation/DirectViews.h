#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "creation/Geometry.h"
#include "creation/ViewMap.h"
#include "platform/ImageRows.h"
#include "platform/PageStore.h"
#include "platform/Resample.h"
#include "previewfile/PreviewFile.h"
#include "texture/TextureBlob.h"

class Image;

// The direct engine's picture of an image set: per source image its vertical
// resampling pass (the intermediate the views are assembled from) and its
// fully resampled picture encoded as DXT1 blocks. A stored view then copies
// the block columns it takes whole from one image (or that are black) and
// computes only those that straddle a change of image.
//
// AddVertical, a VerticalBuilder and AddBlocks may run on several threads at
// once for different images, MakeStraddles for different ranges; ViewBlob
// and AssembleBlob on several threads once what they read is made.
class DirectViews {
public:
    // The view map is built on up to `threads` threads; throws
    // std::bad_alloc.
    DirectViews(const HologramGeometry& g, std::int32_t imageCount, unsigned threads = 1);

    const TextureSize& Texture() const { return texture_; }
    std::int32_t StoredViews() const { return kViewCount / 2; }
    // View index (0..1279) of blob k: 2N - 1 - 2k.
    static std::int32_t ViewOfBlob(std::int32_t k) { return kViewCount - 1 - 2 * k; }

    // Image b (from 0), exactly columns x rows: keeps its vertical pass.
    // Then AddBlocks(b) encodes its fully resampled picture; the decoded
    // image is not needed for that. False when memory runs out.
    bool AddVertical(std::int32_t b, const Image& image);
    bool AddBlocks(std::int32_t b);

    // Makes the vertical pass of an image from its rows as a decoder hands
    // them over, so that the decoded image is never held whole: the rows a
    // pass row needs wait in a ring of a few rows. One per working thread,
    // used for one image after the other; its memory is kept.
    class VerticalBuilder : public ImageRowSink {
    public:
        explicit VerticalBuilder(DirectViews& views);
        // Before the rows of image b.
        void Start(std::int32_t b);
        // True when the image had the set's size and all its rows came.
        bool Complete() const { return sizeMatches_ && (ring_.empty() || received_ == views_.rows_); }
        // The size the decoder declared (0 x 0 before).
        std::uint32_t Width() const { return width_; }
        std::uint32_t Height() const { return height_; }

        bool Begin(std::uint32_t width, std::uint32_t height) noexcept override;
        std::uint8_t* NextRow() noexcept override;
        void RowDone() noexcept override;

    private:
        DirectViews& views_;
        std::int32_t image_ = -1;
        std::uint32_t width_ = 0;
        std::uint32_t height_ = 0;
        bool sizeMatches_ = false;
        std::int32_t received_ = 0;
        std::int32_t nextRow_ = -1;  // the next pass row to make, counting down
        std::size_t ringRows_ = 1;
        std::vector<std::uint8_t> ring_;
        // Pass rows made but not yet stored, from nextRow_ + batched_ down:
        // stored several at once, each column then gets a run of values.
        std::vector<resample::Intermediate> batch_;
        std::int32_t batched_ = 0;
        std::size_t values_ = 0;
    };

    // Blob of view v (TextureBlobSize bytes) into `out`. With `reuse`, block
    // columns that come whole from one image or are black are copied;
    // without it every block is computed and encoded. Returns the number of
    // block columns copied. `header` is stamped; not shared between threads.
    std::int32_t ViewBlob(std::int32_t v, std::uint8_t* out, bool reuse, TextureHeaderTemplate& header) const;

    // Where a block or output column comes from when it is not one image
    // (from 0) alone.
    static constexpr std::int32_t kBlackSource = -1;      // black, no image
    static constexpr std::int32_t kStraddleSource = -2;   // it straddles a change of image

    // Per block column of view v: the image (from 0) it comes from whole,
    // kBlackSource, or kStraddleSource.
    void BlockColumnSources(std::int32_t v, std::vector<std::int32_t>& out) const;

    // The run's order, which holds an image's vertical pass only while
    // views still need it. Plan() finds, for every stored view, its block
    // columns that straddle a change of image; those of group m need images
    // up to m and no later one, so they can be made once images 0..m are in.
    // Then, as the run schedules them: images (VerticalBuilder, AddBlocks),
    // groups (MakeStraddles, in ranges from several threads), and
    // ReleaseVertical(b) once the groups up to Reach(b) are made. Blobs are
    // then AssembleBlob's copies. Plan looks at the views on up to
    // `threads` threads and throws std::bad_alloc.
    void Plan(unsigned threads = 1);
    std::int32_t GroupSize(std::int32_t m) const
    {
        return groupStart_[static_cast<std::size_t>(m) + 1] - groupStart_[static_cast<std::size_t>(m)];
    }
    std::int32_t Reach(std::int32_t b) const { return reach_[static_cast<std::size_t>(b)]; }
    // Straddling block columns begin .. end - 1 of group m. Returns how many
    // of their tiles took a block an image already had.
    std::int32_t MakeStraddles(std::int32_t m, std::int32_t begin, std::int32_t end) const;
    void ReleaseVertical(std::int32_t b);
    // After Plan(): blob k is written. The blocks of an image no blob still
    // to be written copies, and whose pass is given back, go back to the
    // system, as do the straddles' pages no blob still to be written takes.
    // Not with ReleaseVertical on another thread at once.
    void BlobWritten(std::int32_t k);
    // After Plan(): blob k can be copied together once images and groups
    // 0 .. BlobNeed(k) are made (-1: it needs none).
    std::int32_t BlobNeed(std::int32_t k) const { return blobNeed_[static_cast<std::size_t>(k)]; }
    // Blob k (TextureBlobSize bytes) into `out`, once the images and groups
    // up to BlobNeed(k) are made.
    void AssembleBlob(std::int32_t k, std::uint8_t* out, TextureHeaderTemplate& header) const;
    // Straddling block columns of all stored views.
    std::size_t StraddleCount() const { return straddles_.size(); }

    // Value c (0 red, 1 green, 2 blue) of pixel (x, y) of image b's vertical
    // pass (rows from the bottom, texture height of them).
    resample::Intermediate VerticalAt(std::int32_t b, std::int32_t x, std::int32_t y, int c) const
    {
        return Vertical(b)[(static_cast<std::size_t>(x) * texture_.height + static_cast<std::size_t>(y)) * 3 +
                           static_cast<std::size_t>(c)];
    }

    // After Plan(): the most vertical pass buffers a run on `threads`
    // threads holds at once. The run takes no further image while this many
    // are held, and buffers given back are kept for the next images, so it
    // is also the most that are ever made.
    std::int32_t HeldPassLimit(unsigned threads) const;
    // Vertical pass buffers made so far.
    std::size_t VerticalBuffersMade() const { return buffersMade_.load(); }
    // After Plan(): bytes of the run's peak on `threads` threads that this
    // object accounts for: its stores, the plan, the view map, the pass
    // buffers, each thread's working rows and the blob being written. The
    // decoders' memory (files, decoded pictures) is not in it.
    std::uint64_t PlannedMemory(unsigned threads) const;

private:
    // After Plan(): the most bytes the blocks and straddles held take at once.
    std::uint64_t HeldStoreMemory(unsigned threads) const;
    // The single source of each output column of view v (an image, kBlackSource
    // or kStraddleSource).
    void ColumnSources(const std::vector<std::int32_t>& sources, std::vector<std::int32_t>& out) const;
    // visit(s) for the image s (black left out) of every source column that
    // the taps of block column bx of view v read, in column order.
    template <typename Visit>
    void ForEachTapImage(std::int32_t v, std::int32_t bx, Visit visit) const;
    // A thread's working memory for BlockColumnPixels, kept between calls.
    struct ColumnScratch {
        std::vector<std::int32_t> sums;
        std::vector<const resample::Intermediate*> taps;
    };
    // Output columns 4 bx .. 4 bx + 3, every row, into `pixels`: column by
    // column, each its rows from the bottom (three bytes a pixel) and a few
    // bytes more; the tap in column x taken from image sourceOf(x) (black
    // when negative).
    template <typename SourceOf>
    void BlockColumnPixels(std::int32_t bx, SourceOf sourceOf, std::vector<std::uint8_t>& pixels,
                           ColumnScratch& scratch) const;
    // Encodes block column bx from its pixels, the block of tile row by
    // (from the top) to out + by * stride.
    // With `keep`, the tiles go to keep + by * 64 as well. With candidate
    // images, a tile equal to one's own tile there takes its block: the
    // encoder is a pure function of the pixels, and where neighbouring
    // images agree (a still background) a straddling tile repeats them.
    // Returns how many tiles took a candidate's block.
    std::int32_t EncodeBlockColumn(std::int32_t bx, const std::vector<std::uint8_t>& pixels, std::uint8_t* out,
                           std::size_t stride, std::uint8_t* keep = nullptr,
                           const std::vector<std::int32_t>* candidates = nullptr) const;
    // A vertical pass buffer for image b, from those given back when there are.
    void AcquireVertical(std::int32_t b);
    // Pass rows low .. low + n - 1 of image b (from the bottom) into its
    // column-first store; row low + n - 1 - i is at rows + i * columns * 3.
    void StoreVerticalRows(std::int32_t b, std::int32_t low, std::int32_t n, const resample::Intermediate* rows);

    resample::Intermediate* Vertical(std::int32_t b) const
    {
        return reinterpret_cast<resample::Intermediate*>(held_[static_cast<std::size_t>(b)]->Data());
    }
    // Image b's own tiles as the encoder took them, while it is held: block
    // column bx's at (bx * tilesY + by) * 64.
    std::uint8_t* OwnTiles(std::int32_t b) const { return held_[static_cast<std::size_t>(b)]->Data() + ownOffset_; }
    std::uint8_t* Blocks(std::int32_t b) const
    {
        return blockStore_.Data() + static_cast<std::size_t>(b) * blocksStride_;
    }
    // Gives image b's blocks back once nothing is left to read them.
    void DropBlocksWhenDone(std::int32_t b);
    std::size_t StraddleBytes() const { return static_cast<std::size_t>(tilesY_) * 8; }

    std::int32_t columns_ = 0;
    std::int32_t rows_ = 0;
    TextureSize texture_;
    std::int32_t tilesX_ = 0;
    std::int32_t tilesY_ = 0;
    ViewSourceMap map_;
    resample::Axis vertical_axis_;
    resample::Axis horizontal_axis_;
    // Per image, while it is held, its vertical pass column by column:
    // (x * height + y) * 3 + c, so that the taps of an output column read
    // contiguous memory. Buffers given back are used again, so their pages
    // are faulted in once.
    std::size_t verticalBytes_ = 0;
    std::size_t ownOffset_ = 0;
    std::size_t ownBytes_ = 0;
    std::vector<std::unique_ptr<PageStore>> held_;
    std::vector<std::unique_ptr<PageStore>> spare_;
    std::mutex poolMutex_;
    std::atomic<std::size_t> buffersMade_{0};
    // Per image its encoded blocks (tile rows from the top), blocksStride_
    // apart: whole pages, so that each image's go back on their own.
    std::size_t blocksBytes_ = 0;
    std::size_t blocksStride_ = 0;
    PageStore blockStore_;
    // After Plan(), per image: the blobs still to be written that copy from
    // it, and whether its pass is given back; per page of straddleStore_:
    // the straddles on it whose blob is still to be written.
    std::vector<std::int32_t> copiers_;
    std::vector<char> passGone_;
    std::vector<std::int32_t> straddlePageUses_;

    // The plan: per stored view k and block column bx, at k * tilesX + bx,
    // the image it is copied from, kBlackSource or kStraddleSource; then
    // the straddle's place in straddles_ (and its blocks in straddleStore_,
    // tilesY blocks each).
    struct Straddle {
        std::int32_t k;
        std::int32_t bx;
    };
    std::vector<std::int32_t> planSources_;
    std::vector<std::int32_t> planSlots_;
    std::vector<Straddle> straddles_;         // by group
    std::vector<std::int32_t> groupStart_;    // imageCount + 1 entries
    std::vector<std::int32_t> reach_;
    std::vector<std::int32_t> blobNeed_;
    PageStore straddleStore_;
    std::int32_t imageCount_ = 0;
    std::uint8_t blackBlock_[8] = {};
};
