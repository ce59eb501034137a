#pragma once
// The depth of a scene from the motion between pictures of it (a set's
// images, a preview's views), measured by the depth module
// (platform/DepthModule.h); in pixels per picture, and in mm.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/DepthModule.h"
#include "platform/Status.h"

enum class DepthErrc { None, NoModule, Unreadable, Measure };
using DepthStatus = Status<DepthErrc>;

// The motion of the scene in pixels per image, signed as depth: a point
// that moves left from image to image stands in front of the surface
// (positive), one that moves right behind it (negative); 0 on the surface.
struct DepthRange {
    bool measured = false;  // false: too little detail to tell anything
    double farPx = 0.0;     // the 2nd percentile of the measured picture
    double nearPx = 0.0;    // the 98th
    double blurredShare = 0.0;   // of the measured picture, |d| > 1
    double measuredShare = 0.0;  // of the whole picture
};

// Grey pictures of one size, top row first.
struct GreyPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> grey;
};

// Picture i of a sequence (a set's image, a preview's view), or false.
// Called from several threads at once.
using PictureSource = std::function<bool(std::uint32_t index, GreyPicture& picture)>;

// The range over pairs (i, i + gap) of `count` pictures, gap from `minGap`
// to `maxGap` as the motion allows, in pixels per picture times `step` (a
// negative step for pictures that run the other way).
DepthStatus MeasureDepthRange(const PictureSource& source, std::uint32_t count, std::uint32_t minGap,
                              std::uint32_t maxGap, double step,
                              DepthRange& range, std::string& problem);

// The depth at every pixel of one picture of a sequence, at the measured
// size (a whole fraction of the picture's), signed as DepthRange's.
struct DepthField {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> depth;
    std::vector<std::uint8_t> valid;
};
// From the motion of picture `index` to picture index + gap.
DepthStatus MeasureDepthField(const PictureSource& source, std::uint32_t index, std::uint32_t gap, double step,
                              DepthField& field, std::string& problem);

// A point's depth in front of the surface (negative: behind), in mm, from
// its jump in holopixels as the eye moves `slotMm` across the viewing zone,
// seen from the zone's distance.
double DepthMm(double jumpPx, double holopixelMm, double slotMm);
// The slot of the viewing zone one image of a set fills, in mm: the zone's
// width at the holopixel size over the image count.
double ImageSlotMm(std::uint32_t width, double holopixelMm, std::int32_t imageCount);
// The slot between two neighbouring stored views of a preview, in mm.
double StoredViewSlotMm();

std::string Describe(const DepthStatus& status);

// What the measurements of a set share with these.
namespace depthmeasure {

// Pictures wider than this are measured at a whole fraction of their size:
// the motion keeps its precision and the time drops with the pixels.
inline constexpr std::uint32_t kDepthWidth = 800;
// Less of the picture measured than this tells nothing.
inline constexpr double kMinMeasuredShare = 0.01;
// The motion, in measured pixels, that the flow follows well.
inline constexpr double kFollowedPx = 3.0;

std::uint32_t ReduceFor(std::uint32_t width, std::uint32_t target);
double Percentile(std::vector<float>& values, double p);
DepthStatus Motion(const DepthModuleTable& module, const GreyPicture& a, const GreyPicture& b, std::uint32_t reduce,
                   DepthMotion& motion, std::string& problem);

}  // namespace depthmeasure
