/*
 * Runs the room export on an OpenGL device of its own. GlRoom joins the device, a message sink and
 * a RoomScene, and gives the export functions a reader for the device's back buffer. GlRoomDrawing
 * carries one export from preparation to the written file, with a fresh GlRoom for each call that
 * is destroyed on return.
 */
#include "viewer/RoomGl.h"

#include "resources/Resources.h"
#include "viewer/SceneMath.h"
#include "viewer/ViewerKeys.h"

namespace {
std::optional<SceneResource> BuiltIn(std::string_view type, int id)
{
    const auto found = FindResource(type, id);
    if (!found)
        return std::nullopt;
    return SceneResource{found->data, found->size};
}
}  // namespace

// read_ captures this, so it works only while the GlRoom stays at the address where it was built.
GlRoom::GlRoom(GlContextKind kind)
    : device_(kind), scene_(device_, messages_, BuiltIn),
      read_([this](std::vector<std::uint8_t>& rgb) { return device_.ReadBackBufferRgb(rgb); })
{
}

ExportStatus GlRoom::Load(const std::uint8_t* data, std::size_t size, const RoomOptions& options,
                          std::string& problem, const std::optional<LitRange>& lit)
{
    // Must match the size RoomScene::Load gives InitDevice, since Frame refuses pixels of any
    // other size.
    device_.SetWindowSize(static_cast<int>(RoomScene::SceneWidth(options.height)), static_cast<int>(options.height));
    const ExportStatus loaded = scene_.Load(data, size, options, problem, lit);
    if (!loaded) {
        // The last message is added only when the context reports no problem of its own.
        if (!device_.ContextProblem().empty())
            problem += " (" + device_.ContextProblem() + ")";
        else if (!messages_.last.empty())
            problem += " (" + messages_.last + ")";
    }
    return loaded;
}

ExportStatus GlRoom::WritePng(const Camera& camera, OutputFile& out)
{
    return ExportRoomPng(scene_, read_, camera, out);
}

ExportStatus GlRoom::WriteVideo(const Camera& camera, const RoomOptions& options, OutputFile& out,
                                const ExportProgress& progress)
{
    return ExportRoomVideo(scene_, read_, camera, options, out, progress);
}

GlRoomDrawing::GlRoomDrawing(GlContextKind kind, std::optional<Camera> camera, std::function<void()> prepare,
                             std::function<void()> loaded, std::optional<LitRange> lit)
    : kind_(kind), camera_(camera), prepare_(std::move(prepare)), loaded_(std::move(loaded)), lit_(lit)
{
}

ExportStatus GlRoomDrawing::Export(const std::uint8_t* data, std::size_t size, const RoomOptions& options, bool video,
                                   OutputFile& out, const ExportProgress& progress, std::string& detail)
{
    if (prepare_)
        prepare_();
    GlRoom room(kind_);
    if (const ExportStatus loaded = room.Load(data, size, options, detail, lit_); !loaded)
        return loaded;
    // Reached only after a successful load; nothing below reads data again.
    if (loaded_)
        loaded_();
    if (progress.Stopping())
        return ExportErrc::Stopped;
    Camera camera;
    if (camera_) {
        camera = *camera_;
    } else {
        // Without a given camera the middle lit view is chosen. Load has already refused a preview
        // with no views, so there is one to aim at. A video replaces this X with its sweep
        // positions.
        const PreviewRenderer& renderer = room.Scene().Renderer();
        const auto count = static_cast<std::uint32_t>(renderer.TextureCount());
        camera.SetX(CameraXForView(renderer.LitViews().Middle(count), count));
    }
    return video ? room.WriteVideo(camera, options, out, progress) : room.WritePng(camera, out);
}
