#include "export/ExportSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/Image.h"
#include "export/ExportSupport.h"
#include "platform/OutputFile.h"
#include "previewfile/PreviewFacts.h"
#include "previewfile/ViewNumbers.h"

using namespace exportsupport;

namespace {

constexpr std::uint32_t kMaxSide = 40;          // columns or rows
constexpr std::uint32_t kMinCellWidth = 32;
constexpr std::uint32_t kMaxCellWidth = 1600;
constexpr std::uint32_t kMaxSheetSide = 16384;  // pixels

// Liberation Sans (Debian's fonts-liberation); the first one found.
constexpr const char* kFontPaths[] = {
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
};

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kPaper{255, 255, 255};
constexpr Rgb kInk{24, 24, 24};
constexpr Rgb kQuiet{110, 110, 110};
constexpr Rgb kFrame{190, 190, 190};
constexpr Rgb kEnd{214, 96, 0};     // the first and last lit views
constexpr Rgb kDark{60, 60, 60};    // views outside the viewing zone
constexpr Rgb kLit{236, 224, 160};

// The sheet's geometry, from the options and the preview alone.
struct Layout {
    std::uint32_t margin = 0, gap = 0, labelHeight = 0, captionHeight = 0, barHeight = 0;
    std::uint32_t labelPx = 0, captionPx = 0;
    std::uint32_t cellWidth = 0, cellHeight = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t gridTop = 0, barTop = 0;
    std::uint32_t first = 0, last = 0, viewCount = 0;  // the views the cells spread over
    std::uint32_t litFirst = 0, litLast = 0;            // the lit views (all when none is lit)
    bool lit = false;  // some views are dark
    std::vector<SheetCell> cells;
    std::string viewsLine;  // the caption's second line
};

ExportStatus LayOut(const std::uint8_t* data, std::size_t size, const SheetOptions& options, Layout& layout,
                    CheckedPreview& preview)
{
    if (!CheckSheetOptions(options).empty())
        return ExportErrc::BadOptions;
    if (const ExportStatus checked =
            CheckPreviewSpan(data, size, false, preview, layout.first, layout.last, options.span);
        !checked)
        return checked;
    const PreviewFileHeader& header = preview.header;
    layout.viewCount = header.viewCount;
    const LitRange litViews = LitViewsOf(preview);
    layout.litFirst = litViews.any ? litViews.first : 0;
    layout.litLast = litViews.any ? litViews.last : header.viewCount - 1u;
    layout.lit = layout.litFirst > 0 || layout.litLast + 1u < header.viewCount;
    Layout& l = layout;
    l.cellWidth = options.cellWidth;
    l.cellHeight = static_cast<std::uint32_t>(
        std::max(1.0, std::round(static_cast<double>(l.cellWidth) * header.viewHeight / header.viewWidth)));
    l.labelPx = std::clamp(l.cellWidth / 26u, 12u, 28u);
    l.captionPx = l.labelPx + l.labelPx / 2;
    l.margin = l.labelPx * 2;
    l.gap = l.labelPx;
    l.labelHeight = l.labelPx * 2;
    l.captionHeight = l.captionPx * 3;
    l.barHeight = l.labelPx * 3;
    const std::uint64_t width = 2ull * l.margin + std::uint64_t{options.columns} * l.cellWidth +
                                std::uint64_t{options.columns - 1} * l.gap;
    const std::uint64_t height = 2ull * l.margin + l.captionHeight + l.barHeight +
                                 std::uint64_t{options.rows} * (l.cellHeight + l.labelHeight) +
                                 std::uint64_t{options.rows - 1} * l.gap;
    if (width > kMaxSheetSide || height > kMaxSheetSide || !ImageSizeAcceptable(width, height))
        return ExportErrc::TooLarge;
    l.width = static_cast<std::uint32_t>(width);
    l.height = static_cast<std::uint32_t>(height);
    l.barTop = l.margin + l.captionHeight;
    l.gridTop = l.barTop + l.barHeight;
    const std::vector<std::uint32_t> views = SpreadViews(l.first, l.last, options.columns * options.rows);
    for (std::size_t i = 0; i < views.size(); ++i) {
        SheetCell cell;
        cell.view = views[i];
        cell.x = l.margin + static_cast<std::uint32_t>(i % options.columns) * (l.cellWidth + l.gap);
        cell.y = l.gridTop + static_cast<std::uint32_t>(i / options.columns) * (l.cellHeight + l.labelHeight + l.gap);
        cell.width = l.cellWidth;
        cell.height = l.cellHeight;
        cell.label = "View " + ViewNumberText(cell.view);
        if (l.lit && cell.view == l.litFirst)
            cell.label += "  first lit";
        else if (l.lit && cell.view == l.litLast)
            cell.label += "  last lit";
        l.cells.push_back(cell);
    }
    l.viewsLine = std::to_string(header.viewCount) + " views (" + ViewRangeText(header.viewCount) + "), lit: " +
                  ViewNumberText(l.litFirst) + " to " + ViewNumberText(l.litLast) + ".  Shown: " +
                  std::to_string(l.cells.size()) + " views spread evenly over " + ViewNumberText(l.first) + " to " +
                  ViewNumberText(l.last) + ".";
    return {};
}

// The sheet's pixels, top row first, 3 bytes a pixel.
class Canvas {
public:
    Canvas(std::uint32_t width, std::uint32_t height) : width_(width), height_(height), rgb_(std::size_t{width} * height * 3, 255) {}

    void Fill(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, Rgb c)
    {
        for (std::int64_t row = std::max<std::int64_t>(y, 0); row < std::min<std::int64_t>(y + h, height_); ++row)
            for (std::int64_t col = std::max<std::int64_t>(x, 0); col < std::min<std::int64_t>(x + w, width_); ++col)
                Put(col, row, c);
    }
    void Frame(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t t, Rgb c)
    {
        Fill(x - t, y - t, w + 2 * t, t, c);
        Fill(x - t, y + h, w + 2 * t, t, c);
        Fill(x - t, y, t, h, c);
        Fill(x + w, y, t, h, c);
    }
    void Blit(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgb)
    {
        if (x >= width_ || y >= height_)
            return;
        const auto across = static_cast<std::size_t>(std::min<std::int64_t>(w, width_ - x));
        for (std::uint32_t row = 0; row < h && y + row < height_; ++row)
            std::copy_n(rgb.data() + std::size_t{row} * w * 3, across * 3,
                        rgb_.data() + (std::size_t{y + row} * static_cast<std::size_t>(width_) + x) * 3);
    }
    // Coverage 0..255 of colour c over what is there.
    void Blend(std::int64_t x, std::int64_t y, std::uint8_t coverage, Rgb c)
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage == 0)
            return;
        std::uint8_t* p = rgb_.data() + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 3;
        const auto mix = [coverage](std::uint8_t under, std::uint8_t over) {
            return static_cast<std::uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
        };
        p[0] = mix(p[0], c.r);
        p[1] = mix(p[1], c.g);
        p[2] = mix(p[2], c.b);
    }
    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    const std::vector<std::uint8_t>& Pixels() const { return rgb_; }

private:
    void Put(std::int64_t x, std::int64_t y, Rgb c)
    {
        std::uint8_t* p = rgb_.data() + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 3;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    std::int64_t width_, height_;
    std::vector<std::uint8_t> rgb_;
};

struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// The next code point of UTF-8 text; a byte that starts no valid sequence stands for itself.
char32_t NextCodePoint(const std::string& text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0xF8)
        extra = 0;
    if (extra == 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return lead;
    }
    char32_t code = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return code;
}

class Writer {
public:
    bool Open()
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

    // Pixels the text takes across at `px`.
    std::int64_t Measure(const std::string& text, std::uint32_t px) { return Draw(nullptr, text, 0, 0, px, kInk); }

    // Draws text with its baseline at y; returns the advance.
    std::int64_t Draw(Canvas* canvas, const std::string& text, std::int64_t x, std::int64_t y, std::uint32_t px, Rgb c)
    {
        FT_Set_Pixel_Sizes(face_.get(), 0, px);
        const std::int64_t start = x;
        for (std::size_t i = 0; i < text.size();) {
            const char32_t code = NextCodePoint(text, i);
            if (FT_Load_Char(face_.get(), code, FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot glyph = face_->glyph;
            if (canvas != nullptr) {
                const FT_Bitmap& bitmap = glyph->bitmap;
                for (unsigned row = 0; row < bitmap.rows; ++row)
                    for (unsigned col = 0; col < bitmap.width; ++col)
                        canvas->Blend(x + glyph->bitmap_left + col, y - glyph->bitmap_top + row,
                                      bitmap.buffer[row * static_cast<std::ptrdiff_t>(bitmap.pitch) + col], c);
            }
            x += glyph->advance.x >> 6;
        }
        return x - start;
    }

private:
    std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library_;
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face_;
};

}  // namespace

std::string CheckSheetOptions(const SheetOptions& options)
{
    if (options.columns < 1 || options.columns > kMaxSide || options.rows < 1 || options.rows > kMaxSide)
        return "the grid must have 1 to " + std::to_string(kMaxSide) + " columns and rows";
    if (options.columns * options.rows < 2)
        return "the grid must hold at least 2 views";
    if (options.cellWidth < kMinCellWidth || options.cellWidth > kMaxCellWidth)
        return "the cell width must be from " + std::to_string(kMinCellWidth) + " to " +
               std::to_string(kMaxCellWidth) + " pixels";
    if (!(options.holopixelMm >= 0.1 && options.holopixelMm <= 10.0))
        return "the holopixel size must be from 0.1 to 10 mm";
    return {};
}

ExportStatus ProofSheetCells(const std::uint8_t* data, std::size_t size, const SheetOptions& options,
                             std::vector<SheetCell>& cells, std::string* viewsLine)
{
    Layout layout;
    CheckedPreview preview;
    if (const ExportStatus laid = LayOut(data, size, options, layout, preview); !laid)
        return laid;
    cells = layout.cells;
    if (viewsLine != nullptr)
        *viewsLine = layout.viewsLine;
    return {};
}

ExportStatus ExportProofSheet(const std::uint8_t* data, std::size_t size, OutputFile& out,
                              const SheetOptions& options, const ExportProgress& progress)
{
    Layout l;
    CheckedPreview preview;
    if (const ExportStatus laid = LayOut(data, size, options, l, preview); !laid)
        return laid;
    const PreviewFileHeader& header = preview.header;
    Writer text;
    if (!text.Open())
        return ExportErrc::Encoder;
    Canvas canvas(l.width, l.height);

    // Caption: the name and the hologram's size, as the viewer's overlay gives it.
    const std::string name = options.title.empty() ? std::string("Hologram") : options.title;
    const std::string caption =
        name + "   " + SizeCaption(header.viewWidth, header.viewHeight, options.holopixelMm, ", ");
    text.Draw(&canvas, caption, l.margin, l.margin + l.captionPx, l.captionPx, kInk);
    text.Draw(&canvas, l.viewsLine, l.margin, l.margin + l.captionPx * 2 + l.labelPx / 2, l.labelPx, kQuiet);

    // The bar: every view of the file, the dark ends dark, a tick for each view shown.
    const std::int64_t barWidth = l.width - 2 * l.margin;
    const std::int64_t barY = l.barTop + l.labelPx / 2, barH = l.labelPx;
    const auto xOf = [&](std::uint32_t view) {
        return l.margin + static_cast<std::int64_t>(std::llround((view + 0.5) * barWidth / header.viewCount));
    };
    canvas.Fill(l.margin, barY, barWidth, barH, kDark);
    const std::int64_t litLeft = l.margin + static_cast<std::int64_t>(l.litFirst) * barWidth / header.viewCount;
    const std::int64_t litRight = l.margin + static_cast<std::int64_t>(l.litLast + 1) * barWidth / header.viewCount;
    canvas.Fill(litLeft, barY, litRight - litLeft, barH, kLit);
    for (const SheetCell& cell : l.cells)
        canvas.Fill(xOf(cell.view), barY, 1, barH, kInk);
    if (l.lit) {
        const std::string dark = "dark";
        if (l.litFirst > 0 && litLeft - l.margin > text.Measure(dark, l.labelPx * 3 / 4) + 4)
            text.Draw(&canvas, dark, l.margin + 3, barY + barH - 3, l.labelPx * 3 / 4, kPaper);
        if (l.litLast + 1u < header.viewCount && l.margin + barWidth - litRight > text.Measure(dark, l.labelPx * 3 / 4) + 4)
            text.Draw(&canvas, dark, litRight + 3, barY + barH - 3, l.labelPx * 3 / 4, kPaper);
    }

    // The cells.
    DecodedView view;
    std::vector<std::uint8_t> rgb;
    const auto total = static_cast<std::uint32_t>(l.cells.size());
    for (std::uint32_t i = 0; i < total; ++i) {
        if (progress.Stopping())
            return ExportErrc::Stopped;
        const SheetCell& cell = l.cells[i];
        DecodeAt(preview, cell.view, view);
        if (const ExportStatus scaled = Scaled(view, cell.width, cell.height, rgb); !scaled)
            return scaled;
        canvas.Blit(cell.x, cell.y, cell.width, cell.height, rgb);
        const bool end = cell.view == l.litFirst || cell.view == l.litLast;
        canvas.Frame(cell.x, cell.y, cell.width, cell.height, end ? 2 : 1, end ? kEnd : kFrame);
        text.Draw(&canvas, cell.label, cell.x, cell.y + cell.height + l.labelPx + l.labelPx / 3, l.labelPx,
                  end && l.lit ? kEnd : kInk);
        progress.Advance(i + 1, total);
    }

    Image image;
    if (!image.AdoptTopDown(canvas.Width(), canvas.Height(), canvas.Pixels().data()))
        return ExportErrc::OutOfMemory;
    std::vector<std::uint8_t> png;
    if (!imagecodec::EncodePng(image, png))
        return ExportErrc::Encoder;
    if (progress.Stopping())
        return ExportErrc::Stopped;
    return WriteWhole(out, png.data(), png.size());
}
