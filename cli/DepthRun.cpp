#include "cli/DepthRun.h"

#include <cstdio>
#include <strings.h>

#include "creation/DepthBudget.h"
#include "creation/SetSource.h"
#include "export/Export.h"
#include "export/ExportSupport.h"
#include "platform/MappedFile.h"
#include "platform/Sinks.h"

namespace {

class CollectText final : public TextSink {
public:
    void SetText(const std::string& t) override { text = t; }
    std::string text;
};

std::string ShiftLine(double shift)
{
    char line[96];
    std::snprintf(line, sizeof line, "Key plane shift: %.2f px per image\n", shift);
    return line;
}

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

bool ApplyAutoKey(ImageSetState& set, std::string& report, std::string& shiftLine, std::string& error)
{
    DepthRange range;
    std::string problem;
    if (const DepthStatus s = MeasureSetDepth(set, true, range, problem); !s) {
        error = "--key auto: cannot measure the depth: " + (problem.empty() ? Describe(s) : problem);
        return false;
    }
    if (!range.measured) {
        error = "--key auto: the images have too little detail to measure their depth; give --shift or --key X1,X2";
        return false;
    }
    set.source.shift = CentredShift(range, 0.0);
    set.source.keyGiven = false;
    CollectText text;
    NullImageSink noPreview;
    if (!DiscoverImageSet(set, text, noPreview)) {
        error = text.text;
        return false;
    }
    report = text.text;
    shiftLine = ShiftLine(set.plan.shift);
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
