// Nothing the program reads may make it wait forever: a named pipe under the
// name of a settings file, a preview or an image is refused at once. A
// preview that asks for more than the machine can hold is refused before
// anything changes, with the reason as the message's detail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "creation/ChannelFileLock.h"
#include "platform/Image.h"
#include "platform/IniFile.h"
#include "previewfile/PreviewFile.h"
#include "tests/support/TestSupport.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/gfx/FakeDevice.h"

namespace fs = std::filesystem;

namespace {

using viewertest::MakePreviewBytes;

const int kWindow = 1;

std::vector<std::uint8_t> CutShort(std::vector<std::uint8_t> bytes)
{
    bytes.pop_back();
    return bytes;
}

class DetailRecorder final : public MessageSink {
public:
    void ShowMessage(const std::string& text) override { ShowMessageWithDetail(text, ""); }
    void ShowMessageWithDetail(const std::string& text, const std::string& detail) override
    {
        std::lock_guard lock(mutex_);
        shown_.emplace_back(text, detail);
    }
    std::vector<std::pair<std::string, std::string>> Shown()
    {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> shown_;
};

// Runs `work` on a thread of its own; false when it has not ended within a
// generous time. A reader stuck on the pipe is then let go by a writer, so
// that the test ends either way.
bool EndsWithoutWaitingOn(const std::string& fifo, const std::function<void()>& work)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread worker([&] {
        work();
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    });
    bool inTime = false;
    {
        std::unique_lock lock(mutex);
        inTime = ended.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
    }
    if (!inTime) {
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    worker.join();
    return inTime;
}

struct Viewer {
    gfx::FakeDevice device;
    DetailRecorder messages;
    PreviewRenderer renderer{device, messages, [](std::string_view, int) { return std::nullopt; }};
    int invalidations = 0;  // at the ends of loads; a load asks for frames on its way too
    // Runs on the loading thread each time it hands work to the UI thread.
    std::function<void()> onWake;
    PreviewLoader loader{renderer, messages,
                         [this] {
                             if (onWake)
                                 onWake();
                         },
                         [this] {
                             if (!loader.loadingPreview)
                                 ++invalidations;
                         }};

    Viewer() { renderer.InitDevice(&kWindow, 800, 600); }

    // Plays the UI thread until the load has ended.
    bool Load(const std::string& path)
    {
        const int before = invalidations;
        loader.StartPreviewLoad(path);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (invalidations == before && std::chrono::steady_clock::now() < deadline) {
            loader.RunPendingUiCalls();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return invalidations > before;
    }
};

TEST(NoWaitOnPipes, EveryReaderRefusesANamedPipe)
{
    testsupport::TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    struct Case {
        const char* reader;
        std::function<void()> read;
    };
    const Case cases[] = {
        {"settings read", [&] { EXPECT_EQ(ReadSetting(fifo, "settings", "Image Folder", "dflt"), "dflt"); }},
        {"settings write", [&] { EXPECT_FALSE(WriteSetting(fifo, "settings", "Image Folder", "/x/")); }},
        {"preview check", [&] { EXPECT_EQ(CheckPreviewFile(fifo).problem, "not a regular file"); }},
        {"image", [&] { Image image; EXPECT_FALSE(image.Load(fifo, ImageFormat::PNG)); }},
        {"preview load",
         [&] {
             Viewer v;
             v.renderer.SetHologram("kept", 10, 20);
             EXPECT_TRUE(v.Load(fifo));
             EXPECT_EQ(v.messages.Shown(), (std::vector<std::pair<std::string, std::string>>{
                                               {"Failed to open preview file.", fifo + "\nThis is not a regular file."}}));
             EXPECT_EQ(v.renderer.HologramName(), "kept");
         }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(EndsWithoutWaitingOn(fifo, c.read)) << c.reader;
        struct stat st {};
        ASSERT_EQ(::lstat(fifo.c_str(), &st), 0) << c.reader;
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.reader << ": the pipe was replaced";
    }

    // The lock file of an image folder.
    const std::string lock = ChannelLockPath(dir.Folder());
    ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
    EXPECT_TRUE(EndsWithoutWaitingOn(lock, [&] {
        ChannelFileLock channelLock;
        const ChannelLockStatus locked = channelLock.Acquire(dir.Folder());
        EXPECT_EQ(locked.Code(), ChannelLockErrc::Failed);
        EXPECT_EQ(Describe(locked, dir.Folder()), "Cannot create the temporary file " + lock + ": Invalid argument");
    }));
}

// A preview swapped for a pipe (or anything else) after it was opened: the
// load goes on through the descriptor it checked and never opens the name
// again.
TEST(NoWaitOnPipes, PreviewSwappedForAPipeDuringTheLoad)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("swapped.trv");
    testsupport::WriteFileBytes(path, MakePreviewBytes(5, 300, 200, 8, 16));
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    Viewer v;
    // The loading thread opens and checks the file, asks for the hologram to
    // be set, reads the blob on show and asks for its texture: then the name is given
    // to a pipe, before the other blobs are read.
    std::atomic<int> wakes{0};
    std::atomic<bool> swapped{false};
    v.onWake = [&] {
        if (++wakes == 2)
            swapped = std::rename(fifo.c_str(), path.c_str()) == 0;
    };
    EXPECT_TRUE(EndsWithoutWaitingOn(path, [&] { EXPECT_TRUE(v.Load(path)); }));
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(v.messages.Shown().empty());
    EXPECT_EQ(v.renderer.TextureCount(), 5u);
    EXPECT_EQ(v.renderer.HologramName(), "swapped");
}

TEST(HostilePreviewHeaders, ViewerRefusesBeforeAnythingChanges)
{
    constexpr std::uint64_t kMb = 1024 * 1024;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint64_t available;
        std::string detail;  // empty: loaded
    };
    const Case cases[] = {
        {"fits", MakePreviewBytes(40, 300, 200, 64, 64), 64 * kMb, ""},
        // 40 textures of 64 x 64 DXT1 take 40 x 2176 bytes.
        {"beyond memory", MakePreviewBytes(40, 300, 200, 64, 64), 2 * 40 * 2176 - 1,
         "Its 40 textures need 1 MB of memory, more than half of the 1 MB available."},
        {"cut short", CutShort(MakePreviewBytes(5, 300, 200, 8, 16)), 64 * kMb,
         "This is not a preview file, or it was cut short: the file has 973 bytes, but its header describes "
         "14 + 5 x 192 = 974 bytes."},
        {"empty", {}, 64 * kMb, "This is not a preview file: the file is shorter than the 14-byte preview file header."},
        // Whole and consistent, but nothing a viewer can show.
        {"no views", MakePreviewBytes(0, 40, 30, 8, 8), 64 * kMb,
         "It holds no views, although its header describes views of 40 x 30."},
        {"one view", MakePreviewBytes(1, 40, 30, 8, 8), 64 * kMb, "It holds 1 view; a preview shows 2 to 640."},
        {"empty textures", MakePreviewBytes(3, 2, 2, 0, 0), 64 * kMb, "A texture side of 0 x 0 is 0."},
        {"view width 0", MakePreviewBytes(3, 0, 30, 8, 8), 64 * kMb, "The view size 0 x 30 is empty."},
        // A sparse file of a few megabytes on disk that claims 10000 views
        // of 720 x 720: written below, blob headers only.
        {"sparse giant", {}, 64 * 1024 * kMb, "It holds 10000 views; a preview shows 2 to 640."},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        const std::string path = dir.File("hostile.trv");
        testsupport::WriteFileBytes(path, c.bytes);
        if (std::string(c.what) == "sparse giant") {
            const std::vector<std::uint8_t> one = MakePreviewBytes(1, 720, 720, 720, 720);
            const std::size_t blob = one.size() - kPreviewFileHeaderSize;
            const int fd = ::open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            std::vector<std::uint8_t> header(one.begin(), one.begin() + kPreviewFileHeaderSize);
            header[0] = 10000 & 0xFF;
            header[1] = 10000 >> 8;
            ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
            for (std::uint64_t k = 0; k < 10000; ++k)
                ASSERT_EQ(::pwrite(fd, one.data() + kPreviewFileHeaderSize, 128,
                                   static_cast<off_t>(kPreviewFileHeaderSize + k * blob)),
                          128);
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kPreviewFileHeaderSize + 10000 * blob)), 0);
            ::close(fd);
        }
        Viewer v;
        v.loader.availableMemory = [&c] { return c.available; };
        v.renderer.SetHologram("kept", 10, 20);
        ASSERT_TRUE(v.Load(path)) << c.what;
        if (c.detail.empty()) {
            EXPECT_TRUE(v.messages.Shown().empty()) << c.what;
            EXPECT_EQ(v.renderer.HologramName(), "hostile") << c.what;
            continue;
        }
        EXPECT_EQ(v.messages.Shown(), (std::vector<std::pair<std::string, std::string>>{
                                          {"Failed to open preview file.", path + "\n" + c.detail}}))
            << c.what;
        // The preview on show is kept.
        EXPECT_EQ(v.renderer.HologramName(), "kept") << c.what;
        EXPECT_EQ(v.renderer.HologramWidth(), 10) << c.what;
    }
}

}  // namespace
