/*
 * Default handler behaviour: press and release only track the button state in FMouseIsDown, while
 * move and paint do nothing.
 */
#include "ui/mouse/mouse_handler.h"

namespace tessarin {

void TMouseHandler::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) { FMouseIsDown = true; }

void TMouseHandler::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) { FMouseIsDown = false; }

void TMouseHandler::MouseMove(Qt::MouseButtons, Qt::KeyboardModifiers, int, int) {}

void TMouseHandler::Paint(QPainter&) {}

}  // namespace tessarin
