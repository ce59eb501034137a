/*
 * Turns the motion between a set's images into depth figures and into words about them. Images are
 * read on demand as grey pictures and go to the measurement from platform/DepthMeasure.h, either
 * as a pair a few images apart for the range and the field, or frame by frame for the capture
 * check. The centring shift is measured, applied to a copy of the set and measured again. The two
 * text functions do no measuring: they format a range or a list of steps handed to them. Callers'
 * sets are never changed; an altered shift lives in a local copy.
 */
#include "creation/DepthBudget.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "creation/SetSource.h"
#include "platform/CpuCount.h"
#include "platform/DepthModule.h"
#include "platform/Sinks.h"

using depthmeasure::kDepthWidth;
using depthmeasure::kFollowedPx;
using depthmeasure::kMinMeasuredShare;
using depthmeasure::Motion;
using depthmeasure::Percentile;
using depthmeasure::ReduceFor;

namespace {

constexpr std::uint32_t kCaptureWidth = 320;
// Steps whose speeds differ by less than this share move alike: the
// measurement's own error from step to step reaches about a tenth.
constexpr double kSteadyRatio = 0.2;

// Makes the top row the first one in the result, so that a positive vertical motion means down.
// Three bytes per pixel are weighted 1:2:1 with 2 added for rounding: 10, 20, 31 gives 83 / 4 =
// 20. The largest sum, 1022, still gives 255, so the cast loses nothing.
GreyPicture GreyOf(const Image& image)
{
    GreyPicture p;
    p.width = image.Width();
    p.height = image.Height();
    p.grey.resize(std::size_t{p.width} * p.height);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        // Rows are numbered from the bottom.
        const std::uint8_t* row = image.Row(p.height - 1 - y);
        std::uint8_t* out = p.grey.data() + std::size_t{y} * p.width;
        for (std::uint32_t x = 0; x < p.width; ++x, row += 3)
            out[x] = static_cast<std::uint8_t>((row[0] + 2 * row[1] + row[2] + 2) / 4);
    }
    return p;
}

// A set's images as grey pictures; a reader for each, so that threads may
// read at once.
PictureSource SetPictures(const ImageSetState& set)
{
    // The set is captured by reference: it must outlive the returned source and stay unchanged
    // while threads read through it. An index past the end and an unreadable image both give
    // false.
    return [&set](std::uint32_t index, GreyPicture& picture) {
        SetImageReader reader(set);
        Image image;
        if (index >= static_cast<std::uint32_t>(set.imageCount) || !reader.Read(static_cast<std::int32_t>(index), image))
            return false;
        picture = GreyOf(image);
        return true;
    };
}

}  // namespace

DepthStatus MeasureSetDepth(const ImageSetState& set, bool unshifted, DepthRange& range, std::string& problem)
{
    // Only this copy loses its shift. It lives until the measurement returns, which the source
    // made from it relies on.
    ImageSetState taken = set;
    if (unshifted)
        taken.plan.shift = 0.0;
    // A negative count becomes 0 before the cast to unsigned. The gap below is 4 from five images
    // on and shrinks with smaller sets: 3 images give 2, and 0 or 1 image gives 1.
    const auto count = static_cast<std::uint32_t>(std::max(0, taken.imageCount));
    // Images a few apart: the motion grows with the gap, the error of its
    // measurement does not.
    const std::uint32_t gap = std::min(4u, count > 1 ? count - 1 : 1u);
    return MeasureDepthRange(SetPictures(taken), count, 1, gap, 1.0, range, problem);
}

// Works in two passes: a probe between direct neighbours tells how far points move, and from that
// the widest usable gap is chosen for the field that is returned.
DepthStatus MeasureSetDepthField(const ImageSetState& set, DepthField& field, Image& middle, std::string& problem)
{
    const auto count = static_cast<std::uint32_t>(std::max(0, set.imageCount));
    if (count < 2) {
        problem = "a set of one image has no depth";
        return DepthErrc::Unreadable;
    }
    const PictureSource source = SetPictures(set);
    // With 2 images this is 1, the last one, which has no partner after it; the probe therefore
    // starts no later than count - 2, here image 0.
    const std::uint32_t m = count / 2;
    // The gap the range would take: from how far neighbours move.
    std::uint32_t gap = 1;
    DepthField probe;
    if (const DepthStatus s = MeasureDepthField(source, std::min(m, count - 2), 1, 1.0, probe, problem); !s)
        return s;
    // Absolute values, because points on either side of the surface move in opposite directions
    // and only the distance matters for the gap.
    std::vector<float> measured;
    for (std::size_t i = 0; i < probe.depth.size(); ++i)
        if (probe.valid[i] != 0)
            measured.push_back(std::fabs(probe.depth[i]));
    // The 98th percentile keeps a few stray points from deciding, and the floor of 1e-3 keeps a
    // still scene from dividing by zero. If that percentile is kFollowedPx / 2.5, the gap is 2.
    // With nothing measured the gap stays 1.
    if (!measured.empty())
        gap = std::clamp(static_cast<std::uint32_t>(kFollowedPx / std::max(Percentile(measured, 0.98), 1e-3)), 1u,
                         std::min(4u, count - 1));
    // Moves back from the middle when the partner would fall past the end: 5 images with a gap of
    // 4 start at image 0, not 2, and pair it with image 4.
    const std::uint32_t first = std::min(m, count - 1 - gap);
    if (const DepthStatus s = MeasureDepthField(source, first, gap, 1.0, field, problem); !s)
        return s;
    // The source hands out grey only, so the image is read once more for its colours. It must be
    // the image at `first`, so that picture and field match.
    SetImageReader reader(set);
    if (!reader.Read(static_cast<std::int32_t>(first), middle)) {
        problem = "image " + std::to_string(first + 1) + " cannot be read";
        return DepthErrc::Unreadable;
    }
    return {};
}

// Adds the middle of the range to the shift it was measured at: -1 to 3 px at a shift of 0.5 gives
// 0.5 + 1 = 1.5.
double CentredShift(const DepthRange& range, double shift)
{
    return shift + (range.farPx + range.nearPx) / 2.0;
}

// A failure of the first measurement leaves `measured` unwritten and the shift at 0; a failure of
// the second returns its error with the first estimate in `shift`. Too little detail is not an
// error: the status is good and `measured` is false.
DepthStatus FindCentredShift(const ImageSetState& set, double& shift, bool& measured, std::string& problem)
{
    shift = 0.0;
    DepthRange range;
    if (const DepthStatus s = MeasureSetDepth(set, true, range, problem); !s)
        return s;
    measured = range.measured;
    if (!measured)
        return {};
    shift = CentredShift(range, 0.0);
    // Discovery runs again on a copy, so that the plan is made anew for the shift just found; the
    // caller's set keeps its own.
    ImageSetState at = set;
    at.source.shift = shift;
    at.source.keyGiven = false;
    NullTextSink info;
    NullImageSink preview;
    if (!DiscoverImageSet(at, info, preview) || !at.imageProblem.empty())
        return {};  // the first estimate stands
    if (const DepthStatus s = MeasureSetDepth(at, false, range, problem); !s)
        return s;
    // The second range is relative to the shift the pictures were really taken with, which is the
    // plan's. If this pass finds too little detail, the first estimate stays.
    if (range.measured)
        shift = CentredShift(range, at.plan.shift);
    return {};
}

// `shift`, `width` and `imageCount` count only for a range per image; the branch for a preview
// returns before the blur table and the verdict.
std::string DepthReportText(const DepthRange& range, double shift, bool perImage, std::uint32_t width,
                            std::int32_t imageCount)
{
    const char* unit = perImage ? "px per image" : "px per view step";
    // snprintf cuts a line off at 255 characters, so a longer wording needs a larger buffer.
    char line[256];
    std::string text;
    // The report names a shift other than 0.
    if (perImage && shift == 0.0)
        text += "Key plane shift: 0 px per image\n";
    if (!range.measured) {
        std::snprintf(line, sizeof line,
                      "Depth range: not measured (%.0f %% of the picture has detail enough; a flat picture "
                      "tells no depth)\n",
                      range.measuredShare * 100.0);
        return text + line;
    }
    // A view step moves a point a fraction of what an image step does.
    std::snprintf(line, sizeof line, perImage ? "Depth range: %.2f to %.2f %s\n" : "Depth range: %.3f to %.3f %s\n",
                  range.farPx, range.nearPx, unit);
    text += line;
    if (!perImage) {
        // The blur is the jump from one image to the next, and a preview
        // does not hold how many images it was made of.
        text += "Depth of the farthest / nearest point, mm (negative: behind the surface):\n";
        for (const double hp : {0.5, 0.8, 1.6}) {
            std::snprintf(line, sizeof line, "   %.1fmm pixel: depth %.1f / %.1f\n", hp,
                          DepthMm(range.farPx, hp, StoredViewSlotMm()), DepthMm(range.nearPx, hp, StoredViewSlotMm()));
            text += line;
        }
        std::snprintf(line, sizeof line,
                      "Measured between stored views (%.0f %% of the picture); a preview does not hold its image "
                      "count, which the blur depends on: --depth on its set gives the blur and a shift.\n",
                      range.measuredShare * 100.0);
        return text + line;
    }
    text += "Depth and blur of the farthest / nearest point, mm (negative: behind the surface):\n";
    for (const double hp : {0.5, 0.8, 1.6}) {
        const double slot = ImageSlotMm(width, hp, imageCount);
        // Within 1 px per image a point is as sharp as a holopixel.
        const double blurFar = std::max(std::fabs(range.farPx), 1.0) * hp;
        // At 0.5 mm a point moving -2.5 px blurs over 1.25 mm, while one moving 0.4 px counts as 1
        // px and gives 0.5 mm.
        const double blurNear = std::max(std::fabs(range.nearPx), 1.0) * hp;
        std::snprintf(line, sizeof line, "   %.1fmm pixel: depth %.1f / %.1f, blur %.1f / %.1f\n", hp,
                      DepthMm(range.farPx, hp, slot), DepthMm(range.nearPx, hp, slot), blurFar, blurNear);
        text += line;
    }
    std::snprintf(line, sizeof line, "Beyond 1 %s: %.0f %% of the measured picture (%.0f %% measured)\n", unit,
                  range.blurredShare * 100.0, range.measuredShare * 100.0);
    text += line;
    // Half the width is what remains on each side once the range is centred, so it decides whether
    // a shift alone is enough. A range of -0.5 to 1.3 has a half of 0.9 and can be made sharp; -1
    // to 3 has 2, and the advice is a track 1 / 2 = 0.50 times as long.
    const double half = (range.nearPx - range.farPx) / 2.0;
    const double centred = CentredShift(range, shift);
    if (range.farPx >= -1.0 && range.nearPx <= 1.0) {
        text += "Verdict: the whole measured scene is sharp.\n";
    } else if (half <= 1.0) {
        std::snprintf(line, sizeof line, "Verdict: --shift=%.2f (or --key auto) centres the range and makes it all sharp.\n",
                      centred);
        text += line;
    } else {
        std::snprintf(line, sizeof line,
                      "Verdict: --shift=%.2f (or --key auto) centres the range at -%.2f to %.2f %s; "
                      "beyond 1 it blurs: a track about %.2f times as long keeps it all sharp.\n",
                      centred, half, half, unit, 1.0 / half);
        text += line;
    }
    return text;
}

// On success there is one step fewer than images, and steps[k] lies between images k and k + 1.
// After an error the steps found so far remain in the list.
DepthStatus MeasureCaptureSteps(const ImageSetState& set, std::vector<CaptureStep>& steps, std::string& problem)
{
    steps.clear();
    const DepthModuleTable* module = LoadDepthModule(problem);
    if (module == nullptr)
        return DepthErrc::NoModule;
    // The camera's own motion: without the key-plane shift. One reader
    // takes the frames in order, as a video decodes best.
    ImageSetState taken = set;
    taken.plan.shift = 0.0;
    SetImageReader reader(taken);
    GreyPicture previous, current;
    DepthMotion before, motion;
    // A point of a still scene moves as much from frame to frame while the
    // camera keeps its speed, whatever its depth: each step's speed is the
    // one before times how much farther the same points move now (the
    // median over the points), so what the frame shows does not count.
    double speed = 1.0;
    for (std::int32_t b = 0; b < taken.imageCount; ++b) {
        Image image;
        if (!reader.Read(b, image)) {
            problem = "image " + std::to_string(b + 1) + " cannot be read";
            return DepthErrc::Unreadable;
        }
        current = GreyOf(image);
        if (b > 0) {
            // The motion field is a grid reduced by this factor, while its dx and dy are in pixels
            // of the full picture; positions on the grid therefore need them divided by `reduce`.
            const std::uint32_t reduce = ReduceFor(current.width, kCaptureWidth);
            if (const DepthStatus s = Motion(*module, previous, current, reduce, motion, problem); !s)
                return s;
            std::vector<float> dy, ratios;
            for (std::size_t i = 0; i < motion.valid.size(); ++i)
                if (motion.valid[i] != 0)
                    dy.push_back(motion.dy[i]);
            CaptureStep step;
            // The test for an empty list also covers a field without any points, where 0 >= 0
            // would hold and the median below would have no values.
            step.measured = !dy.empty() && static_cast<double>(dy.size()) >= kMinMeasuredShare * motion.valid.size();
            // `before` is empty at the first step, which goes to the other branch. So does a step
            // after a change of field size, and a measured one then restarts the speed at 1 or -1.
            if (!before.valid.empty() && before.width == motion.width && before.height == motion.height) {
                for (std::uint32_t y = 0; y < before.height; ++y)
                    for (std::uint32_t x = 0; x < before.width; ++x) {
                        const std::size_t i = std::size_t{y} * before.width + x;
                        // Points that moved less than half a grid cell are left out: as divisors
                        // they would blow small errors up into large ratios.
                        if (before.valid[i] == 0 || std::fabs(before.dx[i]) < 0.5f * reduce)
                            continue;
                        // Follows the point to where it now is: with a factor of 4, x = 50 and dx
                        // = -12 lead to column 47. Comparing the same column instead would mix
                        // points of different depth.
                        const long tx = std::lround(x + before.dx[i] / reduce);
                        const long ty = std::lround(y + before.dy[i] / reduce);
                        if (tx < 0 || ty < 0 || tx >= static_cast<long>(motion.width) ||
                            ty >= static_cast<long>(motion.height))
                            continue;
                        const std::size_t j = static_cast<std::size_t>(ty) * motion.width + static_cast<std::size_t>(tx);
                        // A point that moved -12 px before and -6 px now gives 0.5.
                        if (motion.valid[j] != 0)
                            ratios.push_back(motion.dx[j] / before.dx[i]);
                    }
                // Within kSteadyRatio the ratio is the measurement's own
                // error, which would add up along the set.
                // A change of speed is told by the two medians together: the
                // same points' and the whole picture's.
                std::vector<float> now, then;
                for (std::size_t i = 0; i < motion.valid.size(); ++i) {
                    if (motion.valid[i] != 0)
                        now.push_back(std::fabs(motion.dx[i]));
                    if (before.valid[i] != 0)
                        then.push_back(std::fabs(before.dx[i]));
                }
                // Fewer than 16 followed points count as no change, and a negative median, a
                // reversal, is taken as 0.
                double ratio = ratios.size() >= 16 ? std::max(0.0, Percentile(ratios, 0.5)) : 1.0;
                const double whole =
                    now.empty() || then.empty() ? 1.0 : Percentile(now, 0.5) / std::max(Percentile(then, 0.5), 1e-3);
                // Both medians must point the same way, and the whole picture's must differ from 1
                // by at least 0.1. With 0.5 and 0.55 the ratio stands and halves the speed; with
                // 0.5 and 1.3 the picture contradicts the points and the ratio becomes 1.
                if ((ratio - 1.0) * (whole - 1.0) <= 0.0 || std::fabs(whole - 1.0) < kSteadyRatio / 2)
                    ratio = 1.0;
                if (std::fabs(ratio - 1.0) > kSteadyRatio)
                    speed *= ratio;
            } else if (step.measured) {
                std::vector<float> dx;
                for (std::size_t i = 0; i < motion.valid.size(); ++i)
                    if (motion.valid[i] != 0)
                        dx.push_back(motion.dx[i]);
                // The first step's sign: which way the scene moves.
                speed = Percentile(dx, 0.5) < 0 ? 1.0 : -1.0;
            }
            // An unmeasured step is still added, with zeros, so that the index of a step keeps
            // telling its images.
            if (step.measured) {
                step.dx = -speed;
                step.dy = Percentile(dy, 0.5);
            }
            steps.push_back(step);
            // The next step compares against this field; the old one's buffers go back for reuse.
            std::swap(before, motion);
        }
        // Done for the first image too, which has no step but must become the previous picture.
        std::swap(previous, current);
    }
    return {};
}

// Finds the set's typical speed, groups neighbouring steps that stray from it into one line each,
// then adds up the vertical motion. With fewer than two measured steps nothing is reported, drift
// included.
std::string CaptureCheckText(const std::vector<CaptureStep>& steps, const std::vector<std::int32_t>& frameNumbers,
                             const std::vector<double>& seconds)
{
    std::vector<double> speeds;
    for (const CaptureStep& s : steps)
        if (s.measured)
            speeds.push_back(-s.dx);
    if (speeds.size() < 2)
        return {};
    std::vector<double> sorted = speeds;
    // A partial sort is enough for the median; of an even number it takes the upper middle one,
    // the third smallest of 4.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double typical = sorted[sorted.size() / 2];
    // A scene that hardly moves gives no speed to compare with.
    if (std::fabs(typical) < 0.25)
        return {};
    const auto frame = [&](std::size_t image) {
        return image < frameNumbers.size() ? frameNumbers[image] : static_cast<std::int32_t>(image + 1);
    };
    const auto time = [&](std::size_t image) { return image < seconds.size() ? seconds[image] : 0.0; };
    // Each step's speed against the set's: runs of steps off by a quarter
    // or more, with their mean ratio.
    const auto ratioOf = [&](std::size_t k) { return steps[k].measured ? -steps[k].dx / typical : 1.0; };
    // The bounds are reciprocal, 1 / 1.25 = 0.8. An unmeasured step has a ratio of 1 and so ends a
    // run.
    const auto off = [&](std::size_t k) {
        const double r = ratioOf(k);
        return r < 0.8 || r > 1.25;
    };
    std::string text;
    char line[256];
    for (std::size_t k = 0; k < steps.size();) {
        if (!off(k)) {
            ++k;
            continue;
        }
        // `end` is one past the last step of the run. A run also breaks where slow turns to fast,
        // since the mean of 0.5 and 1.5 would read as normal. The first step always enters, so the
        // division has at least 1 below it.
        std::size_t end = k;
        double sum = 0.0;
        while (end < steps.size() && off(end) && (end == k || (ratioOf(end) < 1.0) == (ratioOf(k) < 1.0)))
            sum += ratioOf(end++);
        const double r = sum / static_cast<double>(end - k);
        char speed[64];
        if (r < 0.1)
            std::snprintf(speed, sizeof speed, "stand still, unlike the rest");
        else if (r >= 0.4 && r <= 0.6)
            std::snprintf(speed, sizeof speed, "move at half the speed of the rest");
        else if (r >= 1.8 && r <= 2.2)
            std::snprintf(speed, sizeof speed, "move at twice the speed of the rest");
        else
            std::snprintf(speed, sizeof speed, "move at %.2f times the speed of the rest", r);
        std::string advice;
        // Steps 0 to end - 1 are off, so image `end` is the first to keep. A run covering the
        // whole set gets neither time, as nothing would be left.
        if (k == 0 && end < steps.size()) {
            std::snprintf(line, sizeof line, ": leave them out with --start %.6g", time(end));
            advice = line;
        } else if (end == steps.size() && k > 0) {
            // Image k still belongs to the even part, k + 1 does not; the time halfway between
            // them separates the two. With 4.0 s and 4.2 s the text says 4.1.
            std::snprintf(line, sizeof line, ": leave them out with --end %.6g", (time(k) + time(k + 1)) / 2.0);
            advice = line;
        } else if (end - k == 1) {
            advice = ": a jerk";
        }
        // A run of steps touches one image more than it has steps: steps 3 and 4 span images 3 to
        // 5, frames 4–6 when no frame numbers are given.
        std::snprintf(line, sizeof line, "Capture check: frames %d\u2013%d %s%s.\n", frame(k), frame(end), speed,
                      advice.c_str());
        text += line;
        k = end;
    }
    // Signed steps are summed, so jitter cancels while a steady slope adds up: 30 steps of 0.06 px
    // make 1.8 and are reported.
    double drift = 0.0;
    for (const CaptureStep& s : steps)
        drift += s.measured ? s.dy : 0.0;
    if (std::fabs(drift) >= 1.5) {
        std::snprintf(line, sizeof line,
                      "Capture check: the picture drifts %.1f px %s from frame %d to frame %d: --align takes it out.\n",
                      std::fabs(drift), drift > 0 ? "down" : "up", frame(0), frame(steps.size()));
        text += line;
    }
    return text;
}

