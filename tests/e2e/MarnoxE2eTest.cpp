// The whole program in this process, as main() starts it, under a display
// (Xvfb in CI): the sample at start, a preview named on the command line,
// a preview made through the Create Preview dialog with --create-preview,
// and Exit during a run. Screenshots go to screenshots/ in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>

#include <sys/stat.h>
#include <webp/demux.h>

#include <QFontMetrics>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>
#include <QWindow>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "resources/Resources.h"
#include "tests/e2e/IsolatedApp.h"
#include "shell/CCreatePreviewDlg.h"
#include "shell/CDialogSK.h"
#include "shell/CExportDlg.h"
#include "shell/CMainFrame.h"
#include "shell/CMarnoxApp.h"
#include "shell/CMarnoxView.h"
#include "shell/ShellIds.h"
#include "shell/Layout.h"
#include "shell/SettingsKeys.h"
#include "platform/Image.h"
#include "platform/IniFile.h"
#include "export/Export.h"
#include "export/ExportRequest.h"
#include "previewfile/PreviewFile.h"
#include "viewer/SceneMath.h"
#include "viewer/ViewerKeys.h"
#include "tests/shell/GuiTestSupport.h"
#include "tests/support/TestSupport.h"
#include "viewer/HologramPreviewStaticCtrl.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"
#include "viewer/RoomExport.h"

#ifndef MARNOX_SCREENSHOT_DIR
#define MARNOX_SCREENSHOT_DIR "."
#endif

namespace {

using guitest::Find;
using guitest::WaitFor;

using e2e::App;

// How many colours the middle of the screen holds: a drawn scene has many,
// a blank window a few.
int ScreenColours(const QImage& shot)
{
    std::set<QRgb> colours;
    for (int y = shot.height() / 4; y < shot.height() * 3 / 4; y += 7)
        for (int x = shot.width() / 4; x < shot.width() * 3 / 4; x += 7)
            colours.insert(shot.pixel(x, y));
    return static_cast<int>(colours.size());
}

// Saves a shot of the screen once it shows more than `minColours` colours
// (a frame is drawn some events after a load ends), or after 10 s; returns
// the colours of the shot saved.
int Screenshot(const std::string& name, int minColours)
{
    QImage shot;
    WaitFor(
        [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return ScreenColours(shot) > minColours;
        },
        10000);
    std::filesystem::create_directories(MARNOX_SCREENSHOT_DIR);
    shot.save(QString::fromStdString(std::string(MARNOX_SCREENSHOT_DIR) + "/" + name + ".png"));
    return ScreenColours(shot);
}

void WriteSamplePreview(const std::string& path)
{
    const auto sample = FindResource("RC_DATA", kSamplePreviewId);
    ASSERT_TRUE(sample.has_value());
    testsupport::WriteFileBytes(path, std::vector<std::uint8_t>(sample->data, sample->data + sample->size));
}

std::vector<std::string> FilesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class MarnoxE2e : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    // Starts the program with the arguments after the program name and waits
    // until start-up has finished.
    void Start(std::vector<std::string> args)
    {
        args.insert(args.begin(), "marnox");
        app = std::make_unique<CMarnoxApp>(settings.File("settings.ini"));
        ASSERT_TRUE(app->InitInstance(CheckViewerArguments(args)));
        ASSERT_TRUE(WaitFor([&] { return app->View().StartupFinished(); }));
    }
    PreviewRenderer& Renderer() { return app->View().PreviewControl()->Renderer(); }
    bool Loading() { return app->View().LoaderHost()->Loader().loadingPreview.load(); }

    void MakeImageSet()
    {
        for (int i = 1; i <= 6; ++i)
            EXPECT_TRUE(testsupport::MakeTestImage(64, 32, static_cast<std::uint8_t>(i * 30))
                            .Save(images.File("view" + std::to_string(i) + ".jpg"), ImageFormat::JPG, 95));
        WriteSetting(settings.File("settings.ini"), kSettingsSection, kSettingsImageFolder, images.Folder());
    }

    // Answers the next save dialog with `path`, as a user would.
    void AnswerSaveDialogWith(const std::string& path)
    {
        auto* timer = new QTimer(app->View().CreatePreviewDialog());
        QObject::connect(timer, &QTimer::timeout, [timer, path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            dialog->selectFile(QString::fromStdString(path));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        timer->start(20);
    }

    testsupport::TempDir settings, images, output;
    std::unique_ptr<CMarnoxApp> app;
};

}  // namespace

TEST_F(MarnoxE2e, StartsWithTheSampleAndSwitchesHolopixelSizes)
{
    Start({});
    CMainFrame& frame = app->Frame();
    CMarnoxView& view = app->View();
    EXPECT_EQ(frame.windowTitle(), "Marnox Viewer v2.1");
    EXPECT_FALSE(frame.windowIcon().isNull());
    EXPECT_EQ(frame.closeBlocked.load(), 0);
    EXPECT_EQ(view.SplashWindow(), nullptr);
    EXPECT_TRUE(view.currentPreviewPath.empty());
    EXPECT_GT(Renderer().TextureCount(), 0u);
    EXPECT_EQ(Renderer().OverlayText(), "\r\nMarnox\r\nUse mouse wheel for Zoom\r\n ");
    EXPECT_FALSE(view.CreatePreviewDialog()->isVisible());
    EXPECT_GT(Screenshot("main-window-sample", 50), 50);

    // The control: 4:3, full height, centred; kept so on a resize, with no
    // second start sequence.
    const auto place = PlacePreviewControl(view.width(), view.height());
    EXPECT_EQ(view.PreviewControl()->geometry(), QRect(place.x, 0, place.width, view.height()));
    EXPECT_EQ(view.startWidth, place.width);
    frame.resize(900, 700);
    QCoreApplication::processEvents();
    const auto after = PlacePreviewControl(view.width(), view.height());
    EXPECT_EQ(view.PreviewControl()->geometry(), QRect(after.x, 0, after.width, view.height()));
    EXPECT_EQ(view.PreviewControl()->controlWidth, after.width);
    EXPECT_EQ(view.SplashWindow(), nullptr);

    // Holopixel sizes: one check mark, the renderer follows.
    const auto checks = [&] {
        return std::vector<bool>{frame.MenuAction(kCmdHolopixel05)->isChecked(),
                                 frame.MenuAction(kCmdHolopixel08)->isChecked(),
                                 frame.MenuAction(kCmdHolopixel16)->isChecked()};
    };
    EXPECT_EQ(checks(), (std::vector<bool>{false, true, false}));
    const struct {
        int command;
        float size;
        std::vector<bool> marks;
    } steps[] = {
        {kCmdHolopixel16, 1.6f, {false, false, true}},
        {kCmdHolopixel05, 0.5f, {true, false, false}},
        {kCmdHolopixel05, 0.5f, {true, false, false}},
        {kCmdHolopixel08, 0.8f, {false, true, false}},
    };
    for (const auto& s : steps) {
        frame.MenuAction(s.command)->trigger();
        EXPECT_EQ(checks(), s.marks) << s.command;
        EXPECT_EQ(view.holopixelChoice, s.size);
        EXPECT_EQ(Renderer().HolopixelSize(), s.size);
    }

    // Help > About: the modal box, answered with its OK button.
    int aboutColours = 0;
    std::string aboutText;
    guitest::OnNextModal(&frame, [&](QWidget* about) {
        auto* label = about->findChild<QLabel*>("1011");
        auto* ok = about->findChild<QPushButton*>("1");
        ASSERT_NE(label, nullptr);
        ASSERT_NE(ok, nullptr);
        aboutText = label->text().toStdString();
        aboutColours = Screenshot("about-box", 20);
        ok->click();
    });
    frame.MenuAction(kCmdAbout)->trigger();
    EXPECT_EQ(aboutText, "Marnox Viewer v2.1");
    EXPECT_GT(aboutColours, 20);

    // The keys without an operation change nothing.
    const auto textures = Renderer().TextureCount();
    for (int command : {kCmdSave, kCmdUndo, kCmdCopy, kCmdNextPane})
        frame.Accelerator(command)->trigger();
    EXPECT_FALSE(view.CreatePreviewDialog()->isVisible());
    EXPECT_EQ(Renderer().TextureCount(), textures);
    EXPECT_TRUE(frame.isVisible());
    // Ctrl+N shows the Create Preview dialog, again after it was closed.
    for (int round = 0; round < 2; ++round) {
        frame.Accelerator(kCmdNewPreview)->trigger();
        EXPECT_TRUE(view.CreatePreviewDialog()->isVisible());
        view.CreatePreviewDialog()->OnCancel();
        EXPECT_FALSE(view.CreatePreviewDialog()->isVisible());
    }
}

TEST_F(MarnoxE2e, OpensThePreviewNamedOnTheCommandLine)
{
    const std::string path = output.File("big lion.trv");
    WriteSamplePreview(path);
    Start({path});
    EXPECT_EQ(app->View().currentPreviewPath, path);
    ASSERT_TRUE(WaitFor([&] { return Renderer().HologramName() == "big lion" && !Loading(); }));
    EXPECT_EQ(Renderer().OverlayText().rfind("big lion Hologram\r\nWidth: ", 0), 0u) << Renderer().OverlayText();
    EXPECT_GT(Renderer().TextureCount(), 0u);
    EXPECT_GT(Screenshot("main-window-command-line", 50), 50);

    // File > Open Preview opens another; cancelling changes nothing.
    const std::string other = output.File("other.trv");
    WriteSamplePreview(other);
    app->View().pickPreviewFile = [] { return std::string(); };
    app->Frame().MenuAction(kCmdOpenPreview)->trigger();
    EXPECT_EQ(app->View().currentPreviewPath, path);
    app->View().pickPreviewFile = [&] { return other; };
    app->Frame().MenuAction(kCmdOpenPreview)->trigger();
    ASSERT_TRUE(WaitFor([&] { return Renderer().HologramName() == "other" && !Loading(); }));
}

TEST_F(MarnoxE2e, CreatePreviewSwitchMakesAndShowsANewPreview)
{
    MakeImageSet();
    Start({"--create-preview"});
    CCreatePreviewDlg* dialog = app->View().CreatePreviewDialog();
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->ImageFolder(), images.Folder());
    EXPECT_TRUE(app->View().currentPreviewPath.empty());  // the switch is not a preview path

    auto* status = Find<QLineEdit>(dialog, kCtlStatus);
    int maxSave = 0;
    std::vector<std::string> statuses;
    QObject::connect(Find<QProgressBar>(dialog, kCtlProgressSave), &QProgressBar::valueChanged,
                     [&](int v) { maxSave = std::max(maxSave, v); });
    // The run's texts; the time left that a long stage adds is not one.
    QObject::connect(status, &QLineEdit::textChanged, [&](const QString& t) {
        const std::string text = t.section("  About ", 0, 0).toStdString();
        if (statuses.empty() || statuses.back() != text)
            statuses.push_back(text);
    });

    const std::string stem = images.Path().filename().string();
    const std::string target = output.File(stem + ".trv");
    AnswerSaveDialogWith(target);
    Find<QPushButton>(dialog, kCtlCreate)->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog->RunThreadActive(); }));
    ASSERT_TRUE(WaitFor([&] { return Renderer().HologramName() == stem && !Loading(); }));

    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(Renderer().TextureCount(), 640u);
    EXPECT_EQ(maxSave, 640);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Swapping RGB data.");
    EXPECT_EQ(statuses.back(), "Ready.");
    EXPECT_EQ(Find<QPushButton>(dialog, kCtlCreate)->text(), "Create Preview");
    EXPECT_EQ(app->Frame().closeBlocked.load(), 0);
    EXPECT_EQ(FilesIn(images.Path()).size(), 6u);  // no channel file left
    EXPECT_GT(Screenshot("main-window-new-preview", 50), 50);
}

TEST_F(MarnoxE2e, ExitDuringARunStopsItAndEndsCleanly)
{
    MakeImageSet();
    // The channel-file engine, whose readers start one second apart, keeps
    // the run going long enough to exit in the middle of it.
    WriteSetting(settings.File("settings.ini"), kSettingsSection, kSettingsEngine, kEngineChannelFiles);
    Start({"--create-preview"});
    CCreatePreviewDlg* dialog = app->View().CreatePreviewDialog();
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
    const std::string target = output.File("stopped.trv");
    AnswerSaveDialogWith(target);
    Find<QPushButton>(dialog, kCtlCreate)->click();
    // The channel readers start one second apart: the run is mixing a while.
    ASSERT_TRUE(WaitFor([&] { return Find<QLineEdit>(dialog, kCtlStatus)->text().startsWith("Mixing RGB data."); }));
    EXPECT_EQ(app->Frame().closeBlocked.load(), 1);
    EXPECT_FALSE(Find<QPushButton>(dialog, kCtlBrowse)->isEnabled());
    EXPECT_GT(Screenshot("create-preview-during-run", 20), 20);

    app->Frame().MenuAction(kCmdExit)->trigger();
    EXPECT_FALSE(app->Frame().isVisible());
    EXPECT_FALSE(dialog->RunThreadActive());
    EXPECT_FALSE(dialog->RunState().inProgress.load());
    app.reset();

    EXPECT_TRUE(FilesIn(output.Path()).empty());
    EXPECT_EQ(FilesIn(images.Path()).size(), 6u);  // the channel files were deleted
    EXPECT_EQ(ReadSetting(settings.File("settings.ini"), kSettingsSection, kSettingsImageFolder, ""),
              images.Folder());
}

// The program itself: it starts with a preview named on its command line
// (a name with a double quote, spaces and a non-ASCII letter, all of them
// part of the name), shows that file, stays up, and ends cleanly (exit code
// 0) on SIGTERM, as on a logout. It runs as a copy in a folder of its own,
// with a home and a configuration folder of its own, so that its settings
// file lands in none of the build tree, the real home or the real
// configuration.
TEST(MarnoxProgram, RunsAndEndsCleanlyOnTerminate)
{
    App();
    testsupport::TempDir dir, bin, home, config;
    const std::string path = dir.File("6\" Löwe print.trv");
    WriteSamplePreview(path);
    const std::string binary = bin.File("marnox");
    std::filesystem::copy_file(MARNOX_BINARY, binary);
    std::filesystem::create_directory(config.Path() / "marnox");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.Path().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path().string()));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QString::fromStdString(binary), {QString::fromStdString(path)});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The file shown heads the recent files (the sample is never listed);
    // they are saved at once where the configuration folder exists, as after
    // an earlier run.
    const std::vector<std::string> settingsFiles = {bin.File("settings.ini"), config.File("marnox/settings.ini")};
    const auto shown = [&] {
        for (const std::string& candidate : settingsFiles)
            if (const auto recent = ReadRecentFiles(candidate); !recent.empty() && recent.front() == path)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitFor(shown, 30000)) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(program.waitForFinished(3000));  // still running after start-up
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    // The one settings file it wrote (beside the copy, or in the
    // configuration folder given) remembers the default image folder: the
    // home it was given.
    std::vector<std::string> written;
    for (const std::string& candidate : settingsFiles)
        if (std::filesystem::exists(candidate))
            written.push_back(candidate);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(ReadSetting(written[0], kSettingsSection, kSettingsImageFolder, ""), home.Folder());
    EXPECT_TRUE(std::filesystem::is_empty(home.Path()));
}

// The framework opens a file named on the command line as the document: one
// that cannot be opened ends start-up with its message.
TEST_F(MarnoxE2e, ACommandLineFileThatCannotBeOpenedEndsStartUp)
{
    app = std::make_unique<CMarnoxApp>(settings.File("settings.ini"));
    std::vector<std::string> shown;
    std::vector<ShellMessages::Icon> icons;
    app->Messages().handler = [&](const std::string& text, ShellMessages::Icon icon) {
        shown.push_back(text);
        icons.push_back(icon);
    };
    EXPECT_FALSE(app->InitInstance(CheckViewerArguments({"marnox", output.File("missing.trv")})));
    EXPECT_EQ(shown, std::vector<std::string>{"Failed to open document."});
    EXPECT_EQ(icons, std::vector<ShellMessages::Icon>{ShellMessages::Icon::Warning});
}

namespace {

// Handles events for a while, so that the window system has shown what
// changed before a screenshot.
void Settle(int ms = 500)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    WaitFor([&] { return std::chrono::steady_clock::now() > end; });
}

// The program in a child process: its exit code and what it wrote.
struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

ProgramRun RunProgram(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                      bool inTerminal = false)
{
    QProcess program;
    program.setProcessEnvironment(env);
    if (inTerminal) {
        // As typed in a terminal: script gives the program one, and its
        // standard error comes out with the standard output.
        QString command = QString("'%1'").arg(MARNOX_BINARY);
        for (QString a : args)
            command += " '" + a.replace("'", "'\\''") + "'";
        program.start("script", {"-qec", command, "/dev/null"});
    } else {
        program.start(MARNOX_BINARY, args);
    }
    ProgramRun run;
    if (!program.waitForStarted(10000) || !program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished(5000);
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    return run;
}

}  // namespace

// --help and --version answer on standard output without a window (so even
// without a display); arguments that name no preview file are refused on
// standard error before any window opens. A file that cannot be opened is
// refused in a box as well when no terminal shows standard error (the
// real-input tests see that box); typed in a terminal, the line is all.
TEST(MarnoxProgram, AnswersAndRefusesArgumentsBeforeAWindowOpens)
{
    App();
    testsupport::TempDir dir;
    const std::string fifo = dir.File("pipe.trv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove("DISPLAY");
    noDisplay.remove("WAYLAND_DISPLAY");
    noDisplay.remove("QT_QPA_PLATFORM");

    const struct {
        QStringList args;
        bool display;
        int exitCode;
        const char* outHas;  // in standard output
        const char* errHas;  // in standard error
        bool inTerminal = false;
    } cases[] = {
        {{"--help"}, true, 0, "Usage: marnox [FILE.trv]", ""},
        {{"--version"}, true, 0, "marnox (Marnox) 2.1\n", ""},
        {{"--help"}, false, 0, "Usage: marnox", ""},
        {{"--version"}, false, 0, "marnox (Marnox) 2.1", ""},
        {{}, false, 1, "", "no display"},
        {{QString::fromStdString(dir.Folder())}, true, 2, "", "is a folder", true},
        {{QString::fromStdString(dir.File("missing.trv"))}, true, 2, "", "no such file", true},
        {{QString::fromStdString(fifo)}, true, 2, "", "not a regular file", true},
        {{"a.trv", "b.trv"}, true, 2, "", "one preview file at a time"},
        {{"--frobnicate"}, true, 2, "", "unknown option --frobnicate"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunProgram(c.args, c.display ? QProcessEnvironment::systemEnvironment() : noDisplay,
                                          c.inTerminal);
        const std::string label = c.args.join(' ').toStdString() + (c.display ? "" : " (no display)") +
                                  (c.inTerminal ? " (in a terminal)" : "");
        EXPECT_EQ(run.exitCode, c.exitCode) << label << "\n" << run.err;
        EXPECT_NE(run.out.find(c.outHas), std::string::npos) << label << ": " << run.out;
        const std::string& err = c.inTerminal ? run.out : run.err;
        EXPECT_NE(err.find(c.errHas), std::string::npos) << label << ": " << err;
        if (c.exitCode != 0 && !c.inTerminal) {
            EXPECT_TRUE(run.out.empty()) << label;
        }
    }
}

// A drop on the window: a preview file opens, a folder or a video goes to
// the Create Preview dialog, anything else is refused with a message.
TEST_F(MarnoxE2e, DropsOpenPreviewsAndFolders)
{
    Start({});
    std::vector<std::string> shown, details;
    std::vector<ShellMessages::Icon> icons;
    app->Messages().handler = [&](const std::string& text, ShellMessages::Icon icon) {
        shown.push_back(text);
        icons.push_back(icon);
    };
    app->Messages().detailHandler = [&](const std::string&, const std::string& detail) { details.push_back(detail); };
    CMainFrame& frame = app->Frame();
    CMarnoxView& view = app->View();

    const std::string preview = output.File("dropped lion.trv");
    WriteSamplePreview(preview);
    MakeImageSet();
    const std::string other = output.File("notes.txt");
    testsupport::WriteFileBytes(other, {'h', 'i'});

    const auto drop = [&](const std::string& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        const QPointF at(frame.width() / 2.0, frame.height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&frame, &enter);
        EXPECT_TRUE(enter.isAccepted()) << path;
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&frame, &dropped);
    };

    drop(other);
    EXPECT_EQ(shown,
              std::vector<std::string>{"Only preview files (.trv), folders of images and videos can be opened here."});
    EXPECT_EQ(details, std::vector<std::string>{other});
    EXPECT_EQ(icons, std::vector<ShellMessages::Icon>{ShellMessages::Icon::Warning});
    EXPECT_TRUE(Renderer().HologramName().empty());

    drop(preview);
    ASSERT_TRUE(WaitFor([&] { return Renderer().HologramName() == "dropped lion" && !Loading(); }));
    ASSERT_TRUE(WaitFor([&] { return view.ShownPreviewPath() == preview; }));
    EXPECT_EQ(frame.windowTitle().toStdString(), "dropped lion.trv \u2014 Marnox Viewer v2.1");

    const std::string folder = images.Path().string();
    drop(folder);
    EXPECT_TRUE(view.CreatePreviewDialog()->isVisible());
    EXPECT_EQ(view.CreatePreviewDialog()->ImageFolder(), folder + "/");
    EXPECT_EQ(view.CreatePreviewDialog()->findChild<QLineEdit*>("1003")->text().toStdString(), folder + "/");
    WaitFor([&] { return view.CreatePreviewDialog()->windowHandle()->isExposed(); }, 5000);
    Settle();
    Screenshot("drop-folder", 50);
    view.CreatePreviewDialog()->OnCancel();

    const std::string video = output.File("slider.mkv");
    const std::string command = "ffmpeg -nostdin -loglevel error -i '" + images.File("view%d.jpg") +
                                "' -c:v ffv1 '" + video + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    drop(video);
    EXPECT_TRUE(view.CreatePreviewDialog()->isVisible());
    EXPECT_EQ(view.CreatePreviewDialog()->RunState().imageSet.source.videoPath, video);
    EXPECT_NE(view.CreatePreviewDialog()->findChild<QPlainTextEdit*>("1010")->toPlainText().indexOf("Video frames: 6 of 6"),
              -1);
    view.CreatePreviewDialog()->OnCancel();
    EXPECT_EQ(shown.size(), 1u);
}

// Recent files and the holopixel size are kept in the settings file across
// runs; the title names the preview on show.
TEST_F(MarnoxE2e, RecentFilesTitleAndHolopixelSizeAreKept)
{
    std::vector<std::string> previews;
    for (int i = 1; i <= 8; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'p');
        name += ".trv";
        previews.push_back(output.File(name));
        WriteSamplePreview(previews.back());
    }
    Start({});
    EXPECT_EQ(app->Frame().windowTitle(), "Marnox Viewer v2.1");
    EXPECT_TRUE(app->Frame().RecentFiles().empty());
    for (const std::string& p : previews) {
        app->View().pickPreviewFile = [p] { return p; };
        app->Frame().MenuAction(kCmdOpenPreview)->trigger();
        ASSERT_TRUE(WaitFor([&] { return app->View().ShownPreviewPath() == p && !Loading(); }));
    }
    EXPECT_EQ(app->Frame().windowTitle().toStdString(), "p8.trv \u2014 Marnox Viewer v2.1");
    // Newest first, six kept; opening one again brings it to the top.
    const std::vector<std::string> six(previews.rbegin(), previews.rbegin() + 6);
    EXPECT_EQ(app->Frame().RecentFiles(), six);
    app->Frame().MenuAction(kCmdHolopixel16)->trigger();
    app->Frame().Exit();
    app.reset();

    Start({});
    EXPECT_EQ(app->Frame().RecentFiles(), six);
    EXPECT_EQ(app->View().holopixelChoice, 1.6f);
    EXPECT_EQ(Renderer().HolopixelSize(), 1.6f);
    EXPECT_TRUE(app->Frame().MenuAction(kCmdHolopixel16)->isChecked());
    EXPECT_EQ(app->Frame().windowTitle(), "Marnox Viewer v2.1");  // the sample again
    auto* third = app->Frame().findChild<QAction*>(QString::number(kCmdRecentFile1 + 2));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->text().toStdString(), "&3 p6.trv");
    third->trigger();
    ASSERT_TRUE(WaitFor([&] { return app->View().ShownPreviewPath() == previews[5] && !Loading(); }));
    EXPECT_EQ(app->Frame().RecentFiles().front(), previews[5]);

    // A recent file that has gone is taken off, with a message.
    std::vector<std::string> shown;
    app->Messages().handler = [&](const std::string& text, ShellMessages::Icon) { shown.push_back(text); };
    std::filesystem::remove(previews[7]);
    app->Frame().findChild<QAction*>(QString::number(kCmdRecentFile1 + 1))->trigger();  // p8
    EXPECT_EQ(shown, std::vector<std::string>{"The preview file no longer exists."});
    const auto kept = app->Frame().RecentFiles();
    EXPECT_EQ(kept.size(), 5u);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), previews[7]), 0);
    EXPECT_EQ(ReadRecentFiles(settings.File("settings.ini")), kept);
    EXPECT_EQ(app->View().ShownPreviewPath(), previews[5]);
    // One that is a named pipe now is said to be so, and taken off too.
    ASSERT_EQ(kept[1], previews[6]);
    std::filesystem::remove(previews[6]);
    ASSERT_EQ(::mkfifo(previews[6].c_str(), 0600), 0);
    shown.clear();
    app->Frame().findChild<QAction*>(QString::number(kCmdRecentFile1 + 1))->trigger();  // p7
    EXPECT_EQ(shown, std::vector<std::string>{"The recent file is no longer a preview file."});
    EXPECT_EQ(app->Frame().RecentFiles().size(), 4u);

    // The File menu as a user opens it.
    QMenu* file = app->Frame().menuBar()->actions().front()->menu();
    file->popup(app->Frame().mapToGlobal(app->Frame().menuBar()->geometry().bottomLeft()));
    WaitFor([&] { return file->isVisible() && file->windowHandle() && file->windowHandle()->isExposed(); }, 5000);
    Settle();
    Screenshot("file-menu", 50);
    file->hide();
}

// F11 fills the screen without menu and status bar; Esc brings the window
// back. The viewer keys reach the preview from the main window.
TEST_F(MarnoxE2e, FullScreenAndViewerKeys)
{
    Start({});
    CMainFrame& frame = app->Frame();
    CHologramPreviewStaticCtrl& control = *app->View().PreviewControl();
    const auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(&frame, &event);
    };
    press(Qt::Key_F11);
    EXPECT_TRUE(frame.FullScreen());
    EXPECT_TRUE(WaitFor([&] { return frame.isFullScreen(); }, 5000));
    EXPECT_FALSE(frame.menuBar()->isVisible());
    EXPECT_FALSE(frame.statusBar()->isVisible());
    Settle();
    Screenshot("full-screen", 50);
    press(Qt::Key_Escape);
    EXPECT_FALSE(frame.FullScreen());
    EXPECT_TRUE(frame.menuBar()->isVisible());
    EXPECT_TRUE(frame.statusBar()->isVisible());

    const std::size_t n = Renderer().TextureCount();
    ASSERT_GT(n, 2u);
    press(Qt::Key_End);
    EXPECT_EQ(SelectViewIndex(n, Renderer().GetCamera().X()), n - 1);
    press(Qt::Key_Left);
    EXPECT_EQ(SelectViewIndex(n, Renderer().GetCamera().X()), n - 2);
    press(Qt::Key_Home);
    EXPECT_EQ(SelectViewIndex(n, Renderer().GetCamera().X()), 0u);
    press(Qt::Key_Plus, Qt::ShiftModifier);
    EXPECT_NEAR(Renderer().GetCamera().Distance(), 2.4f, 1e-5);
    press(Qt::Key_Space);
    EXPECT_TRUE(control.SweepRunning());
    EXPECT_TRUE(WaitFor([&] { return SelectViewIndex(n, Renderer().GetCamera().X()) > 0; }, 5000));
    // A mouse move takes over from the sweep.
    control.OnMouseMove(control.controlWidth / 2);
    EXPECT_FALSE(control.SweepRunning());
    // Ctrl+Q quits as File > Exit does.
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return !frame.isVisible(); }, 5000));
}

// File > Export > View as PNG... writes the view on show; Sweep as WebP...
// an animated WebP.
TEST_F(MarnoxE2e, ExportsTheViewOnShowAndTheSweep)
{
    Start({});
    std::vector<std::string> shown;
    app->Messages().handler = [&](const std::string& text, ShellMessages::Icon) { shown.push_back(text); };
    const std::string png = output.File("view.png");
    const std::string webp = output.File("sweep.webp");
    std::string suggested;
    app->View().pickExportPath = [&](const std::string& suggestion, const char*) {
        suggested = suggestion;
        return suggestion.find(".png") != std::string::npos ? png : webp;
    };
    // Each export's options as they come.
    app->View().runExportDialog = [](CExportDlg& dialog) {
        dialog.accept();
        return dialog.Refusal().empty();
    };
    const std::size_t n = Renderer().TextureCount();
    Renderer().SetCameraX(CameraXForView(n - 1, n));
    app->Frame().MenuAction(kCmdExportView)->trigger();
    EXPECT_TRUE(shown.empty());
    EXPECT_NE(suggested.find("sample-view" + std::to_string(n) + ".png"), std::string::npos) << suggested;
    const auto sample = FindResource("RC_DATA", kSamplePreviewId);
    ASSERT_TRUE(sample.has_value());
    DecodedView expected;
    ASSERT_TRUE(DecodePreviewView(sample->data, sample->size, static_cast<std::uint32_t>(n - 1), expected));
    Image written;
    ASSERT_TRUE(written.Load(png, ImageFormat::PNG));
    EXPECT_EQ(written.TopDownRgb(), expected.rgb);
    // What the exported view looks like, as the file viewer shows it.
    QImage(written.TopDownRgb().data(), static_cast<int>(written.Width()), static_cast<int>(written.Height()),
           static_cast<int>(written.Width() * 3), QImage::Format_RGB888)
        .save(QString(MARNOX_SCREENSHOT_DIR) + "/export-view.png");

    app->Frame().MenuAction(kCmdExportSweep)->trigger();
    EXPECT_TRUE(shown.empty());
    // Read back by libwebp: a looping animation at the texture size that
    // sweeps there and back in 178 frames at 30 a second (5933 ms); the
    // pictures themselves are checked in the export tests.
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(webp);
    const WebPData data{bytes.data(), bytes.size()};
    PreviewFileHeader header;
    ASSERT_TRUE(ReadPreviewFileHeader(sample->data, sample->size, header));
    WebPDemuxer* demux = WebPDemux(&data);
    ASSERT_NE(demux, nullptr);
    EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), header.textureWidth);
    EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT), header.textureHeight);
    EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT), 0u);
    EXPECT_GT(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT), 2u);
    int total = 0;
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
        do {
            EXPECT_GT(frame.duration, 0) << "frame " << frame.frame_num;
            total += frame.duration;
        } while (WebPDemuxNextFrame(&frame));
        WebPDemuxReleaseIterator(&frame);
    }
    EXPECT_EQ(total, 5933);
    WebPDemuxDelete(demux);
}

// The export dialogs' view range, as people count: the sheet made with views
// 3 to 5 is the terminal's of --views 3-5; a range the preview does not hold
// is refused naming the range there is.
TEST_F(MarnoxE2e, ExportDialogsTakeARangeOfViews)
{
    const std::string preview = output.File("shot.trv");
    WriteSamplePreview(preview);
    Start({preview});
    ASSERT_TRUE(WaitFor([&] { return app->View().ShownPreviewPath() == preview && !Loading(); }));
    const std::string made = output.File("dialog.png"), typed = output.File("terminal.png");
    app->View().pickExportPath = [&](const std::string&, const char*) { return made; };
    int first = 3, last = 5;
    std::string refused;
    app->View().runExportDialog = [&](CExportDlg& dialog) {
        dialog.refuse = [](const std::string&) {};
        dialog.SetNumber("first-view", first);
        dialog.SetNumber("last-view", last);
        dialog.accept();
        refused = dialog.Refusal();
        return refused.empty();
    };
    app->Frame().MenuAction(kCmdExportSheet)->trigger();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(made); }, 60000)) << refused;
    const std::string command = std::string(MARNOX_CREATE_PATH) + " -q --export-sheet --views 3-5 '" + preview +
                                "' '" + typed + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(made) == testsupport::ReadFileBytes(typed));

    const std::size_t n = Renderer().TextureCount();
    first = 5;
    last = 3;
    app->Frame().MenuAction(kCmdExportSheet)->trigger();
    EXPECT_EQ(refused, "The views must be from 1 to " + std::to_string(n) +
                           ", the first not after the last (0 and 0: the views that show most of the picture).");
    first = 1;
    last = static_cast<int>(n) + 1;
    app->Frame().MenuAction(kCmdExportSweepVideo)->trigger();
    EXPECT_NE(refused.find("from 1 to " + std::to_string(n)), std::string::npos) << refused;
}

// File > Export: each entry asks its options first; options out of range
// are refused with the export's message; the room is drawn at the size
// asked for; Stop ends the room video and leaves no file.
TEST_F(MarnoxE2e, ExportMenuDialogsRoomStillAndStop)
{
    Start({});
    std::vector<std::string> shown;
    app->Messages().handler = [&](const std::string& text, ShellMessages::Icon) { shown.push_back(text); };
    std::vector<std::string> titles;
    int picks = 0;
    app->View().pickExportPath = [&](const std::string&, const char*) {
        ++picks;
        return std::string();
    };
    std::vector<std::string> cut;
    app->View().runExportDialog = [&](CExportDlg& dialog) {
        titles.push_back(dialog.windowTitle().toStdString());
        // The title fits the dialog's title bar at the default font.
        dialog.adjustSize();
        if (dialog.width() < QFontMetrics(dialog.font()).horizontalAdvance(dialog.windowTitle()) +
                                 CExportDlg::kTitleBarRoom)
            cut.push_back(titles.back());
        return false;
    };
    for (int command : {kCmdExportView, kCmdExportSweep, kCmdExportSweepVideo, kCmdExportRoomPng,
                        kCmdExportRoomVideo, kCmdExportPage, kCmdExportSheet})
        app->Frame().MenuAction(command)->trigger();
    EXPECT_TRUE(cut.empty()) << cut.front();
    EXPECT_EQ(titles, (std::vector<std::string>{"Export View as PNG", "Export Sweep as WebP", "Export Sweep as Video",
                                                "Export Room as PNG", "Export Room as Video", "Export Web Page",
                                                "Export Proof Sheet"}));
    EXPECT_EQ(picks, 0);  // cancelled: no save chooser

    // Out of range: refused with the export's own words, the dialog stays.
    std::vector<std::string> refusals;
    app->View().runExportDialog = [&](CExportDlg& dialog) {
        dialog.refuse = [&](const std::string& text) { refusals.push_back(text); };
        dialog.SetNumber("width", 10);
        dialog.accept();
        return dialog.Refusal().empty();
    };
    app->Frame().MenuAction(kCmdExportRoomPng)->trigger();
    RoomOptions tooSmall;
    tooSmall.width = 10;
    EXPECT_EQ(refusals, std::vector<std::string>{CheckRoomOptions(tooSmall, false)});
    EXPECT_EQ(picks, 0);

    // The room still at the size chosen.
    const std::string still = output.File("room.png");
    app->View().pickExportPath = [&](const std::string& suggestion, const char*) {
        EXPECT_NE(suggestion.find("sample-room.png"), std::string::npos) << suggestion;
        return still;
    };
    app->View().runExportDialog = [&](CExportDlg& dialog) {
        dialog.SetNumber("width", 320);
        dialog.SetNumber("height", 240);
        dialog.accept();
        return dialog.Refusal().empty();
    };
    app->Frame().MenuAction(kCmdExportRoomPng)->trigger();
    EXPECT_TRUE(shown.empty()) << shown.front();
    Image room;
    ASSERT_TRUE(room.Load(still, ImageFormat::PNG));
    EXPECT_EQ(room.Width(), 320u);
    EXPECT_EQ(room.Height(), 240u);

    // A long room video, stopped from its progress box once it has begun.
    const std::string video = output.File("room.mp4");
    app->View().pickExportPath = [&](const std::string&, const char*) { return video; };
    app->View().runExportDialog = [&](CExportDlg& dialog) {
        dialog.SetNumber("width", 320);
        dialog.SetNumber("height", 240);
        dialog.SetDecimal("seconds", 60.0);
        dialog.accept();
        return dialog.Refusal().empty();
    };
    bool stopped = false;
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QProgressDialog*>(top); box && box->isVisible() && box->value() > 2) {
                if (auto* stop = box->findChild<QPushButton*>(); stop && !stopped) {
                    EXPECT_EQ(stop->text(), "Stop");
                    stop->click();
                    stopped = true;
                }
            }
    });
    stopper.start(50);
    app->Frame().MenuAction(kCmdExportRoomVideo)->trigger();
    stopper.stop();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_EQ(testsupport::FolderEntries(output.Path()), std::vector<std::string>{"room.png"});
    EXPECT_NE(app->Frame().statusBar()->currentMessage().toStdString().find("stopped"), std::string::npos);
}

// Each export dialog's fields reach the export they name: what the dialog
// writes, with values typed in each field, is byte for byte what the export
// makes of the options set by hand.
TEST_F(MarnoxE2e, ExportDialogFieldsReachTheirExport)
{
    Start({});
    std::vector<std::string> shown;
    app->Messages().handler = [&](const std::string& text, ShellMessages::Icon) { shown.push_back(text); };
    const auto sample = FindResource("RC_DATA", kSamplePreviewId);
    ASSERT_TRUE(sample.has_value());
    struct Typed {
        const char* field;
        double value;
    };
    struct Case {
        int command;
        ExportKind kind;
        std::vector<Typed> typed;
        std::function<void(ExportRequest&)> asked;  // the options the fields name
    };
    const Case cases[] = {
        {kCmdExportPage, ExportKind::Page, {{"count", 7}, {"width", 48}, {"holopixel", 1.6}},
         [](ExportRequest& r) {
             r.page.viewCount = 7;
             r.page.width = 48;
             r.page.holopixelMm = 1.6;
         }},
        {kCmdExportPage, ExportKind::Page, {{"count", 5}, {"all", 1}, {"width", 32}},
         [](ExportRequest& r) {
             r.page.viewCount = 5;
             r.page.allViews = true;
             r.page.width = 32;
         }},
        {kCmdExportSheet, ExportKind::Sheet, {{"columns", 3}, {"rows", 2}, {"cell", 64}, {"holopixel", 0.5}},
         [](ExportRequest& r) {
             r.sheet.columns = 3;
             r.sheet.rows = 2;
             r.sheet.cellWidth = 64;
             r.sheet.holopixelMm = 0.5;
         }},
        {kCmdExportSweep, ExportKind::Sweep, {{"seconds", 0.5}},
         [](ExportRequest& r) { r.sweep.secondsOneWay = 0.5; }},
        {kCmdExportSweepVideo, ExportKind::Video, {{"seconds", 0.5}, {"width", 64}},
         [](ExportRequest& r) {
             r.video.secondsOneWay = 0.5;
             r.video.width = 64;
         }},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const std::string typedOut = output.File("typed" + std::to_string(i));
        app->View().pickExportPath = [&](const std::string&, const char*) { return typedOut; };
        app->View().runExportDialog = [&](CExportDlg& dialog) {
            for (const Typed& t : c.typed) {
                if (std::string(t.field) == "all")
                    dialog.SetSwitch(t.field, t.value != 0);
                else if (std::string(t.field) == "holopixel" || std::string(t.field) == "seconds")
                    dialog.SetDecimal(t.field, t.value);
                else
                    dialog.SetNumber(t.field, static_cast<int>(t.value));
            }
            dialog.accept();
            return dialog.Refusal().empty();
        };
        app->Frame().MenuAction(c.command)->trigger();
        EXPECT_TRUE(shown.empty()) << shown.front();

        ExportRequest request;
        request.kind = c.kind;
        request.sampleData = sample->data;
        request.sampleSize = sample->size;
        request.outPath = output.File("asked" + std::to_string(i));
        c.asked(request);
        std::string problem;
        ASSERT_TRUE(RunExport(request, {}, problem)) << problem;
        const std::vector<std::uint8_t> typed = testsupport::ReadFileBytes(typedOut);
        EXPECT_FALSE(typed.empty());
        EXPECT_TRUE(typed == testsupport::ReadFileBytes(request.outPath)) << "not the export the fields name";
    }
}

// A quit (what SIGTERM and a logout begin with) stops an export under way:
// its file never takes its name, and nothing of it is left.
TEST_F(MarnoxE2e, AQuitStopsAnExportUnderWay)
{
    Start({});
    testsupport::TempDir output;
    const std::string video = output.File("sweep.mp4");
    app->View().pickExportPath = [&](const std::string&, const char*) { return video; };
    app->View().runExportDialog = [&](CExportDlg& dialog) {
        dialog.SetDecimal("seconds", 60.0);
        dialog.accept();
        return dialog.Refusal().empty();
    };
    bool quit = false;
    QTimer quitter;
    QObject::connect(&quitter, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QProgressDialog*>(top); box && box->isVisible() && box->value() > 2 && !quit) {
                app->Messages().Quit();
                quit = true;
            }
    });
    quitter.start(50);
    app->Frame().MenuAction(kCmdExportSweepVideo)->trigger();
    quitter.stop();
    EXPECT_TRUE(quit);
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_TRUE(testsupport::FolderEntries(output.Path()).empty());
}

// The splash comes with the main window, painted, and stays while the 3D
// view is prepared; it is gone once start-up has finished.
TEST_F(MarnoxE2e, SplashIsPaintedWhileTheViewIsPrepared)
{
    app = std::make_unique<CMarnoxApp>(settings.File("settings.ini"));
    ASSERT_TRUE(app->InitInstance(CheckViewerArguments({"marnox"})));
    CMarnoxView& view = app->View();
    ASSERT_TRUE(WaitFor([&] { return view.SplashWindow() != nullptr && view.SplashWindow()->isVisible(); }, 10000));
    EXPECT_FALSE(view.StartupFinished());
    const QRect area = view.SplashWindow()->frameGeometry();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 5)
        for (int x = 0; x < shot.width(); x += 5)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);  // the bitmap, not a black or blank box
    std::filesystem::create_directories(MARNOX_SCREENSHOT_DIR);
    shot.save(QString(MARNOX_SCREENSHOT_DIR) + "/splash.png");
    ASSERT_TRUE(WaitFor([&] { return view.StartupFinished(); }));
    EXPECT_EQ(view.SplashWindow(), nullptr);
    EXPECT_TRUE(view.SplashShown());
}

namespace {

// The preview control's part of the screen as the window system shows it.
QImage ControlOnScreen(const CHologramPreviewStaticCtrl& control)
{
    Settle(300);
    const QPoint at = control.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), control.width(), control.height()).toImage();
}

}  // namespace

// View > Depth Budget lays the shown preview's depth map over the hologram
// (measured on a worker) and takes it off again; a new preview unticks it.
TEST_F(MarnoxE2e, DepthBudgetLaysTheMapOverTheHologram)
{
    std::vector<std::string> shown;
    Start({});
    app->Messages().handler = [&](const std::string& text, ShellMessages::Icon) { shown.push_back(text); };
    ASSERT_TRUE(WaitFor([&] { return Renderer().TextureCount() > 0 && !Loading(); }));
    CHologramPreviewStaticCtrl& control = *app->View().PreviewControl();
    QAction* item = app->Frame().findChild<QAction*>(QString::number(kCmdDepthBudget));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    const QImage before = ControlOnScreen(control);
    item->trigger();
    ASSERT_TRUE(shown.empty()) << shown.front();
    EXPECT_TRUE(item->isChecked());
    ASSERT_TRUE(Renderer().HasDepthOverlay());
    const QImage on = ControlOnScreen(control);
    std::filesystem::create_directories(MARNOX_SCREENSHOT_DIR);
    on.save(QString::fromStdString(std::string(MARNOX_SCREENSHOT_DIR) + "/depth-budget.png"));
    EXPECT_NE(on, before);
    // Only the hologram, which lies in the middle of the wall, changes.
    ASSERT_EQ(on.size(), before.size());
    int changedOutside = 0;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x)
            if ((x < on.width() / 4 || x > on.width() * 3 / 4 || y < on.height() * 3 / 10 ||
                 y > on.height() * 7 / 10) &&
                on.pixel(x, y) != before.pixel(x, y))
                ++changedOutside;
    EXPECT_EQ(changedOutside, 0);
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(Renderer().HasDepthOverlay());
    EXPECT_EQ(ControlOnScreen(control), before);

    item->trigger();
    ASSERT_TRUE(item->isChecked());
    const std::string path = output.File("again.trv");
    WriteSamplePreview(path);
    app->View().pickPreviewFile = [&] { return path; };
    app->Frame().MenuAction(kCmdOpenPreview)->trigger();
    ASSERT_TRUE(WaitFor([&] { return app->View().ShownPreviewPath() == path && !Loading(); }));
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(Renderer().HasDepthOverlay());
}

// Without the depth module View > Depth Budget says so and stays off. The
// loader reads its folder once a process, and each test has a process of
// its own.
TEST_F(MarnoxE2e, DepthBudgetWithoutTheModuleSaysSo)
{
    ASSERT_EQ(::setenv("MARNOX_MODULE_DIR", output.Folder().c_str(), 1), 0);
    std::vector<std::string> shown;
    Start({});
    app->Messages().handler = [&](const std::string& text, ShellMessages::Icon) { shown.push_back(text); };
    ASSERT_TRUE(WaitFor([&] { return Renderer().TextureCount() > 0 && !Loading(); }));
    app->Frame().MenuAction(kCmdDepthBudget)->trigger();
    ::unsetenv("MARNOX_MODULE_DIR");
    EXPECT_EQ(shown, std::vector<std::string>{"The depth of the preview cannot be measured."});
    EXPECT_FALSE(app->Frame().MenuAction(kCmdDepthBudget)->isChecked());
    EXPECT_FALSE(Renderer().HasDepthOverlay());
}

// A settings file that cannot be written: the choice holds for the session
// and the status bar says that it was not saved.
// The very first run: no folder for the settings yet. The recent files and
// the holopixel size are kept all the same.
TEST_F(MarnoxE2e, TheFirstRunMakesTheSettingsFolder)
{
    const std::string path = settings.File("fresh/marnox/settings.ini");
    const std::string preview = output.File("first.trv");
    WriteSamplePreview(preview);
    app = std::make_unique<CMarnoxApp>(path);
    ASSERT_TRUE(app->InitInstance(CheckViewerArguments({"marnox"})));
    ASSERT_TRUE(WaitFor([&] { return app->View().StartupFinished(); }));
    app->View().pickPreviewFile = [preview] { return preview; };
    app->Frame().MenuAction(kCmdOpenPreview)->trigger();
    ASSERT_TRUE(WaitFor([&] { return app->View().ShownPreviewPath() == preview && !Loading(); }));
    app->Frame().MenuAction(kCmdHolopixel05)->trigger();
    EXPECT_TRUE(app->Frame().statusBar()->currentMessage().isEmpty())
        << app->Frame().statusBar()->currentMessage().toStdString();
    EXPECT_EQ(ReadRecentFiles(path), std::vector<std::string>{preview});
    EXPECT_EQ(ReadHolopixelSize(path), 0.5f);
}

TEST_F(MarnoxE2e, SettingsThatCannotBeSavedAreToldOnTheStatusBar)
{
    const std::string path = settings.File("settings.ini");
    ASSERT_TRUE(std::filesystem::create_directory(path));
    Start({});
    app->Frame().MenuAction(kCmdHolopixel16)->trigger();
    EXPECT_EQ(Renderer().HolopixelSize(), 1.6f);
    EXPECT_EQ(app->Frame().statusBar()->currentMessage().toStdString(),
              "The settings could not be saved to " + path + ".");
}
