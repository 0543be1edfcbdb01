/*
 * Carries out the window's editing commands through the host. Edits of the shown page go through
 * RecordInPlaceEdit: the edit runs on a page obtained from CopyOfPage, and ApplyResult then turns
 * it, together with the marks read before and after, into one undo step. Paste instead makes the
 * clipboard's picture the whole picture once the dirty check lets it. ZoomToQuickSelection changes
 * only the view's zoom and scroll and the clipboard.
 */
#include "ui/document/edit_commands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "annotations/marks.h"
#include "formats/picture_open.h"
#include "image/dib_graphic.h"
#include "image/format_registry.h"
#include "image/geometry.h"
#include "qimage/qimage_bridge.h"
#include "ui/dialogs/dialogs.h"
#include "ui/document/command_host.h"
#include "ui/document/picture_document.h"
#include "ui/view/image_scroll_box.h"

namespace tessarin {

// The marks are read on both sides of Edit so that the undo step can restore them along with the
// pixels, for edits such as burning or cropping that change them.
void RecordInPlaceEdit(ICommandHost& Host, const QString& Text, const std::function<void(TDibGraphic&)>& Edit) {
    TPictureDocument& document = Host.Document();
    TImageScrollBox& view = Host.Image();
    std::shared_ptr<TDibGraphic> page = document.CopyOfPage();
    const std::string before = view.Annotations();
    Edit(*page);
    const std::string after = view.Annotations();
    document.ApplyResult(Text, std::move(page), false, &after, &before);
}

void PasteCommand(ICommandHost& Host) {
    // The clipboard is read only when CheckDirty calls Next, which may come after a save job has
    // ended. Host is captured by reference, so it must still exist then.
    Host.CheckDirty([&Host] {
        if (!ClipboardHasBitmap()) return;
        auto pasted = std::make_shared<TDibGraphic>();
        if (!AssignFromClipboard(*pasted)) return;
        TPictureDocument& document = Host.Document();
        document.ApplyResult(QStringLiteral("Einfügen"), std::move(pasted), true);
        // A pasted picture has no file, so both names are cleared and the spinner shows a single
        // page.
        document.SetFileName(std::string());
        document.SetMultiPageFileName(std::string());
        Host.SetPageSpinner(1, 1, 1);
        Host.ShowSizeStatus();
        Host.ShowFileStatus();
        Host.ShowState(QStringLiteral("eingefügt"));
        Host.UpdateMenuState();
    });
}

void PasteIntoSelectionCommand(ICommandHost& Host) {
    TDibGraphic pasted;
    // If the clipboard gives no picture, no undo step is recorded.
    if (!AssignFromClipboard(pasted)) return;
    RecordInPlaceEdit(Host, QStringLiteral("In Auswahl einfügen"),
                      [&](TDibGraphic& Page) { Host.Image().CopyGraphicIntoSelection(pasted, Page); });
    Host.UpdateMenuState();
}

void CropToSelectionCommand(ICommandHost& Host) {
    RecordInPlaceEdit(Host, QStringLiteral("Auswahl als neues Bild"),
                      [&Host](TDibGraphic& Page) { Host.Image().CropToSelection(Page); });
    Host.UpdateMenuState();
}

void BurnAnnotationsCommand(ICommandHost& Host) {
    TImageScrollBox& view = Host.Image();
    // Nothing happens outside annotate mode or when no picture is shown.
    if (!view.AnnotateHandler() || view.Graphic().IsEmpty()) return;
    RecordInPlaceEdit(Host, QStringLiteral("Anmerkungen einbrennen"),
                      [&view](TDibGraphic& Page) { view.BurnAnnotations(Page); });
    Host.UpdateMenuState();
}

void AddStampCommand(ICommandHost& Host) {
    TImageScrollBox& view = Host.Image();
    if (!view.AnnotateHandler() || view.Graphic().IsEmpty()) return;
    TFileDialogOptions options;
    options.Owner = &Host.Window();
    options.MustExist = true;
    options.Filter =
        QtFilterFromVcl(QString::fromStdString(BuildDialogFilter(RegisteredFormats(), GraphicClassOf<TDibGraphic>())));
    const QString name = Host.Dialogs().OpenFileName(options);
    if (name.isEmpty()) return;
    std::unique_ptr<TDibGraphic> stamp = OpenPicture(name.toStdString(), 1);
    TImageMark* mark = view.AddImage();
    if (!mark) return;
    // The stamp comes at its own size, made smaller (keeping its proportions) where the
    // picture has no room for it.
    const TRect at = mark->MarkRect();
    const TRect& area = mark->DisplayRect();
    // The scale is the smallest of 1 and the free room to the right and below. For example, 200
    // pixels free for a 400 by 300 stamp gives 0.5, so the stamp becomes 200 by 150. The max(1,
    // ...) guards against a zero size.
    const double room = std::min({1.0, double(area.Right - at.Left) / std::max(1, stamp->Width()),
                                  double(area.Bottom - at.Top) / std::max(1, stamp->Height())});
    const int w = std::max(1, int(std::lround(stamp->Width() * room)));
    const int h = std::max(1, int(std::lround(stamp->Height() * room)));
    mark->SetMarkRect(TRect{at.Left, at.Top, at.Left + w, at.Top + h});
    mark->SetImage(stamp.get());
}

void ZoomToQuickSelection(ICommandHost& Host, const TDibGraphic& Graphic, const TRect& Rect) {
    TImageScrollBox& view = Host.Image();
    // Zoom so that the framed part fills the view, then scroll to its corner.
    const float z = view.ZoomPercent();
    // Rect is in displayed pixels, so multiplying by z gives a zoom in picture terms. For example,
    // an 800-pixel-wide view and a 200-pixel-wide rectangle at 100 give 400; only the width term
    // is capped at 1000, and the smaller of the two terms wins.
    const float a = std::min(float(view.width()) / float(Rect.Right - Rect.Left + 1) * z, 1000.0f);
    const float b = float(view.height()) / float(Rect.Bottom - Rect.Top + 1) * z;
    view.SetZoomPercent(std::min(a, b));
    const double zoom = view.ZoomPercent();
    // The scroll positions scale Rect's corner by the ratio of the zoom read back from the view to
    // the old zoom. For example, Left 50 at 100 to 400 gives 200.
    view.SetHorzScrollPosition(int(std::trunc(double(Rect.Left) * zoom / double(z))));
    view.SetVertScrollPosition(int(std::trunc(double(Rect.Top) * zoom / double(z))));
    CopyToClipboard(Graphic);
    Host.UpdateMenuState();
}

}  // namespace tessarin
