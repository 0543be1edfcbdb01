// The simulation window: caption, size and place, reuse, zoom, inversion and its print job.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <QWidget>

#include <filesystem>
#include <sstream>

#include "image/dib_graphic.h"
#include "support/test_support.h"
#include "ui/pattern/simulation_window.h"
#include "ui/print/graphic_printer.h"
#include "ui/print/print_options_form.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"

using namespace tessarin;

namespace {

// White sheet with one black square in the top-left corner.
std::unique_ptr<TDibGraphic> Sheet(int W, int H) {
    // A true-colour sheet at 96 dpi. The black square is clipped by std::min, so 1×1 or 3×2 sheets
    // still get a valid corner.
    auto g = std::make_unique<TDibGraphic>();
    g->NewImage(W, H, ifTrueColor, nullptr, 96, 96);
    g->Fill(MakeRgb(255, 255, 255));
    for (int y = 0; y < std::min(H, 4); ++y)
        for (int x = 0; x < std::min(W, 4); ++x) g->SetRGB(x, y, MakeRgb(0, 0, 0));
    return g;
}

// Form is a guarded pointer: ShowSimulation creates the window into it on the first call and
// reuses it while it lives, and it becomes null once Qt deletes the window.
class SimulationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        Owner = std::make_unique<QWidget>();
        Owner->show();
    }
    // The print-options executor is reset so no later test inherits a scripted answer. Destroying
    // Owner also deletes the simulation window, its Qt child.
    void TearDown() override {
        SetPrintOptionsExecutor({});
        Owner.reset();
    }
    TSimultForm& Show(int W, int H, int64_t Holes) {
        TSimultForm& f = TSimultForm::ShowSimulation(Form, Owner.get(), Sheet(W, H), Holes);
        // Errors the window reports land in Dialogs, where the tests count them.
        f.SetDialogsProvider([this]() -> IDialogs& { return Dialogs; });
        return f;
    }

    std::unique_ptr<QWidget> Owner;
    QPointer<TSimultForm> Form;
    test::TScriptedDialogs Dialogs;
};

// The window takes half the picture's size, 760×640 → 380×320.
TEST_F(SimulationWindowTest, FirstRunCreatesWindowAtLowerRightWithHalfThePictureSize) {
    ASSERT_TRUE(Form.isNull());
    TSimultForm& f = Show(760, 640, 42);
    ASSERT_FALSE(Form.isNull());
    EXPECT_EQ(f.parentWidget(), Owner.get());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.windowTitle(), "42 Löcher");
    // Above its owner as a tool window, but not above the owner's messages.
    EXPECT_TRUE(f.windowFlags() & Qt::Tool);
    EXPECT_FALSE(f.windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect screen = f.screen()->geometry();
    EXPECT_EQ(f.frameGeometry().size(), QSize(380, 320));
    // For a 1920×1080 screen the expected top-left is 1920 − 380 − 50 = 1490 and 1080 − 320 − 80 =
    // 680.
    EXPECT_EQ(f.frameGeometry().topLeft(), QPoint(screen.width() - 380 - 50, screen.height() - 320 - 80));
    EXPECT_EQ(f.SimultImage->Graphic().Width(), 760);
    EXPECT_EQ(f.SimultImage->Graphic().Height(), 640);
}

TEST_F(SimulationWindowTest, LaterRunReusesTheWindowAndClosingOnlyHides) {
    TSimultForm* first = &Show(100, 80, 1);
    // Closing only hides: the guarded pointer stays non-null, so the object is not deleted.
    first->close();
    EXPECT_FALSE(first->isVisible());
    ASSERT_FALSE(Form.isNull());

    TSimultForm& second = Show(600, 500, 7);
    EXPECT_EQ(&second, first);
    EXPECT_TRUE(second.isVisible());
    EXPECT_EQ(second.windowTitle(), "7 Löcher");
    // The reused window is resized to half of the new picture, 600×500 → 300×250.
    EXPECT_EQ(second.frameGeometry().size(), QSize(300, 250));
    EXPECT_EQ(second.SimultImage->Graphic().Width(), 600);
}

// Half of a picture larger than twice the screen would fill it: the window keeps the picture's
// proportions in three quarters of the screen's free area.
TEST_F(SimulationWindowTest, PictureLargerThanTwiceTheScreenOpensInThreeQuartersOfIt) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    // The picture is three screens wide and four high, so its proportion is 3W : 4H.
    TSimultForm& f = Show(available.width() * 3, available.height() * 4, 5);
    EXPECT_TRUE(available.contains(f.frameGeometry())) << f.frameGeometry().x() << "," << f.frameGeometry().y();
    EXPECT_EQ(f.frameGeometry().height(), available.height() * 3 / 4);
    // The width follows from the height and that proportion, within two pixels for rounding.
    EXPECT_NEAR(f.frameGeometry().width(),
                f.frameGeometry().height() * 3.0 * available.width() / (4.0 * available.height()), 2);
}

TEST_F(SimulationWindowTest, SmallPictureStillShowsEveryButtonOfTheBar) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The window may not shrink below the title bar's preferred width even for a 1×1 picture, and
    // must still fit on the screen.
    for (QSize picture : {QSize(480, 320), QSize(100, 80), QSize(1, 1)}) {
        SCOPED_TRACE(picture.width());
        TSimultForm& f = Show(picture.width(), picture.height(), 1);
        QCoreApplication::processEvents();
        EXPECT_GE(f.width(), f.Titlebar->sizeHint().width());
        EXPECT_GT(f.SimultImage->height(), 0);
        EXPECT_TRUE(available.contains(f.frameGeometry()));
        test::ExpectNoToolBarOverflow(f);
    }
}

TEST_F(SimulationWindowTest, ZoomStepsFivePercent) {
    TSimultForm& f = Show(400, 400, 1);
    f.SimultImage->SetZoomPercent(50);
    // Each step adds or removes 5 points: 50 → 55, then 55 → 50 → 45.
    f.dxBarZoomIn->trigger();
    EXPECT_FLOAT_EQ(f.SimultImage->ZoomPercent(), 55);
    f.dxBarZoomOut->trigger();
    f.dxBarZoomOut->trigger();
    EXPECT_FLOAT_EQ(f.SimultImage->ZoomPercent(), 45);
}

TEST_F(SimulationWindowTest, DraggingPansAZoomedSimulation) {
    TSimultForm& f = Show(400, 400, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    TImageScrollBox& view = *f.SimultImage;
    EXPECT_EQ(view.MouseMode(), mmDrag);
    // At 400 % a 400×400 picture overflows the window, so there is room to pan.
    view.SetZoomPercent(400);
    ASSERT_TRUE(view.HorzScrollBarVisible());
    QWindow* win = f.windowHandle();
    const QPoint start = view.viewport()->mapTo(&f, QPoint(60, 50));
    QTest::mousePress(win, Qt::LeftButton, {}, start);
    QTest::mouseMove(win, start - QPoint(30, 20));
    // Dragging 30 left and 20 up moves the offsets by 30 and 20: the picture follows the mouse.
    QTest::mouseRelease(win, Qt::LeftButton, {}, start - QPoint(30, 20));
    EXPECT_EQ(view.HorzScrollPosition(), 30);
    EXPECT_EQ(view.VertScrollPosition(), 20);
}

TEST_F(SimulationWindowTest, InvertTogglesAndDoubleClickDoesTheSame) {
    TSimultForm& f = Show(40, 30, 1);
    auto at = [&f](int x, int y) { return f.SimultImage->Graphic().RGB(x, y); };
    // The black corner and a white pixel inside the sheet show each inversion.
    ASSERT_EQ(at(0, 0), MakeRgb(0, 0, 0));
    ASSERT_EQ(at(20, 20), MakeRgb(255, 255, 255));
    f.dxBarInvert->trigger();
    EXPECT_EQ(at(0, 0), MakeRgb(255, 255, 255));
    EXPECT_EQ(at(20, 20), MakeRgb(0, 0, 0));
    // A double click inverts again and brings back the first colours.
    f.SimultImage->ImageDblClick();
    EXPECT_EQ(at(0, 0), MakeRgb(0, 0, 0));
    EXPECT_EQ(at(20, 20), MakeRgb(255, 255, 255));
    EXPECT_TRUE(Dialogs.Errors.isEmpty());
}

TEST_F(SimulationWindowTest, PrintJobIsTitledSimulation) {
    if (!test::HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
    test::TempDir dir;
    const std::string pdf = dir.File("sim.pdf");
    // Output goes to a PDF file on A4 so pdfinfo can read the job's title.
    QPrinter& p = PlatformPrinter();
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QString::fromStdString(pdf));
    p.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)));
    TSimultForm& f = Show(60, 40, 3);

    // Cancelling the options prints nothing and says nothing.
    SetPrintOptionsExecutor([](TPrintOptionForm&) { return false; });
    f.dxBaPrint->trigger();
    EXPECT_FALSE(std::filesystem::exists(pdf));
    // A size that is no number is reported.
    SetPrintOptionsExecutor([](TPrintOptionForm& Form) {
        Form.HeightFld->setText("drei");
        return true;
    });
    f.dxBaPrint->trigger();
    // The bad height gives exactly one error and no file.
    EXPECT_EQ(Dialogs.Errors.size(), 1);
    EXPECT_FALSE(std::filesystem::exists(pdf));

    SetPrintOptionsExecutor([](TPrintOptionForm&) { return true; });
    f.dxBaPrint->trigger();
    std::string info;
    ASSERT_EQ(test::RunCommand("pdfinfo '" + pdf + "'", &info), 0);
    std::istringstream lines(info);
    std::string line, title;
    // rfind(…, 0) == 0 matches only lines that start with "Title:". The value starts at the first
    // non-space after those six characters.
    while (std::getline(lines, line))
        if (line.rfind("Title:", 0) == 0) title = line.substr(line.find_first_not_of(' ', 6));
    EXPECT_EQ(title, "Simulation");
}

}  // namespace
