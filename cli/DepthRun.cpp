#include "cli/DepthRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>
#include <utility>
#include <vector>

#include "creation/DepthBudget.h"
#include "creation/SetSource.h"
#include "export/Export.h"
#include "export/ExportSupport.h"
#include "platform/MappedFile.h"
#include "platform/OutputFile.h"
#include "platform/Sinks.h"

namespace {

class CollectText final : public TextSink {
public:
    void SetText(const std::string& t) override { text = t; }
    std::string text;
};

}  // namespace

std::string SetDepthText(const ImageSetState& set, std::string& error)
{
    DepthRange range;
    std::string problem;
    if (const DepthStatus s = MeasureSetDepth(set, false, range, problem); !s) {
        error = "cannot measure the depth: " + (problem.empty() ? Describe(s) : problem);
        return {};
    }
    const std::uint32_t width = set.plan.width != 0 ? set.plan.width : set.setWidth;
    return DepthReportText(range, set.plan.shift, true, width, set.imageCount);
}

bool ApplyAutoKey(ImageSetState& set, std::string& report, std::string& error)
{
    double shift = 0.0;
    bool measured = false;
    std::string problem;
    if (const DepthStatus s = FindCentredShift(set, shift, measured, problem); !s) {
        error = "--key auto: cannot measure the depth: " + (problem.empty() ? Describe(s) : problem);
        return false;
    }
    if (!measured) {
        error = "--key auto: the images have too little detail to measure their depth; give --shift or --key X1,X2";
        return false;
    }
    set.source.shift = shift;
    set.source.keyGiven = false;
    CollectText text;
    NullImageSink noPreview;
    if (!DiscoverImageSet(set, text, noPreview)) {
        error = text.text;
        return false;
    }
    report = text.text;
    return true;
}

std::string CaptureCheck(const ImageSetState& set, std::string& error)
{
    std::vector<CaptureStep> steps;
    std::string problem;
    if (const DepthStatus s = MeasureCaptureSteps(set, steps, problem); !s) {
        error = "cannot check the capture: " + (problem.empty() ? Describe(s) : problem);
        return {};
    }
    return CaptureCheckText(steps, set.plan.frameNumbers, set.plan.frameSeconds);
}

bool LooksLikePreview(const std::string& path)
{
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".trv") == 0;
}

namespace {

// A preview's lit views as grey pictures, and the way --depth reads motion
// between them.
struct PreviewViews {
    MappedFile file;
    exportsupport::CheckedPreview preview;
    std::uint32_t first = 0, last = 0;
    std::uint32_t count = 0;  // the lit views
    std::uint32_t gap = 1;
    double step = -1.0;

    bool Open(const std::string& path, std::string& error)
    {
        if (file.Open(path) != MappedFile::Result::Ok) {
            error = "cannot read '" + path + "'";
            return false;
        }
        if (const ExportStatus checked =
                exportsupport::CheckPreview(file.Data(), static_cast<std::size_t>(file.Size()), preview);
            !checked) {
            error = "'" + path + "': " + Describe(checked);
            return false;
        }
        exportsupport::ViewSpan(preview, false, first, last);
        count = last - first + 1;
        // Views far apart: between neighbours a point jumps only where its
        // column changes image, so the motion is read over an eighth of the
        // lit views, several images of any set.
        gap = std::max(1u, count / 8);
        const double holopixelsPerPixel = preview.header.textureWidth == 0
                                              ? 1.0
                                              : static_cast<double>(preview.header.viewWidth) / preview.header.textureWidth;
        // The stored views run the other way from the images: a point in
        // front of the surface moves right from one view to the next.
        step = -holopixelsPerPixel;
        return true;
    }

    void Decode(std::uint32_t index, DecodedView& view) const { exportsupport::DecodeAt(preview, first + index, view); }

    PictureSource Pictures() const
    {
        return [this](std::uint32_t index, GreyPicture& picture) {
            DecodedView view;
            Decode(index, view);
            picture.width = view.width;
            picture.height = view.height;
            picture.grey.resize(std::size_t{view.width} * view.height);
            for (std::size_t i = 0; i < picture.grey.size(); ++i) {
                const std::uint8_t* p = view.rgb.data() + 3 * i;
                picture.grey[i] = static_cast<std::uint8_t>((p[0] + 2 * p[1] + p[2] + 2) / 4);
            }
            return view.width != 0;
        };
    }

    bool Range(DepthRange& range, std::string& error) const
    {
        std::string problem;
        if (const DepthStatus s = MeasureDepthRange(Pictures(), count, gap, gap, step, range, problem); !s) {
            error = "cannot measure the depth: " + (problem.empty() ? Describe(s) : problem);
            return false;
        }
        return true;
    }
};

// The map's field from `field`, over `map.picture`; the reach of the
// measured depths in front (positive) and behind, at the 96th percentile of
// each side, as the legend gives them.
void TakeField(DepthField& field, DepthMap& map, double& nearest, double& farthest)
{
    map.fieldWidth = field.width;
    map.fieldHeight = field.height;
    map.value = std::move(field.depth);
    map.valid = std::move(field.valid);
    std::vector<float> front, behind;
    for (std::size_t i = 0; i < map.value.size(); ++i)
        if (map.valid[i] != 0)
            (map.value[i] > 0 ? front : behind).push_back(std::fabs(map.value[i]));
    const auto reach = [](std::vector<float>& v) {
        if (v.empty())
            return 0.0;
        const std::size_t at = (v.size() - 1) * 96 / 100;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
        return static_cast<double>(v[at]);
    };
    nearest = reach(front);
    farthest = reach(behind);
}

}  // namespace

bool PreviewDepthText(const std::string& path, std::string& text, std::string& error)
{
    PreviewViews views;
    DepthRange range;
    if (!views.Open(path, error) || !views.Range(range, error))
        return false;
    text = "Preview: " + path + ", views " + std::to_string(views.first + 1) + " to " + std::to_string(views.last + 1) +
           " measured\n" + DepthReportText(range, 0.0, false, views.preview.header.viewWidth, 0);
    return true;
}

bool PreviewDepthMap(const std::string& path, double holopixelMm, DepthMap& map, std::string& error)
{
    PreviewViews views;
    if (!views.Open(path, error))
        return false;
    if (views.count < 2) {
        error = "'" + path + "': a preview of one lit view has no depth";
        return false;
    }
    // The pair around the middle of the lit views; the map shows its first.
    const std::uint32_t gap = std::min(views.gap, views.count - 1);
    const std::uint32_t index = (views.count - 1 - gap) / 2;
    DepthField field;
    std::string problem;
    if (const DepthStatus s = MeasureDepthField(views.Pictures(), index, gap, views.step, field, problem); !s) {
        error = "cannot measure the depth: " + (problem.empty() ? Describe(s) : problem);
        return false;
    }
    map = DepthMap{};
    views.Decode(index, map.picture);
    double nearest = 0.0, farthest = 0.0;
    TakeField(field, map, nearest, farthest);
    // Without the image count the blur is not known: the map gives the
    // depth in mm. What moves less than a holopixel across all the lit
    // views is sharp whatever the count; the colour grows to the reach.
    map.sharpWithin = 1.0 / static_cast<double>(views.count - 1);
    map.fullAt = std::max({nearest, farthest, 2.0 * map.sharpWithin});
    const double slot = StoredViewSlotMm();
    char text[160];
    std::snprintf(text, sizeof text, "on the surface: depth within %.1f mm", DepthMm(map.sharpWithin, holopixelMm, slot));
    map.sharpText = text;
    std::snprintf(text, sizeof text, "in front: depth to %.1f mm", DepthMm(nearest, holopixelMm, slot));
    map.frontText = text;
    std::snprintf(text, sizeof text, "behind: depth to %.1f mm", -DepthMm(-farthest, holopixelMm, slot));
    map.behindText = text;
    map.unmeasuredText = "no detail: not measured";
    return true;
}

bool PreviewDepthCaption(const std::string& path, double holopixelMm, std::string& caption, std::string& error)
{
    PreviewViews views;
    DepthRange range;
    if (!views.Open(path, error) || !views.Range(range, error))
        return false;
    char text[200];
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

bool SetDepthMap(const ImageSetState& set, double holopixelMm, DepthMap& map, std::string& error)
{
    DepthField field;
    Image middle;
    std::string problem;
    if (const DepthStatus s = MeasureSetDepthField(set, field, middle, problem); !s) {
        error = "cannot measure the depth: " + (problem.empty() ? Describe(s) : problem);
        return false;
    }
    map = DepthMap{};
    map.picture.width = middle.Width();
    map.picture.height = middle.Height();
    map.picture.rgb = middle.TopDownRgb();
    double nearest = 0.0, farthest = 0.0;
    TakeField(field, map, nearest, farthest);
    map.sharpWithin = 1.0;
    map.fullAt = std::max({nearest, farthest, 2.0});
    char text[128];
    std::snprintf(text, sizeof text, "sharp: blur within %.1f mm", holopixelMm);
    map.sharpText = text;
    std::snprintf(text, sizeof text, "in front: blur to %.1f mm", std::max(nearest, 1.0) * holopixelMm);
    map.frontText = text;
    std::snprintf(text, sizeof text, "behind: blur to %.1f mm", std::max(farthest, 1.0) * holopixelMm);
    map.behindText = text;
    map.unmeasuredText = "no detail: not measured";
    return true;
}

WriteTargetRules SetRules(const ImageSetState& set)
{
    WriteTargetRules rules;
    if (set.source.IsVideo())
        rules.setImages.push_back(set.source.videoPath);
    for (const std::string& name : set.listedNames)
        rules.setImages.push_back(set.listedFolder + name);
    return rules;
}

bool WriteDepthMap(const DepthMap& map, WriteTargetRules rules, const std::string& outPath, bool replace,
                   std::string& error)
{
    OutputFile out;
    rules.replace = replace;
    if (const OutputStatus opened = out.Open(outPath, rules, "image"); !opened) {
        error = out.Error();
        if (opened.Code() == OutputErrc::Exists)
            error += " Use --force to replace it.";
        return false;
    }
    if (const ExportStatus written = ExportDepthMap(map, out); !written) {
        error = written.Code() == ExportErrc::Write ? out.Error() : outPath + ": " + Describe(written);
        return false;
    }
    return true;
}
