#include "viewer/PreviewLoader.h"

#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Sinks.h"
#include "previewfile/LitViews.h"
#include "previewfile/PreviewFileReader.h"
#include "previewfile/PreviewLimits.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"
#include "viewer/gfx/Dds.h"

namespace {

// Raised when the UI thread is shutting down: the load stops quietly.
struct UiGone {};

}  // namespace

PreviewLoader::PreviewLoader(PreviewRenderer& renderer, MessageSink& messages, std::function<void()> wakeUi,
                             std::function<void()> invalidate)
    : availableMemory(AvailableMemoryBytes), renderer_(renderer), messages_(messages),
      invalidate_(std::move(invalidate)), ui_(std::move(wakeUi))
{
}

PreviewLoader::~PreviewLoader()
{
    ui_.Shutdown();
    for (Worker& worker : workers_)
        worker.thread.join();
}

std::string PreviewLoader::CurrentPreviewPath() const
{
    std::lock_guard lock(pathMutex_);
    return currentPreviewPath_;
}

void PreviewLoader::JoinFinishedThreads()
{
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void PreviewLoader::StartPreviewLoad(const std::string& path)
{
    JoinFinishedThreads();
    {
        std::lock_guard lock(pathMutex_);
        currentPreviewPath_ = path;
    }
    // The one-load-at-a-time test is made here, when the request is made.
    // A request made while a load runs waits, the newest in place of any
    // older one, and is started once that load has ended.
    if (!ClaimLoad()) {
        waitingPath_ = path;
        return;
    }
    try {
        workers_.reserve(workers_.size() + 1);  // the push below cannot throw once the thread runs
        Worker worker;
        worker.finished = std::make_shared<std::atomic<bool>>(false);
        worker.thread = std::thread([this, path, finished = worker.finished] {
            CreateTextureListThread(this, path);
            finished->store(true);
        });
        workers_.push_back(std::move(worker));
    } catch (...) {
        // No thread: give the claim back, or every later load would be dropped.
        renderer_.SetLoadRunning(false);
        loadingPreview = false;
        messages_.ShowMessage(kFailedToOpenPreviewFile);
    }
}

void CreateTextureListThread(PreviewLoader* loader, const std::string& path)
{
    try {
        loader->LoadClaimedPreviewFile(path);
    } catch (...) {
        try {
            loader->ReportFromWorker(kCreateTextureListThreadException);
        } catch (...) {
        }
    }
}

void PreviewLoader::ReportFromWorker(const std::string& text, const std::string& detail)
{
    ui_.Call([this, text, detail] {
        if (detail.empty())
            messages_.ShowMessage(text);
        else
            messages_.ShowMessageWithDetail(text, detail);
    });
}

template <typename Work>
void PreviewLoader::OnUiThread(Work work)
{
    std::exception_ptr failure;
    const bool ran = ui_.Call([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (!ran)
        throw UiGone{};
    if (failure)
        std::rethrow_exception(failure);
}

bool PreviewLoader::ClaimLoad()
{
    bool idle = false;
    if (!loadingPreview.compare_exchange_strong(idle, true))
        return false;
    renderer_.SetLoadRunning(true);
    return true;
}

void PreviewLoader::LoadPreviewFile()
{
    if (ClaimLoad())
        LoadClaimedPreviewFile(CurrentPreviewPath());
}

void PreviewLoader::LoadClaimedPreviewFile(const std::string& path)
{
    // `path` was taken when the load was claimed: a request made while this
    // load runs may store another one, which is not loaded and must not
    // rename this preview.
    bool shown = false;
    bool laidOut = false;  // slots of the list may be empty
    try {
        // A damaged file, or one that asks for more than the machine or the
        // device can give, is refused before anything changes.
        PreviewFileReader reader(path);
        PreviewReadStatus status = reader.Status();
        if (status)
            status = reader.CheckLimits(availableMemory ? availableMemory() : 0, kMaxViewerTextureSide);
        if (status) {
            const PreviewFileHeader header = reader.Header();
            const std::string name = PreviewNameFromPath(path);
            const std::uint32_t count = reader.ViewCount();
            std::size_t onShow = 0;
            OnUiThread([&] {
                renderer_.SetHologram(name, header.viewWidth, header.viewHeight);
                renderer_.ExpectViews(count);
                onShow = SelectViewIndex(count, renderer_.GetCamera().X());
            });
            laidOut = true;
            // The view on show first, alone, so that its frame comes at once;
            // then the others outwards from it, so that a camera moved during
            // the load soon finds its own. Handed over a few at a time after
            // that: each hand-over waits for the UI thread, and one a view
            // costs more than its upload.
            std::vector<std::uint32_t> order;
            order.reserve(count);
            order.push_back(static_cast<std::uint32_t>(onShow));
            for (std::size_t step = 1; order.size() < count; ++step) {
                if (onShow + step < count)
                    order.push_back(static_cast<std::uint32_t>(onShow + step));
                if (onShow >= step)
                    order.push_back(static_cast<std::uint32_t>(onShow - step));
            }
            constexpr std::size_t kViewsAtOnce = 16;
            std::vector<std::vector<std::uint8_t>> blobs(kViewsAtOnce);
            std::vector<std::uint32_t> pictures(count);
            std::vector<bool> made(count, false);
            for (std::size_t next = 0; next < order.size() && status;) {
                const std::size_t batch = next == 0 ? 1 : kViewsAtOnce;
                std::size_t read = 0;
                for (; read < batch && next + read < order.size(); ++read) {
                    const std::uint32_t k = order[next + read];
                    status = reader.ReadView(k, blobs[read]);
                    if (!status)
                        break;
                    // Counted here, off the UI thread, while the blob is at hand.
                    pictures[k] = PictureBlockCount(blobs[read].data(), blobs[read].size());
                }
                OnUiThread([&] {
                    const std::optional<std::size_t> before = renderer_.DrawnViewIndex();
                    for (std::size_t i = 0; i < read; ++i) {
                        const std::uint32_t k = order[next + i];
                        made[k] = renderer_.PlaceViewTexture(k, blobs[i].data(), blobs[i].size(),
                                                             header.textureWidth, header.textureHeight);
                    }
                    if (invalidate_ && renderer_.DrawnViewIndex() != before)
                        invalidate_();
                });
                next += read;
            }
            blobs = {};
            std::vector<std::uint32_t> pictureBlocks;
            for (std::uint32_t k = 0; k < count; ++k)
                if (made[k])
                    pictureBlocks.push_back(pictures[k]);
            if (status)
                OnUiThread([&] {
                    renderer_.EndPlacedViews();
                    laidOut = false;
                    renderer_.SetLitRange(LitRangeOf(pictureBlocks));
                });
        }
        if (status)
            shown = true;
        else
            ReportFromWorker(kFailedToOpenPreviewFile, path + "\n" + Describe(status, reader));
    } catch (const UiGone&) {
        // The program is closing; nothing is left to show.
    } catch (...) {
        try {
            ReportFromWorker(kFailedToOpenPreviewFile);
        } catch (...) {
        }
    }
    // A load that stopped half way keeps the views it made, in file order.
    if (laidOut)
        ui_.Post([this] { renderer_.EndPlacedViews(); });
    // busy first: once loadingPreview is clear a new load may claim both, and
    // its busy must not be cleared by this one.
    renderer_.SetLoadRunning(false);
    loadingPreview = false;
    // Invalidated after busy is cleared, so the paint it brings shows the
    // preview rather than a black frame.
    if (invalidate_)
        ui_.Post(invalidate_);
    if (shown && previewShown)
        ui_.Post([this, path] { previewShown(path); });
    ui_.Post([this] { StartWaitingLoad(); });
}

void PreviewLoader::StartWaitingLoad()
{
    if (!waitingPath_ || loadingPreview.load())
        return;
    const std::string path = std::move(*waitingPath_);
    waitingPath_.reset();
    StartPreviewLoad(path);
}

bool PreviewLoader::LoadSamplePreview()
{
    const std::optional<SceneResource> resource = renderer_.FindResource("RC_DATA", kSamplePreviewId);
    if (!resource) {
        messages_.ShowMessage("Sample preview resource 316 not found");
        return false;
    }
    if (resource->data == nullptr) {
        messages_.ShowMessage("Load Resource is NULL");
        return false;
    }
    PreviewFileReader reader(resource->data, resource->size);
    if (!reader.Status()) {
        messages_.ShowMessage(kFailedToOpenPreviewFile);
        return false;
    }
    const PreviewFileHeader& header = reader.Header();
    renderer_.SetHologram(std::string(), header.viewWidth, header.viewHeight);
    std::vector<std::uint8_t> blob;
    std::vector<std::uint32_t> pictureBlocks;
    for (std::uint32_t k = 0; k < reader.ViewCount(); ++k) {
        // Checked whole above: every view is there.
        if (reader.ReadView(k, blob) &&
            renderer_.AddViewTexture(blob.data(), blob.size(), header.textureWidth, header.textureHeight))
            pictureBlocks.push_back(PictureBlockCount(blob.data(), blob.size()));
    }
    renderer_.SetLitRange(LitRangeOf(pictureBlocks));
    if (invalidate_)
        invalidate_();
    if (previewShown)
        previewShown(std::string());
    return true;
}
