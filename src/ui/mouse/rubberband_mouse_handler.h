// TRubberbandMouseHandler: a persistent rectangular selection over the picture. It is drawn
// over the displayed picture, can be moved and resized by its edges, corners and inside,
// keeps its place on the picture across zooming, and serves copy, crop, extract and paste.
#pragma once

#include <QColor>
#include <QPainter>

#include <cstdint>
#include <memory>
#include <optional>

#include "image/geometry.h"
#include "ui/mouse/mouse_handler.h"

class QTimer;

namespace tessarin {

class TDibGraphic;

enum TBandMovement : uint8_t { bmAllDirections, bmTopBottom, bmLeftRight, bmInside };
enum TGrabHandle : uint8_t {
    ghTopLeft,
    ghTop,
    ghTopRight,
    ghRight,
    ghBottomRight,
    ghBottom,
    ghBottomLeft,
    ghLeft,
    ghInside
};
// Pen styles of the band, as the line styles of a drawing pen.
enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot };

// How a drag on the handle changes the band, and the cursor shown over it. A value outside
// the enumeration raises std::invalid_argument.
TBandMovement GrabHandleToBandMovement(TGrabHandle GrabHandle);
Qt::CursorShape GrabHandleToCursor(TGrabHandle GrabHandle);

class TRubberbandMouseHandler : public TMouseHandler {
public:
    explicit TRubberbandMouseHandler(IMouseView& ImageScrollBox);
    ~TRubberbandMouseHandler() override;

    void BeforeResize() override;
    void AfterResize() override;
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void Paint(QPainter& Painter) override;

    // The band in displayed-picture pixels (left <= right, top <= bottom); "A region is not
    // selected" without a band.
    TRect GetSelection() const;
    void SetSelection(const TRect& Rect);
    double GetXFactor() const;
    double GetYFactor() const;
    // The band mapped to source-picture pixels, each edge rounded (ties to even).
    TRect GetSourceSelection() const;
    // Removes a shown band and reports the empty rectangle.
    void ClearSelection();
    void CopySelectionToClipBoard();
    // The selected part into Target (a copy of the picture shown).
    void CropToSelection(TDibGraphic& Target);
    void ExtractSelection(TDibGraphic* Dest);
    // One step of the marching ants: the two band colours change places.
    void DrawBandTimerEvent();
    // The part of the band under a point in displayed-picture pixels, if any.
    std::optional<TGrabHandle> HitTest(int32_t X, int32_t Y) const;

    QColor ForegroundColor() const { return FForegroundColor; }
    void SetForegroundColor(const QColor& Value);
    QColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor& Value);
    TPenStyle LineStyle() const { return FLineStyle; }
    // A value above psDashDotDot raises "Invalid rubberband line style".
    void SetLineStyle(int Value);
    QPainter::CompositionMode LineMode() const { return FLineMode; }
    void SetLineMode(QPainter::CompositionMode Value);
    // Reads or writes the band-shown flag without drawing.
    bool SelectionActive() const { return FBandVisible; }
    void SetSelectionActive(bool Value) { FBandVisible = Value; }
    bool Animated() const;
    void SetAnimated(bool Value);
    int32_t AnimationInterval() const;
    void SetAnimationInterval(int32_t Value);
    bool ShowGrips() const { return FShowGrips; }
    void SetShowGrips(bool Value);
    int32_t GripSize() const { return FGripSize; }
    void SetGripSize(int32_t Value);
    QColor GripColor() const { return FGripColor; }
    void SetGripColor(const QColor& Value);

    // The corners as they are held: (X2, Y2) is the corner that follows the mouse.
    int32_t X1() const { return FX1; }
    int32_t Y1() const { return FY1; }
    int32_t X2() const { return FX2; }
    int32_t Y2() const { return FY2; }
    TGrabHandle GrabHandle() const { return FGrabHandle; }
    TBandMovement BandMovement() const { return FBandMovement; }

private:
    // Shows the band when both corners lie on the displayed picture.
    void DrawBand();
    void EraseBand();
    // Asks the view to repaint the pixels under the band's edges and grips.
    void InvalidateBand() const;
    void DoChange(const TRect& Rect) const;
    void DoChange() const;
    void StoreRelativeCorners();

    double FX1Relative = 0, FX2Relative = 0, FY1Relative = 0, FY2Relative = 0;
    int32_t FX1 = 0, FY1 = 0, FX2 = 0, FY2 = 0;
    bool FBandVisible = false;
    TBandMovement FBandMovement = bmAllDirections;
    TGrabHandle FGrabHandle = ghBottomRight;
    std::unique_ptr<QTimer> FAnimationTimer;
    QColor FForegroundColor{Qt::white};
    QColor FBackgroundColor{0, 0, 128};
    TPenStyle FLineStyle = psDot;
    QPainter::CompositionMode FLineMode = QPainter::CompositionMode_SourceOver;
    int32_t FMouseX = 0, FMouseY = 0;
    bool FShowGrips = false;
    int32_t FGripSize = 6;
    QColor FGripColor{0, 0, 128};
};

}  // namespace tessarin
