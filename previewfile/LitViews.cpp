/*
 * Finds the run of views that carry picture by counting, for each view, the compressed blocks with
 * a visible end colour. Each view's count is then measured against the fullest view of the same
 * preview, so a dim preview is judged by its own scale. The reader path loads one view at a time,
 * keeps only its count, and picks the range once all counts are known.
 */
#include "previewfile/LitViews.h"

#include <algorithm>
#include <cstdint>

#include "previewfile/PreviewFileReader.h"

namespace {
constexpr std::size_t kDdsHeaderBytes = 128;
constexpr std::size_t kBlockBytes = 8;
// An end colour whose brightest channel stays below this (of 255) is black
// as far as a viewer can tell.
constexpr unsigned kDarkLimit = 24;

bool Bright565(unsigned c)
{
    // Integer scaling to 0..255 rounds down: red or blue 3 of 31 gives 24 and passes, 2 gives 16
    // and fails; green passes from 6 of 63.
    const unsigned r = ((c >> 11) & 31u) * 255u / 31u;
    const unsigned g = ((c >> 5) & 63u) * 255u / 63u;
    const unsigned b = (c & 31u) * 255u / 31u;
    return std::max({r, g, b}) >= kDarkLimit;
}
}  // namespace

std::uint32_t LitRange::Middle(std::uint32_t viewCount) const
{
    if (!any)
        return viewCount / 2;
    return first + (last - first) / 2;
}

std::uint32_t PictureBlockCount(const std::uint8_t* blob, std::size_t size)
{
    if (blob == nullptr || size < kDdsHeaderBytes)
        return 0;
    std::uint32_t count = 0;
    // Rounds down, so a partial block at the end is never read.
    const std::size_t blocks = (size - kDdsHeaderBytes) / kBlockBytes;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* b = blob + kDdsHeaderBytes + i * kBlockBytes;
        // The two end colours are the block's first four bytes, low byte first; the pixel
        // selectors after them are not looked at.
        const unsigned c0 = b[0] | (b[1] << 8);
        const unsigned c1 = b[2] | (b[3] << 8);
        if (Bright565(c0) || Bright565(c1))
            ++count;
    }
    return count;
}

namespace {
// The range of the views with at least quarters/4 of the fullest view's
// picture blocks (rounded up).
LitRange RangeWithQuarters(const std::vector<std::uint32_t>& pictureBlocks, std::uint64_t quarters)
{
    LitRange range;
    // An empty list yields end(), which must be ruled out before it is dereferenced.
    const auto brightest = std::max_element(pictureBlocks.begin(), pictureBlocks.end());
    if (brightest == pictureBlocks.end() || *brightest == 0)
        return range;
    // At least one block, so that a nearly black preview still has its views.
    const auto needed = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (*brightest * quarters + 3) / 4));
    // Counts 2, 10, 40, 38, 9 need (40 + 3) / 4 = 10 for one quarter, giving views 1 to 3, and
    // (120 + 3) / 4 = 30 for three quarters, giving 2 to 3.
    for (std::size_t i = 0; i < pictureBlocks.size(); ++i) {
        if (pictureBlocks[i] < needed)
            continue;
        if (!range.any)
            range.first = static_cast<std::uint32_t>(i);
        range.any = true;
        range.last = static_cast<std::uint32_t>(i);
    }
    return range;
}
}  // namespace

LitRange LitRangeOf(const std::vector<std::uint32_t>& pictureBlocks)
{
    return RangeWithQuarters(pictureBlocks, 1);
}

LitRange MostlyLitRangeOf(const std::vector<std::uint32_t>& pictureBlocks)
{
    return RangeWithQuarters(pictureBlocks, 3);
}

bool FindLitRange(PreviewFileReader& reader, LitRange& range, std::string& problem)
{
    std::vector<std::uint32_t> counts;
    counts.reserve(reader.ViewCount());
    std::vector<std::uint8_t> blob;
    for (std::uint32_t k = 0; k < reader.ViewCount(); ++k) {
        const PreviewReadStatus status = reader.ReadView(k, blob);
        if (!status) {
            problem = Describe(status, reader);
            return false;
        }
        counts.push_back(PictureBlockCount(blob.data(), blob.size()));
    }
    // Reached only when every view was read; on a failure the caller's range stays as it was.
    range = LitRangeOf(counts);
    return true;
}
