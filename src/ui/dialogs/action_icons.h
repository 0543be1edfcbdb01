// Glyphs of menu items and tool buttons: one table from an action's object name to its
// freedesktop icon name and the SVG drawn for it in data/icons, used where the desktop's icon
// theme has no such icon (or there is no theme at all).
#pragma once

#include <QIcon>
#include <QString>

class QMainWindow;
class QObject;

namespace tessarin {

struct TActionIcon {
    const char* Action;     // the action's object name
    const char* ThemeName;  // freedesktop icon name; null for glyphs of our own
    const char* Fallback;   // data/icons/<Fallback>.svg
    bool Caption = false;   // its tool button shows the caption beside the glyph
};

// The row for an action name; null when the action has no glyph.
const TActionIcon* FindActionIcon(const QString& Action);

// The theme's icon, else the bundled SVG.
QIcon LoadIcon(const char* ThemeName, const char* Fallback);

// Gives every action below Window that has a row its icon.
void AttachActionIcons(QObject& Window);

// Icons on the window's tool bars: buttons show the glyph with the caption as tooltip, except
// those whose row asks for the caption as well.
void StyleToolBars(QMainWindow& Window);

// The program's own icon (window icon, desktop entry).
QIcon ApplicationIcon();

}  // namespace tessarin
