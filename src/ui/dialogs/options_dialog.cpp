/*
 * Builds the options dialog from a TFileOptions and reads a new TFileOptions back from its
 * controls. The constructor fills three group boxes (saving, opening PDF, printing) whose controls
 * start at the given values, each clamped or mapped into what the control can show. Options then
 * converts every control back, so the dialog keeps no state beyond its widgets.
 */
#include "ui/dialogs/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "ui/dialogs/number_text.h"

namespace tessarin {

namespace {

// The compressions a kind of picture can be written with, by their German names.
QComboBox* CompressionChoice(QWidget* Parent, TImageFormat Format, TTiffCompression Current) {
    // Each entry is stored with its compression as item data, so the list can be filtered without
    // breaking the mapping back to a compression.
    static const std::pair<TTiffCompression, const char*> kNames[] = {
        {tcNone, "Ohne"},           {tcPackbits, "PackBits"},         {tcLZW, "LZW"},
        {tcZLib, "ZIP (Deflate)"},  {tcJPEG, "JPEG"},                 {tcGroup3_1d, "CCITT Gruppe 3 (1D)"},
        {tcGroup3_2d, "CCITT Gruppe 3 (2D)"}, {tcGroup4, "CCITT Gruppe 4"},
    };
    auto* box = new QComboBox(Parent);
    // Only compressions that TiffCompressionAllowed accepts for the format are added, so the
    // colour, grey and black-and-white boxes can list different items.
    for (const auto& [compression, name] : kNames)
        if (TiffCompressionAllowed(Format, compression)) box->addItem(QString::fromUtf8(name), int(compression));
    // findData gives -1 when Current is not among the listed items, for example when it is not
    // allowed for this format; max turns that into the first item.
    box->setCurrentIndex(std::max(0, box->findData(int(Current))));
    return box;
}

// Reads the item data stored by CompressionChoice rather than the index, because filtering shifts
// the indices.
TTiffCompression Chosen(const QComboBox* Box) { return TTiffCompression(Box->currentData().toInt()); }

}  // namespace

TOptionsDialog::TOptionsDialog(const TFileOptions& Options, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowTitle(QStringLiteral("Optionen"));
    auto* main = new QVBoxLayout(this);

    auto* save = new QGroupBox(QStringLiteral("Speichern"), this);
    auto* saveForm = new QFormLayout(save);
    JpegQuality = new QSpinBox(save);
    // setValue keeps the value inside this range, so a stored quality of 0 shows as 1.
    JpegQuality->setRange(1, 100);
    JpegQuality->setValue(Options.Save.JpegQuality);
    saveForm->addRow(QStringLiteral("JPEG-Qualität:"), JpegQuality);
    TiffColor = CompressionChoice(save, ifTrueColor, Options.Save.TiffColor);
    saveForm->addRow(QStringLiteral("TIFF-Kompression Farbe:"), TiffColor);
    TiffGrey = CompressionChoice(save, ifGray256, Options.Save.TiffGrey);
    saveForm->addRow(QStringLiteral("TIFF-Kompression Graustufen:"), TiffGrey);
    TiffBlackWhite = CompressionChoice(save, ifBlackWhite, Options.Save.TiffBlackWhite);
    saveForm->addRow(QStringLiteral("TIFF-Kompression Schwarzweiß:"), TiffBlackWhite);
    PngCompression = new QComboBox(save);
    PngCompression->addItems(
        {QStringLiteral("Gering (schnell)"), QStringLiteral("Mittel"), QStringLiteral("Hoch (kleine Datei)")});
    // The item index is the level: Options casts currentIndex straight back to
    // TPngCompressionLevel, so the items must stay in level order from 0. A stored level outside 0
    // to 2 is clamped.
    PngCompression->setCurrentIndex(std::clamp(int(Options.Save.PngCompression), 0, 2));
    saveForm->addRow(QStringLiteral("PNG-Kompression:"), PngCompression);
    PngInterlaced = new QCheckBox(QStringLiteral("PNG mit Zeilensprung (Interlace)"), save);
    PngInterlaced->setChecked(Options.Save.PngInterlaced);
    saveForm->addRow(QString(), PngInterlaced);
    // The text variants (P1 to P3) stay the default: any reader takes them, but they are large.
    PnmBinary = new QCheckBox(QStringLiteral("Binär speichern"), save);
    PnmBinary->setToolTip(QStringLiteral("PBM, PGM und PPM binär (P4 bis P6) statt als Text (P1 bis P3) speichern"));
    // Any PnmMode other than pmBinary leaves the box unchecked, and reading it back yields only
    // pmBinary or pmAscii.
    PnmBinary->setChecked(Options.Save.PnmMode == pmBinary);
    saveForm->addRow(QStringLiteral("PBM/PGM/PPM:"), PnmBinary);
    main->addWidget(save);

    auto* pdf = new QGroupBox(QStringLiteral("PDF öffnen"), this);
    auto* pdfForm = new QFormLayout(pdf);
    PdfResolution = new QSpinBox(pdf);
    // A stored resolution outside 36 to 1200 dpi is brought into range by setValue.
    PdfResolution->setRange(36, 1200);
    PdfResolution->setSuffix(QStringLiteral(" dpi"));
    PdfResolution->setValue(Options.PdfRenderDPI);
    pdfForm->addRow(QStringLiteral("Auflösung:"), PdfResolution);
    PdfColorMode = new QComboBox(pdf);
    PdfColorMode->addItems({QStringLiteral("Schwarzweiß"), QStringLiteral("Graustufen"), QStringLiteral("Farbe")});
    // The index 0, 1 or 2 is stored directly as PdfColorMode, so the item order defines the mode
    // numbers.
    PdfColorMode->setCurrentIndex(std::clamp(Options.PdfColorMode, 0, 2));
    pdfForm->addRow(QStringLiteral("Farbmodus:"), PdfColorMode);
    main->addWidget(pdf);

    auto* print = new QGroupBox(QStringLiteral("Drucken"), this);
    auto* printForm = new QFormLayout(print);
    MarginLeft = new TDecimalSpinBox(print);
    MarginTop = new TDecimalSpinBox(print);
    // Both boxes are TDecimalSpinBox, so a margin accepts a comma or a point. With one decimal, a
    // stored 12.34 mm shows and returns as 12.3.
    for (QDoubleSpinBox* box : {MarginLeft, MarginTop}) {
        box->setRange(0, 100);
        box->setDecimals(1);
        box->setSuffix(QStringLiteral(" mm"));
    }
    MarginLeft->setValue(Options.PrintMarginLeft);
    MarginTop->setValue(Options.PrintMarginTop);
    printForm->addRow(QStringLiteral("Rand links:"), MarginLeft);
    printForm->addRow(QStringLiteral("Rand oben:"), MarginTop);
    main->addWidget(print);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    main->addWidget(buttons);
}

TFileOptions TOptionsDialog::Options() const {
    // Starts from a default TFileOptions: any field not set below takes its default, not the value
    // handed to the constructor.
    TFileOptions o;
    o.Save.JpegQuality = JpegQuality->value();
    o.Save.TiffColor = Chosen(TiffColor);
    o.Save.TiffGrey = Chosen(TiffGrey);
    o.Save.TiffBlackWhite = Chosen(TiffBlackWhite);
    o.Save.PngCompression = TPngCompressionLevel(PngCompression->currentIndex());
    o.Save.PngInterlaced = PngInterlaced->isChecked();
    o.Save.PnmMode = PnmBinary->isChecked() ? pmBinary : pmAscii;
    o.PdfRenderDPI = PdfResolution->value();
    o.PdfColorMode = PdfColorMode->currentIndex();
    o.PrintMarginLeft = MarginLeft->value();
    o.PrintMarginTop = MarginTop->value();
    return o;
}

}  // namespace tessarin
