#pragma once
// The program's command line, checked without any window: the arguments
// and what a path handed over names.
// Texts are UTF-8; a double quote is the single byte 0x22, which never
// occurs inside a multi-byte character, so byte and character walks agree.
#include <string>
#include <vector>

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

// What a file or folder handed over by a drop or the command line is.
enum class PathKind { Missing, Folder, RegularFile, Other };
// Never opens the path, so a named pipe cannot block the caller.
PathKind KindOfPath(const std::string& path);

// The program's own command line, checked before any window opens.
struct ViewerArguments {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    std::string message;  // Help, Version: for standard output; Refuse: for standard error
    std::string unopenable;  // Refuse: the named file when it is what cannot be opened
};
// `args` as main() has them (the program name first; --create-preview and
// Qt's own options already taken out).
ViewerArguments CheckViewerArguments(const std::vector<std::string>& args);

// The preview file `step` places after `current` (before it for a negative
// step) among the .trv files of its folder in name order (digit runs as
// numbers), as image viewers go through a folder; empty at either end, and
// for a file that is not in the folder's list.
std::string NeighbourPreview(const std::string& current, int step);
