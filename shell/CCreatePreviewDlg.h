#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>

#include <QDialog>

#include "creation/CreationRun.h"
#include "creation/RunController.h"
#include "creation/RunProgress.h"
#include "platform/Sinks.h"
#include "shell/RunControls.h"

class CImagePreview;
class CKeyPointDlg;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class ShellMessages;

// The modeless Create Preview dialog (template 310): the image folder, its
// report and middle image, and the creation run with its progress. It is the
// home of the state a run works on; the run itself runs on a worker thread
// of the dialog and reaches the controls through sinks that make blocking
// calls onto the UI thread.
class CCreatePreviewDlg : public QDialog {
public:
    // `settingsPath` is the settings file; `messages` shows the message
    // boxes and must outlive the dialog.
    CCreatePreviewDlg(std::string settingsPath, ShellMessages& messages, QWidget* parent = nullptr);
    // Stops a run and waits for it (handling events), then writes the settings.
    ~CCreatePreviewDlg() override;

    // The view's hidden creation: initialisation, centred, hidden; the view
    // registers itself as the receiver of the finished-preview notification.
    void CreateHidden(PreviewReadySink* view, CloseBlockSink* frame);

    // Button 1009: "Create Preview" asks for the output file and starts a
    // run; "Stop" asks the run to stop.
    void OnCreatePreview();
    // Button 1004.
    void OnBrowse();
    // The "Reverse order" check box: the set is taken the other way round.
    void OnReverseOrder(bool reversed);
    // Takes `folder` as the image folder, as a folder picked with Browse (a
    // folder dropped on the main window); a regular file is taken as a
    // video whose frames are the images. Refused (false) while a run is
    // under way.
    bool ChooseImageFolder(const std::string& folder);
    // The key plane shift and crop fields were edited: the set is taken
    // again with them, and the middle image shows what is kept.
    void OnSourceFieldsEdited();
    // The Auto button: the shift that centres the set's measured depth range.
    void OnKeyAuto();
    // The Key point button: a point clicked in the first and the last image
    // gives the shift, as --key X1,X2 does.
    void OnKeyPick();
    // Shows the key point dialog; true when the user took both points.
    // Tests replace it.
    std::function<bool(CKeyPointDlg&)> runKeyPointDialog;
    // Esc, the close box and button 2.
    void OnCancel();

    // Asks the run to stop and waits until it has ended, handling events
    // meanwhile so that the run's calls to the UI thread complete. For Exit.
    void StopRunAndWait();
    bool RunThreadActive() const { return run_->Joinable(); }

    // The folder (or video) picker and the save dialog; tests replace them.
    // Each returns empty text when cancelled.
    std::function<std::string(const std::string& startFolder)> pickFolder;
    std::function<std::string(const std::string& suggestedName, const std::string& startFolder)> pickSavePath;

    CreationRunState& RunState() { return state_; }
    const std::string& ImageFolder() const { return state_.imageSet.imageFolder; }
    const std::string& PreviewPath() const { return state_.previewPath; }
    const std::string& SettingsPath() const { return settingsPath_; }
    CImagePreview* ImagePreview() const { return imagePreview_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override { OnCancel(); }
    void accept() override {}  // Enter and button 1 do nothing

private:
    class ControlSinks;
    class UiRunEvents;

    void BuildControls();
    void Initialise();
    void Discover();
    // The bars as the run's threads last published them.
    void ShowBars();
    // The status line: the run's text, and during a run the time left.
    void ShowStatus();
    // The step's text in the status line, or the idle one as the run ends.
    void ShowRunStep(RunStep step);
    void ShowRunEnded();
    // The button's label and the close block after `event`.
    void Apply(const RunEvent& event);
    void WaitForRunThread();
    // Browse, the reverse box and the source fields: off while a run reads the set.
    void EnableSetControls(bool enabled);
    // The image folder, or the video when `path` is a regular file.
    void TakeSetPath(const std::string& path);
    void WriteSettings();
    // The video fields: on for a video, and what they hold read into the set's
    // source (their defaults for a folder). True when a value changed.
    bool ReadSourceFields();
    void EnableVideoFields();

    std::string settingsPath_;
    ShellMessages& messages_;
    CreationRunState state_;
    PreviewReadySink* viewWindow_ = nullptr;
    CloseBlockSink* closeBlock_ = nullptr;
    // The run as the button and the main window see it; UI thread only.
    RunControls controls_;

    CImagePreview* imagePreview_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    std::array<QProgressBar*, 4> progressBars_{};
    QPushButton* createButton_ = nullptr;
    QPlainTextEdit* infoEdit_ = nullptr;
    QLineEdit* statusEdit_ = nullptr;
    QCheckBox* reverseBox_ = nullptr;
    QLineEdit* shiftEdit_ = nullptr;
    std::array<QLineEdit*, 4> cropEdits_{};  // width, height, x, y
    QPushButton* autoKeyButton_ = nullptr;
    QPushButton* pickKeyButton_ = nullptr;
    QLineEdit* framesEdit_ = nullptr;
    QLineEdit* startEdit_ = nullptr;
    QLineEdit* endEdit_ = nullptr;
    QCheckBox* alignBox_ = nullptr;

    // The run's own status text and its progress, for the time-left
    // estimate; touched on the UI thread only.
    QString runStatus_;
    RunProgress runProgress_;

    std::unique_ptr<ControlSinks> sinks_;
    std::unique_ptr<RunController> run_;
    bool settingsWritten_ = false;
    // No image folder was ever chosen (none in the settings): the status
    // line shows the first-use hint until one is.
    bool firstUse_ = false;
};
