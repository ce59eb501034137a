#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Image.h"
#include "platform/MappedFile.h"
#include "platform/SafeFile.h"
#include "tests/support/TestSupport.h"

using testsupport::TempDir;

// A named pipe under an image's or a channel file's name must be refused at
// once: opening it for reading would otherwise wait for a writer forever.
TEST(SafeFile, PipesAndFoldersAreRefusedWithoutBlocking)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("view1.png").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path() / "view2.png");
    for (const char* name : {"view1.png", "view2.png"}) {
        EXPECT_EQ(OpenRegularFileForReading(dir.File(name)), -1) << name;
        EXPECT_EQ(errno, EINVAL) << name;
        Image img;
        EXPECT_FALSE(img.Load(dir.File(name), ImageFormat::PNG)) << name;
        MappedFile mapped;
        EXPECT_NE(mapped.Open(dir.File(name)), MappedFile::Result::Ok) << name;
    }
    testsupport::WriteFileBytes(dir.File("real"), {1, 2, 3});
    const int fd = OpenRegularFileForReading(dir.File("real"));
    ASSERT_GE(fd, 0);
    close(fd);
}

// A link planted under a file's name is replaced, never written through.
TEST(SafeFile, FreshFilesReplaceLinksAndOldFiles)
{
    TempDir dir;
    testsupport::WriteFileBytes(dir.File("victim"), {7, 7, 7});
    std::filesystem::create_symlink(dir.File("victim"), dir.File("red.hpd"));
    testsupport::WriteFileBytes(dir.File("old.hpd"), {9, 9, 9, 9});
    for (const char* name : {"red.hpd", "old.hpd"}) {
        const int fd = CreateFreshFile(dir.File(name));
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(write(fd, "x", 1), 1);
        close(fd);
        EXPECT_FALSE(std::filesystem::is_symlink(dir.File(name))) << name;
        EXPECT_EQ(testsupport::ReadFileBytes(dir.File(name)), std::vector<std::uint8_t>{'x'}) << name;
    }
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("victim")), (std::vector<std::uint8_t>{7, 7, 7}));
    std::filesystem::create_directory(dir.Path() / "blue.hpd");
    EXPECT_EQ(CreateFreshFile(dir.File("blue.hpd")), -1);
}
