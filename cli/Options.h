#pragma once
// The command line of marnox-create, parsed with getopt_long.
#include <cstdint>
#include <string>
#include <vector>

#include "creation/CreationRun.h"
#include "export/ExportPage.h"
#include "export/ExportSheet.h"
#include "export/ExportVideo.h"
#include "export/RoomOptions.h"

enum class CliMode { Create, Report, Info, ExportView, ExportSweep, ExportPage, ExportVideo, ExportSheet, ExportRoom, Depth, ExportDepth, Help, Version };

struct CliOptions {
    CliMode mode = CliMode::Create;
    std::vector<std::string> operands;  // folders, or preview files with --info
    std::string output;                 // -o: a file, or a folder for a batch
    bool outputGiven = false;
    bool force = false;
    bool quiet = false;
    bool reverse = false;
    bool dryRun = false;
    CreationEngine engine = CreationEngine::Direct;
    unsigned threads = 0;  // --threads N; 0: every CPU the process may use
    std::uint32_t viewNumber = 0;  // --export-view K (1 is the first view)
    bool viewGiven = false;       // K was given (else: the middle lit view)
    bool allViews = false;        // --all-views
    // --views A-B: the views an export covers, as people count (1 is the first).
    bool viewsGiven = false;
    std::uint32_t viewsFirst = 0, viewsLast = 0;
    // --export-page, --export-video, --export-sheet and their options
    // (--count, --width, --seconds, --fps, --grid, --holopixel); the title
    // is the preview's file name.
    PageOptions page;
    VideoOptions video;
    SheetOptions sheet;
    // --export-room and its own options, --room-size=WxH and --no-overlay
    // (its video takes video's timing).
    RoomOptions room;
    // --frames, --every, --start, --end, --crop, --shift, --key, --align:
    // the video's frames taken and what is done to every image.
    SetSourceOptions source;
    // --key auto: the shift that centres the measured depth range.
    bool keyAuto = false;
    // --export-sheet --depth: the caption gives the depth range (measured,
    // so only when asked: it loads the depth module).
    bool sheetDepth = false;
};

// "WxH+X+Y" (or "WxH" at the top left corner) as ImageMagick writes a
// geometry; sizes above 0.
bool ParseCropGeometry(const std::string& text, CropRect& crop);

inline constexpr const char* kProgramName = "marnox-create";

// Parses argv. Options and operands in any order, "--opt=value" and
// "--opt value" alike, "--" ends the options. On a usage error returns false
// with `error` set to the line that names it (without the program name).
bool ParseCommandLine(int argc, char** argv, CliOptions& options, std::string& error);

// The --help text.
const char* HelpText();
