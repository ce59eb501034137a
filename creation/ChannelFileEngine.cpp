#include "creation/ChannelFileEngine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <zlib.h>

#include "creation/ChannelFile.h"
#include "creation/ChannelFileLock.h"
#include "creation/ChannelMix.h"
#include "creation/PixelSwap.h"
#include "creation/RunSinks.h"
#include "platform/LittleEndian.h"
#include "platform/Resample.h"
#include "platform/SafeFile.h"
#include "platform/ThreadGroup.h"
#include "previewfile/PreviewFile.h"
#include "previewfile/PreviewFileWriter.h"

using namespace creation_detail;

namespace {

constexpr std::chrono::milliseconds kStageWait{2000};

const char* const kRedHeaderText = "Failed to open red data file for Preview. Cause: %s";
const char* const kSetAttributeText = "Failed to set attribute for temporary file.";
const char* const kRedHeaderMismatchText =
    "The red channel file does not match the image set: %d x %d instead of %d x %d.";
const char* const kViewsText = "Failed to create the view images of %d x %d pixels.";

// Waits 2000 ms at a time until the three events are set, then resets them.
// Every worker sets its event on each way out, and a worker that could not
// start has its event set for it, so this returns.
void WaitForStage(std::array<Event, 3>& events, ThreadGroup& threads)
{
    while (!WaitForAll(events, kStageWait)) {
    }
    threads.JoinAll();
    for (Event& e : events)
        e.Reset();
}

// Reads columns, rows and stripWidth from the start of the red channel file;
// what cannot be read stays 0. False (after the message) when the file
// cannot be opened or read.
bool ReadRedHeader(const std::string& imageFolder, const CreationSinks& sinks, std::int32_t& columns,
                   std::int32_t& rows)
{
    columns = 0;
    rows = 0;
    const std::string path = ChannelFilePath(imageFolder, Colour::Red);
    const int fd = OpenRegularFileForReading(path);
    std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (f == nullptr) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ShowMessage(sinks, Format(kRedHeaderText, std::strerror(error)), OpenFailureDetail(path, error));
        return false;
    }
    std::uint8_t bytes[8] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    if (failed) {
        ShowMessage(sinks, Format(kRedHeaderText, std::strerror(error)));
        return false;
    }
    if (got >= 2)
        columns = littleendian::Get16(bytes);
    if (got >= 4)
        rows = littleendian::Get16(bytes + 2);
    return true;
}

// 1280 black views. A view that cannot be created is never stored; then
// none are kept. False after the message (or at a Stop).
bool CreateViewImages(std::vector<ViewEntry>& viewImages, const RunControl& run, const RunHooks& hooks,
                      std::int32_t columns, std::int32_t rows)
{
    std::vector<ViewEntry> views(kViewCount);
    // Zeroing gigabytes of fresh pages is most of the cost: two threads share
    // it, each creating every second view. Create gives black pixels, so the
    // fill with 0 is part of it. A Stop ends the creation at the next view.
    const auto& make = hooks.createView;
    const auto create = [&views, &run, &make, columns, rows](int first) noexcept {
        const auto w = static_cast<std::uint32_t>(columns);
        const auto h = static_cast<std::uint32_t>(rows);
        for (std::size_t v = static_cast<std::size_t>(first); v < views.size() && !run.stopRequested; v += 2) {
            try {
                auto image = std::make_unique<Image>();
                if (make ? make(*image, w, h) : static_cast<bool>(image->Create(w, h)))
                    views[v].image = std::move(image);
            } catch (...) {
            }
        }
    };
    if (columns > 0 && rows > 0) {
        ThreadGroup helper;
        if (!helper.Start([&create] { create(1); }))
            create(1);
        create(0);
    }
    if (run.stopRequested)
        return false;
    for (const ViewEntry& e : views) {
        if (!e.image) {
            ShowMessage(run.sinks, Format(kViewsText, columns, rows));
            return false;
        }
    }
    viewImages = std::move(views);
    return true;
}

// Removes this run's temporary files. A file under their names that the
// run did not make (the user's, or a link) is not ours to delete and stays.
void DeleteChannelFiles(ChannelFileLock& lock, const std::string& imageFolder, const CreationSinks& sinks)
{
    for (Colour c : kColours) {
        const std::string path = ChannelFilePath(imageFolder, c);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            // Gone is gone; a name that cannot be looked at keeps the file.
            if (errno != ENOENT)
                ShowMessage(sinks, kSetAttributeText, path + "\n" + std::strerror(errno));
            continue;
        }
        if (!lock.Owns(c))
            continue;
        if (chmod(path.c_str(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0) {
            ShowMessage(sinks, kSetAttributeText, path + "\n" + std::strerror(errno));
            continue;
        }
        if (!lock.RemoveChannelFile(c)) {
            const int error = errno;
            ShowMessage(sinks, Format(kDeleteText, error), path + "\n" + std::strerror(error));
        }
    }
}

// The planes become the channel files, and go. False when the run ends here.
bool PixelSwapStage(const ImageSetState& set, const RunControl& run, ColorPlanes& planes, ChannelFileLock& lock)
{
    Stage(run.sinks, RunStep::Pixelswap);
    {
        std::array<Event, 3> swapDone;  // set when a pixel-swap thread ends
        const StripMap strips(set.geometry);
        ThreadGroup threads;
        for (Colour c : kColours) {
            const std::string path = ChannelFilePath(set.imageFolder, c);
            Event& done = swapDone[static_cast<std::size_t>(ColourIndex(c))];
            if (!threads.Start([&planes, &strips, path, &run, c, &done, &lock] {
                    SwapChannel(planes, strips, path, run, c, done, &lock);
                })) {
                run.runFailed = true;
                done.Set();
                ShowMessage(run.sinks, std::string(PixelswapThreadName(c)) + " exception.");
            }
        }
        WaitForStage(swapDone, threads);
    }
    FreeColorPlanes(planes);
    // A swap thread that failed has left its channel file incomplete, and a
    // stopped run mixes nothing: the temporary files go.
    if (run.Ending()) {
        DeleteChannelFiles(lock, set.imageFolder, run.sinks);
        return false;
    }
    return true;
}

// Sleeps for `delay` unless the run is stopped or has failed meanwhile.
void WaitUnlessStopped(const RunControl& run, std::chrono::milliseconds delay)
{
    constexpr std::chrono::milliseconds kPoll{10};
    const auto end = std::chrono::steady_clock::now() + delay;
    while (!run.Ending() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(kPoll);
}

// The views made and the three channel files read into them, one reader a
// colour.
void MixingStage(const ImageSetState& set, const RunControl& run, const RunHooks& hooks,
                 std::vector<ViewEntry>& views)
{
    Stage(run.sinks, RunStep::Mixing);
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    if (!ReadRedHeader(set.imageFolder, run.sinks, columns, rows)) {
        // Without the red header no view size is known: the run makes no
        // empty views and starts no readers, so the failure is reported once
        // (above) instead of again by every reader.
        run.runFailed = true;
        return;
    }
    const auto expectedColumns = static_cast<std::int32_t>(set.geometry.columns);
    const auto expectedRows = static_cast<std::int32_t>(set.geometry.rows);
    if (columns != expectedColumns || rows != expectedRows) {
        ShowMessage(run.sinks, Format(kRedHeaderMismatchText, columns, rows, expectedColumns, expectedRows));
        run.runFailed = true;
        return;
    }
    if (!CreateViewImages(views, run, hooks, columns, rows)) {
        run.runFailed = true;
        return;
    }
    std::array<Event, 3> mixDone;  // set when a channel reader ends
    ThreadGroup threads;
    for (Colour c : kColours) {
        const auto delay = hooks.mixStartDelay * ColourIndex(c);
        Event& done = mixDone[static_cast<std::size_t>(ColourIndex(c))];
        const bool started = threads.Start([&set, &run, &views, &done, c, delay] {
            // A Stop during the delay must not wait for it to pass.
            if (delay.count() > 0)
                WaitUnlessStopped(run, delay);
            MixChannel(ChannelFilePath(set.imageFolder, c), views, run, c, done);
        });
        if (!started) {
            run.runFailed = true;
            done.Set();
        }
    }
    WaitForStage(mixDone, threads);
    if (hooks.viewsMixed)
        hooks.viewsMixed(views);
}

void SavingStage(const ImageSetState& set, const RunControl& run, PreviewFileWriter& writer,
                 TextureHeaderTemplate& textureHeader, std::vector<ViewEntry>& viewImages,
                 ChannelFileLock& lock)
{
    Stage(run.sinks, RunStep::Saving);
    DeleteChannelFiles(lock, set.imageFolder, run.sinks);
    if (run.Ending())
        return;
    // The file stores every second view (the odd ones), each resampled into
    // a new buffer. The other views are let go now, all but the first, which
    // gives the sizes, so that the texture copies take their place instead
    // of adding to the peak.
    for (std::size_t v = 2; v < viewImages.size(); v += 2) {
        if (viewImages[v].image)
            *viewImages[v].image = Image();
    }
    std::vector<Image*> views;
    views.reserve(viewImages.size());
    for (const ViewEntry& e : viewImages)
        views.push_back(e.image.get());
    if (WritePreviewViews(writer, views, run.stopRequested, ProgressBar(run.sinks, 3), textureHeader)) {
        if (run.sinks.previewReady != nullptr)
            run.sinks.previewReady->PreviewReady();
        return;
    }
    // A stop is no failure; a write that failed says which file and why.
    if (!run.stopRequested && !writer.Error().empty())
        ShowMessage(run.sinks, writer.Error());
    AbortWriter(writer, run.sinks);
}

}  // namespace

void RunChannelFileEngine(const ImageSetState& set, const RunControl& run, PreviewFileWriter& writer,
                          TextureHeaderTemplate& textureHeader, const RunHooks& hooks)
{
    // Held until the run ends; it removes whatever channel files are left.
    ChannelFileLock channelLock;
    // It also refuses, before any work, a folder where a file of the user's
    // holds a channel file's name.
    if (const ChannelLockStatus locked = channelLock.Acquire(set.imageFolder); !locked) {
        ShowMessage(run.sinks, channelLock.Describe(locked));
        return;
    }

    Stage(run.sinks, RunStep::Begin);
    {
        // The planes live until the swap has made the channel files of them.
        LoadedPlanes loaded = LoadColorPlanes(set, run);
        if (loaded.result != PlaneLoad::Loaded || !PixelSwapStage(set, run, loaded.planes, channelLock))
            return;
    }
    // The 1280 views in view order, while they are mixed and saved.
    std::vector<ViewEntry> views;
    MixingStage(set, run, hooks, views);
    SavingStage(set, run, writer, textureHeader, views, channelLock);
    DestroyViewImages(views);
}

std::uint64_t ChannelFileEngineMemory(const ImageSetState& set)
{
    using U = std::uint64_t;
    const HologramGeometry& g = set.geometry;
    const auto columns = static_cast<U>(g.columns);
    const auto rows = static_cast<U>(g.rows);
    const U pixels = columns * rows;
    const auto w = static_cast<U>(StripMap(g).StripWidth());
    const U block = rows * w;
    // The planes, and beside them each swap thread's batch of uncompressed
    // blocks and one compressed block.
    const U planes = 3 * static_cast<U>(set.imageCount) * pixels + 3 * (kSwapColumnsPerBatch + 1) * block;
    const U views = kViewCount * pixels * 3;
    // While mixing, each reader holds a batch of 64 blocks twice: inflated,
    // and as the part of its mapped channel file that it has not released
    // yet (a block that does not compress is stored a little larger than it
    // is; the part starts and ends within a page).
    constexpr U kMixBatch = kMixBlocksPerBatch;
    constexpr U kPage = 4096;
    const U mapped = kChannelHeaderSize + kMixBatch * (4 + compressBound(static_cast<uLong>(block))) + 2 * kPage;
    const U mixing = 3 * (mapped + kMixBatch * block);
    // While saving: the written half of the views and the first, each
    // written view resampled to the texture size into a new buffer (the
    // buffer it leaves was made by another thread and may stay with that
    // thread's heap), one resampling's intermediate rows and one blob.
    const TextureSize t = ComputeTextureSize(static_cast<std::uint32_t>(g.columns), static_cast<std::uint32_t>(g.rows));
    const U texture = U{t.width} * t.height * 3;
    const U saving = (kViewCount / 2 + 1) * pixels * 3 + kViewCount / 2 * texture +
                     columns * t.height * 3 * sizeof(resample::Intermediate) + t.blobSize;
    // The program's own code, libraries and small allocations.
    constexpr U kProgram = U{32} << 20;
    return kProgram + std::max({planes, views + mixing, saving});
}
