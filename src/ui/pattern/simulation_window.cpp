#include "ui/pattern/simulation_window.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "image/dib_graphic.h"
#include "punch/hole_pattern.h"
#include "qimage/qimage_bridge.h"
#include "transforms/tone_transforms.h"
#include "ui/dialogs/action_icons.h"
#include "ui/dialogs/dialogs.h"
#include "ui/pattern/hole_preview.h"
#include "ui/print/graphic_printer.h"
#include "ui/view/image_scroll_box.h"

namespace tessarin {

namespace {

// A length with at most two decimals and no trailing zeros, German style: 480, 657,6, 1,25.
QString Millimetres(double Value) {
    QString text = QLocale(QLocale::German).toString(Value, 'f', 2);
    if (text.contains(QLatin1Char(','))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char(','))) text.chop(1);
    }
    return text;
}

}  // namespace

QString FabricationReportText(const TFabricationReport& Report) {
    const QLocale german(QLocale::German);
    QString text = QString::number(Report.HoleCount) + QStringLiteral(" Löcher · Blech ") +
                   Millimetres(Report.SheetWidth) + QStringLiteral(" × ") + Millimetres(Report.SheetHeight) +
                   QStringLiteral(" mm · offene Fläche ") + german.toString(Report.OpenAreaPercent, 'f', 1) +
                   QStringLiteral(" %");
    if (Report.HasBridge)
        text += QStringLiteral(" · kleinster Steg ") + german.toString(Report.MinBridge, 'f', 2) + QStringLiteral(" mm");
    if (Report.OverlappingPairs > 0)
        text += QStringLiteral(" · ") + QString::number(Report.OverlappingPairs) +
                (Report.OverlappingPairs == 1 ? QStringLiteral(" Lochpaar überlappt") : QStringLiteral(" Lochpaare überlappen"));
    if (Report.BelowMinimum())
        text += QStringLiteral(" · Achtung: Steg unter dem Mindeststeg von ") +
                german.toString(Report.MinimumBridge, 'f', 2) + QStringLiteral(" mm");
    if (Report.HolesCutByEdge > 0)
        text += QStringLiteral(" · ") + QString::number(Report.HolesCutByEdge) +
                QStringLiteral(" Löcher am Blechrand angeschnitten");
    return text;
}

TSimultForm::TSimultForm(QWidget* Owner) : QMainWindow(Owner) {
    setObjectName(QStringLiteral("SimultForm"));
    setWindowTitle(QStringLiteral("SimultForm"));
    // A tool window stays above its owner, the main window, but not above other programs nor
    // above the main window's messages (which would hide the message that ends a run).
    setWindowFlags(Qt::Tool);
    resize(568, 602);

    SimultImage = new TImageScrollBox(this);
    SimultImage->setObjectName(QStringLiteral("SimultImage"));
    SimultImage->SetZoomMode(zmFullPage);
    SimultImage->SetCentered(true);
    SimultImage->SetMouseHandlerOwnership(true);
    {
        QPalette pal = SimultImage->viewport()->palette();
        pal.setColor(QPalette::Window, Qt::white);
        SimultImage->viewport()->setPalette(pal);
    }
    SimultImage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SimultImage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SimultImage->OnImageDblClick = [this](TImageScrollBox&) { SimultImageImageDblClick(); };
    HolePreview = new THolePreview(this);
    connect(HolePreview, &THolePreview::DoubleClicked, this, &TSimultForm::SimultImageImageDblClick);
    FViews = new QStackedWidget(this);
    FViews->addWidget(SimultImage);
    FViews->addWidget(HolePreview);

    auto action = [this](const char* Name, const QString& Caption, void (TSimultForm::*Handler)()) {
        auto* a = new QAction(Caption, this);
        a->setObjectName(QString::fromLatin1(Name));
        connect(a, &QAction::triggered, this, Handler);
        return a;
    };
    dxBarPrinterSetup = action("dxBarPrinterSetup", QStringLiteral("Druckereinstellung"),
                               &TSimultForm::dxBarPrinterSetupClick);
    dxBaPrint = action("dxBaPrint", QStringLiteral("Drucken"), &TSimultForm::dxBaPrintClick);
    dxBarZoomIn = action("dxBarZoomIn", QStringLiteral("Zoom +"), &TSimultForm::dxBarZoomInClick);
    dxBarZoomOut = action("dxBarZoomOut", QStringLiteral("Zoom -"), &TSimultForm::dxBarZoomOutClick);
    dxBarInvert = action("dxBarInvert", QStringLiteral("Ansicht invertieren"), &TSimultForm::dxBarInvertClick);
    acSimulationPicture = action("acSimulationPicture", QStringLiteral("Simulationsbild"), &TSimultForm::ShowChosenView);
    acSimulationPicture->setCheckable(true);
    acSimulationPicture->setToolTip(QStringLiteral("Das Simulationsbild statt der maßstäblichen Ansicht zeigen"));
    acSimulationPicture->setEnabled(false);
    acMarks = action("acMarks", QStringLiteral("Markierungen"), &TSimultForm::ShowChosenView);
    acMarks->setCheckable(true);
    acMarks->setChecked(true);
    acMarks->setToolTip(QStringLiteral("Zu schmale Stege und überlappende Löcher rot markieren"));
    acMarks->setEnabled(false);

    Titlebar = addToolBar(QStringLiteral("Titlebar"));
    Titlebar->setObjectName(QStringLiteral("Titlebar"));
    Titlebar->setMovable(false);
    Titlebar->addAction(dxBarPrinterSetup);
    Titlebar->addSeparator();
    Titlebar->addAction(dxBaPrint);
    Titlebar->addSeparator();
    Titlebar->addActions({dxBarZoomIn, dxBarZoomOut});
    Titlebar->addSeparator();
    Titlebar->addAction(dxBarInvert);
    // The report and the switches of the true view live below the sheet, so that the bar keeps
    // its buttons; the report wraps into as many lines as the window's width asks for.
    lbReport = new QLabel(this);
    lbReport->setObjectName(QStringLiteral("lbReport"));
    lbReport->setWordWrap(true);
    auto* below = new QHBoxLayout;
    below->setContentsMargins(4, 2, 4, 2);
    below->addWidget(lbReport, 1);
    for (QAction* a : {acMarks, acSimulationPicture}) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(a);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        below->addWidget(button, 0, Qt::AlignTop);
    }
    FReportPanel = new QWidget(this);
    FReportPanel->setLayout(below);
    FReportPanel->hide();
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(FViews, 1);
    column->addWidget(FReportPanel);
    setCentralWidget(central);
    AttachActionIcons(*this);
    StyleToolBars(*this);

    // The window takes half the picture's size, which may be smaller than the bar.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(1, 1);

}

TSimultForm::~TSimultForm() = default;

void TSimultForm::SetPattern(std::shared_ptr<const TPatternHoles> Holes, const TFabricationReport& Report,
                             double Factor) {
    const bool have = bool(Holes);
    HolePreview->SetPattern(std::move(Holes), Report.Marks, Factor);
    acSimulationPicture->setEnabled(have);
    acMarks->setEnabled(have);
    lbReport->setText(FabricationReportText(Report));
    lbReport->setStyleSheet(Report.BelowMinimum() ? QStringLiteral("color: #c00000;") : QString());
    FReportPanel->show();
    ShowChosenView();
    // Wide enough for the report in a few lines, still at the screen's lower right.
    PlaceForPicture(std::max(FPictureSize.width(), 2 * kLeastReportWidth), std::max(FPictureSize.height(), 2 * kLeastReportWidth * 3 / 4));
}

bool TSimultForm::PreviewShown() const { return FViews->currentWidget() == HolePreview; }

void TSimultForm::ShowChosenView() {
    const bool preview = HolePreview->Holes() && !acSimulationPicture->isChecked();
    HolePreview->SetShowMarks(acMarks->isChecked());
    FViews->setCurrentWidget(preview ? static_cast<QWidget*>(HolePreview) : SimultImage);
    if (!preview) SimultImage->Redraw(true);
}

TSimultForm& TSimultForm::ShowSimulation(QPointer<TSimultForm>& Instance, QWidget* Owner,
                                         std::unique_ptr<TDibGraphic> Bitmap, int64_t HoleCount) {
    if (!Instance) Instance = new TSimultForm(Owner);
    TSimultForm& form = *Instance;
    const int32_t width = Bitmap ? Bitmap->Width() : 0;
    const int32_t height = Bitmap ? Bitmap->Height() : 0;
    form.SimultImage->ShowPicture(std::move(Bitmap));
    form.setWindowTitle(QString::number(HoleCount) + QStringLiteral(" Löcher"));
    form.show();
    form.FPictureSize = QSize(width, height);
    form.PlaceForPicture(width, height);
    // Platforms without window stacking (offscreen) only complain about raise().
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) form.raise();
    // The view skips redraws while hidden; now it has its place.
    form.SimultImage->Redraw(true);
    return form;
}

void TSimultForm::PlaceForPicture(int32_t Width, int32_t Height) {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect whole = screen->geometry();
    const QRect available = screen->availableGeometry();
    // The frame's strips around the window's own area. The window manager tells a new window
    // its frame only after mapping it; until then the owner's frame is the best guess, so that
    // the title bar does not end up above the screen.
    const auto frameOf = [](const QWidget& W) {
        const QRect inner = W.geometry();
        const QRect outer = W.frameGeometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    };
    QMargins frame = frameOf(*this);
    if (frame.isNull() && parentWidget()) frame = frameOf(*parentWidget()->window());
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Half the picture, but wide enough for every button of the bar with a strip of the picture
    // below it, and never beyond the screen's free area (panels included). Where half the picture
    // is more than that area, the window keeps the picture's proportions in three quarters of it:
    // the whole screen would hide the main window and its closing message.
    const QSize bar = Titlebar->sizeHint();
    const QSize least = QSize(bar.width(), bar.height() + kLeastViewHeight) + frameSize;
    QSize half(std::max(Width / 2, 1), std::max(Height / 2, 1));
    if (half.width() > available.width() || half.height() > available.height())
        half.scale(available.size() * 3 / 4, Qt::KeepAspectRatio);
    const QSize outer = half.expandedTo(least).boundedTo(available.size());
    // The lower right corner of the screen, pulled back inside the free area.
    const int left = std::clamp(whole.width() - outer.width() - 50, available.left(),
                                available.left() + available.width() - outer.width());
    const int top = std::clamp(whole.height() - outer.height() - 80, available.top(),
                               available.top() + available.height() - outer.height());
    // Placed by its own area, which does not depend on whether the frame is known yet.
    setGeometry(QRect(QPoint(left + frame.left(), top + frame.top()), (outer - frameSize).expandedTo(QSize(1, 1))));
}

void TSimultForm::dxBarZoomInClick() {
    if (PreviewShown()) HolePreview->SetZoomPercent(HolePreview->ZoomPercent() + 5);
    else SimultImage->SetZoomPercent(SimultImage->ZoomPercent() + 5);
}

void TSimultForm::dxBarZoomOutClick() {
    if (PreviewShown()) HolePreview->SetZoomPercent(HolePreview->ZoomPercent() - 5);
    else SimultImage->SetZoomPercent(SimultImage->ZoomPercent() - 5);
}

void TSimultForm::dxBarInvertClick() {
    if (PreviewShown()) {
        HolePreview->SetInverted(!HolePreview->Look().Inverted);
        return;
    }
    RunGuarded([this] {
        const TDibGraphic& picture = SimultImage->Graphic();
        if (picture.IsEmpty()) return;
        auto inverted = std::make_shared<TDibGraphic>();
        TNegativeTransform negative;
        negative.ApplyOnDest(picture, *inverted);
        SimultImage->ShowPicture(std::move(inverted));
    });
}

void TSimultForm::SimultImageImageDblClick() { dxBarInvertClick(); }

void TSimultForm::dxBarPrinterSetupClick() {
    RunGuarded([this] { PrinterSetupCommand(this); });
}

void TSimultForm::dxBaPrintClick() {
    RunGuarded([this] {
        if (!PreviewShown()) {
            PrintGraphicCommand(this, SimultImage->Graphic(), QStringLiteral("Simulation"), &Dialogs());
            return;
        }
        // The true view as a picture with four pixels to every pixel of the simulation picture,
        // but not beyond about 64 million pixels.
        const TPatternHoles& holes = *HolePreview->Holes();
        const double area = std::max(holes.SheetWidth * holes.SheetHeight, 1.0);
        const double scale = std::min(2.0 / HolePreview->Factor(), std::sqrt(64.0e6 / area));
        TDibGraphic sheet;
        AssignFromQImage(sheet, RenderHolePreview(holes, {}, scale, HolePreview->Look()));
        PrintGraphicCommand(this, sheet, QStringLiteral("Simulation"), &Dialogs());
    });
}

}  // namespace tessarin
