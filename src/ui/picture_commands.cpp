/*
 * Runs one picture command: it finds the command's operation, gathers the values by Command.Ask
 * (preset, a typed number, or the crop, format or resize dialog), and completes them with
 * CompleteValues. It then starts ApplyOperation on a snapshot of the picture through the command
 * runner. The completion hands the result to the document as one undo step and refreshes the
 * menus. A dialog or prompt that is not accepted throws EAbort before any job starts.
 */
#include "ui/picture_commands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <memory>

#include "image/dib_graphic.h"
#include "image/errors.h"
#include "ui/command_runner.h"
#include "ui/crop_form.h"
#include "ui/dialogs.h"
#include "ui/format_conversion_form.h"
#include "ui/image_scroll_box.h"
#include "ui/main_window.h"
#include "ui/number_text.h"
#include "ui/picture_document.h"
#include "ui/resize_form.h"

namespace tessarin {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

void ExecOrAbort(QDialog& Dialog) {
    // Every dialog-based gatherer below uses this, so cancelling a dialog ends the command through
    // EAbort.
    if (Dialog.exec() != QDialog::Accepted) throw EAbort();
}

// The prompt's number, within the range of the command's first parameter; the text, for the
// undo step's name.
double PromptValue(TMain& Main, const TPictureCommand& Command, const TOperation& Op, QString& Text) {
    const TValuePrompt& prompt = Command.Prompt;
    Text = Q(prompt.Default);
    // Text carries the default into the prompt and the typed text back out, for the caller's undo
    // name.
    if (!Main.Dialogs().InputQuery(Q(prompt.Caption), Q(prompt.Label), Text)) throw EAbort();
    // A decimal point is taken as well as the comma: 2.2 and 2,2 both mean 2.2.
    const double value = DecimalTextToFloat(Text);
    // The range is refused, not quietly changed.
    const TOperationParam& param = Op.Params.front();
    // The range is that of the operation's first parameter, and the message shows it with " und "
    // and a decimal comma.
    if (!ValidValue(param, value)) {
        Main.Dialogs().Error(QStringLiteral("Der ") + Q(prompt.Value) + QStringLiteral(" muss zwischen ") +
                             Q(RangeText(param, " und ", ',')) + QStringLiteral(" liegen."));
        throw EAbort();
    }
    return value;
}

TOperationValues CropValues(TMain& Main) {
    TCropForm form(&Main);
    ExecOrAbort(form);
    // The four values go in the order left, top, right, bottom.
    return {double(StrictTextToInt(form.LeftFld->text())), double(StrictTextToInt(form.TopFld->text())),
            double(StrictTextToInt(form.RightFld->text())), double(StrictTextToInt(form.BottomFld->text()))};
}

TOperationValues FormatValues(TMain& Main) {
    TFormatConversionForm form(&Main);
    form.SetSourceFormat(Main.Document().Picture().ImageFormat());
    ExecOrAbort(form);
    // The destination format goes as its enum value, then dithering and quantizing as the flags 1
    // or 0.
    return {double(form.GetDestFormat()), form.DitherCB->isChecked() ? 1.0 : 0.0,
            form.QuantizeCB->isChecked() ? 1.0 : 0.0};
}

// Width, height, no percentage; the filter and the target format only for an interpolated resize.
TOperationValues ResizeValues(TMain& Main) {
    const TDibGraphic& picture = Main.Document().Picture();
    TResizeForm form(&Main);
    form.SetDialogsProvider([&Main]() -> IDialogs& { return Main.Dialogs(); });
    form.WidthFld->setText(QString::number(picture.Width()));
    form.HeightFld->setText(QString::number(picture.Height()));
    // For example, 800 by 600 gives the form 1.333.
    form.AspectFactor = float(picture.Width()) / float(picture.Height());
    form.DestFormatCB->setCurrentIndex(int(picture.ImageFormat()));
    ExecOrAbort(form);
    const bool interpolated = form.InterpolatedCB->isChecked();
    // A plain resize of 640 by 480 yields {640, 480, 0, -1, -1}.
    const double filter = interpolated ? form.FilterCB->currentIndex() : -1;
    const double format = interpolated ? form.DestFormatCB->currentIndex() : -1;
    const double width = StrictTextToInt(form.WidthFld->text());
    const double height = StrictTextToInt(form.HeightFld->text());
    return {width, height, 0, filter, format};
}

}  // namespace

void RunPictureCommand(TMain& Main, const TPictureCommand& Command) {
    // On an empty picture no dialog is shown and nothing runs.
    if (Main.Document().Picture().IsEmpty()) return;
    const TOperation* op = FindOperation(Command.Operation);
    // An unknown operation name is an error, not a silent abort.
    if (!op) throw EVadareduError("No picture operation " + Command.Operation);
    TOperationValues values = Command.Values;
    QString text = Q(Command.UndoText);
    switch (Command.Ask) {
        case TAsk::Nothing: break;
        case TAsk::Prompt: {
            QString typed;
            // One typed value replaces the preset values; CompleteValues fills in the rest.
            values = {PromptValue(Main, Command, *op, typed)};
            // For example, "Gamma %1" with " 2,2 " typed becomes "Gamma 2,2"; names without %1
            // stay as they are.
            if (text.contains(QStringLiteral("%1"))) text = text.arg(typed.trimmed());
            break;
        }
        case TAsk::CropDialog: values = CropValues(Main); break;
        case TAsk::FormatDialog: values = FormatValues(Main); break;
        case TAsk::ResizeDialog: values = ResizeValues(Main); break;
    }
    values = CompleteValues(*op, values);

    // The job works on the picture as it is now; the window may show another page meanwhile.
    auto result = std::make_shared<TDibGraphic>();
    // The job's title adds " ..." to the undo name, which is passed on unchanged to ApplyResult.
    Main.Runner().Start(
        text + QStringLiteral(" ..."), true,
        [op, values, picture = Main.Document().Snapshot(), result](TJobControl& Job) {
            ApplyOperation(*op, values, *picture, *result,
                           [&Job](const void*, uint8_t Percent) { Job.Progress(Percent); });
        },
        Main.Then([&Main, text, result] {
            // The shared result reaches the document only here, after the job has finished.
            Main.Document().ApplyResult(text, result);
            Main.UpdateMenuState();
        }));
}

}  // namespace tessarin
