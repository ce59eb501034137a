#include "creation/ChannelMix.h"

#include <cerrno>

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "creation/ChannelFile.h"
#include "creation/Geometry.h"
#include "creation/RunSinks.h"
#include "platform/MappedFile.h"

using namespace creation_detail;

namespace {

const char* const kColourWords[3] = {"Red", "Green", "Blue"};
const char* const kUncompressTexts[3] = {"Uncompress error %d in RED..", "Uncompress error %d in GREEN..",
                                         "Uncompress error %d in BLUE.."};


// A failure that ends the reader with a message, and under it which file
// and why.
struct ReaderFailure {
    std::string text;
    std::string detail;
};

// Writes blocks first..first+count-1 (already inflated, rows x w bytes each,
// strips starting at offsets[j]) into channel `channel` of the views. Byte c
// of block row q of block i lands in view offset(i) + c at pixel
// (columns - 1 - i, rows - 1 - q); every other byte of that column of this
// channel stays as created, black. Each reader writes only its own channel's
// bytes, so the three readers never touch the same byte. A batch walks every
// view once per row, which takes long enough on large sets for a Stop to be
// seen here too: false when the run was stopped or failed meanwhile.
bool WriteBatch(const RunControl& run, std::vector<ViewEntry>& views, int channel, std::int32_t columns,
                std::int32_t rows,
                std::int32_t w, std::int32_t first, std::int32_t count,
                const std::vector<std::vector<std::uint8_t>>& blocks, const std::vector<std::int32_t>& offsets)
{
    // Offsets never grow from one block to the next, so the blocks whose
    // strip holds view v are a contiguous range [lo[v], hi[v]).
    std::vector<std::int32_t> lo(kViewCount), hi(kViewCount);
    for (std::int32_t v = 0; v < kViewCount; ++v) {
        std::int32_t a = count;
        std::int32_t b = 0;
        for (std::int32_t j = 0; j < count; ++j) {
            if (offsets[j] <= v && v < offsets[j] + w) {
                a = std::min(a, j);
                b = std::max(b, j + 1);
            }
        }
        lo[v] = a;
        hi[v] = b;
    }
    std::vector<std::uint8_t*> pixels(kViewCount);
    for (std::int32_t v = 0; v < kViewCount; ++v)
        pixels[static_cast<std::size_t>(v)] = views[static_cast<std::size_t>(v)].image->Row(0);
    const std::size_t rowBytes = static_cast<std::size_t>(columns) * 3;
    // The bytes a batch writes in one view row: columns - first - count up
    // to columns - 1 - first.
    const std::size_t runStart = static_cast<std::size_t>(columns - first - count) * 3;
    const std::size_t runBytes = static_cast<std::size_t>(count) * 3;
    constexpr std::int32_t kAhead = 8;
    for (std::int32_t q = 0; q < rows; ++q) {
        if (run.Ending())
            return false;
        const auto y = static_cast<std::size_t>(rows - 1 - q);
        const std::size_t rowStart = static_cast<std::size_t>(q) * static_cast<std::size_t>(w);
        for (std::int32_t v = 0; v < kViewCount; ++v) {
            // Each view row is a cache miss of its own; ask for it early.
            if (v + kAhead < kViewCount) {
                const std::uint8_t* ahead = pixels[static_cast<std::size_t>(v + kAhead)] + y * rowBytes + runStart;
                for (std::size_t b = 0; b < runBytes; b += 64)
                    __builtin_prefetch(ahead + b, 1);
                __builtin_prefetch(ahead + runBytes - 1, 1);
            }
            if (lo[v] >= hi[v])
                continue;
            std::uint8_t* row = pixels[static_cast<std::size_t>(v)] + y * rowBytes;
            for (std::int32_t j = lo[v]; j < hi[v]; ++j) {
                const std::int32_t c = v - offsets[j];
                if (c < 0 || c >= w)
                    continue;
                const std::int32_t x = columns - 1 - (first + j);
                row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(channel)] =
                    blocks[static_cast<std::size_t>(j)][rowStart + static_cast<std::size_t>(c)];
            }
        }
    }
    return true;
}

bool ViewsFit(const std::vector<ViewEntry>& views, std::int32_t columns, std::int32_t rows)
{
    if (views.size() != static_cast<std::size_t>(kViewCount))
        return false;
    for (const ViewEntry& e : views)
        if (!e.image || e.image->Width() != static_cast<std::uint32_t>(columns) ||
            e.image->Height() != static_cast<std::uint32_t>(rows))
            return false;
    return true;
}

// The work of MixChannel; throws ReaderFailure for the failures with a message.
void ReadChannelFile(const std::string& path, std::vector<ViewEntry>& views, const RunControl& run, Colour colour)
{
    const int ci = ColourIndex(colour);
    const std::string word = kColourWords[ci];
    MappedFile file;
    const MappedFile::Result opened = file.Open(path);
    const int openError = errno;
    switch (opened) {
    case MappedFile::Result::Ok: break;
    case MappedFile::Result::OpenFailed:
        throw ReaderFailure{"INVALID_HANDLE_VALUE in " + word, OpenFailureDetail(path, openError)};
    case MappedFile::Result::MappingFailed:
        throw ReaderFailure{"Failed to create " + word + " file mapping object.",
                            path + "\nit is empty or not a regular file"};
    case MappedFile::Result::ViewFailed:
        throw ReaderFailure{"Failed to map view of " + word + " file.",
                            path + "\n" + Describe(ChannelStatus{ChannelErrc::Open, openError})};
    }

    // The header is trusted only as far as it fits the views and a strip
    // fits the 1280 views; anything else is a damaged file.
    ChannelFileHeader header;
    const ChannelStatus headerRead = DecodeChannelHeader(file.Data(), file.Size(), header);
    if (!headerRead)
        throw ReaderFailure{Format(kUncompressTexts[ci], UncompressCode(headerRead)), path + "\n" + Describe(headerRead)};
    if (header.stripWidth < 1 || header.stripWidth >= kViewCount || !ViewsFit(views, header.columns, header.rows))
        throw ReaderFailure{Format(kUncompressTexts[ci], Z_DATA_ERROR),
                            path + "\nits header does not match the views being made"};
    const std::int32_t columns = header.columns;
    const std::int32_t rows = header.rows;
    const std::int32_t w = header.stripWidth;

    ProgressSink& progress = ProgressBar(run.sinks, ci);
    progress.SetRange(0, columns);

    const std::size_t blockSize = static_cast<std::size_t>(rows) * static_cast<std::size_t>(w);
    const std::int32_t batch = std::min(kMixBlocksPerBatch, columns);
    std::vector<std::vector<std::uint8_t>> blocks(static_cast<std::size_t>(batch));
    for (auto& b : blocks)
        b.resize(blockSize);
    std::vector<std::int32_t> offsets(static_cast<std::size_t>(batch));
    BlockOffsets strips(columns, w);
    ChannelBlockReader reader(file.Data(), static_cast<std::size_t>(file.Size()));

    for (std::int32_t first = 0; first < columns;) {
        std::int32_t count = 0;
        ChannelStatus failure;
        while (count < batch && first + count < columns) {
            failure = reader.NextBlock(blocks[static_cast<std::size_t>(count)].data(), blockSize);
            if (!failure)
                break;
            offsets[static_cast<std::size_t>(count)] = strips.Next();
            // The bar follows the reading: on large sets a batch takes long
            // to read, and a bar that moved only once it was written would
            // stand still meanwhile.
            progress.SetPos(first + count);
            ++count;
            // Seen once per block, as the loop below would see it.
            if (run.Ending())
                break;
        }
        if (!WriteBatch(run, views, ci, columns, rows, w, first, count, blocks, offsets) || run.Ending())
            return;
        if (!failure)
            throw ReaderFailure{Format(kUncompressTexts[ci], UncompressCode(failure)),
                                Format("%s\n%s (block %d, at byte %llu)", path.c_str(), Describe(failure).c_str(),
                                       first + count + 1, static_cast<unsigned long long>(reader.Position()))};
        first += count;
        file.ReleaseBefore(reader.Position());
    }
}

}  // namespace

void MixChannel(const std::string& path, std::vector<ViewEntry>& views, const RunControl& run, Colour colour,
                Event& done)
{
    try {
        ReadChannelFile(path, views, run, colour);
        done.Set();
    } catch (const ReaderFailure& failure) {
        run.runFailed = true;
        done.Set();
        try {
            ShowMessage(run.sinks, failure.text, failure.detail);
        } catch (...) {
        }
    } catch (...) {
        // Any other failure ends the reader without a message.
        run.runFailed = true;
        done.Set();
    }
}

void DestroyViewImages(std::vector<ViewEntry>& views)
{
    views.clear();
    views.shrink_to_fit();
}
