// The program in this process under a window manager (openbox, started here
// when none runs), driven by real keyboard and mouse input through XTEST
// (xdotool), as a user drives it: the keys must reach the view whatever had
// the keyboard before (a menu, a dialog, the menu bar). Screenshots go to
// screenshots/ in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>

#include "resources/Resources.h"
#include "tests/e2e/IsolatedApp.h"
#include "shell/CCreatePreviewDlg.h"
#include "shell/CExportDlg.h"
#include "shell/CMainFrame.h"
#include "shell/CMarnoxApp.h"
#include "shell/CMarnoxView.h"
#include "shell/SettingsKeys.h"
#include "shell/ShellIds.h"
#include "platform/IniFile.h"
#include "tests/shell/GuiTestSupport.h"
#include "tests/support/TestSupport.h"
#include "viewer/HologramPreviewStaticCtrl.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/SceneMath.h"

#ifndef MARNOX_SCREENSHOT_DIR
#define MARNOX_SCREENSHOT_DIR "."
#endif

namespace {

using guitest::WaitFor;

// Runs a short X tool and waits for it (at most 10 s).
bool Run(const QString& program, const QStringList& args, QString* out = nullptr)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool Xdo(const QStringList& args, QString* out = nullptr) { return Run("xdotool", args, out); }

// A window manager that ended leaves its check property on the root window,
// naming a window that is gone: the named window must be there and name
// itself, as a running manager's does.
bool WindowManagerRuns()
{
    QString out;
    if (!Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, &out) || !out.contains("window id"))
        return false;
    const QString id = out.section('#', 1).trimmed();
    QString own;
    return !id.isEmpty() && Run("xprop", {"-id", id, "_NET_SUPPORTING_WM_CHECK"}, &own) && own.contains(id);
}

// Starts openbox when no window manager runs, and stops it when the tests
// of this process end.
class WindowManager : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (WindowManagerRuns())
            return;
        openbox_ = std::make_unique<QProcess>();
        openbox_->start("openbox", {"--sm-disable"});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!WindowManagerRuns() && std::chrono::steady_clock::now() < until)
            QProcess().execute("sleep", {"0.05"});
        ASSERT_TRUE(WindowManagerRuns()) << "openbox did not start";
    }
    void TearDown() override
    {
        if (!openbox_)
            return;
        openbox_->terminate();
        if (!openbox_->waitForFinished(5000))
            openbox_->kill();
        openbox_->waitForFinished();
        openbox_.reset();
    }

private:
    std::unique_ptr<QProcess> openbox_;
};

const auto* const kWindowManager = ::testing::AddGlobalTestEnvironment(new WindowManager);

using e2e::App;

void Screenshot(const std::string& name)
{
    std::filesystem::create_directories(MARNOX_SCREENSHOT_DIR);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString(std::string(MARNOX_SCREENSHOT_DIR) + "/" + name + ".png"));
}

class RealInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(WindowManagerRuns());
    }
    void Start(const std::string& preview = {})
    {
        std::vector<std::string> args{"marnox"};
        if (!preview.empty())
            args.push_back(preview);
        app = std::make_unique<CMarnoxApp>(settings.File("settings.ini"));
        ASSERT_TRUE(app->InitInstance(CheckViewerArguments(args)));
        ASSERT_TRUE(WaitFor([&] { return app->View().StartupFinished() && !Loading(); }, 30000));
        // Give the window the keyboard as a user does: a click on the hologram.
        Click(Control(), Control()->rect().center());
        ASSERT_TRUE(WaitFor([&] { return Frame().isActiveWindow(); }, 10000)) << "the window has no focus";
    }
    CMainFrame& Frame() { return app->Frame(); }
    CHologramPreviewStaticCtrl* Control() { return app->View().PreviewControl(); }
    PreviewRenderer& Renderer() { return Control()->Renderer(); }
    bool Loading() { return app->View().LoaderHost()->Loader().loadingPreview.load(); }
    std::size_t Shown() { return SelectViewIndex(Renderer().TextureCount(), Renderer().GetCamera().X()); }

    void Click(QWidget* widget, QPoint at)
    {
        // Where the window manager has put the window by now.
        Settle();
        const QPoint global = widget->mapToGlobal(at);
        ASSERT_TRUE(Xdo({"mousemove", QString::number(global.x()), QString::number(global.y())}));
        Settle();
        ASSERT_TRUE(Xdo({"click", "1"}));
        Settle();
    }
    // Handles events for a moment: the window manager's replies come in.
    static void Settle() { WaitFor([] { return false; }, 150); }
    // A key as the keyboard sends it, and time for the program to take it.
    void Key(const QString& key, const std::function<bool()>& until, const char* what)
    {
        ASSERT_TRUE(Xdo({"key", key}));
        EXPECT_TRUE(WaitFor(until, 5000)) << what;
    }

    testsupport::TempDir settings;
    std::unique_ptr<CMarnoxApp> app;
};

// Started from a launcher (standard error reaches no terminal) with a file
// that cannot be opened, the program says why in a box as well as on
// standard error, and ends with 2 once Return dismisses the box.
TEST(RealInputProgram, ALauncherStartWithABadFileShowsABox)
{
    App();
    ASSERT_TRUE(WindowManagerRuns());
    testsupport::TempDir dir;
    QProcess program;
    program.start(MARNOX_BINARY, {QString::fromStdString(dir.File("missing.trv"))});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The box is shown once one of the program's visible windows can be
    // given the keyboard (the first one listed may not be managed yet).
    const bool shown = WaitFor(
        [&] {
            QString windows;
            if (!Xdo({"search", "--onlyvisible", "--pid", QString::number(program.processId())}, &windows))
                return false;
            for (const QString& window : windows.split('\n', Qt::SkipEmptyParts)) {
                if (Xdo({"windowactivate", "--sync", window.trimmed()}))
                    return true;
            }
            return false;
        },
        20000);
    if (shown) {
        WaitFor([] { return false; }, 300);
        Screenshot("launcher-bad-file");
        EXPECT_TRUE(Xdo({"key", "Return"}));
    }
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    EXPECT_TRUE(shown) << "no box was shown";
    ASSERT_TRUE(ended) << "the box did not end the program";
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_NE(program.readAllStandardError().toStdString().find("missing.trv: no such file"), std::string::npos);
}

enum class Before { Nothing, MenuClosedWithEsc, DialogClosedWithEsc, MessageBoxClosed };

// Whatever had the keyboard before, the keys of the view work at once:
// Left and Right step, Space sweeps (and opens no menu), F11 fills the
// screen and Esc leaves it.
TEST_F(RealInput, KeysAlwaysReachTheView)
{
    Start();
    for (const Before before :
         {Before::Nothing, Before::MenuClosedWithEsc, Before::DialogClosedWithEsc, Before::MessageBoxClosed}) {
        SCOPED_TRACE(static_cast<int>(before));
        switch (before) {
        case Before::Nothing:
            break;
        case Before::MenuClosedWithEsc: {
            QMenuBar* bar = Frame().menuBar();
            QAction* file = bar->actions().front();
            Click(bar, bar->actionGeometry(file).center());
            if (!WaitFor([&] { return file->menu()->isVisible(); }, 5000))
                Screenshot("file-menu-did-not-open");
            ASSERT_TRUE(file->menu()->isVisible()) << "the File menu did not open";
            Key("Escape", [&] { return !file->menu()->isVisible(); }, "Esc did not close the menu");
            break;
        }
        case Before::DialogClosedWithEsc:
        case Before::MessageBoxClosed: {
            bool closed = false;
            guitest::OnNextModal(&Frame(), [&](QWidget* modal) {
                WaitFor([&] { return modal->isActiveWindow(); }, 5000);
                Xdo({"key", before == Before::DialogClosedWithEsc ? "Escape" : "Return"});
                closed = WaitFor([&] { return !modal->isVisible(); }, 5000);
            });
            if (before == Before::DialogClosedWithEsc)
                ASSERT_TRUE(Xdo({"key", "F1"}));  // the shortcuts window
            else
                app->View().OnDrop({settings.File("nothing.txt")});  // a message box says why not
            ASSERT_TRUE(WaitFor([&] { return closed; }, 10000)) << "the modal window did not close";
            break;
        }
        }
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // A user types once the window manager has given the window back the keyboard.
        ASSERT_TRUE(WaitFor([&] { return Frame().isActiveWindow(); }, 5000));
        const std::size_t start = Shown();
        ASSERT_GT(start, 0u);
        Key("Right", [&] { return Shown() == start + 1; }, "Right changed nothing");
        Key("Left", [&] { return Shown() == start; }, "Left changed nothing");
        Key("space", [&] { return Control()->SweepRunning(); }, "Space started no sweep");
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Space opened a menu";
        Key("space", [&] { return !Control()->SweepRunning(); }, "Space did not stop the sweep");
        Key("F11", [&] { return Frame().FullScreen() && Frame().isFullScreen(); }, "F11 did not fill the screen");
        Key("Escape", [&] { return !Frame().FullScreen() && !Frame().isFullScreen(); }, "Esc did not leave full screen");
        EXPECT_TRUE(Frame().menuBar()->isVisible());
        // The window manager puts the window back as it was.
        EXPECT_TRUE(WaitFor([&] { return Frame().isMaximized(); }, 5000));
        Settle();
        if (before == Before::MenuClosedWithEsc)
            Screenshot("full-screen-left-by-esc");
    }
}

// File > Export by its mnemonics (Alt+F, E, M: Room as Video), its dialog
// taken with Return, and the video written where the save chooser said.
TEST_F(RealInput, ExportMenuByKeysRunsTheRoomVideo)
{
    Start();
    const std::string out = settings.File("room.mp4");
    app->View().pickExportPath = [&](const std::string&, const char*) { return out; };
    QMenu* exports = Frame().findChild<QMenu*>("export-menu");
    ASSERT_NE(exports, nullptr);
    Key("alt+f", [&] { return Frame().menuBar()->actions().front()->menu()->isVisible(); }, "Alt+F opened no menu");
    Key("e", [&] { return exports->isVisible(); }, "E opened no Export menu");
    Settle();
    Screenshot("export-menu");
    std::string title;
    guitest::OnNextModal(&Frame(), [&](QWidget* modal) {
        title = modal->windowTitle().toStdString();
        WaitFor([&] { return modal->isActiveWindow(); }, 5000);
        Screenshot("room-video-dialog");
        if (auto* dialog = qobject_cast<CExportDlg*>(modal)) {
            dialog->SetNumber("width", 320);
            dialog->SetNumber("height", 240);
            dialog->SetDecimal("seconds", 0.5);
        }
        Xdo({"key", "Return"});
        WaitFor([&] { return !modal->isVisible(); }, 5000);
    });
    ASSERT_TRUE(Xdo({"key", "m"}));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(out); }, 60000)) << "no video was written";
    EXPECT_EQ(title, "Export Room as Video");
    EXPECT_GT(std::filesystem::file_size(out), 1000u);
    EXPECT_TRUE(WaitFor([&] { return Frame().statusBar()->currentMessage().startsWith("Room video saved"); }, 5000));
}

// Home, End and the status pane; 0 resets; Properties (Ctrl+I) and the
// shortcuts (F1) shown and closed with the keyboard.
TEST_F(RealInput, StatusPanePropertiesAndShortcuts)
{
    Start();
    QLabel* pane = Frame().ViewPane();
    const LitRange lit = Renderer().LitViews();
    ASSERT_TRUE(lit.any);
    const QString range = QString("lit %1\u2013%2").arg(lit.first + 1).arg(lit.last + 1);
    Key("End", [&] { return Shown() == lit.last; }, "End did not go to the last lit view");
    EXPECT_TRUE(WaitFor([&] { return pane->text() == QString("View %1 / %2  ").arg(lit.last + 1).arg(Renderer().TextureCount()) + range; }, 5000))
        << pane->text().toStdString();
    Key("Home", [&] { return Shown() == lit.first; }, "Home did not go to the first lit view");
    Key("plus", [&] { return Renderer().GetCamera().Distance() < Camera::kStartDistance; }, "+ did not zoom");
    Key("0", [&] { return Renderer().GetCamera().X() == 0.0f && Renderer().GetCamera().Distance() == Camera::kStartDistance; },
        "0 did not reset the view");
    WaitFor([] { return false; }, 200);
    Screenshot("status-pane");

    std::string properties;
    guitest::OnNextModal(&Frame(), [&](QWidget* modal) {
        if (auto* text = modal->findChild<QPlainTextEdit*>("properties-text"))
            properties = text->toPlainText().toStdString();
        WaitFor([] { return false; }, 200);
        WaitFor([&] { return modal->isActiveWindow(); }, 5000);
        Screenshot("properties");
        Xdo({"key", "Escape"});
        WaitFor([&] { return !modal->isVisible(); }, 5000);
    });
    ASSERT_TRUE(Xdo({"key", "ctrl+i"}));
    ASSERT_TRUE(WaitFor([&] { return !properties.empty(); }, 10000));
    EXPECT_NE(properties.find("File: the built-in sample"), std::string::npos) << properties;
    EXPECT_NE(properties.find("Views: " + std::to_string(Renderer().TextureCount())), std::string::npos);

    int rows = 0;
    guitest::OnNextModal(&Frame(), [&](QWidget* modal) {
        if (auto* table = modal->findChild<QTableWidget*>("shortcuts")) {
            rows = table->rowCount();
            // Every text whole at the default font: no column is narrower than its texts.
            WaitFor([&] { return table->isVisible(); }, 5000);
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < 2; ++c)
                    EXPECT_LE(table->fontMetrics().horizontalAdvance(table->item(r, c)->text()),
                              table->visualItemRect(table->item(r, c)).width())
                        << table->item(r, c)->text().toStdString();
        }
        WaitFor([] { return false; }, 200);
        WaitFor([&] { return modal->isActiveWindow(); }, 5000);
        Screenshot("shortcuts");
        Xdo({"key", "Escape"});
        WaitFor([&] { return !modal->isVisible(); }, 5000);
    });
    // The window manager gives the main window the keyboard back.
    ASSERT_TRUE(WaitFor([&] { return Frame().isActiveWindow(); }, 5000));
    ASSERT_TRUE(Xdo({"key", "F1"}));
    ASSERT_TRUE(WaitFor([&] { return rows > 0; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return Frame().isActiveWindow(); }, 5000));
    EXPECT_TRUE(Frame().MenuAction(kCmdExit)->text().endsWith("Ctrl+Q"));

    // The About box names the version, Qt, and the OpenGL renderer in use.
    QString about;
    guitest::OnNextModal(&Frame(), [&](QWidget* modal) {
        if (auto* details = modal->findChild<QLabel*>("about-details"))
            about = details->text();
        WaitFor([&] { return modal->isActiveWindow(); }, 5000);
        WaitFor([] { return false; }, 200);
        Screenshot("about");
        Xdo({"key", "Escape"});
        WaitFor([&] { return !modal->isVisible(); }, 5000);
    });
    Frame().MenuAction(kCmdAbout)->trigger();
    EXPECT_TRUE(about.startsWith("Version 2.1\nQt 6.")) << about.toStdString();
    EXPECT_TRUE(about.contains(QRegularExpression("\\nOpenGL: .+, OpenGL [0-9]+\\.[0-9]+"))) << about.toStdString();
    ASSERT_TRUE(WaitFor([&] { return Frame().isActiveWindow(); }, 5000));
    // On a busy display the window manager may hand the keyboard back to
    // the frame rather than to the hologram: a click there, as a user's.
    Click(Control(), Control()->rect().center());
    const std::size_t before = Shown();
    Key("Right", [&] { return Shown() == before + 1; }, "the keys did not come back after the shortcuts");
}

// Page Down and Page Up go through the folder's previews in name order,
// past a file that is no preview.
TEST_F(RealInput, PageDownAndUpGoThroughTheFolder)
{
    testsupport::TempDir folder;
    const auto sample = FindResource("RC_DATA", kSamplePreviewId);
    ASSERT_TRUE(sample.has_value());
    const std::vector<std::uint8_t> bytes(sample->data, sample->data + sample->size);
    for (const char* name : {"a.trv", "b.trv", "c.trv"})
        testsupport::WriteFileBytes(folder.File(name), bytes);
    testsupport::WriteFileBytes(folder.File("b-notes.txt"), {1, 2, 3});
    Start(folder.File("a.trv"));
    ASSERT_EQ(app->View().ShownPreviewPath(), folder.File("a.trv"));
    const auto shows = [&](const char* name) {
        return [this, &folder, name] { return !Loading() && app->View().ShownPreviewPath() == folder.File(name); };
    };
    Key("Next", shows("b.trv"), "Page Down did not open b.trv");
    Key("Next", shows("c.trv"), "Page Down did not open c.trv");
    Key("Next", [&] { return Frame().statusBar()->currentMessage().contains("No further"); }, "no word at the end");
    EXPECT_EQ(app->View().ShownPreviewPath(), folder.File("c.trv"));
    Key("Prior", shows("b.trv"), "Page Up did not open b.trv");
}

}  // namespace

// The Create Preview dialog's key plane shift and crop typed with the
// keyboard as a user types them (a minus, a fraction, a field emptied and
// typed again): the preview it makes is the terminal's of --shift and --crop.
TEST_F(RealInput, CreatePreviewFieldsTypedByKeysMakeWhatTheTerminalMakes)
{
    testsupport::TempDir images, output;
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(testsupport::MakeTestImage(64, 32, static_cast<std::uint8_t>(i * 30))
                        .Save(images.File("view" + std::to_string(i) + ".png"), ImageFormat::PNG));
    WriteSetting(settings.File("settings.ini"), kSettingsSection, kSettingsImageFolder, images.Folder());
    app = std::make_unique<CMarnoxApp>(settings.File("settings.ini"));
    ASSERT_TRUE(app->InitInstance(CheckViewerArguments({"marnox", "--create-preview"})));
    CCreatePreviewDlg* dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        dialog = app->View().CreatePreviewDialog();
        return dialog != nullptr && dialog->isVisible() && !dialog->RunThreadActive();
    }, 30000));
    const auto type = [&](int id, const QString& keys) {
        auto* edit = guitest::Find<QLineEdit>(dialog, id);
        Click(edit, edit->rect().center());
        ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }, 5000)) << id;
        ASSERT_TRUE(Xdo({"key", "ctrl+a", "BackSpace"}));
        // Key by key, as named on the keyboard.
        for (const QChar c : keys)
            ASSERT_TRUE(Xdo({"key", c == '-'   ? QString("minus")
                                    : c == '.' ? QString("period")
                                    : c == ':' ? QString("colon")
                                               : QString(c)}));
        EXPECT_TRUE(WaitFor([&] { return edit->text() == keys; }, 5000)) << edit->text().toStdString();
    };
    const SetSourceOptions& source = dialog->RunState().imageSet.source;
    type(kCtlKeyShift, "-0.5");
    EXPECT_EQ(source.shift, -0.5);
    type(kCtlCropWidth, "40");
    type(kCtlCropHeight, "20");
    type(kCtlCropX, "3");
    type(kCtlCropY, "2");
    EXPECT_EQ(source.crop, (CropRect{40, 20, 3, 2}));
    // An emptied width is no crop, at once; typed again, the crop is back.
    type(kCtlCropWidth, "");
    EXPECT_FALSE(source.crop.Given());
    type(kCtlCropWidth, "40");
    EXPECT_EQ(source.crop, (CropRect{40, 20, 3, 2}));
    Screenshot("create-preview-fields");

    const std::string made = output.File("dialog.trv"), typed = output.File("terminal.trv");
    dialog->pickSavePath = [&](const std::string&, const std::string&) { return made; };
    guitest::Find<QPushButton>(dialog, kCtlCreate)->click();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(made) && !dialog->RunThreadActive(); }, 60000));
    const std::string command = std::string(MARNOX_CREATE_PATH) + " -q --shift=-0.5 --crop=40x20+3+2 '" +
                                images.Folder() + "' -o '" + typed + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(made) == testsupport::ReadFileBytes(typed));

    // The same views as a video at 5 frames a second: its frames, start, end
    // and alignment typed too.
    const std::string video = output.File("slider.mkv");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -framerate 5 -i '" + images.File("view%d.png") +
                           "' -c:v ffv1 '" + video + "'")
                              .c_str()),
              0);
    ASSERT_TRUE(dialog->ChooseImageFolder(video));
    // The finished preview shows in the main window: Ctrl+N brings the dialog back.
    if (!dialog->isVisible()) {
        ASSERT_TRUE(Xdo({"key", "ctrl+n"}));
    }
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible() && dialog->isActiveWindow(); }, 5000));
    for (int id : {kCtlFrames, kCtlStart, kCtlEnd, kCtlAlign})
        ASSERT_TRUE(guitest::Find<QWidget>(dialog, id)->isEnabled()) << id;
    type(kCtlFrames, "3");
    type(kCtlStart, "0:0.2");
    type(kCtlEnd, "1");
    auto* align = guitest::Find<QCheckBox>(dialog, kCtlAlign);
    Click(align, align->rect().center());
    ASSERT_TRUE(WaitFor([&] { return align->isChecked(); }, 5000));
    EXPECT_EQ(source.pick.frames, 3);
    EXPECT_DOUBLE_EQ(source.pick.start, 0.2);
    EXPECT_DOUBLE_EQ(source.pick.end, 1.0);
    EXPECT_TRUE(source.align);
    Screenshot("create-preview-video-fields");
    const std::string madeVideo = output.File("dialog-video.trv"), typedVideo = output.File("terminal-video.trv");
    dialog->pickSavePath = [&](const std::string&, const std::string&) { return madeVideo; };
    guitest::Find<QPushButton>(dialog, kCtlCreate)->click();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(madeVideo) && !dialog->RunThreadActive(); }, 60000));
    const std::string videoCommand = std::string(MARNOX_CREATE_PATH) +
                                     " -q --shift=-0.5 --crop=40x20+3+2 --frames=3 --start=0:0.2 --end=1 --align '" +
                                     video + "' -o '" + typedVideo + "'";
    ASSERT_EQ(std::system(videoCommand.c_str()), 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(madeVideo) == testsupport::ReadFileBytes(typedVideo));
}
