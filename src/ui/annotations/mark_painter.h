// Drawing of a mark into its bitmap (picture pixels, filled with the mark's background colour
// first). The same bitmap is stretched onto the screen and burnt into the picture.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

#include "annotations/marks.h"

namespace tessarin {

QColor ColorRefToQColor(TColorRef Color);
TColorRef QColorToColorRef(const QColor& Color);

// The mark font for a display resolution: its point size becomes pixels (size x dpi / 72).
QFont MarkFontToQFont(const TMarkFont& Font, int32_t DisplayResolution);
// The font chosen in a font dialog, keeping the colour of Old.
TMarkFont QFontToMarkFont(const QFont& Font, const TMarkFont& Old);

// Marks hold 8-bit text; the desktop program keeps it as UTF-8.
QString MarkText(const std::string& Text);
std::string MarkText(const QString& Text);

// Width of the move/resize frame's handles; a line mark keeps its top and right lines that far
// inside so the handles do not hide them.
constexpr int kResizerBoxSize = 5;

// The mark's bitmap in RGB32: BitmapWidth x BitmapHeight, background colour, the mark drawn
// in. A null image for a mark without area.
QImage PaintMarkBitmap(const TGenericMark& Mark);

// The bitmap as the screen shows it: the background made transparent where the mark says so.
QImage MarkScreenImage(const TGenericMark& Mark);

}  // namespace tessarin
