#include "ui/pattern/generate_command.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStringList>

#include <filesystem>

#include "image/dib_graphic.h"
#include "punch/dxf_writer.h"
#include "punch/hole_pattern.h"
#include "punch/punch_settings_table.h"
#include "punch/sheet_layout.h"
#include "ui/dialogs/dialogs.h"
#include "ui/document/command_host.h"
#include "ui/document/command_runner.h"
#include "ui/document/picture_document.h"
#include "ui/pattern/punch_dialog.h"
#include "ui/pattern/simulation_window.h"
#include "ui/view/image_scroll_box.h"

namespace tessarin {

namespace {

// The DXF name proposed for a picture file: same folder and name, and the extension the file
// is written with (".Dxf"), so that the name shown is the name written.
QString ProposedDxfName(const std::string& PictureFile) {
    if (PictureFile.empty()) return {};
    const QFileInfo info(QFile::decodeName(PictureFile.c_str()));
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".Dxf"));
}

}  // namespace

void GenerateHolesCommand(ICommandHost& Host, const TLochDialog& Settings, QPointer<TSimultForm>& SimulationWindow,
                          std::function<void(const TGenerateOutcome&)> Done) {
    const auto cancelled = [&Done] {
        if (Done) Done({});
    };
    // The run works on the picture as it is now, whatever the window shows meanwhile.
    const std::shared_ptr<const TDibGraphic> snapshot = Host.Document().Snapshot();
    const TDibGraphic& picture = *snapshot;
    if (picture.IsEmpty()) {
        Host.Dialogs().Error(QStringLiteral("Kein Bild geladen: ohne Bild gibt es kein Lochbild."));
        return cancelled();
    }
    // Beyond this sheet size the DXF's hole positions would lose their hundredths.
    const std::string tooLarge = SheetSizeError(picture.Width(), picture.Height(), Settings.Settings().Factor());
    if (!tooLarge.empty()) {
        Host.Dialogs().Error(QString::fromStdString(tooLarge));
        return cancelled();
    }
    const int32_t height = picture.Height();
    Host.SetYReference(height);

    TFileDialogOptions options;
    options.Title = QStringLiteral("DXF Datei speichern unter...");
    options.FileName = ProposedDxfName(Host.Document().FileName());
    options.Filter = QStringLiteral("DXF-Zeichnungen (*.dxf *.Dxf)");
    const QString chosen = Host.Dialogs().SaveFileName(options);
    if (chosen.isEmpty()) return cancelled();

    // Read once: the run works with the tools and the switch as they were when it started.
    const PunchToolSettings tools = Settings.Settings();
    THolePatternJob job;
    job.DxfFileName = DxfFileName(QFile::encodeName(chosen).toStdString());
    // The file written may not be the one chosen (muster.dxf becomes muster.Dxf): the question is
    // asked for the file that would be replaced.
    std::error_code ec;
    if (std::filesystem::exists(job.DxfFileName, ec) &&
        Host.Dialogs().Ask(
            QStringLiteral("Datei ") + QFile::decodeName(job.DxfFileName.c_str()) + QStringLiteral("\rüberschreiben?"),
            TDialogButton::Yes | TDialogButton::No) != TDialogButton::Yes)
        return cancelled();
    job.Simulate = Host.SimulationWanted();
    job.KeepHoles = job.Simulate;
    job.MinimumBridge = Settings.MinimumBridge();
    job.MaxMarks = 200000;
    job.Layout = Settings.SheetLayout(double(picture.Width()) * tools.Factor(), double(picture.Height()) * tools.Factor());
    if (job.Layout.Split()) {
        // The save dialog asked about the name chosen; the panels' files are others.
        QStringList existing;
        std::vector<std::string> names = PanelFileNames(job.DxfFileName, job.Layout);
        names.push_back(PanelLayoutFileName(job.DxfFileName));
        for (const std::string& file : names) {
            const QFileInfo name(QFile::decodeName(file.c_str()));
            if (name.exists()) existing << name.fileName();
        }
        if (!existing.isEmpty() &&
            Host.Dialogs().Ask(QStringLiteral("Diese Dateien gibt es schon:\n") + existing.join(QStringLiteral(", ")) +
                                   QStringLiteral("\nSollen sie ersetzt werden?"),
                               TDialogButton::Yes | TDialogButton::No) != TDialogButton::Yes)
            return cancelled();
    }
    auto result = std::make_shared<THolePattern>();
    // The holes are made on the runner's worker thread; the rows done come back as percent.
    Host.Runner().Start(
        QStringLiteral("Lochbild wird erzeugt ..."), true,
        [snapshot, tools, job, result, height](TJobControl& Control) mutable {
            job.OnRowProgress = [&Control, height](int32_t Y) {
                Control.Progress(int(int64_t(Y) * 99 / std::max(height, 1)));
            };
            *result = MakeHolePattern(*snapshot, tools, job);
        },
        Host.Then([&Host, &SimulationWindow, tools, job, result, Done] {
            TGenerateOutcome outcome;
            outcome.HoleCount = result->HoleCount;
            if (job.Layout.Split()) outcome.Panels = result->DxfFiles;
            if (result->Simulation) {
                TSimultForm& form = TSimultForm::ShowSimulation(SimulationWindow, &Host.Window(), std::move(result->Simulation),
                                                                result->HoleCount);
                form.SetDialogsProvider([&Host]() -> IDialogs& { return Host.Dialogs(); });
                form.SetPattern(std::move(result->Holes), result->Report, tools.Factor());
            }
            outcome.Written = true;
            outcome.DxfFileName = job.DxfFileName;
            const std::string& written = outcome.DxfFileName;
            const QString files =
                outcome.Panels.empty()
                    ? QStringLiteral("Datei ") + QFile::decodeName(written.c_str()) + QStringLiteral(" wurde erstellt.")
                    : QString::number(outcome.Panels.size()) + QStringLiteral(" Tafeln (") +
                          QFileInfo(QFile::decodeName(outcome.Panels.front().c_str())).fileName() +
                          QStringLiteral(" bis ") +
                          QFileInfo(QFile::decodeName(outcome.Panels.back().c_str())).fileName() +
                          QStringLiteral(") und die Übersicht ") +
                          QFileInfo(QFile::decodeName(PanelLayoutFileName(written).c_str())).fileName() +
                          QStringLiteral(" wurden erstellt.");
            Host.Dialogs().Inform(QStringLiteral("Insgesammt wurden ") + QString::number(outcome.HoleCount) +
                                  QStringLiteral(" Löcher ermittelt.") + QLatin1Char('\r') + files);
            if (Done) Done(outcome);
        }));
}

}  // namespace tessarin
