// Strip quantities and mixing offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "creation/Geometry.h"
#include "creation/ImageSet.h"

namespace {

// The geometry of 93 images of 1600 x 788, as discovery and ComputeGeometry make it.
HologramGeometry BenchmarkGeometry()
{
    ImageSetState set;
    set.imageCount = 93;
    set.geometry.widthMm = static_cast<float>(static_cast<double>(set.geometry.holopixelMm) * 1600);
    set.geometry.heightMm = static_cast<float>(static_cast<double>(set.geometry.holopixelMm) * 788);
    ComputeGeometry(set);
    return set.geometry;
}

TEST(StripMap, WorkedValuesOf93ImagesOf1600x788)
{
    const StripMap strips(BenchmarkGeometry());
    EXPECT_EQ(strips.Start(1.0f), 266.87149f);
    EXPECT_EQ(strips.End(1.0f), 1178.68713f);
    EXPECT_EQ(strips.StripWidth(), 912);
    EXPECT_EQ(strips.Origin(1.0f), 267);
    EXPECT_EQ(strips.Start(1600.0f), 1.0f);
    EXPECT_EQ(strips.End(1600.0f), 912.81567f);
    EXPECT_EQ(strips.Origin(1600.0f), 1);
}

TEST(StripMap, Column1FillsViews267To1178WithImages1To93)
{
    const StripMap strips(BenchmarkGeometry());
    std::vector<std::int32_t> sources;
    strips.StripSources(1.0f, 912, sources);
    ASSERT_EQ(sources.size(), 912u);
    // Strip column c is view 267 + c; every one of them is fed.
    EXPECT_EQ(strips.SourceIndex(267.0f, 1.0f), 0);
    EXPECT_EQ(strips.SourceIndex(1178.0f, 1.0f), 92);
    EXPECT_EQ(sources.front(), 0);
    EXPECT_EQ(sources.back(), 92);
    for (std::size_t c = 1; c < sources.size(); ++c)
        ASSERT_LE(sources[c - 1], sources[c]) << c;
    EXPECT_TRUE(std::all_of(sources.begin(), sources.end(), [](std::int32_t s) { return s >= 0 && s <= 92; }));
    // Views beyond the strip belong to no strip column.
    EXPECT_LT(266.0f, strips.Start(1.0f));
    EXPECT_GT(1179.0f, strips.End(1.0f));
}

TEST(StripMap, StripColumnWithoutViewIsMarked)
{
    // S(K) with a fraction below one half puts the first view one beyond
    // X0(K): strip column 0 gets no view, and the block byte stays 0.
    const HologramGeometry g = BenchmarkGeometry();
    const StripMap strips(g);
    std::vector<std::int32_t> sources;
    bool found = false;
    for (float k = 1.0f; k <= g.columns && !found; k += 1.0f) {
        const float s = strips.Start(k);
        const float fraction = s - static_cast<float>(static_cast<int>(s));
        if (fraction > 0.0f && fraction < 0.5f) {
            strips.StripSources(k, strips.StripWidth(), sources);
            EXPECT_EQ(sources[0], -1) << k;
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(BlockOffsets, EvenRuleFor1600Columns)
{
    BlockOffsets offsets(1600, 912);
    std::vector<std::int32_t> all;
    for (int i = 0; i < 1600; ++i)
        all.push_back(offsets.Next());
    EXPECT_EQ(all[0], 367);
    EXPECT_EQ(all[1], 367);
    EXPECT_EQ(all[2], 367);
    EXPECT_EQ(all[3], 366);
    EXPECT_EQ(all.back(), 0);
    // No strip reaches view 1279.
    for (std::int32_t off : all) {
        ASSERT_GE(off, 0);
        ASSERT_LE(off + 912, 1279);
    }
}

}  // namespace
