/*
 * Builds the Info dialog: a raised panel holding a large centred label with the program's name and
 * a second label with the application version. The name label is not a link widget; the dialog
 * installs itself as that label's event filter, and a left-button release on it opens kMakerUrl
 * through QDesktopServices with the desktop's default handler.
 */
#include "ui/dialogs/about_box.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace tessarin {

const char* const TAboutBox::kMakerUrl = "https://velquor.example/tessarin";

TAboutBox::TAboutBox(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle(QStringLiteral("Info"));
    setFont(QFont(QStringLiteral("Arial")));
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    auto* inner = new QVBoxLayout(panel);
    UrlLbl = new QLabel(QStringLiteral("Velquor Tessarin"), panel);
    UrlLbl->setObjectName(QStringLiteral("UrlLbl"));
    QFont big(QStringLiteral("Arial"));
    big.setPixelSize(18);
    UrlLbl->setFont(big);
    UrlLbl->setAlignment(Qt::AlignCenter);
    UrlLbl->setCursor(Qt::PointingHandCursor);
    // The dialog watches the label's events itself instead of subclassing QLabel; eventFilter
    // below reacts to them.
    UrlLbl->installEventFilter(this);
    auto* second = new QLabel(QStringLiteral("Version ") + QCoreApplication::applicationVersion(), panel);
    second->setAlignment(Qt::AlignCenter);
    inner->addWidget(UrlLbl);
    inner->addWidget(second);
    layout->addWidget(panel);
    resize(218, 83);
}

bool TAboutBox::eventFilter(QObject* Watched, QEvent* Event) {
    // Acts on the release rather than the press, as an ordinary click does; returning true
    // consumes the event so the label never sees it. Everything else goes on to QDialog's filter.
    if (Watched == UrlLbl && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        UrlLblClick();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TAboutBox::UrlLblClick() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerUrl))); }

}  // namespace tessarin
