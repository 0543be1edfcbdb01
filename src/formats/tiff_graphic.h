// TIFF files, single- and multi-page. FreeImage codes and decodes the pixels; this class adds
// the compression choice, the text tags and the orientation correction after loading.
#pragma once

#include "image/dib_graphic.h"

namespace tessarin {

enum TTiffCompression : uint8_t {
    tcNone,
    tcPackbits,
    tcGroup3_1d,
    tcGroup3_2d,
    tcGroup4,
    tcZLib,
    tcJPEG,
    tcLZW,
    tcNotSupported,
};

// Display name used in messages ("" for tcNotSupported).
std::string TiffCompressionName(TTiffCompression Compression);
// FreeImage's TIFF save flag for a compression.
int TiffCompressionSaveFlag(TTiffCompression Compression);
// The compression a TIFF compression code reads as.
TTiffCompression TiffCompressionFromCode(uint32_t Code);
// Whether a compression may be used with a pixel format.
bool TiffCompressionAllowed(TImageFormat Format, TTiffCompression Compression);
// tcGroup4 for black and white, tcPackbits for every other format.
TTiffCompression DefaultTiffCompression(TImageFormat Format);
// What the program writes its TIFF pages with (saving, scanning): tcGroup4 for black and white,
// tcJPEG for true colour, tcPackbits for every other format.
TTiffCompression ProgramTiffCompression(TImageFormat Format);

class TTiffGraphic : public TDibGraphic {
public:
    TESSARIN_GRAPHIC_CLASS(TTiffGraphic, TDibGraphic)

    static bool CanRead(TStream& Stream);
    static bool CanSave() { return true; }
    static std::string PrimaryFileExt() { return "tif"; }

    void Assign(const TDibGraphic* Source) override;
    // As the base, then the default compression of the new format.
    void NewImage(int32_t Width, int32_t Height, TImageFormat ImageFormat, const TMaxLogPalette* pPalette,
                  uint16_t InXDotsPerInch, uint16_t InYDotsPerInch);

    TTiffCompression Compression() const { return FCompression; }
    // Raises "%s compression not supported with %s images" for a value the format does not allow.
    void SetCompression(TTiffCompression Value);
    // The compression code of the loaded page as stored in the file (1 when it has none).
    uint32_t NativeCompression() const { return FNativeCompression; }

    const std::string& DocumentNameTag() const { return FDocumentNameTag; }
    void SetDocumentNameTag(const std::string& Value) { FDocumentNameTag = Value; }
    const std::string& ImageDescriptionTag() const { return FImageDescriptionTag; }
    void SetImageDescriptionTag(const std::string& Value) { FImageDescriptionTag = Value; }
    const std::string& ScannerMakeTag() const { return FScannerMakeTag; }
    void SetScannerMakeTag(const std::string& Value) { FScannerMakeTag = Value; }
    const std::string& ScannerModelTag() const { return FScannerModelTag; }
    void SetScannerModelTag(const std::string& Value) { FScannerModelTag = Value; }
    const std::string& PageNameTag() const { return FPageNameTag; }
    void SetPageNameTag(const std::string& Value) { FPageNameTag = Value; }
    const std::string& SoftwareTag() const { return FSoftwareTag; }
    void SetSoftwareTag(const std::string& Value) { FSoftwareTag = Value; }
    const std::string& DateTimeTag() const { return FDateTimeTag; }
    void SetDateTimeTag(const std::string& Value) { FDateTimeTag = Value; }
    const std::string& ArtistTag() const { return FArtistTag; }
    void SetArtistTag(const std::string& Value) { FArtistTag = Value; }
    const std::string& HostComputerTag() const { return FHostComputerTag; }
    void SetHostComputerTag(const std::string& Value) { FHostComputerTag = Value; }

    using TDibGraphic::GetImageCount;
    int32_t GetImageCount(TStream& Stream) override;
    void SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) override;
    bool SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) override;
    void SaveToStream(TStream& Stream) override;
    // Adds the picture as the last page; the pages already there are copied unchanged.
    void AppendToStream(TStream& Stream) override;
    // Nothing happens for a count below 1 (an existing file stays as it is).
    void MultiSaveToFile(const std::string& FileName, int32_t ImageCount,
                         const TGetGraphicMethod& OnGetGraphic) override;

private:
    void SavePage(TStream& Stream, bool Append);
    void ApplyOrientation(int Orientation);

    TTiffCompression FCompression = tcPackbits;
    std::string FDocumentNameTag;
    std::string FImageDescriptionTag;
    std::string FScannerMakeTag;
    std::string FScannerModelTag;
    std::string FPageNameTag;
    std::string FSoftwareTag;
    std::string FDateTimeTag;
    std::string FArtistTag;
    std::string FHostComputerTag;
    uint32_t FNativeCompression = 1;
};

}  // namespace tessarin
