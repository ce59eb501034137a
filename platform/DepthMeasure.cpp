#include "platform/DepthMeasure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "platform/CpuCount.h"

namespace {

// The viewing zone as the geometry lays it out: seen from 6576 mm, its
// half-width's tangent stored as single precision, its sweep scaled by 0.9.
constexpr double kZoneDistanceMm = 6576.0;
const double kZoneTangent = static_cast<float>(std::tan(static_cast<double>(0.75223696f)));
constexpr double kSweepScale = static_cast<double>(0.9f);
constexpr std::uint32_t kDepthPairs = 6;

// The width of the viewing zone at a holopixel size, as the geometry
// computes it, in mm.
double ZoneMm(std::uint32_t width, double holopixelMm)
{
    const double spanX = holopixelMm * width - holopixelMm;
    const double sweep = (kZoneTangent * kZoneDistanceMm - spanX) * kSweepScale;
    return spanX + sweep;
}

}  // namespace

namespace depthmeasure {

std::uint32_t ReduceFor(std::uint32_t width, std::uint32_t target)
{
    return std::max(1u, (width + target - 1) / target);
}

double Percentile(std::vector<float>& values, double p)
{
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

DepthStatus Motion(const DepthModuleTable& module, const GreyPicture& a, const GreyPicture& b, std::uint32_t reduce,
                   DepthMotion& motion, std::string& problem)
{
    if (a.width != b.width || a.height != b.height || a.width == 0 || a.height == 0) {
        problem = "the pictures differ in size";
        return DepthErrc::Unreadable;
    }
    if (!module.measure(a.grey.data(), b.grey.data(), a.width, a.height, reduce, motion, problem))
        return DepthErrc::Measure;
    return {};
}

}  // namespace depthmeasure

using namespace depthmeasure;

DepthStatus MeasureDepthRange(const PictureSource& source, std::uint32_t count, std::uint32_t minGap,
                              std::uint32_t maxGap, double step, DepthRange& range, std::string& problem)
{
    range = DepthRange{};
    const DepthModuleTable* module = LoadDepthModule(problem);
    if (module == nullptr)
        return DepthErrc::NoModule;
    if (count < 2)
        return {};
    // The depth of every measured pixel of `pairs` pairs (i, i + gap) spread
    // over the sequence, in pixels per `step` pictures.
    std::vector<float> depths;
    std::uint64_t pixels = 0;
    const auto measure = [&](std::uint32_t gap, std::uint32_t pairs) -> DepthStatus {
        // Each pair on a thread of its own, as many at once as the process
        // has CPUs: each decodes its two pictures and measures them.
        struct Pair {
            DepthStatus status;
            std::string problem;
            DepthMotion motion;
        };
        std::vector<Pair> results(pairs);
        std::atomic<std::uint32_t> next{0};
        {
            std::vector<std::jthread> threads;
            const unsigned workers = std::min<unsigned>(pairs, UsableCpuCount());
            for (unsigned t = 0; t < workers; ++t)
                threads.emplace_back([&] {
                    for (std::uint32_t k; (k = next++) < pairs;) {
                        const std::uint32_t first =
                            pairs == 1 ? (count - 1 - gap) / 2
                                       : static_cast<std::uint32_t>(
                                             std::lround(static_cast<double>(k) * (count - 1 - gap) / (pairs - 1)));
                        Pair& r = results[k];
                        GreyPicture a, b;
                        if (!source(first, a) || !source(first + gap, b)) {
                            r.problem = "picture " + std::to_string(first + 1) + " or " +
                                        std::to_string(first + gap + 1) + " cannot be read";
                            r.status = DepthErrc::Unreadable;
                            continue;
                        }
                        r.status = Motion(*module, a, b, ReduceFor(a.width, kDepthWidth), r.motion, r.problem);
                    }
                });
        }
        depths.clear();
        pixels = 0;
        const double scale = -step / gap;
        for (Pair& r : results) {
            if (!r.status) {
                problem = r.problem;
                return r.status;
            }
            pixels += r.motion.valid.size();
            for (std::size_t i = 0; i < r.motion.valid.size(); ++i)
                if (r.motion.valid[i] != 0)
                    depths.push_back(static_cast<float>(r.motion.dx[i] * scale));
        }
        return {};
    };
    const auto measured = [&] {
        return !depths.empty() && static_cast<double>(depths.size()) >= kMinMeasuredShare * static_cast<double>(pixels);
    };
    // The closest pair first: how far the scene moves tells how many pictures
    // apart the motion stays small enough to be followed, and precision
    // grows with the gap.
    maxGap = std::clamp(maxGap, 1u, count - 1);
    minGap = std::clamp(minGap, 1u, maxGap);
    std::uint32_t gap = minGap;
    if (maxGap > minGap) {
        if (const DepthStatus s = measure(minGap, 1); !s)
            return s;
        if (measured()) {
            const double reach = std::max(std::fabs(Percentile(depths, 0.02)), std::fabs(Percentile(depths, 0.98))) /
                                 std::fabs(step);
            gap = std::clamp(static_cast<std::uint32_t>(kFollowedPx / std::max(reach, 1e-3)), minGap, maxGap);
        }
    }
    if (const DepthStatus s = measure(gap, std::min(kDepthPairs, count - gap)); !s)
        return s;
    range.measuredShare = pixels == 0 ? 0.0 : static_cast<double>(depths.size()) / static_cast<double>(pixels);
    if (!measured())
        return {};
    range.measured = true;
    const auto blurred = std::count_if(depths.begin(), depths.end(), [](float d) { return std::fabs(d) > 1.0f; });
    range.blurredShare = static_cast<double>(blurred) / static_cast<double>(depths.size());
    range.farPx = Percentile(depths, 0.02);
    range.nearPx = Percentile(depths, 0.98);
    return {};
}

DepthStatus MeasureDepthField(const PictureSource& source, std::uint32_t index, std::uint32_t gap, double step,
                              DepthField& field, std::string& problem)
{
    field = DepthField{};
    const DepthModuleTable* module = LoadDepthModule(problem);
    if (module == nullptr)
        return DepthErrc::NoModule;
    GreyPicture a, b;
    if (gap == 0 || !source(index, a) || !source(index + gap, b)) {
        problem = "picture " + std::to_string(index + 1) + " or " + std::to_string(index + gap + 1) + " cannot be read";
        return DepthErrc::Unreadable;
    }
    DepthMotion motion;
    if (const DepthStatus s = Motion(*module, a, b, ReduceFor(a.width, kDepthWidth), motion, problem); !s)
        return s;
    field.width = motion.width;
    field.height = motion.height;
    field.valid = std::move(motion.valid);
    field.depth.resize(motion.dx.size());
    const double scale = -step / gap;
    for (std::size_t i = 0; i < motion.dx.size(); ++i)
        field.depth[i] = static_cast<float>(motion.dx[i] * scale);
    return {};
}

double DepthMm(double jumpPx, double holopixelMm, double slotMm)
{
    // The eye moves slotMm at the zone's distance and the point's image on
    // the surface moves the other way by jumpPx holopixels.
    const double jump = jumpPx * holopixelMm;
    if (slotMm + jump <= 0.0)
        return -HUGE_VAL;
    return kZoneDistanceMm * jump / (slotMm + jump);
}

double ImageSlotMm(std::uint32_t width, double holopixelMm, std::int32_t imageCount)
{
    return imageCount > 0 ? ZoneMm(width, holopixelMm) / imageCount : 0.0;
}

double StoredViewSlotMm()
{
    // 1279 view steps across the zone's full width; a preview stores every
    // second view.
    return 2.0 * kZoneTangent * kZoneDistanceMm / 1279.0;
}

std::string Describe(const DepthStatus& status)
{
    static const char* const kWords[] = {
        "no error",
        "the depth module cannot be loaded",
        "an image cannot be read",
        "the motion cannot be measured",
    };
    return DescribeStatus(status, kWords);
}
