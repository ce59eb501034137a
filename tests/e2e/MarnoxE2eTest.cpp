// The whole program in this process, as main() starts it, under a display
// (Xvfb in CI): the sample at start, a preview named on the command line,
// a preview made through the Create Preview dialog with --create-preview,
// and Exit during a run. Screenshots go to screenshots/ in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "resources/Resources.h"
#include "shell/CCreatePreviewDlg.h"
#include "shell/CMainFrame.h"
#include "shell/CMarnoxApp.h"
#include "shell/CMarnoxView.h"
#include "shell/ShellIds.h"
#include "shell/ShellRules.h"
#include "platform/IniFile.h"
#include "tests/shell/GuiTestSupport.h"
#include "tests/support/TestSupport.h"
#include "viewer/HologramPreviewStaticCtrl.h"
#include "viewer/PreviewLoader.h"
#include "viewer/PreviewRenderer.h"

#ifndef MARNOX_SCREENSHOT_DIR
#define MARNOX_SCREENSHOT_DIR "."
#endif

namespace {

using guitest::Find;
using guitest::WaitFor;

// The program in this process gets a home and a configuration folder of its
// own before anything reads them: it never looks into the real home.
QApplication& App()
{
    static testsupport::TempDir home;
    static const bool isolated = [] {
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.File(".config").c_str(), 1);
        return true;
    }();
    (void)isolated;
    return guitest::App(PrepareViewerApplication);
}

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
        ASSERT_TRUE(app->InitInstance(args));
        ASSERT_TRUE(WaitFor([&] { return app->View().StartupFinished(); }));
    }
    PreviewRenderer& Renderer() { return app->View().PreviewControl()->Renderer(); }
    bool Loading() { return app->View().LoaderHost()->Loader().loadingPreview.load(); }

    void MakeImageSet()
    {
        for (int i = 1; i <= 6; ++i)
            testsupport::MakeTestImage(64, 32, static_cast<std::uint8_t>(i * 30))
                .Save(images.File("view" + std::to_string(i) + ".jpg"), ImageFormat::JPG, 95);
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
    EXPECT_EQ(Renderer().overlayText, "\r\nMarnox\r\nUse mouse wheel for Zoom\r\n ");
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
        EXPECT_EQ(Renderer().holopixelSize, s.size);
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

    // Ctrl+N and the keys without an operation change nothing.
    const auto textures = Renderer().TextureCount();
    for (int command : {kCmdNewPreview, kCmdSave, kCmdUndo, kCmdCopy, kCmdNextPane})
        frame.Accelerator(command)->trigger();
    EXPECT_FALSE(view.CreatePreviewDialog()->isVisible());
    EXPECT_EQ(Renderer().TextureCount(), textures);
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(MarnoxE2e, OpensThePreviewNamedOnTheCommandLine)
{
    const std::string path = output.File("big lion.trv");
    WriteSamplePreview(path);
    Start({path});
    EXPECT_EQ(app->View().currentPreviewPath, path);
    ASSERT_TRUE(WaitFor([&] { return Renderer().hologramName == "big lion" && !Loading(); }));
    EXPECT_EQ(Renderer().overlayText.rfind("big lion Hologram\r\nWidth: ", 0), 0u) << Renderer().overlayText;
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
    ASSERT_TRUE(WaitFor([&] { return Renderer().hologramName == "other" && !Loading(); }));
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
    ASSERT_TRUE(WaitFor([&] { return Renderer().hologramName == stem && !Loading(); }));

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

// The program itself: it starts with a preview named on its command line,
// stays up, and ends cleanly (exit code 0) on SIGTERM, as on a logout. It
// runs as a copy in a folder of its own, with a home and a configuration
// folder of its own, so that its settings file lands in none of the build
// tree, the real home or the real configuration.
TEST(MarnoxProgram, RunsAndEndsCleanlyOnTerminate)
{
    App();
    testsupport::TempDir dir, bin, home, config;
    const std::string path = dir.File("lion.trv");
    WriteSamplePreview(path);
    const std::string binary = bin.File("marnox");
    std::filesystem::copy_file(MARNOX_BINARY, binary);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.Path().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path().string()));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QString::fromStdString(binary), {QString::fromStdString(path)});
    ASSERT_TRUE(program.waitForStarted(10000));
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
    for (const std::string& candidate : {bin.File("settings.ini"), config.File("marnox/settings.ini")})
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
    app->Messages().handler = [&](const std::string& text, ShellMessages::Icon) { shown.push_back(text); };
    EXPECT_FALSE(app->InitInstance({"marnox", output.File("missing.trv")}));
    EXPECT_EQ(shown, std::vector<std::string>{"Failed to open document."});
}
