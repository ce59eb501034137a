#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QFormLayout;
class QSpinBox;

// The small dialog in front of each export: a few numbers and switches,
// checked when OK is pressed by the export's own check (its message is shown
// and the dialog stays open until the options are fine or it is cancelled).
// The boxes take values beyond what the export allows, so that the check,
// not the box, tells what is wrong.
class CExportDlg : public QDialog {
    Q_OBJECT
public:
    // Pixels a title bar takes beside its title: the icon and the buttons.
    static constexpr int kTitleBarRoom = 160;

    CExportDlg(const QString& title, QWidget* parent = nullptr);

    // Fields in the order shown; each returns the box, which the export reads
    // (named by `key`, as tests find it).
    QSpinBox* AddNumber(const QString& label, const char* key, int value, int minimum, int maximum,
                        const QString& suffix = {});
    QDoubleSpinBox* AddDecimal(const QString& label, const char* key, double value, double minimum,
                               double maximum, int decimals, const QString& suffix = {});
    QCheckBox* AddSwitch(const QString& label, const char* key, bool value);

    // For tests, as a user would set the box named `key`.
    void SetNumber(const char* key, int value);
    void SetDecimal(const char* key, double value);
    void SetSwitch(const char* key, bool value);

    // Gives the message that refuses the options as they are (empty: fine).
    std::function<std::string()> check;
    // Shows the refusal (a warning box; tests replace it).
    std::function<void(const std::string&)> refuse;
    // What the last OK was refused with (empty when it was taken).
    const std::string& Refusal() const { return refusal_; }

    // OK: the options checked, the dialog closed when they are fine.
    void accept() override;

private:
    QFormLayout* form_ = nullptr;
    std::string refusal_;
};
