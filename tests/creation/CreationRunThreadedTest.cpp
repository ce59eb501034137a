// Whole creation runs on a small set (9 images of 70 x 24, wide enough for
// more than one batch of blocks in both threaded stages): the channel
// files, the views, the preview file, the progress and status sequence, every
// kind of Stop and the failures that must still end the run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "creation/ChannelFile.h"
#include "creation/ChannelMix.h"
#include "creation/CreationRun.h"
#include "creation/PixelSwap.h"
#include "previewfile/PreviewFile.h"
#include "tests/creation/RunRecorder.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::RunRecorder;
using testsupport::TempDir;

constexpr int kImages = 9;
constexpr std::uint32_t kWidth = 70;
constexpr std::uint32_t kHeight = 24;

const std::vector<std::string> kAllStatuses = {kStatusSwapping, kStatusLoading, kStatusPixelswap,
                                               kStatusMixing,   kStatusSaving,  kStatusReady};

struct SmallRun {
    TempDir dir;
    CreationRunState state;
    RunRecorder rec;

    SmallRun()
    {
        testsupport::WriteImageSet(dir, kImages, kWidth, kHeight);
        state.imageSet.imageFolder = dir.Folder();
        state.previewPath = dir.File("out.trv");
        state.mixStartDelay = std::chrono::milliseconds(0);
        state.engine = CreationEngine::ChannelFiles;
    }
    std::string Channel(Colour c) const { return ChannelFilePath(dir.Folder(), c); }
    // Acts when the run shows the status text.
    void At(const std::string& status, std::function<void()> act)
    {
        rec.status.onText = [status, act](const std::string& text) {
            if (text == status)
                act();
        };
    }
    void Go() { RunPreviewCreation(state, rec.Sinks()); }

    void ExpectIdle(const std::string& what) const
    {
        EXPECT_FALSE(state.inProgress) << what;
        EXPECT_FALSE(state.stopRequested) << what;
        EXPECT_FALSE(state.runFailed) << what;
        EXPECT_TRUE(state.viewImages.empty()) << what;
        for (const auto& list : state.planes)
            EXPECT_TRUE(list.empty()) << what;
        const auto statuses = rec.status.Texts();
        ASSERT_FALSE(statuses.empty()) << what;
        EXPECT_EQ(statuses.back(), kStatusReady) << what;
        EXPECT_EQ(rec.button.Texts().back(), kButtonCreate) << what;
        EXPECT_EQ(rec.closeBlocked.calls, (std::vector<bool>{true, false})) << what;
        for (const auto& bar : rec.progress)
            EXPECT_EQ(bar.Calls().back(), "pos 0") << what;
        for (Colour c : kColours)
            EXPECT_FALSE(fs::is_regular_file(Channel(c))) << what;
        for (const std::string& name : testsupport::FolderEntries(fs::path(state.previewPath).parent_path()))
            EXPECT_EQ(name.find(".marnox-"), std::string::npos) << what;
    }
};

// Number of whole blocks in a channel file, after checking its header.
int CountBlocks(const std::vector<std::uint8_t>& file, std::int32_t w)
{
    ChannelFileHeader h;
    EXPECT_TRUE(DecodeChannelHeader(file.data(), file.size(), h));
    EXPECT_EQ(h.columns, kWidth);
    EXPECT_EQ(h.rows, kHeight);
    EXPECT_EQ(h.stripWidth, w);
    ChannelBlockReader reader(file.data(), file.size());
    std::vector<std::uint8_t> block(kHeight * static_cast<std::size_t>(w));
    int blocks = 0;
    while (reader.NextBlock(block.data(), block.size()) == Z_OK)
        ++blocks;
    EXPECT_EQ(reader.Position(), file.size()) << "trailing bytes after the last whole block";
    return blocks;
}

std::uint8_t Channel(const RgbColor& c, int channel)
{
    return channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
}

TEST(CreationRunThreaded, SmallSetEndToEnd)
{
    SmallRun run;
    std::array<std::vector<std::uint8_t>, 3> files;
    // Blocks decoded from the channel files, per colour.
    std::array<std::vector<std::vector<std::uint8_t>>, 3> blocks;
    std::int32_t w = 0;
    int viewsChecked = 0;

    // Each block byte (q, c) is the colour of pixel (70 - K, 23 - q) of the
    // image that strip column c shows, 0 where no view lands.
    const auto decodeChannelFiles = [&] {
        const StripMap strips(run.state.imageSet.geometry);
        w = strips.StripWidth();
        const auto bytes = static_cast<std::size_t>(w) * kHeight;
        for (int ch = 0; ch < 3; ++ch) {
            ChannelFileHeader h;
            ASSERT_TRUE(DecodeChannelHeader(files[ch].data(), files[ch].size(), h));
            EXPECT_EQ(h.columns, kWidth);
            EXPECT_EQ(h.rows, kHeight);
            EXPECT_EQ(h.stripWidth, w);
            EXPECT_TRUE(std::all_of(files[ch].begin() + 8, files[ch].begin() + 108, [](std::uint8_t b) { return b == 0; }));
            ChannelBlockReader reader(files[ch].data(), files[ch].size());
            std::vector<Image> images;
            for (int n = 1; n <= kImages; ++n)
                images.push_back(testsupport::MakeTestImage(kWidth, kHeight, static_cast<std::uint8_t>(n * 20)));
            std::vector<std::int32_t> sources;
            for (std::uint32_t k = 1; k <= kWidth; ++k) {
                std::vector<std::uint8_t> block(bytes);
                ASSERT_EQ(reader.NextBlock(block.data(), block.size()), Z_OK) << k;
                strips.StripSources(static_cast<float>(k), w, sources);
                for (std::size_t q = 0; q < kHeight; ++q) {
                    for (std::size_t c = 0; c < static_cast<std::size_t>(w); ++c) {
                        std::uint8_t expected = 0;
                        if (sources[c] >= 0)
                            expected = Channel(images[static_cast<std::size_t>(sources[c])].GetPixelColor(
                                                   kWidth - k, kHeight - 1 - q),
                                               ch);
                        ASSERT_EQ(block[q * static_cast<std::size_t>(w) + c], expected) << k << " " << q << " " << c;
                    }
                }
                blocks[ch].push_back(std::move(block));
            }
            EXPECT_EQ(reader.Position(), files[ch].size());
        }
    };
    // The views as the readers left them, before the writer resamples any:
    // byte c of block row q of block i is pixel (69 - i, 23 - q) of view
    // offset(i) + c; everything else is black.
    const auto checkViews = [&] {
        ASSERT_EQ(run.state.viewImages.size(), 1280u);
        for (int ch = 0; ch < 3; ++ch) {
            BlockOffsets offsets(kWidth, w);
            for (std::size_t i = 0; i < kWidth; ++i) {
                const std::int32_t off = offsets.Next();
                const auto x = static_cast<std::int64_t>(kWidth - 1 - i);
                for (int v = 0; v < 1280; ++v) {
                    const Image& view = *run.state.viewImages[static_cast<std::size_t>(v)].image;
                    for (std::size_t q = 0; q < kHeight; ++q) {
                        const bool inStrip = off <= v && v < off + w;
                        const std::uint8_t expected =
                            inStrip ? blocks[ch][i][q * static_cast<std::size_t>(w) + static_cast<std::size_t>(v - off)]
                                    : 0;
                        const auto y = static_cast<std::uint32_t>(kHeight - 1 - q);
                        if (view.Row(y)[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(ch)] != expected) {
                            ADD_FAILURE() << "view " << v << " block " << i << " row " << q << " channel " << ch;
                            return;
                        }
                        ++viewsChecked;
                    }
                }
            }
        }
        const auto& last = run.state.viewImages.back().image->Pixels();
        EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](std::uint8_t b) { return b == 0; })) << "view 1279";
    };
    run.rec.status.onText = [&](const std::string& text) {
        if (text == kStatusMixing) {
            for (Colour c : kColours)
                files[static_cast<std::size_t>(c)] = testsupport::ReadFileBytes(run.Channel(c));
        } else if (text == kStatusSaving) {
            decodeChannelFiles();
            checkViews();
        }
    };
    run.Go();

    EXPECT_EQ(viewsChecked, 3 * 1280 * static_cast<int>(kWidth * kHeight));
    EXPECT_EQ(run.rec.status.Texts(), kAllStatuses);
    EXPECT_TRUE(run.rec.messages.Messages().empty());
    EXPECT_EQ(run.rec.previewReady.calls, 1);
    run.ExpectIdle("success");

    const PreviewFileCheck check = CheckPreviewFile(run.state.previewPath);
    EXPECT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(check.header.viewCount, 640);
    EXPECT_EQ(check.header.viewWidth, kWidth);
    EXPECT_EQ(check.header.viewHeight, kHeight);

    // Swap: range, then the column number before each column; mixing: range,
    // then the block index after each block; the end of the run: 0.
    const std::string range = "range 0.." + std::to_string(kWidth);
    std::vector<std::string> expected = {range};
    for (std::uint32_t k = 1; k <= kWidth; ++k)
        expected.push_back("pos " + std::to_string(k));
    expected.push_back(range);
    for (std::uint32_t i = 0; i < kWidth; ++i)
        expected.push_back("pos " + std::to_string(i));
    expected.push_back("pos 0");
    for (int bar = 0; bar < 3; ++bar)
        EXPECT_EQ(run.rec.progress[bar].Calls(), expected) << bar;
    const auto saving = run.rec.progress[3].Calls();
    ASSERT_EQ(saving.size(), 642u);
    EXPECT_EQ(saving.front(), "range 0..640");
    EXPECT_EQ(saving[640], "pos 640");
}

TEST(CreationRunThreaded, StopAtEachStage)
{
    struct Case {
        const char* stage;
        std::function<void(SmallRun&)> arrange;
        bool channelFilesStay;
        bool previewWritten;
        std::vector<std::string> statuses;
    };
    const auto stopAt = [](const char* status) {
        return [status](SmallRun& r) { r.At(status, [&r] { r.state.stopRequested = true; }); };
    };
    const Case cases[] = {
        // The run clears a request made before it starts.
        {"before the run", [](SmallRun& r) { r.state.stopRequested = true; }, false, true, kAllStatuses},
        {"loading", stopAt(kStatusLoading), false, false, {kStatusSwapping, kStatusLoading, kStatusReady}},
        {"pixel swap", stopAt(kStatusPixelswap), true, false,
         {kStatusSwapping, kStatusLoading, kStatusPixelswap, kStatusReady}},
        {"mixing", stopAt(kStatusMixing), false, false, kAllStatuses},
        {"saving",
         [](SmallRun& r) {
             r.rec.progress[3].onPos = [&r](int pos) {
                 if (pos == 1)
                     r.state.stopRequested = true;
             };
         },
         false, false, kAllStatuses},
    };
    for (const Case& c : cases) {
        SmallRun run;
        c.arrange(run);
        std::array<std::vector<std::uint8_t>, 3> leftOver;
        run.Go();
        for (Colour col : kColours)
            leftOver[static_cast<std::size_t>(col)] = testsupport::ReadFileBytes(run.Channel(col));

        EXPECT_EQ(run.rec.status.Texts(), c.statuses) << c.stage;
        EXPECT_TRUE(run.rec.messages.Messages().empty()) << c.stage;
        EXPECT_EQ(fs::exists(run.state.previewPath), c.previewWritten) << c.stage;
        EXPECT_EQ(run.rec.previewReady.calls, c.previewWritten ? 1 : 0) << c.stage;
        if (c.channelFilesStay) {
            // Each swap thread finished the column in progress, then ended.
            const std::int32_t w = StripMap(run.state.imageSet.geometry).StripWidth();
            for (const auto& file : leftOver)
                EXPECT_EQ(CountBlocks(file, w), 1) << c.stage;
            for (Colour col : kColours)
                fs::remove(run.Channel(col));
        }
        run.ExpectIdle(c.stage);
    }
}

TEST(CreationRunThreaded, FailuresEndTheRunWithoutSaving)
{
    struct Case {
        const char* failure;
        std::function<void(SmallRun&)> arrange;
        std::vector<std::string> messages;  // %s stands for the folder
    };
    const auto atMixing = [](std::function<void(SmallRun&)> act) {
        return [act](SmallRun& r) { r.At(kStatusMixing, [&r, act] { act(r); }); };
    };
    const auto resize = [](const std::string& path, std::uintmax_t size) { fs::resize_file(path, size); };
    const Case cases[] = {
        {"green channel file missing", atMixing([](SmallRun& r) { fs::remove(r.Channel(Colour::Green)); }),
         {"INVALID_HANDLE_VALUE in Green"}},
        {"red channel file missing", atMixing([](SmallRun& r) { fs::remove(r.Channel(Colour::Red)); }),
         {"Failed to open red data file for Preview. Cause: No such file or directory"}},
        {"empty channel file", atMixing([&](SmallRun& r) { resize(r.Channel(Colour::Blue), 0); }),
         {"Failed to create Blue file mapping object."}},
        {"damaged block",
         atMixing([](SmallRun& r) {
             std::fstream f(r.Channel(Colour::Blue), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(112);
             f.put(static_cast<char>(0xFF));
         }),
         {"Uncompress error -3 in BLUE.."}},
        {"channel file cut short",
         atMixing([&](SmallRun& r) { resize(r.Channel(Colour::Green), fs::file_size(r.Channel(Colour::Green)) - 10); }),
         {"Uncompress error -3 in GREEN.."}},
        {"damaged header", atMixing([&](SmallRun& r) { resize(r.Channel(Colour::Green), 100); }),
         {"Uncompress error -3 in GREEN.."}},
        {"unreadable image", [](SmallRun& r) { testsupport::WriteFileBytes(r.dir.File("view5.png"), {0x89, 'P', 'N'}); },
         {"Image 5 cannot be read: %sview5.png"}},
        {"image of another size",
         [](SmallRun& r) {
             testsupport::MakeTestImage(kWidth + 1, kHeight).Save(r.dir.File("view3.png"), ImageFormat::PNG);
         },
         {"Image 3 is 71 x 24 pixels, but the images of this set are 70 x 24: %sview3.png"}},
        {"channel file cannot be created", [](SmallRun& r) { fs::create_directory(r.Channel(Colour::Green)); },
         {"GreenColorPixelswapThread exception."}},
        // Found before any image is loaded, not after the run.
        {"output folder missing", [](SmallRun& r) { r.state.previewPath = r.dir.File("gone/out.trv"); },
         {"Cannot create the preview file %sgone/out.trv: the folder %sgone does not exist."}},
        {"output is a folder", [](SmallRun& r) { fs::create_directory(r.state.previewPath); },
         {"Cannot create the preview file %sout.trv: it is a folder."}},
        {"output is an image of the set", [](SmallRun& r) { r.state.previewPath = r.dir.File("view2.png"); },
         {"Cannot create the preview file %sview2.png: it is one of the images of the set."}},
    };
    for (const Case& c : cases) {
        SmallRun run;
        c.arrange(run);
        run.Go();

        std::vector<std::string> expected;
        for (std::string m : c.messages) {
            for (auto at = m.find("%s"); at != std::string::npos; at = m.find("%s"))
                m.replace(at, 2, run.dir.Folder());
            expected.push_back(m);
        }
        EXPECT_EQ(run.rec.messages.Messages(), expected) << c.failure;
        EXPECT_FALSE(fs::is_regular_file(run.state.previewPath) && run.state.previewPath != run.dir.File("view2.png"))
            << c.failure;
        EXPECT_EQ(run.rec.previewReady.calls, 0) << c.failure;
        const auto statuses = run.rec.status.Texts();
        if (c.messages.front().rfind("Cannot create the preview file", 0) == 0) {
            EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kStatusLoading), 0) << c.failure;
        }
        run.ExpectIdle(c.failure);
    }
}

TEST(CreationRunThreaded, CompressionErrorEndsTheRunWithoutMixing)
{
    // 600 images of 2 x 2 noise: a strip column every two bytes comes from
    // another image, so a block of 2 x 1151 bytes does not fit into its own
    // size at level 1.
    TempDir dir;
    std::mt19937 random(7);
    Image image;
    image.Create(2, 2);
    for (int n = 1; n <= 600; ++n) {
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint8_t* b = image.Row(y); b != image.Row(y) + 6; ++b)
                *b = static_cast<std::uint8_t>(random());
        ASSERT_TRUE(image.Save(dir.File("n" + std::to_string(n) + ".bmp"), ImageFormat::BMP));
    }
    CreationRunState state;
    state.imageSet.imageFolder = dir.Folder();
    state.previewPath = dir.File("out.trv");
    state.mixStartDelay = std::chrono::milliseconds(0);
    state.engine = CreationEngine::ChannelFiles;
    RunRecorder rec;
    RunPreviewCreation(state, rec.Sinks());

    auto messages = rec.messages.Messages();
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Compression error in Blue. Code: -5; dwPixelSize: 2302; ulComprLen: 2302",
                            "Compression error in Green. Code: -5; dwPixelSize: 2302; ulComprLen: 2302",
                            "Compression error in Red. Code: -5; dwPixelSize: 2302; ulComprLen: 2302",
                        }));
    EXPECT_EQ(rec.status.Texts(),
              (std::vector<std::string>{kStatusSwapping, kStatusLoading, kStatusPixelswap, kStatusReady}));
    for (Colour c : kColours)
        EXPECT_FALSE(fs::exists(ChannelFilePath(dir.Folder(), c)));
    EXPECT_FALSE(fs::exists(state.previewPath));
    EXPECT_FALSE(state.inProgress);
}

}  // namespace

// Links planted in the image folder under the names of the temporary files
// (an unpacked archive can hold them) are replaced and removed: the files
// they point to keep their bytes and their permissions.
TEST(CreationRunThreaded, PlantedLinksAreNeverWrittenThrough)
{
    SmallRun run;
    TempDir elsewhere;
    std::vector<std::string> victims;
    std::vector<std::string> links;
    for (Colour c : kColours)
        links.push_back(run.Channel(c));
    for (std::size_t i = 0; i < links.size(); ++i) {
        victims.push_back(elsewhere.File("victim" + std::to_string(i)));
        testsupport::WriteFileBytes(victims.back(), {42});
        fs::permissions(victims.back(), fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink(victims.back(), links[i]);
    }
    run.Go();
    EXPECT_EQ(run.rec.previewReady.calls, 1);
    for (const std::string& victim : victims) {
        EXPECT_EQ(testsupport::ReadFileBytes(victim), std::vector<std::uint8_t>{42}) << victim;
        EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write) << victim;
    }
    for (const std::string& link : links)
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << link;
}
