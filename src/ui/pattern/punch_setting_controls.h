// The window's controls of the punch settings, made from the table of settings: the tool dialog
// and the pattern panel show the same controls with the same ranges, defaults and hints.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "punch/punch_settings_table.h"
#include "ui/dialogs/number_text.h"

class QComboBox;
class QPushButton;
class QWidget;

namespace tessarin {

// A real spin edit that shows its value the way the settings are written elsewhere: general
// format with the locale's separator ("1", "1,5"), not a fixed number of decimals.
class TRealSpinEdit : public TDecimalSpinBox {
public:
    using TDecimalSpinBox::TDecimalSpinBox;
    QString textFromValue(double Value) const override;
};

// The control of a setting: a spin box (whole or real), a check box or a choice, with the
// setting's range, step, default and hint. Name is its object name.
QWidget* MakePunchSettingControl(const TPunchSettingInfo& Info, const QString& Name, QWidget* Parent);
double PunchControlValue(const QWidget* Control);
// Sets the control's value (within its bounds), with the control's own change signal.
void SetPunchControlValue(QWidget* Control, double Value);
// Calls Changed whenever the user (or a program) changes the control's value.
void OnPunchControlChanged(QWidget* Control, QObject* Context, const std::function<void()>& Changed);

// A level's editable diameter list ("1,0" ... "12,0", in the window's decimal separator).
QComboBox* MakeDiameterBox(int LevelIndex, QWidget* Parent);
// Diameters show the window's decimal separator and take a comma or a point; the settings and
// their file keep the point.
QString ShownDiameter(const std::string& Text);
std::string SettingsDiameter(const QString& Text);
// Puts a diameter into a box, the list entry selected when the text is one.
void SetDiameterBox(QComboBox* Box, int LevelIndex, const std::string& Diameter);

// "Abstand von Loch zu Loch = 9 mm" with the window's decimal separator.
QString DistanceLabelText(const PunchToolSettings& Settings);

// The buttons of the settings file and the defaults: "Laden", "Speichern", "Standard", named
// Prefix + their names ("btnLoadSettings", ...).
struct TSettingsButtons {
    QPushButton* Load;
    QPushButton* Save;
    QPushButton* Defaults;
};
TSettingsButtons MakeSettingsButtons(const QString& Prefix, QWidget* Parent);

}  // namespace tessarin
