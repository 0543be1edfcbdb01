#include "ui/picture_commands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <memory>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/host_hooks.h"
#include "transforms/format_conversion.h"
#include "transforms/geometric_transforms.h"
#include "transforms/tone_transforms.h"
#include "ui/crop_form.h"
#include "ui/dialogs.h"
#include "ui/format_conversion_form.h"
#include "ui/image_scroll_box.h"
#include "ui/main_window.h"
#include "ui/command_runner.h"
#include "ui/picture_document.h"
#include "ui/number_text.h"
#include "ui/resize_form.h"

namespace tessarin {

namespace {

void ExecOrAbort(QDialog& Dialog) {
    if (Dialog.exec() != QDialog::Accepted) throw EAbort();
}

// The prompt's confirmed text; a cancel ends the command.
QString Prompt(TMain& Main, const QString& Caption, const QString& Text, const QString& Default) {
    QString value = Default;
    if (!Main.Dialogs().InputQuery(Caption, Text, value)) throw EAbort();
    return value;
}

// Without a picture there is nothing to ask about or change.
bool NoPicture(TMain& Main) { return Main.Document().Picture().IsEmpty(); }

// Runs Make on the picture on the worker thread; the result becomes the picture as one step.
void RunEdit(TMain& Main, const QString& Text, bool CanStop, const std::function<void(const TDibGraphic&, TDibGraphic&, TJobControl&)>& Make,
             const TLosslessEdit* Lossless) {
    const TDibGraphic& picture = Main.Document().Picture();
    auto result = std::make_unique<TDibGraphic>();
    Main.Runner().Run(Text + QStringLiteral(" ..."), CanStop, [&](TJobControl& Job) { Make(picture, *result, Job); });
    Main.Document().ApplyResult(Text, std::move(result), Lossless);
    Main.Image().Redraw(true);
    Main.UpdateMenuState();
}

void QuarterTurn(const TDibGraphic& Source, TDibGraphic& Dest, int Degrees, TJobControl* Job) {
    if (Source.ImageFormat() == ifBlackWhite) {
        FastRotateBlackWhite(Source, Dest, Degrees);
        return;
    }
    TRotateTransform rotate;
    rotate.SetAngle(Degrees);
    rotate.SetBackgroundColor(MakeRgb(255, 255, 255));
    if (Job) rotate.OnProgress = [Job](const void*, uint8_t Percent) { Job->Progress(Percent); };
    rotate.ApplyOnDest(Source, Dest);
}

}  // namespace

void ApplyPictureTransform(TMain& Main, TImageTransform& Transform, const QString& Text) {
    if (NoPicture(Main)) return;
    RunEdit(Main, Text, true,
            [&Transform](const TDibGraphic& Source, TDibGraphic& Dest, TJobControl& Job) {
                Transform.OnProgress = [&Job](const void*, uint8_t Percent) { Job.Progress(Percent); };
                Transform.ApplyOnDest(Source, Dest);
            },
            nullptr);
}

void InvolutionCommand(TMain& Main, const QString& Text, const std::function<std::unique_ptr<TImageTransform>()>& Make) {
    if (NoPicture(Main)) return;
    TLosslessEdit lossless;
    lossless.Forward = [Make](const TDibGraphic& Source, TDibGraphic& Dest) { Make()->ApplyOnDest(Source, Dest); };
    lossless.Backward = lossless.Forward;
    RunEdit(Main, Text, true,
            [&Make](const TDibGraphic& Source, TDibGraphic& Dest, TJobControl& Job) {
                std::unique_ptr<TImageTransform> transform = Make();
                transform->OnProgress = [&Job](const void*, uint8_t Percent) { Job.Progress(Percent); };
                transform->ApplyOnDest(Source, Dest);
            },
            &lossless);
}

void QuarterTurnCommand(TMain& Main, int Degrees) {
    if (NoPicture(Main)) return;
    TLosslessEdit lossless;
    lossless.Forward = [Degrees](const TDibGraphic& Source, TDibGraphic& Dest) {
        QuarterTurn(Source, Dest, Degrees, nullptr);
    };
    lossless.Backward = [Degrees](const TDibGraphic& Source, TDibGraphic& Dest) {
        QuarterTurn(Source, Dest, 360 - Degrees, nullptr);
    };
    RunEdit(Main, QStringLiteral("Drehen %1°").arg(Degrees), true,
            [Degrees](const TDibGraphic& Source, TDibGraphic& Dest, TJobControl& Job) {
                QuarterTurn(Source, Dest, Degrees, &Job);
            },
            &lossless);
}

void RotateArbitraryCommand(TMain& Main) {
    if (NoPicture(Main)) return;
    const QString text = Prompt(Main, QStringLiteral("Drehen"), QStringLiteral("Drehwinkel"), QStringLiteral("45"));
    TRotateTransform rotate;
    rotate.SetAngle(DecimalTextToFloat(text));
    rotate.SetBackgroundColor(MakeRgb(255, 255, 255));
    ApplyPictureTransform(Main, rotate, QStringLiteral("Drehen %1°").arg(text.trimmed()));
}

void CropCommand(TMain& Main) {
    if (NoPicture(Main)) return;
    TCropForm form(&Main);
    ExecOrAbort(form);
    TCropTransform crop;
    crop.SetLeft(StrictTextToInt(form.LeftFld->text()));
    crop.SetTop(StrictTextToInt(form.TopFld->text()));
    crop.SetRight(StrictTextToInt(form.RightFld->text()));
    crop.SetBottom(StrictTextToInt(form.BottomFld->text()));
    crop.SetCropMode(cmRemoveBorders);
    ApplyPictureTransform(Main, crop, QStringLiteral("Ränder abschneiden"));
}

void GammaCommand(TMain& Main) {
    if (NoPicture(Main)) return;
    // A decimal point is taken as well as the comma: 2.2 and 2,2 both mean 2.2.
    const QString text =
        Prompt(Main, QStringLiteral("Gamma"), QStringLiteral("Gammawert (0,1 - 7,0)"), QStringLiteral("1,0"));
    const double value = DecimalTextToFloat(text);
    // The prompt names the range; a value outside it is refused, not quietly changed.
    if (!(value >= 0.1 && value <= 7.0)) {
        Main.Dialogs().Error(QStringLiteral("Der Gammawert muss zwischen 0,1 und 7,0 liegen."));
        throw EAbort();
    }
    TGammaTransform gamma;
    gamma.SetGamma(value);
    ApplyPictureTransform(Main, gamma, QStringLiteral("Gamma"));
}

void FormatConversionCommand(TMain& Main) {
    if (NoPicture(Main)) return;
    TFormatConversionForm form(&Main);
    form.SetSourceFormat(Main.Document().Picture().ImageFormat());
    ExecOrAbort(form);
    TImageFormatTransform convert;
    convert.SetImageFormat(form.GetDestFormat());
    convert.SetQuantize(form.QuantizeCB->isChecked());
    convert.SetDither(form.DitherCB->isChecked());
    ApplyPictureTransform(Main, convert, QStringLiteral("Format Umwandlung"));
}

void ResizeCommand(TMain& Main) {
    if (NoPicture(Main)) return;
    const TDibGraphic& picture = Main.Document().Picture();
    TResizeTransform resize;
    TResizeForm form(&Main);
    form.SetDialogsProvider([&Main]() -> IDialogs& { return Main.Dialogs(); });
    form.WidthFld->setText(QString::number(picture.Width()));
    form.HeightFld->setText(QString::number(picture.Height()));
    form.AspectFactor = float(picture.Width()) / float(picture.Height());
    form.DestFormatCB->setCurrentIndex(int(picture.ImageFormat()));
    ExecOrAbort(form);
    resize.SetInterpolated(form.InterpolatedCB->isChecked());
    if (resize.Interpolated()) {
        resize.SetFilter(TInterpolationFilter(form.FilterCB->currentIndex()));
        const auto format = TImageFormat(form.DestFormatCB->currentIndex());
        if (format != picture.ImageFormat()) {
            resize.SetOverrideDestFormat(true);
            resize.SetDestFormat(format);
        }
    }
    resize.SetWidth(StrictTextToInt(form.WidthFld->text()));
    resize.SetHeight(StrictTextToInt(form.HeightFld->text()));
    ApplyPictureTransform(Main, resize, QStringLiteral("Größe verändern"));
}

}  // namespace tessarin
