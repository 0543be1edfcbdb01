// The picture as a document: undo and redo over mixed commands with the saved state, commands
// and closes that arrive while a job runs, the save question wherever work would be lost, and
// multi-page files that keep their pages.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <QSpinBox>
#include <QTest>
#include <QUndoStack>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "formats/picture_open.h"
#include "formats/tiff_graphic.h"
#include "image/files.h"
#include "support/test_support.h"
#include "transforms/geometric_pictures.h"
#include "transforms/tone_transforms.h"
#include "ui/document/command_runner.h"
#include "ui/document/picture_document.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

// Turns a UTF-8 C string into a QString, so expected texts with umlauts and the degree sign
// compare correctly.
QString Q(const char* s) { return QString::fromUtf8(s); }

// Same size, format, palette and pixels; the unused bits at the end of a row do not count.
::testing::AssertionResult SamePixels(const TDibGraphic& A, const TDibGraphic& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height() || A.ImageFormat() != B.ImageFormat() ||
        !(A.Palette() == B.Palette()))
        return ::testing::AssertionFailure() << "size, format or palette differs";
    // Pixels are compared through RGB as 32-bit values, so the padding bytes at a row's end never
    // take part.
    for (int32_t y = 0; y < A.Height(); ++y)
        for (int32_t x = 0; x < A.Width(); ++x)
            if (A.RGB(x, y).AsUInt32() != B.RGB(x, y).AsUInt32())
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    return ::testing::AssertionSuccess();
}

// Waiting until the main window is exposed makes sure triggered actions, key events and mouse
// drags reach a window that is really shown.
class DocumentTest : public test::TMainWindowTest {
protected:
    void SetUp() override {
        TMainWindowTest::SetUp();
        Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    }
    // The picture the main window's image view currently shows.
    const TDibGraphic& View() { return Main->Image().Graphic(); }
    // A picture file made by the program's own writer (TIFF: every page in turn).
    std::string WritePages(const char* Name, int Pages, TImageFormat Format = ifGray256) {
        const std::string file = Dir.File(Name);
        // Page n is made from seed n + 11, so a test can make page n again with the same seed and
        // compare. The file is complete only after Commit.
        TSafeFileWriter writer(file);
        for (int n = 0; n < Pages; ++n) {
            TTiffGraphic page;
            page.Assign(test::RandomPicture(Format, 40, 30, uint32_t(n + 11)).get());
            // The first page starts the stream; each later page is appended to it.
            if (n == 0) page.SaveToStream(writer.Stream());
            else page.AppendToStream(writer.Stream());
        }
        writer.Commit();
        return file;
    }

};

// ------------------------------------------------------------------ undo and redo

TEST_F(DocumentTest, TenCommandsUndoneAndRedoneGiveEveryStateAgain) {
    // One menu command: its action name, the name the undo text must show, and an optional text to
    // put in the input dialog.
    struct Step {
        const char* Action;
        const char* UndoText;
        const char* Input = nullptr;
    };
    const Step steps[] = {
        {"NegativeMenu", "Negativ"},
        {"Rotate90Menu", "Drehen 90°"},
        {"FlipHorizontalMenu", "Spiegeln horizontal"},
        {"GammaMenu", "Gamma", "2,2"},
        {"SharpenMenu", "Schärfe"},
        {"Rotate180Menu", "Drehen 180°"},
        {"IncreassBrightnessMenu", "Helligkeit erhöhen"},
        {"FlipVerticalMenu", "Spiegeln vertikal"},
        {"ConvertToGrayMenu", "Umwandeln in Graustufen"},
        {"Rotate270Menu", "Drehen 270°"},
    };
    // The whole run repeats for true colour, 256 colours and black and white.
    for (TImageFormat format : {ifTrueColor, ifColor256, ifBlackWhite}) {
        SCOPED_TRACE(int(format));
        Show(*test::RandomPicture(format, 23, 17, 7));
        std::vector<std::unique_ptr<TDibGraphic>> states;
        // Copies the picture shown now. After the loop, states[i] is the picture after i steps and
        // states[0] the start.
        auto keep = [&] {
            states.push_back(std::make_unique<TDibGraphic>());
            states.back()->Assign(&View());
        };
        keep();
        for (const Step& s : steps) {
            // The gamma step asks for a value. It is queued with a decimal comma before the
            // trigger, so the scripted dialog can answer it.
            if (s.Input) Dialogs->Inputs.push_back(Q(s.Input));
            A(s.Action)->trigger();
            ASSERT_TRUE(test::Settle(*Main));
            keep();
            EXPECT_EQ(A("UndoMenu")->text(), Q("&Zurück: ") + Q(s.UndoText));
            EXPECT_TRUE(Main->Dirty());
        }
        ASSERT_EQ(states.size(), 11u);
        // The ten steps must not end where they began, or the undo checks below could pass by
        // chance.
        EXPECT_FALSE(test::SamePicture(*states[0], *states[10]));
        // Undoing step i must give states[i - 1], and the redo text must then name step i. Only
        // the undo back to states[0] makes the document clean again; for example, i = 1 expects
        // Dirty to be false.
        for (int i = 10; i > 0; --i) {
            SCOPED_TRACE("undo to " + std::to_string(i - 1));
            ASSERT_TRUE(A("UndoMenu")->isEnabled());
            A("UndoMenu")->trigger();
            ASSERT_TRUE(test::Settle(*Main));
            EXPECT_TRUE(SamePixels(View(), *states[size_t(i - 1)]));
            EXPECT_EQ(Main->Dirty(), i - 1 != 0);
            EXPECT_EQ(A("RedoMenu")->text(), Q("&Wiederholen: ") + Q(steps[i - 1].UndoText));
        }
        EXPECT_FALSE(A("UndoMenu")->isEnabled());
        // Redoing walks forward through states 1 to 10. Each of them differs from the clean state
        // 0, so Dirty stays true.
        for (int i = 1; i <= 10; ++i) {
            SCOPED_TRACE("redo to " + std::to_string(i));
            ASSERT_TRUE(A("RedoMenu")->isEnabled());
            A("RedoMenu")->trigger();
            ASSERT_TRUE(test::Settle(*Main));
            EXPECT_TRUE(SamePixels(View(), *states[size_t(i)]));
            EXPECT_TRUE(Main->Dirty());
        }
        EXPECT_FALSE(A("RedoMenu")->isEnabled());
        // Saving makes this state the clean one: undoing leaves it, redoing comes back to it.
        Main->SetDirty(false);
        A("UndoMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_TRUE(Main->Dirty());
        A("RedoMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_FALSE(Main->Dirty());
    }
}

TEST_F(DocumentTest, RedoShortcutsAndTheHistoryBudget) {
    EXPECT_EQ(A("RedoMenu")->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}));
    // The default budget is 1 GiB, that is 2^30 bytes.
    EXPECT_EQ(TPictureDocument::kUndoBudgetBytes, uint64_t(1) << 30);
    // Steps that keep a copy: the oldest go once the copies pass the budget; the clean state
    // went with them, so the document stays changed until saved.
    Show(*test::RandomPicture(ifTrueColor, 90, 80, 3));
    // The byte size of one picture copy, the unit for the budget below.
    const uint64_t copy = View().ImageSize();
    // A budget of 3.5 copies holds three steps; a fourth would exceed it. Six steps then keep only
    // the newest three, which is exactly three copies' worth of bytes.
    Main->Document().SetUndoBudget(copy * 3 + copy / 2);
    std::vector<std::unique_ptr<TDibGraphic>> states;
    for (int i = 0; i < 6; ++i) {
        states.push_back(std::make_unique<TDibGraphic>());
        states.back()->Assign(&View());
        A("IncreassBrightnessMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
    }
    EXPECT_EQ(Main->Document().UndoBytes(), copy * 3);
    EXPECT_EQ(Main->Document().UndoStack().count(), 3);
    // states[i] was taken just before step i, so the three undos give states[5], states[4] and
    // states[3]. The steps before those were dropped, and the clean start was dropped with them,
    // so Dirty stays true.
    for (int i = 5; i >= 3; --i) {
        A("UndoMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_TRUE(test::SamePicture(View(), *states[size_t(i)]));
        EXPECT_TRUE(Main->Dirty());
    }
    EXPECT_FALSE(A("UndoMenu")->isEnabled());
    // A clean state that is still held survives the trimming.
    A("RedoMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    Main->SetDirty(false);
    A("IncreassBrightnessMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    A("IncreassBrightnessMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    A("IncreassBrightnessMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->Document().UndoStack().count(), 3);
    for (int i = 0; i < 3; ++i) A("UndoMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_FALSE(Main->Dirty());
}

// ------------------------------------------------------------------ input while a job runs

TEST_F(DocumentTest, CommandsAndClosesDuringALongCommandFindAConsistentDocument) {
    // The picture is large so the gamma job reports progress past every threshold from 5 to 80
    // percent. `after` is the result the command must produce when nothing stops it.
    const auto original = test::RandomPicture(ifTrueColor, 3000, 2000, 5);
    TGammaTransform gamma;
    gamma.SetGamma(2.2);
    TDibGraphic after;
    gamma.ApplyOnDest(*original, after);

    enum TWhat { kUndoKey, kUndoItem, kOpen, kClose, kStop, kEscape };
    const struct {
        TWhat What;
        int AtPercent;
    } cases[] = {{kUndoKey, 5},  {kUndoKey, 60}, {kUndoItem, 30}, {kOpen, 30},
                 {kOpen, 80},    {kClose, 30},   {kStop, 40},   {kEscape, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.What)) + " at " + std::to_string(c.AtPercent));
        // A close that got through in the previous case hid the window.
        if (!Main->isVisible()) Main->show();
        Show(*original);
        // Each case has an open name ready. An Open that slipped through the running job would
        // therefore show a dialog, which the end of the case checks never happens.
        Dialogs->OpenNames.push_back(Q(WritePages("anderes.tif", 1).c_str()));
        bool sent = false;
        auto* bar = Main->findChild<QProgressBar*>("dxBarProgress");
        // The user's input arrives while the job runs (sent at once: a posted one could come
        // only after the job's end).
        auto connection = QObject::connect(bar, &QProgressBar::valueChanged, [&](int Value) {
            // Only the first report at or above the threshold sends the input, and it sends it
            // just once.
            if (sent || Value < c.AtPercent) return;
            sent = true;
            switch (c.What) {
                case kUndoKey: {
                    QKeyEvent key(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
                    QCoreApplication::sendEvent(Main.get(), &key);
                    break;
                }
                case kUndoItem: A("UndoMenu")->trigger(); break;
                case kOpen: A("OpenMenu")->trigger(); break;
                case kClose: {
                    QCloseEvent close;
                    QCoreApplication::sendEvent(Main.get(), &close);
                    break;
                }
                case kStop: Main->Runner().RequestStop(); break;
                // Escape stops the job even where the focus is outside the progress window.
                case kEscape: {
                    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, {});
                    QCoreApplication::sendEvent(Main.get(), &key);
                    break;
                }
            }
        });
        Dialogs->Inputs.push_back(Q("2,2"));
        // A close that reaches the changed document is answered with Cancel.
        if (c.What == kClose) Dialogs->Answers.push_back(TDialogButton::Cancel);
        A("GammaMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        QObject::disconnect(connection);
        EXPECT_TRUE(sent);
        EXPECT_FALSE(Main->Runner().Running());
        QUndoStack& stack = Main->Document().UndoStack();
        // A stop reaches the job only while it still has rows to do; either way the document
        // is exactly one of the two states.
        const bool stopped = test::SamePicture(View(), *original);
        EXPECT_TRUE(!stopped || c.What == kClose || c.What == kStop || c.What == kEscape);
        if (stopped) {
            EXPECT_EQ(stack.count(), 0);
            EXPECT_FALSE(Main->Dirty());
            // A close that stopped the job found nothing changed, so the window closes without
            // asking. The Cancel prepared for the question went unused and is removed.
            if (c.What == kClose) {
                QTRY_VERIFY(!Main->isVisible());
                Dialogs->Answers.clear();
            }
        } else {
            // The command ended as if nothing had come in between; its undo gives the picture back.
            EXPECT_TRUE(test::SamePicture(View(), after));
            EXPECT_EQ(stack.count(), 1);
            EXPECT_EQ(stack.index(), 1);
            if (c.What == kClose) {
                // The close that followed asked about the change; Cancel kept the window.
                QTRY_COMPARE(Dialogs->Asked.size(), 1);
                EXPECT_TRUE(Main->isVisible());
                Dialogs->Asked.clear();
            }
            // Undoing the finished command must give back exactly the original picture.
            A("UndoMenu")->trigger();
            ASSERT_TRUE(test::Settle(*Main));
            EXPECT_TRUE(test::SamePicture(View(), *original));
        }
        EXPECT_EQ(Dialogs->OpenDialogs.size(), 0u);
        Dialogs->OpenNames.clear();
    }
}

// The animation steps through the pages while a command and then a save work on the picture:
// both see the picture as it was when they started, never a page the animation shows.
TEST_F(DocumentTest, AnimatedPagesLeaveACommandAndASaveTheirPicture) {
    // Three uncompressed true-colour pages of 1200 x 800, made from seeds 31 to 33 and kept in
    // memory for comparison.
    const std::string file = Dir.File("seiten.tif");
    std::vector<std::unique_ptr<TDibGraphic>> pages;
    {
        TSafeFileWriter writer(file);
        for (int n = 0; n < 3; ++n) {
            pages.push_back(test::RandomPicture(ifTrueColor, 1200, 800, uint32_t(n + 31)));
            TTiffGraphic page;
            page.Assign(pages.back().get());
            page.SetCompression(tcNone);
            if (n == 0) page.SaveToStream(writer.Stream());
            else page.AppendToStream(writer.Stream());
        }
        writer.Commit();
    }
    TFileOptions options = Main->FileOptions();
    options.Save.TiffColor = tcNone;  // the saved pages compare pixel for pixel
    Main->SetFileOptions(options);
    Dialogs->Answers.push_back(TDialogButton::Yes);  // every page into memory
    LoadNow(file);
    TImageScrollBox& view = Main->Image();
    ASSERT_EQ(view.FrameCount(), 3);
    A("AnimatedMenu")->trigger();
    ASSERT_TRUE(view.Animated());

    // The animation's step at every progress report of the jobs, besides its own timer's.
    std::set<int32_t> shown;
    auto* bar = Main->findChild<QProgressBar*>("dxBarProgress");
    // Every progress report moves the animation one frame on (1, 2, 3, then 1 again). Three frames
    // in the set show the animation visited every page while the jobs ran.
    auto step = QObject::connect(bar, &QProgressBar::valueChanged, [&] {
        view.SetCurrentFrame(view.CurrentFrame() % 3 + 1);
        shown.insert(view.CurrentFrame());
    });
    Dialogs->Inputs.push_back(Q("2,2"));
    A("GammaMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    A("NegativeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    const std::string saved = Dir.File("gespeichert.tif");
    Dialogs->SaveNames.push_back(Q(saved.c_str()));
    A("SaveAsMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    QObject::disconnect(step);
    EXPECT_EQ(shown.size(), 3u);

    // Page 1 as the commands should have changed it: gamma first, then negative. The other pages
    // must stay as they were written.
    TGammaTransform gamma;
    gamma.SetGamma(2.2);
    TDibGraphic brighter, first;
    gamma.ApplyOnDest(*pages[0], brighter);
    TNegativeTransform().ApplyOnDest(brighter, first);
    const TDibGraphic& picture = Main->Document().Picture();
    EXPECT_TRUE(SamePixels(picture, first));
    ASSERT_EQ(picture.FrameCount(), 3);
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(SamePixels(picture.Frames(n), n == 1 ? first : *pages[size_t(n - 1)])) << n;
    // The saved file keeps all three pages, with only the first changed.
    ASSERT_EQ(PictureCount(saved), 3);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(SamePixels(*OpenPicture(saved, n), n == 1 ? first : *pages[size_t(n - 1)])) << n;
    // Triggered again to end the animation.
    A("AnimatedMenu")->trigger();
}

TEST_F(DocumentTest, GenerateRunTakesNoOtherCommandAndCanBeStopped) {
    Show(*test::RandomPicture(ifGray256, 2000, 1500, 9));
    Main->UpdateMenuState();
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        // The names are given in lower case; the file written ends in .Dxf, which is the name the
        // check below looks for.
        const std::string dxf = Dir.File(stop ? "halt.dxf" : "ganz.dxf");
        Dialogs->SaveNames.push_back(Q(dxf.c_str()));
        bool sent = false;
        auto* bar = Main->findChild<QProgressBar*>("dxBarProgress");
        // At 20 percent, a negative and a posted Ctrl+Z are tried during the run. In the second
        // round a stop is also requested. Neither command may add an undo step.
        auto connection = QObject::connect(bar, &QProgressBar::valueChanged, [&](int Value) {
            if (sent || Value < 20) return;
            sent = true;
            A("NegativeMenu")->trigger();
            ASSERT_TRUE(test::Settle(*Main));
            QCoreApplication::postEvent(Main.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier));
            if (stop) Main->Runner().RequestStop();
        });
        A("CreateHoles")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        QObject::disconnect(connection);
        EXPECT_TRUE(sent);
        EXPECT_EQ(Main->Document().UndoStack().count(), 0);
        // Stopped in time, the run leaves no file and no report; otherwise it finished whole.
        const bool written = std::filesystem::exists(Dir.File(stop ? "halt.Dxf" : "ganz.Dxf"));
        EXPECT_TRUE(written || stop);
        // A message comes only with a written file.
        EXPECT_EQ(Dialogs->Informed.size(), written ? 1u : 0u);
        Dialogs->Informed.clear();
    }
}

// ------------------------------------------------------------------ the save question

TEST_F(DocumentTest, EveryWayOutOfChangedWorkAsks) {
    const std::string a = WritePages("a.tif", 1);
    // Every way out below must show this same question.
    const auto question = Q("Bild noch nicht gespeichert. Jetzt speichern?");
    Main->LoadFile(a);
    ASSERT_TRUE(test::Settle(*Main));

    // "Negativ", then "Beenden": Cancel keeps the window, No closes it.
    A("NegativeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    Dialogs->Answers.push_back(TDialogButton::Cancel);
    A("ExitMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_TRUE(Main->isVisible());
    EXPECT_EQ(Dialogs->Asked, QStringList{question});
    // Yes with a save dialog left with Cancel saves nothing and keeps the window as well.
    Main->SetFileName("");
    Dialogs->Answers.push_back(TDialogButton::Yes);
    Main->close();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_TRUE(Main->isVisible());
    Dialogs->Answers.push_back(TDialogButton::No);
    Main->close();
    ASSERT_TRUE(test::Settle(*Main));
    // Three questions so far: Exit, close with Yes, and close with No.
    EXPECT_EQ(Dialogs->Asked, (QStringList{question, question, question}));
    EXPECT_FALSE(Main->isVisible());
    Main->show();

    // "Auswahl als neues Bild", then Open asks.
    Main->LoadFile(a);
    ASSERT_TRUE(test::Settle(*Main));
    A("SelectMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    Dialogs->Asked.clear();
    // The picture's rectangle in viewport coordinates. `at` maps an offset inside it to main
    // window coordinates for the drag from (5, 5) to (100, 80).
    const TRect shown = Main->Image().ImageRect();
    auto at = [&](int Dx, int Dy) {
        return Main->Image().viewport()->mapTo(Main.get(), QPoint(shown.Left + Dx, shown.Top + Dy));
    };
    test::TMouse(Main->windowHandle()).Drag(at(5, 5), at(100, 80));
    ASSERT_TRUE(A("CropButton")->isEnabled());
    A("CropButton")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_TRUE(Main->Dirty());
    Dialogs->Answers.push_back(TDialogButton::Cancel);
    A("OpenMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Dialogs->Asked, QStringList{question});
    // Cancel at the question means the open dialog never comes up.
    EXPECT_TRUE(Dialogs->OpenDialogs.empty());
}

TEST_F(DocumentTest, UndoNeverCrossesFiles) {
    const std::string a = WritePages("a.tif", 1, ifTrueColor);
    const std::string b = WritePages("b.tif", 1, ifGray256);
    Main->LoadFile(a);
    ASSERT_TRUE(test::Settle(*Main));
    A("NegativeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    // No discards the negative without saving it.
    Dialogs->Answers.push_back(TDialogButton::No);
    Dialogs->OpenNames.push_back(Q(b.c_str()));
    A("OpenMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->FileName(), b);
    const auto opened = OpenPicture(b, 1);
    EXPECT_TRUE(test::SamePicture(View(), *opened));
    EXPECT_FALSE(A("UndoMenu")->isEnabled());
    // Calls the handler directly even though the action is disabled. The picture opened from b
    // must stay and the document must stay clean.
    Main->UndoMenuClick();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_TRUE(test::SamePicture(View(), *opened));
    EXPECT_FALSE(Main->Dirty());
}

// ------------------------------------------------------------------ pages

TEST_F(DocumentTest, SavingAChangedPageKeepsEveryPageOfTheFile) {
    // Runs once with every page loaded into memory and once with one page read from the file.
    for (TDialogButton all : {TDialogButton::Yes, TDialogButton::No}) {
        SCOPED_TRACE(all == TDialogButton::Yes ? "all pages in memory" : "one page read");
        // The file is written again each round, so the second round starts from unchanged pages.
        const std::string file = WritePages("drei.tif", 3);
        Dialogs->Answers.push_back(all);
        Main->LoadFile(file);
        ASSERT_TRUE(test::Settle(*Main));
        Main->PageSpinner()->setValue(2);
        ASSERT_TRUE(test::Settle(*Main));
        A("NegativeMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        TDibGraphic changed;
        changed.Assign(&View());
        // Without its frames, `changed` is the single page to compare with page 2 read back alone.
        changed.ClearFrames();
        A("SaveMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_FALSE(Main->Dirty());
        ASSERT_EQ(PictureCount(file), 3);
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            auto page = OpenPicture(file, n);
            // Page n is made again from the seed WritePages used for it, n - 1 + 11.
            const auto expected = test::RandomPicture(ifGray256, 40, 30, uint32_t(n - 1 + 11));
            EXPECT_TRUE(test::SamePicture(*page, n == 2 ? changed : *expected));
        }
        // Where tiffinfo exists, counting its directory headers checks the file structure itself,
        // not only what the program reads back.
        if (test::HaveProgram("tiffinfo")) {
            std::string info;
            test::RunCommand("tiffinfo '" + file + "' 2>&1", &info);
            size_t dirs = 0;
            for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1))
                ++dirs;
            EXPECT_EQ(dirs, 3u) << info;
        }
    }
}

// A picture of one page is saved without the pages question, also when the page spinner steps
// through a multi-page file: the one it was appended to, or the one a page was saved from alone.
TEST_F(DocumentTest, OnePagePictureSavesWithoutThePagesQuestion) {
    const std::string png = Dir.File("eins.png");
    const struct {
        const char* Name;
        std::function<void()> Make;
    } cases[] = {
        {"appended to a file",
         [&] {
             Show(*test::RandomPicture(ifGray256, 40, 30, 5));
             Dialogs->SaveNames.push_back(Q(png.c_str()));
             A("SaveAsMenu")->trigger();
             ASSERT_TRUE(test::Settle(*Main));
             // Appending the PNG's picture to a three-page file lets the spinner reach 4.
             Dialogs->SaveNames.push_back(Q(WritePages("mappe.tif", 3).c_str()));
             A("AppendMenu")->trigger();
             ASSERT_TRUE(test::Settle(*Main));
             ASSERT_EQ(Main->PageSpinner()->maximum(), 4);
         }},
        {"a page saved alone",
         [&] {
             // No reads one page; the later Yes answers the question whether to save only the
             // current page.
             Dialogs->Answers.push_back(TDialogButton::No);
             Main->LoadFile(WritePages("drei.tif", 3));
             ASSERT_TRUE(test::Settle(*Main));
             Dialogs->SaveNames.push_back(Q(png.c_str()));
             Dialogs->Answers.push_back(TDialogButton::Yes);
             A("SaveAsMenu")->trigger();
             ASSERT_TRUE(test::Settle(*Main));
             ASSERT_EQ(Dialogs->Asked.back(), Q("Nur die aktuelle Seite speichern?"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removed so each case writes the PNG anew.
        std::filesystem::remove(png);
        c.Make();
        ASSERT_EQ(Main->FileName(), png);
        // Counts the questions asked so far, since the save below must add none.
        const qsizetype asked = Dialogs->Asked.size();
        A("NegativeMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        A("SaveMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(Dialogs->Asked.size(), asked);
        EXPECT_FALSE(Main->Dirty());
        EXPECT_EQ(PictureCount(png), 1);
    }
}

TEST_F(DocumentTest, OnePageFormatAsksBeforeDroppingPages) {
    const std::string file = WritePages("drei.tif", 3);
    Dialogs->Answers.push_back(TDialogButton::Yes);
    Main->LoadFile(file);
    ASSERT_TRUE(test::Settle(*Main));
    const std::string png = Dir.File("seite.png");
    // No writes nothing and keeps the TIFF's name. Yes writes the PNG, and the window then carries
    // its name.
    for (TDialogButton answer : {TDialogButton::No, TDialogButton::Yes}) {
        Dialogs->SaveNames.push_back(Q(png.c_str()));
        Dialogs->Answers.push_back(answer);
        A("SaveAsMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(Dialogs->Asked.back(), Q("Nur die aktuelle Seite speichern?"));
        EXPECT_EQ(std::filesystem::exists(png), answer == TDialogButton::Yes);
        EXPECT_EQ(Main->FileName(), answer == TDialogButton::Yes ? png : file);
    }
}

}  // namespace
