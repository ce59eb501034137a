#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "export/ExportRequest.h"
#include "platform/Sinks.h"
#include "viewer/RoomExport.h"
#include "viewer/gfx/GlDevice.h"

// The room on an OpenGL device of its own that draws off-screen: a window
// system's context in the program (on the UI thread), an EGL one without a
// display in marnox-create. The scene's textures are the built-in ones.
class GlRoom {
public:
    explicit GlRoom(GlContextKind kind);
    GlRoom(const GlRoom&) = delete;
    GlRoom& operator=(const GlRoom&) = delete;

    // See RoomScene::Load; the device's own failure is in `problem` too.
    ExportStatus Load(const std::uint8_t* data, std::size_t size, const RoomOptions& options, std::string& problem,
                      const std::optional<LitRange>& lit = std::nullopt);
    ExportStatus WritePng(const Camera& camera, OutputFile& out);
    ExportStatus WriteVideo(const Camera& camera, const RoomOptions& options, OutputFile& out,
                            const ExportProgress& progress = {});
    RoomScene& Scene() { return scene_; }
    GlDevice& Device() { return device_; }

private:
    // The renderer's messages become the export's problem, not boxes.
    struct KeptMessages : MessageSink {
        void ShowMessage(const std::string& text) override { last = text; }
        std::string last;
    };
    KeptMessages messages_;
    GlDevice device_;
    RoomScene scene_;
    ReadRoomFrame read_;
};

// The room export of a request (RunExport) on a GlRoom of its own.
class GlRoomDrawing : public RoomDrawing {
public:
    // `camera`: where the still looks from, and the video's distance; none:
    // the middle of the lit views, as the viewer opens a preview. `prepare`
    // runs before the device is made, `loaded` once the views are in.
    // `lit`: the preview's lit range when the caller has it already.
    GlRoomDrawing(GlContextKind kind, std::optional<Camera> camera, std::function<void()> prepare = {},
                  std::function<void()> loaded = {}, std::optional<LitRange> lit = std::nullopt);

    ExportStatus Export(const std::uint8_t* data, std::size_t size, const RoomOptions& options, bool video,
                        OutputFile& out, const ExportProgress& progress, std::string& detail) override;

private:
    GlContextKind kind_;
    std::optional<Camera> camera_;
    std::function<void()> prepare_, loaded_;
    std::optional<LitRange> lit_;
};
