/*
 * Checks PreviewRenderer against a fake graphics device, so scene building, drawing, overlays,
 * lost-device recovery and teardown run without a GPU or a real window. A test sets up the
 * renderer, arms failures on the device with Fail or LoseDevice, runs a frame, and then reads back
 * the device's call log, drawn textures and live objects. Errors have two outlets that the tests
 * tell apart: StatusText keeps the latest one, while the message sink gathers those shown to the
 * user. InitDevice has to run before the scene textures load, and the logs of the fake build up,
 * so tests clear them just before the step they measure.
 */
#include <gtest/gtest.h>

#include <glm/ext/matrix_clip_space.hpp>

#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"
#include "viewer/gfx/FakeDevice.h"

namespace {

using namespace gfx;
using viewertest::RecordingMessageSink;

// Only the address is used, as a window handle that is not null; the value 1 plays no part.
const int kWindow = 1;

// Scene textures made by the test, found by their numbers.
struct Resources {
    // The three sizes differ so that a test can tell from TextureSize which texture was drawn: 16
    // x 8 is the wall, 16 x 12 the floor, 12 x 16 the frame.
    std::vector<std::uint8_t> wall = viewertest::MakeBlob(16, 8, 1);
    std::vector<std::uint8_t> floor = viewertest::MakeBlob(16, 12, 2);
    std::vector<std::uint8_t> frame = viewertest::MakeBlob(12, 16, 3);
    // The two flags give the two ways a lookup can go wrong: present = false yields no resource at
    // all, loadable = false yields one that is found but has no data.
    bool present = true;
    bool loadable = true;
    // The returned function holds this pointer and reads the flags and vectors when it is called,
    // so a test may change them after the renderer was built. The Resources object has to stay in
    // place and outlive the renderer.
    ResourceFinder Finder()
    {
        return [this](std::string_view type, int id) -> std::optional<SceneResource> {
            if (type != "RC_DATA" || !present)
                return std::nullopt;
            if (!loadable)
                return SceneResource{};
            // Ids 311, 312 and 313 are wall, floor and frame; another id is reported as not found.
            const std::vector<std::uint8_t>* bytes = id == 311 ? &wall : id == 312 ? &floor : id == 313 ? &frame : nullptr;
            if (bytes == nullptr)
                return std::nullopt;
            // Points into the vector without copying, so the bytes are good only until that vector
            // is resized or destroyed.
            return SceneResource{bytes->data(), bytes->size()};
        };
    }
};

// The order of the members matters: device, messages and resources are built before the renderer
// that refers to them and destroyed after it. The callbacks set in the constructor capture this,
// so a Fixture must not be copied or moved.
struct Fixture {
    FakeDevice device;
    RecordingMessageSink messages;
    Resources resources;
    PreviewRenderer renderer{device, messages, resources.Finder()};
    std::vector<int> sleeps;
    int handled = 0;

    Fixture()
    {
        // Waits are recorded instead of slept, which keeps the lost-device tests fast and lets
        // them check the length of each wait.
        renderer.SetSleep([this](int ms) { sleeps.push_back(ms); });
        renderer.SetMessageHandler([this] { ++handled; });
    }
    // What the control's Initialise does with the renderer.
    void Initialise(const void* window = &kWindow)
    {
        // The device comes first because the textures are created on it. The loads then run floor,
        // frame, wall; tests that list messages depend on this order, and the status text ends up
        // with the wall's failure as the last one.
        renderer.InitDevice(window, 1333, 1000);
        // Tests with a failing device look at the messages instead.
        for (const int id : {312, 313, 311})
            static_cast<void>(renderer.LoadSceneTexture(id));
    }
    // A failing ASSERT leaves only this helper, not the calling test, so the test goes on with
    // fewer views. The index seeds each blob; the cast to a byte keeps seeds distinct up to 256
    // views.
    void AddViews(int n)
    {
        for (int k = 0; k < n; ++k) {
            const auto blob = viewertest::MakeBlob(8, 8, static_cast<std::uint8_t>(k));
            ASSERT_TRUE(renderer.AddViewTexture(blob.data(), blob.size(), 8, 8));
        }
    }
};

TEST(PreviewRenderer, NewRendererState)
{
    Fixture f;
    EXPECT_EQ(f.renderer.StatusText(), "No errors.");
    EXPECT_FALSE(f.renderer.Busy());
    EXPECT_EQ(f.renderer.HologramWidth(), 400);
    EXPECT_EQ(f.renderer.HologramHeight(), 300);
    EXPECT_FLOAT_EQ(f.renderer.HolopixelSize(), 0.8f);
    EXPECT_EQ(f.renderer.GetCamera().X(), 0.0f);
    EXPECT_TRUE(f.renderer.HologramName().empty());
    EXPECT_TRUE(f.renderer.OverlayText().empty());
    EXPECT_EQ(f.renderer.TextureCount(), 0u);
    // Building the renderer and reading its defaults must not touch the device; that is left to
    // InitDevice.
    EXPECT_TRUE(f.device.calls.empty());
}

TEST(PreviewRenderer, InitialiseWithoutAWindow)
{
    Fixture f;
    f.Initialise(nullptr);
    // The missing window was the first error, but each failing texture load wrote over it, so the
    // wall's text is what remains.
    EXPECT_EQ(f.renderer.StatusText(), "Failed to create Wall texture from data in memory.  Reason: D3DERR_INVALIDCALL");
    // InitDevice shows nothing; each scene texture reports its failure.
    EXPECT_EQ(f.messages.messages,
              (std::vector<std::string>{"Failed to create Floor texture", "Failed to create Frame texture",
                                        "Failed to create Wall texture"}));
    f.device.calls.clear();
    // Without a device a frame has to return before its first device call, not even clearing.
    f.renderer.RenderFrame();
    EXPECT_TRUE(f.device.calls.empty());

    // Stops after InitDevice, so that its own status text can be seen before a texture load
    // replaces it.
    Fixture g;
    g.renderer.InitDevice(nullptr, 100, 100);
    EXPECT_EQ(g.renderer.StatusText(), "Handler to parent window is not defined (NULL).");
    EXPECT_TRUE(g.messages.messages.empty());
}

TEST(PreviewRenderer, DeviceCreationFailures)
{
    // Four codes are named in the message; E_OUTOFMEMORY and E_FAIL stand for those that fall
    // through to "Default".
    const struct {
        HResult code;
        const char* message;
    } cases[] = {
        {D3DERR_OUTOFVIDEOMEMORY, "Error: D3DERR_OUTOFVIDEOMEMORY"},
        {D3DERR_DEVICELOST, "Error: D3DERR_DEVICELOST"},
        {D3DERR_NOTAVAILABLE, "Error: D3DERR_NOTAVAILABLE"},
        {D3DERR_INVALIDCALL, "Error: D3DERR_INVALIDCALL"},
        {E_OUTOFMEMORY, "Error: Default"},
        {E_FAIL, "Error: Default"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.device.Fail("CreateDevice", c.code);
        f.renderer.InitDevice(&kWindow, 800, 600);
        EXPECT_EQ(f.messages.messages, std::vector<std::string>{c.message});
        // A failed CreateDevice goes to the message sink alone and leaves the status text
        // untouched, unlike the earlier steps tested below.
        EXPECT_EQ(f.renderer.StatusText(), "No errors.");
        EXPECT_FALSE(f.device.HasDevice());
    }
}

TEST(PreviewRenderer, Direct3DAndDisplayModeFailures)
{
    {
        Fixture f;
        // Failures before the device is created are both recorded in the status text and shown,
        // with the same wording.
        f.device.Fail("Direct3DCreate9", E_FAIL);
        f.renderer.InitDevice(&kWindow, 800, 600);
        EXPECT_EQ(f.renderer.StatusText(), "Failed to create 3D Device.");
        EXPECT_EQ(f.messages.messages, std::vector<std::string>{"Failed to create 3D Device."});
    }
    {
        Fixture f;
        f.device.Fail("GetAdapterDisplayMode", D3DERR_NOTAVAILABLE);
        f.renderer.InitDevice(&kWindow, 800, 600);
        EXPECT_EQ(f.renderer.StatusText(), "Failed to get adapter display mode.  Reason: D3DERR_NOTAVAILABLE");
        EXPECT_EQ(f.messages.messages, std::vector<std::string>{f.renderer.StatusText()});
    }
}

TEST(PreviewRenderer, SecondDisplayModeQueryFails)
{
    // A device whose display mode can be asked only once.
    struct OnceDevice : FakeDevice {
        int asked = 0;
        HResult GetAdapterDisplayMode(DisplayMode& mode) override
        {
            // The first query passes on to the fake and the second fails, which reaches the later
            // of the two queries InitDevice makes. Fail without a count would hit the first one
            // instead.
            return ++asked == 1 ? FakeDevice::GetAdapterDisplayMode(mode) : E_FAIL;
        }
    } device;
    RecordingMessageSink messages;
    PreviewRenderer renderer(device, messages, {});
    renderer.InitDevice(&kWindow, 800, 600);
    // Two messages come from one failure: a fixed one, then the text for the code, where E_FAIL
    // maps to "Default".
    EXPECT_EQ(messages.messages, (std::vector<std::string>{"create error", "Error: Default"}));
    EXPECT_FALSE(device.HasDevice());
}

TEST(PreviewRenderer, BuildSceneFailureAndSuccess)
{
    {
        Fixture f;
        // Fail without a count is used up by one call, so only the first lock fails and the device
        // itself stays usable.
        f.device.Fail("LockVertexBuffer", E_OUTOFMEMORY);
        f.renderer.InitDevice(&kWindow, 800, 600);
        EXPECT_EQ(f.renderer.StatusText(), "Failed to create sprite buffer.  Reason: E_OUTOFMEMORY");
        EXPECT_EQ(f.messages.messages, std::vector<std::string>{f.renderer.StatusText()});
        // The device exists; frames end at the first missing quad.
        f.renderer.RenderFrame();
        EXPECT_EQ(f.renderer.StatusText(), "Failed to draw a sprite.  Reason: D3DERR_INVALIDCALL");
        EXPECT_EQ(f.device.Count("Present"), 1);
    }
    Fixture f;
    f.Initialise();
    EXPECT_EQ(f.renderer.StatusText(), "No errors.");
    EXPECT_TRUE(f.messages.messages.empty());
    EXPECT_EQ(f.renderer.Width(), 1333);
    // Integer halving drops the remainder: 1333 / 2 gives 666, and 1000 / 2 gives 500. The overlay
    // is placed from this half width.
    EXPECT_EQ(f.renderer.HalfWidth(), 666);
    EXPECT_EQ(f.renderer.HalfHeight(), 500);
    EXPECT_EQ(f.renderer.PresentParameters().autoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_TRUE(f.renderer.PresentParameters().windowed);
    EXPECT_EQ(f.renderer.PresentParameters().backBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(f.device.fvf, D3DFVF_XYZ | D3DFVF_TEX1);
    EXPECT_EQ(f.device.renderStates[RenderState::CullMode], D3DCULL_NONE);
    EXPECT_EQ(f.device.renderStates[RenderState::Lighting], 0u);
    EXPECT_EQ(f.device.renderStates[RenderState::AlphaBlendEnable], 1u);
    EXPECT_EQ(f.device.renderStates[RenderState::DestBlend], D3DBLEND_INVSRCALPHA);
    // Asked with count because operator[] would insert the missing entry. Scene setup leaves the
    // source blend at the device's default; only the depth overlay changes it.
    EXPECT_EQ(f.device.renderStates.count(RenderState::SrcBlend), 0u);
    // The angle is a quarter of pi, 45 degrees, with near and far planes at 1 and 500. The aspect
    // ratio stays 1 although the window is 1333 x 1000.
    EXPECT_EQ(f.device.transforms[TransformKind::Projection], glm::perspectiveLH_ZO(0.7853982f, 1.0f, 1.0f, 500.0f));
    EXPECT_EQ(f.device.transforms[TransformKind::World], glm::mat4(1.0f));
}

// Wall, frame, hologram (when there are views) and floor, in this order, then
// the overlay.
TEST(PreviewRenderer, DrawSceneOrderViewsAndBusy)
{
    Fixture f;
    f.Initialise();
    f.device.drawnTextures.clear();
    EXPECT_EQ(f.renderer.DrawScene(), D3D_OK);
    ASSERT_EQ(f.device.drawnTextures.size(), 3u);  // no hologram with an empty list
    // The handles are taken by position in the draw order; the sizes checked next prove which
    // texture each one is.
    const Handle wall = f.device.drawnTextures[0], frame = f.device.drawnTextures[1], floor = f.device.drawnTextures[2];
    EXPECT_EQ(f.device.TextureSize(wall), std::make_pair(16u, 8u));
    EXPECT_EQ(f.device.TextureSize(frame), std::make_pair(12u, 16u));
    EXPECT_EQ(f.device.TextureSize(floor), std::make_pair(16u, 12u));

    f.AddViews(93);
    // Covers both ends of the camera range, the middle and a point between, so a view chosen by
    // anything other than SelectViewIndex would show.
    for (float cameraX : {-1.0f, 0.0f, 0.5f, 1.0f}) {
        f.renderer.SetCameraX(cameraX);
        f.device.drawnTextures.clear();
        EXPECT_EQ(f.renderer.DrawScene(), D3D_OK);
        ASSERT_EQ(f.device.drawnTextures.size(), 4u);
        EXPECT_EQ(f.device.drawnTextures[2], f.renderer.TextureAt(SelectViewIndex(93, cameraX)));
        EXPECT_EQ(f.device.drawnTextures[3], floor);
    }

    // All 93 views are still on the device, yet a running load blanks the scene, because no views
    // were announced with ExpectViews.
    f.renderer.SetLoadRunning(true);
    f.device.calls.clear();
    EXPECT_EQ(f.renderer.DrawScene(), D3D_OK);
    EXPECT_TRUE(f.device.calls.empty());
    // A frame while busy is the cleared black background alone.
    f.renderer.RenderFrame();
    EXPECT_EQ(f.device.calls, (std::vector<std::string>{"Clear ff000000", "BeginScene", "EndScene", "Present"}));
}

// The depth overlay: made from straight-alpha texels, drawn on the
// hologram's quad right after the view with the source's alpha, never
// without a view, and dropped with the view list of the next preview.
TEST(PreviewRenderer, DepthOverlayBlendedOverTheHologram)
{
    Fixture f;
    f.Initialise();
    // Four bytes per texel for 3 x 2 texels, 24 bytes in all, each at half strength.
    const std::vector<std::uint8_t> rgba(4 * 3 * 2, 128);
    ASSERT_TRUE(f.renderer.SetDepthOverlay(rgba.data(), 3, 2));
    f.device.drawnTextures.clear();
    EXPECT_EQ(f.renderer.DrawScene(), D3D_OK);
    EXPECT_EQ(f.device.drawnTextures.size(), 3u);  // no hologram, no overlay

    f.AddViews(5);
    f.renderer.SetCameraX(0.0f);
    ASSERT_TRUE(f.renderer.SetDepthOverlay(rgba.data(), 3, 2));
    EXPECT_TRUE(f.renderer.HasDepthOverlay());
    f.device.drawnTextures.clear();
    // Holds the source blend in force at each draw, so its indexes match those of drawnTextures.
    f.device.drawnSrcBlends.clear();
    f.device.calls.clear();
    EXPECT_EQ(f.renderer.DrawScene(), D3D_OK);
    ASSERT_EQ(f.device.drawnTextures.size(), 5u);
    const Handle overlay = f.device.drawnTextures[3];
    EXPECT_EQ(f.device.drawnTextures[2], f.renderer.TextureAt(SelectViewIndex(5, 0.0f)));
    EXPECT_EQ(f.device.TextureSize(overlay), std::make_pair(3u, 2u));
    EXPECT_EQ(f.device.renderStates[RenderState::AlphaBlendEnable], 1u);
    EXPECT_EQ(f.device.renderStates[RenderState::DestBlend], D3DBLEND_INVSRCALPHA);
    // Only draw 3, the overlay, may use the source's alpha. Draw 4 is the floor, so this also
    // proves that the blend is put back afterwards; otherwise the floor would be drawn with the
    // overlay's setting.
    for (std::size_t i = 0; i < f.device.drawnSrcBlends.size(); ++i)
        EXPECT_EQ(f.device.drawnSrcBlends[i] == D3DBLEND_SRCALPHA, i == 3) << i;
    // On the hologram's own quad: the stream of the view's draw again.
    std::vector<std::string> streams;
    // rfind with position 0 matches only at the start of the string, which makes it a prefix test.
    for (const std::string& call : f.device.calls)
        if (call.rfind("SetStreamSource", 0) == 0)
            streams.push_back(call);
    ASSERT_EQ(streams.size(), 5u);
    EXPECT_EQ(streams[3], streams[2]);

    ASSERT_TRUE(f.renderer.SetHologram("next.trv", 8, 8));
    EXPECT_FALSE(f.renderer.HasDepthOverlay());
    // The texture has to be released on the device as well, not just forgotten by the renderer.
    EXPECT_FALSE(f.device.Alive(overlay));

    f.device.Fail("CreateRgbaTexture", E_OUTOFMEMORY);
    EXPECT_FALSE(f.renderer.SetDepthOverlay(rgba.data(), 3, 2));
    EXPECT_FALSE(f.renderer.HasDepthOverlay());
    EXPECT_EQ(f.renderer.StatusText(), "Failed to create the depth overlay.  Reason: E_OUTOFMEMORY");
}

TEST(PreviewRenderer, AViewOnTheDeviceIsDrawnWhileTheOthersLoad)
{
    Fixture f;
    f.Initialise();
    f.renderer.SetLoadRunning(true);
    // Announces nine places that are filled by index in any order; this is what allows drawing
    // while the load is still running.
    f.renderer.ExpectViews(9);
    const std::size_t onShow = SelectViewIndex(9, f.renderer.GetCamera().X());
    auto place = [&](std::size_t index) {
        const auto blob = viewertest::MakeBlob(8, 8, static_cast<std::uint8_t>(index));
        ASSERT_TRUE(f.renderer.PlaceViewTexture(index, blob.data(), blob.size(), 8, 8));
    };
    // A full frame draws wall, frame, view and floor, so the view is at index 2. Any other number
    // of draws means no view was shown, and handle 0 is returned.
    auto drawnView = [&] {
        f.device.drawnTextures.clear();
        f.renderer.RenderFrame();
        return f.device.drawnTextures.size() == 4 ? f.device.drawnTextures[2] : Handle{0};
    };
    // No view on the device yet: the black background alone.
    f.device.calls.clear();
    f.renderer.RenderFrame();
    EXPECT_EQ(f.device.calls, (std::vector<std::string>{"Clear ff000000", "BeginScene", "EndScene", "Present"}));
    // Blank frames are presented too but do not count here.
    EXPECT_EQ(f.renderer.ViewFramesPresented(), 0u);

    // The view on show alone is enough for a whole frame.
    place(onShow);
    EXPECT_EQ(f.renderer.DrawnViewIndex(), onShow);
    EXPECT_EQ(drawnView(), f.renderer.TextureAt(onShow));
    EXPECT_EQ(f.renderer.ViewFramesPresented(), 1u);
    // Views arriving later leave the frame as it is...
    for (const std::size_t index : {onShow + 1, onShow - 1, onShow + 2, std::size_t{0}})
        place(index);
    EXPECT_EQ(drawnView(), f.renderer.TextureAt(onShow));
    // ...until the camera goes to one; a view still missing is never drawn,
    // the nearest one on the device stands in for it.
    const float atLast = 1.0f;
    // Guards the next steps, which need view 8 to be the one wanted while it is still missing.
    ASSERT_EQ(SelectViewIndex(9, atLast), 8u);
    f.renderer.SetCameraX(atLast);
    EXPECT_EQ(drawnView(), f.renderer.TextureAt(onShow + 2));
    place(8);
    EXPECT_EQ(drawnView(), f.renderer.TextureAt(8));
    f.renderer.SetCameraX(-1.0f);
    EXPECT_EQ(drawnView(), f.renderer.TextureAt(0));

    // The views made are the list, in their order.
    const Handle last = f.renderer.TextureAt(8);
    f.renderer.EndPlacedViews();
    f.renderer.SetLoadRunning(false);
    // Six of the nine places were filled. If onShow is 4, these are 0, 3, 4, 5, 6 and 8; dropping
    // the empty places moves view 8 to index 5.
    ASSERT_EQ(f.renderer.TextureCount(), 6u);
    EXPECT_EQ(f.renderer.TextureAt(5), last);
    EXPECT_EQ(drawnView(), f.renderer.TextureAt(0));
}

TEST(PreviewRenderer, FailingTextureBind)
{
    Fixture f;
    f.Initialise();
    f.device.Fail("SetTexture", D3DERR_INVALIDCALL);
    f.device.drawnTextures.clear();
    // The first bind fails, and DrawScene returns that code at once without drawing any later
    // quad.
    EXPECT_EQ(f.renderer.DrawScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(f.renderer.StatusText(), "Failed to set texture.  Reason: D3DERR_INVALIDCALL");
    EXPECT_TRUE(f.device.drawnTextures.empty());

    // Inside a frame the drawing failure is recorded and the frame presented.
    f.device.Fail("SetTexture", E_FAIL);
    f.device.calls.clear();
    f.renderer.RenderFrame();
    // DrawScene records its own "Failed to set texture" first; RenderFrame then replaces it with
    // this text.
    EXPECT_EQ(f.renderer.StatusText(), "Failed to draw a sprite.  Reason: E_FAIL");
    EXPECT_EQ(f.device.Count("Present"), 1);
    EXPECT_EQ(f.device.Count("EndScene"), 1);
}

TEST(PreviewRenderer, FrameStepFailuresAreRecorded)
{
    Fixture f;
    f.Initialise();
    f.device.Fail("Clear", E_FAIL);
    f.renderer.RenderFrame();
    EXPECT_EQ(f.renderer.StatusText(), "Failed to clear device.  Reason: E_FAIL");
    f.device.Fail("BeginScene", D3DERR_INVALIDCALL);
    f.renderer.RenderFrame();
    EXPECT_EQ(f.renderer.StatusText(), "Failed to start scene.  Reason: D3DERR_INVALIDCALL");
    // Neither a failed Clear nor a failed BeginScene ends the frame early: two frames, two
    // presents.
    EXPECT_EQ(f.device.Count("Present"), 2);
}

TEST(PreviewRenderer, OverlayGeometry)
{
    Fixture f;
    f.Initialise();
    ASSERT_TRUE(f.renderer.SetHologram("", 1600, 788));
    f.device.drawnTexts.clear();
    ASSERT_EQ(f.renderer.DrawScene(), D3D_OK);
    // The fake measures 10 px per character and 24 per line: the default
    // text is 240 x 96. x = halfWidth + 20 = 686.
    EXPECT_FLOAT_EQ(f.device.lineWidth, 280.0f);
    ASSERT_EQ(f.device.linePoints.size(), 2u);
    EXPECT_FLOAT_EQ(f.device.linePoints[0].x, 662.0f);
    EXPECT_FLOAT_EQ(f.device.linePoints[0].y, 10.0f);
    EXPECT_FLOAT_EQ(f.device.linePoints[1].x, 662.0f);
    EXPECT_FLOAT_EQ(f.device.linePoints[1].y, 126.0f);
    EXPECT_EQ(f.device.Count("LineDraw 64000000"), 1);
    const std::string text = "\r\nMarnox\r\nUse mouse wheel for Zoom\r\n ";
    // The longest line has 24 characters, hence 240 px, and four lines give 96. The black copy
    // goes first, shifted by 2 px both ways (542 to 544, 20 to 22), and the white one over it.
    EXPECT_EQ(f.device.drawnTexts,
              (std::vector<std::string>{"ff000000 544,22,784,118 " + text, "ffffffff 542,20,782,116 " + text}));
    // The line object lives for one frame only.
    const std::size_t live = f.device.LiveObjects();
    f.renderer.DrawScene();
    EXPECT_EQ(f.device.LiveObjects(), live);
}

TEST(PreviewRenderer, NoFontNoOverlay)
{
    Fixture f;
    f.device.Fail("CreateFont", E_OUTOFMEMORY);
    f.Initialise();
    // A missing font is tolerated: it is not reported and the scene is still drawn, without text
    // or backdrop.
    EXPECT_EQ(f.renderer.StatusText(), "No errors.");
    f.device.calls.clear();
    EXPECT_EQ(f.renderer.DrawScene(), D3D_OK);
    EXPECT_EQ(f.device.Count("CreateLine"), 0);
    EXPECT_EQ(f.device.Count("DrawText"), 0);
}

TEST(PreviewRenderer, HologramAndFrameQuads)
{
    Fixture f;
    f.Initialise();
    ASSERT_TRUE(f.renderer.SetHologram("scene", 1600, 788));
    // The size in millimetres is pixels times the holopixel size: 1600 x 0.8 = 1280.0 and 788 x
    // 0.8 = 630.4.
    EXPECT_EQ(f.renderer.OverlayText(), "scene Hologram\r\nWidth: 1280.0 mm\r\nHeight: 630.4 mm\r\nHolopixel size: 0.8 mm");
    f.device.drawnTextures.clear();
    f.AddViews(1);
    std::vector<Handle> streams;
    for (const std::string& call : f.device.calls)
        if (call.rfind("SetStreamSource ", 0) == 0)
            streams.push_back(static_cast<Handle>(std::stoul(call.substr(16))));
    f.device.calls.clear();
    f.renderer.DrawScene();
    streams.clear();
    // The handle is the number after "SetStreamSource ", which is 16 characters long. With one
    // view there is one stream for each quad, in draw order.
    for (const std::string& call : f.device.calls)
        if (call.rfind("SetStreamSource ", 0) == 0)
            streams.push_back(static_cast<Handle>(std::stoul(call.substr(16))));
    ASSERT_EQ(streams.size(), 4u);
    const auto wall = f.device.Vertices(streams[0]);
    const auto frame = f.device.Vertices(streams[1]);
    const auto hologram = f.device.Vertices(streams[2]);
    const auto floor = f.device.Vertices(streams[3]);
    // The expected x and y are rounded to six decimals, hence the tolerance; depth and texture
    // coordinates have to match exactly.
    auto expect = [](const std::vector<Vertex>& v, std::vector<Vertex> e) {
        ASSERT_EQ(v.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(v[i].x, e[i].x, 2e-6);
            EXPECT_NEAR(v[i].y, e[i].y, 2e-6);
            EXPECT_EQ(v[i].z, e[i].z);
            EXPECT_EQ(v[i].u, e[i].u);
            EXPECT_EQ(v[i].v, e[i].v);
        }
    };
    // Wall, frame and hologram lie at z -0.01, -0.005 and 0, so no two of them share a plane and
    // compete for the same depth.
    expect(wall, {{-0.7f, -0.6f, -0.01f, 0, 1}, {-0.7f, 0.6f, -0.01f, 0, 0}, {0.7f, -0.6f, -0.01f, 1, 1}, {0.7f, 0.6f, -0.01f, 1, 0}});
    expect(floor, {{-1, -0.5f, 0, 0, 1}, {-1, -0.5f, 2, 0, 0}, {1, -0.5f, 0, 1, 1}, {1, -0.5f, 2, 1, 0}});
    // The frame is the hologram's quad enlarged by 5 % in width and 10 % in height: 0.382615 x
    // 1.05 = 0.401746 and 0.256961 x 1.1 = 0.282657. On both, u runs from 1 at -x to 0 at +x,
    // opposite to the wall.
    const float hx = 0.382615f, hy = 0.256961f, fx = 0.401746f, fy = 0.282657f;
    expect(hologram, {{-hx, -hy, 0, 1, 1}, {-hx, hy, 0, 1, 0}, {hx, -hy, 0, 0, 1}, {hx, hy, 0, 0, 0}});
    expect(frame, {{-fx, -fy, -0.005f, 1, 1}, {-fx, fy, -0.005f, 1, 0}, {fx, -fy, -0.005f, 0, 1}, {fx, fy, -0.005f, 0, 0}});

    // A failed quad keeps the overlay text as it was.
    f.device.Fail("CreateVertexBuffer", E_OUTOFMEMORY);
    EXPECT_FALSE(f.renderer.SetHologram("other", 1600, 788));
    EXPECT_EQ(f.renderer.OverlayText().substr(0, 14), "scene Hologram");
}

TEST(PreviewRenderer, LostDeviceForThreePresents)
{
    Fixture f;
    f.Initialise();
    f.AddViews(5);
    f.renderer.SetHologram("", 1600, 788);
    f.AddViews(5);
    // Three presents fail, each is answered by a reset and a redraw, and the fourth succeeds. All
    // of this happens inside one RenderFrame, which counts as one presented frame.
    f.device.LoseDevice(3);
    f.device.calls.clear();
    f.renderer.RenderFrame();
    EXPECT_EQ(f.device.Count("Present"), 4);
    EXPECT_EQ(f.device.Count("Reset"), 3);
    EXPECT_FALSE(f.renderer.Busy());
    EXPECT_TRUE(f.sleeps.empty());  // the device could be reset at once each time
    EXPECT_EQ(f.renderer.StatusText(), "No errors.");
    EXPECT_EQ(f.renderer.FramesPresented(), 1u);
    // The scene was rebuilt and the views survived: the last frame drew all four quads.
    f.device.drawnTextures.clear();
    EXPECT_EQ(f.renderer.DrawScene(), D3D_OK);
    EXPECT_EQ(f.device.drawnTextures.size(), 4u);
    EXPECT_EQ(f.renderer.OverlayText(), "\r\nMarnox\r\nUse mouse wheel for Zoom\r\n ");
}

TEST(PreviewRenderer, LostDeviceWaitsASecondPerStepAndHandlesOneMessage)
{
    Fixture f;
    f.Initialise();
    f.device.LoseDevice(1, 3);  // the level reads "lost" three times
    bool busyWhileWaiting = false;
    f.renderer.SetSleep([&](int ms) {
        f.sleeps.push_back(ms);
        busyWhileWaiting = f.renderer.Busy();
        // The nested call must return at once because the renderer is busy; otherwise it would
        // start a second recovery inside the first. The Present count of 2 below, one lost and one
        // good, proves it.
        f.renderer.RenderFrame();  // a paint handled during the wait draws nothing
    });
    f.device.calls.clear();
    f.renderer.RenderFrame();
    EXPECT_EQ(f.sleeps, (std::vector<int>{1000, 1000, 1000}));
    EXPECT_EQ(f.handled, 3);
    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_FALSE(f.renderer.Busy());
    EXPECT_EQ(f.device.Count("Present"), 2);

    // A reset that keeps failing waits again before each new try.
    Fixture g;
    g.Initialise();
    g.device.LoseDevice(1);
    g.device.Fail("Reset", E_FAIL, 3);
    g.renderer.RenderFrame();
    // Three failing resets and the one that takes.
    EXPECT_EQ(g.device.Count("Reset"), 4);
    EXPECT_EQ(g.sleeps.size(), 2u);
    EXPECT_FALSE(g.renderer.Busy());

    // A reset that took while the level still read "lost": one wait, then the
    // device is usable again (this used to wait forever for a reset request).
    Fixture h;
    h.Initialise();
    h.device.LoseDevice(1, 1);
    h.renderer.RenderFrame();
    EXPECT_EQ(h.sleeps.size(), 1u);
    EXPECT_FALSE(h.renderer.Busy());
    EXPECT_EQ(h.device.Count("Reset"), 1);
}

// A device lost while a preview loads: the end of the wait for the device
// must not end the load's busy time, nor the load's end the device's.
TEST(PreviewRenderer, LoadAndLostDeviceKeepTheirOwnBusy)
{
    Fixture f;
    f.Initialise();
    f.renderer.SetLoadRunning(true);
    bool busyWhileWaiting = false;
    f.renderer.SetMessageHandler([&] {
        // Load and device wait each keep their own part of Busy, which is true while either holds.
        // Ending the load here must leave the device's part standing.
        f.renderer.SetLoadRunning(false);  // the load ends during the wait
        busyWhileWaiting = f.renderer.Busy();
    });
    f.device.LoseDevice(1, 2);
    f.renderer.RenderFrame();
    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_FALSE(f.renderer.Busy());

    f.renderer.SetMessageHandler([] {});
    f.renderer.SetLoadRunning(true);
    // The reverse case: the device recovers within the frame, and the load that is still running
    // keeps Busy true.
    f.device.LoseDevice(1);
    f.renderer.RenderFrame();
    EXPECT_TRUE(f.renderer.Busy());
    f.renderer.SetLoadRunning(false);
    EXPECT_FALSE(f.renderer.Busy());
}

TEST(PreviewRenderer, PostResetFailure)
{
    Fixture f;
    f.Initialise();
    f.device.Fail("SetFVF", D3DERR_INVALIDCALL);
    EXPECT_FALSE(f.renderer.PostReset());
    EXPECT_EQ(f.renderer.StatusText(), "PostReset: Failed to setup device.  Reason: D3DERR_INVALIDCALL");
    // The injected failure is used up, so the same call now succeeds, and it also clears the old
    // error from the status text.
    EXPECT_TRUE(f.renderer.PostReset());
    EXPECT_EQ(f.renderer.StatusText(), "No errors.");
}

TEST(PreviewRenderer, SceneTextureFailures)
{
    {
        Fixture f;
        f.resources.present = false;
        f.Initialise();
        EXPECT_EQ(f.messages.messages, (std::vector<std::string>{"Floor resource not found", "Frame resource not found",
                                                                 "Wall resource not found"}));
    }
    {
        Fixture f;
        f.resources.loadable = false;
        f.Initialise();
        // An empty resource gives the same text for all three textures, without naming the one
        // concerned.
        EXPECT_EQ(f.messages.messages, std::vector<std::string>(3, "Load Resource is NULL"));
    }
    {
        Fixture f;
        f.resources.wall.resize(100);  // shorter than a DDS header
        f.Initialise();
        EXPECT_EQ(f.messages.messages, std::vector<std::string>{"Failed to create Wall texture"});
        EXPECT_EQ(f.renderer.StatusText(), "Failed to create Wall texture from data in memory.  Reason: D3DXERR_INVALIDDATA");
        // The rest of the scene is drawn.
        f.device.drawnTextures.clear();
        EXPECT_EQ(f.renderer.DrawScene(), D3D_OK);
        EXPECT_EQ(f.device.drawnTextures.size(), 3u);
        // The wall's quad is still drawn, with handle 0 in place of a texture, so the draw order
        // is unchanged.
        EXPECT_EQ(f.device.drawnTextures[0], 0u);
    }
}

TEST(PreviewRenderer, ViewTextureMustHaveTheGivenSize)
{
    Fixture f;
    f.Initialise();
    const auto blob = viewertest::MakeBlob(8, 8, 0);
    // The blob holds 8 x 8, so asking for 16 x 8 is refused; next, one byte less than the full
    // data is refused too.
    EXPECT_FALSE(f.renderer.AddViewTexture(blob.data(), blob.size(), 16, 8));
    EXPECT_EQ(f.renderer.StatusText(), "Failed to create texture from Red data in memory.  Reason: D3DXERR_INVALIDDATA");
    EXPECT_FALSE(f.renderer.AddViewTexture(blob.data(), blob.size() - 1, 8, 8));
    EXPECT_TRUE(f.renderer.AddViewTexture(blob.data(), blob.size(), 8, 8));
    // The two refused blobs must leave no entry behind, or later views would move to wrong
    // indexes.
    EXPECT_EQ(f.renderer.TextureCount(), 1u);
}

TEST(PreviewRenderer, TeardownReleasesEverything)
{
    // The device is declared outside the inner scope so that it outlives the renderer and can be
    // asked what was left behind.
    FakeDevice device;
    RecordingMessageSink messages;
    Resources resources;
    {
        PreviewRenderer renderer(device, messages, resources.Finder());
        renderer.InitDevice(&kWindow, 640, 480);
        for (int id : {312, 313, 311})
            EXPECT_TRUE(renderer.LoadSceneTexture(id));
        renderer.SetHologram("x", 10, 10);
        const auto blob = viewertest::MakeBlob(8, 8, 0);
        renderer.AddViewTexture(blob.data(), blob.size(), 8, 8);
        renderer.RenderFrame();
        // Makes sure there was something to release; without it the zero below could pass for an
        // empty scene.
        EXPECT_GT(device.LiveObjects(), 8u);
    }
    EXPECT_EQ(device.LiveObjects(), 0u);
    EXPECT_FALSE(device.HasDevice());
}

}  // namespace
