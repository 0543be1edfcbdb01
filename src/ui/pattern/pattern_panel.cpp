/*
 * Builds the dock panel that edits the shared punch settings model. It holds one control per entry
 * of the settings table, sheet width and height boxes next to the factor, a look group, a row per
 * punch level, and load, save and default buttons. Edits flow from the controls through Settings
 * into FModel.Set; the model's Changed signal flows back through Apply into every control.
 * FApplying guards both directions, so that controls being set by Apply never write a half-updated
 * state back into the model. The sheet boxes are derived from the factor and from the picture size
 * given by SetPictureSize, and editing one of them sets a new factor.
 */
#include "ui/pattern/pattern_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "punch/punch_settings_file.h"
#include "punch/punch_settings_table.h"
#include "punch/sheet_layout.h"
#include "ui/pattern/punch_dialog.h"
#include "ui/pattern/punch_setting_controls.h"
#include "ui/pattern/punch_settings_model.h"

namespace tessarin {

namespace {


}  // namespace

TPatternPanel::TPatternPanel(TPunchSettingsModel& Model, QWidget* Parent)
    : QDockWidget(QStringLiteral("Lochbild"), Parent), FModel(Model) {
    setObjectName(QStringLiteral("PatternPanel"));
    auto* body = new QWidget;
    auto* main = new QVBoxLayout(body);

    auto* tools = new QGroupBox(QStringLiteral("Werkzeug"), body);
    auto* form = new QFormLayout(tools);
    for (const TPunchSettingInfo& s : PunchSettings()) {
        // Each control is named Lochbild_ plus the setting's Id and kept in FControls by that Id.
        QWidget* control = MakePunchSettingControl(s, QStringLiteral("Lochbild_") + QString::fromStdString(s.Id), tools);
        FControls[s.Id] = control;
        // A flag takes the whole row with no label beside it.
        if (s.Kind == TPunchValueKind::Flag) form->addRow(control);
        else form->addRow(QString::fromStdString(s.Label), control);
        OnPunchControlChanged(control, this, [this] { ControlsChanged(); });
        // The sheet boxes are inserted right after the factor's row.
        if (s.Id == "factor") {
            // The sheet a fabricator orders sets the factor; the factor sets the sheet.
            const auto millimetres = [tools](const char* Name, const char* Tip) {
                auto* box = new TRealSpinEdit(tools);
                box->setObjectName(QString::fromLatin1(Name));
                box->setToolTip(QString::fromUtf8(Tip));
                box->setDecimals(2);
                // A provisional range; UpdateSheet sets the real one from the picture size.
                box->setRange(0, kMaxSheetMillimetres);
                box->setSingleStep(10);
                // Without keyboard tracking, valueChanged fires only on commit, so typing 480 does
                // not pass through 4 and 48 as factors on the way.
                box->setKeyboardTracking(false);
                // Disabled until a picture size is known.
                box->setEnabled(false);
                return box;
            };
            spBlechBreite = millimetres("spBlechBreite", "Breite des Blechs in mm: setzt den Faktor");
            spBlechHoehe = millimetres("spBlechHoehe", "Höhe des Blechs in mm: setzt den Faktor");
            form->addRow(QStringLiteral("Blechbreite (mm)"), spBlechBreite);
            form->addRow(QStringLiteral("Blechhöhe (mm)"), spBlechHoehe);
            connect(spBlechBreite, &QDoubleSpinBox::valueChanged, this, [this] { SheetEdited(true); });
            connect(spBlechHoehe, &QDoubleSpinBox::valueChanged, this, [this] { SheetEdited(false); });
        }
    }
    lbAbstand = new QLabel(tools);
    lbAbstand->setObjectName(QStringLiteral("Lochbild_lbAbstand"));
    form->addRow(lbAbstand);
    main->addWidget(tools);

    auto* look = new QGroupBox(QStringLiteral("Darstellung"), body);
    auto* lookLayout = new QVBoxLayout(look);
    cbDarstellung = new QComboBox(look);
    cbDarstellung->setObjectName(QStringLiteral("cbDarstellung"));
    cbDarstellung->addItems({QStringLiteral("Löcher auf hellem Blech"), QStringLiteral("Bild durch die Löcher")});
    cbMarken = new QCheckBox(QStringLiteral("Fertigungsmarken zeigen"), look);
    cbMarken->setObjectName(QStringLiteral("cbMarken"));
    cbMarken->setToolTip(QStringLiteral("Stege unter dem Mindeststeg und überlappende Löcher rot markieren"));
    cbMarken->setChecked(true);
    lookLayout->addWidget(cbDarstellung);
    lookLayout->addWidget(cbMarken);
    connect(cbDarstellung, &QComboBox::currentIndexChanged, this, &TPatternPanel::LookChanged);
    connect(cbMarken, &QCheckBox::toggled, this, &TPatternPanel::LookChanged);
    main->addWidget(look);

    auto* levels = new QGroupBox(QStringLiteral("Werkzeuge"), body);
    auto* grid = new QGridLayout(levels);
    // Each punch level gets a check box and a diameter box, named by PunchLevelOfIndex rather than
    // by the row index.
    for (int i = 0; i < kPunchLevelCount; ++i) {
        auto* check = new QCheckBox(LevelCaption(i), levels);
        check->setObjectName(QStringLiteral("Lochbild_Res%1").arg(PunchLevelOfIndex(i)));
        QComboBox* box = MakeDiameterBox(i, levels);
        box->setObjectName(QStringLiteral("Lochbild_R%1Box").arg(PunchLevelOfIndex(i)));
        Res[size_t(i)] = check;
        RBox[size_t(i)] = box;
        grid->addWidget(check, i, 0);
        grid->addWidget(box, i, 1);
        connect(check, &QCheckBox::toggled, this, [this, i](bool On) {
            // The diameter box is usable only while its level is enabled.
            RBox[size_t(i)]->setEnabled(On);
            ControlsChanged();
        });
        connect(box, &QComboBox::currentTextChanged, this, [this] { ControlsChanged(); });
    }
    main->addWidget(levels);

    auto* buttons = new QHBoxLayout;
    const TSettingsButtons settingsButtons = MakeSettingsButtons(QStringLiteral("Lochbild_"), body);
    btnLaden = settingsButtons.Load;
    btnSpeichern = settingsButtons.Save;
    btnStandard = settingsButtons.Defaults;
    buttons->addWidget(btnLaden);
    buttons->addWidget(btnSpeichern);
    buttons->addWidget(btnStandard);
    main->addLayout(buttons);
    main->addStretch(1);
    connect(btnLaden, &QPushButton::clicked, this, [this] {
        FDialogs.RunGuarded([this] {
            // When no folder callback is set, the dialog gets an empty start folder.
            const QString name = AskPunchSettingsLoadName(FDialogs.Get(), this, FInitialFolder ? FInitialFolder() : QString());
            if (!name.isEmpty()) LoadSettingsFile(name);
        });
    });
    connect(btnSpeichern, &QPushButton::clicked, this, [this] {
        FDialogs.RunGuarded([this] {
            const QString name = AskPunchSettingsSaveName(FDialogs.Get(), this, FInitialFolder ? FInitialFolder() : QString());
            if (!name.isEmpty()) SaveSettingsFile(name);
        });
    });
    connect(btnStandard, &QPushButton::clicked, this, [this] {
        // As the dialog's "Standard": the tools, not the sheet's minimum bridge.
        PunchToolSettings defaults = PunchDefaults();
        // Keeps the model's current minimum bridge.
        defaults.SetMinimumBridge(FModel.Settings().MinimumBridge());
        FModel.Set(defaults);
    });

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(body->sizeHint().width() + 24);
    setWidget(scroll);

    // Fills the controls from the model before the connection, so the panel matches the model from
    // the start.
    Apply();
    connect(&FModel, &TPunchSettingsModel::Changed, this, &TPatternPanel::Apply);
}

PunchToolSettings TPatternPanel::Settings() const {
    // Starts from the model, so any value with no control here keeps the model's value; every
    // control then overrides its own field.
    PunchToolSettings s = FModel.Settings();
    for (const TPunchSettingInfo& info : PunchSettings()) info.Set(s, PunchControlValue(FControls.at(info.Id)));
    for (int i = 0; i < kPunchLevelCount; ++i) {
        s.SetEnabled(i, Res[size_t(i)]->isChecked());
        s.SetDiameter(i, SettingsDiameter(RBox[size_t(i)]->currentText()));
    }
    return s;
}

void TPatternPanel::Apply() {
    // Apply sets controls whose change signals reach ControlsChanged; the guard keeps those
    // signals from sending the half-set controls back to the model.
    if (FApplying) return;
    FApplying = true;
    const PunchToolSettings& s = FModel.Settings();
    for (const TPunchSettingInfo& info : PunchSettings()) SetPunchControlValue(FControls.at(info.Id), info.Get(s));
    for (int i = 0; i < kPunchLevelCount; ++i) {
        SetDiameterBox(RBox[size_t(i)], i, s.Diameter(i));
        Res[size_t(i)]->setChecked(s.Enabled(i));
        RBox[size_t(i)]->setEnabled(s.Enabled(i));
    }
    UpdateSheet();
    FApplying = false;
}

void TPatternPanel::ControlsChanged() {
    if (FApplying) return;
    // The model's Changed signal then reaches Apply, which sets the controls again from the model.
    FModel.Set(Settings());
    UpdateSheet();
}

void TPatternPanel::SetPictureSize(int64_t Width, int64_t Height) {
    FWidth = Width;
    FHeight = Height;
    UpdateSheet();
}

void TPatternPanel::UpdateSheet() {
    const PunchToolSettings& s = FModel.Settings();
    lbAbstand->setText(DistanceLabelText(s));
    const bool picture = FWidth > 0 && FHeight > 0;
    // The previous value is kept and restored, because UpdateSheet also runs from inside Apply.
    const bool was = FApplying;
    FApplying = true;
    for (auto [box, pixels] : {std::pair{spBlechBreite, FWidth}, std::pair{spBlechHoehe, FHeight}}) {
        box->setEnabled(picture);
        // The signal blocker keeps the range and value changes from reaching SheetEdited.
        const QSignalBlocker quiet(box);
        // The sheet's sides a factor of 1 to the largest factor give.
        box->setRange(picture ? double(pixels) : 0, picture ? double(pixels) * PunchSetting("factor").Max : 0);
        // At factor 0.24, a picture 2000 pixels wide shows a sheet 480 mm wide.
        box->setValue(picture ? double(pixels) * s.Factor() : 0);
    }
    FApplying = was;
}

void TPatternPanel::SheetEdited(bool Width) {
    // Without a picture size no factor can be derived; the size check also keeps the division
    // below from being by zero.
    if (FApplying || FWidth <= 0 || FHeight <= 0) return;
    const double millimetres = (Width ? spBlechBreite : spBlechHoehe)->value();
    // A width of 480 mm on a 2000-pixel picture gives factor 0.24; only the factor control is set,
    // and its change then goes through ControlsChanged to the model, whose Apply refills both
    // boxes, so the other side follows.
    const double factor = millimetres / double(Width ? FWidth : FHeight);
    SetPunchControlValue(FControls.at("factor"), factor);
}

void TPatternPanel::SaveSettingsFile(const QString& FileName) const {
    // Saves the values shown in the controls rather than the model's copy.
    SavePunchSettings(Settings(), QFile::encodeName(FileName).toStdString());
}

void TPatternPanel::LoadSettingsFile(const QString& FileName) {
    // Loads into a copy of the controls' settings and hands the result to the model, whose Changed
    // signal then refreshes the panel.
    PunchToolSettings s = Settings();
    LoadCheckedPunchSettings(QFile::encodeName(FileName).toStdString(), s);
    FModel.Set(s);
}

}  // namespace tessarin
