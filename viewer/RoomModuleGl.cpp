// The room module's side: the room drawn by GlRoom on an EGL context with
// no display.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <QGuiApplication>

#include "viewer/RoomGl.h"
#include "viewer/RoomModule.h"

namespace {

// Qt's application lives as long as the drawing: it is made only when the
// export has checked its output and preview and is about to draw.
class HeadlessRoomDrawing : public RoomDrawing {
public:
    explicit HeadlessRoomDrawing(const char* program) : program_(program) {}

    ExportStatus Export(const std::uint8_t* data, std::size_t size, const RoomOptions& options, bool video,
                        OutputFile& out, const ExportProgress& progress, std::string& detail) override
    {
        GlRoomDrawing drawing(GlContextKind::Headless, std::nullopt, [this] { StartQt(); });
        return drawing.Export(data, size, options, video, out, progress, detail);
    }

private:
    void StartQt()
    {
        if (app_)
            return;
        // Text is drawn by Qt's fonts: the offscreen platform gives them
        // with no display; the drawing itself needs only EGL. Qt's notes
        // about the session it does not have are not for this terminal.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps argc and argv for the application's life.
        static std::string name;
        static int argc = 1;
        static char* argv[2] = {};
        name = program_;
        argv[0] = name.data();
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "%s: %s\n", name.c_str(), text.toLocal8Bit().constData());
        });
        app_.emplace(argc, argv);
    }

    std::string program_;
    std::optional<QGuiApplication> app_;
};

RoomDrawing* CreateDrawing(const char* program) { return new HeadlessRoomDrawing(program); }
void DestroyDrawing(RoomDrawing* drawing) { delete drawing; }

const RoomModule kTable{{kRoomModule.name, kRoomModule.version}, CreateDrawing, DestroyDrawing};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* MarnoxModuleTable() { return &kTable; }
