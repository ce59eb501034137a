#include <gtest/gtest.h>

#include <filesystem>

#include "platform/MappedFile.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

TEST(MappedFile, MapsAWholeFileReadOnly)
{
    TempDir dir;
    std::vector<std::uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    testsupport::WriteFileBytes(dir.File("a"), bytes);

    MappedFile file;
    ASSERT_EQ(file.Open(dir.File("a")), MappedFile::Result::Ok);
    ASSERT_EQ(file.Size(), bytes.size());
    // The mapping outlives the file's name.
    std::filesystem::remove(dir.File("a"));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.Data()));
    file.ReleaseBefore(8192);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.Data())) << "released pages read back the same";

    MappedFile moved(std::move(file));
    EXPECT_EQ(file.Data(), nullptr);
    EXPECT_EQ(moved.Size(), bytes.size());
}

TEST(MappedFile, ReportsWhichStepFailed)
{
    TempDir dir;
    testsupport::WriteFileBytes(dir.File("empty"), {});
    struct Case {
        const char* name;
        std::string path;
        MappedFile::Result result;
    };
    const Case cases[] = {
        {"missing", dir.File("missing"), MappedFile::Result::OpenFailed},
        {"empty", dir.File("empty"), MappedFile::Result::MappingFailed},
        {"folder", dir.Path().string(), MappedFile::Result::MappingFailed},
    };
    for (const Case& c : cases) {
        MappedFile file;
        EXPECT_EQ(file.Open(c.path), c.result) << c.name;
        EXPECT_EQ(file.Data(), nullptr) << c.name;
        EXPECT_EQ(file.Size(), 0u) << c.name;
    }
}

}  // namespace
