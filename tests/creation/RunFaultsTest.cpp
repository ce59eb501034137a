// A creation run leaves nothing behind, whatever ends it: a Stop at any
// stage, a kill of an earlier run, a second run on the same folder, a folder
// that cannot be written or fills up. Failures are told once, with the file
// and the system's reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "creation/ChannelFile.h"
#include "creation/ChannelFileLock.h"
#include "creation/CreationRun.h"
#include "previewfile/PreviewFile.h"
#include "tests/creation/RunRecorder.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::RunRecorder;
using testsupport::kStepEnd;
using testsupport::kStepLoading;
using testsupport::kStepMixing;
using testsupport::kStepPixelswap;
using testsupport::TempDir;

constexpr int kImages = 9;

std::vector<std::string> ImageNames()
{
    std::vector<std::string> names;
    for (int n = 1; n <= kImages; ++n)
        names.push_back("view" + std::to_string(n) + ".png");
    std::sort(names.begin(), names.end());
    return names;
}

struct TestRun {
    CreationRunState state;
    RunRecorder rec;

    TestRun(const std::string& folder, const std::string& output)
    {
        state.imageSet.imageFolder = folder;
        state.previewPath = output;
        state.hooks.mixStartDelay = std::chrono::milliseconds(0);
        state.engine = CreationEngine::ChannelFiles;  // the faults of the channel files
    }
    void At(const std::string& status, std::function<void()> act)
    {
        rec.steps.onText = [status, act](const std::string& text) {
            if (text == status)
                act();
        };
    }
    void Go() { RunPreviewCreation(state, rec.Sinks()); }
};

TEST(CreationRunFaults, StopAtAnyStageLeavesNothing)
{
    struct Case {
        const char* stage;
        std::function<void(TestRun&)> arrange;
    };
    const auto stopAt = [](const char* status) {
        return [status](TestRun& r) { r.At(status, [&r] { r.state.stopRequested = true; }); };
    };
    // In the middle of a stage: after the given progress position of a bar.
    const auto stopAtPos = [](int bar, int pos) {
        return [bar, pos](TestRun& r) {
            r.rec.progress[bar].onPos = [&r, pos](int p) {
                if (p == pos)
                    r.state.stopRequested = true;
            };
        };
    };
    const Case cases[] = {
        {"loading", stopAt(kStepLoading)},
        {"start of the pixel swap", stopAt(kStepPixelswap)},
        {"during the pixel swap", stopAtPos(1, 20)},
        {"start of mixing", stopAt(kStepMixing)},
        {"during mixing", [&](TestRun& r) { r.At(kStepMixing, [&r, stopAtPos] { stopAtPos(2, 10)(r); }); }},
        // The readers would wait an hour before starting: a Stop must not.
        {"mixing, readers waiting to start",
         [&](TestRun& r) {
             r.state.hooks.mixStartDelay = std::chrono::hours(1);
             r.At(kStepMixing, [&r, stopAtPos] { stopAtPos(0, 5)(r); });
         }},
        {"saving", stopAtPos(3, 1)},
    };
    for (const Case& c : cases) {
        TempDir images;
        TempDir output;
        testsupport::WriteImageSet(images, kImages, 70, 24);
        // An earlier preview under the target's name stays as it was.
        const std::string target = output.File("out.trv");
        testsupport::WriteFileBytes(target, {1, 2, 3});
        TestRun run(images.Folder(), target);
        c.arrange(run);
        run.Go();
        EXPECT_TRUE(run.rec.messages.Messages().empty()) << c.stage;
        EXPECT_EQ(run.rec.previewReady.calls, 0) << c.stage;
        EXPECT_EQ(testsupport::FolderEntries(images.Path()), ImageNames()) << c.stage;
        EXPECT_EQ(testsupport::FolderEntries(output.Path()), std::vector<std::string>{"out.trv"}) << c.stage;
        EXPECT_EQ(testsupport::ReadFileBytes(target), (std::vector<std::uint8_t>{1, 2, 3})) << c.stage;
        EXPECT_FALSE(run.state.inProgress) << c.stage;
    }
}

// A run that was killed leaves its channel files and the lock file. The
// system dropped its lock with it: the next run takes the folder, removes the
// leftovers and works.
TEST(CreationRunFaults, NextRunCleansUpAfterAKilledOne)
{
    TempDir images;
    testsupport::WriteImageSet(images, kImages, 70, 24);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ChannelFileLock lock;
        if (!lock.Acquire(images.Folder()))
            _exit(1);
        for (Colour c : {Colour::Red, Colour::Green}) {
            const int fd = lock.CreateChannelFile(c);
            if (fd < 0 || ::write(fd, "half", 4) != 4)
                _exit(1);
            ::close(fd);
        }
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fs::exists(ChannelFilePath(images.Folder(), Colour::Green)));
    EXPECT_TRUE(fs::exists(ChannelLockPath(images.Folder())));

    // A blue.hpd that the killed run did not make is the user's: kept, and
    // the run refuses; the recorded leftovers go all the same.
    TempDir output;
    const std::string blue = ChannelFilePath(images.Folder(), Colour::Blue);
    testsupport::WriteFileBytes(blue, {4, 5, 6});
    {
        TestRun refused(images.Folder(), output.File("out.trv"));
        refused.Go();
        EXPECT_EQ(refused.rec.messages.Messages(),
                  std::vector<std::string>{"Cannot create the temporary file " + blue +
                                           ": a file of that name that no run made is in the way. Move it "
                                           "elsewhere, then try again."});
        EXPECT_EQ(testsupport::ReadFileBytes(blue), (std::vector<std::uint8_t>{4, 5, 6}));
        EXPECT_FALSE(fs::exists(ChannelFilePath(images.Folder(), Colour::Red)));
        EXPECT_FALSE(fs::exists(ChannelFilePath(images.Folder(), Colour::Green)));
        EXPECT_FALSE(fs::exists(output.File("out.trv")));
    }
    fs::remove(blue);

    TestRun run(images.Folder(), output.File("out.trv"));
    run.Go();
    EXPECT_TRUE(run.rec.messages.Messages().empty());
    EXPECT_EQ(run.rec.previewReady.calls, 1);
    EXPECT_TRUE(CheckPreviewFile(output.File("out.trv")).ok);
    EXPECT_EQ(testsupport::FolderEntries(images.Path()), ImageNames());
}

TEST(CreationRunFaults, TwoRunsOnOneFolderNeverMixTheirFiles)
{
    TempDir images;
    testsupport::WriteImageSet(images, kImages, 70, 24);
    TempDir output;
    const std::string busy = "Another preview is being created from the images in " + images.Folder() +
                             ". Wait until it has finished, then try again.";

    {
        // A live run holds the folder: the second refuses before it loads an
        // image, and touches nothing of the first.
        ChannelFileLock first;
        ASSERT_TRUE(first.Acquire(images.Folder()));
        const int fd = first.CreateChannelFile(Colour::Red);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "\7\7\7", 3), 3);
        ::close(fd);
        TestRun second(images.Folder(), output.File("second.trv"));
        second.Go();
        EXPECT_EQ(second.rec.messages.Messages(), std::vector<std::string>{busy});
        EXPECT_EQ(second.rec.steps.Texts(), std::vector<std::string>{kStepEnd});
        EXPECT_EQ(testsupport::ReadFileBytes(ChannelFilePath(images.Folder(), Colour::Red)),
                  (std::vector<std::uint8_t>{7, 7, 7}));
        EXPECT_FALSE(fs::exists(output.File("second.trv")));
    }
    EXPECT_EQ(testsupport::FolderEntries(images.Path()), ImageNames());

    // Two at once: each works or refuses clearly; at least one works.
    TestRun a(images.Folder(), output.File("a.trv"));
    TestRun b(images.Folder(), output.File("b.trv"));
    std::thread other([&b] { b.Go(); });
    a.Go();
    other.join();
    int written = 0;
    for (TestRun* r : {&a, &b}) {
        const auto messages = r->rec.messages.Messages();
        if (messages.empty()) {
            ++written;
            EXPECT_TRUE(CheckPreviewFile(r->state.previewPath).ok);
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{busy});
            EXPECT_FALSE(fs::exists(r->state.previewPath));
        }
    }
    EXPECT_GE(written, 1);
    EXPECT_EQ(testsupport::FolderEntries(images.Path()), ImageNames());
}

// A small file system of our own, when the test may mount one.
class Tmpfs {
public:
    explicit Tmpfs(const std::string& options)
    {
        mounted_ = ::mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Tmpfs()
    {
        if (mounted_)
            ::umount2(dir_.Path().c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    void MakeReadOnly() { ::mount(nullptr, dir_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr); }
    std::string Folder() const { return dir_.Folder(); }
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

TEST(CreationRunFaults, UnwritableOrFullFolderIsToldOnceWithTheReason)
{
    struct Case {
        const char* what;
        std::function<void(Tmpfs&)> arrange;
        std::string expectedStart;
        std::string expectedEnd;
    };
    const Case cases[] = {
        {"read-only folder", [](Tmpfs& fs) { fs.MakeReadOnly(); }, "Cannot create the temporary file ",
         "marnox.lock: Read-only file system"},
        {"full disk",
         [](Tmpfs& fs) {
             // Fill every free byte: the channel files find no room.
             const int fd = ::open((fs.Folder() + "filler").c_str(), O_WRONLY | O_CREAT, 0644);
             std::vector<char> block(4096, 'x');
             while (::write(fd, block.data(), block.size()) > 0) {
             }
             // One page is left for the lock file and its record.
             const off_t filled = ::lseek(fd, 0, SEEK_END);
             if (filled >= 4096 && ::ftruncate(fd, filled - 4096) != 0) {
             }
             ::close(fd);
         },
         "Cannot write the temporary file ", ".hpd: No space left on device"},
    };
    for (const Case& c : cases) {
        Tmpfs disk("size=2m");
        if (!disk.Mounted())
            GTEST_SKIP() << "no permission to mount a file system";
        testsupport::WriteImageSet(disk.Dir(), kImages, 70, 24);
        c.arrange(disk);
        TempDir output;
        TestRun run(disk.Folder(), output.File("out.trv"));
        run.Go();
        const auto messages = run.rec.messages.Messages();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0].rfind(c.expectedStart + disk.Folder(), 0), 0u) << messages[0];
        EXPECT_TRUE(messages[0].size() >= c.expectedEnd.size() &&
                    messages[0].compare(messages[0].size() - c.expectedEnd.size(), c.expectedEnd.size(),
                                        c.expectedEnd) == 0)
            << messages[0];
        EXPECT_FALSE(fs::exists(output.File("out.trv"))) << c.what;
        std::vector<std::string> left = testsupport::FolderEntries(disk.Dir().Path());
        left.erase(std::remove(left.begin(), left.end(), "filler"), left.end());
        EXPECT_EQ(left, ImageNames()) << c.what;
    }
}

// Files of the user's under the names of the temporary files (a folder, a
// file, a link, a lock file no run made) are in the way: the run refuses
// before any image is loaded, naming the file, and every one of them is kept
// as it was.
TEST(CreationRunFaults, FilesThatAreNotARunsAreKept)
{
    const std::string notOurs = ": a file of that name that no run made is in the way. Move it elsewhere, then try again.";
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> arrange;
        std::string blocker;
        std::string reason;
    };
    const Case cases[] = {
        {"folder", [](const TempDir& d) { fs::create_directory(d.File("green.hpd")); }, "green.hpd",
         ": a folder of that name is in the way."},
        {"file and link",
         [](const TempDir& d) {
             testsupport::WriteFileBytes(d.File("red.hpd"), {1, 2, 3});
             fs::create_symlink(d.File("view1.png"), d.File("green.hpd"));
         },
         "red.hpd", notOurs},
        {"link to nowhere", [](const TempDir& d) { fs::create_symlink(d.File("gone"), d.File("blue.hpd")); },
         "blue.hpd", notOurs},
        {"lock file", [](const TempDir& d) { testsupport::WriteFileBytes(d.File("marnox.lock"), {'m', 'y'}); },
         "marnox.lock", notOurs},
        {"empty lock file", [](const TempDir& d) { testsupport::WriteFileBytes(d.File("marnox.lock"), {}); },
         "marnox.lock", notOurs},
        {"link as lock file", [](const TempDir& d) { fs::create_symlink(d.File("red.hpd"), d.File("marnox.lock")); },
         "marnox.lock", notOurs},
    };
    for (const Case& c : cases) {
        TempDir images;
        testsupport::WriteImageSet(images, kImages, 70, 24);
        c.arrange(images);
        const std::vector<std::string> before = testsupport::FolderEntries(images.Path());
        std::vector<std::vector<std::uint8_t>> contents;
        for (const std::string& name : before)
            contents.push_back(fs::is_regular_file(images.File(name)) && !fs::is_symlink(images.File(name))
                                   ? testsupport::ReadFileBytes(images.File(name))
                                   : std::vector<std::uint8_t>{});
        TempDir output;
        TestRun run(images.Folder(), output.File("out.trv"));
        run.Go();
        EXPECT_EQ(run.rec.messages.Messages(),
                  std::vector<std::string>{"Cannot create the temporary file " + images.File(c.blocker) + c.reason})
            << c.what;
        const auto statuses = run.rec.steps.Texts();
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kStepLoading), 0) << c.what;
        EXPECT_EQ(testsupport::FolderEntries(images.Path()), before) << c.what;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!contents[i].empty()) {
                EXPECT_EQ(testsupport::ReadFileBytes(images.File(before[i])), contents[i]) << c.what << before[i];
            }
        }
        EXPECT_FALSE(fs::exists(output.File("out.trv"))) << c.what;
    }
}

}  // namespace
