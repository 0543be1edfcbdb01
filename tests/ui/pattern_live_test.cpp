// The live pattern of the main window: the "Lochbild" panel and the tool dialog edit one set of
// punch settings made from the table of settings; the layer shows the holes the DXF file gets;
// the latest of rapid changes is the one shown; the settings come back at the next start.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli_run.h"
#include "image/dib_graphic.h"
#include "image/string_format.h"
#include "punch/hole_pattern.h"
#include "punch/punch_settings_file.h"
#include "punch/punch_settings_table.h"
#include "support/test_support.h"
#include "ui/pattern/pattern_job.h"
#include "ui/pattern/pattern_live.h"
#include "ui/pattern/pattern_panel.h"
#include "ui/pattern/punch_dialog.h"
#include "ui/pattern/punch_setting_controls.h"
#include "ui/pattern/punch_settings_model.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

// A grey 8-bit PGM with every brightness band.
void WriteBandsPgm(const std::string& Name, int W, int H) {
    // The P5 header gives width, height and a maximum grey of 255, followed by W*H raw bytes row
    // by row. Each shade is (x*7 + y*13) mod 256, so for example x=3, y=2 gives 21+26 = 47.
    std::ofstream f(Name, std::ios::binary);
    f << "P5\n" << W << " " << H << "\n255\n";
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) f.put(char((x * 7 + y * 13) % 256));
}

struct TLiveCircle {
    double X, Y, Diameter;
};

// The CIRCLE entities of a DXF file as written: centre and twice the radius.
std::vector<TLiveCircle> LiveDxfCircles(const std::string& File) {
    // The whole file is split into lines, and a trailing '\r' is dropped so that lines written
    // with CRLF endings still compare equal to "CIRCLE".
    std::istringstream in(test::ReadAll(File));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<TLiveCircle> circles;
    // The values are read at fixed offsets after the entity name: X four lines on, Y six and the
    // radius ten. Every CIRCLE must therefore be written with its group pairs in this one order.
    // The bound i + 11 < size keeps index i + 10 inside the vector.
    for (size_t i = 0; i + 11 < lines.size(); ++i)
        if (lines[i] == "CIRCLE")
            circles.push_back({std::stod(lines[i + 4]), std::stod(lines[i + 6]), 2 * std::stod(lines[i + 10])});
    // The circles come back in file order, which the layer test compares entry by entry.
    return circles;
}

// Each table setting's control in the tool dialog.
QWidget* LiveDialogControl(TLochDialog& Dialog, const std::string& Id) {
    // An id with no entry here returns nullptr, and the first test asserts on that. A new table
    // setting without a case here therefore fails that test rather than being skipped.
    if (Id == "cell") return Dialog.spPixelsScan;
    if (Id == "factor") return Dialog.spFaktor;
    if (Id == "tolerance") return Dialog.spToleranz;
    if (Id == "negative") return Dialog.cbInvert;
    if (Id == "brightness") return Dialog.cbHelligkeit;
    if (Id == "min-bridge") return Dialog.spMindeststeg;
    return nullptr;
}

// Range and default a control offers: spin boxes their bounds, choices their count.
struct TLiveOffer {
    double Min, Max, Value;
    // The defaulted comparison compares the three doubles exactly, so a range given as 0.1 in the
    // table must reach the widget unrounded.
    bool operator==(const TLiveOffer&) const = default;
};
TLiveOffer LiveOfferOf(const QWidget* Control) {
    // Each widget kind becomes a (min, max, value) triple: spin boxes give their bounds and
    // current value, and a check box gives 0..1 with 1 when checked. A combo box gives 0..count-1
    // with its current index, so a two-entry combo at index 1 yields {0, 1, 1}.
    if (auto* b = qobject_cast<const QSpinBox*>(Control)) return {double(b->minimum()), double(b->maximum()), double(b->value())};
    if (auto* b = qobject_cast<const QDoubleSpinBox*>(Control)) return {b->minimum(), b->maximum(), b->value()};
    if (auto* b = qobject_cast<const QCheckBox*>(Control)) return {0, 1, b->isChecked() ? 1.0 : 0.0};
    if (auto* b = qobject_cast<const QComboBox*>(Control)) return {0, double(b->count() - 1), double(b->currentIndex())};
    // Any other widget kind gives {-1, -1, -1}.
    return {-1, -1, -1};
}

class PatternLiveTest : public test::TMainWindowTest {
protected:
    void SetUp() override {
        TMainWindowTest::SetUp();
        // Start runs after the base SetUp so that every test begins with a running main window.
        Start();
    }
    // Panel and Model are looked up through Main on every call, so they follow the new window
    // after the Stop and Start in the restart test.
    TPatternPanel& Panel() const { return Main->PatternLive().Panel(); }
    TPunchSettingsModel& Model() const { return Main->PunchSettings(); }
    std::string Load(int W, int H) {
        // The picture is always written as "p.pgm" in the test directory, because the command
        // lines of the first test name it that way relative to Dir.
        const std::string file = Dir.File("p.pgm");
        WriteBandsPgm(file, W, H);
        LoadNow(file);
        return file;
    }
    // Waits until no pattern job runs any more.
    void WaitIdle() {
        // The event loop is settled first. Only a job that is still busy afterwards is waited for,
        // for up to 60 seconds, through its Idle signal. The final check fails if a job is running
        // again once the wait has ended.
        ASSERT_TRUE(test::Settle(*Main));
        TPatternJob& job = Main->PatternLive().Job();
        if (job.Busy()) {
            QSignalSpy idle(&job, &TPatternJob::Idle);
            ASSERT_TRUE(idle.wait(60000));
        }
        ASSERT_FALSE(job.Busy());
    }
};

TEST_F(PatternLiveTest, EverySettingHasOneRangeDefaultAndErrorInPanelDialogAndTool) {
    // The picture must exist so that "generate p.pgm" reaches the option check; it is removed at
    // the end of the test.
    const std::string picture = Load(60, 40);
    TLochDialog& dialog = Main->PunchDialog();
    for (const TPunchSettingInfo& s : PunchSettings()) {
        SCOPED_TRACE(s.Id);
        QWidget* inDialog = LiveDialogControl(dialog, s.Id);
        ASSERT_NE(inDialog, nullptr);
        // For a choice, the offered maximum is the last index, so two choices give a maximum of 1.
        // This matches the way LiveOfferOf reads a combo box.
        const double max = s.Kind == TPunchValueKind::Choice ? double(s.Choices.size() - 1) : s.Max;
        // The table's range and default must appear unchanged in the dialog and in the panel
        // alike.
        const TLiveOffer offer{s.Min, max, s.Default};
        EXPECT_EQ(LiveOfferOf(inDialog), offer);
        EXPECT_EQ(LiveOfferOf(Panel().Control(s.Id)), offer);

        // A flag has no value outside its range, so only numbers and choices go on to the error
        // checks.
        if (s.Kind == TPunchValueKind::Flag) continue;
        // A value beyond the range: the tool's option refuses it naming the range.
        const std::string bad = s.Kind == TPunchValueKind::Choice ? "bright" : Format("%g", s.Max + 1);
        const test::CliRun r = test::RunCli(Dir, "generate p.pgm -o x.dxf " + s.Option + " " + bad);
        // Status 2 is the tool's exit code for a refused option.
        EXPECT_EQ(r.Status, 2);
        const std::string wanted = s.Kind == TPunchValueKind::Choice
                                       ? "'" + s.Option + "' takes code or luminance, not 'bright'"
                                       : "option '" + s.Option + "' needs " +
                                             (s.Kind == TPunchValueKind::Integer ? "a whole number" : "a number") +
                                             Format(" from %g to %g, not '", s.Min, s.Max) + bad + "'";
        EXPECT_NE(r.Err.find(wanted), std::string::npos) << r.Err;
        // A setting without a file type cannot be written to a settings file, so the file checks
        // end here for it.
        if (s.FileType == TPunchFileType::None) continue;
        // The same value in a settings file: the tool, the dialog and the panel refuse it alike.
        PunchToolSettings far;
        // Max + 1 is stored through the setting's own setter, and the saved file then carries a
        // value that every reader must refuse.
        s.Set(far, s.Max + 1);
        const std::string file = Dir.File(s.Id + ".hpf");
        SavePunchSettings(far, file);
        const test::CliRun fromFile = test::RunCli(Dir, "generate p.pgm -o x.dxf --settings " + s.Id + ".hpf");
        EXPECT_EQ(fromFile.Status, 2);
        EXPECT_NE(fromFile.Err.find(Format("is out of range: it must be from %g to %g (or be replaced with '%s')", s.Min,
                                           s.Max, s.Option.c_str())),
                  std::string::npos)
            << fromFile.Err;
        // This snapshot shows that a refused file leaves the shared settings exactly as they were.
        const PunchToolSettings before = Model().Settings();
        std::string dialogError, panelError;
        // Each load must throw. If it does not, the error string stays empty and fails the
        // comparison with the expected message.
        try {
            dialog.LoadSettingsFile(QString::fromStdString(file));
        } catch (const std::exception& e) {
            dialogError = e.what();
        }
        try {
            Panel().LoadSettingsFile(QString::fromStdString(file));
        } catch (const std::exception& e) {
            panelError = e.what();
        }
        // The message is the range error followed by the file path in double quotes, and the panel
        // must give the very same text.
        EXPECT_EQ(dialogError, PunchRangeError(s, s.Max + 1) + " in \"" + file + "\"");
        EXPECT_EQ(panelError, dialogError);
        EXPECT_EQ(Model().Settings(), before);
    }
    std::filesystem::remove(picture);
}

TEST_F(PatternLiveTest, PanelAndDialogEditOneSetOfSettingsAndSaveTheSameFile) {
    TLochDialog& dialog = Main->PunchDialog();
    // Setting the panel's widgets in code emits their change signals as a user edit would, and the
    // expectations below read the dialog for the same values.
    static_cast<QSpinBox*>(Panel().Control("cell"))->setValue(9);
    static_cast<QDoubleSpinBox*>(Panel().Control("factor"))->setValue(2.5);
    static_cast<QSpinBox*>(Panel().Control("tolerance"))->setValue(-12);
    static_cast<QCheckBox*>(Panel().Control("negative"))->setChecked(true);
    // Clearing entry 5 of Res must leave the dialog's RBox 5 disabled. The panel's "7,5", typed
    // with a decimal comma, must come back in the dialog as ShownDiameter("7.5").
    Panel().Res[5]->setChecked(false);
    Panel().RBox[17]->setEditText(QStringLiteral("7,5"));
    // The dialog shows what the panel set, and the other way round.
    EXPECT_EQ(dialog.spPixelsScan->value(), 9);
    EXPECT_EQ(dialog.spFaktor->value(), 2.5);
    EXPECT_FALSE(dialog.Res[5]->isChecked());
    EXPECT_FALSE(dialog.RBox[5]->isEnabled());
    EXPECT_EQ(dialog.RBox[17]->currentText(), ShownDiameter("7.5"));
    // This checks the other direction: a dialog edit must reach the panel.
    dialog.spToleranz->setValue(-13);
    EXPECT_EQ(static_cast<QSpinBox*>(Panel().Control("tolerance"))->value(), -13);

    const std::string fromPanel = Dir.File("panel.hpf"), fromDialog = Dir.File("dialog.hpf");
    Panel().SaveSettingsFile(QString::fromStdString(fromPanel));
    dialog.SaveSettingsFile(QString::fromStdString(fromDialog));
    // Both saves must give identical bytes, and those bytes must equal the encoding of settings
    // built by hand with the same six values.
    EXPECT_EQ(test::ReadBytes(fromPanel), test::ReadBytes(fromDialog));
    PunchToolSettings expected;
    expected.SetCellSize(9);
    expected.SetFactor(2.5);
    expected.SetTolerance(-13);
    expected.SetNegative(true);
    expected.SetEnabled(5, false);
    expected.SetDiameter(17, "7.5");
    EXPECT_EQ(test::ReadBytes(fromPanel), EncodePunchSettings(expected));

    // The sheet's millimetres set the factor and follow it.
    Load(200, 100);
    EXPECT_EQ(Panel().spBlechBreite->value(), 500.0);
    Panel().spBlechBreite->setValue(300);
    EXPECT_EQ(dialog.spFaktor->value(), 1.5);
    EXPECT_EQ(Panel().spBlechHoehe->value(), 150.0);
}

TEST_F(PatternLiveTest, LayerHolesAreTheDxfCircles) {
    Load(157, 91);
    struct Case {
        const char* Name;
        int Cell;
        double Factor;
        int Tolerance;
        bool Negative, Luminance;
        double Margin;
    };
    const Case cases[] = {
        {"defaults", 6, 1, 0, false, false, 0},
        {"odd cell, factor, tolerance", 5, 1.5, 10, false, false, 0},
        {"negative by luminance", 7, 2.25, -20, true, true, 0},
        {"margin", 4, 1, 0, false, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The margin is set through the dialog's spRand and not in the settings, yet it must still
        // appear in both the layer and the DXF.
        Main->PunchDialog().spRand->setValue(c.Margin);
        // Each case starts from the defaults so that no value leaks in from the case before.
        PunchToolSettings s = PunchDefaults();
        s.SetCellSize(c.Cell);
        s.SetFactor(c.Factor);
        s.SetTolerance(c.Tolerance);
        s.SetNegative(c.Negative);
        s.SetBrightness(c.Luminance ? TBrightnessSource::bsLuminance : TBrightnessSource::bsCode);
        Model().Set(s);
        // The action is set on every case, and already checked it stays so, so the new settings
        // are what triggers the recompute.
        Main->PatternLive().ShowAction()->setChecked(true);
        WaitIdle();
        const TLivePattern& shown = Main->PatternLive().Pattern();
        ASSERT_EQ(shown.Settings, s);
        const TPatternHoles* holes = Main->PatternLive().Layer().Holes();
        ASSERT_NE(holes, nullptr);
        // The DXF of "Generiere Lochbild" with the same settings.
        const std::string dxf = Dir.File(std::string(c.Name) + ".Dxf");
        Dialogs->SaveNames.push_back(QString::fromStdString(dxf));
        // With the simulation button off, the command is expected to write the DXF to the queued
        // save name and report one information message.
        Main->SimulationButton->setChecked(false);
        Main->CreateHoles->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        // Exactly one message is expected per case, and it is cleared so that the next case counts
        // from zero.
        ASSERT_EQ(Dialogs->Informed.size(), 1);
        Dialogs->Informed.clear();
        const std::vector<TLiveCircle> circles = LiveDxfCircles(dxf);
        ASSERT_EQ(holes->Holes.size(), circles.size());
        // Holes are compared in order within 1e-3, so the layer and the DXF must list them alike.
        // More than ten circles keeps a nearly empty pattern from passing.
        ASSERT_GT(circles.size(), 10u);
        for (size_t i = 0; i < circles.size(); ++i) {
            EXPECT_NEAR(holes->Holes[i].X, circles[i].X, 1e-3) << i;
            EXPECT_NEAR(holes->Holes[i].Y, circles[i].Y, 1e-3) << i;
            EXPECT_NEAR(holes->Holes[i].Diameter, circles[i].Diameter, 1e-3) << i;
        }
        // The status field shows the text TPatternLive builds for the shown pattern, and that text
        // starts with the circle count.
        EXPECT_EQ(Main->PatternLive().StatusField()->text(), TPatternLive::FiguresText(shown));
        EXPECT_TRUE(Main->PatternLive().StatusField()->text().startsWith(QString::number(circles.size()) +
                                                                          QStringLiteral(" Löcher · Blech ")));
    }
}

TEST_F(PatternLiveTest, RapidChangesEndShowingTheLastOnesPattern) {
    // A 900x600 picture makes each job slow enough for the changes to pile up while one runs.
    Load(900, 600);
    Main->PatternLive().ShowAction()->setChecked(true);
    QSignalSpy ready(&Main->PatternLive().Job(), &TPatternJob::Ready);
    // Ten changes at once, as a dragged spin box makes them.
    auto* cell = static_cast<QSpinBox*>(Panel().Control("cell"));
    // The cell size goes from 3 to 12 with no settling in between, so several jobs may be started
    // or superseded.
    for (int n = 3; n < 13; ++n) cell->setValue(n);
    WaitIdle();
    ASSERT_GE(ready.size(), 1);
    const TLivePattern& shown = Main->PatternLive().Pattern();
    // The loop ends at n = 12, so only 12 may be shown.
    EXPECT_EQ(shown.Settings.CellSize(), 12);
    // The shown pattern must carry the job's latest generation, so no result of an earlier job is
    // left on display.
    EXPECT_EQ(shown.Generation, Main->PatternLive().Job().Generation());
    // The pattern of the last settings, not of any before.
    const TLivePattern expected = TPatternJob::Make(Main->Image().Graphic(), Model().Settings(), TSheetLayout());
    ASSERT_NE(shown.Holes, nullptr);
    EXPECT_EQ(shown.Holes->Holes.size(), expected.Holes->Holes.size());
    EXPECT_EQ(shown.Report.HoleCount, expected.Report.HoleCount);
}

TEST_F(PatternLiveTest, ToolSettingsComeBackAtTheNextStart) {
    static_cast<QSpinBox*>(Panel().Control("cell"))->setValue(8);
    // The diameter is typed with a decimal comma, and after the restart the dialog must show it as
    // ShownDiameter("6.5").
    Panel().RBox[20]->setEditText(QStringLiteral("6,5"));
    static_cast<QComboBox*>(Panel().Control("brightness"))->setCurrentIndex(1);
    // The panel is made visible before stopping, because its visibility is one of the states that
    // must come back.
    Panel().show();
    Panel().cbDarstellung->setCurrentIndex(1);
    Main->PatternLive().ShowAction()->setChecked(true);
    // Stop and Start build a new window, so everything checked after this comes from the stored
    // settings.
    Stop();
    Start();
    EXPECT_TRUE(Main->PatternLive().ShowAction()->isChecked());
    EXPECT_EQ(Panel().cbDarstellung->currentIndex(), 1);
    EXPECT_EQ(Main->PunchDialog().spPixelsScan->value(), 8);
    EXPECT_EQ(Main->PunchDialog().RBox[20]->currentText(), ShownDiameter("6.5"));
    EXPECT_EQ(static_cast<QSpinBox*>(Panel().Control("cell"))->value(), 8);
    EXPECT_EQ(Model().Settings().Brightness(), TBrightnessSource::bsLuminance);
    EXPECT_TRUE(Panel().isVisible());
}

TEST_F(PatternLiveTest, TooLargeSheetIsRefusedLiveAndWhenGenerating) {
    Load(200, 100);
    Main->PatternLive().ShowAction()->setChecked(true);
    // Only the factor differs from the defaults, so the sheet size alone is the cause of the
    // refusal.
    PunchToolSettings s = PunchDefaults();
    s.SetFactor(900);  // 180 m: beyond the hundredths
    Model().Set(s);
    WaitIdle();
    // The same text is expected twice: in the status field after "Lochbild: ", and as the error of
    // the generate command.
    const QString error = QString::fromStdString(SheetSizeError(200, 100, 900));
    EXPECT_EQ(Main->PatternLive().StatusField()->text(), QStringLiteral("Lochbild: ") + error);
    // A refused sheet leaves no holes in the layer.
    EXPECT_EQ(Main->PatternLive().Layer().Holes(), nullptr);
    Main->CreateHoles->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    ASSERT_EQ(Dialogs->Errors.size(), 1);
    // takeFirst also empties the list, so nothing is left in Errors for the next test.
    EXPECT_EQ(Dialogs->Errors.takeFirst(), error);
}

}  // namespace
