/*
 * Checks the scene's pure calculations against tables of worked values: error texts, the view for
 * a camera position, the hologram's size in the scene, its caption and its name from a path. No
 * device or renderer is needed, and each test stands alone.
 */
#include <gtest/gtest.h>

#include "viewer/SceneMath.h"

namespace {

TEST(ReasonText, EveryCodeAndUnknownOnes)
{
    // Codes without a name fall back to hexadecimal without leading zeros, and 0 is treated as one
    // of them.
    const struct {
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {0x80004005u, " Reason: E_FAIL"},
        {0x8007000Eu, " Reason: E_OUTOFMEMORY"},
        {0x8876017Cu, " Reason: D3DERR_OUTOFVIDEOMEMORY"},
        {0x88760866u, " Reason: D3DERR_NOTFOUND"},
        {0x88760867u, " Reason: D3DERR_MOREDATA"},
        {0x88760868u, " Reason: D3DERR_DEVICELOST"},
        {0x8876086Au, " Reason: D3DERR_NOTAVAILABLE"},
        {0x8876086Cu, " Reason: D3DERR_INVALIDCALL"},
        {0x88760B59u, " Reason: D3DXERR_INVALIDDATA"},
        {0x80070057u, " Reason: Unknown error[0x80070057]."},
        {0x88760869u, " Reason: Unknown error[0x88760869]."},  // D3DERR_DEVICENOTRESET has no text of its own
        {0x0u, " Reason: Unknown error[0x0]."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReasonText(static_cast<gfx::HResult>(c.code)), c.text) << std::hex << c.code;
}

// The expected indices follow n / 2 in whole numbers, plus cameraX times that half rounded to
// nearest, held to 0..n-1. For 93 views the half is 46: 0.01 adds 0.46 and stays at 46, while
// 0.011 adds 0.506 and gives 47. For 640 views, 1.0 gives 640, which is cut to 639.
TEST(SelectViewIndex, PicksTheViewForTheCameraPosition)
{
    const struct {
        std::size_t n;
        float cameraX;
        std::size_t index;
    } cases[] = {
        {93, 0.0f, 46}, {93, 1.0f, 92},   {93, -1.0f, 0},  {93, 0.5f, 69},  {93, -0.5f, 23},
        {93, 1.2f, 92}, {93, 0.01f, 46},  {93, 0.011f, 47}, {93, -1.7f, 0}, {1, 0.7f, 0},
        {1, -0.7f, 0},  {2, 0.5f, 1},     {2, -0.5f, 0},   {10, -0.1f, 4},  {10, 0.1f, 6},
        {640, 1.0f, 639}, {640, -1.0f, 0}, {0, 0.3f, 0},
        // Five views at 10, 35, 60, 70 and 90 % across: as the web page picks them.
        {5, -0.8f, 0}, {5, -0.3f, 1}, {5, 0.2f, 2}, {5, 0.4f, 3}, {5, 0.8f, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SelectViewIndex(c.n, c.cameraX), c.index) << c.n << " " << c.cameraX;
}

TEST(HologramHalfExtents, TheFourHolograms)
{
    // s is the holopixel size in mm, and the longer side in mm sets the scale: 1600 * 0.8 = 1280
    // gives hx 0.382615, between the limits 0.15 and 0.43. The other extent keeps the picture's
    // shape, hy = hx * 1.363636 / (w / h), here 0.256961.
    const struct {
        std::uint16_t w, h;
        float s, hx, hy;
    } cases[] = {
        {1600, 788, 0.8f, 0.382615f, 0.256961f},
        {1600, 788, 1.6f, 0.43f, 0.288784f},
        {100, 100, 0.8f, 0.11f, 0.15f},
        {2000, 3000, 0.8f, 0.195556f, 0.4f},
        {400, 300, 0.5f, 0.15f, 0.15f * 1.363636f / (400.0f / 300.0f)},  // m = 200: lower threshold
    };
    for (const auto& c : cases) {
        const HalfExtents e = HologramHalfExtents(c.w, c.h, c.s);
        EXPECT_NEAR(e.hx, c.hx, 2e-6) << c.w << "x" << c.h << " at " << c.s;
        EXPECT_NEAR(e.hy, c.hy, 2e-6) << c.w << "x" << c.h << " at " << c.s;
    }
    const HalfExtents e = HologramHalfExtents(1600, 788, 0.8f);
    EXPECT_NEAR(e.hx * 1.05f, 0.401746f, 2e-6);
    EXPECT_NEAR(e.hy * 1.1f, 0.282657f, 2e-6);
    // No size at all gives no area, and no division by zero.
    EXPECT_EQ(HologramHalfExtents(0, 0, 0.8f).hx, 0.0f);
    EXPECT_EQ(HologramHalfExtents(0, 5, 0.8f).hx, 0.0f);
}

TEST(OverlayText, NamedAndDefault)
{
    EXPECT_EQ(OverlayText("", 1600, 788, 0.8f), "\r\nMarnox\r\nUse mouse wheel for Zoom\r\n ");
    EXPECT_EQ(OverlayText("", 1, 1, 1.6f), "\r\nMarnox\r\nUse mouse wheel for Zoom\r\n ");
    // The sizes in mm are pixels times holopixel size, to one decimal: 788 * 0.8 = 630.4.
    EXPECT_EQ(OverlayText("scene", 1600, 788, 0.8f),
              "scene Hologram\r\nWidth: 1280.0 mm\r\nHeight: 630.4 mm\r\nHolopixel size: 0.8 mm");
    // Percent signs in a name must come out unchanged, so the name can't serve as a format string.
    EXPECT_EQ(OverlayText("100% %s", 2000, 3000, 0.5f),
              "100% %s Hologram\r\nWidth: 1000.0 mm\r\nHeight: 1500.0 mm\r\nHolopixel size: 0.5 mm");
}

// The expected names come from cutting the path at its last dot and then taking what follows the
// last separator. That order is why a dot in a folder counts: /home/u/my.dir/scene is cut to
// /home/u/my and gives "my". With no dot at all the name is empty.
TEST(PreviewNameFromPath, FileNameWithoutItsLastExtension)
{
    const struct {
        const char* path;
        char separator;
        const char* name;
    } cases[] = {
        {"C:\\previews\\my.scene.trv", '\\', "my.scene"},
        {"C:\\previews\\scene", '\\', ""},
        {"C:\\my.dir\\scene", '\\', "my"},
        {"scene.trv", '\\', "scene"},
        {"/home/u/previews/my.scene.trv", '/', "my.scene"},
        {"/home/u/previews/scene", '/', ""},
        {"/home/u/my.dir/scene", '/', "my"},
        {"/tmp/a\\b.trv", '/', "a\\b"},  // only the platform's separator splits
        {"scene.trv", '/', "scene"},
        {".trv", '/', ""},
        {"/x/.hidden", '/', ""},
        {"", '/', ""},
        {"ünïcode name.trv", '/', "ünïcode name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewNameFromPath(c.path, c.separator), c.name) << c.path;
}

}  // namespace
