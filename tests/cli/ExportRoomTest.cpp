// marnox-create --export-room with no display at all: the still and the
// video (read back by ffprobe), and the options it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Image.h"
#include "resources/Resources.h"
#include "tests/support/Sanitized.h"
#include "tests/support/TestSupport.h"

namespace {

struct Result {
    int status = -1;
    std::string out;  // standard output and error
};

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// Runs a command with no display named (and a platform that would need one:
// the export must not use it), standard error with standard output.
Result RunShell(const std::string& command)
{
    const testsupport::ShellResult r =
        testsupport::RunShell("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " + command + " 2>&1");
    return {r.status, r.out};
}

Result ExportRoom(const std::string& args) { return RunShell(Quoted(MARNOX_CREATE_PATH) + " --export-room " + args); }

class ExportRoomCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto sample = FindResource("RC_DATA", 316);
        ASSERT_TRUE(sample.has_value());
        testsupport::WriteFileBytes(preview, std::vector<std::uint8_t>(sample->data, sample->data + sample->size));
    }

    testsupport::TempDir dir;
    std::string preview = dir.File("sample.trv");
};

TEST_F(ExportRoomCommand, StillAtTheSizeAsked)
{
    const std::string out = dir.File("room.png");
    const Result r = ExportRoom(Quoted(preview) + " " + Quoted(out) + " --room-size=320x240");
    ASSERT_EQ(r.status, 0) << r.out;
    Image image;
    ASSERT_TRUE(image.Load(out, ImageFormat::PNG));
    EXPECT_EQ(image.Width(), 320u);
    EXPECT_EQ(image.Height(), 240u);
    // The same again is refused without --force, and names the way out.
    const Result again = ExportRoom(Quoted(preview) + " " + Quoted(out) + " --room-size=320x240");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("Use --force to replace it."), std::string::npos) << again.out;
}

TEST_F(ExportRoomCommand, VideoIsH264WithTheFramesAndDurationAsked)
{
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no ffprobe";
    const std::string out = dir.File("room.mp4");
    // Odd sides are rounded down to even ones; 0.5 s each way at 30 a second.
    const Result r = ExportRoom(Quoted(preview) + " " + Quoted(out) + " --room-size=321x241 --seconds=0.5");
    ASSERT_EQ(r.status, 0) << r.out;
    const Result probe = RunShell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                             "stream=codec_name,pix_fmt,width,height,nb_read_frames:format=duration -of "
                             "default=noprint_wrappers=1 " + Quoted(out));
    ASSERT_EQ(probe.status, 0) << probe.out;
    for (const char* line : {"codec_name=h264\n", "pix_fmt=yuv420p\n", "width=320\n", "height=240\n",
                             "nb_read_frames=30\n", "duration=1.000000\n"})
        EXPECT_NE(probe.out.find(line), std::string::npos) << line << " in\n" << probe.out;
}

TEST_F(ExportRoomCommand, RefusesWhatItCannotMake)
{
    const struct {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"--room-size=63x480", 2, "The size of the room must be from 64 x 64 to 7680 x 4320 pixels."},
        {"--room-size=640", 2, "--room-size takes WIDTHxHEIGHT"},
        {"--seconds=fast", 2, "'fast' is not a number of seconds"},
        {"--grid=2x2", 2, "--grid does not apply to --export-room"},
    };
    for (const auto& c : cases) {
        const Result r = ExportRoom(Quoted(preview) + " " + Quoted(dir.File("room.mp4")) + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
    const Result gif = ExportRoom(Quoted(preview) + " " + Quoted(dir.File("room.gif")));
    EXPECT_EQ(gif.status, 2);
    EXPECT_NE(gif.out.find("OUT.png (a still) or OUT.mp4 (a video)"), std::string::npos) << gif.out;
    // A name's control characters reach the terminal escaped.
    const Result escaped = ExportRoom(Quoted(dir.File("gone\x1b[2J.trv")) + " " + Quoted(dir.File("room.png")));
    EXPECT_EQ(escaped.status, 1);
    EXPECT_EQ(escaped.out.find('\x1b'), std::string::npos) << escaped.out;
    EXPECT_NE(escaped.out.find("gone\\x1b[2J.trv"), std::string::npos) << escaped.out;
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"sample.trv"});
}

// Under an address-space limit that leaves the software renderer too little
// the export is refused before it draws, instead of dying inside the library.
TEST_F(ExportRoomCommand, TooLittleAddressSpaceIsRefusedFirst)
{
#ifdef MARNOX_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    const std::string out = dir.File("room.png");
    const Result r = RunShell("sh -c 'ulimit -v 800000 && exec \"$0\" \"$@\"' " + Quoted(MARNOX_CREATE_PATH) +
                              " --export-room " + Quoted(preview) + " " + Quoted(out));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("marnox-create: the image " + out + ": there is not enough memory: drawing the room needs about "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("raise the limit"), std::string::npos) << r.out;
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"sample.trv"});
}

// Qt Gui and EGL come with the room module, when the room is drawn; without
// the module the export fails with the reason and writes nothing.
TEST_F(ExportRoomCommand, TheRoomModuleIsLoadedForItAndAMissingOneIsAClearError)
{
    const std::string log = dir.File("ld");
    const Result r = RunShell("env LD_DEBUG=files LD_DEBUG_OUTPUT=" + Quoted(log) + " " + Quoted(MARNOX_CREATE_PATH) +
                              " --export-room " + Quoted(preview) + " " + Quoted(dir.File("room.png")) +
                              " --room-size=320x240");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string loaded;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().filename().string().rfind("ld.", 0) == 0) {
            const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(entry.path().string());
            loaded.append(bytes.begin(), bytes.end());
            std::filesystem::remove(entry.path());
        }
    for (const char* library : {"/room.so", "file=libQt6Gui.so", "file=libEGL.so"})
        EXPECT_NE(loaded.find(library), std::string::npos) << library;

    const std::string none = dir.File("no-modules");
    std::filesystem::create_directory(none);
    const Result missing = RunShell("env MARNOX_MODULE_DIR=" + Quoted(none) + " " + Quoted(MARNOX_CREATE_PATH) +
                                    " --export-room " + Quoted(preview) + " " + Quoted(dir.File("again.png")));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out.rfind("marnox-create: cannot load the room module " + none +
                                    "/room.so, which room exports need: ",
                                0),
              0u)
        << missing.out;
    EXPECT_FALSE(std::filesystem::exists(dir.File("again.png")));
}

}  // namespace
