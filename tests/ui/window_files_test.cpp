// The window's file work beyond open and save: the PDF password prompt, appending pages to
// TIFF, DCX and PDF files (read back by their peers), the file options as the save road applies
// them, settings kept across a restart, and the close box asking as "Beenden" does.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>

#include <filesystem>
#include <memory>

#include "formats/pdf_graphic.h"
#include "formats/picture_open.h"
#include "image/dib_graphic.h"
#include "image/stream.h"
#include "support/test_support.h"
#include "ui/fabrication_settings.h"
#include "ui/image_scroll_box.h"
#include "ui/main_window.h"
#include "ui/picture_document.h"
#include "ui/ui_test_support.h"

using namespace tessarin;

namespace {

void MakeColourPicture(TDibGraphic& Graphic, int W, int H) {
    Graphic.NewImage(W, H, ifTrueColor, nullptr, 0, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = Graphic.ScanLine(y) + 3 * x;
            p[0] = uint8_t((x * 37 + y * 11) % 256);
            p[1] = uint8_t((x * 5 + y * 29) % 256);
            p[2] = uint8_t((x ^ y) * 3 % 256);
        }
}

std::string Output(const std::string& Command) {
    std::string out;
    EXPECT_EQ(test::RunCommand(Command, &out), 0) << Command;
    return out;
}

int CountOf(const std::string& Text, const std::string& Word) {
    int n = 0;
    for (size_t at = Text.find(Word); at != std::string::npos; at = Text.find(Word, at + 1)) ++n;
    return n;
}

class WindowFilesTest : public test::TMainWindowTest {
protected:
    void SetUp() override {
        TMainWindowTest::SetUp();
        // Each test keeps its settings file to itself.
        std::filesystem::remove(FabricationSettingsFile().toStdString());
    }
    void TearDown() override {
        TMainWindowTest::TearDown();
        std::filesystem::remove(FabricationSettingsFile().toStdString());
    }
    // A one-page file written through the document, as "Speichern" writes it.
    void SaveAs(const std::string& Name) {
        Main->SetFileName(Name);
        A("SaveMenu")->trigger();
        ASSERT_TRUE(std::filesystem::exists(Name)) << Name;
    }
};

// ---------------------------------------------------------------- PDF password

TEST_F(WindowFilesTest, PasswordPdfOpensThroughThePrompt) {
    if (!test::HaveProgram("qpdf")) GTEST_SKIP() << "qpdf missing";
    const std::string plain = Dir.File("offen.pdf");
    const std::string locked = Dir.File("geheim.pdf");
    {
        TDibGraphic picture;
        MakeColourPicture(picture, 40, 30);
        TPdfGraphic pdf;
        pdf.Assign(&picture);
        pdf.SaveToFile(plain);
    }
    ASSERT_EQ(test::RunCommand("qpdf --encrypt sesam besitzer 256 -- '" + plain + "' '" + locked + "'"), 0);

    struct Case {
        const char* Name;
        std::vector<std::optional<QString>> Typed;  // none: Cancel
        bool Opens;
        bool ErrorShown;
    } cases[] = {
        {"right at once", {QString("sesam")}, true, false},
        {"wrong, then right", {QString("falsch"), QString("sesam")}, true, false},
        {"wrong three times", {QString("a"), QString("b"), QString("c")}, false, true},
        {"cancelled", {std::nullopt}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start();
        TDibGraphic before;
        test::MakeGreyPicture(before, 7, 5);
        Show(before);
        for (const auto& t : c.Typed) Dialogs->Inputs.push_back(t);
        Main->RunCommand([&] { Main->LoadFile(locked); });
        EXPECT_EQ(Dialogs->Prompts.size(), qsizetype(c.Typed.size()));
        EXPECT_TRUE(Dialogs->Inputs.empty());
        if (c.Opens) {
            EXPECT_EQ(Main->Image().Graphic().Width(), OpenPicture(plain, 1)->Width());
            EXPECT_EQ(Main->FileName(), locked);
        } else {
            // The picture shown before stays.
            EXPECT_EQ(Main->Image().Graphic().Width(), 7);
        }
        ASSERT_EQ(Dialogs->Errors.size(), c.ErrorShown ? 1 : 0);
        if (c.ErrorShown) {
            EXPECT_TRUE(Dialogs->Errors[0].contains("password")) << Dialogs->Errors[0].toStdString();
        }
        for (const QString& p : Dialogs->Prompts) EXPECT_FALSE(p.contains("sesam"));
        Dialogs->Errors.clear();
        Stop();
    }
}

// ---------------------------------------------------------------- appending

TEST_F(WindowFilesTest, AppendAddsAPageThatPeersRead) {
    struct Case {
        const char* Ext;
        const char* Program;
        std::string (*Pages)(const std::string& File);
    } cases[] = {
        {"tif", "tiffinfo", [](const std::string& f) { return Output("tiffinfo '" + f + "' 2>/dev/null"); }},
        {"dcx", "identify", [](const std::string& f) { return Output("identify '" + f + "'"); }},
        {"pdf", "qpdf", [](const std::string& f) {
             Output("qpdf --check '" + f + "'");
             return Output("qpdf --show-npages '" + f + "'");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ext);
        if (!test::HaveProgram(c.Program)) continue;
        Start();
        TDibGraphic picture;
        MakeColourPicture(picture, 24, 16);
        Show(picture);
        const std::string file = Dir.File(std::string("mappe.") + c.Ext);
        SaveAs(file);
        Main->SetFileName(std::string());
        Dialogs->SaveNames.push_back(QString::fromStdString(file));
        ASSERT_TRUE(A("AppendMenu")->isVisible());
        ASSERT_TRUE(A("AppendMenu")->isEnabled());
        A("AppendMenu")->trigger();
        ASSERT_EQ(Dialogs->Errors.size(), 0) << Dialogs->Errors.join("\n").toStdString();
        EXPECT_TRUE(Dialogs->SaveDialogs.back().MustExist);
        EXPECT_EQ(Main->PageSpinner()->maximum(), 2);
        EXPECT_TRUE(Main->StateStatusText().contains("Seite 2")) << Main->StateStatusText().toStdString();
        const std::string said = c.Pages(file);
        if (std::string(c.Ext) == "tif") EXPECT_EQ(CountOf(said, "TIFF Directory"), 2) << said;
        else if (std::string(c.Ext) == "dcx") EXPECT_EQ(CountOf(said, "\n"), 2) << said;
        else EXPECT_EQ(std::stoi(said), 2) << said;
        Stop();
    }
}

// ---------------------------------------------------------------- options

TEST_F(WindowFilesTest, JpegQualityAndTiffCompressionFollowTheOptions) {
    Start();
    TDibGraphic picture;
    MakeColourPicture(picture, 200, 150);
    Show(picture);
    TFileOptions options;
    options.Save.JpegQuality = 30;
    Main->SetFileOptions(options);
    SaveAs(Dir.File("q30.jpg"));
    options.Save.JpegQuality = 95;
    Main->SetFileOptions(options);
    SaveAs(Dir.File("q95.jpg"));
    EXPECT_LT(std::filesystem::file_size(Dir.File("q30.jpg")), std::filesystem::file_size(Dir.File("q95.jpg")));

    if (!test::HaveProgram("tiffinfo")) return;
    struct Case {
        TTiffCompression Colour;
        const char* Seen;
    } cases[] = {{tcLZW, "LZW"}, {tcZLib, "Deflate"}, {tcNone, "None"}};
    for (const Case& c : cases) {
        options.Save.TiffColor = c.Colour;
        Main->SetFileOptions(options);
        const std::string file = Dir.File(std::string("bild-") + c.Seen + ".tif");
        SaveAs(file);
        const std::string said = Output("tiffinfo '" + file + "' 2>/dev/null");
        EXPECT_NE(said.find(std::string("Compression Scheme: ") + c.Seen), std::string::npos) << said;
    }
}

// ---------------------------------------------------------------- settings

TEST_F(WindowFilesTest, SettingsSurviveARestart) {
    Start();
    A("FitWidthMenu")->trigger();
    TFileOptions options;
    options.Save.JpegQuality = 42;
    options.Save.TiffBlackWhite = tcGroup3_2d;
    options.PdfRenderDPI = 150;
    options.PdfColorMode = 1;
    options.PrintMarginLeft = 12.5;
    Main->SetFileOptions(options);
    Main->setGeometry(40, 50, 700, 520);
    const QRect placed = Main->geometry();
    Stop();

    Start();
    EXPECT_TRUE(Main->RestoreSettings());
    EXPECT_EQ(Main->Image().ZoomMode(), zmFitWidth);
    EXPECT_EQ(Main->geometry().size(), placed.size());
    const TFileOptions& back = Main->FileOptions();
    EXPECT_EQ(back.Save.JpegQuality, 42);
    EXPECT_EQ(back.Save.TiffBlackWhite, tcGroup3_2d);
    EXPECT_EQ(back.PdfRenderDPI, 150);
    EXPECT_EQ(back.PdfColorMode, 1);
    EXPECT_DOUBLE_EQ(back.PrintMarginLeft, 12.5);
    EXPECT_TRUE(Main->StateStatusText().endsWith("bereit"));
}

TEST_F(WindowFilesTest, ForeignOrBrokenSettingsAreIgnoredWithANote) {
    const struct {
        const char* Name;
        const char* Text;
    } cases[] = {
        {"foreign values", "[Fenster]\nZoommodus=riesig\n[Optionen]\nJpegQualitaet=500\nTiffSchwarzWeiss=6\n"},
        {"binary junk", "\x01\x02[[[\xff\xfe=\n=\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = FabricationSettingsFile().toStdString();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        {
            QFile f(QString::fromStdString(path));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.Text);
        }
        Start();
        Main->RestoreSettings();
        EXPECT_EQ(Main->Image().ZoomMode(), zmFullPage);
        EXPECT_EQ(Main->FileOptions().Save.JpegQuality, 80);
        EXPECT_EQ(Main->FileOptions().Save.TiffBlackWhite, tcGroup4);
        if (std::string(c.Name) == "foreign values") {
            EXPECT_TRUE(Main->StateStatusText().contains("ignoriert")) << Main->StateStatusText().toStdString();
        }
        Stop();
        std::filesystem::remove(path);
    }
}

// ---------------------------------------------------------------- German texts

TEST_F(WindowFilesTest, DialogsNameFormatsInGermanAndNoPictureMakesNoDrawing) {
    Start();
    A("OpenMenu")->trigger();  // cancelled
    ASSERT_EQ(Dialogs->OpenDialogs.size(), 1u);
    const QString filter = Dialogs->OpenDialogs[0].Filter;
    EXPECT_TRUE(filter.contains("PNG-Bild (*.png *.PNG)")) << filter.toStdString();
    EXPECT_TRUE(filter.contains("TIFF-Bild")) << filter.toStdString();
    EXPECT_FALSE(filter.contains("Portable Network Graphic")) << filter.toStdString();

    // No picture: a clear refusal instead of an empty drawing reported as 0 holes.
    A("CreateHoles")->trigger();
    EXPECT_TRUE(Dialogs->SaveDialogs.empty());
    EXPECT_TRUE(Dialogs->Informed.empty());
    ASSERT_EQ(Dialogs->Errors.size(), 1);
    EXPECT_TRUE(Dialogs->Errors[0].startsWith("Kein Bild geladen"));
    Dialogs->Errors.clear();

    TDibGraphic picture;
    test::MakeGreyPicture(picture, 9, 7);
    Show(picture);
    A("CreateHoles")->trigger();  // the save dialog cancelled
    ASSERT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_EQ(Dialogs->SaveDialogs[0].Filter, "DXF-Zeichnungen (*.dxf *.Dxf)");
}

// ---------------------------------------------------------------- closing

TEST_F(WindowFilesTest, CloseBoxOffersSaveAsForAnUnnamedChangedPicture) {
    Start();
    TDibGraphic picture;
    test::MakeGreyPicture(picture, 9, 7);
    Show(picture);
    Main->SetDirty(true);
    const std::string name = Dir.File("gerettet.png");
    Dialogs->Answers.push_back(TDialogButton::Yes);
    Dialogs->SaveNames.push_back(QString::fromStdString(name));
    EXPECT_TRUE(Main->close());
    ASSERT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_FALSE(Main->isVisible());

    // Cancelling that dialog keeps the window and the work.
    Start();
    Show(picture);
    Main->SetDirty(true);
    Dialogs->Answers.push_back(TDialogButton::Yes);
    EXPECT_FALSE(Main->close());
    EXPECT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_TRUE(Main->isVisible());
    EXPECT_TRUE(Main->Dirty());
}

}  // namespace
