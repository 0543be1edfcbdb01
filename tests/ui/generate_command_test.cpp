// "Generiere Lochbild" from the main window: the save dialog, the DXF file (the same as the
// command line tool's), the simulation window, the closing message, cancel and errors, and
// user input held back while a run processes window messages.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "image/dib_graphic.h"
#include "punch/hole_pattern.h"
#include "support/test_support.h"
#include "ui/pattern/generate_command.h"
#include "ui/pattern/punch_dialog.h"
#include "ui/pattern/simulation_window.h"
#include "ui/settings/fabrication_settings.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

using test::ReadAll;

// An 8-bit PGM of a grey pattern with every brightness band.
void WritePgm(const std::string& Name, int W, int H, bool White = false) {
    std::ofstream f(Name, std::ios::binary);
    f << "P5\n" << W << " " << H << "\n255\n";
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) f.put(char(White ? 255 : (x * 7 + y * 13) % 256));
}

const char kEmptyDxf[] = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";

class GenerateCommandTest : public test::TMainWindowTest {
protected:
    void SetUp() override {
        TMainWindowTest::SetUp();
        Start();
        // Each test starts from the settings of a first run.
        std::filesystem::remove(FabricationSettingsFile().toStdString());
        Settings = std::make_unique<TLochDialog>(Main.get());
    }
    void TearDown() override {
        Settings.reset();
        TMainWindowTest::TearDown();
    }
    // The picture file "<Name>.pgm" loaded into the main window.
    std::string Load(const std::string& Name, int W, int H, bool White = false) {
        const std::string file = Dir.File(Name + ".pgm");
        WritePgm(file, W, H, White);
        LoadNow(file);
        EXPECT_EQ(Main->Image().Graphic().Width(), W);
        return file;
    }
    TGenerateOutcome Run() {
        TGenerateOutcome outcome;
        Main->RunCommand([&] {
            GenerateHolesCommand(*Main, *Settings, Simulation, [&](const TGenerateOutcome& o) { outcome = o; });
        });
        Settle();
        return outcome;
    }
    QString Q(const std::string& s) { return QString::fromStdString(s); }

    std::unique_ptr<TLochDialog> Settings;
    QPointer<TSimultForm> Simulation;
};

TEST_F(GenerateCommandTest, WritesTheSameDxfAsTheCommandLineToolAndReports) {
    // Tools other than the defaults: odd cell, tolerance, factor, a level switched off.
    Settings->spPixelsScan->setValue(5);
    Settings->spToleranz->setValue(10);
    Settings->spFaktor->setValue(1.5);
    Settings->Res[7]->setChecked(false);
    const std::string tools = Dir.File("tools.hpf");
    Settings->SaveSettingsFile(Q(tools));
    const std::string picture = Load("muster", 61, 47);
    Dialogs->SaveNames.push_back(Q(Dir.File("muster.dxf")));

    TGenerateOutcome outcome = Run();

    ASSERT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_EQ(Dialogs->SaveDialogs[0].Title, "DXF Datei speichern unter...");
    EXPECT_EQ(Dialogs->SaveDialogs[0].FileName, Q(Dir.File("muster.Dxf")));
    ASSERT_TRUE(outcome.Written);
    EXPECT_EQ(outcome.DxfFileName, Dir.File("muster.Dxf"));
    EXPECT_GT(outcome.HoleCount, 0);
    EXPECT_EQ(Main->YReference(), 47);
    EXPECT_EQ(Main->ProgressPosition(), 0);
    const std::string dxf = ReadAll(Dir.File("muster.Dxf"));

    // The core job with the same tools gives the same bytes.
    {
        THolePatternJob job;
        job.DxfFileName = Dir.File("core.Dxf");
        THolePattern r = MakeHolePattern(Main->Image().Graphic(), Settings->Settings(), job);
        EXPECT_EQ(r.HoleCount, outcome.HoleCount);
        EXPECT_EQ(ReadAll(Dir.File("core.Dxf")), dxf);
    }
    // And so does the command line tool reading the picture and the settings file.
    const std::string cli = test::BinaryDir() + "/tessarin-cli";
    if (std::filesystem::exists(cli)) {
        ASSERT_EQ(test::RunCommand("'" + cli + "' generate '" + picture + "' --settings '" + tools + "' -o '" +
                                   Dir.File("cli.Dxf") + "'"),
                  0);
        EXPECT_EQ(ReadAll(Dir.File("cli.Dxf")), dxf);
    }

    ASSERT_FALSE(Simulation.isNull());
    EXPECT_TRUE(Simulation->isVisible());
    EXPECT_EQ(Simulation->windowTitle(), QString::number(outcome.HoleCount) + " Löcher");
    EXPECT_EQ(Simulation->SimultImage->Graphic().Width(), 61);
    ASSERT_EQ(Dialogs->Informed.size(), 1);
    EXPECT_EQ(Dialogs->Informed[0], "Insgesammt wurden " + QString::number(outcome.HoleCount) +
                                        " Löcher ermittelt.\rDatei " + Q(Dir.File("muster.Dxf")) +
                                        " wurde erstellt.");
}

// The sheet settings of the tool dialog: a margin and 2 x 1 panels write the command line tool's
// panel files; panel files of an earlier run are replaced only when the user says so; the
// settings come back with the next dialog.
TEST_F(GenerateCommandTest, SheetSettingsWriteThePanelsOfTheCommandLineTool) {
    Settings->spRand->setValue(4.5);
    Settings->spTafelnQuer->setValue(2);
    Settings->spFuge->setValue(2);
    Settings->cbUmriss->setChecked(true);
    EXPECT_TRUE(Settings->spFuge->isEnabled());
    const std::string picture = Load("wand", 61, 47);
    Dialogs->SaveNames.push_back(Q(Dir.File("wand.dxf")));
    TGenerateOutcome outcome = Run();
    ASSERT_TRUE(outcome.Written);
    ASSERT_EQ(outcome.Panels.size(), 2u);
    EXPECT_EQ(outcome.Panels[0], Dir.File("wand-r1c1.Dxf"));
    EXPECT_FALSE(std::filesystem::exists(Dir.File("wand.Dxf")));
    ASSERT_EQ(Dialogs->Informed.size(), 1);
    EXPECT_EQ(Dialogs->Informed[0], "Insgesammt wurden " + QString::number(outcome.HoleCount) +
                                        " Löcher ermittelt.\r2 Tafeln (wand-r1c1.Dxf bis wand-r1c2.Dxf) und die "
                                        "Übersicht wand-layout.svg wurden erstellt.");
    const std::string cli = test::BinaryDir() + "/tessarin-cli";
    if (std::filesystem::exists(cli)) {
        ASSERT_EQ(test::RunCommand("'" + cli + "' generate '" + picture + "' --margin 4.5 --panels 2x1 --seam 2 -o '" +
                                   Dir.File("cli.Dxf") + "'"),
                  0);
        for (const char* panel : {"r1c1", "r1c2"})
            EXPECT_EQ(ReadAll(Dir.File(std::string("wand-") + panel + ".Dxf")),
                      ReadAll(Dir.File(std::string("cli-") + panel + ".Dxf")))
                << panel;
    }

    // Again: the panels are there now, and "Nein" keeps them.
    std::ofstream(Dir.File("wand-r1c2.Dxf")) << "kept";
    Dialogs->SaveNames.push_back(Q(Dir.File("wand.dxf")));
    Dialogs->Answers.push_back(TDialogButton::No);
    outcome = Run();
    EXPECT_FALSE(outcome.Written);
    ASSERT_EQ(Dialogs->Asked.size(), 1);
    EXPECT_TRUE(Dialogs->Asked[0].contains("wand-r1c1.Dxf, wand-r1c2.Dxf, wand-layout.svg")) << Dialogs->Asked[0].toStdString();
    EXPECT_EQ(ReadAll(Dir.File("wand-r1c2.Dxf")), "kept");

    TLochDialog again(Main.get());
    EXPECT_EQ(again.spRand->value(), 4.5);
    EXPECT_EQ(again.spTafelnQuer->value(), 2);
    EXPECT_TRUE(again.cbUmriss->isChecked());
    EXPECT_FALSE(again.cbNullpunkt->isChecked());
    again.spTafelnQuer->setValue(1);
    EXPECT_FALSE(again.spFuge->isEnabled());
    // The largest panel asks for as many panels as a sheet needs, and a seam between them.
    again.spTafelBreite->setValue(40);
    EXPECT_TRUE(again.spFuge->isEnabled());
    const TSheetLayout fitted = again.SheetLayout(61, 47);
    EXPECT_EQ(fitted.Columns, 2);
    EXPECT_EQ(fitted.Rows, 1);
}

// Answers like the scripted dialogs, but shows the real closing message and notes how it stands
// to the other windows while it is up.
class TRealClosingMessage : public test::TScriptedDialogs {
public:
    explicit TRealClosingMessage(QWidget* Owner) : FReal(Owner) {}
    void Inform(const QString& Text) override {
        TScriptedDialogs::Inform(Text);
        QTimer::singleShot(0, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            Shown = true;
            Parent = box->parentWidget();
            Modal = box->isModal() && box->isVisible();
            Transient = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
            box->accept();
        });
        FReal.Inform(Text);
    }
    bool Shown = false;
    bool Modal = false;
    QWidget* Parent = nullptr;
    QWindow* Transient = nullptr;

private:
    TQtDialogs FReal;
};

TEST_F(GenerateCommandTest, PageSizedSimulationFitsTheScreenBelowTheClosingMessage) {
    auto dialogs = std::make_unique<TRealClosingMessage>(Main.get());
    TRealClosingMessage* message = dialogs.get();
    Dialogs = dialogs.get();
    Main->SetDialogs(std::move(dialogs));
    // An A4 page scanned at 300 dpi, put straight into the view: reading it from a file is not
    // what this test is about.
    TDibGraphic page;
    test::MakeGreyPicture(page, 2480, 3508);
    Show(page);
    Main->SetFileName(Dir.File("seite.pgm"));
    Dialogs->SaveNames.push_back(Q(Dir.File("seite.dxf")));
    ASSERT_TRUE(Run().Written);

    ASSERT_FALSE(Simulation.isNull());
    const QRect available = Simulation->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(Simulation->frameGeometry()))
        << Simulation->frameGeometry().width() << "x" << Simulation->frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
    EXPECT_FALSE(Simulation->windowFlags() & Qt::WindowStaysOnTopHint) << "would cover the closing message";
    // The closing message belongs to the main window and comes up modal after the simulation
    // window, so a window manager stacks it above both.
    ASSERT_TRUE(message->Shown);
    EXPECT_EQ(message->Parent, Main.get());
    EXPECT_EQ(message->Transient, Main->windowHandle());
    EXPECT_TRUE(message->Modal);
}

// A diameter typed with the decimal comma is the generator's diameter: level 100 punches 10.5 mm
// holes (radius 5.25).
TEST_F(GenerateCommandTest, DiameterWithADecimalCommaGenerates) {
    Settings->RBox[10]->setEditText("10,5");
    Settings->btnOK->click();
    ASSERT_EQ(Settings->result(), QDialog::Accepted);
    Load("muster", 61, 47);
    Dialogs->SaveNames.push_back(Q(Dir.File("muster.dxf")));
    const TGenerateOutcome outcome = Run();
    ASSERT_TRUE(outcome.Written);
    EXPECT_NE(ReadAll(outcome.DxfFileName).find("\r\n 40\r\n5.25\r\n"), std::string::npos);
    Dialogs->Informed.clear();
}

// The name chosen becomes "<name>.Dxf"; when that file exists, the question names it, and "Nein"
// leaves it as it was.
TEST_F(GenerateCommandTest, OverwriteQuestionNamesTheDxfFileWritten) {
    Main->SimulationButton->setChecked(false);
    Load("muster", 30, 20);
    const std::string written = Dir.File("muster.Dxf");
    std::ofstream(written, std::ios::binary) << "alt";
    for (TDialogButton answer : {TDialogButton::No, TDialogButton::Yes}) {
        SCOPED_TRACE(answer == TDialogButton::Yes ? "Ja" : "Nein");
        Dialogs->SaveNames.push_back(Q(Dir.File("muster.dxf")));
        Dialogs->Answers.push_back(answer);
        const TGenerateOutcome outcome = Run();
        ASSERT_EQ(Dialogs->Asked.size(), 1);
        EXPECT_EQ(Dialogs->Asked.takeFirst(), "Datei " + Q(written) + "\rüberschreiben?");
        EXPECT_EQ(outcome.Written, answer == TDialogButton::Yes);
        EXPECT_EQ(ReadAll(written) == "alt", answer == TDialogButton::No);
    }
    EXPECT_FALSE(std::filesystem::exists(Dir.File("muster.dxf")));
    Dialogs->Informed.clear();
}

TEST_F(GenerateCommandTest, NoDarkCellGivesHeaderAndTrailerOnly) {
    Main->SimulationButton->setChecked(false);
    Load("weiss", 30, 20, true);
    Dialogs->SaveNames.push_back(Q(Dir.File("weiss.txt")));
    TGenerateOutcome outcome = Run();
    EXPECT_EQ(outcome.HoleCount, 0);
    EXPECT_EQ(ReadAll(Dir.File("weiss.Dxf")), kEmptyDxf);
    // "Simulation" up: no window.
    EXPECT_TRUE(Simulation.isNull());
    ASSERT_EQ(Dialogs->Informed.size(), 1);
    EXPECT_EQ(Dialogs->Informed[0],
              "Insgesammt wurden 0 Löcher ermittelt.\rDatei " + Q(Dir.File("weiss.Dxf")) + " wurde erstellt.");
}

TEST_F(GenerateCommandTest, CancelledSaveDialogWritesNothing) {
    Load("muster", 20, 20);
    const auto before = std::distance(std::filesystem::directory_iterator(Dir.Path()), {});
    TGenerateOutcome outcome = Run();
    EXPECT_FALSE(outcome.Written);
    EXPECT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), before);
    EXPECT_TRUE(Dialogs->Informed.isEmpty());
    EXPECT_TRUE(Simulation.isNull());
    EXPECT_EQ(Main->ProgressPosition(), 0);
}

TEST_F(GenerateCommandTest, PictureWithoutFileProposesNoName) {
    TDibGraphic g;
    test::MakeGreyPicture(g, 12, 12);
    Show(g);
    Main->SetFileName("");
    Run();
    ASSERT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_EQ(Dialogs->SaveDialogs[0].FileName, "");
}

TEST_F(GenerateCommandTest, WriteErrorEndsTheCommandWithoutMessageOrFile) {
    Load("muster", 20, 20);
    Dialogs->SaveNames.push_back(Q(Dir.File("missing/out.dxf")));
    EXPECT_FALSE(Run().Written);
    EXPECT_EQ(Dialogs->Errors.size(), 1);
    Dialogs->Errors.clear();
    EXPECT_FALSE(std::filesystem::exists(Dir.File("missing")));
    EXPECT_TRUE(Dialogs->Informed.isEmpty());
    EXPECT_FALSE(Main->Runner().Running());
}

TEST_F(GenerateCommandTest, UserInputIsHeldBackWhileARunProcessesMessages) {
    Load("muster", 40, 40);
    Main->UpdateMenuState();
    ASSERT_TRUE(Main->CreateHoles->isEnabled());
    // Wide enough that the tool bars show every button.
    Main->resize(2400, 600);
    QCoreApplication::processEvents();
    QToolButton* generateButton = nullptr;
    for (QToolButton* b : Main->findChildren<QToolButton*>())
        if (b->defaultAction() == Main->CreateHoles && b->isVisible()) generateButton = b;
    ASSERT_NE(generateButton, nullptr);

    Dialogs->SaveNames.push_back(Q(Dir.File("a.dxf")));
    Dialogs->SaveNames.push_back(Q(Dir.File("nested.dxf")));
    Dialogs->OpenNames.push_back(Q(Dir.File("muster.pgm")));
    bool sawRun = false;
    QTimer::singleShot(0, Main.get(), [&] {
        sawRun = Main->Runner().Running();
        // A second generate from the tool bar and "Öffnen" by its shortcut.
        QTest::mouseClick(generateButton, Qt::LeftButton);
        QTest::keyClick(Main.get(), Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(test::Settle(*Main));
    });
    TGenerateOutcome outcome = Run();
    ASSERT_TRUE(sawRun);
    EXPECT_TRUE(outcome.Written);
    EXPECT_EQ(Dialogs->SaveDialogs.size(), 1u);
    EXPECT_EQ(Dialogs->OpenNames.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("nested.Dxf")));
    EXPECT_FALSE(Main->Runner().Running());

    // Afterwards the same click runs the command again.
    Dialogs->SaveNames.clear();
    QTest::mouseClick(generateButton, Qt::LeftButton);
    EXPECT_EQ(Dialogs->SaveDialogs.size(), 2u);
}

// The main window's own commands: its settings dialog and its generate command.
TEST_F(GenerateCommandTest, MainWindowRunsTheCommandWithItsOwnSettingsAndWindow) {
    Main->PunchDialog().spPixelsScan->setValue(4);
    Load("muster", 30, 30);
    Main->UpdateMenuState();
    Dialogs->SaveNames.push_back(Q(Dir.File("muster.dxf")));
    Main->CreateHoles->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    const std::string dxf = ReadAll(Dir.File("muster.Dxf"));
    ASSERT_FALSE(dxf.empty());
    ASSERT_NE(Main->SimulationWindow(), nullptr);
    EXPECT_TRUE(Main->SimulationWindow()->isVisible());
    EXPECT_EQ(Main->SimulationWindow()->parentWidget(), Main.get());
    ASSERT_EQ(Dialogs->Informed.size(), 1);

    // Cell size 4 from the main window's dialog: the first hole lies at X = 1 + 4.
    EXPECT_NE(dxf.find("CIRCLE\r\n8\r\nCONTOUR\r\n 10\r\n5.00\r\n"), std::string::npos);
}

TEST_F(GenerateCommandTest, SettingsCommandShowsTheOneDialogAndKeepsChangesOnClose) {
    Load("muster", 10, 10);
    Main->UpdateMenuState();
    ASSERT_TRUE(Main->PunchConfig->isEnabled());
    QWidget* shown = nullptr;
    QTimer::singleShot(0, Main.get(), [&] {
        shown = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<TLochDialog*>(shown)) {
            d->spToleranz->setValue(33);
            d->close();  // the close box: no OK, the change stays
        }
    });
    Main->PunchConfig->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(shown, &Main->PunchDialog());
    EXPECT_EQ(Main->PunchDialog().Settings().Tolerance(), 33);
    // The tool files go where the user works: the picture's folder, not the program's.
    EXPECT_EQ(Main->PunchDialog().InitialFolder(), Q(Dir.Path().string()));
}

}  // namespace
