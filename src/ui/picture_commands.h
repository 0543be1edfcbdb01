// The picture-editing commands of the main window's "Bil&d" menu. Each runs one transform of the
// picture on a worker thread through the window's command runner (which the user can stop), and
// the result becomes the picture as one undo step of the document. A cancelled dialog or prompt
// ends the command silently (EAbort) before anything changes.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace tessarin {

class TImageTransform;
class TMain;

// The common sequence; Text names the undo step. When the transform fails or is stopped, the
// picture and the document stay as they were and the error passes on. An empty picture is
// left alone.
void ApplyPictureTransform(TMain& Main, TImageTransform& Transform, const QString& Text);
// The same for a transform that undoes itself (flips, negative): no copy is kept, undo and redo
// run a new transform from Make.
void InvolutionCommand(TMain& Main, const QString& Text, const std::function<std::unique_ptr<TImageTransform>()>& Make);

// Quarter turn by 90, 180 or 270 degrees; black-and-white pictures take the fast 1-bit path.
// Undone by the opposite turn, without a copy.
void QuarterTurnCommand(TMain& Main, int Degrees);

// The commands that gather parameters from a prompt or dialog first.
void RotateArbitraryCommand(TMain& Main);
void CropCommand(TMain& Main);
void GammaCommand(TMain& Main);
void FormatConversionCommand(TMain& Main);
void ResizeCommand(TMain& Main);

}  // namespace tessarin
