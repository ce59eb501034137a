// Exports from the terminal at their edges: Ctrl+C and SIGTERM stop one,
// nothing is left behind and the exit status says so; a video larger than
// the memory left is refused before the work, and any export that runs out
// of memory on the way says so.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "resources/Resources.h"
#include "tests/support/Sanitized.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

bool HoldsTemporaryFile(const fs::path& folder)
{
    for (const std::string& name : testsupport::FolderEntries(folder))
        if (name.rfind(".marnox-", 0) == 0)
            return true;
    return false;
}

// Starts marnox-create with `args`, sends `signo` once its temporary file is
// in `folder` (the work has begun), and returns the exit status; -1 when it
// did not exit by itself.
int StopOnceStarted(std::vector<std::string> args, const fs::path& folder, int signo)
{
    args.insert(args.begin(), MARNOX_CREATE_PATH);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int raw = 0;
    bool signalled = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &raw, WNOHANG) == pid)
            return signalled && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        if (!signalled && HoldsTemporaryFile(folder)) {
            kill(pid, signo);
            signalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
    return -1;
}

// The program's sample preview, as sample.trv in `dir`.
std::string SamplePreview(const testsupport::TempDir& dir)
{
    const auto sample = FindResource("RC_DATA", 316);
    EXPECT_TRUE(sample.has_value());
    const std::string preview = dir.File("sample.trv");
    if (sample)
        testsupport::WriteFileBytes(preview, std::vector<std::uint8_t>(sample->data, sample->data + sample->size));
    return preview;
}

}  // namespace

TEST(ExportSignal, AStoppedExportLeavesNothingAndSaysSo)
{
    testsupport::TempDir dir;
    const std::string preview = SamplePreview(dir);
    const struct {
        std::vector<std::string> args;
        int signo;
    } cases[] = {
        {{"--export-page", preview, dir.File("p.html"), "--width=1600"}, SIGINT},
        {{"--export-video", preview, dir.File("v.mp4"), "--width=1600"}, SIGTERM},
        {{"--export-sheet", preview, dir.File("s.png"), "--grid=10x10", "--width=1600"}, SIGTERM},
        // The sweep is not stopped on the way: its file never takes its name.
        {{"--export-sweep", preview, dir.File("s.webp")}, SIGINT},
#ifdef MARNOX_ROOM_EXPORT
        {{"--export-room", preview, dir.File("r.mp4")}, SIGINT},
        {{"--export-room", preview, dir.File("r.mp4")}, SIGTERM},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StopOnceStarted(c.args, dir.Path(), c.signo), 128 + c.signo) << c.args[0];
        EXPECT_EQ(testsupport::FolderEntries(dir.Path()), (std::vector<std::string>{"sample.trv"})) << c.args[0];
    }
}

// A video larger than the memory left is refused before the work, by its
// estimate; what no estimate refuses and then does not fit is a message
// too, not a crash. Each names the output.
TEST(ExportMemory, AnExportLargerThanTheMemoryLeftIsAMessage)
{
#ifdef MARNOX_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    testsupport::TempDir dir;
    const std::string preview = SamplePreview(dir);
    const struct {
        std::string args, out;
        int limitKb;
        std::string message;
    } cases[] = {
        {"--export-video --width=3840", dir.File("v.mp4"), 600000,
         "marnox-create: the video " + dir.File("v.mp4") +
             ": there is not enough memory to encode a video this large: take a smaller width\n"},
        {"--export-sheet --grid=10x10 --width=1600", dir.File("s.png"), 300000,
         "marnox-create: the proof sheet " + dir.File("s.png") +
             ": there is not enough memory: free some memory, or make a smaller one\n"},
    };
    for (const auto& c : cases) {
        const std::string command = "ulimit -v " + std::to_string(c.limitKb) + " && '" +
                                    std::string(MARNOX_CREATE_PATH) + "' -q " + c.args + " '" + preview + "' '" + c.out +
                                    "' 2>&1";
        const testsupport::ShellResult r = testsupport::RunShell(command);
        EXPECT_EQ(r.status, 1) << c.args << ": " << r.out;
        EXPECT_EQ(r.out, c.message) << c.args;
        EXPECT_EQ(testsupport::FolderEntries(dir.Path()), (std::vector<std::string>{"sample.trv"})) << c.args;
    }
}
