// A signal that arrives after the preview file was committed, through the
// handlers marnox-create installs: the run is a success.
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

TEST(CreateRunSignal, ASignalAfterTheCommitIsTooLateToStopIt)
{
    testsupport::TempDir dir;
    const fs::path set = dir.Path() / "set";
    fs::create_directories(set);
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(testsupport::MakeTestImage(48, 24, static_cast<std::uint8_t>(i * 37))
                        .Save((set / ("view" + std::to_string(i) + ".jpg")).string(), ImageFormat::JPG, 95));
    const std::string out = dir.File("p.trv");
    std::vector<std::string> words = {"marnox-create", "-q", set.string(), "-o", out};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    CliOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, error)) << error;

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
