// "S&cannen ..." and "Scanner auswählen" in the main window, offscreen, with SANE's real test
// backend: one page or a feeder batch shown as unsaved pictures, a batch into a TIFF file that is
// loaded afterwards, cancels, device errors, no scanner at all, the real dialogs, and the same
// pages as tessarin-cli scan.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

#include "formats/register_formats.h"
#include "formats/tiff_graphic.h"
#include "image/format_registry.h"
#include "image/stream.h"
#include "scan/sane_worker.h"
#include "scan/scanner.h"
#include "support/sane_test_config.h"
#include "support/test_support.h"
#include "ui/document/picture_document.h"
#include "ui/scan/scan_command.h"
#include "ui/scan/scan_dialogs.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

namespace fs = std::filesystem;

const char* const kNoScanner = "Kein Scanner konfiguriert auf Ihrem Computer ";

// The test backend's feeder, at a low resolution so that the ten sheets go fast.
bool UseFeeder(TSourceSettings& Settings, uint16_t Dpi = 50, TImageFormat Format = ifBlackWhite) {
    Settings.Resolution = Dpi;
    Settings.ImageFormat = Format;
    for (size_t i = 0; i < Settings.Sources.size(); ++i)
        if (Settings.Sources[i] == "Automatic Document Feeder") Settings.SourceIndex = int(i);
    return true;
}

template <class T>
T* FindWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

// The scanner's windows open while the window's events run; null when none came in time.
template <class T>
T* WaitForWindow() {
    return QTest::qWaitFor([] { return FindWindow<T>() != nullptr; }, 60000) ? FindWindow<T>() : nullptr;
}

class ScanCommandTest : public test::TMainWindowTest {
protected:
    void SetUp() override {
        if (!test::HaveProgram("scanimage")) GTEST_SKIP() << "sane-utils is not installed";
        TMainWindowTest::SetUp();
        RegisterCoreFormats();
    }
    void Start(const std::map<std::string, std::string>& Options = {}, bool WithDevices = true) {
        Config = std::make_unique<test::TSaneTestConfig>(Options, WithDevices);
        TMainWindowTest::Start();
    }
    void TearDown() override {
        if (Main) {
            EXPECT_TRUE(Main->isEnabled());
        }
        TMainWindowTest::TearDown();
    }
    void Click(const char* Name) {
        QAction* a = Main->ActionByName(QString::fromLatin1(Name));
        ASSERT_NE(a, nullptr);
        a->trigger();
        Settle();
    }
    // A scan command: it returns at once, the scanner works on its own thread meanwhile.
    void Start(const char* Name) {
        Ended = std::make_unique<QSignalSpy>(&Main->ScanPlatform(), &TQtScanPlatform::ScanEnded);
        Click(Name);
    }
    void WaitForTheEnd() {
        ASSERT_TRUE(Ended);
        if (Ended->isEmpty()) {
            ASSERT_TRUE(Ended->wait(120000)) << "the scan did not end";
        }
        EXPECT_FALSE(ScanRunning());
        // A batch's file opens as the window's job.
        Settle();
        Ended.reset();
    }
    void Run(const char* Name) {
        Start(Name);
        WaitForTheEnd();
    }
    // A picture in the view that a scan must keep or replace.
    void ShowPicture() {
        TDibGraphic g;
        test::MakeGreyPicture(g, 37, 23);
        Show(g);
    }

    std::unique_ptr<test::TSaneTestConfig> Config;
    std::unique_ptr<QSignalSpy> Ended;
};

TEST_F(ScanCommandTest, WithoutAnyScannerBothItemsSayIt) {
    Start({}, /*WithDevices=*/false);
    ShowPicture();
    Main->SetFileName("bild.png");
    Run("SelectScannerMenu");
    Run("ScanMenu");
    EXPECT_EQ(Dialogs->Errors, QStringList({kNoScanner, kNoScanner}));
    EXPECT_TRUE(Dialogs->Asked.isEmpty());
    EXPECT_EQ(Main->Image().Graphic().Width(), 37);
    EXPECT_EQ(Main->FileName(), "bild.png");
    EXPECT_FALSE(Main->Dirty());
    Dialogs->Errors.clear();
}

TEST_F(ScanCommandTest, AnsweredNoTheFeederPagesPassAndTheLastStaysUnsaved) {
    Start();
    ShowPicture();
    Main->SetFileName("bild.png");
    static_cast<ICommandHost&>(*Main).SetPageSpinner(1, 10, 4);  // as page 4 of a 10-page file shows it
    bool disabled = false;
    Main->ScanPlatform().OnEditSourceSettings = [&](TSourceSettings& S) {
        disabled = !Main->isEnabled();
        return UseFeeder(S, 100, ifGray256);
    };
    Dialogs->Answers = {TDialogButton::No};
    Run("ScanMenu");
    EXPECT_TRUE(disabled) << "the window stays usable during the scan";
    EXPECT_TRUE(Dialogs->Errors.isEmpty()) << Dialogs->Errors.join("\n").toStdString();
    EXPECT_EQ(Dialogs->Asked, QStringList({"Weitere Seiten einscannen?"}));
    const TDibGraphic& page = Main->Image().Graphic();
    EXPECT_EQ(page.ImageFormat(), ifGray256);
    EXPECT_EQ(page.XDotsPerInch(), 100);
    EXPECT_NEAR(page.Width(), 80 / 25.4 * 100, 1);
    EXPECT_TRUE(Main->Dirty());
    EXPECT_EQ(Main->FileName(), "");
    EXPECT_TRUE(Main->isEnabled());
    // No file, no date; the page is unsaved.
    EXPECT_EQ(Main->DateStatusText(), "");
    EXPECT_EQ(Main->StateStatusText(), "Status: geändert");
    EXPECT_EQ(Main->windowTitle(), "Unbenannt * - Ormanix Tessarin");
    EXPECT_EQ(Main->PageSpinner()->maximum(), 1) << "the scanned page is a picture of one page";
    EXPECT_EQ(Main->PageSpinner()->value(), 1);
}

// While the scan runs, Ctrl+Z, the close box, Undo and Open arrive: none of them runs during the
// scan, and afterwards the picture and the history are exactly those of the scan.
TEST_F(ScanCommandTest, UndoCloseAndOpenDuringTheScanFindAConsistentDocument) {
    Start();
    ShowPicture();
    Main->Document().ClearHistory();
    Main->SetDirty(false);
    TDibGraphic original;
    original.Assign(&Main->Document().Picture());
    Click("NegativeMenu");
    ASSERT_EQ(Main->Document().UndoStack().count(), 1);
    const std::string other = Dir.File("anderes.png");
    {
        TDibGraphic g;
        test::MakeGreyPicture(g, 11, 7);
        std::unique_ptr<TDibGraphic> png = CreateGraphicForFile(other);
        png->Assign(&g);
        png->SaveToFile(other);
    }
    Dialogs->OpenNames = {QString::fromStdString(other)};
    // Queued as the settings are confirmed, before anything the scanning thread sends after them
    // (the page, the end): the window handles them while the scan runs.
    bool arrived = false;
    Main->ScanPlatform().OnEditSourceSettings = [&](TSourceSettings& S) {
        S.Resolution = 300;
        S.ImageFormat = ifGray256;
        QCoreApplication::postEvent(Main.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier));
        QCoreApplication::postEvent(Main.get(), new QCloseEvent);
        QMetaObject::invokeMethod(Main->ActionByName("UndoMenu"), &QAction::trigger, Qt::QueuedConnection);
        QMetaObject::invokeMethod(Main->ActionByName("OpenMenu"), &QAction::trigger, Qt::QueuedConnection);
        QMetaObject::invokeMethod(Main.get(), [&arrived] { arrived = ScanRunning(); }, Qt::QueuedConnection);
        return true;
    };
    // The negative is unsaved; then one page only.
    Dialogs->Answers = {TDialogButton::No, TDialogButton::No};
    Run("ScanMenu");
    EXPECT_TRUE(arrived) << "the events did not arrive during the scan";
    EXPECT_TRUE(Dialogs->Errors.isEmpty()) << Dialogs->Errors.join("\n").toStdString();
    EXPECT_TRUE(Dialogs->OpenDialogs.empty()) << "Open ran during the scan";
    EXPECT_TRUE(Main->isVisible());
    const TDibGraphic& page = Main->Document().Picture();
    EXPECT_EQ(&page, &Main->Image().Graphic());
    EXPECT_EQ(page.ImageFormat(), ifGray256);
    EXPECT_NEAR(page.Width(), 80 / 25.4 * 300, 1);
    QUndoStack& stack = Main->Document().UndoStack();
    ASSERT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.index(), 2);
    EXPECT_EQ(stack.undoText(), "Scannen");
    EXPECT_TRUE(Main->Dirty());
    // Undone twice: the negative, then the picture as it was.
    stack.undo();
    EXPECT_EQ(Main->Document().Picture().Width(), 37);
    stack.undo();
    ASSERT_EQ(Main->Document().Picture().Width(), 37);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(Main->Document().Picture().RGB(x, y).AsUInt32(), original.RGB(x, y).AsUInt32());
    EXPECT_FALSE(Main->Dirty());
}

TEST_F(ScanCommandTest, AnsweredYesThePagesGoIntoATiffThatIsLoaded) {
    Start();
    ShowPicture();
    Main->SetFileName(Dir.File("vorlage.png"));
    // The settings (with the paper source) come before the question where the pages go.
    bool askedBeforeSettings = false;
    Main->ScanPlatform().OnEditSourceSettings = [&](TSourceSettings& S) {
        askedBeforeSettings = !Dialogs->Asked.isEmpty() || !Dialogs->SaveDialogs.empty();
        return UseFeeder(S);
    };
    const std::string tiff = Dir.File("stapel.tiff");
    Dialogs->Answers = {TDialogButton::Yes, TDialogButton::Yes};
    Dialogs->SaveNames = {QString::fromStdString(tiff)};
    Run("ScanMenu");
    EXPECT_FALSE(askedBeforeSettings);
    EXPECT_TRUE(Dialogs->Errors.isEmpty()) << Dialogs->Errors.join("\n").toStdString();
    ASSERT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_EQ(Dialogs->SaveDialogs[0].Title, "Speichern unter...");
    EXPECT_EQ(Dialogs->SaveDialogs[0].FileName.toStdString(), Dir.File("vorlage.tiff"));
    EXPECT_TRUE(Dialogs->SaveDialogs[0].Filter.contains("*.tif"));
    EXPECT_EQ(Dialogs->Asked, QStringList({"Weitere Seiten einscannen?",
                                           "Die Datei enthält 10 Bilder.\rSollen alle Bilder in den Speicher "
                                           "geladen werden?\r"}));
    EXPECT_EQ(Main->FileName(), tiff);
    EXPECT_EQ(Main->MultiPageFileName(), tiff);
    EXPECT_FALSE(Main->Dirty());
    EXPECT_EQ(Main->Image().Graphic().FrameCount(), 10);
    EXPECT_EQ(Main->PageSpinner()->maximum(), 10);
    EXPECT_EQ(Main->Image().Graphic().ImageFormat(), ifBlackWhite);
    if (test::HaveProgram("tiffinfo")) {
        std::string info;
        test::RunCommand("tiffinfo '" + tiff + "' 2>&1", &info);
        size_t pages = 0;
        for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at) ++pages;
        EXPECT_EQ(pages, 10u);
        EXPECT_NE(info.find("CCITT Group 4"), std::string::npos);
    }
}

// Cancelled in the settings, the scan asks nothing further and no file is made or emptied.
TEST_F(ScanCommandTest, CancelledSettingsAskNothingAndTouchNoFile) {
    Start();
    ShowPicture();
    const std::string tiff = Dir.File("leer.tiff");
    {
        std::ofstream(tiff) << "old content";
    }
    Main->ScanPlatform().OnEditSourceSettings = [](TSourceSettings&) { return false; };
    Run("ScanMenu");
    EXPECT_TRUE(Dialogs->Errors.isEmpty());
    EXPECT_TRUE(Dialogs->Asked.isEmpty());
    EXPECT_TRUE(Dialogs->SaveDialogs.empty());
    EXPECT_EQ(test::ReadAll(tiff), "old content");
    EXPECT_EQ(Main->Image().Graphic().Width(), 37);
    EXPECT_EQ(Main->FileName(), "");
    EXPECT_FALSE(Main->Dirty());
}

// Cancel in the question or in the save dialog after the settings: no page is read, no file made.
TEST_F(ScanCommandTest, CancelInTheQuestionOrTheSaveDialogDoesNothing) {
    Start();
    ShowPicture();
    int settingsShown = 0;
    Main->ScanPlatform().OnEditSourceSettings = [&](TSourceSettings& S) {
        ++settingsShown;
        return UseFeeder(S);
    };
    Dialogs->Answers = {TDialogButton::Cancel, TDialogButton::Yes};
    Run("ScanMenu");
    Run("ScanMenu");  // the save dialog is cancelled
    EXPECT_EQ(settingsShown, 2);
    EXPECT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_EQ(Main->Image().Graphic().Width(), 37);
    EXPECT_FALSE(Main->Dirty());
    EXPECT_EQ(Main->FileName(), "");
    EXPECT_TRUE(fs::is_empty(Dir.Path()) || !fs::exists(Dir.File("Scan.tiff")));
}

TEST_F(ScanCommandTest, TheIndicatorsCancelStopsTheScan) {
    // A slow device, so that "Abbrechen" comes while the page is read.
    Start({{"read-limit", "true"}, {"read-limit-size", "1000"}, {"read-delay", "true"},
           {"read-delay-duration", "20000"}});
    ShowPicture();
    Main->ScanPlatform().OnEditSourceSettings = [](TSourceSettings& S) { return UseFeeder(S, 100, ifGray256); };
    // The indicator's first percentage comes before the read, the next ones while it runs (the
    // page takes seconds): "Abbrechen" then.
    bool clicked = false;
    int shown = 0;
    Main->ScanPlatform().OnIndicator = [&](int) {
        TScanIndicator* indicator = Main->ScanPlatform().Indicator();
        if (++shown < 2 || clicked || !indicator) return;
        auto* cancel = indicator->findChild<QPushButton*>("CancelScan");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Abbrechen");
        clicked = true;
        cancel->click();
    };
    Dialogs->Answers = {TDialogButton::No};
    Run("ScanMenu");
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(Dialogs->Errors.isEmpty());
    EXPECT_EQ(Main->Image().Graphic().Width(), 37);
    EXPECT_FALSE(Main->Dirty());
    EXPECT_EQ(FindWindow<TScanIndicator>(), nullptr);
}

struct FailureCase {
    const char* Name;
    std::map<std::string, std::string> Options;
    int LimitMilliseconds;  // the backend's time limit during the scan; 0: as it is
    const char* Message;
};

// A device failure while the page is read: the window says it in German, keeps its picture and is
// usable again. One device set-up per test: SANE reads its configuration once per process.
class ScanFailureTest : public ScanCommandTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScanFailureTest, IsShownInGermanAndThePictureStays) {
    const FailureCase& c = GetParam();
    Start(c.Options);
    ShowPicture();
    TSaneWorker& worker = TSaneWorker::Instance();
    const auto limit = worker.TimeLimit();
    Main->ScanPlatform().OnEditSourceSettings = [&](TSourceSettings& S) {
        S.ImageFormat = ifGray256;
        if (c.LimitMilliseconds) worker.SetTimeLimit(std::chrono::milliseconds(c.LimitMilliseconds));
        return true;
    };
    Dialogs->Answers = {TDialogButton::No};
    Run("ScanMenu");
    worker.SetTimeLimit(limit);
    EXPECT_EQ(Dialogs->Errors, QStringList({QString::fromUtf8(c.Message)}));
    Dialogs->Errors.clear();
    EXPECT_TRUE(Main->isEnabled());
    EXPECT_EQ(Main->Image().Graphic().Width(), 37);
    EXPECT_FALSE(Main->Dirty());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ScanFailureTest,
    ::testing::Values(FailureCase{"JammedFeeder",
                                  {{"read-status-code", "\"SANE_STATUS_JAMMED\""}, {"enable-test-options", "true"}},
                                  0,
                                  "Scannerfehler: test:0: Papierstau im Vorlageneinzug"},
                      // Every part of the page comes after a fifth of a second; the limit is far
                      // below that.
                      FailureCase{"NoAnswerInTime",
                                  {{"read-limit", "true"},
                                   {"read-limit-size", "500"},
                                   {"read-delay", "true"},
                                   {"read-delay-duration", "200000"}},
                                  50,
                                  "Scannerfehler: test:0: Der Scanner antwortet nicht."}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ScanCommandTest, TheRealDialogsChooseTheScannerAndTheSettings) {
    Start();
    // The manager's selection: the second device.
    Start("SelectScannerMenu");
    {
        auto* dialog = WaitForWindow<TSelectSourceDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Scanner auswählen");
        ASSERT_EQ(dialog->List()->count(), 2);
        EXPECT_EQ(dialog->List()->item(1)->text(), "Noname frontend-tester (test:1)");
        dialog->List()->setCurrentRow(1);
        dialog->accept();
    }
    WaitForTheEnd();
    EXPECT_EQ(Main->Scanner()->ScannerIndex(), 1);
    // The source's window: 256 grey at 100 dpi.
    Dialogs->Answers = {TDialogButton::No};
    Start("ScanMenu");
    {
        auto* dialog = WaitForWindow<TScanSourceDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Scannen: Noname frontend-tester (test:1)");
        // Wide enough for its whole caption.
        EXPECT_GT(dialog->width(), dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()));
        EXPECT_EQ(dialog->ModeBox()->currentText(), "Schwarzweiß");
        EXPECT_EQ(dialog->ResolutionBox()->currentText(), "200 dpi");
        EXPECT_EQ(dialog->SourceBox()->itemText(0), "Flachbett");
        EXPECT_EQ(dialog->SourceBox()->itemText(1), "Automatischer Einzug");
        dialog->ModeBox()->setCurrentIndex(dialog->ModeBox()->findText("256 Graustufen"));
        dialog->ResolutionBox()->setCurrentIndex(dialog->ResolutionBox()->findText("100 dpi"));
        dialog->accept();
    }
    WaitForTheEnd();
    EXPECT_TRUE(Dialogs->Errors.isEmpty()) << Dialogs->Errors.join("\n").toStdString();
    EXPECT_EQ(Main->Image().Graphic().ImageFormat(), ifGray256);
    EXPECT_EQ(Main->Image().Graphic().XDotsPerInch(), 100);
}

TEST_F(ScanCommandTest, OnlyOneScannerObjectWhileTheWindowLives) {
    Start();
    EXPECT_THROW(TScanner(), EScannerError);
    Main->close();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Main->Scanner(), nullptr);
    EXPECT_NO_THROW(TScanner());
    Main.reset();
}

TEST_F(ScanCommandTest, TheCommandLineToolWritesTheSamePages) {
    const std::string cli = test::BinaryDir() + "/tessarin-cli";
    if (!fs::exists(cli)) GTEST_SKIP() << "tessarin-cli is not built";
    Start();
    Main->ScanPlatform().OnEditSourceSettings = [](TSourceSettings& S) { return UseFeeder(S, 75, ifGray256); };
    const std::string window = Dir.File("fenster.tif"), tool = Dir.File("werkzeug.tif");
    Dialogs->Answers = {TDialogButton::Yes, TDialogButton::No};
    Dialogs->SaveNames = {QString::fromStdString(window)};
    Run("ScanMenu");
    ASSERT_TRUE(Dialogs->Errors.isEmpty()) << Dialogs->Errors.join("\n").toStdString();
    std::string out;
    ASSERT_EQ(test::RunCommand(Config->Env() + cli + " scan '" + tool + "' --source adf --resolution 75 --mode gray",
                               &out),
              0);
    TFileStream a(window, TFileMode::fmOpenRead), b(tool, TFileMode::fmOpenRead);
    TTiffGraphic reader;
    const int32_t pages = reader.GetImageCount(a);
    ASSERT_EQ(pages, 10);
    ASSERT_EQ(reader.GetImageCount(b), pages);
    for (int32_t p = 1; p <= pages; ++p) {
        TTiffGraphic x, y;
        a.SetPosition(0);
        b.SetPosition(0);
        x.SingleLoadFromStream(a, p);
        y.SingleLoadFromStream(b, p);
        ASSERT_EQ(x.Width(), y.Width());
        ASSERT_EQ(x.Height(), y.Height());
        EXPECT_EQ(x.ImageFormat(), y.ImageFormat());
        EXPECT_EQ(x.NativeCompression(), y.NativeCompression());
        EXPECT_EQ(x.XDotsPerInch(), y.XDotsPerInch());
        EXPECT_EQ(0, std::memcmp(x.ScanLine(x.Height() - 1), y.ScanLine(y.Height() - 1), x.ImageSize())) << p;
    }
}

}  // namespace
