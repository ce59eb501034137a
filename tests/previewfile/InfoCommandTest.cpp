// marnox-create --info: the header fields (of a header that agrees with
// itself), the verdict and the exit status.
#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "previewfile/PreviewFacts.h"
#include "tests/previewfile/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome RunInfo(const std::string& path)
{
    Outcome o;
    const std::string command = std::string(MARNOX_CREATE_PATH) + " --info '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return o;
    std::array<char, 256> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        o.output.append(buffer.data(), n);
    const int raw = pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

TEST(InfoCommand, PrintsTheHeaderAndTheVerdict)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("p.trv");
    previewtest::Views views(5, 12, 6);
    previewtest::WriteRun run;
    ASSERT_TRUE(run.Write(path, views.pointers));

    const std::string fields =
        "viewCount: 2\nviewWidth: 12\nviewHeight: 6\nblobSize: 192\ntextureWidth: 16\ntextureHeight: 8\n";
    Outcome whole = RunInfo(path);
    EXPECT_EQ(whole.status, 0);
    // The fields, then the facts as Properties shows them, then the verdict.
    PreviewFacts facts;
    std::string problem;
    ASSERT_TRUE(GatherPreviewFacts(path, facts, problem));
    EXPECT_EQ(whole.output, fields + "\n" + PreviewFactsText(facts) + "\nwhole and consistent\n");
    EXPECT_NE(whole.output.find("\nLit views: 1\u20132 (2 of 2)\n"), std::string::npos) << whole.output;

    std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(path);
    bytes.pop_back();
    testsupport::WriteFileBytes(path, bytes);
    Outcome cut = RunInfo(path);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.output, fields + "the file has 397 bytes, but its header describes 14 + 2 x 192 = 398 bytes\n");

    Outcome missing = RunInfo(dir.File("none.trv"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output.rfind("viewCount", 0), std::string::npos);

    // Another kind of file under a preview's name: its first bytes are no
    // header, so the verdict comes alone.
    const std::string png = dir.File("x.trv");
    ASSERT_TRUE(testsupport::MakeTestImage(8, 8).Save(png, ImageFormat::PNG));
    Outcome other = RunInfo(png);
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.output.rfind("not a preview file: blobSize ", 0), 0u) << other.output;
    EXPECT_EQ(other.output.find('\n'), other.output.size() - 1) << other.output;

    // A preview as the creator makes it: every second one of 1280 views.
    const std::string made = dir.File("made.trv");
    previewtest::Views all(1280, 4, 4);
    ASSERT_TRUE(run.Write(made, all.pointers));
    Outcome stored = RunInfo(made);
    EXPECT_EQ(stored.status, 0);
    EXPECT_EQ(stored.output.substr(0, stored.output.find('\n')),
              "viewCount: 640 (640 of the 1280 views are stored, every second one)");
}

}  // namespace
