#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/UiCallQueue.h"

class MessageSink;
class PreviewRenderer;

inline constexpr const char* kFailedToOpenPreviewFile = "Failed to open preview file.";
inline constexpr const char* kCreateTextureListThreadException = "CreateTextureListThread exception.";

// Loads previews into a renderer: preview files on a loading thread, one at a
// time, and the built-in sample on the UI thread. Whoever plays the view owns
// one, next to the preview control, and destroys it before the control.
//
// The loading thread reads and checks the file; every device call (texture
// list, quads) and every message box is handed to the UI thread through the
// queue, so the two threads never use the device together. The UI side must
// call RunPendingUiCalls when woken (the Qt host does so through a queued
// call).
class PreviewLoader {
public:
    // `wakeUi` is called on the loading thread when work waits for the UI
    // thread; `invalidate` runs on the UI thread and asks for a repaint.
    PreviewLoader(PreviewRenderer& renderer, MessageSink& messages, std::function<void()> wakeUi,
                  std::function<void()> invalidate);
    // Stops waiting for the UI thread and joins every loading thread.
    ~PreviewLoader();
    PreviewLoader(const PreviewLoader&) = delete;
    PreviewLoader& operator=(const PreviewLoader&) = delete;

    // UI thread: stores the path and starts CreateTextureListThread. A
    // request made while a load runs waits and is loaded when that load
    // ends; a newer one takes the place of one that waits.
    void StartPreviewLoad(const std::string& path);
    // UI thread: loads resource 316. False when it is missing or cannot be
    // loaded; then nothing changes.
    bool LoadSamplePreview();

    // UI thread: runs the work the loading thread waits for.
    void RunPendingUiCalls() { ui_.RunPending(); }

    // The file named by currentPreviewPath into the renderer, unless a load
    // runs already (the test and the setting of loadingPreview are one
    // atomic step). The loading thread's body.
    void LoadPreviewFile();

    std::string CurrentPreviewPath() const;
    // Called on the UI thread once a preview is on show: the file's path,
    // or empty text for the built-in sample. Set before the first load.
    std::function<void(const std::string& path)> previewShown;
    // Whether a request waits for the running load.
    bool LoadWaiting() const { return waitingPath_.has_value(); }
    // Set while a file load runs.
    std::atomic<bool> loadingPreview{false};

    // Bytes of memory the machine can give; a preview whose textures would
    // not fit is refused before anything changes. Tests replace it; set it
    // before the first load.
    std::function<std::uint64_t()> availableMemory;

private:
    // Sets loadingPreview unless a load runs (one atomic test and set), then
    // tells the renderer a load runs; false when one runs already.
    bool ClaimLoad();
    // LoadPreviewFile of `path` once the load is claimed; ends the claim.
    void LoadClaimedPreviewFile(const std::string& path);
    // Loading thread: a message box shown by the UI thread; returns when it
    // is dismissed (or at once when the UI thread is shutting down).
    void ReportFromWorker(const std::string& text, const std::string& detail = {});
    // Loading thread: runs `work` on the UI thread and waits; an exception
    // of the work is raised again here.
    template <typename Work>
    void OnUiThread(Work work);
    void JoinFinishedThreads();
    // UI thread: the request that waited for the last load, if any.
    void StartWaitingLoad();

    PreviewRenderer& renderer_;
    MessageSink& messages_;
    std::function<void()> invalidate_;
    UiCallQueue ui_;

    mutable std::mutex pathMutex_;
    std::string currentPreviewPath_;
    std::optional<std::string> waitingPath_;  // UI thread only

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Worker> workers_;

    friend void CreateTextureListThread(PreviewLoader* loader, const std::string& path);
};

// The thread procedure: the claimed load of `path` with a catch-all that
// reports "CreateTextureListThread exception.".
void CreateTextureListThread(PreviewLoader* loader, const std::string& path);
