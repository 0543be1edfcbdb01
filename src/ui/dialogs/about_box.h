// TAboutBox: the "Info" dialog with the maker's name as a link to its web site, and the
// application's version.
#pragma once

#include <QDialog>

class QLabel;

namespace tessarin {

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* Parent = nullptr);
    QLabel* UrlLbl = nullptr;

    static const char* const kMakerUrl;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void UrlLblClick();
};

}  // namespace tessarin
