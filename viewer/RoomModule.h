#pragma once
// The room export without a display, in a module of its own (room.so):
// the viewer's renderer through EGL and Qt's fonts, so that only a process
// that draws the room loads Qt Gui and EGL. The program's windows draw
// theirs on their own context (RoomGl.h) and need no module.
#include <string>

#include "platform/Module.h"
#include "previewfile/Export.h"
#include "viewer/RoomExport.h"

inline constexpr ModuleSpec kRoomModule{"room", "room exports", 1};

// One room export: the preview file's room as a still (PNG) or as the
// sweep video (MP4) into outPath, written as every export is.
struct RoomJob {
    std::string previewPath;
    std::string outPath;
    bool replace = false;  // an existing outPath may be replaced
    bool video = false;
    RoomOptions options;   // checked already (CheckRoomOptions)
    ExportProgress progress;
    const char* program = "";  // the program's name, for Qt and before its notes
};

struct RoomModule {
    ModuleHeader header;
    // On failure `problem` says why, for people (naming the file concerned).
    ExportStatus (*exportRoom)(const RoomJob& job, std::string& problem);
};

// The loaded module, or nullptr with the reason in `problem`.
const RoomModule* LoadRoomModule(std::string& problem);
