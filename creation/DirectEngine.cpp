#include "creation/DirectEngine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "creation/DirectViews.h"
#include "creation/RunSinks.h"
#include "creation/SetSource.h"
#include "platform/ImageRows.h"
#include "platform/Sinks.h"
#include "platform/ThreadGroup.h"
#include "previewfile/PreviewFileWriter.h"

using namespace creation_detail;

namespace {

// How often a waiting thread looks at the Stop flag.
constexpr std::chrono::milliseconds kStopPoll{20};

// Straddling block columns a thread takes at once.
constexpr std::int32_t kStraddlesPerTask = 16;

enum class LoadFailure { None, Unreadable, WrongSize, Memory };

// Hands the work of the run to the threads: the images in set order, the
// straddling block columns of a group as soon as the images it needs are
// in, and, with a writer, each blob as soon as what it is copied from is
// made, so that writing fills the time a thread would wait for the last
// images. An image's vertical pass is given back once no view needs it,
// and no image is taken while the passes held are at their limit. Every
// member below mutex_ is guarded by it.
class ImageScheduler {
public:
    ImageScheduler(const ImageSetState& set, const RunControl& run, DirectViews& views,
                   const std::vector<std::string>& paths, unsigned threads, PreviewFileWriter* writer)
        : set_(set), run_(run), views_(views), paths_(paths), count_(set.imageCount),
          heldLimit_(views.HeldPassLimit(threads)), writer_(writer),
          blobs_(writer != nullptr ? views.StoredViews() : 0), imageIn_(static_cast<std::size_t>(count_), 0),
          groupLeft_(static_cast<std::size_t>(count_), 0)
    {
        // A video's frames are decoded once, in order, for all the threads;
        // in reverse order each thread reads its own.
        if (set.source.IsVideo() && !set.reverseOrder)
            sharedVideo_ = std::make_unique<SharedVideoFrames>(set, threads);
        // Blobs in the order they can be made: by the last group they need.
        blobOrder_.resize(static_cast<std::size_t>(blobs_));
        for (std::int32_t k = 0; k < blobs_; ++k)
            blobOrder_[static_cast<std::size_t>(k)] = k;
        std::stable_sort(blobOrder_.begin(), blobOrder_.end(),
                         [&views](std::int32_t a, std::int32_t b) { return views.BlobNeed(a) < views.BlobNeed(b); });
        Advance();
    }

    // The body of every working thread; returns when there is nothing left
    // for it, the run is stopped, or an image failed.
    void Work() noexcept;
    // After every thread has ended: false when the run ends here (after the
    // message, or at a Stop); throws std::bad_alloc when memory ran out
    // outside any one image.
    bool Finish() const;

private:
    struct Task {
        std::int32_t group, begin, end;
    };

    // One more image through stage `bar` (0 decoded, 1 resampled, 2
    // encoded). Outside the scheduling lock.
    void Step(int bar);
    // Remembers the failure of image b when it comes before every earlier one.
    void Fail(std::int32_t b, LoadFailure f, std::uint32_t w = 0, std::uint32_t h = 0, ImageStatus why = {});
    // With the lock held: moves the marks on after an image or a task is done.
    void Advance();
    // Decodes and prepares image b; true when it is in.
    bool Prepare(std::int32_t b, DirectViews::VerticalBuilder& builder, SetImageReader& reader);
    // With the lock held: whether a blob can be written now.
    bool BlobReady() const
    {
        return blobsTaken_ < blobsReady_ &&
               std::find(bufferBusy_, bufferBusy_ + kWriters, false) != bufferBusy_ + kWriters;
    }
    // Copies blob k together in a free buffer and writes it at its place.
    // Called with the lock held, returns with it held.
    void WriteBlob(std::int32_t k, std::unique_lock<std::mutex>& lock);

    const ImageSetState& set_;
    const RunControl& run_;
    DirectViews& views_;
    const std::vector<std::string>& paths_;
    std::unique_ptr<SharedVideoFrames> sharedVideo_;
    const std::int32_t count_;
    // Passes taken and not given back, next_ - released_, stay within this.
    const std::int32_t heldLimit_;
    PreviewFileWriter* const writer_;
    const std::int32_t blobs_;  // to write; none without a writer
    // Blobs copied together at once, each in a buffer of its own, kept
    // from blob to blob.
    static constexpr int kWriters = 2;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t next_ = 0;
    // Images 0 .. loaded_ - 1 are in; groups 0 .. made_ - 1 are made; images
    // before released_ are given back. Groups below queued_ are in tasks.
    std::vector<char> imageIn_;
    std::vector<std::int32_t> groupLeft_;
    std::int32_t loaded_ = 0, made_ = 0, released_ = 0, queued_ = 0;
    std::vector<Task> tasks_;  // ready straddle work, taken from the back
    // Blobs by what they need; the first blobsReady_ can be made, the first
    // blobsTaken_ are taken, blobsWritten_ of them are written.
    std::vector<std::int32_t> blobOrder_;
    std::int32_t blobsReady_ = 0, blobsTaken_ = 0, blobsWritten_ = 0;
    std::vector<std::uint8_t> buffers_[kWriters];
    bool bufferBusy_[kWriters] = {};
    bool abort_ = false;
    bool straddleFailed_ = false;
    bool writeFailed_ = false;
    // The first image in set order that failed: the one a run that loads
    // them one by one would have named.
    std::int32_t failedImage_ = INT32_MAX;
    LoadFailure failure_ = LoadFailure::None;
    std::uint32_t failedWidth_ = 0, failedHeight_ = 0;
    ImageStatus failedLoad_;  // why an unreadable image was not read
};

void ImageScheduler::Step(int bar)
{
    ProgressBar(run_.sinks, bar).Advance();
}

void ImageScheduler::Fail(std::int32_t b, LoadFailure f, std::uint32_t w, std::uint32_t h, ImageStatus why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (b < failedImage_) {
        failedImage_ = b;
        failure_ = f;
        failedLoad_ = why;
        failedWidth_ = w;
        failedHeight_ = h;
    }
    changed_.notify_all();
}

void ImageScheduler::Advance()
{
    while (loaded_ < count_ && imageIn_[static_cast<std::size_t>(loaded_)])
        ++loaded_;
    for (; queued_ < loaded_; ++queued_) {
        const std::int32_t size = views_.GroupSize(queued_);
        groupLeft_[static_cast<std::size_t>(queued_)] = (size + kStraddlesPerTask - 1) / kStraddlesPerTask;
        for (std::int32_t begin = 0; begin < size; begin += kStraddlesPerTask)
            tasks_.push_back({queued_, begin, std::min(size, begin + kStraddlesPerTask)});
    }
    while (made_ < queued_ && groupLeft_[static_cast<std::size_t>(made_)] == 0)
        ++made_;
    for (; released_ < loaded_ && views_.Reach(released_) < made_; ++released_)
        views_.ReleaseVertical(released_);
    while (blobsReady_ < blobs_ && views_.BlobNeed(blobOrder_[static_cast<std::size_t>(blobsReady_)]) < made_)
        ++blobsReady_;
}

void ImageScheduler::WriteBlob(std::int32_t k, std::unique_lock<std::mutex>& lock)
{
    const int slot = static_cast<int>(std::find(bufferBusy_, bufferBusy_ + kWriters, false) - bufferBusy_);
    bufferBusy_[slot] = true;
    std::vector<std::uint8_t>& buffer = buffers_[slot];
    lock.unlock();
    bool ok = false;
    try {
        buffer.resize(views_.Texture().blobSize);
        TextureHeaderTemplate header;
        views_.AssembleBlob(k, buffer.data(), header);
        ok = static_cast<bool>(writer_->WriteBlobAt(static_cast<std::uint32_t>(k), buffer.data()));
    } catch (...) {
        // Memory ran out for a buffer or for where its blocks come from.
        lock.lock();
        bufferBusy_[slot] = false;
        straddleFailed_ = abort_ = true;
        changed_.notify_all();
        return;
    }
    if (ok)
        Step(3);
    lock.lock();
    bufferBusy_[slot] = false;
    if (ok) {
        ++blobsWritten_;
        views_.BlobWritten(k);
    } else
        writeFailed_ = abort_ = true;
    changed_.notify_all();
}

bool ImageScheduler::Prepare(std::int32_t b, DirectViews::VerticalBuilder& builder, SetImageReader& reader)
{
    try {
        // Decoding and the vertical pass go together, row by row.
        builder.Start(b);
        if (const ImageStatus read = reader.ReadRows(b, builder); !read) {
            Fail(b, LoadFailure::Unreadable, 0, 0, read);
            return false;
        }
        if (!builder.Complete()) {
            Fail(b, LoadFailure::WrongSize, builder.Width(), builder.Height());
            return false;
        }
        Step(0);
        if (run_.stopRequested)
            return false;
        Step(1);
        if (run_.stopRequested)
            return false;
        if (!views_.AddBlocks(b)) {
            Fail(b, LoadFailure::Memory);
            return false;
        }
        Step(2);
        return true;
    } catch (...) {
        Fail(b, LoadFailure::Memory);
        return false;
    }
}

void ImageScheduler::Work() noexcept
{
    // Kept from image to image: the file's bytes (or the video's decoder)
    // and the rows waiting for their pass rows.
    std::unique_ptr<SetImageReader> reader;
    std::unique_ptr<DirectViews::VerticalBuilder> builder;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (abort_ || run_.stopRequested)
            return;
        if (failedImage_ < count_) {
            // Only images before the failed one still matter: one of them
            // may fail too, and the first is the one named.
            if (next_ >= failedImage_)
                return;
        } else if (BlobReady()) {
            // Written as soon as it can be: what it copies from goes back
            // once the last blob taking it is written.
            WriteBlob(blobOrder_[static_cast<std::size_t>(blobsTaken_++)], lock);
            continue;
        } else if (!tasks_.empty()) {
            const Task task = tasks_.back();
            tasks_.pop_back();
            lock.unlock();
            try {
                views_.MakeStraddles(task.group, task.begin, task.end);
            } catch (...) {
                lock.lock();
                straddleFailed_ = abort_ = true;
                changed_.notify_all();
                return;
            }
            lock.lock();
            --groupLeft_[static_cast<std::size_t>(task.group)];
            Advance();
            changed_.notify_all();
            continue;
        } else if (next_ >= count_ || next_ - released_ >= heldLimit_) {
            // No image to take now: the last ones are being decoded, or an
            // image lags behind (its passes are given back once it is in,
            // and the memory the run was let have is full).
            if (next_ >= count_ && made_ == count_ && blobsTaken_ == blobs_)
                return;
            // The other threads bring more work, or the end.
            changed_.wait_for(lock, kStopPoll);
            continue;
        }
        const std::int32_t b = next_++;
        lock.unlock();
        if (!builder) {
            try {
                reader = std::make_unique<SetImageReader>(set_, sharedVideo_.get());
                builder = std::make_unique<DirectViews::VerticalBuilder>(views_);
            } catch (...) {
                Fail(b, LoadFailure::Memory);
                lock.lock();
                continue;
            }
        }
        const bool in = Prepare(b, *builder, *reader);
        if (!in && run_.stopRequested)
            return;
        lock.lock();
        if (in) {
            imageIn_[static_cast<std::size_t>(b)] = 1;
            Advance();
            changed_.notify_all();
        }
    }
}

bool ImageScheduler::Finish() const
{
    if (straddleFailed_)
        throw std::bad_alloc();
    if (writeFailed_ && failure_ == LoadFailure::None) {
        // Said where writing is: the run is saving.
        if (!run_.stopRequested) {
            Stage(run_.sinks, RunStep::Saving);
            ShowMessage(run_.sinks, writer_->Error());
            run_.runFailed = true;
        }
        return false;
    }
    const std::string path = failedImage_ < count_ ? paths_[static_cast<std::size_t>(failedImage_)] : std::string();
    const auto columns = static_cast<std::int32_t>(set_.geometry.columns);
    const auto rows = static_cast<std::int32_t>(set_.geometry.rows);
    switch (failure_) {
    case LoadFailure::None: return !run_.stopRequested && made_ == count_ && blobsWritten_ == blobs_;
    case LoadFailure::Unreadable: {
        // Memory that ran out is not a fault of the image.
        const bool memory = failedLoad_.Code() == ImageErrc::OutOfMemory;
        ShowMessage(run_.sinks,
                    Format(memory ? kImageMemoryText : kImageUnreadableText, failedImage_ + 1, path.c_str()),
                    Describe(failedLoad_));
        break;
    }
    case LoadFailure::WrongSize:
        ShowMessage(run_.sinks, Format(kImageSizeText, failedImage_ + 1, failedWidth_, failedHeight_, columns, rows,
                                       path.c_str()));
        break;
    case LoadFailure::Memory: ShowMessage(run_.sinks, Format(kImageMemoryText, failedImage_ + 1, path.c_str())); break;
    }
    run_.runFailed = true;
    return false;
}

}  // namespace

bool PrepareImages(const ImageSetState& set, const RunControl& run, DirectViews& views,
                   const std::vector<std::string>& paths, unsigned threads, PreviewFileWriter* writer)
{
    const std::int32_t count = set.imageCount;
    // Red: images decoded; green: resampled; blue: encoded; then the blobs
    // written. Each bar stands at 0, where every run leaves it, and counts
    // on from there.
    for (int bar = 0; bar < 3; ++bar)
        ProgressBar(run.sinks, bar).SetRange(0, count);
    if (writer != nullptr)
        ProgressBar(run.sinks, 3).SetRange(0, views.StoredViews());
    ImageScheduler scheduler(set, run, views, paths, threads, writer);
    {
        ThreadGroup workers;
        // Without any thread the run's own thread does the work.
        if (workers.StartCopies(std::min<unsigned>(threads, static_cast<unsigned>(std::max(count, 1))),
                                [&scheduler] { scheduler.Work(); }) == 0)
            scheduler.Work();
    }
    return scheduler.Finish();
}

bool RunDirectEngine(const ImageSetState& set, unsigned threads, const RunControl& run, PreviewFileWriter& writer,
                     DirectViews& views)
{
    Stage(run.sinks, RunStep::Begin);
    std::vector<std::string> paths;
    for (std::int32_t b = 0; b < set.imageCount; ++b)
        paths.push_back(SetImagePath(set, b + 1));

    if (run.stopRequested)
        return false;
    Stage(run.sinks, RunStep::Loading);

    // Every blob has the same size, so each has its place in the file from
    // the start and is written as soon as it is made.
    writer.PlaceBlobs(static_cast<std::uint32_t>(views.StoredViews()), views.Texture().blobSize);
    if (!PrepareImages(set, run, views, paths, threads, &writer))
        return false;

    Stage(run.sinks, RunStep::Saving);
    // The blobs went out while the images loaded: the stage starts with
    // them written, the header and the commit left.
    ProgressSink& saved = ProgressBar(run.sinks, 3);
    saved.SetRange(0, views.StoredViews());
    saved.SetPos(views.StoredViews());
    const auto columns = static_cast<std::uint16_t>(set.geometry.columns);
    const auto rows = static_cast<std::uint16_t>(set.geometry.rows);
    if (!writer.WriteHeader(static_cast<std::uint16_t>(views.StoredViews()), columns, rows)) {
        ShowMessage(run.sinks, writer.Error());
        run.runFailed = true;
        return false;
    }
    if (run.stopRequested)
        return false;
    if (!writer.Commit()) {
        ShowMessage(run.sinks, writer.Error());
        run.runFailed = true;
        return false;
    }
    if (run.sinks.previewReady != nullptr)
        run.sinks.previewReady->PreviewReady();
    return true;
}
