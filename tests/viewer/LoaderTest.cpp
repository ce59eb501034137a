/*
 * Runs whole preview loads on a fake device and checks what the renderer ends up with and which
 * messages the user would get. A load is split over two threads: the loading thread reads the file
 * and queues calls that touch the renderer, and nothing further happens until the test's own
 * thread runs them with RunPendingUiCalls. Fixture wires the pieces together and counts ended
 * loads through the loader's invalidate callback, which is how a test learns that it may look at
 * the results. The cases cover the built-in sample, files that load, files that are refused, a
 * failing texture, the order of views, overlapping requests and closing in mid-load.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/Image.h"
#include "previewfile/PreviewFile.h"
#include "tests/support/TestSupport.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"
#include "viewer/gfx/FakeDevice.h"

namespace {

using viewertest::MakePreviewBytes;
using viewertest::RecordingMessageSink;

// Only the address is used: it is what InitDevice gets as its window.
const int kWindow = 1;

// The test's thread plays the UI thread: it runs what the loading thread
// hands over until the load has ended and invalidated the control.
struct Fixture {
    gfx::FakeDevice device;
    RecordingMessageSink messages;
    // SceneResource points into this vector instead of owning a copy, so a test may change or
    // resize it only between loads.
    std::vector<std::uint8_t> sample = MakePreviewBytes(93, 1600, 788, 16, 8);
    // The lookup captures the fixture and reads `sample` anew on each request, so a test can
    // damage the bytes after construction and the next sample load sees the damage.
    PreviewRenderer renderer{device, messages, [this](std::string_view type, int id) -> std::optional<SceneResource> {
                                 if (type == "RC_DATA" && id == 316)
                                     return SceneResource{sample.data(), sample.size()};
                                 return std::nullopt;
                             }};
    int invalidations = 0;  // at the ends of loads
    // Called for each frame a load asks for on its way.
    std::function<void()> frameDuringLoad;
    // Both the frames asked for on the way and the end of a load arrive through this one callback;
    // loadingPreview tells them apart, being already false at the end. The wake callback stays
    // empty because WaitForLoad polls.
    PreviewLoader loader{renderer, messages, {}, [this] {
                             if (!loader.loadingPreview)
                                 ++invalidations;
                             else if (frameDuringLoad)
                                 frameDuringLoad();
                         }};
    testsupport::TempDir dir;

    Fixture() { renderer.InitDevice(&kWindow, 800, 600); }

    // The count is taken on entry, so no queued calls may be run between starting a load and
    // calling this: an end already counted would go unnoticed and the wait would last the full 20
    // seconds.
    void WaitForLoad()
    {
        const int before = invalidations;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (invalidations == before && std::chrono::steady_clock::now() < deadline) {
            loader.RunPendingUiCalls();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_GT(invalidations, before) << "the load did not end";
        EXPECT_FALSE(loader.loadingPreview);
        EXPECT_FALSE(renderer.Busy());
    }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = dir.File(name);
        testsupport::WriteFileBytes(path, bytes);
        return path;
    }
    void Load(const std::string& path)
    {
        loader.StartPreviewLoad(path);
        WaitForLoad();
    }
};

TEST(PreviewLoader, SamplePreview)
{
    Fixture f;
    // The sample loads within the call: the single invalidation is checked below without any
    // queued call having been run.
    ASSERT_TRUE(f.loader.LoadSamplePreview());
    EXPECT_EQ(f.renderer.TextureCount(), 93u);
    EXPECT_EQ(f.renderer.HologramWidth(), 1600);
    EXPECT_EQ(f.renderer.HologramHeight(), 788);
    EXPECT_EQ(f.renderer.HologramName(), "");
    EXPECT_EQ(f.renderer.OverlayText(), "\r\nMarnox\r\nUse mouse wheel for Zoom\r\n ");
    EXPECT_EQ(f.device.TextureSize(f.renderer.TextureAt(92)), std::make_pair(16u, 8u));
    EXPECT_EQ(f.invalidations, 1);
    EXPECT_TRUE(f.messages.Messages().empty());
    EXPECT_FALSE(f.loader.loadingPreview);
}

TEST(PreviewLoader, MissingOrDamagedSampleChangesNothing)
{
    Fixture f;
    f.renderer.SetHologram("kept", 10, 20);
    // One byte less than the header describes is enough: 93 blobs of 128 + 64 bytes after the
    // 14-byte header make 17870 bytes, and 17869 remain.
    f.sample.resize(f.sample.size() - 1);
    EXPECT_FALSE(f.loader.LoadSamplePreview());
    EXPECT_EQ(f.messages.Messages(), std::vector<std::string>{"Failed to open preview file."});
    EXPECT_EQ(f.renderer.HologramName(), "kept");

    gfx::FakeDevice device;
    RecordingMessageSink messages;
    // This lookup finds no resource at all, which gives a message of its own, unlike the damaged
    // sample above. InitDevice is not called, as the load fails before it needs a device.
    PreviewRenderer renderer(device, messages, [](std::string_view, int) { return std::nullopt; });
    PreviewLoader loader(renderer, messages, {}, {});
    EXPECT_FALSE(loader.LoadSamplePreview());
    EXPECT_EQ(messages.Messages(), std::vector<std::string>{"Sample preview resource 316 not found"});
}

TEST(PreviewLoader, FileLoadNamesAndFillsTheList)
{
    Fixture f;
    // Two dots in the name show that only the last extension is dropped for the hologram's name.
    const std::string path = f.Write("my.scene.trv", MakePreviewBytes(7, 300, 200, 8, 16));
    f.Load(path);
    EXPECT_EQ(f.renderer.TextureCount(), 7u);
    EXPECT_EQ(f.renderer.HologramName(), "my.scene");
    EXPECT_EQ(f.renderer.HologramWidth(), 300);
    EXPECT_EQ(f.renderer.HologramHeight(), 200);
    // The millimetres are pixels times the holopixel size: 300 x 0.8 = 240.0 and 200 x 0.8 =
    // 160.0.
    EXPECT_EQ(f.renderer.OverlayText(), "my.scene Hologram\r\nWidth: 240.0 mm\r\nHeight: 160.0 mm\r\nHolopixel size: 0.8 mm");
    EXPECT_EQ(f.loader.CurrentPreviewPath(), path);
    EXPECT_TRUE(f.messages.Messages().empty());

    // A file of no views cannot be shown: refused, the preview on show kept.
    f.Load(f.Write("empty.trv", MakePreviewBytes(0, 40, 30, 8, 8)));
    EXPECT_EQ(f.renderer.TextureCount(), 7u);
    EXPECT_EQ(f.renderer.HologramName(), "my.scene");
    EXPECT_EQ(f.messages.Messages(), std::vector<std::string>{"Failed to open preview file."});
}

TEST(PreviewLoader, OpensWhatTheWriterWrites)
{
    Fixture f;
    std::vector<Image> images;
    for (int k = 0; k < 7; ++k)
        images.push_back(testsupport::MakeTestImage(50, 30, static_cast<std::uint8_t>(k * 20)));
    // The pointers are taken only once `images` is complete, since a growing vector moves its
    // elements and would leave earlier pointers dangling.
    std::vector<Image*> views;
    for (Image& image : images)
        views.push_back(&image);
    const std::atomic<bool> stop{false};
    NullProgressSink progress;
    TextureHeaderTemplate header;
    const std::string path = f.dir.File("made.trv");
    ASSERT_TRUE(WritePreviewFile(path, views, stop, progress, header));
    f.Load(path);
    EXPECT_TRUE(f.messages.Messages().empty());
    EXPECT_EQ(f.renderer.TextureCount(), 3u);  // every second view
    // The texture size differs from the view size: 50 x 30 views are stored as 48 x 32 textures,
    // whose sides are multiples of DXT1's four-pixel blocks. The header keeps 50 x 30, and the
    // hologram takes its size from there.
    EXPECT_EQ(f.device.TextureSize(f.renderer.TextureAt(0)), std::make_pair(48u, 32u));
    EXPECT_EQ(f.renderer.HologramName(), "made");
    EXPECT_EQ(f.renderer.HologramWidth(), 50);
    EXPECT_EQ(f.renderer.HologramHeight(), 30);
}

TEST(PreviewLoader, RefusedFilesKeepThePreviewOnShow)
{
    Fixture f;
    // Gives the renderer something recognisable to keep: 93 textures and a width of 1600, which
    // none of the files below would produce.
    ASSERT_TRUE(f.loader.LoadSamplePreview());
    std::vector<std::uint8_t> good = MakePreviewBytes(4, 300, 200, 8, 8);

    std::vector<std::uint8_t> truncated = good;
    truncated.resize(truncated.size() - 10);
    std::vector<std::uint8_t> lyingCount = good;
    // Byte 0 is the low byte of the view count. With blobs of 160 bytes the header now describes
    // 14 + 200 x 160 = 32014 bytes, while the file has 14 + 4 x 160 = 654.
    lyingCount[0] = 200;  // claims 200 views
    std::vector<std::uint8_t> lyingBlobSize = good;
    lyingBlobSize[6] = 0xFF;
    std::vector<std::uint8_t> badBlob = good;
    // Skips the header and two blobs of 160 bytes, then goes 84 bytes into the third, to the first
    // letter of the DDS four-character code: offset 418. The file's length still fits its header,
    // so only a look into each blob finds this.
    badBlob[14 + 2 * 160 + 84] = 'X';  // the third blob is not DXT1
    // Ten bytes end inside the 14-byte header, so not even the header can be read whole.
    const std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 10);
    // Whole and consistent, but of textures wider or taller than any the
    // device makes.
    const std::vector<std::uint8_t> tooWide = MakePreviewBytes(1, 300, 200, 8200, 4);
    const std::vector<std::uint8_t> tooTall = MakePreviewBytes(1, 300, 200, 4, 8200);

    const std::string paths[] = {
        f.dir.File("missing.trv"),  f.Write("truncated.trv", truncated), f.Write("count.trv", lyingCount),
        f.Write("blob.trv", lyingBlobSize), f.Write("dds.trv", badBlob), f.Write("short.trv", headerOnly),
        f.Write("wide.trv", tooWide), f.Write("tall.trv", tooTall), f.dir.Folder(),
    };
    for (const std::string& path : paths) {
        // Cleared for each path, so that the comparison below proves exactly one message per
        // refused file.
        f.messages.messages.clear();
        f.Load(path);
        EXPECT_EQ(f.messages.Messages(), std::vector<std::string>{"Failed to open preview file."}) << path;
        EXPECT_EQ(f.renderer.TextureCount(), 93u) << path;
        EXPECT_EQ(f.renderer.HologramName(), "") << path;
        EXPECT_EQ(f.renderer.HologramWidth(), 1600) << path;
    }
}

TEST(PreviewLoader, ABlobWithoutTextureIsSkipped)
{
    Fixture f;
    // Must be set before the load starts. One failed creation costs one view: five blobs leave
    // four textures and no empty slot in the list. The reason goes to the status text, not to a
    // message.
    f.device.Fail("CreateTextureFromFileInMemoryEx", gfx::E_OUTOFMEMORY, 1);
    f.Load(f.Write("x.trv", MakePreviewBytes(5, 300, 200, 8, 8)));
    EXPECT_EQ(f.renderer.TextureCount(), 4u);
    EXPECT_EQ(f.renderer.StatusText(), "Failed to create texture from Red data in memory.  Reason: E_OUTOFMEMORY");
    EXPECT_TRUE(f.messages.Messages().empty());
}

TEST(PreviewLoader, TheViewOnShowComesFirstAndIsDrawnAtOnce)
{
    Fixture f;
    // The camera is placed before the load, because its position decides which of the 40 views is
    // on show and so which blob is read first.
    f.renderer.SetCameraX(0.5f);
    const std::size_t onShow = SelectViewIndex(40, 0.5f);
    std::vector<std::size_t> made;
    std::vector<std::optional<std::size_t>> drawn;
    f.frameDuringLoad = [&] {
        std::size_t present = 0;
        // During a load the list can hold slots whose texture is still 0, so the count of slots
        // says nothing about progress; only the filled ones are added up.
        for (std::size_t k = 0; k < f.renderer.TextureCount(); ++k)
            present += f.renderer.TextureAt(k) != 0;
        made.push_back(present);
        drawn.push_back(f.renderer.DrawnViewIndex());
    };
    f.Load(f.Write("x.trv", MakePreviewBytes(40, 300, 200, 8, 8)));
    // One frame asked for, with the view on show alone on the device; the
    // others did not change it.
    EXPECT_EQ(made, std::vector<std::size_t>{1});
    EXPECT_EQ(drawn, (std::vector<std::optional<std::size_t>>{onShow}));
    EXPECT_EQ(f.renderer.TextureCount(), 40u);
    EXPECT_EQ(f.renderer.DrawnViewIndex(), onShow);
    // Made first (the fake device numbers its objects in turn).
    for (std::size_t k = 0; k < 40; ++k) {
        if (k != onShow) {
            EXPECT_LT(f.renderer.TextureAt(onShow), f.renderer.TextureAt(k)) << k;
        }
    }
}

TEST(PreviewLoader, ARequestDuringALoadWaitsAndTheNewestIsLoadedAfter)
{
    Fixture f;
    const std::string first = f.Write("first.trv", MakePreviewBytes(3, 300, 200, 8, 8));
    const std::string second = f.Write("second.trv", MakePreviewBytes(9, 100, 100, 8, 8));
    const std::string third = f.Write("third.trv", MakePreviewBytes(5, 120, 100, 8, 8));
    std::vector<std::string> shown;
    f.loader.previewShown = [&](const std::string& path) { shown.push_back(path); };
    // No queued call is run until the loop below, so this load cannot end early and the next
    // requests are certain to arrive while it is under way.
    f.loader.StartPreviewLoad(first);
    // The load is claimed at once; it then waits for this thread.
    EXPECT_TRUE(f.loader.loadingPreview);
    EXPECT_TRUE(f.renderer.Busy());
    f.loader.StartPreviewLoad(second);  // waits
    // Only one request can wait. This one takes the place of `second`, which is therefore never
    // loaded or shown.
    f.loader.StartPreviewLoad(third);   // waits in its place
    // Without a path of its own, this call must not push out the waiting request: `third` is still
    // the one loaded next.
    f.loader.LoadPreviewFile();         // returns at once as well
    EXPECT_TRUE(f.loader.LoadWaiting());
    // The first load ends, and the newest request is loaded after it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // WaitForLoad would stop at the end of the first load, so the loop counts shown previews and
    // keeps running queued calls until the second has appeared.
    while (shown.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        f.loader.RunPendingUiCalls();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{first, third}));
    EXPECT_FALSE(f.loader.loadingPreview);
    EXPECT_FALSE(f.renderer.Busy());
    EXPECT_EQ(f.renderer.HologramName(), "third");
    EXPECT_EQ(f.renderer.TextureCount(), 5u);
    EXPECT_FALSE(f.loader.LoadWaiting());
    EXPECT_EQ(f.loader.CurrentPreviewPath(), third);
}

TEST(PreviewLoader, ClosingWhileALoadWaitsForTheUiThread)
{
    // Declared before the loader, as are the device and the renderer, so that they outlive the
    // loading thread, which the loader's destructor joins.
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("a.trv"), MakePreviewBytes(50, 300, 200, 8, 8));
    gfx::FakeDevice device;
    RecordingMessageSink messages;
    PreviewRenderer renderer(device, messages, {});
    renderer.InitDevice(&kWindow, 800, 600);
    {
        PreviewLoader loader(renderer, messages, {}, {});
        loader.StartPreviewLoad(dir.File("a.trv"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Yields without running queued calls, which keeps the load stuck at its first request to
        // this thread.
        while (!loader.loadingPreview && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_TRUE(loader.loadingPreview);
        // The UI thread never runs the load's work: the loader waits for it.
    }  // stops the waiting and joins the loading thread
    // Abandoning the load must still release the renderer, or it would stay busy for good. None of
    // the 50 textures was handed over, and closing counts as no failure, so no message is shown.
    EXPECT_FALSE(renderer.Busy());
    EXPECT_EQ(renderer.TextureCount(), 0u);
    EXPECT_EQ(renderer.HologramWidth(), 400);  // untouched
    EXPECT_TRUE(messages.Messages().empty());
}

}  // namespace
