#pragma once
// The depth budget of a set: how far from the hologram's surface its scene
// reaches, from the motion between images a few apart, and how much that
// blurs at each holopixel size; and the capture check of a video set, the
// motion from frame to frame along the set. The measurement itself is
// platform/DepthMeasure.h's.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "creation/ImageSet.h"
#include "platform/Image.h"
#include "platform/DepthMeasure.h"


// The range of a set as the engines take its images (crop, shift,
// alignment), in pixels per image. With `unshifted` the images are taken
// without the key-plane shift.
DepthStatus MeasureSetDepth(const ImageSetState& set, bool unshifted, DepthRange& range, std::string& problem);

// The field of the set's middle image (number count / 2 from 0, or the
// last that has a partner), which goes to `middle` as the engines take it.
DepthStatus MeasureSetDepthField(const ImageSetState& set, DepthField& field, Image& middle, std::string& problem);

// The shift per image that centres a range measured at `shift`: the nearest
// and the farthest points then blur alike.
double CentredShift(const DepthRange& range, double shift);

// The shift that centres a discovered set's range (what --key auto and
// the dialog's Auto take): measured without the set's shift, then again
// at the shift found, since the shift changes which columns are kept.
// `measured` false when the set has too little detail.
DepthStatus FindCentredShift(const ImageSetState& set, double& shift, bool& measured, std::string& problem);


// The lines --depth prints after the set's report (which names a shift
// other than 0) of a range at `shift` (perImage: the range is
// in pixels per image; else per stored view of a preview, whose image count
// is unknown).
std::string DepthReportText(const DepthRange& range, double shift, bool perImage, std::uint32_t width,
                            std::int32_t imageCount);

// The capture check: each neighbour pair's motion, and what is wrong with
// it in words, one line each; empty when the slider moved evenly and
// level. A step's dx is the camera's speed (negative: the scene moves
// left), relative to the first step's: the same points' motion against the
// step before, so that the depth of what the frame shows does not count;
// changes under a fifth from one step to the next are taken as none. dy is
// the picture's vertical motion, the median of the measured pixels.
struct CaptureStep {
    bool measured = false;
    double dx = 0.0;
    double dy = 0.0;
};
DepthStatus MeasureCaptureSteps(const ImageSetState& set, std::vector<CaptureStep>& steps, std::string& problem);
// `frameNumbers` and `seconds` of each image (as the set's plan holds them).
std::string CaptureCheckText(const std::vector<CaptureStep>& steps, const std::vector<std::int32_t>& frameNumbers,
                             const std::vector<double>& seconds);

