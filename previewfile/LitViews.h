#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PreviewFileReader;

// Which views of a preview carry picture. Views whose viewpoint lies outside
// the hologram's viewing zone are black apart from a sliver; the viewer's
// ends, its sweep and the exports keep to the lit views. Found from the DXT1
// blocks alone, without decoding them.

// The lit views, first to last (blob indices, 0 is the first of the file).
// `any` is false when no view is lit (then first and last are 0).
struct LitRange {
    bool any = false;
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    bool Contains(std::uint32_t index) const { return any && index >= first && index <= last; }
    // The middle lit view, or the middle view of `viewCount` when none is lit.
    std::uint32_t Middle(std::uint32_t viewCount) const;
    bool operator==(const LitRange&) const = default;
};

// How many of the DXT1 blocks of a texture blob (its 128-byte header
// included) have an end colour that is not nearly black.
std::uint32_t PictureBlockCount(const std::uint8_t* blob, std::size_t size);

// The lit range from the picture blocks of each view: a view is lit when it
// has at least a quarter of the picture blocks of the brightest view, so
// that the sliver at the zone's edges counts as dark. Views between the
// first and the last lit view count as lit.
LitRange LitRangeOf(const std::vector<std::uint32_t>& pictureBlocks);

// The views that show most of the picture: from the first to the last view
// with at least three quarters of the picture blocks of the fullest view.
// The exports' sweeps, videos, page, sheet and room video keep to these by
// default, so that they neither start nor turn on a view mostly black.
LitRange MostlyLitRangeOf(const std::vector<std::uint32_t>& pictureBlocks);

// The lit range of a checked preview, read view by view; false (and the
// reader's problem in `problem`) when a view cannot be read.
bool FindLitRange(PreviewFileReader& reader, LitRange& range, std::string& problem);
