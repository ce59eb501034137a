/*
 * Builds a form of number, decimal and switch fields and lets OK through only when the options
 * pass a check. Each Add method puts one row on the form and names its box by the key, which the
 * Set methods use to find it again. accept runs the check, keeps its message and either shows it
 * or closes the dialog.
 */
#include "shell/CExportDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include "shell/ShellIds.h"

CExportDlg::CExportDlg(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    // Wide enough that the title bar shows the whole title beside the window
    // manager's buttons (a title font is rarely wider than the dialog's).
    setMinimumWidth(QFontMetrics(font()).horizontalAdvance(title) + kTitleBarRoom);
    // A title 300 pixels wide gives a minimum width of 460.
    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CExportDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CExportDlg::reject);
    refuse = [this](const std::string& text) {
        QMessageBox::warning(this, kAppTitle, QString::fromStdString(text));
    };
}

QSpinBox* CExportDlg::AddNumber(const QString& label, const char* key, int value, int minimum, int maximum,
                                const QString& suffix)
{
    auto* box = new QSpinBox(this);
    box->setObjectName(key);
    // The range comes before the value: a new spin box allows 0 to 99 and would cut a value of 240
    // down to 99.
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setSuffix(suffix);
    form_->addRow(label, box);
    return box;
}

QDoubleSpinBox* CExportDlg::AddDecimal(const QString& label, const char* key, double value, double minimum,
                                       double maximum, int decimals, const QString& suffix)
{
    auto* box = new QDoubleSpinBox(this);
    box->setObjectName(key);
    // The decimals come first because the box rounds its range and value to them: with the default
    // of two, 0.123 would become 0.12.
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setSingleStep(decimals > 0 ? 0.1 : 1.0);
    box->setValue(value);
    box->setSuffix(suffix);
    form_->addRow(label, box);
    return box;
}

QCheckBox* CExportDlg::AddSwitch(const QString& label, const char* key, bool value)
{
    auto* box = new QCheckBox(label, this);
    box->setObjectName(key);
    box->setChecked(value);
    form_->addRow(QString(), box);
    return box;
}

void CExportDlg::SetNumber(const char* key, int value)
{
    // The search goes by type as well as name, so an unknown key or the key of another kind of box
    // changes nothing.
    if (auto* box = findChild<QSpinBox*>(key))
        box->setValue(value);
}

void CExportDlg::SetDecimal(const char* key, double value)
{
    if (auto* box = findChild<QDoubleSpinBox*>(key))
        box->setValue(value);
}

void CExportDlg::SetSwitch(const char* key, bool value)
{
    if (auto* box = findChild<QCheckBox*>(key))
        box->setChecked(value);
}

void CExportDlg::accept()
{
    // Without a check every set of options is taken. The message is stored before it is shown, and
    // a later OK that passes clears it.
    refusal_ = check ? check() : std::string();
    if (!refusal_.empty()) {
        if (refuse)
            refuse(refusal_);
        return;
    }
    QDialog::accept();
}
