/*
 * Builds texture blobs and whole preview files in memory for the viewer tests, so that they need
 * no files on disk. Each blob starts as the shared header with its size filled in, and the makers
 * then fill the 8-byte DXT1 blocks behind it; a preview is a short header followed by such blobs.
 */
#include "tests/viewer/ViewerTestSupport.h"

#include <cstring>

#include "previewfile/PreviewFile.h"
#include "texture/TextureBlob.h"

namespace viewertest {
namespace {

std::vector<std::uint8_t> Header(std::uint16_t w, std::uint16_t h)
{
    TextureHeaderTemplate header;
    std::vector<std::uint8_t> blob(TextureBlobSize(w, h), 0);
    // The template must go in before the size, or it would overwrite it. Height comes before
    // width, each low byte first.
    std::memcpy(blob.data(), header.bytes.data(), kTextureHeaderSize);
    blob[12] = static_cast<std::uint8_t>(h);
    blob[13] = static_cast<std::uint8_t>(h >> 8);
    blob[16] = static_cast<std::uint8_t>(w);
    blob[17] = static_cast<std::uint8_t>(w >> 8);
    return blob;
}

}  // namespace

std::vector<std::uint8_t> MakeBlob(std::uint16_t w, std::uint16_t h, std::uint8_t seed)
{
    std::vector<std::uint8_t> blob = Header(w, h);
    for (std::size_t at = kTextureHeaderSize; at + 8 <= blob.size(); at += 8) {
        // The first colour is always the larger as a 16-bit number, which selects DXT1's
        // four-colour mode without transparency. Seed 2 gives 0x0203 and 0x0002.
        const std::uint8_t block[8] = {static_cast<std::uint8_t>(seed + 1), seed, seed, 0, seed, seed, seed, seed};
        std::memcpy(&blob[at], block, 8);
    }
    return blob;
}

std::vector<std::uint8_t> MakeFlatBlob(std::uint16_t w, std::uint16_t h, std::uint16_t rgb565)
{
    std::vector<std::uint8_t> blob = Header(w, h);
    for (std::size_t at = kTextureHeaderSize; at + 8 <= blob.size(); at += 8) {
        // Both end colours the same, every index 0.
        const std::uint8_t block[8] = {static_cast<std::uint8_t>(rgb565), static_cast<std::uint8_t>(rgb565 >> 8),
                                       static_cast<std::uint8_t>(rgb565), static_cast<std::uint8_t>(rgb565 >> 8),
                                       0, 0, 0, 0};
        std::memcpy(&blob[at], block, 8);
    }
    return blob;
}

std::vector<std::uint8_t> MakePreviewBytes(std::uint16_t viewCount, std::uint16_t viewWidth, std::uint16_t viewHeight,
                                           std::uint16_t tw, std::uint16_t th)
{
    const std::uint32_t blobSize = static_cast<std::uint32_t>(TextureBlobSize(tw, th));
    std::vector<std::uint8_t> bytes;
    auto put16 = [&](std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(viewCount);
    put16(viewWidth);
    put16(viewHeight);
    // The 32-bit blob size goes in as two halves, low half first, which keeps it little-endian.
    put16(static_cast<std::uint16_t>(blobSize));
    put16(static_cast<std::uint16_t>(blobSize >> 16));
    put16(tw);
    put16(th);
    for (std::uint16_t k = 0; k < viewCount; ++k) {
        // The seed is the view number's low byte, so view 256 has the same blob as view 0.
        const std::vector<std::uint8_t> blob = MakeBlob(tw, th, static_cast<std::uint8_t>(k));
        bytes.insert(bytes.end(), blob.begin(), blob.end());
    }
    return bytes;
}

}  // namespace viewertest
