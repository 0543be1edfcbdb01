/*
 * Builds the Qt widgets for punch settings from their table entries, reads and writes their values
 * as plain doubles, and connects a change callback to them. The value, setter and change functions
 * pick the widget kind with qobject_cast, so they act only on the spin box, check box and combo
 * box kinds that MakePunchSettingControl creates; for any other widget they read 0 or do nothing.
 * Diameter combo boxes show the locale's decimal separator and convert text back to a point for
 * storage. The settings buttons get their object names from a caller's prefix.
 */
#include "ui/pattern/punch_setting_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

namespace tessarin {

QString TRealSpinEdit::textFromValue(double Value) const {
    const QString point = locale().decimalPoint();
    // The number is formatted with a point and the point is then swapped for the locale's
    // separator, so 1.5 becomes "1,5" under a German locale.
    QString text = QString::fromStdString(FormatGeneral(Value, '.'));
    text.replace(QLatin1Char('.'), point);
    return text;
}

QWidget* MakePunchSettingControl(const TPunchSettingInfo& Info, const QString& Name, QWidget* Parent) {
    QWidget* control = nullptr;
    switch (Info.Kind) {
        case TPunchValueKind::Integer: {
            auto* box = new QSpinBox(Parent);
            // Integer settings cast the table's doubles with int(), which truncates: a Max of 9.9
            // becomes 9.
            box->setRange(int(Info.Min), int(Info.Max));
            box->setSingleStep(int(Info.Step));
            box->setValue(int(Info.Default));
            control = box;
            break;
        }
        case TPunchValueKind::Real: {
            auto* box = new TRealSpinEdit(Parent);
            box->setDecimals(Info.Decimals);
            box->setRange(Info.Min, Info.Max);
            box->setSingleStep(Info.Step);
            box->setValue(Info.Default);
            control = box;
            break;
        }
        case TPunchValueKind::Flag: {
            auto* box = new QCheckBox(QString::fromStdString(Info.Label), Parent);
            // Any nonzero default means checked.
            box->setChecked(Info.Default != 0);
            control = box;
            break;
        }
        case TPunchValueKind::Choice: {
            auto* box = new QComboBox(Parent);
            for (const std::string& label : Info.ChoiceLabels) box->addItem(QString::fromStdString(label));
            // For a choice, Default is the index of the preselected label.
            box->setCurrentIndex(int(Info.Default));
            control = box;
            break;
        }
    }
    // The name and hint are applied after the switch, so every kind gets them.
    control->setObjectName(Name);
    control->setToolTip(QString::fromStdString(Info.Hint));
    return control;
}

double PunchControlValue(const QWidget* Control) {
    // A check box reads as 1 or 0 and a combo box as its current index, which is -1 when nothing
    // is selected.
    if (auto* box = qobject_cast<const QSpinBox*>(Control)) return box->value();
    if (auto* box = qobject_cast<const QDoubleSpinBox*>(Control)) return box->value();
    if (auto* box = qobject_cast<const QCheckBox*>(Control)) return box->isChecked() ? 1 : 0;
    if (auto* box = qobject_cast<const QComboBox*>(Control)) return box->currentIndex();
    return 0;
}

void SetPunchControlValue(QWidget* Control, double Value) {
    // Whole spin boxes round half away from zero (2.5 becomes 3), while combo boxes truncate with
    // int() (1.9 becomes 1).
    if (auto* box = qobject_cast<QSpinBox*>(Control)) box->setValue(int(std::lround(Value)));
    else if (auto* box = qobject_cast<QDoubleSpinBox*>(Control)) box->setValue(Value);
    else if (auto* box = qobject_cast<QCheckBox*>(Control)) box->setChecked(Value != 0);
    else if (auto* box = qobject_cast<QComboBox*>(Control)) box->setCurrentIndex(int(Value));
}

void OnPunchControlChanged(QWidget* Control, QObject* Context, const std::function<void()>& Changed) {
    // Context is the receiver, so the connection is dropped when Context is destroyed; each lambda
    // holds its own copy of Changed.
    if (auto* box = qobject_cast<QSpinBox*>(Control))
        QObject::connect(box, &QSpinBox::valueChanged, Context, [Changed](int) { Changed(); });
    else if (auto* box = qobject_cast<QDoubleSpinBox*>(Control))
        QObject::connect(box, &QDoubleSpinBox::valueChanged, Context, [Changed](double) { Changed(); });
    else if (auto* box = qobject_cast<QCheckBox*>(Control))
        QObject::connect(box, &QCheckBox::toggled, Context, [Changed](bool) { Changed(); });
    else if (auto* box = qobject_cast<QComboBox*>(Control))
        QObject::connect(box, &QComboBox::currentIndexChanged, Context, [Changed](int) { Changed(); });
}

QString ShownDiameter(const std::string& Text) {
    // Only points are replaced, using the application's default locale, so "1.5" shows as "1,5"
    // under a German locale.
    return QString::fromStdString(Text).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

std::string SettingsDiameter(const QString& Text) {
    // Commas become points and points stay, so both "1,5" and "1.5" give "1.5".
    return QString(Text).replace(QLatin1Char(','), QLatin1Char('.')).toStdString();
}

QComboBox* MakeDiameterBox(int LevelIndex, QWidget* Parent) {
    auto* box = new QComboBox(Parent);
    box->setObjectName(QStringLiteral("R%1Box").arg(PunchLevelOfIndex(LevelIndex)));
    box->setEditable(true);
    // Typed diameters stay in the box; they never become list entries.
    box->setInsertPolicy(QComboBox::NoInsert);
    for (int p = 0; p < DiameterListCount(LevelIndex); ++p)
        box->addItem(ShownDiameter(DiameterListEntry(LevelIndex, p)));
    // Starts with no entry selected, leaving the edit text empty until SetDiameterBox fills it.
    box->setCurrentIndex(-1);
    return box;
}

void SetDiameterBox(QComboBox* Box, int LevelIndex, const std::string& Diameter) {
    // The selected entry follows the text, so that the list shows (and the file stores) it.
    const int position = DiameterListIndex(LevelIndex, Diameter);
    // Selecting an entry also rewrites the edit text, so setEditText must come after it to keep
    // the given diameter's text; a diameter not in the list leaves the selection unchanged.
    if (position >= 0) Box->setCurrentIndex(position);
    Box->setEditText(ShownDiameter(Diameter));
}

QString DistanceLabelText(const PunchToolSettings& Settings) {
    const QString point = QLocale().decimalPoint();
    // DistanceText takes a single char, so a multi-character or non-ASCII decimal point falls back
    // to '.'.
    const char separator = point.size() == 1 && point.at(0).unicode() < 128 ? char(point.at(0).unicode()) : '.';
    return QString::fromStdString(DistanceText(Settings, separator));
}

TSettingsButtons MakeSettingsButtons(const QString& Prefix, QWidget* Parent) {
    // The lambda captures Prefix and Parent by reference, which is valid only during this call.
    const auto button = [&](const char* Name, const char* Caption, const char* Tip) {
        auto* b = new QPushButton(QString::fromUtf8(Caption), Parent);
        b->setObjectName(Prefix + QString::fromLatin1(Name));
        b->setToolTip(QString::fromUtf8(Tip));
        return b;
    };
    return {button("btnLoadSettings", "Laden", "Einstellung laden"),
            button("btnSaveSettings", "Speichern", "Einstellung speichern"),
            button("btnSetDefault", "Standard", "Standard Einstellung wiederherstellen")};
}

}  // namespace tessarin
