/*
 * Plain arithmetic and text for placing images, skins and dialog parts and for naming the window.
 * No state is kept between calls, and the functions stand alone, except that the centred skin mode
 * takes its corner from CentredOffset.
 */
#include "shell/Layout.h"

#include <cmath>

std::string WithOneTrailingSeparator(std::string folder)
{
    // For "/" or "///" the loop removes everything and the slash added below is the whole result;
    // empty text becomes "/" as well.
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + '/';
}

FitSize FitImageToClient(std::uint32_t w, std::uint32_t h, int cw, int ch)
{
    if (w == 0 || h == 0)
        return {};
    FitSize fit;
    fit.height = ch - 4;
    fit.width = static_cast<std::int64_t>(static_cast<double>(w) / h * (ch - 4));
    // An image of 400 x 100 in a client of 204 x 104 first gets height 100 and width 400; that is
    // wider than 204, so it becomes 200 x 50.
    if (fit.width > cw) {
        fit.width = cw - 4;
        fit.height = static_cast<std::int64_t>(static_cast<double>(h) / w * (cw - 4));
    }
    return fit;
}

// An image larger than the client gets a negative offset: 100 and 301 give -100.
int CentredOffset(int client, std::int64_t size) { return static_cast<int>((client - size) / 2); }

std::vector<SkinBlit> SkinBlits(int drawMode, int clientWidth, int clientHeight, std::uint32_t bitmapWidth,
                                std::uint32_t bitmapHeight)
{
    std::vector<SkinBlit> blits;
    if (bitmapWidth == 0 || bitmapHeight == 0)
        return blits;
    switch (static_cast<DrawMode>(drawMode)) {
    case DrawMode::Copy:
    case DrawMode::SizedToBitmap:
        blits.push_back({0, 0, clientWidth, clientHeight, false});
        break;
    case DrawMode::Tile:
        // The 64-bit counters let the unsigned bitmap size be added without wrapping. Each block
        // carries the client's size, not the bitmap's.
        if (clientHeight > 0)
            for (std::int64_t y = 0; y < clientHeight; y += bitmapHeight)
                for (std::int64_t x = 0; x < clientWidth; x += bitmapWidth)
                    blits.push_back({static_cast<int>(x), static_cast<int>(y), clientWidth, clientHeight, false});
        break;
    case DrawMode::Centre:
        blits.push_back({CentredOffset(clientWidth, bitmapWidth), CentredOffset(clientHeight, bitmapHeight),
                         clientWidth, clientHeight, false});
        break;
    case DrawMode::Stretch:
        blits.push_back({0, 0, clientWidth, clientHeight, true});
        break;
    default:
        break;  // any other value paints nothing over the default background
    }
    return blits;
}

PixelRect DialogUnitsToPixels(int x, int y, int width, int height)
{
    // Halves round away from zero: 7 units across are 10.5 and give 11 pixels.
    const auto px = [](double v) { return static_cast<int>(std::lround(v)); };
    return {px(x * 1.5), px(y * 1.625), px(width * 1.5), px(height * 1.625)};
}

std::string WindowTitleFor(const std::string& previewPath)
{
    constexpr const char* kTitle = "Marnox Viewer v2.1";
    if (previewPath.empty())
        return kTitle;
    const std::size_t slash = previewPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? previewPath : previewPath.substr(slash + 1);
    return name + " \u2014 " + kTitle;
}
