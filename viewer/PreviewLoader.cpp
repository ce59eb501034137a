#include "viewer/PreviewLoader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "platform/Sinks.h"
#include "previewfile/PreviewFile.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"
#include "viewer/gfx/Dds.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Raised when the UI thread is shutting down: the load stops quietly.
struct UiGone {};

std::string Capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Why a checked file cannot be shown, for the message's detail: the path,
// then the reason. Empty when it can be shown.
std::string LoadProblem(const std::string& path, const PreviewFileCheck& check)
{
    std::string reason;
    if (!check.ok) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            reason = errno == ENOENT ? "The file was not found." : "The file cannot be opened: " + std::string(std::strerror(errno)) + ".";
        else if (S_ISDIR(st.st_mode))
            reason = "This is a folder, not a preview file.";
        else if (!check.headerRead)
            reason = "This is not a preview file: " + check.problem + ".";
        else
            reason = "This is not a preview file, or it was cut short: " + check.problem + ".";
    } else if (check.header.textureWidth > gfx::kMaxDdsSide || check.header.textureHeight > gfx::kMaxDdsSide) {
        reason = "Its textures are too large (" + std::to_string(check.header.textureWidth) + " x " +
                 std::to_string(check.header.textureHeight) + " pixels; at most " +
                 std::to_string(gfx::kMaxDdsSide) + " a side).";
    }
    return reason.empty() ? reason : path + "\n" + Capitalised(reason);
}

}  // namespace

PreviewLoader::PreviewLoader(PreviewRenderer& renderer, MessageSink& messages, std::function<void()> wakeUi,
                             std::function<void()> invalidate)
    : renderer_(renderer), messages_(messages), invalidate_(std::move(invalidate)), ui_(std::move(wakeUi))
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
    // The one-load-at-a-time test is made here, when the request is made:
    // a request made while a load runs is dropped however late a new thread
    // would start.
    if (!ClaimLoad())
        return;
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
        renderer_.busy = false;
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
    renderer_.busy = true;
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
    try {
        // A damaged file, or one of textures larger than any the device
        // makes, is refused before anything changes.
        const PreviewFileCheck check = CheckPreviewFile(path);
        File file(check.ok ? std::fopen(path.c_str(), "rb") : nullptr);
        PreviewFileHeader header;
        std::uint8_t head[kPreviewFileHeaderSize];
        const std::string problem = LoadProblem(path, check);
        if (!problem.empty()) {
            ReportFromWorker(kFailedToOpenPreviewFile, problem);
        } else if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head ||
                   !ReadPreviewFileHeader(head, sizeof head, header) || header.viewCount != check.header.viewCount ||
                   header.blobSize != check.header.blobSize || header.textureWidth != check.header.textureWidth ||
                   header.textureHeight != check.header.textureHeight) {
            ReportFromWorker(kFailedToOpenPreviewFile, path + "\nThe file changed while it was read.");
        } else {
            const std::string name = PreviewNameFromPath(path);
            OnUiThread([&] { renderer_.SetHologram(name, header.viewWidth, header.viewHeight); });
            std::vector<std::uint8_t> blob;
            bool whole = true;
            for (std::uint32_t k = 0; k < header.viewCount; ++k) {
                blob.assign(header.blobSize, 0);
                // The file was checked, but it may have changed since.
                if (std::fread(blob.data(), 1, blob.size(), file.get()) != blob.size()) {
                    ReportFromWorker(kFailedToOpenPreviewFile, path + "\nThe file was cut short while it was read.");
                    whole = false;
                    break;
                }
                OnUiThread([&] {
                    renderer_.AddViewTexture(blob.data(), blob.size(), header.textureWidth, header.textureHeight);
                });
            }
            blob = {};
            shown = whole;
        }
    } catch (const UiGone&) {
        // The program is closing; nothing is left to show.
    } catch (...) {
        try {
            ReportFromWorker(kFailedToOpenPreviewFile);
        } catch (...) {
        }
    }
    // busy first: once loadingPreview is clear a new load may claim both, and
    // its busy must not be cleared by this one.
    renderer_.busy = false;
    loadingPreview = false;
    // Invalidated after busy is cleared, so the paint it brings shows the
    // preview rather than a black frame.
    if (invalidate_)
        ui_.Post(invalidate_);
    if (shown && previewShown)
        ui_.Post([this, path] { previewShown(path); });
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
    const PreviewFileCheck check = CheckPreviewBytes(resource->data, resource->size);
    if (!check.ok) {
        messages_.ShowMessage(kFailedToOpenPreviewFile);
        return false;
    }
    const PreviewFileHeader& header = check.header;
    renderer_.SetHologram(std::string(), header.viewWidth, header.viewHeight);
    std::vector<std::uint8_t> blob;
    for (std::uint32_t k = 0; k < header.viewCount; ++k) {
        const std::uint8_t* at = resource->data + kPreviewFileHeaderSize + std::size_t{k} * header.blobSize;
        blob.assign(at, at + header.blobSize);
        renderer_.AddViewTexture(blob.data(), blob.size(), header.textureWidth, header.textureHeight);
    }
    if (invalidate_)
        invalidate_();
    if (previewShown)
        previewShown(std::string());
    return true;
}
