#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/Export.h"

// A proof sheet: a grid of views across the lit range, each labelled with
// its view number, captioned with the file name and the hologram's size.
struct SheetOptions {
    std::uint32_t columns = 4, rows = 4;
    std::uint32_t cellWidth = 480;   // pixels of each view cell
    double holopixelMm = 0.8;        // for the caption's hologram size
    std::string title;               // file name for the caption
    ExportSpan span;                 // set: spread over these views
    // A line of the caption under the views' (the measured depth range),
    // none when empty.
    std::string depthText;
};

// Where a view lies on the sheet, in pixels from its top left corner.
struct SheetCell {
    std::uint32_t view = 0;  // the index: 0 is the first of the file
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    std::string label;       // the text under it, the view as people count it
};

// Empty when the options are fine, else a message for people.
std::string CheckSheetOptions(const SheetOptions&);

// Writes the sheet of the preview bytes as a PNG through `out`, an open writer, and commits it.
ExportStatus ExportProofSheet(const std::uint8_t* data, std::size_t size, OutputFile& out,
                              const SheetOptions&, const ExportProgress& = {});

// The cells of the sheet ExportProofSheet makes of the preview bytes, and
// the caption's line of view numbers.
ExportStatus ProofSheetCells(const std::uint8_t* data, std::size_t size, const SheetOptions&,
                             std::vector<SheetCell>& cells, std::string* viewsLine = nullptr);
