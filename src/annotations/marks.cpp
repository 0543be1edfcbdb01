/*
 * Implements the marks: each setter stores its value and calls Changed, which passes the mark to
 * its editor's MarkChanged. A mark's rectangle is kept in picture pixels and clamped to the
 * display rectangle. ControlBounds and SetControlBounds convert it to and from on-screen bounds by
 * the zoom percentage. Save writes the type code, rectangle, visibility and colour, then the
 * subclass's SaveData. Load reads the same fields after the editor has consumed the type code,
 * then LoadData. Image marks keep their picture as a DIB handle and store it as PNM text.
 */
#include "annotations/marks.h"

#include <algorithm>
#include <cmath>

#include "annotations/annotation_string.h"
#include "annotations/annotations_editor.h"
#include "image/errors.h"
#include "image/format_registry.h"
#include "image/string_format.h"

namespace tessarin {

namespace {

int32_t Scaled(int32_t Value, double Factor) {
    // The value is rounded to nearest under the default rounding mode and clamped to int32. 150 at
    // factor 1.5 gives 225, and 3 at 0.5 gives 2, since ties go to the even value.
    double v = std::nearbyint(double(Value) * Factor);
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

void WriteFont(TAnnotationWriter& Writer, const TMarkFont& Font) {
    // The field order must match ReadFont exactly, since the string carries no field names.
    Writer.WriteInteger(int32_t(Font.Color));
    Writer.WriteText(Font.Name);
    Writer.WriteInteger(Font.Size);
    Writer.WriteBoolean(Font.Italic);
    Writer.WriteBoolean(Font.Underline);
    Writer.WriteBoolean(Font.StrikeOut);
    Writer.WriteBoolean(Font.Bold);
}

TMarkFont ReadFont(TAnnotationReader& Reader) {
    TMarkFont font;
    font.Color = TColorRef(Reader.ReadInteger());
    font.Name = Reader.ReadText();
    font.Size = Reader.ReadInteger();
    font.Italic = Reader.ReadBoolean();
    font.Underline = Reader.ReadBoolean();
    font.StrikeOut = Reader.ReadBoolean();
    font.Bold = Reader.ReadBoolean();
    return font;
}

// Background of the transparent bitmaps: white, or black where white is the drawn colour.
TColorRef ContrastBackground(TColorRef Drawn) { return Drawn == clWhite ? clBlack : clWhite; }

}  // namespace

std::string TMarkFont::Description() const {
    // For name Sans, size 10, bold and italic, this gives "Sans, 10, Bold, Italic".
    std::string s = Name + ", " + std::to_string(Size);
    if (Bold) s += ", Bold";
    if (Italic) s += ", Italic";
    if (Underline) s += ", Underline";
    if (StrikeOut) s += ", Strikeout";
    return s;
}

// --- TGenericMark

TGenericMark::TGenericMark(TAnnotationsEditor* Owner, TColorRef Color) : FEditor(Owner), FColor(Color) {
    // Changed dereferences the owner on every setter, so a mark without an owner is refused.
    if (!Owner) throw EVadareduError("Invalid Parent for Mark");
}

void TGenericMark::Changed() { FEditor->MarkChanged(*this); }

void TGenericMark::SetDisplayRect(const TRect& Value) {
    FDisplayRect = Value;
    Changed();
}

void TGenericMark::SetDisplayResolution(int32_t Value) {
    FDisplayResolution = Value;
    Changed();
}

void TGenericMark::SetMarkRect(const TRect& Value) {
    // The corners are put in order first, then clamped to a non-empty display rectangle.
    // {50,40,10,10} inside {0,0,30,30} becomes {10,10,50,40} and then {10,10,30,30}.
    TRect r{std::min(Value.Left, Value.Right), std::min(Value.Top, Value.Bottom), std::max(Value.Left, Value.Right),
            std::max(Value.Top, Value.Bottom)};
    const TRect& d = FDisplayRect;
    if (d.Width() > 0 && d.Height() > 0) {
        r.Left = std::clamp(r.Left, d.Left, d.Right);
        r.Right = std::clamp(r.Right, d.Left, d.Right);
        r.Top = std::clamp(r.Top, d.Top, d.Bottom);
        r.Bottom = std::clamp(r.Bottom, d.Top, d.Bottom);
    }
    FMarkRect = r;
    Changed();
}

void TGenericMark::SetZoomFactor(double Value) {
    FZoomFactor = Value;
    Changed();
}

void TGenericMark::SetEditMode(bool Value) {
    FEditMode = Value;
    Changed();
}

void TGenericMark::SetColor(TColorRef Value) {
    FColor = Value;
    Changed();
}

void TGenericMark::SetVisible(bool Value) {
    FVisible = Value;
    Changed();
}

void TGenericMark::SetEnabled(bool Value) {
    FEnabled = Value;
    // A disabled mark cannot stay in edit mode.
    if (!Value) FEditMode = false;
    Changed();
}

TRect TGenericMark::ControlBounds() const {
    // The zoom is a percentage: at 200, the picture rectangle {10,10,20,20} becomes {20,20,40,40}
    // on screen.
    const double f = FZoomFactor / 100.0;
    return TRect{Scaled(FMarkRect.Left, f), Scaled(FMarkRect.Top, f), Scaled(FMarkRect.Right, f),
                 Scaled(FMarkRect.Bottom, f)};
}

void TGenericMark::SetControlBounds(const TRect& Bounds, bool Moved) {
    // A zoom of zero or less would divide by zero, so the bounds are ignored.
    if (FZoomFactor <= 0) return;
    const double f = 100.0 / FZoomFactor;
    TRect r{Scaled(Bounds.Left, f), Scaled(Bounds.Top, f), Scaled(Bounds.Right, f), Scaled(Bounds.Bottom, f)};
    const TRect& d = FDisplayRect;
    // Only a move shifts the mark; a resize is left to SetMarkRect's clamping. With display
    // {0,0,100,100}, r {90,10,120,30} gives dx -20 and {70,10,100,30}. r {-10,0,120,20} first
    // gives dx -20, then dx 10 because the left edge would be -30, and SetMarkRect cuts the right
    // edge from 130 to 100.
    if (Moved && d.Width() > 0 && d.Height() > 0) {
        // Push the whole mark back inside; only a mark larger than the picture gets cut.
        int32_t dx = 0, dy = 0;
        if (r.Right > d.Right) dx = d.Right - r.Right;
        if (r.Left + dx < d.Left) dx = d.Left - r.Left;
        if (r.Bottom > d.Bottom) dy = d.Bottom - r.Bottom;
        if (r.Top + dy < d.Top) dy = d.Top - r.Top;
        r = TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    }
    // FModified is set before SetMarkRect so user moves count as edits for the editor's Changed,
    // while rectangles set from code do not.
    FModified = true;
    SetMarkRect(r);
}

TColorRef TGenericMark::BackgroundColor() const { return ContrastBackground(FColor); }

void TGenericMark::Save(TAnnotationWriter& Writer) const {
    // The type code comes first so the editor can create the right class before Load; Load itself
    // does not read it.
    Writer.WriteInteger(TypeCode());
    Writer.WriteRect(FMarkRect);
    Writer.WriteBoolean(FVisible);
    Writer.WriteInteger(int32_t(FColor));
    SaveData(Writer);
}

void TGenericMark::Load(TAnnotationReader& Reader) {
    // All shared fields are read before any is applied, and SetMarkRect comes last so it clamps
    // the rectangle of the finished mark.
    TRect rect = Reader.ReadRect();
    bool visible = Reader.ReadBoolean();
    TColorRef color = TColorRef(Reader.ReadInteger());
    LoadData(Reader);
    FVisible = visible;
    FColor = color;
    SetMarkRect(rect);
}

// --- text and note

void TTextualMark::SetText(const std::string& Value) {
    FText = Value;
    Changed();
}

void TTextualMark::SetFont(const TMarkFont& Value) {
    FFont = Value;
    Changed();
}

void TTextualMark::SaveData(TAnnotationWriter& Writer) const {
    Writer.WriteText(FText);
    WriteFont(Writer, FFont);
}

void TTextualMark::LoadData(TAnnotationReader& Reader) {
    FText = Reader.ReadText();
    FFont = ReadFont(Reader);
}

TStickNoteMark::TStickNoteMark(TAnnotationsEditor* Owner) : TTextualMark(Owner, clYellow) {
    FText = "Stick Note";
}

TTextMark::TTextMark(TAnnotationsEditor* Owner) : TTextualMark(Owner, clYellow) {
    FText = "Text";
}

// --- rectangle

TRectangleMark::TRectangleMark(TAnnotationsEditor* Owner) : TGenericMark(Owner, clLime) {}

void TRectangleMark::SetLineSize(int32_t Value) {
    FLineSize = Value;
    Changed();
}

void TRectangleMark::SetHightLight(bool Value) {
    FHightLight = Value;
    Changed();
}

void TRectangleMark::SetFilled(bool Value) {
    FFilled = Value;
    Changed();
}

// A filled rectangle's bitmap starts out in the rectangle's own colour; an unfilled one starts in
// the contrasting white or black.
TColorRef TRectangleMark::BackgroundColor() const { return FFilled ? Color() : ContrastBackground(Color()); }

void TRectangleMark::SaveData(TAnnotationWriter& Writer) const {
    Writer.WriteBoolean(FHightLight);
    Writer.WriteBoolean(FFilled);
    Writer.WriteInteger(FLineSize);
}

void TRectangleMark::LoadData(TAnnotationReader& Reader) {
    FHightLight = Reader.ReadBoolean();
    FFilled = Reader.ReadBoolean();
    FLineSize = Reader.ReadInteger();
}

// --- line

TLineMark::TLineMark(TAnnotationsEditor* Owner) : TGenericMark(Owner, clNavy) {}

void TLineMark::SetLineSize(int32_t Value) {
    FLineSize = Value;
    Changed();
}

void TLineMark::SetOrientation(TLineOrientation Value) {
    FOrientation = Value;
    Changed();
}

void TLineMark::SaveData(TAnnotationWriter& Writer) const {
    Writer.WriteInteger(FLineSize);
    Writer.WriteInteger(int32_t(FOrientation));
}

void TLineMark::LoadData(TAnnotationReader& Reader) {
    FLineSize = Reader.ReadInteger();
    int32_t orientation = Reader.ReadInteger();
    // An orientation code outside loTop to loBLTR raises instead of being cast to the enumeration.
    if (orientation < loTop || orientation > loBLTR)
        throw EVadareduError(Format("Invalid line orientation %d", orientation));
    FOrientation = TLineOrientation(orientation);
}

// --- image

TImageMark::TImageMark(TAnnotationsEditor* Owner) : TGenericMark(Owner, clBlack) {}

void TImageMark::SetImage(const TDibGraphic* Graphic) {
    // A null or empty picture removes the image.
    if (!Graphic || Graphic->IsEmpty()) FDIBHandle.clear();
    else FDIBHandle = Graphic->AsDibHandle();
    Changed();
}

std::unique_ptr<TDibGraphic> TImageMark::CreateGraphic() const {
    if (!HasImage()) return nullptr;
    auto graphic = std::make_unique<TDibGraphic>();
    graphic->AssignFromDIBHandle(FDIBHandle);
    return graphic;
}

void TImageMark::SetTransparent(bool Value) {
    FTransparent = Value;
    Changed();
}

TColorRef TImageMark::BackgroundColor() const {
    if (!HasImage()) return Color();
    // Without an image, the mark's colour is used. With one, the picture is rebuilt from the
    // handle on each call to get its transparent colour.
    return RgbToColorRef(CreateGraphic()->TransparentColorValue());
}

void TImageMark::SaveData(TAnnotationWriter& Writer) const {
    Writer.WriteBoolean(FTransparent);
    Writer.WriteBoolean(HasImage());
    if (!HasImage()) return;
    std::string pnm = GraphicToPnmText(*CreateGraphic());
    // The byte count is written as an extra integer before the text, which carries its own length
    // as well.
    Writer.WriteInteger(int32_t(pnm.size()));
    Writer.WriteText(pnm);
}

void TImageMark::LoadData(TAnnotationReader& Reader) {
    FTransparent = Reader.ReadBoolean();
    // The old image is dropped before reading, so a mark stored without a picture reads back with
    // none.
    FDIBHandle.clear();
    if (!Reader.ReadBoolean()) return;
    Reader.ReadInteger();  // the byte count; the text's own length decides
    // When the text is not a readable PNM picture this raises, and the mark's handle stays empty.
    std::unique_ptr<TDibGraphic> graphic = GraphicFromPnmText(Reader.ReadText());
    FDIBHandle = graphic->AsDibHandle();
}

// --- multi-line

TMultiLineMark::TMultiLineMark(TAnnotationsEditor* Owner) : TGenericMark(Owner, clNavy) {}

void TMultiLineMark::SetLineSize(int32_t Value) {
    FLineSize = Value;
    Changed();
}

void TMultiLineMark::SetPoints(std::vector<TPoint> Value) {
    FPoints = std::move(Value);
    Changed();
}

// --- PNM text

std::string GraphicToPnmText(const TDibGraphic& Graphic) {
    // The writer is picked through the format registry by the .ppm file name.
    std::unique_ptr<TDibGraphic> pnm = CreateGraphicForFile("image.ppm");  // writes ASCII by default
    pnm->Assign(&Graphic);
    TMemoryStream stream;
    pnm->SaveToStream(stream);
    return std::string(stream.Data().begin(), stream.Data().end());
}

std::unique_ptr<TDibGraphic> GraphicFromPnmText(const std::string& Text) {
    TDibGraphicClass pnmClass = GraphicClassFromExtension("ppm");
    if (!pnmClass) throw EVadareduError("Graphic files of .ppm format are not supported or not registered");
    TMemoryStream stream(std::vector<uint8_t>(Text.begin(), Text.end()));
    // The registered reader has to accept the bytes before a graphic is created, and an empty
    // result raises as well.
    if (!pnmClass->CanRead(stream)) throw EVadareduError("Invalid PNM image in annotation");
    std::unique_ptr<TDibGraphic> graphic = pnmClass->Create();
    graphic->LoadFromStream(stream);
    if (graphic->IsEmpty()) throw EVadareduError("Invalid PNM image in annotation");
    return graphic;
}

}  // namespace tessarin
