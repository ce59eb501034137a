// BMP: uncompressed 1, 4, 8 (palettised), 16, 24 and 32 bits per pixel,
// BI_RGB and BI_BITFIELDS, bottom-up and top-down. Run-length coded files are
// refused. Every read is checked against the buffer first.
#include "platform/Image.h"
#include "platform/LittleEndian.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

using littleendian::Get16;
using littleendian::Get32;
void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x) { littleendian::Put16(v.data() + at, x); }
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) { littleendian::Put32(v.data() + at, x); }

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

// A channel described by a bit mask, scaled to 8 bits.
struct MaskChannel {
    // `shift` and `bits` say where the channel sits after a right shift; `bits` stays 0 when the
    // mask is empty and is at most 8 otherwise.
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit MaskChannel(std::uint32_t m) : mask(m)
    {
        if (m != 0) {
            shift = std::countr_zero(m);
            bits = std::popcount(m >> shift);
            // A 10-bit mask 0x3FF00000 gives shift 20 and bits 10; dropping the two lowest bits
            // makes that shift 22 and bits 8, so Get still works on a value of at most 255.
            if (bits > 8) {  // keep the top 8 bits of wide channels
                shift += bits - 8;
                bits = 8;
            }
        }
    }
    std::uint8_t Get(std::uint32_t px) const
    {
        // An empty mask means the channel is absent and reads as 0; without this return the
        // division below would be by zero.
        if (bits == 0)
            return 0;
        const std::uint32_t v = (px >> shift) & ((1u << bits) - 1);
        // Stretches the channel's own range to 0..255, rounding down: with 5 bits, 31 becomes 255
        // and 16 becomes 16 * 255 / 31 = 131.
        return static_cast<std::uint8_t>(v * 255 / ((1u << bits) - 1));
    }
};

}  // namespace

namespace imagecodec {

// Settles the header, masks, size and palette in file order, and calls Create only once the pixel
// data is known to fit the buffer. A failure before that leaves `out` untouched.
ImageStatus DecodeBmp(const std::uint8_t* data, std::size_t size, Image& out)
{
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        return ImageErrc::Corrupt;
    // The 14-byte file header and the smallest info header, 12 bytes, must be there before the
    // offset and header size are read.
    if (size < 14 + 12)
        return ImageErrc::Truncated;
    const std::uint64_t pixelOffset = Get32(data + 10);
    const std::uint32_t headerSize = Get32(data + 14);
    if (headerSize < 12)
        return ImageErrc::Corrupt;
    // With the whole declared header inside the buffer, the fixed offsets read from `h` need no
    // checks of their own. The sum is 64-bit, so a huge header size cannot wrap around.
    if (14 + std::uint64_t{headerSize} > size)
        return ImageErrc::Truncated;

    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = kBiRgb, colorsUsed = 0;
    std::size_t paletteEntrySize = 4;
    std::uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    // Where the palette starts; it moves on by 12 when three bit masks stand between header and
    // palette.
    std::uint64_t afterHeader = 14 + std::uint64_t{headerSize};

    const std::uint8_t* h = data + 14;
    if (headerSize == 12) {  // OS/2 core header
        width = Get16(h + 4);
        height = Get16(h + 6);
        bpp = Get16(h + 10);
        paletteEntrySize = 3;
    } else {
        if (headerSize < 40)
            return Unread(UnreadKind::BmpOldHeader);
        width = static_cast<std::int32_t>(Get32(h + 4));
        height = static_cast<std::int32_t>(Get32(h + 8));
        bpp = Get16(h + 14);
        compression = Get32(h + 16);
        colorsUsed = Get32(h + 32);
        if (compression == kBiBitfields) {
            // Headers of 52 bytes or more contain the masks at offset 40; shorter ones are
            // followed by them, outside the range checked so far.
            if (headerSize >= 52) {
                masks[0] = Get32(h + 40);
                masks[1] = Get32(h + 44);
                masks[2] = Get32(h + 48);
            } else {
                if (afterHeader + 12 > size)
                    return ImageErrc::Truncated;
                masks[0] = Get32(data + afterHeader);
                masks[1] = Get32(data + afterHeader + 4);
                masks[2] = Get32(data + afterHeader + 8);
                afterHeader += 12;
            }
        }
    }
    if (compression == kBiRle8 || compression == kBiRle4)
        return Unread(UnreadKind::BmpRunLength);
    if (compression != kBiRgb && !(compression == kBiBitfields && (bpp == 16 || bpp == 32)))
        return Unread(UnreadKind::BmpCompressed);
    // Plain 16-bit pixels are 5-5-5 with the top bit unused. Plain 32-bit pixels keep the 8-bit
    // masks set at the start.
    if (compression == kBiRgb && bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    // A negative height marks rows stored top first. The sides are held in 64 bits, so negating
    // even the lowest 32-bit value cannot overflow.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width <= 0 || height <= 0)
        return ImageErrc::Corrupt;
    // Must come before the stride and size sums and before Create, which all rely on bounded
    // sides.
    if (!ImageSizeAcceptable(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return ImageErrc::TooLarge;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Unread(UnreadKind::BmpBitsPerPixel);

    // Palette.
    std::array<RgbColor, 256> palette{};
    std::uint32_t paletteCount = 0;
    if (bpp <= 8) {
        // Zero colours used means the full table for the depth, such as 16 entries at 4 bits. The
        // cap of 256 keeps the loop inside `palette`.
        paletteCount = colorsUsed == 0 ? (1u << bpp) : colorsUsed;
        if (paletteCount > 256)
            paletteCount = 256;
        const std::uint64_t paletteEnd = afterHeader + std::uint64_t{paletteCount} * paletteEntrySize;
        if (paletteEnd > size)
            return ImageErrc::Truncated;
        for (std::uint32_t i = 0; i < paletteCount; ++i) {
            const std::uint8_t* e = data + afterHeader + i * paletteEntrySize;
            // Entries are stored blue, green, red; a fourth byte, when the entry has one, is
            // skipped.
            palette[i] = {e[2], e[1], e[0], 0};
        }
    }

    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes for 15 of data.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bpp + 31) / 32) * 4;
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t rows = static_cast<std::uint64_t>(height);
    // This one check covers every pixel read in the loops below. The offset is compared first so
    // that the subtraction cannot wrap around.
    if (pixelOffset > size || stride * rows > size - pixelOffset)
        return ImageErrc::Truncated;
    if (const ImageStatus made = out.Create(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(rows)); !made)
        return made;

    const MaskChannel mr(masks[0]), mg(masks[1]), mb(masks[2]);
    for (std::uint64_t fileRow = 0; fileRow < rows; ++fileRow) {
        const std::uint8_t* src = data + pixelOffset + fileRow * stride;
        // Image counts rows from the bottom, as a bottom-up file does; in a top-down file, row 0
        // goes to rows - 1.
        const auto y = static_cast<std::uint32_t>(topDown ? rows - 1 - fileRow : fileRow);
        std::uint8_t* dst = out.Row(y);
        for (std::uint64_t x = 0; x < w; ++x, dst += 3) {
            switch (bpp) {
            case 24:
                dst[0] = src[x * 3 + 2];
                dst[1] = src[x * 3 + 1];
                dst[2] = src[x * 3];
                break;
            case 32:
            case 16: {
                const std::uint32_t px = bpp == 32 ? Get32(src + x * 4) : Get16(src + x * 2);
                dst[0] = mr.Get(px);
                dst[1] = mg.Get(px);
                dst[2] = mb.Get(px);
                break;
            }
            default: {
                const std::uint64_t bit = x * bpp;
                const std::uint32_t byte = src[bit / 8];
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8
                // and is shifted by 4 (high half of byte 1), while x = 3 starts at bit 12 and is
                // shifted by 0 (low half).
                const std::uint32_t index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A pixel may name an entry beyond a short palette; it becomes black.
                const RgbColor c = index < paletteCount ? palette[index] : RgbColor{};
                dst[0] = c.red;
                dst[1] = c.green;
                dst[2] = c.blue;
            }
            }
        }
    }
    return {};
}

// Writes a 54-byte header and 24-bit rows. Image already keeps its rows bottom first, so they go
// out in order with only red and blue swapped. Returns false when the total does not fit the
// 32-bit size field.
bool EncodeBmp(const Image& img, std::vector<std::uint8_t>& out)
{
    const std::uint64_t w = img.Width(), h = img.Height();
    const std::uint64_t stride = (w * 3 + 3) / 4 * 4;
    const std::uint64_t total = 54 + stride * h;
    if (total > 0xFFFFFFFFu)
        return false;
    // The zeros matter: the fields not set below, compression (BI_RGB) among them, and the padding
    // at the end of each row are never written again.
    out.assign(static_cast<std::size_t>(total), 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<std::uint32_t>(total));
    Put32(out, 10, 54);
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<std::uint32_t>(w));
    // A positive height declares the rows bottom-up, matching the order of the loop below.
    Put32(out, 22, static_cast<std::uint32_t>(h));
    Put16(out, 26, 1);
    Put16(out, 28, 24);
    Put32(out, 34, static_cast<std::uint32_t>(stride * h));
    Put32(out, 38, 3780);  // 96 dpi
    Put32(out, 42, 3780);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = img.Row(y);
        std::uint8_t* dst = out.data() + 54 + y * stride;
        for (std::uint64_t x = 0; x < w; ++x) {
            dst[x * 3] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3];
        }
    }
    return true;
}

}  // namespace imagecodec
