// TAnnotationsEditor: the ordered list of marks over one picture, their shared display
// settings and the annotation string. The desktop program shows each mark as a widget and
// learns of changes through the On... notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "annotations/marks.h"

namespace tessarin {

class TAnnotationsEditor {
public:
    TAnnotationsEditor() = default;
    ~TAnnotationsEditor();
    TAnnotationsEditor(const TAnnotationsEditor&) = delete;
    TAnnotationsEditor& operator=(const TAnnotationsEditor&) = delete;

    // Each creates a mark with the editor's current settings, appends it and returns it.
    TStickNoteMark& AddStickNote();
    TRectangleMark& AddRectangle();
    TTextMark& AddText();
    TMultiLineMark& AddMultiLine();
    TLineMark& AddLine();
    TImageMark& AddImage();
    void Delete(int Index);
    void Clear();
    // -1 when the mark is not in the list.
    int FindIndex(const TGenericMark* Mark) const;
    int Count() const { return int(FMarks.size()); }
    TGenericMark& VisualMark(int Index) const { return *FMarks.at(size_t(Index)); }

    // Marks were added, deleted or moved and resized by the user since the last ResetChanged.
    bool Changed() const;
    void ResetChanged();

    // Settings handed to every mark, now and when it is created.
    const TRect& DisplayRect() const { return FDisplayRect; }
    void SetDisplayRect(const TRect& Value);
    int32_t DisplayResolution() const { return FDisplayResolution; }
    void SetDisplayResolution(int32_t Value);
    double ZoomFactor() const { return FZoomFactor; }
    void SetZoomFactor(double Value);
    bool EditMode() const { return FEditMode; }
    void SetEditMode(bool Value);
    bool AllowEdit() const { return FAllowEdit; }
    void SetAllowEdit(bool Value);
    // Shows or hides all marks without touching each mark's own stored visibility.
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);

    // Reads a whole annotation string; the empty string clears the editor. A broken string
    // raises and leaves the editor as it was.
    void LoadFromString(std::string_view Str);
    // The empty string when no mark is stored.
    std::string SaveToString() const;

    // Notifications for the display layer.
    std::function<void(TGenericMark& Mark)> OnMarkAdded;
    std::function<void(TGenericMark& Mark)> OnMarkDeleting;
    std::function<void(TGenericMark& Mark)> OnMarkChanged;
    std::function<void()> OnVisibleChanged;
    // After marks were added, deleted or changed, so that what the marks make (the picture's
    // changed state) can follow at once.
    std::function<void()> OnEdited;

    // Called by a mark whose place or look changed.
    void MarkChanged(TGenericMark& Mark);

private:
    template <class T>
    T& Add();
    void Prepare(TGenericMark& Mark) const;
    void Append(std::unique_ptr<TGenericMark> Mark);
    std::unique_ptr<TGenericMark> CreateMark(int TypeCode);

    std::vector<std::unique_ptr<TGenericMark>> FMarks;
    TRect FDisplayRect;
    int32_t FDisplayResolution = 96;
    double FZoomFactor = 100.0;
    bool FEditMode = false;
    bool FAllowEdit = true;
    bool FVisible = true;
    bool FChanged = false;
};

// Draws a mark's bitmap (true colour, the mark's bitmap size) onto Picture, stretched into Dest:
// pixels of the mark's background colour are skipped when its background is transparent, and
// a highlighter is combined with the picture by a bitwise AND.
void DrawMarkBitmap(TDibGraphic& Picture, const TDibGraphic& Bitmap, const TRect& Dest, const TGenericMark& Mark);

// Paints one mark into a true-colour bitmap that is already filled with its background colour.
using TMarkPainter = std::function<void(const TGenericMark& Mark, TDibGraphic& Bitmap)>;

// Every visible mark drawn onto the picture at its mark rectangle, in list order.
void BurnIn(const TAnnotationsEditor& Editor, TDibGraphic& Picture, const TMarkPainter& Paint);

}  // namespace tessarin
