// The program-wide list of picture file formats: extension, description and picture class.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/dib_graphic.h"

namespace tessarin {

struct TRegisteredFormat {
    std::string Extension;    // as registered, without a dot
    std::string Description;
    TDibGraphicClass GraphicClass = nullptr;
};

void RegisterGraphicFormat(const std::string& Extension, const std::string& Description,
                           TDibGraphicClass GraphicClass);
// The registered formats in registration order.
const std::vector<TRegisteredFormat>& RegisteredFormats();
// Forgets every registration (tests, program end).
void UnregisterAllGraphicFormats();

// Class for a path, a bare extension with or without a dot, or a pattern such as "*.BMP"; none when unknown.
TDibGraphicClass GraphicClassFromExtension(const std::string& FileName);
// Class of the first registered entry that recognises the stream; the position is kept.
TDibGraphicClass GraphicClassFromStream(TStream& Stream);
// A new empty picture of the class registered for the name's extension.
std::unique_ptr<TDibGraphic> CreateGraphicForFile(const std::string& FileName);

// The extension of a file name with its dot ("" when there is none).
std::string ExtractFileExt(const std::string& FileName);

// Dialog filter text ("Alle (...)|...|Description (*.ext)|*.ext|...") over Formats, taken from
// the most recently registered back, keeping those whose class derives from Wanted.
std::string BuildDialogFilter(const std::vector<TRegisteredFormat>& Formats, TDibGraphicClass Wanted);

}  // namespace tessarin
