// Annotations in the view, driven by real mouse events: adding marks in the annotate mode,
// selecting, moving and resizing them with their frame, zoom, the property dialog, the
// read-only overlay, burning in, and keeping the marks in TIFF and PNG files.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <fstream>
#include <memory>

#include "annotations/annotations_editor.h"
#include "formats/register_formats.h"
#include "image/dib_graphic.h"
#include "image/format_registry.h"
#include "support/test_support.h"
#include "ui/annotations/annotate_handler.h"
#include "ui/annotations/annotation_marks.h"
#include "ui/annotations/annotation_properties.h"
#include "ui/annotations/mark_painter.h"
#include "ui/dialogs/control_resizer.h"
#include "ui/document/command_runner.h"
#include "ui/document/picture_document.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

// A fixture for one image view without the main window. Each test gets a command runner on Host
// and a picture document on View. The core formats are registered so that files can be saved and
// opened.
class AnnotationsUi : public test::TViewTest {
protected:
    void SetUp() override {
        TViewTest::SetUp();
        RegisterCoreFormats();
        Runner = std::make_unique<TCommandRunner>(Host.get(), nullptr);
        Document = std::make_unique<TPictureDocument>(*View, *Runner);
    }
    // Left half white, right half black, true colour.
    void Load(int W, int H) {
        TDibGraphic g;
        g.NewImage(W, H, ifTrueColor, nullptr, 0, 0);
        g.Fill(MakeRgb(255, 255, 255));
        for (int y = 0; y < H; ++y)
            for (int x = W / 2; x < W; ++x) g.SetRGB(x, y, MakeRgb(0, 0, 0));
        auto picture = std::make_shared<TDibGraphic>();
        picture->Assign(&g);
        Document->ApplyResult("Test", picture, true);
    }
    // The marks burnt into a copy of the picture, which then shows (as the window's command does).
    void Burn() {
        auto page = std::make_shared<TDibGraphic>();
        page->Assign(&View->Graphic());
        View->BurnAnnotations(*page);
        View->ShowPicture(page);
    }
    // The marks live in the annotate handler's editor in the order they were added. Widget finds
    // the widget that shows a mark, and Geometry gives that widget's x, y, width and height in
    // view pixels.
    TAnnotationMouseHandler& Handler() const { return *View->AnnotateHandler(); }
    TAnnotationsEditor& Editor() const { return Handler().Editor(); }
    TMarkWidget* Widget(const TGenericMark& M) const { return Handler().Layer().WidgetOf(M); }
    QRect Geometry(const TGenericMark& M) const { return Widget(M)->geometry(); }

    // Grabs the host as it is drawn and reads one pixel.
    QColor ScreenPixel(QPoint P) const { return Host->grab().toImage().pixelColor(P); }

    std::unique_ptr<TCommandRunner> Runner;
    std::unique_ptr<TPictureDocument> Document;  // goes before the view it shows into
};

// Left, top, right and bottom in picture pixels.
TRect Rect(int L, int T, int R, int B) { return TRect{L, T, R, B}; }

}  // namespace

TEST_F(AnnotationsUi, MarksAreAddedOnlyInTheAnnotateMode) {
    Load(300, 250);
    View->SetMouseMode(mmSelect);
    // Marks are added only in the annotate mode, and only while a picture is shown.
    EXPECT_EQ(View->AddNote(), nullptr);
    View->SetMouseMode(mmAnnotate);
    View->Clear();
    EXPECT_EQ(View->AddNote(), nullptr);  // no picture
    Load(300, 250);

    struct Case {
        const char* Name;
        std::function<TGenericMark*()> Add;
        TRect Expected;
    };
    // Lines and image marks start at 10,10, the others at 5,5. The text mark is cut at the
    // 300-pixel right edge.
    const std::vector<Case> cases = {
        {"note", [this] { return View->AddNote(); }, Rect(5, 5, 200, 200)},
        {"rectangle", [this] { return View->AddRectangle(); }, Rect(5, 5, 200, 200)},
        {"text", [this] { return View->AddText(); }, Rect(5, 5, 300, 100)},  // cut at the picture's edge
        {"line", [this] { return View->AddLine(); }, Rect(10, 10, 200, 200)},
        {"image", [this] { return View->AddImage(); }, Rect(10, 10, 200, 200)},
    };
    for (const Case& c : cases) {
        TGenericMark* mark = c.Add();
        ASSERT_NE(mark, nullptr) << c.Name;
        EXPECT_EQ(mark->MarkRect(), c.Expected) << c.Name;
        TMarkWidget* w = Widget(*mark);
        ASSERT_NE(w, nullptr) << c.Name;
        EXPECT_TRUE(w->isVisible()) << c.Name;
        EXPECT_EQ(w->parentWidget(), View->ImageChild()) << c.Name;
        // The new mark is the selected one, framed for editing.
        EXPECT_EQ(Handler().Selected(), mark) << c.Name;
        ASSERT_NE(w->Resizer(), nullptr) << c.Name;
    }
    EXPECT_EQ(Editor().Count(), 5);
    EXPECT_EQ(dynamic_cast<TTextMark&>(Editor().VisualMark(2)).Font().Color, clRed);

    // Clicking a mark frames it alone; a press on the bare picture takes every frame away.
    TGenericMark& rect = Editor().VisualMark(1);
    Editor().VisualMark(2).SetMarkRect(Rect(250, 120, 290, 140));
    Editor().VisualMark(3).SetMarkRect(Rect(250, 150, 290, 170));
    Editor().VisualMark(4).SetMarkRect(Rect(250, 180, 290, 200));
    // Note and rectangle both still cover (100,100). The rectangle, added later, is the one
    // selected.
    Press(QPoint(100, 100));
    Release(QPoint(100, 100));
    EXPECT_EQ(Handler().Selected(), &rect);
    for (int i = 0; i < Editor().Count(); ++i)
        EXPECT_EQ(Editor().VisualMark(i).EditMode(), &Editor().VisualMark(i) == &rect) << i;
    // (270,230) lies below the three moved marks and outside the note and rectangle, so the press
    // falls on the bare picture.
    Press(QPoint(270, 230));
    Release(QPoint(270, 230));
    EXPECT_EQ(Handler().Selected(), nullptr);
    for (int i = 0; i < Editor().Count(); ++i) EXPECT_FALSE(Editor().VisualMark(i).EditMode()) << i;
}

TEST_F(AnnotationsUi, DraggingAMarkMovesItAndClampsItToThePicture) {
    Load(300, 250);
    View->SetMouseMode(mmAnnotate);
    TRectangleMark* mark = View->AddRectangle();
    mark->SetMarkRect(Rect(20, 20, 70, 60));
    // Without a frame, the first press grabs the mark and moves it.
    Handler().Select(nullptr);

    Drag(QPoint(30, 30), QPoint(60, 50));  // a press on an unframed mark moves it at once
    // Pressed at (30,30) and released at (60,50), the mark moves by (30,20).
    EXPECT_EQ(mark->MarkRect(), Rect(50, 40, 100, 80));
    EXPECT_TRUE(mark->Modified());
    // At zoom 100 the widget's geometry is the mark's rectangle given as x, y, width and height.
    EXPECT_EQ(Geometry(*mark), QRect(50, 40, 50, 40));

    Drag(QPoint(60, 50), QPoint(390, 290));  // far beyond the bottom right corner
    // The mark is pushed back inside the 300 by 250 picture and keeps its 50 by 40 size.
    EXPECT_EQ(mark->MarkRect(), Rect(250, 210, 300, 250));
    Drag(QPoint(260, 220), QPoint(5, 5));  // and beyond the top left
    EXPECT_EQ(mark->MarkRect(), Rect(0, 0, 50, 40));

    // The bottom-right handle sits just outside the corner; resizing keeps the minimum size.
    ASSERT_NE(Widget(*mark)->Resizer(), nullptr);
    // The corner is at (50,40) and the handle 2 pixels beyond it. Dragging the handle by (30,50)
    // moves right and bottom to 80 and 90.
    Drag(QPoint(52, 42), QPoint(82, 92));
    EXPECT_EQ(mark->MarkRect(), Rect(0, 0, 80, 90));
    Drag(QPoint(82, 92), QPoint(-40, -40));
    // Dragged far past the top left, the mark stops at 8 by 8.
    EXPECT_EQ(mark->MarkRect(), Rect(0, 0, 8, 8));
}

TEST_F(AnnotationsUi, MarksFollowZoomAndScrolling) {
    Load(300, 250);
    View->SetMouseMode(mmAnnotate);
    TRectangleMark* mark = View->AddRectangle();
    mark->SetMarkRect(Rect(10, 10, 60, 60));
    View->SetZoomPercent(200);
    // Zoom 200 doubles both position and size.
    EXPECT_EQ(Geometry(*mark), QRect(20, 20, 100, 100));
    EXPECT_EQ(Widget(*mark)->mapTo(Host.get(), QPoint(0, 0)), QPoint(20, 20));

    View->SetHorzScrollPosition(15);
    View->SetVertScrollPosition(12);
    // Scrolling shifts the widget within the host: 20 − 15 = 5 and 20 − 12 = 8.
    EXPECT_EQ(Widget(*mark)->mapTo(Host.get(), QPoint(0, 0)), QPoint(5, 8));
    // New marks start in the visible part: scroll positions are displayed pixels.
    View->SetHorzScrollPosition(200);
    View->SetVertScrollPosition(100);
    TStickNoteMark* note = View->AddNote();
    // Scroll 200,100 at zoom 200 is picture pixel 100,50. The note starts 5 pixels further in and
    // is cut at the picture's bottom right.
    EXPECT_EQ(note->MarkRect(), Rect(105, 55, 300, 250));

    View->SetZoomPercent(50);
    // At zoom 50: 10 → 5 and 50 → 25.
    EXPECT_EQ(Geometry(*mark), QRect(5, 5, 25, 25));

    // A smaller picture coming back (as a command's result does) keeps the marks inside it.
    const std::string marks = View->Annotations();
    auto smaller = std::make_shared<TDibGraphic>();
    smaller->NewImage(150, 100, ifTrueColor, nullptr, 0, 0);
    View->ShowPicture(smaller);
    View->SetAnnotations(marks);
    ASSERT_EQ(Editor().Count(), 2);
    EXPECT_EQ(Editor().VisualMark(0).MarkRect(), Rect(10, 10, 60, 60));
    // The first mark fits the 150 by 100 picture and stays as it was. The note is cut to the new
    // edges.
    EXPECT_EQ(Editor().VisualMark(1).MarkRect(), Rect(105, 55, 150, 100));
}

TEST_F(AnnotationsUi, PropertyDialogChangesTheMark) {
    Load(300, 250);
    View->SetMouseMode(mmAnnotate);
    TRectangleMark* rect = View->AddRectangle();
    {
        TAnnotationsPropertyDialog dialog(*rect);
        EXPECT_EQ(dialog.windowTitle(), "Anmerkung: Eigenschaften");
        EXPECT_EQ(dialog.TopEdit->text(), "5");
        EXPECT_EQ(dialog.Pages->currentWidget(), dialog.RectanglePage);
        // Spaces around a number are accepted.
        dialog.LeftEdit->setText(" 30 ");
        dialog.TopEdit->setText("40");
        dialog.RightEdit->setText("130");
        dialog.BottomEdit->setText("90");
        dialog.SetColor(QColor(255, 0, 0));
        dialog.FilledCheck->setChecked(false);
        dialog.HighlightCheck->setChecked(false);
        dialog.RectPenWidth->setValue(7);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(rect->MarkRect(), Rect(30, 40, 130, 90));
    EXPECT_EQ(rect->Color(), clRed);
    EXPECT_FALSE(rect->Filled());
    EXPECT_FALSE(rect->HightLight());
    EXPECT_EQ(rect->LineSize(), 7);
    // The widget follows at once: 100 by 50 at 30,40.
    EXPECT_EQ(Geometry(*rect), QRect(30, 40, 100, 50));

    // A number edit without a number: the error is shown, the dialog stays, the mark is kept.
    auto dialogs = std::make_shared<test::TScriptedDialogs>();
    {
        TAnnotationsPropertyDialog dialog(*rect);
        // The dialog's messages go to the scripted dialogs, which record them.
        dialog.Dialogs().SetProvider([dialogs]() -> IDialogs& { return *dialogs; });
        dialog.RightEdit->setText("12a");
        dialog.VisibleCheck->setChecked(false);
        dialog.accept();
        // The bad edit stops the accept, and the visibility change made in the same dialog is not
        // applied either.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    ASSERT_EQ(dialogs->Errors.size(), 1);
    // The message quotes the bad text and names the field.
    EXPECT_EQ(dialogs->Errors[0], "\u201E12a\u201C im Feld \u201ERechts\u201C ist keine ganze Zahl.");
    EXPECT_TRUE(rect->Visible());

    // Text page: text, font description; line page: orientation.
    TTextMark* text = View->AddText();
    {
        TAnnotationsPropertyDialog dialog(*text);
        EXPECT_EQ(dialog.Pages->currentWidget(), dialog.TextPage);
        // The font edit shows a description that grows when Bold is set.
        EXPECT_EQ(dialog.FontEdit->text(), "Arial, 12");
        TMarkFont font = dialog.MarkFont();
        font.Bold = true;
        dialog.SetMarkFont(font);
        EXPECT_EQ(dialog.FontEdit->text(), "Arial, 12, Bold");
        dialog.TextMemo->setPlainText(QStringLiteral("Prüfen (bitte)"));
        dialog.accept();
    }
    // The text comes back as UTF-8 bytes.
    EXPECT_EQ(text->Text(), "Pr\xc3\xbc" "fen (bitte)");
    EXPECT_TRUE(text->Font().Bold);
    // Red is the text mark's colour from when it was added, as the first test checks.
    EXPECT_EQ(text->Font().Color, clRed);
    TLineMark* line = View->AddLine();
    {
        TAnnotationsPropertyDialog dialog(*line);
        EXPECT_EQ(dialog.OrientationCombo->currentText(), "Oben links - unten rechts");
        dialog.OrientationCombo->setCurrentIndex(1);
        dialog.accept();
    }
    // The second entry of the combo is loRight.
    EXPECT_EQ(line->Orientation(), loRight);
}

TEST_F(AnnotationsUi, ImagePageShrinksALargePictureToTheMark) {
    test::TempDir dir;
    TDibGraphic stamp;
    stamp.NewImage(120, 80, ifTrueColor, nullptr, 0, 0);
    stamp.Fill(MakeRgb(10, 200, 30));
    const std::string file = dir.File("stamp.png");
    std::unique_ptr<TDibGraphic> png = CreateGraphicForFile(file);
    png->Assign(&stamp);
    // A green 120 by 80 PNG for the dialog's load button to read.
    png->SaveToFile(file);

    Load(300, 250);
    View->SetMouseMode(mmAnnotate);
    TImageMark* image = View->AddImage();
    image->SetMarkRect(Rect(10, 10, 60, 100));
    auto dialogs = std::make_shared<test::TScriptedDialogs>();
    // The scripted open dialog answers the load button with this file.
    dialogs->OpenNames.push_back(QString::fromStdString(file));
    {
        TAnnotationsPropertyDialog dialog(*image);
        dialog.Dialogs().SetProvider([dialogs]() -> IDialogs& { return *dialogs; });
        EXPECT_EQ(dialog.Pages->currentWidget(), dialog.ImagePage);
        QTest::mouseClick(dialog.LoadButton, Qt::LeftButton);
        dialog.TransparentCheck->setChecked(true);
        dialog.accept();
    }
    ASSERT_TRUE(image->HasImage());
    EXPECT_TRUE(image->Transparent());
    auto graphic = image->CreateGraphic();
    // The stored picture takes the mark's 50 by 90, not the stamp's 120 by 80.
    EXPECT_EQ(graphic->Width(), 50);
    EXPECT_EQ(graphic->Height(), 90);
    EXPECT_EQ(graphic->RGB(25, 45), MakeRgb(10, 200, 30));
    {
        TAnnotationsPropertyDialog dialog(*image);
        QTest::mouseClick(dialog.ClearButton, Qt::LeftButton);
        // Clearing and accepting removes the picture.
        dialog.accept();
    }
    EXPECT_FALSE(image->HasImage());
}

TEST_F(AnnotationsUi, PopupMenuDeletesTheSelectedMark) {
    Load(300, 250);
    View->SetMouseMode(mmAnnotate);
    View->AddLine();
    TRectangleMark* rect = View->AddRectangle();
    rect->SetMarkRect(Rect(100, 100, 150, 150));
    Handler().Select(nullptr);
    // A right click on an unselected mark selects it, so the menu's commands act on it.
    Press(QPoint(120, 120), Qt::RightButton);
    Release(QPoint(120, 120), Qt::RightButton);
    EXPECT_EQ(Handler().Selected(), rect);
    EXPECT_EQ(Handler().PropertiesAction()->text(), "Eigenschaften...");
    EXPECT_EQ(Handler().DeleteAction()->text(), "Löschen");
    Handler().DeleteAction()->trigger();
    ASSERT_EQ(Editor().Count(), 1);
    // Only the line is left, and its type code is 3.
    EXPECT_EQ(Editor().VisualMark(0).TypeCode(), 3);
}

TEST_F(AnnotationsUi, BurningAHighlighterLeavesYellowOverWhiteAndBlackOverBlack) {
    Load(200, 100);
    View->SetMouseMode(mmAnnotate);
    TRectangleMark* rect = View->AddRectangle();
    rect->SetColor(clYellow);
    rect->SetMarkRect(Rect(50, 20, 150, 80));
    Handler().Select(nullptr);
    // Lets the view draw before the screen is grabbed.
    QCoreApplication::processEvents();
    // On screen already: the highlighter is ANDed with the picture.
    EXPECT_EQ(ScreenPixel(QPoint(60, 50)), QColor(255, 255, 0));
    EXPECT_EQ(ScreenPixel(QPoint(140, 50)), QColor(0, 0, 0));

    Burn();
    // Burning removes the marks from the editor.
    EXPECT_EQ(Editor().Count(), 0);
    const TDibGraphic& g = View->Graphic();
    EXPECT_EQ(g.ImageFormat(), ifTrueColor);
    EXPECT_EQ(g.RGB(60, 50), MakeRgb(255, 255, 0));
    // The corner (50,20) belongs to the burnt area. (40,50) and (60,85) lie outside the rectangle
    // 50..150 by 20..80.
    EXPECT_EQ(g.RGB(50, 20), MakeRgb(255, 255, 0));
    EXPECT_EQ(g.RGB(140, 50), MakeRgb(0, 0, 0));
    EXPECT_EQ(g.RGB(40, 50), MakeRgb(255, 255, 255));
    EXPECT_EQ(g.RGB(60, 85), MakeRgb(255, 255, 255));

    // A grey picture is made true colour before a text mark is burnt in.
    TDibGraphic grey;
    test::MakeGreyPicture(grey, 120, 60);
    View->SetGraphic(grey);
    TRectangleMark* red = View->AddRectangle();
    red->SetColor(clRed);
    // With highlight off the red is drawn as it is, not ANDed.
    red->SetHightLight(false);
    red->SetMarkRect(Rect(0, 0, 10, 10));
    Burn();
    EXPECT_EQ(View->Graphic().ImageFormat(), ifTrueColor);
    // The red is burnt into a true-colour copy of the grey picture.
    EXPECT_EQ(View->Graphic().RGB(5, 5), MakeRgb(255, 0, 0));
}

TEST_F(AnnotationsUi, ModeChangesKeepTheMarksAndTheOverlayShowsThemReadOnly) {
    Load(300, 250);
    View->SetMouseMode(mmAnnotate);
    View->AddRectangle()->SetMarkRect(Rect(10, 20, 110, 80));
    View->SetMouseMode(mmSelect);
    // The view's string for this one rectangle, which must survive every mode change below.
    const std::string expected = "(1)(2)(10)(20)(110)(80)(1)(65280)(1)(1)(4)";
    EXPECT_EQ(View->Annotations(), expected);

    // With this setting on, outside the annotate mode an overlay shows the marks. Its widgets let
    // the mouse through and have no resizer, so nothing can be edited there.
    View->SetAlwaysShowAnnotations(true);
    TAnnotationsEditor& overlay = View->AnnotationsOverlay().Editor();
    ASSERT_EQ(overlay.Count(), 1);
    EXPECT_TRUE(overlay.Visible());
    TMarkWidget* w = View->AnnotationsOverlay().WidgetOf(overlay.VisualMark(0));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(w->Resizer(), nullptr);

    View->SetMouseMode(mmAnnotate);
    // Back in the annotate mode the overlay hides and the editor holds the mark.
    EXPECT_FALSE(overlay.Visible());
    EXPECT_EQ(Editor().Count(), 1);
    EXPECT_EQ(View->Annotations(), expected);
    // A broken string raises and leaves the marks as they were.
    EXPECT_THROW(View->SetAnnotations("(1)(2)(10"), std::exception);
    EXPECT_EQ(View->Annotations(), expected);
    View->SetMouseMode(mmSelect);
    EXPECT_EQ(View->Annotations(), expected);
    View->SetMouseMode(mmAnnotate);
    // An empty string removes every mark.
    View->SetAnnotations("");
    EXPECT_EQ(Editor().Count(), 0);
}

TEST_F(AnnotationsUi, TiffAndPngKeepTheMarks) {
    test::TempDir dir;
    Load(300, 250);
    View->SetMouseMode(mmAnnotate);
    View->AddRectangle()->SetMarkRect(Rect(10, 20, 110, 80));
    TTextMark* text = View->AddText();
    text->SetText("Seite (2) pr\xc3\xbc" "fen");
    TImageMark* image = View->AddImage();
    TDibGraphic small;
    small.NewImage(4, 3, ifTrueColor, nullptr, 0, 0);
    small.Fill(MakeRgb(1, 2, 3));
    image->SetImage(&small);
    // Three marks: a rectangle, text holding parentheses and UTF-8, and a small image.
    const std::string expected = View->Annotations();

    for (const char* name : {"marks.tif", "marks.png"}) {
        const std::string file = dir.File(name);
        test::SaveNow(*Document, file, false, nullptr);
        // The marks are cleared after each save, so whatever comes back must be read from the
        // file.
        View->SetAnnotations("");
        test::OpenNow(*Document, file, 1);
        EXPECT_EQ(View->Annotations(), expected) << name;
        EXPECT_EQ(Editor().Count(), 3) << name;
        // Where an identify program is installed, it must read the saved file as 300 by 250.
        if (test::HaveProgram("identify")) {
            std::string out;
            EXPECT_EQ(test::RunCommand("identify -format '%w %h' '" + file + "' 2>/dev/null", &out), 0) << name;
            EXPECT_EQ(out, "300 250") << name;
        }
    }
    // Formats without a text tag keep nothing.
    const std::string bmp = dir.File("marks.pcx");
    // This file keeps no text, so after it is opened again the view has no marks.
    test::SaveNow(*Document, bmp, false, nullptr);
    test::OpenNow(*Document, bmp, 1);
    EXPECT_EQ(View->Annotations(), "");
}

TEST_F(AnnotationsUi, AnUnreadableStringIsReportedAndThePictureStillOpens) {
    test::TempDir dir;
    TDibGraphic g;
    g.NewImage(40, 30, ifTrueColor, nullptr, 0, 0);
    g.SetAnnotations("(1)(2)(10)(20)");
    std::unique_ptr<TDibGraphic> tif = CreateGraphicForFile(dir.File("broken.tif"));
    tif->Assign(&g);
    // The stored string stops partway through its values.
    tif->SetAnnotations("(1)(2)(10)(20)");
    tif->SaveToFile(dir.File("broken.tif"));

    std::vector<std::string> errors;
    // An error reading the marks goes to OnAnnotationsError and does not stop the picture from
    // opening.
    View->OnAnnotationsError = [&](const std::string& m) { errors.push_back(m); };
    View->SetMouseMode(mmAnnotate);
    test::OpenNow(*Document, dir.File("broken.tif"), 1);
    EXPECT_EQ(View->Graphic().Width(), 40);
    ASSERT_EQ(errors.size(), 1u);
    // One message, the picture open anyway, and no marks.
    EXPECT_EQ(errors[0], "Invalid position in ReadInteger");
    EXPECT_EQ(View->Annotations(), "");
    EXPECT_EQ(Editor().Count(), 0);
}

// ---------------------------------------------------------------- in the main window

namespace {

class AnnotationsInTheWindow : public test::TMainWindowTest {
protected:
    // Start brings up the main window. Dir, Dialogs and Main come from the base fixture.
    void SetUp() override {
        TMainWindowTest::SetUp();
        RegisterCoreFormats();
        Start();
    }
    TAnnotationsEditor& Editor() const { return View().AnnotateHandler()->Editor(); }
    // Writes a solid W by H PNG into the test directory and returns its path for the scripted open
    // dialog.
    std::string WritePng(const char* Name, int W, int H, TRgb Color) {
        TDibGraphic g;
        g.NewImage(W, H, ifTrueColor, nullptr, 0, 0);
        g.Fill(Color);
        const std::string file = Dir.File(Name);
        std::unique_ptr<TDibGraphic> png = CreateGraphicForFile(file);
        png->Assign(&g);
        png->SaveToFile(file);
        return file;
    }
    // Left half white, right half black, saved as the picture the window opens.
    void OpenPicture(int W, int H) {
        // The same two-tone picture as the view fixture, but opened from a file through the
        // window. Settle must succeed before the menu state is updated.
        TDibGraphic g;
        g.NewImage(W, H, ifTrueColor, nullptr, 0, 0);
        g.Fill(MakeRgb(255, 255, 255));
        for (int y = 0; y < H; ++y)
            for (int x = W / 2; x < W; ++x) g.SetRGB(x, y, MakeRgb(0, 0, 0));
        const std::string file = Dir.File("bild.png");
        std::unique_ptr<TDibGraphic> png = CreateGraphicForFile(file);
        png->Assign(&g);
        png->SaveToFile(file);
        Main->LoadFile(file);
        ASSERT_TRUE(test::Settle(*Main));
        Main->UpdateMenuState();
    }

};

// The five commands that add marks and the burn command, which are enabled only with a picture in
// the annotate mode.
const char* const kMarkCommands[] = {"AnnoteNote", "AnnoteRect", "AnnoteLine", "AnnoteText", "AnnoteStamp",
                                     "BurnAnnotationsMenu"};

}  // namespace

TEST_F(AnnotationsInTheWindow, TheMenusOfferTheMarksOnlyInTheAnnotateMode) {
    // "Bearbeiten" ends with the submenu and the burning; the mouse modes end with the annotate mode.
    QStringList edit;
    for (QAction* a : Main->EditMenu->actions())
        if (!a->isSeparator()) edit << a->text();
    ASSERT_GE(edit.size(), 5);
    EXPECT_EQ(edit.mid(edit.size() - 5), (QStringList{"Auswahl kopieren", "In Auswahl einfügen",
                                                      "Auswahl als neues Bild", "Anmer&kung",
                                                      "Anmerkungen einbrennen"}));
    QStringList marks;
    for (QAction* a : Main->AnnotateMenu->actions()) marks << a->text();
    EXPECT_EQ(marks, (QStringList{"Hinweistext", "Rechteck", "Linie", "Text", "Stempel"}));
    EXPECT_EQ(Main->MouseModeMenu->actions().last()->text(), "Anmer&kungen");

    // No picture, or another mode: nothing to add marks to.
    A("AnnotateModeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(View().MouseMode(), mmAnnotate);
    EXPECT_TRUE(A("AnnotateModeMenu")->isChecked());
    // Annotate mode without a picture: all six are disabled.
    for (const char* name : kMarkCommands) EXPECT_FALSE(A(name)->isEnabled()) << name;
    A("SelectMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    OpenPicture(300, 200);
    // A picture in select mode: still disabled, and so is the annotate submenu.
    for (const char* name : kMarkCommands) EXPECT_FALSE(A(name)->isEnabled()) << name;
    EXPECT_FALSE(Main->AnnotateMenu->menuAction()->isEnabled());

    A("AnnotateModeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    for (const char* name : kMarkCommands) EXPECT_TRUE(A(name)->isEnabled()) << name;
    for (const char* name : {"AnnoteNote", "AnnoteRect", "AnnoteLine", "AnnoteText"}) A(name)->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    ASSERT_EQ(Editor().Count(), 4);
    EXPECT_EQ(Editor().VisualMark(0).TypeCode(), 1);
    EXPECT_EQ(Editor().VisualMark(1).TypeCode(), 2);
    EXPECT_EQ(Editor().VisualMark(2).TypeCode(), 3);
    EXPECT_EQ(Editor().VisualMark(3).TypeCode(), 4);
}

TEST_F(AnnotationsInTheWindow, StempelAddsThePictureChosenInTheOpenDialog) {
    OpenPicture(300, 200);
    A("AnnotateModeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));

    // Cancelled: nothing happens.
    Dialogs->OpenNames.push_back(QString());
    A("AnnoteStamp")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Editor().Count(), 0);

    // A stamp that fits comes at its own size.
    Dialogs->OpenNames.push_back(QString::fromStdString(WritePng("klein.png", 40, 30, MakeRgb(0, 0, 255))));
    A("AnnoteStamp")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    ASSERT_EQ(Editor().Count(), 1);
    auto& small = dynamic_cast<TImageMark&>(Editor().VisualMark(0));
    // The 40 by 30 stamp is placed at 10,10.
    EXPECT_EQ(small.MarkRect(), Rect(10, 10, 50, 40));
    ASSERT_TRUE(small.HasImage());
    EXPECT_EQ(small.CreateGraphic()->Width(), 40);

    // A larger one is made smaller, keeping its proportions, to the room the picture has.
    Dialogs->OpenNames.push_back(QString::fromStdString(WritePng("gross.png", 580, 95, MakeRgb(0, 0, 255))));
    A("AnnoteStamp")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    ASSERT_EQ(Editor().Count(), 2);
    // From 10 to the picture's right edge at 300 leaves 290. 290/580 = 0.5, so 95 becomes 47.5,
    // rounded to 48, and the bottom is 10 + 48 = 58.
    EXPECT_EQ(Editor().VisualMark(1).MarkRect(), Rect(10, 10, 300, 58));
    // The open dialog asks for an existing file.
    EXPECT_EQ(Dialogs->OpenDialogs.back().MustExist, true);

    // A file that is no picture: the error is shown and no mark is added.
    const std::string junk = Dir.File("kaputt.png");
    // A file holding only text.
    std::ofstream(junk) << "no picture";
    Dialogs->OpenNames.push_back(QString::fromStdString(junk));
    A("AnnoteStamp")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Dialogs->Errors.size(), 1);
    Dialogs->Errors.clear();
    EXPECT_EQ(Editor().Count(), 2);
}

TEST_F(AnnotationsInTheWindow, MarksAreSavedWithTheFileAndChangingThemAsksBeforeLeaving) {
    OpenPicture(300, 200);
    A("AnnotateModeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    // Opening the picture and switching modes leave it clean. Adding a mark makes it dirty.
    EXPECT_FALSE(Main->Dirty());
    A("AnnoteRect")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_TRUE(Main->Dirty());

    const std::string tif = Dir.File("mit_marken.tif");
    Dialogs->SaveNames.push_back(QString::fromStdString(tif));
    A("SaveAsMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    // Saving writes the marks and clears the dirty state.
    EXPECT_FALSE(Main->Dirty());
    const std::string saved = View().Annotations();
    ASSERT_FALSE(saved.empty());

    Main->LoadFile(tif);
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_FALSE(Main->Dirty());
    ASSERT_EQ(Editor().Count(), 1);
    EXPECT_EQ(View().Annotations(), saved);

    // Moving the mark is a change the user is asked about.
    TGenericMark& mark = Editor().VisualMark(0);
    // Setting the bounds with true counts as a change made by the user.
    mark.SetControlBounds(TRect{40, 40, 90, 90}, true);
    EXPECT_TRUE(Main->Dirty());
    // The question is cancelled, so nothing further happens.
    Dialogs->Answers.push_back(TDialogButton::Cancel);
    A("OpenMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Dialogs->Asked, QStringList{"Bild noch nicht gespeichert. Jetzt speichern?"});
}

// Adding, changing and deleting a mark shows the picture as changed ("*") at once; saving clears it.
TEST_F(AnnotationsInTheWindow, CaptionShowsAChangedMarkAtOnce) {
    OpenPicture(300, 200);
    A("AnnotateModeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    // The caption is the file name, with " *" after it while there are changes, then the program's
    // name.
    const QString clean = "bild.png - Ormanix Tessarin", changed = "bild.png * - Ormanix Tessarin";
    EXPECT_EQ(Main->windowTitle(), clean);
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"line added", [&] { A("AnnoteLine")->trigger(); }},
        {"note added", [&] { A("AnnoteNote")->trigger(); }},
        {"moved",
         [&] {
             Editor().VisualMark(0).SetControlBounds(TRect{40, 40, 90, 90}, true);
         }},
        {"deleted", [&] { Editor().Delete(0); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        EXPECT_EQ(Main->windowTitle(), changed);
        // Each step is followed by a save, so the next step starts clean.
        A("SaveMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(Main->windowTitle(), clean);
    }
}

TEST_F(AnnotationsInTheWindow, BurningKeepsTheFormerPictureForUndo) {
    OpenPicture(200, 100);
    A("AnnotateModeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    A("AnnoteRect")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    auto& rect = dynamic_cast<TRectangleMark&>(Editor().VisualMark(0));
    rect.SetColor(clYellow);
    rect.SetMarkRect(Rect(50, 20, 150, 80));
    A("BurnAnnotationsMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    // Burning empties the editor and changes the picture itself.
    EXPECT_EQ(Editor().Count(), 0);
    EXPECT_EQ(View().Graphic().RGB(60, 50), MakeRgb(255, 255, 0));
    EXPECT_EQ(View().Graphic().RGB(140, 50), MakeRgb(0, 0, 0));
    EXPECT_TRUE(Main->Dirty());
    ASSERT_TRUE(A("UndoMenu")->isEnabled());
    // Undo brings back the white pixel from before burning.
    A("UndoMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(View().Graphic().RGB(60, 50), MakeRgb(255, 255, 255));
}

// ---------------------------------------------------------------- drawing of the marks

TEST(MarkPainter, EachMarkDrawsItsShapeIntoItsBitmap) {
    // Marks are drawn by an editor alone, without a view. The display rect is large enough not to
    // cut them.
    test::EnsureApplication();
    TAnnotationsEditor editor;
    editor.SetDisplayRect(Rect(0, 0, 1000, 1000));
    const QColor white(255, 255, 255), grey(128, 128, 128), black(0, 0, 0);
    const QColor green(0, 255, 0), navy(0, 0, 128), yellow(255, 255, 0);

    struct Probe {
        QPoint At;
        QColor Color;
    };
    struct Case {
        const char* Name;
        std::function<TGenericMark&()> Make;
        std::vector<Probe> Probes;
    };
    // Probes are in bitmap coordinates. Rectangles are green, lines navy, and an image mark
    // without an image is black.
    const std::vector<Case> cases = {
        {"filled rectangle", [&]() -> TGenericMark& { return editor.AddRectangle(); },
         {{{0, 0}, green}, {{50, 30}, green}, {{100, 60}, green}}},
        {"outlined rectangle",
         [&]() -> TGenericMark& {
             TRectangleMark& r = editor.AddRectangle();
             r.SetFilled(false);
             r.SetLineSize(3);
             return r;
         },
         {{{0, 0}, green}, {{2, 30}, green}, {{3, 30}, white}, {{100, 60}, green}, {{98, 58}, green},
          {{97, 57}, white}}},
        {"line at the top",
         [&]() -> TGenericMark& {
             TLineMark& l = editor.AddLine();
             l.SetOrientation(loTop);
             l.SetLineSize(1);
             return l;
         },
         {{{50, 5}, navy}, {{50, 0}, white}, {{50, 10}, white}}},
        {"line at the right",
         [&]() -> TGenericMark& {
             TLineMark& l = editor.AddLine();
             l.SetOrientation(loRight);
             l.SetLineSize(1);
             return l;
         },
         {{{95, 30}, navy}, {{100, 30}, white}}},
        {"line top left to bottom right", [&]() -> TGenericMark& { return editor.AddLine(); },
         {{{1, 1}, navy}, {{99, 59}, navy}, {{1, 59}, white}}},
        {"line bottom left to top right",
         [&]() -> TGenericMark& {
             TLineMark& l = editor.AddLine();
             l.SetOrientation(loBLTR);
             return l;
         },
         {{{1, 59}, navy}, {{99, 1}, navy}, {{1, 1}, white}}},
        // The shadow is 2.5 % of the width (rounded: 3 pixels) to the bottom right.
        {"sticky note",
         [&]() -> TGenericMark& {
             TStickNoteMark& n = editor.AddStickNote();
             n.SetText("");
             return n;
         },
         {{{0, 0}, yellow}, {{97, 57}, yellow}, {{100, 60}, black}, {{99, 1}, grey}, {{1, 59}, grey}}},
        {"image mark without an image", [&]() -> TGenericMark& { return editor.AddImage(); },
         {{{0, 0}, black}, {{100, 60}, black}}},
    };
    for (const Case& c : cases) {
        TGenericMark& mark = c.Make();
        mark.SetMarkRect(Rect(10, 20, 110, 80));
        const QImage bitmap = PaintMarkBitmap(mark);
        // The rectangle 10..110 by 20..80 gives a 101 by 61 bitmap, both edges included, whereas
        // the widget for such a mark is 100 wide.
        ASSERT_EQ(bitmap.size(), QSize(101, 61)) << c.Name;
        for (const Probe& p : c.Probes)
            EXPECT_EQ(bitmap.pixelColor(p.At), p.Color) << c.Name << " at " << p.At.x() << "," << p.At.y();
    }

    // The screen copy lets the picture through where the background colour is left.
    TRectangleMark& outline = editor.AddRectangle();
    outline.SetFilled(false);
    outline.SetMarkRect(Rect(0, 0, 40, 40));
    const QImage screen = MarkScreenImage(outline);
    // Transparent inside the outline, opaque on it.
    EXPECT_EQ(qAlpha(screen.pixel(20, 20)), 0);
    EXPECT_EQ(qAlpha(screen.pixel(1, 20)), 255);

    // An image mark stretches its picture over the mark.
    TImageMark& image = editor.AddImage();
    TDibGraphic two;
    two.NewImage(2, 1, ifTrueColor, nullptr, 0, 0);
    two.SetRGB(0, 0, MakeRgb(255, 0, 0));
    two.SetRGB(1, 0, MakeRgb(0, 0, 255));
    image.SetImage(&two);
    // The bitmap is 40 by 10, and the 2 by 1 picture spreads over it, so the left half is red and
    // the right half blue.
    image.SetMarkRect(Rect(0, 0, 39, 9));
    const QImage stretched = PaintMarkBitmap(image);
    EXPECT_EQ(stretched.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(stretched.pixelColor(35, 5), QColor(0, 0, 255));
}
