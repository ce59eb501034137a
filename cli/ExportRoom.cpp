#include "cli/ExportRoom.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "previewfile/Export.h"
#include "viewer/RoomExport.h"
#include "viewer/RoomModule.h"
#include "viewer/SceneMath.h"
#include "viewer/ViewerKeys.h"

namespace {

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

void Fail(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str()); }

}  // namespace

int ExportRoomFromTerminal(const CliOptions& options)
{
    const std::string& in = options.operands[0];
    const std::string& out = options.operands[1];
    const bool video = EndsWith(out, ".mp4");
    if (!video && !EndsWith(out, ".png")) {
        Fail("--export-room writes OUT.png (a still) or OUT.mp4 (a video)");
        return 2;
    }
    RoomOptions room;
    room.width = options.roomWidth;
    room.height = options.roomHeight;
    room.secondsOneWay = options.video.secondsOneWay;
    room.framesPerSecond = options.video.framesPerSecond;
    room.overlay = options.roomOverlay;
    room.name = PreviewNameFromPath(in);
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
    RoomJob job;
    job.previewPath = in;
    job.outPath = out;
    job.replace = options.force;
    job.video = video;
    job.options = room;
    job.program = kProgramName;
    if (const ExportStatus status = module->exportRoom(job, problem); !status) {
        if (status.Code() == ExportErrc::Exists)
            problem += " Use --force to replace it.";
        Fail(problem);
        return 1;
    }
    return 0;
#endif
}
