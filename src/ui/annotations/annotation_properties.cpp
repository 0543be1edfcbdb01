/*
 * Edits one mark in a dialog: its rectangle, colour and visibility on a common grid, plus one
 * stacked page for text and font, rectangle style, line style or picture. All four pages are
 * built; only the page matching the mark's kind is filled from the mark and shown. Edits stay in
 * the widgets and in FColor, FFont and FImage until accept calls Apply, which parses the position
 * fields first and then writes everything into the mark, so a bad number keeps the dialog open
 * with the mark unchanged. Loading a picture goes through the replaceable dialogs source and runs
 * guarded.
 */
#include "ui/annotations/annotation_properties.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "annotations/annotation_string.h"
#include "formats/picture_open.h"
#include "image/errors.h"
#include "image/format_registry.h"
#include "qimage/qimage_bridge.h"
#include "transforms/geometric_transforms.h"
#include "ui/annotations/mark_painter.h"

namespace tessarin {

namespace {

// A narrow field for one coordinate: at most five characters such as "99999" or "-9999", and wide
// enough for six digits plus 12 pixels of frame.
QLineEdit* NumberEdit(int Value, QWidget* Parent) {
    auto* edit = new QLineEdit(QString::number(Value), Parent);
    edit->setMaxLength(5);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    return edit;
}

// The whole number in a position field; Field names it in the message when it holds none.
int32_t EditValue(const QLineEdit* Edit, const char* Field) {
    bool ok = false;
    const QString text = Edit->text().trimmed();
    // Surrounding blanks are dropped first, so " 42 " reads as 42; an empty field, a fraction or
    // letters fail.
    const int32_t value = text.toInt(&ok);
    // The message quotes the entered text and names the field, both in German quotation marks.
    if (!ok)
        throw EVadareduError((QStringLiteral("\u201E") + text + QStringLiteral("\u201C im Feld \u201E") +
                              QString::fromUtf8(Field) + QStringLiteral("\u201C ist keine ganze Zahl."))
                                 .toStdString());
    return value;
}

}  // namespace

TAnnotationsPropertyDialog::TAnnotationsPropertyDialog(TGenericMark& Mark, QWidget* Parent)
    : QDialog(Parent), FMark(Mark), FDialogs(this) {
    setObjectName(QStringLiteral("AnnotationsPropertyDialog"));
    setWindowTitle(QStringLiteral("Anmerkung: Eigenschaften"));

    auto* common = new QGridLayout;
    const TRect& r = Mark.MarkRect();
    TopEdit = NumberEdit(r.Top, this);
    LeftEdit = NumberEdit(r.Left, this);
    RightEdit = NumberEdit(r.Right, this);
    BottomEdit = NumberEdit(r.Bottom, this);
    common->addWidget(new QLabel(QStringLiteral("Oben"), this), 0, 0);
    common->addWidget(TopEdit, 0, 1);
    common->addWidget(new QLabel(QStringLiteral("Links"), this), 0, 2);
    common->addWidget(LeftEdit, 0, 3);
    common->addWidget(new QLabel(QStringLiteral("Unten"), this), 1, 0);
    common->addWidget(BottomEdit, 1, 1);
    common->addWidget(new QLabel(QStringLiteral("Rechts"), this), 1, 2);
    common->addWidget(RightEdit, 1, 3);

    ColorSwatch = new QLabel(this);
    ColorSwatch->setFixedSize(40, 20);
    ColorSwatch->setAutoFillBackground(true);
    ColorSwatch->setFrameShape(QFrame::Box);
    ColorButton = new QToolButton(this);
    ColorButton->setText(QStringLiteral("..."));
    // A cancelled colour dialog returns an invalid colour, which leaves the colour as it was.
    connect(ColorButton, &QToolButton::clicked, this, [this] {
        QColor chosen = QColorDialog::getColor(FColor, this);
        if (chosen.isValid()) SetColor(chosen);
    });
    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(ColorSwatch);
    colorRow->addWidget(ColorButton);
    colorRow->addStretch();
    common->addWidget(new QLabel(QStringLiteral("Farbe"), this), 2, 0);
    common->addLayout(colorRow, 2, 1, 1, 3);
    VisibleCheck = new QCheckBox(QStringLiteral("Sichtbar"), this);
    VisibleCheck->setChecked(Mark.Visible());
    common->addWidget(VisibleCheck, 3, 0, 1, 4);
    // SetColor keeps FColor and the swatch in step from here on.
    SetColor(ColorRefToQColor(Mark.Color()));

    // All pages are built; each reads values only from a mark of its own kind and keeps defaults
    // otherwise.
    Pages = new QStackedWidget(this);
    BuildTextPage();
    BuildRectanglePage();
    BuildLinePage();
    BuildImagePage();
    // TStickNoteMark and TTextMark both pass as TTextualMark and share the text page; a mark of
    // none of the four kinds shows no page.
    if (dynamic_cast<TTextualMark*>(&Mark)) Pages->setCurrentWidget(TextPage);
    else if (dynamic_cast<TRectangleMark*>(&Mark)) Pages->setCurrentWidget(RectanglePage);
    else if (dynamic_cast<TLineMark*>(&Mark)) Pages->setCurrentWidget(LinePage);
    else if (dynamic_cast<TImageMark*>(&Mark)) Pages->setCurrentWidget(ImagePage);
    else Pages->hide();
    // Only the shown page takes room.
    for (int i = 0; i < Pages->count(); ++i)
        if (Pages->widget(i) != Pages->currentWidget())
            Pages->widget(i)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* main = new QVBoxLayout(this);
    main->addLayout(common);
    main->addWidget(Pages);
    main->addWidget(buttons);
    // The dialog takes exactly its content's size and cannot be resized by the user.
    main->setSizeConstraint(QLayout::SetFixedSize);
    ReserveCaptionWidth(main, this);

    adjustSize();
    // Centred on the primary screen's work area; without a screen it stays where Qt puts it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

TAnnotationsPropertyDialog::~TAnnotationsPropertyDialog() = default;

void TAnnotationsPropertyDialog::BuildTextPage() {
    TextPage = new QWidget(Pages);
    auto* form = new QFormLayout(TextPage);
    form->setContentsMargins(0, 0, 0, 0);
    TextMemo = new QPlainTextEdit(TextPage);
    TextMemo->setMinimumSize(260, 90);
    FontEdit = new QLineEdit(TextPage);
    FontEdit->setReadOnly(true);
    FontEdit->setMinimumWidth(200);
    FontButton = new QToolButton(TextPage);
    FontButton->setText(QStringLiteral("..."));
    connect(FontButton, &QToolButton::clicked, this, [this] {
        bool ok = false;
        // The dialog counts in points, as the mark does.
        QFont initial = MarkFontToQFont(FFont, 72);
        // At 72 dpi MarkFontToQFont maps one point to one pixel; the point size set here then
        // replaces that pixel size, with at least 1.
        initial.setPointSize(std::max(1, FFont.Size));
        QFont chosen = QFontDialog::getFont(&ok, initial, this);
        // The chosen font keeps the old letter colour; a font known only in pixels leaves the size
        // unchanged.
        if (ok) SetMarkFont(QFontToMarkFont(chosen, FFont));
    });
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(FontEdit);
    fontRow->addWidget(FontButton);
    // Qt's font dialog has no colour: the letters' colour gets its own swatch beside it.
    FontColorButton = new QToolButton(TextPage);
    FontColorButton->setObjectName(QStringLiteral("FontColorButton"));
    connect(FontColorButton, &QToolButton::clicked, this, [this] {
        QColor chosen = QColorDialog::getColor(ColorRefToQColor(FFont.Color), this);
        if (!chosen.isValid()) return;
        // Only the colour changes; name, size and style stay as in FFont.
        TMarkFont font = FFont;
        font.Color = QColorToColorRef(chosen);
        SetMarkFont(font);
    });
    fontRow->addWidget(FontColorButton);
    form->addRow(QStringLiteral("Text"), TextMemo);
    form->addRow(QStringLiteral("Schrift"), fontRow);
    // For any other kind the memo stays empty and FFont default-constructed, with no description
    // or colour icon.
    if (auto* textual = dynamic_cast<TTextualMark*>(&FMark)) {
        TextMemo->setPlainText(MarkText(textual->Text()));
        SetMarkFont(textual->Font());
    }
    Pages->addWidget(TextPage);
}

void TAnnotationsPropertyDialog::BuildRectanglePage() {
    RectanglePage = new QWidget(Pages);
    auto* form = new QFormLayout(RectanglePage);
    form->setContentsMargins(0, 0, 0, 0);
    HighlightCheck = new QCheckBox(QStringLiteral("Hervorheben"), RectanglePage);
    FilledCheck = new QCheckBox(QStringLiteral("Gefüllt"), RectanglePage);
    RectPenWidth = new QSpinBox(RectanglePage);
    // Pen widths run from 1 to 999; setValue clamps a mark's value outside that range.
    RectPenWidth->setRange(1, 999);
    form->addRow(HighlightCheck);
    form->addRow(FilledCheck);
    form->addRow(QStringLiteral("Stiftbreite"), RectPenWidth);
    if (auto* rect = dynamic_cast<TRectangleMark*>(&FMark)) {
        HighlightCheck->setChecked(rect->HightLight());
        FilledCheck->setChecked(rect->Filled());
        RectPenWidth->setValue(rect->LineSize());
    }
    Pages->addWidget(RectanglePage);
}

void TAnnotationsPropertyDialog::BuildLinePage() {
    LinePage = new QWidget(Pages);
    auto* form = new QFormLayout(LinePage);
    form->setContentsMargins(0, 0, 0, 0);
    LinePenWidth = new QSpinBox(LinePage);
    LinePenWidth->setRange(1, 999);
    OrientationCombo = new QComboBox(LinePage);
    // The item index is used as the TLineOrientation value in both directions, so the list order
    // must follow that enumeration.
    OrientationCombo->addItems({QStringLiteral("Waagrecht - oben"), QStringLiteral("Senkrecht - rechts"),
                                QStringLiteral("Oben links - unten rechts"), QStringLiteral("Unten links - oben rechts")});
    form->addRow(QStringLiteral("Stiftbreite"), LinePenWidth);
    form->addRow(OrientationCombo);
    if (auto* line = dynamic_cast<TLineMark*>(&FMark)) {
        LinePenWidth->setValue(line->LineSize());
        OrientationCombo->setCurrentIndex(int(line->Orientation()));
    }
    Pages->addWidget(LinePage);
}

void TAnnotationsPropertyDialog::BuildImagePage() {
    ImagePage = new QWidget(Pages);
    auto* grid = new QGridLayout(ImagePage);
    grid->setContentsMargins(0, 0, 0, 0);
    ImagePreview = new QLabel(ImagePage);
    ImagePreview->setFixedSize(160, 120);
    ImagePreview->setFrameShape(QFrame::Box);
    ImagePreview->setAlignment(Qt::AlignCenter);
    LoadButton = new QPushButton(QStringLiteral("Laden..."), ImagePage);
    ClearButton = new QPushButton(QStringLiteral("Leeren"), ImagePage);
    TransparentCheck = new QCheckBox(QStringLiteral("Transparent"), ImagePage);
    grid->addWidget(new QLabel(QStringLiteral("Bild"), ImagePage), 0, 0, 1, 2);
    grid->addWidget(ImagePreview, 1, 0, 3, 1);
    grid->addWidget(LoadButton, 1, 1);
    grid->addWidget(ClearButton, 2, 1);
    grid->addWidget(TransparentCheck, 4, 0, 1, 2);
    // Loading runs guarded, so an unreadable file does not escape the click handler.
    connect(LoadButton, &QPushButton::clicked, this, [this] { FDialogs.RunGuarded([this] { LoadImageClick(); }); });
    connect(ClearButton, &QPushButton::clicked, this, [this] { ClearImage(); });
    if (auto* image = dynamic_cast<TImageMark*>(&FMark)) {
        // The graphic belongs to the dialog; the mark's picture is replaced only in Apply.
        FImage = image->CreateGraphic();
        TransparentCheck->setChecked(image->Transparent());
    }
    // Called for every kind, so the preview starts empty when there is no picture.
    ShowImage();
    Pages->addWidget(ImagePage);
}

void TAnnotationsPropertyDialog::SetColor(const QColor& Value) {
    FColor = Value;
    // The swatch shows the colour through its Window role, which autoFillBackground paints.
    QPalette pal = ColorSwatch->palette();
    pal.setColor(QPalette::Window, Value);
    ColorSwatch->setPalette(pal);
}

void TAnnotationsPropertyDialog::SetMarkFont(const TMarkFont& Value) {
    FFont = Value;
    // The edit shows the description only; the letter colour goes on the button as a 14x14 icon.
    FontEdit->setText(MarkText(Value.Description()));
    QPixmap swatch(14, 14);
    swatch.fill(ColorRefToQColor(Value.Color));
    FontColorButton->setIcon(QIcon(swatch));
}

void TAnnotationsPropertyDialog::ShowImage() {
    // No picture and an empty one both clear the preview.
    if (!FImage || FImage->IsEmpty()) {
        ImagePreview->setPixmap(QPixmap());
        return;
    }
    QImage image = DibGraphicToQImage(*FImage);
    // Scaled into the box less 4 pixels for its frame, aspect kept: a 400x300 picture in 156x116
    // becomes 154x116.
    ImagePreview->setPixmap(QPixmap::fromImage(
        image.scaled(ImagePreview->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::FastTransformation)));
}

void TAnnotationsPropertyDialog::LoadImageClick() {
    TFileDialogOptions options;
    options.Owner = this;
    options.MustExist = true;
    // The filter is built from the registered formats for TDibGraphic and converted by
    // QtFilterFromVcl into Qt's syntax.
    options.Filter = QtFilterFromVcl(QString::fromStdString(BuildDialogFilter(RegisteredFormats(), GraphicClassOf<TDibGraphic>())));
    const QString name = FDialogs.Get().OpenFileName(options);
    // An empty name means the file dialog was cancelled; nothing changes.
    if (!name.isEmpty()) LoadImage(name);
}

void TAnnotationsPropertyDialog::LoadImage(const QString& FileName) {
    const std::string name = FileName.toStdString();
    // FImage is replaced only when OpenPicture returns; if it throws, the previous picture and
    // preview stay.
    FImage = OpenPicture(name, 1);
    ShowImage();
}

void TAnnotationsPropertyDialog::ClearImage() {
    // The mark keeps its picture until Apply.
    FImage.reset();
    ShowImage();
}

void TAnnotationsPropertyDialog::Apply() {
    // All four fields are parsed left to right before anything is written, so a bad entry throws
    // with the mark untouched and names the first failing field in the order Links, Oben, Rechts,
    // Unten.
    const TRect rect{EditValue(LeftEdit, "Links"), EditValue(TopEdit, "Oben"), EditValue(RightEdit, "Rechts"),
                     EditValue(BottomEdit, "Unten")};
    FMark.SetMarkRect(rect);
    FMark.SetColor(QColorToColorRef(FColor));
    FMark.SetVisible(VisibleCheck->isChecked());
    // Only the values of the mark's own kind are written back, with the same cast order that chose
    // the page.
    if (auto* textual = dynamic_cast<TTextualMark*>(&FMark)) {
        textual->SetText(MarkText(TextMemo->toPlainText()));
        textual->SetFont(FFont);
    } else if (auto* r = dynamic_cast<TRectangleMark*>(&FMark)) {
        r->SetHightLight(HighlightCheck->isChecked());
        r->SetFilled(FilledCheck->isChecked());
        r->SetLineSize(RectPenWidth->value());
    } else if (auto* line = dynamic_cast<TLineMark*>(&FMark)) {
        line->SetLineSize(LinePenWidth->value());
        line->SetOrientation(TLineOrientation(OrientationCombo->currentIndex()));
    } else if (auto* image = dynamic_cast<TImageMark*>(&FMark)) {
        image->SetTransparent(TransparentCheck->isChecked());
        // No picture, or an empty one, removes the mark's picture.
        if (!FImage || FImage->IsEmpty()) {
            image->SetImage(nullptr);
        } else {
            // A picture larger than the mark is brought down to the mark's size, pixel for pixel.
            const TRect& m = FMark.MarkRect();
            // Compared with the rectangle just set. Either side too large resizes both to the
            // mark's size without keeping the aspect: 400x300 into a 200x100 mark gives 200x100,
            // while 150x80 stays as it is.
            if (FImage->Width() > m.Width() || FImage->Height() > m.Height()) {
                TResizeTransform resize;
                resize.SetWidth(std::max(1, m.Width()));
                resize.SetHeight(std::max(1, m.Height()));
                resize.SetInterpolated(false);
                resize.Apply(*FImage);
            }
            image->SetImage(FImage.get());
        }
    }
}

void TAnnotationsPropertyDialog::accept() {
    bool applied = false;
    // applied turns true only when Apply returns; if Apply throws, the guard takes the error and
    // the dialog stays open.
    FDialogs.RunGuarded([this, &applied] {
        Apply();
        applied = true;
    });
    if (applied) QDialog::accept();
}

}  // namespace tessarin
