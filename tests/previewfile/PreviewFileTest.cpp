/*
 * Writes previews from generated views and compares the result byte by byte with the layout: a
 * 14-byte little-endian header, then blobs of equal size, taken from the odd views starting at the
 * last. The failure tests break a run at different points, from the list of views to the final
 * rename, and look at the status, the progress reported so far and what is left in the folder.
 * WriteRun carries the stop flag and the progress record, whose onPos hook lets a test act in the
 * middle of a write. The last tests feed damaged bytes to the checker and the header reader.
 */
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Image.h"
#include "platform/Sinks.h"
#include "previewfile/PreviewFile.h"
#include "tests/previewfile/WriterTestSupport.h"
#include "tests/support/StatusPrinter.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

using previewtest::Views;
using previewtest::WriteRun;

// Builds the expected blob apart from the writer: resample, then encode with a fresh header
// template. It works on a copy because Resample changes the image it is called on.
std::vector<std::uint8_t> EncodeAs(const Image& view, const TextureSize& t)
{
    Image copy = view;
    EXPECT_TRUE(copy.Resample(t.width, t.height));
    // The encoder gets a bare pointer, so the vector must already have the full blob size.
    std::vector<std::uint8_t> blob(t.blobSize);
    TextureHeaderTemplate header;
    EncodeTextureBlob(copy, t.width, t.height, blob.data(), header);
    return blob;
}

TEST(PreviewFile, TextureSizeRule)
{
    struct Case {
        std::uint32_t w, h;
        std::uint16_t tw, th;
        std::uint32_t blobSize;
    };
    // The longer side is held to 720 and the other scaled with it, then both go to the nearest
    // multiple of 8, halves upward. For 1600 x 788 that is 788 x 720 / 1600 = 354.6, so 352; 500
    // is 62.5 eights and becomes 504; 3 becomes 0. A blob is 128 bytes plus half a byte a pixel:
    // 128 + 720 x 352 / 2 = 126848.
    const Case cases[] = {
        {1600, 788, 720, 352, 126848}, {721, 400, 720, 400, 144128}, {500, 300, 504, 304, 76736},
        {720, 720, 720, 720, 259328},  {788, 1600, 352, 720, 126848}, {3, 3, 0, 0, 128},
        {4, 4, 8, 8, 160},             {3, 4, 0, 8, 128},             {4, 3, 8, 0, 128},
        {12, 6, 16, 8, 192},           {0, 0, 0, 0, 128},             {65535, 0, 720, 0, 128},
        {0, 65535, 0, 720, 128},
    };
    for (const Case& c : cases) {
        const TextureSize t = ComputeTextureSize(c.w, c.h);
        EXPECT_EQ(t.width, c.tw) << c.w << " x " << c.h;
        EXPECT_EQ(t.height, c.th) << c.w << " x " << c.h;
        EXPECT_EQ(t.blobSize, c.blobSize) << c.w << " x " << c.h;
    }
}

TEST(PreviewFile, StoresEveryOddViewFromTheLast)
{
    struct Case {
        std::size_t n;
        std::uint16_t blobs;
    };
    // An even count, an odd count whose last view (index 1280) is left out, and a single view,
    // which gives a valid file of a header and no blobs.
    for (const Case c : {Case{1280, 640}, Case{1281, 640}, Case{1, 0}}) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        TempDir dir;
        const std::string path = dir.File("p.trv");
        // 12 x 6 becomes 16 x 8: the stored views must be resampled in place.
        Views views(c.n, 12, 6);
        // A second set made from the same arguments has the same pictures. It is needed because
        // the write resamples the stored views of the first set.
        const Views originals(c.n, 12, 6);
        WriteRun run;
        ASSERT_TRUE(run.Write(path, views.pointers));
        EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"p.trv"});

        const std::vector<std::uint8_t> file = ReadFileBytes(path);
        const TextureSize t{16, 8, 192};
        ASSERT_EQ(file.size(), 14u + std::size_t{c.blobs} * t.blobSize);
        // The count is split low byte first: 640 is 0x0280, so the file starts with 0x80, 0x02.
        // Then come the view size, the blob size in four bytes and the texture size.
        const std::uint8_t head[14] = {static_cast<std::uint8_t>(c.blobs), static_cast<std::uint8_t>(c.blobs >> 8),
                                       12, 0, 6, 0, 192, 0, 0, 0, 16, 0, 8, 0};
        EXPECT_TRUE(std::equal(head, head + 14, file.begin()));

        ASSERT_EQ(run.progress.ranges, (std::vector<std::pair<int, int>>{{0, c.blobs}}));
        // Stops the test on a wrong count, since the loop below indexes the positions without a
        // check.
        ASSERT_EQ(run.progress.positions.size(), c.blobs);
        for (int k = 0; k < c.blobs; ++k)
            EXPECT_EQ(run.progress.positions[k], k + 1);

        for (std::size_t v = 0; v < c.n; ++v) {
            // Only views that end up in the file may change size. With 1281 views, index 1280 is
            // even and stays 12 wide like the other even ones.
            const bool stored = v % 2 == 1 && v < 2u * c.blobs;
            EXPECT_EQ(views.images[v]->Width(), stored ? 16u : 12u) << "view " << v;
        }
        // Blob k is view 2N - 1 - 2k; spot-check the ends and the middle.
        for (std::size_t k : {std::size_t{0}, std::size_t{1}, static_cast<std::size_t>(c.blobs / 2), std::size_t{c.blobs} - 1}) {
            // With no blobs, the last entry of the list wraps round to the largest size_t; this
            // test skips it together with 0 and 1.
            if (k >= c.blobs)
                continue;
            // For 640 blobs, blob 0 is view 1279, blob 320 is view 639 and blob 639 is view 1.
            const std::size_t v = 2u * c.blobs - 1 - 2 * k;
            const std::vector<std::uint8_t> expected = EncodeAs(*originals.images[v], t);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 14 + k * t.blobSize))
                << "blob " << k << " is not view " << v;
        }
        EXPECT_TRUE(CheckPreviewFile(path).ok) << CheckPreviewFile(path).problem;
    }
}

TEST(PreviewFile, RefusedListsMakeNoFile)
{
    Views two(2, 8, 8);
    std::vector<Image*> withNull = two.pointers;
    // The null lands at index 2 of three, a place that is never stored, and the list must be
    // refused all the same.
    withNull.push_back(nullptr);
    for (const std::vector<Image*>& list : {std::vector<Image*>{}, withNull}) {
        TempDir dir;
        const std::string path = dir.File("p.trv");
        WriteRun run;
        EXPECT_EQ(run.Write(path, list), PreviewWriteErrc::InvalidViews);
        // An empty folder also rules out a temporary file, so the list has to be judged before
        // anything is created or be cleaned up after.
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
}

// Sides under 4 snap to 0: the blobs are the 128-byte header alone.
TEST(PreviewFile, TinyViewsGiveHeaderOnlyBlobs)
{
    TempDir dir;
    const std::string path = dir.File("p.trv");
    Views views(4, 3, 3);
    WriteRun run;
    ASSERT_TRUE(run.Write(path, views.pointers));
    const PreviewFileCheck check = CheckPreviewFile(path);
    EXPECT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(check.header.blobSize, 128u);
    EXPECT_EQ(fs::file_size(path), 14u + 2u * 128u);
}

// A stored view that the kit cannot resample (an empty image) fails the run.
TEST(PreviewFile, UnresamplableViewGivesFalse)
{
    TempDir dir;
    const std::string path = dir.File("p.trv");
    Views views(4, 12, 6);
    // Of four views, blob 0 holds view 3 and blob 1 holds view 1. The first blob therefore
    // succeeds and the run fails on the second, which is why position 1 is the only one reported.
    views.images[1]->Destroy();
    WriteRun run;
    EXPECT_EQ(run.Write(path, views.pointers), PreviewWriteErrc::InvalidViews);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(run.progress.positions, std::vector<int>{1});
}

// A stop seen after blob k ends the write there: the earlier file of that
// name stays as it was and the temporary file goes.
TEST(PreviewFile, StopKeepsTheEarlierFileAndLeavesNothing)
{
    // Twenty views make ten blobs, so these are the first, one in the middle and the last. A stop
    // after the last blob must still keep the new file from taking the name.
    for (int k : {0, 3, 9}) {
        SCOPED_TRACE("stop during blob " + std::to_string(k));
        TempDir dir;
        const std::string path = dir.File("p.trv");
        const std::vector<std::uint8_t> earlier = {1, 2, 3};
        WriteFileBytes(path, earlier);
        Views views(20, 8, 8);
        WriteRun run;
        std::uintmax_t written = 0;
        // Runs inside Write, after a blob is done. Besides asking for the stop, it measures the
        // temporary file, which is the one entry not named p.trv.
        run.progress.onPos = [&](int pos) {
            if (pos == k + 1) {
                run.stop = true;
                for (const auto& e : fs::directory_iterator(dir.Path()))
                    if (e.path().filename() != "p.trv")
                        written = fs::file_size(e.path());
            }
        };
        EXPECT_EQ(run.Write(path, views.pointers), PreviewWriteErrc::Stopped);
        EXPECT_EQ(ReadFileBytes(path), earlier);
        // The blob just reported is already in the file: for k = 3 that is 14 + 4 x 160 = 654
        // bytes.
        EXPECT_EQ(written, 14u + (k + 1u) * 160u);
        EXPECT_EQ(run.progress.positions.back(), k + 1);
        EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"p.trv"});
    }
}

TEST(PreviewFile, FailedCreateGivesFalse)
{
    TempDir dir;
    Views views(4, 8, 8);
    WriteRun run;
    EXPECT_EQ(run.Write(dir.File("missing/p.trv"), views.pointers), PreviewWriteErrc::Refused);
}

// The disk fills up: a file size limit makes a write fail as a full disk does.
TEST(PreviewFile, FailedWriteGivesFalse)
{
    TempDir dir;
    const std::string path = dir.File("p.trv");
    Views views(40, 8, 8);
    WriteRun run;

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return with EFBIG, which the
    // status has to carry.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. The header and
    // six blobs take 974 bytes; the seventh would reach 1134.
    small.rlim_cur = 1000;  // room for the header and a few blobs of 160 bytes
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const PreviewWriteStatus written = run.Write(path, views.pointers);
    // The limit holds for the whole process, so it is lifted before any check can return early or
    // write a log.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(written, PreviewWriteStatus(PreviewWriteErrc::Write, EFBIG)) << Describe(written);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_LT(run.progress.positions.size(), 20u);
}

// The folder disappears while the file is written: nothing may claim success.
TEST(PreviewFile, RemovedFolderGivesFalse)
{
    TempDir dir;
    const fs::path folder = dir.Path() / "out";
    fs::create_directory(folder);
    const std::string path = (folder / "p.trv").string();
    Views views(10, 8, 8);
    WriteRun run;
    // Removes the folder after the second of five blobs. An open file can still be written once
    // its name is gone, so the blobs go on and the rename is the step that fails.
    run.progress.onPos = [&](int pos) {
        if (pos == 2)
            fs::remove_all(folder);
    };
    const PreviewWriteStatus written = run.Write(path, views.pointers);
    EXPECT_EQ(written, PreviewWriteStatus(PreviewWriteErrc::Rename, ENOENT)) << Describe(written);
    EXPECT_FALSE(fs::exists(path));
}

TEST(PreviewFile, CheckRefusesDamagedFiles)
{
    TempDir dir;
    const std::string path = dir.File("p.trv");
    Views views(8, 12, 6);
    WriteRun run;
    ASSERT_TRUE(run.Write(path, views.pointers));
    const std::vector<std::uint8_t> good = ReadFileBytes(path);
    ASSERT_EQ(good.size(), 14u + 4u * 192u);

    struct Case {
        const char* name;
        // Changes a copy of the good file in place. Its offsets follow the layout: count at 0,
        // view width at 2, blob size at 6, texture width at 10, and blob k at 14 + 192k.
        std::function<void(std::vector<std::uint8_t>&)> damage;
        bool ok;
    };
    const Case cases[] = {
        {"as written", [](auto&) {}, true},
        {"cut short", [](auto& b) { b.pop_back(); }, false},
        {"one byte more", [](auto& b) { b.push_back(0); }, false},
        {"header only", [](auto& b) { b.resize(14); }, false},
        {"shorter than the header", [](auto& b) { b.resize(13); }, false},
        {"empty", [](auto& b) { b.clear(); }, false},
        {"viewCount one less", [](auto& b) { b[0] = 3; }, false},
        {"viewCount one more", [](auto& b) { b[0] = 5; }, false},
        {"blobSize off by 8", [](auto& b) { b[6] = 200; }, false},
        {"blobSize and length agree but not the texture size",
         [](auto& b) {
             b[6] = 193;
             // Four blobs of 193 bytes need four bytes more, so the length is right again (786)
             // and only the comparison with the 16 x 8 texture can catch it.
             b.insert(b.end(), 4, 0);
         },
         false},
        {"huge viewCount and blobSize", [](auto& b) { b[0] = b[1] = b[6] = b[7] = b[8] = b[9] = 0xFF; }, false},
        {"textureWidth changed", [](auto& b) { b[10] = 8; }, false},
        {"DDS magic of blob 2 wrong", [](auto& b) { b[14 + 2 * 192] = 'X'; }, false},
        {"DDS width of blob 3 wrong", [](auto& b) { b[14 + 3 * 192 + 16] = 20; }, false},
        {"DDS reserved byte of blob 0 set", [](auto& b) { b[14 + 40] = 1; }, false},
        {"DXT1 block bytes changed", [](auto& b) { b[14 + 128] ^= 0xFF; }, true},
        {"viewWidth changed", [](auto& b) { b[2] = 99; }, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        c.damage(bytes);
        // The same bytes are checked from memory and from disk, and the two must agree in the
        // verdict and in the wording of the problem.
        const PreviewFileCheck inMemory = CheckPreviewBytes(bytes.data(), bytes.size());
        EXPECT_EQ(inMemory.ok, c.ok) << c.name << ": " << inMemory.problem;
        EXPECT_EQ(inMemory.problem.empty(), c.ok) << c.name;
        WriteFileBytes(path, bytes);
        const PreviewFileCheck onDisk = CheckPreviewFile(path);
        EXPECT_EQ(onDisk.ok, c.ok) << c.name;
        EXPECT_EQ(onDisk.problem, inMemory.problem) << c.name;
    }
    EXPECT_FALSE(CheckPreviewFile(dir.File("none.trv")).ok);
    EXPECT_FALSE(CheckPreviewFile(dir.Folder()).ok);
}

TEST(PreviewFile, ReadHeaderNeedsFourteenBytes)
{
    // The same values as the first row of the size table, low byte first: 0x80, 0xEF, 0x01, 0x00
    // is 0x0001EF80 = 126848. The blob size starts at offset 6, which is not a multiple of 4.
    const std::uint8_t bytes[14] = {0x80, 0x02, 0x40, 0x06, 0x14, 0x03, 0x80, 0xEF, 0x01, 0x00, 0xD0, 0x02, 0x60, 0x01};
    PreviewFileHeader h;
    // The buffer holds all 14 bytes, but the reader must go by the length it is given.
    EXPECT_FALSE(ReadPreviewFileHeader(bytes, 13, h));
    ASSERT_TRUE(ReadPreviewFileHeader(bytes, 14, h));
    EXPECT_EQ(h.viewCount, 640);
    EXPECT_EQ(h.viewWidth, 1600);
    EXPECT_EQ(h.viewHeight, 788);
    EXPECT_EQ(h.blobSize, 126848u);
    EXPECT_EQ(h.textureWidth, 720);
    EXPECT_EQ(h.textureHeight, 352);
}

}  // namespace
