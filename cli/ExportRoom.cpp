/*
 * Exports the room as a still or a video from the terminal. The output's extension picks the kind,
 * the options are gathered into one request and checked, and the room module then supplies the
 * drawing that RunTerminalExport works with. A wrong command line ends with 2 before the module is
 * loaded; a module that cannot be loaded ends with 1.
 */
#include "cli/ExportRoom.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/CreateRun.h"
#include "cli/ExportReport.h"
#include "export/ExportRequest.h"
#include "viewer/RoomModule.h"
#include "viewer/SceneMath.h"

namespace {

// Only `text` is lowered, so `suffix` must be given in lower case; "Room.MP4" ends with ".mp4".
bool EndsWith(const std::string& text, const char* suffix)
{
    const std::string tail(suffix);
    if (text.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

// Names in the text are the user's: no control character reaches the terminal raw.
void Fail(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProgramName, Printable(text).c_str()); }

}  // namespace

int ExportRoomFromTerminal(const CliOptions& options)
{
    ExportRequest request;
    // ParseCommandLine lets this mode through with exactly two operands.
    request.previewPath = options.operands[0];
    request.outPath = options.operands[1];
    request.replace = options.force;
    const bool video = EndsWith(request.outPath, ".mp4");
    if (!video && !EndsWith(request.outPath, ".png")) {
        Fail("--export-room writes OUT.png (a still) or OUT.mp4 (a video)");
        return 2;
    }
    request.kind = video ? ExportKind::RoomVideo : ExportKind::RoomStill;
    request.range = ExportRange(options);
    RoomOptions& room = request.room;
    room = options.room;
    // The timing has to follow the copy of the whole struct above, which would overwrite it.
    room.secondsOneWay = options.video.secondsOneWay;
    room.framesPerSecond = options.video.framesPerSecond;
    // The overlay names the preview as the viewer's window does.
    room.name = PreviewNameFromPath(request.previewPath);
    if (const std::string refused = CheckRoomOptions(room, video); !refused.empty()) {
        Fail(refused);
        return 2;
    }
#ifndef MARNOX_ROOM_EXPORT
    Fail("this build has no room export (it was built without OpenGL)");
    return 1;
#else
    std::string problem;
    const RoomModule* module = LoadRoomModule(problem);
    if (module == nullptr) {
        Fail(problem);
        return 1;
    }
    // The module that made the drawing also destroys it. The request borrows the pointer, so this
    // owner has to stay in scope until the export returns.
    const std::unique_ptr<RoomDrawing, void (*)(RoomDrawing*)> drawing(module->createDrawing(kProgramName),
                                                                       module->destroyDrawing);
    request.roomDrawing = drawing.get();
    return RunTerminalExport(request, options.quiet);
#endif
}
