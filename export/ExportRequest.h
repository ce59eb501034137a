#pragma once
// The one way into the exports, for the terminal and the viewer alike: a
// request says what to make of which preview and where to put it;
// RunExport checks the output, maps and checks the preview once, makes the
// file and commits it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/Export.h"
#include "export/ExportPage.h"
#include "export/ExportSheet.h"
#include "export/ExportVideo.h"
#include "export/RoomOptions.h"

class OutputFile;

enum class ExportKind {
    View,       // one view as a PNG
    Sweep,      // the sweep as an animated WebP
    Video,      // the sweep as an MP4
    Page,       // the web page
    Sheet,      // the proof sheet
    RoomStill,  // the room as a PNG
    RoomVideo,  // the room's sweep as an MP4
};

// Which view a View export takes.
struct ViewChoice {
    bool given = false;       // view `number` (as people count: 1 is the first); else the middle lit view
    std::uint64_t number = 0;
    bool allViews = false;    // the middle of all views, not of the lit ones
};

// Which views the sweeps, the videos, the page, the sheet and the room video
// cover (and the middle of which a View export takes when it names none).
// By default the views that show most of the picture (MostlyLitRangeOf in
// LitViews.h); the View export's default stays the middle lit view.
struct RangeChoice {
    bool all = false;    // every view of the file
    bool given = false;  // views `first` to `last`, as people count (1 is the first)
    std::uint64_t first = 0, last = 0;
};

// The room drawn by the viewer's renderer: export/ cannot draw it, the
// viewer implements this.
class RoomDrawing {
public:
    virtual ~RoomDrawing() = default;
    // Draws the room of the preview bytes and writes the still (or, with
    // `video`, the sweep) through `out`, committed. `detail` gets what the
    // drawing itself has to say about a failure.
    virtual ExportStatus Export(const std::uint8_t* data, std::size_t size, const RoomOptions& options, bool video,
                                OutputFile& out, const ExportProgress& progress, std::string& detail) = 0;
};

struct ExportRequest {
    ExportKind kind = ExportKind::View;
    // The preview file; when empty, `sampleData` (the built-in sample's bytes).
    std::string previewPath;
    const std::uint8_t* sampleData = nullptr;
    std::size_t sampleSize = 0;
    std::string outPath;
    bool replace = false;  // an existing file may be replaced (--force, or a save dialog that asked)
    // The output as the failure names it ("the <noun> OUT"); empty: the
    // kind's own (ExportNoun).
    std::string noun;
    // The options of each kind. The page and the sheet are titled by
    // RunExport (PreviewTitle of the preview's path, none for the sample);
    // their options' own title is not used.
    ViewChoice view;
    RangeChoice range;
    SweepOptions sweep;
    VideoOptions video;
    PageOptions page;
    SheetOptions sheet;
    RoomOptions room;
    RoomDrawing* roomDrawing = nullptr;  // for RoomStill and RoomVideo
};

// The title of a preview on a page or a sheet: its file name without the
// folder and the extension; empty for an empty path.
std::string PreviewTitle(const std::string& previewPath);

// What a failure calls an output of this kind: "image", "web page", ...
const char* ExportNoun(ExportKind kind);

// Empty when `outPath` ends as a file of this kind is named (".png", ".mp4",
// ...; any case) or has no extension, else why not, for people: RunExport
// refuses a name whose extension names another format.
std::string CheckExportName(ExportKind kind, const std::string& outPath);

// Makes the file the request asks for. On a failure `problem` says, for
// people, what failed and names the file it concerns (the output, or the
// preview).
ExportStatus RunExport(const ExportRequest& request, const ExportProgress& progress, std::string& problem);
