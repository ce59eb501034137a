#include "previewfile/PreviewHeader.h"

#include "platform/LittleEndian.h"
#include "platform/Rounding.h"

namespace {

using littleendian::Get16;
using littleendian::Get32;

// Snaps a side to a multiple of 8 (halves up); 3 -> 0, 4 -> 8.
std::uint16_t SnapToEight(std::int32_t side) { return static_cast<std::uint16_t>(8 * RoundHalfUp(side / 8.0)); }

}  // namespace

TextureSize ComputeTextureSize(std::uint32_t viewWidth, std::uint32_t viewHeight)
{
    const double w = viewWidth;
    const double h = viewHeight;
    // Fit the longer side to 720. A zero side makes the quotient infinite and
    // the other fitted side 0; that is written out rather than divided.
    std::int32_t tw0 = 0;
    std::int32_t th0 = 0;
    if (w > h && w > kMaxTextureSide) {
        tw0 = kMaxTextureSide;
        th0 = viewHeight == 0 ? 0 : RoundHalfUp(kMaxTextureSide / (w / h));
    } else if (w <= h && h > kMaxTextureSide) {
        th0 = kMaxTextureSide;
        tw0 = viewWidth == 0 ? 0 : RoundHalfUp(kMaxTextureSide / (h / w));
    } else {
        tw0 = static_cast<std::int32_t>(viewWidth);  // both sides are at most 720 here
        th0 = static_cast<std::int32_t>(viewHeight);
    }
    TextureSize size;
    size.width = SnapToEight(tw0);
    size.height = SnapToEight(th0);
    size.blobSize = static_cast<std::uint32_t>(size.width) * size.height / 2 + 128;
    return size;
}

bool ReadPreviewFileHeader(const std::uint8_t* data, std::size_t size, PreviewFileHeader& header)
{
    if (data == nullptr || size < kPreviewFileHeaderSize)
        return false;
    header.viewCount = Get16(data + 0);
    header.viewWidth = Get16(data + 2);
    header.viewHeight = Get16(data + 4);
    header.blobSize = Get32(data + 6);
    header.textureWidth = Get16(data + 10);
    header.textureHeight = Get16(data + 12);
    return true;
}
