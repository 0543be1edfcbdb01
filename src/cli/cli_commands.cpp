/*
 * Implements the generate, info and convert commands of the command-line tool. Each Run function
 * first answers --help, then takes the picture preparation commands out of the arguments, parses
 * its options and works out every output name. All outputs are checked against the inputs and
 * against each other before any picture is read or any file is written. The pictures are then
 * handled by RunOrdered or RunParallel, with one TBatchProgress for progress and messages.
 * Pictures are read through LoadPicture and written through TSafeFileWriter, which puts a file in
 * place only on commit. Failures are raised again with the picture's name, and a batch turns them
 * into one-line messages and an exit status of 1.
 */
#include "cli/cli_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <sstream>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <system_error>

#include "cli/cli_args.h"
#include "cli/cli_batch.h"
#include "cli/cli_prepare.h"
#include "cli/cli_text.h"
#include "formats/file_errors.h"
#include "formats/picture_open.h"
#include "formats/ppm_graphic.h"
#include "formats/save_options.h"
#include "image/dib_graphic.h"
#include "image/errors.h"
#include "image/files.h"
#include "image/format_registry.h"
#include "image/memory_limits.h"
#include "image/stream.h"
#include "image/string_format.h"
#include "punch/dxf_writer.h"
#include "punch/fabrication_report.h"
#include "punch/hole_generator.h"
#include "punch/hole_pattern.h"
#include "punch/punch_settings_file.h"
#include "punch/punch_settings_table.h"
#include "punch/sheet_layout.h"

namespace tessarin::cli {

// The fixed part of the help text; Usage appends the punch settings, the preparation commands and
// the exit statuses to it.
const char* const kUsageText =
    "Usage:\n"
    "  tessarin-cli generate PICTURE... [-o OUT.dxf|FOLDER] [--settings TOOLS.hpf] [--cell N] [--factor F]\n"
    "                       [--tolerance T] [--negative] [--page N] [--partial]\n"
    "                       [--simulation SIM.png|FOLDER]\n"
    "                       [--svg OUT.svg|FOLDER] [--min-bridge MM] [--brightness-from code|luminance]\n"
    "                       [--margin MM|L,T,R,B] [--outline] [--corner-origin]\n"
    "                       [--panels CxR] [--panel-size WxH] [--seam MM]\n"
    "                       [--json] [-j N] [PICTURE COMMANDS]\n"
    "  tessarin-cli info PICTURE [--page N] [--json]\n"
    "  tessarin-cli convert INPUT... OUTPUT [--page N] [--partial] [--to EXT] [--pnm text|binary] [-j N]\n"
    "                       [PICTURE COMMANDS]\n"
    "  tessarin-cli scan OUT.tif [--device NAME] [--resolution DPI] [--mode bw|gray|color]\n"
    "                            [--source flatbed|adf] [--json]\n"
    "  tessarin-cli scanners [--json]\n"
    "  tessarin-cli --help | --version\n"
    "\n"
    "generate  turns pictures into hole patterns: DXF files of CIRCLE entities. The default\n"
    "          output is the picture's name with the extension \".Dxf\". --settings reads a punch\n"
    "          settings file (.hpf); --cell, --factor, --tolerance and --negative override single\n"
    "          values; --simulation also writes a picture of the punched sheet; --svg also writes\n"
    "          the holes as SVG circles in millimetres; --json prints a summary per picture (the\n"
    "          hole count, the files, the picture size, the holes per level and the fabrication\n"
    "          check). With several pictures, -o, --simulation and --svg name folders.\n"
    "          The fabrication check reports the sheet size, the open area, the smallest bridge\n"
    "          (metal between neighbouring holes; negative when holes overlap), overlapping hole\n"
    "          pairs and holes cut by the sheet's edge. A bridge below --min-bridge MM (default\n"
    "          1.0) is warned about on standard error; when --min-bridge is given, such a pattern\n"
    "          still writes its files but the exit status is 3.\n"
    "          --brightness-from luminance measures cells by Rec. 709 luminance instead of the\n"
    "          standard colour code, in which blue dominates.\n"
    "          Sheets: --margin keeps MM (or left, top, right, bottom) free of holes along the\n"
    "          edges; --outline draws the sheet's rectangle (layer OUTLINE, before the holes);\n"
    "          --corner-origin puts the sheet's lower left corner at (0, 0). --panels CxR or\n"
    "          --panel-size WxH (the largest sheet, mm) split the pattern into panels, one DXF\n"
    "          each (NAME-r1c1.dxf, ...) with its outline and its lower left corner at (0, 0),\n"
    "          and an overview NAME-layout.svg; the holes keep the one grid across the seams,\n"
    "          and --seam MM (default: the widest margin) is kept free along each side of one.\n"
    "info      prints the size, pixel format, resolution and page count of a picture.\n"
    "convert   reads page N (default 1) of INPUT and writes it in the format of OUTPUT's extension.\n"
    "          With several INPUTs, OUTPUT is a folder (files keep their names; --to EXT chooses\n"
    "          the format) or a .tif, .dcx or .pdf file that collects every page. No output may\n"
    "          be one of the inputs (by any name or link): a folder that holds the inputs needs\n"
    "          --to with another format, else the command is refused. --pnm binary writes .pbm,\n"
    "          .pgm and .ppm files as binary maps (P4 to P6) instead of text (P1 to P3, the\n"
    "          default): a quarter of the size and many times faster to write and read.\n"
    "scan      scans through SANE into a TIFF file: one page from the flatbed, or every page of the\n"
    "          document feeder (--source adf) as a multi-page file. The default device is the one\n"
    "          last chosen in the desktop program, else the first; --mode defaults to bw (CCITT\n"
    "          Group 4 pages), gray pages are PackBits, color pages JPEG.\n"
    "scanners  lists the scanners SANE finds; * marks the default.\n"
    "--partial a picture whose pixel data ends early (a cut PCX, DCX, TIFF or PNG file) is read as far\n"
    "          as it goes, the rest white, with a warning; without it such a file is an error.\n"
    "-j N      works on N pictures at once (default: the number of cores).\n";

std::string JsonString(const std::string& Text) {
    std::string out = "\"";
    // The bytes are read as unsigned char so that bytes from 0x80 up are not taken as negative and
    // escaped by the c < 0x20 test.
    for (unsigned char c : Text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

namespace {

// Scans the arguments up to "--", after which every word is an operand, so a picture named --help
// after it is not taken for the option. When help is found, the full usage goes to standard output
// and the caller returns 0 without parsing anything else.
bool HelpAsked(const std::vector<std::string>& Args) {
    for (const std::string& a : Args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") {
            std::cout << Usage();
            return true;
        }
    }
    return false;
}

// --page as an integer from 1 to INT32_MAX, page 1 when the option is absent.
int32_t PageOption(const TParsedArgs& Args) { return int32_t(Args.Integer("--page", 1, INT32_MAX).value_or(1)); }

// Raised as a usage error, so the status is 2; a file of 1 page gives "the file has 1 page; there
// is no page 3", and one of 4 gives "4 pages".
[[noreturn]] void RaiseNoSuchPage(const std::string& FileName, int32_t Count, int32_t Page) {
    throw EUsageError(FileErrorText(
        FileName, Format("the file has %d page%s; there is no page %d", Count, Count == 1 ? "" : "s", Page)));
}

// An empty file (or a device such as /dev/zero) holds no picture; reading it would give an empty
// one that the commands would take for a result.
void CheckNotEmpty(const std::string& FileName) {
    // Raised without the file's name; the callers run it inside a try whose handler names the
    // file.
    if (FileSizeOf(FileName) == 0) throw EVadareduError("the file is empty");
}

// Reads page Page of a picture file. Every failure names the file; a page beyond the file's
// count is a usage error. Partial: a file whose pixel data ends early gives the rows before the
// end (the rest white), with a warning through Progress; without it the file is refused.
std::unique_ptr<TDibGraphic> LoadPicture(const std::string& FileName, int32_t Page, bool Partial,
                                         TBatchProgress& Progress) {
    // The pages are counted only when a page after the first is asked for, so reading page 1 never
    // opens the file twice.
    int32_t count = 0;
    try {
        CheckNotEmpty(FileName);
        // A count of 0 means the pages could not be counted; the load below says why.
        if (Page > 1) count = PictureCount(FileName);
    } catch (...) {
        // An empty file or a failed count leaves here as an error that names the file.
        RethrowNamingFile(FileName);
    }
    // The page check runs only when a count was found; a count of 0 leaves the reason to the open
    // below.
    if (count >= 1 && Page > count) RaiseNoSuchPage(FileName, count, Page);
    // Runs after the first try so that a usage error from RaiseNoSuchPage is not rewrapped by
    // RethrowNamingFile.
    try {
        std::optional<TReadDamage> damage;
        // With Partial, the overload that fills damage instead of failing is used; without it a
        // cut file ends in an exception.
        std::unique_ptr<TDibGraphic> picture =
            Partial ? OpenPicture(FileName, Page, {}, damage) : OpenPicture(FileName, Page);
        // A picture of no pixels is refused so that no command writes an empty result as if it had
        // worked.
        if (picture->IsEmpty()) throw EVadareduError("the file holds no picture");
        // damage is set only by a partial read; for example, 120 of 480 rows of page 2 gives "only
        // 120 of 480 rows of page 2 could be read, the rest is white (...)".
        if (damage)
            Progress.Message(
                "tessarin-cli: warning: " +
                FileErrorText(FileName, Format("damaged: only %d of %d rows%s could be read, the rest is "
                                               "white (%s)",
                                               damage->RowsRead, damage->Rows,
                                               damage->Page > 1 ? Format(" of page %d", damage->Page).c_str() : "",
                                               damage->Detail.c_str())));
        return picture;
    } catch (...) {
        RethrowNamingFile(FileName);
    }
}

// The picture class that writes files of Name's extension.
TDibGraphicClass WriterFor(const std::string& Name) {
    // Chooses the picture class by the extension of Name. The lookup can give no class, or a class
    // that can only read; both are usage errors, with one message for a name that has no extension
    // and another for a type that cannot be written.
    TDibGraphicClass cls = GraphicClassFromExtension(Name);
    if (!cls || !cls->CanSave()) {
        std::string ext = ExtractFileExt(Name);
        throw EUsageError(ext.empty() ? "cannot tell the picture format of '" + Name + "': it has no extension"
                                      : "cannot write pictures of type '" + ext + "'");
    }
    return cls;
}

// What makes two names the same file: the device and inode when it exists (paths, symbolic and
// hard links alike), else the path once "..", "." and links are resolved.
std::string FileKey(const std::string& Name) {
    // Equal device and inode mean one file whatever the path, so a hard link or symbolic link to
    // an input is caught; the "@" marks keys built this way.
    struct stat st{};
    if (::stat(Name.c_str(), &st) == 0) return "@" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::error_code ec;
    // The non-throwing overload is used so that an output that does not exist yet still gives a
    // key, which is the path with "." and ".." resolved.
    return std::filesystem::weakly_canonical(Name, ec).string();
}

using TNamedFiles = std::vector<std::pair<std::string, std::string>>;  // role, file name

// A command never writes over one of its own inputs or twice to one file; checked for every
// output of a run before anything is read or written.
void CheckOutputs(const TNamedFiles& Inputs, const TNamedFiles& Outputs) {
    // Both maps point into the elements of Inputs and Outputs, which stay unchanged for the whole
    // call.
    std::map<std::string, const std::pair<std::string, std::string>*> inputs, outputs;
    // emplace keeps the first input of each key, so the same input named twice is allowed and the
    // message names the first one.
    for (const auto& in : Inputs) inputs.emplace(FileKey(in.second), &in);
    for (const auto& out : Outputs) {
        const std::string key = FileKey(out.second);
        // An output that is an input is refused; when they match through a link, both names
        // appear, as in "the OUTPUT 'b.png' is the INPUT 'a.png'; it would be overwritten".
        if (auto in = inputs.find(key); in != inputs.end()) {
            const auto& [role, name] = *in->second;
            throw EUsageError("the " + out.first + " '" + out.second + "' is the " + role +
                              (out.second == name ? "" : " '" + name + "'") + "; it would be overwritten");
        }
        // A second output with the key of an earlier one is refused, naming both roles, for
        // example a DXF output and an SVG output that are one file.
        auto [other, fresh] = outputs.emplace(key, &out);
        if (!fresh)
            throw EUsageError("the " + other->second->first + " and the " + out.first + " are the same file '" +
                              out.second + "'");
    }
}

// Pairs each name with Role. Empty names stand for outputs that were not asked for, so they are
// dropped and never checked.
TNamedFiles Named(const std::string& Role, const std::vector<std::string>& Names) {
    TNamedFiles files;
    for (const std::string& name : Names)
        if (!name.empty()) files.push_back({Role, name});
    return files;
}

// Rethrows the stored exception to test its type. bad_alloc, EOutOfResources, and a system_error
// for too little memory or for resources unavailable (the error std::thread raises when no thread
// can be started) count as a shortage; anything else does not.
bool IsMemoryShortage(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const EOutOfResources&) {
        return true;
    } catch (const std::system_error& e) {
        return e.code() == std::errc::not_enough_memory || e.code() == std::errc::resource_unavailable_try_again;
    } catch (...) {
        return false;
    }
}

// Inside a catch block: a failure while the result of the picture Input goes to FileName,
// raised again naming both, the picture first ("in.tif": writing "out.png": Out of resources),
// so that a batch's reader learns which picture failed, not only which file was not written.
// A message that already names one of the run's Outputs is about that file and keeps to it.
[[noreturn]] void RethrowWriting(const std::string& Input, const std::string& FileName,
                                 const std::vector<std::string>& Outputs = {}) {
    // The file name in quotes, the way the messages of writers name their files.
    const std::string named = "\"" + FileName + "\"";
    std::string message;
    try {
        // Rethrowing inside a try lets the handlers read the current exception. EAbort goes on
        // unchanged, and so does any exception not derived from std::exception, because no handler
        // here catches it.
        throw;
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // A memory shortage gets one fixed message whatever text the failure carried.
        message = IsMemoryShortage(std::current_exception()) ? "not enough memory" : e.what();
    }
    // A leading "\"out.png\": " is cut off so the file is not named twice. For example,
    // "\"out.png\": disk full" becomes "writing \"out.png\": disk full", which is then prefixed
    // with the picture.
    if (message.rfind(named + ": ", 0) == 0) message.erase(0, named.size() + 2);
    // A message that still names FileName elsewhere, or names any of Outputs, already says which
    // file it is about and gets no "writing" prefix.
    bool namesOne = message.find(named) != std::string::npos;
    for (const std::string& output : Outputs)
        namesOne = namesOne || (!output.empty() && message.find("\"" + output + "\"") != std::string::npos);
    // An empty FileName means several files were in work, so the message is kept as the writer
    // gave it.
    if (!FileName.empty() && !namesOne) message = "writing " + named + ": " + message;
    throw EVadareduError(FileErrorText(Input, message));
}

// Encodes Picture (read from Input) in Class's format into a safe writer for FileName; the
// caller commits it. The pixels move over to a fresh picture of the writing class when the
// classes match.
std::unique_ptr<TSafeFileWriter> WritePicture(TDibGraphic& Picture, const std::string& Input, TDibGraphicClass Class,
                                              const std::string& FileName, const TSaveOptions& Options = {}) {
    try {
        // The safe writer is made before the encoding, so the stream is ready when SaveToStream
        // runs; the callers here do not read Picture after this call.
        auto writer = std::make_unique<TSafeFileWriter>(FileName);
        std::unique_ptr<TDibGraphic> out = Class->Create();
        out->AssignMove(Picture);
        // Options such as the PNM variant are set on the picture of the writing class, the one
        // that encodes.
        ApplySaveOptions(*out, Options);
        out->SaveToStream(writer->Stream());
        return writer;
    } catch (...) {
        RethrowWriting(Input, FileName);
    }
}

void SavePicture(TDibGraphic& Picture, const std::string& Input, TDibGraphicClass Class, const std::string& FileName,
                 const TSaveOptions& Options = {}) {
    // Encodes and commits one file alone. A failure in either step is raised again naming the
    // picture and the file.
    std::unique_ptr<TSafeFileWriter> file = WritePicture(Picture, Input, Class, FileName, Options);
    try {
        file->Commit();
    } catch (...) {
        RethrowWriting(Input, FileName);
    }
}

namespace fs = std::filesystem;

// -j takes 1 to 256; without it DefaultJobs decides.
unsigned JobsOption(const TParsedArgs& Args) {
    if (auto j = Args.Integer("-j", 1, 256)) return unsigned(*j);
    return DefaultJobs();
}

// The file name without folder and last extension: "scans/a.tif" gives "a", and "a.b.png" gives
// "a.b".
std::string Stem(const std::string& FileName) { return fs::path(FileName).stem().string(); }

// With several pictures an output option names a folder: made when missing, refused when it is a file.
std::string OutputFolder(const std::string& Option, const std::string& Folder) {
    std::error_code ec;
    // A name with an extension is most likely meant as a file: refused unless it is a folder already.
    if (fs::is_directory(Folder, ec)) return Folder;
    // For example, a missing "out" is accepted and made later by MakeFolder; a missing "out.dxf"
    // or an existing file "out" is refused.
    if (fs::exists(Folder, ec) || !ExtractFileExt(Folder).empty())
        throw EUsageError("with several pictures, '" + Option + "' names a folder, not '" + Folder + "'");
    return Folder;
}

// create_directories also makes missing parents, and a folder that exists already is not an error.
void MakeFolder(const std::string& Folder) {
    std::error_code ec;
    fs::create_directories(Folder, ec);
    if (ec) throw EWriteError("Cannot create folder \"" + Folder + "\": " + ec.message());
}

// Raises a usage error when two pictures of a batch would write the same file.
void CheckDistinct(const std::vector<std::string>& Names, const std::vector<std::string>& Inputs) {
    // Names and Inputs run in parallel by index. Each name is keyed by its resolved path, and the
    // first picture seen for a key is the one named in the error.
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < Names.size(); ++i) {
        // An empty name is an output this picture does not write.
        if (Names[i].empty()) continue;
        std::string key = fs::weakly_canonical(Names[i]).string();
        auto [at, fresh] = seen.emplace(key, i);
        if (!fresh)
            throw EUsageError("'" + Inputs[at->second] + "' and '" + Inputs[i] + "' would both write '" + Names[i] +
                              "'");
    }
}

// One line for the message of a failed picture of a batch.
std::string OneLine(std::string Message) {
    // For example, "bad\r\nheader" becomes "bad  header", with two spaces, so each failed picture
    // of a batch takes one line of standard error or of JSON.
    for (char& c : Message)
        if (c == '\n' || c == '\r') c = ' ';
    return Message;
}

void CheckSheetSize(const std::string& PictureName, const TDibGraphic& Picture, double Factor) {
    // SheetSizeError gives an empty text when the picture's size at this factor is accepted; any
    // other text is raised naming the picture.
    const std::string error = SheetSizeError(Picture.Width(), Picture.Height(), Factor);
    if (!error.empty()) throw EVadareduError(FileErrorText(PictureName, error));
}

// The punch settings' options of generate, made from the table of settings.
std::vector<TOptionSpec> PunchSettingOptions() {
    // Only settings with an option name become options of generate. A flag takes no value, and
    // every other kind takes one.
    std::vector<TOptionSpec> specs;
    for (const TPunchSettingInfo& s : PunchSettings())
        if (!s.Option.empty()) specs.push_back({{s.Option}, s.Kind != TPunchValueKind::Flag});
    return specs;
}

// The settings file's values (when one was read) and the options over them; the minimum bridge
// as given, when given.
void ApplyPunchSettingOptions(const TParsedArgs& Args, PunchToolSettings& Settings,
                              std::optional<double>& MinimumBridge) {
    // The name of the settings file, used only to name it in range errors.
    const std::optional<std::string> file = Args.Value("--settings");
    for (const TPunchSettingInfo& s : PunchSettings()) {
        if (s.Option.empty()) continue;
        // An option that is not given leaves the value from the defaults or the file. Only a value
        // read from a file is checked against the option's bounds here.
        if (!Args.Has(s.Option)) {
            // A file's value is held to the bounds of its option, unless the option replaces it.
            if (file && s.FileType != TPunchFileType::None) {
                const std::string error = PunchRangeError(s, s.Get(Settings));
                if (!error.empty())
                    throw EUsageError(FileErrorText(*file, error + " (or be replaced with '" + s.Option + "')"));
            }
            continue;
        }
        // A flag keeps 1: its presence sets the setting.
        double value = 1;
        switch (s.Kind) {
            case TPunchValueKind::Flag: break;
            case TPunchValueKind::Choice: {
                const std::string word = *Args.Value(s.Option);
                const auto at = std::find(s.Choices.begin(), s.Choices.end(), word);
                if (at == s.Choices.end()) {
                    std::string words;
                    for (size_t i = 0; i < s.Choices.size(); ++i)
                        words += (i == 0 ? "" : i + 1 == s.Choices.size() ? " or " : ", ") + s.Choices[i];
                    throw EUsageError("'" + s.Option + "' takes " + words + ", not '" + word + "'");
                }
                // A choice is stored as its index, so with the choices code and luminance,
                // "luminance" gives 1.
                value = double(at - s.Choices.begin());
                break;
            }
            default:
                // Text to number, held to the setting's minimum and maximum and, for integer
                // settings, to whole numbers.
                value = TParsedArgs::Number(s.Option, *Args.Value(s.Option),
                                            {s.Min, s.Max, s.Kind == TPunchValueKind::Integer, {}, -1});
        }
        s.Set(Settings, value);
        // Only a minimum given on the command line is recorded, so exit status 3 needs the option
        // itself, not a value from the file.
        if (s.Id == "min-bridge") MinimumBridge = value;
    }
}

// The files of one picture's run; an empty name is a file not asked for.
struct TGenerateOutputs {
    std::string Dxf, Svg, Simulation;
};

// What the sheet options ask for; the panel counts of --panel-size follow each picture's size.
struct TSheetOptions {
    TSheetLayout Layout;
    std::optional<std::pair<double, double>> LargestPanel;  // mm
};

// The result of one picture, handed from the worker to the printing callback; Error set means the
// rest is unset.
struct TGenerateSummary {
    std::string Error;  // empty on success
    TSheetLayout Layout;  // as the run used it, panel counts included
    std::vector<TPanelFigures> Panels;
    std::string Overview;  // the panels' overview file
    int64_t Holes = 0;
    int32_t Width = 0, Height = 0;
    // Indexed by level from 1 to kCount, the way the printer reads it; index 0 is not printed.
    std::array<int64_t, LevelTable::kCount + 1> PerLevel{};
    TFabricationReport Report;
};

// The whole job for one picture: read, prepare, make the holes, write the files.
TGenerateSummary GeneratePicture(const std::string& PictureName, int32_t Page, bool Partial, TBatchProgress& Messages,
                                 const TPreparation& Prep, const PunchToolSettings& Settings, double MinimumBridge,
                                 const TSheetOptions& Sheet, const TGenerateOutputs& Out,
                                 TDibGraphicClass SimulationClass, const std::function<void(int)>& Progress) {
    // The order matters: load, prepare, check the sheet size, fix the panel counts, check the
    // panel files, then make the pattern. The panel file names are known only once the counts are
    // fixed, so they are checked here rather than in RunGenerate.
    TGenerateSummary summary;
    std::unique_ptr<TDibGraphic> picture = LoadPicture(PictureName, Page, Partial, Messages);
    try {
        Prep.Apply(*picture);
    } catch (...) {
        // A failure of a preparation command is raised again naming the picture.
        RethrowNamingFile(PictureName);
    }
    CheckSheetSize(PictureName, *picture, Settings.Factor());
    summary.Width = picture->Width();
    summary.Height = picture->Height();

    // At least 1, so the percentage below never divides by zero.
    const int32_t height = std::max(picture->Height(), 1);
    // Starts at -1 so that row 0 reports 0 %.
    int last = -1;
    // Nothing is put in place before every file of the run is complete.
    std::unique_ptr<TSafeFileWriter> simulation;
    // Starts as the DXF file; BeforeCommit moves it to the simulation while that is encoded, and a
    // failure is raised naming whatever it holds.
    std::string inWork = Out.Dxf;  // the file a failure is about
    THolePatternJob job;
    job.DxfFileName = Out.Dxf;
    job.SvgFileName = Out.Svg;
    job.Layout = Sheet.Layout;
    if (Sheet.LargestPanel) {
        // The sheet in millimetres is the pixel size times the factor: 2000 pixels at 0.5 give
        // 1000 mm.
        const double width = double(picture->Width()) * Settings.Factor(),
                     height = double(picture->Height()) * Settings.Factor();
        std::pair<int, int> needed;
        try {
            needed = PanelsFor(width, height, Sheet.LargestPanel->first, Sheet.LargestPanel->second);
        } catch (...) {
            RethrowNamingFile(PictureName);
        }
        const auto [columns, rows] = needed;
        // Counts given with --panels are only checked, never lowered. If PanelsFor needs 2 x 1 and
        // --panels asked for 1 x 1, the picture is refused; if 3 x 1 was asked for, the larger
        // counts of each side are kept.
        if (job.Layout.Split() && (job.Layout.Columns < columns || job.Layout.Rows < rows))
            throw EVadareduError(FileErrorText(
                PictureName, Format("%d x %d panels of a %.2f x %.2f mm sheet are larger than the panel size "
                                    "%g x %g mm; %d x %d panels are needed",
                                    job.Layout.Columns, job.Layout.Rows, width, height, Sheet.LargestPanel->first,
                                    Sheet.LargestPanel->second, columns, rows)));
        job.Layout.Columns = std::max(job.Layout.Columns, columns);
        job.Layout.Rows = std::max(job.Layout.Rows, rows);
    }
    // A split sheet writes one DXF per panel and an overview, named from Out.Dxf. These may not
    // overwrite the picture itself.
    if (job.Layout.Split()) {
        summary.Overview = PanelLayoutFileName(Out.Dxf);
        TNamedFiles outputs = Named("panel DXF", PanelFileNames(Out.Dxf, job.Layout));
        outputs.push_back({"panel overview", summary.Overview});
        CheckOutputs({{"PICTURE", PictureName}}, outputs);
        // A failure then concerns one of several files, and the writer's own message names it.
        inWork.clear();  // several files: a failure names its own
    }
    summary.Layout = job.Layout;
    job.Simulate = !Out.Simulation.empty();
    job.MinimumBridge = MinimumBridge;
    // Called per row; with a height of 1000, row 250 gives 25 %. Progress is called only when the
    // percentage changes.
    job.OnRowProgress = [&](int32_t y) {
        const int percent = int(int64_t(y) * 100 / height);
        if (percent != last) Progress(last = percent);
    };
    // The simulation is encoded before the commit, so that it goes in place together with the
    // pattern's files.
    job.BeforeCommit = [&](THolePattern& pattern) {
        if (pattern.Simulation) {
            inWork = Out.Simulation;
            simulation = WritePicture(*pattern.Simulation, PictureName, SimulationClass, Out.Simulation);
        }
        // After the simulation, failures are again about the DXF, or about no single file when the
        // sheet is split.
        inWork = job.Layout.Split() ? "" : Out.Dxf;
    };
    // All files of the run go in place at once: an interrupt leaves all old ones or all new.
    job.Commit = [&](const std::vector<TSafeFileWriter*>& Files) {
        // The pattern's files and the simulation's writer go in place in one call.
        std::vector<TSafeFileWriter*> all = Files;
        all.push_back(simulation.get());
        TSafeFileWriter::CommitTogether(all);
    };
    THolePattern result;
    try {
        // Any failure of the pattern or of writing its files lands in the handler below.
        result = MakeHolePattern(*picture, Settings, job);
    } catch (...) {
        // A shortage of memory (or of threads, which take memory) is the picture's size, not the
        // output's fault.
        if (IsMemoryShortage(std::current_exception()))
            throw EVadareduError(FileErrorText(PictureName, "not enough memory to make the holes of " +
                                                                GroupedNumber(uint64_t(summary.Width)) + " x " +
                                                                GroupedNumber(uint64_t(summary.Height)) + " pixels"));
        // The SVG and simulation names are passed so that a message already naming one of them is
        // left as it is.
        RethrowWriting(PictureName, inWork, {Out.Svg, Out.Simulation});
    }
    // Only counts and figures leave the function; the picture and pattern are released with it.
    summary.PerLevel = result.HolesPerLevel;
    summary.Holes = result.HoleCount;
    summary.Report = std::move(result.Report);
    summary.Panels = std::move(result.Panels);
    return summary;
}

// JSON booleans for the layout flags.
const char* Bool(bool Value) { return Value ? "true" : "false"; }

// Prints Value with Decimals digits after the point.
std::string Fixed(double Value, int Decimals) {
    char buf[64];
    // -0.0 compares equal to 0, so it is replaced by 0.0 and prints "0.00", not "-0.00".
    std::snprintf(buf, sizeof buf, "%.*f", Decimals, Value == 0 ? 0.0 : Value);  // no "-0.00"
    return buf;
}

// One hole of a bridge pair as a JSON object of its grid place, its position and its diameter, in
// two decimals.
std::string JsonHole(const TReportHole& H) {
    return "{\"row\": " + std::to_string(H.Row) + ", \"column\": " + std::to_string(H.Column) + ", \"x\": " +
           Fixed(H.X, 2) + ", \"y\": " + Fixed(H.Y, 2) + ", \"diameter\": " + Fixed(H.Diameter, 2) + "}";
}

// The fabrication figures as JSON members, after the ones before them.
std::string JsonReport(const TFabricationReport& R) {
    // Begins with ", " because it continues the summary object after the levels.
    std::string s = ", \"sheet_mm\": [" + Fixed(R.SheetWidth, 2) + ", " + Fixed(R.SheetHeight, 2) +
                    "], \"open_area_percent\": " + Fixed(R.OpenAreaPercent, 2);
    // Without neighbouring holes there is no bridge, and both bridge members are null.
    if (R.HasBridge)
        s += ", \"min_bridge_mm\": " + Fixed(R.MinBridge, 3) + ", \"min_bridge_at\": [" + JsonHole(R.BridgeFirst) +
             ", " + JsonHole(R.BridgeSecond) + "]";
    else
        s += ", \"min_bridge_mm\": null, \"min_bridge_at\": null";
    // below_minimum repeats the report's own test, the same one RunGenerate uses for the warning
    // and status 3.
    s += ", \"overlapping_pairs\": " + std::to_string(R.OverlappingPairs) +
         ", \"minimum_bridge_mm\": " + Fixed(R.MinimumBridge, 2) + ", \"narrow_pairs\": " +
         std::to_string(R.NarrowPairs) + ", \"below_minimum\": " + (R.BelowMinimum() ? "true" : "false") +
         ", \"holes_cut_by_edge\": " + std::to_string(R.HolesCutByEdge);
    return s;
}

// The warning of a pattern whose bridges are below the minimum: one line naming the picture.
std::string NarrowWarning(const std::string& Picture, const TFabricationReport& R) {
    // One line on standard error through the progress, for example "...: smallest bridge 0.40 mm
    // is below the minimum of 1.00 mm (12 narrow pairs, 3 overlapping)".
    return "tessarin-cli: warning: " + Picture + ": smallest bridge " + Fixed(R.MinBridge, 2) +
           " mm is below the minimum of " + Fixed(R.MinimumBridge, 2) + " mm (" + std::to_string(R.NarrowPairs) +
           " narrow pairs, " + std::to_string(R.OverlappingPairs) + " overlapping)";
}

void PrintGenerateSummary(const std::string& Picture, const TGenerateOutputs& Out, const TGenerateSummary& S,
                          const LevelTable& Table, bool Json, bool Batch) {
    // Writes null for an output not asked for, else the name as a JSON string.
    auto optional = [](const std::string& Name) { return Name.empty() ? std::string("null") : JsonString(Name); };
    const TFabricationReport& R = S.Report;
    if (Json) {
        std::cout << "{";
        // In a batch each line names its picture, because several lines follow one another.
        if (Batch) std::cout << "\"picture\": " << JsonString(Picture) << ", ";
        // Split, the holes are in the panels' files: no file of this name is written.
        std::cout << "\"holes\": " << S.Holes << ", \"dxf\": " << (S.Panels.empty() ? JsonString(Out.Dxf) : "null")
                  << ", \"simulation\": " << optional(Out.Simulation);
        if (!Out.Svg.empty()) std::cout << ", \"svg\": " << JsonString(Out.Svg);
        std::cout << ", \"width\": " << S.Width << ", \"height\": " << S.Height << ", \"levels\": [";
        // One entry per level from 1 to kCount, with the level, its hole count and its radius text
        // from the table.
        for (int k = 1; k <= LevelTable::kCount; ++k) {
            std::cout << (k > 1 ? ", " : "") << "{\"level\": " << Table[k].Level
                      << ", \"holes\": " << S.PerLevel[size_t(k)]
                      << ", \"radius\": " << JsonString(std::string(Table[k].RadiusText())) << "}";
        }
        std::cout << "]" << JsonReport(R);
        // Margins, left-out holes, the outline and the corner flags are printed only when a sheet
        // option changed the layout.
        if (!S.Layout.IsDefault()) {
            std::cout << ", \"margin_mm\": [" << Fixed(R.Margin[0], 2) << ", " << Fixed(R.Margin[1], 2) << ", "
                      << Fixed(R.Margin[2], 2) << ", " << Fixed(R.Margin[3], 2)
                      << "], \"holes_left_out\": " << R.HolesLeftOut << ", \"outline\": " << Bool(S.Layout.Outline)
                      << ", \"corner_origin\": " << Bool(S.Layout.CornerOrigin);
            // Panels exist only for a split sheet; then the overview file and one object per panel
            // follow.
            if (!S.Panels.empty()) {
                std::cout << ", \"layout\": " << JsonString(S.Overview) << ", \"panels\": [";
                for (size_t i = 0; i < S.Panels.size(); ++i) {
                    const TPanelFigures& p = S.Panels[i];
                    std::cout << (i ? ", " : "") << "{\"row\": " << p.Row << ", \"column\": " << p.Column
                              << ", \"dxf\": " << JsonString(p.FileName) << ", \"width_mm\": " << Fixed(p.Width, 2)
                              << ", \"height_mm\": " << Fixed(p.Height, 2) << ", \"holes\": " << p.Holes
                              << ", \"open_area_percent\": " << Fixed(p.OpenAreaPercent, 2)
                              << ", \"min_bridge_mm\": " << (p.HasBridge ? Fixed(p.MinBridge, 3) : "null") << "}";
                }
                std::cout << "]";
            }
        }
        std::cout << "}\n";
    } else {
        // Names pass through Printable in the text form.
        if (Batch) std::cout << "picture: " << Printable(Picture) << "\n";
        std::cout << "holes: " << S.Holes << "\n";
        // Split, there is no single DXF, so its line gives way to one line per panel.
        if (S.Panels.empty()) std::cout << "dxf: " << Printable(Out.Dxf) << "\n";
        for (const TPanelFigures& p : S.Panels)
            std::cout << "panel r" << p.Row << "c" << p.Column << ": " << Printable(p.FileName) << ", "
                      << Fixed(p.Width, 2) << " x " << Fixed(p.Height, 2) << " mm, " << p.Holes << " holes, open area "
                      << Fixed(p.OpenAreaPercent, 2) << " %, smallest bridge "
                      << (p.HasBridge ? Fixed(p.MinBridge, 2) + " mm" : std::string("none")) << "\n";
        if (!S.Panels.empty()) std::cout << "layout: " << Printable(S.Overview) << "\n";
        if (!Out.Simulation.empty()) std::cout << "simulation: " << Printable(Out.Simulation) << "\n";
        if (!Out.Svg.empty()) std::cout << "svg: " << Printable(Out.Svg) << "\n";
        std::cout << "sheet: " << Fixed(R.SheetWidth, 2) << " x " << Fixed(R.SheetHeight, 2) << " mm\n"
                  << "open area: " << Fixed(R.OpenAreaPercent, 2) << " %\n";
        // The bridge line names the first hole's row and column and both diameters.
        if (R.HasBridge)
            std::cout << "smallest bridge: " << Fixed(R.MinBridge, 2) << " mm at row " << R.BridgeFirst.Row
                      << ", column " << R.BridgeFirst.Column << " (holes of " << Fixed(R.BridgeFirst.Diameter, 2)
                      << " and " << Fixed(R.BridgeSecond.Diameter, 2) << " mm)\n";
        else
            std::cout << "smallest bridge: none (no neighbouring holes)\n";
        std::cout << "overlapping pairs: " << R.OverlappingPairs << "\n"
                  << "holes cut by the edge: " << R.HolesCutByEdge << "\n";
        if (!S.Layout.IsDefault())
            std::cout << "margin: " << Fixed(R.Margin[0], 2) << ", " << Fixed(R.Margin[1], 2) << ", "
                      << Fixed(R.Margin[2], 2) << ", " << Fixed(R.Margin[3], 2) << " mm (left, top, right, bottom); "
                      << R.HolesLeftOut << " holes left out in margins and seams\n";
    }
    // Pushes the summary out at once rather than leaving it in the buffer.
    std::cout.flush();
}

// Two numbers of an option joined by 'x': "3x2", "1250x2500".
std::pair<double, double> Pair(const std::string& Option, const std::string& Text, const TNumberRule& Rule) {
    // Splits at a lowercase x only: "3x2" gives 3 and 2, while "3x2x1" and "3X2" are refused.
    const std::vector<std::string> sides = Split(Text, 'x');
    if (sides.size() != 2)
        throw EUsageError("option '" + Option + "' needs two numbers joined by 'x', not '" + Text + "'");
    return {TParsedArgs::Number(Option, sides[0], Rule), TParsedArgs::Number(Option, sides[1], Rule)};
}

TSheetOptions SheetOptions(const TParsedArgs& Args) {
    TSheetOptions o;
    // A margin or seam may be from 0 up to kMaxMarginMillimetres, not only whole numbers.
    const TNumberRule millimetres{0, kMaxMarginMillimetres, false, "millimetres", -1};
    if (auto margin = Args.Value("--margin")) {
        const std::vector<std::string> sides = Split(*margin, ',');
        // One value serves all four sides, so "--margin 5" gives 5, 5, 5, 5; four values are read
        // as left, top, right, bottom.
        if (sides.size() != 1 && sides.size() != 4)
            throw EUsageError("option '--margin' needs one margin or four L,T,R,B in millimetres, not '" + *margin + "'");
        for (size_t i = 0; i < 4; ++i)
            o.Layout.Margin[i] = TParsedArgs::Number("--margin", sides[sides.size() == 1 ? 0 : i], millimetres);
    }
    // The seam is set only when given; left unset, it takes the widest margin, as the usage text
    // says.
    if (Args.Has("--seam")) o.Layout.Seam = TParsedArgs::Number("--seam", *Args.Value("--seam"), millimetres);
    o.Layout.Outline = Args.Has("--outline");
    o.Layout.CornerOrigin = Args.Has("--corner-origin");
    if (auto panels = Args.Value("--panels")) {
        // Panel counts are whole numbers from 1 to kMaxPanels.
        const auto [columns, rows] = Pair("--panels", *panels, {1, double(kMaxPanels), true, "", -1});
        o.Layout.Columns = int(columns), o.Layout.Rows = int(rows);
    }
    if (auto size = Args.Value("--panel-size"))
        o.LargestPanel = Pair("--panel-size", *size, {0.01, kMaxSheetMillimetres, false, "millimetres", 2});
    // A seam only makes sense between panels, so it is refused without --panels or --panel-size.
    if (o.Layout.Seam && !o.Layout.Split() && !o.LargestPanel)
        throw EUsageError("option '--seam' belongs to a split sheet ('--panels' or '--panel-size')");
    return o;
}

}  // namespace

// The exit statuses listed here are the ones the Run functions return: 0, 1 and 3; 2 is for a
// usage error.
std::string Usage() {
    return std::string(kUsageText) + "\n" + PunchSettingsUsage() + "\n" + PrepareUsage() +
           "\nExit status: 0 success, 1 failure (of any picture), 2 usage error, 3 (generate with\n"
           "--min-bridge) every file written, but a bridge below the minimum.\n";
}

int RunGenerate(const std::vector<std::string>& Arguments) {
    if (HelpAsked(Arguments)) return 0;
    std::vector<std::string> rest = Arguments;
    // The preparation commands are taken out of the arguments before the options are parsed.
    TPreparation prep = TPreparation::Take(rest, false);
    std::vector<TOptionSpec> specs = {{{"-o", "--output"}, true},
                                      {{"--settings"}, true},
                                      {{"--page"}, true},
                                      {{"--partial"}, false},
                                      {{"--simulation"}, true},
                                      {{"--svg"}, true},
                                      {{"--margin"}, true},
                                      {{"--seam"}, true},
                                      {{"--outline"}, false},
                                      {{"--corner-origin"}, false},
                                      {{"--panels"}, true},
                                      {{"--panel-size"}, true},
                                      {{"--json"}, false},
                                      {{"-j", "--jobs"}, true}};
    // The setting options are added after the fixed ones, so generate accepts both.
    for (TOptionSpec& spec : PunchSettingOptions()) specs.push_back(std::move(spec));
    TParsedArgs args(rest, specs);
    const std::vector<std::string>& pictures = args.Positional();
    if (pictures.empty()) throw EUsageError("generate needs at least one PICTURE");
    // With more than one picture, -o, --simulation and --svg name folders instead of files.
    const bool batch = pictures.size() > 1;

    PunchToolSettings settings = PunchDefaults();
    // The file is read first so that the options applied next override its values.
    if (auto file = args.Value("--settings")) LoadPunchSettings(*file, settings);
    std::optional<double> minBridgeOption;
    ApplyPunchSettingOptions(args, settings, minBridgeOption);
    // The minimum from the defaults, the file or the option, whichever was applied last; it goes
    // into the report.
    const double minBridge = settings.MinimumBridge();
    const TSheetOptions sheet = SheetOptions(args);
    const int32_t page = PageOption(args);
    const bool partial = args.Has("--partial");
    const unsigned jobs = JobsOption(args);
    std::optional<std::string> dxfOption = args.Value("-o"), simOption = args.Value("--simulation"),
                               svgOption = args.Value("--svg");
    TDibGraphicClass simulationClass = nullptr;
    // In a batch every simulation ends in .png; WriterFor also refuses a single simulation name it
    // cannot write before any work is done.
    if (simOption) simulationClass = batch ? WriterFor("sim.png") : WriterFor(*simOption);
    // Check the tools before anything is read or written.
    const LevelTable table = LevelTable::Build(settings);

    // One output set per picture, by the same index.
    std::vector<TGenerateOutputs> outputs(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        TGenerateOutputs& out = outputs[i];
        const std::string stem = Stem(pictures[i]);
        if (!batch) {
            // A single picture: -o is the DXF file itself, else DxfFileName derives one from the
            // picture's name.
            out.Dxf = dxfOption ? *dxfOption : DxfFileName(pictures[i]);
            out.Simulation = simOption.value_or("");
            out.Svg = svgOption.value_or("");
        } else {
            // In a batch, -o gives the folder and the picture's stem gives the name, as in
            // "out/scan.Dxf"; without -o each DXF comes from its own picture's name.
            out.Dxf = dxfOption ? (fs::path(OutputFolder("-o", *dxfOption)) / (stem + ".Dxf")).string()
                                : DxfFileName(pictures[i]);
            if (simOption) out.Simulation = (fs::path(OutputFolder("--simulation", *simOption)) / (stem + ".png")).string();
            if (svgOption) out.Svg = (fs::path(OutputFolder("--svg", *svgOption)) / (stem + ".svg")).string();
        }
    }
    {
        // The settings file is an input too, so no output may overwrite it.
        TNamedFiles in = Named("PICTURE", pictures), out;
        if (auto file = args.Value("--settings")) in.push_back({"settings file", *file});
        std::vector<std::string> dxf, sim, svg;
        for (const TGenerateOutputs& o : outputs) dxf.push_back(o.Dxf), sim.push_back(o.Simulation), svg.push_back(o.Svg);
        if (batch) {
            // Pictures with one stem would collide in the folders: "a/x.png" and "b/x.tif" with -o
            // out both write "out/x.Dxf" and are refused.
            CheckDistinct(dxf, pictures);
            CheckDistinct(sim, pictures);
            CheckDistinct(svg, pictures);
        }
        // All outputs are checked together, so a DXF and an SVG naming one file are refused too.
        for (const auto& [role, names] : {std::pair{"DXF output", &dxf}, std::pair{"simulation picture", &sim},
                                          std::pair{"SVG output", &svg}})
            for (auto& file : Named(role, *names)) out.push_back(file);
        CheckOutputs(in, out);
    }
    // Folders are made only after every check has passed, so a refused command leaves none behind.
    if (batch)
        for (const auto& folder : {dxfOption, simOption, svgOption})
            if (folder) MakeFolder(*folder);

    TBatchProgress progress("Generating holes", pictures.size());
    bool failed = false, narrow = false;
    // The first callback runs a picture on a worker; the second gets the result with its index and
    // does all the printing.
    RunOrdered<TGenerateSummary>(
        pictures.size(), jobs,
        [&](size_t i) {
            try {
                TGenerateSummary s =
                    GeneratePicture(pictures[i], page, partial, progress, prep, settings, minBridge, sheet,
                                    outputs[i], simulationClass, [&](int percent) { progress.Update(i, pictures[i], percent); });
                progress.Finished(i);
                return s;
            } catch (const std::exception& e) {
                // A single picture's failure leaves RunGenerate as the exception it is.
                if (!batch) throw;
                TGenerateSummary s;
                // In a batch a failure becomes a summary with Error set, and the other pictures go
                // on.
                s.Error = OneLine(e.what());
                progress.Finished(i);
                return s;
            }
        },
        [&](size_t i, TGenerateSummary s) {
            if (!s.Error.empty()) {
                failed = true;
                progress.Message("tessarin-cli: " + FileErrorText(pictures[i], s.Error));
                // With --json a failed picture still prints one object, so there is one line per
                // picture.
                if (args.Has("--json"))
                    std::cout << "{\"picture\": " << JsonString(pictures[i]) << ", \"error\": " << JsonString(s.Error)
                              << "}\n";
                return;
            }
            PrintGenerateSummary(pictures[i], outputs[i], s, table, args.Has("--json"), batch);
            // The warning is given whether or not --min-bridge was given; only the status depends
            // on it.
            if (s.Report.BelowMinimum()) {
                narrow = true;
                progress.Message(NarrowWarning(pictures[i], s.Report));
            }
        });
    // Only a minimum asked for changes the status, so that scripts written before it go on.
    return failed ? 1 : narrow && minBridgeOption ? 3 : 0;
}

// Describes one picture from its header, without reading its pixels.
int RunInfo(const std::vector<std::string>& Args) {
    if (HelpAsked(Args)) return 0;
    TParsedArgs args(Args, {{{"--page"}, true}, {{"--json"}, false}});
    // Exactly one picture; any other number is a usage error.
    if (args.Positional().size() != 1) throw EUsageError("info needs exactly one PICTURE");
    const std::string name = args.Positional()[0];
    const int32_t page = PageOption(args);
    // Headers only: a picture of gigabytes is described without decoding it.
    TPictureInfo info;
    try {
        // Inside the try so that an empty file is reported naming it.
        CheckNotEmpty(name);
        info = ReadPictureInfo(name, page);
    } catch (...) {
        RethrowNamingFile(name);
    }
    // info reports the page count it read, so the page check needs no second reading.
    if (page > info.Pages) RaiseNoSuchPage(name, info.Pages, page);
    const TDibGraphic::THeader& h = info.Header;
    const std::string format = ImageFormatDescription(h.Format);
    // The bits per pixel follow from the pixel format.
    const int bits = ImageFormatBitCount(h.Format);
    if (args.Has("--json")) {
        std::cout << "{\"file\": " << JsonString(name) << ", \"class\": " << JsonString(info.ClassName)
                  << ", \"width\": " << h.Width << ", \"height\": " << h.Height << ", \"bits_per_pixel\": " << bits
                  << ", \"pixel_format\": " << JsonString(format) << ", \"dpi_x\": " << h.XDotsPerInch
                  << ", \"dpi_y\": " << h.YDotsPerInch << ", \"pages\": " << info.Pages << "}\n";
    } else {
        std::cout << "file: " << Printable(name) << "\n"
                  << "class: " << info.ClassName << "\n"
                  << "size: " << h.Width << " x " << h.Height << "\n"
                  << "pixel format: " << format << " (" << bits << " bits per pixel)\n"
                  << "resolution: " << h.XDotsPerInch << " x " << h.YDotsPerInch << " dpi\n"
                  << "pages: " << info.Pages << "\n";
    }
    return 0;
}

namespace {

// Compares the extension in lowercase, so "OUT.TIF" and "book.Pdf" are taken as files that can
// hold many pages.
bool CollectsPages(const std::string& Name) {
    std::string ext = ExtractFileExt(Name);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".tif" || ext == ".tiff" || ext == ".dcx" || ext == ".pdf";
}

// Several pictures into one multi-page file, in the order given. The file is put in place only
// when every picture went in: a picture that cannot be read is named and the rest are still
// read, so that one run names every bad input, but an existing file keeps all its pages.
bool ConvertIntoOneFile(const std::vector<std::string>& Inputs, const std::string& Output, int32_t Page, bool Partial,
                        const TPreparation& Prep, unsigned Jobs, TBatchProgress& Progress) {
    // One writer class, one safe file and one picture object serve every page; the class comes
    // from the output's extension.
    TDibGraphicClass writer = WriterFor(Output);
    struct TResult {
        std::unique_ptr<TDibGraphic> Picture;
        std::string Error;
    };
    bool failed = false;
    int pages = 0;
    TSafeFileWriter file(Output);
    std::unique_ptr<TDibGraphic> out = writer->Create();
    RunOrdered<TResult>(
        Inputs.size(), Jobs,
        [&](size_t i) {
            TResult r;
            try {
                r.Picture = LoadPicture(Inputs[i], Page, Partial, Progress);
                Prep.Apply(*r.Picture, [&](const void*, uint8_t percent) { Progress.Update(i, Inputs[i], percent); });
            } catch (const std::exception& e) {
                r.Picture.reset();
                r.Error = OneLine(e.what());
            }
            return r;
        },
        [&](size_t i, TResult r) {
            // A failure sets failed; later pictures are still read so their errors are reported,
            // but from then on none is written.
            if (!r.Picture) {
                failed = true;
                Progress.Message("tessarin-cli: " + FileErrorText(Inputs[i], r.Error));
            } else if (!failed) {
                try {
                    // The page is copied into the writer's picture, and the read one is released
                    // at once.
                    out->Assign(r.Picture.get());
                    r.Picture.reset();
                    // The first page starts the file; every later one is appended in input order.
                    if (pages == 0) out->SaveToStream(file.Stream());
                    else out->AppendToStream(file.Stream());
                    ++pages;
                } catch (...) {
                    // The file may be left inconsistent: nothing of it is kept.
                    RethrowWriting(Inputs[i], Output);
                }
            }
            Progress.Finished(i);
        });
    // Nothing is committed, so an existing output keeps all its pages; false makes the status 1.
    if (failed) {
        Progress.Message("tessarin-cli: \"" + Output + "\" was not written: not every picture could be read");
        return false;
    }
    file.Commit();
    return true;
}

}  // namespace

// Converts one picture into a file, several into a folder, or several into one multi-page file.
int RunConvert(const std::vector<std::string>& Arguments) {
    if (HelpAsked(Arguments)) return 0;
    std::vector<std::string> rest = Arguments;
    // The preparation commands are taken out before the options are parsed.
    TPreparation prep = TPreparation::Take(rest, true);
    TParsedArgs args(rest, {{{"--page"}, true},
                            {{"--partial"}, false},
                            {{"--to"}, true},
                            {{"--pnm"}, true},
                            {{"-j", "--jobs"}, true}});
    if (args.Positional().size() < 2) throw EUsageError("convert needs an INPUT and an OUTPUT");
    TSaveOptions saveOptions;
    const std::optional<std::string> pnm = args.Value("--pnm");
    if (pnm) {
        // --pnm accepts only text or binary.
        if (*pnm != "text" && *pnm != "binary")
            throw EUsageError("option '--pnm' needs text or binary, not '" + *pnm + "'");
        saveOptions.PnmMode = *pnm == "binary" ? pmBinary : pmAscii;
    }
    // Nothing chosen that does nothing: the variant is asked for only where a PNM file is written.
    auto checkPnmWritten = [&](const std::vector<TDibGraphicClass>& Writers) {
        if (!pnm) return;
        for (TDibGraphicClass writer : Writers)
            if (writer && writer->InheritsFrom(GraphicClassOf<TPpmGraphic>())) return;
        throw EUsageError("'--pnm' chooses the variant of the .pbm, .pgm and .ppm files written; no OUTPUT is one");
    };
    // Every positional but the last is an input; the last is the output.
    std::vector<std::string> inputs(args.Positional().begin(), args.Positional().end() - 1);
    const std::string output = args.Positional().back();
    const int32_t page = PageOption(args);
    const bool partial = args.Has("--partial");
    const unsigned jobs = JobsOption(args);
    std::error_code ec;
    // A folder is an existing directory, a name ending in '/', or, with several inputs, a name
    // without extension. So "convert a.png b.png out" writes into out, while "convert a.png out"
    // refuses out for having no extension.
    const bool toFolder = fs::is_directory(output, ec) || (!output.empty() && output.back() == '/') ||
                          (inputs.size() > 1 && ExtractFileExt(output).empty());
    std::optional<std::string> to = args.Value("--to");
    // --to is refused unless the output is a folder.
    if (to && !toFolder) throw EUsageError("'--to' chooses the format of files written into a folder");

    // One input to one file: checked, read, prepared, then written and committed.
    if (!toFolder && inputs.size() == 1) {
        TDibGraphicClass writer = WriterFor(output);
        checkPnmWritten({writer});
        CheckOutputs({{"INPUT", inputs[0]}}, {{"OUTPUT", output}});
        TBatchProgress progress("Converting", 1);
        std::unique_ptr<TDibGraphic> picture = LoadPicture(inputs[0], page, partial, progress);
        try {
            prep.Apply(*picture, [&](const void*, uint8_t percent) { progress.Update(0, inputs[0], percent); });
        } catch (...) {
            RethrowNamingFile(inputs[0]);
        }
        SavePicture(*picture, inputs[0], writer, output, saveOptions);
        return 0;
    }
    TBatchProgress progress("Converting", inputs.size());
    if (!toFolder) {
        // Several inputs into one file need a format that holds pages: .tif, .tiff, .dcx or .pdf.
        if (!CollectsPages(output))
            throw EUsageError("with several INPUTs, OUTPUT is a folder or a .tif, .dcx or .pdf file");
        checkPnmWritten({});
        CheckOutputs(Named("INPUT", inputs), {{"OUTPUT", output}});
        return ConvertIntoOneFile(inputs, output, page, partial, prep, jobs, progress) ? 0 : 1;
    }

    // Into a folder: each picture keeps its name, in its own format or the one --to names.
    std::vector<std::string> names;
    std::vector<TDibGraphicClass> writers;
    for (const std::string& input : inputs) {
        // --to works with or without its dot: "png" and ".png" both give ".png". Without --to,
        // each file keeps its input's extension.
        std::string ext = to ? (to->rfind('.', 0) == 0 ? *to : "." + *to) : ExtractFileExt(input);
        std::string name = (fs::path(output) / (Stem(input) + ext)).string();
        // WriterFor runs for every name before anything is read, so an unwritable format stops the
        // whole command.
        writers.push_back(WriterFor(name));
        names.push_back(name);
    }
    // Two inputs of one stem and format, such as "a/x.png" and "b/x.png", would write one file and
    // are refused.
    CheckDistinct(names, inputs);
    checkPnmWritten(writers);
    CheckOutputs(Named("INPUT", inputs), Named("OUTPUT", names));
    // The folder is made only after every check has passed.
    MakeFolder(output);
    std::vector<std::string> errors(inputs.size());
    // Each worker writes only its own slot of errors, so no two workers share an element.
    RunParallel(inputs.size(), jobs, [&](size_t i) {
        try {
            std::unique_ptr<TDibGraphic> picture = LoadPicture(inputs[i], page, partial, progress);
            prep.Apply(*picture, [&](const void*, uint8_t percent) { progress.Update(i, inputs[i], percent); });
            SavePicture(*picture, inputs[i], writers[i], names[i], saveOptions);
        } catch (const std::exception& e) {
            // The failure is recorded as one line and reported at once, and the other pictures go
            // on.
            errors[i] = OneLine(e.what());
            progress.Message("tessarin-cli: " + FileErrorText(inputs[i], errors[i]));
        }
        progress.Finished(i);
    });
    // Any failed picture makes the status 1, while the pictures that worked keep their files.
    for (const std::string& e : errors)
        if (!e.empty()) return 1;
    return 0;
}

}  // namespace tessarin::cli
