// PDF documents as multipage pictures: pages are read by rendering them, pictures are written as a
// small PDF 1.3 file of our own, one image per page (CCITT Group 4 for black and white, JPEG otherwise).
#pragma once

#include <memory>
#include <string>

#include "formats/pdf_reader.h"
#include "image/dib_graphic.h"

namespace tessarin {

class TPdfGraphic : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TPdfGraphic, TDibGraphic)

    TPdfGraphic();
    ~TPdfGraphic() override;

    // True when the stream starts with "%PDF".
    static bool CanRead(TStream& Stream);
    static std::string PrimaryFileExt() { return "pdf"; }

    TPdfColorConversion ColorConversion() const { return FColorConversion; }
    void SetColorConversion(TPdfColorConversion Value) { FColorConversion = Value; }
    int32_t RenderDPI() const { return FRenderDPI; }
    void SetRenderDPI(int32_t Value) { FRenderDPI = Value; }
    // Used when opening documents; held in memory only, never written anywhere.
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value) { FPassword = Value; }

    // Text of the last loaded page and the information of the last opened document.
    const std::string& PageText() const { return FPageText; }
    const std::string& Author() const { return FAuthor; }
    const std::string& Title() const { return FTitle; }
    const std::string& Keywords() const { return FKeywords; }
    const std::string& Subject() const { return FSubject; }
    const std::string& Producer() const { return FProducer; }
    const std::string& Creator() const { return FCreator; }

    // Whether the document opens only with a password; other failures propagate.
    static bool NeedsPassword(const std::string& FileName);
    static bool NeedsPassword(TStream& Stream);

    using TDibGraphic::GetImageCount;
    int32_t GetImageCount(TStream& Stream) override;
    // Every frame of a multi-page load renders with this object's settings and password.
    void LoadFromStream(TStream& Stream) override;
    void LoadFromFile(const std::string& FileName) override;
    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override;
    bool SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) override;
    void SaveToStream(TStream& Stream) override;
    // Rewrites the document with the picture as a further last page; earlier pages become
    // JPEG images of their renderings at 300 dots per inch.
    void AppendToStream(TStream& Stream) override;
    void MultiSaveToStream(TStream& Stream, int32_t ImageCount, const TGetGraphicMethod& OnGetGraphic) override;

private:
    void OpenDocument(TStream& Stream);
    void CopySettingsTo(TPdfGraphic& Frame) const;

    std::unique_ptr<TPdfiumReader> FReader;
    TPdfColorConversion FColorConversion = pdfColor;
    int32_t FRenderDPI = 300;
    std::string FPassword;
    std::string FPageText;
    std::string FAuthor, FTitle, FKeywords, FSubject, FProducer, FCreator;
};

}  // namespace tessarin
