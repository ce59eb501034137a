#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "creation/CreationRun.h"
#include "export/ExportRequest.h"
#include "shell/Messages.h"

class CCreatePreviewDlg;
class CExportDlg;
class CDialogSK;
class CHologramPreviewStaticCtrl;
class CMainFrame;
class PreviewLoaderHost;
class QKeyEvent;

// The view: the preview control at 4:3, full height, centred on black; the
// splash during start-up; the Create Preview dialog, created hidden; the
// open-preview and holopixel commands.
class CMarnoxView : public QWidget, public PreviewReadySink {
public:
    CMarnoxView(CMainFrame& frame, ShellMessages& messages, std::string settingsPath, QWidget* parent = nullptr);
    ~CMarnoxView() override;

    // The initial update: close blocked, the command-line preview taken, the
    // Create Preview dialog created hidden, the holopixel check marks.
    void OnInitialUpdate(const std::string& previewPath);

    // Commands routed from the frame; false for those the view does not handle.
    bool OnCommand(int command);
    void OnOpenPreview();
    // File > Create Preview... (Ctrl+N): the hidden dialog shown as it is, so
    // that a run under way is seen, not restarted.
    void OnCreatePreview();
    // Files and folders dropped on the window: a preview file opens, a folder
    // becomes the Create Preview dialog's image folder.
    void OnDrop(const std::vector<std::string>& paths);
    // A recent file chosen from the File menu; one that is gone is taken off.
    void OnRecentFile(const std::string& path);
    // File > Export > ...: each asks its options, then where to save, then
    // exports (on a worker, or for the room on this thread) with progress.
    void OnExportView();
    void OnExportSweep();
    void OnExportSweepVideo();
    void OnExportRoom(bool video);
    void OnExportPage();
    void OnExportSheet();
    // The viewer's keys (steps, zoom, sweep); false for other keys.
    bool OnKey(QKeyEvent* event);
    void OnHolopixelSize(float size);
    // View > Reset View and 0: the camera back to the centre.
    void OnResetView();
    // View > Wheel Up Zooms In: turns the wheel round and remembers it.
    void OnWheelUpZoomsIn();
    // View > Depth Budget: the shown preview's depth map over the hologram
    // (measured on a worker), or off again.
    void OnDepthBudget();
    // File > Properties... (Ctrl+I): what the preview on show holds.
    void OnProperties();
    // Page Down / Page Up: the next or previous preview of the folder.
    void OnNeighbourPreview(int step);
    // The text of the Properties window for the preview on show.
    std::string PropertiesText() const;
    // The text of the view pane of the status bar.
    QString ViewStatus() const;
    void UpdateHolopixelChecks();

    // WM_PREVIEW_READY from a creation run (any thread; returns when handled).
    void PreviewReady() override;

    // Exit: stops a creation run and waits for it, handling events.
    void PrepareExit();

    // The open-file dialog; tests replace it. Empty text when cancelled.
    std::function<std::string()> pickPreviewFile;
    // The save dialog of the exports; tests replace it. Empty when cancelled.
    std::function<std::string(const std::string& suggestedPath, const char* filter)> pickExportPath;
    // Runs an export's options dialog; true when OK was taken. Tests replace
    // it (the dialog is modal otherwise).
    std::function<bool(CExportDlg& dialog)> runExportDialog;
    // Runs once start-up has finished (the splash has gone).
    std::function<void()> afterStart;

    bool StartSequenceDone() const { return startDone_; }
    bool StartupFinished() const { return startupFinished_; }
    CDialogSK* SplashWindow() const { return splashWindow_.get(); }
    CCreatePreviewDlg* CreatePreviewDialog() const { return createPreviewDialog_; }
    CHologramPreviewStaticCtrl* PreviewControl() const { return previewControl_; }
    PreviewLoaderHost* LoaderHost() const { return loaderHost_.get(); }

    // The preview on show: its file, or empty text for the sample.
    const std::string& ShownPreviewPath() const { return shownPreviewPath_; }
    bool SplashShown() const { return splashEverShown_; }

    int sizeEvents = 0;
    float holopixelChoice = 0.8f;
    std::string currentPreviewPath;
    int startWidth = 0;
    int startHeight = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class FrameCloseBlock;

    // A settings file that could not be written is told on the status bar:
    // what the user chose still holds for this session.
    void TellIfSettingsNotSaved(bool saved);
    void LayoutPreviewControl();
    void RunStartSequence();
    void SplashCloser();
    void StartPreviewLoad(const std::string& path);
    void PreviewShown(const std::string& path);
    void UpdateViewPane();
    void ShowSplash();
    void HideSplashWhenSeen();
    // Runs an export on a worker thread, handling events until it is done;
    // a stoppable one shows progress and a Stop button.
    ExportStatus RunOnWorker(const ExportRequest& request, std::string& problem, bool stoppable = false);
    // `work` on the worker thread under a progress box saying `label`,
    // handling events until it is done; false when no thread could start.
    bool RunWorkOnWorker(const QString& label, bool stoppable, const std::function<void(ExportProgress&)>& work);
    // An export of the shown preview (its file, or the built-in sample when
    // none is shown) into `out`; the save dialog has asked before a file is
    // replaced.
    ExportRequest ShownPreviewRequest(ExportKind kind, const std::string& out) const;
    bool CanExport();
    bool AskExportOptions(CExportDlg& dialog);
    void TellExportOutcome(const ExportStatus& status, const std::string& out, const std::string& problem,
                           const QString& saved);
    // The save dialog, then `request` (its output set to the file chosen)
    // on a worker, then what came of it.
    void SaveShownPreviewExport(const std::string& suffix, const char* filter, ExportRequest request,
                                bool stoppable, const QString& saved);

    CMainFrame& frame_;
    ShellMessages& messages_;
    ViewerMessages viewerMessages_;
    std::string settingsPath_;
    std::unique_ptr<FrameCloseBlock> closeBlock_;
    CCreatePreviewDlg* createPreviewDialog_ = nullptr;
    std::unique_ptr<CDialogSK> splashWindow_;
    CHologramPreviewStaticCtrl* previewControl_ = nullptr;
    std::unique_ptr<PreviewLoaderHost> loaderHost_;
    QTimer startTimer_;
    bool startDone_ = false;
    bool startupFinished_ = false;
    bool exiting_ = false;
    bool splashEverShown_ = false;
    std::int64_t splashShownAtMs_ = 0;
    std::string shownPreviewPath_;
    std::thread exportThread_;
};
