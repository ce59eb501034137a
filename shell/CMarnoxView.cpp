/*
 * Turns commands, keys, drops and recent-file choices into preview loads, exports and dialogs, and
 * runs the start of the main window's view. OnInitialUpdate has to come before the window is
 * shown; the first show and resizes then arm a timer that runs RunStartSequence, and SplashCloser
 * ends the start and lifts the close block. A chosen file goes through StartPreviewLoad to the
 * loader, which reports back to PreviewShown, so currentPreviewPath can run ahead of
 * shownPreviewPath_, the file on screen. Most exports ask for options, then a path, and run on
 * exportThread_ while the UI thread keeps handling events; the room export draws on the UI thread
 * itself. Once PrepareExit has set exiting_, drops, steps through the folder and the Create
 * Preview dialog are refused.
 */
#include "shell/CMarnoxView.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QResizeEvent>
#include <QStatusBar>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/IniFile.h"
#include "platform/VideoFrames.h"
#include "export/ExportDepth.h"
#include "export/ExportRequest.h"
#include "export/PreviewDepth.h"
#include "previewfile/PreviewFacts.h"
#include "previewfile/PreviewFileReader.h"
#include "previewfile/ViewNumbers.h"
#include "viewer/ViewerKeys.h"
#include "resources/Resources.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"

#include "shell/CCreatePreviewDlg.h"
#include "shell/CDialogSK.h"
#include "shell/CMainFrame.h"
#include "shell/Messages.h"
#include "shell/ShellIds.h"
#include "shell/CommandLine.h"
#include "shell/Layout.h"
#include "shell/RunControls.h"
#include "shell/SettingsKeys.h"
#include "shell/UiThread.h"
#include "viewer/HologramPreviewStaticCtrl.h"
#include "viewer/PreviewLoader.h"
#include "viewer/RoomGl.h"
#include "shell/CExportDlg.h"

// Lets a creation run set the frame's close flag through an interface, without knowing the frame.
// The flag is atomic, so the store may come from the run's own thread. A bare reference is held,
// so the frame has to outlive this object.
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
// The splash stays at least this long, so that it is seen, not flashed.
constexpr int kMinSplashMs = 1000;

constexpr const char* kNotPreviewOrFolder =
    "Only preview files (.trv), folders of images and videos can be opened here.";
constexpr const char* kRecentFileGone = "The preview file no longer exists.";
constexpr const char* kRecentFileNotAFile = "The recent file is no longer a preview file.";
constexpr int kStatusMessageMs = 5000;
constexpr const char* kNothingToExport = "There is no preview to export.";
constexpr const char* kNothingToMeasure = "There is no preview to measure.";
constexpr const char* kDepthFailed = "The depth of the preview cannot be measured.";
constexpr const char* kDepthUnmeasured = "The preview has too little detail to measure its depth.";
constexpr const char* kExportFailed = "Failed to export the preview.";
const QString kExportStopText = QStringLiteral("Stop");
const QString kExportStoppedText = QStringLiteral("Export stopped; nothing was written.");

// Looks at the name alone: "Cube.TRV" passes, and so does any other content under that ending.
// Finding out whether the file can really be read is left to the load.
bool HasPreviewExtension(const std::string& path)
{
    return QString::fromStdString(path).endsWith(".trv", Qt::CaseInsensitive);
}

std::int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }
}  // namespace

// Builds the control and its loader and installs the default file pickers. The 3D side is not
// started here: that waits for RunStartSequence, when the window has its final size.
CMarnoxView::CMarnoxView(CMainFrame& frame, ShellMessages& messages, std::string settingsPath, QWidget* parent)
    : QWidget(parent),
      frame_(frame),
      messages_(messages),
      viewerMessages_(messages),
      settingsPath_(std::move(settingsPath)),
      closeBlock_(std::make_unique<FrameCloseBlock>(frame))
{
    setObjectName("101");
    // Qt leaves a plain child widget's background unpainted unless this is set. With the black
    // palette below, whatever the placement of the control leaves free shows as black.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    // A child of this widget, so Qt deletes it in the QWidget destructor. That comes after our own
    // destructor has dropped the loader, which was given a reference to it.
    previewControl_ = new CHologramPreviewStaticCtrl(viewerMessages_, this);
    previewControl_->setObjectName(QString::number(kCtlPreview));
    loaderHost_ = std::make_unique<PreviewLoaderHost>(*previewControl_, viewerMessages_);

    // Both pickers are function members, so another way of choosing a file can be put in their
    // place. A cancelled dialog gives an empty string, which the callers take as "do nothing".
    pickPreviewFile = [] {
        return QFileDialog::getOpenFileName(nullptr, QString(), QString(), kPreviewFilter).toStdString();
    };
    pickExportPath = [this](const std::string& suggested, const char* filter) {
        return QFileDialog::getSaveFileName(window(), QString(), QString::fromStdString(suggested), filter)
            .toStdString();
    };
    loaderHost_->Loader().previewShown = [this](const std::string& path) { PreviewShown(path); };
    // The camera's position decides which view is on show, so the pane is brought up to date after
    // a drawn frame instead of by the handlers that move the camera.
    previewControl_->frameDrawn = [this] { UpdateViewPane(); };

    // Starting a running timer begins its interval anew. Each resize during the start thus pushes
    // the timeout back, and it fires once no resize has come for kStartSettleMs.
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
    // Destroying a std::thread that is still joinable ends the program, so a worker left over is
    // waited for here.
    if (exportThread_.joinable())
        exportThread_.join();
    loaderHost_.reset();
    splashWindow_.reset();
}

// Reads the settings into the view, the control and the frame and makes the hidden Create Preview
// dialog. The preview is only noted here; RunStartSequence loads it, since the control cannot draw
// yet.
void CMarnoxView::OnInitialUpdate(const std::string& previewPath)
{
    // Stays set through the whole start, until SplashCloser clears it.
    frame_.closeBlocked = 1;
    currentPreviewPath = previewPath;
    // Just remembered for now: the renderer gets the size in RunStartSequence, after the control
    // has been initialised.
    holopixelChoice = ReadHolopixelSize(settingsPath_);
    previewControl_->wheelUpZoomsIn = ReadWheelUpZoomsIn(settingsPath_);
    frame_.SetWheelUpZoomsIn(previewControl_->wheelUpZoomsIn);
    frame_.SetRecentFiles(ReadRecentFiles(settingsPath_));
    frame_.routeKey = [this](QKeyEvent* event) { return OnKey(event); };
    frame_.routeDrop = [this](const std::vector<std::string>& paths) { OnDrop(paths); };
    frame_.routeRecentFile = [this](const std::string& path) { OnRecentFile(path); };
    // Made once and kept hidden, then shown again whenever it is wanted. The handlers test the
    // pointer because it is null before this call and again during destruction.
    createPreviewDialog_ = new CCreatePreviewDlg(settingsPath_, messages_, this);
    createPreviewDialog_->setWindowFlag(Qt::Dialog);
    createPreviewDialog_->CreateHidden(this, closeBlock_.get());
    // Needs both the frame's menu and the holopixelChoice read above.
    UpdateHolopixelChecks();
}

// The result says whether the command belongs to the view, not whether it succeeded: a cancelled
// dialog or a failed export still returns true. False tells the caller that nobody here took the
// command.
bool CMarnoxView::OnCommand(int command)
{
    switch (command) {
    case kCmdOpenPreview:
        OnOpenPreview();
        return true;
    case kCmdNewPreview:
        OnCreatePreview();
        return true;
    case kCmdExportView:
        OnExportView();
        return true;
    case kCmdExportSweep:
        OnExportSweep();
        return true;
    case kCmdExportSweepVideo:
        OnExportSweepVideo();
        return true;
    case kCmdExportRoomPng:
        OnExportRoom(false);
        return true;
    case kCmdExportRoomVideo:
        OnExportRoom(true);
        return true;
    case kCmdExportPage:
        OnExportPage();
        return true;
    case kCmdExportSheet:
        OnExportSheet();
        return true;
    case kCmdHolopixel05:
        // The sizes given here are compared for exact equality in UpdateHolopixelChecks. A literal
        // changed in one place and not in the other would mark the wrong menu item.
        OnHolopixelSize(0.5f);
        return true;
    case kCmdHolopixel08:
        OnHolopixelSize(0.8f);
        return true;
    case kCmdHolopixel16:
        OnHolopixelSize(1.6f);
        return true;
    case kCmdResetView:
        OnResetView();
        return true;
    case kCmdWheelUpZoomsIn:
        OnWheelUpZoomsIn();
        return true;
    case kCmdDepthBudget:
        OnDepthBudget();
        return true;
    case kCmdProperties:
        OnProperties();
        return true;
    case kCmdNextPreview:
        OnNeighbourPreview(1);
        return true;
    case kCmdPreviousPreview:
        OnNeighbourPreview(-1);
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

void CMarnoxView::OnCreatePreview()
{
    if (!createPreviewDialog_ || exiting_)
        return;
    createPreviewDialog_->show();
    createPreviewDialog_->raise();
    createPreviewDialog_->activateWindow();
}

// Sorts the dropped item by its kind first and its name second: a folder or a video becomes the
// Create Preview dialog's image source, a .trv file is loaded, and anything else is refused with a
// message.
void CMarnoxView::OnDrop(const std::vector<std::string>& paths)
{
    if (paths.empty() || exiting_)
        return;
    // The first item decides; a drop is one gesture, not a batch.
    const std::string& path = paths.front();
    const PathKind kind = KindOfPath(path);
    if (kind == PathKind::Folder) {
        // The dialog is brought up before the folder is handed over, so a refusal is told with the
        // dialog already in view. A false result from ChooseImageFolder is reported as a creation
        // in progress.
        OnCreatePreview();
        if (createPreviewDialog_ && !createPreviewDialog_->ChooseImageFolder(path))
            messages_.ShowWarning(kCreationInProgress);
        return;
    }
    // Testing the kind before the name keeps a named pipe called "x.trv" from being loaded; it
    // falls through to the message at the end.
    if (kind == PathKind::RegularFile && HasPreviewExtension(path)) {
        StartPreviewLoad(path);
        return;
    }
    // A video's frames are an image set as a folder's images are.
    if (kind == PathKind::RegularFile && LooksLikeVideo(path)) {
        OnCreatePreview();
        if (createPreviewDialog_ && !createPreviewDialog_->ChooseImageFolder(path))
            messages_.ShowWarning(kCreationInProgress);
        return;
    }
    viewerMessages_.ShowMessageWithDetail(kNotPreviewOrFolder, path);
}

// Loads the file if it is still a regular one. Otherwise the entry is removed from the saved list
// and from the menu before the message is shown, so both are already right while the box is open.
void CMarnoxView::OnRecentFile(const std::string& path)
{
    if (KindOfPath(path) == PathKind::RegularFile) {
        StartPreviewLoad(path);
        return;
    }
    const PathKind kind = KindOfPath(path);
    std::vector<std::string> list = ReadRecentFiles(settingsPath_);
    // std::remove moves the entries to keep to the front and erase cuts off the rest, so
    // duplicates of the path go too: "a, b, a" without "a" leaves "b".
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    TellIfSettingsNotSaved(WriteRecentFiles(settingsPath_, list));
    frame_.SetRecentFiles(list);
    // Something else under its name (a pipe, a device, a folder) is said as it is.
    if (kind == PathKind::Missing)
        viewerMessages_.ShowMessageWithDetail(kRecentFileGone, path + "\nIt was taken off the list of recent files.");
    else
        viewerMessages_.ShowMessageWithDetail(kRecentFileNotAFile,
                                              path + "\n" +
                                                  (kind == PathKind::Folder ? "It is a folder now"
                                                                            : "It is a named pipe, a device or a "
                                                                              "socket now, not a regular file") +
                                                  "; it was taken off the list of recent files.");
}

// Runs when the loader has put a preview on show, and is the place where shownPreviewPath_
// changes. An empty path stands for the built-in sample: it gets a title but no entry among the
// recent files.
void CMarnoxView::PreviewShown(const std::string& path)
{
    shownPreviewPath_ = path;
    // The new preview's list has dropped the overlay.
    frame_.SetDepthBudget(false);
    frame_.setWindowTitle(QString::fromStdString(WindowTitleFor(path)));
    if (path.empty())
        return;
    // Starts from the saved list, not from the frame's copy, so entries written to the settings
    // since the last read are kept.
    const std::vector<std::string> list = WithRecentFile(ReadRecentFiles(settingsPath_), path);
    TellIfSettingsNotSaved(WriteRecentFiles(settingsPath_, list));
    frame_.SetRecentFiles(list);
}

// Goes through the same OnKey as the keyboard does, so menu and key have one effect. Before the
// control is initialised the command does nothing.
void CMarnoxView::OnResetView()
{
    if (previewControl_->initialised)
        previewControl_->OnKey(ViewerKey::ResetView);
}

// The control's flag is the one that is flipped. The menu's check mark is then set from it, so the
// two agree whatever the menu item did to itself when it was chosen.
void CMarnoxView::OnWheelUpZoomsIn()
{
    const bool on = !previewControl_->wheelUpZoomsIn;
    previewControl_->wheelUpZoomsIn = on;
    frame_.SetWheelUpZoomsIn(on);
    WriteWheelUpZoomsIn(settingsPath_, on);
}

// Loads the preview `step` places away in the same folder, 1 for the next and -1 for the previous.
void CMarnoxView::OnNeighbourPreview(int step)
{
    if (exiting_)
        return;
    // From the file on show, or the one that loads (a key held down walks
    // through the folder without waiting for each load).
    std::string from = loaderHost_->Loader().CurrentPreviewPath();
    if (from.empty())
        from = shownPreviewPath_;
    // Neither a load under way nor a shown file has a path, so the built-in sample is on screen
    // and there is no folder to walk through.
    if (from.empty()) {
        frame_.statusBar()->showMessage(QStringLiteral("The built-in sample has no folder"), 3000);
        return;
    }
    // An empty result means the end of the folder, and the walk does not wrap round. It is told in
    // the status bar, so a key held down at the last file does not open a box at every repeat.
    const std::string next = NeighbourPreview(from, step);
    if (next.empty()) {
        frame_.statusBar()->showMessage(step > 0 ? QStringLiteral("No further preview in this folder")
                                                 : QStringLiteral("No earlier preview in this folder"),
                                        3000);
        return;
    }
    StartPreviewLoad(next);
}

// Builds the text for the Properties dialog from the resource for the sample and from the file
// itself for anything else. Failures come back as text too, so the dialog has something to show in
// each case.
std::string CMarnoxView::PropertiesText() const
{
    PreviewFacts facts;
    std::string problem;
    if (shownPreviewPath_.empty()) {
        const auto sample = FindResource("RC_DATA", kSamplePreviewId);
        if (!sample)
            return "The sample preview is missing.\n";
        const PreviewFileReader reader(sample->data, sample->size);
        if (!reader.Status())
            return Describe(reader.Status(), reader) + "\n";
        facts.header = reader.Header();
        // The facts come from the header except for the lit views, which the renderer already
        // knows, because in this branch the sample is what it shows.
        facts.lit = previewControl_->Renderer().LitViews();
        return PreviewFactsText(facts);
    }
    // Asks the file now, not at load time. If it has gone or become unreadable since, the path and
    // the reason are shown although the picture is still on screen.
    if (!GatherPreviewFacts(shownPreviewPath_, facts, problem))
        return shownPreviewPath_ + "\n" + problem + "\n";
    return PreviewFactsText(facts);
}

void CMarnoxView::OnProperties()
{
    QDialog dialog(window());
    dialog.setWindowTitle(QStringLiteral("Properties"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QPlainTextEdit(&dialog);
    text->setObjectName(QStringLiteral("properties-text"));
    text->setReadOnly(true);
    text->setPlainText(QString::fromStdString(PropertiesText()));
    text->setMinimumSize(520, 260);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // A button with the action role does not close the dialog, so the text can be copied and read
    // on. Close has the reject role, which is why the rejected signal ends the dialog below.
    auto* copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
    connect(copy, &QPushButton::clicked, text, [text] { QGuiApplication::clipboard()->setText(text->toPlainText()); });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

QString CMarnoxView::ViewStatus() const
{
    const PreviewRenderer& renderer = previewControl_->Renderer();
    const std::size_t count = renderer.TextureCount();
    // Without textures there is no view to select, and while the renderer is busy the set may
    // still change. The empty text clears the pane for that time.
    if (count == 0 || renderer.Busy())
        return {};
    return QString::fromStdString(
        ViewStatusText(SelectViewIndex(count, renderer.GetCamera().X()), count, renderer.LitViews()));
}

void CMarnoxView::UpdateViewPane()
{
    // This runs for each drawn frame, so the label is touched only when its text really differs.
    const QString text = ViewStatus();
    if (frame_.ViewPane()->text() != text)
        frame_.ViewPane()->setText(text);
}

// Returns true when the key was used; false leaves it to the frame. The page keys are taken first
// and do not need the control, while the viewer's keys wait until it is initialised.
bool CMarnoxView::OnKey(QKeyEvent* event)
{
    // Qt marks keys of the numeric pad with a modifier of their own, which is masked out so that
    // its Page Down works like the other one. With Ctrl, Shift or Alt held the test fails and the
    // key goes on to the viewer's table.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp)) {
        OnNeighbourPreview(event->key() == Qt::Key_PageDown ? 1 : -1);
        return true;
    }
    ViewerKey key;
    // `key` has no value until ViewerKeyOf returns true, so it must not be read before this test
    // has passed.
    if (!previewControl_->initialised || !CHologramPreviewStaticCtrl::ViewerKeyOf(*event, key))
        return false;
    previewControl_->OnKey(key);
    return true;
}

// Runs an export on the worker and gives its status back as if it had been called directly. The
// lambda may write to the local status and to the caller's `problem` by reference, because
// RunWorkOnWorker joins the thread before it returns.
ExportStatus CMarnoxView::RunOnWorker(const ExportRequest& request, std::string& problem, bool stoppable)
{
    ExportStatus status;
    const bool started = RunWorkOnWorker(QStringLiteral("Exporting..."), stoppable, [&](ExportProgress& progress) {
        // An exception that leaves a thread's function ends the whole program, so all of them are
        // caught here. Whatever was thrown is reported as out of memory.
        try {
            status = RunExport(request, progress, problem);
        } catch (...) {
            status = ExportErrc::OutOfMemory;
            problem = Describe(status);
        }
    });
    // The work never ran in this case, so `status` holds no result and an error is made up for the
    // caller.
    if (!started) {
        problem = "no thread could be started";
        return ExportErrc::OutOfMemory;
    }
    return status;
}

// Runs `work` on exportThread_ and handles UI events until it is done, then joins. False means
// that the thread could not be started and `work` was not called. Call it on the UI thread, with
// work that lets no exception out. Because events are handled meanwhile, other handlers of this
// view may run before it returns.
bool CMarnoxView::RunWorkOnWorker(const QString& label, bool stoppable,
                                  const std::function<void(ExportProgress&)>& work)
{
    // Assigning to a std::thread that is still joinable would end the program.
    if (exportThread_.joinable())
        exportThread_.join();
    auto done = std::make_shared<std::atomic<bool>>(false);
    struct Outcome {
        std::atomic<bool> stop{false};
        std::atomic<std::uint32_t> done{0}, total{0};
    };
    // The flags are shared by both threads through shared pointers, so they live as long as either
    // side still holds them. The worker talks to the UI through these atomics alone and touches no
    // widget.
    auto outcome = std::make_shared<Outcome>();
    try {
        // `work` lives until the thread is joined below.
        exportThread_ = std::thread([&work, done, outcome] {
            ExportProgress progress;
            progress.stop = &outcome->stop;
            progress.advance = [outcome](std::uint32_t step, std::uint32_t steps) {
                // The UI thread reads the total first and takes 0 as "not known yet". The two
                // values are stored separately and may be read out of step, which the limit in the
                // loop below allows for.
                outcome->total.store(steps);
                outcome->done.store(step);
            };
            work(progress);
            // Comes after the work has returned, so the loop below cannot end while the worker is
            // still busy with it.
            done->store(true);
        });
    } catch (...) {
        return false;
    }
    // The window stays responsive (and paints) while the work goes on.
    QProgressDialog progress(label, stoppable ? kExportStopText : QString(), 0, 0, window());
    progress.setWindowTitle(kAppTitle);
    progress.setWindowModality(Qt::WindowModal);
    // Work that ends sooner than this does not bring up the box at all.
    progress.setMinimumDuration(300);
    // Without a stop text the box has no button, but Esc can still cancel it. Leaving the signal
    // unconnected means that such a cancel hides the box and the work runs on to its end.
    if (stoppable)
        connect(&progress, &QProgressDialog::canceled, &progress, [outcome] { outcome->stop.store(true); });
    while (!done->load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A quit (SIGTERM, a logout) stops any export: its file never takes its name.
        if (messages_.Quitting())
            outcome->stop.store(true);
        if (const std::uint32_t total = outcome->total.load(); total != 0) {
            progress.setMaximum(static_cast<int>(total));
            // QProgressDialog resets and hides itself when its value reaches the maximum, though
            // the worker may still be finishing. The value therefore stops one short: step 10 of
            // 10 is shown as 9.
            progress.setValue(static_cast<int>(std::min(outcome->done.load(), total - 1)));
        }
    }
    // After the join the worker has let go of everything it captured by reference, and the caller
    // may read the results.
    exportThread_.join();
    return true;
}

// Switches the depth overlay: one that is shown is removed, otherwise the shown preview is
// measured on the worker and tinted. The measuring cannot be stopped by the user.
void CMarnoxView::OnDepthBudget()
{
    PreviewRenderer& renderer = previewControl_->Renderer();
    // Cleared first and set again after the overlay is in place, so the early returns in between
    // all leave the menu item unmarked.
    frame_.SetDepthBudget(false);
    if (renderer.HasDepthOverlay()) {
        renderer.ClearDepthOverlay();
        previewControl_->Invalidate();
        return;
    }
    if (renderer.TextureCount() == 0 || loaderHost_->Loader().loadingPreview) {
        viewerMessages_.ShowMessage(kNothingToMeasure);
        return;
    }
    // The request serves here just to carry the source, a path or the sample's bytes. It and the
    // holopixel size are copied before the thread starts, so the worker reads no member of the
    // view.
    const ExportRequest shown = ShownPreviewRequest(ExportKind::View, {});
    const float holopixelMm = holopixelChoice;
    DepthMap map;
    std::string error;
    bool made = false;
    const bool started = RunWorkOnWorker(QStringLiteral("Measuring the depth..."), false, [&](ExportProgress&) {
        try {
            PreviewViews views;
            const std::string name = shown.previewPath.empty() ? "the sample" : "'" + shown.previewPath + "'";
            // The depth is measured only if the views could be opened. If either step fails `made`
            // stays false and `error` tells why.
            made = (shown.previewPath.empty() ? views.OpenBytes(shown.sampleData, shown.sampleSize, name, error)
                                              : views.Open(shown.previewPath, error)) &&
                   PreviewViewsDepthMap(views, name, holopixelMm, map, error);
        } catch (...) {
            error = "out of memory";
        }
    });
    if (!started)
        error = "no thread could be started";
    if (!started || !made) {
        viewerMessages_.ShowMessageWithDetail(kDepthFailed, error);
        return;
    }
    const auto measured = std::count(map.valid.begin(), map.valid.end(), std::uint8_t{1});
    // Fewer than one point in a hundred with a depth counts as not measured: of 10000 points, 99
    // are too few and 100 are enough. The empty map is tested by itself, since 0 is not less than
    // 0 and it would pass the second test.
    if (map.valid.empty() || static_cast<double>(measured) < 0.01 * static_cast<double>(map.valid.size())) {
        viewerMessages_.ShowMessage(kDepthUnmeasured);
        return;
    }
    std::vector<std::uint8_t> rgba(map.value.size() * 4);
    for (std::size_t i = 0; i < map.value.size(); ++i) {
        const DepthTint tint = DepthTintOf(map, map.valid[i] != 0, map.value[i]);
        // Four bytes to a point, in the map's own order: point 3 fills bytes 12 to 15.
        std::uint8_t* out = rgba.data() + 4 * i;
        out[0] = tint.r;
        out[1] = tint.g;
        out[2] = tint.b;
        out[3] = tint.alpha;
    }
    if (!renderer.SetDepthOverlay(rgba.data(), map.fieldWidth, map.fieldHeight)) {
        viewerMessages_.ShowMessageWithDetail(kDepthFailed, renderer.StatusText());
        return;
    }
    frame_.SetDepthBudget(true);
    previewControl_->Invalidate();
}

namespace {
// Where the save dialog starts: beside the preview, named after it.
std::string SuggestedExportPath(const std::string& previewPath, const std::string& suffix)
{
    // The built-in sample has no folder of its own, so the suggestion is in the home folder, for
    // example "sample-sheet.png".
    if (previewPath.empty())
        return (QDir::homePath() + "/sample" + QString::fromStdString(suffix)).toStdString();
    std::string base = previewPath;
    const std::size_t slash = base.find_last_of('/');
    const std::size_t dot = base.find_last_of('.');
    // A dot counts as the start of an extension only after the last slash. "/a/cube.trv" with
    // "-sheet.png" gives "/a/cube-sheet.png", while "/a.b/cube" keeps its folder name whole and
    // gives "/a.b/cube-sheet.png".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        base.erase(dot);
    return base + suffix;
}

// Meant for boxes that hold zero or more; a negative value would wrap round to a huge number.
std::uint32_t Whole(const QSpinBox* box) { return static_cast<std::uint32_t>(box->value()); }

// The views an export covers, as people count them; 0 and 0: the views that
// show most of the picture.
struct RangeFields {
    QSpinBox* first = nullptr;
    QSpinBox* last = nullptr;

    // Constructing the object is what puts the two fields into the dialog. It keeps bare pointers
    // to them, so it must not be used after the dialog has gone.
    RangeFields(CExportDlg& dialog)
        : first(dialog.AddNumber(QStringLiteral("&From view (0: mostly lit):"), "first-view", 0, 0, 99999)),
          last(dialog.AddNumber(QStringLiteral("&To view:"), "last-view", 0, 0, 99999))
    {
    }
    // One field other than 0 is enough, so 5 and 0 counts as a range and has to pass the check in
    // Problem.
    bool Given() const { return first->value() != 0 || last->value() != 0; }
    // Empty when the fields name views of the `count` there are.
    std::string Problem(std::size_t count) const
    {
        std::uint32_t a = 0, b = 0;
        // The order of the two is compared only once both numbers have been turned into indexes.
        // From 20 to 10 fails here even when both views exist; 20 to 20 passes and names a single
        // view.
        if (!Given() || (ViewIndexOf(Whole(first), count, a) && ViewIndexOf(Whole(last), count, b) && a <= b))
            return {};
        return "The views must be from " + ViewRangeText(count) +
               ", the first not after the last (0 and 0: the views that show most of the picture).";
    }
    // Hands on the numbers as they were typed. The indexes worked out in Problem serve the check
    // and are not passed along.
    RangeChoice Choice() const
    {
        RangeChoice range;
        range.given = Given();
        range.first = Whole(first);
        range.last = Whole(last);
        return range;
    }
};
}  // namespace

// Fills in what exports have in common: the source and the target. The source is the preview on
// screen, not currentPreviewPath, which may name a file that is still loading or failed to load.
ExportRequest CMarnoxView::ShownPreviewRequest(ExportKind kind, const std::string& out) const
{
    ExportRequest request;
    request.kind = kind;
    request.previewPath = shownPreviewPath_;
    request.outPath = out;
    // The save dialog has already asked before giving back the name of an existing file, so the
    // export need not refuse it.
    request.replace = true;
    request.noun = "image";
    if (shownPreviewPath_.empty()) {
        if (const auto sample = FindResource("RC_DATA", kSamplePreviewId)) {
            request.sampleData = sample->data;
            request.sampleSize = sample->size;
        }
    }
    return request;
}

// Exports are refused while a preview loads, because the textures on show and the file they are
// said to come from could otherwise be two different previews.
bool CMarnoxView::CanExport()
{
    if (previewControl_->Renderer().TextureCount() == 0 || loaderHost_->Loader().loadingPreview) {
        viewerMessages_.ShowMessage(kNothingToExport);
        return false;
    }
    return true;
}

// When runExportDialog is set it takes the place of the modal dialog. It has to return true for
// the export to go on, as an accepted dialog does.
bool CMarnoxView::AskExportOptions(CExportDlg& dialog)
{
    return runExportDialog ? runExportDialog(dialog) : dialog.exec() == QDialog::Accepted;
}

void CMarnoxView::TellExportOutcome(const ExportStatus& status, const std::string& out, const std::string& problem,
                                    const QString& saved)
{
    // Tested before the general failure: a stop the user asked for is a line in the status bar,
    // not an error box.
    if (status.Code() == ExportErrc::Stopped) {
        frame_.statusBar()->showMessage(kExportStoppedText, kStatusMessageMs);
        return;
    }
    if (!status) {
        viewerMessages_.ShowMessageWithDetail(kExportFailed, out + "\n" + problem);
        return;
    }
    // `saved` still has one place marker, which the file name fills: "Sweep saved as %1" becomes
    // "Sweep saved as /a/cube-sweep.webp".
    frame_.statusBar()->showMessage(saved.arg(QString::fromStdString(out)), kStatusMessageMs);
}

// The last part of the worker exports: asks for the path, adds the source to the request, runs it
// and tells the outcome. The caller fills in the kind, its options and the range, and has checked
// CanExport and the options before.
void CMarnoxView::SaveShownPreviewExport(const std::string& suffix, const char* filter, ExportRequest request,
                                         bool stoppable, const QString& saved)
{
    const std::string out = pickExportPath(SuggestedExportPath(shownPreviewPath_, suffix), filter);
    if (out.empty())
        return;
    // Just the source, target, replace and noun fields are carried over. Assigning the whole
    // request would wipe out the options and the range the user chose.
    const ExportRequest shown = ShownPreviewRequest(request.kind, out);
    request.previewPath = shown.previewPath;
    request.sampleData = shown.sampleData;
    request.sampleSize = shown.sampleSize;
    request.outPath = shown.outPath;
    request.replace = shown.replace;
    request.noun = shown.noun;
    std::string problem;
    const ExportStatus status = RunOnWorker(request, problem, stoppable);
    TellExportOutcome(status, out, problem, saved);
}

void CMarnoxView::OnExportView()
{
    if (!CanExport())
        return;
    PreviewRenderer& renderer = previewControl_->Renderer();
    const auto count = static_cast<int>(renderer.TextureCount());
    // The dialog starts with the view on screen, picked by the same function that fills the status
    // pane. This is an index; ViewNumber below turns it into the number people see.
    const auto shown = static_cast<int>(SelectViewIndex(renderer.TextureCount(), renderer.GetCamera().X()));
    CExportDlg dialog(QStringLiteral("Export View as PNG"), window());
    QSpinBox* view = dialog.AddNumber(QStringLiteral("&View:"), "view", static_cast<int>(ViewNumber(shown)),
                                      0, 99999, QStringLiteral(" of %1").arg(count));
    // The dialog asks this for a reason to refuse the input, and an empty text means that it is
    // fine. The box's pointer is captured, not its value, so what is typed at the moment of the
    // check counts.
    dialog.check = [view, count] {
        std::uint32_t index = 0;
        return ViewIndexOf(static_cast<std::uint64_t>(std::max(view->value(), 0)), static_cast<std::uint64_t>(count),
                           index)
                   ? std::string()
                   : "The view must be from " + ViewRangeText(static_cast<std::uint64_t>(count)) + ".";
    };
    if (!AskExportOptions(dialog))
        return;
    ExportRequest request;
    request.kind = ExportKind::View;
    request.view.given = true;
    request.view.number = Whole(view);
    const std::string number = std::to_string(request.view.number);
    // The first arg replaces %1 with the view's number at once. That leaves %2 as the lowest
    // marker, which TellExportOutcome fills with the file name.
    SaveShownPreviewExport("-view" + number + ".png", "PNG Images (*.png)", request, false,
                           QStringLiteral("View %1 saved as %2").arg(QString::fromStdString(number)));
}

void CMarnoxView::OnExportSweep()
{
    if (!CanExport())
        return;
    CExportDlg dialog(QStringLiteral("Export Sweep as WebP"), window());
    ExportRequest request;
    request.kind = ExportKind::Sweep;
    // A reference into the request, so the values written to it after the dialog are already where
    // the export looks for them.
    SweepOptions& options = request.sweep;
    QDoubleSpinBox* seconds =
        dialog.AddDecimal(QStringLiteral("&Seconds each way:"), "seconds", options.secondsOneWay, 0, 9999, 1);
    QCheckBox* all = dialog.AddSwitch(QStringLiteral("&All views, dark ends too"), "all", options.allViews);
    const RangeFields range(dialog);
    const std::size_t count = previewControl_->Renderer().TextureCount();
    dialog.check = [seconds, &range, count] {
        // The sweep's time is held to the same limits as a video's. The other video options keep
        // their defaults, so the time is the one value from this dialog under test.
        VideoOptions timing;
        timing.secondsOneWay = seconds->value();
        const std::string refused = CheckVideoOptions(timing);
        return refused.empty() ? range.Problem(count) : refused;
    };
    if (!AskExportOptions(dialog))
        return;
    options.secondsOneWay = seconds->value();
    options.allViews = all->isChecked();
    request.range = range.Choice();
    SaveShownPreviewExport("-sweep.webp", "WebP Images (*.webp)", request, false,
                           QStringLiteral("Sweep saved as %1"));
}

void CMarnoxView::OnExportSweepVideo()
{
    if (!CanExport())
        return;
    CExportDlg dialog(QStringLiteral("Export Sweep as Video"), window());
    const VideoOptions defaults;
    QDoubleSpinBox* seconds =
        dialog.AddDecimal(QStringLiteral("&Seconds each way:"), "seconds", defaults.secondsOneWay, 0, 9999, 1);
    QSpinBox* width = dialog.AddNumber(QStringLiteral("&Width (0: the views' own):"), "width",
                                       static_cast<int>(defaults.width), 0, 99999, QStringLiteral(" px"));
    QCheckBox* all = dialog.AddSwitch(QStringLiteral("&All views, dark ends too"), "all", defaults.allViews);
    const RangeFields range(dialog);
    const std::size_t count = previewControl_->Renderer().TextureCount();
    // Copies the pointers to the fields, not their values, so each call reads what the fields hold
    // then. The check and the final request are thus built in the same way and cannot differ.
    const auto options = [=] {
        VideoOptions o;
        o.secondsOneWay = seconds->value();
        o.width = Whole(width);
        o.allViews = all->isChecked();
        return o;
    };
    dialog.check = [&] {
        const std::string refused = CheckVideoOptions(options());
        // One reason at a time: the range is looked at once the other options are in order.
        return refused.empty() ? range.Problem(count) : refused;
    };
    if (!AskExportOptions(dialog))
        return;
    ExportRequest request;
    request.kind = ExportKind::Video;
    request.video = options();
    request.range = range.Choice();
    SaveShownPreviewExport("-sweep.mp4", "MP4 Videos (*.mp4)", request, true,
                           QStringLiteral("Sweep video saved as %1"));
}

void CMarnoxView::OnExportPage()
{
    if (!CanExport())
        return;
    CExportDlg dialog(QStringLiteral("Export Web Page"), window());
    const PageOptions defaults;
    QSpinBox* count = dialog.AddNumber(QStringLiteral("&Views on the page:"), "count",
                                       static_cast<int>(defaults.viewCount), 0, 99999);
    QCheckBox* all = dialog.AddSwitch(QStringLiteral("&Every lit view"), "all", defaults.allViews);
    QSpinBox* width = dialog.AddNumber(QStringLiteral("&Width:"), "width", static_cast<int>(defaults.width), 0,
                                       99999, QStringLiteral(" px"));
    // Starts from the size chosen in the menu. A change made here goes into this page and leaves
    // holopixelChoice and the settings alone.
    QDoubleSpinBox* holopixel = dialog.AddDecimal(QStringLiteral("&Holopixel size:"), "holopixel", holopixelChoice,
                                                  0, 999, 2, QStringLiteral(" mm"));
    const RangeFields range(dialog);
    const std::size_t views = previewControl_->Renderer().TextureCount();
    const auto options = [=] {
        PageOptions o;
        o.viewCount = Whole(count);
        o.allViews = all->isChecked();
        o.width = Whole(width);
        o.holopixelMm = holopixel->value();
        return o;
    };
    // Capturing by reference is enough, because the dialog runs and ends within this function,
    // while `options` and `range` still exist.
    dialog.check = [&] {
        const std::string refused = CheckPageOptions(options());
        return refused.empty() ? range.Problem(views) : refused;
    };
    if (!AskExportOptions(dialog))
        return;
    ExportRequest request;
    request.kind = ExportKind::Page;
    request.page = options();
    request.range = range.Choice();
    SaveShownPreviewExport(".html", "Web Pages (*.html *.htm)", request, true,
                           QStringLiteral("Web page saved as %1"));
}

void CMarnoxView::OnExportSheet()
{
    if (!CanExport())
        return;
    CExportDlg dialog(QStringLiteral("Export Proof Sheet"), window());
    const SheetOptions defaults;
    QSpinBox* columns =
        dialog.AddNumber(QStringLiteral("&Columns:"), "columns", static_cast<int>(defaults.columns), 0, 9999);
    QSpinBox* rows = dialog.AddNumber(QStringLiteral("&Rows:"), "rows", static_cast<int>(defaults.rows), 0, 9999);
    QSpinBox* cell = dialog.AddNumber(QStringLiteral("&Width of a view:"), "cell",
                                      static_cast<int>(defaults.cellWidth), 0, 99999, QStringLiteral(" px"));
    QDoubleSpinBox* holopixel = dialog.AddDecimal(QStringLiteral("&Holopixel size:"), "holopixel", holopixelChoice,
                                                  0, 999, 2, QStringLiteral(" mm"));
    const RangeFields range(dialog);
    const std::size_t views = previewControl_->Renderer().TextureCount();
    const auto options = [=] {
        SheetOptions o;
        o.columns = Whole(columns);
        o.rows = Whole(rows);
        o.cellWidth = Whole(cell);
        o.holopixelMm = holopixel->value();
        return o;
    };
    // The sheet's own limits come before the range, as in the other export dialogs, and the first
    // reason found is the one shown.
    dialog.check = [&] {
        const std::string refused = CheckSheetOptions(options());
        return refused.empty() ? range.Problem(views) : refused;
    };
    if (!AskExportOptions(dialog))
        return;
    ExportRequest request;
    request.kind = ExportKind::Sheet;
    request.sheet = options();
    request.range = range.Choice();
    SaveShownPreviewExport("-sheet.png", "PNG Images (*.png)", request, true,
                           QStringLiteral("Proof sheet saved as %1"));
}

// Exports the room as a still or a video. Unlike the other exports it blocks in RunExport on the
// UI thread, so events are handled only when its callbacks do so.
void CMarnoxView::OnExportRoom(bool video)
{
    if (!CanExport())
        return;
    PreviewRenderer& renderer = previewControl_->Renderer();
    CExportDlg dialog(video ? QStringLiteral("Export Room as Video") : QStringLiteral("Export Room as PNG"),
                      window());
    const RoomOptions defaults;
    QSpinBox* width = dialog.AddNumber(QStringLiteral("&Width:"), "width", static_cast<int>(defaults.width), 0,
                                       99999, QStringLiteral(" px"));
    QSpinBox* height = dialog.AddNumber(QStringLiteral("&Height:"), "height", static_cast<int>(defaults.height), 0,
                                        99999, QStringLiteral(" px"));
    QDoubleSpinBox* seconds =
        video ? dialog.AddDecimal(QStringLiteral("&Seconds each way:"), "seconds", defaults.secondsOneWay, 0, 9999, 1)
              : nullptr;
    QCheckBox* overlay = dialog.AddSwitch(QStringLiteral("Show the &name and size"), "overlay", defaults.overlay);
    // A still shows one picture and has no range, so the fields are added for the video alone. The
    // empty optional is tested before each use below.
    const std::optional<RangeFields> range = video ? std::optional<RangeFields>(dialog) : std::nullopt;
    const auto options = [&] {
        RoomOptions o;
        o.width = Whole(width);
        o.height = Whole(height);
        if (seconds != nullptr)
            o.secondsOneWay = seconds->value();
        o.overlay = overlay->isChecked();
        // Size and name come from what the renderer shows, not from fields of the dialog.
        o.holopixelMm = renderer.HolopixelSize();
        o.name = renderer.HologramName();
        return o;
    };
    dialog.check = [&] {
        const std::string refused = CheckRoomOptions(options(), video);
        // The condition covers both tests: for a still, or after a refusal, `refused` itself is
        // returned, and that is empty when a still's options are fine.
        return refused.empty() && range ? range->Problem(renderer.TextureCount()) : refused;
    };
    if (!AskExportOptions(dialog))
        return;
    // Taken before the progress box starts handling events, so nothing that happens during the
    // export can change the options.
    const RoomOptions chosen = options();
    const std::string out = video ? pickExportPath(SuggestedExportPath(shownPreviewPath_, "-room.mp4"),
                                                   "MP4 Videos (*.mp4)")
                                  : pickExportPath(SuggestedExportPath(shownPreviewPath_, "-room.png"),
                                                   "PNG Images (*.png)");
    if (out.empty())
        return;

    // The room is drawn by a device of its own on this thread, where the
    // window system's OpenGL lives; the progress box keeps events flowing
    // between frames and its Stop ends the video.
    QProgressDialog progress(QStringLiteral("Exporting..."), video ? kExportStopText : QString(), 0, 0, window());
    progress.setWindowTitle(kAppTitle);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    std::atomic<bool> stop{false};
    connect(&progress, &QProgressDialog::canceled, &progress, [&stop] { stop.store(true); });
    // Shown and painted before the drawing starts, since the work below holds this thread until it
    // first calls back.
    progress.show();
    QCoreApplication::processEvents();
    ExportProgress steps;
    steps.stop = &stop;
    // Called on this thread by RunExport, so it may use the box directly. Handling events here is
    // what lets a click on Stop arrive; the export can then see the flag through steps.stop.
    steps.advance = [&progress, &stop](std::uint32_t done, std::uint32_t total) {
        progress.setMaximum(static_cast<int>(total));
        progress.setValue(static_cast<int>(std::min(done, total - 1)));
        QCoreApplication::processEvents();
        if (progress.wasCanceled())
            stop.store(true);
    };
    // Starts from the viewer's present camera and lit views, so the room is drawn as it is seen
    // now. The callback keeps the window alive during the drawing.
    GlRoomDrawing drawing(GlContextKind::Window, renderer.GetCamera(), {}, [] { QCoreApplication::processEvents(); },
                          renderer.LitViews());
    ExportRequest request = ShownPreviewRequest(video ? ExportKind::RoomVideo : ExportKind::RoomStill, out);
    request.room = chosen;
    if (range)
        request.range = range->Choice();
    // Points to a local object, which is enough because RunExport returns before this function
    // does.
    request.roomDrawing = &drawing;
    std::string problem;
    const ExportStatus status = RunExport(request, steps, problem);
    // Takes the box down before the outcome is told, so an error message does not appear together
    // with a progress box.
    progress.reset();
    TellExportOutcome(status, out, problem,
                      video ? QStringLiteral("Room video saved as %1") : QStringLiteral("Room saved as %1"));
}

void CMarnoxView::StartPreviewLoad(const std::string& given)
{
    // Shown, remembered and exported beside by its absolute name.
    const std::string path = AbsolutePath(given);
    // Set as soon as the load is asked for. shownPreviewPath_ follows in PreviewShown, once the
    // preview is really on screen.
    currentPreviewPath = path;
    loaderHost_->Loader().StartPreviewLoad(path);
}

// The picture and the menu follow before the settings are written, so a failed write costs just
// the memory of the choice for the next start.
void CMarnoxView::OnHolopixelSize(float size)
{
    holopixelChoice = size;
    previewControl_->SetHolopixelSize(size);
    UpdateHolopixelChecks();
    TellIfSettingsNotSaved(WriteHolopixelSize(settingsPath_, size));
}

void CMarnoxView::TellIfSettingsNotSaved(bool saved)
{
    if (!saved)
        frame_.statusBar()->showMessage(
            QStringLiteral("The settings could not be saved to %1.").arg(QString::fromStdString(settingsPath_)),
            kStatusMessageMs);
}

void CMarnoxView::UpdateHolopixelChecks()
{
    QAction* items[] = {frame_.MenuAction(kCmdHolopixel05), frame_.MenuAction(kCmdHolopixel08),
                        frame_.MenuAction(kCmdHolopixel16)};
    // All marks are taken off first, so that one at most is left. MenuAction may give a null
    // pointer for an item the menu lacks.
    for (QAction* item : items)
        if (item)
            item->setChecked(false);
    // Values other than exactly 0.5f and 0.8f fall to the last item, so a size of 1.0f would be
    // marked as 1.6.
    QAction* marked = holopixelChoice == 0.5f ? items[0] : holopixelChoice == 0.8f ? items[1] : items[2];
    if (marked)
        marked->setChecked(true);
}

void CMarnoxView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Stops counting at 6, so a long run of resizes cannot overflow it.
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
    if (!startDone_) {
        // The splash comes with the main window, before the wait for its
        // final size and the preparation of the 3D view.
        ShowSplash();
        // Armed here as well as in resizeEvent, so the start goes ahead even if no resize follows
        // the showing.
        startTimer_.start();
    }
}

// Called from showEvent and again from RunStartSequence. The first call does the work and later
// ones return at once, so a splash that has closed does not come back.
void CMarnoxView::ShowSplash()
{
    if (splashWindow_ || splashEverShown_)
        return;
    // Set before events are handled further down, because one of them could lead back into this
    // function.
    splashEverShown_ = true;
    splashWindow_ = std::make_unique<CDialogSK>();
    PrepareSplash(*splashWindow_);
    splashWindow_->show();
    splashWindow_->raise();
    splashShownAtMs_ = NowMs();
    // Painted before the UI thread goes on: wait (briefly) until the window
    // system shows it, then paint it at once, so it is never a black box.
    const std::int64_t giveUp = NowMs() + 1000;
    // Gives up after a second, so a window system that never exposes the splash cannot hold up the
    // start. User input is left out and stays queued until the start has gone on.
    while (splashWindow_->windowHandle() && !splashWindow_->windowHandle()->isExposed() && NowMs() < giveUp)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    // repaint draws at once, where update would wait for the event loop, which the preparation of
    // the 3D view is about to keep busy.
    splashWindow_->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Fits the control into the view's present size. The widget is moved first, then SetSize passes
// the same width and height to the control, so the drawing matches the area on screen.
void CMarnoxView::LayoutPreviewControl()
{
    const auto place = PlacePreviewControl(width(), height());
    previewControl_->setGeometry(place.x, 0, place.width, height());
    previewControl_->update();
    previewControl_->SetSize(place.width, height());
}

// Sets up the 3D view at its final size and starts the first load. The order matters: layout gives
// the size, Initialise needs it, and the renderer and the loads come after Initialise.
void CMarnoxView::RunStartSequence()
{
    if (startDone_)
        return;
    // Set before the rest because ShowSplash can handle events. A resize among them would
    // otherwise arm the timer for a second start.
    startDone_ = true;
    LayoutPreviewControl();
    startWidth = previewControl_->controlWidth;
    startHeight = height();

    ShowSplash();

    previewControl_->Initialise(startWidth, startHeight);
    // The remembered holopixel size, before the first preview sets the quads.
    previewControl_->Renderer().SetHolopixelSize(holopixelChoice);
    if (!currentPreviewPath.empty()) {
        StartPreviewLoad(currentPreviewPath);
    } else {
        loaderHost_->Loader().LoadSamplePreview();
        previewControl_->update();
    }
    // The splash goes when the UI thread handles events again, once it has
    // been seen for long enough.
    const std::int64_t shownFor = NowMs() - splashShownAtMs_;
    // Waits for what is missing from kMinSplashMs: a splash seen for 350 ms stays 650 ms more, one
    // seen for 1400 ms goes without delay.
    const int wait = shownFor >= kMinSplashMs ? 0 : static_cast<int>(kMinSplashMs - shownFor);
    // Even a wait of 0 runs from the event loop and not from here, so this function has returned
    // before the splash closes.
    QTimer::singleShot(wait, this, [this] { SplashCloser(); });
}

// The last step of the start: the splash goes, closing is allowed and afterStart is called. The
// call comes last, so that a dialog it opens finds the window ready and no splash above it.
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

// May be called from a thread other than the UI's, so the work on widgets is handed to
// RunOnUiThread. Some time can pass before it runs, which is why exiting_ and the dialog pointer
// are tested inside: on the way out the dialog is hidden but nothing is loaded.
void CMarnoxView::PreviewReady()
{
    RunOnUiThread([this] {
        if (createPreviewDialog_)
            createPreviewDialog_->hide();
        if (!exiting_ && createPreviewDialog_)
            StartPreviewLoad(createPreviewDialog_->PreviewPath());
    });
}

void CMarnoxView::PrepareExit()
{
    // Comes first because events are still handled while the run is waited for. A drop or a
    // finished preview arriving then finds the flag set and starts nothing new.
    exiting_ = true;
    // A window closed before the resizes have settled must not begin its start sequence while it
    // is going away.
    startTimer_.stop();
    if (createPreviewDialog_)
        createPreviewDialog_->StopRunAndWait();
}
