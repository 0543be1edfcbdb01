// The picture commands of "Bil&d" driven through their menu items as a user would: each result
// against the core transform with the same parameters, undo, the dialogs and prompts with their
// rules, errors that leave the document as it was, the progress bar, a walk over every enabled
// action of the main window, and a walk over the table of picture operations: each command in the
// menu as the table says, and the same file from the window's command and from tessarin-cli.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "cli/cli_run.h"
#include "formats/register_formats.h"
#include "image/format_registry.h"
#include "qimage/qimage_bridge.h"
#include "support/test_support.h"
#include "transforms/convolution_filters.h"
#include "transforms/deskew.h"
#include "transforms/format_conversion.h"
#include "transforms/geometric_pictures.h"
#include "transforms/geometric_transforms.h"
#include "transforms/operations.h"
#include "transforms/tone_transforms.h"
#include "ui/dialogs/crop_form.h"
#include "ui/dialogs/format_conversion_form.h"
#include "ui/dialogs/number_text.h"
#include "ui/dialogs/resize_form.h"
#include "ui/document/picture_document.h"
#include "ui/scan/scan_command.h"
#include "ui/scan/scan_dialogs.h"
#include "ui/ui_test_support.h"
#include "ui/view/image_scroll_box.h"
#include "ui/window/main_window.h"

using namespace tessarin;

namespace {

// Messages and prompts hold umlauts such as "Größe", so literals are read as UTF-8.
QString Q(const char* s) { return QString::fromUtf8(s); }

class PictureCommandsTest : public test::TMainWindowTest {
protected:
    void SetUp() override {
        TMainWindowTest::SetUp();
        Start();
    }
    // Fill runs on the next modal dialog, which must be a Form; Fill accepts or rejects it.
    template <class Form>
    void OnNextDialog(std::function<void(Form&)> Fill) {
        // Queued before the action is triggered, the zero-delay timer fires inside the dialog's
        // own event loop, where the dialog is the active modal widget. Fill must end the dialog by
        // OK or cancel. Otherwise exec does not return. Any other modal widget is a failure and is
        // rejected so that the command does not block.
        QTimer::singleShot(0, Main.get(), [Fill] {
            QWidget* shown = QApplication::activeModalWidget();
            auto* form = qobject_cast<Form*>(shown);
            if (!form) {
                ADD_FAILURE() << "expected " << Form::staticMetaObject.className();
                if (auto* d = qobject_cast<QDialog*>(shown)) d->reject();
                return;
            }
            Fill(*form);
        });
    }
    template <class Form>
    void CancelNextDialog() {
        // Cancelling goes through the form's own cancel button, the way a user leaves it.
        OnNextDialog<Form>([](Form& f) { f.CancelBtn->click(); });
    }
    // This is the picture as the scroll box shows it, which every result check compares.
    const TDibGraphic& View() { return Main->Image().Graphic(); }
};

using TransformPtr = std::unique_ptr<TImageTransform>;

template <class T>
std::unique_ptr<T> Make() {
    // The unique_ptr<T> converts to TransformPtr where the case lambdas return it.
    return std::make_unique<T>();
}

// ifColor16 maps to ifGray256 and every other format maps to ifColor16. The target therefore
// always differs from the source, whose own button the dialog disables.
TImageFormat OtherPaletteFormat(TImageFormat Format) { return Format == ifColor16 ? ifGray256 : ifColor16; }

// ------------------------------------------------------------------ results against the core

TEST_F(PictureCommandsTest, EachCommandGivesTheCoreTransformsResultAndUndoRestores) {
    // Arrange is null for commands that ask nothing before they run.
    struct Case {
        const char* Action;
        // Arranges the prompt answer or the dialog for a picture of the given format.
        std::function<void(TImageFormat)> Arrange;
        // The transform the command must have run.
        std::function<TransformPtr(TImageFormat)> Expected;
    };
    // Every rotation is expected to fill uncovered corners with white, so the expected transform
    // gets a white background.
    auto rotate = [](double Angle) {
        auto t = Make<TRotateTransform>();
        t->SetAngle(Angle);
        t->SetBackgroundColor(MakeRgb(255, 255, 255));
        return t;
    };
    const Case cases[] = {
        {"Rotate90Menu", nullptr, [&](TImageFormat) -> TransformPtr { return rotate(90); }},
        {"Rotate180Menu", nullptr, [&](TImageFormat) -> TransformPtr { return rotate(180); }},
        {"Rotate270Menu", nullptr, [&](TImageFormat) -> TransformPtr { return rotate(270); }},
        {"RotateArbitraryMenu", [&](TImageFormat) { Dialogs->Inputs.push_back(Q("30")); },
         [&](TImageFormat) -> TransformPtr { return rotate(30); }},
        {"FlipHorizontalMenu", nullptr, [](TImageFormat) -> TransformPtr { return Make<TFlipHorizontalTransform>(); }},
        {"FlipVerticalMenu", nullptr, [](TImageFormat) -> TransformPtr { return Make<TFlipVerticalTransform>(); }},
        {"NBLibDeskew", nullptr, [](TImageFormat) -> TransformPtr { return Make<TNBDeskewTransform>(); }},
        {"NegativeMenu", nullptr, [](TImageFormat) -> TransformPtr { return Make<TNegativeTransform>(); }},
        {"CropMenu",
         [&](TImageFormat) {
             OnNextDialog<TCropForm>([](TCropForm& f) {
                 f.LeftFld->setText("1");
                 f.TopFld->setText("2");
                 f.RightFld->setText("3");
                 // The leading space in " 1" must be accepted and read as 1.
                 f.BottomFld->setText(" 1");
                 f.OkBtn->click();
             });
         },
         [](TImageFormat) -> TransformPtr {
             auto t = Make<TCropTransform>();
             t->SetLeft(1);
             t->SetTop(2);
             t->SetRight(3);
             t->SetBottom(1);
             return t;
         }},
        {"SharpenMenu", nullptr, [](TImageFormat) -> TransformPtr { return Make<TSharpenTransform>(); }},
        {"SmoothMenu", nullptr, [](TImageFormat) -> TransformPtr { return Make<TSmoothTransform>(); }},
        {"IncreassBrightnessMenu", nullptr,
         [](TImageFormat) -> TransformPtr {
             auto t = Make<TBrightnessTransform>();
             // One step of the brightness commands is 3 percent up or down.
             t->SetPercent(3.0);
             return t;
         }},
        {"DecreaseBrightnessMenu", nullptr,
         [](TImageFormat) -> TransformPtr {
             auto t = Make<TBrightnessTransform>();
             t->SetPercent(-3.0);
             return t;
         }},
        {"IncreaseContrastMenu", nullptr,
         [](TImageFormat) -> TransformPtr {
             auto t = Make<TContrastTransform>();
             t->SetIncrease(true);
             // Both contrast commands use factor 5 and differ only in direction.
             t->SetFactor(5);
             return t;
         }},
        {"DecreaseContrastMenu", nullptr,
         [](TImageFormat) -> TransformPtr {
             auto t = Make<TContrastTransform>();
             t->SetIncrease(false);
             t->SetFactor(5);
             return t;
         }},
        {"EdgeDetectionMenu", nullptr, [](TImageFormat) -> TransformPtr { return Make<TEdgeTransform>(); }},
        {"GammaMenu", [&](TImageFormat) { Dialogs->Inputs.push_back(Q("2,2")); },
         [](TImageFormat) -> TransformPtr {
             auto t = Make<TGammaTransform>();
             t->SetGamma(2.2);
             return t;
         }},
        {"ConvertToGrayMenu", nullptr, [](TImageFormat) -> TransformPtr { return Make<TConvertToGrayTransform>(); }},
        {"FormatConversionMenu",
         [&](TImageFormat Format) {
             OnNextDialog<TFormatConversionForm>([Format](TFormatConversionForm& f) {
                 // Choosing the other palette format with dither checked must yield a format
                 // transform with quantizing off and dithering on.
                 f.FormatButton(OtherPaletteFormat(Format))->setChecked(true);
                 f.DitherCB->setChecked(true);
                 f.OkBtn->click();
             });
         },
         [](TImageFormat Format) -> TransformPtr {
             auto t = Make<TImageFormatTransform>();
             t->SetImageFormat(OtherPaletteFormat(Format));
             t->SetQuantize(false);
             t->SetDither(true);
             return t;
         }},
        {"ResizeMenu",
         [&](TImageFormat Format) {
             OnNextDialog<TResizeForm>([Format](TResizeForm& f) {
                 f.Aspectratio->setChecked(false);
                 f.WidthFld->setText("13");
                 f.HeightFld->setText("5");
                 // A click turns interpolation on, since the dialog opens with it off.
                 f.InterpolatedCB->click();
                 // The filter and target-format combos are indexed by their enum values, so the
                 // index chosen here is the enum the transform receives.
                 f.FilterCB->setCurrentIndex(int(ifMitchell));
                 // The target is ifGray256 for a true-colour source and true colour otherwise, so
                 // a real conversion always happens.
                 f.DestFormatCB->setCurrentIndex(int(Format == ifTrueColor ? ifGray256 : ifTrueColor));
                 f.OkBtn->click();
             });
         },
         [](TImageFormat Format) -> TransformPtr {
             auto t = Make<TResizeTransform>();
             t->SetWidth(13);
             t->SetHeight(5);
             t->SetInterpolated(true);
             t->SetFilter(ifMitchell);
             t->SetOverrideDestFormat(true);
             t->SetDestFormat(Format == ifTrueColor ? ifGray256 : ifTrueColor);
             return t;
         }},
    };

    for (TImageFormat format : test::kAllFormats) {
        // The seed format+3 gives each format its own random picture, and the odd 9x7 size
        // exercises uneven rows.
        auto original = test::RandomPicture(format, 9, 7, uint32_t(format) + 3);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Action) + " on format " + std::to_string(int(format)));
            // The original is shown again before each case, so every command starts from the same
            // picture.
            Show(*original);
            if (c.Arrange) c.Arrange(format);

            ASSERT_TRUE(A(c.Action)->isEnabled());
            A(c.Action)->trigger();
            ASSERT_TRUE(test::Settle(*Main));

            TDibGraphic expected;
            // The transform applied directly to the original gives the exact result the window
            // must show.
            c.Expected(format)->ApplyOnDest(*original, expected);
            EXPECT_TRUE(test::SamePicture(View(), expected));
            EXPECT_TRUE(Main->Dirty());
            // The progress bar must be back at 0 once the command is done.
            EXPECT_EQ(Main->ProgressPosition(), 0);
            // Undo keeps the picture from before, the one the job read: no copy of it.
            EXPECT_EQ(Main->Document().UndoBytes(), original->ImageSize());
            ASSERT_TRUE(A("UndoMenu")->isEnabled());
            A("UndoMenu")->trigger();
            ASSERT_TRUE(test::Settle(*Main));
            EXPECT_TRUE(test::SamePicture(View(), *original));
            // Undo back to the original clears the changed mark, and redo sets it again.
            EXPECT_FALSE(Main->Dirty());
            ASSERT_TRUE(A("RedoMenu")->isEnabled());
            A("RedoMenu")->trigger();
            ASSERT_TRUE(test::Settle(*Main));
            EXPECT_TRUE(test::SamePicture(View(), expected));
            EXPECT_TRUE(Main->Dirty());
        }
    }
}

TEST_F(PictureCommandsTest, QuarterTurnsOfBlackWhiteAndColourGiveTheSameGeometry) {
    // A picture whose left column and top row are black on white, in two formats.
    auto make = [](TImageFormat Format) {
        // 37x70 is not square, so quarter turns swap width and height, and the black column and
        // row fix the orientation.
        auto g = std::make_unique<TDibGraphic>();
        g->NewImage(37, 70, Format, nullptr, 0, 0);
        g->Fill(MakeRgb(255, 255, 255));
        for (int y = 0; y < 70; ++y) g->SetRGB(0, y, MakeRgb(0, 0, 0));
        for (int x = 0; x < 37; ++x) g->SetRGB(x, 0, MakeRgb(0, 0, 0));
        return g;
    };
    for (const char* item : {"Rotate90Menu", "Rotate180Menu", "Rotate270Menu"}) {
        SCOPED_TRACE(item);
        TDibGraphic results[2];
        int n = 0;
        for (TImageFormat format : {ifBlackWhite, ifTrueColor}) {
            Show(*make(format));
            A(item)->trigger();
            ASSERT_TRUE(test::Settle(*Main));
            // The result is copied because the next Show replaces the view's picture.
            results[n++].Assign(&View());
        }
        ASSERT_EQ(results[0].Width(), results[1].Width());
        ASSERT_EQ(results[0].Height(), results[1].Height());
        for (int y = 0; y < results[0].Height(); ++y)
            for (int x = 0; x < results[0].Width(); ++x)
                ASSERT_EQ(results[0].RGB(x, y).AsUInt32(), results[1].RGB(x, y).AsUInt32()) << x << "," << y;
    }
}

// ------------------------------------------------------------------ prompts

TEST_F(PictureCommandsTest, GammaPromptTakesCommaAndPointAndTheRangeEnds) {
    auto original = test::RandomPicture(ifTrueColor, 6, 5);
    const struct {
        const char* Text;
        double Gamma;
    } cases[] = {{"2,2", 2.2}, {"2.2", 2.2}, {" 0,5 ", 0.5}, {"7,0", 7.0}, {"0.1", 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Show(*original);
        Dialogs->Prompts.clear();
        Dialogs->Inputs.push_back(Q(c.Text));
        A("GammaMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        // A prompt is recorded as caption|label|default, and the gamma prompt offers "1,0".
        ASSERT_EQ(Dialogs->Prompts, QStringList{Q("Gamma|Gammawert (0,1 - 7,0)|1,0")});
        TGammaTransform gamma;
        gamma.SetGamma(c.Gamma);
        TDibGraphic expected;
        gamma.ApplyOnDest(*original, expected);
        EXPECT_TRUE(test::SamePicture(View(), expected));
    }
}

TEST_F(PictureCommandsTest, RotatePromptAsksForTheAngle) {
    auto original = test::RandomPicture(ifColor256, 8, 6);
    for (const char* text : {"12,5", "12.5"}) {
        SCOPED_TRACE(text);
        Show(*original);
        Dialogs->Prompts.clear();
        Dialogs->Inputs.push_back(Q(text));
        A("RotateArbitraryMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        // The rotate prompt offers 45 as its default angle.
        EXPECT_EQ(Dialogs->Prompts, QStringList{Q("Drehen|Drehwinkel|45")});
        TRotateTransform rotate;
        rotate.SetAngle(12.5);
        TDibGraphic expected;
        rotate.ApplyOnDest(*original, expected);
        EXPECT_TRUE(test::SamePicture(View(), expected));
    }
}

// ------------------------------------------------------------------ cancel and errors

TEST_F(PictureCommandsTest, CancelledDialogOrPromptChangesNothing) {
    auto original = test::RandomPicture(ifGray256, 10, 8);
    const struct {
        const char* Action;
        std::function<void()> Cancel;
    } cases[] = {
        {"RotateArbitraryMenu", [&] { Dialogs->Inputs.push_back(std::nullopt); }},
        {"GammaMenu", [&] { Dialogs->Inputs.push_back(std::nullopt); }},
        {"CropMenu", [&] { CancelNextDialog<TCropForm>(); }},
        {"FormatConversionMenu", [&] { CancelNextDialog<TFormatConversionForm>(); }},
        {"ResizeMenu", [&] { CancelNextDialog<TResizeForm>(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action);
        Show(*original);
        c.Cancel();
        A(c.Action)->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_TRUE(test::SamePicture(View(), *original));
        EXPECT_FALSE(Main->Dirty());
        // A cancelled command must push nothing onto the undo stack.
        EXPECT_FALSE(Main->Document().UndoStack().canUndo());
    }
    EXPECT_TRUE(Dialogs->Errors.isEmpty());
}

TEST_F(PictureCommandsTest, ErrorsAreShownAndLeaveThePictureAndChangeMark) {
    auto original = test::RandomPicture(ifTrueColor, 20, 10);
    // The factory returns a closure, so the dialog is armed only when the case runs, just before
    // its trigger.
    auto crop = [this](const char* Left, const char* Right) {
        return [this, Left, Right] {
            OnNextDialog<TCropForm>([Left, Right](TCropForm& f) {
                f.LeftFld->setText(Left);
                f.RightFld->setText(Right);
                f.OkBtn->click();
            });
        };
    };
    auto resize = [this](const char* Width, bool Interpolated) {
        return [this, Width, Interpolated] {
            OnNextDialog<TResizeForm>([Width, Interpolated](TResizeForm& f) {
                f.Aspectratio->setChecked(false);
                f.WidthFld->setText(Width);
                f.InterpolatedCB->setChecked(Interpolated);
                f.OkBtn->click();
            });
        };
    };
    const struct {
        const char* Action;
        std::function<void()> Arrange;
        const char* Message;
    } cases[] = {
        {"CropMenu", crop("10", "10"), "Ränder abschneiden nicht möglich: Ungültige Zuschnittangaben"},
        {"CropMenu", crop("zehn", "0"), "'zehn' ist kein gültiger Integerwert"},
        {"CropMenu", crop("1,5", "0"), "'1,5' ist kein gültiger Integerwert"},
        {"ResizeMenu", resize("1", true), "Größe verändern nicht möglich: Zielbild zu klein"},
        {"ResizeMenu", resize("0", false), "Größe verändern nicht möglich: Zielbild zu klein"},
        {"ResizeMenu", resize("", false), "'' ist kein gültiger Integerwert"},
        {"GammaMenu", [this] { Dialogs->Inputs.push_back(Q("hell")); }, "'hell' ist kein gültiger Gleitkommawert"},
        {"GammaMenu", [this] { Dialogs->Inputs.push_back(Q("9")); }, "Der Gammawert muss zwischen 0,1 und 7,0 liegen."},
        {"GammaMenu", [this] { Dialogs->Inputs.push_back(Q("0")); }, "Der Gammawert muss zwischen 0,1 und 7,0 liegen."},
        {"RotateArbitraryMenu", [this] { Dialogs->Inputs.push_back(Q("2.500,5")); },
         "'2.500,5' ist kein gültiger Gleitkommawert"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Action) + ": " + c.Message);
        Show(*original);
        Dialogs->Errors.clear();
        c.Arrange();
        A(c.Action)->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(Dialogs->Errors, QStringList{Q(c.Message)});
        EXPECT_TRUE(test::SamePicture(View(), *original));
        EXPECT_FALSE(Main->Dirty());
        // The size field must still read 20 x 10, so no half-applied result reached the window.
        EXPECT_EQ(Main->SizeStatusText(), Q("Größe (20 x 10)"));
    }
    Dialogs->Errors.clear();
}

TEST_F(PictureCommandsTest, CropWithNoMarginsCopiesAndMarksTheDocument) {
    auto original = test::RandomPicture(ifColor16, 7, 7);
    Show(*original);
    OnNextDialog<TCropForm>([](TCropForm& f) {
        EXPECT_EQ(f.windowTitle(), Q("Ränder beschneiden"));
        // All four margin fields open at "0".
        for (QLineEdit* e : {f.LeftFld, f.TopFld, f.RightFld, f.BottomFld}) EXPECT_EQ(e->text(), "0");
        f.OkBtn->click();
    });
    A("CropMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    // Zero margins give the same picture, yet the command still counts as a change and marks the
    // document.
    EXPECT_TRUE(test::SamePicture(View(), *original));
    EXPECT_TRUE(Main->Dirty());
}

TEST_F(PictureCommandsTest, CommandsWithoutAPictureAskNothingAndChangeNothing) {
    for (QAction* a : Main->PictureMenu->findChildren<QAction*>()) {
        // Unnamed items, disabled items and submenu holders are skipped, so only commands a user
        // could pick are triggered.
        if (a->objectName().isEmpty() || !a->isEnabled() || a->menu()) continue;
        SCOPED_TRACE(a->objectName().toStdString());
        a->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_TRUE(View().IsEmpty());
        EXPECT_FALSE(Main->Dirty());
        // With no picture, no prompt or dialog may open.
        EXPECT_EQ(Dialogs->Shown(), 0);
    }
}

// ------------------------------------------------------------------ dialog rules

TEST_F(PictureCommandsTest, ResizeDialogKeepsTheAspectRatioAndSwitchesItsInterpolationFields) {
    TDibGraphic picture;
    // A 400x300 picture gives a 4:3 ratio for the linked fields.
    picture.NewImage(400, 300, ifGray256, nullptr, 0, 0);
    Show(picture);
    OnNextDialog<TResizeForm>([](TResizeForm& f) {
        EXPECT_EQ(f.windowTitle(), Q("Vergrößen"));
        EXPECT_EQ(f.WidthFld->text(), "400");
        EXPECT_EQ(f.HeightFld->text(), "300");
        EXPECT_EQ(f.DestFormatCB->currentIndex(), int(ifGray256));
        EXPECT_EQ(f.FilterCB->currentText(), "Triangle");
        EXPECT_TRUE(f.Aspectratio->isChecked());
        // Filter and target format count only with "Interpoliert".
        for (bool on : {false, true, false}) {
            if (f.InterpolatedCB->isChecked() != on) f.InterpolatedCB->click();
            for (QWidget* w : std::initializer_list<QWidget*>{f.FilterCB, f.FilterLbl, f.DestFormatCB, f.DestFormatLbl})
                EXPECT_EQ(w->isEnabled(), on);
        }
        f.WidthFld->setText("200");
        // Leaving the width field with 200 sets the height to 300*200/400 = 150. Leaving the
        // height with 75 then gives a width of 400*75/300 = 100.
        f.WidthFldExit();
        EXPECT_EQ(f.HeightFld->text(), "150");
        f.HeightFld->setText("75");
        f.HeightFldExit();
        EXPECT_EQ(f.WidthFld->text(), "100");
        // Without the aspect ratio each field stays as typed.
        f.Aspectratio->setChecked(false);
        f.WidthFld->setText("120");
        f.WidthFldExit();
        EXPECT_EQ(f.HeightFld->text(), "75");
        // Not interpolated: the target format chosen here has no effect.
        f.DestFormatCB->setCurrentIndex(int(ifTrueColor));
        f.OkBtn->click();
    });
    A("ResizeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(View().Width(), 120);
    EXPECT_EQ(View().Height(), 75);
    EXPECT_EQ(View().ImageFormat(), ifGray256);
}

TEST_F(PictureCommandsTest, ResizeFieldThatIsNoNumberIsReportedOnLeavingIt) {
    TDibGraphic picture;
    picture.NewImage(40, 30, ifTrueColor, nullptr, 0, 0);
    Show(picture);
    OnNextDialog<TResizeForm>([](TResizeForm& f) {
        f.WidthFld->setText("breit");
        // The signal is emitted directly, as leaving the field would emit it. The bad text must be
        // reported, and the height must keep 30.
        emit f.WidthFld->editingFinished();
        EXPECT_EQ(f.HeightFld->text(), "30");
        f.CancelBtn->click();
    });
    A("ResizeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(Dialogs->Errors, QStringList{Q("'breit' ist kein gültiger Integerwert")});
    Dialogs->Errors.clear();
}

TEST_F(PictureCommandsTest, FormatDialogOffersEveryFormatButTheCurrentOne) {
    for (TImageFormat source : test::kAllFormats) {
        SCOPED_TRACE(int(source));
        Show(*test::RandomPicture(source, 4, 4));
        OnNextDialog<TFormatConversionForm>([source](TFormatConversionForm& f) {
            EXPECT_EQ(f.windowTitle(), Q("Format Konvertierung"));
            for (TImageFormat f2 : test::kAllFormats) {
                // Each format but the source is offered, and none starts checked.
                EXPECT_EQ(f.FormatButton(f2)->isEnabled(), f2 != source) << int(f2);
                EXPECT_FALSE(f.FormatButton(f2)->isChecked());
            }
            EXPECT_FALSE(f.DitherCB->isChecked());
            EXPECT_FALSE(f.QuantizeCB->isChecked());
            // No button chosen: true colour.
            EXPECT_EQ(f.GetDestFormat(), ifTrueColor);
            f.OkBtn->click();
        });
        A("FormatConversionMenu")->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        EXPECT_EQ(View().ImageFormat(), ifTrueColor);
        EXPECT_TRUE(Main->Dirty());
    }
}

TEST(FormatConversionForm, DestFormatIsTheFirstCheckedButton) {
    test::EnsureApplication();
    TFormatConversionForm form;
    for (TImageFormat f : test::kAllFormats) {
        // Buttons are checked one after another without unchecking the earlier ones, and each time
        // the result must be the format just checked.
        form.FormatButton(f)->setChecked(true);
        EXPECT_EQ(form.GetDestFormat(), f);
    }
}

// ------------------------------------------------------------------ other ways in

TEST_F(PictureCommandsTest, SizeFieldContextMenuAndToolButtonsReachTheCommands) {
    auto original = test::RandomPicture(ifTrueColor, 12, 9);
    Show(*original);
    bool shown = false;
    OnNextDialog<TResizeForm>([&shown](TResizeForm& f) {
        shown = true;
        EXPECT_EQ(f.WidthFld->text(), "12");
        f.CancelBtn->click();
    });
    auto* sizeField = Main->findChild<QToolButton*>("SizeField");
    ASSERT_NE(sizeField, nullptr);
    // The size field opens the resize dialog with the current width 12, and the dialog is
    // cancelled.
    sizeField->click();
    EXPECT_TRUE(shown);

    // The context menu's "Drehen" and "Spiegeln" hold the enabled picture commands.
    QStringList popup;
    // Only enabled submenus of the context menu are read, and within them only enabled items.
    for (QAction* a : Main->PopupMenu->actions())
        if (a->menu() && a->isEnabled())
            for (QAction* item : a->menu()->actions())
                if (item->isEnabled()) popup << item->objectName();
    EXPECT_EQ(popup, (QStringList{"Rotate90Menu", "Rotate180Menu", "Rotate270Menu", "RotateArbitraryMenu",
                                  "FlipHorizontalMenu", "FlipVerticalMenu"}));

    // The brightness buttons of the zoom bar.
    auto* bar = Main->findChild<QToolBar*>("Zoom Menu");
    ASSERT_NE(bar, nullptr);
    // The zoom bar's button for the brightness action must give the same +3 percent as the menu
    // item.
    auto* up = qobject_cast<QToolButton*>(bar->widgetForAction(A("IncreassBrightnessMenu")));
    ASSERT_NE(up, nullptr);
    up->click();
    ASSERT_TRUE(test::Settle(*Main));
    TBrightnessTransform brighter;
    brighter.SetPercent(3.0);
    TDibGraphic expected;
    brighter.ApplyOnDest(*original, expected);
    EXPECT_TRUE(test::SamePicture(View(), expected));
}

TEST_F(PictureCommandsTest, LongTransformMovesTheProgressBarAndEndsAtZero) {
    // A 300x200 picture resized to 450x310 with interpolation is large enough for many progress
    // steps.
    Show(*test::RandomPicture(ifTrueColor, 300, 200));
    auto* bar = Main->findChild<QProgressBar*>("dxBarProgress");
    ASSERT_NE(bar, nullptr);
    std::vector<int> positions;
    QObject::connect(bar, &QProgressBar::valueChanged, [&positions](int v) { positions.push_back(v); });
    OnNextDialog<TResizeForm>([](TResizeForm& f) {
        f.Aspectratio->setChecked(false);
        f.WidthFld->setText("450");
        f.HeightFld->setText("310");
        f.InterpolatedCB->click();
        f.OkBtn->click();
    });
    A("ResizeMenu")->trigger();
    ASSERT_TRUE(test::Settle(*Main));
    EXPECT_EQ(View().Width(), 450);
    ASSERT_GT(positions.size(), 10u);
    // All values but the last must rise, the last but one must pass 90, and the final value must
    // be 0.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1));
    EXPECT_GT(positions[positions.size() - 2], 90);
    EXPECT_EQ(positions.back(), 0);
    EXPECT_EQ(bar->value(), 0);
}

// ------------------------------------------------------------------ every enabled action

// What a user can see of the window: picture, view, document state, check marks, clipboard.
struct TWindowState {
    // Size, format, frame count and raw bits together make any pixel or format change visible.
    std::string Picture;
    // The undo state is kept as "index/count", so both a push and an undo show.
    std::string Undo;
    QString View;
    QString Document;
    QString Checks;
    QImage Clipboard;
    bool operator==(const TWindowState&) const = default;
};

std::string PictureBytes(const TDibGraphic& g) {
    std::string s = std::to_string(g.Width()) + "x" + std::to_string(g.Height()) + ":" +
                    std::to_string(int(g.ImageFormat())) + ":" + std::to_string(g.FrameCount()) + ":";
    if (!g.IsEmpty()) s.append(reinterpret_cast<const char*>(g.Bits()), g.ImageSize());
    return s;
}

TWindowState StateOf(TMain& Main) {
    TWindowState s;
    TImageScrollBox& view = Main.Image();
    s.Picture = PictureBytes(view.Graphic());
    s.Undo = std::to_string(Main.Document().UndoStack().index()) + "/" +
             std::to_string(Main.Document().UndoStack().count());
    // All the view settings sit in one string, so any of them changing breaks equality.
    s.View = QString("%1 %2 %3 %4 %5 %6 %7 %8")
                 .arg(view.ZoomPercent())
                 .arg(int(view.ZoomMode()))
                 .arg(int(view.MouseMode()))
                 .arg(view.AntiAliased())
                 .arg(view.Centered())
                 .arg(view.Animated())
                 .arg(Main.isVisible())
                 .arg(view.CurrentFrame());
    s.Document = QString("%1|%2|%3").arg(Main.Dirty()).arg(QString::fromStdString(Main.FileName())).arg(
        QString::fromStdString(Main.MultiPageFileName()));
    // Every checkable action contributes its name with + or -, so a toggled check mark shows.
    for (QAction* a : Main.findChildren<QAction*>())
        if (a->isCheckable()) s.Checks += a->objectName() + (a->isChecked() ? "+" : "-");
    s.Clipboard = QGuiApplication::clipboard()->image();
    return s;
}

TEST_F(PictureCommandsTest, EveryEnabledActionDoesSomethingVisible) {
    // A loaded colour picture with a file, zoomed to a percentage, and another picture on the
    // clipboard, so that every command has something to change.
    const std::string file = Dir.File("rundgang.png");
    {
        Show(*test::RandomPicture(ifTrueColor, 23, 17, 5));
        // The picture is saved to a real file, so Open and Save have a file to use, and the file's
        // write time can reveal a save.
        test::SaveNow(Main->Document(), file, false, nullptr);
    }
    auto clip = test::RandomPicture(ifTrueColor, 5, 4, 6);

    QStringList names;
    {
        // Names are collected once. Each round looks its action up again by name, because Start
        // builds a new window.
        for (QAction* a : Main->findChildren<QAction*>())
            if (!a->objectName().isEmpty() && !a->menu() && !a->isSeparator()) names << a->objectName();
    }
    ASSERT_GT(names.size(), 40);
    QStringList walked;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Closing asks about unsaved work; the walk starts afresh each time.
        Main->SetDirty(false);
        Main->close();
        ASSERT_TRUE(test::Settle(*Main));
        Start();
        Dialogs->Lenient = true;
        Main->LoadFile(file);
        ASSERT_TRUE(test::Settle(*Main));
        // Zoom is set to 37 percent and another picture is put on the clipboard, so zoom and paste
        // commands have something to change.
        Main->Image().SetZoomPercent(37);
        CopyToClipboard(*clip);
        // Enabled states are updated for the loaded picture before isEnabled is read.
        Main->UpdateMenuState();
        QAction* action = Main->ActionByName(name);
        ASSERT_NE(action, nullptr);
        if (!action->isEnabled() || !action->isVisible()) continue;
        // Choosing the radio item already chosen changes nothing by its nature: choose another first.
        if (action->actionGroup() && action->isChecked())
            for (QAction* other : action->actionGroup()->actions())
                if (other != action && other->isEnabled()) {
                    other->trigger();
                    ASSERT_TRUE(test::Settle(*Main));
                    break;
                }
        const TWindowState before = StateOf(*Main);
        const auto fileTime = std::filesystem::last_write_time(file);
        const int shownBefore = Dialogs->Shown();
        QStringList modals;
        QTimer closer;
        // Every 5 ms the closer records and ends any modal widget, rejecting dialogs and closing
        // other widgets, so no command blocks the walk.
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [&modals] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                modals << w->metaObject()->className();
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
                else w->close();
            }
        });
        closer.start();
        // The spy is made before the trigger so that a scan that ends quickly is not missed.
        QSignalSpy scanEnded(&Main->ScanPlatform(), &TQtScanPlatform::ScanEnded);
        action->trigger();
        ASSERT_TRUE(test::Settle(*Main));
        // A scan command returns at once and works on its own thread: what it shows comes by its end.
        if (ScanRunning() && scanEnded.isEmpty()) {
            EXPECT_TRUE(scanEnded.wait(120000)) << "the scan did not end";
        }
        ASSERT_TRUE(test::Settle(*Main));
        closer.stop();
        // An action passes if the window state or the file's write time changed, if the dialog
        // double counted a new dialog, or if the closer met a modal widget.
        const bool changed = !(StateOf(*Main) == before) || std::filesystem::last_write_time(file) != fileTime;
        EXPECT_TRUE(changed || Dialogs->Shown() > shownBefore || !modals.isEmpty())
            << "enabled and does nothing visible";
        walked << name;
        // Errors are cleared so that one action's error does not carry into the next round.
        Dialogs->Errors.clear();
    }
    // The walk reached the picture commands and the document commands alike.
    for (const char* n : {"NegativeMenu", "ResizeMenu", "Rotate90Menu", "OpenMenu", "SaveMenu", "CopyMenu",
                          "PasteMenu", "FitWidthMenu", "PunchConfig"})
        EXPECT_TRUE(walked.contains(n)) << n;
}

// ------------------------------------------------------------------ the table of operations

// Every action under Menu, its submenus included.
QList<QAction*> ActionsUnder(QMenu* Menu) {
    QList<QAction*> all;
    // Each item is listed before the items of its submenu, which keeps menu order for the order
    // check.
    for (QAction* a : Menu->actions()) {
        all << a;
        if (a->menu()) all << ActionsUnder(a->menu());
    }
    return all;
}

std::unique_ptr<TDibGraphic> Load(const std::string& File) {
    // The graphic type is chosen from the file name, and Save uses the same choice.
    auto picture = CreateGraphicForFile(File);
    picture->LoadFromFile(File);
    return picture;
}

void Save(const TDibGraphic& Picture, const std::string& File) {
    auto written = CreateGraphicForFile(File);
    // The picture is copied into a graphic of the file's kind before writing.
    written->Assign(&Picture);
    written->SaveToFile(File);
}

// Every command of the table is an item of "Bil&d" (and of the zoom bar where the table says so)
// with the table's caption, in the table's order.
TEST_F(PictureCommandsTest, EveryCommandIsAMenuItemWithTheTablesCaption) {
    // A picture is shown so that every command can be enabled.
    Show(*test::RandomPicture(ifTrueColor, 8, 6));
    const QList<QAction*> menu = ActionsUnder(Main->PictureMenu);
    const QList<QAction*> bar = Main->findChild<QToolBar*>("Zoom Menu")->actions();
    QStringList order;
    for (const TPictureCommand& command : PictureCommands()) {
        SCOPED_TRACE(command.Name);
        QAction* action = Main->ActionByName(QString::fromStdString(command.Name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromStdString(command.Caption));
        EXPECT_TRUE(menu.contains(action));
        EXPECT_TRUE(action->isVisible() && action->isEnabled());
        EXPECT_EQ(bar.contains(action), command.OnToolBar);
        ASSERT_NE(FindOperation(command.Operation), nullptr);
        // Each operation must have options, so it can be given on the command line.
        EXPECT_FALSE(FindOperation(command.Operation)->Options.empty());
        // A submenu holds its commands; "Bil&d" holds the others directly.
        const QMenu* parent = Main->PictureMenu->actions().contains(action) ? Main->PictureMenu : nullptr;
        for (QAction* a : menu)
            if (a->menu() && a->menu()->actions().contains(action)) parent = a->menu();
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(parent->objectName(), command.Menu.empty() ? QStringLiteral("PictureMenu") : QString::fromStdString(command.Menu));
        order << action->objectName();
    }
    // The menu shows the commands in the table's order.
    QStringList shown;
    // Submenu holders are left out, so only commands are compared with the table's order.
    for (QAction* a : menu)
        if (!a->menu()) shown << a->objectName();
    EXPECT_EQ(shown, order);
}

// The window's command and the command line option with the values the window used: the same
// file, or the same failure.
TEST_F(PictureCommandsTest, WindowAndCommandLineGiveTheSamePictures) {
    // Without a built command-line tool there is nothing to compare with, so the test is skipped.
    if (!std::filesystem::exists(test::kCli)) GTEST_SKIP() << "tessarin-cli is not built";
    // Format registration lets Load and Save create BMP graphics.
    RegisterCoreFormats();
    RegisterBitmapFormatIfMissing();
    // What the window's prompts and dialogs are given, and the values that stand for it.
    struct TAnswer {
        std::function<void()> Arrange;
        TOperationValues Values;
    };
    // Each command that asks gets both what the window's prompt or dialog is given and the
    // operation values that stand for the same choice.
    const std::map<std::string, TAnswer> answers = {
        {"RotateArbitraryMenu", {[this] { Dialogs->Inputs.push_back(QStringLiteral("30")); }, {30}}},
        {"GammaMenu", {[this] { Dialogs->Inputs.push_back(QStringLiteral("2,2")); }, {2.2}}},
        {"CropMenu",
         {[this] {
              OnNextDialog<TCropForm>([](TCropForm& f) {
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
                  f.Aspectratio->setChecked(false);
                  f.WidthFld->setText("50");
                  f.HeightFld->setText("20");
                  f.InterpolatedCB->click();
                  f.FilterCB->setCurrentIndex(ifLanczos3);
                  f.DestFormatCB->setCurrentIndex(ifColor256);
                  f.OkBtn->click();
              });
          },
          {50, 20, 0, double(ifLanczos3), double(ifColor256)}}},
    };
    const std::pair<const char*, std::unique_ptr<TDibGraphic>> pictures[] = {
        {"colour.bmp", test::RandomPicture(ifTrueColor, 41, 29)},
        {"page.bmp", test::RandomPicture(ifBlackWhite, 70, 45)},
    };
    for (const auto& [name, picture] : pictures) Save(*picture, Dir.File(name));

    for (const TPictureCommand& command : PictureCommands()) {
        const TOperation& op = *FindOperation(command.Operation);
        // Commands that ask nothing run with the table's own values.
        TOperationValues values = command.Values;
        if (command.Ask != TAsk::Nothing) {
            // A command that asks but has no entry here fails, rather than running with the
            // table's values.
            ASSERT_TRUE(answers.count(command.Name)) << command.Name << " asks, but the test has no answer";
            values = answers.at(command.Name).Values;
        }
        std::string options;
        // Each argument is wrapped in single quotes and appended to the command line.
        for (const std::string& a : OperationArguments(op, values)) options += " '" + a + "'";
        for (const auto& [name, picture] : pictures) {
            SCOPED_TRACE(command.Name + " on " + name + ":" + options);
            Show(*Load(Dir.File(name)));
            Dialogs->Errors.clear();
            if (command.Ask != TAsk::Nothing) answers.at(command.Name).Arrange();
            Main->ActionByName(QString::fromStdString(command.Name))->trigger();
            ASSERT_TRUE(test::Settle(*Main));

            // Any cli.bmp from an earlier round is removed, so an old file cannot pass as new
            // output or as a refused run's file.
            std::filesystem::remove(Dir.File("cli.bmp"));
            const test::CliRun run = test::RunCli(Dir, std::string("convert ") + name + " cli.bmp" + options);
            // If the window refused, the tool must exit with status 1 and write no file.
            if (!Dialogs->Errors.isEmpty()) {
                // The window refused: so does the command line, and writes nothing.
                EXPECT_EQ(run.Status, 1) << Dialogs->Errors.join("\n").toStdString();
                EXPECT_FALSE(std::filesystem::exists(Dir.File("cli.bmp")));
                continue;
            }
            ASSERT_EQ(run.Status, 0) << run.Err;
            // The window's result is written through the same BMP writer, so equal pictures give
            // equal files.
            Save(Main->Image().Graphic(), Dir.File("window.bmp"));
            // Compared as a flag: the files are binary.
            EXPECT_TRUE(test::ReadAll(Dir.File("cli.bmp")) == test::ReadAll(Dir.File("window.bmp")));
        }
    }
    // The errors left by the last refused round are cleared.
    Dialogs->Errors.clear();
}

// ------------------------------------------------------------------ numbers typed by the user

TEST(NumberText, WholeNumbersAreStrict) {
    const struct {
        const char* Text;
        std::optional<int32_t> Value;
    } cases[] = {{"0", 0},        {"42", 42},         {" -7 ", -7},          {"+3", 3},          {"2147483647", 2147483647},
                 {"2147483648", {}}, {"1,5", {}},     {"1.5", {}},           {"", {}},           {"-", {}},
                 {"12a", {}},     {"0x10", {}},       {"1 000", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // A refused text must throw std::runtime_error, not return some value.
        if (c.Value) EXPECT_EQ(StrictTextToInt(Q(c.Text)), *c.Value);
        else EXPECT_THROW(StrictTextToInt(Q(c.Text)), std::runtime_error);
    }
}

TEST(NumberText, DecimalsTakeCommaOrPointButNoGrouping) {
    const struct {
        const char* Text;
        std::optional<double> Value;
    } cases[] = {{"2,2", 2.2}, {"2.2", 2.2}, {"7", 7.0}, {"-0,5", -0.5}, {" 1,0 ", 1.0},
                 {"2.500,5", {}}, {"1,2,3", {}}, {"", {}}, {"abc", {}}, {"inf", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        if (c.Value) EXPECT_DOUBLE_EQ(DecimalTextToFloat(Q(c.Text)), *c.Value);
        else EXPECT_THROW(DecimalTextToFloat(Q(c.Text)), std::runtime_error);
    }
}

}  // namespace
