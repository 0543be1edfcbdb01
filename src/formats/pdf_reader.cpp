#include "formats/pdf_reader.h"
#include "image/errors.h"
#include "image/messages.h"
#include "image/string_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/decode_limits.h"
#include "image/module_loader.h"

namespace tessarin {

namespace {

const char* PdfErrorMessage(int Code) {
    switch (Code) {
        case PDF_ERR_FILE: return _("PDF error: file not found or could not be opened");
        case PDF_ERR_FORMAT: return _("PDF error: file not in PDF format or corrupted");
        case PDF_ERR_PASSWORD: return _("PDF error: password required or incorrect password");
        case PDF_ERR_SECURITY: return _("PDF error: unsupported security scheme");
        case PDF_ERR_PAGE: return _("PDF error: page not found or content error");
        default: return _("PDF error: unknown error");
    }
}


// Ceil of DPI / 72 x points, computed as DPI x points / 72 so that whole sizes stay whole.
int32_t PixelsFor(int DPI, double Points) {
    double v = double(DPI) * Points / 72.0;
    if (!(v >= 0) || v > double(INT32_MAX)) throw EPdfError(PDF_ERR_PAGE);
    return int32_t(std::ceil(v));
}

std::string PointsText(double Points) { return DecimalText(Points, 6); }

// poppler's messages about the data of an image (its decoders' and the image drawing's).
bool IsImageDataError(const std::string& Errors) {
    for (const char* word : {"image", "Image", "JPEG", "DCT", "Flate", "CCITT", "JBIG2", "JPX", "LZW",
                             "RunLength", "stream", "Stream"})
        if (Errors.find(word) != std::string::npos) return true;
    return false;
}

// Whether every pixel of a rendered page is paper white (Channels bytes a pixel).
bool IsBarePaper(const pdf::TRenderedPage& Page, size_t Channels) {
    const size_t bytes = size_t(Page.Width()) * Channels;
    for (int32_t y = 0; y < Page.Height(); ++y) {
        const uint8_t* row = Page.Row(y);
        for (size_t i = 0; i < bytes; ++i)
            if (row[i] != 0xFF) return false;
    }
    return true;
}

}  // namespace

EPdfError::EPdfError(int ErrorCode) : EVadareduError(PdfErrorMessage(ErrorCode)), FErrorCode(ErrorCode) {}

TPdfiumReader::TPdfiumReader() = default;
TPdfiumReader::~TPdfiumReader() = default;

void TPdfiumReader::Open(const std::string* FileName, std::vector<char>* Data, const std::string& Password) {
    static const pdf::TEngine& engine = OpenModule<pdf::TEngine>(pdf::kModuleName, "libpoppler-cpp0v5");
    std::unique_ptr<pdf::TDocument> document;
    switch (engine.Open(FileName, Data, Password, document)) {
        case pdf::TOpenResult::Opened: break;
        case pdf::TOpenResult::Locked: throw EPdfError(PDF_ERR_PASSWORD);
        default: throw EPdfError(PDF_ERR_FORMAT);
    }
    FDocument = std::move(document);
    FLoaded = true;
}

void TPdfiumReader::LoadFromFile(const std::string& FileName) {
    FLoaded = false;
    FDocument.reset();
    {
        // Tell a file that cannot be read from one that is not a PDF.
        std::unique_ptr<TFileStream> probe;
        try {
            probe = std::make_unique<TFileStream>(FileName, TFileMode::fmOpenRead);
        } catch (const EStreamError&) {
            throw EPdfError(PDF_ERR_FILE);
        }
    }
    Open(&FileName, nullptr, std::string());
}

void TPdfiumReader::LoadFromStream(TStream& Stream, const std::string& Password) {
    FLoaded = false;
    FDocument.reset();
    Stream.SetPosition(0);
    int64_t size = Stream.Size();
    if (size > INT32_MAX) throw EPdfError(PDF_ERR_FILE);
    // The document takes the bytes over and keeps them while it lives.
    std::vector<char> data(static_cast<size_t>(size));
    Stream.ReadBuffer(data.data(), size);
    Open(nullptr, &data, Password);
}

void TPdfiumReader::CheckLoaded() const {
    if (!FLoaded || !FDocument) throw EVadareduError(_("PDF not loaded in TPdfiumReader"));
}

int TPdfiumReader::PageCount() const {
    CheckLoaded();
    return FDocument->PageCount();
}

int TPdfiumReader::PageIndex(int PageNo) const {
    int count = PageCount();
    if (count < 1) throw EPdfError(PDF_ERR_PAGE);
    return std::clamp(PageNo, 1, count) - 1;
}

void TPdfiumReader::PageSize(int PageNo, double& Width, double& Height) const {
    if (!FDocument->PageSize(PageIndex(PageNo), Width, Height)) throw EPdfError(PDF_ERR_PAGE);
}

void TPdfiumReader::PageGeometry(int PageNo, int DPI, int32_t& Width, int32_t& Height) const {
    CheckLoaded();
    double pointsWidth = 0, pointsHeight = 0;
    PageSize(PageNo, pointsWidth, pointsHeight);
    Width = PixelsFor(DPI, pointsWidth);
    Height = PixelsFor(DPI, pointsHeight);
    if (Width < 1 || Height < 1) throw EPdfError(PDF_ERR_PAGE);
}

void TPdfiumReader::RenderPage(TDibGraphic& Dest, int PageNo, int DPI, TPdfColorConversion ColorConversion) const {
    int32_t width = 0, height = 0;
    PageGeometry(PageNo, DPI, width, height);
    double pointsWidth = 0, pointsHeight = 0;
    PageSize(PageNo, pointsWidth, pointsHeight);
    const int index = PageIndex(PageNo);
    const std::string page = Format(_("PDF page %d (%s x %s points) at %d dots per inch"), index + 1,
                                    PointsText(pointsWidth).c_str(), PointsText(pointsHeight).c_str(), DPI);
    CheckPictureSize(width, height, page);
    // poppler draws into 4 bytes a pixel, hands over a copy of 3 (or 1), and the picture takes
    // its own; its drawing surface must stay below 2 GB.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t out = ColorConversion == pdfColor ? 3 : 1;
    if (4 * pixels > uint64_t(INT32_MAX))
        throw EVadareduError(Format(_("%s gives %d x %d pixels, more than the renderer can draw (%s pixels); "
                                      "choose a lower resolution"),
                                    page.c_str(), width, height, GroupedNumber(uint64_t(INT32_MAX) / 4).c_str()));
    CheckMemoryAvailable(width, height, pixels * (4 + 2 * out), page);
    const std::string fault = FDocument->PageImageFault(index, kMaxPicturePixels);
    if (!fault.empty()) throw EVadareduError(Format(_("PDF page %d cannot be drawn: %s"), index + 1, fault.c_str()));

    // Blue, green, red rows are the picture's own: each row is one copy.
    std::string errors;
    const std::unique_ptr<pdf::TRenderedPage> img =
        FDocument->Render(index, DPI, width, height, ColorConversion == pdfColor, errors);
    for (char& c : errors)
        if (c == '\n') c = ';';
    if (!img) throw EVadareduError(Format(_("PDF page %d cannot be drawn"), index + 1) + LibraryDetail(errors));
    // Image data that fails to decode leaves its area blank: a picture that is not the page.
    if (IsImageDataError(errors))
        throw EVadareduError(Format(_("PDF page %d: an image on it is damaged"), index + 1) + LibraryDetail(errors));
    // Contents poppler could not make sense of leave bare paper: with its complaints, that is a
    // damaged page, not an empty one.
    if (IsBarePaper(*img, ColorConversion == pdfColor ? 3 : 1)) {
        // The render's own complaints, else those of reading the pages (some are the same).
        std::string complaints = errors.empty() ? FDocument->ParseErrors() : errors;
        for (char& c : complaints)
            if (c == '\n') c = ';';
        if (!complaints.empty())
            throw EVadareduError(Format(_("PDF page %d is damaged: nothing on it could be drawn"), index + 1) +
                                 LibraryDetail(complaints));
    }

    const TImageFormat format =
        ColorConversion == pdfBW ? ifBlackWhite : ColorConversion == pdfGray ? ifGray256 : ifTrueColor;
    const uint16_t dpi = uint16_t(std::clamp(DPI, 0, 65535));
    Dest.NewImage(width, height, format, nullptr, dpi, dpi);
    const int32_t w = std::min(width, img->Width());
    const int32_t h = std::min(height, img->Height());
    // poppler may render a pixel less than asked for at odd sizes; the rest stays paper white.
    const size_t rowSize = size_t(Dest.ScanLineSize());
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = Dest.ScanLine(y);
        const size_t covered = y >= h ? 0 : format == ifTrueColor ? 3 * size_t(w) : format == ifGray256 ? size_t(w) : 0;
        std::memset(row + covered, 0xFF, rowSize - covered);
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = img->Row(y);
        uint8_t* dst = Dest.ScanLine(y);
        switch (format) {
            case ifTrueColor:
                std::memcpy(dst, src, 3 * size_t(w));
                break;
            case ifGray256:
                std::memcpy(dst, src, size_t(w));
                break;
            default:
                // Nearer to white than to black counts as white (index 1 of the black-and-white palette).
                for (int32_t x = 0; x < w; ++x)
                    if (src[x] < 128) dst[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
                break;
        }
    }
}

std::unique_ptr<TDibGraphic> TPdfiumReader::GetPageAsImage(int PageNo, int DPI,
                                                           TPdfColorConversion ColorConversion) const {
    return GetPageAsImageClass(GraphicClassOf<TDibGraphic>(), PageNo, DPI, ColorConversion);
}

std::unique_ptr<TDibGraphic> TPdfiumReader::GetPageAsImageClass(TDibGraphicClass ImageClass, int PageNo, int DPI,
                                                                TPdfColorConversion ColorConversion) const {
    std::unique_ptr<TDibGraphic> result = ImageClass->Create();
    RenderPage(*result, PageNo, DPI, ColorConversion);
    return result;
}

std::string TPdfiumReader::PageText(int PageNo) const {
    CheckLoaded();
    std::string text;
    if (!FDocument->PageText(PageIndex(PageNo), text)) throw EPdfError(PDF_ERR_PAGE);
    return text;
}

std::string TPdfiumReader::InfoEntry(const char* Key) const {
    CheckLoaded();
    return FDocument->Info(Key);
}

}  // namespace tessarin
