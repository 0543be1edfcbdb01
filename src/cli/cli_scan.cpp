/*
 * Implements the scanners and scan commands. Each command installs a TCliScanPlatform for its
 * whole run through TPlatformScope, so the scan source's messages are collected instead of shown.
 * scan checks all of its options before it opens the scanner, then chooses the device and sets the
 * format, resolution and feeder. It sends each page into a TIFF batch and closes the batch, and
 * only after that does it turn the first collected message into an error. The output is a one-line
 * summary or JSON.
 */
#include "cli/cli_scan.h"

#include <cctype>
#include <iostream>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/cli_text.h"
#include "image/format_registry.h"
#include "image/pixel_types.h"
#include "scan/scan_batch.h"
#include "scan/scan_platform.h"
#include "scan/scanner.h"

namespace tessarin::cli {

namespace {

// Without a window: the source's messages are kept for the exit status.
class TCliScanPlatform : public TScanPlatform {
public:
    void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
    std::vector<std::string> Messages;
};

struct TPlatformScope {
    explicit TPlatformScope(TScanPlatform* Platform) { SetScanPlatform(Platform); }
    // The platform is cleared when the scope ends, exceptions included, so it never outlives the
    // local TCliScanPlatform.
    ~TPlatformScope() { SetScanPlatform(nullptr); }
};

bool HelpAsked(const std::vector<std::string>& Args) {
    for (const std::string& a : Args) {
        // Anything after "--" is an operand, so a "-h" there does not ask for help.
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// The scanner with its manager open; raises when there is none.
void OpenScanner(TScanner& Scanner) {
    if (!Scanner.IsConfigured()) throw EScannerError("No scanner found");
}

}  // namespace

int RunScanners(const std::vector<std::string>& Args) {
    if (HelpAsked(Args)) {
        std::cout << Usage();
        return 0;
    }
    TParsedArgs args(Args, {{{"--json"}, false}});
    if (!args.Positional().empty()) throw EUsageError("scanners takes no file");
    TCliScanPlatform platform;
    TPlatformScope scope(&platform);
    TScanner scanner;
    const bool configured = scanner.IsConfigured();
    const std::vector<TSourceDescription> sources = scanner.SourceDescriptions();
    // JSON is written even when no scanner is configured, and it is then an empty array "[]".
    if (args.Has("--json")) {
        std::cout << "[";
        for (size_t i = 0; i < sources.size(); ++i) {
            const TSourceDescription& s = sources[i];
            std::cout << (i ? ",\n " : "") << "{\"name\": " << JsonString(s.ProductName)
                      << ", \"device\": " << JsonString(s.DeviceName) << ", \"vendor\": " << JsonString(s.Vendor)
                      << ", \"model\": " << JsonString(s.Model) << ", \"type\": " << JsonString(s.Type)
                      << ", \"default\": " << (int(i) == scanner.ScannerIndex() ? "true" : "false") << "}";
        }
        std::cout << "]\n";
        return 0;
    }
    // Finding no scanner is reported on stderr, but the exit status stays 0.
    if (!configured || sources.empty()) {
        std::cerr << "tessarin-cli: no scanner found\n";
        return 0;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        const TSourceDescription& s = sources[i];
        // Names come from the backends, from a network scanner too: shown, never obeyed.
        std::cout << (int(i) == scanner.ScannerIndex() ? "* " : "  ") << Printable(s.DeviceName) << "\t"
                  << Printable(s.Vendor) << " " << Printable(s.Model) << " (" << Printable(s.Type) << ")";
        if (s.ProductName != s.DeviceName) std::cout << "\t[" << Printable(s.ProductName) << "]";
        std::cout << "\n";
    }
    return 0;
}

int RunScan(const std::vector<std::string>& Args) {
    if (HelpAsked(Args)) {
        std::cout << Usage();
        return 0;
    }
    TParsedArgs args(Args, {{{"--device"}, true},
                            {{"--resolution"}, true},
                            {{"--mode"}, true},
                            {{"--source"}, true},
                            {{"--json"}, false}});
    if (args.Positional().size() != 1) throw EUsageError("scan needs one output file");
    const std::string output = args.Positional()[0];
    std::string ext = ExtractFileExt(output);
    // The extension is lowercased, so ".TIF" and ".Tiff" are accepted too.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".tif" && ext != ".tiff") throw EUsageError("the output of scan is a TIFF file (.tif, .tiff)");
    TImageFormat format = ifBlackWhite;
    if (const auto mode = args.Value("--mode")) {
        if (*mode == "bw") format = ifBlackWhite;
        else if (*mode == "gray") format = ifGray256;
        else if (*mode == "color") format = ifTrueColor;
        else throw EUsageError("--mode is bw, gray or color");
    }
    bool feeder = false;
    if (const auto source = args.Value("--source")) {
        if (*source == "adf") feeder = true;
        else if (*source != "flatbed") throw EUsageError("--source is flatbed or adf");
    }
    // The range 1 to 65535 keeps the uint16_t casts below lossless. Without --resolution, no
    // resolution is requested.
    const auto dpi = args.Integer("--resolution", 1, 65535);

    TCliScanPlatform platform;
    TPlatformScope scope(&platform);
    TScanner scanner;
    OpenScanner(scanner);
    if (const auto device = args.Value("--device")) {
        const std::vector<TSourceDescription> sources = scanner.SourceDescriptions();
        int index = -1;
        // A device matches by device name or product name, and if several match, the last one is
        // used.
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i].DeviceName == *device || sources[i].ProductName == *device) index = int(i);
        if (index < 0) throw EScannerError("No scanner named \"" + *device + "\"");
        scanner.SetScannerIndex(index);
    }
    scanner.SetShowUI(false);
    scanner.SetShowUIProgress(false);
    scanner.SetRequestedImageFormat(format);
    if (dpi) {
        scanner.SetRequestedXDpi(uint16_t(*dpi));
        scanner.SetRequestedYDpi(uint16_t(*dpi));
    }
    scanner.SetUseFeeder(feeder);

    TScanBatch batch;
    // An existing file is replaced only once a page has come.
    BeginTiffBatch(batch, output, /*CreateNow=*/false);
    uint16_t xDpi = 0, yDpi = 0;
    int32_t width = 0, height = 0;
    // The source is opened outside the try, and it is closed on both the failing path and the
    // normal path.
    scanner.OpenSource();
    try {
        // The callback runs once for each page, with Data pointing at the batch. The size and
        // resolution are overwritten each time, so the report shows those of the last page.
        scanner.AcquireWithSourceOpen(&batch, [&](const TDibHandle& Dib, uint16_t X, uint16_t Y, void* Data) {
            AddPageToTiffBatch(*static_cast<TScanBatch*>(Data), Dib, X, Y);
            xDpi = X;
            yDpi = Y;
            width = batch.TiffGraphic->Width();
            height = batch.TiffGraphic->Height();
        });
    } catch (...) {
        scanner.CloseSource();
        throw;
    }
    scanner.CloseSource();
    // With no page, the requested format is reported in place of the format of the written pages.
    const TImageFormat pageFormat = batch.TiffGraphic->IsEmpty() ? format : batch.TiffGraphic->ImageFormat();
    EndTiffBatch(batch);
    // The batch is already closed here, so pages written before the source's message are kept, and
    // the message says how many there were.
    if (!platform.Messages.empty()) {
        std::string message = platform.Messages.front();
        if (batch.PageCount > 0)
            message += " (" + std::to_string(batch.PageCount) + " page(s) written to " + output + ")";
        throw EScannerError(message);
    }
    if (batch.PageCount == 0) throw EScannerError("No page was scanned");
    if (args.Has("--json")) {
        std::cout << "{\"output\": " << JsonString(output) << ", \"pages\": " << batch.PageCount
                  << ", \"device\": " << JsonString(scanner.ProductName()) << ", \"width\": " << width
                  << ", \"height\": " << height << ", \"format\": " << JsonString(ImageFormatDescription(pageFormat))
                  << ", \"dpi\": [" << xDpi << ", " << yDpi << "]}\n";
    } else {
        std::cout << Printable(output) << ": " << batch.PageCount << (batch.PageCount == 1 ? " page" : " pages") << ", " << width
                  << " x " << height << ", " << ImageFormatDescription(pageFormat) << ", " << xDpi << " x " << yDpi
                  << " dpi, from " << Printable(scanner.ProductName()) << "\n";
    }
    return 0;
}

}  // namespace tessarin::cli
