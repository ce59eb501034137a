// marnox-create's run in this process, through the hooks it has for tests:
// the run makes the set whose report was printed, and a signal that arrives
// after the preview file was committed (through the handlers marnox-create
// installs) leaves the run a success.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/CreateRun.h"
#include "cli/Options.h"
#include "previewfile/PreviewFileReader.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Images view<from>.jpg to view<to>.jpg in `folder`, each its own.
void AddImages(const fs::path& folder, int from, int to)
{
    fs::create_directories(folder);
    for (int n = from; n <= to; ++n)
        ASSERT_TRUE(testsupport::MakeTestImage(48, 24, static_cast<std::uint8_t>(n * 37))
                        .Save((folder / ("view" + std::to_string(n) + ".jpg")).string(), ImageFormat::JPG, 95));
}

// The options of marnox-create with `words` after its name.
CliOptions OptionsOf(std::vector<std::string> words)
{
    words.insert(words.begin(), "marnox-create");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    CliOptions options;
    std::string error;
    EXPECT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    return options;
}

// marnox-create with `words`: its exit status, and what it printed on
// standard output.
int Create(const std::vector<std::string>& words, std::string& out)
{
    const CliOptions options = OptionsOf(words);
    testing::internal::CaptureStdout();
    const int status = CreatePreviews(options);
    out = testing::internal::GetCapturedStdout();
    return status;
}

}  // namespace

// The folder is discovered once: an image that comes after the report was
// printed is not in the preview, which is the one the reported set makes.
TEST(CreateRunListing, TheRunMakesTheSetTheReportDescribes)
{
    testsupport::TempDir dir;
    const fs::path set = dir.Path() / "set";
    AddImages(set, 1, 4);
    std::string out;
    SetReportPrintedHook([&] { AddImages(set, 5, 5); });
    const int status = Create({set.string(), "-o", dir.File("late.trv")}, out);
    SetReportPrintedHook({});
    ASSERT_EQ(status, 0);
    EXPECT_NE(out.find("Image number: 4\n"), std::string::npos) << out;
    ASSERT_TRUE(fs::exists(set / "view5.jpg"));

    ASSERT_EQ(Create({"-q", set.string(), "-o", dir.File("five.trv")}, out), 0);
    fs::remove(set / "view5.jpg");
    ASSERT_EQ(Create({"-q", set.string(), "-o", dir.File("four.trv")}, out), 0);
    const auto late = testsupport::ReadFileBytes(dir.File("late.trv"));
    EXPECT_EQ(late, testsupport::ReadFileBytes(dir.File("four.trv")));
    EXPECT_NE(late, testsupport::ReadFileBytes(dir.File("five.trv")));
}

TEST(CreateRunSignal, ASignalAfterTheCommitIsTooLateToStopIt)
{
    testsupport::TempDir dir;
    const fs::path set = dir.Path() / "set";
    AddImages(set, 1, 4);
    const std::string out = dir.File("p.trv");
    const CliOptions options = OptionsOf({"-q", set.string(), "-o", out});

    bool committed = false;
    SetPreviewWrittenHook([&] {
        committed = fs::exists(out);
        ::raise(SIGTERM);  // the handler CreatePreviews installed takes it
    });
    testing::internal::CaptureStderr();
    const int status = CreatePreviews(options);
    const std::string err = testing::internal::GetCapturedStderr();
    SetPreviewWrittenHook({});
    EXPECT_TRUE(committed);
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("too late"), std::string::npos) << err;
    EXPECT_TRUE(PreviewFileReader(out).Check().ok);
}
