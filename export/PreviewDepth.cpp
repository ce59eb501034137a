/*
 * Measures depth from a preview's stored views and presents it as a map with legend texts or as a
 * one-line caption. For the map, the motion between two views near the middle is measured, the
 * first of them is decoded as the picture, and TakeField moves the field in and finds how far the
 * depths reach. The caption uses the range over the lit views instead. The map keeps the measured
 * values; DepthMm is applied just for the texts.
 */
#include "export/PreviewDepth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

void TakeField(DepthField& field, DepthMap& map, double& nearest, double& farthest)
{
    map.fieldWidth = field.width;
    map.fieldHeight = field.height;
    // Moved, not copied: the field's depth and valid are not to be used after this call.
    map.value = std::move(field.depth);
    map.valid = std::move(field.valid);
    std::vector<float> front, behind;
    // Unmeasured points are left out. The rest are split by sign and kept as magnitudes, with a
    // depth of exactly 0 counted as behind.
    for (std::size_t i = 0; i < map.value.size(); ++i)
        if (map.valid[i] != 0)
            (map.value[i] > 0 ? front : behind).push_back(std::fabs(map.value[i]));
    const auto reach = [](std::vector<float>& v) {
        if (v.empty())
            return 0.0;
        // Leaves out the most extreme values: of 101 the one at index 96 is taken, of 10 the one
        // at index 8, and a single value is its own reach. nth_element puts it in place without a
        // full sort.
        const std::size_t at = (v.size() - 1) * 96 / 100;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
        return static_cast<double>(v[at]);
    };
    nearest = reach(front);
    farthest = reach(behind);
}


bool PreviewViewsDepthMap(const PreviewViews& views, const std::string& name, double holopixelMm, DepthMap& map,
                          std::string& error)
{
    // Two views are needed for motion, and count - 1 is a divisor below.
    if (views.count < 2) {
        error = name + ": a preview of one lit view has no depth";
        return false;
    }
    // The pair around the middle of the lit views; the map shows its first.
    const std::uint32_t gap = std::min(views.gap, views.count - 1);
    // Counted from the first lit view. With 100 lit views the gap is 12 and the index (99 - 12) /
    // 2 = 43, so the pair is 43 and 55.
    const std::uint32_t index = (views.count - 1 - gap) / 2;
    DepthField field;
    std::string problem;
    if (const DepthStatus s = MeasureDepthField(views.Pictures(), index, gap, views.step, field, problem); !s) {
        error = "cannot measure the depth: " + (problem.empty() ? Describe(s) : problem);
        return false;
    }
    // Cleared before the picture is decoded into it, so nothing of an earlier map remains; a
    // failed measurement leaves the map untouched.
    map = DepthMap{};
    views.Decode(index, map.picture);
    double nearest = 0.0, farthest = 0.0;
    TakeField(field, map, nearest, farthest);
    // Without the image count the blur is not known: the map gives the
    // depth in mm. What moves less than a holopixel across all the lit
    // views is sharp whatever the count; the colour grows to the reach.
    map.sharpWithin = 1.0 / static_cast<double>(views.count - 1);
    // The last term keeps the full colour beyond the sharp band even when nothing has depth: 101
    // lit views give 0.01 and at least 0.02.
    map.fullAt = std::max({nearest, farthest, 2.0 * map.sharpWithin});
    const double slot = StoredViewSlotMm();
    char text[160];
    std::snprintf(text, sizeof text, "on the surface: depth within %.1f mm", DepthMm(map.sharpWithin, holopixelMm, slot));
    map.sharpText = text;
    std::snprintf(text, sizeof text, "in front: depth to %.1f mm", DepthMm(nearest, holopixelMm, slot));
    map.frontText = text;
    // The reach is a magnitude, so it is negated for DepthMm and the result turned positive again
    // for the text.
    std::snprintf(text, sizeof text, "behind: depth to %.1f mm", -DepthMm(-farthest, holopixelMm, slot));
    map.behindText = text;
    map.unmeasuredText = "no detail: not measured";
    return true;
}

bool PreviewDepthMap(const std::string& path, double holopixelMm, DepthMap& map, std::string& error)
{
    PreviewViews views;
    return views.Open(path, error) && PreviewViewsDepthMap(views, "'" + path + "'", holopixelMm, map, error);
}

bool PreviewDepthCaption(const std::string& path, double holopixelMm, std::string& caption, std::string& error)
{
    PreviewViews views;
    DepthRange range;
    if (!views.Open(path, error) || !views.Range(range, error))
        return false;
    char text[200];
    // Too little detail is not an error: the caption says so and the call succeeds.
    if (!range.measured) {
        std::snprintf(text, sizeof text, "Depth: not measured (too little detail)");
    } else {
        const double slot = StoredViewSlotMm();
        std::snprintf(text, sizeof text,
                      "Depth: %.1f to %.1f mm (negative: behind the surface) at %.1f mm holopixels; the blur "
                      "depends on the image count",
                      DepthMm(range.farPx, holopixelMm, slot), DepthMm(range.nearPx, holopixelMm, slot), holopixelMm);
    }
    caption = text;
    return true;
}
