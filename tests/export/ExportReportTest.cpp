// Exports from a terminal report as a creation run does: the path written on
// standard output, progress on standard error (a bar on a terminal, lines on
// a pipe), errors only with -q.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/export/CreateCommand.h"
#include "tests/previewfile/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using exporttest::Create;
using exporttest::Outcome;
using exporttest::Quoted;

std::string Preview(const testsupport::TempDir& dir)
{
    return exporttest::WritePreview(dir, "p.trv", 6);
}

// What a terminal shows of the command, and its exit status.
std::string OnATerminal(const std::vector<std::string>& args, int& status)
{
    std::vector<std::string> all = args;
    all.insert(all.begin(), MARNOX_CREATE_PATH);
    const testsupport::ShellResult r = testsupport::RunOnTerminal(all);
    status = r.status;
    return r.out;
}

}  // namespace

TEST(ExportReport, EveryExportNamesWhatItWroteAndReportsItsProgress)
{
    testsupport::TempDir dir;
    const std::string preview = Preview(dir);
    const struct {
        const char* option;
        const char* name;
        const char* written;
        bool progress;  // reports how far it is
    } cases[] = {
        {"--export-view", "v.png", "Image written: ", false},
        {"--export-sweep", "s.webp", "Sweep written: ", true},
        {"--export-page", "p.html", "Web page written: ", true},
        {"--export-sheet", "s.png", "Proof sheet written: ", true},
        {"--export-video", "v.mp4", "Video written: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string out = dir.File(c.name);
        const Outcome piped = Create(std::string(c.option) + " " + Quoted(preview) + " " + Quoted(out), dir);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, c.written + out + "\n");
        // On a pipe: a line as it begins (when it reports), one as it ends.
        if (c.progress) {
            EXPECT_EQ(piped.err.rfind("exporting ", 0), 0u) << piped.err;
            EXPECT_NE(piped.err.substr(0, piped.err.find('\n')).find("%  0:0"), std::string::npos) << piped.err;
        }
        EXPECT_NE(piped.err.find("exporting done in "), std::string::npos) << piped.err;
        EXPECT_EQ(piped.err.find('\x1b'), std::string::npos);
        // -q: errors only.
        const Outcome quiet = Create(std::string("-q -f ") + c.option + " " + Quoted(preview) + " " + Quoted(out), dir);
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.err, "");
    }
    // A refusal prints only why.
    const Outcome refused = Create("--export-sheet " + Quoted(preview) + " " + Quoted(dir.File("s.png")), dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("marnox-create: ", 0), 0u) << refused.err;

    // On a terminal: the bar drawn in place, ending at 100 %.
    int status = -1;
    const std::string screen = OnATerminal({"--export-sheet", preview, dir.File("tty.png")}, status);
    EXPECT_EQ(status, 0) << screen;
    EXPECT_NE(screen.find("exporting [####"), std::string::npos) << screen;
    const std::string last = screen.substr(screen.rfind("exporting ["));
    EXPECT_NE(last.substr(0, last.find('\n')).find("]  100%"), std::string::npos) << last;
    EXPECT_NE(screen.find("Proof sheet written: " + dir.File("tty.png")), std::string::npos) << screen;
}
