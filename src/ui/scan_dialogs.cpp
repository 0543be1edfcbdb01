/*
 * Builds the scanning windows and the Qt side of the scan platform. The scanning layer calls
 * TQtScanPlatform: SelectSource and EditSourceSettings open modal dialogs, or ask the test hooks
 * when those are set. ShowIndicator is then called over and over while a page is read, and
 * HideIndicator once it is over. The progress window lives between those calls behind a QPointer,
 * so deleting it nulls the pointer and the next page opens a fresh one. Messages are collected,
 * not shown, and handed over by TakeMessages.
 */
#include "ui/scan_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "image/host_hooks.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace tessarin {

namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// The accept button is the default, so Enter confirms. Both buttons are wired to the dialog's
// accept and reject, and the dialog owns the box.
QDialogButtonBox* Buttons(QDialog& Dialog, const QString& Accept) {
    auto* box = new QDialogButtonBox(&Dialog);
    box->addButton(Accept, QDialogButtonBox::AcceptRole)->setDefault(true);
    box->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    QObject::connect(box, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    return box;
}

}  // namespace

// Any format not listed here, true colour among them, gets the true-colour name.
QString ScanModeName(TImageFormat Format) {
    switch (Format) {
        case ifBlackWhite: return QStringLiteral("Schwarzweiß");
        case ifGray16: return QStringLiteral("16 Graustufen");
        case ifGray256: return QStringLiteral("256 Graustufen");
        case ifColor16: return QStringLiteral("16 Farben");
        case ifColor256: return QStringLiteral("256 Farben");
        default: return QStringLiteral("Echtfarben");
    }
}

// Matches without regard to case, in this order: exactly "flatbed"; then anything containing "adf"
// or "feeder", where "duplex" picks the two-sided name; then "transparency"; then "negative". For
// example "ADF Duplex" lowers to "adf duplex" and gives the two-sided feeder. An unknown name
// comes back unchanged, in its own case.
QString ScanSourceName(const std::string& SaneSource) {
    const QString s = Q(SaneSource);
    const QString lower = s.toLower();
    if (lower == QStringLiteral("flatbed")) return QStringLiteral("Flachbett");
    if (lower.contains(QStringLiteral("adf")) || lower.contains(QStringLiteral("feeder"))) {
        return lower.contains(QStringLiteral("duplex")) ? QStringLiteral("Automatischer Einzug (beidseitig)")
                                                        : QStringLiteral("Automatischer Einzug");
    }
    if (lower.contains(QStringLiteral("transparency"))) return QStringLiteral("Durchlicht");
    if (lower.contains(QStringLiteral("negative"))) return QStringLiteral("Negativ");
    return s;
}

// ---------------------------------------------------------------- selection

TSelectSourceDialog::TSelectSourceDialog(const std::vector<TSourceDescription>& Sources, int DefaultIndex,
                                         QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("SelectSourceDialog"));
    setWindowTitle(QStringLiteral("Scanner auswählen"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Quellen:"), this));
    FList = new QListWidget(this);
    // Rows follow the order of Sources, so a row number is also the index into Sources.
    for (const TSourceDescription& s : Sources) {
        QString text = Q(s.Vendor + " " + s.Model);
        text += QStringLiteral(" (") + Q(s.DeviceName) + QLatin1Char(')');
        FList->addItem(text);
    }
    // An index outside the list selects no row.
    if (DefaultIndex >= 0 && DefaultIndex < FList->count()) FList->setCurrentRow(DefaultIndex);
    // The list is at least 360 pixels wide, or the widest entry plus 40.
    FList->setMinimumWidth(std::max(360, FList->sizeHintForColumn(0) + 40));
    layout->addWidget(FList);
    layout->addWidget(Buttons(*this, QStringLiteral("Auswählen")));
    // A double-click chooses the entry just as the accept button does.
    connect(FList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

int TSelectSourceDialog::SelectedIndex() const { return FList->currentRow(); }

// ---------------------------------------------------------------- the source's settings

TScanSourceDialog::TScanSourceDialog(const TSourceSettings& Settings, QWidget* Parent)
    : QDialog(Parent), FSettings(Settings) {
    setObjectName(QStringLiteral("ScanSourceDialog"));
    setWindowTitle(QStringLiteral("Scannen: ") + Q(Settings.Title));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    FResolution = new QComboBox(this);
    // Each entry keeps its dpi as item data, and Result reads it back from there. The entry equal
    // to the current resolution becomes current; if none matches, the combo box keeps its first
    // entry.
    for (uint16_t dpi : Settings.Resolutions) {
        FResolution->addItem(QString::number(dpi) + QStringLiteral(" dpi"), int(dpi));
        if (dpi == Settings.Resolution) FResolution->setCurrentIndex(FResolution->count() - 1);
    }
    form->addRow(QStringLiteral("Auflösung:"), FResolution);
    FMode = new QComboBox(this);
    // The mode entries work the same way, with the TImageFormat stored as an int.
    for (TImageFormat f : Settings.ImageFormats) {
        FMode->addItem(ScanModeName(f), int(f));
        if (f == Settings.ImageFormat) FMode->setCurrentIndex(FMode->count() - 1);
    }
    form->addRow(QStringLiteral("Modus:"), FMode);
    FSource = new QComboBox(this);
    for (const std::string& s : Settings.Sources) FSource->addItem(ScanSourceName(s));
    // A negative index leaves the combo box's own choice in place.
    if (Settings.SourceIndex >= 0) FSource->setCurrentIndex(Settings.SourceIndex);
    // With no paper sources the row is left out and the box hidden. Result then leaves SourceIndex
    // as it was.
    if (!Settings.Sources.empty()) form->addRow(QStringLiteral("Vorlage:"), FSource);
    else FSource->hide();
    layout->addLayout(form);
    layout->addWidget(Buttons(*this, QStringLiteral("Scannen")));
    setMinimumWidth(320);
    // The caption names the device: the window is as wide as its whole caption.
    ReserveCaptionWidth(layout, this);
}

// Starts from the settings given to the constructor, so fields the dialog does not show pass
// through unchanged. An empty combo box has index -1 and leaves its field alone.
TSourceSettings TScanSourceDialog::Result() const {
    TSourceSettings s = FSettings;
    if (FResolution->currentIndex() >= 0) s.Resolution = uint16_t(FResolution->currentData().toInt());
    if (FMode->currentIndex() >= 0) s.ImageFormat = TImageFormat(FMode->currentData().toInt());
    if (!s.Sources.empty()) s.SourceIndex = FSource->currentIndex();
    return s;
}

// ---------------------------------------------------------------- indicator

TScanIndicator::TScanIndicator(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ScanIndicator"));
    setWindowTitle(QStringLiteral("Scannen"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Die Seite wird eingelesen ..."), this));
    FBar = new QProgressBar(this);
    FBar->setRange(0, 100);
    FBar->setMinimumWidth(300);
    layout->addWidget(FBar);
    auto* box = new QDialogButtonBox(this);
    QPushButton* cancel = box->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelScan"));
    // The button only sets the flag and is not wired to reject, so the window stays until
    // HideIndicator. The scan learns of the request from ShowIndicator's result.
    connect(cancel, &QPushButton::clicked, this, [this] { FCancelRequested = true; });
    layout->addWidget(box);
}

void TScanIndicator::SetPercent(int Percent) { FBar->setValue(Percent); }

// ---------------------------------------------------------------- platform

TQtScanPlatform::TQtScanPlatform(TMain& Main) : FMain(Main) {}

TQtScanPlatform::~TQtScanPlatform() { delete FIndicator; }

void TQtScanPlatform::Center(QWidget& Window) const {
    // The size is settled first, so the width and height used below are final.
    Window.adjustSize();
    // Centres on the main window's frame while it shows, otherwise on the screen's available area.
    const QRect frame = FMain.isVisible() ? FMain.frameGeometry() : Window.screen()->availableGeometry();
    Window.move(frame.center() - QPoint(Window.width() / 2, Window.height() / 2));
}

void TQtScanPlatform::ProcessMessages(int WaitMilliseconds) {
    // Handles events for at most WaitMilliseconds, and never less than 1 ms. A positive wait also
    // sleeps for up to 10 ms: for 50, events run up to 50 ms and then the thread sleeps 10 ms; for
    // 0 it does not sleep.
    QCoreApplication::processEvents(QEventLoop::AllEvents, std::max(WaitMilliseconds, 1));
    if (WaitMilliseconds > 0) QThread::msleep(unsigned(std::min(WaitMilliseconds, 10)));
}

// The windows have no parent: the main window is disabled while they are up.
int TQtScanPlatform::SelectSource(const std::vector<TSourceDescription>& Sources, int DefaultIndex) {
    if (OnSelectSource) return OnSelectSource(Sources, DefaultIndex);
    TSelectSourceDialog dialog(Sources, DefaultIndex);
    Center(dialog);
    // Returns -1 when the dialog is cancelled.
    return dialog.exec() == QDialog::Accepted ? dialog.SelectedIndex() : -1;
}

// With the real window, Settings change only on confirm, and a cancel returns false. Once the
// settings are confirmed, OnSettingsChosen, if set, decides whether the scan goes on.
bool TQtScanPlatform::EditSourceSettings(TSourceSettings& Settings) {
    if (OnEditSourceSettings) {
        if (!OnEditSourceSettings(Settings)) return false;
    } else {
        TScanSourceDialog dialog(Settings);
        Center(dialog);
        if (dialog.exec() != QDialog::Accepted) return false;
        Settings = dialog.Result();
    }
    return !OnSettingsChosen || OnSettingsChosen();
}

bool TQtScanPlatform::ShowIndicator(int Percent) {
    if (OnIndicator) OnIndicator(Percent);
    // The window opens on the first call of a page and is reused for the rest of that page.
    if (!FIndicator) {
        FIndicator = new TScanIndicator();
        Center(*FIndicator);
        FIndicator->show();
    }
    FIndicator->SetPercent(Percent);
    // The main window's progress is clamped to 0..99. Only HideIndicator sends 100.
    FMain.ShowProgress(nullptr, uint8_t(std::clamp(Percent, 0, 99)));
    // Once cancel has been asked for, every later call returns false.
    return !FIndicator->CancelRequested();
}

void TQtScanPlatform::HideIndicator() {
    // The QPointer nulls itself, so the next ShowIndicator builds a new window with its cancel
    // flag cleared.
    delete FIndicator;
    FMain.ShowProgress(nullptr, 100);
}

void TQtScanPlatform::ShowMessage(const std::string& Text) { FMessages.push_back(Text); }

// Hands over every collected message and leaves the list empty.
std::vector<std::string> TQtScanPlatform::TakeMessages() { return std::exchange(FMessages, {}); }

}  // namespace tessarin
