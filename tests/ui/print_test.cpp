// Printing through the platform printer: the print options dialog, the printer's metrics and
// each page-fit mode printed to a PDF file and rendered back with pdftoppm.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPrintDialog>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QRadioButton>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <fstream>
#include <sstream>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "support/test_support.h"
#include "ui/pattern/simulation_window.h"
#include "ui/print/graphic_printer.h"
#include "ui/print/print_options_form.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

TEST(PrintOptionForm, StartsOnFullPageWithSizeFieldsDisabled) {
    // Each test makes sure the QApplication exists before it builds any widget.
    test::EnsureApplication();
    TPrintOptionForm form;
    EXPECT_EQ(form.windowTitle(), "Druckoptionen");
    EXPECT_TRUE(form.FullPageRB->isChecked());
    EXPECT_EQ(form.GetPrintMode(), pmFullPage);
    EXPECT_EQ(form.WidthFld->text(), "5");
    EXPECT_EQ(form.HeightFld->text(), "3");
    EXPECT_EQ(form.WidthUpDown->Position(), 5);
    EXPECT_EQ(form.HeightUpDown->Position(), 3);
    for (QWidget* w : std::initializer_list<QWidget*>{form.WidthFld, form.WidthLbl, form.WidthUpDown, form.HeightFld,
                                                      form.HeightLbl, form.HeightUpDown})
        EXPECT_FALSE(w->isEnabled());
}

TEST(PrintOptionForm, EachButtonGivesItsModeAndEnablesItsFields) {
    test::EnsureApplication();
    TPrintOptionForm form;
    // Each case is a button, the mode it must report, and whether the width and the height
    // controls become enabled.
    struct Case {
        QRadioButton* Button;
        TVadareduPrintMode Mode;
        bool Width, Height;
    } cases[] = {
        {form.OriginalSizeRB, pmOriginalSize, false, false},
        {form.StetchToPageRB, pmStretchToPage, false, false},
        {form.SpecificWidthRB, pmSpecificWidth, true, false},
        {form.SpecificHeightRB, pmSpecificHeight, false, true},
        {form.SpecificWidthAndHeightRB, pmSpecificWidthAndHeight, true, true},
        {form.FullPageRB, pmFullPage, false, false},
    };
    // FullPageRB comes last, so the loop leaves the form in its starting mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Button->objectName().toStdString());
        c.Button->click();
        EXPECT_EQ(form.GetPrintMode(), c.Mode);
        EXPECT_EQ(form.WidthFld->isEnabled(), c.Width);
        EXPECT_EQ(form.WidthLbl->isEnabled(), c.Width);
        EXPECT_EQ(form.WidthUpDown->isEnabled(), c.Width);
        EXPECT_EQ(form.HeightFld->isEnabled(), c.Height);
        EXPECT_EQ(form.HeightLbl->isEnabled(), c.Height);
        EXPECT_EQ(form.HeightUpDown->isEnabled(), c.Height);
    }
    // No button checked reports full page.
    for (QRadioButton* b : {form.FullPageRB, form.OriginalSizeRB, form.StetchToPageRB, form.SpecificWidthRB,
                            form.SpecificHeightRB, form.SpecificWidthAndHeightRB}) {
        // A checked auto-exclusive radio button cannot be unchecked by setChecked(false), so
        // exclusivity is switched off first to reach a state with no button checked.
        b->setAutoExclusive(false);
        b->setChecked(false);
    }
    EXPECT_EQ(form.GetPrintMode(), pmFullPage);
}

TEST(PrintOptionForm, UpDownStepsWholeNumbersWithinItsBounds) {
    test::EnsureApplication();
    TPrintOptionForm form;
    // The up-down stops at its bounds: 30 steps up from 5 end at 24, and 30 steps down from 3 end
    // at 1.
    for (int i = 0; i < 30; ++i) form.WidthUpDown->StepUp();
    EXPECT_EQ(form.WidthFld->text(), "24");
    for (int i = 0; i < 30; ++i) form.HeightUpDown->StepDown();
    EXPECT_EQ(form.HeightFld->text(), "1");
    // A decimal typed by hand stays in the field.
    form.WidthFld->setText("2.75");
    // setText bypasses the up-down, so the field keeps a fraction such as 2.75, which
    // DecimalTextToFloat then reads back.
    EXPECT_EQ(DecimalTextToFloat(form.WidthFld->text()), 2.75);
}

// A grey image read back from pdftoppm.
struct TGreyPage {
    int Width = 0, Height = 0;
    // One byte per pixel, row after row, as pdftoppm writes a grey PGM.
    std::vector<uint8_t> Pixels;
    // Bounding box of the dark pixels, right and bottom exclusive.
    TRect DarkBox() const {
        // The box starts inverted (left at Width, top at Height, right and bottom at 0), so any
        // dark pixel below 128 shrinks it. A page with no dark pixel returns the inverted box. For
        // example, a single dark pixel at (3, 2) gives {3, 2, 4, 3}.
        TRect r{Width, Height, 0, 0};
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                if (Pixels[size_t(y) * size_t(Width) + size_t(x)] < 128) {
                    r.Left = std::min(r.Left, x);
                    r.Top = std::min(r.Top, y);
                    r.Right = std::max(r.Right, x + 1);
                    r.Bottom = std::max(r.Bottom, y + 1);
                }
        return r;
    }
};

TGreyPage ReadPgm(const std::string& Name) {
    std::ifstream f(Name, std::ios::binary);
    std::string magic;
    int maxval = 0;
    TGreyPage page;
    // The header tokens are read as whitespace-separated values, and get() skips the single
    // whitespace byte between maxval and the raster. With a maxval under 256, each pixel is one
    // byte.
    f >> magic >> page.Width >> page.Height >> maxval;
    f.get();
    EXPECT_EQ(magic, "P5");
    page.Pixels.resize(size_t(page.Width) * size_t(page.Height));
    f.read(reinterpret_cast<char*>(page.Pixels.data()), std::streamsize(page.Pixels.size()));
    return page;
}

class PrintToPdfTest : public ::testing::Test {
protected:
    // At 40 dpi the Letter page renders as 340 x 440 pixels, small enough to scan quickly, at a
    // tolerance of one pixel, a fortieth of an inch.
    static constexpr int kRenderDpi = 40;

    void SetUp() override {
        test::EnsureApplication();
        // The C locale keeps number formatting in the printing code independent of the machine's
        // locale.
        QLocale::setDefault(QLocale::c());
        Pdf = Dir.File("out.pdf");
        // Letter, portrait, half-inch margins, 1200 dpi: 9000 x 12000 printable, 600 gutters.
        QPrinter& p = PlatformPrinter();
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(Pdf));
        p.setResolution(1200);
        p.setFullPage(false);
        p.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                    QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch));
        // The file name is checked because a printer that rejects these settings would otherwise
        // send every test's job elsewhere.
        ASSERT_EQ(p.outputFileName().toStdString(), Pdf) << "the printer refuses its settings";
        // A dialog the test did not answer fails the test instead of waiting for a user.
        SetPrintOptionsExecutor([](TPrintOptionForm&) {
            ADD_FAILURE() << "print options asked for unexpectedly";
            return false;
        });
    }
    void TearDown() override {
        // Empty functions reset both hooks, so no test's executor or printer list reaches the next
        // test.
        SetPrintOptionsExecutor({});
        SetPrinterListSource({});
    }

    // The options the test's user picks; false cancels.
    void Answer(TVadareduPrintMode Mode, QString Width = "5", QString Height = "3", bool Ok = true) {
        // The buttons are indexed by Mode, so this array's order must match the enum's values. The
        // size fields are always filled, even when the mode leaves them disabled.
        SetPrintOptionsExecutor([=](TPrintOptionForm& Form) {
            QRadioButton* buttons[] = {Form.OriginalSizeRB, Form.FullPageRB, Form.SpecificWidthRB,
                                       Form.SpecificHeightRB, Form.SpecificWidthAndHeightRB, Form.StetchToPageRB};
            buttons[Mode]->click();
            Form.WidthFld->setText(Width);
            Form.HeightFld->setText(Height);
            return Ok;
        });
    }

    TGreyPage Render() {
        // Without pdftoppm an empty page of width 0 is returned. With -singlefile, pdftoppm names
        // the output base plus ".pgm", with no page number.
        if (!test::HaveProgram("pdftoppm")) return {};
        const std::string base = Dir.File("page");
        EXPECT_EQ(test::RunCommand("pdftoppm -gray -singlefile -r " + std::to_string(kRenderDpi) + " '" + Pdf +
                                   "' '" + base + "'"),
                  0);
        return ReadPgm(base + ".pgm");
    }

    // Inches on the paper as pixels of the rendered page.
    static int32_t Px(double Inches) { return int32_t(std::lround(Inches * kRenderDpi)); }

    test::TempDir Dir;
    std::string Pdf;
    // Stands in for the save dialog; unanswered it cancels.
    test::TScriptedDialogs Dialogs;
};

TEST_F(PrintToPdfTest, MetricsComeFromThePageLayout) {
    // Letter paper is 8.5 x 11 inches, which is 10200 x 13200 at 1200 dpi. Half-inch margins take
    // 600 from each side, leaving 9000 x 12000. With full page on, the margins are 0 and the whole
    // sheet counts.
    TPrinterMetrics m = PrinterMetricsOf(PlatformPrinter());
    EXPECT_EQ(m, (TPrinterMetrics{9000, 12000, 1200, 1200, 600, 600, 600, 600}));
    PlatformPrinter().setFullPage(true);
    m = PrinterMetricsOf(PlatformPrinter());
    EXPECT_EQ(m, (TPrinterMetrics{10200, 13200, 1200, 1200, 0, 0, 0, 0}));
}

struct PdfCase {
    const char* Name;
    TVadareduPrintMode Mode;
    // Expected box in inches from the paper's corner.
    double Left, Top, Width, Height;
};

class PrintModeToPdfTest : public PrintToPdfTest, public ::testing::WithParamInterface<PdfCase> {};

TEST_P(PrintModeToPdfTest, PicturePrintedWhereTheModeSays) {
    if (!test::HaveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
    const PdfCase& c = GetParam();
    // 200 x 100 black pixels at 100 dpi: 2 x 1 inches at original size.
    TDibGraphic picture;
    picture.NewImage(200, 100, ifTrueColor, nullptr, 100, 100);
    picture.Fill(MakeRgb(0, 0, 0));
    Answer(c.Mode);
    // The printer already has an output file from SetUp, so the scripted dialogs are not asked for
    // one.
    PrintGraphicCommand(nullptr, picture, "Ormanix 18 bild.bmp", &Dialogs);
    TGreyPage page = Render();
    // The rendered size confirms that the whole Letter sheet was printed, not just the printable
    // area.
    ASSERT_EQ(page.Width, Px(8.5));
    ASSERT_EQ(page.Height, Px(11));
    TRect box = page.DarkBox();
    EXPECT_NEAR(box.Left, Px(c.Left), 1);
    EXPECT_NEAR(box.Top, Px(c.Top), 1);
    EXPECT_NEAR(box.Right, Px(c.Left + c.Width), 1);
    EXPECT_NEAR(box.Bottom, Px(c.Top + c.Height), 1);
}

const PdfCase kPdfCases[] = {
    // Always anchored at the printable area's corner, half an inch in.
    {"FullPage", pmFullPage, 0.5, 0.5, 7.5, 3.75},
    {"OriginalSize", pmOriginalSize, 0.5, 0.5, 2, 1},
    {"SpecificWidth", pmSpecificWidth, 0.5, 0.5, 5, 2.5},
    {"SpecificHeight", pmSpecificHeight, 0.5, 0.5, 6, 3},
    {"SpecificWidthAndHeight", pmSpecificWidthAndHeight, 0.5, 0.5, 5, 3},
    {"StretchToPage", pmStretchToPage, 0.5, 0.5, 7.5, 10},
};

// The parameter's Name labels each case in the test output.
INSTANTIATE_TEST_SUITE_P(Modes, PrintModeToPdfTest, ::testing::ValuesIn(kPdfCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The margins of "Optionen" count from the paper's edge: the picture moves by what lies beyond
// the unprintable strip; a margin inside that strip changes nothing.
TEST_F(PrintToPdfTest, MarginsMoveThePictureFromThePaperEdge) {
    if (!test::HaveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
    TDibGraphic picture;
    picture.NewImage(200, 100, ifTrueColor, nullptr, 100, 100);
    picture.Fill(MakeRgb(0, 0, 0));
    // Margins are given in millimetres. 6.35 mm and 12.7 mm are a quarter and half an inch, both
    // within the unprintable strip, so the picture stays at 0.5 inch. 50.8 mm and 25.4 mm move it
    // to 2 and 1 inches.
    const struct {
        double LeftMm, TopMm;
        double Left, Top;  // inches where the picture starts
    } cases[] = {
        {0, 0, 0.5, 0.5},
        {6.35, 12.7, 0.5, 0.5},  // inside the half-inch strip
        {50.8, 25.4, 2.0, 1.0},  // two inches and one
        {25.4, 76.2, 1.0, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.LeftMm << " mm, " << c.TopMm << " mm");
        // The answer is set again for each case; every print overwrites the same out.pdf, which is
        // then rendered.
        Answer(pmOriginalSize);
        PrintGraphicCommand(nullptr, picture, "Ormanix 18 bild.bmp", &Dialogs, c.LeftMm, c.TopMm);
        TGreyPage page = Render();
        ASSERT_EQ(page.Width, Px(8.5));
        TRect box = page.DarkBox();
        EXPECT_NEAR(box.Left, Px(c.Left), 1);
        EXPECT_NEAR(box.Top, Px(c.Top), 1);
        // The size stays that of the picture.
        EXPECT_NEAR(box.Right, Px(c.Left + 2), 1);
        EXPECT_NEAR(box.Bottom, Px(c.Top + 1), 1);
    }
}

TEST_F(PrintToPdfTest, JobCarriesItsTitle) {
    if (!test::HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
    TDibGraphic picture;
    picture.NewImage(10, 10, ifGray256, nullptr, 100, 100);
    Answer(pmFullPage);
    PrintGraphicCommand(nullptr, picture, "Simulation", &Dialogs);
    std::string info;
    ASSERT_EQ(test::RunCommand("pdfinfo '" + Pdf + "'", &info), 0);
    std::istringstream lines(info);
    std::string line, title;
    while (std::getline(lines, line))
        if (line.rfind("Title:", 0) == 0) title = line.substr(line.find_first_not_of(' ', 6));
    EXPECT_EQ(title, "Simulation") << info;
}

// Sizes take the decimal comma, and the point as well, whatever the user's locale.
TEST_F(PrintToPdfTest, SizesTakeTheDecimalCommaOrPoint) {
    if (!test::HaveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
    TDibGraphic picture;
    picture.NewImage(200, 200, ifTrueColor, nullptr, 100, 100);
    picture.Fill(MakeRgb(0, 0, 0));
    // The width is typed with a comma and the height with a point. Anchored half an inch in, the
    // box ends at 3.0 and 2.0 inches.
    Answer(pmSpecificWidthAndHeight, "2,5", "1.5");
    PrintGraphicCommand(nullptr, picture, "x", &Dialogs);
    TRect box = Render().DarkBox();
    EXPECT_NEAR(box.Right, Px(0.5 + 2.5), 1);
    EXPECT_NEAR(box.Bottom, Px(0.5 + 1.5), 1);
}

TEST_F(PrintToPdfTest, CancelOrBadNumberPrintsNothing) {
    TDibGraphic picture;
    picture.NewImage(10, 10, ifTrueColor, nullptr, 100, 100);
    Answer(pmFullPage, "5", "3", false);
    // A cancelled options dialog throws EAbort and leaves no PDF behind.
    EXPECT_THROW(PrintGraphicCommand(nullptr, picture, "x", &Dialogs), EAbort);
    EXPECT_FALSE(std::filesystem::exists(Pdf));
    // The fields are read whatever the mode.
    Answer(pmFullPage, "fünf", "3");
    EXPECT_THROW(PrintGraphicCommand(nullptr, picture, "x", &Dialogs), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(Pdf));
    // An empty picture starts no job.
    TDibGraphic empty;
    Answer(pmFullPage);
    // An empty graphic throws EVadareduError before a job is opened, so again no file appears.
    EXPECT_THROW(PrintGraphicCommand(nullptr, empty, "x", &Dialogs), EVadareduError);
    EXPECT_FALSE(std::filesystem::exists(Pdf));
}

TEST_F(PrintToPdfTest, DeviceRefusesDrawingOutsideAJobAndAJobWithoutTarget) {
    QPrinter& p = PlatformPrinter();
    TQtPrinterDevice device(p);
    TDibGraphic picture;
    picture.NewImage(10, 10, ifTrueColor, nullptr, 100, 100);
    // Drawing before BeginDoc throws and leaves the device outside a job.
    EXPECT_THROW(device.DrawGraphic(picture, TRect{0, 0, 10, 10}), std::runtime_error);
    EXPECT_FALSE(device.Printing());
    // A PDF job with no file named is refused before it starts, so the printer still takes
    // its settings afterwards and the next job prints.
    p.setOutputFileName(QString());
    p.setOutputFormat(QPrinter::PdfFormat);
    // The check runs only if the printer took the PDF format; otherwise the target-less case
    // cannot be set up.
    if (p.outputFormat() == QPrinter::PdfFormat) {
        try {
            device.BeginDoc("x");
            ADD_FAILURE() << "a job without target began";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("kein Ziel"), std::string::npos) << e.what();
        }
        // The refused job must not leave the printer active, or the settings made next would not
        // take effect.
        EXPECT_NE(p.printerState(), QPrinter::Active);
    }
    p.setOutputFileName(QString::fromStdString(Pdf));
    ASSERT_EQ(p.outputFileName().toStdString(), Pdf);
    device.BeginDoc("x");
    device.DrawGraphic(picture, TRect{0, 0, 10, 10});
    device.EndDoc();
    EXPECT_TRUE(std::filesystem::exists(Pdf));
}

// Returns -1 when pdfinfo fails or prints no "Pages:" line, so a file still being written counts
// as no pages. pdfinfo's error output is discarded.
int PdfPages(const std::string& Pdf) {
    std::string info;
    if (test::RunCommand("pdfinfo '" + Pdf + "' 2>/dev/null", &info) != 0) return -1;
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
    return -1;
}

TEST_F(PrintToPdfTest, WithNoPrinterInstalledTheJobGoesToAPdfFileNamedForIt) {
    if (!test::HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
    // An empty printer list together with no output file makes printing ask for a PDF file through
    // the save dialog.
    SetPrinterListSource([] { return QStringList(); });
    QPrinter& p = PlatformPrinter();
    p.setOutputFileName(QString());
    TDibGraphic picture;
    picture.NewImage(200, 100, ifTrueColor, nullptr, 100, 100);
    picture.Fill(MakeRgb(0, 0, 0));
    test::TScriptedDialogs dialogs;
    // Named without extension: the file gets ".pdf".
    dialogs.SaveNames.push_back(QString::fromStdString(Dir.File("ausdruck")));
    Answer(pmFullPage);
    PrintGraphicCommand(nullptr, picture, "Ormanix 18 bild.bmp", &dialogs);
    const std::string written = Dir.File("ausdruck.pdf");
    ASSERT_EQ(dialogs.SaveDialogs.size(), 1u);
    EXPECT_TRUE(dialogs.SaveDialogs[0].ConfirmOverwrite);
    EXPECT_EQ(PdfPages(written), 1);
    Pdf = written;
    TRect box = Render().DarkBox();
    EXPECT_NEAR(box.Right - box.Left, Px(7.5), 1);

    // The file was named for that job only: the next print asks again, proposing it, and a
    // cancel there prints nothing.
    EXPECT_TRUE(p.outputFileName().isEmpty());
    // An empty save name is read as a cancel, which throws EAbort; the dialog still proposes the
    // file written before.
    dialogs.SaveNames.push_back(QString());
    EXPECT_THROW(PrintGraphicCommand(nullptr, picture, "x", &dialogs), EAbort);
    ASSERT_EQ(dialogs.SaveDialogs.size(), 2u);
    EXPECT_EQ(dialogs.SaveDialogs[1].FileName.toStdString(), written);
    // Printing over it replaces it whole and leaves no temporary file beside it.
    dialogs.SaveNames.push_back(QString::fromStdString(written));
    PrintGraphicCommand(nullptr, picture, "x", &dialogs);
    EXPECT_EQ(PdfPages(written), 1);
    // Only the rendered page.pgm and the PDF may remain. out.pdf is never written, because its
    // name was cleared, and a leftover temporary file would raise the count.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2) << "the rendered page and the PDF";
}

TEST_F(PrintToPdfTest, PrintErrorsNameTheirCause) {
    TDibGraphic picture;
    picture.NewImage(20, 10, ifTrueColor, nullptr, 100, 100);
    QPrinter& p = PlatformPrinter();
    test::TScriptedDialogs dialogs;
    struct Case {
        const char* Name;
        QStringList Printers;
        // With no printers listed, the save dialog is answered with a file in a folder that does
        // not exist. With a printer listed but none chosen, no save dialog is expected at all.
        std::string PdfName;  // for the save dialog; empty: none asked
        const char* Cause;
    } cases[] = {
        {"FolderMissing", {}, Dir.File("fehlt/seite.pdf"), "fehlt"},
        {"PrinterNotChosen", {"buero"}, "", "Kein Drucker gewählt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // c is captured by reference; it lives through its own loop turn, and TearDown clears the
        // hook.
        SetPrinterListSource([&c] { return c.Printers; });
        p.setOutputFileName(QString());
        p.setOutputFormat(QPrinter::PdfFormat);
        if (!c.PdfName.empty()) dialogs.SaveNames.push_back(QString::fromStdString(c.PdfName));
        Answer(pmFullPage);
        try {
            PrintGraphicCommand(nullptr, picture, "x", &dialogs);
            ADD_FAILURE() << "printed";
        } catch (const EAbort&) {
            ADD_FAILURE() << "silent";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.Cause), std::string::npos) << e.what();
        }
        // The queued save name must have been consumed, so the dialog was really asked for in the
        // folder case.
        EXPECT_TRUE(dialogs.SaveNames.empty());
    }
}

TEST_F(PrintToPdfTest, SetupDialogWorksOnThePrinterEveryCommandUses) {
    QPrinter* used = nullptr;
    // Polled until the dialog is up: a single shot may come before it is shown.
    QTimer poll;
    // The check runs every 20 ms until a visible print dialog appears. The dialog's printer is
    // recorded, and rejecting the dialog lets PrinterSetupCommand return.
    QObject::connect(&poll, &QTimer::timeout, [&used] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QPrintDialog*>(w); shown && shown->isVisible()) {
                used = shown->printer();
                shown->reject();
            }
    });
    poll.start(20);
    PrinterSetupCommand(nullptr);
    poll.stop();
    EXPECT_EQ(used, &PlatformPrinter());
}

// scripts/cups-queue sets up this queue: a cups-pdf printer writing each job into the folder.
const char kCupsQueue[] = "tessarin-pdf";
// ... and one that refuses every job.
const char kRefusingQueue[] = "tessarin-refusing";
const char kCupsOutput[] = "/var/spool/cups-pdf/tessarin";

// The error_code overload makes a missing folder yield an empty set instead of throwing.
std::set<std::string> PdfsIn(const std::string& Folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder, ec))
        if (entry.path().extension() == ".pdf") names.insert(entry.path().string());
    return names;
}

// The queue for one test: set up by scripts/cups-queue when it is missing; a cupsd started for
// the test is stopped after it.
class TCupsQueue {
public:
    TCupsQueue() {
        // If both queues already exist, nothing is started and nothing is stopped later.
        if (Ready()) return;
        const int rc = test::RunCommand(Script() + " start 2>&1", &FReport);
        // Only a cupsd this object started, as the script's report shows, is stopped by the
        // destructor.
        FStarted = FReport.find("cupsd started") != std::string::npos;
        // Missing is set when the script fails or the queues are still absent afterwards; the test
        // then skips with this text.
        if (rc != 0 || !Ready())
            FMissing = "CUPS queues not available, printing through CUPS not tested: " +
                       (FReport.empty() ? "scripts/cups-queue failed" : FReport);
    }
    ~TCupsQueue() {
        if (FStarted) test::RunCommand(Script() + " stop");
    }
    // Copying is deleted, so the stop command runs at most once for the started cupsd.
    TCupsQueue(const TCupsQueue&) = delete;
    TCupsQueue& operator=(const TCupsQueue&) = delete;
    // Why the queue cannot be used; empty when it can.
    const std::string& Missing() const { return FMissing; }

private:
    static bool Ready() {
        const QStringList names = AvailablePrinterNames();
        return names.contains(kCupsQueue) && names.contains(kRefusingQueue);
    }
    static std::string Script() { return "'" + test::SourceDir() + "/scripts/cups-queue'"; }
    std::string FReport, FMissing;
    bool FStarted = false;
};

TEST_F(PrintToPdfTest, MainAndSimulationWindowPrintThroughACupsQueue) {
    if (!test::HaveProgram("pdfinfo") || !test::HaveProgram("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
    const TCupsQueue queue;
    if (!queue.Missing().empty()) GTEST_SKIP() << queue.Missing();
    QPrinter& p = PlatformPrinter();
    p.setOutputFileName(QString());
    // Native format with the queue's name sends the job to CUPS instead of a file.
    p.setOutputFormat(QPrinter::NativeFormat);
    p.setPrinterName(kCupsQueue);
    ASSERT_EQ(p.outputFormat(), QPrinter::NativeFormat);
    // PDFs already in the output folder are recorded first, so only jobs from this test are
    // counted.
    const std::set<std::string> before = PdfsIn(kCupsOutput);

    // 200 x 100 black: printed on a full page it stays twice as wide as high.
    TDibGraphic picture;
    picture.NewImage(200, 100, ifTrueColor, nullptr, 100, 100);
    picture.Fill(MakeRgb(0, 0, 0));
    test::TScriptedDialogs* answers = nullptr;
    const std::unique_ptr<TMain> window = test::MakeScriptedMain(Dir.Path().string(), answers);
    TMain& main = *window;
    main.Image().SetGraphic(picture);
    main.SetFileName("cups.bmp");
    main.UpdateMenuState();
    Answer(pmFullPage);
    main.PrintMenu->trigger();
    // The simulation window prints through the same printer.
    QPointer<TSimultForm> simulation;
    auto sheet = std::make_unique<TDibGraphic>();
    sheet->Assign(&picture);
    TSimultForm::ShowSimulation(simulation, &main, std::move(sheet), 1)
        .SetDialogsProvider([answers]() -> IDialogs& { return *answers; });
    simulation->dxBaPrint->trigger();
    EXPECT_TRUE(answers->Errors.isEmpty()) << answers->Errors.join("\n").toStdString();
    EXPECT_TRUE(answers->SaveDialogs.empty()) << "a printer is installed: no PDF file asked for";

    // cups-pdf converts each job in the background; wait for both files to be complete.
    std::vector<std::string> jobs;
    // This waits up to 600 times 200 ms, two minutes. A file counts only once pdfinfo reads at
    // least one page from it, so half-written PDFs are skipped.
    for (int i = 0; i < 600 && jobs.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        jobs.clear();
        for (const std::string& name : PdfsIn(kCupsOutput))
            if (!before.count(name) && PdfPages(name) > 0) jobs.push_back(name);
    }
    ASSERT_EQ(jobs.size(), 2u) << "CUPS did not deliver both jobs to " << kCupsOutput;
    int simulationJobs = 0;
    for (const std::string& job : jobs) {
        SCOPED_TRACE(job);
        // The simulation job is recognized by its title appearing in the file name, so exactly one
        // of the two jobs must carry it.
        if (job.find("Simulation") != std::string::npos) ++simulationJobs;
        EXPECT_EQ(PdfPages(job), 1);
        Pdf = job;
        const TGreyPage page = Render();
        const TRect box = page.DarkBox();
        // A box wider than half the page, in a 2:1 ratio within 0.1 and near the top, shows the
        // full-page fit and the top anchor.
        ASSERT_GT(box.Right - box.Left, page.Width / 2) << "the picture fills the printable width";
        EXPECT_NEAR(double(box.Right - box.Left) / (box.Bottom - box.Top), 2.0, 0.1);
        EXPECT_LT(box.Top, page.Height / 4) << "anchored at the top";
        // Each delivered job is removed, so a later run does not find it in the folder.
        std::filesystem::remove(job);
    }
    EXPECT_EQ(simulationJobs, 1);

    // A queue that does not take the job: the user is told so, naming the printer and CUPS's reason.
    p.setPrinterName(kRefusingQueue);
    ASSERT_EQ(p.printerName(), kRefusingQueue);
    main.PrintMenu->trigger();
    ASSERT_EQ(answers->Errors.size(), 1);
    EXPECT_TRUE(answers->Errors[0].contains(QStringLiteral("„tessarin-refusing“ hat den Druckauftrag nicht angenommen")))
        << answers->Errors[0].toStdString();
    // The text after the sentence's end must not be empty, as it holds the reason CUPS gave.
    EXPECT_FALSE(answers->Errors[0].section(QStringLiteral("nicht angenommen."), 1).trimmed().isEmpty())
        << "CUPS's reason follows: " << answers->Errors[0].toStdString();
    simulation->close();
    main.close();
}

TEST_F(PrintToPdfTest, MainWindowJobIsTitledWithTheFileName) {
    if (!test::HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
    test::TScriptedDialogs* answers = nullptr;
    const std::unique_ptr<TMain> window = test::MakeScriptedMain(Dir.Path().string(), answers);
    TMain& main = *window;
    TDibGraphic picture;
    picture.NewImage(30, 20, ifTrueColor, nullptr, 100, 100);
    main.Image().SetGraphic(picture);
    main.SetFileName("/bilder/muster.bmp");
    main.UpdateMenuState();
    ASSERT_TRUE(main.PrintMenu->isEnabled());
    Answer(pmFullPage);
    main.PrintMenu->trigger();
    EXPECT_TRUE(answers->Errors.isEmpty()) << answers->Errors.join("\n").toStdString();
    std::string info;
    ASSERT_EQ(test::RunCommand("pdfinfo '" + Pdf + "'", &info), 0);
    std::istringstream lines(info);
    std::string line, title;
    while (std::getline(lines, line))
        if (line.rfind("Title:", 0) == 0) title = line.substr(line.find_first_not_of(' ', 6));
    // The job's title is the fixed prefix followed by the window's file name exactly as it was
    // set, with its folder.
    EXPECT_EQ(title, "Ormanix 18 /bilder/muster.bmp");
    main.close();
}

}  // namespace
