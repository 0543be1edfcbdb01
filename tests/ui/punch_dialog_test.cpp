// The punch tool settings dialog: its fresh state, the distance label, "Standard", and the
// settings file written and read through its buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "punch/punch_settings_file.h"
#include "support/test_support.h"
#include "ui/pattern/punch_dialog.h"
#include "ui/settings/fabrication_settings.h"
#include "ui/ui_test_support.h"

using namespace tessarin;

namespace {

using test::ReadBytes;

// Reads four bytes at Offset in host byte order. It uses memcpy rather than a pointer cast, so
// Offset need not be aligned. The caller must keep Offset + 4 within Data.
int32_t Int32At(const std::vector<uint8_t>& Data, size_t Offset) {
    int32_t v;
    std::memcpy(&v, Data.data() + Offset, 4);
    return v;
}

// Each test gets a freshly built TLochDialog. Its file and error dialogs are scripted, and its
// initial folder is the empty temporary directory.
class PunchDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        // The C locale makes every number in the dialog use the decimal point. A test that needs
        // German sets it itself, and TearDown puts C back.
        QLocale::setDefault(QLocale::c());
        // The minimum bridge and brightness are kept across runs: each test starts from a first run's.
        std::filesystem::remove(FabricationSettingsFile().toStdString());
        Dialog = std::make_unique<TLochDialog>();
        // File pickers and error messages go to Dialogs instead of real windows. A test queues
        // SaveNames or OpenNames there and reads Errors afterwards.
        Dialog->SetDialogsProvider([this]() -> IDialogs& { return Dialogs; });
        // The save dialog proposes its file name in this folder, which is why the saved-settings
        // test expects Dir.File("Punch") as the offered name.
        Dialog->SetInitialFolder(QString::fromStdString(Dir.Path().string()));
    }
    // QLocale::setDefault changes the whole process, so the locale is reset even when a test stops
    // halfway.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    test::TempDir Dir;
    test::TScriptedDialogs Dialogs;
    std::unique_ptr<TLochDialog> Dialog;
};

TEST_F(PunchDialogTest, FreshDialogHoldsTheDefaults) {
    EXPECT_EQ(Dialog->windowTitle(), "Werkzeugeinstellung");
    const char* captions[] = {"Auflösung 200", "Auflösung 190", "Auflösung 180", "Auflösung 170", "Auflösung 160",
                              "Auflösung 150", "Auflösung 140", "Auflösung 130", "Auflösung 120", "Auflösung 110",
                              "Auflösung 100", "Auflösung   90", "Auflösung   80", "Auflösung   70",
                              "Auflösung   60", "Auflösung   50", "Auflösung   40", "Auflösung   30",
                              "Auflösung   20", "Auflösung   10", "Auflösung     0"};
    // Index i stands for level 200 - 10·i, so i = 0 is level 200 and the last index is level 0.
    // captions and the level-named object names follow the same order.
    for (int i = 0; i < kPunchLevelCount; ++i) {
        SCOPED_TRACE(i);
        const int level = 200 - 10 * i;
        QCheckBox* check = Dialog->Res[size_t(i)];
        QComboBox* box = Dialog->RBox[size_t(i)];
        EXPECT_EQ(check->text(), QString::fromUtf8(captions[i]));
        EXPECT_EQ(check->objectName(), QStringLiteral("Res%1").arg(level));
        EXPECT_EQ(box->objectName(), QStringLiteral("R%1Box").arg(level));
        EXPECT_TRUE(check->isChecked());
        EXPECT_TRUE(box->isEnabled());
        EXPECT_TRUE(box->isEditable());
        // 1.0 mm at level 200, 0.2 mm more per level.
        EXPECT_EQ(box->currentText(), QString::number(1.0 + 0.2 * i, 'f', 1));
        // The list runs from 1.0 to 12.0 in steps of 0.1. The default 1.0 + 0.2·i therefore sits
        // at position 2·i: level 170 (i = 3) shows 1.6 at position 6.
        EXPECT_EQ(Dialog->ItemIndex(i), 2 * i);
        // 111 diameters, and an empty 112th entry below level 190.
        ASSERT_EQ(box->count(), i < 2 ? 111 : 112);
        EXPECT_EQ(box->itemText(0), "1.0");
        EXPECT_EQ(box->itemText(110), "12.0");
        if (i >= 2) {
            EXPECT_EQ(box->itemText(111), "");
        }
    }
    EXPECT_FALSE(Dialog->cbInvert->isChecked());
    EXPECT_EQ(Dialog->cbInvert->text(), "als Negativ");
    EXPECT_EQ(Dialog->spPixelsScan->value(), 6);
    EXPECT_EQ(Dialog->spFaktor->value(), 1.0);
    EXPECT_EQ(Dialog->spToleranz->value(), 0);
    EXPECT_EQ(Dialog->lbAbstand->text(), "Abstand von Loch zu Loch = 6 mm");
    // A fresh dialog must report exactly the default-constructed settings. Later tests compare
    // against PunchToolSettings() for "nothing changed".
    EXPECT_EQ(Dialog->Settings(), PunchToolSettings());
}

TEST_F(PunchDialogTest, ComboBoxFollowsItsCheckBox) {
    // Res[5] is level 150, whose default diameter is 1.0 + 0.2·5 = 2.0.
    QCheckBox* res150 = Dialog->Res[5];
    res150->click();
    EXPECT_FALSE(Dialog->RBox[5]->isEnabled());
    // The diameter stays; only the switch changes.
    EXPECT_EQ(Dialog->RBox[5]->currentText(), "2.0");
    PunchToolSettings s = Dialog->Settings();
    EXPECT_FALSE(s.Enabled(5));
    EXPECT_EQ(s.Diameter(5), "2.0");
    res150->click();
    EXPECT_TRUE(Dialog->RBox[5]->isEnabled());
}

TEST_F(PunchDialogTest, DistanceLabelFollowsCellSizeAndFactorInTheUsersLocale) {
    // The distance is the cell size times the factor: 8 × 1.5 = 12. Under German, 7 × 1.5 = 10.5
    // is shown as "10,5", so the locale is read when the label is redrawn, not when the dialog is
    // built.
    Dialog->spPixelsScan->setValue(8);
    Dialog->spFaktor->setValue(1.5);
    EXPECT_EQ(Dialog->lbAbstand->text(), "Abstand von Loch zu Loch = 12 mm");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Dialog->spPixelsScan->setValue(7);
    EXPECT_EQ(Dialog->lbAbstand->text(), "Abstand von Loch zu Loch = 10,5 mm");
    // The tolerance does not touch the label.
    Dialog->lbAbstand->setText("unchanged");
    Dialog->spToleranz->setValue(25);
    EXPECT_EQ(Dialog->lbAbstand->text(), "unchanged");
}

// In the German window the diameters, the factor and the bridge show the decimal comma and take
// a typed comma or point; the settings keep the point.
TEST_F(PunchDialogTest, GermanFieldsTakeTheDecimalComma) {
    // The locale is set before this local dialog is built. The fixture's dialog was built under C
    // and already holds point-formatted list texts.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TLochDialog dialog;
    EXPECT_EQ(dialog.RBox[0]->itemText(0), "1,0");
    EXPECT_EQ(dialog.RBox[0]->itemText(110), "12,0");
    EXPECT_EQ(dialog.RBox[19]->currentText(), "4,8");
    EXPECT_EQ(dialog.Settings(), PunchToolSettings());

    dialog.RBox[19]->setEditText("10,5");
    // The comma typed in the box is stored with a point, and the list position is still found:
    // (10.5 - 1.0) / 0.1 = 95.
    EXPECT_EQ(dialog.Settings().Diameter(19), "10.5");
    EXPECT_EQ(dialog.ItemIndex(19), 95);
    dialog.RBox[18]->setEditText("4.7");
    EXPECT_EQ(dialog.Settings().Diameter(18), "4.7");
    // A typed diameter has to refresh the smallest-bridge label, so it must no longer show the
    // dash placeholder.
    EXPECT_NE(dialog.lbKleinsterSteg->text(), "Kleinster möglicher Steg: –");
    // Loaded settings show the comma again.
    dialog.SetSettings(dialog.Settings());
    EXPECT_EQ(dialog.RBox[19]->currentText(), "10,5");

    struct {
        QDoubleSpinBox* Box;
        const char* Typed;
        double Value;
    } typed[] = {{dialog.spFaktor, "2,5", 2.5}, {dialog.spFaktor, "1.25", 1.25}, {dialog.spMindeststeg, "0,8", 0.8}};
    for (const auto& t : typed) {
        SCOPED_TRACE(t.Typed);
        // The box is cleared first, so the key clicks replace its text instead of adding to it.
        t.Box->clear();
        QTest::keyClicks(t.Box, t.Typed);
        EXPECT_DOUBLE_EQ(t.Box->value(), t.Value);
    }
    dialog.spFaktor->setValue(1.5);
    EXPECT_EQ(dialog.spFaktor->text(), "1,5");
    // Cell size 6 × factor 1.5 = 9, a whole number, so it is shown without a decimal part.
    EXPECT_EQ(dialog.lbAbstand->text(), "Abstand von Loch zu Loch = 9 mm");
}

// OK refuses a diameter the generator would refuse: on a level that is on, and on level 0
// always; the dialog stays open on that field.
TEST_F(PunchDialogTest, OkRefusesADiameterTheGeneratorWouldRefuse) {
    // Level is the index into Res/RBox, so 19 is level 10 and 20 is level 0. A switched-off level
    // 19 accepts "zehn", but level 0 refuses an empty text even when switched off. "2.35", which
    // is in no list, is accepted.
    const struct {
        int Level;
        bool On;
        const char* Text;
        bool Accepted;
    } cases[] = {{19, true, "10,5", true},  {19, true, "2.35", true}, {19, true, "zehn", false}, {19, true, "", false},
                 {19, false, "zehn", true}, {20, false, "", false},   {3, true, "-1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Level) + " " + c.Text);
        // Standard restores every field before each case, so a case differs from the defaults only
        // in the box it sets.
        Dialog->btnSetDefault->click();
        Dialog->Res[size_t(c.Level)]->setChecked(c.On);
        Dialog->RBox[size_t(c.Level)]->setEditText(c.Text);
        // The result is set to Rejected before the click, so Accepted can only come from this
        // click.
        Dialog->setResult(QDialog::Rejected);
        Dialogs.Errors.clear();
        Dialog->btnOK->click();
        EXPECT_EQ(Dialog->result() == QDialog::Accepted, c.Accepted);
        // An ASSERT on the count, so that Errors[0] is only read when exactly one error was
        // reported.
        ASSERT_EQ(Dialogs.Errors.size(), c.Accepted ? 0 : 1);
        if (!c.Accepted) {
            EXPECT_TRUE(
                Dialogs.Errors[0].startsWith(QString("Ungültiger Lochdurchmesser \"%1\" bei Auflösung").arg(c.Text)))
                << Dialogs.Errors[0].toStdString();
        }
    }
}

TEST_F(PunchDialogTest, ValuesKeepTheirBounds) {
    // The spin boxes clamp out-of-range values: cell size 0 becomes 1 and factor 0.5 becomes 1.0.
    // Tolerance -70 is inside its range and reaches the settings unchanged.
    Dialog->spPixelsScan->setValue(0);
    EXPECT_EQ(Dialog->spPixelsScan->value(), 1);
    Dialog->spFaktor->setValue(0.5);
    EXPECT_EQ(Dialog->spFaktor->value(), 1.0);
    Dialog->spToleranz->setValue(-70);
    EXPECT_EQ(Dialog->Settings().Tolerance(), -70);
}

TEST_F(PunchDialogTest, StandardRestoresEverything) {
    Dialog->Res[0]->click();
    Dialog->Res[12]->click();
    Dialog->RBox[3]->setEditText("2.35");
    Dialog->RBox[10]->setCurrentIndex(111);
    Dialog->cbInvert->setChecked(true);
    Dialog->spPixelsScan->setValue(9);
    Dialog->spFaktor->setValue(2.5);
    Dialog->spToleranz->setValue(-12);
    // This guards against a vacuous test: the changes must really move the settings away from the
    // defaults before Standard is clicked.
    ASSERT_NE(Dialog->Settings(), PunchToolSettings());

    Dialog->btnSetDefault->click();
    EXPECT_EQ(Dialog->Settings(), PunchToolSettings());
    EXPECT_TRUE(Dialog->RBox[0]->isEnabled());
    EXPECT_TRUE(Dialog->RBox[12]->isEnabled());
    // Level 170's default of 1.6 is position 6, and the hand-typed 2.35 is gone from both the box
    // and ItemIndex.
    EXPECT_EQ(Dialog->ItemIndex(3), 6);
    EXPECT_EQ(Dialog->RBox[3]->currentIndex(), 6);
    EXPECT_EQ(Dialog->lbAbstand->text(), "Abstand von Loch zu Loch = 6 mm");
}

TEST_F(PunchDialogTest, ListPositionFollowsTheText) {
    // Picked from the list, typed to a list text, typed to something else, the empty entry.
    Dialog->RBox[4]->setCurrentIndex(15);
    EXPECT_EQ(Dialog->ItemIndex(4), 15);
    Dialog->RBox[4]->setEditText("3.3");
    EXPECT_EQ(Dialog->ItemIndex(4), 23);
    Dialog->RBox[4]->setEditText("2.35");
    EXPECT_EQ(Dialog->ItemIndex(4), -1);
    Dialog->RBox[10]->setCurrentIndex(111);
    EXPECT_EQ(Dialog->RBox[10]->currentText(), "");
    EXPECT_EQ(Dialog->ItemIndex(10), 111);
    // Levels 200 and 190 have no empty entry.
    Dialog->RBox[1]->setEditText("");
    // The 111-entry lists of levels 200 and 190 have no empty text, so "" matches nothing and
    // gives -1.
    EXPECT_EQ(Dialog->ItemIndex(1), -1);
}

TEST_F(PunchDialogTest, FreshSettingsSavedThroughTheButton) {
    const std::string name = Dir.File("Punch");
    Dialogs.SaveNames.push_back(QString::fromStdString(name));
    Dialog->btnSaveSettings->click();
    ASSERT_EQ(Dialogs.SaveDialogs.size(), 1u);
    const TFileDialogOptions& o = Dialogs.SaveDialogs[0];
    EXPECT_EQ(o.Title, "Locheinstellung Speichern");
    EXPECT_EQ(o.FileName, QString::fromStdString(Dir.File("Punch")));
    EXPECT_TRUE(o.Filter.contains("*.Hpf")) << o.Filter.toStdString();
    EXPECT_FALSE(o.ConfirmOverwrite);
    EXPECT_TRUE(Dialogs.Errors.isEmpty()) << Dialogs.Errors.join("\n").toStdString();

    // The default extension is added to a name without one.
    std::vector<uint8_t> data = ReadBytes(name + ".hpf");
    // The file is 22 records of 24 bytes: a zeroed first record, then one per level from 200 down.
    // The level-200 record holds its list position and switch, followed by negative, cell size,
    // tolerance and the factor as a double. Level 0 (index 20) sits at 21 × 24 = 504.
    ASSERT_EQ(data.size(), 528u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 24), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(Int32At(data, 24), 0);     // "1.0"
    EXPECT_EQ(data[28], 1);              // enabled
    EXPECT_EQ(data[29], 0);              // not negative
    EXPECT_EQ(Int32At(data, 32), 6);     // cell size
    EXPECT_EQ(Int32At(data, 36), 0);     // tolerance
    double factor;
    std::memcpy(&factor, data.data() + 40, 8);
    EXPECT_EQ(factor, 1.0);
    // Level 0's default is 1.0 + 0.2·20 = 5.0, stored as its list position 40.
    EXPECT_EQ(Int32At(data, 21 * 24), 40);  // "5.0"
}

TEST_F(PunchDialogTest, SaveAndLoadRoundTripThroughTheButtons) {
    Dialog->Res[7]->click();                  // level 130 off
    Dialog->RBox[10]->setCurrentIndex(111);   // level 100: the empty entry
    Dialog->RBox[2]->setEditText("7.7");      // typed, but a list text
    Dialog->RBox[3]->setEditText("2.35");     // typed, in no list
    Dialog->cbInvert->setChecked(true);
    Dialog->spPixelsScan->setValue(9);
    Dialog->spFaktor->setValue(2.5);
    Dialog->spToleranz->setValue(-12);
    const std::string name = Dir.File("tools.hpf");
    Dialogs.SaveNames.push_back(QString::fromStdString(name));
    Dialog->btnSaveSettings->click();
    ASSERT_TRUE(Dialogs.Errors.isEmpty()) << Dialogs.Errors.join("\n").toStdString();

    // Standard before loading, so that every expected difference can only come from the file.
    Dialog->btnSetDefault->click();
    Dialogs.OpenNames.push_back(QString::fromStdString(name));
    Dialog->btnLoadSettings->click();
    ASSERT_TRUE(Dialogs.Errors.isEmpty()) << Dialogs.Errors.join("\n").toStdString();

    PunchToolSettings expected;
    expected.SetEnabled(7, false);
    expected.SetDiameter(10, "");
    expected.SetDiameter(2, "7.7");
    expected.SetNegative(true);
    expected.SetCellSize(9);
    expected.SetFactor(2.5);
    expected.SetTolerance(-12);
    // The hand-typed 2.35 cannot be stored: the level's default comes back.
    EXPECT_EQ(Dialog->Settings(), expected);
    EXPECT_FALSE(Dialog->RBox[7]->isEnabled());
    EXPECT_EQ(Dialog->RBox[2]->currentIndex(), 67);
    // 9 × 2.5 = 22.5, with the point of the C locale.
    EXPECT_EQ(Dialog->lbAbstand->text(), "Abstand von Loch zu Loch = 22.5 mm");
}

TEST_F(PunchDialogTest, CancelledFileDialogsChangeNothing) {
    // With no name queued, the scripted save and open dialogs act as cancelled. The folder must
    // stay empty, and the cell size set in between must survive the cancelled load.
    Dialog->btnSaveSettings->click();
    Dialog->spPixelsScan->setValue(11);
    Dialog->btnLoadSettings->click();
    EXPECT_EQ(Dialog->spPixelsScan->value(), 11);
    EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
    EXPECT_TRUE(Dialogs.Errors.isEmpty());
}

TEST_F(PunchDialogTest, BrokenFileIsReportedAndLoadsNothing) {
    const std::string name = Dir.File("short.hpf");
    SavePunchSettings(PunchToolSettings(), name);
    // The file is cut to 240 bytes, ten records out of 22. The load must report it and apply no
    // part of the file: the cell size of 11 and the unchecked level 3 stay.
    std::filesystem::resize_file(name, 24 * 10);
    Dialog->spPixelsScan->setValue(11);
    Dialog->Res[3]->click();
    Dialogs.OpenNames.push_back(QString::fromStdString(name));
    Dialog->btnLoadSettings->click();
    ASSERT_EQ(Dialogs.Errors.size(), 1);
    EXPECT_EQ(Dialog->spPixelsScan->value(), 11);
    EXPECT_FALSE(Dialog->Res[3]->isChecked());

    Dialogs.OpenNames.push_back(QString::fromStdString(Dir.File("missing.hpf")));
    Dialog->btnLoadSettings->click();
    // A file that does not exist is also reported, as the second error.
    EXPECT_EQ(Dialogs.Errors.size(), 2);
}

}  // namespace
