// Hostile preview headers: files that are whole and consistent, yet could not
// have been made by a creation run or cannot be opened by the viewer.
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/LittleEndian.h"
#include "previewfile/PreviewLimits.h"
#include "tests/support/TestSupport.h"
#include "texture/TextureBlob.h"

namespace {

// 64-bit, because sizes such as 64 x kGb do not fit in 32 bits.
constexpr std::uint64_t kMb = 1024 * 1024;
constexpr std::uint64_t kGb = 1024 * kMb;

// Derives the blob size from the texture size, so a header made here agrees with itself whatever
// sizes are given; what is left to judge is the limits. The view size comes before the texture
// size in the arguments.
PreviewFileHeader Header(std::uint16_t n, std::uint16_t vw, std::uint16_t vh, std::uint16_t tw, std::uint16_t th)
{
    PreviewFileHeader h;
    h.viewCount = n;
    h.viewWidth = vw;
    h.viewHeight = vh;
    h.textureWidth = tw;
    h.textureHeight = th;
    h.blobSize = static_cast<std::uint32_t>(TextureBlobSize(tw, th));
    return h;
}

// Stands for the result of a file check that succeeded. No file is needed, so sizes of many
// gigabytes can be judged at no cost.
PreviewFileCheck Consistent(const PreviewFileHeader& h)
{
    PreviewFileCheck check;
    check.ok = true;
    check.headerRead = true;
    check.header = h;
    return check;
}

TEST(PreviewLimits, InfoVerdictOnConsistentFiles)
{
    struct Case {
        const char* what;
        PreviewFileHeader header;
        std::uint64_t available;
        // The first character also tells the verdict: a comma begins a refusal, a semicolon a
        // remark on a file that is accepted.
        const char* expected;  // the verdict after "whole and consistent"; "" or ";..." when accepted
    };
    // Sizes in the messages are rounded up: 640 x 126848 bytes is 77.4 MB and reads as 78, over
    // half of 100. The sparse giant breaks both the memory limit and the size rule, and the text
    // names the rule. Textures of 0 x 0 do follow the rule for views of 3 x 3, yet are refused.
    const Case cases[] = {
        {"a run's file", Header(640, 1600, 788, 720, 352), 16 * kGb, ""},
        {"small views", Header(2, 12, 6, 16, 8), 16 * kGb, ""},
        {"memory unknown", Header(640, 1600, 788, 720, 352), 0, ""},
        {"beyond memory", Header(640, 1600, 788, 720, 352), 100 * kMb,
         ", but Marnox cannot make or open it: its 640 textures need 78 MB of memory, more than half of the 100 MB available"},
        {"sparse giant", Header(2000, 8192, 8192, 8192, 8192), 64 * kGb,
         ", but Marnox cannot make or open it: textures of 8192 x 8192 do not follow the size rule for views of "
         "8192 x 8192, which gives 720 x 720"},
        {"size rule", Header(93, 1600, 788, 504, 248), 16 * kGb,
         "; Marnox opens it, though it would not make it so: textures of 504 x 248 do not follow the size rule for "
         "views of 1600 x 788, which gives 720 x 352"},
        {"view width 0", Header(2, 0, 6, 16, 8), 16 * kGb,
         ", but Marnox cannot make or open it: the view size 0 x 6 is empty"},
        {"view height 0", Header(2, 12, 0, 16, 8), 16 * kGb,
         ", but Marnox cannot make or open it: the view size 12 x 0 is empty"},
        {"no views", Header(0, 12, 6, 16, 8), 16 * kGb,
         ", but Marnox cannot make or open it: it holds no views, although its header describes views of 12 x 6"},
        {"texture side 0", Header(2, 3, 3, 0, 0), 16 * kGb,
         ", but Marnox cannot make or open it: a texture side of 0 x 0 is 0 or over 8192"},
        {"texture side over 8192", Header(2, 9000, 8, 8200, 8), 16 * kGb,
         ", but Marnox cannot make or open it: a texture side of 8200 x 8 is 0 or over 8192"},
    };
    for (const Case& c : cases) {
        // Memory is passed in, so the verdicts do not depend on the machine that runs the test.
        const PreviewVerdict verdict = JudgePreviewFile(Consistent(c.header), c.available);
        // An empty string has its ending zero at index 0, so it counts as accepted without a case
        // of its own.
        EXPECT_EQ(verdict.ok, c.expected[0] != ',') << c.what;
        EXPECT_EQ(verdict.text, std::string("whole and consistent") + c.expected) << c.what;
    }

    // A failed check keeps its own words: the verdict is the problem as it stands, without "whole
    // and consistent" before it.
    PreviewFileCheck damaged;
    damaged.problem = "the file is shorter than the 14-byte preview file header";
    const PreviewVerdict verdict = JudgePreviewFile(damaged, 16 * kGb);
    EXPECT_FALSE(verdict.ok);
    EXPECT_EQ(verdict.text, damaged.problem);
}

TEST(PreviewLimits, ViewerRefusesWhatTheMachineCannotHold)
{
    struct Case {
        const char* what;
        PreviewFileHeader header;
        std::uint64_t available;
        std::uint32_t maxSide;
        const char* expected;
    };
    // Half of memory is still allowed: one blob of 160 bytes fits in 320 but not in 319, though
    // both sizes read as 1 MB. The giant needs 2000 x 33554560 bytes, just over 64000 MB, so
    // 64001. With memory unknown it passes, as a side of 8192 equals the device's limit.
    const Case cases[] = {
        {"fits", Header(640, 1600, 788, 720, 352), 1 * kGb, 8192, ""},
        // Any size is taken when the device and the memory allow it.
        {"size rule not followed", Header(93, 1600, 788, 504, 248), 1 * kGb, 8192, ""},
        {"exactly half of memory", Header(1, 8, 8, 8, 8), 2 * 160, 8192, ""},
        {"over half of memory", Header(1, 8, 8, 8, 8), 2 * 160 - 1, 8192,
         "its 1 textures need 1 MB of memory, more than half of the 1 MB available"},
        {"memory unknown", Header(2000, 8192, 8192, 8192, 8192), 0, 8192, ""},
        {"sparse giant", Header(2000, 8192, 8192, 8192, 8192), 8 * kGb, 8192,
         "its 2000 textures need 64001 MB of memory, more than half of the 8192 MB available"},
        {"device side", Header(2, 4096, 8, 4096, 8), 8 * kGb, 2048,
         "its textures of 4096 x 8 pixels exceed the largest side of 2048 pixels that the graphics device can take"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewOpenProblem(c.header, c.available, c.maxSide), c.expected) << c.what;
    // The one check here that asks the real machine; 0 would mean unknown and switch the memory
    // limit off.
    EXPECT_GT(AvailableMemoryBytes(), 0u);
}

// A sparse file of 2000 views of 8192 x 8192: a few kilobytes on disk, 64 GB
// of textures. --info reads it as consistent and refuses it with status 1.
TEST(PreviewLimits, InfoCommandRefusesASparseGiant)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("giant.trv");
    const PreviewFileHeader h = Header(2000, 8192, 8192, 8192, 8192);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Laid out by hand, since the file is not made by a run. The blob size at offset 6 takes four
    // bytes, so the texture width follows at 10.
    std::uint8_t head[kPreviewFileHeaderSize];
    littleendian::Put16(head + 0, h.viewCount);
    littleendian::Put16(head + 2, h.viewWidth);
    littleendian::Put16(head + 4, h.viewHeight);
    littleendian::Put32(head + 6, h.blobSize);
    littleendian::Put16(head + 10, h.textureWidth);
    littleendian::Put16(head + 12, h.textureHeight);
    ASSERT_EQ(::pwrite(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
    TextureHeaderTemplate blobHeader;
    // The blobs share one texture size, so a single stamped header serves for all 2000.
    blobHeader.Stamp(h.textureWidth, h.textureHeight);
    // A 64-bit counter keeps the offset in 64 bits; the last blob starts near byte 67 billion.
    // Only the blob headers are written, and the gaps between them stay holes that read as zeros.
    for (std::uint64_t k = 0; k < h.viewCount; ++k)
        ASSERT_EQ(::pwrite(fd, blobHeader.bytes.data(), kTextureHeaderSize,
                           static_cast<off_t>(kPreviewFileHeaderSize + k * h.blobSize)),
                  static_cast<ssize_t>(kTextureHeaderSize));
    // The last write ends after a blob header, so the file is stretched to the length its header
    // describes. Without this the check would find it cut short.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kPreviewFileHeaderSize + std::uint64_t{h.viewCount} * h.blobSize)),
              0);
    ::close(fd);
    // Shows that the file passes the plain check, so the refusal below comes from the limits.
    ASSERT_TRUE(CheckPreviewFile(path).ok);

    const std::string command = std::string(MARNOX_CREATE_PATH) + " --info '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 256> buffer{};
    std::size_t n = 0;
    // Reads to the end before pclose, so the command cannot be held up by a full pipe and its
    // whole output is there to compare.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    const int raw = pclose(pipe);
    // The exit status has a meaning only if the command ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    // The header fields are printed even when the verdict is a refusal.
    EXPECT_NE(output.find("viewCount: 2000\n"), std::string::npos) << output;
    EXPECT_NE(output.find("whole and consistent, but Marnox cannot make or open it: textures of 8192 x 8192 do not "
                          "follow the size rule"),
              std::string::npos)
        << output;
}

}  // namespace
