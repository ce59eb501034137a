#pragma once
// The room export without a display, in a module of its own (room.so):
// the viewer's renderer through EGL and Qt's fonts, so that only a process
// that draws the room loads Qt Gui and EGL. The program's windows draw
// theirs on their own context (RoomGl.h) and need no module.
#include <string>

#include "export/ExportRequest.h"
#include "platform/Module.h"

inline constexpr ModuleInfo kRoomModule{"room", "room exports", 2};

struct RoomModule {
    ModuleHeader header;
    // A drawing of the room on an EGL context with no display, for the
    // request RunExport is given; the still looks at the middle of the lit
    // views. `program` names the program before Qt's own notes. Freed
    // with destroyDrawing.
    RoomDrawing* (*createDrawing)(const char* program);
    void (*destroyDrawing)(RoomDrawing* drawing);
};

// The loaded module, or nullptr with the reason in `problem`.
const RoomModule* LoadRoomModule(std::string& problem);
