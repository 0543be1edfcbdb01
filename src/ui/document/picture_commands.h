// The picture-editing commands of the main window's "Bil&d" menu, one road for every entry of the
// table of picture operations: the command's values come from the table, its prompt or its
// dialog; its operation runs on a worker thread through the window's command runner (which the
// user can stop), and the result becomes the picture as one undo step of the document. A
// cancelled dialog or prompt ends the command silently (EAbort) before anything changes.
#pragma once

#include "transforms/operations.h"

namespace tessarin {

class ICommandHost;

// Returns once the operation has started; when it fails or is stopped, the picture and the
// document stay as they were and the error is shown. An empty picture is left alone.
void RunPictureCommand(ICommandHost& Host, const TPictureCommand& Command);

}  // namespace tessarin
