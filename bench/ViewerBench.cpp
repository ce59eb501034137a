// The viewer's speed under a display: the time from StartPreviewLoad of a
// 640-view 720 x 352 preview (81 MB) to the first frame that shows it, and
// the time of one frame after a mouse move, in a 1333 x 1000 control.
//
//   viewer-bench [WORK_DIR]     (run it through bench/viewer-bench.sh)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>
#include <QWindow>

#include "platform/Sinks.h"
#include "previewfile/PreviewFile.h"
#include "texture/TextureBlob.h"
#include "viewer/HologramPreviewStaticCtrl.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"
#include "viewer/gfx/GlDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

class PrintingSink final : public MessageSink {
public:
    void ShowMessage(const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
};

void Put16(std::ofstream& out, std::uint16_t v)
{
    const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
    out.write(b, 2);
}

// 640 blobs of 720 x 352, each view's blocks slightly different.
bool WritePreview(const std::string& path)
{
    constexpr std::uint16_t kViews = 640, kW = 720, kH = 352;
    const std::uint32_t blobSize = static_cast<std::uint32_t>(TextureBlobSize(kW, kH));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Put16(out, kViews);
    Put16(out, 1600);
    Put16(out, 788);
    Put16(out, static_cast<std::uint16_t>(blobSize));
    Put16(out, static_cast<std::uint16_t>(blobSize >> 16));
    Put16(out, kW);
    Put16(out, kH);
    TextureHeaderTemplate header;
    std::vector<std::uint8_t> blob(blobSize);
    std::memcpy(blob.data(), header.bytes.data(), kTextureHeaderSize);
    blob[12] = kH & 0xFF;
    blob[13] = kH >> 8;
    blob[16] = kW & 0xFF;
    blob[17] = kW >> 8;
    for (std::uint16_t v = 0; v < kViews; ++v) {
        for (std::size_t at = kTextureHeaderSize, k = 0; at < blob.size(); at += 8, ++k) {
            const std::uint16_t c0 = static_cast<std::uint16_t>(0x8000 | ((k * 7 + v * 13) & 0x7FFF));
            const std::uint16_t c1 = static_cast<std::uint16_t>((k * 3 + v) & 0x7FFF);
            const std::uint32_t bits = static_cast<std::uint32_t>(k * 2654435761u + v);
            std::memcpy(&blob[at], &c0, 2);
            std::memcpy(&blob[at + 2], &c1, 2);
            std::memcpy(&blob[at + 4], &bits, 4);
        }
        out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    }
    return static_cast<bool>(out);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the whole process (every thread, the renderer's included), in
// ms: on a shared machine it varies far less than the wall clock.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}


}  // namespace

int main(int argc, char** argv)
{
    PrepareViewerApplication();
    QApplication app(argc, argv);
    const std::filesystem::path work = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "marnox-viewer-bench";
    std::filesystem::create_directories(work);
    const std::string path = (work / "bench640.trv").string();
    if (!std::filesystem::exists(path) || std::filesystem::file_size(path) != 14 + 640ull * 126848) {
        std::printf("writing %s\n", path.c_str());
        if (!WritePreview(path))
            return 1;
    }

    PrintingSink messages;
    CHologramPreviewStaticCtrl control(messages);
    control.resize(1333, 1000);
    control.show();
    while (!control.Surface()->isExposed())
        app.processEvents(QEventLoop::AllEvents, 10);
    control.Initialise(1333, 1000);
    control.SetSize(1333, 1000);
    PreviewLoaderHost host(control, messages);
    host.Loader().LoadSamplePreview();
    app.processEvents();
    PreviewRenderer& renderer = control.Renderer();

    // Load to first frame: the loading thread reads and checks the file and
    // hands the view on show to this thread, which makes its texture; that
    // view's frame is the first one, the other views follow it.
    const std::string name = PreviewNameFromPath(path);
    const auto start = Clock::now();
    const double loadCpu0 = CpuMs();
    host.Loader().StartPreviewLoad(path);
    std::uint64_t viewFramesBefore = renderer.ViewFramesPresented();
    for (;;) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (renderer.HologramName() != name)
            viewFramesBefore = renderer.ViewFramesPresented();
        else if (renderer.ViewFramesPresented() > viewFramesBefore)
            break;
        if (Clock::now() - start > std::chrono::seconds(120)) {
            std::printf("the load did not finish\n");
            return 1;
        }
    }
    const double loadMs = Ms(Clock::now() - start);
    const double loadCpuMs = CpuMs() - loadCpu0;
    // The other views arrive behind it: how long until all are on the
    // device, and the longest the UI thread was held by a hand-over.
    double longestTurnMs = 0;
    while (renderer.Busy() || host.Loader().loadingPreview || renderer.TextureCount() != 640) {
        const auto turn = Clock::now();
        app.processEvents(QEventLoop::AllEvents, 5);
        longestTurnMs = std::max(longestTurnMs, Ms(Clock::now() - turn));
        if (Clock::now() - start > std::chrono::seconds(120)) {
            std::printf("the load did not finish\n");
            return 1;
        }
    }
    const double allMs = Ms(Clock::now() - start);

    // Mouse moves over the control: each asks for a frame, which is drawn
    // and put on screen at the next update; timed from the move until every
    // drawing command has finished.
    std::vector<double> frames, drawn, frameCpu;
    QOpenGLContext* device = control.Device().Context();
    QWindow* surface = control.Surface();
    for (int i = 0; i < 80; ++i) {
        const double x = 20 + (1333 - 8 - 61) * ((i * 37) % 80) / 79.0;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 500), QPointF(x, 500), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        const std::uint64_t shown = control.Device().FramesShown();
        const auto t0 = Clock::now();
        const double c0 = CpuMs();
        QApplication::sendEvent(surface, &move);
        // The move asks for a frame; it is drawn when the window system is
        // ready for it (Qt's update timer, about 5 ms, is part of the time).
        // Sleeps until the next event rather than polling (the poll's CPU
        // time would count as the frame's); the timer bounds the wait.
        const auto asked = Clock::now();
        QTimer::singleShot(5000, &app, [] {});
        while (control.Device().FramesShown() == shown && Clock::now() - asked < std::chrono::seconds(5))
            app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        device->makeCurrent(device->surface());
        device->functions()->glFinish();
        frames.push_back(Ms(Clock::now() - t0));
        frameCpu.push_back(CpuMs() - c0);
        if (control.Device().FramesShown() != shown + 1) {
            std::printf("a mouse move did not show a frame\n");
            return 1;
        }
    }
    // Moves along one column change nothing on screen and draw nothing.
    const std::uint64_t beforeIdle = control.Device().FramesShown();
    for (int y = 100; y < 900; y += 40) {
        QMouseEvent move(QEvent::MouseMove, QPointF(600, y), QPointF(600, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
    }
    app.processEvents(QEventLoop::AllEvents, 50);
    const std::uint64_t idleFrames = control.Device().FramesShown() - beforeIdle;

    // The drawing alone, finished in the back buffer (nothing shown).
    control.Device().SetPresentWindow(nullptr);
    for (int i = 0; i < 40; ++i) {
        renderer.SetCameraX(-1.0f + i / 20.0f);
        const auto t0 = Clock::now();
        renderer.RenderFrame();
        device->makeCurrent(device->surface());
        device->functions()->glFinish();
        drawn.push_back(Ms(Clock::now() - t0));
    }
    std::sort(frames.begin(), frames.end());
    std::sort(frameCpu.begin(), frameCpu.end());
    std::sort(drawn.begin(), drawn.end());
    auto at = [](const std::vector<double>& v, double q) { return v[static_cast<std::size_t>(q * (v.size() - 1))]; };
    device->makeCurrent(device->surface());
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(device->functions()->glGetString(GL_RENDERER)));
    // The figures before frames were limited to real changes, for comparison
    // (measured on a quiet machine; compare with a run of the old build in
    // the same session for a fair ratio).
    std::printf("load of 640 views of 720 x 352 (81 MB) to first frame: %.0f ms (before: 144 ms; goal: 100 ms)\n",
                loadMs);
    std::printf("mouse-move frame at 1333 x 1000 (drawn and on screen): median %.1f ms, p90 %.1f ms, max %.1f ms "
                "(before: median 10.7 ms, p90 11.8 ms; goal: 8 / 10 ms)\n",
                at(frames, 0.5), at(frames, 0.9), frames.back());
    std::printf("  of which drawing into the back buffer: median %.1f ms\n", at(drawn, 0.5));
    std::printf("frames drawn for 20 mouse moves along one column: %llu (1 at most: the first move may change the column)\n",
                static_cast<unsigned long long>(idleFrames));
    std::printf("every view on the device: %.0f ms after the load started; longest turn of the event loop meanwhile: "
                "%.1f ms\n",
                allMs, longestTurnMs);
    std::printf("CPU time of the process: load %.0f ms; mouse-move frame median %.1f ms, p90 %.1f ms\n", loadCpuMs,
                at(frameCpu, 0.5), at(frameCpu, 0.9));
    return 0;
}
