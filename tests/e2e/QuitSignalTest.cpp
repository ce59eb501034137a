// The program under a display, as a separate process: it never waits on a
// named pipe given as its file, and SIGTERM ends it while a message box is
// up, as File > Exit would.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// True when the program's message box is on screen: a mapped dialog window
// with the boxes' caption; `afterStartUp`: once the main window has its title
// (start-up has set its signal handling by then).
bool MessageBoxShown(bool afterStartUp)
{
    const std::string command =
        std::string(afterStartUp ? "xwininfo -root -tree 2>/dev/null | grep -q '\"Marnox Viewer v2.1\": (' || exit 0; "
                                 : "") +
        "for id in $(xwininfo -root -tree 2>/dev/null | grep '^     0x.*\"Marnox\": (\"marnox\"' | "
        "awk '{print $1}'); do "
        "xwininfo -id $id 2>/dev/null | grep -q IsViewable && "
        "xprop -id $id _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG && echo shown; "
        "done";
    return Output(command).find("shown") != std::string::npos;
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(MarnoxQuitSignal, EndsTheProgramWhileAMessageBoxIsUp)
{
    testsupport::TempDir dir;
    const std::string damaged = dir.File("damaged.trv");
    testsupport::WriteFileBytes(damaged, std::vector<std::uint8_t>(20, 0xFF));
    const std::string fifo = dir.File("pipe.trv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    struct Case {
        const char* what;
        std::string file;
        bool exitsCleanly;  // the box comes after start-up, when SIGTERM is handled
    };
    const Case cases[] = {
        {"a damaged preview: Failed to open preview file.", damaged, true},
        {"a named pipe: Failed to open document.", fifo, false},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(MessageBoxShown(false)) << c.what;
        pid_t pid = 0;
        std::string program = MARNOX_BINARY;
        std::string file = c.file;
        char* argv[] = {program.data(), file.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        // The program shows its box; a refusal may also end it by itself.
        int status = 0;
        bool ended = false;
        const bool shown = WaitUntil(
            [&] {
                ended = ended || waitpid(pid, &status, WNOHANG) == pid;
                return ended || MessageBoxShown(c.exitsCleanly);
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(shown) << c.what << ": neither a message box nor an end";
        if (!ended) {
            ::kill(pid, SIGTERM);
            ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30));
            if (!ended) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            EXPECT_TRUE(ended) << c.what << ": SIGTERM was not obeyed";
            if (ended && c.exitsCleanly) {
                EXPECT_TRUE(WIFEXITED(status)) << c.what;
                EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
            }
        }
        EXPECT_TRUE(WaitUntil([] { return !MessageBoxShown(false); }, std::chrono::seconds(10))) << c.what;
    }
}

}  // namespace
