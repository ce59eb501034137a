/*
 * Turns plain numbers and names into what the viewer shows: error reasons, the view for a camera
 * position, the hologram quad's size, overlay text and the control's placement. The functions keep
 * no state and make no device calls, so they can be used in any order. Camera positions count from
 * the centre at 0, with -1 and +1 reaching the ends of the view list.
 */
#include "viewer/SceneMath.h"

#include <cmath>
#include <cstdio>

#include "platform/Rounding.h"
#include "previewfile/PreviewFacts.h"

std::string ReasonText(gfx::HResult code)
{
    switch (code) {
    case gfx::E_FAIL: return " Reason: E_FAIL";
    case gfx::E_OUTOFMEMORY: return " Reason: E_OUTOFMEMORY";
    case gfx::D3DERR_OUTOFVIDEOMEMORY: return " Reason: D3DERR_OUTOFVIDEOMEMORY";
    case gfx::D3DERR_NOTFOUND: return " Reason: D3DERR_NOTFOUND";
    case gfx::D3DERR_MOREDATA: return " Reason: D3DERR_MOREDATA";
    case gfx::D3DERR_DEVICELOST: return " Reason: D3DERR_DEVICELOST";
    case gfx::D3DERR_NOTAVAILABLE: return " Reason: D3DERR_NOTAVAILABLE";
    case gfx::D3DERR_INVALIDCALL: return " Reason: D3DERR_INVALIDCALL";
    case gfx::D3DXERR_INVALIDDATA: return " Reason: D3DXERR_INVALIDDATA";
    default: break;
    }
    // An unlisted code is printed as unsigned hex, so a negative result shows its bit pattern
    // without a minus sign.
    char text[64];
    std::snprintf(text, sizeof text, " Reason: Unknown error[0x%X].", static_cast<unsigned>(code));
    return text;
}

std::size_t SelectViewIndex(std::size_t n, float cameraX)
{
    if (n == 0)
        return 0;
    // The middle entry is the origin and the offset is scaled by h. With n = 640, h is 320:
    // position 0 gives 320, -1 gives 0, and +1 gives 640, which the clamp brings down to 639.
    const auto h = static_cast<std::int64_t>(n / 2);
    std::int64_t t;
    if (cameraX >= 0) {
        const float product = static_cast<float>(h) * cameraX;
        t = h + RoundHalfUp(product);
        if (t >= static_cast<std::int64_t>(n))
            t = static_cast<std::int64_t>(n) - 1;
    } else {
        // Rounding the magnitude mirrors the right-hand side, so halves move away from the centre.
        // With n = 5, positions 0.25 and -0.25 both have a product of 0.5 and give views 3 and 1.
        const float product = static_cast<float>(h) * std::fabs(cameraX);
        t = h - RoundHalfUp(product);
        if (t < 0)
            t = 0;
    }
    return static_cast<std::size_t>(t);
}

HalfExtents HologramHalfExtents(std::uint16_t width, std::uint16_t height, float holopixelSize)
{
    constexpr float kRatio = 1.363636f;
    const float w = width;
    const float h = height;
    HalfExtents e;
    if (w > h) {
        // The longer side sets the size in mm and the other extent follows from the aspect ratio.
        // The linear middle part meets both fixed ends: 200 mm gives 0.15, 850 mm gives 0.29 and
        // 1500 mm gives 0.43. A zero height makes the ratio infinite, so hy becomes 0.
        const float a = (w / h) / kRatio;
        const float m = w * holopixelSize;
        if (m <= 200.0f)
            e.hx = 0.15f;
        else if (m > 1500.0f)
            e.hx = 0.43f;
        else
            e.hx = 0.15f + (m - 200.0f) * 0.28f / 1300.0f;
        e.hy = e.hx / a;
    } else {
        // A 0 x 0 hologram lands here too: the quad then has no area.
        const float a = h == 0 ? 0.0f : (h / w) * kRatio;
        const float m = h * holopixelSize;
        if (m <= 200.0f)
            e.hy = 0.15f;
        else if (m > 1000.0f)
            e.hy = 0.4f;
        else
            e.hy = 0.15f + (m - 200.0f) * 0.25f / 800.0f;
        e.hx = a == 0.0f ? 0.0f : e.hy / a;
    }
    return e;
}

std::string OverlayText(const std::string& name, std::uint16_t width, std::uint16_t height, float holopixelSize)
{
    if (name.empty())
        return "\r\nMarnox\r\nUse mouse wheel for Zoom\r\n ";
    // The name goes in whole; only the numbers are formatted.
    return name + " Hologram\r\n" + SizeCaption(width, height, holopixelSize, "\r\n");
}

std::string PreviewNameFromPath(const std::string& path, char separator)
{
    std::size_t i = path.size();
    // Skip back to the last full stop, folder separators included.
    while (i > 0 && path[i - 1] != '.')
        --i;
    if (i == 0)
        return {};
    // The stop itself is left out, and only the last one counts: "dir/a.b.ext" gives "a.b".
    const std::size_t end = i - 1;
    std::size_t begin = end;
    while (begin > 0 && path[begin - 1] != separator)
        --begin;
    return path.substr(begin, end - begin);
}

PreviewPlacement PlacePreviewControl(int cx, int cy)
{
    // The single-precision 4:3 factor widened, the product truncated: a
    // height of 600 gives 799, not 800.
    const double factor = static_cast<double>(1.3333333f);
    const int w = static_cast<int>(cy * factor);
    return {(cx - w) / 2, w};
}
