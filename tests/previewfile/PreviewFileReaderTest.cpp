// The preview file reader: what it says of files that cannot be shown, and
// that it hands out exactly the bytes of each view.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "previewfile/PreviewFileReader.h"
#include "tests/previewfile/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Returns the path so that a case can write its file and hand it to the reader in one expression;
// a second call with the same name replaces the bytes.
std::string Write(const testsupport::TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = dir.File(name);
    testsupport::WriteFileBytes(path, bytes);
    return path;
}

// A preview of 2 views of 12 x 6 (textures of 16 x 8, blobs of 192 bytes).
std::vector<std::uint8_t> SmallPreview(const testsupport::TempDir& dir)
{
    // Five views give two stored ones, since the last view of an odd count is left out. The file
    // therefore has 14 + 2 x 192 = 398 bytes, which the sizes in the tests below rest on.
    const std::string path = dir.File("made.trv");
    previewtest::Views views(5, 12, 6);
    previewtest::WriteRun run;
    EXPECT_TRUE(run.Write(path, views.pointers));
    return testsupport::ReadFileBytes(path);
}

TEST(PreviewFileReader, FilesThatCannotBeShownSayWhy)
{
    testsupport::TempDir dir;
    const std::vector<std::uint8_t> whole = SmallPreview(dir);
    std::vector<std::uint8_t> cut = whole;
    cut.pop_back();
    // Opening a pipe that has no writer blocks a plain read-only open, so the reader has to find
    // out what kind of file it has without waiting on it.
    const std::string fifo = dir.File("pipe.trv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        const char* what;
        // A function rather than a string, so that a file is written when its case runs. The
        // lambdas capture the folder and the byte vectors by reference, and these outlive the
        // table.
        std::function<std::string()> make;  // the path to read
        PreviewReadErrc error;
        std::string message;
    } cases[] = {
        {"whole", [&] { return Write(dir, "whole.trv", whole); }, PreviewReadErrc::None, ""},
        {"missing", [&] { return dir.File("none.trv"); }, PreviewReadErrc::NotFound, "The file was not found."},
        {"folder", [&] { return dir.Folder(); }, PreviewReadErrc::Folder, "This is a folder, not a preview file."},
        {"pipe", [&] { return fifo; }, PreviewReadErrc::NotRegular, "This is not a regular file."},
        {"empty", [&] { return Write(dir, "empty.trv", {}); }, PreviewReadErrc::NotPreview,
         "This is not a preview file: the file is shorter than the 14-byte preview file header."},
        {"cut short", [&] { return Write(dir, "cut.trv", cut); }, PreviewReadErrc::Damaged,
         "This is not a preview file, or it was cut short: the file has 397 bytes, but its header describes "
         "14 + 2 x 192 = 398 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The constructor does the whole check; the outcome is kept in Status() and does not
        // change with the calls that follow.
        PreviewFileReader reader(c.make());
        EXPECT_EQ(static_cast<bool>(reader.Status()), c.error == PreviewReadErrc::None);
        EXPECT_EQ(reader.Status().Code(), c.error);
        EXPECT_EQ(Describe(reader.Status(), reader), c.message);
        if (c.error == PreviewReadErrc::None)
            continue;
        // Nothing is handed out of a file that failed its check.
        std::vector<std::uint8_t> blob;
        EXPECT_EQ(reader.ViewCount(), 0u);
        // View 0 is asked for because a good file of this size has it: the answer must be the
        // error of the check, not NoSuchView.
        EXPECT_EQ(reader.ReadView(0, blob).Code(), c.error);
        // These limits would pass for a good file (0 means memory unknown), so the code can come
        // only from the failed check.
        EXPECT_EQ(reader.CheckLimits(0, 8192).Code(), c.error);
        EXPECT_TRUE(blob.empty());
    }
}

TEST(PreviewFileReader, ViewsAreTheFileBytesFromDiskOrMemory)
{
    testsupport::TempDir dir;
    const std::vector<std::uint8_t> bytes = SmallPreview(dir);
    // Both ways of opening get the same bytes, so one loop can hold them to the same answers. The
    // vector outlives both readers.
    PreviewFileReader onDisk(Write(dir, "p.trv", bytes));
    PreviewFileReader inMemory(bytes.data(), bytes.size());
    for (PreviewFileReader* reader : {&onDisk, &inMemory}) {
        ASSERT_TRUE(reader->Status()) << Describe(reader->Status(), *reader);
        ASSERT_EQ(reader->ViewCount(), 2u);
        EXPECT_EQ(reader->Header().blobSize, 192u);
        std::vector<std::uint8_t> blob;
        for (std::uint32_t k = 0; k < 2; ++k) {
            ASSERT_TRUE(reader->ReadView(k, blob));
            // View k starts after the 14-byte header and k blobs: view 1 is bytes 206 to 397,
            // which ends exactly at the end of the file.
            EXPECT_EQ(blob, std::vector<std::uint8_t>(bytes.begin() + 14 + 192 * k, bytes.begin() + 14 + 192 * (k + 1)));
        }
        // With two views, index 2 is the first one past the end. It is an error of this call
        // alone, as the reader itself stays good.
        const PreviewReadStatus past = reader->ReadView(2, blob);
        EXPECT_EQ(past.Code(), PreviewReadErrc::NoSuchView);
        EXPECT_EQ(Describe(past, *reader), "The file has no view 2.");
    }
    // The length of 100 is more than a header needs, so it is the null pointer that has to be
    // caught before any byte is read.
    const PreviewFileReader nothing(nullptr, 100);
    EXPECT_EQ(nothing.Status().Code(), PreviewReadErrc::NotPreview);
}

TEST(PreviewFileReader, AFileThatCannotBeOpenedSaysWhy)
{
    // Root opens any file, so the system's reason is given directly.
    EXPECT_EQ(Describe(PreviewReadStatus(PreviewReadErrc::CannotOpen, EACCES)),
              "The file cannot be opened: Permission denied.");
}

TEST(PreviewFileReader, LimitsAndAFileThatShrinksWhileItIsRead)
{
    testsupport::TempDir dir;
    const std::string path = Write(dir, "p.trv", SmallPreview(dir));
    PreviewFileReader reader(path);
    ASSERT_TRUE(reader.Status());

    const struct {
        std::uint64_t available;
        // The largest side is inclusive: a texture 16 wide passes with 16 and fails with 15.
        std::uint32_t maxSide;
        std::string message;  // empty: within the limits
    } limits[] = {
        {0, 8192, ""},  // memory unknown
        {768, 16, ""},  // 384 bytes of textures in half of 768
        {767, 16, "Its 2 textures need 1 MB of memory, more than half of the 1 MB available."},
        {0, 15, "Its textures of 16 x 8 pixels exceed the largest side of 15 pixels that the graphics device can take."},
    };
    for (const auto& l : limits) {
        // The limits are arguments, so one reader can be asked again and a refusal does not spoil
        // it for the next case or for the reads below.
        const PreviewReadStatus status = reader.CheckLimits(l.available, l.maxSide);
        EXPECT_EQ(static_cast<bool>(status), l.message.empty()) << l.available << " " << l.maxSide;
        EXPECT_EQ(status.Code(), l.message.empty() ? PreviewReadErrc::None : PreviewReadErrc::TooLarge);
        EXPECT_EQ(Describe(status, reader), l.message);
    }

    // The reader goes on with the file it checked: cut after the check,
    // the second view is missing.
    ASSERT_EQ(::truncate(path.c_str(), 14 + 192 + 100), 0);
    // The file now has 306 bytes. View 0 ends at byte 206 and is still whole, while view 1 has 100
    // of its 192 bytes left.
    std::vector<std::uint8_t> blob;
    EXPECT_TRUE(reader.ReadView(0, blob));
    // The header read earlier still promises two views, so the index is accepted and the failure
    // shows up as a short read, not as NoSuchView.
    const PreviewReadStatus second = reader.ReadView(1, blob);
    EXPECT_EQ(second.Code(), PreviewReadErrc::CutShort);
    EXPECT_EQ(Describe(second, reader), "The file was cut short while it was read.");
}

}  // namespace
