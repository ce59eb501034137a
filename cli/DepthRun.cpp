/*
 * Measures the depth of an image set or a preview file and turns the result into text for the
 * terminal or into a picture. The measuring is left to calls such as MeasureSetDepth; the
 * functions here choose the inputs, word the result and put a failure into `error`. For a map,
 * SetDepthMap fills picture, field and legend, SetRules lists the files it was read from, and
 * WriteDepthMap encodes it under those rules. ApplyAutoKey alone takes a set to change: it stores
 * the shift it found and discovers the set again.
 */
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
#include "export/PreviewDepth.h"
#include "platform/MappedFile.h"
#include "platform/OutputFile.h"
#include "platform/Sinks.h"

namespace {

// Keeps the last text set, so that DiscoverImageSet's report or refusal can be handed on as a
// string.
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
    // A plan width of 0 counts as not set; setWidth then takes its place.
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
    // A call that succeeds may still have found nothing to measure, and `shift` is then not used.
    if (!measured) {
        error = "--key auto: the images have too little detail to measure their depth; give --shift or --key X1,X2";
        return false;
    }
    // The number found replaces any key points, so keyGiven is cleared before the set is
    // discovered again. The source has already been changed if that discovery fails.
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
    // A bare ".trv" is too short to be a preview name; "a.TRV" is one, as case is ignored.
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".trv") == 0;
}


bool PreviewDepthText(const std::string& path, std::string& text, std::string& error)
{
    PreviewViews views;
    DepthRange range;
    if (!views.Open(path, error) || !views.Range(range, error))
        return false;
    // Views count from 0 inside and from 1 in the text: first 3 and last 9 print as "views 4 to
    // 10".
    text = "Preview: " + path + ", views " + std::to_string(views.first + 1) + " to " + std::to_string(views.last + 1) +
           " measured\n" + DepthReportText(range, 0.0, false, views.preview.header.viewWidth, 0);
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
    // The larger extreme, but at least 2: extremes of 0.6 and 1.4 give 2.0, and 3.5 on either side
    // gives 3.5.
    map.fullAt = std::max({nearest, farthest, 2.0});
    char text[128];
    std::snprintf(text, sizeof text, "sharp: blur within %.1f mm", holopixelMm);
    map.sharpText = text;
    // An extreme below 1 is printed as 1, so the legend never gives less than the sharp limit.
    // With nearest 2.5 and holopixelMm 0.8 this is 2.0 mm.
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
    // No separator is added between the two, so listedFolder has to end in its own.
    for (const std::string& name : set.listedNames)
        rules.setImages.push_back(set.listedFolder + name);
    return rules;
}

bool WriteDepthMap(const DepthMap& map, WriteTargetRules rules, const std::string& outPath, bool replace,
                   std::string& error)
{
    OutputFile out;
    // Overrides what `rules` came with: the argument alone decides whether an existing file may be
    // replaced.
    rules.replace = replace;
    if (const OutputStatus opened = out.Open(outPath, rules, "image"); !opened) {
        error = out.Error();
        if (opened.Code() == OutputErrc::Exists)
            error += " Use --force to replace it.";
        return false;
    }
    if (const ExportStatus written = ExportDepthMap(map, out); !written) {
        // A write error is worded by `out` itself; other failures get the path put in front.
        error = written.Code() == ExportErrc::Write ? out.Error() : outPath + ": " + Describe(written);
        return false;
    }
    return true;
}
