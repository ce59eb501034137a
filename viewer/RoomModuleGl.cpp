// The room module's side: the room drawn by GlRoom on an EGL context with
// no display.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <QGuiApplication>

#include "previewfile/PreviewFileReader.h"
#include "viewer/RoomGl.h"
#include "viewer/RoomModule.h"
#include "viewer/SceneMath.h"
#include "viewer/ViewerKeys.h"

namespace {

ExportStatus ExportRoom(const RoomJob& job, std::string& problem)
{
    std::optional<QGuiApplication> app;
    std::string detail;
    const ExportStatus status = ExportPreviewFile(
        job.previewPath, job.outPath, job.replace,
        [&](const std::uint8_t* data, std::size_t size, PreviewFileWriter& writer) {
            // Text is drawn by Qt's fonts: the offscreen platform gives them
            // with no display; the drawing itself needs only EGL. Qt's notes
            // about the session it does not have are not for this terminal.
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // Qt keeps argc and argv for the application's life.
            static std::string name;
            static int argc = 1;
            static char* argv[2] = {};
            name = job.program;
            argv[0] = name.data();
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtCriticalMsg || type == QtFatalMsg)
                    std::fprintf(stderr, "%s: %s\n", name.c_str(), text.toLocal8Bit().constData());
            });
            app.emplace(argc, argv);
            GlRoom scene(GlContextKind::Headless);
            if (const ExportStatus loaded = scene.Load(data, size, job.options, detail); !loaded)
                return loaded;
            // The still looks at the middle of the lit views, as the viewer
            // opens a preview; the video sweeps from the camera's distance.
            const PreviewRenderer& renderer = scene.Scene().Renderer();
            const auto count = static_cast<std::uint32_t>(renderer.TextureCount());
            Camera camera;
            camera.SetX(CameraXForView(renderer.LitViews().Middle(count), count));
            return job.video ? scene.WriteVideo(camera, job.options, writer, job.progress)
                             : scene.WritePng(camera, writer);
        },
        problem);
    if (!status && !detail.empty())
        problem += (problem.empty() ? "" : ": ") + detail;
    return status;
}

const RoomModule kTable{{kRoomModule.name, kRoomModule.version}, ExportRoom};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* MarnoxModuleTable() { return &kTable; }
