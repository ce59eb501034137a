// wayland_frame_check DESKTOP.png SCREEN.png: succeeds when the middle of
// SCREEN shows a picture that is not on DESKTOP: most of its pixels differ
// from the bare desktop, and few of them are black.
// wayland_frame_check --moved BEFORE.png AFTER.png: succeeds when a tenth of
// the middle changed between the two.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Image.h"

int main(int argc, char** argv)
{
    const bool moved = argc == 4 && std::strcmp(argv[1], "--moved") == 0;
    if (moved) {
        ++argv;
        --argc;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: wayland_frame_check [--moved] DESKTOP.png SCREEN.png\n");
        return 2;
    }
    Image desktop, screen;
    if (!desktop.Load(argv[1], ImageFormat::PNG) || !screen.Load(argv[2], ImageFormat::PNG) ||
        desktop.Width() != screen.Width() || desktop.Height() != screen.Height()) {
        std::fprintf(stderr, "wayland_frame_check: cannot read two screenshots of one size\n");
        return 2;
    }
    // The middle half of the screen: the maximised viewer's wall and picture.
    const std::int64_t w = screen.Width(), h = screen.Height();
    std::int64_t changed = 0, black = 0, total = 0;
    for (std::int64_t y = h / 4; y < h * 3 / 4; ++y)
        for (std::int64_t x = w / 4; x < w * 3 / 4; ++x) {
            const RgbColor a = desktop.GetPixelColor(x, y), b = screen.GetPixelColor(x, y);
            const int d = std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
            changed += d > 24;
            black += b.red + b.green + b.blue < 24;
            ++total;
        }
    std::printf("%lld of %lld pixels changed, %lld black\n", static_cast<long long>(changed),
                static_cast<long long>(total), static_cast<long long>(black));
    if (moved)
        return changed * 10 > total ? 0 : 1;
    return changed * 2 > total && black * 4 < total ? 0 : 1;
}
