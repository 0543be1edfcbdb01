// Exchange between TDibGraphic and Qt's picture types: QImage as the platform bitmap, the
// clipboard, and drawing of other Qt graphics. Only QImage's forward declaration here: the
// header is included by many UI files.
#pragma once

#include <memory>

class QImage;
class QPixmap;
class QClipboard;

namespace tessarin {

class TDibGraphic;

// The picture as a QImage of the same pixel values: Format_Mono for one bit, Format_Indexed8
// with the palette as colour table for 4 and 8 bits, Format_RGB888 for true colour. The
// resolution goes into the dots-per-metre fields. An empty picture gives a null image.
QImage DibGraphicToQImage(const TDibGraphic& Graphic);

// The picture in a format the screen draws fastest (RGB32); used for the view's display copy.
QImage DibGraphicToDisplayImage(const TDibGraphic& Graphic);
// The same into Image, reusing its pixel memory when the size already fits (large pictures
// are redrawn without fresh allocations).
void DibGraphicToDisplayImage(const TDibGraphic& Graphic, QImage& Image);

// Replaces the picture by a copy of a platform bitmap. Indexed images keep their colour table
// (1 bit: ifBlackWhite, up to 16 colours: ifColor16, else ifColor256); every other format
// becomes ifTrueColor. No grey detection on this path. A null image raises "Invalid bitmap";
// the picture is only changed after every check passed.
void AssignFromQImage(TDibGraphic& Graphic, const QImage& Image);

// Replaces the picture by any other Qt graphic drawn onto black: transparent parts come out black.
void AssignFromPlatformGraphic(TDibGraphic& Graphic, const QPixmap& Pixmap);

// The bitmap handed to the clipboard: monochrome for ifBlackWhite, otherwise screen compatible.
QImage SaveToClipboardImage(const TDibGraphic& Graphic);

// Clipboard. ClipboardHasBitmap tells whether a picture can be pasted.
bool ClipboardHasBitmap();
void CopyToClipboard(const TDibGraphic& Graphic);
// Replaces the picture by the clipboard's bitmap; false (and nothing changed) when there is none.
bool AssignFromClipboard(TDibGraphic& Graphic);

}  // namespace tessarin
