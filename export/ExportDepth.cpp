/*
 * Lays a colour over a picture according to a field of signed depth values, adds a legend below,
 * and writes the result as a PNG. DepthTintOf decides colour and strength for one value;
 * ExportDepthMap looks up the field value for each pixel, blends the tint in and then draws the
 * legend entries. The legend's layout is measured before the canvas is created, because it decides
 * the canvas height.
 */
#include "export/ExportDepth.h"

#include <algorithm>
#include <cmath>

#include "export/ExportCanvas.h"
#include "export/ExportSupport.h"
#include "platform/OutputFile.h"

using namespace exportsupport;

namespace {

constexpr Rgb kFront{235, 70, 20};
constexpr Rgb kBehind{30, 110, 240};
constexpr Rgb kUnmeasured{128, 128, 128};
constexpr Rgb kInk{24, 24, 24};
constexpr Rgb kPaper{255, 255, 255};

}  // namespace

DepthTint DepthTintOf(const DepthMap& map, bool valid, float value)
{
    if (!valid)
        return {kUnmeasured.r, kUnmeasured.g, kUnmeasured.b, 110};
    const double reach = std::fabs(value);
    if (reach <= map.sharpWithin)
        return {};
    // From a light tint where the blur begins to a strong one at fullAt.
    const double span = std::max(map.fullAt - map.sharpWithin, 1e-6);
    // With the default limits 1 and 3, a value of 2 has strength 0.5 and alpha 140, and -3 has
    // strength 1 and alpha 210. The tint therefore starts at about 70 just past the sharp limit
    // instead of fading in from nothing.
    const double strength = std::clamp((reach - map.sharpWithin) / span, 0.0, 1.0);
    const Rgb c = value > 0 ? kFront : kBehind;
    return {c.r, c.g, c.b, static_cast<std::uint8_t>(std::lround(70 + 140 * strength))};
}

ExportStatus ExportDepthMap(const DepthMap& map, OutputFile& out)
{
    // Empty sizes are refused because the lookup below divides by the picture size and subtracts 1
    // from the unsigned field size.
    const std::uint32_t w = map.picture.width, h = map.picture.height;
    if (w == 0 || h == 0 || map.fieldWidth == 0 || map.fieldHeight == 0 ||
        map.value.size() != std::size_t{map.fieldWidth} * map.fieldHeight || map.valid.size() != map.value.size())
        return ExportErrc::BadOptions;
    Writer text;
    if (!text.Open())
        return ExportErrc::Encoder;
    const std::uint32_t px = std::clamp(w / 40u, 12u, 28u);
    struct Entry {
        Rgb swatch;
        std::uint8_t alpha;
        const std::string& words;
    };
    // The alphas repeat what DepthTintOf gives at full strength (210) and for unmeasured pixels
    // (110); change them together.
    const Entry entries[] = {{kPaper, 0, map.sharpText},
                             {kFront, 210, map.frontText},
                             {kBehind, 210, map.behindText},
                             {kUnmeasured, 110, map.unmeasuredText}};
    // One row when the entries fit across, else one entry a row.
    std::int64_t across = px;
    // The 3.5 px per entry are the swatch, half a px of gap before the words and 2 px after them,
    // the same steps the drawing loop takes.
    for (const Entry& e : entries)
        across += px * 7 / 2 + text.Measure(e.words, px);
    const bool oneRow = across <= static_cast<std::int64_t>(w);
    const std::uint32_t rowHeight = px * 2;
    const std::uint32_t legendHeight = oneRow ? px * 3 : px + rowHeight * 4;
    Canvas canvas(w, h + legendHeight);
    canvas.Blit(0, 0, w, h, map.picture.rgb);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Takes the nearest field row without interpolation: with 200 field rows over 800 picture
        // rows, row 799 reads field row 199.
        const std::uint32_t fy = std::min(map.fieldHeight - 1, y * map.fieldHeight / h);
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t{fy} * map.fieldWidth + std::min(map.fieldWidth - 1, x * map.fieldWidth / w);
            const DepthTint t = DepthTintOf(map, map.valid[i] != 0, map.value[i]);
            canvas.Blend(x, y, t.alpha, {t.r, t.g, t.b});
        }
    }
    // The legend: a swatch and its words for each kind of pixel.
    canvas.Fill(0, h, w, legendHeight, kPaper);
    // The baseline is also the swatch's lower edge. At px 20 a single row has it 36 below the
    // picture, and stacked rows start at 40 and step by 40.
    std::int64_t baseline = oneRow ? h + legendHeight / 2 + px / 3 : h + px / 2 + rowHeight * 3 / 4;
    std::int64_t x = px;
    for (const Entry& e : entries) {
        for (std::uint32_t yy = 0; yy < px; ++yy)
            for (std::uint32_t xx = 0; xx < px; ++xx)
                canvas.Blend(x + xx, baseline - px + yy, e.alpha, e.swatch);
        canvas.Frame(x, baseline - px, px, px, 1, kInk);
        // The words are drawn inside this sum, so it must run in the stacked layout too, where the
        // advance itself is not used.
        const std::int64_t advance = px * 3 / 2 + text.Draw(&canvas, e.words, x + px * 3 / 2, baseline, px, kInk) + px * 2;
        if (oneRow) {
            x += advance;
        } else {
            baseline += rowHeight;
        }
    }

    std::vector<std::uint8_t> png;
    if (const ExportStatus encoded = CanvasPng(canvas, png); !encoded)
        return encoded;
    return WriteWhole(out, png.data(), png.size());
}
