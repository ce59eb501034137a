/*
 * Loads the sample hologram built into the program through the loader and renderer onto a fake
 * device, then checks what the renderer holds and what it hands over to be drawn. The device is
 * set up first, then the three scene textures and the sample are loaded, and one scene is drawn at
 * the end.
 */
#include <gtest/gtest.h>

#include "resources/Resources.h"
#include "tests/viewer/SceneTestSupport.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/gfx/FakeDevice.h"

namespace {

using viewertest::Embedded;

const int kWindow = 1;

// The embedded sample and scene textures, through the drawing layer.
TEST(SamplePreview, NinetyThreeViewsOfTheBuiltInHologram)
{
    gfx::FakeDevice device;
    viewertest::RecordingMessageSink messages;
    PreviewRenderer renderer(device, messages, Embedded);
    renderer.InitDevice(&kWindow, 1333, 1000);
    for (int id : {312, 313, 311})
        EXPECT_TRUE(renderer.LoadSceneTexture(id)) << id;
    PreviewLoader loader(renderer, messages, {}, {});
    // Gives the renderer a name and size the sample does not have, so the checks below fail if
    // loading leaves the old ones in place.
    renderer.SetHologram("previous", 10, 10);
    ASSERT_TRUE(loader.LoadSamplePreview());
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(renderer.TextureCount(), 93u);
    for (std::size_t k : {std::size_t{0}, std::size_t{92}})
        EXPECT_EQ(device.TextureSize(renderer.TextureAt(k)), std::make_pair(504u, 248u));
    EXPECT_EQ(renderer.HologramWidth(), 1600);
    EXPECT_EQ(renderer.HologramHeight(), 788);
    EXPECT_EQ(renderer.HologramName(), "");
    EXPECT_EQ(renderer.OverlayText(), "\r\nMarnox\r\nUse mouse wheel for Zoom\r\n ");

    // The scene textures have the sizes the scene was made for.
    device.drawnTextures.clear();
    // The list was emptied just before, so the four entries come from this one draw.
    ASSERT_EQ(renderer.DrawScene(), gfx::D3D_OK);
    ASSERT_EQ(device.drawnTextures.size(), 4u);
    EXPECT_EQ(device.TextureSize(device.drawnTextures[0]), std::make_pair(2000u, 1208u));
    EXPECT_EQ(device.TextureSize(device.drawnTextures[1]), std::make_pair(1432u, 1912u));
    EXPECT_EQ(device.TextureSize(device.drawnTextures[3]), std::make_pair(2000u, 1328u));
}

}  // namespace
