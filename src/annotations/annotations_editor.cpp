/*
 * Keeps the owned list of marks, hands each mark the editor's display settings and reports
 * additions, deletions and changes through the On... callbacks. Every new mark, whether added or
 * read, is prepared with the settings before it joins the list. Marks report their own changes
 * back through MarkChanged, which ignores any mark not yet in the list. Loading reads all marks
 * into a separate list before replacing the current ones; saving writes a count followed by each
 * stored mark.
 */
#include "annotations/annotations_editor.h"

#include <algorithm>

#include "annotations/annotation_string.h"
#include "image/canvas.h"
#include "image/errors.h"
#include "image/string_format.h"

namespace tessarin {

TAnnotationsEditor::~TAnnotationsEditor() {
    // The display layer must not hear of marks going away with the editor.
    OnMarkDeleting = nullptr;
    OnMarkChanged = nullptr;
    OnEdited = nullptr;
}

// Edit mode is switched on only when editing is also allowed.
void TAnnotationsEditor::Prepare(TGenericMark& Mark) const {
    Mark.SetDisplayRect(FDisplayRect);
    Mark.SetDisplayResolution(FDisplayResolution);
    Mark.SetZoomFactor(FZoomFactor);
    Mark.SetEnabled(FAllowEdit);
    Mark.SetEditMode(FEditMode && FAllowEdit);
}

void TAnnotationsEditor::Append(std::unique_ptr<TGenericMark> Mark) {
    FMarks.push_back(std::move(Mark));
    if (OnMarkAdded) OnMarkAdded(*FMarks.back());
}

template <class T>
T& TAnnotationsEditor::Add() {
    // Prepare runs before the mark is in the list, so the setters it calls send no change notices.
    // The display layer first hears of the mark through OnMarkAdded.
    auto mark = std::make_unique<T>(this);
    Prepare(*mark);
    // The reference stays valid after the move, because the object does not move, until the mark
    // is deleted.
    T& result = *mark;
    Append(std::move(mark));
    FChanged = true;
    if (OnEdited) OnEdited();
    return result;
}

TStickNoteMark& TAnnotationsEditor::AddStickNote() { return Add<TStickNoteMark>(); }
TRectangleMark& TAnnotationsEditor::AddRectangle() { return Add<TRectangleMark>(); }
TTextMark& TAnnotationsEditor::AddText() { return Add<TTextMark>(); }
TMultiLineMark& TAnnotationsEditor::AddMultiLine() { return Add<TMultiLineMark>(); }
TLineMark& TAnnotationsEditor::AddLine() { return Add<TLineMark>(); }
TImageMark& TAnnotationsEditor::AddImage() { return Add<TImageMark>(); }

void TAnnotationsEditor::Delete(int Index) {
    // An index out of range is ignored without any notice.
    if (Index < 0 || Index >= Count()) return;
    // The handler sees the mark while it still exists.
    if (OnMarkDeleting) OnMarkDeleting(*FMarks[size_t(Index)]);
    FMarks.erase(FMarks.begin() + Index);
    FChanged = true;
    if (OnEdited) OnEdited();
}

void TAnnotationsEditor::Clear() {
    // Marks are removed from the back, each one announced before it is destroyed. FChanged and
    // OnEdited follow even when the list was already empty.
    while (!FMarks.empty()) {
        if (OnMarkDeleting) OnMarkDeleting(*FMarks.back());
        FMarks.pop_back();
    }
    FChanged = true;
    if (OnEdited) OnEdited();
}

int TAnnotationsEditor::FindIndex(const TGenericMark* Mark) const {
    for (size_t i = 0; i < FMarks.size(); ++i)
        if (FMarks[i].get() == Mark) return int(i);
    return -1;
}

bool TAnnotationsEditor::Changed() const {
    // A mark also counts as changed through its Modified flag, which SetControlBounds sets on user
    // moves and resizes.
    return FChanged || std::any_of(FMarks.begin(), FMarks.end(), [](const auto& m) { return m->Modified(); });
}

void TAnnotationsEditor::ResetChanged() {
    FChanged = false;
    for (auto& m : FMarks) m->SetModified(false);
}

void TAnnotationsEditor::SetDisplayRect(const TRect& Value) {
    FDisplayRect = Value;
    for (auto& m : FMarks) m->SetDisplayRect(Value);
}

void TAnnotationsEditor::SetDisplayResolution(int32_t Value) {
    FDisplayResolution = Value;
    for (auto& m : FMarks) m->SetDisplayResolution(Value);
}

void TAnnotationsEditor::SetZoomFactor(double Value) {
    // An unchanged zoom returns before every mark is told.
    if (Value == FZoomFactor) return;
    FZoomFactor = Value;
    for (auto& m : FMarks) m->SetZoomFactor(Value);
}

void TAnnotationsEditor::SetEditMode(bool Value) {
    FEditMode = Value;
    // A mark that is not enabled stays out of edit mode even when the editor turns edit mode on.
    for (auto& m : FMarks) m->SetEditMode(Value && m->Enabled());
}

void TAnnotationsEditor::SetAllowEdit(bool Value) {
    FAllowEdit = Value;
    // Disabling a mark also ends its edit mode. Enabling it again does not restore edit mode; that
    // takes SetEditMode.
    for (auto& m : FMarks) m->SetEnabled(Value);
}

void TAnnotationsEditor::SetVisible(bool Value) {
    FVisible = Value;
    if (OnVisibleChanged) OnVisibleChanged();
}

void TAnnotationsEditor::MarkChanged(TGenericMark& Mark) {
    // Marks being built or read are not shown yet.
    if (FindIndex(&Mark) < 0) return;
    if (OnMarkChanged) OnMarkChanged(Mark);
    if (OnEdited) OnEdited();
}

std::unique_ptr<TGenericMark> TAnnotationsEditor::CreateMark(int TypeCode) {
    // Type codes in the string are 1 stick note, 2 rectangle, 3 line, 4 text and 5 image; any
    // other code raises.
    switch (TypeCode) {
        case 1: return std::make_unique<TStickNoteMark>(this);
        case 2: return std::make_unique<TRectangleMark>(this);
        case 3: return std::make_unique<TLineMark>(this);
        case 4: return std::make_unique<TTextMark>(this);
        case 5: return std::make_unique<TImageMark>(this);
        default: throw EVadareduError(Format("Invalid annotation type %d", TypeCode));
    }
}

void TAnnotationsEditor::LoadFromString(std::string_view Str) {
    // Marks are read into this local list first, so a string that raises halfway leaves FMarks
    // untouched.
    std::vector<std::unique_ptr<TGenericMark>> marks;
    if (!Str.empty()) {
        TAnnotationReader reader(Str);
        // The string starts with the mark count. For "(1)(3)(1)(2)(3)(4)..." that is one mark of
        // type 3, a line, whose rectangle is 1,2,3,4. A count of zero or less reads no marks.
        const int32_t count = reader.ReadInteger();
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<TGenericMark> mark = CreateMark(reader.ReadInteger());
            // Preparing before Load gives the mark the display rectangle that SetMarkRect clamps
            // the read rectangle to.
            Prepare(*mark);
            mark->Load(reader);
            marks.push_back(std::move(mark));
        }
    }
    // Clear announces the old marks and sets FChanged. FChanged is reset below, since freshly read
    // marks are not edits.
    Clear();
    for (auto& mark : marks) Append(std::move(mark));
    FChanged = false;
}

std::string TAnnotationsEditor::SaveToString() const {
    // Marks with type code 0 are left out of both the count and the items.
    int32_t stored = int32_t(std::count_if(FMarks.begin(), FMarks.end(), [](const auto& m) { return m->TypeCode() != 0; }));
    if (stored == 0) return "";
    TAnnotationWriter writer;
    writer.WriteInteger(stored);
    for (const auto& m : FMarks)
        if (m->TypeCode() != 0) m->Save(writer);
    return writer.Str();
}

void DrawMarkBitmap(TDibGraphic& Picture, const TDibGraphic& Bitmap, const TRect& Dest, const TGenericMark& Mark) {
    if (Picture.IsEmpty() || Bitmap.IsEmpty()) return;
    const TRgb key = ColorRefToRgb(Mark.BackgroundColor());
    TCanvas& canvas = Picture.Canvas();
    if (!Mark.AndCombine()) {
        if (Mark.TransparentBackground()) canvas.TransparentStretchDraw(Dest, Bitmap, key);
        else canvas.StretchDraw(Dest, Bitmap);
        return;
    }
    // Highlighter: every covered pixel becomes picture AND mark, nearest source pixel.
    const int32_t dw = Dest.Width(), dh = Dest.Height();
    // An empty or inverted destination draws nothing, which also keeps the divisions below from
    // dividing by zero.
    if (dw <= 0 || dh <= 0) return;
    // The loops cover only the part of Dest that lies inside the picture.
    const int32_t x0 = std::max(Dest.Left, 0), x1 = std::min(Dest.Right, Picture.Width());
    const int32_t y0 = std::max(Dest.Top, 0), y1 = std::min(Dest.Bottom, Picture.Height());
    for (int32_t y = y0; y < y1; ++y) {
        // This picks the nearest source row: with Dest 200 high and a bitmap 100 high, y 51 below
        // Dest.Top reads row 25. The 64-bit product keeps large sizes from overflowing.
        const int32_t sy = int32_t(int64_t(y - Dest.Top) * Bitmap.Height() / dh);
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t sx = int32_t(int64_t(x - Dest.Left) * Bitmap.Width() / dw);
            TRgb m = Bitmap.RGB(sx, sy);
            if (Mark.TransparentBackground() && m == key) continue;
            TColorRef p = canvas.Pixels(x, y);
            // AND keeps only the bits set in both colours, so black text under a yellow mark stays
            // black.
            canvas.SetPixels(x, y, p & RgbToColorRef(m));
        }
    }
}

void BurnIn(const TAnnotationsEditor& Editor, TDibGraphic& Picture, const TMarkPainter& Paint) {
    for (int i = 0; i < Editor.Count(); ++i) {
        const TGenericMark& mark = Editor.VisualMark(i);
        // Hidden marks and marks with no bitmap size are skipped.
        if (!mark.Visible() || mark.BitmapWidth() <= 0 || mark.BitmapHeight() <= 0) continue;
        TDibGraphic bitmap;
        // Each mark gets a fresh bitmap, so nothing carries over from an earlier mark. Later marks
        // in the list are drawn over earlier ones.
        bitmap.NewImage(mark.BitmapWidth(), mark.BitmapHeight(), ifTrueColor, nullptr, 0, 0);
        bitmap.Fill(ColorRefToRgb(mark.BackgroundColor()));
        Paint(mark, bitmap);
        DrawMarkBitmap(Picture, bitmap, mark.MarkRect(), mark);
    }
}

}  // namespace tessarin
