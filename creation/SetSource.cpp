/*
 * Finds the images of a set, either the files of a folder or frames picked from a video, and hands
 * them out by index. Discovery first fills ImageSetState with the count, the common size, a
 * problem if there is one and, for an active source, a plan of the area that lies inside every
 * image after crop, drift and shift. SetImageReader then reads against the finished plan, so
 * planning has to come first. A set that was found but cannot be used still counts as discovered,
 * with the reason in imageProblem. Images store their rows from the bottom, while crops, profiles
 * and row offsets count from the top.
 */
#include "creation/SetSource.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <thread>
#include <utility>

#include "platform/CpuCount.h"
#include "platform/ImageHeader.h"
#include "platform/Resample.h"
#include "platform/Sinks.h"
#include "platform/ThreadGroup.h"

namespace {

// The report's first lines: the count, and the images' or frames' size.
std::string SourceHeader(const ImageSetState& state)
{
    // FinishSourceDiscovery also puts these lines before the reason when it refuses a set, so they
    // use only what is known before the area is planned: the count, the source size and the picked
    // frames.
    const SetSourcePlan& plan = state.plan;
    const SetSourceOptions& source = state.source;
    char line[160];
    std::string report;
    std::snprintf(line, sizeof line, "Image number: %d\r\n", state.imageCount);
    report += line;
    if (source.IsVideo()) {
        std::snprintf(line, sizeof line, "Video frames: %d of %d, %u x %u, px\r\n", state.imageCount, plan.videoFrames,
                      plan.sourceWidth, plan.sourceHeight);
        report += line;
        // front() and back() need a list that is not empty.
        if (!plan.frameSeconds.empty()) {
            std::snprintf(line, sizeof line, "Frames from %.2f s to %.2f s\r\n", plan.frameSeconds.front(),
                          plan.frameSeconds.back());
            report += line;
        }
        if (plan.rotation != 0) {
            std::snprintf(line, sizeof line,
                          "The video asks to be shown turned by %d degrees; its frames are taken as stored, "
                          "unturned\r\n",
                          plan.rotation);
            report += line;
        }
        if (source.pick.frames > state.imageCount) {
            std::snprintf(line, sizeof line, "%d frames asked for; the range holds %d, all taken\r\n",
                          source.pick.frames, state.imageCount);
            report += line;
        }
    } else {
        std::snprintf(line, sizeof line, "%s %u x %u, px\r\n", ReportLineOf(state.imageFormat), plan.sourceWidth,
                      plan.sourceHeight);
        report += line;
    }
    return report;
}

// The whole report of a set with an active source.
std::string SourceReport(const ImageSetState& state)
{
    // Needs PlanArea to have succeeded: the size after crop and shift and the hologram's size both
    // come from plan.width and plan.height.
    const SetSourcePlan& plan = state.plan;
    const SetSourceOptions& source = state.source;
    char line[160];
    std::string report = SourceHeader(state);
    if (source.Transforms()) {
        if (source.crop.Given()) {
            std::snprintf(line, sizeof line, "Crop: %ux%u+%u+%u\r\n", source.crop.width, source.crop.height,
                          source.crop.x, source.crop.y);
            report += line;
        }
        if (plan.shift != 0.0) {
            std::snprintf(line, sizeof line, "Key plane shift: %g px per image\r\n", plan.shift);
            report += line;
        }
        std::snprintf(line, sizeof line, "After crop and shift: %u x %u, px\r\n", plan.width, plan.height);
        report += line;
    }
    report += HologramSizeReport(plan.width, plan.height);
    if (!source.IsVideo() && state.imageFormat == ImageFormat::EXR)
        report += kExrLinearText;
    return report;
}

// The Catmull-Rom taps of a sample at x (pixel centres at whole numbers),
// in the fixed point of the engine's resampler.
void CubicTaps(double x, std::int32_t& first, std::int32_t weights[4])
{
    // For x = 2.25 the fraction is 0.25 and first becomes 1, so the four weights belong to pixels
    // 1, 2, 3 and 4. first may be -1 near the left edge; the caller clamps the pixel index.
    const double floorX = std::floor(x);
    double w[4];
    resample::CatmullRomWeights(x - floorX, w);
    constexpr double scale = double(std::int64_t{1} << resample::kWeightBits);
    std::int64_t sum = 0;
    int largest = 0;
    for (int k = 0; k < 4; ++k) {
        weights[k] = static_cast<std::int32_t>(std::llround(w[k] * scale));
        sum += weights[k];
        if (std::abs(weights[k]) > std::abs(weights[largest]))
            largest = k;
    }
    // Rounding each weight on its own can leave the sum slightly off 1 << kWeightBits. The
    // difference goes to the largest weight, where it matters least, so that a flat area keeps
    // exactly its value.
    weights[largest] += static_cast<std::int32_t>((std::int64_t{1} << resample::kWeightBits) - sum);
    first = static_cast<std::int32_t>(floorX) - 1;
}

// Makes `out` (plan.width x plan.height) from image b as read.
ImageStatus Transform(const ImageSetState& set, std::int32_t b, const Image& in, Image& out)
{
    // Output pixel (u, v) comes from crop column plan.left + u - shift and crop row plan.top + v +
    // offset. PlanArea chose left, top, width and height so that both stay inside the crop for
    // every image of the set; a change to either formula has to be made in both places.
    const SetSourcePlan& plan = set.plan;
    const CropRect& crop = set.source.crop;
    const std::uint32_t cx = crop.Given() ? crop.x : 0;
    const std::uint32_t cy = crop.Given() ? crop.y : 0;
    const std::int32_t cw = static_cast<std::int32_t>(crop.Given() ? crop.width : in.Width());
    if (const ImageStatus made = out.Create(plan.width, plan.height); !made)
        return made;
    const double shift = ImageShift(plan.shift, b, set.imageCount);
    // rowOffsets is filled only when the images are aligned; it then has one entry per image.
    const std::int32_t offset = plan.rowOffsets.empty() ? 0 : plan.rowOffsets[static_cast<std::size_t>(b)];
    // A shift by whole pixels needs no resampling, so its rows are copied byte for byte and stay
    // exact.
    const bool whole = shift == std::floor(shift);
    std::int32_t first = 0;
    std::int32_t weights[4] = {};
    // One set of taps serves the whole image: the columns are one pixel apart, so each has the
    // same fraction and only first + u moves.
    if (!whole)
        CubicTaps(plan.left - shift, first, weights);
    const std::int32_t wholeShift = whole ? static_cast<std::int32_t>(shift) : 0;
    for (std::uint32_t v = 0; v < plan.height; ++v) {
        // Rows top first in the crop; the image's rows count from the bottom.
        const std::uint32_t row = cy + static_cast<std::uint32_t>(plan.top + static_cast<std::int32_t>(v) + offset);
        const std::uint8_t* src = in.Row(in.Height() - 1 - row) + std::size_t{cx} * 3;
        std::uint8_t* dst = out.Row(plan.height - 1 - v);
        if (whole) {
            std::memcpy(dst, src + static_cast<std::size_t>(plan.left - wholeShift) * 3, std::size_t{plan.width} * 3);
            continue;
        }
        for (std::uint32_t u = 0; u < plan.width; ++u) {
            for (int c = 0; c < 3; ++c) {
                // Starts at one half in fixed point, so that the shift down rounds to nearest
                // instead of cutting off.
                std::int64_t sum = std::int64_t{1} << (resample::kWeightBits - 1);
                for (int k = 0; k < 4; ++k) {
                    // The outer taps can fall beside the crop even where the sample itself lies
                    // inside. They repeat the crop's edge pixel, so pixels outside the crop do not
                    // bleed in.
                    const std::int32_t x = std::clamp(first + static_cast<std::int32_t>(u) + k, 0, cw - 1);
                    sum += std::int64_t{weights[k]} * src[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)];
                }
                const std::int64_t value = sum >> resample::kWeightBits;
                // Two of the Catmull-Rom weights can be negative, so near a hard edge the result
                // may go below 0 or above 255; without the clamp the byte would wrap.
                dst[std::size_t{u} * 3 + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
            }
        }
    }
    return {};
}

// Why a crop does not fit the images, or "".
std::string CropProblem(const CropRect& crop, std::uint32_t w, std::uint32_t h)
{
    if (!crop.Given())
        return {};
    // Added in 64 bits: in 32 bits x = 4294967295 with width 2 would wrap to 1 and pass.
    if (std::uint64_t{crop.x} + crop.width <= w && std::uint64_t{crop.y} + crop.height <= h)
        return {};
    char text[160];
    std::snprintf(text, sizeof text, "The crop %ux%u+%u+%u does not lie inside the images, which are %u x %u pixels.",
                  crop.width, crop.height, crop.x, crop.y, w, h);
    return text;
}

// Plans the area kept; false with the set's imageProblem set when nothing
// is left.
bool PlanArea(ImageSetState& state)
{
    SetSourcePlan& plan = state.plan;
    const SetSourceOptions& source = state.source;
    const std::int32_t count = state.imageCount;
    const auto cw = static_cast<std::int64_t>(source.crop.Given() ? source.crop.width : plan.sourceWidth);
    const auto ch = static_cast<std::int64_t>(source.crop.Given() ? source.crop.height : plan.sourceHeight);
    // Key positions, when given, win over a shift given directly.
    plan.shift = source.keyGiven ? KeyShift(source.keyFirst, source.keyLast, count) : source.shift;
    // Both start at 0, so left is at least 0 and last at most cw - 1 whatever the sign of the
    // shift.
    double lowest = 0.0, highest = 0.0;
    for (std::int32_t b = 0; b < count; ++b) {
        lowest = std::min(lowest, ImageShift(plan.shift, b, count));
        highest = std::max(highest, ImageShift(plan.shift, b, count));
    }
    // Output x is image b's x - shift: kept where every image has a pixel.
    const double left = std::ceil(highest);
    // With cw = 100, a shift of 1 and 4 images, the images move by -1, 0, 1 and 2. left is then 2
    // and last 98, which gives a width of 97: the first image is read from columns 3 to 99, the
    // last from 0 to 96.
    const double last = std::floor(static_cast<double>(cw - 1) + lowest);
    std::int32_t low = 0, high = 0;
    for (const std::int32_t o : plan.rowOffsets) {
        low = std::min(low, o);
        high = std::max(high, o);
    }
    // With ch = 100 and offsets 0, 1 and -2, low is -2 and high is 1, so 97 rows stay and top is
    // 2. The image with offset 1 is read from rows 3 to 99, the one with offset -2 from rows 0 to
    // 96.
    const std::int64_t height = ch - (std::int64_t{high} - low);
    // Checked before the casts below: a huge shift gives bounds that no int32 can hold, but once
    // left <= last both lie within the crop. The plan's width also stays 0 on this path, which
    // Read takes as no plan.
    if (!(last >= left) || height < 1) {
        char text[200];
        if (!(last >= left))
            std::snprintf(text, sizeof text,
                          "A shift of %g pixels per image leaves no area that all %d images cover.", plan.shift, count);
        else
            std::snprintf(text, sizeof text, "The images drift by %d rows: no area is left that all of them cover.",
                          high - low);
        state.imageProblem = text;
        state.imageProblemDetail.clear();
        return false;
    }
    plan.left = static_cast<std::int32_t>(left);
    plan.width = static_cast<std::uint32_t>(last - left + 1);
    plan.top = -low;
    plan.height = static_cast<std::uint32_t>(height);
    return true;
}

// Measures the drift: reads every image. False with imageProblem set when
// an image cannot be read.
bool PlanAlignment(ImageSetState& state)
{
    SetSourcePlan& plan = state.plan;
    plan.rowOffsets.clear();
    std::vector<std::vector<double>> profiles;
    SetImageReader reader(state);
    Image image;
    for (std::int32_t b = 0; b < state.imageCount; ++b) {
        // ReadSource and not Read, as Read would apply the very plan that is still being worked
        // out.
        const ImageStatus read = reader.ReadSource(b, image);
        const std::string name = SetImagePath(state, b + 1);
        char text[600];
        if (!read) {
            std::snprintf(text, sizeof text, kImageUnreadableText, b + 1, name.c_str());
            state.imageProblem = text;
            state.imageProblemDetail = Describe(read);
            return false;
        }
        // The profiles are compared row by row and the crop was checked against the source size,
        // so an image of another size ends the planning here.
        if (image.Width() != plan.sourceWidth || image.Height() != plan.sourceHeight) {
            std::snprintf(text, sizeof text, kImageSizeText, b + 1, image.Width(), image.Height(),
                          static_cast<int>(plan.sourceWidth), static_cast<int>(plan.sourceHeight), name.c_str());
            state.imageProblem = text;
            return false;
        }
        const CropRect& crop = state.source.crop;
        // Only the crop is profiled, so that movement outside the area in use does not sway the
        // measured drift. The copy below relies on CropProblem having accepted the crop.
        if (crop.Given()) {
            Image cut;
            if (!cut.Create(crop.width, crop.height)) {
                state.imageProblem = "Not enough memory to align the images.";
                return false;
            }
            for (std::uint32_t r = 0; r < crop.height; ++r)
                std::memcpy(cut.Row(crop.height - 1 - r), image.Row(image.Height() - 1 - (crop.y + r)) + std::size_t{crop.x} * 3,
                            std::size_t{crop.width} * 3);
            image = std::move(cut);
        }
        profiles.push_back(RowProfile(image));
    }
    // Each step is the drift from one image to the next, while Transform needs it against the
    // first image, hence the running sum. Steps 1, 1 and -1 become the offsets 0, 1, 2 and 1.
    const std::vector<std::int32_t> steps = MeasureRowDrift(profiles);
    std::int32_t sum = 0;
    plan.rowOffsets.push_back(0);
    for (const std::int32_t d : steps)
        plan.rowOffsets.push_back(sum += d);
    return true;
}

}  // namespace

// b counts from 0. With 5 images the middle is number 2, so the factors are -1, 0, 1, 2 and 3: the
// range is not symmetric, and PlanArea therefore takes its bounds from the actual shifts.
double ImageShift(double perImage, std::int32_t b, std::int32_t count)
{
    // Image numbers from 1; the middle image, count / 2, stays where it is.
    return static_cast<double>((b + 1) - count / 2) * perImage;
}

// Spreads the key's travel over the count - 1 gaps between images and turns its sign, so that the
// shift cancels it. A key moving from 10 to 50 over 5 images gives -10 per image. A single image
// has no gap and gets 0, which also avoids dividing by zero.
double KeyShift(double first, double last, std::int32_t count)
{
    return count > 1 ? -(last - first) / (count - 1) : 0.0;
}

// Mean brightness of each row, with the top row first, so that an index here means the same as in
// a crop or in rowOffsets. An image without columns gives 0 for its rows instead of 0 / 0.
std::vector<double> RowProfile(const Image& image)
{
    std::vector<double> profile(image.Height());
    for (std::uint32_t r = 0; r < image.Height(); ++r) {
        const std::uint8_t* row = image.Row(image.Height() - 1 - r);
        double sum = 0.0;
        for (std::uint32_t x = 0; x < image.Width(); ++x)
            sum += 0.299 * row[x * 3] + 0.587 * row[x * 3 + 1] + 0.114 * row[x * 3 + 2];
        profile[r] = image.Width() > 0 ? sum / image.Width() : 0.0;
    }
    return profile;
}

// Gives one step per neighbouring pair, so one entry fewer than there are profiles. A positive
// step d means that what was in row y of the earlier image is found in row y + d of the later one.
// It is found by trying offsets and keeping the one with the smallest mean squared difference.
std::vector<std::int32_t> MeasureRowDrift(const std::vector<std::vector<double>>& profiles)
{
    std::vector<std::int32_t> steps;
    // Slopes rather than values: a change of exposure moves every value.
    std::vector<std::vector<double>> slopes;
    for (const auto& p : profiles) {
        // The size is unsigned: without the test an empty profile would wrap to a huge length.
        // Profiles of one row or none give no slopes, and their step comes out as 0.
        std::vector<double> s(p.size() > 1 ? p.size() - 1 : 0);
        for (std::size_t y = 0; y + 1 < p.size(); ++y)
            s[y] = p[y + 1] - p[y];
        slopes.push_back(std::move(s));
    }
    for (std::size_t i = 1; i < slopes.size(); ++i) {
        const auto& a = slopes[i - 1];
        const auto& b = slopes[i];
        const auto n = static_cast<std::int32_t>(std::min(a.size(), b.size()));
        // At most a quarter of the height is tried, so at least about three quarters of the rows
        // overlap at each offset and a chance match of a few rows cannot win.
        const std::int32_t reach = n / 4;
        std::int32_t best = 0;
        double bestError = std::numeric_limits<double>::infinity();
        // 0, -1, 1, -2, 2, ...: on a tie the smaller offset wins.
        for (std::int32_t k = 0; k <= 2 * reach; ++k) {
            // k = 0, 1, 2, 3, 4 gives d = 0, -1, 1, -2, 2.
            const std::int32_t d = (k % 2 == 1) ? -(k + 1) / 2 : k / 2;
            double error = 0.0;
            std::int32_t used = 0;
            // Runs over the rows that both images have at this offset: y starts at -d when d is
            // negative, and ends where y + d would leave the profile.
            for (std::int32_t y = std::max(0, -d); y < n && y + d < n; ++y) {
                const double e = b[static_cast<std::size_t>(y + d)] - a[static_cast<std::size_t>(y)];
                error += e * e;
                ++used;
            }
            if (used == 0)
                continue;
            // A larger offset compares fewer rows. The mean keeps it from winning merely because
            // it adds up fewer errors.
            error /= used;
            if (error < bestError) {
                bestError = error;
                best = d;
            }
        }
        steps.push_back(best);
    }
    return steps;
}

// The offsets count from the first image, not from the one before, so "0 1 2" is a steady drift of
// one row per image. Without an alignment only the heading comes out.
std::string RowOffsetsText(const ImageSetState& set)
{
    std::string text = "Vertical offsets, px:";
    for (const std::int32_t o : set.plan.rowOffsets) {
        text += ' ';
        text += std::to_string(o);
    }
    return text;
}

std::vector<std::int32_t> PickVideoFrames(const std::vector<double>& seconds, const VideoPick& pick, bool& spread)
{
    spread = false;
    std::vector<std::int32_t> inRange;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        // The range includes start and leaves out end; a negative bound is no bound. The small
        // tolerance keeps rounding in the frame times from dropping a frame that lies right on the
        // start or letting in one right on the end.
        if (pick.start >= 0.0 && seconds[i] < pick.start - 1e-9)
            continue;
        if (pick.end >= 0.0 && seconds[i] >= pick.end - 1e-9)
            continue;
        inRange.push_back(static_cast<std::int32_t>(i));
    }
    std::vector<std::int32_t> picked;
    // A step given in every takes precedence over a number of frames. With every = 3 and ten
    // frames in range it picks the positions 0, 3, 6 and 9.
    if (pick.every > 0) {
        for (std::size_t i = 0; i < inRange.size(); i += static_cast<std::size_t>(pick.every))
            picked.push_back(inRange[i]);
        return picked;
    }
    std::int32_t want = pick.frames;
    const auto have = static_cast<std::int32_t>(inRange.size());
    // The cap applies only when neither a step nor a count was asked for; spread tells the caller
    // that it did.
    if (want <= 0 && have > kMaxVideoImages) {
        want = kMaxVideoImages;
        spread = true;
    }
    // Covers an empty range too, so below here the range holds more frames than are wanted.
    if (want <= 0 || want >= have)
        return inRange;
    // Handled apart because the even spacing below divides by want - 1.
    if (want == 1) {
        picked.push_back(inRange[static_cast<std::size_t>(have / 2)]);
        return picked;
    }
    // Evenly: the first and the last frame of the range, and between them
    // the frames nearest to equal steps.
    for (std::int32_t j = 0; j < want; ++j) {
        // Three out of ten frames gives positions 0, 5 (4.5 rounded up) and 9. As want is less
        // than have, the steps are longer than 1 and no frame is picked twice.
        const auto k = static_cast<std::size_t>(std::llround(static_cast<double>(j) * (have - 1) / (want - 1)));
        picked.push_back(inRange[k]);
    }
    return picked;
}

// Returns false only when the video cannot be read or no frame lies in the range. Later problems
// come back as true with imageProblem set, as FinishSourceDiscovery does it.
bool DiscoverVideoSet(ImageSetState& state, TextSink& info, ImageSink& preview)
{
    state.leftOutCount = 0;
    state.skippedCount = 0;
    state.imageProblem.clear();
    state.imageProblemDetail.clear();
    VideoProbe probe;
    const std::string& path = state.source.videoPath;
    if (const ImageStatus probed = ProbeVideo(path, probe); !probed) {
        info.SetText("The video cannot be read: " + path + "\r\n" + Describe(probed));
        return false;
    }
    std::vector<double> seconds(probe.times.size());
    for (std::size_t i = 0; i < seconds.size(); ++i)
        seconds[i] = probe.Seconds(i);
    bool spread = false;
    const std::vector<std::int32_t> picked = PickVideoFrames(seconds, state.source.pick, spread);
    if (picked.empty()) {
        info.SetText("No frame of the video lies between the start and end times: " + path);
        return false;
    }
    SetSourcePlan& plan = state.plan;
    plan.stream = probe.stream;
    plan.videoFrames = static_cast<std::int32_t>(probe.times.size());
    plan.frameRate = probe.frameRate;
    plan.rotation = probe.rotation;
    // The three lists run in parallel, one entry per picked frame, and are appended to. They rely
    // on DiscoverImageSet having replaced the plan with an empty one before. frameNumbers counts
    // from 1.
    for (const std::int32_t i : picked) {
        plan.frameTimes.push_back(probe.times[static_cast<std::size_t>(i)]);
        plan.frameNumbers.push_back(i + 1);
        plan.frameSeconds.push_back(seconds[static_cast<std::size_t>(i)]);
    }
    state.imageCount = static_cast<std::int32_t>(picked.size());
    state.setWidth = probe.width;
    state.setHeight = probe.height;
    return FinishSourceDiscovery(state, info, preview);
}

// Turns a found set into a plan in a fixed order: the crop is checked, then the drift measured
// inside it, then the common area worked out from both, and only then is an image read through the
// plan. It returns true on failure as well, since the set exists.
bool FinishSourceDiscovery(ImageSetState& state, TextSink& info, ImageSink& preview)
{
    SetSourcePlan& plan = state.plan;
    plan.sourceWidth = state.setWidth;
    plan.sourceHeight = state.setHeight;
    // Stays 0 unless PlanArea succeeds; while it is 0, SetImageReader::Read hands images on
    // untransformed.
    plan.width = plan.height = 0;
    HologramGeometry& g = state.geometry;
    const auto fail = [&] {
        // The run refuses the set with the reason; no size to show.
        g.widthMm = g.heightMm = 0.0f;
        state.middleImage = {};
        // An empty image clears whatever an earlier set left in the preview.
        if (preview.WantsImage())
            preview.SetImage(Image());
        // Without a source size the header would show 0 x 0, so the reason then stands alone.
        info.SetText(plan.sourceWidth != 0 ? SourceHeader(state) + state.imageProblem + "\r\n" : state.imageProblem);
        return true;
    };
    if (!state.imageProblem.empty() || plan.sourceWidth == 0 || plan.sourceHeight == 0) {
        if (state.imageProblem.empty())
            state.imageProblem = "The images of this set cannot be read.";
        return fail();
    }
    if (const std::string problem = CropProblem(state.source.crop, plan.sourceWidth, plan.sourceHeight);
        !problem.empty()) {
        state.imageProblem = problem;
        return fail();
    }
    if (state.source.align && state.imageCount > 1 && !PlanAlignment(state))
        return fail();
    if (!PlanArea(state))
        return fail();

    // The middle image as the engines will take it.
    const std::int32_t middle = state.imageCount / 2;
    SetImageReader reader(state);
    Image image;
    // middle is an image number from 1 while Read takes an index from 0. A set of one image gives
    // middle 0, which has no index, and records NotFound.
    state.middleImage = middle >= 1 ? reader.Read(middle - 1, image) : ImageStatus(ImageErrc::NotFound);
    if (preview.WantsImage())
        preview.SetImage(image);
    g.widthMm = static_cast<float>(static_cast<double>(g.holopixelMm) * plan.width);
    g.heightMm = static_cast<float>(static_cast<double>(g.holopixelMm) * plan.height);
    info.SetText(SourceReport(state));
    return true;
}

namespace {

// Takes an image's size; the rows are decoded and dropped.
class SizeOnly final : public ImageRowSink {
public:
    bool Begin(std::uint32_t w, std::uint32_t h) noexcept override
    {
        width = w;
        height = h;
        // Declines the rows, in the way ReadRows also honours, so NextRow has no buffer to offer.
        return false;
    }
    std::uint8_t* NextRow() noexcept override { return nullptr; }
    void RowDone() noexcept override {}

    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads every image's header: the size most of them share, and the images
// that cannot be read or have another size, named by number and path.
void CheckSetHeaders(ImageSetState& state, const std::vector<std::string>& names)
{
    // names is in listing order, while image numbers follow the set's order, which may be
    // reversed; fileOf translates between them. state.imageCount must already be set, as the
    // middle image is worked out from it.
    const std::size_t count = names.size();
    std::vector<std::uint32_t> widths(count), heights(count);
    std::vector<ImageStatus> read(count);
    // On every CPU the process may use, each thread taking every threads-th
    // image.
    const unsigned threads =
        static_cast<unsigned>(std::clamp<std::size_t>(UsableCpuCount(), 1, std::max<std::size_t>(count, 1)));
    // The threads share no element: thread t writes only the entries t, t + threads, t + 2 *
    // threads and so on, which is why no lock is needed.
    RunOnThreads(threads, [&](unsigned t) noexcept {
        for (std::size_t i = t; i < count; i += threads) {
            try {
                read[i] = ReadImageSize(state.imageFolder + names[i], state.imageFormat, widths[i], heights[i]);
            } catch (const std::bad_alloc&) {
                read[i] = ImageErrc::OutOfMemory;
            }
        }
    });
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i)
        if (read[i])
            ++sizes[{widths[i], heights[i]}];
    // The size most images share; on a tie the middle image's, else the
    // first image's of those tied.
    std::pair<std::uint32_t, std::uint32_t> common{0, 0};
    std::size_t best = 0;
    const auto middle = static_cast<std::size_t>(state.imageCount / 2 > 0 ? state.imageCount / 2 - 1 : 0);
    const auto fileOf = [&](std::size_t n) { return state.reverseOrder ? count - 1 - n : n; };
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = fileOf(n);
        if (!read[i])
            continue;
        const std::size_t shared = sizes[{widths[i], heights[i]}];
        // For sizes A, B, A, B both are shared by two images. A is taken first, then replaced by
        // B, because the middle image is the second. An equal size after it no longer changes the
        // choice.
        const bool middleTie = shared == best && n == middle;
        if (shared > best || middleTie) {
            best = shared;
            common = {widths[i], heights[i]};
        }
    }
    // Stays 0 x 0 when no header could be read; every image is then listed as a problem below.
    state.setWidth = common.first;
    state.setHeight = common.second;
    state.imageProblem.clear();
    state.imageProblemDetail.clear();
    int odd = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = fileOf(n);
        if (read[i] && widths[i] == common.first && heights[i] == common.second)
            continue;
        const std::string path = state.imageFolder + names[i];
        char text[512];
        if (!read[i])
            std::snprintf(text, sizeof text, kImageUnreadableText, static_cast<int>(n + 1), path.c_str());
        else
            std::snprintf(text, sizeof text, kImageSizeText, static_cast<int>(n + 1), widths[i], heights[i],
                          static_cast<int>(common.first), static_cast<int>(common.second), path.c_str());
        // The first is the message (with its reason under it, as the
        // engines show an image they cannot read); the others follow.
        std::string line = text;
        // Up to ten images are named: the first as the message, the next nine as lines of the
        // detail. With 14 odd images the text ends in "and 4 more".
        if (++odd == 1) {
            state.imageProblem = line;
            if (!read[i])
                state.imageProblemDetail = Describe(read[i]);
        } else if (odd <= 10) {
            if (!read[i])
                line += " (" + Describe(read[i]) + ")";
            state.imageProblemDetail += (state.imageProblemDetail.empty() ? "" : "\n") + line;
        }
    }
    if (odd > 10)
        state.imageProblemDetail += "\nand " + std::to_string(odd - 10) + " more";
}

}  // namespace

// False means that there is nothing to work on: no image file, an unreadable video or no frame in
// its range. A set with a bad image is still found, and its problem is left in the state.
bool DiscoverImageSet(ImageSetState& state, TextSink& info, ImageSink& preview)
{
    state.plan = SetSourcePlan{};
    state.listedNames.clear();
    // Nothing of the folder discovered before may stay: its problem would
    // refuse this one, naming a file of the other.
    state.imageProblem.clear();
    state.imageProblemDetail.clear();
    if (state.source.IsVideo())
        return DiscoverVideoSet(state, info, preview);
    state.skippedCount = 0;
    // The format with the most files; on ties the earlier in kImageFormats
    // (BMP before JPG before PNG before the others).
    std::vector<std::string> names;
    ImageFormat format = ImageFormat::BMP;
    std::int32_t total = 0;
    for (const ImageFormat f : kImageFormats) {
        std::vector<std::string> listed = ListImageEntries(state.imageFolder, PatternOf(f), &state.skippedCount);
        total += static_cast<std::int32_t>(listed.size());
        // Strictly more, so that a later format with the same number of files does not displace an
        // earlier one.
        if (listed.size() > names.size()) {
            names = std::move(listed);
            format = f;
        }
    }
    if (names.empty()) {
        info.SetText(kImagesNotFoundText);
        return false;
    }
    const auto count = static_cast<std::int32_t>(names.size());
    state.imageFormat = format;
    state.imageCount = count;
    // With 30 BMP and 4 PNG files the set has 30 images and 4 are left out.
    state.leftOutCount = total - count;
    CheckSetHeaders(state, names);
    // names is empty from here on, so the header check that needs it has to run first.
    state.listedNames = std::move(names);
    state.listedFolder = state.imageFolder;
    state.listedFormat = format;

    if (state.source.Active())
        return FinishSourceDiscovery(state, info, preview);

    const std::int32_t middle = count / 2;
    // An image that cannot be read is 0 x 0: the run refuses the set, saying
    // why.
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (preview.WantsImage()) {
        Image image;
        state.middleImage = image.Load(SetImagePath(state, middle), format);
        preview.SetImage(image);
        w = image.Width();
        h = image.Height();
    } else {
        // Only its size and that it reads: decoded row by row, nothing kept.
        SizeOnly sink;
        std::vector<std::uint8_t> bytes;
        state.middleImage = LoadImageRows(SetImagePath(state, middle), format, sink, bytes);
        if (state.middleImage) {
            w = sink.width;
            h = sink.height;
        }
    }
    // The set's size is the one most images share: an odd middle image is
    // named as the odd one, not taken as the measure of the others.
    if (!state.imageProblem.empty() && state.setWidth != 0 && state.setHeight != 0) {
        w = state.setWidth;
        h = state.setHeight;
    }

    HologramGeometry& g = state.geometry;
    g.widthMm = static_cast<float>(static_cast<double>(g.holopixelMm) * w);
    g.heightMm = static_cast<float>(static_cast<double>(g.holopixelMm) * h);

    // Without any size there is no report to show, only why.
    info.SetText((w == 0 || h == 0) && !state.imageProblem.empty() ? state.imageProblem
                                                                   : ImageSetReport(count, format, w, h));
    return true;
}

SharedVideoFrames::SharedVideoFrames(const ImageSetState& set, std::size_t ahead) : set_(set), ahead_(ahead) {}

// Lets several readers share one decoder that runs forward through the picked frames. Frames
// passed on the way to the one asked for are kept until someone takes them. False means that the
// caller has to decode the frame itself. The lock is held while decoding, so other callers wait
// meanwhile.
bool SharedVideoFrames::Take(std::size_t frame, DecodedVideoFrame& out, ImageStatus& status)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = held_.find(frame); it != held_.end()) {
        // A frame that failed to decode is kept with its status and handed out like the others.
        // Taking it removes it, so a second request for the same frame gets false.
        status = it->second.first;
        out = std::move(it->second.second);
        held_.erase(it);
        return true;
    }
    // A frame behind next_ that is not held was already taken or skipped, and going back would
    // upset the forward order. The test also keeps frame - next_ below from wrapping.
    if (frame < next_ || frame >= set_.plan.frameTimes.size())
        return false;
    // Too far ahead to keep what lies between: those are read when asked.
    if (frame - next_ > ahead_)
        next_ = frame;
    const auto read = [this](std::size_t i, DecodedVideoFrame& decoded) {
        return reader_.Decode(set_.source.videoPath, set_.plan.stream, set_.plan.frameTimes[i], decoded);
    };
    try {
        // With next_ at 3, a request for frame 7 and ahead_ at least 4, frames 3 to 6 are decoded
        // and held, 7 goes straight to the caller and next_ becomes 8.
        for (; next_ < frame; ++next_) {
            auto& slot = held_[next_];
            slot.first = read(next_, slot.second);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    status = read(frame, out);
    next_ = frame + 1;
    return true;
}

// The reader reuses its decoder, images and byte buffer from call to call without a lock, so each
// thread needs a reader of its own. The set and the shared frames are used by every read and must
// outlive it.
SetImageReader::SetImageReader(const ImageSetState& set, SharedVideoFrames* shared) : set_(set), shared_(shared) {}

ImageStatus SetImageReader::ReadSource(std::int32_t b, Image& out)
{
    if (b < 0 || b >= set_.imageCount)
        return ImageErrc::NotFound;
    if (set_.source.IsVideo()) {
        // The frame lists are in stored order; StoredIndex turns the image index into a place in
        // them.
        const auto i = static_cast<std::size_t>(StoredIndex(set_, b));
        if (i >= set_.plan.frameTimes.size())
            return ImageErrc::NotFound;
        DecodedVideoFrame decoded;
        // Once the shared decoder has answered, its status stands, even a failure. The reader's
        // own decoder is used only when Take returns false.
        if (ImageStatus taken; shared_ != nullptr && shared_->Take(i, decoded, taken))
            return taken ? decoded.ToImage(out) : taken;
        return video_.Read(set_.source.videoPath, set_.plan.stream, set_.plan.frameTimes[i], out);
    }
    return out.Load(SetImagePath(set_, b + 1), set_.imageFormat);
}

ImageStatus SetImageReader::Read(std::int32_t b, Image& out)
{
    // Without a transform the image is read straight into out, which saves the intermediate copy.
    if (!set_.source.Transforms())
        return ReadSource(b, out);
    if (const ImageStatus read = ReadSource(b, source_); !read)
        return read;
    // An image of another size is handed on as it is: the engines refuse it
    // by its size.
    if (source_.Width() != set_.plan.sourceWidth || source_.Height() != set_.plan.sourceHeight ||
        set_.plan.width == 0) {
        out = std::move(source_);
        return {};
    }
    const ImageStatus made = Transform(set_, b, source_, out);
    source_.Destroy();
    return made;
}

// Gives the sink the image top row first. Plain files are decoded row by row; an active source
// needs the whole image in memory first, because shifted rows and video frames are made from
// complete pictures.
ImageStatus SetImageReader::ReadRows(std::int32_t b, ImageRowSink& sink)
{
    if (!set_.source.Active())
        return LoadImageRows(SetImagePath(set_, b + 1), set_.imageFormat, sink, fileBytes_);
    if (const ImageStatus read = Read(b, done_); !read)
        return read;
    const std::uint32_t w = done_.Width();
    const std::uint32_t h = done_.Height();
    // A sink that wants no rows still gets the size, and the read counts as a success.
    if (sink.Begin(w, h)) {
        for (std::uint32_t r = 0; r < h; ++r) {
            std::memcpy(sink.NextRow(), done_.Row(h - 1 - r), std::size_t{w} * 3);
            sink.RowDone();
        }
    }
    done_.Destroy();
    return {};
}

// Estimates the bytes one reader needs beside the plain path: the source and the transformed image
// at 3 bytes a pixel, and for a video the decoder's frames. An uncropped 1920 x 1080 video comes
// to 71550976 bytes. The sums are in 64 bits, as large images exceed 32.
std::uint64_t SetReaderMemory(const ImageSetState& set)
{
    if (!set.source.Active())
        return 0;
    using U = std::uint64_t;
    const U source = U{set.plan.sourceWidth} * set.plan.sourceHeight;
    const U made = U{set.plan.width} * set.plan.height * 3;
    // A video decoder holds its reference frames (up to 16, 12 bits a pixel
    // at most for the usual formats), a frame and its RGB copy.
    const U video = set.source.IsVideo() ? source * 16 * 3 / 2 + source * 4 + (U{1} << 20) : 0;
    return source * 3 + made + video;
}

// Reads "s", "m:s" or "h:m:s", where only the last field may have a fraction. "1:02:03.5" builds
// up 1, then 62, then 62 * 60 + 3.5 = 3723.5.
bool ParseTimeSeconds(const std::string& text, double& seconds)
{
    // Up to two whole fields before the last: hours and minutes.
    double total = 0.0;
    std::size_t begin = 0;
    int fields = 0;
    for (;;) {
        const std::size_t colon = text.find(':', begin);
        const std::string part = text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
        // An empty field is refused, which covers an empty text, "1:" and "::5".
        if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos)
            return false;
        // Digits and points only: no sign, exponent or hexadecimal.
        errno = 0;
        char* end = nullptr;
        const double value = std::strtod(part.c_str(), &end);
        // The characters alone do not make a number: "1.2.3" stops at the second point and "."
        // converts nothing, so end is not at the terminator. A run of digits too long for a double
        // sets errno.
        if (errno != 0 || *end != '\0' || !std::isfinite(value))
            return false;
        ++fields;
        if (colon == std::string::npos) {
            // A field after the first must be below 60, so "1:60" is refused. The first may be
            // larger: "90" is 90 seconds and "90:00" is 5400.
            if (fields > 1 && value >= 60.0)
                return false;
            seconds = total * 60.0 + value;
            return fields <= 3;
        }
        if (part.find('.') != std::string::npos || (fields > 1 && value >= 60.0))
            return false;
        total = total * 60.0 + value;
        begin = colon + 1;
    }
}
