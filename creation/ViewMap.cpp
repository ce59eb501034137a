#include "creation/ViewMap.h"

#include <algorithm>
#include <new>

#include "platform/ThreadGroup.h"

ViewSourceMap::ViewSourceMap(const HologramGeometry& g, unsigned threads)
{
    const StripMap strips(g);
    columns_ = static_cast<std::int32_t>(g.columns);
    stripWidth_ = strips.StripWidth();
    if (columns_ < 1 || stripWidth_ < 1) {
        columns_ = columns_ < 0 ? 0 : columns_;
        stripWidth_ = 0;
        return;
    }
    offsets_.resize(static_cast<std::size_t>(columns_));
    // Several megabytes, each entry written once below.
    strips_.Map(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(stripWidth_) * sizeof(std::int32_t));
    // Block i of a channel file is hologram column K = i + 1; its offsets come
    // one after the other, as the readers take them.
    BlockOffsets offsets(columns_, stripWidth_);
    for (std::int32_t i = 0; i < columns_; ++i)
        offsets_[static_cast<std::size_t>(i)] = offsets.Next();
    // The strips on up to `threads` threads, each taking every threads-th
    // column; each entry depends on its column alone.
    threads = std::max(1u, std::min(threads, static_cast<unsigned>(columns_)));
    std::vector<char> failed(threads, 0);
    auto* to = reinterpret_cast<std::int32_t*>(strips_.Data());
    const auto fill = [this, &strips, to, threads, &failed](unsigned t) noexcept {
        try {
            std::vector<std::int32_t> sources;
            for (auto i = static_cast<std::int32_t>(t); i < columns_; i += static_cast<std::int32_t>(threads)) {
                strips.StripSources(static_cast<float>(i + 1), stripWidth_, sources);
                std::copy(sources.begin(), sources.end(), to + static_cast<std::ptrdiff_t>(i) * stripWidth_);
            }
        } catch (const std::bad_alloc&) {
            failed[t] = 1;
        }
    };
    RunOnThreads(threads, fill);
    if (std::find(failed.begin(), failed.end(), 1) != failed.end())
        throw std::bad_alloc();
}

std::int32_t ViewSourceMap::Source(std::int32_t v, std::int32_t x) const
{
    if (x < 0 || x >= columns_ || stripWidth_ < 1)
        return -1;
    // Block i lands in view column columns - 1 - i.
    const std::int32_t i = columns_ - 1 - x;
    const std::int32_t c = v - offsets_[static_cast<std::size_t>(i)];
    if (c < 0 || c >= stripWidth_)
        return -1;
    return Strips()[static_cast<std::size_t>(i) * static_cast<std::size_t>(stripWidth_) + static_cast<std::size_t>(c)];
}

void ViewSourceMap::ViewSources(std::int32_t v, std::vector<std::int32_t>& sources) const
{
    sources.resize(static_cast<std::size_t>(columns_));
    for (std::int32_t x = 0; x < columns_; ++x)
        sources[static_cast<std::size_t>(x)] = Source(v, x);
}
