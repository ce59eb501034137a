// The room module's side: the room drawn by GlRoom on an EGL context with
// no display.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <QGuiApplication>

#include "previewfile/PreviewLimits.h"
#include "viewer/RoomGl.h"
#include "viewer/RoomModule.h"

namespace {

// Without a graphics card the room is drawn by the system's software
// renderer, which takes address space for its compiled code and each of its
// threads far beyond the pictures' bytes; under an address-space limit
// (ulimit -v) that leaves it too little it dies inside the library. Measured:
// about 2.8 GB on 15 cores for a room of 1920 x 1080.
constexpr std::uint64_t kRendererBytes = 1ull << 30;
constexpr std::uint64_t kRendererBytesPerThread = 128ull << 20;
constexpr std::uint64_t kBytesPerRoomPixel = 4 * 8;  // colour, depth, read back, and the renderer's tiles

// Empty when the address space left is enough to draw the room, else why not.
std::string AddressSpaceProblem(const RoomOptions& options)
{
    const std::uint64_t left = AddressSpaceLeftBytes();
    const std::uint64_t need = kRendererBytes + kRendererBytesPerThread * std::max(1u, std::thread::hardware_concurrency()) +
                               std::uint64_t{options.width} * options.height * kBytesPerRoomPixel;
    if (left >= need)
        return {};  // also when there is no limit
    return "drawing the room needs about " + std::to_string(need >> 20) + " MB of address space, but the limit (ulimit -v) leaves " +
           std::to_string(left >> 20) + " MB: raise the limit";
}

// Qt's application lives as long as the drawing: it is made only when the
// export has checked its output and preview and is about to draw.
class HeadlessRoomDrawing : public RoomDrawing {
public:
    explicit HeadlessRoomDrawing(const char* program) : program_(program) {}

    ExportStatus Export(const std::uint8_t* data, std::size_t size, const RoomOptions& options, bool video,
                        OutputFile& out, const ExportProgress& progress, std::string& detail) override
    {
        if (std::string problem = AddressSpaceProblem(options); !problem.empty()) {
            detail = std::move(problem);
            return ExportErrc::OutOfMemory;
        }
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
