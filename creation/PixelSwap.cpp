#include "creation/PixelSwap.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "creation/ChannelFile.h"
#include "creation/RunSinks.h"
#include "creation/SetSource.h"
#include "platform/Image.h"
#include "platform/LittleEndian.h"
#include "creation/ChannelFileLock.h"
#include "platform/SafeFile.h"

using namespace creation_detail;

namespace {

const char* const kCompressionErrorTexts[3] = {
    "Compression error in Red. Code: %d; dwPixelSize: %d; ulComprLen: %d",
    "Compression error in Green. Code: %d; dwPixelSize: %d; ulComprLen: %d",
    "Compression error in Blue. Code: %d; dwPixelSize: %d; ulComprLen: %d",
};
const char* const kThreadNames[3] = {"RedColorPixelswapThread", "GreenColorPixelswapThread",
                                     "BlueColorPixelswapThread"};
const char* const kSwapMemoryText = "Not enough memory for the pixel swap of the %s channel.";
const char* const kChannelWords[3] = {"red", "green", "blue"};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool WriteBytes(std::FILE* f, const void* data, std::size_t size)
{
    return std::fwrite(data, 1, size, f) == size;
}

// Sets the event whatever way the thread leaves, so that the waiting run
// always gets to its end.
class SetOnExit {
public:
    explicit SetOnExit(Event& e) : event_(e) {}
    ~SetOnExit() { event_.Set(); }
    SetOnExit(const SetOnExit&) = delete;
    SetOnExit& operator=(const SetOnExit&) = delete;

private:
    Event& event_;
};

// A run of strip columns fed by the same source image (-1: by none).
struct SourceRun {
    std::int32_t start;
    std::int32_t length;
    std::int32_t source;
};

void ToRuns(const std::vector<std::int32_t>& sources, std::vector<SourceRun>& runs)
{
    runs.clear();
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(sources.size()); ++c) {
        if (!runs.empty() && runs.back().source == sources[c])
            ++runs.back().length;
        else
            runs.push_back({c, 1, sources[c]});
    }
}

}  // namespace

LoadedPlanes LoadColorPlanes(const ImageSetState& set, const RunControl& run)
{
    LoadedPlanes loaded;
    ColorPlanes& planes = loaded.planes;
    const std::int32_t count = set.imageCount;
    for (auto& list : planes.lists)
        list.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    if (run.stopRequested)
        return loaded;
    Stage(run.sinks, RunStep::Loading);

    const auto columns = static_cast<std::int32_t>(set.geometry.columns);
    const auto rows = static_cast<std::int32_t>(set.geometry.rows);
    planes.columns = columns;
    planes.rows = rows;
    ProgressSink* loading = run.sinks.loading;
    if (loading != nullptr)
        loading->SetRange(0, count);
    SetImageReader reader(set);
    for (std::int32_t b = 0; b < count; ++b) {
        const std::string path = SetImagePath(set, b + 1);
        Image image;
        if (const ImageStatus read = reader.Read(b, image); !read) {
            // Memory that ran out is not a fault of the image.
            const bool memory = read.Code() == ImageErrc::OutOfMemory;
            ShowMessage(run.sinks, Format(memory ? kImageMemoryText : kImageUnreadableText, b + 1, path.c_str()),
                        Describe(read));
            loaded.result = PlaneLoad::Refused;
            return loaded;
        }
        const std::uint32_t w = image.Width();
        const std::uint32_t h = image.Height();
        // Every plane is read with the set's geometry: an image of another
        // size would be read or written beyond its plane.
        if (w != static_cast<std::uint32_t>(columns) || h != static_cast<std::uint32_t>(rows)) {
            ShowMessage(run.sinks, Format(kImageSizeText, b + 1, w, h, columns, rows, path.c_str()));
            loaded.result = PlaneLoad::Refused;
            return loaded;
        }
        if (b == 0) {
            planes.stride = columns;
            planes.size = columns * rows;
        }
        const auto size = static_cast<std::size_t>(planes.size);
        try {
            for (auto& list : planes.lists)
                list[static_cast<std::size_t>(b)].assign(size, 0);
        } catch (const std::bad_alloc&) {
            ShowMessage(run.sinks, Format(kImageMemoryText, b + 1, path.c_str()));
            loaded.result = PlaneLoad::Refused;
            return loaded;
        }
        std::uint8_t* red = planes.lists[0][static_cast<std::size_t>(b)].data();
        std::uint8_t* green = planes.lists[1][static_cast<std::size_t>(b)].data();
        std::uint8_t* blue = planes.lists[2][static_cast<std::size_t>(b)].data();
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* row = image.Row(y);
            const std::size_t base = std::size_t{y} * w;
            for (std::uint32_t k = 0; k < w; ++k) {
                const std::uint8_t* px = row + std::size_t{w - 1 - k} * 3;
                red[base + k] = px[0];
                green[base + k] = px[1];
                blue[base + k] = px[2];
            }
        }
        image.Destroy();
        if (loading != nullptr)
            loading->SetPos(b + 1);
        if (run.stopRequested)
            return loaded;
    }
    loaded.result = PlaneLoad::Loaded;
    return loaded;
}

void FreeColorPlanes(ColorPlanes& planes)
{
    for (auto& list : planes.lists) {
        list.clear();
        list.shrink_to_fit();
    }
}

const char* PixelswapThreadName(Colour colour)
{
    return kThreadNames[ColourIndex(colour)];
}

namespace {

// A channel file that cannot be made or written: the text names the file and
// the system's reason.
struct ChannelWriteFailure {
    std::string text;
};

[[noreturn]] void FailWriting(const char* what, const std::string& path, int error)
{
    throw ChannelWriteFailure{Format("Cannot %s the temporary file %s: %s", what, path.c_str(), std::strerror(error))};
}

bool CloseChannelFile(File file, const std::string& path)
{
    // Buffered bytes reach the disk here: a full disk may show only now.
    if (std::fclose(file.release()) != 0)
        FailWriting("write", path, errno);
    return true;
}

// The work of SwapChannel; false after a failure that has been reported.
bool WriteChannelFile(const ColorPlanes& colourPlanes, const StripMap& strips, const std::string& path,
                      const RunControl& run, Colour colour, ChannelFileLock* lock)
{
    const int ci = ColourIndex(colour);
    const std::int32_t w = strips.StripWidth();
    const std::int32_t columns = colourPlanes.columns;
    const std::int32_t rows = colourPlanes.rows;
    const std::vector<ColorPlane>& planes = colourPlanes.lists[static_cast<std::size_t>(ci)];
    const std::int32_t stride = colourPlanes.stride;

    // The run checks all of this before the stage; a thread that would read
    // beyond a plane fails instead.
    bool planesFit = w >= 1 && columns >= 1 && rows >= 1 && stride >= columns &&
                     std::int64_t{stride} * rows <= colourPlanes.size &&
                     planes.size() == static_cast<std::size_t>(std::max(strips.ImageCount(), 0));
    for (const ColorPlane& p : planes)
        planesFit = planesFit && p.size() == static_cast<std::size_t>(colourPlanes.size);
    if (!planesFit)
        throw std::runtime_error("planes do not match the geometry");

    // Never written through a link. A run's lock makes the file only where
    // no file is (the user's are never replaced) and records it as the
    // run's; without one, an old file under the name is replaced.
    const int fd = lock != nullptr ? lock->CreateChannelFile(colour) : CreateFreshFile(path);
    File file(fd < 0 ? nullptr : fdopen(fd, "wb"));
    if (!file) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        FailWriting("create", path, error);
    }
    ChannelFileHeader header;
    header.columns = static_cast<std::uint16_t>(columns);
    header.rows = static_cast<std::uint16_t>(rows);
    header.stripWidth = w;
    const auto headerBytes = EncodeChannelHeader(header);
    if (!WriteBytes(file.get(), headerBytes.data(), headerBytes.size()))
        FailWriting("write", path, errno);

    ProgressSink& progress = ProgressBar(run.sinks, ci);
    progress.SetRange(0, static_cast<std::uint16_t>(columns));

    // Neighbouring columns read neighbouring plane bytes: filling a batch of
    // blocks row by row reads each plane row once per batch instead of once
    // per column. The blocks are then compressed and written one by one.
    const std::size_t blockSize = static_cast<std::size_t>(rows) * static_cast<std::size_t>(w);
    const std::int32_t batch = std::min(kSwapColumnsPerBatch, columns);
    std::vector<std::vector<std::uint8_t>> blocks(static_cast<std::size_t>(batch), std::vector<std::uint8_t>(blockSize));
    std::vector<std::vector<SourceRun>> runs(static_cast<std::size_t>(batch));
    std::vector<std::int32_t> sources;
    std::vector<std::uint8_t> compressed(blockSize);
    for (std::int32_t first = 1; first <= columns; first += batch) {
        const std::int32_t count = std::min(batch, columns - first + 1);
        for (std::int32_t j = 0; j < count; ++j) {
            strips.StripSources(static_cast<float>(first + j), w, sources);
            ToRuns(sources, runs[static_cast<std::size_t>(j)]);
        }
        for (std::int32_t q = 0; q < rows; ++q) {
            // Block row q is source row rows - 1 - q; column K is plane byte K - 1 of it.
            const std::size_t source = static_cast<std::size_t>(rows - 1 - q) * static_cast<std::size_t>(stride) +
                                       static_cast<std::size_t>(first - 1);
            for (std::int32_t j = 0; j < count; ++j) {
                std::uint8_t* out = blocks[static_cast<std::size_t>(j)].data() +
                                    static_cast<std::size_t>(q) * static_cast<std::size_t>(w);
                for (const SourceRun& run : runs[static_cast<std::size_t>(j)]) {
                    const std::uint8_t value =
                        run.source < 0 ? 0 : planes[static_cast<std::size_t>(run.source)][source + static_cast<std::size_t>(j)];
                    std::memset(out + run.start, value, static_cast<std::size_t>(run.length));
                }
            }
        }

        for (std::int32_t j = 0; j < count; ++j) {
            progress.SetPos(first + j);
            const std::vector<std::uint8_t>& block = blocks[static_cast<std::size_t>(j)];
            uLongf compressedLength = static_cast<uLongf>(blockSize);
            const int rc =
                compress2(compressed.data(), &compressedLength, block.data(), static_cast<uLong>(blockSize), 1);
            if (rc != Z_OK) {
                run.runFailed = true;
                ShowMessage(run.sinks, Format(kCompressionErrorTexts[ci], rc, static_cast<int>(blockSize),
                                          static_cast<int>(compressedLength)));
                return false;
            }
            const auto n = static_cast<std::uint32_t>(compressedLength);
            std::uint8_t length[4];
            littleendian::Put32(length, n);
            if (!WriteBytes(file.get(), length, 4) || !WriteBytes(file.get(), compressed.data(), n))
                FailWriting("write", path, errno);
            // Another colour's failure ends this one too: the run saves nothing.
            if (run.Ending())
                return CloseChannelFile(std::move(file), path);
        }
    }
    return CloseChannelFile(std::move(file), path);
}

}  // namespace

void SwapChannel(const ColorPlanes& planes, const StripMap& strips, const std::string& path, const RunControl& run,
                 Colour colour, Event& done, ChannelFileLock* lock)
{
    const SetOnExit setDone(done);
    // A channel file that could not be written whole must not be mixed. The
    // three threads often fail together (a full disk, a folder that is not
    // writable): the first failure is reported, the others end quietly.
    try {
        WriteChannelFile(planes, strips, path, run, colour, lock);
    } catch (const ChannelWriteFailure& failure) {
        if (!run.runFailed.exchange(true))
            ShowMessage(run.sinks, failure.text);
    } catch (const std::bad_alloc&) {
        if (!run.runFailed.exchange(true))
            ShowMessage(run.sinks, Format(kSwapMemoryText, kChannelWords[ColourIndex(colour)]));
    } catch (...) {
        if (!run.runFailed.exchange(true)) {
            try {
                ShowMessage(run.sinks, std::string(PixelswapThreadName(colour)) + " exception.");
            } catch (...) {
            }
        }
    }
}
