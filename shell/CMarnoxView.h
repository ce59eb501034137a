#pragma once
#include <functional>
#include <memory>
#include <string>

#include <QTimer>
#include <QWidget>

#include "creation/CreationRun.h"

class CCreatePreviewDlg;
class CDialogSK;
class CHologramPreviewStaticCtrl;
class CMainFrame;
class PreviewLoaderHost;
class ShellMessages;

// The view: the preview control at 4:3, full height, centred on black; the
// splash during start-up; the Create Preview dialog, created hidden; the
// open-preview and holopixel commands.
class CMarnoxView : public QWidget, public PreviewReadySink {
public:
    CMarnoxView(CMainFrame& frame, ShellMessages& messages, std::string settingsPath, QWidget* parent = nullptr);
    ~CMarnoxView() override;

    // The initial update: close blocked, the command-line preview taken, the
    // Create Preview dialog created hidden, the holopixel check marks.
    void OnInitialUpdate(const std::string& commandLine);

    // Commands routed from the frame; false for those the view does not handle.
    bool OnCommand(int command);
    void OnOpenPreview();
    void OnHolopixelSize(float size);
    void UpdateHolopixelChecks();

    // WM_PREVIEW_READY from a creation run (any thread; returns when handled).
    void PreviewReady() override;

    // Exit: stops a creation run and waits for it, handling events.
    void PrepareExit();

    // The open-file dialog; tests replace it. Empty text when cancelled.
    std::function<std::string()> pickPreviewFile;
    // Runs once start-up has finished (the splash has gone).
    std::function<void()> afterStart;

    bool StartSequenceDone() const { return startDone_; }
    bool StartupFinished() const { return startupFinished_; }
    CDialogSK* SplashWindow() const { return splashWindow_.get(); }
    CCreatePreviewDlg* CreatePreviewDialog() const { return createPreviewDialog_; }
    CHologramPreviewStaticCtrl* PreviewControl() const { return previewControl_; }
    PreviewLoaderHost* LoaderHost() const { return loaderHost_.get(); }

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

    void LayoutPreviewControl();
    void RunStartSequence();
    void SplashCloser();
    void StartPreviewLoad(const std::string& path);

    CMainFrame& frame_;
    ShellMessages& messages_;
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
};
