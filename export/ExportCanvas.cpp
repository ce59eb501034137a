/*
 * Draws text through FreeType into a canvas and packs a finished canvas into PNG bytes.
 * Writer::Open has to succeed before text is measured or drawn, because Draw uses the face without
 * testing it. Measuring is a Draw with no canvas, so measured and drawn widths come from the same
 * loop. Fitted relies on that to shorten a text until it fits.
 */
#include "export/ExportCanvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/Image.h"

namespace exportsupport {

namespace {

// Liberation Sans (Debian's fonts-liberation); the first one found.
constexpr const char* kFontPaths[] = {
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
};

// A byte of a name that is not UTF-8 shows as the file manager shows it.
constexpr char32_t kReplacement = 0xFFFD;

// The next code point of UTF-8 text; a byte that starts no valid sequence
// stands for the replacement character.
char32_t NextCodePoint(const std::string& text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // Counts the continuation bytes the lead byte announces. For C3 A9 that is 1: the mask 1F
    // leaves 3, and shifting in 29 gives E9. Each path moves i on by at least one byte, so the
    // callers' loops end.
    int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0xF8)
        extra = 0;
    if (extra == 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return lead < 0x80 ? lead : kReplacement;
    }
    char32_t code = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return code;
}

}  // namespace

ExportStatus CanvasPng(const Canvas& canvas, std::vector<std::uint8_t>& png)
{
    Image image;
    if (!image.AdoptTopDown(canvas.Width(), canvas.Height(), canvas.Pixels().data()))
        return ExportErrc::OutOfMemory;
    if (!imagecodec::EncodePng(image, png))
        return ExportErrc::Encoder;
    return {};
}

// The writer declares its library before its face, so the face is released first; FT_Done_FreeType
// would otherwise destroy the face before FT_Done_Face got it.
void LibraryDeleter::operator()(FT_LibraryRec_* library) const { FT_Done_FreeType(library); }
void FaceDeleter::operator()(FT_FaceRec_* face) const { FT_Done_Face(face); }

bool Writer::Open()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    library_.reset(library);
    for (const char* path : kFontPaths) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, path, 0, &face) == 0) {
            face_.reset(face);
            return true;
        }
    }
    return false;
}

std::int64_t Writer::Draw(Canvas* canvas, const std::string& text, std::int64_t x, std::int64_t y, std::uint32_t px, Rgb c)
{
    FT_Set_Pixel_Sizes(face_.get(), 0, px);
    const std::int64_t start = x;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t code = NextCodePoint(text, i);
        if (FT_Load_Char(face_.get(), code, FT_LOAD_RENDER) != 0)
            continue;
        // The slot is reused by the next FT_Load_Char, so its bitmap must be blended before the
        // loop goes on. FreeType counts bitmap_top upwards from the baseline while canvas rows
        // count downwards, hence the subtraction.
        const FT_GlyphSlot glyph = face_->glyph;
        if (canvas != nullptr) {
            const FT_Bitmap& bitmap = glyph->bitmap;
            for (unsigned row = 0; row < bitmap.rows; ++row)
                for (unsigned col = 0; col < bitmap.width; ++col)
                    canvas->Blend(x + glyph->bitmap_left + col, y - glyph->bitmap_top + row,
                                  bitmap.buffer[row * static_cast<std::ptrdiff_t>(bitmap.pitch) + col], c);
        }
        // FreeType gives the advance in 64ths of a pixel: 704 moves x by 11.
        x += glyph->advance.x >> 6;
    }
    return x - start;
}

std::string Writer::Fitted(const std::string& text, std::uint32_t px, std::int64_t room)
{
    if (Measure(text, px) <= room)
        return text;
    static const std::string kEllipsis = "\xE2\x80\xA6";
    std::vector<std::size_t> ends;  // where each code point ends
    for (std::size_t i = 0; i < text.size();) {
        NextCodePoint(text, i);
        ends.push_back(i);
    }
    // Drops one whole code point a turn, so no UTF-8 sequence is split. "Abc" is tried as "Ab",
    // "A" and nothing, each with the ellipsis; if even the bare ellipsis is too wide, the result
    // is empty.
    while (!ends.empty()) {
        ends.pop_back();
        const std::string cut = text.substr(0, ends.empty() ? 0 : ends.back()) + kEllipsis;
        if (Measure(cut, px) <= room)
            return cut;
    }
    return {};
}

}  // namespace exportsupport
