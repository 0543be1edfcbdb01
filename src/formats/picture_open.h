// Opening a picture: the one road from a file (or a stream and its name) to a picture. The class
// is chosen by the name's extension, else by the content; a picture no registered class takes
// goes to the fallback decoder the program installed. The view, its read-ahead, the main window
// and the command line tool all open pictures here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "image/dib_graphic.h"
#include "image/progress.h"
#include "image/read_damage.h"

namespace tessarin {

class TStream;

struct TOpenOptions {
    std::string Password;               // for pictures that ask for one (PDF)
    int32_t PdfRenderDPI = 0;           // PDF pages are rendered at this resolution (0: 300)
    int32_t PdfColorMode = -1;          // a TPdfColorConversion (-1: colour)
    TVadareduProgressEvent OnProgress;  // the picture's read progress
};

// Page Page (from 1) of the picture; 0 reads every page. Name gives the extension and may be
// empty for a stream of unknown name. A picture nobody can read raises EVadareduError: "Graphic
// files of EXT format are not supported or not registered", or "Unable to determine graphic
// format" without a name.
std::unique_ptr<TDibGraphic> OpenPicture(TStream& Stream, const std::string& Name, int32_t Page,
                                         const TOpenOptions& Options = {});
std::unique_ptr<TDibGraphic> OpenPicture(const std::string& FileName, int32_t Page, const TOpenOptions& Options = {});
// The same, but a file whose pixel data ends early gives the rows that could be read (the rest
// white) with the damage in Damage, where the reader can tell; otherwise Damage is empty.
std::unique_ptr<TDibGraphic> OpenPicture(const std::string& FileName, int32_t Page, const TOpenOptions& Options,
                                         std::optional<TReadDamage>& Damage);

// What info shows of a picture: its page's header, read without decoding the pixels where the
// format allows (a picture of gigabytes is described in milliseconds), else from the decoded page.
struct TPictureInfo {
    std::string ClassName;
    TDibGraphic::THeader Header;
    int32_t Pages = 1;
};
// A page beyond Pages gives only the class and the count.
TPictureInfo ReadPictureInfo(const std::string& FileName, int32_t Page, const TOpenOptions& Options = {});

// The number of pages; 1 for a picture no registered class takes.
int32_t PictureCount(TStream& Stream, const std::string& Name, const TOpenOptions& Options = {});
int32_t PictureCount(const std::string& FileName, const TOpenOptions& Options = {});

}  // namespace tessarin
