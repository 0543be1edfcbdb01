/*
 * Builds the modal punch tool settings dialog: a check box and diameter combo box for each level,
 * value controls made from the settings table, and a group of sheet and panel fields. The controls
 * themselves hold the state. Settings() reads them into a PunchToolSettings and SetSettings()
 * writes one back, and the settings file and the optional TPunchSettingsModel both go through this
 * pair. After SetModel, each model change refills the controls under FApplying, and each control
 * change sends Settings() to the model. The minimum bridge, brightness and sheet fields are also
 * saved with SaveFabricationSettings on every edit and restored in FormCreate.
 */
#include "ui/pattern/punch_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

#include "punch/fabrication_report.h"
#include "punch/hole_generator.h"
#include "punch/punch_settings_file.h"
#include "punch/punch_settings_table.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/number_text.h"
#include "ui/pattern/punch_setting_controls.h"
#include "ui/pattern/punch_settings_model.h"
#include "ui/settings/fabrication_settings.h"

namespace tessarin {

namespace {


}  // namespace

QString LevelCaption(int LevelIndex) {
    const int level = PunchLevelOfIndex(LevelIndex);
    // Counts the level's digits so that the padding of two blanks per missing digit lines the
    // numbers up on the right: level 90 has 2 digits, which gives 2 * (3 - 2) = 2 extra blanks
    // after "Auflösung ", and level 0 gets 4.
    const int digits = level >= 100 ? 3 : level >= 10 ? 2 : 1;
    return QStringLiteral("Auflösung ") + QString(2 * (3 - digits), QLatin1Char(' ')) + QString::number(level);
}

TLochDialog::TLochDialog(QWidget* Owner) : QDialog(Owner) {
    setObjectName(QStringLiteral("LochDialog"));
    setWindowTitle(QStringLiteral("Werkzeugeinstellung"));
    setModal(true);

    auto* title = new QLabel(QStringLiteral("Werkzeuge"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    title->setFont(titleFont);

    QGroupBox* columns[2] = {new QGroupBox(this), new QGroupBox(this)};
    QGridLayout* columnLayouts[2] = {new QGridLayout(columns[0]), new QGridLayout(columns[1])};
    for (int i = 0; i < kPunchLevelCount; ++i) {
        const int level = PunchLevelOfIndex(i);
        auto* check = new QCheckBox(LevelCaption(i), this);
        check->setObjectName(QStringLiteral("Res%1").arg(level));
        check->setChecked(true);
        QComboBox* box = MakeDiameterBox(i, this);
        Res[size_t(i)] = check;
        RBox[size_t(i)] = box;
        // Levels from 110 up go to the left group box and the rest to the right one. Rows in the
        // right column count from i - 10, so this layout assumes the first ten indices are the
        // levels from 110 up.
        const int column = level >= 110 ? 0 : 1;
        const int row = column == 0 ? i : i - 10;
        columnLayouts[column]->addWidget(check, row, 0);
        columnLayouts[column]->addWidget(box, row, 1);
        // Two handlers run on the same toggle: ResClick enables or disables the level's combo box,
        // and UpdateSmallestBridge recomputes the bridge label from the new settings.
        connect(check, &QCheckBox::toggled, this, [this, i](bool) { ResClick(i); });
        connect(check, &QCheckBox::toggled, this, &TLochDialog::UpdateSmallestBridge);
        connect(box, &QComboBox::currentTextChanged, this, &TLochDialog::UpdateSmallestBridge);
    }

    // The values' controls come from the table of settings: range, step, default and hint.
    const auto control = [this](const char* Id, const char* Name) {
        // Each setting's range, step, default and hint come from its table entry, so this dialog
        // and the pattern panel build identical controls from the same ids.
        return MakePunchSettingControl(PunchSetting(Id), QString::fromLatin1(Name), this);
    };
    cbInvert = static_cast<QCheckBox*>(control("negative", "cbInvert"));
    cbInvert->setLayoutDirection(Qt::RightToLeft);  // caption left of the box
    spPixelsScan = static_cast<QSpinBox*>(control("cell", "spPixelsScan"));
    spFaktor = static_cast<QDoubleSpinBox*>(control("factor", "spFaktor"));
    spToleranz = static_cast<QSpinBox*>(control("tolerance", "spToleranz"));

    // This text is only a placeholder; FormCreate calls FaktorChange, which replaces it with the
    // distance computed from cell size and factor.
    lbAbstand = new QLabel(QStringLiteral("Abstand von Loch zu Loch = 6 mm"), this);
    lbAbstand->setObjectName(QStringLiteral("lbAbstand"));

    spMindeststeg = static_cast<QDoubleSpinBox*>(control("min-bridge", "spMindeststeg"));
    lbKleinsterSteg = new QLabel(this);
    lbKleinsterSteg->setObjectName(QStringLiteral("lbKleinsterSteg"));
    lbKleinsterSteg->setToolTip(
        QStringLiteral("Steg zwischen zwei Löchern des größten Durchmessers im Abstand von Loch zu Loch"));

    cbHelligkeit = static_cast<QComboBox*>(control("brightness", "cbHelligkeit"));
    lbHelligkeit = new QLabel(this);
    lbHelligkeit->setObjectName(QStringLiteral("lbHelligkeit"));

    // The sheets: a margin, the outline, the origin, and panels with their seams.
    auto* sheet = new QGroupBox(QStringLiteral("Blech"), this);
    // Every millimetre box gets two decimals and a range from 0 to kMaxMarginMillimetres. The two
    // largest-panel boxes raise their maximum afterwards.
    const auto millimetres = [this](const char* Name, const char* Tip) {
        auto* box = new TRealSpinEdit(this);
        box->setObjectName(QString::fromLatin1(Name));
        box->setToolTip(QString::fromUtf8(Tip));
        box->setDecimals(2);
        box->setRange(0.0, kMaxMarginMillimetres);
        box->setSingleStep(1.0);
        return box;
    };
    spRand = millimetres("spRand", "Rand ohne Löcher an jeder Kante des Blechs");
    spFuge = millimetres("spFuge", "Streifen ohne Löcher an jeder Seite einer Fuge zwischen zwei Tafeln");
    cbUmriss = new QCheckBox(QStringLiteral("Umriss zeichnen"), sheet);
    cbUmriss->setObjectName(QStringLiteral("cbUmriss"));
    cbUmriss->setToolTip(QStringLiteral("Das Rechteck des Blechs als geschlossene Linie in die DXF-Datei"));
    cbNullpunkt = new QCheckBox(QStringLiteral("Nullpunkt links unten"), sheet);
    cbNullpunkt->setObjectName(QStringLiteral("cbNullpunkt"));
    cbNullpunkt->setToolTip(QStringLiteral("Die linke untere Ecke des Blechs bei (0, 0): alle Koordinaten positiv"));
    const auto panels = [this](const char* Name) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(Name));
        box->setRange(1, kMaxPanels);
        return box;
    };
    spTafelnQuer = panels("spTafelnQuer");
    spTafelnHoch = panels("spTafelnHoch");
    spTafelnQuer->setToolTip(QStringLiteral("Tafeln nebeneinander"));
    spTafelnHoch->setToolTip(QStringLiteral("Tafeln übereinander"));
    auto* sheetLayout = new QGridLayout(sheet);
    auto* marginLabel = new QLabel(QStringLiteral("Rand (mm)"), sheet);
    marginLabel->setBuddy(spRand);
    sheetLayout->addWidget(marginLabel, 0, 0);
    sheetLayout->addWidget(spRand, 0, 1);
    sheetLayout->addWidget(cbUmriss, 0, 2);
    sheetLayout->addWidget(cbNullpunkt, 0, 3);
    // A caption and two boxes joined by "×" (across, down), in a row of the sheet's grid.
    const auto byTwo = [&](int Row, const QString& Caption, QWidget* Across, QWidget* Down) {
        auto* label = new QLabel(Caption, sheet);
        label->setBuddy(Across);
        auto* pair = new QHBoxLayout;
        pair->addWidget(Across);
        pair->addWidget(new QLabel(QStringLiteral("×"), sheet));
        pair->addWidget(Down);
        sheetLayout->addWidget(label, Row, 0);
        sheetLayout->addLayout(pair, Row, 1);
    };
    byTwo(1, QStringLiteral("Tafeln (quer × hoch)"), spTafelnQuer, spTafelnHoch);
    auto* seamLabel = new QLabel(QStringLiteral("Fuge (mm)"), sheet);
    seamLabel->setBuddy(spFuge);
    sheetLayout->addWidget(seamLabel, 1, 2, Qt::AlignRight);
    sheetLayout->addWidget(spFuge, 1, 3);
    const char* largestTip = "Größte Tafel, die Maschine oder Lager nehmen; 0: ohne Grenze";
    spTafelBreite = millimetres("spTafelBreite", largestTip);
    spTafelHoehe = millimetres("spTafelHoehe", largestTip);
    for (QDoubleSpinBox* box : {spTafelBreite, spTafelHoehe}) {
        box->setMaximum(kMaxSheetMillimetres);
        // At its minimum of 0 the box shows "–" instead of a number, which matches the rule that 0
        // means no limit on the panel size.
        box->setSpecialValueText(QStringLiteral("–"));
    }
    byTwo(2, QStringLiteral("Größte Tafel (mm)"), spTafelBreite, spTafelHoehe);

    auto* leftBelow = new QGridLayout;
    leftBelow->addWidget(cbInvert, 0, 0, 1, 2, Qt::AlignLeft);
    const auto label = [this](const char* Id) { return new QLabel(QString::fromStdString(PunchSetting(Id).Label), this); };
    auto* pixelsLabel = label("cell");
    pixelsLabel->setBuddy(spPixelsScan);
    leftBelow->addWidget(pixelsLabel, 1, 0);
    leftBelow->addWidget(spPixelsScan, 1, 1);
    auto* factorLabel = label("factor");
    factorLabel->setBuddy(spFaktor);
    leftBelow->addWidget(factorLabel, 2, 0);
    leftBelow->addWidget(spFaktor, 2, 1);

    auto* rightBelow = new QGridLayout;
    auto* toleranceLabel = label("tolerance");
    toleranceLabel->setBuddy(spToleranz);
    rightBelow->addWidget(toleranceLabel, 0, 0);
    rightBelow->addWidget(spToleranz, 0, 1);
    rightBelow->addWidget(lbAbstand, 1, 0, 1, 2);
    auto* minimumLabel = label("min-bridge");
    minimumLabel->setBuddy(spMindeststeg);
    rightBelow->addWidget(minimumLabel, 2, 0);
    rightBelow->addWidget(spMindeststeg, 2, 1);
    rightBelow->addWidget(lbKleinsterSteg, 3, 0, 1, 2);
    rightBelow->setRowStretch(4, 1);
    auto* brightnessLabel = label("brightness");
    brightnessLabel->setBuddy(cbHelligkeit);
    leftBelow->addWidget(brightnessLabel, 3, 0);
    leftBelow->addWidget(cbHelligkeit, 3, 1);

    const TSettingsButtons settingsButtons = MakeSettingsButtons(QString(), this);
    btnLoadSettings = settingsButtons.Load;
    btnSaveSettings = settingsButtons.Save;
    btnSetDefault = settingsButtons.Defaults;
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    // Buttons must not fire on Enter in a combo box's text except OK, the dialog's default.
    for (QPushButton* b : {btnLoadSettings, btnSaveSettings, btnSetDefault}) b->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(columns[0], 0, 0);
    grid->addWidget(columns[1], 0, 1);
    grid->addLayout(leftBelow, 1, 0);
    grid->addLayout(rightBelow, 1, 1);
    grid->addWidget(lbHelligkeit, 2, 0, 1, 2);
    grid->addWidget(sheet, 3, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnLoadSettings);
    buttons->addWidget(btnSaveSettings);
    buttons->addWidget(btnSetDefault);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);

    auto* main = new QVBoxLayout(this);
    main->addWidget(title);
    main->addLayout(grid);
    main->addLayout(buttons);
    // SetFixedSize locks the dialog to its layout's size hint, so the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Tab order: the level rows, then the values and buttons; the tolerance comes last.
    QWidget* previous = nullptr;
    // Each call links the previous widget to this one in the tab order, so the order of the calls
    // below is the order the Tab key follows.
    auto chain = [&previous](QWidget* w) {
        if (previous) setTabOrder(previous, w);
        previous = w;
    };
    for (int i = 0; i < kPunchLevelCount; ++i) {
        chain(Res[size_t(i)]);
        chain(RBox[size_t(i)]);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{cbInvert, spPixelsScan, spFaktor, btnOK, btnLoadSettings,
                                                      btnSaveSettings, btnSetDefault, spToleranz, spMindeststeg,
                                                      cbHelligkeit, spRand, cbUmriss, cbNullpunkt, spTafelnQuer,
                                                      spTafelnHoch, spTafelBreite, spTafelHoehe, spFuge})
        chain(w);

    connect(spPixelsScan, &QSpinBox::valueChanged, this, &TLochDialog::FaktorChange);
    connect(spFaktor, &QDoubleSpinBox::valueChanged, this, &TLochDialog::FaktorChange);
    connect(spPixelsScan, &QSpinBox::valueChanged, this, &TLochDialog::UpdateSmallestBridge);
    connect(spFaktor, &QDoubleSpinBox::valueChanged, this, &TLochDialog::UpdateSmallestBridge);
    connect(spMindeststeg, &QDoubleSpinBox::valueChanged, this, &TLochDialog::FabricationChange);
    connect(cbHelligkeit, &QComboBox::currentIndexChanged, this, &TLochDialog::FabricationChange);
    for (QDoubleSpinBox* box : {spRand, spFuge, spTafelBreite, spTafelHoehe})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TLochDialog::FabricationChange);
    for (QSpinBox* box : {spTafelnQuer, spTafelnHoch})
        connect(box, &QSpinBox::valueChanged, this, &TLochDialog::FabricationChange);
    for (QCheckBox* box : {cbUmriss, cbNullpunkt}) connect(box, &QCheckBox::toggled, this, &TLochDialog::FabricationChange);
    connect(btnSetDefault, &QPushButton::clicked, this, &TLochDialog::btnSetDefaultClick);
    connect(btnSaveSettings, &QPushButton::clicked, this, &TLochDialog::btnSaveSettingsClick);
    connect(btnLoadSettings, &QPushButton::clicked, this, &TLochDialog::btnLoadSettingsClick);
    connect(btnOK, &QPushButton::clicked, this, &TLochDialog::btnOKClick);

    // FormCreate fills the controls before the ControlsChanged connections below exist. Its many
    // value changes therefore never reach ControlsChanged, and the model stays untouched by the
    // start-up defaults.
    FormCreate();
    for (int i = 0; i < kPunchLevelCount; ++i) {
        connect(Res[size_t(i)], &QCheckBox::toggled, this, &TLochDialog::ControlsChanged);
        connect(RBox[size_t(i)], &QComboBox::currentTextChanged, this, &TLochDialog::ControlsChanged);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{cbInvert, spPixelsScan, spFaktor, spToleranz, spMindeststeg,
                                                      cbHelligkeit})
        OnPunchControlChanged(w, this, [this] { ControlsChanged(); });
}

TLochDialog::~TLochDialog() = default;

void TLochDialog::FormCreate() {
    for (int i = 0; i < kPunchLevelCount; ++i) {
        // The combo box's edit text is set as well as its index, so the shown diameter uses the
        // formatting of ShownDiameter.
        const int position = DefaultDiameterIndex(i);
        RBox[size_t(i)]->setCurrentIndex(position);
        RBox[size_t(i)]->setEditText(ShownDiameter(DiameterListEntry(i, position)));
    }
    FInitialFolder = QCoreApplication::applicationDirPath();
    {
        const TFabricationSettings kept = LoadFabricationSettings();
        // With the signals blocked, filling these boxes does not fire FabricationChange. Without
        // the blockers, each single setValue would save a mix of loaded and not yet loaded values
        // back over the kept settings. Because the signals are blocked, FaktorChange and
        // UpdateSmallestBridge are called explicitly after the block.
        const QSignalBlocker minimum(spMindeststeg), brightness(cbHelligkeit), margin(spRand), seam(spFuge),
            outline(cbUmriss), corner(cbNullpunkt), across(spTafelnQuer), down(spTafelnHoch), largestWidth(spTafelBreite),
            largestHeight(spTafelHoehe);
        spMindeststeg->setValue(kept.MinimumBridge);
        // Index 1 of the brightness box always stands for luminance and index 0 for the colour
        // code. Settings, SetSettings and FabricationChange use the same mapping.
        cbHelligkeit->setCurrentIndex(kept.Brightness == TBrightnessSource::bsLuminance ? 1 : 0);
        // The dialog shows one margin for all edges. It reads the first stored edge, and
        // SheetLayout fills every edge with that value again.
        spRand->setValue(kept.Sheet.Margin[0]);
        // A stored layout without a seam shows 0 mm.
        spFuge->setValue(kept.Sheet.Seam.value_or(0.0));
        cbUmriss->setChecked(kept.Sheet.Outline);
        cbNullpunkt->setChecked(kept.Sheet.CornerOrigin);
        spTafelnQuer->setValue(kept.Sheet.Columns);
        spTafelnHoch->setValue(kept.Sheet.Rows);
        spTafelBreite->setValue(kept.LargestPanelWidth);
        spTafelHoehe->setValue(kept.LargestPanelHeight);
    }
    FaktorChange();
    UpdateSmallestBridge();
}

double TLochDialog::MinimumBridge() const { return spMindeststeg->value(); }

// Starts from the panel counts typed in the boxes. Only when both sizes are positive are they
// raised to what PanelsFor needs for the largest panel. For example, boxes at 1 × 1 and PanelsFor
// giving 3 × 2 produce a 3 × 2 layout, while a result of 1 × 1 leaves the boxes' counts as they
// are.
TSheetLayout TLochDialog::SheetLayout(double Width, double Height) const {
    TSheetLayout layout;
    layout.Margin.fill(spRand->value());
    layout.Outline = cbUmriss->isChecked();
    layout.CornerOrigin = cbNullpunkt->isChecked();
    layout.Columns = spTafelnQuer->value();
    layout.Rows = spTafelnHoch->value();
    // The seam is always given a value here, even 0.
    layout.Seam = spFuge->value();
    if (Width > 0 && Height > 0) {
        const auto [columns, rows] = PanelsFor(Width, Height, spTafelBreite->value(), spTafelHoehe->value());
        layout.Columns = std::max(layout.Columns, columns);
        layout.Rows = std::max(layout.Rows, rows);
    }
    return layout;
}

void TLochDialog::FabricationChange() {
    // Calls SheetLayout without sizes, so the saved counts are the ones typed in the boxes and
    // never the counts enlarged for a particular sheet.
    SaveFabricationSettings({spMindeststeg->value(),
                             cbHelligkeit->currentIndex() == 1 ? TBrightnessSource::bsLuminance
                                                               : TBrightnessSource::bsCode,
                             SheetLayout(), spTafelBreite->value(), spTafelHoehe->value()});
    UpdateSmallestBridge();
}

void TLochDialog::UpdateSmallestBridge() {
    // A seam exists only between panels.
    spFuge->setEnabled(spTafelnQuer->value() > 1 || spTafelnHoch->value() > 1 || spTafelBreite->value() > 0 ||
                       spTafelHoehe->value() > 0);
    lbHelligkeit->setText(cbHelligkeit->currentIndex() == 1
                              ? QStringLiteral("Luminanz: hell und dunkel, wie das Auge sie sieht (Rec. 709).")
                              : QStringLiteral("Farbcode: Blau zählt am meisten, Gelb gilt als dunkel."));
    // An empty result shows "–" and never turns the label red.
    const std::optional<double> bridge = SmallestPossibleBridge(Settings());
    // The 1e-9 margin keeps a bridge equal to the minimum from turning red through rounding. For
    // example, a bridge of 1.5 against a minimum of 1.5 stays black.
    const bool below = bridge && *bridge < spMindeststeg->value() - 1e-9;
    // The German locale writes a decimal comma, for example "1,25 mm".
    lbKleinsterSteg->setText(QStringLiteral("Kleinster möglicher Steg: ") +
                             (bridge ? QLocale(QLocale::German).toString(*bridge, 'f', 2) + QStringLiteral(" mm") : QStringLiteral("–")));
    lbKleinsterSteg->setStyleSheet(below ? QStringLiteral("color: #c00000;") : QString());
}

void TLochDialog::ResClick(int LevelIndex) {
    RBox[size_t(LevelIndex)]->setEnabled(Res[size_t(LevelIndex)]->isChecked());
}

void TLochDialog::FaktorChange() {
    // Only cell size and factor are set, because the distance text needs nothing else from the
    // settings.
    PunchToolSettings s;
    s.SetCellSize(spPixelsScan->value());
    s.SetFactor(spFaktor->value());
    lbAbstand->setText(DistanceLabelText(s));
}

int TLochDialog::ItemIndex(int LevelIndex) const {
    // at() throws std::out_of_range for an index outside the levels, unlike the unchecked [] used
    // elsewhere.
    return DiameterListIndex(LevelIndex, SettingsDiameter(RBox.at(size_t(LevelIndex))->currentText()));
}

PunchToolSettings TLochDialog::Settings() const {
    PunchToolSettings s;
    for (int i = 0; i < kPunchLevelCount; ++i) {
        s.SetEnabled(i, Res[size_t(i)]->isChecked());
        s.SetDiameter(i, SettingsDiameter(RBox[size_t(i)]->currentText()));
    }
    s.SetNegative(cbInvert->isChecked());
    s.SetCellSize(spPixelsScan->value());
    s.SetTolerance(spToleranz->value());
    s.SetFactor(spFaktor->value());
    s.SetBrightness(cbHelligkeit->currentIndex() == 1 ? TBrightnessSource::bsLuminance : TBrightnessSource::bsCode);
    s.SetMinimumBridge(spMindeststeg->value());
    return s;
}

// Every setter fires its control's signals. That makes ResClick follow each check box and
// FaktorChange follow cell size and factor. Unless FApplying is set, ControlsChanged also passes
// the full Settings() to the model after each single step.
void TLochDialog::SetSettings(const PunchToolSettings& Value) {
    for (int i = 0; i < kPunchLevelCount; ++i) {
        // SetDiameterBox receives the level index along with the value, so it can match the value
        // against that level's own list of diameters.
        SetDiameterBox(RBox[size_t(i)], i, Value.Diameter(i));
        Res[size_t(i)]->setChecked(Value.Enabled(i));
    }
    cbInvert->setChecked(Value.Negative());
    spPixelsScan->setValue(Value.CellSize());
    spToleranz->setValue(Value.Tolerance());
    spFaktor->setValue(Value.Factor());
    cbHelligkeit->setCurrentIndex(Value.Brightness() == TBrightnessSource::bsLuminance ? 1 : 0);
    spMindeststeg->setValue(Value.MinimumBridge());
}

void TLochDialog::btnSetDefaultClick() {
    // "Standard" restores the tools; the minimum bridge is the sheet's, not a tool's.
    PunchToolSettings defaults = PunchDefaults();
    // Carries the current minimum bridge over into the defaults, so SetSettings writes it back
    // unchanged.
    defaults.SetMinimumBridge(spMindeststeg->value());
    SetSettings(defaults);
}

void TLochDialog::SetModel(TPunchSettingsModel* Model) {
    // A null model leaves the controls as they are and stops ControlsChanged from sending
    // anything.
    FModel = Model;
    if (!FModel) return;
    // FApplying is set while the model's values fill the controls. The control signals this causes
    // then end in ControlsChanged, which sends nothing, and the model's own values are not echoed
    // back into it.
    const auto apply = [this] {
        if (FApplying) return;
        FApplying = true;
        SetSettings(FModel->Settings());
        FApplying = false;
    };
    apply();
    // With this as the context object, the connection ends when the dialog is destroyed.
    connect(FModel, &TPunchSettingsModel::Changed, this, apply);
}

void TLochDialog::ControlsChanged() {
    if (FModel && !FApplying) FModel->Set(Settings());
}

void TLochDialog::SaveSettingsFile(const QString& FileName) const {
    // QFile::encodeName turns the name into the local 8-bit bytes that the std::string-based file
    // functions take.
    SavePunchSettings(Settings(), QFile::encodeName(FileName).toStdString());
}

void TLochDialog::LoadSettingsFile(const QString& FileName) {
    // Reads into a copy of the current settings and fills the controls only after the read
    // returns. If the read throws, SetSettings is skipped and the controls keep their values.
    PunchToolSettings s = Settings();
    LoadCheckedPunchSettings(QFile::encodeName(FileName).toStdString(), s);
    SetSettings(s);
}

namespace {
// The file dialogs' default extension: added when the chosen name has none.
QString WithDefaultExtension(const QString& FileName) {
    // For example, "Punch" becomes "Punch.hpf", while "Punch.txt" stays as it is because it
    // already has a suffix.
    return QFileInfo(FileName).suffix().isEmpty() ? FileName + QStringLiteral(".hpf") : FileName;
}
}  // namespace

namespace {
// Save and load ask alike: a title, a filter, "Punch" in the settings' folder.
QString AskPunchSettingsName(IDialogs& Dialogs, QWidget* Owner, const QString& Folder, bool Save) {
    TFileDialogOptions options;
    options.Title = Save ? QStringLiteral("Locheinstellung Speichern") : QStringLiteral("Locheinstellung laden");
    options.Filter = QtFilterFromVcl(Save ? QStringLiteral("Tessarin|*.Hpf") : QStringLiteral("Tessarin (*.hpf)|*.hpf"));
    // The dialog suggests the name "Punch" inside the given folder.
    options.FileName = QDir(Folder).filePath(QStringLiteral("Punch"));
    // Only loading requires the chosen file to exist.
    options.MustExist = !Save;
    options.Owner = Owner;
    const QString name = Save ? Dialogs.SaveFileName(options) : Dialogs.OpenFileName(options);
    // An empty name means the dialog was cancelled and is returned as is. A loaded name that
    // exists is also returned unchanged, so a file without a suffix can still be opened. Any other
    // name gets ".hpf" when it has no suffix.
    if (name.isEmpty() || (!Save && QFileInfo::exists(name))) return name;
    return WithDefaultExtension(name);
}
}  // namespace

QString AskPunchSettingsSaveName(IDialogs& Dialogs, QWidget* Owner, const QString& Folder) {
    return AskPunchSettingsName(Dialogs, Owner, Folder, true);
}

QString AskPunchSettingsLoadName(IDialogs& Dialogs, QWidget* Owner, const QString& Folder) {
    return AskPunchSettingsName(Dialogs, Owner, Folder, false);
}

void TLochDialog::btnSaveSettingsClick() {
    RunGuarded([this] {
        const QString name = AskPunchSettingsSaveName(Dialogs(), this, FInitialFolder);
        // A cancelled dialog returns an empty name, and then nothing is written.
        if (!name.isEmpty()) SaveSettingsFile(name);
    });
}

void TLochDialog::btnLoadSettingsClick() {
    RunGuarded([this] {
        const QString name = AskPunchSettingsLoadName(Dialogs(), this, FInitialFolder);
        // A cancelled dialog leaves the controls unchanged.
        if (!name.isEmpty()) LoadSettingsFile(name);
    });
}

void TLochDialog::btnOKClick() {
    // A diameter the generator would refuse (on a level that is on, and always on level 0, which
    // takes the dark cells no other level takes) is corrected here, not met when generating.
    for (int i = 0; i < kPunchLevelCount; ++i) {
        // Unchecked levels are skipped, except the last index. That one is checked even when its
        // box is off.
        if (!Res[size_t(i)]->isChecked() && i != kPunchLevelCount - 1) continue;
        const QString text = RBox[size_t(i)]->currentText();
        // Runs the text through the same SettingsDiameter conversion that Settings() uses, so the
        // check matches what the generator would get.
        if (ParseDiameter(SettingsDiameter(text))) continue;
        // The message names the level by its caption with the padding blanks collapsed, for
        // example "Auflösung 90".
        Dialogs().Error(QStringLiteral("Ungültiger Lochdurchmesser \"%1\" bei %2: bitte den Durchmesser in mm angeben, "
                                       "zum Beispiel 10,5.")
                            .arg(text, LevelCaption(i).simplified()));
        // Only the first bad level is reported. Focus moves to its box and the dialog stays open.
        // accept() is reached only when every checked level, plus the last index, holds a diameter
        // that parses.
        RBox[size_t(i)]->setFocus();
        return;
    }
    accept();
}

}  // namespace tessarin
