#include "viewer/RoomGl.h"

#include "resources/Resources.h"

namespace {
std::optional<SceneResource> BuiltIn(std::string_view type, int id)
{
    const auto found = FindResource(type, id);
    if (!found)
        return std::nullopt;
    return SceneResource{found->data, found->size};
}
}  // namespace

GlRoom::GlRoom(GlContextKind kind)
    : device_(kind), scene_(device_, messages_, BuiltIn),
      read_([this](std::vector<std::uint8_t>& rgb) { return device_.ReadBackBufferRgb(rgb); })
{
}

ExportStatus GlRoom::Load(const std::uint8_t* data, std::size_t size, const RoomOptions& options,
                          std::string& problem)
{
    device_.SetWindowSize(static_cast<int>(RoomScene::SceneWidth(options.height)), static_cast<int>(options.height));
    const ExportStatus loaded = scene_.Load(data, size, options, problem);
    if (!loaded) {
        if (!device_.ContextProblem().empty())
            problem += " (" + device_.ContextProblem() + ")";
        else if (!messages_.last.empty())
            problem += " (" + messages_.last + ")";
    }
    return loaded;
}

ExportStatus GlRoom::WritePng(const Camera& camera, PreviewFileWriter& out)
{
    return ExportRoomPng(scene_, read_, camera, out);
}

ExportStatus GlRoom::WriteVideo(const Camera& camera, const RoomOptions& options, PreviewFileWriter& out,
                                const ExportProgress& progress)
{
    return ExportRoomVideo(scene_, read_, camera, options, out, progress);
}
