// Opens PDF documents and renders their pages into pictures (through poppler, see pdf_engine.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/dib_graphic.h"
#include "formats/pdf_engine.h"
#include "image/errors.h"

namespace tessarin {

// Pixel format of rendered pages.
enum TPdfColorConversion : uint8_t {
    pdfBW,     // ifBlackWhite
    pdfGray,   // ifGray256
    pdfColor,  // ifTrueColor
};

// Error codes of a failed open or render, numbered as PDFium numbers them.
enum TPdfErrorCode : int {
    PDF_ERR_UNKNOWN = 1,
    PDF_ERR_FILE = 2,
    PDF_ERR_FORMAT = 3,
    PDF_ERR_PASSWORD = 4,
    PDF_ERR_SECURITY = 5,
    PDF_ERR_PAGE = 6,
};

class EPdfError : public EVadareduError {
public:
    explicit EPdfError(int ErrorCode);
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

class TPdfiumReader {
public:
    TPdfiumReader();
    ~TPdfiumReader();
    TPdfiumReader(const TPdfiumReader&) = delete;
    TPdfiumReader& operator=(const TPdfiumReader&) = delete;

    // Opens the document of a file, without a password.
    void LoadFromFile(const std::string& FileName);
    // Opens the document held by the whole stream (from position 0); Password may be the user's
    // or the owner's password. The password is used for this call only and not kept.
    void LoadFromStream(TStream& Stream, const std::string& Password);
    bool Loaded() const { return FLoaded; }

    int PageCount() const;
    // Pages count from 1; a number above the count selects the last page, 0 or less the first.
    std::unique_ptr<TDibGraphic> GetPageAsImage(int PageNo, int DPI, TPdfColorConversion ColorConversion) const;
    std::unique_ptr<TDibGraphic> GetPageAsImageClass(TDibGraphicClass ImageClass, int PageNo, int DPI,
                                                     TPdfColorConversion ColorConversion) const;
    // Renders a page into Dest; Dest is only replaced once the page has been rendered.
    void RenderPage(TDibGraphic& Dest, int PageNo, int DPI, TPdfColorConversion ColorConversion) const;
    // Size in pixels of a page rendered at DPI.
    void PageGeometry(int PageNo, int DPI, int32_t& Width, int32_t& Height) const;
    // Size of a page in points, as shown (after the page's own rotation).
    void PageSize(int PageNo, double& Width, double& Height) const;
    std::string PageText(int PageNo) const;

    std::string GetAuthor() const { return InfoEntry("Author"); }
    std::string GetTitle() const { return InfoEntry("Title"); }
    std::string GetSubject() const { return InfoEntry("Subject"); }
    std::string GetKeywords() const { return InfoEntry("Keywords"); }
    std::string GetCreator() const { return InfoEntry("Creator"); }
    std::string GetProducer() const { return InfoEntry("Producer"); }

private:
    void CheckLoaded() const;
    int PageIndex(int PageNo) const;
    std::string InfoEntry(const char* Key) const;
    void Open(const std::string* FileName, std::vector<char>* Data, const std::string& Password);

    std::unique_ptr<pdf::TDocument> FDocument;
    bool FLoaded = false;
};

}  // namespace tessarin
