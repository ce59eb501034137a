#include "cli/ExportRoom.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "export/ExportRequest.h"
#include "viewer/SceneMath.h"

#ifdef MARNOX_ROOM_EXPORT
#include <QGuiApplication>

#include "viewer/RoomGl.h"
#endif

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
    ExportRequest request;
    request.previewPath = options.operands[0];
    request.outPath = options.operands[1];
    request.replace = options.force;
    const bool video = EndsWith(request.outPath, ".mp4");
    if (!video && !EndsWith(request.outPath, ".png")) {
        Fail("--export-room writes OUT.png (a still) or OUT.mp4 (a video)");
        return 2;
    }
    request.kind = video ? ExportKind::RoomVideo : ExportKind::RoomStill;
    RoomOptions& room = request.room;
    room = options.room;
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
    std::optional<QGuiApplication> app;
    // The still looks at the middle of the lit views, as the viewer opens a
    // preview; the video sweeps from the camera's distance.
    GlRoomDrawing drawing(GlContextKind::Headless, std::nullopt, [&app] {
        // Text is drawn by Qt's fonts: the offscreen platform gives them
        // with no display; the drawing itself needs only EGL. Qt's notes
        // about the session it does not have are not for this terminal.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "%s: %s\n", kProgramName, text.toLocal8Bit().constData());
        });
        static int argc = 1;
        static char name[] = "marnox-create";
        static char* argv[] = {name, nullptr};
        app.emplace(argc, argv);
    });
    request.roomDrawing = &drawing;
    std::string problem;
    const ExportStatus status = RunExport(request, {}, problem);
    if (!status) {
        std::string text = problem;
        if (status.Code() == ExportErrc::Exists)
            text += " Use --force to replace it.";
        Fail(text);
        return 1;
    }
    return 0;
#endif
}
