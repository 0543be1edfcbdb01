/*
 * Keeps the program's picture formats in two lists that RegisterGraphicFormat fills side by side:
 * one keyed by upper-case extension for lookups, one holding the formats as registered for callers
 * and dialog filters. Lookups by name or by stream content walk registration order and return the
 * first match, so a repeated extension resolves to the earlier entry. CreateGraphicForFile builds
 * on the name lookup, and BuildDialogFilter turns a format list into dialog filter text.
 */
#include "image/format_registry.h"
#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"

#include <algorithm>
#include <cctype>

namespace tessarin {

namespace {

struct TEntry {
    std::string Key;  // upper-case extension
    TRegisteredFormat Format;
};

// Built on first use, so registrations made during static initialisation elsewhere find the list
// already constructed.
std::vector<TEntry>& Entries() {
    static std::vector<TEntry> entries;
    return entries;
}

std::vector<TRegisteredFormat>& Formats() {
    static std::vector<TRegisteredFormat> formats;
    return formats;
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void RegisterGraphicFormat(const std::string& Extension, const std::string& Description,
                           TDibGraphicClass GraphicClass) {
    TRegisteredFormat format{Extension, Description, GraphicClass};
    Entries().push_back({Upper(Extension), format});
    Formats().push_back(format);
}

const std::vector<TRegisteredFormat>& RegisteredFormats() { return Formats(); }

void UnregisterAllGraphicFormats() {
    Entries().clear();
    Formats().clear();
}

std::string ExtractFileExt(const std::string& FileName) {
    size_t pos = FileName.find_last_of("./\\:");
    // When the last separator is not a dot, any dot belongs to a folder name, e.g. "dir.v2/file"
    // yields "".
    if (pos == std::string::npos || FileName[pos] != '.') return "";
    return FileName.substr(pos);
}

TDibGraphicClass GraphicClassFromExtension(const std::string& FileName) {
    std::string ext = Upper(ExtractFileExt(FileName));
    // A bare extension such as "bmp" has no dot, so one is put in front here and the next line
    // drops it again.
    if (ext.empty()) ext = "." + FileName;
    ext.erase(0, 1);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    // Needed because the bare-extension path skipped the first upper-casing.
    ext = Upper(ext);
    for (const TEntry& e : Entries())
        if (e.Key == ext) return e.Format.GraphicClass;
    return nullptr;
}

TDibGraphicClass GraphicClassFromStream(TStream& Stream) {
    int64_t pos = Stream.Position();
    for (const TEntry& e : Entries()) {
        bool ok = e.Format.GraphicClass->CanRead(Stream);
        // Rewound after every probe so each class reads from the same start and the caller gets
        // its position back.
        Stream.SetPosition(pos);
        if (ok) return e.Format.GraphicClass;
    }
    return nullptr;
}

std::unique_ptr<TDibGraphic> CreateGraphicForFile(const std::string& FileName) {
    TDibGraphicClass cls = GraphicClassFromExtension(FileName);
    if (!cls)
        throw EVadareduError(Format(_("Graphic files of %s format are not supported or not registered"),
                                    ExtractFileExt(FileName).c_str()));
    return cls->Create();
}

std::string BuildDialogFilter(const std::vector<TRegisteredFormat>& Formats, TDibGraphicClass Wanted) {
    std::string descriptions, patterns;
    int taken = 0;
    // Example: BMP registered before PNG gives "Alle (*.png;*.bmp)|*.png;*.bmp|", then the PNG
    // entry, then the BMP one.
    for (auto it = Formats.rbegin(); it != Formats.rend(); ++it) {
        if (it->Extension.empty() || !it->GraphicClass || !it->GraphicClass->InheritsFrom(Wanted)) continue;
        std::string ext = Lower(it->Extension);
        if (!descriptions.empty()) descriptions += "|";
        descriptions += it->Description + " (*." + ext + ")|*." + ext;
        if (!patterns.empty()) patterns += ";";
        patterns += "*." + ext;
        ++taken;
    }
    if (taken > 1) descriptions = "Alle (" + patterns + ")|" + patterns + "|" + descriptions;
    return descriptions;
}

}  // namespace tessarin
