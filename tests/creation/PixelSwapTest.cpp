// Plane layout and the channel block reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <zlib.h>

#include "creation/ChannelFile.h"
#include "creation/ChannelMix.h"
#include "creation/PixelSwap.h"
#include "tests/creation/RunRecorder.h"
#include "tests/support/StatusPrinter.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::kStepLoading;
using testsupport::MakeTestImage;
using testsupport::TempDir;

// The run state of a PNG set of two 4 x 2 images in the folder.
void UseTwoPngImagesOf4x2(CreationRunState& state, const TempDir& dir)
{
    // The image count and geometry are set by hand, so a test can put files in the folder that
    // contradict them.
    state.imageSet.imageFolder = dir.Folder();
    state.imageSet.imageFormat = ImageFormat::PNG;
    state.imageSet.imageCount = 2;
    state.imageSet.geometry.columns = 4;
    state.imageSet.geometry.rows = 2;
}

TEST(LoadColorPlanes, PlaneLayoutRowsFromBottomPixelsRightToLeft)
{
    TempDir dir;
    // The first image stays in memory because its pixels are compared with the planes later. PNG
    // is lossless, so exact equality can be expected after the round trip through the file.
    const Image first = MakeTestImage(4, 2, 0);
    ASSERT_TRUE(first.Save(dir.File("a1.png"), ImageFormat::PNG));
    ASSERT_TRUE(MakeTestImage(4, 2, 50).Save(dir.File("a2.png"), ImageFormat::PNG));

    CreationRunState state;
    UseTwoPngImagesOf4x2(state, dir);
    testsupport::RunRecorder rec;
    const CreationSinks sinks = rec.Sinks();
    LoadedPlanes loaded = LoadColorPlanes(state.imageSet, state.Control(sinks));
    ASSERT_EQ(loaded.result, PlaneLoad::Loaded);
    const ColorPlanes& planes = loaded.planes;
    // The stride equals the width, so rows carry no padding, and 4 x 2 pixels give a plane of 8
    // entries.
    EXPECT_EQ(planes.stride, 4);
    EXPECT_EQ(planes.size, 8);
    EXPECT_EQ(rec.steps.Texts(), std::vector<std::string>{kStepLoading});

    // Both values fit y * 4 + (3 - x): pixel (0, 0) lands at 3, the end of the first stored row,
    // and pixel (3, 1) at 4, the start of the second.
    EXPECT_EQ(PlaneIndex(4, 0, 0), 3);
    EXPECT_EQ(PlaneIndex(4, 3, 1), 4);
    for (std::int32_t y = 0; y < 2; ++y) {
        for (std::int32_t x = 0; x < 4; ++x) {
            // The planes are indexed by colour, then image, then position, so the middle 0 selects
            // a1.png.
            const RgbColor c = first.GetPixelColor(x, y);
            const auto i = static_cast<std::size_t>(PlaneIndex(4, x, y));
            EXPECT_EQ(planes.lists[0][0][i], c.red) << x << "," << y;
            EXPECT_EQ(planes.lists[1][0][i], c.green) << x << "," << y;
            EXPECT_EQ(planes.lists[2][0][i], c.blue) << x << "," << y;
        }
    }
    // The reference taken above refers to loaded.planes itself, so the loop below sees the lists
    // after they were freed.
    FreeColorPlanes(loaded.planes);
    for (const auto& list : planes.lists)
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
    const CreationSinks sinks = rec.Sinks();
    const LoadedPlanes loaded = LoadColorPlanes(state.imageSet, state.Control(sinks));
    EXPECT_EQ(loaded.result, PlaneLoad::Refused);
    EXPECT_EQ(rec.messages.Messages(),
              std::vector<std::string>{"Image 2 is 5 x 2 pixels, but the images of this set are 4 x 2: " +
                                       dir.File("a2.png")});
    // The message counts images from 1 and the lists from 0, so the refused image 2 is entry 1.
    // Indexing it relies on the red list having an entry for each image even after a refusal.
    EXPECT_TRUE(loaded.planes.lists[0][1].empty());
}

// The swap reads every plane through the strip map: planes that do not fit
// it fail the run instead of being read beyond their end.
TEST(SwapChannel, PlanesThatDoNotFitTheStripMapFailTheRun)
{
    ImageSetState set;
    set.imageCount = 3;
    // The size is chosen as 40 by 24 holopixels to match the planes built below. ComputeGeometry
    // has to run after the count and size are set and before the strip map is built from the
    // geometry.
    set.geometry.widthMm = static_cast<float>(static_cast<double>(set.geometry.holopixelMm) * 40);
    set.geometry.heightMm = static_cast<float>(static_cast<double>(set.geometry.holopixelMm) * 24);
    ComputeGeometry(set);
    const StripMap strips(set.geometry);
    const struct {
        const char* what;
        // Each spoiler breaks one property of otherwise fitting planes: two images instead of
        // three, a stride of 39 for 40 columns, or 5 entries instead of 960 in the third image.
        // The list faults are in lists[0], the red one, because red is the channel swapped here.
        std::function<void(ColorPlanes&)> spoil;
        bool fails;
    } cases[] = {
        {"fitting planes", [](ColorPlanes&) {}, false},
        {"an image short", [](ColorPlanes& p) { p.lists[0].pop_back(); }, true},
        {"rows narrower than the columns", [](ColorPlanes& p) { p.stride = p.columns - 1; }, true},
        {"a plane cut short", [](ColorPlanes& p) { p.lists[0][2].resize(5); }, true},
    };
    for (const auto& c : cases) {
        // The planes are rebuilt for every case, so the damage from one cannot carry over into the
        // next.
        ColorPlanes planes;
        planes.columns = 40;
        planes.rows = 24;
        planes.stride = 40;
        planes.size = 40 * 24;
        for (auto& list : planes.lists)
            list.assign(3, ColorPlane(static_cast<std::size_t>(planes.size), 7));
        c.spoil(planes);
        TempDir dir;
        CreationRunState state;
        testsupport::RunRecorder rec;
        const CreationSinks sinks = rec.Sinks();
        Event done;
        // The swap runs on this thread, so its results can be checked as soon as it returns. The
        // event must be set on failure too, or whoever waits for the channel would never wake.
        SwapChannel(planes, strips, dir.File("red.hpd"), state.Control(sinks), Colour::Red, done);
        EXPECT_TRUE(done.IsSet()) << c.what;
        EXPECT_EQ(state.runFailed.load(), c.fails) << c.what;
        EXPECT_EQ(rec.messages.Messages(),
                  c.fails ? std::vector<std::string>{"RedColorPixelswapThread exception."} : std::vector<std::string>{})
            << c.what;
        EXPECT_EQ(std::filesystem::exists(dir.File("red.hpd")), !c.fails) << c.what;
    }
}

// A channel file in memory: the header and the given raw blocks.
std::vector<std::uint8_t> ChannelBytes(const std::vector<std::vector<std::uint8_t>>& rawBlocks)
{
    std::vector<std::uint8_t> bytes = EncodeChannelHeader({2, 3, 4});
    for (const auto& raw : rawBlocks) {
        // The length prefix counts the compressed bytes as stored, not the inflated ones, and goes
        // out lowest byte first: 300 would become 2C 01 00 00.
        const auto n = static_cast<std::uint32_t>(raw.size());
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        bytes.insert(bytes.end(), raw.begin(), raw.end());
    }
    return bytes;
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data)
{
    // compressBound gives the worst-case size. compress2 takes n as the room available and
    // overwrites it with the length used, so the buffer is cut to n afterwards.
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), 1), Z_OK);
    out.resize(n);
    return out;
}

TEST(ChannelFile, HeaderIs108BytesLittleEndian)
{
    // Each value takes two bytes, low byte first: 1600 is 0x0640, 788 is 0x0314 and 912 is 0x0390.
    // The remaining 102 bytes are zero.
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
    // One byte less than a full header must be refused.
    EXPECT_FALSE(DecodeChannelHeader(bytes.data(), 107, h));
}

TEST(ChannelFile, BlockReaderNeverReadsBeyondTheFileOrTheBlock)
{
    const std::vector<std::uint8_t> twelve(12, 7);
    const auto good = Deflate(twelve);
    auto damaged = good;
    damaged[0] = 0xFF;  // zlib header check fails
    // These are valid streams that miss the 12 bytes asked for by one in either direction, so only
    // the size check can reject them.
    const auto shorter = Deflate(std::vector<std::uint8_t>(11, 7));
    const auto longer = Deflate(std::vector<std::uint8_t>(13, 7));

    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        // The length of this list also sets how many times the reader is called.
        std::vector<ChannelErrc> results;  // of successive NextBlock calls for 12 bytes
    };
    auto truncatedLength = ChannelBytes({good});
    // Only two of the four length bytes follow the good block, so the first call succeeds and the
    // second fails.
    truncatedLength.insert(truncatedLength.end(), {1, 0});
    auto cut = ChannelBytes({good});
    // The length field now promises one byte more than the file holds.
    cut.pop_back();
    auto huge = EncodeChannelHeader({2, 3, 4});
    // The length reads as 4294967295 with three bytes behind it. Added to a position of 112 in 32
    // bits it would wrap to 111 and seem to fit.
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
    // Three different errors share Z_DATA_ERROR, so the zlib code alone cannot tell them apart.
    for (const auto& [code, zlib] : zlibCodes)
        EXPECT_EQ(UncompressCode(code), zlib) << Describe(code);
    for (const Case& c : cases) {
        ChannelBlockReader reader(c.file.data(), c.file.size());
        for (ChannelErrc expected : c.results) {
            // A fresh zeroed block for each call keeps the bytes of an earlier good block from
            // passing the comparison.
            std::vector<std::uint8_t> block(12, 0);
            EXPECT_EQ(reader.NextBlock(block.data(), block.size()), expected) << c.name;
            if (expected == None) {
                EXPECT_EQ(block, twelve) << c.name;
            }
        }
        // This holds after failed calls too: a bad length must not move the position past the end.
        EXPECT_LE(reader.Position(), c.file.size()) << c.name;
    }
}

}  // namespace
