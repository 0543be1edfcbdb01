#include "cli/cli_commands.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/cli_args.h"
#include "image/dib_graphic.h"
#include "image/format_registry.h"
#include "image/stream.h"
#include "punch/dxf_writer.h"
#include "punch/hole_generator.h"
#include "punch/punch_settings_file.h"

namespace tessarin::cli {

const char* const kUsage =
    "Usage:\n"
    "  tessarin-cli generate PICTURE [-o OUT.dxf] [--settings TOOLS.hpf] [--cell N] [--factor F]\n"
    "                                [--tolerance T] [--negative] [--page N] [--simulation SIM.png] [--json]\n"
    "  tessarin-cli info PICTURE [--page N] [--json]\n"
    "  tessarin-cli convert INPUT OUTPUT [--page N]\n"
    "  tessarin-cli scan OUT.tif [--device NAME] [--resolution DPI] [--mode bw|gray|color]\n"
    "                            [--source flatbed|adf] [--json]\n"
    "  tessarin-cli scanners [--json]\n"
    "  tessarin-cli --help\n"
    "\n"
    "generate  turns a picture into a hole pattern: a DXF file of CIRCLE entities. The default\n"
    "          output is the picture's name with the extension \".Dxf\". --settings reads a punch\n"
    "          settings file (.hpf); --cell, --factor, --tolerance and --negative override single\n"
    "          values; --simulation also writes a picture of the punched sheet; --json prints\n"
    "          the hole count, the files, the picture size and the holes per level.\n"
    "info      prints the size, pixel format, resolution and page count of a picture.\n"
    "convert   reads page N (default 1) of INPUT and writes it in the format of OUTPUT's extension.\n"
    "scan      scans through SANE into a TIFF file: one page from the flatbed, or every page of the\n"
    "          document feeder (--source adf) as a multi-page file. The default device is the one\n"
    "          last chosen in the desktop program, else the first; --mode defaults to bw (CCITT\n"
    "          Group 4 pages), gray pages are PackBits, color pages JPEG.\n"
    "scanners  lists the scanners SANE finds; * marks the default.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

std::string JsonString(const std::string& Text) {
    std::string out = "\"";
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

bool HelpAsked(const std::vector<std::string>& Args) {
    for (const std::string& a : Args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

int32_t PageOption(const TParsedArgs& Args) { return int32_t(Args.Integer("--page", 1, INT32_MAX).value_or(1)); }

// Reads page Page of a picture file through the format registry.
std::unique_ptr<TDibGraphic> LoadPicture(const std::string& FileName, int32_t Page, int32_t* PageCount = nullptr) {
    TDibGraphicClass cls = GraphicClassFromExtension(FileName);
    if (!cls) {
        TFileStream stream(FileName, TFileMode::fmOpenRead);
        cls = GraphicClassFromStream(stream);
    }
    if (!cls) throw EVadareduError("Unknown picture format: \"" + FileName + "\"");
    std::unique_ptr<TDibGraphic> picture = cls->Create();
    if (Page > 1 || PageCount) {
        int32_t count = picture->GetImageCount(FileName);
        if (PageCount) *PageCount = count;
        if (Page > count)
            throw EVadareduError(Format("\"%s\" has %d page%s; there is no page %d", FileName.c_str(), count,
                                        count == 1 ? "" : "s", Page));
    }
    picture->SetImageToLoad(Page);
    picture->LoadFromFile(FileName);
    return picture;
}

// The picture class that writes files of Name's extension.
TDibGraphicClass WriterFor(const std::string& Name) {
    TDibGraphicClass cls = GraphicClassFromExtension(Name);
    if (!cls || !cls->CanSave()) {
        std::string ext = ExtractFileExt(Name);
        throw EUsageError(ext.empty() ? "cannot tell the picture format of '" + Name + "': it has no extension"
                                      : "cannot write pictures of type '" + ext + "'");
    }
    return cls;
}

void SavePicture(const TDibGraphic& Picture, TDibGraphicClass Class, const std::string& FileName) {
    std::unique_ptr<TDibGraphic> out = Class->Create();
    out->Assign(&Picture);
    out->SaveToFile(FileName);
}

// Row progress on standard error, only when it is a terminal.
class TProgressLine {
public:
    explicit TProgressLine(int32_t Height) : FHeight(Height), FActive(::isatty(STDERR_FILENO) == 1) {}
    ~TProgressLine() {
        if (FActive && FShown) std::fputs("\r\033[K", stderr);
    }
    void Row(int32_t Y) {
        if (!FActive || FHeight <= 1) return;
        int percent = int(int64_t(Y) * 100 / FHeight);
        if (percent == FLast) return;
        FLast = percent;
        FShown = true;
        std::fprintf(stderr, "\rGenerating holes: %3d%%", percent);
        std::fflush(stderr);
    }

private:
    int32_t FHeight;
    bool FActive;
    bool FShown = false;
    int FLast = -1;
};

}  // namespace

int RunGenerate(const std::vector<std::string>& Args) {
    if (HelpAsked(Args)) {
        std::cout << kUsage;
        return 0;
    }
    TParsedArgs args(Args, {{{"-o", "--output"}, true},
                            {{"--settings"}, true},
                            {{"--cell"}, true},
                            {{"--factor"}, true},
                            {{"--tolerance"}, true},
                            {{"--negative"}, false},
                            {{"--page"}, true},
                            {{"--simulation"}, true},
                            {{"--json"}, false}});
    if (args.Positional().size() != 1) throw EUsageError("generate needs exactly one PICTURE");
    const std::string pictureName = args.Positional()[0];

    PunchToolSettings settings;
    if (auto file = args.Value("--settings")) LoadPunchSettings(*file, settings);
    if (auto cell = args.Integer("--cell", 1, 65535)) settings.SetCellSize(int32_t(*cell));
    if (auto factor = args.Real("--factor", 1.0)) settings.SetFactor(*factor);
    if (auto t = args.Integer("--tolerance", INT32_MIN, INT32_MAX)) settings.SetTolerance(int32_t(*t));
    if (args.Has("--negative")) settings.SetNegative(true);
    const int32_t page = PageOption(args);
    std::optional<std::string> simulationName = args.Value("--simulation");
    TDibGraphicClass simulationClass = simulationName ? WriterFor(*simulationName) : nullptr;
    // Check the tools before anything is read or written.
    LevelTable::Build(settings);

    std::unique_ptr<TDibGraphic> picture = LoadPicture(pictureName, page);

    TDxfWriter dxf;
    dxf.Yref = picture->Height();
    std::string dxfName;
    if (auto out = args.Value("-o")) {
        dxfName = *out;
        dxf.BeginDxfExact(dxfName);
    } else {
        dxfName = dxf.BeginDxf(pictureName);
    }

    std::array<int64_t, LevelTable::kCount + 1> perLevel{};
    TProgressLine progress(picture->Height());
    GenerateHolesResult result = GenerateHoles(
        *picture, settings, simulationName.has_value(),
        [&](const PunchHole& hole) {
            dxf.WriteDxfHole(hole.X, hole.Y, hole.RadiusText());
            ++perLevel[size_t(hole.Index)];
        },
        [&](int32_t y) { progress.Row(y); });
    if (result.Simulation) SavePicture(*result.Simulation, simulationClass, *simulationName);
    dxf.EndDxf();

    const LevelTable table = LevelTable::Build(settings);
    if (args.Has("--json")) {
        std::cout << "{\"holes\": " << result.HoleCount << ", \"dxf\": " << JsonString(dxfName)
                  << ", \"simulation\": " << (result.Simulation ? JsonString(*simulationName) : "null")
                  << ", \"width\": " << picture->Width() << ", \"height\": " << picture->Height()
                  << ", \"levels\": [";
        for (int k = 1; k <= LevelTable::kCount; ++k) {
            std::cout << (k > 1 ? ", " : "") << "{\"level\": " << table[k].Level << ", \"holes\": " << perLevel[size_t(k)]
                      << ", \"radius\": " << JsonString(std::string(table[k].RadiusText())) << "}";
        }
        std::cout << "]}\n";
    } else {
        std::cout << "holes: " << result.HoleCount << "\n"
                  << "dxf: " << dxfName << "\n";
        if (result.Simulation) std::cout << "simulation: " << *simulationName << "\n";
    }
    return 0;
}

int RunInfo(const std::vector<std::string>& Args) {
    if (HelpAsked(Args)) {
        std::cout << kUsage;
        return 0;
    }
    TParsedArgs args(Args, {{{"--page"}, true}, {{"--json"}, false}});
    if (args.Positional().size() != 1) throw EUsageError("info needs exactly one PICTURE");
    const std::string name = args.Positional()[0];
    int32_t pages = 1;
    std::unique_ptr<TDibGraphic> picture = LoadPicture(name, PageOption(args), &pages);
    std::string format = ImageFormatDescription(picture->ImageFormat());
    int bits = picture->IsEmpty() ? 0 : ImageFormatBitCount(picture->ImageFormat());
    if (args.Has("--json")) {
        std::cout << "{\"file\": " << JsonString(name) << ", \"class\": " << JsonString(picture->ClassName())
                  << ", \"width\": " << picture->Width() << ", \"height\": " << picture->Height()
                  << ", \"bits_per_pixel\": " << bits << ", \"pixel_format\": " << JsonString(format)
                  << ", \"dpi_x\": " << picture->XDotsPerInch() << ", \"dpi_y\": " << picture->YDotsPerInch()
                  << ", \"pages\": " << pages << "}\n";
    } else {
        std::cout << "file: " << name << "\n"
                  << "class: " << picture->ClassName() << "\n"
                  << "size: " << picture->Width() << " x " << picture->Height() << "\n"
                  << "pixel format: " << format << " (" << bits << " bits per pixel)\n"
                  << "resolution: " << picture->XDotsPerInch() << " x " << picture->YDotsPerInch() << " dpi\n"
                  << "pages: " << pages << "\n";
    }
    return 0;
}

int RunConvert(const std::vector<std::string>& Args) {
    if (HelpAsked(Args)) {
        std::cout << kUsage;
        return 0;
    }
    TParsedArgs args(Args, {{{"--page"}, true}});
    if (args.Positional().size() != 2) throw EUsageError("convert needs an INPUT and an OUTPUT");
    TDibGraphicClass writer = WriterFor(args.Positional()[1]);
    std::unique_ptr<TDibGraphic> picture = LoadPicture(args.Positional()[0], PageOption(args));
    SavePicture(*picture, writer, args.Positional()[1]);
    return 0;
}

}  // namespace tessarin::cli
