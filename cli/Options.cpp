/*
 * Turns the command line into CliOptions, or into one sentence in `error`, and holds the help
 * text. ParseCommandLine first walks the words with getopt_long, converting values and refusing
 * malformed ones at once, while SetMode keeps to a single mode. What depends on several options
 * waits until the walk is over, as they may come in any order: conflicts, the number of operands,
 * and through CheckExportOptions whether an export option fits the mode and lies in range. getopt
 * keeps its position in process-wide variables, so two parses must not run at the same time.
 */
#include "cli/Options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Image.h"

namespace {

// Long-only options get codes above any character.
enum : int {
    // getopt_long returns these codes, and leaves them in optopt when a switch was given a value.
    // Starting at 256 also lets UnknownOptionText tell them from a short option's letter, which is
    // below 256.
    kOptReport = 256,
    kOptInfo,
    kOptReverse,
    kOptDryRun,
    kOptEngine,
    kOptThreads,
    kOptVersion,
    kOptExportView,
    kOptExportSweep,
    kOptAllViews,
    kOptViews,
    // Web page, sweep video and proof sheet exports.
    kOptExportPage,
    kOptExportVideo,
    kOptExportSheet,
    kOptCount,
    kOptWidth,
    kOptSeconds,
    kOptFps,
    kOptGrid,
    kOptHolopixel,
    // --export-room
    kOptExportRoom,
    kOptRoomSize,
    kOptNoOverlay,
    // A video's frames, and what is done to every image first.
    kOptFrames,
    kOptEvery,
    kOptStart,
    kOptEnd,
    kOptCrop,
    kOptShift,
    kOptKey,
    kOptAlign,
    kOptDepth,
    kOptExportDepth,
};

// One row per option; a new option is a row here and a case below.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"reverse", no_argument, nullptr, kOptReverse},
    {"dry-run", no_argument, nullptr, kOptDryRun},
    {"engine", required_argument, nullptr, kOptEngine},
    {"threads", required_argument, nullptr, kOptThreads},
    {"report", no_argument, nullptr, kOptReport},
    {"info", no_argument, nullptr, kOptInfo},
    {"export-view", required_argument, nullptr, kOptExportView},
    {"export-sweep", no_argument, nullptr, kOptExportSweep},
    {"all-views", no_argument, nullptr, kOptAllViews},
    {"views", required_argument, nullptr, kOptViews},
    // Web page, sweep video and proof sheet exports.
    {"export-page", no_argument, nullptr, kOptExportPage},
    {"export-video", no_argument, nullptr, kOptExportVideo},
    {"export-sheet", no_argument, nullptr, kOptExportSheet},
    {"count", required_argument, nullptr, kOptCount},
    {"width", required_argument, nullptr, kOptWidth},
    {"seconds", required_argument, nullptr, kOptSeconds},
    {"fps", required_argument, nullptr, kOptFps},
    {"grid", required_argument, nullptr, kOptGrid},
    {"holopixel", required_argument, nullptr, kOptHolopixel},
    // --export-room
    {"export-room", no_argument, nullptr, kOptExportRoom},
    {"room-size", required_argument, nullptr, kOptRoomSize},
    {"no-overlay", no_argument, nullptr, kOptNoOverlay},
    // A video's frames, and what is done to every image first.
    {"frames", required_argument, nullptr, kOptFrames},
    {"every", required_argument, nullptr, kOptEvery},
    {"start", required_argument, nullptr, kOptStart},
    {"end", required_argument, nullptr, kOptEnd},
    {"crop", required_argument, nullptr, kOptCrop},
    {"shift", required_argument, nullptr, kOptShift},
    {"key", required_argument, nullptr, kOptKey},
    {"align", no_argument, nullptr, kOptAlign},
    {"depth", no_argument, nullptr, kOptDepth},
    {"export-depth", no_argument, nullptr, kOptExportDepth},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};
// A leading ':' makes a missing argument ':' rather than '?'.
const char* const kShortOptions = ":o:fqh";

// The option whose argument is missing, as the user wrote it.
std::string MissingArgumentName(char** argv)
{
    // getopt has moved past the word by now, so it is the one before optind. A long option is
    // returned as typed, "--out" included; of a bundle such as "-fo" the letter that lacks its
    // argument is in optopt, which gives "-o".
    const std::string word = argv[optind - 1];
    if (word.rfind("--", 0) == 0)
        return word;
    return std::string("-") + static_cast<char>(optopt);
}

// The word getopt refused, as the user wrote it.
std::string UnknownOptionText(char** argv)
{
    // A long option's word has been consumed whole; a short one may sit in
    // the middle of a bundle such as "-fx".
    const std::string word = optind > 0 ? argv[optind - 1] : "";
    if (word.rfind("--", 0) != 0 || word.size() < 3) {
        if (optopt > 0 && optopt < 256)
            return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
        return "unknown option '" + word + "'";
    }
    const auto eq = word.find('=');
    // Cuts off the "--" and any "=value": in "--colour=red" the "=" is at 8, and the 6 characters
    // from 2 on are "colour".
    const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    // getopt accepts shortened names that fit one option, so the names beginning with the word are
    // counted to say why it was refused. "--re" fits both "report" and "reverse" and is ambiguous;
    // a word that fits none is unknown.
    int prefixOf = 0;
    for (const option& o : kLongOptions) {
        // The table ends with a row of nulls, which must not reach strncmp.
        if (o.name == nullptr)
            continue;
        if (std::strncmp(o.name, name.c_str(), name.size()) != 0)
            continue;
        ++prefixOf;
        // "--force=yes", or "--forc=yes" for short.
        if (optopt != 0 && o.val == optopt && eq != std::string::npos)
            return std::string("option '--") + o.name + "' takes no argument";
    }
    if (prefixOf > 1)
        return "option '--" + name + "' is ambiguous";
    return "unknown option '--" + name + "'";
}

// A view number: decimal digits only, within 32 bits.
bool ParseViewIndex(const char* text, std::uint32_t& index)
{
    // 64 bits hold the next step of a value still within 32, so the test after each digit catches
    // the overflow: 4294967295 passes, 4294967296 does not. `index` is written only on success. 0
    // passes, so a caller with no use for it must refuse it itself.
    std::uint64_t value = 0;
    if (*text == '\0')
        return false;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(*c - '0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    index = static_cast<std::uint32_t>(value);
    return true;
}

// "AxB": two whole decimal numbers around the first of `separators` (their
// range is the caller's to check).
bool ParsePair(const char* text, const char* separators, std::uint32_t& a, std::uint32_t& b)
{
    // The right half must be all digits too, so a second separator is refused: "100-300" gives 100
    // and 300, "4x4x4" fails on "4x4". An empty half fails as well. When the right half fails, `a`
    // has already been written, so the results count only on true.
    const char* x = std::strpbrk(text, separators);
    if (x == nullptr)
        return false;
    const std::string left(text, x);
    return ParseViewIndex(left.c_str(), a) && ParseViewIndex(x + 1, b);
}

// --room-size: "WxH".
bool ParseRoomSize(const char* text, std::uint32_t& width, std::uint32_t& height)
{
    // A small x only, where ParseGrid takes either case. The limits wait for CheckRoomOptions,
    // which also has to be told whether a still or a video is made.
    return ParsePair(text, "x", width, height);
}

// A whole decimal number, the whole text, with optional sign and fraction.
bool ParseReal(const char* text, double& value)
{
    // strtod would skip leading blanks and accept " 5", so they are refused first.
    if (*text == '\0' || std::strchr(" \t\n", *text) != nullptr)
        return false;
    // strtod sets errno on overflow but does not clear it, so an old error would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    // `end` stops at the first character that is not part of the number: "12px" leaves it at the
    // "p" and is refused, and text with no number leaves it at the start. "-0.5" and "1e3" pass.
    value = std::strtod(text, &end);
    // No hexadecimal, infinities or NaN: a number of pixels or seconds.
    return errno == 0 && *end == '\0' && std::isfinite(value) && std::strpbrk(text, "xXnNiI") == nullptr;
}

// A count from 1 within 32 bits.
bool ParsePositive(const char* text, std::int32_t& value)
{
    // The result goes into a signed field, hence the limit of 2147483647 rather than the full 32
    // bits. 0 is refused, which lets a value above 0 mean "given" in the checks at the end of
    // ParseCommandLine.
    std::uint32_t v = 0;
    if (!ParseViewIndex(text, v) || v == 0 || v > 0x7FFFFFFFu)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// Create is the mode before any is chosen, so it gives way to the first mode option; after that
// the same option may be repeated, but another is refused. "--info --info" passes, "--info
// --report" does not. --help and --version do not come through here, and so do not clash with a
// mode.
bool SetMode(CliOptions& options, CliMode mode, std::string& error)
{
    if (options.mode != CliMode::Create && options.mode != mode) {
        error = "--report, --info and the --export options cannot be used together";
        return false;
    }
    options.mode = mode;
    return true;
}

// --- Web page, sweep video and proof sheet exports -----------------------

// The export options given, as bits, to refuse those that do not apply.
enum ExportOptionBit : unsigned {
    // Powers of two, so that several fit in one word: --width and --fps together are 2 + 8 = 10.
    // Each bit needs its row in kNames as well, or CheckExportOptions would let the option through
    // in a mode that has no use for it.
    kGivenCount = 1,
    kGivenWidth = 2,
    kGivenSeconds = 4,
    kGivenFps = 8,
    kGivenGrid = 16,
    kGivenHolopixel = 32,
    kGivenAllViews = 64,
    kGivenViews = 128,
};

// A decimal number without a sign, all of the text, read as ParseReal reads it.
bool ParseNumber(const char* text, double& value)
{
    // strchr also finds the terminating null, so an empty text has to be ruled out first. Testing
    // the first character is what refuses "-3" and "+3", which ParseReal would take; ".5" passes.
    return *text != '\0' && std::strchr("0123456789.", *text) != nullptr && ParseReal(text, value);
}

// "CxR", as 4x4.
bool ParseGrid(const char* text, std::uint32_t& columns, std::uint32_t& rows)
{
    // "5x4" gives 5 columns and 4 rows; their range is left to the later check of the sheet
    // options.
    return ParsePair(text, "xX", columns, rows);
}

// One export option into `options`; false with `error` for a value that is no number.
bool ParseExportOption(int code, const char* value, CliOptions& options, unsigned& given, std::string& error)
{
    double number = 0;
    std::uint32_t whole = 0;
    // The mode may not be known yet, as --width may come before --export-page. So a value is
    // stored for whichever export could use it, its bit is set in `given`, and whether it fits the
    // mode and its range is left to CheckExportOptions.
    switch (code) {
    case kOptCount:
        given |= kGivenCount;
        // The last --count wins: "all" sets page.allViews and a later number clears it.
        if (std::strcmp(value, "all") == 0) {
            options.page.allViews = true;
            return true;
        }
        if (!ParseViewIndex(value, whole)) {
            error = std::string("'") + value + "' is not a number of views (or 'all')";
            return false;
        }
        options.page.viewCount = whole;
        options.page.allViews = false;
        return true;
    case kOptWidth:
        given |= kGivenWidth;
        if (!ParseViewIndex(value, whole)) {
            error = std::string("'") + value + "' is not a width in pixels";
            return false;
        }
        // One --width serves three exports: the page, the video and a view's cell on the sheet.
        // Each has its own limits, so the value is copied to all three and the mode's own check
        // looks at its copy alone.
        options.page.width = whole;
        options.video.width = whole;
        options.sheet.cellWidth = whole;
        return true;
    case kOptSeconds:
        given |= kGivenSeconds;
        if (!ParseNumber(value, number)) {
            error = std::string("'") + value + "' is not a number of seconds";
            return false;
        }
        options.video.secondsOneWay = number;
        return true;
    case kOptFps:
        given |= kGivenFps;
        // This bound keeps the conversion to int from overflowing; the range of frame rates an
        // export accepts is left to CheckVideoOptions, or to CheckRoomOptions for the room.
        if (!ParseViewIndex(value, whole) || whole > 100000) {
            error = std::string("'") + value + "' is not a frame rate";
            return false;
        }
        options.video.framesPerSecond = static_cast<int>(whole);
        return true;
    case kOptGrid:
        given |= kGivenGrid;
        if (!ParseGrid(value, options.sheet.columns, options.sheet.rows)) {
            error = std::string("'") + value + "' is not a grid (COLUMNSxROWS, as 4x4)";
            return false;
        }
        return true;
    case kOptHolopixel:
        given |= kGivenHolopixel;
        if (!ParseNumber(value, number)) {
            error = std::string("'") + value + "' is not a holopixel size in mm";
            return false;
        }
        // The sheet's copy is also the one that CheckExportOptions tests for --export-depth.
        options.page.holopixelMm = number;
        options.sheet.holopixelMm = number;
        return true;
    default: return false;
    }
}

// The export options given must apply to the mode, and be in range.
bool CheckExportOptions(CliOptions& options, unsigned given, std::string& error)
{
    // The switch sets `allowed` and `mode`, and `range` takes the complaint of the mode's own
    // check. It is held back until the options that do not belong have been named, so
    // --export-video with --grid=4x4 and --fps=500 complains of the grid, not of the frame rate.
    unsigned allowed = 0;
    const char* mode = nullptr;
    std::string range;
    switch (options.mode) {
    case CliMode::ExportView:
        allowed = kGivenAllViews | kGivenViews;
        mode = "--export-view";
        break;
    case CliMode::ExportSweep: {
        allowed = kGivenAllViews | kGivenViews | kGivenSeconds | kGivenFps;
        mode = "--export-sweep";
        // A fresh VideoOptions with the timing alone, so that the check sees defaults in the
        // fields a sweep does not take from the command line.
        VideoOptions timing;
        timing.secondsOneWay = options.video.secondsOneWay;
        timing.framesPerSecond = options.video.framesPerSecond;
        range = CheckVideoOptions(timing);
        break;
    }
    case CliMode::ExportPage:
        allowed = kGivenCount | kGivenWidth | kGivenHolopixel | kGivenAllViews | kGivenViews;
        mode = "--export-page";
        range = CheckPageOptions(options.page);
        break;
    case CliMode::ExportVideo:
        allowed = kGivenWidth | kGivenSeconds | kGivenFps | kGivenAllViews | kGivenViews;
        mode = "--export-video";
        // CheckVideoOptions is given the video options alone, so the general --all-views has to be
        // copied in before the call. This is why `options` is not const.
        options.video.allViews = options.allViews;
        range = CheckVideoOptions(options.video);
        break;
    case CliMode::ExportSheet:
        allowed = kGivenGrid | kGivenWidth | kGivenHolopixel | kGivenAllViews | kGivenViews;
        mode = "--export-sheet";
        range = CheckSheetOptions(options.sheet);
        break;
    case CliMode::ExportDepth:
        allowed = kGivenHolopixel;
        mode = "--export-depth";
        // --width and --grid are not allowed in this mode and are refused before `range` is read,
        // so of the sheet's values from the command line only holopixelMm can be what this
        // complaint is about.
        range = CheckSheetOptions(options.sheet);
        break;
    case CliMode::ExportRoom:
        // The room's own size and range are checked once the output says
        // whether it is a still or a video.
        allowed = kGivenSeconds | kGivenFps | kGivenAllViews | kGivenViews;
        mode = "--export-room";
        break;
    // `mode` stays null here, which chooses the wording further down: --fps=30 with --report gives
    // "--fps applies only to an export".
    default: allowed = kGivenAllViews; break;
    }
    // The order of the rows decides which option is named when several do not apply.
    static constexpr std::pair<unsigned, const char*> kNames[] = {
        {kGivenCount, "--count"},   {kGivenWidth, "--width"}, {kGivenSeconds, "--seconds"},
        {kGivenFps, "--fps"},       {kGivenGrid, "--grid"},   {kGivenHolopixel, "--holopixel"},
        {kGivenAllViews, "--all-views"}, {kGivenViews, "--views"},
    };
    for (const auto& [bit, name] : kNames) {
        // For --export-view `allowed` is 64 + 128 = 192. --width has the bit 2, and 2 & 192 is 0,
        // so it is refused by name.
        if ((given & bit) != 0 && (allowed & bit) == 0) {
            error = std::string(name) + (mode != nullptr ? std::string(" does not apply to ") + mode
                                                         : std::string(" applies only to an export"));
            return false;
        }
    }
    if (!range.empty()) {
        error = range;
        return false;
    }
    // A mode may allow both bits, so the pair needs a test of its own.
    if ((given & kGivenViews) != 0 && (given & kGivenAllViews) != 0) {
        error = "--views and --all-views cannot be given together";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

}  // namespace

// Returns true with `options` filled, or false with `error` set and `options` perhaps half filled,
// so a caller must not use them then. GNU getopt may reorder `argv` on the way: it moves the
// operands behind the options, which lets an option follow a folder, as in "renders/ -o shot.trv".
// A word "--" ends the options.
bool ParseCommandLine(int argc, char** argv, CliOptions& options, std::string& error)
{
    // Starts from the defaults, so that an object used before carries nothing over.
    options = CliOptions{};
    bool help = false;
    bool version = false;
    unsigned exportGiven = 0;
    // A shift of 0 is a value a user may give, so the number cannot show whether --shift was
    // there.
    bool shiftGiven = false;
    // Set when --export-view, whose argument getopt insists on, has swallowed the preview file
    // instead of a number.
    std::string leadingOperand;
    optind = 0;  // 0 restarts getopt's scan completely (GNU)
    opterr = 0;  // we word the messages ourselves
    for (;;) {
        // getopt_long writes this for a long option and leaves it alone for a short one, so
        // starting each turn at -1 tells "-o" from "--output" in the message.
        int longIndex = -1;
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, &longIndex);
        if (c == -1)
            break;
        switch (c) {
        case 'o':
            // "--output=" names nothing, as "-o" without a value does.
            if (*optarg == '\0') {
                error = std::string("option '") + (longIndex >= 0 ? "--output" : "-o") + "' requires an argument";
                return false;
            }
            options.output = optarg;
            options.outputGiven = true;
            break;
        case 'f': options.force = true; break;
        case 'q': options.quiet = true; break;
        case 'h': help = true; break;
        case kOptVersion: version = true; break;
        case kOptReverse: options.reverse = true; break;
        case kOptDryRun: options.dryRun = true; break;
        case kOptEngine:
            if (!ParseCreationEngine(optarg, options.engine)) {
                error = std::string("unknown engine '") + optarg + "' (use direct or channel-files)";
                return false;
            }
            break;
        case kOptThreads:
            if (!ParseThreadCount(optarg, options.threads)) {
                error = std::string("'") + optarg + "' is not a thread count (use 1 to 64)";
                return false;
            }
            break;
        case kOptReport:
            if (!SetMode(options, CliMode::Report, error))
                return false;
            break;
        case kOptInfo:
            if (!SetMode(options, CliMode::Info, error))
                return false;
            break;
        case kOptExportView:
            if (!SetMode(options, CliMode::ExportView, error))
                return false;
            // The view number may be left out: a word that does not start
            // like a number is the preview file.
            if (std::strchr("0123456789+-", optarg[0]) == nullptr || optarg[0] == '\0') {
                leadingOperand = optarg;
                break;
            }
            // The word starts with a digit or a sign, so it is held to be a number and must be
            // digits throughout: "12" passes, while "-5", "+5" and "3d.trv" are refused here
            // rather than taken as files. "./3d.trv" starts with a dot and is taken as a file.
            // Whether the view exists cannot be told before the file is open.
            if (!ParseViewIndex(optarg, options.viewNumber)) {
                error = std::string("'") + optarg + "' is not a view number";
                return false;
            }
            options.viewGiven = true;
            break;
        case kOptAllViews:
            options.allViews = true;
            exportGiven |= kGivenAllViews;
            break;
        case kOptViews: {
            // A-B, or one view N as N-N.
            std::uint32_t first = 0, last = 0;
            const bool pair = std::strchr(optarg, '-') != nullptr ? ParsePair(optarg, "-", first, last)
                                                                 : ParseViewIndex(optarg, first) && ((last = first), true);
            // Views count from 1 here, so 0 is refused, and so is a range that runs backwards:
            // "100-300" and "7" (as 7-7) pass, "0-4" and "9-3" do not. "-5" fails in ParsePair, as
            // its left half is empty. How many views the file holds is not known yet.
            if (!pair || first == 0 || last < first) {
                error = std::string("'") + optarg + "' is not a range of views (A-B, 1 is the first view)";
                return false;
            }
            options.viewsGiven = true;
            options.viewsFirst = first;
            options.viewsLast = last;
            exportGiven |= kGivenViews;
            break;
        }
        // Web page, sweep video and proof sheet exports.
        case kOptExportPage:
            if (!SetMode(options, CliMode::ExportPage, error))
                return false;
            break;
        case kOptExportVideo:
            if (!SetMode(options, CliMode::ExportVideo, error))
                return false;
            break;
        case kOptExportSheet:
            // With --export-sheet, --depth is the sheet's switch.
            if (options.mode == CliMode::Depth) {
                // --depth came first and chose its own mode. Going back to Create lets SetMode
                // accept the sheet, and sheetDepth keeps what was asked for. The case of --depth
                // below handles the other order, so both end alike.
                options.mode = CliMode::Create;
                options.sheetDepth = true;
            }
            if (!SetMode(options, CliMode::ExportSheet, error))
                return false;
            break;
        case kOptCount:
        case kOptWidth:
        case kOptSeconds:
        case kOptFps:
        case kOptGrid:
        case kOptHolopixel:
            // Six options share this call; exportGiven collects their bits over the turns of the
            // loop.
            if (!ParseExportOption(c, optarg, options, exportGiven, error))
                return false;
            break;
        // --export-room
        case kOptExportRoom:
            if (!SetMode(options, CliMode::ExportRoom, error))
                return false;
            break;
        case kOptRoomSize:
            if (!ParseRoomSize(optarg, options.room.width, options.room.height)) {
                error = "--room-size takes WIDTHxHEIGHT in pixels, such as 1920x1080";
                return false;
            }
            break;
        case kOptNoOverlay:
            options.room.overlay = false;
            break;
        case kOptFrames:
            // --frames and --every are each accepted alone; that they exclude each other is tested
            // after the loop, when both can be seen.
            if (!ParsePositive(optarg, options.source.pick.frames)) {
                error = std::string("--frames takes a number of frames from 1, not '") + optarg + "'";
                return false;
            }
            break;
        case kOptEvery:
            if (!ParsePositive(optarg, options.source.pick.every)) {
                error = std::string("--every takes a number of frames from 1, not '") + optarg + "'";
                return false;
            }
            break;
        case kOptStart:
        case kOptEnd:
            // One case serves both ends: the condition picks the field the time is written to, and
            // below it the name in the message.
            if (!ParseTimeSeconds(optarg, c == kOptStart ? options.source.pick.start : options.source.pick.end)) {
                error = std::string(c == kOptStart ? "--start" : "--end") + " takes a time such as 2.5 or 1:30, not '" +
                        optarg + "'";
                return false;
            }
            break;
        case kOptCrop:
            // The text alone is checked here. The size of the images is not known yet, so whether
            // the rectangle lies inside them has to be settled later.
            if (!ParseCropGeometry(optarg, options.source.crop)) {
                error = std::string("--crop takes WIDTHxHEIGHT+X+Y, not '") + optarg + "'";
                return false;
            }
            break;
        case kOptShift:
            // Either sign is allowed, so the size is tested with fabs; steps of more than
            // kMaxImageSide pixels from one image to the next are refused. ParseReal has succeeded
            // by then, so the value is finite.
            if (!ParseReal(optarg, options.source.shift) || std::fabs(options.source.shift) > kMaxImageSide) {
                error = std::string("--shift takes pixels per image, not '") + optarg + "'";
                return false;
            }
            shiftGiven = true;
            break;
        case kOptKey: {
            const std::string text = optarg;
            // "auto" only sets a flag: the shift cannot be worked out before the set has been
            // found and measured, which is ApplyAutoKey's work.
            if (text == "auto") {
                options.keyAuto = true;
                break;
            }
            // Splits at the first comma: "412,380" gives 412 and 380. Each half must be a number
            // in full, so "412," and "1,2,3" are refused, the latter on "2,3". A missing comma is
            // tested first, as `comma + 1` would then wrap round to 0.
            const auto comma = text.find(',');
            if (comma == std::string::npos || !ParseReal(text.substr(0, comma).c_str(), options.source.keyFirst) ||
                !ParseReal(text.substr(comma + 1).c_str(), options.source.keyLast) ||
                std::fabs(options.source.keyFirst) > kMaxImageSide || std::fabs(options.source.keyLast) > kMaxImageSide) {
                error = "--key takes X1,X2 (the point's x in the first and the last image), not '" + text + "'";
                return false;
            }
            // Set once both numbers have passed, so that the flag never stands for a half-read
            // pair.
            options.source.keyGiven = true;
            break;
        }
        case kOptAlign: options.source.align = true; break;
        case kOptDepth:
            if (options.mode == CliMode::ExportSheet) {
                // The mode is left alone; SetMode would refuse --depth here as a second mode.
                options.sheetDepth = true;
                break;
            }
            if (!SetMode(options, CliMode::Depth, error))
                return false;
            break;
        case kOptExportDepth:
            if (!SetMode(options, CliMode::ExportDepth, error))
                return false;
            break;
        case kOptExportSweep:
            if (!SetMode(options, CliMode::ExportSweep, error))
                return false;
            break;
        case ':':
            error = "option '" + MissingArgumentName(argv) + "' requires an argument";
            return false;
        default:
            error = UnknownOptionText(argv);
            return false;
        }
    }
    // Goes in before the rest, as it stood before them: "--export-view shot.trv out.png" leaves
    // out.png to the loop below, and the operands are shot.trv and out.png, just as when a view
    // number was given.
    if (!leadingOperand.empty())
        options.operands.push_back(leadingOperand);
    // The scan has ended, and optind is at the first word that is no option.
    for (int i = optind; i < argc; ++i)
        options.operands.emplace_back(argv[i]);
    // Answered before the checks below, so that --help works with no folder named or with options
    // that clash there. A malformed option still fails, as it has already ended the loop. --help
    // wins over --version, and both win over the mode chosen.
    if (help) {
        options.mode = CliMode::Help;
        return true;
    }
    if (version) {
        options.mode = CliMode::Version;
        return true;
    }
    // --key settles the shift by other means, from two points or by measuring, so both of its
    // forms clash with --shift.
    if (shiftGiven && (options.source.keyGiven || options.keyAuto)) {
        error = "--shift and --key cannot be used together";
        return false;
    }
    // Above 0 means given, since ParsePositive takes nothing lower.
    if (options.source.pick.frames > 0 && options.source.pick.every > 0) {
        error = "--frames and --every cannot be used together";
        return false;
    }
    // A time below 0 counts as not given, so the order is tested only when both are there. Equal
    // times are refused too, as no frame lies between them: --start=1:30 with --end=90 is 90
    // against 90.
    if (options.source.pick.start >= 0 && options.source.pick.end >= 0 &&
        options.source.pick.end <= options.source.pick.start) {
        error = "--end must come after --start";
        return false;
    }
    // Help and version have returned by now, and the modes that remain need at least one operand.
    if (options.operands.empty()) {
        error = options.mode == CliMode::Create || options.mode == CliMode::Report || options.mode == CliMode::Depth
                    ? "no image folder named"
                                                                                  : "no preview file named";
        return false;
    }
    // The modes that write one output from one input. A new export mode has to be added here as
    // well as in CheckExportOptions, or its operands would not be counted.
    const bool exporting = options.mode == CliMode::ExportView || options.mode == CliMode::ExportSweep ||
                           options.mode == CliMode::ExportPage || options.mode == CliMode::ExportVideo ||
                           options.mode == CliMode::ExportSheet ||
                           options.mode == CliMode::ExportRoom || options.mode == CliMode::ExportDepth;
    // The view number of --export-view is that option's argument and is not counted among the two.
    if (exporting && options.operands.size() != 2) {
        error = options.operands.size() < 2 ? "no output file named" : "an export takes one preview file and one output";
        return false;
    }
    // Called for an export in any case, so that its defaults pass through the same range check,
    // and for another mode when there is an export option that may have to be refused.
    if ((exportGiven != 0 || exporting) && !CheckExportOptions(options, exportGiven, error))
        return false;
    // An empty list was refused above, so this leaves exactly one file.
    if (options.mode == CliMode::Info && options.operands.size() > 1) {
        error = "--info takes one preview file";
        return false;
    }
    return true;
}

// Takes "WxH+X+Y" or "WxH", the first x in either case, and writes `crop` only on success.
// "800x600+10+20" fills v with 800, 600, 10 and 20. "800x600" stops after the second field and
// leaves X and Y at 0, while "800x600+10" is refused, as the third field must be followed by a
// '+'.
bool ParseCropGeometry(const std::string& text, CropRect& crop)
{
    // Digits only in each field: no signs, spaces or other forms.
    std::uint64_t v[4] = {};
    // seps[f] is what must follow field f. Nothing follows the last field, and its entry is not
    // read.
    const char seps[4] = {'x', '+', '+', '\0'};
    std::size_t at = 0;
    for (int f = 0; f < 4; ++f) {
        const std::size_t begin = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            v[f] = v[f] * 10 + static_cast<std::uint64_t>(text[at] - '0');
            // Tested after each digit, so that a long run of digits ends the parse before v[f] can
            // overflow.
            if (v[f] > kMaxImageSide)
                return false;
            ++at;
        }
        // A field without digits, as in "x600" or "800x".
        if (at == begin)
            return false;
        // "WxH" alone keeps the top left corner.
        if (f == 1 && at == text.size())
            break;
        if (f < 3) {
            if (at >= text.size() || (text[at] != seps[f] && !(f == 0 && text[at] == 'X')))
                return false;
            ++at;
        }
    }
    // Catches text after the last field, as in "800x600+10+20z", and a rectangle with no area. X
    // and Y may be 0.
    if (at != text.size() || v[0] == 0 || v[1] == 0)
        return false;
    crop = {static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1]), static_cast<std::uint32_t>(v[2]),
            static_cast<std::uint32_t>(v[3])};
    return true;
}

// Returns a string literal, so the pointer stays valid while the process runs and must not be
// freed. The limits and defaults in it are plain text that nothing ties to the checks, so a change
// to an option, a range or an exit status has to be made here too.
const char* HelpText()
{
    // The pieces are joined into one literal, and the lines break where a \n stands, not where a
    // piece ends.
    return
        "Usage: marnox-create [OPTION]... FOLDER|VIDEO...\n"
        "  or:  marnox-create --report FOLDER|VIDEO...\n"
        "  or:  marnox-create --depth FOLDER|VIDEO|FILE.trv...\n"
        "  or:  marnox-create --export-depth FOLDER|VIDEO|FILE.trv OUT.png\n"
        "  or:  marnox-create --info FILE.trv\n"
        "  or:  marnox-create --export-view [K] FILE.trv OUT.png\n"
        "  or:  marnox-create --export-sweep FILE.trv OUT.webp\n"
        "  or:  marnox-create --export-page FILE.trv OUT.html\n"
        "  or:  marnox-create --export-video FILE.trv OUT.mp4\n"
        "  or:  marnox-create --export-sheet [--depth] FILE.trv OUT.png\n"
        "  or:  marnox-create --export-room FILE.trv OUT.png|OUT.mp4\n"
        "\n"
        "Makes a hologram preview file (.trv) from a folder of viewpoint images,\n"
        "as the Create Preview dialog of Marnox does, without a display.\n"
        "\n"
        "The image set. A folder holds one image per viewpoint: BMP, JPEG, PNG,\n"
        "TIFF (.tif, .tiff), WebP or OpenEXR (.exr) files, all of one size. Of these\n"
        "formats the one with the most files is used and the others are left out\n"
        "(a note says how many). EXR values are taken as linear light and turned\n"
        "into sRGB; an animated WebP is refused. The files are taken in name\n"
        "order, runs of digits compared as numbers (view2 before view10); upper\n"
        "and lower case in the extension are alike.\n"
        "\n"
        "Viewpoint order. Image 1 is the leftmost camera position and the last\n"
        "image the rightmost: the camera moves from left to right as the numbers\n"
        "grow. A set rendered from right to left is taken as it is with --reverse.\n"
        "A preview needs at least 2 images.\n"
        "\n"
        "A video instead of a folder. Its frames in order are the viewpoint\n"
        "images: a camera moved from left to right on a slider or a rendered\n"
        "camera track. Any container and codec the system's FFmpeg libraries read\n"
        "(MP4, MKV, MOV, WebM, AVI, ...). Frames are decoded as they are needed.\n"
        "      --frames=N take N frames spread evenly (the first and the last\n"
        "                 frame of the range among them).\n"
        "      --every=K  take every K-th frame, from the first of the range.\n"
        "      --start=TIME, --end=TIME\n"
        "                 take only the frames from TIME on, or before TIME:\n"
        "                 seconds (2.5) or minutes:seconds (1:30), counted from\n"
        "                 the first frame; skips a slider's ramp up and down.\n"
        "Without --frames or --every every frame of the range is taken, at most\n"
        "1000 (more are spread evenly down to 1000).\n"
        "\n"
        "Preparing the images. Applied to every image, in this order, before the\n"
        "preview is made; the report gives the size that results.\n"
        "      --crop=WxH+X+Y\n"
        "                 keep the rectangle W x H pixels whose top left corner\n"
        "                 is X pixels from the left and Y from the top (as\n"
        "                 ImageMagick writes it), before anything else.\n"
        "      --shift=P  the key plane: image i moves right by (i - m) x P pixels,\n"
        "                 m the middle image (number of images / 2). P may be\n"
        "                 negative or fractional (resampled with the preview's\n"
        "                 bicubic filter). What sits at the depth that P cancels\n"
        "                 lies on the hologram's surface. Only the area every\n"
        "                 image still covers is kept.\n"
        "      --key=X1,X2\n"
        "                 the same shift, from the x position of one point of the\n"
        "                 scene in the first image (X1) and in the last (X2): that\n"
        "                 point stays still, P = -(X2 - X1) / (images - 1).\n"
        "      --key=auto the shift that centres the set's measured depth range\n"
        "                 (see --depth): the nearest and the farthest points blur\n"
        "                 alike. The report gives the shift found.\n"
        "      --align    measure each image's vertical offset from the one before\n"
        "                 (on its rows' mean brightness), move the images up or\n"
        "                 down to remove the drift, keep the rows all of them\n"
        "                 cover, and print the offsets. Never moves sideways.\n"
        "\n"
        "Creating:\n"
        "  -o, --output=FILE.trv\n"
        "                 write the preview to FILE.trv. Without -o the preview is\n"
        "                 named after the image folder (FOLDER.trv) and written to\n"
        "                 the current folder. With several folders, or with a name\n"
        "                 ending in '/', -o names the folder that receives one\n"
        "                 FOLDER.trv per image folder.\n"
        "  -f, --force    replace an existing preview file (or export image);\n"
        "                 without it an existing file is left alone and the run\n"
        "                 fails before it starts, or when another run wrote the\n"
        "                 name meanwhile.\n"
        "      --reverse  take the images in the opposite order: the last image is\n"
        "                 the leftmost camera position.\n"
        "      --dry-run  print the report, the output file, and the memory and\n"
        "                 time a run would take; make nothing.\n"
        "      --engine=NAME\n"
        "                 the creation engine: direct (the default) or\n"
        "                 channel-files (writes red.hpd, green.hpd and blue.hpd\n"
        "                 into the image folder while it runs). Both make the same\n"
        "                 file.\n"
        "      --threads=N\n"
        "                 work on N threads (1 to 64) instead of one for each CPU\n"
        "                 the process may use (its affinity mask and its cgroup's\n"
        "                 CPU quota), so that runs side by side share the machine.\n"
        "  -q, --quiet    print errors only.\n"
        "\n"
        "Everything is checked before the first image is decoded: the output's\n"
        "folder must exist and be writable, and the output must not be a folder,\n"
        "a device, a FIFO or one of the set's images.\n"
        "\n"
        "Examining:\n"
        "      --report   print each folder's image set report: image count,\n"
        "                 format, size in pixels and the hologram's size in\n"
        "                 millimetres for the holopixel sizes 0.5, 0.8 and 1.6 mm.\n"
        "                 Of a video, also a capture check: frames where the\n"
        "                 slider's speed changes or the picture drifts vertically.\n"
        "      --depth FOLDER|VIDEO|FILE.trv\n"
        "                 the report, then the depth budget: the motion of the\n"
        "                 scene from image to image after the shift (in front of\n"
        "                 the surface positive, behind negative), from the 2nd to\n"
        "                 the 98th percentile of the picture, its depth and blur in\n"
        "                 mm at each holopixel size, the share beyond 1 px per image\n"
        "                 (which blurs) and the shift that would centre it. Of a\n"
        "                 preview file, the same between its stored views.\n"
        "      --export-depth FOLDER|VIDEO|FILE.trv OUT.png\n"
        "                 the set's middle image with its expected blur over it:\n"
        "                 clear where it is sharp, red in front of the surface,\n"
        "                 blue behind it, grey where it has too little detail to\n"
        "                 tell; a legend gives the blur in mm at --holopixel\n"
        "                 (0.8 mm unless given). Of a preview file, the middle\n"
        "                 lit view coloured by the depth instead, the legend in\n"
        "                 mm of depth: a preview does not hold its image count,\n"
        "                 which the blur depends on; clear is what moves less\n"
        "                 than a holopixel across the lit views.\n"
        "      --info FILE.trv\n"
        "                 print a preview file's header fields, what it holds as\n"
        "                 File > Properties in the viewer shows it (file, size on\n"
        "                 disk, views, lit views, hologram sizes, date), and whether\n"
        "                 the file is whole and consistent; for a file that is no preview,\n"
        "                 only why not. A preview holds 640 of the 1280 views the\n"
        "                 run assembles (every second one): viewCount 640.\n"
        "      --export-view [K] FILE.trv OUT.png\n"
        "                 write view K of a preview file (1 is the first) as a PNG\n"
        "                 image at the size of its texture; without K the middle\n"
        "                 of the lit views (those inside the viewing zone).\n"
        "      --export-sweep FILE.trv OUT.webp\n"
        "                 write a looping animated WebP image that sweeps across\n"
        "                 the views and back, 3 s each way at 30 frames a second\n"
        "                 (--seconds and --fps as for --export-video).\n"
        "\n"
        "Which views an export covers. Views are numbered from 1, the first stored\n"
        "view, as the viewer counts them. By default the sweeps, the videos, the\n"
        "page, the sheet and the room video go from the first to the last view that\n"
        "shows most of the picture: at least three quarters of the picture blocks\n"
        "of the fullest view, so that none starts or turns on a view mostly black.\n"
        "      --views=A-B\n"
        "                 views A to B instead (with --export-view and no K: the\n"
        "                 middle of them).\n"
        "      --all-views\n"
        "                 every view, the dark ones outside the viewing zone too.\n"
        "\n"
        "Sharing (web page, videos, the room, proof sheet):\n"
        "      --export-page FILE.trv OUT.html\n"
        "                 write one web page that needs nothing else and asks\n"
        "                 nothing of the network: the views, embedded as\n"
        "                 WebP images; moving the mouse across the picture,\n"
        "                 dragging it with a finger, tilting a phone or the Left\n"
        "                 and Right keys pick the view. It shows the preview's\n"
        "                 name and size in millimetres.\n"
        "      --export-video FILE.trv OUT.mp4\n"
        "                 write an H.264 MP4 video of the sweep across the views\n"
        "                 and back.\n"
        "      --export-sheet FILE.trv OUT.png\n"
        "                 write a proof sheet: a grid of views spread over the\n"
        "                 views, each labelled with its number, the first and\n"
        "                 last lit views and the dark ends marked, the file name\n"
        "                 and the hologram's size as a caption.\n"
        "                 With --depth the caption also gives the scene's depth\n"
        "                 range in mm at --holopixel, as --depth FILE.trv measures\n"
        "                 it (the blur needs the set's image count, which a\n"
        "                 preview does not hold).\n"
        "      --export-room FILE.trv OUT.png|OUT.mp4\n"
        "                 the room as the viewer shows it (wall, floor, frame and\n"
        "                 hologram, with the name and size above), drawn without a\n"
        "                 display: a PNG from the middle of the lit views, or an\n"
        "                 H.264 MP4 in which the camera sweeps across the views\n"
        "                 and back at 30 frames a second. Needs OpenGL 3.3 through\n"
        "                 EGL (Mesa's surfaceless platform works anywhere).\n"
        "      --room-size=WIDTHxHEIGHT\n"
        "                 the room's size in pixels (1920x1080; 64x64 to 7680x4320).\n"
        "                 The video takes --seconds and --fps as --export-video does.\n"
        "      --no-overlay\n"
        "                 leave the name and size out of the room.\n"
        "      --count=N  the page's number of views, 2 to 1280, spread evenly over\n"
        "                 the views (default 90); 'all' takes every one of them.\n"
        "      --width=PX the page's width, 16 to 3840 (default 720); the video's\n"
        "                 width, 16 to 3840 (default the texture's width, made\n"
        "                 even); the width of each view on the sheet, 32 to 1600\n"
        "                 (default 480). Heights follow the hologram's aspect.\n"
        "      --seconds=S\n"
        "                 the sweep's or video's time from one end to the other,\n"
        "                 0.5 to 60 (default 3); it goes there and back.\n"
        "      --fps=N    their frames a second, 1 to 120 (default 30).\n"
        "      --grid=CxR the sheet's columns and rows, 1 to 40 each (default 4x4);\n"
        "                 the whole sheet is at most 16384 pixels a side.\n"
        "      --holopixel=MM\n"
        "                 the holopixel size for the size the page and the sheet\n"
        "                 give, 0.1 to 10 mm (default 0.8).\n"
        "\n"
        "  -h, --help     show this text and exit.\n"
        "      --version  show the version and exit.\n"
        "\n"
        "Output. The report, --info and the names of the files written go to\n"
        "standard output; progress and errors go to standard error. On a terminal\n"
        "the progress is one bar per stage with its per cent, the time spent and\n"
        "an estimate of the time left (the direct engine loads, then saves; the\n"
        "channel-file engine loads, swaps, mixes and saves); otherwise a line as\n"
        "each stage begins and ends (with its time) and every 5 seconds. An export\n"
        "reports alike, as one stage ('exporting'), and prints the name of the file\n"
        "it wrote.\n"
        "\n"
        "Ctrl+C (SIGINT) or SIGTERM stops the run and removes every file the run\n"
        "made; in a batch the folders not yet begun are skipped.\n"
        "\n"
        "Exit status:\n"
        "  0    every preview was written (--report: every folder holds an image\n"
        "       set; --info: the file is whole and consistent; an export: the\n"
        "       image was written)\n"
        "  1    a run or an export failed, or --report/--info found a problem\n"
        "  2    the command line was wrong\n"
        "  130  stopped by Ctrl+C (SIGINT)\n"
        "  143  stopped by SIGTERM\n"
        "\n"
        "Examples:\n"
        "  marnox-create renders/                   write renders.trv here\n"
        "  marnox-create renders/ -o shot.trv -f    write shot.trv, replacing it\n"
        "  marnox-create --reverse right-to-left/   take a right-to-left set\n"
        "  marnox-create slider.mp4 --frames 60     60 frames of a video\n"
        "  marnox-create renders/ --key 412,380     keep a point still\n"
        "  marnox-create set1 set2 -o previews/     one preview per folder\n"
        "  marnox-create --info shot.trv            check shot.trv\n"
        "  marnox-create --export-page shot.trv shot.html --holopixel=1.6\n"
        "                                           a page to send, at 1.6 mm\n"
        "  marnox-create --export-video shot.trv shot.mp4 --width=1280 --seconds=4\n"
        "                                           an 8 s video, 1280 pixels wide\n"
        "  marnox-create --export-sheet shot.trv proof.png --grid=5x4\n"
        "                                           20 views on a proof sheet\n"
        "  marnox-create --export-video shot.trv part.mp4 --views=100-300\n"
        "                                           a video of views 100 to 300\n";
}
