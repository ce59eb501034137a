#pragma once
// The depth of a preview from its stored views: the range, the caption's
// line and the map, for --depth, --export-depth and the viewer's Depth
// Budget.
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/ExportDepth.h"
#include "export/ExportSupport.h"
#include "platform/DepthMeasure.h"
#include "platform/MappedFile.h"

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
        return OpenBytes(file.Data(), static_cast<std::size_t>(file.Size()), "'" + path + "'", error);
    }

    // Bytes that outlive this; `name` as the errors call them.
    bool OpenBytes(const std::uint8_t* data, std::size_t size, const std::string& name, std::string& error)
    {
        if (const ExportStatus checked = exportsupport::CheckPreview(data, size, preview); !checked) {
            error = name + ": " + Describe(checked);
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
void TakeField(DepthField& field, DepthMap& map, double& nearest, double& farthest);

// The map of an open preview's lit views' middle, coloured by the depth in
// mm at `holopixelMm` (a preview does not hold its image count, which the
// blur depends on); `name` as the errors call the preview. False with the
// reason in `error`.
bool PreviewViewsDepthMap(const PreviewViews& views, const std::string& name, double holopixelMm, DepthMap& map,
                          std::string& error);
// --export-depth FILE.trv: the same of the file at `path`.
bool PreviewDepthMap(const std::string& path, double holopixelMm, DepthMap& map, std::string& error);

// --export-sheet --depth: the caption's line of a preview's depth range at
// `holopixelMm`, or false with the reason in `error`.
bool PreviewDepthCaption(const std::string& path, double holopixelMm, std::string& caption, std::string& error);
