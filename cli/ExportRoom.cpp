#include "cli/ExportRoom.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "previewfile/Export.h"
#include "previewfile/PreviewFileReader.h"
#include "viewer/RoomExport.h"
#include "viewer/SceneMath.h"
#include "viewer/ViewerKeys.h"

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
    std::optional<QGuiApplication> app;
    std::string detail;
    std::string problem;
    const ExportStatus status = ExportPreviewFile(
        in, out, options.force,
        [&](const std::uint8_t* data, std::size_t size, PreviewFileWriter& writer) {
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
            GlRoom scene(GlContextKind::Headless);
            if (const ExportStatus loaded = scene.Load(data, size, room, detail); !loaded)
                return loaded;
            // The still looks at the middle of the lit views, as the viewer
            // opens a preview; the video sweeps from the camera's distance.
            const PreviewRenderer& renderer = scene.Scene().Renderer();
            const auto count = static_cast<std::uint32_t>(renderer.TextureCount());
            Camera camera;
            camera.SetX(CameraXForView(renderer.LitViews().Middle(count), count));
            return video ? scene.WriteVideo(camera, room, writer) : scene.WritePng(camera, writer);
        },
        problem);
    if (!status) {
        std::string text = problem;
        if (!detail.empty())
            text += (text.empty() ? "" : ": ") + detail;
        if (status.Code() == ExportErrc::Exists)
            text += " Use --force to replace it.";
        Fail(text);
        return 1;
    }
    return 0;
#endif
}
