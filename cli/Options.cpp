#include "cli/Options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/Image.h"

namespace {

// Long-only options get codes above any character.
enum : int {
    kOptReport = 256,
    kOptInfo,
    kOptReverse,
    kOptDryRun,
    kOptEngine,
    kOptVersion,
    kOptExportView,
    kOptExportSweep,
    kOptAllViews,
    kOptFrames,
    kOptEvery,
    kOptStart,
    kOptEnd,
    kOptCrop,
    kOptShift,
    kOptKey,
    kOptAlign,
};

// One row per option; a new option is a row here and a case below.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"reverse", no_argument, nullptr, kOptReverse},
    {"dry-run", no_argument, nullptr, kOptDryRun},
    {"engine", required_argument, nullptr, kOptEngine},
    {"report", no_argument, nullptr, kOptReport},
    {"info", no_argument, nullptr, kOptInfo},
    {"export-view", required_argument, nullptr, kOptExportView},
    {"export-sweep", no_argument, nullptr, kOptExportSweep},
    {"all-views", no_argument, nullptr, kOptAllViews},
    {"frames", required_argument, nullptr, kOptFrames},
    {"every", required_argument, nullptr, kOptEvery},
    {"start", required_argument, nullptr, kOptStart},
    {"end", required_argument, nullptr, kOptEnd},
    {"crop", required_argument, nullptr, kOptCrop},
    {"shift", required_argument, nullptr, kOptShift},
    {"key", required_argument, nullptr, kOptKey},
    {"align", no_argument, nullptr, kOptAlign},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};
// A leading ':' makes a missing argument ':' rather than '?'.
const char* const kShortOptions = ":o:fqh";

// The option whose argument is missing, as the user wrote it.
std::string MissingArgumentName(char** argv)
{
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
    const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    int prefixOf = 0;
    for (const option& o : kLongOptions) {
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

// A whole decimal number, the whole text, with optional sign and fraction.
bool ParseReal(const char* text, double& value)
{
    if (*text == '\0' || std::strchr(" \t\n", *text) != nullptr)
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text, &end);
    // No hexadecimal, infinities or NaN: a number of pixels or seconds.
    return errno == 0 && *end == '\0' && std::isfinite(value) && std::strpbrk(text, "xXnNiI") == nullptr;
}

// A count from 1 within 32 bits.
bool ParsePositive(const char* text, std::int32_t& value)
{
    std::uint32_t v = 0;
    if (!ParseViewIndex(text, v) || v == 0 || v > 0x7FFFFFFFu)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool SetMode(CliOptions& options, CliMode mode, std::string& error)
{
    if (options.mode != CliMode::Create && options.mode != mode) {
        error = "--report, --info, --export-view and --export-sweep cannot be used together";
        return false;
    }
    options.mode = mode;
    return true;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, CliOptions& options, std::string& error)
{
    options = CliOptions{};
    bool help = false;
    bool version = false;
    bool shiftGiven = false;
    std::string leadingOperand;
    optind = 0;  // 0 restarts getopt's scan completely (GNU)
    opterr = 0;  // we word the messages ourselves
    for (;;) {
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
            if (!ParseViewIndex(optarg, options.viewIndex)) {
                error = std::string("'") + optarg + "' is not a view number";
                return false;
            }
            options.viewGiven = true;
            break;
        case kOptAllViews: options.allViews = true; break;
        case kOptFrames:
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
            if (!ParseTimeSeconds(optarg, c == kOptStart ? options.source.pick.start : options.source.pick.end)) {
                error = std::string(c == kOptStart ? "--start" : "--end") + " takes a time such as 2.5 or 1:30, not '" +
                        optarg + "'";
                return false;
            }
            break;
        case kOptCrop:
            if (!ParseCropGeometry(optarg, options.source.crop)) {
                error = std::string("--crop takes WIDTHxHEIGHT+X+Y, not '") + optarg + "'";
                return false;
            }
            break;
        case kOptShift:
            if (!ParseReal(optarg, options.source.shift) || std::fabs(options.source.shift) > kMaxImageSide) {
                error = std::string("--shift takes pixels per image, not '") + optarg + "'";
                return false;
            }
            shiftGiven = true;
            break;
        case kOptKey: {
            const std::string text = optarg;
            const auto comma = text.find(',');
            if (comma == std::string::npos || !ParseReal(text.substr(0, comma).c_str(), options.source.keyFirst) ||
                !ParseReal(text.substr(comma + 1).c_str(), options.source.keyLast) ||
                std::fabs(options.source.keyFirst) > kMaxImageSide || std::fabs(options.source.keyLast) > kMaxImageSide) {
                error = "--key takes X1,X2 (the point's x in the first and the last image), not '" + text + "'";
                return false;
            }
            options.source.keyGiven = true;
            break;
        }
        case kOptAlign: options.source.align = true; break;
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
    if (!leadingOperand.empty())
        options.operands.push_back(leadingOperand);
    for (int i = optind; i < argc; ++i)
        options.operands.emplace_back(argv[i]);
    if (help) {
        options.mode = CliMode::Help;
        return true;
    }
    if (version) {
        options.mode = CliMode::Version;
        return true;
    }
    if (shiftGiven && options.source.keyGiven) {
        error = "--shift and --key cannot be used together";
        return false;
    }
    if (options.source.pick.frames > 0 && options.source.pick.every > 0) {
        error = "--frames and --every cannot be used together";
        return false;
    }
    if (options.source.pick.start >= 0 && options.source.pick.end >= 0 &&
        options.source.pick.end <= options.source.pick.start) {
        error = "--end must come after --start";
        return false;
    }
    if (options.operands.empty()) {
        error = options.mode == CliMode::Create || options.mode == CliMode::Report ? "no image folder named"
                                                                                  : "no preview file named";
        return false;
    }
    if ((options.mode == CliMode::ExportView || options.mode == CliMode::ExportSweep) &&
        options.operands.size() != 2) {
        error = options.operands.size() < 2 ? "no output file named" : "an export takes one preview file and one output";
        return false;
    }
    if (options.mode == CliMode::Info && options.operands.size() > 1) {
        error = "--info takes one preview file";
        return false;
    }
    return true;
}

bool ParseCropGeometry(const std::string& text, CropRect& crop)
{
    // Digits only in each field: no signs, spaces or other forms.
    std::uint64_t v[4] = {};
    const char seps[4] = {'x', '+', '+', '\0'};
    std::size_t at = 0;
    for (int f = 0; f < 4; ++f) {
        const std::size_t begin = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            v[f] = v[f] * 10 + static_cast<std::uint64_t>(text[at] - '0');
            if (v[f] > kMaxImageSide)
                return false;
            ++at;
        }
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
    if (at != text.size() || v[0] == 0 || v[1] == 0)
        return false;
    crop = {static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1]), static_cast<std::uint32_t>(v[2]),
            static_cast<std::uint32_t>(v[3])};
    return true;
}

bool ParseTimeSeconds(const std::string& text, double& seconds)
{
    // Up to two whole fields before the last: hours and minutes.
    double total = 0.0;
    std::size_t begin = 0;
    int fields = 0;
    for (;;) {
        const std::size_t colon = text.find(':', begin);
        const std::string part = text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
        if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos)
            return false;
        double value = 0.0;
        if (!ParseReal(part.c_str(), value))
            return false;
        ++fields;
        if (colon == std::string::npos) {
            if (fields > 1 && value >= 60.0)
                return false;
            seconds = total * 60.0 + value;
            return fields <= 3;
        }
        if (part.find('.') != std::string::npos || (fields > 1 && value >= 60.0))
            return false;
        total = total * 60.0 + value;
        begin = colon + 1;
    }
}

const char* HelpText()
{
    return
        "Usage: marnox-create [OPTION]... FOLDER|VIDEO...\n"
        "  or:  marnox-create --report FOLDER|VIDEO...\n"
        "  or:  marnox-create --info FILE.trv\n"
        "  or:  marnox-create --export-view [K] FILE.trv OUT.png\n"
        "  or:  marnox-create --export-sweep FILE.trv OUT.webp\n"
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
        "      --info FILE.trv\n"
        "                 print a preview file's header fields, what it holds as\n"
        "                 File > Properties in the viewer shows it (file, size on\n"
        "                 disk, views, lit views, hologram sizes, date), and whether\n"
        "                 the file is whole and consistent; for a file that is no preview,\n"
        "                 only why not. A preview holds 640 of the 1280 views the\n"
        "                 run assembles (every second one): viewCount 640.\n"
        "      --export-view [K] FILE.trv OUT.png\n"
        "                 write view K of a preview file (0 is the first) as a PNG\n"
        "                 image at the size of its texture; without K the middle\n"
        "                 of the lit views (those inside the viewing zone).\n"
        "      --export-sweep FILE.trv OUT.webp\n"
        "                 write a looping animated WebP image that sweeps from the\n"
        "                 first lit view to the last and back, 3 s each way at 30\n"
        "                 frames a second.\n"
        "      --all-views\n"
        "                 with the exports: every view counts, the dark ones\n"
        "                 outside the viewing zone too.\n"
        "\n"
        "  -h, --help     show this text and exit.\n"
        "      --version  show the version and exit.\n"
        "\n"
        "Output. The report, --info and the names of the files written go to\n"
        "standard output; progress and errors go to standard error. On a terminal\n"
        "the progress is one bar per stage with its per cent, the time spent and\n"
        "an estimate of the time left (the direct engine loads, then saves; the\n"
        "channel-file engine loads, swaps, mixes and saves); otherwise a line as\n"
        "each stage begins and ends (with its time) and every 5 seconds.\n"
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
        "  marnox-create --info shot.trv            check shot.trv\n";
}
