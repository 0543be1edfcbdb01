// The window's file work beyond open and save: the PDF password prompt, appending pages to
// TIFF, DCX and PDF files (read back by their peers), the file options as the save road applies
// them, settings kept across a restart, and the close box asking as "Beenden" does.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <tuple>

#include "annotations/annotations_editor.h"
#include "formats/pdf_graphic.h"
#include "formats/picture_open.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/format_registry.h"
#include "image/stream.h"
#include "support/test_support.h"
#include "ui/annotations/annotation_marks.h"
#include "ui/dialogs/options_dialog.h"
#include "ui/dialogs/picture_preview.h"
#include "ui/document/command_runner.h"
#include "ui/document/picture_document.h"
#include "ui/settings/fabrication_settings.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

// Fills a true-colour picture so that each of the three bytes of a pixel follows its own rule in x
// and y, so neighbouring pixels differ and a pixel read back at a given spot can be compared with
// the original. Example, pixel (2, 1): byte 0 is (74 + 11) % 256 = 85, byte 1 is (10 + 29) % 256 =
// 39, byte 2 is (2 ^ 1) * 3 = 9.
void MakeColourPicture(TDibGraphic& Graphic, int W, int H) {
    Graphic.NewImage(W, H, ifTrueColor, nullptr, 0, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The offset 3 * x treats each ifTrueColor row as three bytes per pixel.
            uint8_t* p = Graphic.ScanLine(y) + 3 * x;
            p[0] = uint8_t((x * 37 + y * 11) % 256);
            p[1] = uint8_t((x * 5 + y * 29) % 256);
            // Multiplication and modulo share one precedence and bind left to right, so this is
            // ((x ^ y) * 3) % 256; for x = 5, y = 3 that gives 6 * 3 = 18.
            p[2] = uint8_t((x ^ y) * 3 % 256);
        }
}

// A non-zero exit counts as a failed expectation but does not end the test: the captured output is
// still returned, so the caller goes on to check the text it got.
std::string Output(const std::string& Command) {
    std::string out;
    EXPECT_EQ(test::RunCommand(Command, &out), 0) << Command;
    return out;
}

// Counts occurrences, overlapping ones included, because each search restarts one character after
// the last hit; for example "aa" is found twice in "aaa". An empty Text gives 0.
int CountOf(const std::string& Text, const std::string& Word) {
    int n = 0;
    for (size_t at = Text.find(Word); at != std::string::npos; at = Text.find(Word, at + 1)) ++n;
    return n;
}

// Adds a settings file kept per test and a one-call save to a chosen name on top of the window
// fixture.
class WindowFilesTest : public test::TMainWindowTest {
protected:
    // The base fixture runs first; removing the settings file then makes sure a zoom mode or
    // options stored by an earlier test cannot reach this one.
    void SetUp() override {
        TMainWindowTest::SetUp();
        // Each test keeps its settings file to itself.
        std::filesystem::remove(FabricationSettingsFile().toStdString());
    }
    // Removing the file only after the base TearDown also drops whatever was written while the
    // window closed.
    void TearDown() override {
        TMainWindowTest::TearDown();
        std::filesystem::remove(FabricationSettingsFile().toStdString());
    }
    // A one-page file written through the document, as "Speichern" writes it.
    void SaveAs(const std::string& Name) {
        // With a file name set, "Speichern" writes straight to it without a save dialog, so no
        // scripted name is needed; the format follows the extension of Name.
        Main->SetFileName(Name);
        A("SaveMenu")->trigger();
        // The save runs as a job; the file only exists once the runner has finished it.
        ASSERT_TRUE(test::Settle(*Main));
        ASSERT_TRUE(std::filesystem::exists(Name)) << Name;
    }
};

// ---------------------------------------------------------------- PDF password

TEST_F(WindowFilesTest, PasswordPdfOpensThroughThePrompt) {
    // qpdf is needed to make the encrypted copy, so without it the test is skipped rather than
    // failed.
    if (!test::HaveProgram("qpdf")) GTEST_SKIP() << "qpdf missing";
    const std::string plain = Dir.File("offen.pdf");
    const std::string locked = Dir.File("geheim.pdf");
    {
        TDibGraphic picture;
        MakeColourPicture(picture, 40, 30);
        TPdfGraphic pdf;
        pdf.Assign(&picture);
        // A 40 x 30 colour page as a PDF without a password; it is later opened directly to learn
        // the width that the locked copy must give.
        pdf.SaveToFile(plain);
    }
    // qpdf's --encrypt takes the user password, then the owner password, then the key length;
    // "sesam" is therefore the password the prompt must accept.
    ASSERT_EQ(test::RunCommand("qpdf --encrypt sesam besitzer 256 -- '" + plain + "' '" + locked + "'"), 0);

    // Typed holds one answer per prompt expected; Opens says whether the locked file replaces the
    // picture, ErrorShown whether a message about the password follows.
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
        // Each case starts a fresh window and ends with Stop, so prompts, errors and the shown
        // picture of one case cannot carry over into the next.
        Start();
        TDibGraphic before;
        // A 7 x 5 picture is shown first; a width still at 7 afterwards proves that a failed or
        // cancelled open left it in place.
        test::MakeGreyPicture(before, 7, 5);
        Show(before);
        for (const auto& t : c.Typed) Dialogs->Inputs.push_back(t);
        // The load runs through RunCommand as a menu command would, and the password prompt is
        // answered from Inputs.
        Main->RunCommand([&] { Main->LoadFile(locked); });
        ASSERT_TRUE(test::Settle(*Main));
        // One prompt per queued answer: a wrong password prompts again, three wrong ones stop
        // after the third, and Cancel stops after the first.
        EXPECT_EQ(Dialogs->Prompts.size(), qsizetype(c.Typed.size()));
        // Every scripted answer must have been used; a leftover would mean the window gave up
        // earlier than the case expects.
        EXPECT_TRUE(Dialogs->Inputs.empty());
        if (c.Opens) {
            // Compared with the plain file opened directly rather than with 40, so the check does
            // not depend on how a PDF page is turned into pixels.
            EXPECT_EQ(Main->Image().Graphic().Width(), OpenPicture(plain, 1)->Width());
            EXPECT_EQ(Main->FileName(), locked);
        } else {
            // The picture shown before stays.
            EXPECT_EQ(Main->Image().Graphic().Width(), 7);
        }
        // Only the three-wrong case shows an error, and it must mention "Kennwort"; Cancel closes
        // silently.
        ASSERT_EQ(Dialogs->Errors.size(), c.ErrorShown ? 1 : 0);
        if (c.ErrorShown) {
            EXPECT_TRUE(Dialogs->Errors[0].contains("Kennwort")) << Dialogs->Errors[0].toStdString();
        }
        // The recorded prompt text includes its default text, so this checks that no prompt comes
        // back filled with the password.
        for (const QString& p : Dialogs->Prompts) EXPECT_FALSE(p.contains("sesam"));
        // Errors expected by the case are cleared before Stop, because the fixture's end check
        // allows no error to remain.
        Dialogs->Errors.clear();
        Stop();
    }
}

// ---------------------------------------------------------------- damaged files

// A file that cannot be opened is refused with a message that names it and is German throughout,
// the core's detail included; the picture shown before stays.
TEST_F(WindowFilesTest, DamagedFilesAreRefusedInGerman) {
    // Words of the core's English messages.
    const QStringList english = {"the",    "file",   "header",    "bytes",    "pixels",    "not",
                                 "error",  "data",   "page",      "password", "declares",  "promises",
                                 "holds",  "cannot", "invalid",   "valid",    "damaged",   "incomplete",
                                 "unable", "read",   "corrupted", "required", "incorrect", "ends"};
    // The 40 x 30 picture shown here is the one every refused file must leave in place, checked by
    // its width below.
    Start();
    TDibGraphic picture;
    MakeColourPicture(picture, 40, 30);
    Show(picture);
    // Whole files written by the window, cut short below.
    for (const char* ext : {"png", "jpg", "tif", "pdf", "dcx"}) SaveAs(Dir.File(std::string("ganz.") + ext));
    // Writes the first Bytes bytes of the whole file of that extension under a new name, giving a
    // file with a valid start that ends too early.
    const auto cut = [&](const char* Ext, size_t Bytes) {
        const std::string name = Dir.File(std::string("abgeschnitten.") + Ext);
        std::ofstream(name, std::ios::binary) << test::ReadAll(Dir.File(std::string("ganz.") + Ext)).substr(0, Bytes);
        return name;
    };
    const std::string noise = Dir.File("rauschen.bmp");
    {
        std::string bytes(3000, '\0');
        // A fixed, repeatable byte pattern under a .bmp name, so the file does not match the
        // format its name promises.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919 + 13) % 251);
        std::ofstream(noise, std::ios::binary) << bytes;
    }
    const std::string empty = Dir.File("leer.png");
    // A file of zero bytes.
    std::ofstream(empty).close();
    std::string locked;
    // The locked PDF is only made when qpdf exists; otherwise locked stays empty and the loop
    // skips it.
    if (test::HaveProgram("qpdf")) {
        locked = Dir.File("geheim.pdf");
        EXPECT_EQ(
            test::RunCommand("qpdf --encrypt sesam besitzer 256 -- '" + Dir.File("ganz.pdf") + "' '" + locked + "'"),
            0);
    }
    const std::vector<std::string> files = {empty,
                                            cut("png", 20),
                                            cut("jpg", 100),
                                            cut("tif", 20),
                                            noise,
                                            cut("pdf", 200),
                                            test::DataFile("broken/ppm-header-only.ppm"),
                                            test::DataFile("broken/dcx-page-past-the-end.dcx"),
                                            locked};
    for (const std::string& file : files) {
        // Skips the locked entry when qpdf was missing.
        if (file.empty()) continue;
        SCOPED_TRACE(file);
        Main->SetFileName(std::string());
        // The password file: three wrong passwords.
        for (const char* typed : {"a", "b", "c"}) Dialogs->Inputs.push_back(QString(typed));
        Main->RunCommand([&] { Main->LoadFile(file); });
        ASSERT_TRUE(test::Settle(*Main));
        if (file != locked) Dialogs->Inputs.clear();
        // Exactly one error per file; takeFirst also empties the list for the next file and for
        // the fixture's end check.
        ASSERT_EQ(Dialogs->Errors.size(), 1);
        const QString said = Dialogs->Errors.takeFirst();
        // The message must name the file in double quotes, for example "/tmp/x/leer.png" inside
        // quotes.
        const QString quoted = QString("\"%1\"").arg(QString::fromStdString(file));
        EXPECT_TRUE(said.contains(quoted)) << said.toStdString();
        QString words = said;
        // The quoted path is removed first so that words of the path itself are not checked.
        words.remove(quoted);
        // Splits on every character that is not a Latin or German letter; each remaining word is
        // looked up in the English list regardless of case, so a message containing "Not" or
        // "DATA" fails.
        for (const QString& word : words.split(QRegularExpression("[^A-Za-zÄÖÜäöüß]+"), Qt::SkipEmptyParts))
            EXPECT_FALSE(english.contains(word, Qt::CaseInsensitive))
                << word.toStdString() << " in " << said.toStdString();
        EXPECT_EQ(Main->Image().Graphic().Width(), 40);
        // For the locked file this proves all three answers were used, that is three prompts
        // before the refusal.
        EXPECT_TRUE(Dialogs->Inputs.empty());
        // Prompts count as something shown, so they are cleared before the next file and before
        // the fixture's end check.
        Dialogs->Prompts.clear();
    }
    Stop();
}

// ---------------------------------------------------------------- appending

TEST_F(WindowFilesTest, AppendAddsAPageThatPeersRead) {
    // Pages runs the peer tool on the appended file and returns its output for the page count
    // check below.
    struct Case {
        const char* Ext;
        const char* Program;
        std::string (*Pages)(const std::string& File);
    } cases[] = {
        {"tif", "tiffinfo", [](const std::string& f) { return Output("tiffinfo '" + f + "' 2>/dev/null"); }},
        {"dcx", "identify", [](const std::string& f) { return Output("identify '" + f + "'"); }},
        {"pdf", "qpdf",
         [](const std::string& f) {
             // Only qpdf's exit status matters here; a file qpdf finds broken fails the
             // expectation inside Output.
             Output("qpdf --check '" + f + "'");
             return Output("qpdf --show-npages '" + f + "'");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ext);
        // A missing peer tool skips only that format.
        if (!test::HaveProgram(c.Program)) continue;
        Start();
        TDibGraphic picture;
        MakeColourPicture(picture, 24, 16);
        Show(picture);
        const std::string file = Dir.File(std::string("mappe.") + c.Ext);
        // The first page is written under a name, then the name is cleared so that appending has
        // to ask for the target through the save dialog.
        SaveAs(file);
        Main->SetFileName(std::string());
        // The scripted dialog answers with the file just written, so the second page goes into
        // that same file.
        Dialogs->SaveNames.push_back(QString::fromStdString(file));
        ASSERT_TRUE(A("AppendMenu")->isVisible());
        ASSERT_TRUE(A("AppendMenu")->isEnabled());
        A("AppendMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        ASSERT_EQ(Dialogs->Errors.size(), 0) << Dialogs->Errors.join("\n").toStdString();
        // Appending needs an existing file, so the dialog is asked to accept only files that
        // exist.
        EXPECT_TRUE(Dialogs->SaveDialogs.back().MustExist);
        // The first filter takes every file that can be appended to, .tif among them.
        EXPECT_EQ(Dialogs->SaveDialogs.back().Filter.section(";;", 0, 0).toStdString(),
                  "Mehrseitige Dateien (*.tiff *.TIFF *.tif *.TIF *.dcx *.DCX *.pdf *.PDF)");
        // A page spinner whose maximum is 2 shows that the document now holds both pages and the
        // status names the new one.
        EXPECT_EQ(Main->PageSpinner()->maximum(), 2);
        EXPECT_TRUE(Main->StateStatusText().contains("Seite 2")) << Main->StateStatusText().toStdString();
        const std::string said = c.Pages(file);
        // tiffinfo prints one "TIFF Directory" header per page, identify one line per page, and
        // qpdf --show-npages the bare page count.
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
    // Same picture saved at quality 30 and at 95; the lower quality must give the smaller file.
    options.Save.JpegQuality = 30;
    Main->SetFileOptions(options);
    SaveAs(Dir.File("q30.jpg"));
    options.Save.JpegQuality = 95;
    Main->SetFileOptions(options);
    SaveAs(Dir.File("q95.jpg"));
    EXPECT_LT(std::filesystem::file_size(Dir.File("q30.jpg")), std::filesystem::file_size(Dir.File("q95.jpg")));

    // The JPEG part has already run; the TIFF part needs tiffinfo to read the compression back.
    if (!test::HaveProgram("tiffinfo")) return;
    struct Case {
        TTiffCompression Colour;
        const char* Seen;
    } cases[] = {{tcLZW, "LZW"}, {tcZLib, "Deflate"}, {tcNone, "None"}};
    for (const Case& c : cases) {
        // Only the colour setting is changed because the picture saved is true colour.
        options.Save.TiffColor = c.Colour;
        Main->SetFileOptions(options);
        const std::string file = Dir.File(std::string("bild-") + c.Seen + ".tif");
        SaveAs(file);
        const std::string said = Output("tiffinfo '" + file + "' 2>/dev/null");
        // tiffinfo names the schemes LZW, Deflate and None in its "Compression Scheme:" line.
        EXPECT_NE(said.find(std::string("Compression Scheme: ") + c.Seen), std::string::npos) << said;
    }
}

// PNG: the compression level changes the size, interlacing the header's interlace method (byte
// 28). PBM/PGM/PPM: text by default, binary when the option says so (the magic's byte 1).
TEST_F(WindowFilesTest, PngAndPnmFilesFollowTheOptions) {
    Start();
    TDibGraphic picture;
    MakeColourPicture(picture, 300, 200);
    Show(picture);
    // At is the byte offset checked and Seen the byte expected there: in a PNG, byte 28 is the
    // interlace method after the 8-byte signature, the IHDR length and type and the width, height,
    // bit depth, colour type, compression and filter fields; in a PPM, byte 1 is '3' for text and
    // '6' for binary.
    const struct {
        TPngCompressionLevel Level;
        bool Interlaced;
        TPpmMode PnmMode;
        const char* Name;
        size_t At;
        char Seen;
    } cases[] = {{pcLow, false, pmAscii, "gering.png", 28, 0},
                 {pcHigh, false, pmAscii, "hoch.png", 28, 0},
                 {pcHigh, true, pmAscii, "zeilensprung.png", 28, 1},
                 {pcMedium, true, pmAscii, "text.ppm", 1, '3'},
                 {pcMedium, true, pmBinary, "binaer.ppm", 1, '6'}};
    for (const auto& c : cases) {
        TFileOptions options;
        options.Save.PngCompression = c.Level;
        options.Save.PngInterlaced = c.Interlaced;
        options.Save.PnmMode = c.PnmMode;
        Main->SetFileOptions(options);
        SaveAs(Dir.File(c.Name));
        const std::string bytes = test::ReadAll(Dir.File(c.Name));
        // Makes sure both offsets read below lie inside the file.
        ASSERT_GT(bytes.size(), 29u);
        EXPECT_EQ(bytes[c.At], c.Seen) << c.Name;
        // Whatever the options, pixel (17, 9) must read back unchanged, so none of these settings
        // may lose picture data.
        EXPECT_EQ(OpenPicture(Dir.File(c.Name), 1)->RGB(17, 9), picture.RGB(17, 9)) << c.Name;
    }
    // Same picture, so only the compression level can make the high-level file smaller.
    EXPECT_LT(std::filesystem::file_size(Dir.File("hoch.png")), std::filesystem::file_size(Dir.File("gering.png")));
}

// The dialog shows the options it was given and gives back what the user changed.
TEST_F(WindowFilesTest, OptionsDialogShowsAndReturnsEveryOption) {
    TFileOptions given;
    given.Save.JpegQuality = 55;
    given.Save.TiffGrey = tcLZW;
    given.Save.PngCompression = pcLow;
    given.Save.PngInterlaced = false;
    given.Save.PnmMode = pmBinary;
    given.PdfRenderDPI = 200;
    given.PrintMarginTop = 7.5;
    // Built from given without showing it; the controls are read and changed directly.
    TOptionsDialog dialog(given);
    // pcLow is shown by its German caption.
    EXPECT_EQ(dialog.PngCompression->currentText(), "Gering (schnell)");
    EXPECT_FALSE(dialog.PngInterlaced->isChecked());
    EXPECT_TRUE(dialog.PnmBinary->isChecked());
    EXPECT_EQ(dialog.PnmBinary->text(), "Binär speichern");
    TFileOptions back = dialog.Options();
    EXPECT_EQ(back.Save.JpegQuality, 55);
    EXPECT_EQ(back.Save.TiffGrey, tcLZW);
    EXPECT_EQ(back.Save.PngCompression, pcLow);
    EXPECT_FALSE(back.Save.PngInterlaced);
    EXPECT_EQ(back.Save.PnmMode, pmBinary);
    EXPECT_EQ(back.PdfRenderDPI, 200);
    EXPECT_DOUBLE_EQ(back.PrintMarginTop, 7.5);

    // Index 2 of the compression list maps back to pcHigh, as the check below requires.
    dialog.PngCompression->setCurrentIndex(2);
    dialog.PngInterlaced->setChecked(true);
    dialog.PnmBinary->setChecked(false);
    back = dialog.Options();
    EXPECT_EQ(back.Save.PngCompression, pcHigh);
    EXPECT_TRUE(back.Save.PngInterlaced);
    EXPECT_EQ(back.Save.PnmMode, pmAscii);
}

// ---------------------------------------------------------------- settings

TEST_F(WindowFilesTest, SettingsSurviveARestart) {
    Start();
    // A zoom mode other than the default, so the restart can show it was kept.
    A("FitWidthMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    TFileOptions options;
    options.Save.JpegQuality = 42;
    options.Save.TiffBlackWhite = tcGroup3_2d;
    options.PdfRenderDPI = 150;
    options.PdfColorMode = 1;
    options.PrintMarginLeft = 12.5;
    options.Save.PngCompression = pcHigh;
    options.Save.PngInterlaced = false;
    options.Save.PnmMode = pmBinary;
    Main->SetFileOptions(options);
    // Only the size is compared after the restart, not the position.
    Main->setGeometry(40, 50, 700, 520);
    const QRect placed = Main->geometry();
    // Stop closes the window as a user ends the program; the second Start must find what that
    // close left behind.
    Stop();

    Start();
    // RestoreSettings reports whether it found settings to read.
    EXPECT_TRUE(Main->RestoreSettings());
    EXPECT_EQ(Main->Image().ZoomMode(), zmFitWidth);
    EXPECT_EQ(Main->geometry().size(), placed.size());
    const TFileOptions& back = Main->FileOptions();
    EXPECT_EQ(back.Save.JpegQuality, 42);
    EXPECT_EQ(back.Save.TiffBlackWhite, tcGroup3_2d);
    EXPECT_EQ(back.PdfRenderDPI, 150);
    EXPECT_EQ(back.PdfColorMode, 1);
    EXPECT_DOUBLE_EQ(back.PrintMarginLeft, 12.5);
    EXPECT_EQ(back.Save.PngCompression, pcHigh);
    EXPECT_FALSE(back.Save.PngInterlaced);
    EXPECT_EQ(back.Save.PnmMode, pmBinary);
    // No note about ignored entries: the status simply ends with "bereit".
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
        // SetUp removed only the file, so its folder may not exist yet.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        {
            // The QFile closes at the end of this scope, so the text is on disk before the window
            // reads it.
            QFile f(QString::fromStdString(path));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.Text);
        }
        Start();
        // The result is not checked; only the fallback values count.
        Main->RestoreSettings();
        // These are the values expected when nothing usable was read: full page, quality 80 and
        // Group 4 for black and white.
        EXPECT_EQ(Main->Image().ZoomMode(), zmFullPage);
        EXPECT_EQ(Main->FileOptions().Save.JpegQuality, 80);
        EXPECT_EQ(Main->FileOptions().Save.TiffBlackWhite, tcGroup4);
        // Only the case with recognisable but rejected values must say "ignoriert" in the status.
        if (std::string(c.Name) == "foreign values") {
            EXPECT_TRUE(Main->StateStatusText().contains("ignoriert")) << Main->StateStatusText().toStdString();
        }
        Stop();
        // Removed so that the next case and later tests start without it.
        std::filesystem::remove(path);
    }
}

// ---------------------------------------------------------------- German texts

TEST_F(WindowFilesTest, DialogsNameFormatsInGermanAndNoPictureMakesNoDrawing) {
    Start();
    // No open name is scripted, so the dialog returns nothing and counts as cancelled, but its
    // options are recorded.
    A("OpenMenu")->trigger();  // cancelled
    ASSERT_EQ(Dialogs->OpenDialogs.size(), 1u);
    const QString filter = Dialogs->OpenDialogs[0].Filter;
    EXPECT_TRUE(filter.contains("PNG-Bild (*.png *.PNG)")) << filter.toStdString();
    EXPECT_TRUE(filter.contains("TIFF-Bild")) << filter.toStdString();
    // The filter must use German format names only, never the English one.
    EXPECT_FALSE(filter.contains("Portable Network Graphic")) << filter.toStdString();

    // No picture: a clear refusal instead of an empty drawing reported as 0 holes.
    A("CreateHoles")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_TRUE(Dialogs->SaveDialogs.empty());
    EXPECT_TRUE(Dialogs->Informed.empty());
    ASSERT_EQ(Dialogs->Errors.size(), 1);
    EXPECT_TRUE(Dialogs->Errors[0].startsWith("Kein Bild geladen"));
    // The expected error is cleared so the fixture's end check passes.
    Dialogs->Errors.clear();

    TDibGraphic picture;
    test::MakeGreyPicture(picture, 9, 7);
    Show(picture);
    // With a picture the command reaches the save dialog; no name is scripted, so it is cancelled
    // there.
    A("CreateHoles")->trigger();  // the save dialog cancelled
    ASSERT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_EQ(Dialogs->SaveDialogs[0].Filter, "DXF-Zeichnungen (*.dxf *.Dxf)");
}

// ---------------------------------------------------------------- damaged files

// A cut file is opened only after the question, and what was read is not the file's copy: it
// counts as changed, and "Speichern" asks for a name (with the overwrite question) instead of
// writing over the damaged original.
TEST_F(WindowFilesTest, DamagedFilesOpenPartlyAfterTheQuestion) {
    const struct {
        const char* File;
        const char* Question;
    } cases[] = {
        {"pcx-cut-after-3-rows.pcx", "Die Datei ist beschädigt: nur 3 von 8 Zeilen lesbar. Trotzdem öffnen?"},
        {"tiff-cut-in-strip-3.tif", "Die Datei ist beschädigt: nur 4 von 8 Zeilen lesbar. Trotzdem öffnen?"},
        {"png-cut-in-row-7.png", "Die Datei ist beschädigt: nur 6 von 8 Zeilen lesbar. Trotzdem öffnen?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file = Dir.File(c.File);
        // The original bytes are kept to prove at the end that the damaged file was never written
        // over.
        const std::string original = test::ReadAll(test::DataFile(std::string("broken/") + c.File));
        // A copy in the temporary folder, because the test later tries to save over it.
        std::filesystem::copy_file(test::DataFile(std::string("broken/") + c.File), file,
                                   std::filesystem::copy_options::overwrite_existing);
        Start();
        TDibGraphic before;
        test::MakeGreyPicture(before, 7, 5);
        Show(before);

        // No: the picture shown before stays, nothing else is said.
        Dialogs->Answers.push_back(TDialogButton::No);
        Main->RunCommand([&] { Main->LoadFile(file); });
        ASSERT_TRUE(test::Settle(*Main));
        ASSERT_EQ(Dialogs->Asked.size(), 1);
        EXPECT_EQ(Dialogs->Asked[0].toStdString(), c.Question);
        EXPECT_EQ(Main->Image().Graphic().Width(), 7);
        EXPECT_TRUE(Dialogs->Errors.isEmpty());

        // Yes: the rows before the cut, white after them, and a changed picture.
        Dialogs->Answers.push_back(TDialogButton::Yes);
        Main->RunCommand([&] { Main->LoadFile(file); });
        ASSERT_TRUE(test::Settle(*Main));
        // The copy is 16 pixels wide; row 0 holds the value stored in the data file, while row 7
        // lies past every cut and must be white.
        ASSERT_EQ(Main->Image().Graphic().Width(), 16);
        EXPECT_EQ(int(Main->Image().Graphic().RGB(0, 0).Red), 10);
        EXPECT_EQ(int(Main->Image().Graphic().RGB(0, 7).Red), 255);
        // The picture read is not what the file holds, so it counts as changed although nothing
        // was edited.
        EXPECT_TRUE(Main->Dirty());
        EXPECT_EQ(Main->FileName(), file);

        // "Speichern" goes through the save dialog; declining the overwrite keeps the file.
        Dialogs->SaveNames.push_back(QString::fromStdString(file));
        // The save dialog returns the damaged file's own name and the overwrite question is
        // answered No.
        Dialogs->Answers.push_back(TDialogButton::No);
        Main->RunCommand([&] { A("SaveMenu")->trigger(); });
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(Dialogs->SaveDialogs.size(), 1u);
        EXPECT_TRUE(Dialogs->Asked.last().contains("überschreiben")) << Dialogs->Asked.last().toStdString();
        EXPECT_EQ(test::ReadAll(file), original);
        EXPECT_TRUE(Main->Dirty());

        // Saved under another name, it is that file's clean copy.
        const std::string copy = Dir.File("gerettet.png");
        // Removed so that saving under this name raises no overwrite question that would need a
        // scripted answer.
        std::filesystem::remove(copy);
        Dialogs->SaveNames.push_back(QString::fromStdString(copy));
        Main->RunCommand([&] { A("SaveMenu")->trigger(); });
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_TRUE(std::filesystem::exists(copy));
        // After saving under the new name the picture matches a file again, so it is no longer
        // changed.
        EXPECT_FALSE(Main->Dirty());
        EXPECT_EQ(test::ReadAll(file), original);
        Stop();
    }
}

// ---------------------------------------------------------------- marks of an opened file

// The marks kept in an opened file show over the picture outside the annotate mode too.
TEST_F(WindowFilesTest, MarksOfAnOpenedFileAreShown) {
    const std::string file = Dir.File("markiert.png");
    {
        TDibGraphic picture;
        MakeColourPicture(picture, 300, 250);
        // The writer is chosen by the .png extension of the name.
        std::unique_ptr<TDibGraphic> png = CreateGraphicForFile(file);
        png->Assign(&picture);
        // The marks are handed to the writer as its annotation text and saved with the picture.
        png->SetAnnotations("(1)(2)(10)(20)(110)(80)(1)(65280)(1)(1)(4)");
        png->SaveToFile(file);
    }
    Start();
    Main->RunCommand([&] { Main->LoadFile(file); });
    ASSERT_TRUE(test::Settle(*Main));
    // The window is not in annotate mode, yet the one mark read from the file shows in the
    // overlay.
    EXPECT_NE(Main->Image().MouseMode(), mmAnnotate);
    EXPECT_TRUE(Main->Image().AlwaysShowAnnotations());
    const TAnnotationsEditor& overlay = Main->Image().AnnotationsOverlay().Editor();
    EXPECT_EQ(overlay.Count(), 1);
    EXPECT_TRUE(overlay.Visible());
}

// ---------------------------------------------------------------- open dialog preview

// "Öffnen" asks for the preview; the preview shows the file pointed at, made small with its
// proportions, says when there is none, and a newer file supersedes one still being read.
TEST_F(WindowFilesTest, OpenDialogPreviewsThePicturePointedAt) {
    Start();
    A("OpenMenu")->trigger();  // cancelled
    ASSERT_EQ(Dialogs->OpenDialogs.size(), 1u);
    // The open dialog is asked for the preview through its options.
    EXPECT_TRUE(Dialogs->OpenDialogs[0].Preview);

    const std::string wide = Dir.File("breit.pcx");
    const std::string tall = Dir.File("hoch.png");
    // A wide PCX of 40 x 30 and a tall PNG of 30 x 60, written through the writer for each
    // extension.
    for (const auto& [name, w, h] : {std::tuple{wide, 40, 30}, std::tuple{tall, 30, 60}}) {
        TDibGraphic picture;
        MakeColourPicture(picture, w, h);
        std::unique_ptr<TDibGraphic> writer = CreateGraphicForFile(name);
        writer->Assign(&picture);
        writer->SaveToFile(name);
    }
    const std::string text = Dir.File("notiz.png");
    // Text under a picture name, for the case with no preview.
    std::ofstream(text) << "kein Bild";

    QFileDialog dialog;
    // A real file dialog is used so the preview can be found as its child and driven directly.
    AddPicturePreview(dialog);
    auto* preview = dialog.findChild<TPicturePreview*>();
    ASSERT_NE(preview, nullptr);
    const struct {
        std::vector<std::string> Files;  // pointed at in turn; the last one counts
        // The sizes fit the longer side to 200 with proportions kept: 40 x 30 is scaled by 5 to
        // 200 x 150, 30 x 60 by 10/3 to 100 x 200.
        int Width, Height;               // 0: no preview
    } cases[] = {
        {{wide}, 200, 150},
        {{tall}, 100, 200},
        {{text}, 0, 0},
        {{Dir.Path().string()}, 0, 0},
        {{text, wide, tall}, 100, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Files.back());
        QSignalSpy shown(preview, &TPicturePreview::Shown);
        for (const std::string& f : c.Files) preview->ShowFile(QString::fromStdString(f));
        // Only the last file's preview is announced.
        ASSERT_TRUE(shown.count() > 0 || shown.wait(60000));
        // One announcement only: in the last case text and wide are superseded, so only tall's 100
        // x 200 preview appears.
        EXPECT_EQ(shown.count(), 1);
        const QPixmap pixmap = preview->pixmap();
        if (c.Width == 0) {
            EXPECT_TRUE(pixmap.isNull());
            EXPECT_EQ(preview->text(), "Keine Vorschau");
        } else {
            EXPECT_EQ(pixmap.width(), c.Width);
            EXPECT_EQ(pixmap.height(), c.Height);
        }
    }
}

// ---------------------------------------------------------------- closing

// The close box while a job's progress window shows: the main window is not blocked by that
// window, the job stops, and then the save question comes as at any other time ("Nein" closes).
TEST_F(WindowFilesTest, CloseBoxDuringAJobStopsItAndThenAsks) {
    Start();
    TDibGraphic picture;
    test::MakeGreyPicture(picture, 9, 7);
    Show(picture);
    // A changed picture, so closing must bring the save question.
    Main->SetDirty(true);
    // blocked starts true so that a callback that never runs also fails the test.
    bool blocked = true, stopped = false;
    // The close box, clicked once the progress window shows.
    class TWhenShown : public QObject {
    public:
        // Watches every object of the application through one event filter.
        explicit TWhenShown(std::function<void()> Then) : FThen(std::move(Then)) { qApp->installEventFilter(this); }
        bool eventFilter(QObject* Watched, QEvent* Event) override {
            // Reacts to the first Show of the object named "JobWindow"; std::exchange empties
            // FThen, so later Shows do nothing. The queued call runs the close after the show
            // event has been handled.
            if (Event->type() == QEvent::Show && Watched->objectName() == "JobWindow" && FThen)
                QMetaObject::invokeMethod(this, std::exchange(FThen, nullptr), Qt::QueuedConnection);
            // Returns false so the event still reaches the window.
            return false;
        }

    private:
        std::function<void()> FThen;
    } whenShown([&] {
        // Measured at the moment of the click: any active modal widget would block the main
        // window.
        blocked = QApplication::activeModalWidget() != nullptr;
        // Closes through the window handle, as the close box does, not through a menu command.
        Main->windowHandle()->close();
    });
    // Answers the save question with "Nein" so the window closes without saving.
    Dialogs->Answers.push_back(TDialogButton::No);
    Main->RunCommand([&] {
        Main->Runner().Start(
            "Arbeit", true,
            [&](TJobControl& Job) {
                while (!Job.StopRequested()) std::this_thread::yield();
                stopped = true;
                throw EAbort();
            },
            {});
    });
    // The fixture's Settle fails the test if the job and what follows it do not end.
    Settle();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(blocked) << "the progress window blocks the main window's close box";
    // The window hides only after the job has stopped, so this polls while events run.
    QTRY_VERIFY(!Main->isVisible());
    // Exactly one question, the usual save question, after the job stopped.
    EXPECT_EQ(Dialogs->Asked, QStringList{"Bild noch nicht gespeichert. Jetzt speichern?"});
}

TEST_F(WindowFilesTest, CloseBoxOffersSaveAsForAnUnnamedChangedPicture) {
    Start();
    TDibGraphic picture;
    test::MakeGreyPicture(picture, 9, 7);
    Show(picture);
    Main->SetDirty(true);
    const std::string name = Dir.File("gerettet.png");
    // Yes to the save question; the picture has no name, so the save-as dialog asks and gets this
    // one.
    Dialogs->Answers.push_back(TDialogButton::Yes);
    Dialogs->SaveNames.push_back(QString::fromStdString(name));
    // The close follows the save, a job.
    Main->close();
    ASSERT_TRUE(test::Settle(*Main));
    ASSERT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_FALSE(Main->isVisible());

    // Cancelling that dialog keeps the window and the work.
    Start();
    Show(picture);
    Main->SetDirty(true);
    Dialogs->Answers.push_back(TDialogButton::Yes);
    // Yes again, but no name is scripted, so the save dialog is cancelled and close refuses.
    EXPECT_FALSE(Main->close());
    EXPECT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_TRUE(Main->isVisible());
    EXPECT_TRUE(Main->Dirty());
}

}  // namespace
