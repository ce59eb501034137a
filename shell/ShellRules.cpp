/*
 * Works out the shell's answers without a window: command-line texts, placements in pixels,
 * remembered settings and what a run lets the user press. No function keeps state between calls;
 * what outlives a call is in the settings file, reached through ReadSetting and WriteSetting.
 * Apart from that file, only the current folder (AbsolutePath) and the file system's record of a
 * path (KindOfPath) influence a result. BuildCommandLine and ParseCommandLinePreview form a pair:
 * the second relies on the quoting the first applies.
 */
#include "shell/ShellRules.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <cmath>

#include <sys/stat.h>

#include "platform/IniFile.h"

// A program name and one file make four quotes, the number ParseCommandLinePreview asks for. One
// argument makes two and three make six, and neither of those yields a preview.
std::string BuildCommandLine(const std::vector<std::string>& args)
{
    std::string line;
    for (const auto& a : args) {
        if (!line.empty())
            line += ' ';
        line += '"' + a + '"';
    }
    return line;
}

std::string ParseCommandLinePreview(const std::string& commandLine)
{
    if (std::count(commandLine.begin(), commandLine.end(), '"') != 4)
        return {};
    std::string result;
    int k = 0;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (c == '"') {
            ++k;
            if (k == 3) {
                // Taken without a look at what it is. In "marnox" "" it is the fourth quote
                // itself, so k stays at 3 and the loop runs out to the empty return at the end.
                if (i + 1 < commandLine.size())
                    result += commandLine[++i];
                continue;
            }
            if (k == 4)
                return result;
        } else if (k == 3) {
            result += c;
        }
    }
    return {};
}

bool TakeCreatePreviewSwitch(std::vector<std::string>& args)
{
    if (args.empty())
        return false;
    // The program name is stepped over, so it is kept even if it equals the switch; the empty
    // check above makes this + 1 valid.
    const auto first = args.begin() + 1;
    const auto end = std::remove(first, args.end(), std::string(kCreatePreviewSwitch));
    // Must be asked before the erase: afterwards the vector ends where the kept arguments end, and
    // a removed switch could no longer be told.
    const bool found = end != args.end();
    args.erase(end, args.end());
    return found;
}

PreviewPlacement PlacePreviewControl(int cx, int cy)
{
    // The single-precision 4:3 factor widened, the product truncated: a
    // height of 600 gives 799, not 800.
    const double factor = static_cast<double>(1.3333333f);
    const int w = static_cast<int>(cy * factor);
    // A client of 1000 x 600 gives w = 799 and x = 201 / 2 = 100; one of 700 x 600 gives x = -99 /
    // 2 = -49, so both sides are cut off alike.
    return {(cx - w) / 2, w};
}

std::string WithOneTrailingSeparator(std::string folder)
{
    // "/home/me//" becomes "/home/me/". The root loses its only slash here and gets it back below,
    // as does an empty text.
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + '/';
}

// An image of 1920 x 1080 in a client of 400 x 300 first gets height 296 and width 526. That is
// wider than 400, so it becomes 396 wide and 222 high (222.75 cut). The test is against cw, not cw
// - 4, so a width of 398 would stay.
FitSize FitImageToClient(std::uint32_t w, std::uint32_t h, int cw, int ch)
{
    if (w == 0 || h == 0)
        return {};
    FitSize fit;
    fit.height = ch - 4;
    fit.width = static_cast<std::int64_t>(static_cast<double>(w) / h * (ch - 4));
    if (fit.width > cw) {
        fit.width = cw - 4;
        fit.height = static_cast<std::int64_t>(static_cast<double>(h) / w * (cw - 4));
    }
    return fit;
}

int CentredOffset(int client, std::int64_t size) { return static_cast<int>((client - size) / 2); }

std::vector<SkinBlit> SkinBlits(int drawMode, int clientWidth, int clientHeight, std::uint32_t bitmapWidth,
                                std::uint32_t bitmapHeight)
{
    std::vector<SkinBlit> blits;
    // A bitmap without a side has nothing to copy, and the Tile loops would step by 0 and never
    // end.
    if (bitmapWidth == 0 || bitmapHeight == 0)
        return blits;
    // The enum's underlying type is int, so a number outside the list is still a valid value and
    // reaches default.
    switch (static_cast<DrawMode>(drawMode)) {
    case DrawMode::Copy:
    case DrawMode::SizedToBitmap:
        blits.push_back({0, 0, clientWidth, clientHeight, false});
        break;
    case DrawMode::Tile:
        // Row by row from the top left: a bitmap of 100 x 60 on a client of 250 x 100 gives x = 0,
        // 100, 200 and y = 0, 60, six blits. The 64-bit counters cannot overflow when a large
        // unsigned side is added.
        if (clientHeight > 0)
            for (std::int64_t y = 0; y < clientHeight; y += bitmapHeight)
                for (std::int64_t x = 0; x < clientWidth; x += bitmapWidth)
                    blits.push_back({static_cast<int>(x), static_cast<int>(y), clientWidth, clientHeight, false});
        break;
    case DrawMode::Centre:
        // A bitmap larger than the client starts outside it: 400 on a client of 300 gives -50, so
        // its middle shows.
        blits.push_back({CentredOffset(clientWidth, bitmapWidth), CentredOffset(clientHeight, bitmapHeight),
                         clientWidth, clientHeight, false});
        break;
    case DrawMode::Stretch:
        blits.push_back({0, 0, clientWidth, clientHeight, true});
        break;
    default:
        break;  // any other value paints nothing over the default background
    }
    return blits;
}

PixelRect DialogUnitsToPixels(int x, int y, int width, int height)
{
    // Halves go away from zero: x = 7 makes 10.5 and so 11. Position and size are rounded
    // separately.
    const auto px = [](double v) { return static_cast<int>(std::lround(v)); };
    return {px(x * 1.5), px(y * 1.625), px(width * 1.5), px(height * 1.625)};
}

namespace {
constexpr const char* kRecentFileKey = "Recent File ";
constexpr const char* kHolopixelSizeKey = "Holopixel Size";
constexpr const char* kSection = "settings";
}  // namespace

std::string AbsolutePath(const std::string& path)
{
    if (path.empty())
        return path;
    // With an error code the call reports failure instead of throwing, and the path is then handed
    // back as it came.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::vector<std::string> WithRecentFile(std::vector<std::string> list, const std::string& given)
{
    // A relative name would open another folder's file later.
    const std::string path = AbsolutePath(given);
    // Erasing before inserting moves a known path to the front: b added to a, b, c gives b, a, c.
    // The comparison is of exact text, hence the absolute path first.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > kMaxRecentFiles)
        list.resize(kMaxRecentFiles);
    return list;
}

std::vector<std::string> ReadRecentFiles(const std::string& settingsPath)
{
    std::vector<std::string> list;
    for (std::size_t i = 1; i <= kMaxRecentFiles; ++i) {
        // A gap does not end the reading: with key 1 empty and key 2 set, the second becomes the
        // first entry.
        const std::string path = ReadSetting(settingsPath, kSection, kRecentFileKey + std::to_string(i), "");
        if (!path.empty() && std::find(list.begin(), list.end(), path) == list.end())
            list.push_back(path);
    }
    return list;
}

bool WriteRecentFiles(const std::string& settingsPath, const std::vector<std::string>& list)
{
    bool ok = true;
    // Runs over the keys, not the list, so a shorter list empties what a longer one left behind,
    // and entries past the sixth are not stored.
    for (std::size_t i = 1; i <= kMaxRecentFiles; ++i) {
        const std::string value = i <= list.size() ? list[i - 1] : std::string();
        const std::string key = kRecentFileKey + std::to_string(i);
        // Keys that would stay empty are left alone rather than written.
        if (value.empty() && ReadSetting(settingsPath, kSection, key, "").empty())
            continue;
        // The write stands left of && so that one failure does not keep the later keys from being
        // written.
        ok = WriteSetting(settingsPath, kSection, key, value) && ok;
    }
    return ok;
}

float ReadHolopixelSize(const std::string& settingsPath)
{
    const std::string value = ReadSetting(settingsPath, kSection, kHolopixelSizeKey, "");
    // Compared as text, so "0.50" reads as 0.8 too.
    if (value == "0.5")
        return 0.5f;
    if (value == "1.6")
        return 1.6f;
    return 0.8f;
}

bool WriteHolopixelSize(const std::string& settingsPath, float size)
{
    const char* text = size == 0.5f ? "0.5" : size == 1.6f ? "1.6" : "0.8";
    return WriteSetting(settingsPath, kSection, kHolopixelSizeKey, text);
}

std::string WindowTitleFor(const std::string& previewPath)
{
    constexpr const char* kTitle = "Marnox Viewer v2.1";
    if (previewPath.empty())
        return kTitle;
    const std::size_t slash = previewPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? previewPath : previewPath.substr(slash + 1);
    return name + " \u2014 " + kTitle;
}

PathKind KindOfPath(const std::string& path)
{
    // stat follows links: a link to a folder is a Folder, a dangling one Missing. A path that
    // cannot be examined for another reason also counts as Missing.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return PathKind::Missing;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return S_ISREG(st.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

// Arguments are judged from left to right and the first help, version or unknown option decides:
// "--bogus --help" is refused, "--help --bogus" shows the help. Files are looked at only after the
// whole line has passed.
ViewerArguments CheckViewerArguments(const std::vector<std::string>& args)
{
    ViewerArguments result;
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            result.action = ViewerArguments::Action::Help;
            result.message =
                "Usage: marnox [FILE.trv]\n"
                "  or:  marnox --create-preview\n"
                "\n"
                "Shows a hologram preview: the built-in sample, or the preview file FILE.trv.\n"
                "\n"
                "  --create-preview  show the Create Preview dialog once the viewer has started\n"
                "  --help            show this text\n"
                "  --version         show the program's version\n"
                "\n"
                "In the viewer: move the mouse sideways to look around the hologram, turn\n"
                "the wheel (or press + and -) to come nearer or go farther; Left and Right\n"
                "step through the views, Home and End go to the first and last, Space\n"
                "starts and stops an automatic sweep, F11 shows the viewer full screen.\n";
            return result;
        }
        if (a == "--version") {
            result.action = ViewerArguments::Action::Version;
            result.message = "Marnox Viewer v2.1\n";
            return result;
        }
        // A lone "-" is not an option but a file name.
        if (a.size() > 1 && a[0] == '-') {
            result.action = ViewerArguments::Action::Refuse;
            result.message = "marnox: unknown option " + a + "\nTry 'marnox --help' for more information.\n";
            return result;
        }
        files.push_back(a);
    }
    if (files.size() > 1) {
        result.action = ViewerArguments::Action::Refuse;
        result.message = "marnox: one preview file at a time, " + std::to_string(files.size()) + " were named\n";
        return result;
    }
    if (files.size() == 1) {
        const std::string& file = files.front();
        switch (KindOfPath(file)) {
        case PathKind::Missing:
            result.action = ViewerArguments::Action::Refuse;
            result.message = "marnox: " + file + ": no such file\n";
            break;
        case PathKind::Folder:
            result.action = ViewerArguments::Action::Refuse;
            result.message = "marnox: " + file +
                             ": is a folder, not a preview file (to make a preview of a folder of images, use\n"
                             "File > Create Preview... or marnox-create FOLDER)\n";
            break;
        case PathKind::Other:
            result.action = ViewerArguments::Action::Refuse;
            result.message = "marnox: " + file + ": not a regular file\n";
            break;
        // The action stays Run; whether the contents are a preview is not looked at here.
        case PathKind::RegularFile:
            break;
        }
    }
    return result;
}

// The button follows from the new phase, while closeBlocked changes only on Started and Ended.
// Events between them, such as a request to stop, leave the window's close as it was.
RunControls NextRunControls(const RunControls& now, const RunEvent& event)
{
    RunControls next = now;
    next.phase = NextPhase(now.phase, event);
    next.button = next.phase == RunPhase::Idle ? kButtonCreate : kButtonStop;
    if (event.kind == RunEvent::Started)
        next.closeBlocked = true;
    else if (event.kind == RunEvent::Ended)
        next.closeBlocked = false;
    return next;
}
