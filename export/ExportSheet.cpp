/*
 * Lays out a grid of preview views, draws it with a caption and a bar of the lit range, and writes
 * it as one PNG. LayOut checks the options and the preview and fixes the positions; both public
 * entry points call it, so the cells told to a caller are those that get drawn. ExportProofSheet
 * then paints the caption, the bar and the cells onto a canvas in memory. The output is touched
 * only at the very end, after encoding has succeeded, so an earlier failure or stop returns with
 * nothing written through it.
 */
#include "export/ExportSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "export/ExportCanvas.h"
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

// Fills the layout and leaves the checked preview for the caller to decode from. The spacing
// derives from the label's letter size, so margins, gaps and bar grow together with the cell
// width.
ExportStatus LayOut(const std::uint8_t* data, std::size_t size, const SheetOptions& options, Layout& layout,
                    CheckedPreview& preview)
{
    // Must come first: the sums below subtract 1 from columns and rows, which would wrap on zero.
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
    // True when at least one end of the file is dark. With no lit view found the range is the
    // whole file, so this stays false and no cell is named first or last lit.
    layout.lit = layout.litFirst > 0 || layout.litLast + 1u < header.viewCount;
    Layout& l = layout;
    l.cellWidth = options.cellWidth;
    // Keeps the view's proportions: a view of 1000 x 750 in a cell 480 wide gets 480 * 750 / 1000
    // = 360 rows. The floor of 1 keeps a very flat view from a height of zero.
    l.cellHeight = static_cast<std::uint32_t>(
        std::max(1.0, std::round(static_cast<double>(l.cellWidth) * header.viewHeight / header.viewWidth)));
    // A 480 pixel cell gives 480 / 26 = 18; the clamp holds narrow cells at 12 and wide ones at
    // 28.
    l.labelPx = std::clamp(l.cellWidth / 26u, 12u, 28u);
    l.captionPx = l.labelPx + l.labelPx / 2;
    l.margin = l.labelPx * 2;
    l.gap = l.labelPx;
    l.labelHeight = l.labelPx * 2;
    l.captionHeight = l.captionPx * 3;
    if (!options.depthText.empty())
        l.captionHeight += l.labelPx * 3 / 2;
    l.barHeight = l.labelPx * 3;
    // The products are taken in 64 bits and narrowed only after the limit test. Four columns of
    // 480 give 2 * 36 + 4 * 480 + 3 * 18 = 2046 pixels.
    const std::uint64_t width = 2ull * l.margin + std::uint64_t{options.columns} * l.cellWidth +
                                std::uint64_t{options.columns - 1} * l.gap;
    const std::uint64_t height = 2ull * l.margin + l.captionHeight + l.barHeight +
                                 std::uint64_t{options.rows} * (l.cellHeight + l.labelHeight) +
                                 std::uint64_t{options.rows - 1} * l.gap;
    // The message is plain text in kWords of ExportStatus.cpp, so a new limit must be changed in
    // both places.
    static_assert(kMaxSheetSide == 16384, "the message of SheetTooLarge names it");
    if (width > kMaxSheetSide || height > kMaxSheetSide || !ImageSizeAcceptable(width, height))
        return ExportErrc::SheetTooLarge;
    l.width = static_cast<std::uint32_t>(width);
    l.height = static_cast<std::uint32_t>(height);
    l.barTop = l.margin + l.captionHeight;
    l.gridTop = l.barTop + l.barHeight;
    // The loop goes by the number of views returned, while the sheet's height is already fixed by
    // the rows; a shorter list leaves the last places of the grid unfilled.
    const std::vector<std::uint32_t> views = SpreadViews(l.first, l.last, options.columns * options.rows);
    for (std::size_t i = 0; i < views.size(); ++i) {
        SheetCell cell;
        cell.view = views[i];
        // Cells run left to right, then down: with 4 columns, cell 5 is in column 1 of row 1, at x
        // = 36 + 498 = 534 for cells 480 wide.
        cell.x = l.margin + static_cast<std::uint32_t>(i % options.columns) * (l.cellWidth + l.gap);
        cell.y = l.gridTop + static_cast<std::uint32_t>(i / options.columns) * (l.cellHeight + l.labelHeight + l.gap);
        cell.width = l.cellWidth;
        cell.height = l.cellHeight;
        cell.label = "View " + ViewNumberText(cell.view);
        // When a single view is lit it is both ends, and the first test wins.
        if (l.lit && cell.view == l.litFirst)
            cell.label += "  first lit";
        else if (l.lit && cell.view == l.litLast)
            cell.label += "  last lit";
        l.cells.push_back(cell);
    }
    // Built after the cells, since it tells how many there really are.
    l.viewsLine = std::to_string(header.viewCount) + " views (" + ViewRangeText(header.viewCount) + "), lit: " +
                  ViewNumberText(l.litFirst) + " to " + ViewNumberText(l.litLast) + ".  Shown: " +
                  std::to_string(l.cells.size()) + " views spread evenly over " + ViewNumberText(l.first) + " to " +
                  ViewNumberText(l.last) + ".";
    return {};
}

}  // namespace

std::string CheckSheetOptions(const SheetOptions& options)
{
    if (options.columns < 1 || options.columns > kMaxSide || options.rows < 1 || options.rows > kMaxSide)
        return "the grid must have 1 to " + std::to_string(kMaxSide) + " columns and rows";
    // The sides are at most 40 by now, so this product cannot overflow.
    if (options.columns * options.rows < 2)
        return "the grid must hold at least 2 views";
    if (options.cellWidth < kMinCellWidth || options.cellWidth > kMaxCellWidth)
        return "the cell width must be from " + std::to_string(kMinCellWidth) + " to " +
               std::to_string(kMaxCellWidth) + " pixels";
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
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
    // The caller's variables are set only on success; viewsLine may be null.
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
    // A long name is cut short, never the size after it.
    const std::string name = options.title.empty() ? std::string("Hologram") : options.title;
    const std::string sizeText = "   " + SizeCaption(header.viewWidth, header.viewHeight, options.holopixelMm, ", ");
    const std::int64_t room = std::int64_t{l.width} - 2 * std::int64_t{l.margin};
    // On a narrow sheet the caption takes smaller letters, so that the size still shows.
    std::uint32_t captionPx = l.captionPx;
    // Shrinks until the size and an ellipsis fit, but not below 6 pixels. The position below still
    // uses the layout's letter size, so the following lines do not move.
    while (captionPx > 6 && text.Measure(sizeText + "\xE2\x80\xA6", captionPx) > room)
        --captionPx;
    // The name gets what the size leaves over; the floor of 0 covers a size text wider than the
    // sheet even at the smallest letters.
    const std::string caption =
        text.Fitted(name, captionPx, std::max<std::int64_t>(room - text.Measure(sizeText, captionPx), 0)) + sizeText;
    text.Draw(&canvas, caption, l.margin, l.margin + l.captionPx, captionPx, kInk);
    text.Draw(&canvas, text.Fitted(l.viewsLine, l.labelPx, room), l.margin, l.margin + l.captionPx * 2 + l.labelPx / 2,
              l.labelPx, kQuiet);
    if (!options.depthText.empty())
        text.Draw(&canvas, text.Fitted(options.depthText, l.labelPx, room), l.margin,
                  l.margin + l.captionPx * 2 + l.labelPx * 2, l.labelPx, kQuiet);

    // The bar: every view of the file, the dark ends dark, a tick for each view shown.
    const std::int64_t barWidth = l.width - 2 * l.margin;
    const std::int64_t barY = l.barTop + l.labelPx / 2, barH = l.labelPx;
    // The half puts the tick in the middle of the view's share of the bar: for view 0 of 45 on a
    // bar of 1974 pixels, 0.5 * 1974 / 45 rounds to 22 pixels from its left end.
    const auto xOf = [&](std::uint32_t view) {
        return l.margin + static_cast<std::int64_t>(std::llround((view + 0.5) * barWidth / header.viewCount));
    };
    // The order matters: dark over the full width, the lit part over it, the ticks last.
    canvas.Fill(l.margin, barY, barWidth, barH, kDark);
    const std::int64_t litLeft = l.margin + static_cast<std::int64_t>(l.litFirst) * barWidth / header.viewCount;
    // The edge after the last lit view, hence the + 1; when that is the file's last view, the lit
    // part reaches the bar's end exactly.
    const std::int64_t litRight = l.margin + static_cast<std::int64_t>(l.litLast + 1) * barWidth / header.viewCount;
    canvas.Fill(litLeft, barY, litRight - litLeft, barH, kLit);
    for (const SheetCell& cell : l.cells)
        canvas.Fill(xOf(cell.view), barY, 1, barH, kInk);
    if (l.lit) {
        const std::string dark = "dark";
        // The word is left out where the dark end is too narrow to hold it with its indent of 3
        // pixels.
        if (l.litFirst > 0 && litLeft - l.margin > text.Measure(dark, l.labelPx * 3 / 4) + 4)
            text.Draw(&canvas, dark, l.margin + 3, barY + barH - 3, l.labelPx * 3 / 4, kPaper);
        if (l.litLast + 1u < header.viewCount && l.margin + barWidth - litRight > text.Measure(dark, l.labelPx * 3 / 4) + 4)
            text.Draw(&canvas, dark, litRight + 3, barY + barH - 3, l.labelPx * 3 / 4, kPaper);
    }

    // The cells.
    DecodedView view;
    // This buffer and the decoded view are reused from cell to cell, so the sheet's views are not
    // all held decoded at once.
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
        // The frame marks these two views even when no view is dark; the label takes the same
        // colour only when some are.
        const bool end = cell.view == l.litFirst || cell.view == l.litLast;
        canvas.Frame(cell.x, cell.y, cell.width, cell.height, end ? 2 : 1, end ? kEnd : kFrame);
        // The label within its cell: shorter forms in narrow cells, so that
        // no label runs into the next.
        const std::string number = ViewNumberText(cell.view);
        std::string label = cell.label;
        // The label is measured anew on each pass, so "View 12  first lit" becomes "View 12" and
        // then "12" only as far as needed.
        for (const std::string& shorter : {"View " + number, number})
            if (text.Measure(label, l.labelPx) > cell.width)
                label = shorter;
        // If even the bare number is too wide, its letters shrink, down to 6 pixels at the least.
        std::uint32_t px = l.labelPx;
        while (px > 6 && text.Measure(label, px) > cell.width)
            --px;
        text.Draw(&canvas, label, cell.x, cell.y + cell.height + l.labelPx + l.labelPx / 3, px,
                  end && l.lit ? kEnd : kInk);
        progress.Advance(i + 1, total);
    }

    std::vector<std::uint8_t> png;
    if (const ExportStatus encoded = CanvasPng(canvas, png); !encoded)
        return encoded;
    // A last look before the write, for a stop asked for during the encoding.
    if (progress.Stopping())
        return ExportErrc::Stopped;
    return WriteWhole(out, png.data(), png.size());
}
