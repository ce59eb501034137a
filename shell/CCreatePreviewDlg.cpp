#include "shell/CCreatePreviewDlg.h"

#include <filesystem>
#include <initializer_list>
#include <limits>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>

#include "platform/IniFile.h"
#include "platform/VideoFrames.h"
#include "shell/CImagePreview.h"
#include "shell/CKeyPointDlg.h"
#include "shell/Messages.h"
#include "shell/ShellIds.h"
#include "creation/DepthBudget.h"
#include "creation/ImageSet.h"
#include "creation/SetSource.h"
#include "shell/Layout.h"
#include "shell/RunControls.h"
#include "shell/SettingsKeys.h"
#include "shell/Theme.h"
#include "shell/UiThread.h"

namespace {

constexpr int kInfoBoxHeight = 66;  // dialog units

void Place(QWidget* w, int x, int y, int width, int height)
{
    const auto r = DialogUnitsToPixels(x, y, width, height);
    w->setGeometry(r.x, r.y, r.width, r.height);
}

template <typename W>
W* Control(int id, W* w)
{
    w->setObjectName(QString::number(id));
    return w;
}

// A text box the run fills from its own thread: the text is handed to the
// UI thread without waiting for it.
class UiTextSink final : public TextSink {
public:
    // Made on the UI thread, where the guard on `context` must be taken.
    UiTextSink(QObject* context, std::function<void(const QString&)> set) : context_(context), set_(std::move(set)) {}
    void SetText(const std::string& text) override
    {
        try {
            PostToUiThread(context_, [set = set_, t = QString::fromStdString(text)] { set(t); });
        } catch (...) {
        }
    }

private:
    QPointer<QObject> context_;
    std::function<void(const QString&)> set_;
};

// A folder chooser that also takes a video file: Qt's accepts only a folder
// in this mode, while it lists the files its filter shows.
class FolderOrVideoDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        const QStringList picked = selectedFiles();
        if (!picked.isEmpty() && QFileInfo(picked.front()).isFile()) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

// The bars' names, shown as their tooltips, for each engine.
const char* const kBarTips[4] = {"Red channel: pixel swap, then mixing", "Green channel: pixel swap, then mixing",
                                 "Blue channel: pixel swap, then mixing", "Saving the preview file"};
const char* const kDirectBarTips[4] = {"Images decoded", "Images resampled", "Images encoded",
                                       "Views made and saved in the preview file"};

}  // namespace

// The run's events, each handed to the UI thread in order without the run
// waiting: the bars as the stage before ended, the status line, the button,
// the main window's close block.
class CCreatePreviewDlg::UiRunEvents final : public RunEvents {
public:
    // Made on the UI thread, where the guard on the dialog must be taken.
    explicit UiRunEvents(CCreatePreviewDlg& dlg) : dlg_(dlg), guard_(&dlg) {}
    void RunStarted() override
    {
        On([this] { dlg_.Apply(RunEvent{RunEvent::Started}); });
    }
    void StageChanged(RunStep step) override
    {
        On([this, step] {
            dlg_.ShowBars();
            // Every run's first step: its clock starts.
            if (step == RunStep::Begin)
                dlg_.runProgress_.Start(RunProgress::Clock::now(), dlg_.state_.engine);
            dlg_.ShowRunStep(step);
            dlg_.Apply(RunEvent{RunEvent::StageChanged, step});
        });
    }
    void RunEnded(RunOutcome, const std::string&) override
    {
        On([this] {
            dlg_.ShowBars();
            dlg_.ShowRunEnded();
            dlg_.Apply(RunEvent{RunEvent::Ended});
        });
    }

private:
    template <typename F>
    void On(F&& f)
    {
        try {
            PostToUiThread(guard_, std::forward<F>(f));
        } catch (...) {
        }
    }
    CCreatePreviewDlg& dlg_;
    QPointer<QObject> guard_;
};

class CCreatePreviewDlg::ControlSinks {
public:
    ControlSinks(CCreatePreviewDlg& dlg)
        : events(dlg),
          info(&dlg,
               [&dlg](const QString& t) {
                   QString text = t;
                   text.replace("\r\n", "\n");
                   // Which way the images run, below the report, on a line
                   // of its own (a problem's text may not end one).
                   if (t != kImagesNotFoundText) {
                       if (!text.isEmpty() && !text.endsWith('\n'))
                           text += '\n';
                       text += QString::fromStdString(ViewpointOrderText(dlg.state_.imageSet));
                   }
                   dlg.infoEdit_->setPlainText(text);
               })
    {
        bundle.events = &events;
        bundle.info = &info;
        bundle.imagePreview = dlg.imagePreview_;
        for (std::size_t i = 0; i < progress.size(); ++i)
            bundle.progress[i] = &progress[i];
        bundle.message = &dlg.messages_;
    }

    UiRunEvents events;
    UiTextSink info;
    // Where the run's threads publish the bars; the UI thread reads them.
    std::array<ProgressCounter, 4> progress;
    CreationSinks bundle;
};

CCreatePreviewDlg::CCreatePreviewDlg(std::string settingsPath, ShellMessages& messages, QWidget* parent)
    : QDialog(parent), settingsPath_(std::move(settingsPath)), messages_(messages)
{
    pickFolder = [this](const std::string& start) {
        // The title says "Then click OK.": so does the button.
        FolderOrVideoDialog dialog(this, kBrowseTitle, QString::fromStdString(start));
        dialog.setFileMode(QFileDialog::Directory);
        // Qt's own chooser: a desktop's may not list files in this mode.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilter(QString(kVideoFilter).arg(QString::fromStdString(VideoFilePatterns())));
        dialog.setLabelText(QFileDialog::Accept, kBrowseAccept);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::string();
        return dialog.selectedFiles().front().toStdString();
    };
    pickSavePath = [](const std::string& suggested, const std::string& startFolder) {
        QFileDialog dialog(nullptr, QString(), QString::fromStdString(startFolder),
                           kPreviewFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix("trv");
        dialog.selectFile(QString::fromStdString(suggested));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::string();
        return dialog.selectedFiles().front().toStdString();
    };
    runKeyPointDialog = [](CKeyPointDlg& dialog) { return dialog.exec() == QDialog::Accepted && dialog.Picked(); };
    BuildControls();
    sinks_ = std::make_unique<ControlSinks>(*this);
    run_ = std::make_unique<RunController>(state_);
}

CCreatePreviewDlg::~CCreatePreviewDlg()
{
    StopRunAndWait();
    WriteSettings();
}

void CCreatePreviewDlg::BuildControls()
{
    setWindowTitle(kCreateDialogCaption);
    setFont(DialogFont());
    // The template's 195 units, a row for the shift and the crop and one for
    // the key point and a video's frames.
    const auto size = DialogUnitsToPixels(0, 0, 500, 229);
    setFixedSize(size.width, size.height);

    auto* ok = Control(kCtlOk, new QPushButton("OK", this));
    Place(ok, 84, 167, 50, 14);
    ok->hide();
    auto* cancel = Control(kCtlCancel, new QPushButton("Cancel", this));
    Place(cancel, 26, 166, 50, 14);
    cancel->hide();

    imagePreview_ = Control(kCtlImagePreview, new CImagePreview(this));
    Place(imagePreview_, 5, 55, 152, 101);

    folderEdit_ = Control(kCtlFolder, new QLineEdit(this));
    folderEdit_->setReadOnly(true);
    Place(folderEdit_, 17, 23, 262, 12);

    browseButton_ = Control(kCtlBrowse, new QPushButton("Browse...", this));
    Place(browseButton_, 286, 22, 53, 16);
    connect(browseButton_, &QPushButton::clicked, this, [this] { OnBrowse(); });

    const int barIds[] = {kCtlProgressRed, kCtlProgressGreen, kCtlProgressBlue, kCtlProgressSave};
    for (int i = 0; i < 4; ++i) {
        auto* bar = Control(barIds[i], new QProgressBar(this));
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setToolTip(kBarTips[i]);
        Place(bar, 165, 82 + 20 * i, 327, 12);
        progressBars_[static_cast<std::size_t>(i)] = bar;
    }

    createButton_ = Control(kCtlCreate, new QPushButton(kButtonCreate, this));
    Place(createButton_, 203, 167, 94, 21);
    connect(createButton_, &QPushButton::clicked, this, [this] { OnCreatePreview(); });

    infoEdit_ = Control(kCtlInfo, new QPlainTextEdit(this));
    infoEdit_->setReadOnly(true);
    // Taller than the template's 56 units, down to just above the first
    // bar: the report's seven lines (the six of the set and the viewpoint
    // order) show without a scroll.
    Place(infoEdit_, 358, 11, 135, kInfoBoxHeight);

    statusEdit_ = Control(kCtlStatus, new QLineEdit(this));
    statusEdit_->setReadOnly(true);
    Place(statusEdit_, 166, 56, 182, 12);

    // Below the image preview, clear of every other control.
    reverseBox_ = Control(kCtlReverseOrder, new QCheckBox(kReverseOrderText, this));
    reverseBox_->setToolTip(kReverseOrderTip);
    Place(reverseBox_, 7, 170, 90, 12);
    connect(reverseBox_, &QCheckBox::toggled, this, [this](bool on) { OnReverseOrder(on); });

    // The bars and the time left, while a run is under way.
    auto* ticker = new QTimer(this);
    connect(ticker, &QTimer::timeout, this, [this] {
        if (state_.inProgress) {
            ShowBars();
            ShowStatus();
        }
    });
    ticker->start(100);

    auto* group = Control(kCtlGroup, new QGroupBox(" Image Folder ", this));
    Place(group, 7, 7, 341, 42);
    group->lower();  // a frame behind the folder box and Browse

    // Below everything of the template: the key plane and the crop.
    const auto label = [this](const char* text, int x, int width, const char* tip, int y = 197) {
        auto* l = Control(kCtlGroup, new QLabel(text, this));
        l->setToolTip(tip);
        Place(l, x, y, width, 10);
        return l;
    };
    label(kKeyShiftText, 7, 52, kKeyShiftTip);
    shiftEdit_ = Control(kCtlKeyShift, new QLineEdit(this));
    shiftEdit_->setToolTip(kKeyShiftTip);
    // The bound as a double: negated as the unsigned side it would wrap.
    const double maxShift = kMaxImageSide;
    auto* shiftNumber = new QDoubleValidator(-maxShift, maxShift, 3, shiftEdit_);
    shiftNumber->setLocale(QLocale::c());
    shiftNumber->setNotation(QDoubleValidator::StandardNotation);
    shiftEdit_->setValidator(shiftNumber);
    Place(shiftEdit_, 60, 195, 34, 12);
    label(kKeyShiftUnit, 97, 45, kKeyShiftTip);
    auto* autoKey = autoKeyButton_ = Control(kCtlKeyAuto, new QPushButton(kKeyAutoText, this));
    autoKey->setToolTip(kKeyAutoTip);
    Place(autoKey, 138, 194, 20, 14);
    connect(autoKey, &QPushButton::clicked, this, [this] { OnKeyAuto(); });
    label(kCropText, 160, 18, kCropTip);
    const char* const cropNames[4] = {"W", "H", "X", "Y"};
    const int cropIds[4] = {kCtlCropWidth, kCtlCropHeight, kCtlCropX, kCtlCropY};
    for (int i = 0; i < 4; ++i) {
        label(cropNames[i], 180 + 44 * i, 8, kCropTip);
        auto* edit = Control(cropIds[i], new QLineEdit(this));
        edit->setToolTip(kCropTip);
        edit->setValidator(new QIntValidator(0, static_cast<int>(kMaxImageSide), edit));
        Place(edit, 189 + 44 * i, 195, 32, 12);
        cropEdits_[static_cast<std::size_t>(i)] = edit;
    }

    // The row below: the key point picker under the shift, a video's frames.
    pickKeyButton_ = Control(kCtlKeyPick, new QPushButton(kKeyPickText, this));
    pickKeyButton_->setToolTip(kKeyPickTip);
    Place(pickKeyButton_, 7, 210, 50, 14);
    connect(pickKeyButton_, &QPushButton::clicked, this, [this] { OnKeyPick(); });
    label(kFramesText, 66, 24, kFramesTip, 212);
    framesEdit_ = Control(kCtlFrames, new QLineEdit(this));
    framesEdit_->setToolTip(kFramesTip);
    framesEdit_->setValidator(new QIntValidator(1, std::numeric_limits<std::int32_t>::max(), framesEdit_));
    Place(framesEdit_, 92, 211, 30, 12);
    const auto timeEdit = [this, &label](int id, const char* text, int x) {
        label(text, x, 18, kTimeTip, 212);
        auto* edit = Control(id, new QLineEdit(this));
        edit->setToolTip(kTimeTip);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9:.]*"), edit));
        Place(edit, x + 20, 211, 36, 12);
        return edit;
    };
    startEdit_ = timeEdit(kCtlStart, kStartText, 130);
    endEdit_ = timeEdit(kCtlEnd, kEndText, 192);
    alignBox_ = Control(kCtlAlign, new QCheckBox(kAlignText, this));
    alignBox_->setToolTip(kAlignTip);
    Place(alignBox_, 256, 211, 40, 12);
    connect(alignBox_, &QCheckBox::toggled, this, [this] { OnSourceFieldsEdited(); });
    EnableVideoFields();

    // Read as they change: Qt sends no editingFinished for text its
    // validator takes only in part ("-", "0.", an emptied field).
    for (QLineEdit* edit :
         {shiftEdit_, cropEdits_[0], cropEdits_[1], cropEdits_[2], cropEdits_[3], framesEdit_, startEdit_, endEdit_})
        connect(edit, &QLineEdit::textChanged, this, [this] { OnSourceFieldsEdited(); });

    // Enter does nothing here: no button takes it.
    for (auto* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void CCreatePreviewDlg::CreateHidden(PreviewReadySink* view, CloseBlockSink* frame)
{
    closeBlock_ = frame;
    Initialise();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    hide();
    viewWindow_ = view;
    sinks_->bundle.previewReady = view;
}

void CCreatePreviewDlg::Initialise()
{
    // No value read from the file can hold a line end: this default tells a
    // missing key from any value, the empty one included.
    const std::string kMissing = "\n";
    state_.imageSet.imageFolder = ReadSetting(settingsPath_, kSettingsSection, kSettingsImageFolder, kMissing);
    firstUse_ = state_.imageSet.imageFolder == kMissing;
    if (firstUse_)
        state_.imageSet.imageFolder = DefaultImageFolder();
    // The last choice may have been a video.
    state_.imageSet.source.videoPath.clear();
    if (QFileInfo(QString::fromStdString(state_.imageSet.imageFolder)).isFile())
        TakeSetPath(state_.imageSet.imageFolder);
    runStatus_ = kStatusReady;
    statusEdit_->setText(firstUse_ ? kFirstUseHint : kStatusReady);
    {
        const bool reversed = ReadSetting(settingsPath_, kSettingsSection, kSettingsReverseOrder, "0") == "1";
        const QSignalBlocker quiet(reverseBox_);
        reverseBox_->setChecked(reversed);
        state_.imageSet.reverseOrder = reversed;
    }
    state_.runFailed = false;
    state_.imageSet.imageFormat = ImageFormat::BMP;
    state_.imageSet.imageCount = 0;
    state_.imageSet.geometry = HologramGeometry{};
    imagePreview_->clientRect = imagePreview_->contentsRect();
    const SetSourceOptions& source = state_.imageSet.source;
    folderEdit_->setText(QString::fromStdString(source.IsVideo() ? source.videoPath : state_.imageSet.imageFolder));
    ReadSourceFields();
    Discover();
}

void CCreatePreviewDlg::Discover()
{
    state_.imageSet.leftOutCount = 0;
    DiscoverImageSet(state_.imageSet, *sinks_->bundle.info, *imagePreview_);
    // Files of another format are left out: say so where the user looks,
    // unless the folder was not the user's choice.
    const std::string leftOut = LeftOutText(state_.imageSet);
    if (firstUse_)
        statusEdit_->setText(kFirstUseHint);
    else
        statusEdit_->setText(leftOut.empty() ? runStatus_ : QString::fromStdString(leftOut));
    statusEdit_->setCursorPosition(0);
}

void CCreatePreviewDlg::ShowBars()
{
    for (std::size_t i = 0; i < progressBars_.size(); ++i) {
        QProgressBar* bar = progressBars_[i];
        const ProgressCounter::Value v = sinks_->progress[i].Read();
        const int index = static_cast<int>(i);
        if (bar->minimum() != v.low || bar->maximum() != std::max(v.low, v.high))
            bar->setRange(v.low, std::max(v.low, v.high));
        runProgress_.OnRange(index, v.high - v.low);
        // Where the bar got to since the last look, then where it is: a
        // stage's end shows even when the bar has gone back since. The
        // platform's bar clamps a position to its range; Qt's would ignore it.
        for (const int pos : {v.peak, v.pos}) {
            bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
            runProgress_.OnPos(index, pos - v.low);
        }
    }
}

void CCreatePreviewDlg::ShowRunStep(RunStep step)
{
    runProgress_.OnStep(step, RunProgress::Clock::now());
    runStatus_ = StatusText(step);
    ShowStatus();
}

void CCreatePreviewDlg::ShowRunEnded()
{
    runProgress_.OnEnded(RunProgress::Clock::now());
    runStatus_ = kStatusReady;
    ShowStatus();
}

void CCreatePreviewDlg::Apply(const RunEvent& event)
{
    const RunControls next = NextRunControls(controls_, event);
    // The label changes as a run is asked for and as it ends, the close
    // block as the run finds its image set and as it ends.
    if (event.kind == RunEvent::StartRequested || event.kind == RunEvent::Ended)
        createButton_->setText(next.button);
    if ((event.kind == RunEvent::Started || event.kind == RunEvent::Ended) && closeBlock_ != nullptr)
        closeBlock_->SetCloseBlocked(next.closeBlocked);
    controls_ = next;
}

void CCreatePreviewDlg::ShowStatus()
{
    QString text = runStatus_;
    const double left = state_.inProgress ? runProgress_.SecondsLeft(RunProgress::Clock::now()) : -1.0;
    if (left >= 0)
        text += QString("  About %1 left.").arg(QString::fromStdString(FormatDuration(left)));
    if (statusEdit_->text() != text) {
        statusEdit_->setText(text);
        statusEdit_->setCursorPosition(0);  // a long text shows its start
    }
}

void CCreatePreviewDlg::OnReverseOrder(bool reversed)
{
    // The run reads the set's order at every stage.
    if (run_->Running() || state_.inProgress) {
        const QSignalBlocker quiet(reverseBox_);
        reverseBox_->setChecked(state_.imageSet.reverseOrder);
        return;
    }
    state_.imageSet.reverseOrder = reversed;
    Discover();
}

void CCreatePreviewDlg::OnCreatePreview()
{
    if (controls_.phase != RunPhase::Idle) {
        run_->RequestStop();
        Apply(RunEvent{RunEvent::StopRequested});
        return;
    }
    // The previous run may still be returning from its last call.
    WaitForRunThread();

    // The set as it is now, checked by its headers: a set that cannot be
    // made is refused before the user picks a file name.
    Discover();
    if (state_.imageSet.imageCount >= 2) {
        std::string detail;
        if (const std::string problem = ImageSetProblem(state_.imageSet, detail); !problem.empty()) {
            if (detail.empty())
                messages_.ShowMessage(problem);
            else
                messages_.ShowMessageWithDetail(problem, detail);
            return;
        }
    }

    const SetSourceOptions& source = state_.imageSet.source;
    const std::string suggested =
        (source.IsVideo() ? std::filesystem::path(source.videoPath).stem().string()
                          : DefaultPreviewName(state_.imageSet.imageFolder)) +
        ".trv";
    // The save dialog starts in the folder that holds the image folder.
    const std::filesystem::path folder(state_.imageSet.imageFolder);
    const std::string startFolder = folder.parent_path().parent_path().string();
    const std::string path = pickSavePath(suggested, startFolder);
    if (path.empty())
        return;

    Apply(RunEvent{RunEvent::StartRequested});
    firstUse_ = false;  // the folder it opened on was taken as it is
    // The run reads the folder and the set at every stage: no Browse until it ends.
    EnableSetControls(false);
    state_.previewPath = path;
    // Read at every run, so a changed settings file needs no restart.
    state_.engine = CreationEngine::Direct;
    ParseCreationEngine(ReadSetting(settingsPath_, kSettingsSection, kSettingsEngine, kEngineDirect), state_.engine);
    state_.threads = 0;
    ParseThreadCount(ReadSetting(settingsPath_, kSettingsSection, kSettingsThreads, ""), state_.threads);
    for (std::size_t i = 0; i < progressBars_.size(); ++i)
        progressBars_[i]->setToolTip(state_.engine == CreationEngine::Direct ? kDirectBarTips[i] : kBarTips[i]);
    // Joined on the UI thread. The call is queued before the run counts as
    // ended: from then on the dialog may go, and the call with it.
    const bool started = run_->Start(sinks_->bundle, [this] {
        QMetaObject::invokeMethod(this, [this] { WaitForRunThread(); }, Qt::QueuedConnection);
    });
    if (!started)
        EnableSetControls(true);
}

// The waits handle the run's calls to the UI thread (and the message boxes it
// shows) but no user input meanwhile.
void CCreatePreviewDlg::WaitForRunThread()
{
    run_->Join([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20); });
    EnableSetControls(true);
}

void CCreatePreviewDlg::EnableSetControls(bool enabled)
{
    browseButton_->setEnabled(enabled);
    reverseBox_->setEnabled(enabled);
    shiftEdit_->setEnabled(enabled);
    autoKeyButton_->setEnabled(enabled);
    pickKeyButton_->setEnabled(enabled);
    for (QLineEdit* edit : cropEdits_)
        edit->setEnabled(enabled);
    EnableVideoFields();
}

void CCreatePreviewDlg::EnableVideoFields()
{
    const bool on = state_.imageSet.source.IsVideo() && browseButton_->isEnabled();
    for (QWidget* w : std::initializer_list<QWidget*>{framesEdit_, startEdit_, endEdit_, alignBox_})
        w->setEnabled(on);
}

void CCreatePreviewDlg::StopRunAndWait()
{
    // The request holds even when the run has not yet cleared its flags.
    if (run_->Running())
        Apply(RunEvent{RunEvent::StopRequested});
    run_->RequestStop();
    WaitForRunThread();
}

void CCreatePreviewDlg::OnBrowse()
{
    if (run_->Running() || state_.inProgress)
        return;
    const std::string picked = pickFolder(state_.imageSet.imageFolder);
    if (picked.empty())
        return;
    ChooseImageFolder(picked);
}

bool CCreatePreviewDlg::ChooseImageFolder(const std::string& folder)
{
    if (run_->Running() || state_.inProgress || folder.empty())
        return false;
    TakeSetPath(folder);
    firstUse_ = false;
    const SetSourceOptions& source = state_.imageSet.source;
    folderEdit_->setText(QString::fromStdString(source.IsVideo() ? source.videoPath : state_.imageSet.imageFolder));
    ReadSourceFields();
    Discover();
    return true;
}

void CCreatePreviewDlg::TakeSetPath(const std::string& path)
{
    ImageSetState& set = state_.imageSet;
    if (QFileInfo(QString::fromStdString(path)).isFile()) {
        set.source.videoPath = path;
        // Where the channel-file engine works: the video's folder.
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        set.imageFolder = WithOneTrailingSeparator(parent.empty() ? std::string(".") : parent.string());
        return;
    }
    set.source.videoPath.clear();
    set.imageFolder = WithOneTrailingSeparator(path);
}

void CCreatePreviewDlg::OnSourceFieldsEdited()
{
    if (run_->Running() || state_.inProgress)
        return;
    if (ReadSourceFields())
        Discover();
}

bool CCreatePreviewDlg::ReadSourceFields()
{
    EnableVideoFields();
    SetSourceOptions& source = state_.imageSet.source;
    // An empty field (or one begun, as "-") is no shift.
    bool number = false;
    const double typed = QLocale::c().toDouble(shiftEdit_->text().trimmed(), &number);
    const double shift = number ? typed : 0.0;
    std::uint32_t v[4] = {};
    for (std::size_t i = 0; i < cropEdits_.size(); ++i)
        v[i] = cropEdits_[i]->text().trimmed().toUInt();
    // A width and a height make a crop; without them the whole image.
    const CropRect crop = v[0] != 0 && v[1] != 0 ? CropRect{v[0], v[1], v[2], v[3]} : CropRect{};
    // A video's pick; empty (or begun, as "1:") is the default, and a
    // folder takes the defaults whatever the fields hold.
    VideoPick pick;
    bool align = false;
    if (source.IsVideo()) {
        bool whole = false;
        const int frames = framesEdit_->text().trimmed().toInt(&whole);
        pick.frames = whole && frames > 0 ? frames : 0;
        for (auto [edit, seconds] : {std::pair{startEdit_, &pick.start}, std::pair{endEdit_, &pick.end}})
            if (!ParseTimeSeconds(edit->text().trimmed().toStdString(), *seconds))
                *seconds = -1.0;
        align = alignBox_->isChecked();
    }
    // Each key changes the text; only a change of the values is discovered again.
    const bool samePick = pick.start == source.pick.start && pick.end == source.pick.end &&
                          pick.frames == source.pick.frames && pick.every == source.pick.every;
    if (shift == source.shift && crop == source.crop && samePick && align == source.align)
        return false;
    source.shift = shift;
    source.crop = crop;
    source.pick = pick;
    source.align = align;
    return true;
}

// The key point picker shows the set's first and last images: without
// them it has nothing to show, and says why.
constexpr const char* kKeyPickNeedsASet = "Choose an image set of two or more readable images first.";
constexpr const char* kKeyPickUnreadable = "The first or the last image of the set cannot be read.";

void CCreatePreviewDlg::OnKeyPick()
{
    if (run_->Running() || state_.inProgress)
        return;
    const std::int32_t count = state_.imageSet.imageCount;
    if (count < 2 || !state_.imageSet.imageProblem.empty()) {
        messages_.ShowMessage(kKeyPickNeedsASet);
        return;
    }
    Image first, last;
    {
        SetImageReader reader(state_.imageSet);
        if (!reader.ReadSource(0, first) || !reader.ReadSource(count - 1, last)) {
            messages_.ShowMessage(kKeyPickUnreadable);
            return;
        }
    }
    CKeyPointDlg dialog(first, last, this);
    if (!runKeyPointDialog(dialog))
        return;
    // In the images' pixels: the crop moves both points alike.
    const double shift = KeyShift(dialog.Picture(0)->PickedX(), dialog.Picture(1)->PickedX(), count);
    shiftEdit_->setText(QString::number(shift, 'f', 3));
    OnSourceFieldsEdited();
}

void CCreatePreviewDlg::OnKeyAuto()
{
    if (run_->Running() || state_.inProgress)
        return;
    double shift = 0.0;
    bool measured = false;
    std::string problem;
    if (!FindCentredShift(state_.imageSet, shift, measured, problem)) {
        statusEdit_->setText(QString::fromStdString(problem));
        return;
    }
    if (!measured) {
        statusEdit_->setText(kKeyAutoUnmeasured);
        return;
    }
    shiftEdit_->setText(QString::number(shift, 'f', 2));
    OnSourceFieldsEdited();
}

void CCreatePreviewDlg::OnCancel()
{
    if (state_.inProgress) {
        messages_.ShowWarning(kCreationInProgress);
        return;
    }
    hide();
}

void CCreatePreviewDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    case Qt::Key_Escape:
        event->accept();
        OnCancel();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CCreatePreviewDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnCancel();
}

void CCreatePreviewDlg::WriteSettings()
{
    if (settingsWritten_)
        return;
    settingsWritten_ = true;
    MakeSettingsFolder(settingsPath_);
    const SetSourceOptions& source = state_.imageSet.source;
    WriteSetting(settingsPath_, kSettingsSection, kSettingsImageFolder,
                 source.IsVideo() ? source.videoPath : state_.imageSet.imageFolder);
    WriteSetting(settingsPath_, kSettingsSection, kSettingsReverseOrder, state_.imageSet.reverseOrder ? "1" : "0");
}
