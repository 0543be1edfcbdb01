/*
 * Turns marks into pixels for both the screen and the burnt-in picture. Colour refs keep red in
 * the low byte, then green, then blue; fonts convert between the mark's point sizes and Qt's pixel
 * sizes, and mark text is UTF-8. PaintMarkBitmap fills a bitmap with the background colour and
 * draws the mark's kind into it; MarkScreenImage then keys that colour out for marks with a
 * transparent background.
 */
#include "ui/annotations/mark_painter.h"

#include <QPainter>
#include <QPolygon>

#include <cmath>

#include "qimage/qimage_bridge.h"

namespace tessarin {

// For example 0x0080FF gives red 255, green 128, blue 0; bits above the third byte are ignored.
QColor ColorRefToQColor(TColorRef Color) { return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF)); }

TColorRef QColorToColorRef(const QColor& Color) {
    return TColorRef(Color.red()) | (TColorRef(Color.green()) << 8) | (TColorRef(Color.blue()) << 16);
}

QFont MarkFontToQFont(const TMarkFont& Font, int32_t DisplayResolution) {
    QFont font(MarkText(Font.Name));
    // Rounded to the nearest pixel, at least 1: 12 points give 16 pixels at 96 dpi and 12 pixels
    // at 72 dpi.
    font.setPixelSize(std::max(1, int(std::nearbyint(double(Font.Size) * DisplayResolution / 72.0))));
    font.setItalic(Font.Italic);
    font.setUnderline(Font.Underline);
    font.setStrikeOut(Font.StrikeOut);
    font.setBold(Font.Bold);
    // Exact colours: the background colour must stay a clean key around the letters.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

TMarkFont QFontToMarkFont(const QFont& Font, const TMarkFont& Old) {
    TMarkFont f = Old;
    f.Name = MarkText(Font.family());
    // A font set only in pixels reports pointSize -1 and leaves the old size in place.
    if (Font.pointSize() > 0) f.Size = Font.pointSize();
    f.Italic = Font.italic();
    f.Underline = Font.underline();
    f.StrikeOut = Font.strikeOut();
    f.Bold = Font.bold();
    return f;
}

QString MarkText(const std::string& Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }
std::string MarkText(const QString& Text) { return Text.toUtf8().toStdString(); }

namespace {

void DrawText(QPainter& P, const QRect& Box, const TTextualMark& Mark) {
    P.setFont(MarkFontToQFont(Mark.Font(), Mark.DisplayResolution()));
    P.setPen(ColorRefToQColor(Mark.Font().Color));
    // Wrapped at word boundaries inside Box from its top-left corner; the letters take the font's
    // colour, not the mark's.
    P.drawText(Box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs, MarkText(Mark.Text()));
}

QPen LinePen(const TGenericMark& Mark, int LineSize) {
    QPen pen(ColorRefToQColor(Mark.Color()));
    pen.setWidth(std::max(1, LineSize));
    // Flat caps end a line exactly at its end points instead of adding half the width beyond them.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

}  // namespace

QImage PaintMarkBitmap(const TGenericMark& Mark) {
    const int w = Mark.BitmapWidth(), h = Mark.BitmapHeight();
    // A BitmapWidth or BitmapHeight of 0 or less gives a null image, which the callers show or
    // burn as nothing.
    if (w <= 0 || h <= 0) return QImage();
    QImage bitmap(w, h, QImage::Format_RGB32);
    // Every pixel not drawn over keeps this colour, which MarkScreenImage can later key out.
    bitmap.fill(ColorRefToQColor(Mark.BackgroundColor()));
    QPainter p(&bitmap);
    // Without antialiasing no blended pixels appear next to the key colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    const QColor color = ColorRefToQColor(Mark.Color());

    // The first matching kind is drawn; a mark of none of them stays plain background.
    if (auto* note = dynamic_cast<const TStickNoteMark*>(&Mark)) {
        // The shadow offset is 2.5% of the width: at w=200 it is 5 pixels, and the offset black
        // block shows as a 5-pixel strip right of and below the body.
        const int shadow = int(std::nearbyint(w * 0.025));
        p.fillRect(QRect(shadow, shadow, w - shadow, h - shadow), Qt::black);
        const QRect body(0, 0, w - shadow, h - shadow);
        p.fillRect(body, color);
        DrawText(p, body.adjusted(2, 2, -2, -2), *note);
    } else if (auto* rect = dynamic_cast<const TRectangleMark*>(&Mark)) {
        if (rect->Filled()) {
            p.fillRect(bitmap.rect(), color);
        } else {
            // The whole line width inside the bitmap.
            const int lw = std::max(1, rect->LineSize());
            // Four strips lw thick, clamped to the bitmap: w=100, h=50, lw=3 colours rows 0-2 and
            // 47-49 and columns 0-2 and 97-99.
            p.fillRect(QRect(0, 0, w, std::min(lw, h)), color);
            p.fillRect(QRect(0, std::max(0, h - lw), w, std::min(lw, h)), color);
            p.fillRect(QRect(0, 0, std::min(lw, w), h), color);
            p.fillRect(QRect(std::max(0, w - lw), 0, std::min(lw, w), h), color);
        }
    } else if (auto* text = dynamic_cast<const TTextMark*>(&Mark)) {
        DrawText(p, bitmap.rect(), *text);
    } else if (auto* line = dynamic_cast<const TLineMark*>(&Mark)) {
        p.setPen(LinePen(Mark, line->LineSize()));
        switch (line->Orientation()) {
            // With kResizerBoxSize at 5, loTop draws along y=5 and loRight along x=w-6.
            case loTop: p.drawLine(0, kResizerBoxSize, w - 1, kResizerBoxSize); break;
            case loRight: p.drawLine(w - 1 - kResizerBoxSize, 0, w - 1 - kResizerBoxSize, h - 1); break;
            case loTLBR: p.drawLine(0, 0, w - 1, h - 1); break;
            case loBLTR: p.drawLine(0, h - 1, w - 1, 0); break;
        }
    } else if (auto* image = dynamic_cast<const TImageMark*>(&Mark)) {
        if (std::unique_ptr<TDibGraphic> graphic = image->CreateGraphic()) {
            // The picture is stretched over the whole bitmap; without one the area is filled with
            // the mark colour.
            p.drawImage(bitmap.rect(), DibGraphicToQImage(*graphic));
        } else {
            p.fillRect(bitmap.rect(), color);
        }
    } else if (auto* multi = dynamic_cast<const TMultiLineMark*>(&Mark)) {
        QPolygon polygon;
        // The points are taken as bitmap coordinates.
        for (const TPoint& pt : multi->Points()) polygon << QPoint(pt.X, pt.Y);
        p.setPen(LinePen(Mark, multi->LineSize()));
        p.drawPolyline(polygon);
    }
    return bitmap;
}

QImage MarkScreenImage(const TGenericMark& Mark) {
    QImage bitmap = PaintMarkBitmap(Mark);
    if (bitmap.isNull() || !Mark.TransparentBackground()) return bitmap;
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    // Alpha is forced to opaque on both sides so only RGB is compared; matching pixels become
    // fully transparent.
    const QRgb key = ColorRefToQColor(Mark.BackgroundColor()).rgb() | 0xFF000000u;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] | 0xFF000000u) == key) row[x] = 0;
    }
    return image;
}

}  // namespace tessarin
