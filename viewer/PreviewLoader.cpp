#include "viewer/PreviewLoader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "platform/Sinks.h"
#include "platform/SafeFile.h"
#include "previewfile/PreviewFile.h"
#include "previewfile/PreviewLimits.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"
#include "viewer/gfx/Dds.h"

namespace {

// Raised when the UI thread is shutting down: the load stops quietly.
struct UiGone {};

// A reason as a sentence of its own for a message's detail.
std::string CapitalisedSentence(std::string text)
{
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

// Why a file that could not be opened as a regular file is refused; `error`
// is the errno of the open.
std::string OpenProblem(const std::string& path, int error)
{
    struct stat st {};
    if (error == ENOENT)
        return "The file was not found.";
    if (error == EINVAL)
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "This is a folder, not a preview file."
                                                                      : "This is not a regular file.";
    return "The file cannot be opened: " + std::string(std::strerror(error)) + ".";
}

// Why a checked file cannot be shown: not a preview file at all, damaged or
// cut short, or more than the machine or the device can hold.
std::string CheckProblem(const PreviewFileCheck& check, std::uint64_t available)
{
    if (!check.headerRead)
        return "This is not a preview file: " + check.problem + ".";
    if (!check.ok)
        return "This is not a preview file, or it was cut short: " + check.problem + ".";
    const std::string problem = PreviewOpenProblem(check.header, available, gfx::kMaxDdsSide);
    return problem.empty() ? problem : CapitalisedSentence(problem);
}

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
        // The file is opened once, without blocking, and checked and read
        // through that one descriptor: what the name points to may change
        // meanwhile (a named pipe put in its place must not make us wait).
        const FileDescriptor file(OpenRegularFileForReading(path));
        const int openError = errno;
        PreviewFileCheck check;
        if (file.Get() >= 0)
            check = CheckPreviewDescriptor(file.Get());
        // A damaged file, or one that asks for more than the machine or the
        // device can give, is refused before anything changes.
        const std::string problem = file.Get() < 0 ? OpenProblem(path, openError)
                                                   : CheckProblem(check, availableMemory ? availableMemory() : 0);
        if (!problem.empty()) {
            ReportFromWorker(kFailedToOpenPreviewFile, path + "\n" + problem);
        } else {
            const PreviewFileHeader header = check.header;
            const std::string name = PreviewNameFromPath(path);
            OnUiThread([&] { renderer_.SetHologram(name, header.viewWidth, header.viewHeight); });
            std::vector<std::uint8_t> blob;
            bool whole = true;
            for (std::uint32_t k = 0; k < header.viewCount; ++k) {
                blob.assign(header.blobSize, 0);
                const std::uint64_t offset = kPreviewFileHeaderSize + std::uint64_t{k} * header.blobSize;
                // The file was checked, but it may have changed since.
                if (!ReadPreviewBytesAt(file.Get(), offset, blob.data(), blob.size())) {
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
