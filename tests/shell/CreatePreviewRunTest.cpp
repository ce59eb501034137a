// The Create Preview dialog driving real creation runs on a small generated
// image set: progress, "Ready.", the finished-preview notification, Browse
// disabled while running, Stop, and Exit's stop-and-wait.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "creation/CreationRun.h"
#include "platform/IniFile.h"
#include "shell/CCreatePreviewDlg.h"
#include "shell/Messages.h"
#include "shell/ShellIds.h"
#include "tests/shell/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

using guitest::Find;
using guitest::WaitFor;

namespace {

class RecordingView final : public PreviewReadySink {
public:
    void PreviewReady() override { ++calls; }
    int calls = 0;
};

class RecordingCloseBlock final : public CloseBlockSink {
public:
    void SetCloseBlocked(bool b) override { history.push_back(b); }
    std::vector<bool> history;
};

struct RunFixture {
    RunFixture()
    {
        guitest::App();
        for (int i = 1; i <= 6; ++i)
            EXPECT_TRUE(testsupport::MakeTestImage(48, 24, static_cast<std::uint8_t>(i * 20))
                            .Save(images.File("view" + std::to_string(i) + ".jpg"), ImageFormat::JPG, 95));
        WriteSetting(settings.File("settings.ini"), kSettingsSection, kSettingsImageFolder, images.Folder());
        messages.handler = [this](const std::string& text, ShellMessages::Icon) { shown.push_back(text); };
        dialog = std::make_unique<CCreatePreviewDlg>(settings.File("settings.ini"), messages);
        dialog->CreateHidden(&view, &closeBlock);
        dialog->RunState().hooks.mixStartDelay = std::chrono::milliseconds(0);
        dialog->pickSavePath = [this](const std::string& suggested, const std::string&) {
            suggestedName = suggested;
            return output.File(suggested);
        };
        dialog->show();
    }
    QPushButton* Button() { return Find<QPushButton>(dialog.get(), kCtlCreate); }
    std::vector<std::string> FilesIn(const testsupport::TempDir& dir)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir images, output, settings;
    ShellMessages messages;
    std::vector<std::string> shown;
    RecordingView view;
    RecordingCloseBlock closeBlock;
    std::string suggestedName;
    std::unique_ptr<CCreatePreviewDlg> dialog;
};

}  // namespace

TEST(CreatePreviewRun, MakesAPreviewWithProgressThenIdle)
{
    RunFixture f;
    auto* browse = Find<QPushButton>(f.dialog.get(), kCtlBrowse);
    auto* status = Find<QLineEdit>(f.dialog.get(), kCtlStatus);
    auto* saveBar = Find<QProgressBar>(f.dialog.get(), kCtlProgressSave);
    int maxSave = 0;
    std::vector<std::string> statuses;
    QObject::connect(saveBar, &QProgressBar::valueChanged, [&](int v) { maxSave = std::max(maxSave, v); });
    // The run's texts; the time left that a long stage adds is not one.
    QObject::connect(status, &QLineEdit::textChanged, [&](const QString& t) {
        const std::string text = t.section("  About ", 0, 0).toStdString();
        if (statuses.empty() || statuses.back() != text)
            statuses.push_back(text);
    });

    f.Button()->click();
    EXPECT_EQ(f.suggestedName, std::filesystem::path(f.images.Path()).filename().string() + ".trv");
    EXPECT_EQ(f.Button()->text(), "Stop");
    EXPECT_FALSE(browse->isEnabled());
    // Nor the key plane's pickers: the run reads the set.
    for (int id : {kCtlKeyAuto, kCtlKeyPick})
        EXPECT_FALSE(Find<QWidget>(f.dialog.get(), id)->isEnabled()) << id;
    ASSERT_TRUE(WaitFor([&] { return !f.dialog->RunThreadActive(); }));

    EXPECT_EQ(f.view.calls, 1);
    EXPECT_TRUE(std::filesystem::exists(f.output.File(f.suggestedName)));
    EXPECT_EQ(f.dialog->PreviewPath(), f.output.File(f.suggestedName));
    EXPECT_EQ(maxSave, 640);
    EXPECT_EQ(f.dialog->RunState().threads, 0u);  // no Threads key: every CPU it may use
    // The direct engine has no pixel swap and no mixing stage.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Swapping RGB data.", "Loading Image data.",
                                                  "Saving preview file.", "Ready."}));
    EXPECT_EQ(status->text(), "Ready.");
    EXPECT_EQ(f.Button()->text(), "Create Preview");
    for (int id : {kCtlProgressRed, kCtlProgressGreen, kCtlProgressBlue, kCtlProgressSave})
        EXPECT_EQ(Find<QProgressBar>(f.dialog.get(), id)->value(), 0);
    EXPECT_TRUE(browse->isEnabled());
    for (int id : {kCtlKeyAuto, kCtlKeyPick})
        EXPECT_TRUE(Find<QWidget>(f.dialog.get(), id)->isEnabled()) << id;
    EXPECT_EQ(f.closeBlock.history, (std::vector<bool>{true, false}));
    EXPECT_TRUE(f.shown.empty());
    // No channel file is left in the image folder.
    for (const auto& name : f.FilesIn(f.images))
        EXPECT_EQ(std::filesystem::path(name).extension(), ".jpg") << name;

    // The settings file chooses the channel-file engine and the threads for
    // the next run, which makes the same file.
    const auto directBytes = testsupport::ReadFileBytes(f.output.File(f.suggestedName));
    WriteSetting(f.settings.File("settings.ini"), kSettingsSection, kSettingsEngine, kEngineChannelFiles);
    WriteSetting(f.settings.File("settings.ini"), kSettingsSection, kSettingsThreads, "2");
    statuses.clear();
    f.Button()->click();
    ASSERT_TRUE(WaitFor([&] { return !f.dialog->RunThreadActive(); }));
    EXPECT_EQ(f.view.calls, 2);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Swapping RGB data.", "Loading Image data.", "Begin pixelswap.",
                                                  "Mixing RGB data.", "Saving preview file.", "Ready."}));
    EXPECT_EQ(testsupport::ReadFileBytes(f.output.File(f.suggestedName)), directBytes);
    EXPECT_EQ(f.dialog->RunState().threads, 2u);
}

TEST(CreatePreviewRun, CancelWarnsStopEndsAndExitWaits)
{
    RunFixture f;
    // The channel-file engine's readers' start delays keep each run going
    // long enough to be caught under way.
    WriteSetting(f.settings.File("settings.ini"), kSettingsSection, kSettingsEngine, kEngineChannelFiles);
    f.dialog->RunState().hooks.mixStartDelay = std::chrono::milliseconds(1000);
    f.Button()->click();
    ASSERT_TRUE(WaitFor([&] { return f.dialog->RunState().inProgress.load(); }));
    f.dialog->OnCancel();
    EXPECT_TRUE(f.dialog->isVisible());
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(f.shown[0], "Preview creation is in progress.");

    f.Button()->click();  // Stop
    ASSERT_TRUE(WaitFor([&] { return !f.dialog->RunThreadActive(); }));
    EXPECT_EQ(f.view.calls, 0);
    EXPECT_EQ(f.Button()->text(), "Create Preview");

    // Exit during a run: stopped, waited for, and only what a stop during
    // the pixel swap keeps is left behind (its channel files).
    f.Button()->click();
    ASSERT_TRUE(WaitFor([&] { return f.dialog->RunState().inProgress.load(); }));
    f.dialog->StopRunAndWait();
    EXPECT_FALSE(f.dialog->RunThreadActive());
    EXPECT_FALSE(f.dialog->RunState().inProgress.load());
    EXPECT_EQ(f.view.calls, 0);
    EXPECT_TRUE(f.FilesIn(f.output).empty());
    for (const auto& name : f.FilesIn(f.images)) {
        const auto ext = std::filesystem::path(name).extension();
        EXPECT_TRUE(ext == ".jpg" || ext == ".hpd") << name;
    }
}

// An image of a kind not read is named with its kind and what to do, in
// the message of the run it stops.
TEST(CreatePreviewRun, AnImageOfAKindNotReadIsNamedWithItsKind)
{
    RunFixture f;
    std::vector<std::string> details;
    f.messages.detailHandler = [&](const std::string&, const std::string& detail) { details.push_back(detail); };
    testsupport::TempDir bmps;
    testsupport::WriteBmpSetWithRunLengthView(bmps.Path().string(), 5, 3);
    ASSERT_TRUE(f.dialog->ChooseImageFolder(bmps.Folder()));
    f.Button()->click();
    ASSERT_TRUE(WaitFor([&] { return !f.dialog->RunThreadActive(); }));
    EXPECT_EQ(f.shown, std::vector<std::string>{"Image 3 cannot be read: " + bmps.File("view3.bmp")});
    EXPECT_EQ(details, std::vector<std::string>{"the file uses a kind of image that cannot be read: a BMP compressed "
                                                "with run-length coding (RLE); save it uncompressed"});
    EXPECT_EQ(f.view.calls, 0);
    EXPECT_TRUE(f.FilesIn(f.output).empty());
}
