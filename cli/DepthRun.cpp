#include "cli/DepthRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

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

bool PreviewDepthText(const std::string& path, std::string& text, std::string& error)
{
    MappedFile file;
    if (file.Open(path) != MappedFile::Result::Ok) {
        error = "cannot read '" + path + "'";
        return false;
    }
    exportsupport::CheckedPreview preview;
    if (const ExportStatus checked =
            exportsupport::CheckPreview(file.Data(), static_cast<std::size_t>(file.Size()), preview);
        !checked) {
        error = "'" + path + "': " + Describe(checked);
        return false;
    }
    std::uint32_t first = 0, last = 0;
    exportsupport::ViewSpan(preview, false, first, last);
    const std::uint32_t count = last - first + 1;
    // Views far apart: between neighbours a point jumps only where its
    // column changes image, so the motion is read over an eighth of the
    // lit views, several images of any set.
    const std::uint32_t gap = std::max(1u, count / 8);
    const double holopixelsPerPixel =
        preview.header.textureWidth == 0 ? 1.0 : static_cast<double>(preview.header.viewWidth) / preview.header.textureWidth;
    // The stored views run the other way from the images: a point in front
    // of the surface moves right from one view to the next.
    const double step = -holopixelsPerPixel;
    const PictureSource views = [&](std::uint32_t index, GreyPicture& picture) {
        DecodedView view;
        exportsupport::DecodeAt(preview, first + index, view);
        picture.width = view.width;
        picture.height = view.height;
        picture.grey.resize(std::size_t{view.width} * view.height);
        for (std::size_t i = 0; i < picture.grey.size(); ++i) {
            const std::uint8_t* p = view.rgb.data() + 3 * i;
            picture.grey[i] = static_cast<std::uint8_t>((p[0] + 2 * p[1] + p[2] + 2) / 4);
        }
        return view.width != 0;
    };
    DepthRange range;
    std::string problem;
    if (const DepthStatus s = MeasureDepthRange(views, count, gap, gap, step, range, problem); !s) {
        error = "cannot measure the depth: " + (problem.empty() ? Describe(s) : problem);
        return false;
    }
    text = "Preview: " + path + ", views " + std::to_string(first + 1) + " to " + std::to_string(last + 1) +
           " measured\n" + DepthReportText(range, 0.0, false, preview.header.viewWidth, 0);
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
    map.fieldWidth = field.width;
    map.fieldHeight = field.height;
    map.value = field.depth;
    map.valid = field.valid;
    // The legend's ends: the nearest and the farthest of the measured
    // picture, as --depth gives them.
    std::vector<float> front, behind;
    for (std::size_t i = 0; i < field.depth.size(); ++i)
        if (field.valid[i] != 0)
            (field.depth[i] > 0 ? front : behind).push_back(std::fabs(field.depth[i]));
    const auto reach = [](std::vector<float>& v) {
        if (v.empty())
            return 0.0;
        const std::size_t at = (v.size() - 1) * 96 / 100;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
        return static_cast<double>(v[at]);
    };
    const double nearest = reach(front), farthest = reach(behind);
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

bool WriteDepthMap(const DepthMap& map, const ImageSetState& set, const std::string& outPath, bool replace,
                   std::string& error)
{
    OutputFile out;
    WriteTargetRules rules;
    if (set.source.IsVideo())
        rules.setImages.push_back(set.source.videoPath);
    for (const std::string& name : set.listedNames)
        rules.setImages.push_back(set.listedFolder + name);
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
