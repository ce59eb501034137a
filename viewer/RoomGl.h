#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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
    ExportStatus Load(const std::uint8_t* data, std::size_t size, const RoomOptions& options, std::string& problem);
    ExportStatus WritePng(const Camera& camera, PreviewFileWriter& out);
    ExportStatus WriteVideo(const Camera& camera, const RoomOptions& options, PreviewFileWriter& out,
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
