/*
 * Draws a preview's hologram in the room scene off screen and writes the result as one PNG or a
 * looping MP4. Load checks the preview bytes, sets up the device, then fills the renderer with the
 * room's textures and the views. After that each picture takes a Draw followed by a Frame, which
 * reads the pixels back and fits them to the asked width. ExportRoomPng does that pair once,
 * ExportRoomVideo once per sweep position. Both commit the output file as their last step, so an
 * earlier failure or a stop returns with nothing committed.
 */
#include "viewer/RoomExport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/Image.h"
#include "previewfile/LitViews.h"
#include "export/Mp4Encoder.h"
#include "previewfile/PreviewFileReader.h"
#include "platform/OutputFile.h"
#include "previewfile/PreviewLimits.h"
#include "viewer/SceneMath.h"
#include "viewer/ViewerKeys.h"

namespace {

// Any non-null handle: the device draws into its back buffer only.
const int kNoWindow = 0;

// Exists keeps its own code for the caller; every other commit failure is reported as Write.
ExportStatus Committed(OutputFile& out)
{
    if (const OutputStatus committed = out.Commit(); !committed)
        return committed.Code() == OutputErrc::Exists ? ExportErrc::Exists : ExportErrc::Write;
    return {};
}

}  // namespace

std::vector<float> RoomSweepPositions(float low, float high, const RoomOptions& options)
{
    const double oneWay = std::round(options.framesPerSecond * options.secondsOneWay);
    // At least one step, so the division below is never by zero: a sweep that rounds to 0 frames
    // still gives two positions, low and high.
    const auto steps = static_cast<std::size_t>(std::max(1.0, oneWay));
    std::vector<float> positions;
    positions.reserve(2 * steps);
    for (std::size_t i = 0; i < 2 * steps; ++i) {
        // Counts up to steps and back down, ending one short of 0. With 3 steps, i = 0 to 5 gives
        // 0, 1, 2, 3, 2, 1: the high end comes once, and the low end follows when the video starts
        // again.
        const double up = i <= steps ? static_cast<double>(i) : static_cast<double>(2 * steps - i);
        positions.push_back(static_cast<float>(low + (high - low) * up / static_cast<double>(steps)));
    }
    return positions;
}

RoomScene::RoomScene(gfx::Device& device, MessageSink& messages, ResourceFinder findResource)
    : renderer_(device, messages, std::move(findResource))
{
}

ExportStatus RoomScene::Load(const std::uint8_t* data, std::size_t size, const RoomOptions& options,
                             std::string& problem, const std::optional<LitRange>& lit)
{
    PreviewFileReader reader(data, size);
    PreviewReadStatus status = reader.Status();
    // The limits are checked only on a reader that opened well, so the first failure is the one
    // described.
    if (status)
        status = reader.CheckLimits(0, kMaxViewerTextureSide);
    if (!status) {
        problem = Describe(status, reader);
        return status.Code() == PreviewReadErrc::TooLarge ? ExportErrc::TooLarge : ExportErrc::NotPreview;
    }
    if (reader.ViewCount() == 0)
        return ExportErrc::NoViews;
    width_ = options.width;
    height_ = options.height;
    renderer_.InitDevice(&kNoWindow, static_cast<int>(SceneWidth(height_)), static_cast<int>(height_));
    if (!renderer_.Device().HasDevice()) {
        problem = "no OpenGL device could be made for the room";
        // "No errors." is the renderer's initial status text, so only a different text has
        // something to add.
        if (renderer_.StatusText() != "No errors.")
            problem += ": " + renderer_.StatusText();
        return ExportErrc::Encoder;
    }
    if (!renderer_.LoadSceneTexture(kWallTextureId) || !renderer_.LoadSceneTexture(kFloorTextureId) ||
        !renderer_.LoadSceneTexture(kFrameTextureId)) {
        problem = "the room's textures could not be made";
        return ExportErrc::Encoder;
    }
    renderer_.SetOverlayShown(options.overlay);
    // The quads and the overlay take the size at their next rebuild, so it is set ahead of the
    // hologram.
    renderer_.SetHolopixelSize(options.holopixelMm);
    const PreviewFileHeader& header = reader.Header();
    if (!renderer_.SetHologram(options.name, header.viewWidth, header.viewHeight)) {
        problem = renderer_.StatusText();
        return ExportErrc::OutOfMemory;
    }
    std::vector<std::uint8_t> blob;
    std::vector<std::uint32_t> pictureBlocks;
    // The caller's range is used only when it fits this preview. last is an index, so with 5 views
    // a last of 4 is accepted, while 5 makes the loop scan the views instead. A range with nothing
    // lit has no index to check.
    const bool known = lit && (!lit->any || lit->last < reader.ViewCount());
    if (!known)
        pictureBlocks.reserve(reader.ViewCount());
    for (std::uint32_t k = 0; k < reader.ViewCount(); ++k) {
        if (const PreviewReadStatus read = reader.ReadView(k, blob); !read) {
            problem = Describe(read, reader);
            return ExportErrc::NotPreview;
        }
        if (!renderer_.AddViewTexture(blob.data(), blob.size(), header.textureWidth, header.textureHeight)) {
            problem = renderer_.StatusText();
            return ExportErrc::OutOfMemory;
        }
        if (!known)
            pictureBlocks.push_back(PictureBlockCount(blob.data(), blob.size()));
    }
    renderer_.SetLitRange(known ? *lit : LitRangeOf(pictureBlocks));
    return {};
}

void RoomScene::Draw(const Camera& camera)
{
    renderer_.SetCamera(camera);
    renderer_.RenderFrame();
}

std::uint32_t RoomScene::SceneWidth(std::uint32_t height)
{
    return static_cast<std::uint32_t>(PlacePreviewControl(0, static_cast<int>(height)).width);
}

bool RoomScene::Frame(const ReadRoomFrame& read, std::vector<std::uint8_t>& rgb)
{
    const std::size_t sceneWidth = SceneWidth(height_);
    // The copy below indexes scene_ by sceneWidth and height_ without further checks, so a buffer
    // of any other size is refused here.
    if (!read(scene_) || scene_.size() != sceneWidth * height_ * 3)
        return false;
    if (sceneWidth == width_) {
        // Swapping saves a copy but leaves the caller's old buffer in scene_, so the pixels must
        // be read again before scene_ is used.
        rgb.swap(scene_);
        return true;
    }
    // Where the scene's columns land, as the view centres its control.
    const std::ptrdiff_t offset = PlacePreviewControl(static_cast<int>(width_), static_cast<int>(height_)).x;
    // A negative offset means the scene is wider than the picture. For a scene 400 wide and a
    // width of 200, an offset of -100 gives first 100, at 0 and min(300, 200) = 200 columns. For a
    // width of 600, an offset of 100 gives first 0, at 100 and all 400 columns.
    const std::size_t first = offset < 0 ? static_cast<std::size_t>(-offset) : 0;
    const std::size_t at = offset > 0 ? static_cast<std::size_t>(offset) : 0;
    const std::size_t columns = std::min<std::size_t>(sceneWidth - first, width_ - at);
    // Filling with zeros makes the side bars black and drops whatever rgb held before.
    rgb.assign(std::size_t{width_} * height_ * 3, 0);
    for (std::size_t y = 0; y < height_; ++y)
        std::copy_n(scene_.data() + (y * sceneWidth + first) * 3, columns * 3,
                    rgb.data() + (y * width_ + at) * 3);
    return true;
}

ExportStatus ExportRoomPng(RoomScene& scene, const ReadRoomFrame& read, const Camera& camera, OutputFile& out)
{
    scene.Draw(camera);
    std::vector<std::uint8_t> rgb;
    if (!scene.Frame(read, rgb))
        return ExportErrc::Encoder;
    const std::uint32_t width = scene.Width();
    const std::uint32_t height = scene.Height();
    Image image;
    if (!image.AdoptTopDown(width, height, rgb.data()))
        return ExportErrc::OutOfMemory;
    std::vector<std::uint8_t> png;
    if (!imagecodec::EncodePng(image, png))
        return ExportErrc::Encoder;
    if (!out.Write(png.data(), png.size()))
        return ExportErrc::Write;
    return Committed(out);
}

ExportStatus ExportRoomVideo(RoomScene& scene, const ReadRoomFrame& read, const Camera& camera,
                             const RoomOptions& options, OutputFile& out, const ExportProgress& progress)
{
    const PreviewRenderer& renderer = scene.Renderer();
    const std::uint32_t width = scene.Width();
    const std::uint32_t height = scene.Height();
    // A span set in the options takes the place of the lit range found at load.
    const LitRange across =
        options.span.set ? LitRange{true, options.span.first, options.span.last} : renderer.LitViews();
    const SweepEnds ends = SweepEndsFor(renderer.TextureCount(), across);
    const std::vector<float> positions = RoomSweepPositions(ends.low, ends.high, options);
    Mp4Encoder encoder;
    // Clearing the lowest bit rounds down to even: 641 becomes 640. AddFrame still gets the full
    // row length, 641 x 3 bytes, because rgb keeps the odd column.
    if (const ExportStatus opened = encoder.Open(width & ~1u, height & ~1u, options.framesPerSecond, out); !opened)
        return opened;
    const auto total = static_cast<std::uint32_t>(positions.size());
    std::vector<std::uint8_t> rgb;
    // A copy, so that the sweep changes X alone and keeps the distance the caller chose.
    Camera moving = camera;
    for (std::uint32_t i = 0; i < total; ++i) {
        if (progress.Stopping())
            return ExportErrc::Stopped;
        moving.SetX(positions[i]);
        scene.Draw(moving);
        if (!scene.Frame(read, rgb))
            return ExportErrc::Encoder;
        // An odd last column or row is left out.
        if (const ExportStatus added = encoder.AddFrame(rgb.data(), std::size_t{width} * 3); !added)
            return added;
        if (progress.advance)
            progress.advance(i + 1, total);
    }
    // Catches a stop asked for during the last frame, before the video is finished and committed.
    if (progress.Stopping())
        return ExportErrc::Stopped;
    if (const ExportStatus finished = encoder.Finish(); !finished)
        return finished;
    return Committed(out);
}
