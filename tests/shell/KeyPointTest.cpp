// The Create Preview dialog's key point picker: a point clicked in the first
// and the last image gives the shift --key X1,X2 gives.
#include <gtest/gtest.h>

#include <string>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "creation/ImageSet.h"
#include "creation/SetSource.h"
#include "platform/IniFile.h"
#include "platform/Sinks.h"
#include "shell/CCreatePreviewDlg.h"
#include "shell/CKeyPointDlg.h"
#include "shell/Messages.h"
#include "shell/ShellIds.h"
#include "tests/shell/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

using guitest::Find;

namespace {

TEST(KeyPoint, TheTwoPointsClickedGiveTheShiftOfKey)
{
    guitest::App();
    testsupport::TempDir dir, settings;
    // Scaled up to fit: the clicks are taken back to the image's pixels.
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(testsupport::MakeTestImage(200, 80, static_cast<std::uint8_t>(i))
                        .Save(dir.File(std::string("v").append(std::to_string(i)).append(".png")), ImageFormat::PNG));
    WriteSetting(settings.File("settings.ini"), kSettingsSection, kSettingsImageFolder, dir.Folder());
    ShellMessages messages;
    messages.handler = [](const std::string&, ShellMessages::Icon) {};
    CCreatePreviewDlg dialog(settings.File("settings.ini"), messages);
    dialog.CreateHidden(nullptr, nullptr);

    const struct {
        int first, last;  // the point's x in the first and the last image
    } cases[] = {{152, 120}, {20, 51}, {199, 199}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.last));
        bool shown = false;
        dialog.runKeyPointDialog = [&](CKeyPointDlg& picker) {
            shown = true;
            picker.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&picker));
            auto* ok = Find<QPushButton>(&picker, kCtlOk);
            EXPECT_FALSE(ok->isEnabled());
            auto* first = Find<CKeyPicture>(&picker, kCtlKeyPointFirst);
            auto* last = Find<CKeyPicture>(&picker, kCtlKeyPointLast);
            QTest::mouseClick(first, Qt::LeftButton, {}, first->WidgetPosition(c.first, 70));
            QTest::mouseClick(last, Qt::LeftButton, {}, last->WidgetPosition(c.last, 40));
            EXPECT_EQ(first->PickedX(), c.first);
            EXPECT_EQ(last->PickedX(), c.last);
            EXPECT_TRUE(ok->isEnabled());
            return picker.Picked();
        };
        Find<QPushButton>(&dialog, kCtlKeyPick)->click();
        ASSERT_TRUE(shown);

        // What marnox-create --key FIRST,LAST takes on the same set.
        ImageSetState keyed = dialog.RunState().imageSet;
        keyed.source.shift = 0.0;
        keyed.source.keyGiven = true;
        keyed.source.keyFirst = c.first;
        keyed.source.keyLast = c.last;
        NullTextSink info;
        NullImageSink preview;
        ASSERT_TRUE(DiscoverImageSet(keyed, info, preview));
        const QString typed = Find<QLineEdit>(&dialog, kCtlKeyShift)->text();
        EXPECT_EQ(typed, QString::number(keyed.plan.shift, 'f', 3));
        EXPECT_NEAR(dialog.RunState().imageSet.source.shift, keyed.plan.shift, 0.0005);
    }
}

}  // namespace
