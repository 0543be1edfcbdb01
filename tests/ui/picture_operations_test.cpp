// The table of picture operations walked through both programs: every command of the table is an
// item of the window's "Bil&d" menu (and of the zoom bar where the table says so), and the same
// picture through the window's command and through "tessarin-cli convert" with the command's
// option gives the same file, byte for byte.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>

#include <filesystem>
#include <functional>
#include <map>

#include "cli/cli_run.h"
#include "formats/register_formats.h"
#include "image/dib_graphic.h"
#include "image/format_registry.h"
#include "support/test_support.h"
#include "transforms/geometric_pictures.h"
#include "transforms/geometric_transforms.h"
#include "transforms/operations.h"
#include "ui/crop_form.h"
#include "ui/format_conversion_form.h"
#include "ui/image_scroll_box.h"
#include "ui/main_window.h"
#include "ui/picture_document.h"
#include "ui/resize_form.h"
#include "ui/ui_test_support.h"

using namespace tessarin;

namespace {

namespace fs = std::filesystem;

// Converts the command table's std::string names and captions to QString so they can be compared
// with the actions' object names and texts.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Every action under Menu, its submenus included.
QList<QAction*> ActionsUnder(QMenu* Menu) {
    QList<QAction*> all;
    for (QAction* a : Menu->actions()) {
        all << a;
        if (a->menu()) all << ActionsUnder(a->menu());
    }
    return all;
}

class PictureOperationsTest : public ::testing::Test {
protected:
    // The formats are registered before the window is built. The window's folder is Dir with a
    // trailing slash, and Dialogs is handed to MakeScriptedMain, which is relied on to point it at
    // the window's scripted dialogs.
    void SetUp() override {
        test::EnsureApplication();
        RegisterCoreFormats();
        RegisterBitmapFormatIfMissing();
        Main = test::MakeScriptedMain(Dir.Path().string() + "/", Dialogs);
    }
    void TearDown() override {
        // Clearing the dirty flag before close means closing the window finds no unsaved picture
        // to ask about.
        if (Main) {
            Main->SetDirty(false);
            Main->close();
        }
    }
    // Fill runs on the next modal dialog, which must be a Form.
    template <class Form>
    void OnNextDialog(std::function<void(Form&)> Fill) {
        // A zero-delay single shot runs only once the event loop turns, which happens inside the
        // modal dialog's exec. So this must be called before the action that opens the dialog.
        // Fill is captured by value because this method returns long before the lambda runs.
        QTimer::singleShot(0, Main.get(), [Fill] {
            QWidget* shown = QApplication::activeModalWidget();
            auto* form = qobject_cast<Form*>(shown);
            if (!form) {
                ADD_FAILURE() << "expected " << Form::staticMetaObject.className();
                // Rejecting a dialog of the wrong type lets its exec return, so the test fails
                // instead of hanging.
                if (auto* d = qobject_cast<QDialog*>(shown)) d->reject();
                return;
            }
            Fill(*form);
        });
    }
    std::unique_ptr<TDibGraphic> Load(const std::string& File) {
        // The graphic class is chosen from the file name, so the format follows the extension.
        auto picture = CreateGraphicForFile(File);
        picture->LoadFromFile(File);
        return picture;
    }
    void Save(const TDibGraphic& Picture, const std::string& File) {
        // Writing through a graphic made for the target name means the output format follows its
        // extension. The window's result and the source pictures are written the same way as
        // ".bmp", so they can be compared byte for byte.
        auto written = CreateGraphicForFile(File);
        written->Assign(&Picture);
        written->SaveToFile(File);
    }

    test::TempDir Dir;
    std::unique_ptr<TMain> Main;
    test::TScriptedDialogs* Dialogs = nullptr;
};

TEST_F(PictureOperationsTest, EveryCommandIsAMenuItemWithTheTablesCaption) {
    // The menu shows its commands enabled only when a picture is loaded. UpdateMenuState
    // recomputes the enabled state after the picture changes.
    Main->Image().SetGraphic(*test::RandomPicture(ifTrueColor, 8, 6));
    Main->UpdateMenuState();
    const QList<QAction*> menu = ActionsUnder(Main->PictureMenu);
    const QList<QAction*> bar = Main->findChild<QToolBar*>("Zoom Menu")->actions();
    QStringList order;
    for (const TPictureCommand& command : PictureCommands()) {
        SCOPED_TRACE(command.Name);
        QAction* action = Main->ActionByName(Q(command.Name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), Q(command.Caption));
        EXPECT_TRUE(menu.contains(action));
        EXPECT_TRUE(action->isVisible() && action->isEnabled());
        EXPECT_EQ(bar.contains(action), command.OnToolBar);
        // The command line test below builds its options from this operation, so each command
        // needs one that has options.
        ASSERT_NE(FindOperation(command.Operation), nullptr);
        EXPECT_FALSE(FindOperation(command.Operation)->Options.empty());
        // A submenu holds its commands; "Bil&d" holds the others directly.
        const QMenu* parent = Main->PictureMenu->actions().contains(action) ? Main->PictureMenu : nullptr;
        for (QAction* a : menu)
            if (a->menu() && a->menu()->actions().contains(action)) parent = a->menu();
        ASSERT_NE(parent, nullptr);
        // An empty Menu in the table means the command belongs directly to the top-level picture
        // menu.
        EXPECT_EQ(parent->objectName(), command.Menu.empty() ? QStringLiteral("PictureMenu") : Q(command.Menu));
        order << action->objectName();
    }
    // The menu shows the commands in the table's order.
    QStringList shown;
    // Submenu entries are left out; only the command items, in depth-first order, are compared
    // with the table.
    for (QAction* a : menu)
        if (!a->menu()) shown << a->objectName();
    EXPECT_EQ(shown, order);
}

// The window's command and the command line option with the values the window used: the same
// file, or the same failure.
TEST_F(PictureOperationsTest, WindowAndCommandLineGiveTheSamePictures) {
    // The comparison needs the built command line program; without it the test is skipped rather
    // than failed.
    if (!fs::exists(test::kCli)) GTEST_SKIP() << "tessarin-cli is not built";
    // What the window's prompts and dialogs are given, and the values that stand for it.
    struct TAnswer {
        // Arrange primes the window's prompt or dialog just before the command is triggered.
        // Values are the numbers the command line gets for that same answer; for example, the
        // gamma prompt's "2,2" with a decimal comma stands for 2.2.
        std::function<void()> Arrange;
        TOperationValues Values;
    };
    const std::map<std::string, TAnswer> answers = {
        {"RotateArbitraryMenu", {[this] { Dialogs->Inputs.push_back(QStringLiteral("30")); }, {30}}},
        {"GammaMenu", {[this] { Dialogs->Inputs.push_back(QStringLiteral("2,2")); }, {2.2}}},
        {"CropMenu",
         {[this] {
              OnNextDialog<TCropForm>([](TCropForm& f) {
                  // The comma operator chains the four setters. Left, top, right and bottom get 3,
                  // 4, 5 and 6, the order of the crop values.
                  f.LeftFld->setText("3"), f.TopFld->setText("4"), f.RightFld->setText("5"), f.BottomFld->setText("6");
                  f.OkBtn->click();
              });
          },
          {3, 4, 5, 6}}},
        {"FormatConversionMenu",
         {[this] {
              OnNextDialog<TFormatConversionForm>([](TFormatConversionForm& f) {
                  f.Color16RB->setChecked(true);
                  f.DitherCB->setChecked(true);
                  f.OkBtn->click();
              });
          },
          {double(ifColor16), 1, 0}}},
        {"ResizeMenu",
         {[this] {
              OnNextDialog<TResizeForm>([](TResizeForm& f) {
                  // Aspect ratio is unchecked first, so the height of 20 is kept instead of being
                  // derived from the width of 50. The filter's combo index is taken to equal the
                  // enum value ifLanczos3.
                  f.Aspectratio->setChecked(false);
                  f.WidthFld->setText("50");
                  f.HeightFld->setText("20");
                  f.InterpolatedCB->click();
                  f.FilterCB->setCurrentIndex(ifLanczos3);
                  f.OkBtn->click();
              });
          },
          {50, 20, 0, double(ifLanczos3)}}},
    };
    // One true-colour and one black-and-white picture, both of uneven sizes, so each command meets
    // more than one pixel format and rows that are not a round width.
    const std::pair<const char*, std::unique_ptr<TDibGraphic>> pictures[] = {
        {"colour.bmp", test::RandomPicture(ifTrueColor, 41, 29)},
        {"page.bmp", test::RandomPicture(ifBlackWhite, 70, 45)},
    };
    // Both pictures go to disk first, so the window and the command line start from the same file.
    for (const auto& [name, picture] : pictures) Save(*picture, Dir.File(name));

    for (const TPictureCommand& command : PictureCommands()) {
        const TOperation& op = *FindOperation(command.Operation);
        // Commands that ask nothing use the table's own values; asking ones take the test's answer
        // instead.
        TOperationValues values = command.Values;
        if (command.Ask != TAsk::Nothing) {
            ASSERT_TRUE(answers.count(command.Name)) << command.Name << " asks, but the test has no answer";
            values = answers.at(command.Name).Values;
        }
        std::string options;
        // Each argument is wrapped in single quotes for the shell that runs the command line.
        for (const std::string& a : OperationArguments(op, values)) options += " '" + a + "'";
        for (const auto& [name, picture] : pictures) {
            SCOPED_TRACE(command.Name + " on " + name + ":" + options);
            // The picture is reloaded, the undo history cleared and the error list emptied before
            // each command, so no earlier command's result or message leaks into this one.
            Main->Image().SetGraphic(*Load(Dir.File(name)));
            Main->Document().ClearHistory();
            Main->UpdateMenuState();
            Dialogs->Errors.clear();
            if (command.Ask != TAsk::Nothing) answers.at(command.Name).Arrange();
            Main->ActionByName(Q(command.Name))->trigger();

            // The old output is removed so that the existence checks below speak only of this run.
            fs::remove(Dir.File("cli.bmp"));
            const test::CliRun run = test::RunCli(Dir, std::string("convert ") + name + " cli.bmp" + options);
            if (!Dialogs->Errors.isEmpty()) {
                // The window refused: so does the command line, and writes nothing.
                EXPECT_EQ(run.Status, 1) << Dialogs->Errors.join("\n").toStdString();
                EXPECT_FALSE(fs::exists(Dir.File("cli.bmp")));
                continue;
            }
            // ASSERT stops the test at the first command line failure, since there would be no
            // file to compare.
            ASSERT_EQ(run.Status, 0) << run.Err;
            Save(Main->Image().Graphic(), Dir.File("window.bmp"));
            // Compared as a flag: the files are binary.
            EXPECT_TRUE(test::ReadAll(Dir.File("cli.bmp")) == test::ReadAll(Dir.File("window.bmp")));
        }
    }
    // Every queued prompt answer must have been consumed; one left over means a command did not
    // ask as its table entry says.
    EXPECT_TRUE(Dialogs->Inputs.empty());
}

}  // namespace
