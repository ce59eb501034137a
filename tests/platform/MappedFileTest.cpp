#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>

#include "platform/MappedFile.h"
#include "platform/PageStore.h"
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

// Another program may cut the file short or rewrite it while it is mapped:
// the pages it lost read as zeros instead of killing the process, and the
// reader is told.
TEST(MappedFile, AFileChangedWhileMappedIsToldNotFatal)
{
    TempDir dir;
    const std::vector<std::uint8_t> bytes(3 * 4096 + 10, 0x5a);
    testsupport::WriteFileBytes(dir.File("a"), bytes);
    MappedFile file;
    ASSERT_EQ(file.Open(dir.File("a")), MappedFile::Result::Ok);
    EXPECT_FALSE(file.Changed());
    EXPECT_EQ(file.Data()[0], 0x5a);
    std::filesystem::resize_file(dir.File("a"), 0);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        sum += file.Data()[i];
    EXPECT_EQ(sum, 0u);
    EXPECT_TRUE(file.Changed());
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

// Large buffers start on a large-page boundary; every byte is there, zero,
// and survives a move; none takes more than its size in small pages.
TEST(PageStore, SizesAlignmentAndMoves)
{
    constexpr std::size_t kMb = std::size_t{1} << 20;
    const struct {
        std::size_t bytes, footprint;
    } cases[] = {
        {1, 4096}, {4096, 4096}, {4097, 8192}, {2 * kMb - 1, 2 * kMb}, {2 * kMb, 2 * kMb},
        {2 * kMb + 1, 2 * kMb + 4096}, {7 * kMb + 123, 7 * kMb + 4096},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageStore::Footprint(c.bytes), c.footprint) << c.bytes;
        PageStore store;
        store.Map(c.bytes);
        ASSERT_NE(store.Data(), nullptr) << c.bytes;
        if (c.bytes >= 2 * kMb) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(store.Data()) % (2 * kMb), 0u) << c.bytes;
        }
        EXPECT_EQ(store.Data()[0], 0);
        EXPECT_EQ(store.Data()[c.bytes - 1], 0);
        store.Data()[0] = 1;
        store.Data()[c.bytes - 1] = 2;
        PageStore moved(std::move(store));
        EXPECT_EQ(store.Data(), nullptr);
        EXPECT_EQ(moved.Data()[0], c.bytes > 1 ? 1 : 2);
        EXPECT_EQ(moved.Data()[c.bytes - 1], 2);
    }
    PageStore none;
    none.Map(0);
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_THROW(none.Map(SIZE_MAX), std::bad_alloc);
}

// Released bytes come back as zeros, only the whole pages inside the range,
// and take writes again.
TEST(PageStore, ReleaseGivesBackWholePagesOnly)
{
    constexpr std::size_t kPage = PageStore::kPageBytes;
    PageStore store;
    store.Map(4 * kPage);
    std::fill_n(store.Data(), 4 * kPage, std::uint8_t{7});
    store.Release(kPage - 1, 2 * kPage + 2);  // page 1 and page 2 whole
    EXPECT_EQ(store.Data()[kPage - 1], 7);
    EXPECT_EQ(store.Data()[kPage], 0);
    EXPECT_EQ(store.Data()[3 * kPage - 1], 0);
    EXPECT_EQ(store.Data()[3 * kPage], 7);
    store.Release(3 * kPage, 100 * kPage);  // past the end: to the end
    EXPECT_EQ(store.Data()[4 * kPage - 1], 0);
    store.Data()[kPage] = 9;
    EXPECT_EQ(store.Data()[kPage], 9);
    PageStore none;
    none.Release(0, kPage);
}

}  // namespace
