/*
 * Builds the main window and sends its commands to the picture document, the file commands, the
 * scanner and the live punch pattern. The constructor must keep this order: view, actions, menus
 * and bars, then the command runner (it needs the progress bar), the document (it needs the view
 * and the runner), the file commands, and finally FormCreate, which uses all of them. Every action
 * goes through RunCommand, which refuses to start while a job or scan runs and names any error
 * after the command's caption. Then builds the completion callbacks for jobs the runner finishes
 * later. UpdateMenuState recomputes the enabled actions from the mouse mode, the picture and
 * DiaExt.
 */
#include "ui/window/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QDockWidget>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "formats/picture_open.h"
#include "formats/register_formats.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/format_registry.h"
#include "image/host_hooks.h"
#include "image/string_format.h"
#include "qimage/qimage_bridge.h"
#include "scan/scanner.h"
#include "transforms/operations.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/action_icons.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/options_dialog.h"
#include "ui/document/command_runner.h"
#include "ui/document/edit_commands.h"
#include "ui/document/file_commands.h"
#include "ui/document/picture_commands.h"
#include "ui/document/picture_document.h"
#include "ui/mouse/rubberband_mouse_handler.h"
#include "ui/pattern/generate_command.h"
#include "ui/pattern/pattern_live.h"
#include "ui/pattern/pattern_panel.h"
#include "ui/pattern/punch_dialog.h"
#include "ui/pattern/punch_settings_model.h"
#include "ui/pattern/simulation_window.h"
#include "ui/print/graphic_printer.h"
#include "ui/scan/scan_command.h"
#include "ui/scan/scan_dialogs.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/application.h"

namespace tessarin {

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// A plain glyph for the zoom buttons when the icon theme has none.
QIcon ZoomIcon(const char* ThemeName, bool Plus) {
    // The theme's icon is used when there is one. Otherwise a 16-pixel magnifier is drawn: the
    // horizontal bar makes it a minus, and a vertical bar is added for plus.
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(ThemeName));
    if (!icon.isNull()) return icon;
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
    p.drawLine(QPointF(4, 6), QPointF(8, 6));
    if (Plus) p.drawLine(QPointF(6, 4), QPointF(6, 8));
    return QIcon(pm);
}

}  // namespace

TMain::TMain(const QStringList& Args, QWidget* Parent)
    : QMainWindow(Parent), FDialogs(std::make_unique<TQtDialogs>(this)), FArgs(Args) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Ormanix Tessarin"));
    resize(1080, 727);
    InstallCoreHooks();

    Image1 = new TImageScrollBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The mode is also kept in FOpenZoomMode, which the zoom menu items set and SaveSettings
    // writes.
    FOpenZoomMode = zmFullPage;
    Image1->SetZoomMode(FOpenZoomMode);
    Image1->SetCentered(true);
    Image1->SetMouseHandlerOwnership(true);
    // A file whose marks cannot be read still opens; the user only sees this message.
    Image1->OnAnnotationsError = [this](const std::string& Message) {
        FDialogs->Error(QStringLiteral("Die Anmerkungen der Datei können nicht gelesen werden: ") + Q(Message));
    };
    {
        QPalette pal = Image1->viewport()->palette();
        pal.setColor(QPalette::Window, Qt::white);
        Image1->viewport()->setPalette(pal);
    }
    setCentralWidget(Image1);
    // A mark added, changed or deleted changes the picture: the caption's "*" follows at once.
    Image1->OnAnnotationsEdited = [this] { ShowCaption(); };
    // Zoom changes made by the view itself, for example by fitting, reach the zoom spinner through
    // this handler.
    Image1->OnZoomChange = [this](TImageScrollBox&, float Zoom) { Image1ZoomChange(Zoom); };
    Image1->OnRedraw = [this](const TDibGraphic& Graphic) { Image1Redraw(Graphic); };
    // Double click and quick select go through RunCommand too, so they are refused while a job
    // runs and their errors are shown.
    Image1->OnImageDblClick = [this](TImageScrollBox&) { RunCommand([this] { Image1ImageDblClick(); }); };
    Image1->OnRubberbandChange = [this](const TRect& r) { Image1RubberbandChange(r.Left, r.Top, r.Right, r.Bottom); };
    Image1->OnQuickSelect = [this](TImageScrollBox&, const TDibGraphic& Graphic, const TRect& Rect) {
        // Capturing by reference is enough here: RunCommand calls the lambda before it returns,
        // while Graphic and Rect still exist.
        RunCommand([&] { Image1QuickSelect(Graphic, Rect); });
    };

    CreateActions();
    CreateMenus();
    CreateBars();
    // dxBarProgress exists only after CreateBars, and the document below needs this runner, so
    // these lines cannot move up.
    FRunner = new TCommandRunner(this, dxBarProgress);
    FDocument = new TPictureDocument(*Image1, *FRunner, this);
    FFiles = std::make_unique<TFileCommands>(*this);
    // Called when a file can only be read in part; true means open the damaged picture anyway. The
    // page is named only past page 1: 300 of 1200 rows on page 3 gives "nur 300 von 1200 Zeilen
    // von Seite 3 lesbar".
    FDocument->OnDamagedFile = [this](const TReadDamage& Damage) {
        const QString page = Damage.Page > 1 ? QStringLiteral(" von Seite ") + QString::number(Damage.Page) : QString();
        return FDialogs->Ask(QStringLiteral("Die Datei ist beschädigt: nur ") + QString::number(Damage.RowsRead) +
                                 QStringLiteral(" von ") + QString::number(Damage.Rows) + QStringLiteral(" Zeilen") +
                                 page + QStringLiteral(" lesbar. Trotzdem öffnen?"),
                             TDialogButton::Yes | TDialogButton::No) == TDialogButton::Yes;
    };
    // After each document change, the undo and redo captions and the "*" in the window title are
    // updated.
    connect(FDocument, &TPictureDocument::Changed, this, [this] {
        UpdateUndoActions();
        ShowCaption();
    });
    // "Einfügen" follows what other programs put on the clipboard.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, [this] { PasteMenu->setEnabled(ClipboardHasBitmap()); });
    // The undo and redo captions also follow every move of the stack's index, whichever code makes
    // it.
    connect(&FDocument->UndoStack(), &QUndoStack::indexChanged, this, [this] { UpdateUndoActions(); });
    // Icons go onto the actions made so far; FormCreate calls this again for the pattern's actions
    // it adds.
    AttachActionIcons(*this);
    StyleToolBars(*this);
    // Runs last, because it uses the document, the view menu and the zoom bar made above.
    FormCreate();
}

TMain::~TMain() {
    // The document's history goes while the view it shows into still exists.
    delete FDocument;
    // Cleared so that UpdateUndoActions, if reached while the remaining members are destroyed,
    // finds no document and returns.
    FDocument = nullptr;
    // A scan still running ends before the scanner goes.
    FScanPlatform->Stop();
    // The scanner is released only after the platform has stopped.
    FScanner.reset();
    // The global scan platform is cleared only if it is still this window's, so one set elsewhere
    // is left alone.
    if (&tessarin::ScanPlatform() == static_cast<TScanPlatform*>(FScanPlatform.get())) SetScanPlatform(nullptr);
}

void TMain::SetDialogs(std::unique_ptr<IDialogs> Dialogs) { FDialogs = std::move(Dialogs); }

void TMain::ShowException(std::exception_ptr Error, const QString& Action) {
    // Empty for the silent abort, so nothing is shown in that case.
    QString text = ActionErrorMessage(Action, Error);
    if (!text.isEmpty()) FDialogs->Error(text);
}

TCommandRunner::TDone TMain::Then(std::function<void()> Next, const QString& Action) {
    // Made while a command runs: its errors are named after that command.
    return [this, Next = std::move(Next), Action = Action.isEmpty() ? FAction : Action](std::exception_ptr Error) {
        const QString outer = std::exchange(FAction, Action);
        try {
            // An error from the job and one thrown by Next are reported the same way; neither
            // leaves the callback.
            if (Error) std::rethrow_exception(Error);
            if (Next) Next();
        } catch (...) {
            ShowException(std::current_exception(), Action);
        }
        // Restored after an error as well, since the catch block ends without rethrowing.
        FAction = outer;
    };
}

void TMain::RunCommand(const std::function<void()>& Command, const QString& Action) {
    // While a job or a scan runs nothing else starts: a command would find the picture half-made.
    // (The scanner's message loop passes events on, and queued triggers reach the actions.)
    if ((FRunner && FRunner->Running()) || ScanRunning()) return;
    // FAction names the errors of everything called below. Exchanging and restoring it means a
    // command started inside another one leaves the outer name in place when it returns.
    const QString outer = std::exchange(FAction, Action);
    try {
        // Exceptions stop at this boundary; the caller of RunCommand never sees them.
        Command();
    } catch (...) {
        ShowException(std::current_exception(), Action);
    }
    FAction = outer;
}

namespace {

// A menu caption as the name of its command in a sentence: no access key, no trailing dots.
QString CommandName(const QString& Caption) {
    QString name = Caption;
    // Each "&" not followed by another "&" is removed. So "Speichern &als..." becomes "Speichern
    // als...", and the loop then cuts it to "Speichern als". "An Datei anhängen …" loses its
    // ellipsis, and trimmed() removes the space before it.
    name.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    name.replace(QStringLiteral("&&"), QStringLiteral("&"));
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QChar(0x2026))) name.chop(1);
    return name.trimmed();
}

}  // namespace

QAction* TMain::NewAction(const QString& Name, const QString& Caption, void (TMain::*Handler)()) {
    // A null member pointer gives a null function, so the action gets no handler. AppendtoDCXMenu
    // and SimulationButton are made this way.
    return NewAction(Name, Caption, Handler ? std::function<void()>([this, Handler] { (this->*Handler)(); }) : nullptr);
}

QAction* TMain::NewAction(const QString& Name, const QString& Caption, std::function<void()> Handler) {
    auto* action = new QAction(Caption, this);
    action->setObjectName(Name);
    if (Handler)
        connect(action, &QAction::triggered, this, [this, Handler = std::move(Handler), action] {
            RunCommand(Handler, CommandName(action->text()));
        });
    return action;
}

QAction* TMain::ActionByName(const QString& Name) const {
    // Actions are searched before menus, and among equal names the first child found wins. Returns
    // nullptr when no child has that name.
    for (QAction* a : findChildren<QAction*>())
        if (a->objectName() == Name) return a;
    for (QMenu* m : findChildren<QMenu*>())
        if (m->objectName() == Name) return m->menuAction();
    return nullptr;
}

// These calls must all come before CreateMenus and CreateBars, which place the actions they make.
void TMain::CreateActions() {
    CreateFileActions();
    CreateEditActions();
    CreateViewActions();
    CreatePictureActions();
    CreatePunchActions();
    CreateZoomActions();
    CreateAnnotationActions();
}

void TMain::CreateFileActions() {
    OpenMenu = NewAction("OpenMenu", "Ö&ffnen", &TMain::OpenMenuClick);
    OpenMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveMenu = NewAction("SaveMenu", "&Speichern", &TMain::SaveMenuClick);
    SaveMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // Save, print, append and the picture commands start disabled; UpdateMenuState enables them
    // once FormShow has run.
    SaveMenu->setEnabled(false);
    SaveAsMenu = NewAction("SaveAsMenu", "Speichern &als...", &TMain::SaveAsMenuClick);
    SaveAsMenu->setEnabled(false);
    AppendtoTIFFMenu = NewAction("AppendtoTIFFMenu", "An TIFF Datei anhängen", &TMain::AppendtoTIFFMenuClick);
    AppendtoTIFFMenu->setEnabled(false);
    AppendtoTIFFMenu->setVisible(false);
    // No handler and hidden: appending to DCX is reached through AppendMenu, which offers DCX
    // among its file types.
    AppendtoDCXMenu = NewAction("AppendtoDCXMenu", "An DCX Datei anhängen", nullptr);
    AppendtoDCXMenu->setEnabled(false);
    AppendtoDCXMenu->setVisible(false);
    AppendMenu = NewAction("AppendMenu", "An Datei anhängen …", &TMain::AppendMenuClick);
    AppendMenu->setEnabled(false);
    OptionsMenu = NewAction("OptionsMenu", "&Optionen …", &TMain::OptionsMenuClick);
    PrintMenu = NewAction("PrintMenu", "&Drucken", &TMain::PrintMenuClick);
    PrintMenu->setEnabled(false);
    PrintSetupMenu = NewAction("PrintSetupMenu", "D&rucker Setup", &TMain::PrintSetupMenuClick);
    ScanMenu = NewAction("ScanMenu", "S&cannen ...", &TMain::ScanMenuClick);
    SelectScannerMenu = NewAction("SelectScannerMenu", "Scanner auswählen", &TMain::SelectScannerMenuClick);
    ExitMenu = NewAction("ExitMenu", "B&eenden", &TMain::ExitMenuClick);
}

void TMain::CreateEditActions() {
    UndoMenu = NewAction("UndoMenu", "&Zurück", &TMain::UndoMenuClick);
    UndoMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    UndoMenu->setEnabled(false);
    RedoMenu = NewAction("RedoMenu", "&Wiederholen", &TMain::RedoMenuClick);
    RedoMenu->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    RedoMenu->setEnabled(false);
    CopyMenu = NewAction("CopyMenu", "&Kopieren", &TMain::CopyMenuClick);
    CopyMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    PasteMenu = NewAction("PasteMenu", "&Einfügen", &TMain::PasteMenuClick);
    PasteMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    PasteMenu->setEnabled(false);
    CopySelection = NewAction("CopySelection", "Auswahl kopieren", &TMain::CopySelectionClick);
    CopySelection->setEnabled(false);
    PasteSelection = NewAction("PasteSelection", "In Auswahl einfügen", &TMain::PasteSelectionClick);
    PasteSelection->setEnabled(false);
    CropButton = NewAction("CropButton", "Auswahl als neues Bild", &TMain::CropButtonClick);
    CropButton->setEnabled(false);
}

void TMain::CreateViewActions() {
    AntiAliasedMenu = NewAction("AntiAliasedMenu", "Kan&tenglättung", &TMain::AntiAliasedMenuClick);
    AntiAliasedMenu->setCheckable(true);
    AntiAliasedMenu->setChecked(true);
    // The group is exclusive, so checking one mouse mode unchecks the others. QickSelect is
    // checked at start, and FormShow then switches to Select.
    FMouseModeGroup = new QActionGroup(this);
    FMouseModeGroup->setExclusive(true);
    DragMenu = NewAction("DragMenu", "&Ziehen", &TMain::DragMenuClick);
    QickSelectMenu = NewAction("QickSelectMenu", "&Schnellauswahl", &TMain::QickSelectMenuClick);
    SelectMenu = NewAction("SelectMenu", "&Auswahl", &TMain::SelectMenuClick);
    AnnotateModeMenu = NewAction("AnnotateModeMenu", "Anmer&kungen", &TMain::AnnotateModeMenuClick);
    for (QAction* a : {DragMenu, QickSelectMenu, SelectMenu, AnnotateModeMenu}) {
        a->setCheckable(true);
        FMouseModeGroup->addAction(a);
    }
    QickSelectMenu->setChecked(true);
    ActualSizeMenu = NewAction("ActualSizeMenu", "&Aktuelle Größe", &TMain::ActualSizeMenuClick);
    FullPageMenu = NewAction("FullPageMenu", "&Ganze Seite", &TMain::FullPageMenuClick);
    FitWidthMenu = NewAction("FitWidthMenu", "In Breite einpassen", &TMain::FitWidthMenuClick);
    FitHeightMenu = NewAction("FitHeightMenu", "In Höhe einpassen", &TMain::FitHeightMenuClick);
    AnimatedMenu = NewAction("AnimatedMenu", "A&nimiert", &TMain::AnimatedMenuClick);
    AnimatedMenu->setCheckable(true);
    CenteredMenu = NewAction("CenteredMenu", "&Zentriert", &TMain::CenteredMenuClick);
    CenteredMenu->setCheckable(true);
    CenteredMenu->setChecked(true);
}

void TMain::CreatePictureActions() {
    // FPictureActions gets one action per table entry, in table order. CreateMenus and
    // CreateToolBars index it with the table's own index.
    for (const TPictureCommand& command : PictureCommands()) {
        QAction* action = NewAction(Q(command.Name), Q(command.Caption),
                                    [this, &command] { RunPictureCommand(*this, command); });
        action->setEnabled(false);
        FPictureActions.push_back(action);
    }
}

void TMain::CreatePunchActions() {
    PunchConfig = NewAction("PunchConfig", "Einstellung", &TMain::PunchConfigClick);
    PunchConfig->setEnabled(false);
    // SimulationButton runs nothing itself; only its checked state is read, through
    // SimulationWanted.
    SimulationButton = NewAction("SimulationButton", "Simulation", nullptr);
    SimulationButton->setCheckable(true);
    SimulationButton->setChecked(true);
    CreateHoles = NewAction("CreateHoles", "Generiere Lochbild", &TMain::CreateHolesClick);
    CreateHoles->setEnabled(false);
    AboutMenu = NewAction("AboutMenu", "&Info", &TMain::AboutMenuClick);
    // Both about entries open the same box.
    HelpAboutMenu = NewAction("HelpAboutMenu", "Ü&ber Tessarin", &TMain::AboutMenuClick);
}

void TMain::CreateZoomActions() {
    dxBarZoomIn = NewAction("dxBarZoomIn", "Vergrößern", &TMain::dxBarZoomInClick);
    dxBarZoomIn->setToolTip(QStringLiteral("Vergrößern"));
    dxBarZoomIn->setIcon(ZoomIcon("zoom-in", true));
    dxBarZoomOut = NewAction("dxBarZoomOut", "Verkleinern", &TMain::dxBarZoomOutClick);
    dxBarZoomOut->setToolTip(QStringLiteral("Verkleinern"));
    dxBarZoomOut->setIcon(ZoomIcon("zoom-out", false));
}

void TMain::CreateAnnotationActions() {
    AnnoteNote = NewAction("AnnoteNote", "Hinweistext", &TMain::AnnoteNoteClick);
    AnnoteRect = NewAction("AnnoteRect", "Rechteck", &TMain::AnnoteRectClick);
    AnnoteLine = NewAction("AnnoteLine", "Linie", &TMain::AnnoteLineClick);
    AnnoteText = NewAction("AnnoteText", "Text", &TMain::AnnoteTextClick);
    AnnoteStamp = NewAction("AnnoteStamp", "Stempel", &TMain::AnnoteStampClick);
    BurnAnnotationsMenu =
        NewAction("BurnAnnotationsMenu", "Anmerkungen einbrennen", &TMain::BurnAnnotationsMenuClick);
    // Marks are added and burnt in only in the annotate mode.
    for (QAction* a : {AnnoteNote, AnnoteRect, AnnoteLine, AnnoteText, AnnoteStamp, BurnAnnotationsMenu})
        a->setEnabled(false);
}

void TMain::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("Main Menu"));
    // Each menu gets an object name, so ActionByName can find it and return its menuAction.
    auto menu = [this](QMenu* Parent, const char* Name, const QString& Caption) {
        QMenu* m = Parent ? Parent->addMenu(Caption) : menuBar()->addMenu(Caption);
        m->setObjectName(QString::fromLatin1(Name));
        return m;
    };

    FileMenu = menu(nullptr, "FileMenu", "&Datei");
    FileMenu->addActions({OpenMenu, SaveMenu, SaveAsMenu});
    FileMenu->addSeparator();
    FileMenu->addActions({AppendtoTIFFMenu, AppendtoDCXMenu, AppendMenu});
    FileMenu->addSeparator();
    FileMenu->addActions({PrintMenu, PrintSetupMenu, OptionsMenu});
    FileMenu->addSeparator();
    FileMenu->addActions({ScanMenu, SelectScannerMenu});
    FileMenu->addSeparator();
    FileMenu->addAction(ExitMenu);

    EditMenu = menu(nullptr, "EditMenu", "&Bearbeiten");
    EditMenu->addActions({UndoMenu, RedoMenu});
    EditMenu->addSeparator();
    EditMenu->addActions({CopyMenu, PasteMenu});
    EditMenu->addSeparator();
    EditMenu->addActions({CopySelection, PasteSelection, CropButton});

    ViewMenu = menu(nullptr, "ViewMenu", "&Ansicht");
    ViewMenu->addAction(AntiAliasedMenu);
    MouseModeMenu = menu(ViewMenu, "MouseModeMenu", "&Maus modus");
    MouseModeMenu->addActions({DragMenu, QickSelectMenu, SelectMenu, AnnotateModeMenu});
    ViewMenu->addSeparator();
    ViewMenu->addActions({ActualSizeMenu, FullPageMenu, FitWidthMenu, FitHeightMenu});
    ViewMenu->addSeparator();
    ViewMenu->addActions({CenteredMenu, AnimatedMenu});

    // "Bil&d" in the order of the table; a submenu where its first command comes.
    PictureMenu = menu(nullptr, "PictureMenu", "Bil&d");
    // Each command goes into the submenu whose Name equals its Menu field; otherwise it goes
    // straight into Bild. Submenus are made when first needed and start disabled until
    // UpdateMenuState. FPictureMenus is sized to the menu table so its index matches PictureMenus,
    // with null where no command used a menu.
    for (size_t i = 0; i < PictureCommands().size(); ++i) {
        const TPictureCommand& command = PictureCommands()[i];
        QMenu* target = PictureMenu;
        for (size_t m = 0; m < PictureMenus().size(); ++m) {
            const TPictureMenu& sub = PictureMenus()[m];
            if (sub.Name != command.Menu) continue;
            if (FPictureMenus.size() <= m) FPictureMenus.resize(PictureMenus().size());
            if (!FPictureMenus[m]) {
                FPictureMenus[m] = menu(PictureMenu, sub.Name.c_str(), Q(sub.Caption));
                FPictureMenus[m]->menuAction()->setEnabled(false);
            }
            target = FPictureMenus[m];
        }
        target->addAction(FPictureActions[i]);
    }

    HolesMenu = menu(nullptr, "HolesMenu", "&Lochbild");
    HolesMenu->addActions({PunchConfig, SimulationButton, CreateHoles});

    InfoMenu = menu(nullptr, "InfoMenu", "&Info");
    InfoMenu->addAction(AboutMenu);
    // The Info menu is built but hidden; the same about box is reached from Hilfe.
    InfoMenu->menuAction()->setVisible(false);
    HelpMenu = menu(nullptr, "HelpMenu", "&Hilfe");
    HelpMenu->addAction(HelpAboutMenu);

    // The marks' commands follow the selection commands; they work in the annotate mode.
    EditMenu->addSeparator();
    // Built after the picture menus, so the marks' submenu and the burn-in command come last in
    // Bearbeiten.
    AnnotateMenu = menu(EditMenu, "AnnotateMenu", "Anmer&kung");
    AnnotateMenu->addActions({AnnoteNote, AnnoteRect, AnnoteLine, AnnoteText, AnnoteStamp});
    EditMenu->addAction(BurnAnnotationsMenu);

    // The view's context menu.
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addActions({UndoMenu, RedoMenu});
    PopupMenu->addSeparator();
    PopupMenu->addActions({dxBarZoomIn, dxBarZoomOut});
    PopupMenu->addSeparator();
    // Only submenus that were made and are marked InContextMenu join the context menu, in the menu
    // table's order.
    for (size_t m = 0; m < FPictureMenus.size(); ++m)
        if (FPictureMenus[m] && PictureMenus()[m].InContextMenu) PopupMenu->addAction(FPictureMenus[m]->menuAction());
    Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu->popup(Image1->mapToGlobal(pos)); });
}

void TMain::CreateBars() {
    CreateToolBars();
    CreateStatusBar();
}

void TMain::CreateToolBars() {
    // The object names are the group keys under which FormCloseQuery writes each bar.
    FFileBar = addToolBar(QStringLiteral("File Menu"));
    FFileBar->setObjectName(QStringLiteral("File Menu"));
    FFileBar->addActions({OpenMenu, SaveMenu});
    FFileBar->addSeparator();
    FFileBar->addActions({PrintMenu, PrintSetupMenu});
    FFileBar->addSeparator();
    FFileBar->addWidget(new QLabel(QStringLiteral(" Bild: "), FFileBar));
    dxPageUpDown = new QSpinBox(FFileBar);
    dxPageUpDown->setObjectName(QStringLiteral("dxPageUpDown"));
    // One page until a multi-page file sets the range through SetPageSpinner.
    dxPageUpDown->setRange(1, 1);
    dxPageUpDown->setValue(1);
    dxPageUpDown->setMinimumWidth(48);
    // Without keyboard tracking, valueChanged fires once the entry is finished, not at each digit
    // typed. A page number such as 12 is then not loaded as page 1 first.
    dxPageUpDown->setKeyboardTracking(false);
    FFileBar->addWidget(dxPageUpDown);
    FPageCountLabel = new QLabel(QStringLiteral(" von 1 "), FFileBar);
    FPageCountLabel->setObjectName(QStringLiteral("PageCountLabel"));
    FFileBar->addWidget(FPageCountLabel);
    connect(dxPageUpDown, &QSpinBox::valueChanged, this, [this] { RunCommand([this] { dxPageUpDownChange(); }); });

    FMouseBar = addToolBar(QStringLiteral("MausMenu"));
    FMouseBar->setObjectName(QStringLiteral("MausMenu"));
    // The annotate mode is only in the menu; this bar offers the other three modes.
    FMouseBar->addActions({DragMenu, QickSelectMenu, SelectMenu});
    FMouseBar->addSeparator();
    FMouseBar->addAction(CopySelection);

    FZoomBar = addToolBar(QStringLiteral("Zoom Menu"));
    FZoomBar->setObjectName(QStringLiteral("Zoom Menu"));
    FZoomBar->addActions({dxBarZoomIn, dxBarZoomOut});
    FZoomBar->addWidget(new QLabel(QStringLiteral(" Zoom: "), FZoomBar));
    dxBarZoomFaktor = new QSpinBox(FZoomBar);
    dxBarZoomFaktor->setObjectName(QStringLiteral("dxBarZoomFaktor"));
    // As far as the view draws: a small picture fitted to the window is drawn beyond 1000 %.
    dxBarZoomFaktor->setRange(1, 10000);
    dxBarZoomFaktor->setSingleStep(10);
    dxBarZoomFaktor->setSuffix(QStringLiteral(" %"));
    dxBarZoomFaktor->setValue(100);
    dxBarZoomFaktor->setMinimumWidth(80);
    dxBarZoomFaktor->setKeyboardTracking(false);
    FZoomBar->addWidget(dxBarZoomFaktor);
    connect(dxBarZoomFaktor, &QSpinBox::valueChanged, this, [this] { RunCommand([this] { dxBarZoomFaktorChange(); }); });
    FZoomBar->addSeparator();
    FZoomBar->addAction(FitWidthMenu);
    FZoomBar->addSeparator();
    FZoomBar->addAction(FitHeightMenu);
    FZoomBar->addSeparator();
    // Picture commands marked OnToolBar join the zoom bar, found by the same index as in
    // FPictureActions.
    for (size_t i = 0; i < PictureCommands().size(); ++i)
        if (PictureCommands()[i].OnToolBar) FZoomBar->addAction(FPictureActions[i]);
    FZoomBar->addSeparator();
    FZoomBar->addAction(CreateHoles);
}

void TMain::CreateStatusBar() {
    QStatusBar* status = statusBar();
    status->setObjectName(QStringLiteral("Status Menu I"));
    FSizeField = new QToolButton(status);
    FSizeField->setObjectName(QStringLiteral("SizeField"));
    FSizeField->setAutoRaise(true);
    FSizeField->setText(QStringLiteral("Größe:"));
    connect(FSizeField, &QToolButton::clicked, this, [this] {
        // The size field acts as a button for the action named ResizeMenu; if no child has that
        // name, the click does nothing.
        if (QAction* resize = ActionByName(QStringLiteral("ResizeMenu"))) resize->trigger();
    });
    FFileField = new QLabel(QStringLiteral("Datei:"), status);
    FFileField->setObjectName(QStringLiteral("FileField"));
    FDateField = new QLabel(QStringLiteral("Erstellt:"), status);
    FDateField->setObjectName(QStringLiteral("DateField"));
    FPositionField = new QLabel(QStringLiteral("Position:"), status);
    FPositionField->setObjectName(QStringLiteral("PositionField"));
    status->addWidget(FSizeField);
    status->addWidget(FFileField);
    status->addWidget(FDateField);
    status->addWidget(FPositionField);
    FPositionField->setVisible(false);
    // Made here and handed to the command runner in the constructor. Its range of 0 to 100 matches
    // the percentages ShowProgress receives.
    dxBarProgress = new QProgressBar(status);
    dxBarProgress->setObjectName(QStringLiteral("dxBarProgress"));
    dxBarProgress->setRange(0, 100);
    dxBarProgress->setValue(0);
    dxBarProgress->setTextVisible(false);
    dxBarProgress->setFixedWidth(400);
    FStateField = new QLabel(QStringLiteral("Status: bereit"), status);
    FStateField->setObjectName(QStringLiteral("StateField"));
    // Permanent widgets sit at the right and are not covered by temporary status messages.
    status->addPermanentWidget(FStateField);
    status->addPermanentWidget(dxBarProgress);
}

// ---------------------------------------------------------------- life cycle

void TMain::FormCreate() {
    // The trailing slash lets MenuIniPath append the file name directly.
    Programmpfad = QCoreApplication::applicationDirPath();
    if (!Programmpfad.endsWith(QLatin1Char('/'))) Programmpfad += QLatin1Char('/');
    FScanner = std::make_unique<TScanner>();
    FScanPlatform = std::make_unique<TQtScanPlatform>(*this);
    // Registered for the core as the current platform; the destructor removes it only if it is
    // still the current one.
    SetScanPlatform(FScanPlatform.get());
    FLochDialog = std::make_unique<TLochDialog>(this);
    // A provider rather than a reference, so each use asks Dialogs() again and sees dialogs set
    // later by SetDialogs.
    FLochDialog->SetDialogsProvider([this]() -> IDialogs& { return Dialogs(); });
    // The live pattern: the panel beside the picture, the layer over it, the figures below.
    FPunchSettings = new TPunchSettingsModel(this);
    FLochDialog->SetModel(FPunchSettings);
    FPatternLive = new TPatternLive(*this, *Image1, *FDocument, *FLochDialog, *FPunchSettings);
    FPatternLive->Panel().SetDialogsProvider([this]() -> IDialogs& { return Dialogs(); });
    FPatternLive->Panel().SetInitialFolder([this] { return LastFolder(); });
    ViewMenu->addSeparator();
    ViewMenu->addActions({FPatternLive->ShowAction(), FPatternLive->Panel().toggleViewAction()});
    FZoomBar->addAction(FPatternLive->ShowAction());
    // Called again so the pattern's actions added just above get their icons.
    AttachActionIcons(*this);
    // The panel's state is saved whenever its visibility is toggled, as well as at close.
    connect(FPatternLive->Panel().toggleViewAction(), &QAction::triggered, FPatternLive,
            [this] { FPatternLive->SaveState(); });
    RegisterBitmapFormatIfMissing();
    // The view follows the checked state of "Kan&tenglättung".
    Image1->SetAntiAliased(AntiAliasedMenu->isChecked());
}

void TMain::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    // Only the first show loads the file from the command line; showing the window again does
    // nothing more.
    if (FShown) return;
    FShown = true;
    // FormShow runs as a command, so an error while loading the file from the command line is
    // shown like any other.
    RunCommand([this] { FormShow(); });
}

void TMain::FormShow() {
    if (!FArgs.isEmpty()) {
        const std::string name = S(FArgs.first());
        // The name is kept even when no such file exists, so it becomes the document's file name;
        // only an existing file is loaded.
        FDocument->SetFileName(name);
        // DiaExt is cut to 8 characters. UpdateMenuState and UpdateUndoActions treat ".WMF" as a
        // picture that may not be saved, printed or edited.
        DiaExt = Q(ExtractFileExt(name)).toUpper().left(8);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(name), ec)) LoadFile(name);
    }
    UpdateMenuState();
    SelectMenu->setChecked(true);
    // Select is the starting mouse mode, set after the menu state so the annotate items follow it.
    SelectMenuClick();
}

void TMain::closeEvent(QCloseEvent* Event) {
    // The scanner is in use until its acquisition ends.
    if (ScanRunning()) {
        // The close is refused outright; the user has to close again after the scan ends.
        Event->ignore();
        return;
    }
    // A running job is stopped where it can stop, else finished; the close follows it.
    if (FRunner->Running()) {
        Event->ignore();
        FRunner->RequestStop();
        // Only the first refused close connects to Finished. Further attempts during the job only
        // ask again for a stop, so close runs once.
        if (!FCloseAfterJob) {
            FCloseAfterJob = true;
            connect(FRunner, &TCommandRunner::Finished, this, [this] {
                if (!FCloseAfterJob) return;
                FCloseAfterJob = false;
                // Deferred, so the close happens after the Finished signal has been delivered, not
                // inside it.
                QTimer::singleShot(0, this, [this] { close(); });
            }, Qt::SingleShotConnection);
        }
        return;
    }
    // Unsaved changes are asked about first; the close follows their answer.
    if (!FClosed && !std::exchange(FCloseAnswered, false) && Dirty()) {
        Event->ignore();
        RunCommand([this] {
            CheckDirty([this] {
                FCloseAnswered = true;
                // Qt takes no close while this one is under way.
                QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
            });
        });
        return;
    }
    // Settings are written before the close is accepted; FormCloseQuery does this only once.
    FormCloseQuery();
    Event->accept();
}

QString TMain::MenuIniPath() const {
    QFileInfo dir(Programmpfad);
    QFileInfo file(Programmpfad + QStringLiteral("Menu.ini"));
    // The file goes beside the program when that folder and the file can be written. Otherwise it
    // goes to the user's config folder, which is created if missing.
    if (dir.isDir() && dir.isWritable() && (!file.exists() || file.isWritable())) return file.filePath();
    QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config/tessarin");
    QDir().mkpath(config);
    return config + QStringLiteral("/Menu.ini");
}

void TMain::FormCloseQuery() {
    if (FClosed) return;
    FClosed = true;
    // Scanner and history are released before the bars are saved. Later calls find FClosed set and
    // skip all of this.
    FScanner.reset();
    FDocument->ClearHistory();
    // The bar layout is written at every close and never read back.
    QSettings settings(MenuIniPath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Bars"));
    settings.setValue(QStringLiteral("State"), saveState());
    settings.setValue(QStringLiteral("Geometry"), saveGeometry());
    for (QToolBar* bar : {FFileBar, FMouseBar, FZoomBar}) {
        // Each bar's visibility, dock area and position go into its own group under Bars.
        settings.beginGroup(bar->objectName());
        settings.setValue(QStringLiteral("Visible"), bar->isVisible());
        settings.setValue(QStringLiteral("Area"), int(toolBarArea(bar)));
        settings.setValue(QStringLiteral("Position"), bar->pos());
        settings.endGroup();
    }
    settings.endGroup();
    settings.sync();
    FPatternLive->SaveState();
    // The window settings follow the bar file, with the remembered zoom mode, folders and options.
    SaveSettings();
}

// ---------------------------------------------------------------- menu state and status

void TMain::UpdateMenuState() {
    CopyMenu->setEnabled(true);
    PasteMenu->setEnabled(ClipboardHasBitmap());
    // Editing is allowed unless DiaExt is ".WMF"; DiaExt is the only input to this decision.
    const bool canSave = DiaExt != QStringLiteral(".WMF");
    SaveMenu->setEnabled(canSave);
    PrintMenu->setEnabled(canSave);
    // CopyMenu was enabled at the top of this method, so CreateHoles ends up enabled on every
    // call.
    CreateHoles->setEnabled(CopyMenu->isEnabled());
    for (QAction* a : {PunchConfig, SimulationButton, SaveAsMenu, AppendtoTIFFMenu, AppendtoDCXMenu, AppendMenu})
        a->setEnabled(canSave);
    for (QAction* a : FPictureActions) a->setEnabled(canSave);
    for (QMenu* m : FPictureMenus)
        if (m) m->menuAction()->setEnabled(canSave);
    UpdateAnnotateState();
    UpdateUndoActions();
    ShowCaption();
    // The view centres only in the drag mode: the item shows what the view does and is offered
    // where it takes effect.
    CenteredMenu->setChecked(Image1->Centered());
    CenteredMenu->setEnabled(canSave && Image1->MouseMode() == mmDrag);
    if (canSave) {
        // AnimatedMenu is updated only for an editable picture; otherwise it keeps its earlier
        // state.
        AnimatedMenu->setEnabled(Image1->Graphic().FrameCount() > 1);
    }
}

void TMain::ShowProgress(const void*, uint8_t PercentProgress) {
    // A value of 100 marks the end and empties the bar. Values above 100 leave the bar as it is.
    // The first parameter is not used.
    if (PercentProgress < 100) dxBarProgress->setValue(PercentProgress);
    else if (PercentProgress == 100) dxBarProgress->setValue(0);
}

void TMain::ShowSizeStatus() {
    const TDibGraphic& g = Image1->Graphic();
    // For a picture of 1200 by 800 pixels this shows "Größe (1200 x 800)".
    FSizeField->setText(Q(Format("%s (%d x %d)", "Größe", int(g.Width()), int(g.Height()))));
}

void TMain::ShowFileStatus() {
    FFileField->setText(FileName().empty() ? QStringLiteral("Datei: (nicht gespeichert)")
                                           : QStringLiteral("Datei ") + Q(FileName()));
    ShowCaption();
    // A picture without a file (scanned, pasted) has no date.
    if (FileName().empty()) {
        FDateField->clear();
        return;
    }
    // The creation time where the file system keeps one, else the last change; a missing
    // file gives day -1 of the date scale.
    QDateTime created(QDate(1899, 12, 29), QTime(0, 0));
    QFileInfo info(Q(FileName()));
    if (info.exists()) {
        QDateTime birth = info.birthTime();
        created = birth.isValid() ? birth.toLocalTime() : info.lastModified().toLocalTime();
    }
    // A missing file therefore shows "Erstellt am 29.12.1899".
    FDateField->setText(QStringLiteral("Erstellt am ") + created.toString(QStringLiteral("dd.MM.yyyy")));
}

void TMain::ShowCaption() {
    const QString name = FileName().empty() ? QStringLiteral("Unbenannt") : QFileInfo(Q(FileName())).fileName();
    // A changed picture from scan.tif shows "scan.tif *" before the program title; an empty view
    // shows the program title alone.
    setWindowTitle(Image1->Graphic().IsEmpty() ? QStringLiteral("Ormanix Tessarin")
                                               : name + (Dirty() ? QStringLiteral(" *") : QString()) +
                                                     QStringLiteral(" - Ormanix Tessarin"));
}

void TMain::ShowState(const QString& Text) { FStateField->setText(QStringLiteral("Status: ") + Text); }

QString TMain::StateStatusText() const { return FStateField->text(); }
QString TMain::SizeStatusText() const { return FSizeField->text(); }
QString TMain::FileStatusText() const { return FFileField->text(); }
QString TMain::DateStatusText() const { return FDateField->text(); }
int TMain::ProgressPosition() const { return dxBarProgress->value(); }

void TMain::Image1Redraw(const TDibGraphic&) { ShowSizeStatus(); }

void TMain::Image1ZoomChange(float Zoom) {
    // Blocked, so a zoom reported by the view is not sent back to it as a new percentage. lround
    // turns 149.6 into 150.
    const QSignalBlocker block(dxBarZoomFaktor);
    dxBarZoomFaktor->setValue(int(std::lround(Zoom)));
}

void TMain::dxBarZoomFaktorChange() { Image1->SetZoomPercent(float(dxBarZoomFaktor->value())); }

void TMain::dxBarZoomInClick() {
    {
        // The spinner clamps the step to its range: zooming out from 5 % gives 1 %, and zooming in
        // at 10000 % stays there. With the signal blocked, the view receives the clamped value
        // once, in the line below.
        const QSignalBlocker block(dxBarZoomFaktor);
        dxBarZoomFaktor->setValue(dxBarZoomFaktor->value() + 10);
    }
    Image1->SetZoomPercent(float(dxBarZoomFaktor->value()));
}

void TMain::dxBarZoomOutClick() {
    {
        const QSignalBlocker block(dxBarZoomFaktor);
        dxBarZoomFaktor->setValue(dxBarZoomFaktor->value() - 10);
    }
    Image1->SetZoomPercent(float(dxBarZoomFaktor->value()));
}

void TMain::Image1ImageDblClick() {
    // Zooming to the selection needs the rubber band handler and an active selection. In other
    // cases the double click does nothing.
    auto* band = dynamic_cast<TRubberbandMouseHandler*>(Image1->MouseHandler());
    if (band && band->SelectionActive()) Image1->ZoomToSelection();
}

void TMain::Image1RubberbandChange(int Left, int Top, int Right, int Bottom) {
    // Any band with an area is a selection, also one that starts at the picture's left edge.
    const bool on = Right > Left && Bottom > Top;
    CropButton->setEnabled(on);
    CopySelection->setEnabled(on);
    PasteSelection->setEnabled(on);
}

// ---------------------------------------------------------------- document commands

void TMain::SetPageSpinner(int Minimum, int Maximum, int Value) {
    const QSignalBlocker block(dxPageUpDown);
    // The maximum never falls below the minimum: SetPageSpinner(1, 0, 1) gives the range 1 to 1
    // and " von 1 ". Signals are blocked so that setting the page does not load it again.
    dxPageUpDown->setRange(Minimum, std::max(Minimum, Maximum));
    dxPageUpDown->setValue(Value);
    FPageCountLabel->setText(QStringLiteral(" von ") + QString::number(std::max(Minimum, Maximum)) + QLatin1Char(' '));
}

const std::string& TMain::FileName() const { return FDocument->FileName(); }
void TMain::SetFileName(const std::string& Value) { FDocument->SetFileName(Value); }
const std::string& TMain::MultiPageFileName() const { return FDocument->MultiPageFileName(); }

bool TMain::Dirty() const { return FDocument->Dirty(); }

void TMain::SetDirty(bool Value) {
    if (Value) FDocument->MarkChanged();
    else FDocument->MarkSaved();
}

void TMain::UpdateUndoActions() {
    // Null after the destructor has deleted the document.
    if (!FDocument) return;
    // An ampersand in a step's name is no access key.
    auto named = [](const QString& Caption, const QString& Step) {
        if (Step.isEmpty()) return Caption;
        QString text = Step;
        // A step named "Schwarz & Weiß" gives "&Zurück: Schwarz && Weiß", which the menu shows
        // with a single "&".
        return Caption + QStringLiteral(": ") + text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    };
    QUndoStack& stack = FDocument->UndoStack();
    const bool canEdit = DiaExt != QStringLiteral(".WMF");
    UndoMenu->setText(named(QStringLiteral("&Zurück"), stack.undoText()));
    RedoMenu->setText(named(QStringLiteral("&Wiederholen"), stack.redoText()));
    // A ".WMF" picture can neither undo nor redo, whatever the stack holds.
    UndoMenu->setEnabled(canEdit && stack.canUndo());
    RedoMenu->setEnabled(canEdit && stack.canRedo());
}

// ---------------------------------------------------------------- file commands

void TMain::OpenMenuClick() { FFiles->Open(); }

void TMain::SaveMenuClick() { FFiles->Save(); }

void TMain::SaveAsMenuClick() { FFiles->SaveAs(); }

void TMain::AppendtoTIFFMenuClick() { FFiles->AppendToFile(QStringLiteral("Bild an TIFF anhängen?"), {"TIF"}); }

void TMain::AppendMenuClick() {
    FFiles->AppendToFile(QStringLiteral("Bild an Datei anhängen"), {"TIF", "DCX", "PDF"});
}

void TMain::CheckDirty(std::function<void()> Next, std::function<void()> Else) {
    FFiles->CheckDirty(std::move(Next), std::move(Else));
}

void TMain::LoadFile(const std::string& FileName, std::function<void()> Next) {
    FFiles->LoadFile(FileName, std::move(Next));
}

QString TMain::LastFolder() const { return FFiles->LastFolder(); }

void TMain::OptionsMenuClick() {
    TOptionsDialog dialog(FOptions, this);
    // A cancelled dialog leaves both the options and the stored settings unchanged.
    if (dialog.exec() != QDialog::Accepted) return;
    FOptions = dialog.Options();
    SaveSettings();
}

bool TMain::RestoreSettings() {
    const TLoadedWindowSettings loaded = LoadWindowSettings();
    const TWindowSettings& v = loaded.Value;
    // True only when stored geometry exists and Qt accepted it.
    const bool placed = !v.Geometry.isEmpty() && restoreGeometry(v.Geometry);
    // A negative mode means none was stored, so the current zoom mode stays.
    if (v.ZoomMode >= 0) {
        FOpenZoomMode = TZoomMode(v.ZoomMode);
        Image1->SetZoomMode(FOpenZoomMode);
    }
    FFiles->SetOpenFolder(v.OpenFolder);
    FFiles->SetSaveFolder(v.SaveFolder);
    FOptions = v.Options;
    // A note from loading the settings, if there is one, is shown in the status field.
    if (!loaded.Note.isEmpty()) ShowState(loaded.Note);
    return placed;
}

void TMain::SaveSettings() {
    TWindowSettings v;
    v.Geometry = saveGeometry();
    v.ZoomMode = int(FOpenZoomMode);
    v.OpenFolder = FFiles->OpenFolder();
    v.SaveFolder = FFiles->SaveFolder();
    v.Options = FOptions;
    SaveWindowSettings(v);
}

void TMain::dxPageUpDownChange() { PageChange(dxPageUpDown->value()); }

void TMain::PageChange(int PageNo) {
    // The page changes only within a multi-page file and within the spinner's range; anything else
    // is ignored.
    if (MultiPageFileName().empty()) return;
    if (PageNo < 1 || PageNo > dxPageUpDown->maximum()) return;
    // A page not shown after all: the spinner goes back to the page of the file shown.
    FFiles->ShowPage(PageNo, [this] {
        SetPageSpinner(dxPageUpDown->minimum(), dxPageUpDown->maximum(), FDocument->PageOfFile());
    });
}

void TMain::UndoMenuClick() {
    FDocument->UndoStack().undo();
    // The whole menu state is recomputed to match the undone step, as it is after a redo.
    UpdateMenuState();
}

void TMain::RedoMenuClick() {
    FDocument->UndoStack().redo();
    UpdateMenuState();
}

void TMain::ExitMenuClick() {
    // The close asks about unsaved changes (a picture without a file as well).
    close();
}

// ---------------------------------------------------------------- clipboard and view

void TMain::CopyMenuClick() {
    // An empty view copies nothing. The refresh that follows also updates Einfügen from the
    // clipboard.
    if (!Image1->Graphic().IsEmpty()) CopyToClipboard(Image1->Graphic());
    UpdateMenuState();
}

void TMain::PasteMenuClick() { PasteCommand(*this); }

void TMain::CopySelectionClick() {
    Image1->CopySelectionToClipboard();
    UpdateMenuState();
}

void TMain::PasteSelectionClick() { PasteIntoSelectionCommand(*this); }

void TMain::CropButtonClick() { CropToSelectionCommand(*this); }

void TMain::Image1QuickSelect(const TDibGraphic& Graphic, const TRect& Rect) {
    ZoomToQuickSelection(*this, Graphic, Rect);
}

void TMain::AntiAliasedMenuClick() { Image1->SetAntiAliased(AntiAliasedMenu->isChecked()); }

void TMain::CenteredMenuClick() {
    Image1->SetCentered(CenteredMenu->isChecked());
    // UpdateMenuState then sets the item from the view's own centred state, not from the click.
    UpdateMenuState();
}

void TMain::DragMenuClick() {
    // Each mode change recomputes the menus, because the mark commands and the centring item
    // depend on the mode.
    Image1->SetMouseMode(mmDrag);
    UpdateMenuState();
}

void TMain::QickSelectMenuClick() {
    Image1->SetMouseMode(mmQuickSelect);
    UpdateMenuState();
}

void TMain::SelectMenuClick() {
    Image1->SetMouseMode(mmSelect);
    UpdateMenuState();
}

// ---------------------------------------------------------------- annotations

void TMain::AnnotateModeMenuClick() {
    Image1->SetMouseMode(mmAnnotate);
    UpdateMenuState();
}

void TMain::UpdateAnnotateState() {
    // Mark commands need the annotate mode and a picture; the Anmerkung submenu follows the same
    // rule.
    const bool on = Image1->MouseMode() == mmAnnotate && !Image1->Graphic().IsEmpty();
    for (QAction* a : {AnnoteNote, AnnoteRect, AnnoteLine, AnnoteText, AnnoteStamp, BurnAnnotationsMenu})
        a->setEnabled(on);
    AnnotateMenu->menuAction()->setEnabled(on);
}

void TMain::AnnoteNoteClick() {
    Image1->AddNote();
}

void TMain::AnnoteRectClick() {
    Image1->AddRectangle();
}

void TMain::AnnoteLineClick() {
    Image1->AddLine();
}

void TMain::AnnoteTextClick() {
    Image1->AddText();
}

void TMain::AnnoteStampClick() { AddStampCommand(*this); }

void TMain::BurnAnnotationsMenuClick() { BurnAnnotationsCommand(*this); }

void TMain::ActualSizeMenuClick() { SetOpenZoomMode(zmOriginalSize); }
void TMain::FullPageMenuClick() { SetOpenZoomMode(zmFullPage); }
void TMain::FitWidthMenuClick() { SetOpenZoomMode(zmFitWidth); }
void TMain::FitHeightMenuClick() { SetOpenZoomMode(zmFitHeight); }

// Sets both the remembered mode, which SaveSettings writes, and the view's current mode.
void TMain::SetOpenZoomMode(TZoomMode Mode) {
    FOpenZoomMode = Mode;
    Image1->SetZoomMode(Mode);
}
void TMain::AnimatedMenuClick() { Image1->SetAnimated(AnimatedMenu->isChecked()); }

// ---------------------------------------------------------------- printing, scanning, holes

void TMain::PrintMenuClick() {
    // The print title is a fixed prefix followed by the file name; the margins come from the
    // options.
    PrintGraphicCommand(this, Image1->Graphic(), QStringLiteral("Ormanix 18 ") + Q(FileName()), &Dialogs(),
                        FOptions.PrintMarginLeft, FOptions.PrintMarginTop);
}

void TMain::PrintSetupMenuClick() { PrinterSetupCommand(this, Q(FileName())); }

void TMain::ScanMenuClick() {
    // No scanner after closing, because FormCloseQuery resets it.
    if (!FScanner) return;
    // The status fields tell of the picture the scan left: a scanned page has no file yet.
    const auto showStatus = [this] {
        ShowSizeStatus();
        ShowFileStatus();
        if (Dirty()) ShowState(QStringLiteral("geändert"));
    };
    try {
        ScanCommand(*this, *FScanPlatform, *FScanner, showStatus);
    } catch (...) {
        // The status fields also follow a failed or aborted scan. The error then goes on to
        // RunCommand, which shows it.
        showStatus();
        throw;
    }
}

void TMain::SelectScannerMenuClick() {
    if (FScanner) SelectScannerCommand(*this, *FScanPlatform, *FScanner);
}
void TMain::PunchConfigClick() {
    // The tool settings are the user's: their files go where the user works, not beside the program.
    FLochDialog->SetInitialFolder(LastFolder());
    // Modal: returns when the user closes the dialog.
    FLochDialog->exec();
}

void TMain::CreateHolesClick() { GenerateHolesCommand(*this, *FLochDialog, FSimultForm); }

TSimultForm* TMain::SimulationWindow() const { return FSimultForm; }

// False before the action exists.
bool TMain::SimulationWanted() const { return SimulationButton && SimulationButton->isChecked(); }

void TMain::AboutMenuClick() {
    // Modal and without a parent; returns when the box is closed.
    TAboutBox box(nullptr);
    box.exec();
}

}  // namespace tessarin
