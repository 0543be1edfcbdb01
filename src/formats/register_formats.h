// Registration of the file formats of the core with the format registry.
#pragma once

namespace tessarin {

// Registers the file formats in the program's order: TIF, TIFF, PPM, PGM, PBM, PNG, JPG, JPEG,
// PDF, PCX, PCC, DCX. Registering twice does nothing.
void RegisterCoreFormats();

// Registers BMP when no class claims "*.BMP" yet (the desktop program does this at start).
void RegisterBitmapFormatIfMissing();

}  // namespace tessarin
