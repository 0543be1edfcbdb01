// TAnnotationsPropertyDialog ("Annotation Properties"): the place, colour and visibility of a
// mark and one page of the values of its kind. "OK" writes everything back into the mark.
#pragma once

#include <QColor>
#include <QDialog>

#include <memory>

#include "annotations/marks.h"
#include "ui/dialogs/dialogs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace tessarin {

class TAnnotationsPropertyDialog : public QDialog {
    Q_OBJECT

public:
    explicit TAnnotationsPropertyDialog(TGenericMark& Mark, QWidget* Parent = nullptr);
    ~TAnnotationsPropertyDialog() override;

    // Writes the fields into the mark; a number edit without an integer raises EConvertError
    // and leaves the mark as it was.
    void Apply();
    // "OK": Apply, or the conversion error shown with the dialog left open.
    void accept() override;

    // The dialogs the image page's "Load..." uses; tests give their own.
    TDialogsSource& Dialogs() { return FDialogs; }

    // Loads a picture file for the image page; raises when it cannot be read.
    void LoadImage(const QString& FileName);
    void ClearImage();
    void SetColor(const QColor& Value);
    QColor Color() const { return FColor; }
    void SetMarkFont(const TMarkFont& Value);
    const TMarkFont& MarkFont() const { return FFont; }

    QLineEdit* TopEdit = nullptr;
    QLineEdit* LeftEdit = nullptr;
    QLineEdit* RightEdit = nullptr;
    QLineEdit* BottomEdit = nullptr;
    QLabel* ColorSwatch = nullptr;
    QToolButton* ColorButton = nullptr;
    QCheckBox* VisibleCheck = nullptr;
    QStackedWidget* Pages = nullptr;
    QWidget* TextPage = nullptr;
    QWidget* RectanglePage = nullptr;
    QWidget* LinePage = nullptr;
    QWidget* ImagePage = nullptr;
    QPlainTextEdit* TextMemo = nullptr;
    QLineEdit* FontEdit = nullptr;
    QToolButton* FontButton = nullptr;
    QToolButton* FontColorButton = nullptr;
    QCheckBox* HighlightCheck = nullptr;
    QCheckBox* FilledCheck = nullptr;
    QSpinBox* RectPenWidth = nullptr;
    QSpinBox* LinePenWidth = nullptr;
    QComboBox* OrientationCombo = nullptr;
    QLabel* ImagePreview = nullptr;
    QPushButton* LoadButton = nullptr;
    QPushButton* ClearButton = nullptr;
    QCheckBox* TransparentCheck = nullptr;

private:
    void BuildTextPage();
    void BuildRectanglePage();
    void BuildLinePage();
    void BuildImagePage();
    void ShowImage();
    void LoadImageClick();

    TGenericMark& FMark;
    QColor FColor;
    TMarkFont FFont;
    std::unique_ptr<TDibGraphic> FImage;
    TDialogsSource FDialogs;
};

}  // namespace tessarin
