// Strip quantities, plane layout, mixing offsets and the channel block reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <zlib.h>

#include "creation/ChannelFile.h"
#include "creation/ChannelMix.h"
#include "creation/PixelSwap.h"
#include "tests/creation/RunRecorder.h"
#include "tests/support/StatusPrinter.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::MakeTestImage;
using testsupport::TempDir;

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

// The run state of a PNG set of two 4 x 2 images in the folder.
void UseTwoPngImagesOf4x2(CreationRunState& state, const TempDir& dir)
{
    state.imageSet.imageFolder = dir.Folder();
    state.imageSet.imageFormat = ImageFormat::PNG;
    state.imageSet.imageCount = 2;
    state.imageSet.geometry.columns = 4;
    state.imageSet.geometry.rows = 2;
}

TEST(LoadColorPlanes, PlaneLayoutRowsFromBottomPixelsRightToLeft)
{
    TempDir dir;
    const Image first = MakeTestImage(4, 2, 0);
    ASSERT_TRUE(first.Save(dir.File("a1.png"), ImageFormat::PNG));
    ASSERT_TRUE(MakeTestImage(4, 2, 50).Save(dir.File("a2.png"), ImageFormat::PNG));

    CreationRunState state;
    UseTwoPngImagesOf4x2(state, dir);
    testsupport::RunRecorder rec;
    ASSERT_EQ(LoadColorPlanes(state, rec.Sinks()), PlaneLoad::Loaded);
    EXPECT_EQ(state.planeStride, 4);
    EXPECT_EQ(state.planeSize, 8);
    EXPECT_EQ(rec.status.Texts(), std::vector<std::string>{kStatusLoading});

    EXPECT_EQ(PlaneIndex(4, 0, 0), 3);
    EXPECT_EQ(PlaneIndex(4, 3, 1), 4);
    for (std::int32_t y = 0; y < 2; ++y) {
        for (std::int32_t x = 0; x < 4; ++x) {
            const RgbColor c = first.GetPixelColor(x, y);
            const auto i = static_cast<std::size_t>(PlaneIndex(4, x, y));
            EXPECT_EQ(state.planes[0][0][i], c.red) << x << "," << y;
            EXPECT_EQ(state.planes[1][0][i], c.green) << x << "," << y;
            EXPECT_EQ(state.planes[2][0][i], c.blue) << x << "," << y;
        }
    }
    FreeColorPlanes(state);
    for (const auto& list : state.planes)
        EXPECT_TRUE(list.empty());
}

TEST(LoadColorPlanes, RefusesAnImageOfAnotherSizeBeforeTouchingItsPlanes)
{
    TempDir dir;
    ASSERT_TRUE(MakeTestImage(4, 2).Save(dir.File("a1.png"), ImageFormat::PNG));
    ASSERT_TRUE(MakeTestImage(5, 2).Save(dir.File("a2.png"), ImageFormat::PNG));
    CreationRunState state;
    UseTwoPngImagesOf4x2(state, dir);
    testsupport::RunRecorder rec;
    EXPECT_EQ(LoadColorPlanes(state, rec.Sinks()), PlaneLoad::Refused);
    EXPECT_EQ(rec.messages.Messages(),
              std::vector<std::string>{"Image 2 is 5 x 2 pixels, but the images of this set are 4 x 2: " +
                                       dir.File("a2.png")});
    EXPECT_TRUE(state.planes[0][1].empty());
}

// A channel file in memory: the header and the given raw blocks.
std::vector<std::uint8_t> ChannelBytes(const std::vector<std::vector<std::uint8_t>>& rawBlocks)
{
    std::vector<std::uint8_t> bytes = EncodeChannelHeader({2, 3, 4});
    for (const auto& raw : rawBlocks) {
        const auto n = static_cast<std::uint32_t>(raw.size());
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        bytes.insert(bytes.end(), raw.begin(), raw.end());
    }
    return bytes;
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data)
{
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), 1), Z_OK);
    out.resize(n);
    return out;
}

TEST(ChannelFile, HeaderIs108BytesLittleEndian)
{
    const auto bytes = EncodeChannelHeader({1600, 788, 912});
    ASSERT_EQ(bytes.size(), 108u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<std::uint8_t>{0x40, 0x06, 0x14, 0x03, 0x90, 0x03, 0, 0}));
    EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.end(), [](std::uint8_t b) { return b == 0; }));
    ChannelFileHeader h;
    ASSERT_TRUE(DecodeChannelHeader(bytes.data(), bytes.size(), h));
    EXPECT_EQ(h.columns, 1600);
    EXPECT_EQ(h.rows, 788);
    EXPECT_EQ(h.stripWidth, 912);
    EXPECT_FALSE(DecodeChannelHeader(bytes.data(), 107, h));
}

TEST(ChannelFile, BlockReaderNeverReadsBeyondTheFileOrTheBlock)
{
    const std::vector<std::uint8_t> twelve(12, 7);
    const auto good = Deflate(twelve);
    auto damaged = good;
    damaged[0] = 0xFF;  // zlib header check fails
    const auto shorter = Deflate(std::vector<std::uint8_t>(11, 7));
    const auto longer = Deflate(std::vector<std::uint8_t>(13, 7));

    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::vector<ChannelErrc> results;  // of successive NextBlock calls for 12 bytes
    };
    auto truncatedLength = ChannelBytes({good});
    truncatedLength.insert(truncatedLength.end(), {1, 0});
    auto cut = ChannelBytes({good});
    cut.pop_back();
    auto huge = EncodeChannelHeader({2, 3, 4});
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
    using enum ChannelErrc;
    const Case cases[] = {
        {"two good blocks, then the end", ChannelBytes({good, good}), {None, None, Truncated}},
        {"length field cut short", truncatedLength, {None, Truncated}},
        {"block cut short", cut, {Truncated}},
        {"length beyond the file", huge, {Truncated}},
        {"damaged stream", ChannelBytes({damaged}), {Corrupt}},
        {"inflates to fewer bytes", ChannelBytes({shorter}), {TooShort}},
        {"inflates to more bytes", ChannelBytes({longer}), {TooLong}},
        {"header only", EncodeChannelHeader({2, 3, 4}), {Truncated}},
    };
    // What the readers' "Uncompress error %d" shows for each.
    const std::pair<ChannelErrc, int> zlibCodes[] = {
        {None, Z_OK}, {Truncated, Z_DATA_ERROR}, {Corrupt, Z_DATA_ERROR}, {TooShort, Z_DATA_ERROR}, {TooLong, Z_BUF_ERROR},
    };
    for (const auto& [code, zlib] : zlibCodes)
        EXPECT_EQ(UncompressCode(code), zlib) << Describe(code);
    for (const Case& c : cases) {
        ChannelBlockReader reader(c.file.data(), c.file.size());
        for (ChannelErrc expected : c.results) {
            std::vector<std::uint8_t> block(12, 0);
            EXPECT_EQ(reader.NextBlock(block.data(), block.size()), expected) << c.name;
            if (expected == None) {
                EXPECT_EQ(block, twelve) << c.name;
            }
        }
        EXPECT_LE(reader.Position(), c.file.size()) << c.name;
    }
}

}  // namespace
