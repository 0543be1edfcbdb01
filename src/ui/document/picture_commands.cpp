/*
 * Turns a picture command into values and a background job. RunPictureCommand finds the command's
 * operation and takes its values from the command itself, from a number prompt, or from the crop,
 * format or resize dialog, then passes them through CompleteValues. The operation runs through the
 * host's runner on a snapshot of the picture, writing into a fresh result and reporting progress.
 * Back on the GUI thread, the result goes to the document and the menus are updated. A cancelled
 * dialog or prompt, or a number out of range, throws EAbort before any job starts.
 */
#include "ui/document/picture_commands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <memory>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "ui/dialogs/crop_form.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/format_conversion_form.h"
#include "ui/dialogs/number_text.h"
#include "ui/dialogs/resize_form.h"
#include "ui/document/command_host.h"
#include "ui/document/command_runner.h"
#include "ui/document/picture_document.h"
#include "ui/view/image_scroll_box.h"

namespace tessarin {

namespace {


// Any result other than Accepted, such as Cancel or closing the dialog, becomes EAbort, so callers
// need no check of their own.
void ExecOrAbort(QDialog& Dialog) {
    if (Dialog.exec() != QDialog::Accepted) throw EAbort();
}

// The prompt's number, within the range of the command's first parameter; the text, for the
// undo step's name.
double PromptValue(ICommandHost& Host, const TPictureCommand& Command, const TOperation& Op, QString& Text) {
    const TValuePrompt& prompt = Command.Prompt;
    Text = Q(prompt.Default);
    // Text starts as the prompt's default and holds what was typed once the query returns; a
    // cancelled query aborts.
    if (!Host.Dialogs().InputQuery(Q(prompt.Caption), Q(prompt.Label), Text)) throw EAbort();
    // A decimal point is taken as well as the comma: 2.2 and 2,2 both mean 2.2.
    const double value = DecimalTextToFloat(Text);
    // The range is refused, not quietly changed.
    const TOperationParam& param = Op.Params.front();
    if (!ValidValue(param, value)) {
        Host.Dialogs().Error(QStringLiteral("Der ") + Q(prompt.Value) + QStringLiteral(" muss zwischen ") +
                             Q(RangeText(param, " und ", ',')) + QStringLiteral(" liegen."));
        throw EAbort();
    }
    return value;
}

TOperationValues CropValues(ICommandHost& Host) {
    TCropForm form(&Host.Window());
    ExecOrAbort(form);
    // The four values go in this order: left, top, right, bottom.
    return {double(StrictTextToInt(form.LeftFld->text())), double(StrictTextToInt(form.TopFld->text())),
            double(StrictTextToInt(form.RightFld->text())), double(StrictTextToInt(form.BottomFld->text()))};
}

TOperationValues FormatValues(ICommandHost& Host) {
    TFormatConversionForm form(&Host.Window());
    form.SetSourceFormat(Host.Document().Picture().ImageFormat());
    ExecOrAbort(form);
    // The destination format is passed as its number, then dither and quantize as 1 or 0.
    return {double(form.GetDestFormat()), form.DitherCB->isChecked() ? 1.0 : 0.0,
            form.QuantizeCB->isChecked() ? 1.0 : 0.0};
}

// Width, height, no percentage; the filter and the target format only for an interpolated resize.
TOperationValues ResizeValues(ICommandHost& Host) {
    const TDibGraphic& picture = Host.Document().Picture();
    TResizeForm form(&Host.Window());
    form.SetDialogsProvider([&Host]() -> IDialogs& { return Host.Dialogs(); });
    form.WidthFld->setText(QString::number(picture.Width()));
    form.HeightFld->setText(QString::number(picture.Height()));
    // The width over the height: 800 by 600 gives about 1.33. An empty picture never gets here,
    // because RunPictureCommand returns first.
    form.AspectFactor = float(picture.Width()) / float(picture.Height());
    form.DestFormatCB->setCurrentIndex(int(picture.ImageFormat()));
    ExecOrAbort(form);
    const bool interpolated = form.InterpolatedCB->isChecked();
    // A value of -1 stands for filter and format when the resize is not interpolated.
    const double filter = interpolated ? form.FilterCB->currentIndex() : -1;
    const double format = interpolated ? form.DestFormatCB->currentIndex() : -1;
    const double width = StrictTextToInt(form.WidthFld->text());
    const double height = StrictTextToInt(form.HeightFld->text());
    return {width, height, 0, filter, format};
}

}  // namespace

void RunPictureCommand(ICommandHost& Host, const TPictureCommand& Command) {
    // An empty picture ends the command before any prompt or dialog is shown.
    if (Host.Document().Picture().IsEmpty()) return;
    const TOperation* op = FindOperation(Command.Operation);
    if (!op) throw EVadareduError("No picture operation " + Command.Operation);
    TOperationValues values = Command.Values;
    QString text = Q(Command.UndoText);
    switch (Command.Ask) {
        case TAsk::Nothing: break;
        case TAsk::Prompt: {
            QString typed;
            values = {PromptValue(Host, Command, *op, typed)};
            // Only an undo text holding %1 takes the typed number, trimmed: a text "%1 Grad" with
            // " 90 " typed becomes "90 Grad".
            if (text.contains(QStringLiteral("%1"))) text = text.arg(typed.trimmed());
            break;
        }
        case TAsk::CropDialog: values = CropValues(Host); break;
        case TAsk::FormatDialog: values = FormatValues(Host); break;
        case TAsk::ResizeDialog: values = ResizeValues(Host); break;
    }
    values = CompleteValues(*op, values);

    // The job works on the picture as it is now; the window may show another page meanwhile.
    auto result = std::make_shared<TDibGraphic>();
    Host.Runner().Start(
        text + QStringLiteral(" ..."), true,
        [op, values, picture = Host.Document().Snapshot(), result](TJobControl& Job) {
            ApplyOperation(*op, values, *picture, *result,
                           [&Job](const void*, uint8_t Percent) { Job.Progress(Percent); });
        },
        Host.Then([&Host, text, result] {
            // With Replace left false, ApplyResult puts the result among the pages in memory and
            // keeps the current marks, as one undo step named text.
            Host.Document().ApplyResult(text, result);
            Host.UpdateMenuState();
        }));
}

}  // namespace tessarin
