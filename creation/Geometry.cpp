/*
 * Turns a hologram's physical size into pixel counts and works out which source image a view shows
 * at a column. ComputeGeometry must fill the derived fields first; CheckGeometry then decides
 * whether they can be used, and GeometryFaultText words its answer. StripMap reads those fields,
 * counting columns k and views x from 1 but source images from 0. BlockOffsets walks the columns
 * separately, carrying its position from call to call.
 */
#include "creation/Geometry.h"

#include <cmath>
#include <cstdio>

#include "platform/Rounding.h"
#include "previewfile/PreviewFile.h"

namespace {

// Constants of the geometry as the system stores them (single precision).
constexpr float kViewAngle = 0.75223696f;
constexpr float kSweepFactor = 0.9f;
constexpr double kViewDistance = 6576.0;
constexpr double kLastView = kViewCount - 1;

// The channel file stores the sizes in 16 bits.
constexpr std::int64_t kMaxSide = 65535;

const char* const kMiddleUnreadableText = "Cannot create a preview: the middle image of the set cannot be read.";
// GeometryFaultText fills the placeholders here and below in the order columns, rows, then texture
// width and height, so a reworded text must keep their order and types.
const char* const kTooSmallText = "Cannot create a preview: the images are %d x %d pixels; at least 2 x 2 are needed.";
const char* const kTooLargeText =
    "Cannot create a preview: the images are %d x %d pixels; at most 65535 x 65535 are possible.";
const char* const kNoStripText = "Cannot create a preview: images %d pixels wide leave no views to fill.";
const char* const kEmptyTextureText =
    "Cannot create a preview: images of %d x %d pixels make textures of %u x %u pixels; a side of 0 cannot be shown.";

}  // namespace

// The width, height and a non-zero holopixel size must be set beforehand. Later steps read spanXMm
// and sweepMm back after they were rounded to single precision, so keeping them in double could
// tip a later rounding to a neighbouring view or image.
void ComputeGeometry(HologramGeometry& g, std::int32_t imageCount)
{
    const double hp = g.holopixelMm;
    g.spanXMm = static_cast<float>(static_cast<double>(g.widthMm) - hp);
    const float t = static_cast<float>(std::tan(static_cast<double>(kViewAngle)));
    g.sweepMm = static_cast<float>((static_cast<double>(t) * kViewDistance - g.spanXMm) *
                                   static_cast<double>(kSweepFactor));
    g.columns = static_cast<float>(RoundHalfUp(g.widthMm / hp));
    g.rows = static_cast<float>(RoundHalfUp(g.heightMm / hp));
    const double d = static_cast<double>(g.spanXMm) + static_cast<double>(g.sweepMm);
    // Example: if spanXMm is 0.1 of t * kViewDistance, sweepMm is 0.9 * 0.9 = 0.81 of it and d
    // 0.91, so viewSpan is 0.91 * 1279 + 1 = 1164.89.
    g.viewSpan = static_cast<float>((d / kViewDistance) * kLastView / static_cast<double>(t) + 1.0);
    g.imageCountF = static_cast<float>(imageCount);
}

StripMap::StripMap(const HologramGeometry& g)
    : a_(g.spanXMm), b_(g.sweepMm), j_(g.columns), l_(g.viewSpan), n_(g.imageCountF), h_(a_ / (a_ + b_))
{
}

// Falls linearly from h_ * (l_ - 1) + 1 at column 1 to 1 at the last column; a single column would
// divide by zero.
float StripMap::Start(float k) const
{
    return static_cast<float>(((l_ - 1.0) * (j_ - k)) / (j_ - 1.0) * h_ + 1.0);
}

float StripMap::End(float k) const
{
    return static_cast<float>((b_ / a_ + (j_ - k) / (j_ - 1.0)) * (h_ * (l_ - 1.0)) + 1.0);
}

std::int32_t StripMap::StripWidth() const
{
    // The terms in k cancel in End - Start, so column 1 gives the width for every column: 0.81 *
    // 1279, rounded to 1036, in the example of ComputeGeometry.
    const float difference = static_cast<float>(static_cast<double>(End(1.0f)) - Start(1.0f));
    return RoundHalfUp(difference);
}

std::int32_t StripMap::RoundedOrigin(float s)
{
    return RoundHalfUp(s);
}

// Linear in x: Start(k) lands on image position 1 and End(k) on n_, so each column's strip sweeps
// the whole image set.
float StripMap::ViewImagePosition(float x, float k) const
{
    return static_cast<float>(((x - 1.0) / (l_ - 1.0) * (b_ / a_ + 1.0) + (k - j_) / (j_ - 1.0)) *
                                  ((n_ - 1.0) / b_ * a_) +
                              1.0);
}

std::int32_t StripMap::SourceIndex(float x, float k) const
{
    std::int32_t i = RoundHalfUp(ViewImagePosition(x, k)) - 1;
    // The upper limit is applied before the lower one, so an image count of 0, where last is -1,
    // still yields index 0.
    const auto last = static_cast<std::int32_t>(n_) - 1;
    if (i > last)
        i = last;
    if (i < 0)
        i = 0;
    return i;
}

void StripMap::StripSources(float k, std::int32_t w, std::vector<std::int32_t>& sources) const
{
    // Columns that no view lands on keep -1, meaning no image.
    sources.assign(static_cast<std::size_t>(w > 0 ? w : 0), -1);
    if (w <= 0)
        return;
    const float s = Start(k);
    const float e = End(k);
    const std::int32_t x0 = Origin(k);
    for (int view = 1; view <= kViewCount; ++view) {
        const auto x = static_cast<float>(view);
        if (!(s <= x && x <= e))
            continue;
        // With s = 10.4, e = 15.4, x0 = 10 and w = 5, views 11 to 15 give 1 to 5; the last is
        // clamped to 4 and replaces view 14's entry, while column 0 stays -1.
        std::int32_t c = view - x0;
        if (c < 0)
            c = 0;
        if (c > w - 1)
            c = w - 1;
        sources[static_cast<std::size_t>(c)] = SourceIndex(x, k);
    }
}

BlockOffsets::BlockOffsets(std::int32_t columns, std::int32_t stripWidth)
    : step_((static_cast<double>(kViewCount) - stripWidth) / columns),
      p_((static_cast<double>(kViewCount) - stripWidth) - 1.0)
{
}

// Call once per column, in order, since each call moves p_ on. With 1280 views, a strip of 1024
// and 64 columns the step is 4, giving 255, 251 and so on down to 3.
std::int32_t BlockOffsets::Next()
{
    const std::int32_t offset = RoundHalfUp(p_);
    p_ = p_ - step_;
    return offset;
}

GeometryFault CheckGeometry(const HologramGeometry& g)
{
    const auto columns = static_cast<std::int64_t>(g.columns);
    const auto rows = static_cast<std::int64_t>(g.rows);
    if (columns == 0 || rows == 0)
        return GeometryFault::NoMiddleImage;
    // Has to precede StripMap, which divides by columns - 1.
    if (columns < 2 || rows < 2)
        return GeometryFault::TooSmall;
    if (columns > kMaxSide || rows > kMaxSide)
        return GeometryFault::TooLarge;
    const TextureSize texture =
        ComputeTextureSize(static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows));
    if (texture.width == 0 || texture.height == 0)
        return GeometryFault::EmptyTexture;
    const std::int32_t w = StripMap(g).StripWidth();
    // Below kViewCount, the width leaves BlockOffsets a positive step.
    if (w < 1 || w >= kViewCount)
        return GeometryFault::NoStrip;
    return GeometryFault::None;
}

std::string GeometryFaultText(GeometryFault fault, const HologramGeometry& g)
{
    const int columns = static_cast<int>(static_cast<std::int64_t>(g.columns));
    const int rows = static_cast<int>(static_cast<std::int64_t>(g.rows));
    char text[160];
    switch (fault) {
    case GeometryFault::None: return {};
    case GeometryFault::NoMiddleImage: return kMiddleUnreadableText;
    case GeometryFault::TooSmall: std::snprintf(text, sizeof text, kTooSmallText, columns, rows); break;
    case GeometryFault::TooLarge: std::snprintf(text, sizeof text, kTooLargeText, columns, rows); break;
    case GeometryFault::NoStrip: std::snprintf(text, sizeof text, kNoStripText, columns); break;
    case GeometryFault::EmptyTexture: {
        const TextureSize texture =
            ComputeTextureSize(static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows));
        // The braces give the variadic call the exact type %u expects and reject a narrowing
        // conversion at compile time.
        std::snprintf(text, sizeof text, kEmptyTextureText, columns, rows, unsigned{texture.width},
                      unsigned{texture.height});
        break;
    }
    }
    return text;
}
