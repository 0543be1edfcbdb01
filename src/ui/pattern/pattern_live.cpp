/*
 * Ties the punch settings model, the picture document and the view to a TPatternJob and shows the
 * job's latest result. A change of the settings or the picture calls Restart, which does nothing
 * unless the layer action is checked or the panel is visible; otherwise it starts a job on a
 * cached snapshot of the view's picture. Ready keeps the pattern, feeds it to the layer, writes
 * the figures to the status label and repaints the view's image child. The panel's dock area, the
 * look controls and both visibility switches are read from the fabrication settings file at
 * construction and written back on each change.
 */
#include "ui/pattern/pattern_live.h"

#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QSettings>
#include <QStatusBar>

#include "image/dib_graphic.h"
#include "ui/document/picture_document.h"
#include "ui/pattern/pattern_panel.h"
#include "ui/pattern/punch_dialog.h"
#include "ui/pattern/punch_settings_model.h"
#include "ui/settings/fabrication_settings.h"
#include "ui/view/image_scroll_box.h"

namespace tessarin {

namespace {

QString German(double Value, int Decimals) {
    QLocale german(QLocale::German);
    // With no grouping separator, 1234.5 at one decimal reads 1234,5, not 1.234,5.
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    return german.toString(Value, 'f', Decimals);
}

// Millimetres as short as they are: 480, 480,5, 480,25.
QString Millimetres(double Value) {
    // Two decimals first, then trailing zeros and a bare comma are cut: 480,50 becomes 480,5 and
    // 480,00 becomes 480; the comma check keeps the cutting inside the decimals.
    QString text = German(Value, 2);
    if (text.contains(QLatin1Char(','))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char(','))) text.chop(1);
    }
    return text;
}

}  // namespace

TPatternLive::TPatternLive(QMainWindow& Window, TImageScrollBox& View, TPictureDocument& Document,
                           TLochDialog& Dialog, TPunchSettingsModel& Model)
    : QObject(&Window), FWindow(Window), FView(View), FDocument(Document), FDialog(Dialog), FModel(Model) {
    // The panel starts hidden; RestoreState later decides its dock area and whether it is shown.
    FPanel = new TPatternPanel(Model, &Window);
    FPanel->hide();
    Window.addDockWidget(Qt::RightDockWidgetArea, FPanel);
    FPanel->toggleViewAction()->setObjectName(QStringLiteral("PatternPanelMenu"));
    FPanel->toggleViewAction()->setText(QStringLiteral("Lochbild-Einstellungen"));

    FShowAction = new QAction(QStringLiteral("Lochbild anzeigen"), this);
    FShowAction->setObjectName(QStringLiteral("ShowPatternMenu"));
    FShowAction->setCheckable(true);
    FShowAction->setToolTip(QStringLiteral("Die Löcher über dem Bild zeigen, wie sie gestanzt werden"));

    FStatus = new QLabel(Window.statusBar());
    FStatus->setObjectName(QStringLiteral("PatternField"));
    FStatus->setVisible(false);
    Window.statusBar()->addWidget(FStatus);

    // The QPointer lets the destructor clear OnPaintLayer only while the view still exists.
    FViewAlive = &FView;
    FView.OnPaintLayer = [this](QPainter& Painter, const QRect& Area) {
        // A zoom of 200 percent becomes 2.0 displayed pixels per picture pixel.
        if (FShowAction->isChecked()) FLayer.Paint(Painter, Area, double(FView.ZoomPercent()) / 100.0);
    };
    connect(FShowAction, &QAction::toggled, this, [this](bool On) {
        // Restart skips work while nobody looks, so switching the layer on must start a job;
        // switching it off only repaints to hide the layer.
        if (On) Restart();
        if (QWidget* child = FView.ImageChild()) child->update();
        SaveState();
    });
    connect(FPanel, &QDockWidget::visibilityChanged, this, [this](bool Visible) {
        // Showing the panel starts a job, because Restart did nothing while the panel was hidden;
        // hiding it does not cancel a running job.
        if (Visible) Restart();
    });
    connect(FPanel, &TPatternPanel::LookChanged, this, &TPatternLive::UpdateLook);
    connect(&FModel, &TPunchSettingsModel::Changed, this, &TPatternLive::Restart);
    connect(&FDocument, &TPictureDocument::PictureChanged, this, &TPatternLive::PictureChanged);
    connect(&FJob, &TPatternJob::Ready, this, &TPatternLive::Ready);
    // Runs after the connections, so showing the action or the panel here already starts a job
    // through the handlers; FRestoring stops those handlers from writing back half-restored state.
    RestoreState();
    // Copies the restored look into the layer and saves the state once, now that FRestoring is
    // false again.
    UpdateLook();
}

TPatternLive::~TPatternLive() {
    if (FViewAlive) FView.OnPaintLayer = nullptr;
}

void TPatternLive::PictureChanged() {
    // Dropping the snapshot makes Restart take a fresh one of the changed picture.
    FSnapshot.reset();
    const TDibGraphic& picture = FView.Graphic();
    // An empty picture passes 0 × 0, which disables the panel's sheet size boxes.
    FPanel->SetPictureSize(picture.IsEmpty() ? 0 : picture.Width(), picture.IsEmpty() ? 0 : picture.Height());
    Restart();
}

void TPatternLive::Restart() {
    // Nobody looks: no work. The next look starts one.
    if (!FShowAction->isChecked() && !FPanel->isVisible()) return;
    const TDibGraphic& picture = FView.Graphic();
    if (picture.IsEmpty()) {
        // With no picture, the running job is stopped and the layer, the pattern and the status
        // field are cleared, so nothing stale stays drawn.
        FJob.Cancel();
        FLayer.Clear();
        FPattern = {};
        FStatus->setVisible(false);
        return;
    }
    // The picture shown is a snapshot nobody changes: the job reads it as it is.
    if (!FSnapshot) FSnapshot = FView.Snapshot();
    const PunchToolSettings settings = FModel.Settings();
    TSheetLayout layout;
    try {
        // The layout gets the sheet in millimetres: 2000 pixels at factor 0.24 give 480 mm.
        layout = FDialog.SheetLayout(double(picture.Width()) * settings.Factor(),
                                     double(picture.Height()) * settings.Factor());
    } catch (...) {
        // Too many panels for this sheet: the pattern is shown whole; generating says why.
        layout = FDialog.SheetLayout();
    }
    FJob.Start(FSnapshot, settings, layout);
}

void TPatternLive::Ready(const TLivePattern& Pattern) {
    FPattern = Pattern;
    // A pattern with an error has null Holes; clearing the layer then keeps an older pattern from
    // staying drawn.
    if (Pattern.Holes) FLayer.SetPattern(Pattern);
    else FLayer.Clear();
    // The status turns red on an error or when the report finds bridges below the minimum.
    const bool bad = !Pattern.Error.isEmpty() || Pattern.Report.BelowMinimum();
    FStatus->setText(FiguresText(Pattern));
    FStatus->setStyleSheet(bad ? QStringLiteral("color: #c00000;") : QString());
    FStatus->setVisible(true);
    if (FShowAction->isChecked())
        if (QWidget* child = FView.ImageChild()) child->update();
}

QString TPatternLive::FiguresText(const TLivePattern& Pattern) {
    // An error replaces all the figures.
    if (!Pattern.Error.isEmpty()) return QStringLiteral("Lochbild: ") + Pattern.Error;
    const TFabricationReport& r = Pattern.Report;
    return QString::number(r.HoleCount) + QStringLiteral(" Löcher · Blech ") + Millimetres(r.SheetWidth) +
           QStringLiteral(" × ") + Millimetres(r.SheetHeight) + QStringLiteral(" mm · offen ") +
           German(r.OpenAreaPercent, 1) + QStringLiteral(" % · kleinster Steg ") +
           (r.HasBridge ? German(r.MinBridge, 2) + QStringLiteral(" mm") : QStringLiteral("–"));
}

void TPatternLive::UpdateLook() {
    // Index 1 is "Bild durch die Löcher"; it makes the layer paint with an alpha channel, so the
    // picture shows through the holes.
    FLayer.Look.ThroughHoles = FPanel->cbDarstellung->currentIndex() == 1;
    FLayer.Look.ShowMarks = FPanel->cbMarken->isChecked();
    if (FShowAction->isChecked())
        if (QWidget* child = FView.ImageChild()) child->update();
    SaveState();
}

void TPatternLive::SaveState() const {
    // Restoring sets the controls one by one: what it has not set yet is not to be written.
    if (FRestoring) return;
    QSettings file(FabricationSettingsFile(), QSettings::IniFormat);
    file.setValue(QStringLiteral("Lochbild/Anzeigen"), FShowAction->isChecked());
    file.setValue(QStringLiteral("Lochbild/Panel"), FPanel->isVisible());
    // Stored as an int; RestoreState accepts only the four dock sides and otherwise leaves the
    // panel on the right.
    file.setValue(QStringLiteral("Lochbild/PanelBereich"), int(FWindow.dockWidgetArea(FPanel)));
    file.setValue(QStringLiteral("Lochbild/Darstellung"), FPanel->cbDarstellung->currentIndex());
    file.setValue(QStringLiteral("Lochbild/Marken"), FPanel->cbMarken->isChecked());
}

void TPatternLive::RestoreState() {
    FRestoring = true;
    QSettings file(FabricationSettingsFile(), QSettings::IniFormat);
    const int area = file.value(QStringLiteral("Lochbild/PanelBereich"), int(Qt::RightDockWidgetArea)).toInt();
    if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea || area == Qt::TopDockWidgetArea ||
        area == Qt::BottomDockWidgetArea)
        FWindow.addDockWidget(Qt::DockWidgetArea(area), FPanel);
    const int look = file.value(QStringLiteral("Lochbild/Darstellung"), 0).toInt();
    // Any stored index other than 1 falls back to the light sheet.
    FPanel->cbDarstellung->setCurrentIndex(look == 1 ? 1 : 0);
    FPanel->cbMarken->setChecked(file.value(QStringLiteral("Lochbild/Marken"), true).toBool());
    // The panel and then the action are restored last; either may start a job through the handlers
    // connected before.
    FPanel->setVisible(file.value(QStringLiteral("Lochbild/Panel"), false).toBool());
    FShowAction->setChecked(file.value(QStringLiteral("Lochbild/Anzeigen"), false).toBool());
    FRestoring = false;
}

}  // namespace tessarin
