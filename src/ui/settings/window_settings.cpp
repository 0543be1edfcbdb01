/*
 * Loads and saves the window settings from the program's one INI file. Each key goes through a
 * helper that accepts a value only when it is present, readable and in range. A bad value keeps
 * its default and sets one shared flag, and the flag ends in a single note for the whole file. A
 * key that is absent keeps its default without a note.
 */
#include "ui/settings/window_settings.h"

#include <QFileInfo>
#include <QSettings>

#include <cmath>

#include "ui/settings/fabrication_settings.h"

namespace tessarin {

namespace {

// Reads an integer in [Min, Max]; anything else keeps Value and counts as foreign.
void ReadInt(const QSettings& File, const QString& Key, int Min, int Max, int& Value, bool& Foreign) {
    // An absent key is not foreign: the value stays and nothing is flagged.
    if (!File.contains(Key)) return;
    bool ok = false;
    const int v = File.value(Key).toInt(&ok);
    if (ok && v >= Min && v <= Max) Value = v;
    else Foreign = true;
}

// Accepts only finite millimetres from 0 to 100.
void ReadMillimetres(const QSettings& File, const QString& Key, double& Value, bool& Foreign) {
    if (!File.contains(Key)) return;
    bool ok = false;
    const double v = File.value(Key).toDouble(&ok);
    if (ok && std::isfinite(v) && v >= 0 && v <= 100) Value = v;
    else Foreign = true;
}

// The value read, or the one kept, must also be a compression that TiffCompressionAllowed permits
// for Format. Otherwise Value stays as it was and the flag is set.
void ReadCompression(const QSettings& File, const QString& Key, TImageFormat Format, TTiffCompression& Value,
                     bool& Foreign) {
    // Read through an int, because ReadInt cannot bind to the enum field.
    int v = Value;
    ReadInt(File, Key, tcNone, tcLZW, v, Foreign);
    if (TiffCompressionAllowed(Format, TTiffCompression(v))) Value = TTiffCompression(v);
    else Foreign = true;
}

}  // namespace

TLoadedWindowSettings LoadWindowSettings() {
    TLoadedWindowSettings loaded;
    const QString path = FabricationSettingsFile();
    // With no file yet, the defaults come back with no note.
    if (!QFileInfo::exists(path)) return loaded;
    QSettings file(path, QSettings::IniFormat);
    // If QSettings cannot parse the file, nothing is read from it and the defaults come with a
    // note.
    if (file.status() != QSettings::NoError) {
        loaded.Note = QStringLiteral("Einstellungsdatei nicht lesbar, Voreinstellungen verwendet");
        return loaded;
    }
    TWindowSettings& v = loaded.Value;
    bool foreign = false;
    const QVariant geometry = file.value(QStringLiteral("Fenster/Geometrie"));
    if (geometry.isValid()) {
        // The geometry must be stored as bytes; any other type is ignored and flagged.
        if (geometry.typeId() == QMetaType::QByteArray) v.Geometry = geometry.toByteArray();
        else foreign = true;
    }
    ReadInt(file, QStringLiteral("Fenster/Zoommodus"), 0, 3, v.ZoomMode, foreign);
    // The folders are taken as text; a missing key gives an empty string.
    v.OpenFolder = file.value(QStringLiteral("Ordner/Oeffnen")).toString();
    v.SaveFolder = file.value(QStringLiteral("Ordner/Speichern")).toString();
    TFileOptions& o = v.Options;
    ReadInt(file, QStringLiteral("Optionen/JpegQualitaet"), 1, 100, o.Save.JpegQuality, foreign);
    ReadCompression(file, QStringLiteral("Optionen/TiffFarbe"), ifTrueColor, o.Save.TiffColor, foreign);
    ReadCompression(file, QStringLiteral("Optionen/TiffGrau"), ifGray256, o.Save.TiffGrey, foreign);
    ReadCompression(file, QStringLiteral("Optionen/TiffSchwarzWeiss"), ifBlackWhite, o.Save.TiffBlackWhite, foreign);
    // The enum and bool fields are read through int temporaries and converted back afterwards.
    int png = o.Save.PngCompression, interlaced = o.Save.PngInterlaced;
    ReadInt(file, QStringLiteral("Optionen/PngKompression"), pcLow, pcHigh, png, foreign);
    ReadInt(file, QStringLiteral("Optionen/PngZeilensprung"), 0, 1, interlaced, foreign);
    o.Save.PngCompression = TPngCompressionLevel(png);
    o.Save.PngInterlaced = interlaced != 0;
    // 1 means binary and 0 means ASCII; the default comes from the current mode.
    int pnmBinary = o.Save.PnmMode == pmBinary;
    ReadInt(file, QStringLiteral("Optionen/PnmBinaer"), 0, 1, pnmBinary, foreign);
    o.Save.PnmMode = pnmBinary ? pmBinary : pmAscii;
    ReadInt(file, QStringLiteral("Optionen/PdfAufloesung"), 36, 1200, o.PdfRenderDPI, foreign);
    ReadInt(file, QStringLiteral("Optionen/PdfFarbmodus"), 0, 2, o.PdfColorMode, foreign);
    ReadMillimetres(file, QStringLiteral("Optionen/DruckRandLinks"), o.PrintMarginLeft, foreign);
    ReadMillimetres(file, QStringLiteral("Optionen/DruckRandOben"), o.PrintMarginTop, foreign);
    // One note covers every foreign value, however many there are.
    if (foreign) loaded.Note = QStringLiteral("Unbekannte Werte in der Einstellungsdatei ignoriert");
    return loaded;
}

// Writes every key, with the enums and bools as ints, in the form LoadWindowSettings reads back.
void SaveWindowSettings(const TWindowSettings& Value) {
    QSettings file(FabricationSettingsFile(), QSettings::IniFormat);
    file.setValue(QStringLiteral("Fenster/Geometrie"), Value.Geometry);
    file.setValue(QStringLiteral("Fenster/Zoommodus"), Value.ZoomMode);
    file.setValue(QStringLiteral("Ordner/Oeffnen"), Value.OpenFolder);
    file.setValue(QStringLiteral("Ordner/Speichern"), Value.SaveFolder);
    const TFileOptions& o = Value.Options;
    file.setValue(QStringLiteral("Optionen/JpegQualitaet"), o.Save.JpegQuality);
    file.setValue(QStringLiteral("Optionen/TiffFarbe"), int(o.Save.TiffColor));
    file.setValue(QStringLiteral("Optionen/TiffGrau"), int(o.Save.TiffGrey));
    file.setValue(QStringLiteral("Optionen/TiffSchwarzWeiss"), int(o.Save.TiffBlackWhite));
    file.setValue(QStringLiteral("Optionen/PngKompression"), int(o.Save.PngCompression));
    file.setValue(QStringLiteral("Optionen/PngZeilensprung"), o.Save.PngInterlaced ? 1 : 0);
    file.setValue(QStringLiteral("Optionen/PnmBinaer"), o.Save.PnmMode == pmBinary ? 1 : 0);
    file.setValue(QStringLiteral("Optionen/PdfAufloesung"), o.PdfRenderDPI);
    file.setValue(QStringLiteral("Optionen/PdfFarbmodus"), o.PdfColorMode);
    file.setValue(QStringLiteral("Optionen/DruckRandLinks"), o.PrintMarginLeft);
    file.setValue(QStringLiteral("Optionen/DruckRandOben"), o.PrintMarginTop);
    file.sync();
}

}  // namespace tessarin
