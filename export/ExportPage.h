#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/Export.h"

// One self-contained HTML page that shows a preview as the viewer does: the
// mouse (or a finger, or the phone's tilt) picks the view. It asks nothing
// of the network; the views are embedded in it.
struct PageOptions {
    std::uint32_t viewCount = 90;  // views on the page, spread evenly over the lit range
    bool allViews = false;         // every view of the lit range (all views of the file when none is lit)
    std::uint32_t width = 720;     // pixels; height follows the view's aspect
    double holopixelMm = 0.8;      // for the size in millimetres shown on the page
    std::string title;             // the preview's name; empty: "Hologram"
    ExportSpan span;               // set: spread over these views
};

// Empty when the options are fine, else a message for people.
std::string CheckPageOptions(const PageOptions&);

// A name as the page's text (its title, an attribute): the characters that
// would end the text or open markup as entities, every other byte as it is.
std::string PageText(const std::string& text);

// Writes the page for the preview bytes through `out`, an open writer, and commits it.
ExportStatus ExportWebPage(const std::uint8_t* data, std::size_t size, OutputFile& out,
                           const PageOptions&, const ExportProgress& = {});
