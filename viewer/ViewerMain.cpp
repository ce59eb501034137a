// marnox-viewer: the preview control alone in a window, showing the built-in
// sample or the preview file named as the one argument.
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>

#include "platform/Sinks.h"
#include "viewer/HologramPreviewStaticCtrl.h"
#include "viewer/PreviewLoader.h"
#include "viewer/SceneMath.h"

namespace {

// The warning box is modal, so ShowMessage returns only once the user has closed it.
class MessageBoxSink final : public MessageSink {
public:
    void ShowMessage(const std::string& text) override
    {
        QMessageBox::warning(nullptr, QStringLiteral("Marnox"), QString::fromStdString(text));
    }
};

// Holds the control at 4:3, full height, centred on black.
class ViewerPane final : public QWidget {
public:
    // The control is made a child of the pane, so Qt deletes it with the pane and the plain
    // pointer needs no delete. It keeps using the sink, which must outlive the pane.
    explicit ViewerPane(MessageSink& messages) : control_(new CHologramPreviewStaticCtrl(messages, this))
    {
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        // Without this the widget would not paint its palette's background, and the black beside
        // the control would be missing.
        setAutoFillBackground(true);
        control_->setObjectName(QStringLiteral("1001"));
    }
    CHologramPreviewStaticCtrl& Control() { return *control_; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        const int cy = event->size().height();
        const PreviewPlacement place = PlacePreviewControl(event->size().width(), cy);
        // The widget's geometry and the control's own size are set together so that they agree. A
        // pane of 1400 x 1000 gives a control 1333 wide at x = 33.
        control_->setGeometry(place.x, 0, place.width, cy);
        control_->SetSize(place.width, cy);
    }

private:
    CHologramPreviewStaticCtrl* control_;
};

}  // namespace

int main(int argc, char** argv)
{
    PrepareViewerApplication();
    QApplication app(argc, argv);
    // Declared before the window and the loader host, so it is destroyed after both. The host
    // comes last and goes first, while the control it refers to still exists.
    MessageBoxSink messages;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Marnox Viewer v2.1"));
    auto* pane = new ViewerPane(messages);
    window.setCentralWidget(pane);
    PreviewLoaderHost host(pane->Control(), messages);
    window.resize(1400, 1000);
    window.show();
    const QStringList args = app.arguments();
    const std::string path = args.size() > 1 ? args.at(1).toStdString() : std::string();
    // Runs once the event loop has started, after the window is shown. The captured locals stay
    // valid because main remains in exec until the loop ends.
    QTimer::singleShot(0, &window, [&] {
        CHologramPreviewStaticCtrl& control = pane->Control();
        control.Initialise(control.controlWidth, control.controlHeight);
        if (!path.empty())
            host.Loader().StartPreviewLoad(path);
        else
            host.Loader().LoadSamplePreview();
    });
    const int result = app.exec();
    return result;
}
