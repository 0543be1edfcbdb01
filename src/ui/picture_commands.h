// The picture-editing commands of the main window's "Bil&d" menu. Each takes an undo copy, runs
// one transform from the undo copy into the view's picture with the window's progress display,
// marks the document as changed and redraws the view. A cancelled dialog or prompt ends the
// command silently (EAbort) before anything changes.
#pragma once

namespace tessarin {

class TImageTransform;
class TMain;

// The common sequence. When the transform fails, the view's picture is put back as it was and
// the error passes on with the document unmarked; the undo copy keeps the picture before the
// command. An empty picture is left alone.
void ApplyPictureTransform(TMain& Main, TImageTransform& Transform);

// Quarter turn by 90, 180 or 270 degrees through a temporary copy, leaving the undo copy alone;
// black-and-white pictures take the fast 1-bit path.
void QuarterTurnCommand(TMain& Main, int Degrees);

// The commands that gather parameters from a prompt or dialog first.
void RotateArbitraryCommand(TMain& Main);
void CropCommand(TMain& Main);
void GammaCommand(TMain& Main);
void FormatConversionCommand(TMain& Main);
void ResizeCommand(TMain& Main);

}  // namespace tessarin
