// The window's editing commands on the picture shown: the clipboard's picture, the selection and
// the marks. Each change becomes one undo step of the host's document.
#pragma once

#include <QString>

#include <functional>

namespace tessarin {

class ICommandHost;
class TDibGraphic;
struct TRect;

// "Einfügen": the clipboard's picture becomes the picture, without a file, once the changes of
// the one shown were asked about.
void PasteCommand(ICommandHost& Host);
// "In Auswahl einfügen": the clipboard's picture stretched into the selection.
void PasteIntoSelectionCommand(ICommandHost& Host);
// "Auswahl als neues Bild": the selection becomes the picture.
void CropToSelectionCommand(ICommandHost& Host);
// "Anmerkungen einbrennen": the marks drawn into the picture (annotate mode only).
void BurnAnnotationsCommand(ICommandHost& Host);
// "Stempel": a picture file chosen by the user as a new mark (annotate mode only).
void AddStampCommand(ICommandHost& Host);
// A part framed by the quick selection (Rect in displayed-picture pixels, Graphic its pixels):
// the view zooms it to fill itself and scrolls to it, and the part goes to the clipboard.
void ZoomToQuickSelection(ICommandHost& Host, const TDibGraphic& Graphic, const TRect& Rect);

// An edit Edit of a copy of the page, with the marks as they were before and after it, which
// becomes the picture as one undo step named Text.
void RecordInPlaceEdit(ICommandHost& Host, const QString& Text, const std::function<void(TDibGraphic&)>& Edit);

}  // namespace tessarin
