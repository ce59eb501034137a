#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "previewfile/PreviewFile.h"
#include "previewfile/PreviewFileWriter.h"
#include "tests/support/StatusPrinter.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

// Blobs written at their places, in any order, make the file the same
// bytes as written one after the other; the file is not given the target's
// name while any blob is missing, even when another was written twice.
TEST(PreviewFileWriter, BlobsAtTheirPlaces)
{
    TempDir dir;
    constexpr std::uint16_t kBlobs = 3;
    const std::uint32_t size = ComputeTextureSize(8, 8).blobSize;
    std::vector<std::vector<std::uint8_t>> blobs(kBlobs, std::vector<std::uint8_t>(size));
    for (std::size_t k = 0; k < kBlobs; ++k)
        for (std::size_t i = 0; i < size; ++i)
            blobs[k][i] = static_cast<std::uint8_t>(k * 31 + i * 7 + 1);

    const std::string inOrder = dir.File("in-order.trv");
    {
        PreviewFileWriter writer;
        ASSERT_TRUE(writer.Open(inOrder, ReplaceAllowed()));
        ASSERT_TRUE(writer.WriteHeader(kBlobs, 8, 8));
        for (const std::vector<std::uint8_t>& blob : blobs)
            ASSERT_TRUE(writer.WriteBlob(blob.data(), blob.size()));
        ASSERT_TRUE(writer.Commit());
    }

    const std::string placed = dir.File("placed.trv");
    PreviewFileWriter writer;
    ASSERT_TRUE(writer.Open(placed, ReplaceAllowed()));
    writer.PlaceBlobs(kBlobs, size);
    for (const std::uint32_t k : {2u, 2u, 0u})
        ASSERT_TRUE(writer.WriteBlobAt(k, blobs[k].data()));
    ASSERT_TRUE(writer.WriteHeader(kBlobs, 8, 8));
    EXPECT_EQ(writer.Commit().Code(), PreviewWriteErrc::Write);
    EXPECT_FALSE(fs::exists(placed));
    EXPECT_EQ(writer.WriteBlobAt(kBlobs, blobs[0].data()).Code(), PreviewWriteErrc::Write);

    ASSERT_TRUE(writer.WriteBlobAt(1, blobs[1].data()));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFileBytes(placed), ReadFileBytes(inOrder));
}

