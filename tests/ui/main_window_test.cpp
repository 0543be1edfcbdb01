// The main window driven as a user would: menus after start, command-line pictures, loading
// multi-page files, the page spinner, save as, undo, status texts, progress, the bar layout.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSettings>
#include <QSpinBox>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "image/dib_graphic.h"
#include "image/format_registry.h"
#include "qimage/qimage_bridge.h"
#include "support/test_support.h"
#include "ui/document/command_runner.h"
#include "ui/document/picture_document.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

using test::ReadAll;

// Every test here runs with the test-pages format registered on top of the base set-up, and after
// it, so the window can read and write the .tpg files that test::WriteTestPages creates.
class MainWindowTest : public test::TMainWindowTest {
protected:
    void SetUp() override {
        TMainWindowTest::SetUp();
        test::RegisterTestPagesFormat();
    }
};

// Action object names, used as they stand, for the commands that work on the shown picture. The
// start-up test expects each visible one enabled, and the WMF test expects every one disabled.
const char* const kPictureCommands[] = {
    "RotateMenu", "Rotate90Menu", "Rotate180Menu", "Rotate270Menu", "RotateArbitraryMenu", "FlipMenu",
    "FlipHorizontalMenu", "FlipVerticalMenu", "NBLibDeskew", "NegativeMenu", "CropMenu", "SharpenMenu",
    "SmoothMenu", "BrightnessMenu", "IncreassBrightnessMenu", "DecreaseBrightnessMenu", "ContrastMenu",
    "IncreaseContrastMenu", "DecreaseContrastMenu", "EdgeDetectionMenu", "EmbossMenu", "GammaMenu",
    "ConvertToGrayMenu", "FormatConversionMenu", "ResizeMenu", "PunchConfig", "SimulationButton", "SaveAsMenu",
    "AppendtoTIFFMenu", "AppendtoDCXMenu", "AppendMenu", "PrintMenu"};

}  // namespace

// Checks the freshly started window without any picture argument: its title, the order of the
// visible top-level menus, the caption, shortcut and visibility of each listed action, and then
// which actions the start-up refresh turned on or off.
TEST_F(MainWindowTest, MenusAfterStart) {
    Start();
    EXPECT_EQ(Main->windowTitle(), "Ormanix Tessarin");
    // Only visible top-level actions are collected. QStringList equality is ordered, so the menus
    // must appear in exactly this sequence.
    QStringList top;
    for (QAction* a : Main->menuBar()->actions())
        if (a->isVisible()) top << a->text();
    EXPECT_EQ(top, (QStringList{"&Datei", "&Bearbeiten", "&Ansicht", "Bil&d", "&Lochbild", "&Hilfe"}));

    // Name is the object name that A() looks up. An empty Shortcut means the action has no key
    // sequence, because an empty QKeySequence prints as an empty string. Visible is false only for
    // the two format-specific append items.
    struct Item {
        const char* Name;
        const char* Caption;
        const char* Shortcut;
        bool Visible;
    } items[] = {
        {"OpenMenu", "Ö&ffnen", "Ctrl+O", true},
        {"SaveMenu", "&Speichern", "Ctrl+S", true},
        {"SaveAsMenu", "Speichern &als...", "", true},
        {"AppendtoTIFFMenu", "An TIFF Datei anhängen", "", false},
        {"AppendtoDCXMenu", "An DCX Datei anhängen", "", false},
        {"AppendMenu", "An Datei anhängen …", "", true},
        {"OptionsMenu", "&Optionen …", "", true},
        {"PrintMenu", "&Drucken", "", true},
        {"PrintSetupMenu", "D&rucker Setup", "", true},
        {"ScanMenu", "S&cannen ...", "", true},
        {"SelectScannerMenu", "Scanner auswählen", "", true},
        {"ExitMenu", "B&eenden", "", true},
        {"UndoMenu", "&Zurück", "Ctrl+Z", true},
        {"CopyMenu", "&Kopieren", "Ctrl+C", true},
        {"PasteMenu", "&Einfügen", "Ctrl+V", true},
        {"CopySelection", "Auswahl kopieren", "", true},
        {"PasteSelection", "In Auswahl einfügen", "", true},
        {"CropButton", "Auswahl als neues Bild", "", true},
        {"AntiAliasedMenu", "Kan&tenglättung", "", true},
        {"MouseModeMenu", "&Maus modus", "", true},
        {"ActualSizeMenu", "&Aktuelle Größe", "", true},
        {"FullPageMenu", "&Ganze Seite", "", true},
        {"FitWidthMenu", "In Breite einpassen", "", true},
        {"FitHeightMenu", "In Höhe einpassen", "", true},
        {"AnimatedMenu", "A&nimiert", "", true},
        {"CenteredMenu", "&Zentriert", "", true},
        {"Rotate270Menu", "270 Grad", "", true},
        {"EmbossMenu", "&Prägen", "", true},
        {"GammaMenu", "&Gamma ...", "", true},
        {"PunchConfig", "Einstellung", "", true},
        {"SimulationButton", "Simulation", "", true},
        {"CreateHoles", "Generiere Lochbild", "", true},
        {"AboutMenu", "&Info", "", true},
        {"HelpAboutMenu", "Ü&ber Tessarin", "", true},
    };
    // ASSERT_NE ends the test at the first missing action, so the following lines never
    // dereference a null action. Captions go through fromUtf8 because they contain umlauts and an
    // ellipsis; shortcuts are plain ASCII.
    for (const Item& i : items) {
        QAction* a = A(i.Name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(i.Caption)) << i.Name;
        EXPECT_EQ(a->shortcut().toString(), QString::fromLatin1(i.Shortcut)) << i.Name;
        EXPECT_EQ(a->isVisible(), i.Visible) << i.Name;
    }
    // The whole InfoMenu submenu is hidden through its menu action, unlike HelpAboutMenu, which
    // stays visible.
    EXPECT_FALSE(Main->InfoMenu->menuAction()->isVisible());

    // After the start-up refresh: everything that follows "Speichern" is on; undo has nothing.
    // (Qt reports hidden actions as disabled: they cannot be triggered from a menu.)
    for (const char* name : kPictureCommands) {
        // AppendtoTIFFMenu and AppendtoDCXMenu are hidden according to the table above, so they
        // are left out of this check.
        if (!A(name)->isVisible()) continue;
        EXPECT_TRUE(On(name)) << name;
    }
    EXPECT_TRUE(On("SaveMenu"));
    EXPECT_TRUE(On("CopyMenu"));
    EXPECT_TRUE(On("CreateHoles"));
    EXPECT_FALSE(On("UndoMenu"));
    EXPECT_FALSE(On("CopySelection"));
    EXPECT_FALSE(On("CropButton"));
    EXPECT_TRUE(A("AntiAliasedMenu")->isChecked());
    EXPECT_TRUE(A("SimulationButton")->isChecked());
    // The view starts in rubber-band selection mode.
    EXPECT_EQ(Main->Image().MouseMode(), mmSelect);
    EXPECT_TRUE(A("SelectMenu")->isChecked());
    EXPECT_EQ(Main->PageSpinner()->value(), 1);
    EXPECT_EQ(Main->ZoomSpinner()->value(), 100);
    // The zoom spinner allows up to 10000 percent and shows its value with a " %" suffix.
    EXPECT_EQ(Main->ZoomSpinner()->maximum(), 10000);
    EXPECT_EQ(Main->ZoomSpinner()->text(), "100 %");
}

// The command-line file is never created. The window still takes over its name and its upper-cased
// extension, and from then on it blocks saving and every picture command. Copy and hole creation
// stay available.
TEST_F(MainWindowTest, WmfOnTheCommandLineDisablesEditingForTheWholeRun) {
    Start({QString::fromStdString(Dir.File("Zeichnung.WmF"))});
    // The mixed-case "WmF" in the file name comes back as ".WMF".
    EXPECT_EQ(Main->DiaExtension(), ".WMF");
    EXPECT_EQ(Main->FileName(), Dir.File("Zeichnung.WmF"));  // kept although the file is missing
    EXPECT_FALSE(On("SaveMenu"));
    for (const char* name : kPictureCommands) EXPECT_FALSE(On(name)) << name;
    EXPECT_TRUE(On("CreateHoles"));
    EXPECT_TRUE(On("CopyMenu"));
    // An empty graphic is pushed through the document as if a command had produced it. The undo
    // item must stay off, and the view's graphic is still empty afterwards.
    Main->Document().ApplyResult("Test", std::make_shared<TDibGraphic>());
    Main->UpdateMenuState();
    EXPECT_FALSE(On("UndoMenu"));  // only refreshed while saving is possible
    EXPECT_TRUE(Main->Image().Graphic().IsEmpty());
}

// A one-page 640 x 480 file given on the command line: the size, file and date status texts, and a
// title made of the bare file name followed by the program name. A single-page file leaves
// MultiPageFileName empty.
TEST_F(MainWindowTest, CommandLinePictureIsLoadedWithStatusTexts) {
    const std::string file = Dir.File("bild.tpg");
    test::WriteTestPages(file, 1, 640, 480);
    Start({QString::fromStdString(file)});
    EXPECT_EQ(Main->Image().Graphic().Width(), 640);
    EXPECT_EQ(Main->SizeStatusText(), QString::fromUtf8("Größe (640 x 480)"));
    EXPECT_EQ(Main->FileStatusText(), QString::fromStdString("Datei " + file));
    EXPECT_TRUE(Main->DateStatusText().startsWith("Erstellt am "));
    EXPECT_EQ(Main->windowTitle(), "bild.tpg - Ormanix Tessarin");
    EXPECT_TRUE(Main->MultiPageFileName().empty());
    EXPECT_FALSE(Main->Dirty());
    EXPECT_TRUE(On("SaveMenu"));
}

// OpenNames queues the name the faked open dialog will return. Settle runs the event loop until
// the triggered command has finished, and its result is asserted so a hang fails the test.
TEST_F(MainWindowTest, OpenFillsFileAndDateStatus) {
    Start();
    const std::string file = Dir.File("offen.tpg");
    test::WriteTestPages(file, 1, 30, 20);
    Dialogs->OpenNames.push_back(QString::fromStdString(file));
    A("OpenMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->FileStatusText(), QString::fromStdString("Datei " + file));
    EXPECT_TRUE(Main->DateStatusText().startsWith("Erstellt am "));
    // The text must carry some date other than this one fixed value.
    EXPECT_NE(Main->DateStatusText(), "Erstellt am 29.12.1899");
    EXPECT_EQ(Main->SizeStatusText(), QString::fromUtf8("Größe (30 x 20)"));
}

// "Zentriert" shows whether the picture is centred: the view centres in the drag mode only (a
// picture opened there is centred), where the item is offered and switches the centring.
TEST_F(MainWindowTest, CenteredItemShowsAndSwitchesTheCentring) {
    // The 30 x 20 picture is smaller than the view, so a centred picture has a positive left
    // offset. That offset is what the Centred column checks.
    Start();
    const std::string file = Dir.File("klein.tpg");
    test::WriteTestPages(file, 1, 30, 20);
    Main->LoadFile(file);
    ASSERT_TRUE(test::Settle(*Main));
    // The menu state is refreshed by hand so the first row is checked against the state that
    // belongs to the loaded picture.
    Main->UpdateMenuState();
    // Each row: the action to trigger ("" triggers nothing, "open" reopens the file through the
    // dialog), followed by the expected checked and enabled state of "Zentriert" and whether the
    // picture sits centred. Trace: in select mode everything is off; after DragMenu the item is
    // enabled but unchecked; the two CenteredMenu rows switch it on and off again; reopening in
    // drag mode centres; SelectMenu turns it all off.
    const struct {
        const char* Step;
        bool Checked, Enabled, Centred;
    } steps[] = {{"", false, false, false},          {"DragMenu", false, true, false},
                 {"CenteredMenu", true, true, true}, {"CenteredMenu", false, true, false},
                 {"open", true, true, true},         {"SelectMenu", false, false, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Step);
        // "open" is compared as a whole string. The empty first row falls through both branches,
        // because *s.Step is the terminating zero.
        if (std::string(s.Step) == "open") {
            Dialogs->OpenNames.push_back(QString::fromStdString(file));
            A("OpenMenu")->trigger();
            ASSERT_TRUE(test::Settle(*Main));
        } else if (*s.Step) {
            A(s.Step)->trigger();
            ASSERT_TRUE(test::Settle(*Main));
        }
        EXPECT_EQ(A("CenteredMenu")->isChecked(), s.Checked);
        EXPECT_EQ(A("CenteredMenu")->isEnabled(), s.Enabled);
        EXPECT_EQ(View().ImageRect().Left > 0, s.Centred);
    }
}

// The progress window shows a busy bar until the job tells how far it is (a PNG reader does not),
// then the percentage.
TEST_F(MainWindowTest, ProgressWindowIsBusyUntilTheJobTellsItsPercentage) {
    Start();
    // Maximum and value of the progress window's bar, read on the window's thread.
    const auto bar = [this] {
        std::promise<std::pair<int, int>> read;
        std::future<std::pair<int, int>> result = read.get_future();
        QMetaObject::invokeMethod(
            Main.get(),
            [&] {
                // The job window is found by object name, and then its only progress bar is looked
                // up.
                auto* b = Main->findChild<QWidget*>("JobWindow")->findChild<QProgressBar*>();
                // The lambda captures read by reference. That reference stays valid because the
                // calling thread blocks on the future until set_value has run.
                read.set_value({b->maximum(), b->value()});
            },
            Qt::QueuedConnection);
        return result.get();
    };
    std::pair<int, int> before, after;
    // The job body reads the bar once before reporting any progress and once after reporting 40.
    Main->RunCommand([&] {
        Main->Runner().Start(
            "Arbeit", false,
            [&](TJobControl& Job) {
                before = bar();
                Job.Progress(40);
                after = bar();
            },
            {});
    });
    // Runs events so the queued reads can be answered and the job can finish before the values are
    // checked.
    Settle();
    // A maximum of 0 is how a QProgressBar shows a busy indicator. After Progress(40) the bar is a
    // normal 0..100 bar standing at 40.
    EXPECT_EQ(before.first, 0);
    EXPECT_EQ(after, std::make_pair(100, 40));
}

// A three-page file with the question answered Yes: all frames are loaded into memory, the page
// spinner covers 1..3, and the file is remembered as the multi-page source. Across these tests,
// pages 1, 2 and 3 read 40, 80 and 120 in red at pixel (0, 0).
TEST_F(MainWindowTest, ThreePagesAnsweredYesSwitchFramesInMemory) {
    const std::string file = Dir.File("drei.tpg");
    test::WriteTestPages(file, 3, 8, 6);
    Start();
    Dialogs->Answers.push_back(TDialogButton::Yes);
    Main->RunCommand([&] { Main->LoadFile(file); });
    ASSERT_TRUE(test::Settle(*Main));
    ASSERT_EQ(Dialogs->Asked.size(), 1);
    // \r separates the lines of the question text.
    EXPECT_EQ(Dialogs->Asked[0],
              QString::fromUtf8("Die Datei enthält 3 Bilder.\rSollen alle Bilder in den Speicher geladen werden?\r"));
    EXPECT_EQ(Main->Image().FrameCount(), 3);
    EXPECT_EQ(Main->PageSpinner()->minimum(), 1);
    EXPECT_EQ(Main->PageSpinner()->maximum(), 3);
    EXPECT_EQ(Main->MultiPageFileName(), file);
    std::filesystem::remove(file);  // frames come from memory now
    Main->PageSpinner()->setValue(3);
    ASSERT_TRUE(test::Settle(*Main));
    // Switching through the spinner moves the view's current frame to 3 even though the file on
    // disk is gone.
    EXPECT_EQ(Main->Image().CurrentFrame(), 3);
    EXPECT_EQ(Main->Image().Graphic().RGB(0, 0).Red, 120);
}

// Answering No keeps no frames in memory (FrameCount 0), so each page switch reads the chosen page
// from the file. Page numbers outside 1..3 are ignored and leave the shown page as it is.
TEST_F(MainWindowTest, ThreePagesAnsweredNoReloadEachPageAndSpinnerBounds) {
    const std::string file = Dir.File("drei.tpg");
    test::WriteTestPages(file, 3, 8, 6);
    Start();
    Dialogs->Answers.push_back(TDialogButton::No);
    Main->RunCommand([&] { Main->LoadFile(file); });
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->Image().FrameCount(), 0);
    EXPECT_EQ(Main->Image().Graphic().RGB(0, 0).Red, 40);
    Main->PageSpinner()->setValue(2);
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->Image().Graphic().RGB(0, 0).Red, 80);
    // Out of range: nothing happens.
    for (int n : {0, 4, -1}) {
        // Calls the page handler directly with 0, 4 and -1. This bypasses the spinner, which would
        // clamp these values itself.
        Main->PageChange(n);
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(Main->Image().Graphic().RGB(0, 0).Red, 80) << n;
    }
    Main->PageChange(3);
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->Image().Graphic().RGB(0, 0).Red, 120);

    // A changed page of a multi-page file is asked about like any picture before another file opens.
    Main->SetDirty(true);
    const std::string single = Dir.File("eins.tpg");
    test::WriteTestPages(single, 1, 5, 5);
    Dialogs->OpenNames.push_back(QString::fromStdString(single));
    // The second question is the save prompt for the changed page. No discards the change and lets
    // the open go ahead; the first question was the one about loading all pages.
    Dialogs->Answers.push_back(TDialogButton::No);
    A("OpenMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Dialogs->Asked.size(), 2);
    // Opening a single-page file clears the multi-page source and shrinks the spinner to a single
    // page.
    EXPECT_TRUE(Main->MultiPageFileName().empty());
    EXPECT_EQ(Main->PageSpinner()->maximum(), 1);
}

// A dirty picture with the save question answered Cancel: the open stops before its file dialog,
// and the 4-pixel-wide picture stays.
TEST_F(MainWindowTest, CheckDirtyQuestionCancelEndsOpenSilently) {
    Start();
    TDibGraphic g;
    test::MakeGreyPicture(g, 4, 4);
    Show(g);
    Main->SetDirty(true);
    Dialogs->Answers.push_back(TDialogButton::Cancel);
    Dialogs->OpenNames.push_back("never used");
    A("OpenMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Dialogs->Asked, QStringList{"Bild noch nicht gespeichert. Jetzt speichern?"});
    // The queued name is still waiting, which proves that no open dialog consumed it.
    EXPECT_EQ(Dialogs->OpenNames.size(), 1u);  // the dialog never opened
    EXPECT_EQ(Main->Image().Graphic().Width(), 4);
}

// Save As in three rounds. A name without an extension is refused with a message, and nothing is
// written. An existing file answered No is left alone and the picture stays dirty. Answered Yes,
// the file is overwritten, its name is taken over and the dirty flag is cleared.
TEST_F(MainWindowTest, SaveAsWithoutExtensionAndOntoExistingFileAnsweredNo) {
    Start();
    TDibGraphic g;
    test::MakeGreyPicture(g, 6, 3);
    Show(g);
    Main->SetDirty(true);

    const std::string noExt = Dir.File("bild");
    Dialogs->SaveNames.push_back(QString::fromStdString(noExt));
    Dialogs->Answers.push_back(TDialogButton::Ok);
    A("SaveAsMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Dialogs->Asked.last(), "Bitte Dateierweiterung definieren.");
    EXPECT_FALSE(std::filesystem::exists(noExt));
    EXPECT_TRUE(Main->FileName().empty());  // the name is taken only after the checks

    const std::string existing = Dir.File("da.tpg");
    std::ofstream(existing) << "old contents";
    Dialogs->SaveNames.push_back(QString::fromStdString(existing));
    Dialogs->Answers.push_back(TDialogButton::No);
    A("SaveAsMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    // The overwrite question is built as "Datei ", the full path, \r, and then "überschreiben?".
    EXPECT_EQ(Dialogs->Asked.last(), QString::fromStdString("Datei " + existing + "\r") + QString::fromUtf8("überschreiben?"));
    EXPECT_EQ(ReadAll(existing), "old contents");
    EXPECT_TRUE(Main->Dirty());

    Dialogs->SaveNames.push_back(QString::fromStdString(existing));
    Dialogs->Answers.push_back(TDialogButton::Yes);
    A("SaveAsMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->FileName(), existing);
    EXPECT_FALSE(Main->Dirty());
    // The .tpg extension picks the test-pages writer, and the rewritten file begins with its
    // four-byte "TPG1" marker in place of the old text.
    EXPECT_EQ(ReadAll(existing).substr(0, 4), "TPG1");
    EXPECT_EQ(Main->SizeStatusText(), QString::fromUtf8("Größe (6 x 3)"));
    // The save dialog proposes the current name the next time.
    Dialogs->SaveNames.clear();
    A("SaveAsMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Dialogs->SaveDialogs.back().FileName, QString::fromStdString(existing));
}

// SaveMenu on a picture without a file name goes through the save dialog. An unregistered
// extension produces a single error text, no file, no name taken over, and an unchanged dirty
// flag.
TEST_F(MainWindowTest, SaveWithoutNameRunsSaveAsAndFailedSaveKeepsState) {
    Start();
    TDibGraphic g;
    test::MakeGreyPicture(g, 6, 3);
    Show(g);
    Main->SetDirty(true);
    Dialogs->SaveNames.push_back(QString::fromStdString(Dir.File("bild.nosuchformat")));
    A("SaveMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    ASSERT_EQ(Dialogs->Errors.size(), 1);
    EXPECT_EQ(Dialogs->Errors[0],
              "Speichern nicht möglich: Bilddateien im Format .nosuchformat werden nicht unterstützt oder sind nicht "
              "registriert");
    // The handled error is removed, so the fixture no longer holds an error message once this test
    // ends.
    Dialogs->Errors.clear();
    EXPECT_TRUE(Main->FileName().empty());
    EXPECT_TRUE(Main->Dirty());
    EXPECT_FALSE(std::filesystem::exists(Dir.File("bild.nosuchformat")));
}

// Appending the shown 8 x 6 picture to an existing two-page file: the file becomes the multi-page
// source, the spinner grows to 3 and jumps to the new last page, and the picture in memory is not
// replaced by one read back from the file.
TEST_F(MainWindowTest, AppendToMultiPageFileKeepsPictureAndShowsLastPage) {
    const std::string file = Dir.File("mappe.tpg");
    test::WriteTestPages(file, 2, 8, 6);
    Start();
    TDibGraphic g;
    test::MakeGreyPicture(g, 8, 6);
    Show(g);
    Dialogs->SaveNames.push_back(QString::fromStdString(file));
    // The item is hidden at start and therefore reported off, so it is switched on by hand before
    // being triggered.
    A("AppendtoTIFFMenu")->setEnabled(true);
    A("AppendtoTIFFMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Dialogs->SaveDialogs.back().Title, QString::fromUtf8("Bild an TIFF anhängen?"));
    // The append dialog only accepts a file that already exists.
    EXPECT_TRUE(Dialogs->SaveDialogs.back().MustExist);
    EXPECT_EQ(Main->MultiPageFileName(), file);
    EXPECT_EQ(Main->PageSpinner()->maximum(), 3);
    EXPECT_EQ(Main->PageSpinner()->value(), 3);
    // In the grey test picture, pixel (1, 0) holds 1 * 7 + 0 * 13 = 7.
    EXPECT_EQ(Main->Image().Graphic().ScanLine(0)[1], 7);  // still the picture in memory
}

// One document step named "Test" replaces a 5 x 5 picture with a 9 x 9 one. Undo brings back the
// width of 5, redo brings back 9, and each caption carries the step's name only while that step is
// available.
TEST_F(MainWindowTest, UndoRestoresOnceAndMenuFollows) {
    Start();
    TDibGraphic before, after;
    test::MakeGreyPicture(before, 5, 5);
    test::MakeGreyPicture(after, 9, 9);
    Show(before);
    auto edited = std::make_unique<TDibGraphic>();
    // Assign copies the 9 x 9 picture into a heap graphic, and its ownership is handed to the
    // document.
    edited->Assign(&after);
    Main->Document().ApplyResult("Test", std::move(edited));
    Main->UpdateMenuState();
    EXPECT_TRUE(On("UndoMenu"));
    EXPECT_FALSE(On("RedoMenu"));
    EXPECT_EQ(A("UndoMenu")->text(), QString::fromUtf8("&Zurück: Test"));
    A("UndoMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->Image().Graphic().Width(), 5);
    Main->UpdateMenuState();
    EXPECT_FALSE(On("UndoMenu"));
    EXPECT_EQ(A("UndoMenu")->text(), QString::fromUtf8("&Zurück"));
    ASSERT_TRUE(On("RedoMenu"));
    EXPECT_EQ(A("RedoMenu")->text(), QString::fromUtf8("&Wiederholen: Test"));
    A("RedoMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->Image().Graphic().Width(), 9);
    A("UndoMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    // Show replaces the picture directly, so the width of 9 checked below comes from this call and
    // not from any redo.
    Show(after);
    Main->RunCommand([&] { Main->UndoMenuClick(); });  // nothing to undo: nothing happens
    EXPECT_EQ(Main->Image().Graphic().Width(), 9);
}

// A file that holds nothing but the four-byte marker fails to load. The error is reported once,
// and both the shown picture and the earlier file name are kept.
TEST_F(MainWindowTest, BrokenFileShowsErrorAndKeepsDocument) {
    Start();
    TDibGraphic g;
    test::MakeGreyPicture(g, 7, 7);
    Show(g);
    Main->SetFileName(Dir.File("alt.tpg"));
    std::ofstream(Dir.File("kaputt.tpg")) << "TPG1";
    Dialogs->OpenNames.push_back(QString::fromStdString(Dir.File("kaputt.tpg")));
    A("OpenMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    ASSERT_EQ(Dialogs->Errors.size(), 1);
    Dialogs->Errors.clear();
    EXPECT_EQ(Main->Image().Graphic().Width(), 7);
    EXPECT_EQ(Main->FileName(), Dir.File("alt.tpg"));
}

// The zoom steps go in tens around 100: ZoomIn from original size gives 110 and switches to
// percent mode, and two ZoomOut steps give 100 and then 90.
TEST_F(MainWindowTest, ZoomControlsAndProgress) {
    Start();
    TDibGraphic g;
    test::MakeGreyPicture(g, 100, 80);
    Show(g);
    A("ActualSizeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->Image().ZoomMode(), zmOriginalSize);
    A("dxBarZoomIn")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_FLOAT_EQ(Main->Image().ZoomPercent(), 110.0f);
    EXPECT_EQ(Main->Image().ZoomMode(), zmPercent);
    A("dxBarZoomOut")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    A("dxBarZoomOut")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_FLOAT_EQ(Main->Image().ZoomPercent(), 90.0f);
    // The spinner applies its value to the view at once, without the event loop running.
    Main->ZoomSpinner()->setValue(250);
    EXPECT_FLOAT_EQ(Main->Image().ZoomPercent(), 250.0f);
    A("FitWidthMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->Image().ZoomMode(), zmFitWidth);
    EXPECT_EQ(Main->ZoomSpinner()->value(), int(std::lround(Main->Image().ZoomPercent())));

    // ShowProgress stores a position below 100 as it is, and a position of 100 resets it to 0.
    Main->ShowProgress(nullptr, 99);
    EXPECT_EQ(Main->ProgressPosition(), 99);
    Main->ShowProgress(nullptr, 100);
    EXPECT_EQ(Main->ProgressPosition(), 0);
}

// For each zoom mode, five ZoomIn steps move the view into percent mode. Opening the second
// picture must then switch it back to the chosen mode, and the spinner must follow the resulting
// zoom.
TEST_F(MainWindowTest, OpeningAPictureAppliesTheZoomModeAgain) {
    Start();
    const std::string first = Dir.File("erstes.tpg"), second = Dir.File("zweites.tpg");
    test::WriteTestPages(first, 1, 60, 40);
    test::WriteTestPages(second, 1, 300, 900);
    struct Case {
        const char* ModeCommand;
        TZoomMode Mode;
    } cases[] = {{"FullPageMenu", zmFullPage}, {"FitWidthMenu", zmFitWidth}, {"ActualSizeMenu", zmOriginalSize}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ModeCommand);
        // Reloading the first picture gives every case the same starting point, whatever the
        // previous case left behind.
        Main->LoadFile(first);
        ASSERT_TRUE(test::Settle(*Main));
        A(c.ModeCommand)->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        for (int i = 0; i < 5; ++i) A("dxBarZoomIn")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        ASSERT_EQ(Main->Image().ZoomMode(), zmPercent);
        Dialogs->OpenNames.push_back(QString::fromStdString(second));
        A("OpenMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(Main->Image().ZoomMode(), c.Mode);
        if (c.Mode == zmOriginalSize) {
            EXPECT_FLOAT_EQ(Main->Image().ZoomPercent(), 100.0f);
        }
        // The spinner follows the new picture's zoom.
        EXPECT_EQ(Main->ZoomSpinner()->value(), int(std::lround(Main->Image().ZoomPercent())));
    }
    // Full page fits the tall picture into the view's height.
    A("FullPageMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    Main->LoadFile(first);
    ASSERT_TRUE(test::Settle(*Main));
    A("dxBarZoomIn")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    Main->LoadFile(second);
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_LT(Main->Image().ZoomPercent(), 100.0f);
}

// Closing the window writes the bar layout into Menu.ini in the test directory. In QSettings INI
// format, the slashes in the keys select the group "Bars" and its subgroup "Zoom Menu".
TEST_F(MainWindowTest, BarLayoutWrittenToMenuIniAtClose) {
    Start();
    const std::string ini = Dir.File("Menu.ini");
    EXPECT_EQ(Main->MenuIniPath(), QString::fromStdString(ini));
    Main->close();
    ASSERT_TRUE(test::Settle(*Main));
    ASSERT_TRUE(std::filesystem::exists(ini));
    QSettings settings(QString::fromStdString(ini), QSettings::IniFormat);
    EXPECT_FALSE(settings.value("Bars/State").toByteArray().isEmpty());
    EXPECT_TRUE(settings.value("Bars/Zoom Menu/Visible").toBool());
}

// ImageMagick builds a three-page 8 x 6 TIFF whose pages are filled with grey levels 40, 80 and
// 120. The file is loaded twice, answering Yes and then No. Both ways the spinner spans three
// pages, switching works, and page 4 is ignored.
TEST_F(MainWindowTest, ThreePageTiffFromImageMagickAnsweredYesAndNo) {
    if (!test::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    const std::string file = Dir.File("drei.tif");
    ASSERT_EQ(test::RunCommand("convert -size 8x6 -depth 8 xc:'rgb(40,40,40)' xc:'rgb(80,80,80)' xc:'rgb(120,120,120)' '" +
                               file + "'"),
              0);
    Start();
    for (TDialogButton answer : {TDialogButton::Yes, TDialogButton::No}) {
        Dialogs->Answers.push_back(answer);
        Main->RunCommand([&] { Main->LoadFile(file); });
        ASSERT_TRUE(test::Settle(*Main));
        // Yes keeps all three frames in memory, while No keeps none.
        EXPECT_EQ(Main->Image().FrameCount(), answer == TDialogButton::Yes ? 3 : 0);
        EXPECT_EQ(Main->PageSpinner()->maximum(), 3);
        EXPECT_EQ(Main->MultiPageFileName(), file);
        Main->PageSpinner()->setValue(3);
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(Main->Image().Graphic().RGB(0, 0).Red, 120);
        Main->PageSpinner()->setValue(2);
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(Main->Image().Graphic().RGB(0, 0).Red, 80);
        Main->PageChange(4);
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(Main->Image().Graphic().RGB(0, 0).Red, 80);
        // The spinner goes back to page 1, so the second load starts from the same page as the
        // first.
        Main->PageSpinner()->setValue(1);
        ASSERT_TRUE(test::Settle(*Main));
    }
    // The question is asked once per load, which makes two in total.
    EXPECT_EQ(Dialogs->Asked.size(), 2);
}

// Saves one 16 x 8 picture per pixel format as TIFF and reads tiffinfo's output: black-and-white
// pictures are written with CCITT Group 4, true-colour with JPEG and 256-colour with PackBits.
TEST_F(MainWindowTest, TiffCompressionFollowsPixelFormat) {
    if (!test::HaveProgram("tiffinfo")) GTEST_SKIP() << "tiffinfo missing";
    Start();
    struct Case {
        TImageFormat Format;
        const char* Scheme;
    } cases[] = {{ifBlackWhite, "CCITT Group 4"}, {ifTrueColor, "JPEG"}, {ifColor256, "PackBits"}};
    for (const Case& c : cases) {
        TDibGraphic g;
        g.NewImage(16, 8, c.Format, nullptr, 0, 0);
        Show(g);
        // The file is named after the format's numeric value, so each case writes a separate file.
        const std::string file = Dir.File(std::to_string(int(c.Format)) + ".tif");
        Dialogs->SaveNames.push_back(QString::fromStdString(file));
        A("SaveAsMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        std::string info;
        test::RunCommand("tiffinfo '" + file + "' 2>&1", &info);
        EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.Scheme), std::string::npos) << info;
    }
    // The save dialog lists the registered formats.
    EXPECT_TRUE(Dialogs->SaveDialogs.back().Filter.contains("*.tif"));
}

// A named, dirty picture and a 3 x 2 bitmap on the clipboard. Answering Yes to the save question
// writes the old picture before the paste. The pasted picture then has no file name and is dirty,
// and one undo brings back the old 4-pixel-wide picture.
TEST_F(MainWindowTest, CheckDirtyYesSavesFirstAndPasteTakesUndoCopy) {
    Start();
    TDibGraphic g;
    test::MakeGreyPicture(g, 4, 4);
    Show(g);
    const std::string file = Dir.File("vorher.tpg");
    Main->SetFileName(file);
    Main->SetDirty(true);

    TDibGraphic clip;
    test::MakeGreyPicture(clip, 3, 2);
    CopyToClipboard(clip);
    // The test is skipped when the platform clipboard cannot hold the bitmap.
    if (!ClipboardHasBitmap()) GTEST_SKIP() << "no clipboard";
    Main->UpdateMenuState();
    EXPECT_TRUE(On("PasteMenu"));
    Dialogs->Answers.push_back(TDialogButton::Yes);
    A("PasteMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_TRUE(std::filesystem::exists(file));  // saved before the paste
    EXPECT_EQ(Main->Image().Graphic().Width(), 3);
    EXPECT_TRUE(Main->FileName().empty());
    EXPECT_TRUE(Main->Dirty());
    // The menu state has not been refreshed since the paste, so the undo item is switched on
    // directly before being triggered.
    A("UndoMenu")->setEnabled(true);
    A("UndoMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->Image().Graphic().Width(), 4);
}

// A dirty picture without a name on exit: Yes leads into the save dialog, the picture is written
// under the queued name, the window closes, and the close writes Menu.ini as well.
TEST_F(MainWindowTest, ExitOffersSaveAsForAnUnnamedPicture) {
    Start();
    TDibGraphic g;
    test::MakeGreyPicture(g, 4, 4);
    Show(g);
    Main->SetDirty(true);
    const std::string file = Dir.File("ende.tpg");
    Dialogs->Answers.push_back(TDialogButton::Yes);
    Dialogs->SaveNames.push_back(QString::fromStdString(file));
    A("ExitMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(Main->isVisible());
    EXPECT_TRUE(std::filesystem::exists(Dir.File("Menu.ini")));
}
