// The Create Preview dialog's Auto button beside the key plane shift: the
// shift that centres the set's measured depth, as --key auto finds it.
#include <gtest/gtest.h>

#include <string>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/IniFile.h"
#include "shell/CCreatePreviewDlg.h"
#include "shell/Messages.h"
#include "shell/ShellIds.h"
#include "tests/shell/GuiTestSupport.h"
#include "tests/support/MotionSet.h"
#include "tests/support/TestSupport.h"

using guitest::Find;

namespace {

TEST(KeyAuto, FillsInTheShiftThatCentresTheDepth)
{
    guitest::App();
    struct Case {
        testsupport::MotionScene scene;
        double shift;  // what the field shows after Auto
        const char* status;
    };
    testsupport::MotionScene moving;
    moving.background = 0.5;
    moving.square = -1.25;
    testsupport::MotionScene flat;
    flat.flat = true;
    // The moving scene's depths of 0.5 and -1.25 have their middle at (0.5 - 1.25) / 2 = -0.375,
    // so a shift of 0.375 brings it to zero. The flat scene gives nothing to measure: the 1 typed
    // below must stay, and the status says so.
    const Case cases[] = {{moving, 0.375, "Ready."}, {flat, 1.0, kKeyAutoUnmeasured}};
    for (const Case& c : cases) {
        testsupport::TempDir dir, settings;
        ASSERT_TRUE(testsupport::WriteMotionSet(dir.Folder(), c.scene, 24));
        WriteSetting(settings.File("settings.ini"), kSettingsSection, kSettingsImageFolder, dir.Folder());
        ShellMessages messages;
        messages.handler = [](const std::string&, ShellMessages::Icon) {};
        CCreatePreviewDlg dialog(settings.File("settings.ini"), messages);
        dialog.CreateHidden(nullptr, nullptr);
        auto* shift = Find<QLineEdit>(&dialog, kCtlKeyShift);
        // Starts well away from 0.375, so a button that did nothing would fail the first case.
        // setText does not emit editingFinished, hence the explicit emit.
        shift->setText("1");
        emit shift->editingFinished();
        Find<QPushButton>(&dialog, kCtlKeyAuto)->click();
        EXPECT_NEAR(shift->text().toDouble(), c.shift, 0.1) << shift->text().toStdString();
        EXPECT_EQ(Find<QLineEdit>(&dialog, kCtlStatus)->text().toStdString(), c.status);
        // The std::string makes this compare text rather than two pointers.
        if (c.status != std::string(kKeyAutoUnmeasured)) {
            // Exact on purpose: the run must use the very number the field shows, not a finer one
            // behind it.
            EXPECT_EQ(dialog.RunState().imageSet.source.shift, shift->text().toDouble());
            EXPECT_NE(Find<QPlainTextEdit>(&dialog, kCtlInfo)->toPlainText().indexOf("After crop and shift"), -1);
        }
    }
}

}  // namespace
