// A video's name is a file's name, whatever it looks like: never a URL of
// libav's protocols, never a pipe to block on. A video that asks to be
// shown turned says so in the report.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resources/Resources.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs marnox-create in `folder`; a run that blocks is ended by timeout(1)
// and fails the test by its status. `out` gets standard error, and with
// `output` standard output too.
testsupport::ShellResult RunIn(const std::string& folder, const std::string& arguments, bool output = false)
{
    return testsupport::RunShell("cd '" + folder + "' && timeout -s KILL 60 " + MARNOX_CREATE_PATH + " " + arguments +
                                 (output ? " 2>&1" : " 2>&1 >/dev/null"));
}

// ok.mp4 in `dir`: the built-in sample's sweep, 160 pixels wide.
void WriteVideo(const testsupport::TempDir& dir)
{
    const auto sample = FindResource("RC_DATA", 316);
    ASSERT_TRUE(sample.has_value());
    testsupport::WriteFileBytes(dir.File("sample.trv"),
                                std::vector<std::uint8_t>(sample->data, sample->data + sample->size));
    ASSERT_EQ(RunIn(dir.Folder(), "--export-video sample.trv ok.mp4 --width=160").status, 0);
}

}  // namespace

TEST(VideoName, NamesThatLookLikeUrlsAreFiles)
{
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(WriteVideo(dir));
    testsupport::WriteFileBytes(dir.File("concat:ok.mp4"), std::vector<std::uint8_t>(20, 'x'));
    testsupport::WriteFileBytes(dir.File("file:ok.mp4"), std::vector<std::uint8_t>(20, 'x'));
    ASSERT_EQ(::mkfifo(dir.File("pipe.mp4").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* says;  // in the message
    } cases[] = {
        // The 20 bytes of the file of that name are read, not ok.mp4.
        {"'concat:ok.mp4'", "concat:ok.mp4: the file is damaged"},
        {"'file:ok.mp4'", "file:ok.mp4: the file is damaged"},
        {"'concat:pipe.mp4'", "does not exist"},
        {"'pipe:0'", "does not exist"},
        {"'pipe.mp4'", "pipe.mp4"},  // a FIFO is refused, not waited on
    };
    // Too few frames: the video is named, not its folder.
    const testsupport::ShellResult one = RunIn(dir.Folder(), "ok.mp4 --start 1 --end 1.01 -o out.trv");
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.out.find("the video 'ok.mp4' gives 1 frame between --start and --end"), std::string::npos) << one.out;
    for (const auto& c : cases) {
        const testsupport::ShellResult r = RunIn(dir.Folder(), std::string(c.name) + " -o out.trv");
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << ": " << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.trv"))) << c.name;
    }
}

TEST(VideoName, ARotatedVideoSaysItsTurnIsNotApplied)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(WriteVideo(dir));
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -i '" + dir.File("ok.mp4") + "' -c copy -metadata:s:v rotate=90 '" +
                           dir.File("turned.mp4") + "'")
                              .c_str()),
              0);
    const std::string note = "The video asks to be shown turned by ";
    EXPECT_EQ(RunIn(dir.Folder(), "--report ok.mp4", true).out.find(note), std::string::npos);
    const testsupport::ShellResult turned = RunIn(dir.Folder(), "--report turned.mp4", true);
    EXPECT_EQ(turned.status, 0) << turned.out;
    EXPECT_NE(turned.out.find(note), std::string::npos) << turned.out;
}
