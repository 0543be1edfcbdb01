/*
 * Converts pictures between TDibGraphic and QImage in both directions and moves them through the
 * Qt clipboard. DibGraphicToQImage keeps the pixel values: packed 4-bit indices are widened to one
 * per byte, and blue-green-red rows are reordered to red first. The display conversion instead
 * resolves every pixel to 0xFFRRGGBB through a 256-entry lookup. AssignFromQImage rebuilds the
 * picture according to the QImage's format. The pixmap and clipboard entry points clear frames
 * first and then go through it. Resolution is carried as dots per metre on the Qt side and dots
 * per inch on the picture side.
 */
#include "qimage/qimage_bridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstring>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/host_hooks.h"
#include "image/rounding.h"

namespace tessarin {

namespace {

// Pads the table with black to at least MinEntries so that every index the pixel data can hold
// names a colour; for example, a 5-entry palette for 4-bit data gets 11 black entries.
QList<QRgb> ColorTable(const TDibGraphic& Graphic, int MinEntries) {
    const TMaxLogPalette& pal = Graphic.Palette();
    QList<QRgb> table;
    int n = pal.palNumEntries;
    table.reserve(std::max(n, MinEntries));
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry& e = pal.palPalEntry[size_t(i)];
        table.push_back(qRgb(e.peRed, e.peGreen, e.peBlue));
    }
    // Pixel indices past the palette must still name a colour in Qt.
    while (table.size() < MinEntries) table.push_back(qRgb(0, 0, 0));
    return table;
}

// 0xFFRRGGBB for each palette index, for the display conversion.
void PaletteLookup(const TDibGraphic& Graphic, uint32_t (&Lut)[256]) {
    const TMaxLogPalette& pal = Graphic.Palette();
    // All 256 slots are filled, with entries past palNumEntries set to black, so any byte value
    // can index the table without a bounds check.
    for (int i = 0; i < 256; ++i) {
        if (i < pal.palNumEntries) {
            const TPaletteEntry& e = pal.palPalEntry[size_t(i)];
            Lut[i] = qRgb(e.peRed, e.peGreen, e.peBlue);
        } else {
            Lut[i] = qRgb(0, 0, 0);
        }
    }
}

// Only positive values are copied; zero or a negative value leaves QImage's own default
// resolution.
void SetResolution(QImage& Image, const TDibGraphic& Graphic) {
    const TBitmapInfoHeader& h = Graphic.BitmapInfo().BmpHeader;
    if (h.biXPelsPerMeter > 0) Image.setDotsPerMeterX(h.biXPelsPerMeter);
    if (h.biYPelsPerMeter > 0) Image.setDotsPerMeterY(h.biYPelsPerMeter);
}

uint16_t DpiFromDotsPerMeter(int DotsPerMeter) {
    // Dividing by inches per metre and rounding half to even turns 11811 dots per metre into 300
    // dpi. Zero, a negative value, or a result above 65535 gives 0.
    if (DotsPerMeter <= 0) return 0;
    int64_t dpi = RoundHalfEven(double(DotsPerMeter) / kInchesPerMetre);
    return (dpi < 0 || dpi > 65535) ? 0 : uint16_t(dpi);
}

}  // namespace

QImage DibGraphicToQImage(const TDibGraphic& Graphic) {
    // An empty picture, or one without pixels, yields a null QImage instead of an exception.
    if (Graphic.IsEmpty() || Graphic.Width() < 1 || Graphic.Height() < 1) return QImage();
    const int w = Graphic.Width(), h = Graphic.Height();
    QImage image;
    switch (Graphic.ImageFormat()) {
        case ifBlackWhite: {
            image = QImage(w, h, QImage::Format_Mono);
            image.setColorTable(ColorTable(Graphic, 2));
            // Only the shorter of the two row lengths is copied, because QImage and the picture
            // need not pad rows alike.
            const size_t n = size_t(std::min<qsizetype>(image.bytesPerLine(), Graphic.ScanLineSize()));
            for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), Graphic.ScanLine(y), n);
            break;
        }
        case ifGray16:
        case ifColor16: {
            image = QImage(w, h, QImage::Format_Indexed8);
            image.setColorTable(ColorTable(Graphic, 16));
            for (int y = 0; y < h; ++y) {
                const uint8_t* src = Graphic.ScanLine(y);
                uint8_t* dst = image.scanLine(y);
                // Each byte holds two pixels, high nibble first; for example, x = 5 reads the low
                // nibble of byte 2.
                for (int x = 0; x < w; ++x) dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
            }
            break;
        }
        case ifGray256:
        case ifColor256: {
            image = QImage(w, h, QImage::Format_Indexed8);
            image.setColorTable(ColorTable(Graphic, 256));
            // Rows are copied w bytes at a time, which leaves Qt's row padding untouched.
            for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), Graphic.ScanLine(y), size_t(w));
            break;
        }
        case ifTrueColor: {
            image = QImage(w, h, QImage::Format_RGB888);
            for (int y = 0; y < h; ++y) {
                const uint8_t* src = Graphic.ScanLine(y);
                uint8_t* dst = image.scanLine(y);
                for (int x = 0; x < w; ++x, src += 3, dst += 3) {
                    // The picture stores each pixel as blue, green, red, while Format_RGB888 wants
                    // red first, so the first and last bytes are swapped.
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                }
            }
            break;
        }
    }
    // Qt returns a null image when it cannot allocate the pixels; that case is reported as
    // EOutOfResources.
    if (image.isNull()) throw EOutOfResources();
    SetResolution(image, Graphic);
    return image;
}

QImage DibGraphicToDisplayImage(const TDibGraphic& Graphic) {
    QImage image;
    DibGraphicToDisplayImage(Graphic, image);
    return image;
}

void DibGraphicToDisplayImage(const TDibGraphic& Graphic, QImage& image) {
    if (Graphic.IsEmpty() || Graphic.Width() < 1 || Graphic.Height() < 1) {
        image = QImage();
        return;
    }
    const int w = Graphic.Width(), h = Graphic.Height();
    // The image is reused only when both size and format already match. Otherwise it is released
    // before the new one is made, so the old and new pixel buffers are never held at the same
    // time.
    if (image.width() != w || image.height() != h || image.format() != QImage::Format_RGB32) {
        image = QImage();
        image = QImage(w, h, QImage::Format_RGB32);
    }
    if (image.isNull()) throw EOutOfResources();
    uint32_t lut[256];
    // True colour needs no lookup, so lut stays unfilled on that path.
    if (Graphic.ImageFormat() != ifTrueColor) PaletteLookup(Graphic, lut);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = Graphic.ScanLine(y);
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
        switch (Graphic.ImageFormat()) {
            case ifBlackWhite:
                // One bit per pixel, most significant bit first; for example, x = 10 reads bit 5
                // of byte 1.
                for (int x = 0; x < w; ++x) dst[x] = lut[(src[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case ifGray16:
            case ifColor16:
                for (int x = 0; x < w; ++x) dst[x] = lut[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
                break;
            case ifGray256:
            case ifColor256:
                for (int x = 0; x < w; ++x) dst[x] = lut[src[x]];
                break;
            case ifTrueColor:
                // qRgb sets alpha to 0xFF, which Format_RGB32 expects.
                for (int x = 0; x < w; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
                break;
        }
    }
}

void AssignFromQImage(TDibGraphic& Graphic, const QImage& Image) {
    // This check runs before the picture is touched, so a null or zero-sized image leaves it
    // unchanged.
    if (Image.isNull() || Image.width() < 1 || Image.height() < 1) throw EVadareduError("Invalid bitmap");
    const int w = Image.width(), h = Image.height();
    const uint16_t xDpi = DpiFromDotsPerMeter(Image.dotsPerMeterX());
    const uint16_t yDpi = DpiFromDotsPerMeter(Image.dotsPerMeterY());

    // Copies at most 256 colours but declares at least MinEntries. Any declared entries past the
    // table stay zero, that is black, from the value-initialised palette.
    auto paletteFrom = [](const QList<QRgb>& table, int MinEntries) {
        TMaxLogPalette pal{};
        pal.palVersion = 0x300;
        int n = int(std::min<qsizetype>(table.size(), 256));
        pal.palNumEntries = uint16_t(std::max(n, MinEntries));
        for (int i = 0; i < n; ++i)
            pal.palPalEntry[size_t(i)] = TPaletteEntry{uint8_t(qRed(table[i])), uint8_t(qGreen(table[i])),
                                                       uint8_t(qBlue(table[i])), 0};
        return pal;
    };

    switch (Image.format()) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB: {
            // MonoLSB stores the first pixel in the lowest bit; converting to Format_Mono gives
            // the most-significant-first order that the picture's rows use.
            QImage mono = Image.format() == QImage::Format_Mono ? Image : Image.convertToFormat(QImage::Format_Mono);
            TMaxLogPalette pal = paletteFrom(mono.colorTable(), 2);
            // A mono image with fewer than two colours gets the default black-and-white palette
            // rather than a black-padded one.
            if (mono.colorTable().size() < 2) pal = DefaultPalette(ifBlackWhite);
            Graphic.NewImage(w, h, ifBlackWhite, &pal, xDpi, yDpi);
            const size_t n = size_t(std::min<qsizetype>(mono.bytesPerLine(), Graphic.ScanLineSize()));
            for (int y = 0; y < h; ++y) std::memcpy(Graphic.ScanLine(y), mono.constScanLine(y), n);
            return;
        }
        case QImage::Format_Indexed8: {
            TMaxLogPalette pal = paletteFrom(Image.colorTable(), 1);
            Graphic.NewImage(w, h, ifColor256, &pal, xDpi, yDpi);
            for (int y = 0; y < h; ++y) std::memcpy(Graphic.ScanLine(y), Image.constScanLine(y), size_t(w));
            return;
        }
        default: {
            // Every other format is converted to RGB888 first, so a single byte-swapping loop
            // covers all of them.
            QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
            if (rgb.isNull()) throw EVadareduError("Invalid bitmap");
            Graphic.NewImage(w, h, ifTrueColor, nullptr, xDpi, yDpi);
            for (int y = 0; y < h; ++y) {
                const uint8_t* src = rgb.constScanLine(y);
                uint8_t* dst = Graphic.ScanLine(y);
                for (int x = 0; x < w; ++x, src += 3, dst += 3) {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                }
            }
            return;
        }
    }
}

void AssignFromPlatformGraphic(TDibGraphic& Graphic, const QPixmap& Pixmap) {
    if (Pixmap.isNull()) throw EVadareduError("Invalid bitmap");
    // Drawing onto an opaque canvas that is first filled black flattens any transparency before
    // conversion.
    QImage canvas(Pixmap.width(), Pixmap.height(), QImage::Format_RGB32);
    if (canvas.isNull()) throw EOutOfResources();
    canvas.fill(Qt::black);
    {
        // The painter must finish before the canvas is read; its enclosing scope ends it there.
        QPainter painter(&canvas);
        painter.drawPixmap(0, 0, Pixmap);
    }
    Graphic.ClearFrames();
    AssignFromQImage(Graphic, canvas);
    // The canvas carries no resolution of its own, so the screen's resolution is set after
    // AssignFromQImage has written the ones it derived.
    Graphic.SetXDotsPerInch(ScreenDotsPerInch());
    Graphic.SetYDotsPerInch(ScreenDotsPerInch());
}

QImage SaveToClipboardImage(const TDibGraphic& Graphic) {
    if (Graphic.IsEmpty()) return QImage();
    // A black-and-white picture keeps one bit per pixel on the clipboard; every other format goes
    // as RGB32.
    if (Graphic.ImageFormat() == ifBlackWhite) return DibGraphicToQImage(Graphic);
    return DibGraphicToDisplayImage(Graphic);
}

bool ClipboardHasBitmap() {
    // If the clipboard has no MIME data, this returns false instead of dereferencing a null
    // pointer.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
}

void CopyToClipboard(const TDibGraphic& Graphic) {
    QImage image = SaveToClipboardImage(Graphic);
    if (image.isNull()) return;
    QGuiApplication::clipboard()->setImage(image);
}

bool AssignFromClipboard(TDibGraphic& Graphic) {
    if (!ClipboardHasBitmap()) return false;
    QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull()) return false;
    // Frames are cleared only once a non-null image is in hand, so a false return leaves the
    // picture unchanged.
    Graphic.ClearFrames();
    AssignFromQImage(Graphic, image);
    return true;
}

}  // namespace tessarin
