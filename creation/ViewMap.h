#pragma once
#include <cstdint>
#include <vector>

#include "creation/Geometry.h"
#include "platform/PageStore.h"

// The pixel swap and the mixing composed: pixel (x, y) of view v is pixel
// (x, y) of source image Source(v, x), or black where it is -1. Built from
// the same strip map and block offsets the channel-file engine runs on, so
// both engines agree by construction, including which view wins where the
// swap clamps.
class ViewSourceMap {
public:
    // Built on up to `threads` threads; throws std::bad_alloc.
    explicit ViewSourceMap(const HologramGeometry& g, unsigned threads = 1);

    std::int32_t Columns() const { return columns_; }
    std::int32_t StripWidth() const { return stripWidth_; }

    // v counts views from 0 (0..1279), x columns from the left.
    std::int32_t Source(std::int32_t v, std::int32_t x) const;
    // Source(v, x) for every column x of view v.
    void ViewSources(std::int32_t v, std::vector<std::int32_t>& sources) const;

private:
    std::int32_t columns_ = 0;
    std::int32_t stripWidth_ = 0;
    const std::int32_t* Strips() const { return reinterpret_cast<const std::int32_t*>(strips_.Data()); }

    std::vector<std::int32_t> offsets_;  // first view of the strip of hologram column i + 1
    PageStore strips_;                   // stripWidth sources (int32) per hologram column
};
