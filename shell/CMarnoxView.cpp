#include "shell/CMarnoxView.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QResizeEvent>

#include "shell/CCreatePreviewDlg.h"
#include "shell/CDialogSK.h"
#include "shell/CMainFrame.h"
#include "shell/Messages.h"
#include "shell/ShellIds.h"
#include "shell/ShellRules.h"
#include "shell/UiThread.h"
#include "viewer/HologramPreviewStaticCtrl.h"
#include "viewer/PreviewLoader.h"

class CMarnoxView::FrameCloseBlock final : public CloseBlockSink {
public:
    explicit FrameCloseBlock(CMainFrame& frame) : frame_(frame) {}
    void SetCloseBlocked(bool blocked) override { frame_.closeBlocked = blocked ? 1 : 0; }

private:
    CMainFrame& frame_;
};

namespace {
// The start sequence waits until the window manager has stopped resizing the
// freshly shown, maximised window for this long.
constexpr int kStartSettleMs = 200;
}  // namespace

CMarnoxView::CMarnoxView(CMainFrame& frame, ShellMessages& messages, std::string settingsPath, QWidget* parent)
    : QWidget(parent),
      frame_(frame),
      messages_(messages),
      settingsPath_(std::move(settingsPath)),
      closeBlock_(std::make_unique<FrameCloseBlock>(frame))
{
    setObjectName("101");
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    previewControl_ = new CHologramPreviewStaticCtrl(messages_, this);
    previewControl_->setObjectName(QString::number(kCtlPreview));
    loaderHost_ = std::make_unique<PreviewLoaderHost>(*previewControl_, messages_);

    pickPreviewFile = [] {
        return QFileDialog::getOpenFileName(nullptr, QString(), QString(), kPreviewFilter).toStdString();
    };

    startTimer_.setSingleShot(true);
    startTimer_.setInterval(kStartSettleMs);
    connect(&startTimer_, &QTimer::timeout, this, [this] { RunStartSequence(); });
}

CMarnoxView::~CMarnoxView()
{
    // The dialog's window goes first (it writes the settings), then the
    // loader (it joins its thread) before the control it loads into.
    delete createPreviewDialog_;
    createPreviewDialog_ = nullptr;
    loaderHost_.reset();
    splashWindow_.reset();
}

void CMarnoxView::OnInitialUpdate(const std::string& commandLine)
{
    frame_.closeBlocked = 1;
    currentPreviewPath = ParseCommandLinePreview(commandLine);
    createPreviewDialog_ = new CCreatePreviewDlg(settingsPath_, messages_, this);
    createPreviewDialog_->setWindowFlag(Qt::Dialog);
    createPreviewDialog_->CreateHidden(this, closeBlock_.get());
    UpdateHolopixelChecks();
}

bool CMarnoxView::OnCommand(int command)
{
    switch (command) {
    case kCmdOpenPreview:
        OnOpenPreview();
        return true;
    case kCmdNewPreview:
        return true;  // answered with no action
    case kCmdHolopixel05:
        OnHolopixelSize(0.5f);
        return true;
    case kCmdHolopixel08:
        OnHolopixelSize(0.8f);
        return true;
    case kCmdHolopixel16:
        OnHolopixelSize(1.6f);
        return true;
    default:
        return false;
    }
}

void CMarnoxView::OnOpenPreview()
{
    const std::string path = pickPreviewFile();
    if (!path.empty())
        StartPreviewLoad(path);
}

void CMarnoxView::StartPreviewLoad(const std::string& path)
{
    currentPreviewPath = path;
    loaderHost_->Loader().StartPreviewLoad(path);
}

void CMarnoxView::OnHolopixelSize(float size)
{
    holopixelChoice = size;
    previewControl_->SetHolopixelSize(size);
    UpdateHolopixelChecks();
}

void CMarnoxView::UpdateHolopixelChecks()
{
    QAction* items[] = {frame_.MenuAction(kCmdHolopixel05), frame_.MenuAction(kCmdHolopixel08),
                        frame_.MenuAction(kCmdHolopixel16)};
    for (QAction* item : items)
        if (item)
            item->setChecked(false);
    QAction* marked = holopixelChoice == 0.5f ? items[0] : holopixelChoice == 0.8f ? items[1] : items[2];
    if (marked)
        marked->setChecked(true);
}

void CMarnoxView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (sizeEvents < 6)
        ++sizeEvents;
    LayoutPreviewControl();
    // The start sequence runs once, when the shown window has its final
    // (maximised) size: after the resizes of showing it have settled.
    if (!startDone_ && isVisible())
        startTimer_.start();
}

void CMarnoxView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!startDone_)
        startTimer_.start();
}

void CMarnoxView::LayoutPreviewControl()
{
    const auto place = PlacePreviewControl(width(), height());
    previewControl_->setGeometry(place.x, 0, place.width, height());
    previewControl_->update();
    previewControl_->SetSize(place.width, height());
}

void CMarnoxView::RunStartSequence()
{
    if (startDone_)
        return;
    startDone_ = true;
    LayoutPreviewControl();
    startWidth = previewControl_->controlWidth;
    startHeight = height();

    splashWindow_ = std::make_unique<CDialogSK>();
    PrepareSplash(*splashWindow_);
    splashWindow_->show();
    splashWindow_->raise();
    // Get the splash on screen before the UI thread is busy with the device
    // and the sample.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    previewControl_->Initialise(startWidth, startHeight);
    if (!currentPreviewPath.empty()) {
        StartPreviewLoad(currentPreviewPath);
    } else {
        loaderHost_->Loader().LoadSamplePreview();
        previewControl_->update();
    }
    // The splash goes when the UI thread handles events again.
    QTimer::singleShot(0, this, [this] { SplashCloser(); });
}

void CMarnoxView::SplashCloser()
{
    if (splashWindow_) {
        splashWindow_->hide();
        splashWindow_.reset();
    }
    frame_.closeBlocked = 0;
    startupFinished_ = true;
    if (afterStart)
        afterStart();
}

void CMarnoxView::PreviewReady()
{
    RunOnUiThread(this, [this] {
        if (createPreviewDialog_)
            createPreviewDialog_->hide();
        if (!exiting_ && createPreviewDialog_)
            StartPreviewLoad(createPreviewDialog_->PreviewPath());
    });
}

void CMarnoxView::PrepareExit()
{
    exiting_ = true;
    startTimer_.stop();
    if (createPreviewDialog_)
        createPreviewDialog_->StopRunAndWait();
}
