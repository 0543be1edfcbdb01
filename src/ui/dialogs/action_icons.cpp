/*
 * Maps actions to icons by object name through one fixed table. AttachActionIcons walks a window's
 * actions and gives each one found in the table an icon from LoadIcon, which prefers the desktop
 * theme's icon and falls back to an SVG compiled into the icons resource. StyleToolBars then makes
 * every tool bar button glyph-only, except those whose row sets Caption. The resource is
 * registered inside LoadIcon on every call, so no separate start-up step is needed.
 */
#include "ui/dialogs/action_icons.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>

#include <iterator>

// Outside any namespace: the resource's init function is global.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace tessarin {

namespace {

// New actions join here by object name. Names without a theme icon get a glyph of our own.
const TActionIcon kActionIcons[] = {
    {"OpenMenu", "document-open", "document-open"},
    {"SaveMenu", "document-save", "document-save"},
    {"SaveAsMenu", "document-save-as", "document-save-as"},
    {"PrintMenu", "document-print", "document-print"},
    {"PrintSetupMenu", "document-page-setup", "document-page-setup"},
    {"ScanMenu", "scanner", "scanner"},
    {"ExitMenu", "application-exit", "application-exit"},
    {"UndoMenu", "edit-undo", "edit-undo"},
    {"CopyMenu", "edit-copy", "edit-copy"},
    {"PasteMenu", "edit-paste", "edit-paste"},
    {"CopySelection", "edit-copy", "edit-copy"},
    {"PasteSelection", "edit-paste", "edit-paste"},
    {"CropButton", nullptr, "crop"},
    {"DragMenu", nullptr, "drag"},
    {"QickSelectMenu", nullptr, "quick-select"},
    {"SelectMenu", nullptr, "select"},
    {"ActualSizeMenu", "zoom-original", "zoom-original"},
    {"FullPageMenu", "zoom-fit-best", "zoom-fit-best"},
    {"FitWidthMenu", nullptr, "fit-width"},
    {"FitHeightMenu", nullptr, "fit-height"},
    {"dxBarZoomIn", "zoom-in", "zoom-in"},
    {"dxBarZoomOut", "zoom-out", "zoom-out"},
    {"Rotate90Menu", "object-rotate-right", "object-rotate-right"},
    {"Rotate270Menu", "object-rotate-left", "object-rotate-left"},
    {"FlipHorizontalMenu", "object-flip-horizontal", "object-flip-horizontal"},
    {"FlipVerticalMenu", "object-flip-vertical", "object-flip-vertical"},
    {"IncreassBrightnessMenu", nullptr, "brightness-up"},
    {"DecreaseBrightnessMenu", nullptr, "brightness-down"},
    {"CreateHoles", nullptr, "create-holes", true},
    {"ShowPatternMenu", nullptr, "show-pattern"},
    {"AboutMenu", "help-about", "help-about"},
    // The simulation window.
    {"dxBarPrinterSetup", "document-page-setup", "document-page-setup"},
    {"dxBaPrint", "document-print", "document-print"},
    {"dxBarInvert", nullptr, "invert"},
};

}  // namespace

const TActionIcon* FindActionIcon(const QString& Action) {
    // Linear scan in table order; any name not listed, including an empty object name, gives null.
    for (const TActionIcon& row : kActionIcons)
        if (Action == QLatin1String(row.Action)) return &row;
    return nullptr;
}

QIcon LoadIcon(const char* ThemeName, const char* Fallback) {
    // Registers the icons resource before the path below is used, so the fallback resolves even on
    // the first call.
    InitIconResources();
    // For Fallback "crop" this gives the resource path :/icons/crop.svg.
    const QIcon own(QStringLiteral(":/icons/") + QLatin1String(Fallback) + QStringLiteral(".svg"));
    if (!ThemeName) return own;
    // QIcon::fromTheme returns the bundled icon when the current theme has no icon of that name.
    return QIcon::fromTheme(QLatin1String(ThemeName), own);
}

void AttachActionIcons(QObject& Window) {
    // findChildren searches recursively, so actions owned by menus and tool bars below the window
    // are reached too; actions without a row keep whatever icon they had.
    for (QAction* action : Window.findChildren<QAction*>()) {
        if (const TActionIcon* row = FindActionIcon(action->objectName()))
            action->setIcon(LoadIcon(row->ThemeName, row->Fallback));
    }
}

void StyleToolBars(QMainWindow& Window) {
    for (QToolBar* bar : Window.findChildren<QToolBar*>()) {
        // Set on the whole bar first, so every button is glyph-only; single buttons are switched
        // back below.
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        for (QAction* action : bar->actions()) {
            const TActionIcon* row = FindActionIcon(action->objectName());
            if (!row || !row->Caption) continue;
            // qobject_cast yields null when the action has no widget or its widget is not a
            // QToolButton; such actions are left alone.
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
    }
}

// The program's icon takes the same path: the theme icon named tessarin, else the bundled
// tessarin.svg.
QIcon ApplicationIcon() { return LoadIcon("tessarin", "tessarin"); }

}  // namespace tessarin
