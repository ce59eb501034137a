#pragma once
// The program's command line, checked without any window: the arguments
// and what a path handed over names. A path is taken as given, byte for
// byte: a double quote, a space or any other character may be part of it.
#include <string>
#include <vector>

// The program's own switch that brings the Create Preview dialog on screen
// after start-up; it may come anywhere after the program name, and more
// than once.
inline constexpr const char* kCreatePreviewSwitch = "--create-preview";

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
    // The one preview file named, as given; empty when none is (the
    // built-in sample).
    std::string preview;
    bool createPreview = false;  // kCreatePreviewSwitch was given
};
// `args` as main() has them (the program name first; Qt's own options
// already taken out).
ViewerArguments CheckViewerArguments(const std::vector<std::string>& args);

// The preview file `step` places after `current` (before it for a negative
// step) among the .trv files of its folder in name order (digit runs as
// numbers), as image viewers go through a folder; empty at either end, and
// for a file that is not in the folder's list.
std::string NeighbourPreview(const std::string& current, int step);
