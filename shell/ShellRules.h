#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "creation/ImageSet.h"  // DefaultPreviewName
#include "creation/RunController.h"

// The shell's rules that need no window: command line, layout, names and
// placements. Texts are UTF-8; a double quote is the single byte 0x22, which
// never occurs inside a multi-byte character, so byte and character walks
// agree.

// The command line as the Windows shell would hand it over: every argument
// in double quotes, separated by single spaces.
std::string BuildCommandLine(const std::vector<std::string>& args);

// The text between the third and the fourth double quote; empty unless the
// text holds exactly four. The character after the third quote is taken
// whatever it is, so an empty second item yields empty text.
std::string ParseCommandLinePreview(const std::string& commandLine);

// The program's own switch that brings the Create Preview dialog on screen
// after start-up. Removed from `args` (all occurrences after the program
// name); returns whether it was there.
inline constexpr const char* kCreatePreviewSwitch = "--create-preview";
bool TakeCreatePreviewSwitch(std::vector<std::string>& args);

// Where the view puts the preview control for a client of cx x cy pixels:
// 4:3 at full height, centred (x is negative when the client is narrower).
struct PreviewPlacement {
    int x = 0;
    int width = 0;
};
PreviewPlacement PlacePreviewControl(int cx, int cy);

// A picked folder with every trailing '/' removed and exactly one appended
// ("/" stays "/").
std::string WithOneTrailingSeparator(std::string folder);

// The size the image preview scales an image of w x h to for a client of
// cw x ch: height-limited with a margin of 2 on each side, width-limited
// when that is wider than the client. A side below 1 means "leave as is".
struct FitSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
FitSize FitImageToClient(std::uint32_t w, std::uint32_t h, int cw, int ch);

// (client - size) / 2, truncating toward zero.
int CentredOffset(int client, std::int64_t size);

// Draw modes of the skinned dialog and the copies one paint makes.
enum class DrawMode : int { Copy = 0, Tile = 1, Centre = 2, Stretch = 3, SizedToBitmap = 4 };

struct SkinBlit {
    int x = 0, y = 0;  // destination top-left in the client
    int width = 0, height = 0;  // destination block
    bool stretch = false;       // the whole bitmap scaled onto the block
};
std::vector<SkinBlit> SkinBlits(int drawMode, int clientWidth, int clientHeight, std::uint32_t bitmapWidth,
                                std::uint32_t bitmapHeight);

// Dialog units of "MS Shell Dlg" 8 in pixels at 96 dpi (x * 1.5, y * 1.625),
// rounded to the nearest pixel.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};
PixelRect DialogUnitsToPixels(int x, int y, int width, int height);

// The recent-files list of the File menu, newest first.
inline constexpr std::size_t kMaxRecentFiles = 6;
// `path` put first, absolute (see AbsolutePath); an earlier entry of the
// same path goes; the list is cut
// to kMaxRecentFiles.
std::vector<std::string> WithRecentFile(std::vector<std::string> list, const std::string& path);

// The path from the root, as the current folder makes it now ("a/../b.trv"
// becomes "/home/me/b.trv"); links are kept as named. Unchanged when empty.
std::string AbsolutePath(const std::string& path);
// The list in the settings file (keys "Recent File 1" to "Recent File 6" of
// section "settings"; empty or missing keys skipped, doubles dropped).
std::vector<std::string> ReadRecentFiles(const std::string& settingsPath);
// Writes the list, emptying the keys of entries it no longer has.
bool WriteRecentFiles(const std::string& settingsPath, const std::vector<std::string>& list);

// The holopixel size in the settings file (key "Holopixel Size"): 0.5, 0.8
// or 1.6; anything else reads as 0.8.
float ReadHolopixelSize(const std::string& settingsPath);
bool WriteHolopixelSize(const std::string& settingsPath, float size);

// The main window's title: the open preview's file name before the
// program's title, or the program's title alone for the sample.
std::string WindowTitleFor(const std::string& previewPath);

// What a file or folder handed over by a drop or the command line is.
enum class PathKind { Missing, Folder, RegularFile, Other };
// Never opens the path, so a named pipe cannot block the caller.
PathKind KindOfPath(const std::string& path);

// The program's own command line, checked before any window opens.
struct ViewerArguments {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    std::string message;  // Help, Version: for standard output; Refuse: for standard error
};
// `args` as main() has them (the program name first; --create-preview and
// Qt's own options already taken out).
ViewerArguments CheckViewerArguments(const std::vector<std::string>& args);

// The main window's closeBlocked flag: while set, its Close command is ignored.
class CloseBlockSink {
public:
    virtual ~CloseBlockSink() = default;
    virtual void SetCloseBlocked(bool blocked) = 0;
};

// The Create Preview button's labels: it starts a run when idle and asks the
// run to stop otherwise.
inline constexpr const char* kButtonStop = "Stop";
inline constexpr const char* kButtonCreate = "Create Preview";

// What the Create Preview dialog shows of a run: its phase, the button's
// label, and whether the main window's close is blocked (from the moment the
// run has found its image set until it has ended).
struct RunControls {
    RunPhase phase = RunPhase::Idle;
    const char* button = kButtonCreate;
    bool closeBlocked = false;
};
RunControls NextRunControls(const RunControls& now, const RunEvent& event);
