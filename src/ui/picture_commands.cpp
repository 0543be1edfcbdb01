#include "ui/picture_commands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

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
bool NoPicture(TMain& Main) { return Main.Image().Graphic().IsEmpty(); }

void Finish(TMain& Main) {
    Main.SetDirty(true);
    Main.Image().Redraw(true);
    // "&Zurück" follows the undo copy at once, not only at the next refresh.
    Main.UpdateMenuState();
}

}  // namespace

void ApplyPictureTransform(TMain& Main, TImageTransform& Transform) {
    TDibGraphic& picture = Main.Image().Graphic();
    if (picture.IsEmpty()) return;
    TDibGraphic& undo = Main.UndoGraphic();
    undo.Assign(&picture);
    Transform.OnProgress = [&Main](const void* Sender, uint8_t Percent) { Main.ShowProgress(Sender, Percent); };
    try {
        Transform.ApplyOnDest(undo, picture);
    } catch (...) {
        // A failed run may have recreated the picture without filling it.
        picture.Assign(&undo);
        throw;
    }
    Finish(Main);
}

void QuarterTurnCommand(TMain& Main, int Degrees) {
    TDibGraphic& picture = Main.Image().Graphic();
    if (picture.IsEmpty()) return;
    TBusyCursor busy;
    TDibGraphic copy;
    copy.Assign(&picture);
    try {
        if (copy.ImageFormat() == ifBlackWhite) {
            FastRotateBlackWhite(copy, picture, Degrees);
        } else {
            TRotateTransform rotate;
            rotate.SetAngle(Degrees);
            rotate.SetBackgroundColor(MakeRgb(255, 255, 255));
            rotate.OnProgress = [&Main](const void* Sender, uint8_t Percent) { Main.ShowProgress(Sender, Percent); };
            rotate.ApplyOnDest(copy, picture);
        }
    } catch (...) {
        picture.Assign(&copy);
        throw;
    }
    Finish(Main);
}

void RotateArbitraryCommand(TMain& Main) {
    if (NoPicture(Main)) return;
    const QString text = Prompt(Main, QStringLiteral("Drehen"), QStringLiteral("Drehwinkel"), QStringLiteral("45"));
    TRotateTransform rotate;
    rotate.SetAngle(DecimalTextToFloat(text));
    rotate.SetBackgroundColor(MakeRgb(255, 255, 255));
    ApplyPictureTransform(Main, rotate);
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
    ApplyPictureTransform(Main, crop);
}

void GammaCommand(TMain& Main) {
    if (NoPicture(Main)) return;
    // A decimal point is taken as well as the comma: 2.2 and 2,2 both mean 2.2.
    const QString text =
        Prompt(Main, QStringLiteral("Gamma"), QStringLiteral("Gammawert (0,1 - 7,0)"), QStringLiteral("1,0"));
    TGammaTransform gamma;
    gamma.SetGamma(DecimalTextToFloat(text));
    ApplyPictureTransform(Main, gamma);
}

void FormatConversionCommand(TMain& Main) {
    if (NoPicture(Main)) return;
    TFormatConversionForm form(&Main);
    form.SetSourceFormat(Main.Image().Graphic().ImageFormat());
    ExecOrAbort(form);
    TImageFormatTransform convert;
    convert.SetImageFormat(form.GetDestFormat());
    convert.SetQuantize(form.QuantizeCB->isChecked());
    convert.SetDither(form.DitherCB->isChecked());
    ApplyPictureTransform(Main, convert);
}

void ResizeCommand(TMain& Main) {
    if (NoPicture(Main)) return;
    const TDibGraphic& picture = Main.Image().Graphic();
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
    ApplyPictureTransform(Main, resize);
}

}  // namespace tessarin
