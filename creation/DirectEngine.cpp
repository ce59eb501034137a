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

// Hands the work of preparing the images to the threads: the images in set
// order, and the straddling block columns of a group as soon as the images
// it needs are in. An image's vertical pass is given back once no view needs
// it, and no image is taken while the passes held are at their limit. Every
// member below mutex_ is guarded by it.
class ImageScheduler {
public:
    ImageScheduler(const ImageSetState& set, const RunControl& run, DirectViews& views,
                   const std::vector<std::string>& paths, unsigned threads)
        : set_(set), run_(run), views_(views), paths_(paths), count_(set.imageCount),
          heldLimit_(views.HeldPassLimit(threads)), imageIn_(static_cast<std::size_t>(count_), 0),
          groupLeft_(static_cast<std::size_t>(count_), 0)
    {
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

    const ImageSetState& set_;
    const RunControl& run_;
    DirectViews& views_;
    const std::vector<std::string>& paths_;
    const std::int32_t count_;
    // Passes taken and not given back, next_ - released_, stay within this.
    const std::int32_t heldLimit_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t next_ = 0;
    // Images 0 .. loaded_ - 1 are in; groups 0 .. made_ - 1 are made; images
    // before released_ are given back. Groups below queued_ are in tasks.
    std::vector<char> imageIn_;
    std::vector<std::int32_t> groupLeft_;
    std::int32_t loaded_ = 0, made_ = 0, released_ = 0, queued_ = 0;
    std::vector<Task> tasks_;  // ready straddle work, taken from the back
    bool abort_ = false;
    bool straddleFailed_ = false;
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
        } else if (next_ >= count_) {
            if (made_ == count_)
                return;
            // The other threads' images bring more work, or the end.
            changed_.wait_for(lock, kStopPoll);
            continue;
        } else if (next_ - released_ >= heldLimit_) {
            // An image lags behind: its passes are given back once it is
            // in, and the memory the run was let have is full.
            changed_.wait_for(lock, kStopPoll);
            continue;
        }
        const std::int32_t b = next_++;
        lock.unlock();
        if (!builder) {
            try {
                reader = std::make_unique<SetImageReader>(set_);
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
    const std::string path = failedImage_ < count_ ? paths_[static_cast<std::size_t>(failedImage_)] : std::string();
    const auto columns = static_cast<std::int32_t>(set_.geometry.columns);
    const auto rows = static_cast<std::int32_t>(set_.geometry.rows);
    switch (failure_) {
    case LoadFailure::None: return !run_.stopRequested && made_ == count_;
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

// Blobs copied together by a second thread while the run's thread writes
// the one before: saving keeps both cores busy. Two buffers take turns.
class BlobAssembler {
public:
    explicit BlobAssembler(const DirectViews& views) : views_(views), n_(views.StoredViews())
    {
        for (std::vector<std::uint8_t>& b : buffers_)
            b.resize(views.Texture().blobSize);
    }
    BlobAssembler(const BlobAssembler&) = delete;
    BlobAssembler& operator=(const BlobAssembler&) = delete;

    // The body of the assembling thread.
    void Run() noexcept
    {
        TextureHeaderTemplate header;
        for (std::int32_t k = 0; k < n_; ++k) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return quit_ || k - written_ < kBuffers; });
                if (quit_)
                    return;
            }
            views_.AssembleBlob(k, Buffer(k), header);
            std::lock_guard<std::mutex> lock(mutex_);
            assembled_ = k + 1;
            changed_.notify_all();
        }
    }
    // Blob k once it is assembled; Written(k) gives its buffer back.
    const std::uint8_t* Wait(std::int32_t k)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return assembled_ > k; });
        return Buffer(k);
    }
    void Written(std::int32_t k)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        written_ = k + 1;
        changed_.notify_all();
    }
    // Ends the assembling thread early.
    void Quit()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        changed_.notify_all();
    }

private:
    static constexpr std::int32_t kBuffers = 2;
    std::uint8_t* Buffer(std::int32_t k) { return buffers_[static_cast<std::size_t>(k % kBuffers)].data(); }

    const DirectViews& views_;
    const std::int32_t n_;
    std::vector<std::uint8_t> buffers_[kBuffers];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t assembled_ = 0, written_ = 0;  // blobs 0 .. assembled_ - 1 are in their buffers
    bool quit_ = false;
};

// Writes the stored views in blob order, each copied together from the
// images' blocks and the straddling block columns. False when the run ends
// here.
bool WriteViews(const RunControl& run, const DirectViews& views, PreviewFileWriter& writer)
{
    const std::int32_t n = views.StoredViews();
    ProgressSink& progress = ProgressBar(run.sinks, 3);
    progress.SetRange(0, n);
    const std::size_t blobSize = views.Texture().blobSize;
    BlobAssembler assembler(views);
    ThreadGroup helper;
    if (!helper.Start([&assembler] { assembler.Run(); })) {
        // No second thread: this one copies each blob together itself.
        std::vector<std::uint8_t> blob(blobSize);
        TextureHeaderTemplate header;
        for (std::int32_t k = 0; k < n; ++k) {
            if (run.stopRequested)
                return false;
            views.AssembleBlob(k, blob.data(), header);
            if (!writer.WriteBlob(blob.data(), blob.size())) {
                ShowMessage(run.sinks, writer.Error());
                run.runFailed = true;
                return false;
            }
            progress.SetPos(k + 1);
        }
        return !run.stopRequested;
    }
    for (std::int32_t k = 0; k < n; ++k) {
        if (run.stopRequested) {
            assembler.Quit();
            return false;
        }
        const std::uint8_t* blob = assembler.Wait(k);
        if (!writer.WriteBlob(blob, blobSize)) {
            assembler.Quit();
            ShowMessage(run.sinks, writer.Error());
            run.runFailed = true;
            return false;
        }
        assembler.Written(k);
        progress.SetPos(k + 1);
    }
    return !run.stopRequested;
}

}  // namespace

bool PrepareImages(const ImageSetState& set, const RunControl& run, DirectViews& views,
                   const std::vector<std::string>& paths, unsigned threads)
{
    const std::int32_t count = set.imageCount;
    // Red: images decoded; green: resampled; blue: encoded. Each bar stands
    // at 0, where every run leaves it, and counts on from there.
    for (int bar = 0; bar < 3; ++bar)
        ProgressBar(run.sinks, bar).SetRange(0, count);
    ImageScheduler scheduler(set, run, views, paths, threads);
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

    if (!PrepareImages(set, run, views, paths, threads))
        return false;

    Stage(run.sinks, RunStep::Saving);
    const auto columns = static_cast<std::uint16_t>(set.geometry.columns);
    const auto rows = static_cast<std::uint16_t>(set.geometry.rows);
    if (!writer.WriteHeader(static_cast<std::uint16_t>(views.StoredViews()), columns, rows)) {
        ShowMessage(run.sinks, writer.Error());
        run.runFailed = true;
        return false;
    }
    if (!WriteViews(run, views, writer))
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
