/*
 * Reads and writes TIFF pictures by combining FreeImage with the libtiff module. Free functions
 * map compression values between the enum, display names, FreeImage save flags and TIFF codes, and
 * say which image formats allow each one. Loading reads the page's tags through ReadTiffPageTags,
 * then hands FreeImage two callbacks: one fills the text-tag fields and annotations, the other
 * sets the compression and applies the page's orientation. Saving lets FreeImage encode the page
 * into memory, then TiffCopyPage copies that page with the text tags into a new file or onto the
 * end of an existing one.
 */
#include "formats/tiff_graphic.h"

#include <tiff.h>

#include <ctime>

#include "formats/freeimage_bridge.h"
#include "formats/tiff_directory.h"
#include "image/errors.h"
#include "image/messages.h"
#include "image/read_damage.h"
#include "image/string_format.h"
#include "transforms/geometric_transforms.h"

namespace tessarin {

// Values without a name give an empty string.
std::string TiffCompressionName(TTiffCompression Compression) {
    switch (Compression) {
        case tcNone: return "None";
        case tcPackbits: return "Packbits";
        case tcGroup3_1d: return "CCITT Group 3, 1D";
        case tcGroup3_2d: return "CCITT Group 3, 2D";
        case tcGroup4: return "CCITT Group 4";
        case tcZLib: return "ZLib";
        case tcJPEG: return "JPEG";
        case tcLZW: return "LZW";
        default: return "";
    }
}

// Both Group 3 variants share one save flag; tcNone and any unlisted value save uncompressed.
int TiffCompressionSaveFlag(TTiffCompression Compression) {
    switch (Compression) {
        case tcPackbits: return freeimage::kTiffPackbits;
        case tcGroup3_1d:
        case tcGroup3_2d: return freeimage::kTiffCcittFax3;
        case tcGroup4: return freeimage::kTiffCcittFax4;
        case tcZLib: return freeimage::kTiffDeflate;
        case tcJPEG: return freeimage::kTiffJpeg;
        case tcLZW: return freeimage::kTiffLzw;
        default: return freeimage::kTiffNone;
    }
}

// Codes 6 and 7 both map to tcJPEG; any code not listed falls back to tcPackbits.
TTiffCompression TiffCompressionFromCode(uint32_t Code) {
    switch (Code) {
        case 1: return tcNone;
        case 2: return tcGroup3_1d;
        case 3: return tcGroup3_2d;
        case 4: return tcGroup4;
        case 32946: return tcZLib;
        case 6:
        case 7: return tcJPEG;
        case 5: return tcLZW;
        default: return tcPackbits;
    }
}

bool TiffCompressionAllowed(TImageFormat Format, TTiffCompression Compression) {
    switch (Compression) {
        case tcNone:
        case tcPackbits:
        case tcZLib:
        // Relies on the enum's order: every format from ifBlackWhite to ifTrueColor takes these
        // lossless kinds.
        case tcLZW: return Format >= ifBlackWhite && Format <= ifTrueColor;
        case tcGroup3_1d:
        case tcGroup3_2d:
        case tcGroup4: return Format == ifBlackWhite;
        case tcJPEG: return Format == ifGray256 || Format == ifTrueColor;
        default: return false;
    }
}

// Bilevel images default to Group 4 and every other format to Packbits.
TTiffCompression DefaultTiffCompression(TImageFormat Format) {
    return Format == ifBlackWhite ? tcGroup4 : tcPackbits;
}

TTiffCompression ProgramTiffCompression(TImageFormat Format) {
    // Unlike the default, true-color images get JPEG here.
    return Format == ifBlackWhite ? tcGroup4 : Format == ifTrueColor ? tcJPEG : tcPackbits;
}

bool TTiffGraphic::CanRead(TStream& Stream) {
    int64_t pos = Stream.Position();
    uint8_t b[4] = {};
    int64_t got = Stream.Read(b, 4);
    // The position is restored before checking the count, so even a short stream is left where it
    // was.
    Stream.SetPosition(pos);
    if (got != 4) return false;
    // The magic number 42 must follow in the same byte order as the mark.
    return (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42) || (b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0);
}

void TTiffGraphic::Assign(const TDibGraphic* Source) {
    TDibGraphic::Assign(Source);
    // Graphics of other types carry no TIFF compression, so the format's default is used for them.
    if (auto* tiff = dynamic_cast<const TTiffGraphic*>(Source)) FCompression = tiff->FCompression;
    else FCompression = DefaultTiffCompression(ImageFormat());
}

void TTiffGraphic::NewImage(int32_t Width, int32_t Height, TImageFormat Format, const TMaxLogPalette* pPalette,
                            uint16_t InXDotsPerInch, uint16_t InYDotsPerInch) {
    TDibGraphic::NewImage(Width, Height, Format, pPalette, InXDotsPerInch, InYDotsPerInch);
    // Resetting to the default keeps a compression that the new format does not allow from
    // surviving.
    SetCompression(DefaultTiffCompression(Format));
}

void TTiffGraphic::SetCompression(TTiffCompression Value) {
    if (!TiffCompressionAllowed(ImageFormat(), Value))
        throw EVadareduError(Format(_("%s compression not supported with %s images"),
                                    TiffCompressionName(Value).c_str(), ImageFormatDescription(ImageFormat()).c_str()));
    FCompression = Value;
}

int32_t TTiffGraphic::GetImageCount(TStream& Stream) { return FreeImageGetImageCount(Stream, freeimage::fifTiff); }

// Orientations 1 and values outside 2 to 8 leave the image as it is.
void TTiffGraphic::ApplyOrientation(int Orientation) {
    // Quarter turns are clockwise for positive angles.
    auto rotate = [this](double angle) {
        TRotateTransform t;
        t.SetAngle(angle);
        t.Apply(*this);
    };
    auto flipH = [this] { TFlipHorizontalTransform().Apply(*this); };
    auto flipV = [this] { TFlipVerticalTransform().Apply(*this); };
    if (FCompression == tcJPEG) {
        // The JPEG path of the decoder has already turned orientations 2 to 4 and half of 5 to 8.
        switch (Orientation) {
            case 5:
            case 7: rotate(90); flipH(); break;
            case 6:
            case 8: rotate(-90); flipH(); break;
            default: break;
        }
        return;
    }
    switch (Orientation) {
        case 2: flipH(); break;
        case 3: rotate(180); break;
        case 4: flipV(); break;
        case 5: rotate(-90); flipV(); break;
        case 6: rotate(90); break;
        case 7: rotate(90); flipV(); break;
        case 8: rotate(270); break;
        default: break;
    }
}

bool TTiffGraphic::SingleReadHeader(TStream& Stream, int32_t ImageToLoad, THeader& Header) {
    // ReadTiffPageTags counts pages from 1, so any ImageToLoad below 1 reads the first page.
    const TTiffPageTags tags = ReadTiffPageTags(Stream, std::max(ImageToLoad, 1));
    // Reading the header refuses every faulty page, including cut ones that loading still shows.
    if (!tags.Fault.empty()) throw EVadareduError(tags.Fault);
    if (!FreeImageReadHeader(Stream, freeimage::fifTiff, ImageToLoad, Header)) return false;
    // Orientations 5 to 8 turn the page by a quarter.
    if (tags.Orientation && *tags.Orientation >= 5 && *tags.Orientation <= 8) {
        // A 100 by 200 page with orientation 6 is reported as 200 by 100, with the resolutions
        // swapped to match.
        std::swap(Header.Width, Header.Height);
        std::swap(Header.XDotsPerInch, Header.YDotsPerInch);
    }
    return true;
}

void TTiffGraphic::SingleLoadFromStream(TStream& Stream, int32_t ImageToLoad) {
    const int64_t start = Stream.Position();
    // libtiff reads the tags FreeImage leaves out; a page it cannot parse still goes to FreeImage.
    TTiffPageTags tags;
    try {
        tags = ReadTiffPageTags(Stream, ImageToLoad);
    } catch (const EStreamError&) {
        throw;
    } catch (const std::exception&) {
        tags = TTiffPageTags{};
    }
    // FreeImage must read from the page's start, however the tag reading ended.
    Stream.SetPosition(start);
    if (!tags.Fault.empty()) {
        // A fault is fatal unless the page is only cut short.
        if (!tags.RowsInFile) throw EVadareduError(tags.Fault);
        // A cut file: its first strips are shown when the caller takes them.
        DataEndsEarly(int32_t(*tags.RowsInFile), int32_t(tags.Height), tags.Fault);
    }

    // libtiff's value takes precedence over FreeImage's for each of the nine fields; a field found
    // in neither keeps its previous value.
    auto readTags = [&tags](TDibGraphic& Graphic, freeimage::TBitmap* Bitmap) {
        auto& self = static_cast<TTiffGraphic&>(Graphic);
        struct {
            const char* Key;
            uint32_t Tag;
            std::string TTiffGraphic::*Field;
        } const fields[] = {
            {"Software", TIFFTAG_SOFTWARE, &TTiffGraphic::FSoftwareTag},
            {"DocumentName", TIFFTAG_DOCUMENTNAME, &TTiffGraphic::FDocumentNameTag},
            {"ImageDescription", TIFFTAG_IMAGEDESCRIPTION, &TTiffGraphic::FImageDescriptionTag},
            {"Make", TIFFTAG_MAKE, &TTiffGraphic::FScannerMakeTag},
            {"Model", TIFFTAG_MODEL, &TTiffGraphic::FScannerModelTag},
            {"PageName", TIFFTAG_PAGENAME, &TTiffGraphic::FPageNameTag},
            {"Artist", TIFFTAG_ARTIST, &TTiffGraphic::FArtistTag},
            {"HostComputer", TIFFTAG_HOSTCOMPUTER, &TTiffGraphic::FHostComputerTag},
            {"DateTime", TIFFTAG_DATETIME, &TTiffGraphic::FDateTimeTag},
        };
        for (const auto& f : fields) {
            std::string value;
            auto it = tags.Text.find(f.Tag);
            if (it != tags.Text.end()) self.*f.Field = it->second;
            else if (FreeImageGetTextTag(*Bitmap, f.Key, value)) self.*f.Field = value;
        }
        auto annotations = tags.Text.find(kTiffAnnotationsTag);
        // Annotations are always set, so a page without them clears any earlier annotations.
        self.SetAnnotations(annotations != tags.Text.end() ? annotations->second : std::string());
    };
    auto compressionAndOrientation = [&tags](TDibGraphic& Graphic, freeimage::TBitmap*) {
        auto& self = static_cast<TTiffGraphic&>(Graphic);
        // Passes WhitenRows the number of rows the file actually holds.
        if (tags.RowsInFile) WhitenRows(self, int32_t(*tags.RowsInFile));
        // The file's code is kept only when the loaded format allows its mapped compression;
        // otherwise the format's default applies, and 1 is recorded as the native code when the
        // page has none.
        TTiffCompression compression = DefaultTiffCompression(self.ImageFormat());
        if (tags.Compression) {
            self.FNativeCompression = *tags.Compression;
            TTiffCompression mapped = TiffCompressionFromCode(*tags.Compression);
            if (TiffCompressionAllowed(self.ImageFormat(), mapped)) compression = mapped;
        } else {
            self.FNativeCompression = 1;
        }
        // Set before ApplyOrientation because its JPEG branch depends on FCompression.
        self.FCompression = compression;
        if (tags.Orientation) {
            self.ApplyOrientation(*tags.Orientation);
            // Restored after the turns, so the compression found in the file survives whatever the
            // transforms do to the graphic.
            self.FCompression = compression;
        }
    };
    FreeImageLoadFromStream(Stream, freeimage::fifTiff, ImageToLoad, readTags, compressionAndOrientation, *this, 0,
                            tags.RowsInFile.has_value());
}

void TTiffGraphic::SavePage(TStream& Stream, bool Append) {
    if (IsEmpty()) throw EVadareduError(_("Graphic is empty"));
    SetCompression(FCompression);  // a format changed behind our back gives the compression error
    TMemoryStream encoded;
    // Only the first page of a file is handed over with 0 bits for white.
    FreeImageSaveToStream(*this, encoded, freeimage::fifTiff, nullptr, ImageFormat(), kAllImageFormats,
                          TiffCompressionSaveFlag(FCompression), /*InvertBilevel=*/!Append);

    // Only non-empty values become tags, keyed by tag number.
    TTiffTextTags tags;
    auto put = [&tags](uint32_t tag, const std::string& value) {
        if (!value.empty()) tags[tag] = value;
    };
    put(TIFFTAG_DOCUMENTNAME, FDocumentNameTag);
    put(TIFFTAG_IMAGEDESCRIPTION, FImageDescriptionTag);
    put(TIFFTAG_MAKE, FScannerMakeTag);
    put(TIFFTAG_MODEL, FScannerModelTag);
    put(TIFFTAG_PAGENAME, FPageNameTag);
    put(TIFFTAG_ARTIST, FArtistTag);
    put(TIFFTAG_HOSTCOMPUTER, FHostComputerTag);
    put(kTiffAnnotationsTag, Annotations());
    std::string dateTime = FDateTimeTag;
    // Without a stored date the current local time is written in TIFF's "YYYY:MM:DD HH:MM:SS"
    // form, 19 characters that fit the buffer.
    if (dateTime.empty()) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
        dateTime = text;
    }
    put(TIFFTAG_DATETIME, dateTime);
    put(TIFFTAG_SOFTWARE, FSoftwareTag.empty() ? std::string("Vadaredu Image Library") : FSoftwareTag);

    // TiffCopyPage reads the encoded file from its start.
    encoded.SetPosition(0);
    if (Append) {
        // The page goes straight into Stream, which AppendToStream has already rewound to 0.
        TiffCopyPage(encoded, Stream, tags);
        return;
    }
    // libtiff places directories at the end of its file: build the file apart, then copy it.
    TMemoryStream file;
    TiffCopyPage(encoded, file, tags);
    // The finished file is written at Stream's current position.
    Stream.WriteBuffer(file.Data().data(), int64_t(file.Data().size()));
}

void TTiffGraphic::SaveToStream(TStream& Stream) { SavePage(Stream, false); }

void TTiffGraphic::AppendToStream(TStream& Stream) {
    // Rewinding lets TiffCopyPage see the whole existing file; an empty stream is refused with the
    // same message TiffCopyPage raises.
    Stream.SetPosition(0);
    if (Stream.Size() == 0) throw EVadareduError(_("Unable to open file for append. File may be in use."));
    SavePage(Stream, true);
}

void TTiffGraphic::MultiSaveToFile(const std::string& FileName, int32_t ImageCount,
                                  const TGetGraphicMethod& OnGetGraphic) {
    // With no images the base is never called, so nothing is saved.
    if (ImageCount < 1) return;
    TDibGraphic::MultiSaveToFile(FileName, ImageCount, OnGetGraphic);
}

}  // namespace tessarin
