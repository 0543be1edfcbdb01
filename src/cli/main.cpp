// tessarin-cli: the hole pattern generator and the picture files without a display.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_commands.h"
#include "cli/cli_scan.h"
#include "cli/cli_text.h"
#include "cli/qt_reader_module.h"
#include "formats/icon_graphic.h"
#include "formats/register_formats.h"
#include "image/format_registry.h"
#include "image/stream.h"

// Exits 0 for help and version, 2 for a usage error and 1 for any other exception. Otherwise it
// returns the status of the command's own Run function.
int main(int argc, char** argv) {
    using namespace tessarin::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) throw EUsageError("no command given");
        const std::string command = args.front();
        args.erase(args.begin());
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << Usage();
            return 0;
        }
        if (command == "--version") {
            std::cout << "tessarin-cli " TESSARIN_VERSION "\n";
            return 0;
        }
        // Setup runs only after help and version have returned, so those two need no registered
        // formats. Core formats are registered first, so the ICO test below sees whether that
        // registration already supplied an icon class.
        tessarin::TSafeFileWriter::RemoveTemporaryFilesOnSignals();
        tessarin::RegisterCoreFormats();
        tessarin::RegisterBitmapFormatIfMissing();
        // The window opens icons through its fallback reader; here the icon codec reads them.
        if (!tessarin::GraphicClassFromExtension("ICO"))
            tessarin::RegisterGraphicFormat("ICO", "Windows icon", tessarin::GraphicClassOf<tessarin::TIconGraphic>());
        // This only sets the fallback decoder. The Qt module opens later, inside the decoder, when
        // a picture first reaches it.
        InstallQtReaderModule();
        if (command == "generate") return RunGenerate(args);
        if (command == "info") return RunInfo(args);
        if (command == "convert") return RunConvert(args);
        if (command == "scan") return RunScan(args);
        if (command == "scanners") return RunScanners(args);
        throw EUsageError("unknown command '" + command + "'");
    } catch (const EUsageError& e) {
        // The message can hold user input, such as the unknown command name, so it goes through
        // Printable before reaching the terminal.
        std::cerr << "tessarin-cli: " << tessarin::cli::Printable(e.what()) << " (see 'tessarin-cli --help')\n";
        return 2;
    } catch (const std::exception& e) {
        std::string message = e.what();
        // Line ends become spaces before Printable runs, so a multi-line message stays on one
        // readable line instead of showing \x0a escapes.
        for (char& c : message)
            if (c == '\n' || c == '\r') c = ' ';
        std::cerr << "tessarin-cli: " << tessarin::cli::Printable(message) << "\n";
        return 1;
    } catch (...) {
        // An exception that is not a std::exception carries no message to show.
        std::cerr << "tessarin-cli: unexpected error\n";
        return 1;
    }
}
