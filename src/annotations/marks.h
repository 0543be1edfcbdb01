// The marks laid over a picture: their data, their place in picture pixels and at a zoom, and
// the rules by which their bitmap is combined with the picture. Drawing the bitmap itself
// (text, shapes) is done by the desktop program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "image/geometry.h"
#include "image/pixel_types.h"

namespace tessarin {

class TAnnotationsEditor;
class TAnnotationWriter;
class TAnnotationReader;

// Platform colour values: blue in the high byte, red in the low byte.
constexpr TColorRef clBlack = 0x000000;
constexpr TColorRef clWhite = 0xFFFFFF;
constexpr TColorRef clGray = 0x808080;
constexpr TColorRef clRed = 0x0000FF;
constexpr TColorRef clYellow = 0x00FFFF;
constexpr TColorRef clLime = 0x00FF00;
constexpr TColorRef clNavy = 0x800000;

struct TMarkFont {
    TColorRef Color = clBlack;
    std::string Name = "Arial";
    int32_t Size = 12;  // points
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool Bold = false;

    // "Arial, 12, Bold, Italic": name, size and the styles that are set.
    std::string Description() const;
    friend bool operator==(const TMarkFont&, const TMarkFont&) = default;
};

enum TLineOrientation : uint8_t { loTop, loRight, loTLBR, loBLTR };

class TGenericMark {
public:
    // Raises "Invalid Parent for Mark" without an editor: only an editor owns marks.
    TGenericMark(TAnnotationsEditor* Owner, TColorRef Color);
    virtual ~TGenericMark() = default;
    TGenericMark(const TGenericMark&) = delete;
    TGenericMark& operator=(const TGenericMark&) = delete;

    // Code in the annotation string; 0 for marks that are not stored.
    virtual int TypeCode() const = 0;
    TAnnotationsEditor& Editor() const { return *FEditor; }

    // The picture's area; marks stay inside it when it is not empty.
    const TRect& DisplayRect() const { return FDisplayRect; }
    void SetDisplayRect(const TRect& Value);
    int32_t DisplayResolution() const { return FDisplayResolution; }
    void SetDisplayResolution(int32_t Value);
    // The mark's place in picture pixels; setting it normalises it and clamps it to the display area.
    const TRect& MarkRect() const { return FMarkRect; }
    void SetMarkRect(const TRect& Value);
    double ZoomFactor() const { return FZoomFactor; }
    void SetZoomFactor(double Value);
    bool EditMode() const { return FEditMode; }
    void SetEditMode(bool Value);
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    TColorRef Color() const { return FColor; }
    void SetColor(TColorRef Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    // A disabled mark cannot be selected or edited (the read-only overlay).
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);

    // Place on the displayed picture: the mark rectangle scaled by the zoom, rounded.
    TRect ControlBounds() const;
    // The user moved (Moved) or resized the mark to Bounds on the displayed picture. A moved
    // mark keeps its size and is pushed back inside the picture; a resized one is cut at its edges.
    void SetControlBounds(const TRect& Bounds, bool Moved);
    // Size of the bitmap the mark draws itself into, in picture pixels.
    int32_t BitmapWidth() const { return FMarkRect.Right - FMarkRect.Left + 1; }
    int32_t BitmapHeight() const { return FMarkRect.Bottom - FMarkRect.Top + 1; }

    // How the bitmap meets the picture: the colour it is filled with before drawing, whether
    // pixels left in that colour let the picture show through, and whether it is combined by AND.
    virtual TColorRef BackgroundColor() const;
    virtual bool TransparentBackground() const { return true; }
    virtual bool AndCombine() const { return false; }

    // Type code, common part and the mark's own data.
    void Save(TAnnotationWriter& Writer) const;
    // Common part and own data (the type code has been read).
    void Load(TAnnotationReader& Reader);

protected:
    virtual void SaveData(TAnnotationWriter& Writer) const {}
    virtual void LoadData(TAnnotationReader& Reader) {}
    // Tells the editor that the mark must be placed or painted again.
    void Changed();

private:
    TAnnotationsEditor* FEditor;
    TRect FDisplayRect;
    int32_t FDisplayResolution = 96;
    TRect FMarkRect;
    double FZoomFactor = 100.0;
    bool FEditMode = false;
    bool FModified = false;
    TColorRef FColor = clBlack;
    bool FVisible = true;
    bool FEnabled = true;
};

// Shared by the sticky note and the text mark.
class TTextualMark : public TGenericMark {
public:
    using TGenericMark::TGenericMark;
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value);
    const TMarkFont& Font() const { return FFont; }
    void SetFont(const TMarkFont& Value);

protected:
    void SaveData(TAnnotationWriter& Writer) const override;
    void LoadData(TAnnotationReader& Reader) override;

    std::string FText;
    TMarkFont FFont;
};

class TStickNoteMark : public TTextualMark {
public:
    explicit TStickNoteMark(TAnnotationsEditor* Owner);
    int TypeCode() const override { return 1; }
    TColorRef BackgroundColor() const override { return Color() == clGray ? clWhite : clGray; }
};

class TRectangleMark : public TGenericMark {
public:
    explicit TRectangleMark(TAnnotationsEditor* Owner);
    int TypeCode() const override { return 2; }
    int32_t LineSize() const { return FLineSize; }
    void SetLineSize(int32_t Value);
    bool HightLight() const { return FHightLight; }
    void SetHightLight(bool Value);
    bool Filled() const { return FFilled; }
    void SetFilled(bool Value);

    TColorRef BackgroundColor() const override;
    bool TransparentBackground() const override { return !FFilled; }
    bool AndCombine() const override { return FHightLight; }

protected:
    void SaveData(TAnnotationWriter& Writer) const override;
    void LoadData(TAnnotationReader& Reader) override;

private:
    int32_t FLineSize = 4;
    bool FHightLight = true;
    bool FFilled = true;
};

class TLineMark : public TGenericMark {
public:
    explicit TLineMark(TAnnotationsEditor* Owner);
    int TypeCode() const override { return 3; }
    int32_t LineSize() const { return FLineSize; }
    void SetLineSize(int32_t Value);
    TLineOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TLineOrientation Value);

protected:
    void SaveData(TAnnotationWriter& Writer) const override;
    void LoadData(TAnnotationReader& Reader) override;

private:
    int32_t FLineSize = 4;
    TLineOrientation FOrientation = loTLBR;
};

class TTextMark : public TTextualMark {
public:
    explicit TTextMark(TAnnotationsEditor* Owner);
    int TypeCode() const override { return 4; }
    // Keyed on the colour the text is drawn in, so white text stays visible.
    TColorRef BackgroundColor() const override { return FFont.Color == clWhite ? clBlack : clWhite; }
};

class TImageMark : public TGenericMark {
public:
    explicit TImageMark(TAnnotationsEditor* Owner);
    int TypeCode() const override { return 5; }
    bool HasImage() const { return !FDIBHandle.empty(); }
    const TDibHandle& DIBHandle() const { return FDIBHandle; }
    // Keeps a copy of the picture as a packed DIB; none or an empty picture removes the image.
    void SetImage(const TDibGraphic* Graphic);
    // The stored image as a picture; none without one.
    std::unique_ptr<TDibGraphic> CreateGraphic() const;
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);

    // With an image, its bottom-left pixel is the transparent colour; without one the mark is
    // a rectangle filled with its colour.
    TColorRef BackgroundColor() const override;
    bool TransparentBackground() const override { return HasImage() && FTransparent; }

protected:
    void SaveData(TAnnotationWriter& Writer) const override;
    void LoadData(TAnnotationReader& Reader) override;

private:
    TDibHandle FDIBHandle;
    bool FTransparent = false;
};

// A polyline through points in picture pixels; kept only while the picture is open.
class TMultiLineMark : public TGenericMark {
public:
    explicit TMultiLineMark(TAnnotationsEditor* Owner);
    int TypeCode() const override { return 0; }
    int32_t LineSize() const { return FLineSize; }
    void SetLineSize(int32_t Value);
    const std::vector<TPoint>& Points() const { return FPoints; }
    void SetPoints(std::vector<TPoint> Value);

private:
    int32_t FLineSize = 4;
    std::vector<TPoint> FPoints;
};

// A picture written as an ASCII PNM file, and read back, through the registered PNM class.
std::string GraphicToPnmText(const TDibGraphic& Graphic);
std::unique_ptr<TDibGraphic> GraphicFromPnmText(const std::string& Text);

}  // namespace tessarin
