/*
 * Helpers shared by the UI tests. MakeScriptedMain and TMainWindowTest build a shown main window
 * whose dialogs are a TScriptedDialogs, and Settle waits until its command runner is idle. The Now
 * functions turn the document's callback jobs into blocking calls. TViewTest hosts a lone
 * TImageScrollBox, and TMouse sends QTest mouse events to a window. TScriptedDialogs answers from
 * queues that a test fills and records what was asked. TTestPagesGraphic reads and writes TPG: the
 * bytes "TPG1", a 32-bit page count, then for each page a 32-bit width and height and width ×
 * height grey bytes row by row, with integers written in host byte order.
 */
#include "ui/ui_test_support.h"

#include <filesystem>

#include "ui/settings/fabrication_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <cstring>
#include <stdexcept>

#include <QTemporaryDir>
#include <QTest>

#include "formats/register_formats.h"
#include "image/errors.h"
#include "image/format_registry.h"
#include "image/messages.h"
#include "image/stream.h"
#include "ui/document/command_runner.h"
#include "ui/document/picture_document.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/application.h"
#include "ui/window/main_window.h"

namespace tessarin::test {

// The window takes ownership of the scripted dialogs, and the caller gets a plain pointer to them
// through Dialogs. The program folder gets a trailing slash.
std::unique_ptr<TMain> MakeScriptedMain(const std::string& ProgramFolder, TScriptedDialogs*& Dialogs,
                                        const QStringList& Args) {
    auto main = std::make_unique<TMain>(Args);
    auto dialogs = std::make_unique<TScriptedDialogs>();
    Dialogs = dialogs.get();
    main->SetDialogs(std::move(dialogs));
    main->SetProgrammpfad(QString::fromStdString(ProgramFolder + "/"));
    main->resize(800, 600);
    main->show();
    // The picture named on the command line opens as a job.
    EXPECT_TRUE(Settle(*main));
    return main;
}

// Returns false if the runner is still busy after 300000 ms.
bool Settle(TMain& Main) {
    // Also what the job's end queued (a close that follows a save).
    return QTest::qWaitFor(
        [&Main] {
            if (Main.Runner().Running()) return false;
            // Delivering posted events can start a new job, so the runner is checked again
            // afterwards.
            QCoreApplication::sendPostedEvents();
            return !Main.Runner().Running();
        },
        300000);
}

namespace {

// Start must hand the callback to the document. On timeout it throws, and an error the job
// reported is thrown again here.
void RunToEnd(TPictureDocument& Document, const std::function<void(TPictureDocument::TDone)>& Start) {
    bool done = false;
    std::exception_ptr error;
    Start([&](std::exception_ptr Error) {
        error = Error;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 300000)) throw std::runtime_error("the document's job did not end");
    if (error) std::rethrow_exception(error);
}

}  // namespace

void OpenNow(TPictureDocument& Document, const std::string& FileName, int32_t Page, const TOpenOptions& Options) {
    RunToEnd(Document, [&](TPictureDocument::TDone Done) { Document.Open(FileName, Page, Options, std::move(Done)); });
}

void SaveNow(TPictureDocument& Document, const std::string& FileName, bool AllPages,
             std::function<void(TDibGraphic&)> BeforeSave) {
    RunToEnd(Document, [&](TPictureDocument::TDone Done) {
        Document.Save(FileName, AllPages, std::move(BeforeSave), std::move(Done));
    });
}

void AppendNow(TPictureDocument& Document, const std::string& FileName, std::function<void(TDibGraphic&)> BeforeSave) {
    RunToEnd(Document, [&](TPictureDocument::TDone Done) {
        Document.Append(FileName, std::move(BeforeSave), std::move(Done));
    });
}

// ASSERT_TRUE needs a function returning void, so this wraps the bool form.
void TMainWindowTest::Settle() { ASSERT_TRUE(test::Settle(*Main)); }

void TMainWindowTest::LoadNow(const std::string& FileName) {
    Main->LoadFile(FileName);
    Settle();
}

void TMainWindowTest::SetUp() {
    EnsureApplication();
    // The window keeps its settings across runs: each test starts from a first run's.
    std::filesystem::remove(FabricationSettingsFile().toStdString());
}

void TMainWindowTest::Start(const QStringList& Args) {
    // Dialogs is set here and is read in TearDown.
    Main = MakeScriptedMain(Dir.Path().string(), Dialogs, Args);
}

void TMainWindowTest::Stop() {
    Main->SetDirty(false);
    Main->close();
    Main.reset();
}

// Returns at once if the test never called Start. The checks run before Stop because the scripted
// dialogs belong to the window that Stop destroys.
void TMainWindowTest::TearDown() {
    if (!Main) return;
    EXPECT_TRUE(Dialogs->Errors.isEmpty()) << Dialogs->Errors.join("\n").toStdString();
    EXPECT_TRUE(Dialogs->Answers.empty()) << "unused answers";
    EXPECT_TRUE(Dialogs->Inputs.empty()) << "unused prompt answers";
    Stop();
}

QAction* TMainWindowTest::A(const char* Name) const {
    QAction* a = Main->ActionByName(QString::fromLatin1(Name));
    // A missing action is reported as a failure and null is returned, which On treats as disabled.
    EXPECT_NE(a, nullptr) << Name;
    return a;
}

bool TMainWindowTest::On(const char* Name) const {
    QAction* a = A(Name);
    return a && a->isEnabled();
}

TImageScrollBox& TMainWindowTest::View() const { return Main->Image(); }

void TMainWindowTest::Show(const TDibGraphic& Picture) {
    // Create keeps the picture's own graphic class for the copy.
    std::shared_ptr<TDibGraphic> copy = Picture.ClassType()->Create();
    copy->Assign(&Picture);
    Main->Document().ApplyResult("Test", std::move(copy), true);
    // With the history cleared, the first undo step is the test's own. With the dirty flag
    // cleared, the window starts unchanged.
    Main->Document().ClearHistory();
    Main->SetDirty(false);
    Main->UpdateMenuState();
}

void TViewTest::SetUp() {
    EnsureApplication();
    Host = std::make_unique<QWidget>();
    Host->resize(400, 300);
    View = new TImageScrollBox(Host.get());
    // The view fills the host from 0,0, so points in host pixels are also view pixels.
    View->setGeometry(0, 0, 400, 300);
    Host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Host.get()));
}

QWindow* TViewTest::Win() const { return Host->windowHandle(); }
void TViewTest::Press(QPoint P, Qt::MouseButton B) const { TMouse(Win()).Press(P, B); }
void TViewTest::Move(QPoint P) const { TMouse(Win()).Move(P); }
void TViewTest::Release(QPoint P, Qt::MouseButton B) const { TMouse(Win()).Release(P, B); }
void TViewTest::Drag(QPoint From, QPoint To) const { TMouse(Win()).Drag(From, To); }

void TMouse::Press(QPoint P, Qt::MouseButton B) const { QTest::mousePress(FWindow, B, {}, P); }
void TMouse::Move(QPoint P) const { QTest::mouseMove(FWindow, P); }
void TMouse::Release(QPoint P, Qt::MouseButton B) const { QTest::mouseRelease(FWindow, B, {}, P); }
void TMouse::Click(QPoint P, Qt::MouseButton B) const { QTest::mouseClick(FWindow, B, {}, P); }
void TMouse::DoubleClick(QPoint P) const { QTest::mouseDClick(FWindow, Qt::LeftButton, {}, P); }

// Drag also moves through the midpoint, so handlers see a move before the end point: 10,10 → 60,60
// passes 35,35.
void TMouse::Drag(QPoint From, QPoint To) const {
    Press(From);
    Move((From + To) / 2);
    Move(To);
    Release(To);
}

// Runs only once, because the application object exists afterwards.
void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window writes its settings at every close: into a folder of the test run, never the
    // user's own configuration.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // argc and argv are static because Qt keeps referring to them after the application is built.
    static int argc = 1;
    static char name[] = "tests_ui";
    static char* argv[] = {name, nullptr};
    new TApplication(argc, argv);  // lives until the program ends
    // The core's messages in German, as the program has them, from this build's catalogue.
    if (!SelectMessageLanguage("de", test::BinaryDir() + "/locale")) ADD_FAILURE() << "no German message catalogue";
    InstallCoreHooks();
    RegisterCoreFormats();
}

void ExpectNoToolBarOverflow(QMainWindow& Window) {
    for (QToolBar* bar : Window.findChildren<QToolBar*>()) {
        if (!bar->isVisible()) continue;
        SCOPED_TRACE(bar->objectName().toStdString());
        // The named child is the extension button a Qt tool bar shows when its actions do not fit.
        const QToolButton* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        EXPECT_FALSE(more && more->isVisible()) << "overflow shown at width " << Window.width();
        for (QAction* action : bar->actions()) {
            if (!action->isVisible() || action->isSeparator()) continue;
            const QWidget* widget = bar->widgetForAction(action);
            EXPECT_TRUE(widget && widget->isVisible()) << "hidden: " << action->objectName().toStdString();
        }
    }
}

void ExpectToolButtonsHaveIcons(QMainWindow& Window) {
    for (QToolBar* bar : Window.findChildren<QToolBar*>()) {
        for (QAction* action : bar->actions()) {
            // Spinners and labels are widgets of their own.
            if (!action->isVisible() || action->isSeparator() || qobject_cast<QWidgetAction*>(action)) continue;
            // Only the action captioned "Generiere Lochbild" shows its text beside the glyph;
            // every other button must show only its glyph. ASSERT_NE leaves the whole check at the
            // first action without a button.
            SCOPED_TRACE(bar->objectName().toStdString() + ": " + action->objectName().toStdString());
            EXPECT_FALSE(action->icon().pixmap(16, 16).isNull()) << "no glyph";
            EXPECT_FALSE(action->toolTip().isEmpty());
            const auto* button = qobject_cast<const QToolButton*>(bar->widgetForAction(action));
            ASSERT_NE(button, nullptr);
            const bool caption = action->text() == QStringLiteral("Generiere Lochbild");
            EXPECT_EQ(button->toolButtonStyle(), caption ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        }
    }
}

// Every question is recorded. In lenient mode with no answers queued, it picks the first offered
// of Cancel, No and Ok: Yes|No gives No.
TDialogButton TScriptedDialogs::Ask(const QString& Text, unsigned Buttons) {
    Asked << Text;
    if (Answers.empty() && Lenient) {
        for (TDialogButton b : {TDialogButton::Cancel, TDialogButton::No, TDialogButton::Ok})
            if (Buttons & unsigned(b)) return b;
        return TDialogButton::None;
    }
    if (Answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << Text.toStdString();
        return TDialogButton::Cancel;
    }
    TDialogButton a = Answers.front();
    Answers.pop_front();
    // A queued answer the question did not offer still counts as the answer, but the mismatch is
    // reported.
    EXPECT_TRUE(Buttons & unsigned(a)) << "answer not offered for: " << Text.toStdString();
    return a;
}

// Records the options and returns an empty name once the queue is used up.
QString TScriptedDialogs::OpenFileName(const TFileDialogOptions& Options) {
    OpenDialogs.push_back(Options);
    if (OpenNames.empty()) return {};
    QString n = OpenNames.front();
    OpenNames.pop_front();
    return n;
}

QString TScriptedDialogs::SaveFileName(const TFileDialogOptions& Options) {
    SaveDialogs.push_back(Options);
    if (SaveNames.empty()) return {};
    QString n = SaveNames.front();
    SaveNames.pop_front();
    return n;
}

bool TScriptedDialogs::InputQuery(const QString& Caption, const QString& Prompt, QString& Value) {
    // Records caption, prompt and value before the answer, separated by "|".
    Prompts << Caption + QLatin1Char('|') + Prompt + QLatin1Char('|') + Value;
    if (Inputs.empty()) {
        if (!Lenient) ADD_FAILURE() << "unexpected prompt: " << Prompt.toStdString();
        return false;
    }
    std::optional<QString> answer = Inputs.front();
    Inputs.pop_front();
    // An empty optional in the queue stands for a cancelled prompt: false, and Value is left
    // unchanged.
    if (!answer) return false;
    Value = *answer;
    return true;
}

namespace {

// Four raw bytes in host byte order, matching WriteU32.
uint32_t ReadU32(TStream& s) {
    uint32_t v = 0;
    s.ReadBuffer(&v, 4);
    return v;
}

void WriteU32(TStream& s, uint32_t v) { s.WriteBuffer(&v, 4); }

void WritePage(TStream& s, const TDibGraphic& g) {
    WriteU32(s, uint32_t(g.Width()));
    WriteU32(s, uint32_t(g.Height()));
    std::vector<uint8_t> row(size_t(g.Width()));
    for (int y = 0; y < g.Height(); ++y) {
        for (int x = 0; x < g.Width(); ++x) {
            // Each pixel becomes the mean of its three channels: (255, 0, 0) → 85.
            TRgb c = g.RGB(x, y);
            row[size_t(x)] = uint8_t((c.Red + c.Green + c.Blue) / 3);
        }
        s.WriteBuffer(row.data(), int64_t(row.size()));
    }
}

}  // namespace

// Reading the magic moves the stream on by four bytes, so the count comes next.
bool TTestPagesGraphic::CanRead(TStream& Stream) {
    char magic[4] = {};
    return Stream.Read(magic, 4) == 4 && std::memcmp(magic, "TPG1", 4) == 0;
}

int32_t TTestPagesGraphic::GetImageCount(TStream& Stream) {
    if (!CanRead(Stream)) throw EVadareduError("Not a TPG file");
    return int32_t(ReadU32(Stream));
}

void TTestPagesGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    int32_t count = GetImageCount(Stream);
    // Pages are counted from 1.
    if (ImageToLoad < 1 || ImageToLoad > count) throw EVadareduError("Page out of range");
    for (int32_t n = 1;; ++n) {
        uint32_t w = ReadU32(Stream), h = ReadU32(Stream);
        // Sizes of zero or over 10000 in either direction are rejected before any skip or
        // allocation.
        if (w == 0 || h == 0 || w > 10000 || h > 10000) throw EVadareduError("Broken TPG page");
        if (n < ImageToLoad) {
            // Earlier pages are skipped by their pixel bytes: for page 2, page 1's w × h bytes are
            // skipped after its header.
            Stream.Seek(int64_t(w) * h, TSeekOrigin::soCurrent);
            continue;
        }
        NewImage(int32_t(w), int32_t(h), ifGray256, nullptr, 0, 0);
        for (uint32_t y = 0; y < h; ++y) Stream.ReadBuffer(ScanLine(int32_t(y)), w);
        return;
    }
}

// Always writes a file with a single page.
void TTestPagesGraphic::SaveToStream(TStream& Stream) {
    Stream.WriteBuffer("TPG1", 4);
    WriteU32(Stream, 1);
    WritePage(Stream, *this);
}

// The stream must be readable and writable: the count is read from the start and rewritten at
// offset 4, just after the magic, and the page goes at the end.
void TTestPagesGraphic::AppendToStream(TStream& Stream) {
    Stream.SetPosition(0);
    int32_t count = GetImageCount(Stream);
    Stream.SetPosition(4);
    WriteU32(Stream, uint32_t(count + 1));
    Stream.Seek(0, TSeekOrigin::soEnd);
    WritePage(Stream, *this);
}

void RegisterTestPagesFormat() {
    // Registers only if no class is known for the extension yet, so repeated calls do nothing.
    if (!GraphicClassFromExtension("TPG")) RegisterGraphicFormat("TPG", "Test pages", GraphicClassOf<TTestPagesGraphic>());
}

void WriteTestPages(const std::string& FileName, int Pages, int W, int H) {
    TFileStream s(FileName, TFileMode::fmCreate);
    s.WriteBuffer("TPG1", 4);
    WriteU32(s, uint32_t(Pages));
    std::vector<uint8_t> row(static_cast<size_t>(W));
    for (int n = 1; n <= Pages; ++n) {
        WriteU32(s, uint32_t(W));
        WriteU32(s, uint32_t(H));
        // Page n is filled with grey n × 40, kept to eight bits: page 3 is 120 and page 7 is 280 −
        // 256 = 24.
        std::fill(row.begin(), row.end(), uint8_t(n * 40));
        for (int y = 0; y < H; ++y) s.WriteBuffer(row.data(), W);
    }
}

void MakeGreyPicture(TDibGraphic& Graphic, int W, int H) {
    Graphic.NewImage(W, H, ifGray256, nullptr, 0, 0);
    // Same rule as the Grey helper of the selection tests, one byte per pixel.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) Graphic.ScanLine(y)[x] = uint8_t((x * 7 + y * 13) % 256);
}

}  // namespace tessarin::test
