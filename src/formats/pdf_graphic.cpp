/*
 * Reads PDF documents by parsing them with the object's own TPdfiumReader and rendering pages into
 * pictures, and writes pictures through TPdfWriter. GetImageCount parses the stream and puts it
 * back where it was. LoadFromStream then loads either one page or a frame for each page from that
 * single parse, and each frame copies this object's settings. Every OpenDocument replaces the
 * stored document information with that of the newly parsed document.
 */
#include "formats/pdf_graphic.h"

#include <algorithm>
#include <cstring>

#include "formats/pdf_writer.h"
#include "image/errors.h"

namespace tessarin {

namespace {

// The resolution at which existing pages are re-rendered into pictures when a page is appended.
constexpr int32_t kAppendDPI = 300;

}  // namespace

TPdfGraphic::TPdfGraphic() : FReader(std::make_unique<TPdfiumReader>()) {}

TPdfGraphic::~TPdfGraphic() = default;

bool TPdfGraphic::CanRead(TStream& Stream) {
    char b[4];
    int64_t got = Stream.Read(b, 4);
    // Rewinds by the count actually read, so a stream shorter than four bytes also returns to
    // where it started.
    Stream.Seek(-got, TSeekOrigin::soCurrent);
    return got == 4 && std::memcmp(b, "%PDF", 4) == 0;
}

bool TPdfGraphic::NeedsPassword(const std::string& FileName) {
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    return NeedsPassword(stream);
}

bool TPdfGraphic::NeedsPassword(TStream& Stream) {
    int64_t position = Stream.Position();
    TPdfiumReader reader;
    // Loading with an empty password succeeds only when none is needed. Only the password error
    // becomes true; any other error is rethrown once the position is restored.
    try {
        reader.LoadFromStream(Stream, std::string());
        Stream.SetPosition(position);
        return false;
    } catch (const EPdfError& e) {
        Stream.SetPosition(position);
        if (e.ErrorCode() == PDF_ERR_PASSWORD) return true;
        throw;
    }
}

// The reader rewinds to 0 and reads the whole stream, so the document is parsed from its start
// wherever the stream stands.
void TPdfGraphic::OpenDocument(TStream& Stream) {
    FReader->LoadFromStream(Stream, FPassword);
    FAuthor = FReader->GetAuthor();
    FTitle = FReader->GetTitle();
    FKeywords = FReader->GetKeywords();
    FSubject = FReader->GetSubject();
    FProducer = FReader->GetProducer();
    FCreator = FReader->GetCreator();
}

void TPdfGraphic::CopySettingsTo(TPdfGraphic& Frame) const {
    Frame.FColorConversion = FColorConversion;
    Frame.FRenderDPI = FRenderDPI;
    Frame.FAuthor = FAuthor;
    Frame.FTitle = FTitle;
    Frame.FKeywords = FKeywords;
    Frame.FSubject = FSubject;
    Frame.FProducer = FProducer;
    Frame.FCreator = FCreator;
    Frame.SetOverwriteFileBackground(OverwriteFileBackground());
    Frame.SetBackgroundColor(BackgroundColor());
}

int32_t TPdfGraphic::GetImageCount(TStream& Stream) {
    int64_t position = Stream.Position();
    // The stream goes back to its old position even when parsing throws, so the caller can still
    // read from it.
    try {
        OpenDocument(Stream);
        Stream.SetPosition(position);
    } catch (...) {
        Stream.SetPosition(position);
        throw;
    }
    return FReader->PageCount();
}

void TPdfGraphic::LoadFromStream(TStream& Stream) {
    if (!MultiLoad() || Stream.Size() - Stream.Position() <= 0) {
        TDibGraphic::LoadFromStream(Stream);
        return;
    }
    // One parse of the document serves every frame.
    int32_t count = GetImageCount(Stream);
    // A one-page document loads as a plain picture rather than as a list of frames.
    if (count == 1) {
        SetMultiLoad(false);
        SingleLoadFromStream(Stream, ImageToLoad());
        return;
    }
    std::vector<std::unique_ptr<TDibGraphic>> frames;
    // Pages count from 1. Every frame is rendered before any is added, so a page that throws
    // leaves the frame list untouched.
    for (int32_t n = 1; n <= count; ++n) {
        auto frame = std::make_unique<TPdfGraphic>();
        CopySettingsTo(*frame);
        FReader->RenderPage(*frame, n, FRenderDPI, FColorConversion);
        frame->FPageText = FReader->PageText(n);
        frames.push_back(std::move(frame));
    }
    for (auto& frame : frames) AddFrame(std::move(frame));
    SetCurrentFrame(1);
    FPageText = static_cast<TPdfGraphic&>(Frames(1)).FPageText;
}

void TPdfGraphic::LoadFromFile(const std::string& FileName) {
    TFileStream stream(FileName, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

bool TPdfGraphic::SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) {
    OpenDocument(Stream);
    // Points x DPI / 72, rounded up: a 612 x 792 point page at 300 DPI gives 2550 x 3300 pixels.
    FReader->PageGeometry(ImageToLoad, FRenderDPI, Header.Width, Header.Height);
    Header.Format = FColorConversion == pdfBW ? ifBlackWhite : FColorConversion == pdfGray ? ifGray256 : ifTrueColor;
    Header.XDotsPerInch = Header.YDotsPerInch = uint16_t(std::clamp(FRenderDPI, 0, 65535));
    return true;
}

void TPdfGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    OpenDocument(Stream);
    // RenderPage replaces the picture only once the page has been rendered.
    std::string text = FReader->PageText(ImageToLoad);
    FReader->RenderPage(*this, ImageToLoad, FRenderDPI, FColorConversion);
    FPageText = std::move(text);
    ReportProgress(this, 100, 0, -1, 100, OnReadWriteProgress);
}

void TPdfGraphic::SaveToStream(TStream& Stream) {
    // A single page has its own numbering: catalogue 5, and the page's objects 3, 6, 4, 7.
    TPdfWriter w(7, {3});
    w.WritePage(TPdfPageObjects{3, 6, 4, 7}, MakePdfImage(*this), /*ImageFirst=*/true);
    w.Finish(5);
    // Offsets count from the PDF's first byte, wherever the stream stands.
    Stream.WriteBuffer(w.Output().Memory(), w.Output().Size());
}

void TPdfGraphic::MultiSaveToStream(TStream& Stream, int32_t ImageCount, const TGetGraphicMethod& OnGetGraphic) {
    if (ImageCount < 1) return;
    // Three shared objects plus four per page, so two pages need 11.
    TPdfWriter w(3 + 4 * ImageCount, PdfPageKids(ImageCount));
    for (int32_t i = 0; i < ImageCount; ++i) {
        // Pages are requested from 1. The owned graphic is released once it has been copied, so
        // the source page is not kept while encoding.
        TGraphicPage page = OnGetGraphic(i + 1);
        Assign(page.Graphic);
        page.Owned.reset();
        w.WritePage(PdfPageObjects(i), MakePdfImage(*this), /*ImageFirst=*/false);
    }
    w.Finish(3);
    Stream.WriteBuffer(w.Output().Memory(), w.Output().Size());
}

void TPdfGraphic::AppendToStream(TStream& Stream) {
    // An empty stream gets an ordinary single-page save.
    if (Stream.Size() == 0) {
        SaveToStream(Stream);
        return;
    }
    if (OnReadWriteProgress) OnReadWriteProgress(this, 0);
    // This picture is encoded first, and the existing pages are read through a separate graphic,
    // so this object's picture and settings are not disturbed.
    TPdfImage last = MakePdfImage(*this);
    TPdfGraphic existing;
    Stream.SetPosition(0);
    const int32_t count = existing.GetImageCount(Stream);
    const int32_t total = count + 1;

    TPdfWriter w(3 + 4 * total, PdfPageKids(total));
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<TDibGraphic> rendered = existing.FReader->GetPageAsImage(i + 1, kAppendDPI, pdfColor);
        TPdfImage image = MakePdfImage(*rendered);
        // Each rendering is freed as soon as it is encoded, so only one page is held at a time.
        rendered.reset();
        w.WritePage(PdfPageObjects(i), image, /*ImageFirst=*/false);
        // With 4 existing pages, progress reports 25, 50, 75 and 100.
        if (OnReadWriteProgress) OnReadWriteProgress(this, uint8_t((i + 1) * 100 / count));
    }
    w.WritePage(PdfPageObjects(count), last, /*ImageFirst=*/true);
    w.Finish(3);

    // The whole stream is rewritten from its start and cut to the new length, because the new
    // document may be shorter than the old one.
    Stream.SetPosition(0);
    Stream.WriteBuffer(w.Output().Memory(), w.Output().Size());
    Stream.SetSize(w.Output().Size());
    if (OnReadWriteProgress) OnReadWriteProgress(this, 100);
}

}  // namespace tessarin
