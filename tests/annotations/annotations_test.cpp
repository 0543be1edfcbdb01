// The annotation string, the marks' defaults and placement, and burning marks into a picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annotations/annotation_string.h"
#include "annotations/annotations_editor.h"
#include "formats/register_formats.h"
#include "image/errors.h"

using namespace tessarin;

namespace {

// Each test gets a fresh editor with no marks, default zoom and no display rectangle, so tests
// cannot see each other's marks.
class Annotations : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the core picture formats are registered
    // before any image mark is saved or loaded.
    static void SetUpTestSuite() { RegisterCoreFormats(); }
    TAnnotationsEditor Editor;
};

TEST_F(Annotations, OneGreenRectangleGivesTheDocumentedString) {
    TRectangleMark& r = Editor.AddRectangle();
    r.SetMarkRect({10, 20, 110, 80});
    // Read left to right: one mark, type 2 (rectangle), the rectangle 10, 20, 110, 80, visible 1,
    // colour 65280 (0x00FF00, the lime default), filled 1, highlight 1 and line size 4.
    const std::string expected = "(1)(2)(10)(20)(110)(80)(1)(65280)(1)(1)(4)";
    EXPECT_EQ(Editor.SaveToString(), expected);

    // A second editor reads the string back, so the reader is checked on its own and not against
    // state the writer left behind.
    TAnnotationsEditor loaded;
    loaded.LoadFromString(expected);
    ASSERT_EQ(loaded.Count(), 1);
    // A dynamic_cast to a reference throws std::bad_cast when the loaded mark is of another type,
    // so a wrong type code fails the test instead of reading the wrong fields.
    auto& back = dynamic_cast<TRectangleMark&>(loaded.VisualMark(0));
    EXPECT_EQ(back.MarkRect(), (TRect{10, 20, 110, 80}));
    EXPECT_EQ(back.Color(), clLime);
    EXPECT_TRUE(back.Visible());
    EXPECT_TRUE(back.Filled());
    EXPECT_TRUE(back.HightLight());
    EXPECT_EQ(back.LineSize(), 4);
}

// Text is written as its byte count in brackets followed by the raw bytes, so brackets, digits or
// zero bytes inside the text never end it early.
TEST(AnnotationString, TextLengthDecidesNotBrackets) {
    // The last case is built with explicit lengths because its text holds a zero byte, which would
    // end a plain string literal.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Hello", "(5)Hello"},
        {"", "(0)"},
        {"a)b", "(3)a)b"},
        {"(7)", "(3)(7)"},
        {")(", "(2))("},
        {std::string("\0\xff(", 3), std::string("(3)\0\xff(", 6)},
    };
    // An integer follows each text so the test shows the reader resumes exactly after the counted
    // bytes; AtEnd then confirms nothing is left over.
    for (const auto& [text, written] : cases) {
        TAnnotationWriter w;
        w.WriteText(text);
        w.WriteInteger(-42);
        EXPECT_EQ(w.Str(), written + "(-42)");
        TAnnotationReader r(w.Str());
        EXPECT_EQ(r.ReadText(), text);
        EXPECT_EQ(r.ReadInteger(), -42);
        EXPECT_TRUE(r.AtEnd());
    }
}

// An empty editor writes nothing at all, not even a count, and loading either the empty string or
// a count of zero removes the marks already there.
TEST_F(Annotations, NoMarksGiveTheEmptyStringAndTheEmptyStringClears) {
    EXPECT_EQ(Editor.SaveToString(), "");
    Editor.AddLine();
    Editor.AddText();
    Editor.LoadFromString("");
    EXPECT_EQ(Editor.Count(), 0);
    EXPECT_EQ(Editor.SaveToString(), "");
    Editor.LoadFromString("(0)");
    EXPECT_EQ(Editor.Count(), 0);
}

// Multi-line marks are neither written nor counted: with one line added, the count is 1 and only
// the line follows (type 3, rectangle, visible, colour 0x800000, line size 4, orientation code 2).
TEST_F(Annotations, MultiLineMarksAreNotStoredNorCounted) {
    Editor.AddMultiLine().SetPoints({{1, 2}, {3, 4}});
    EXPECT_EQ(Editor.SaveToString(), "");
    Editor.AddLine().SetMarkRect({1, 2, 3, 4});
    EXPECT_EQ(Editor.SaveToString(), "(1)(3)(1)(2)(3)(4)(1)(8388608)(4)(2)");
}

// One mark of each stored type with non-default values, including a hidden note whose text holds
// brackets and a line break, and an image mark without a picture.
TEST_F(Annotations, EveryMarkTypeRoundTrips) {
    TStickNoteMark& note = Editor.AddStickNote();
    note.SetMarkRect({1, 2, 30, 40});
    note.SetText("Bitte (2) Seiten)\nprüfen");
    note.SetFont({0x0000FF, "DejaVu Sans", 14, true, false, true, false});
    note.SetVisible(false);

    TRectangleMark& rect = Editor.AddRectangle();
    rect.SetMarkRect({5, 6, 7, 8});
    rect.SetFilled(false);
    rect.SetHightLight(false);
    rect.SetLineSize(9);
    rect.SetColor(0x123456);

    TLineMark& line = Editor.AddLine();
    line.SetMarkRect({0, 0, 100, 3});
    line.SetOrientation(loBLTR);
    line.SetLineSize(1);

    TTextMark& text = Editor.AddText();
    text.SetMarkRect({10, 10, 400, 100});
    text.SetText("");
    text.SetFont({0xFFFFFF, "Arial", 8, false, true, false, true});

    // Two pixels differ from the rest, so a shifted, mirrored or transposed pixel order after
    // loading would show up in the comparison below.
    TDibGraphic picture;
    picture.NewImage(3, 2, ifTrueColor, nullptr, 0, 0);
    picture.SetRGB(0, 0, MakeRgb(255, 0, 0));
    picture.SetRGB(2, 1, MakeRgb(1, 2, 3));
    TImageMark& image = Editor.AddImage();
    image.SetMarkRect({20, 20, 50, 60});
    image.SetImage(&picture);
    image.SetTransparent(true);

    // The image mark without a picture must load back with HasImage false rather than with an
    // empty picture.
    TImageMark& empty = Editor.AddImage();
    empty.SetMarkRect({1, 1, 2, 2});

    const std::string saved = Editor.SaveToString();
    TAnnotationsEditor loaded;
    loaded.LoadFromString(saved);
    // Saving the loaded marks must give the identical string, so every field that is written is
    // also read back in place.
    EXPECT_EQ(loaded.SaveToString(), saved);
    ASSERT_EQ(loaded.Count(), 6);

    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(loaded.VisualMark(i).TypeCode(), Editor.VisualMark(i).TypeCode());
        EXPECT_EQ(loaded.VisualMark(i).MarkRect(), Editor.VisualMark(i).MarkRect());
        EXPECT_EQ(loaded.VisualMark(i).Color(), Editor.VisualMark(i).Color());
        EXPECT_EQ(loaded.VisualMark(i).Visible(), Editor.VisualMark(i).Visible());
    }
    auto& note2 = dynamic_cast<TStickNoteMark&>(loaded.VisualMark(0));
    EXPECT_EQ(note2.Text(), note.Text());
    EXPECT_EQ(note2.Font(), note.Font());
    auto& rect2 = dynamic_cast<TRectangleMark&>(loaded.VisualMark(1));
    EXPECT_FALSE(rect2.Filled());
    EXPECT_FALSE(rect2.HightLight());
    EXPECT_EQ(rect2.LineSize(), 9);
    auto& line2 = dynamic_cast<TLineMark&>(loaded.VisualMark(2));
    EXPECT_EQ(line2.Orientation(), loBLTR);
    EXPECT_EQ(line2.LineSize(), 1);
    auto& text2 = dynamic_cast<TTextMark&>(loaded.VisualMark(3));
    EXPECT_EQ(text2.Text(), "");
    EXPECT_EQ(text2.Font(), text.Font());
    auto& image2 = dynamic_cast<TImageMark&>(loaded.VisualMark(4));
    EXPECT_TRUE(image2.Transparent());
    auto graphic = image2.CreateGraphic();
    ASSERT_TRUE(graphic);
    ASSERT_EQ(graphic->Width(), 3);
    ASSERT_EQ(graphic->Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(graphic->RGB(x, y), picture.RGB(x, y)) << x << "," << y;
    EXPECT_FALSE(dynamic_cast<TImageMark&>(loaded.VisualMark(5)).HasImage());
}

// After the two fields that follow the colour, the picture's PNM text length appears twice and
// then the text itself.
TEST_F(Annotations, ImageMarkStoresItsPictureAsAsciiPnm) {
    TDibGraphic picture;
    picture.NewImage(2, 1, ifTrueColor, nullptr, 0, 0);
    picture.SetRGB(0, 0, MakeRgb(10, 20, 30));
    picture.SetRGB(1, 0, MakeRgb(255, 255, 255));
    TImageMark& image = Editor.AddImage();
    image.SetMarkRect({0, 0, 5, 5});
    image.SetImage(&picture);
    // "P3" is the Netpbm header of a plain, ASCII colour pixmap, so the picture travels as
    // readable text inside the string.
    const std::string pnm = GraphicToPnmText(picture);
    ASSERT_EQ(pnm.substr(0, 3), "P3\n");
    const std::string n = "(" + std::to_string(pnm.size()) + ")";
    EXPECT_EQ(Editor.SaveToString(), "(1)(5)(0)(0)(5)(5)(1)(0)(0)(1)" + n + n + pnm);
}

// Every broken string raises with an exact message, and the editor keeps the marks it had before,
// so a failed load changes nothing.
TEST_F(Annotations, BrokenStringsRaiseAndKeepTheMarks) {
    Editor.AddRectangle().SetMarkRect({1, 1, 5, 5});
    const std::string before = Editor.SaveToString();
    struct Case {
        std::string Str;
        std::string Message;
    };
    // The cases cover fields missing at the end, a missing opening bracket, a space between
    // fields, numbers that are not plain decimal or are too large, a counted text running past the
    // end or having a negative length, an unknown type, an orientation out of range and a picture
    // that is not PNM.
    const std::vector<Case> cases = {
        {"(1)", "Invalid position in ReadInteger"},
        {"(1)(2)(10)(20)(110)(80)(1)(65280)(1)(1)", "Invalid position in ReadInteger"},
        {"(1)(2)(10", "Invalid position in ReadInteger"},
        {"1", "( expected in ReadInteger"},
        {"(1) (2)", "( expected in ReadInteger"},
        {"(x)", "'x' is not a valid integer value"},
        {"()", "'' is not a valid integer value"},
        {"(1)(2)(1.5)", "'1.5' is not a valid integer value"},
        {"(1)(2)(99999999999)", "'99999999999' is not a valid integer value"},
        {"(1)(2)(0x1F)", "'0x1F' is not a valid integer value"},
        {"(1)(4)(0)(0)(5)(5)(1)(0)(10)abc", "Invalid position in ReadString"},
        {"(1)(4)(0)(0)(5)(5)(1)(0)(-1)", "Invalid position in ReadString"},
        {"(1)(9)(0)(0)(5)(5)(1)(0)", "Invalid annotation type 9"},
        {"(1)(3)(0)(0)(5)(5)(1)(0)(4)(4)", "Invalid line orientation 4"},
        {"(1)(5)(0)(0)(5)(5)(1)(0)(0)(1)(5)(5)hello", "Invalid PNM image in annotation"},
    };
    // ADD_FAILURE records the missing error and lets the loop go on, so one case that does not
    // raise does not hide the others.
    for (const Case& c : cases) {
        try {
            Editor.LoadFromString(c.Str);
            ADD_FAILURE() << "no error for " << c.Str;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.Message) << c.Str;
        }
        // Compared after each case, so it also catches a load that raised but left part of the
        // broken string behind.
        EXPECT_EQ(Editor.SaveToString(), before) << c.Str;
    }
}

// A mark built without an editor raises at once; FAIL() ends the test if the constructor returns
// normally.
TEST_F(Annotations, MarksNeedAnEditor) {
    try {
        TRectangleMark orphan(nullptr);
        FAIL();
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "Invalid Parent for Mark");
    }
}

// The stored types carry codes 1 to 5 and the multi-line mark code 0, which is why it is never
// written; colours are compared as TColorRef values.
TEST_F(Annotations, DefaultsOfEachMark) {
    struct Case {
        TGenericMark& Mark;
        int Code;
        TColorRef Color;
    };
    // The references point at marks the editor owns; VisualMark indices below follow this order of
    // adding.
    const std::vector<Case> cases = {
        {Editor.AddStickNote(), 1, 0x00FFFF}, {Editor.AddRectangle(), 2, 0x00FF00}, {Editor.AddLine(), 3, 0x800000},
        {Editor.AddText(), 4, 0x00FFFF},      {Editor.AddImage(), 5, 0x000000},     {Editor.AddMultiLine(), 0, 0x800000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Mark.TypeCode(), c.Code);
        EXPECT_EQ(c.Mark.Color(), c.Color) << c.Code;
        EXPECT_TRUE(c.Mark.Visible());
    }
    auto& note = dynamic_cast<TStickNoteMark&>(Editor.VisualMark(0));
    EXPECT_EQ(note.Text(), "Stick Note");
    EXPECT_EQ(note.Font().Description(), "Arial, 12");
    EXPECT_EQ(dynamic_cast<TTextMark&>(Editor.VisualMark(3)).Text(), "Text");
    auto& line = dynamic_cast<TLineMark&>(Editor.VisualMark(2));
    EXPECT_EQ(line.Orientation(), loTLBR);
    EXPECT_EQ(line.LineSize(), 4);
    EXPECT_FALSE(dynamic_cast<TImageMark&>(Editor.VisualMark(4)).HasImage());
    // Adding marks counts as a change even though none of them was edited.
    EXPECT_TRUE(Editor.Changed());
}

// After name and size come only the styles that are set, always in the order Bold, Italic,
// Underline, Strikeout.
TEST(MarkFont, DescriptionListsTheStylesThatAreSet) {
    TMarkFont f{clBlack, "Courier New", 9, true, true, true, true};
    EXPECT_EQ(f.Description(), "Courier New, 9, Bold, Italic, Underline, Strikeout");
    f.Italic = f.Underline = false;
    EXPECT_EQ(f.Description(), "Courier New, 9, Bold, Strikeout");
}

// The screen bounds are the mark's rectangle scaled by the zoom percent: at 200, 10 becomes 20 and
// 60 becomes 120; at 33.3, 10 gives 3.33 and 60 gives 19.98, rounded to 3 and 20. Screen bounds
// set at 200 are halved back: 40, 60, 100, 100 gives 20, 30, 50, 50.
TEST_F(Annotations, PlacementFollowsTheZoom) {
    TRectangleMark& r = Editor.AddRectangle();
    r.SetMarkRect({10, 10, 60, 60});
    Editor.SetZoomFactor(200);
    EXPECT_EQ(r.ControlBounds(), (TRect{20, 20, 120, 120}));
    Editor.SetZoomFactor(33.3);
    EXPECT_EQ(r.ControlBounds(), (TRect{3, 3, 20, 20}));
    Editor.SetZoomFactor(200);
    r.SetControlBounds({40, 60, 100, 100}, false);
    EXPECT_EQ(r.MarkRect(), (TRect{20, 30, 50, 50}));
    EXPECT_TRUE(r.Modified());
}

// With a display rectangle set, a mark rectangle reaching past it is cut to its right and bottom
// edges.
TEST_F(Annotations, MarksStayInsideThePicture) {
    Editor.SetDisplayRect({0, 0, 100, 80});
    TRectangleMark& r = Editor.AddRectangle();
    r.SetMarkRect({5, 5, 200, 200});
    EXPECT_EQ(r.MarkRect(), (TRect{5, 5, 100, 80}));

    r.SetMarkRect({10, 10, 40, 30});
    struct Case {
        TRect Bounds;
        bool Moved;
        TRect Expected;
    };
    const std::vector<Case> cases = {
        {{90, 70, 120, 90}, true, {70, 60, 100, 80}},   // dragged past bottom right: kept size
        {{-15, -5, 15, 15}, true, {0, 0, 30, 20}},      // dragged past top left
        {{-10, 10, 150, 30}, true, {0, 10, 100, 30}},   // wider than the picture: cut
        {{20, 20, 300, 50}, false, {20, 20, 100, 50}},  // resized past the right edge: cut there
        {{-5, -5, 20, 20}, false, {0, 0, 20, 20}},
    };
    // The zoom stays at 100, so screen bounds equal picture coordinates; a move keeps the size and
    // shifts the mark inside (30 wide ending at 120 becomes 70 to 100), while a resize only cuts
    // the edge that crosses.
    for (const Case& c : cases) {
        r.SetControlBounds(c.Bounds, c.Moved);
        EXPECT_EQ(r.MarkRect(), c.Expected);
    }
}

// The log expects, in order: adding the line, its colour change, adding the text, deleting the
// line, zoom 50 changing the one mark left, then the load deleting it and adding the loaded
// rectangle. Setting the zoom to its current 100 sends nothing.
TEST_F(Annotations, NotificationsReachTheDisplayLayer) {
    std::vector<std::string> log;
    Editor.OnMarkAdded = [&](TGenericMark& m) { log.push_back("add " + std::to_string(m.TypeCode())); };
    Editor.OnMarkDeleting = [&](TGenericMark& m) { log.push_back("delete " + std::to_string(m.TypeCode())); };
    Editor.OnMarkChanged = [&](TGenericMark& m) { log.push_back("change " + std::to_string(m.TypeCode())); };
    TLineMark& line = Editor.AddLine();
    line.SetColor(clRed);
    Editor.AddText();
    Editor.Delete(0);
    // A deleted mark is no longer found, and FindIndex reports that with -1.
    EXPECT_EQ(Editor.FindIndex(&line), -1);
    Editor.SetZoomFactor(100);  // unchanged: ignored
    Editor.SetZoomFactor(50);
    Editor.LoadFromString("(1)(2)(10)(20)(110)(80)(1)(65280)(1)(1)(4)");
    EXPECT_EQ(log, (std::vector<std::string>{"add 3", "change 3", "add 4", "delete 3", "change 4", "delete 4",
                                             "add 2"}));
    // Loading clears the change flag, since the marks now match the string they came from.
    EXPECT_FALSE(Editor.Changed());
}

// Draws every mark as a filled block of its colour, as the desktop program's painter would
// for a filled rectangle.
void PaintBlock(const TGenericMark& Mark, TDibGraphic& Bitmap) { Bitmap.Fill(ColorRefToRgb(Mark.Color())); }

// Fills a 20 by 10 picture: columns 0 to 9 white, columns 10 to 19 black.
void HalfWhiteHalfBlack(TDibGraphic& picture) {
    picture.NewImage(20, 10, ifTrueColor, nullptr, 0, 0);
    picture.Fill(MakeRgb(255, 255, 255));
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x) picture.SetRGB(x, y, MakeRgb(0, 0, 0));
}

// Highlighting combines each channel by AND: yellow (255, 255, 0) over white stays yellow, over
// black stays black. The rectangle 5, 2, 15, 8 covers columns 5 to 14 and rows 2 to 7.
TEST_F(Annotations, BurningAHighlighterCombinesByAnd) {
    TDibGraphic picture;
    HalfWhiteHalfBlack(picture);
    TRectangleMark& r = Editor.AddRectangle();
    r.SetMarkRect({5, 2, 15, 8});
    r.SetColor(clYellow);
    BurnIn(Editor, picture, PaintBlock);
    const TRgb yellow = MakeRgb(255, 255, 0), white = MakeRgb(255, 255, 255), black = MakeRgb(0, 0, 0);
    EXPECT_EQ(picture.RGB(5, 2), yellow);
    EXPECT_EQ(picture.RGB(9, 7), yellow);
    EXPECT_EQ(picture.RGB(10, 2), black);
    EXPECT_EQ(picture.RGB(14, 7), black);
    EXPECT_EQ(picture.RGB(15, 2), black);  // right and bottom edges are outside
    EXPECT_EQ(picture.RGB(4, 2), white);
    EXPECT_EQ(picture.RGB(5, 8), white);

    // Without highlighting the colour covers both halves.
    TDibGraphic plain;
    // Same picture and mark, now burnt in with highlighting switched off.
    HalfWhiteHalfBlack(plain);
    r.SetHightLight(false);
    BurnIn(Editor, plain, PaintBlock);
    EXPECT_EQ(plain.RGB(5, 2), yellow);
    EXPECT_EQ(plain.RGB(14, 7), yellow);
}

// Only pixels the painter sets reach the picture: row 0 takes the outline's red and not the hidden
// line's colour, while the white and black halves below stay as they were.
TEST_F(Annotations, TransparentBackgroundsAndHiddenMarksLeaveThePicture) {
    TDibGraphic picture;
    HalfWhiteHalfBlack(picture);
    TRectangleMark& outline = Editor.AddRectangle();
    outline.SetFilled(false);
    outline.SetHightLight(false);
    outline.SetColor(clRed);
    outline.SetMarkRect({0, 0, 20, 10});
    TLineMark& hidden = Editor.AddLine();
    hidden.SetMarkRect({0, 0, 20, 10});
    hidden.SetVisible(false);
    // The painter draws only a one-pixel frame; the rest stays background.
    BurnIn(Editor, picture, [](const TGenericMark& m, TDibGraphic& b) {
        for (int x = 0; x < b.Width(); ++x) b.SetRGB(x, 0, ColorRefToRgb(m.Color()));
    });
    EXPECT_EQ(picture.RGB(3, 0), MakeRgb(255, 0, 0));
    EXPECT_EQ(picture.RGB(3, 5), MakeRgb(255, 255, 255));
    EXPECT_EQ(picture.RGB(13, 5), MakeRgb(0, 0, 0));
}

}  // namespace
