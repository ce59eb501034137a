// Whole creation runs on a small set (9 images of 70 x 24, wide enough for
// more than one batch of blocks in both threaded stages): the channel
// files, the views, the preview file, the progress and status sequence, every
// kind of Stop and the failures that must still end the run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>

#include "creation/ChannelFile.h"
#include "creation/ChannelMix.h"
#include "creation/CreationRun.h"
#include "creation/PixelSwap.h"
#include "creation/RunController.h"
#include "previewfile/PreviewFile.h"
#include "tests/creation/RunRecorder.h"
#include "tests/support/TestSupport.h"
#include "texture/TextureBlob.h"

namespace fs = std::filesystem;

namespace {

using testsupport::RunRecorder;
using testsupport::kStepBegin;
using testsupport::kStepEnd;
using testsupport::kStepLoading;
using testsupport::kStepMixing;
using testsupport::kStepPixelswap;
using testsupport::kStepSaving;
using testsupport::TempDir;

constexpr int kImages = 9;
constexpr std::uint32_t kWidth = 70;
constexpr std::uint32_t kHeight = 24;

const std::vector<std::string> kAllSteps = {kStepBegin, kStepLoading, kStepPixelswap,
                                               kStepMixing,   kStepSaving,  kStepEnd};

struct SmallRun {
    TempDir dir;
    TempDir output;  // for runs whose preview must not go into the image folder
    CreationRunState state;
    RunRecorder rec;

    SmallRun()
    {
        testsupport::WriteImageSet(dir, kImages, kWidth, kHeight);
        state.imageSet.imageFolder = dir.Folder();
        state.previewPath = dir.File("out.trv");
        state.hooks.mixStartDelay = std::chrono::milliseconds(0);
        state.engine = CreationEngine::ChannelFiles;
    }
    std::string Channel(Colour c) const { return ChannelFilePath(dir.Folder(), c); }
    // Acts when the run shows the status text.
    void At(const std::string& status, std::function<void()> act)
    {
        rec.steps.onText = [status, act](const std::string& text) {
            if (text == status)
                act();
        };
    }
    void Go() { RunPreviewCreation(state, rec.Sinks()); }

    void ExpectIdle(const std::string& what) const
    {
        EXPECT_FALSE(state.inProgress) << what;
        EXPECT_FALSE(state.runFailed) << what;
        const auto statuses = rec.steps.Texts();
        ASSERT_FALSE(statuses.empty()) << what;
        EXPECT_EQ(statuses.back(), kStepEnd) << what;
        EXPECT_EQ(rec.events.calls, (std::vector<std::string>{"started", "ended"})) << what;
        for (const auto& bar : rec.progress)
            EXPECT_EQ(bar.Calls().back(), "pos 0") << what;
        for (Colour c : kColours)
            EXPECT_FALSE(fs::is_regular_file(Channel(c))) << what;
        for (const std::string& name : testsupport::FolderEntries(fs::path(state.previewPath).parent_path()))
            EXPECT_EQ(name.find(".marnox-"), std::string::npos) << what;
    }
};

std::uint8_t Channel(const RgbColor& c, int channel)
{
    return channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
}

// The geometry of the small set, worked out once outside the code under test
// (a short script that follows the formulas step by step, in double
// precision with every stored value rounded to single precision):
// widthMm 56.0, spanXMm 55.2, sweepMm 5488.6611, viewSpan 1153.2472;
// S(1) = 12.4729 and E(1) = 1153.2472 give the strip width
// RoundHalfUp(1140.7743) = 1141; S(70) = 1.0.
constexpr std::int32_t kStripWidth = 1141;
// Per hologram column K = 1..70: the strip origin X0(K) = RoundHalfUp(S(K)),
// and the first view of the strip, the first whole X >= S(K). Strip column c
// of block K is view X0(K) + c; the strip reaches past strip column W - 1
// (E(K) >= X0(K) + 1140 for every K), so every strip column from
// first view - X0 on is filled, and strip column 0 stays black where the
// first view is X0 + 1.
const std::int32_t kOrigin[kWidth] = {
    12, 12, 12, 12, 12, 12, 11, 11, 11, 11, 11, 11, 10, 10, 10, 10, 10, 10, 9, 9, 9, 9, 9, 9, 8, 8, 8,
    8, 8, 8, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 1, 1, 1, 1};
const std::int32_t kFirstView[kWidth] = {
    13, 13, 13, 12, 12, 12, 12, 12, 12, 11, 11, 11, 11, 11, 11, 10, 10, 10, 10, 10, 10, 9, 9, 9, 9, 9,
    9, 8, 8, 8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 3, 3,
    3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 1};
// The first strip column that shows each of the 9 images, in columns 1 and 70.
const std::map<std::uint32_t, std::vector<std::int32_t>> kImageStarts = {
    {1, {1, 72, 215, 357, 500, 643, 785, 928, 1070}},
    {70, {0, 72, 214, 357, 500, 642, 785, 927, 1070}},
};
// The first view of each block's strip when mixing: RoundHalfUp(P) with P
// starting at 1280 - 1141 - 1 = 138 and dropping by 139 / 70 per block.
const std::int32_t kOffsets[kWidth] = {
    138, 136, 134, 132, 130, 128, 126, 124, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100,
    98, 96, 94, 92, 90, 88, 86, 84, 82, 80, 78, 76, 74, 72, 70, 69, 67, 65, 63, 61, 59, 57, 55, 53, 51,
    49, 47, 45, 43, 41, 39, 37, 35, 33, 31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1};

// The image number (1..9) whose red byte at column x is `red`, 0 when none:
// test image n has red x * 7 + 20n there.
int ImageFromRed(std::uint8_t red, std::uint32_t x)
{
    const int rest = (red - static_cast<int>(x * 7) % 256 + 256) % 256;
    return rest % 20 == 0 && rest / 20 >= 1 && rest / 20 <= kImages ? rest / 20 : 0;
}

TEST(CreationRunThreaded, SmallSetEndToEnd)
{
    SmallRun run;
    std::array<std::vector<std::uint8_t>, 3> files;
    // Blocks decoded from the channel files, per colour.
    std::array<std::vector<std::vector<std::uint8_t>>, 3> blocks;
    std::vector<Image> views;  // as the readers left them, before the writer resamples any
    std::vector<Image> images;
    for (int n = 1; n <= kImages; ++n)
        images.push_back(testsupport::MakeTestImage(kWidth, kHeight, static_cast<std::uint8_t>(n * 20)));

    // Block K holds, at row q and strip column c, the colour of pixel
    // (70 - K, 23 - q) of one image; along the strip the images follow in
    // order from the first to the last.
    const auto checkChannelFiles = [&] {
        const auto bytes = static_cast<std::size_t>(kStripWidth) * kHeight;
        for (int ch = 0; ch < 3; ++ch) {
            ChannelFileHeader h;
            ASSERT_TRUE(DecodeChannelHeader(files[ch].data(), files[ch].size(), h));
            EXPECT_EQ(h.columns, kWidth);
            EXPECT_EQ(h.rows, kHeight);
            EXPECT_EQ(h.stripWidth, kStripWidth);
            EXPECT_TRUE(std::all_of(files[ch].begin() + 8, files[ch].begin() + 108, [](std::uint8_t b) { return b == 0; }));
            ChannelBlockReader reader(files[ch].data(), files[ch].size());
            for (std::uint32_t k = 1; k <= kWidth; ++k) {
                std::vector<std::uint8_t> block(bytes);
                ASSERT_TRUE(reader.NextBlock(block.data(), block.size())) << k;
                const std::uint32_t x = kWidth - k;
                const std::int32_t firstFilled = kFirstView[k - 1] - kOrigin[k - 1];
                int previous = 1;
                std::vector<std::int32_t> starts;  // of each image, in strip columns
                for (std::int32_t c = 0; c < kStripWidth; ++c) {
                    int n = 0;
                    if (c >= firstFilled) {
                        // The red channel tells the image; every row and channel must agree.
                        const auto at = static_cast<std::size_t>(c);
                        n = ImageFromRed(ch == 0 ? block[at] : blocks[0][k - 1][at], x);
                        ASSERT_TRUE(n == previous || n == previous + 1) << "column " << k << " strip column " << c;
                        if (starts.size() < static_cast<std::size_t>(n))
                            starts.resize(static_cast<std::size_t>(n), c);
                        previous = n;
                    }
                    for (std::uint32_t q = 0; q < kHeight; ++q) {
                        const std::uint8_t expected =
                            n == 0 ? 0 : Channel(images[static_cast<std::size_t>(n - 1)].GetPixelColor(x, kHeight - 1 - q), ch);
                        ASSERT_EQ(block[q * static_cast<std::size_t>(kStripWidth) + static_cast<std::size_t>(c)], expected)
                            << "colour " << ch << " column " << k << " row " << q << " strip column " << c;
                    }
                }
                EXPECT_EQ(previous, kImages) << "column " << k << " ends with the last image";
                EXPECT_EQ(starts.size(), static_cast<std::size_t>(kImages)) << "column " << k;
                if (const auto known = kImageStarts.find(k); known != kImageStarts.end()) {
                    EXPECT_EQ(starts, known->second) << "column " << k;
                }
                blocks[ch].push_back(std::move(block));
            }
            EXPECT_EQ(reader.Position(), files[ch].size());
        }
    };
    // Byte c of block row q of block i is pixel (69 - i, 23 - q) of view
    // offset(i) + c; everything else is black.
    const auto checkViews = [&] {
        for (int ch = 0; ch < 3; ++ch) {
            for (std::size_t i = 0; i < kWidth; ++i) {
                const std::int32_t off = kOffsets[i];
                const auto x = static_cast<std::size_t>(kWidth - 1 - i);
                for (int v = 0; v < 1280; ++v) {
                    const Image& view = views[static_cast<std::size_t>(v)];
                    for (std::size_t q = 0; q < kHeight; ++q) {
                        const bool inStrip = off <= v && v < off + kStripWidth;
                        const std::uint8_t expected =
                            inStrip ? blocks[ch][i][q * kStripWidth + static_cast<std::size_t>(v - off)] : 0;
                        const auto y = static_cast<std::uint32_t>(kHeight - 1 - q);
                        if (view.Row(y)[x * 3 + static_cast<std::size_t>(ch)] != expected) {
                            ADD_FAILURE() << "view " << v << " block " << i << " row " << q << " channel " << ch;
                            return;
                        }
                    }
                }
            }
        }
    };
    run.rec.steps.onText = [&](const std::string& text) {
        if (text == kStepMixing) {
            for (Colour c : kColours)
                files[static_cast<std::size_t>(c)] = testsupport::ReadFileBytes(run.Channel(c));
        }
    };
    run.state.hooks.viewsMixed = [&](const std::vector<ViewEntry>& mixed) {
        ASSERT_EQ(mixed.size(), 1280u);
        for (const ViewEntry& e : mixed)
            views.push_back(*e.image);
    };
    run.Go();
    ASSERT_EQ(views.size(), 1280u);
    checkChannelFiles();
    checkViews();

    EXPECT_EQ(run.rec.steps.Texts(), kAllSteps);
    EXPECT_TRUE(run.rec.messages.Messages().empty());
    EXPECT_EQ(run.rec.previewReady.calls, 1);
    run.ExpectIdle("success");

    const PreviewFileCheck check = CheckPreviewFile(run.state.previewPath);
    ASSERT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(check.header.viewCount, 640);
    EXPECT_EQ(check.header.viewWidth, kWidth);
    EXPECT_EQ(check.header.viewHeight, kHeight);
    // 70 snaps to 72; 24 is already a multiple of 8.
    ASSERT_EQ(check.header.textureWidth, 72);
    ASSERT_EQ(check.header.textureHeight, 24);
    const std::vector<std::uint8_t> file = testsupport::ReadFileBytes(run.state.previewPath);
    const auto blob = [&](std::size_t k) {
        return file.data() + kPreviewFileHeaderSize + k * check.header.blobSize;
    };
    // Blob 0 is view 1279, which no strip reaches: black.
    const auto first = DecodeDxt1Blocks(blob(0) + kTextureHeaderSize, 72, 24);
    for (std::size_t i = 0; i < first.size(); ++i)
        if (i % 4 != 3 && first[i] != 0) {
            ADD_FAILURE() << "blob 0 at " << i / 4 % 72 << ", " << i / 4 / 72;
            break;
        }
    // Blob 639 is view 1: only the last block reaches it, at its first
    // strip column, so it shows image 1's leftmost column at the left edge
    // and black elsewhere (view 0, which no strip reaches, would be all
    // black).
    const auto last = DecodeDxt1Blocks(blob(639) + kTextureHeaderSize, 72, 24);
    bool leftShown = false;
    for (std::size_t y = 0; y < 24; ++y)
        for (std::size_t x = 0; x < 72; ++x)
            for (std::size_t b = 0; b < 3; ++b) {
                const std::uint8_t value = last[(y * 72 + x) * 4 + b];
                if (x < 4)
                    leftShown = leftShown || value != 0;
                else
                    EXPECT_EQ(value, 0) << "blob 639 at " << x << ", " << y;
            }
    EXPECT_TRUE(leftShown) << "blob 639";
    // Every blob k is view 1279 - 2k, resampled to the texture size and encoded.
    TextureHeaderTemplate header;
    std::vector<std::uint8_t> expected(check.header.blobSize);
    for (std::size_t k = 0; k < 640; ++k) {
        Image view = views[1279 - 2 * k];
        ASSERT_TRUE(view.Resample(72, 24));
        EncodeTextureBlob(view, 72, 24, expected.data(), header);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), blob(k))) << "blob " << k;
    }

    // Swap: range, then the column number before each column; mixing: range,
    // then the block index after each block; the end of the run: 0.
    const std::string range = "range 0.." + std::to_string(kWidth);
    std::vector<std::string> progress = {range};
    for (std::uint32_t k = 1; k <= kWidth; ++k)
        progress.push_back("pos " + std::to_string(k));
    progress.push_back(range);
    for (std::uint32_t i = 0; i < kWidth; ++i)
        progress.push_back("pos " + std::to_string(i));
    progress.push_back("pos 0");
    for (int bar = 0; bar < 3; ++bar)
        EXPECT_EQ(run.rec.progress[bar].Calls(), progress) << bar;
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
        bool stoppedInSwap;
        bool previewWritten;
        std::vector<std::string> statuses;
    };
    const auto stopAt = [](const char* status) {
        return [status](SmallRun& r) { r.At(status, [&r] { r.state.stopRequested = true; }); };
    };
    const Case cases[] = {
        {"loading", stopAt(kStepLoading), false, false, {kStepBegin, kStepLoading, kStepEnd}},
        // A stopped swap leaves no channel file behind.
        {"pixel swap", stopAt(kStepPixelswap), true, false,
         {kStepBegin, kStepLoading, kStepPixelswap, kStepEnd}},
        {"mixing", stopAt(kStepMixing), false, false, kAllSteps},
        {"saving",
         [](SmallRun& r) {
             r.rec.progress[3].onPos = [&r](int pos) {
                 if (pos == 1)
                     r.state.stopRequested = true;
             };
         },
         false, false, kAllSteps},
    };
    for (const Case& c : cases) {
        SmallRun run;
        c.arrange(run);
        run.Go();

        EXPECT_EQ(run.rec.steps.Texts(), c.statuses) << c.stage;
        EXPECT_TRUE(run.rec.messages.Messages().empty()) << c.stage;
        EXPECT_EQ(fs::exists(run.state.previewPath), c.previewWritten) << c.stage;
        EXPECT_EQ(run.rec.previewReady.calls, c.previewWritten ? 1 : 0) << c.stage;
        EXPECT_EQ(run.rec.events.outcomes,
                  std::vector<RunOutcome>{c.previewWritten ? RunOutcome::Written : RunOutcome::Stopped})
            << c.stage;
        if (c.stoppedInSwap) {
            // Each swap thread finished the column in progress, then ended
            // (and its incomplete channel file went: ExpectIdle).
            for (int bar = 0; bar < 3; ++bar) {
                const auto calls = run.rec.progress[static_cast<std::size_t>(bar)].Calls();
                EXPECT_NE(std::find(calls.begin(), calls.end(), "pos 1"), calls.end()) << bar;
                EXPECT_EQ(std::find(calls.begin(), calls.end(), "pos 2"), calls.end()) << bar;
            }
        }
        run.ExpectIdle(c.stage);
    }
}

// The controller runs the run on a thread of its own; a Stop asked for before
// the run cleared its flags holds for that run, and for that run only.
TEST(CreationRunThreaded, ControllerRunsTheRunOnItsThreadAndAStopHolds)
{
    enum class Stop { None, LeftFromBefore, WhileDiscovering, RightAfterStart };
    const struct {
        const char* what;
        Stop stop;
        RunOutcome outcome;
        std::vector<std::string> statuses;
    } cases[] = {
        {"no stop", Stop::None, RunOutcome::Written, kAllSteps},
        // Start clears what an earlier run's stop left.
        {"stop left from before Start", Stop::LeftFromBefore, RunOutcome::Written, kAllSteps},
        {"stop while discovering", Stop::WhileDiscovering, RunOutcome::Stopped, {kStepBegin, kStepEnd}},
        // From the owner's thread while the run is still finding its images:
        // the run never clears the flag, so nothing re-applies the stop.
        {"stop right after Start", Stop::RightAfterStart, RunOutcome::Stopped, {kStepBegin, kStepEnd}},
    };
    for (const auto& c : cases) {
        SmallRun run;
        RunController controller(run.state);
        std::mutex gateMutex;
        std::condition_variable gateOpened;
        bool gateOpen = false;
        if (c.stop == Stop::LeftFromBefore)
            run.state.stopRequested = true;
        if (c.stop == Stop::WhileDiscovering)
            run.rec.info.onText = [&controller](const std::string&) { controller.RequestStop(); };
        if (c.stop == Stop::RightAfterStart) {
            // Holds the run in its discovery until the stop has been asked for.
            run.rec.info.onText = [&](const std::string&) {
                std::unique_lock<std::mutex> lock(gateMutex);
                gateOpened.wait(lock, [&] { return gateOpen; });
            };
        }
        ASSERT_TRUE(controller.Start(run.rec.Sinks()));
        if (c.stop == Stop::RightAfterStart) {
            controller.RequestStop();
            std::lock_guard<std::mutex> lock(gateMutex);
            gateOpen = true;
            gateOpened.notify_all();
        }
        controller.Join();
        EXPECT_FALSE(controller.Running()) << c.what;
        EXPECT_FALSE(controller.Joinable()) << c.what;
        EXPECT_EQ(run.rec.events.outcomes, std::vector<RunOutcome>{c.outcome}) << c.what;
        EXPECT_EQ(run.rec.steps.Texts(), c.statuses) << c.what;
        EXPECT_EQ(fs::exists(run.state.previewPath), c.outcome == RunOutcome::Written) << c.what;
        run.ExpectIdle(c.what);

        // The next Create in the same dialog: a stop of the last run does
        // not carry over, and the preview is written.
        fs::remove(run.state.previewPath);
        RunRecorder again;
        ASSERT_TRUE(controller.Start(again.Sinks()));
        controller.Join();
        EXPECT_EQ(again.events.outcomes, std::vector<RunOutcome>{RunOutcome::Written}) << c.what;
        EXPECT_EQ(again.steps.Texts(), kAllSteps) << c.what;
        EXPECT_TRUE(fs::exists(run.state.previewPath)) << c.what;
    }
}

// A Stop while the channel readers work: each reader leaves its loop after
// the block in progress, so its progress stops advancing; the channel files
// go and nothing is saved.
TEST(CreationRunThreaded, StopDuringMixingEndsEachReaderWithinABlock)
{
    SmallRun run;
    std::atomic<bool> mixing{false};
    run.rec.steps.onText = [&](const std::string& text) {
        if (text == kStepMixing)
            mixing = true;
    };
    // Each reader waits at its first block's progress until all three are
    // there; the last one to come presses Stop. So every reader is stopped
    // with nearly all its blocks ahead of it, whatever the timing.
    std::mutex mutex;
    std::condition_variable allThere;
    std::array<bool, 3> arrived{};
    int count = 0;
    for (int bar = 0; bar < 3; ++bar) {
        run.rec.progress[bar].onPos = [&, bar](int pos) {
            std::unique_lock<std::mutex> lock(mutex);
            if (!mixing || pos != 0 || arrived[static_cast<std::size_t>(bar)])
                return;
            arrived[static_cast<std::size_t>(bar)] = true;
            if (++count == 3) {
                run.state.stopRequested = true;
                allThere.notify_all();
            } else {
                allThere.wait_for(lock, std::chrono::seconds(20), [&] { return count == 3; });
            }
        };
    }
    run.Go();

    EXPECT_EQ(count, 3) << "not every reader reached its first block";
    for (int bar = 0; bar < 3; ++bar) {
        const auto calls = run.rec.progress[bar].Calls();
        // The mixing stage's calls: after its range (the second), before the
        // end of the run's 0.
        const auto range = std::find(std::find(calls.begin(), calls.end(), "range 0..70") + 1, calls.end(),
                                     "range 0..70");
        ASSERT_NE(range, calls.end()) << bar;
        ASSERT_EQ(calls.back(), "pos 0") << bar;
        const auto mixed = std::count_if(range + 1, calls.end() - 1, [](const std::string& c) { return c.rfind("pos ", 0) == 0; });
        // Block 0, and at most the block that was under way.
        EXPECT_GE(mixed, 1) << "bar " << bar;
        EXPECT_LE(mixed, 2) << "bar " << bar << " went on after the stop";
    }
    EXPECT_EQ(run.rec.steps.Texts(), kAllSteps);
    EXPECT_TRUE(run.rec.messages.Messages().empty());
    EXPECT_FALSE(fs::exists(run.state.previewPath));
    EXPECT_EQ(run.rec.previewReady.calls, 0);
    run.ExpectIdle("stop during mixing");
}

TEST(CreationRunThreaded, FailuresEndTheRunWithoutSaving)
{
    struct Case {
        const char* failure;
        std::function<void(SmallRun&)> arrange;
        std::vector<std::string> messages;  // %s stands for the folder
    };
    const auto atMixing = [](std::function<void(SmallRun&)> act) {
        return [act](SmallRun& r) { r.At(kStepMixing, [&r, act] { act(r); }); };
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
        {"red header of another size",
         atMixing([](SmallRun& r) {
             std::fstream f(r.Channel(Colour::Red), std::ios::in | std::ios::out | std::ios::binary);
             f.put(71);
         }),
         {"The red channel file does not match the image set: 71 x 24 instead of 70 x 24."}},
        {"a view that cannot be created",
         [](SmallRun& r) {
             auto made = std::make_shared<std::atomic<int>>(0);
             r.state.hooks.createView = [made](Image& image, std::uint32_t w, std::uint32_t h) {
                 return ++*made != 700 && image.Create(w, h);
             };
         },
         {"Failed to create the view images of 70 x 24 pixels."}},
        {"output folder removed when saving starts",
         [](SmallRun& r) {
             r.state.previewPath = r.output.File("out.trv");
             r.At(kStepSaving, [&r] { fs::remove_all(r.output.Path()); });
         },
         {"Cannot write the preview file %oout.trv: No such file or directory"}},
        {"output folder removed after the first view is saved",
         [](SmallRun& r) {
             r.state.previewPath = r.output.File("out.trv");
             r.rec.progress[3].onPos = [&r](int pos) {
                 if (pos == 1)
                     fs::remove_all(r.output.Path());
             };
         },
         {"Cannot write the preview file %oout.trv: No such file or directory"}},
        {"an unexpected failure in the run's thread",
         [](SmallRun& r) { r.state.hooks.availableMemory = []() -> std::uint64_t { throw std::bad_alloc(); }; },
         {"PreviewCreationThread exception."}},
        {"unreadable image", [](SmallRun& r) { testsupport::WriteFileBytes(r.dir.File("view5.png"), {0x89, 'P', 'N'}); },
         {"Image 5 cannot be read: %sview5.png"}},
        {"image of another size",
         [](SmallRun& r) {
             EXPECT_TRUE(testsupport::MakeTestImage(kWidth + 1, kHeight).Save(r.dir.File("view3.png"), ImageFormat::PNG));
         },
         {"Image 3 is 71 x 24 pixels, but the images of this set are 70 x 24: %sview3.png"}},
        {"channel file name taken by a folder", [](SmallRun& r) { fs::create_directory(r.Channel(Colour::Green)); },
         {"Cannot create the temporary file %sgreen.hpd: a folder of that name is in the way."}},
        // Found before any image is loaded, not after the run.
        {"output folder missing", [](SmallRun& r) { r.state.previewPath = r.dir.File("gone/out.trv"); },
         {"Cannot create the preview file %sgone/out.trv: its folder does not exist."}},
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
            for (auto at = m.find("%o"); at != std::string::npos; at = m.find("%o"))
                m.replace(at, 2, run.output.Folder());
            expected.push_back(m);
        }
        EXPECT_EQ(run.rec.messages.Messages(), expected) << c.failure;
        EXPECT_FALSE(fs::is_regular_file(run.state.previewPath) && run.state.previewPath != run.dir.File("view2.png"))
            << c.failure;
        EXPECT_EQ(run.rec.previewReady.calls, 0) << c.failure;
        const auto statuses = run.rec.steps.Texts();
        if (!c.messages.empty() && c.messages.front().rfind("Cannot create the preview file", 0) == 0) {
            EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kStepLoading), 0) << c.failure;
        }
        run.ExpectIdle(c.failure);
    }
}

// Temporary files that cannot be deleted: one message per file, and the run
// goes on to save the preview.
TEST(CreationRunThreaded, ChannelFilesThatCannotBeDeleted)
{
    struct Case {
        const char* failure;
        // Makes the channel files undeletable when saving starts; returns
        // what undoes it, or nothing when this machine cannot do it.
        std::function<std::function<void()>(SmallRun&)> refuse;
        std::string message;
    };
    const Case cases[] = {
        // The folder's path becomes a link to itself: the files cannot even
        // be looked at.
        {"folder replaced by a link loop",
         [](SmallRun& r) -> std::function<void()> {
             const fs::path folder = r.dir.Path();
             const fs::path moved = folder.string() + ".moved";
             fs::rename(folder, moved);
             fs::create_symlink(folder, folder);
             return [folder, moved] {
                 fs::remove(folder);
                 fs::rename(moved, folder);
             };
         },
         "Failed to set attribute for temporary file."},
        // A folder whose entries cannot be removed: read-only for a user,
        // immutable for root (who may remove from a read-only folder).
        {"folder that refuses deletions",
         [](SmallRun& r) -> std::function<void()> {
             const std::string folder = r.dir.Path().string();
             if (geteuid() != 0) {
                 fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                 return [folder] { fs::permissions(folder, fs::perms::owner_all); };
             }
             const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
             int flags = 0;
             if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
                 (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
                 if (fd >= 0)
                     close(fd);
                 return {};
             }
             return [fd, flags] {
                 int cleared = flags & ~FS_IMMUTABLE_FL;
                 ioctl(fd, FS_IOC_SETFLAGS, &cleared);
                 close(fd);
             };
         },
         "Failed to delete Preview File. Error code: " + std::to_string(geteuid() != 0 ? EACCES : EPERM)},
    };
    for (const Case& c : cases) {
        SmallRun run;
        run.state.previewPath = run.output.File("out.trv");
        std::function<void()> undo;
        bool refused = false;
        run.At(kStepSaving, [&] {
            undo = c.refuse(run);
            refused = static_cast<bool>(undo);
        });
        run.Go();
        if (undo)
            undo();
        if (!refused) {
            std::cout << "skipped \"" << c.failure << "\": this machine cannot make a folder refuse deletions\n";
            continue;
        }
        EXPECT_EQ(run.rec.messages.Messages(), std::vector<std::string>(3, c.message)) << c.failure;
        EXPECT_EQ(run.rec.previewReady.calls, 1) << c.failure;
        EXPECT_TRUE(CheckPreviewFile(run.state.previewPath).ok) << c.failure;
        EXPECT_EQ(run.rec.steps.Texts(), kAllSteps) << c.failure;
        EXPECT_FALSE(run.state.inProgress) << c.failure;
        for (Colour col : kColours)
            EXPECT_TRUE(fs::is_regular_file(run.Channel(col))) << c.failure;
    }
}

TEST(CreationRunThreaded, CompressionErrorEndsTheRunWithoutMixing)
{
    // 600 images of 4 x 4 noise (the smallest whose textures are not empty): a strip column every two bytes comes from
    // another image, so a block of 4 x 1151 bytes does not fit into its own
    // size at level 1.
    TempDir dir;
    std::mt19937 random(7);
    Image image;
    ASSERT_TRUE(image.Create(4, 4));
    for (int n = 1; n <= 600; ++n) {
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint8_t* b = image.Row(y); b != image.Row(y) + 12; ++b)
                *b = static_cast<std::uint8_t>(random());
        ASSERT_TRUE(image.Save(dir.File("n" + std::to_string(n) + ".bmp"), ImageFormat::BMP));
    }
    CreationRunState state;
    state.imageSet.imageFolder = dir.Folder();
    state.previewPath = dir.File("out.trv");
    state.hooks.mixStartDelay = std::chrono::milliseconds(0);
    state.engine = CreationEngine::ChannelFiles;
    RunRecorder rec;
    RunPreviewCreation(state, rec.Sinks());

    auto messages = rec.messages.Messages();
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Compression error in Blue. Code: -5; dwPixelSize: 4604; ulComprLen: 4604",
                            "Compression error in Green. Code: -5; dwPixelSize: 4604; ulComprLen: 4604",
                            "Compression error in Red. Code: -5; dwPixelSize: 4604; ulComprLen: 4604",
                        }));
    EXPECT_EQ(rec.steps.Texts(),
              (std::vector<std::string>{kStepBegin, kStepLoading, kStepPixelswap, kStepEnd}));
    for (Colour c : kColours)
        EXPECT_FALSE(fs::exists(ChannelFilePath(dir.Folder(), c)));
    EXPECT_FALSE(fs::exists(state.previewPath));
    EXPECT_FALSE(state.inProgress);
}

}  // namespace

// Links planted in the image folder under the names of the temporary files
// (an unpacked archive can hold them) are not the run's: it refuses, the
// links stay, and the files they point to keep their bytes and their
// permissions.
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
    EXPECT_EQ(run.rec.previewReady.calls, 0);
    EXPECT_EQ(run.rec.messages.Messages(),
              std::vector<std::string>{"Cannot create the temporary file " + links[0] +
                                       ": a file of that name that no run made is in the way. Move it elsewhere, "
                                       "then try again."});
    for (const std::string& victim : victims) {
        EXPECT_EQ(testsupport::ReadFileBytes(victim), std::vector<std::uint8_t>{42}) << victim;
        EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write) << victim;
    }
    for (const std::string& link : links)
        EXPECT_TRUE(fs::is_symlink(link)) << link;
}

// The message stays as it is; which file and why go into its detail.
TEST(CreationRunThreaded, MessagesCarryTheirCauseInTheDetail)
{
    struct Case {
        const char* failure;
        std::function<void(SmallRun&)> arrange;
        std::string message;  // %s stands for the folder
        std::string detail;   // the start of the detail; %s as above
    };
    const auto atMixing = [](std::function<void(SmallRun&)> act) {
        return [act](SmallRun& r) { r.At(kStepMixing, [&r, act] { act(r); }); };
    };
    const auto unreadable = [](SmallRun& r) { testsupport::WriteFileBytes(r.dir.File("view5.png"), {0x89, 'P', 'N'}); };
    const Case cases[] = {
        {"image cut short", unreadable, "Image 5 cannot be read: %sview5.png", "the file ends too early"},
        {"image cut short, direct engine",
         [&](SmallRun& r) {
             unreadable(r);
             r.state.engine = CreationEngine::Direct;
         },
         "Image 5 cannot be read: %sview5.png", "the file ends too early"},
        {"middle image damaged", [](SmallRun& r) { testsupport::WriteFileBytes(r.dir.File("view4.png"), {1, 2, 3, 4}); },
         "Image 4 cannot be read: %sview4.png", "the file is damaged or not an image of its kind"},
        {"green channel file missing", atMixing([](SmallRun& r) { fs::remove(r.Channel(Colour::Green)); }),
         "INVALID_HANDLE_VALUE in Green", "%sgreen.hpd\nthe file cannot be opened: No such file or directory"},
        {"empty channel file", atMixing([](SmallRun& r) { fs::resize_file(r.Channel(Colour::Blue), 0); }),
         "Failed to create Blue file mapping object.", "%sblue.hpd\nit is empty or not a regular file"},
        {"red channel file missing", atMixing([](SmallRun& r) { fs::remove(r.Channel(Colour::Red)); }),
         "Failed to open red data file for Preview. Cause: No such file or directory",
         "%sred.hpd\nthe file cannot be opened: No such file or directory"},
        {"image folder removed", atMixing([](SmallRun& r) { fs::remove_all(r.dir.Path()); }),
         "Failed to open red data file for Preview. Cause: No such file or directory",
         "%sred.hpd\nthe image folder %s is gone: it was removed or moved while the preview was being made. Put the "
         "images back and create the preview again"},
        {"damaged block",
         atMixing([](SmallRun& r) {
             std::fstream f(r.Channel(Colour::Blue), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(112);
             f.put(static_cast<char>(0xFF));
         }),
         "Uncompress error -3 in BLUE..", "%sblue.hpd\na block is damaged (block 1, at byte 108)"},
        {"channel file cut short",
         atMixing([](SmallRun& r) { fs::resize_file(r.Channel(Colour::Green), fs::file_size(r.Channel(Colour::Green)) - 10); }),
         "Uncompress error -3 in GREEN..", "%sgreen.hpd\nthe file ends too early (block 70,"},
        {"damaged header", atMixing([](SmallRun& r) { fs::resize_file(r.Channel(Colour::Green), 100); }),
         "Uncompress error -3 in GREEN..", "%sgreen.hpd\nthe file ends too early"},
    };
    for (const Case& c : cases) {
        SmallRun run;
        c.arrange(run);
        run.Go();
        const auto folder = [&run](std::string text) {
            for (auto at = text.find("%s"); at != std::string::npos; at = text.find("%s"))
                text.replace(at, 2, run.dir.Folder());
            return text;
        };
        ASSERT_EQ(run.rec.messages.Messages(), std::vector<std::string>{folder(c.message)}) << c.failure;
        const std::string detail = run.rec.messages.Details().front();
        EXPECT_EQ(detail.rfind(folder(c.detail), 0), 0u) << c.failure << ": " << detail;
        run.ExpectIdle(c.failure);
    }
}
