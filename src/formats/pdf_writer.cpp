/*
 * Builds PDF 1.3 files in memory with one picture per page. MakePdfImage encodes a picture as a
 * Group 4 strip for black and white, or as JPEG otherwise, and PdfPageObjects numbers each page's
 * four objects. The TPdfWriter constructor writes the header, information object and page tree,
 * WritePage then writes each page, and Finish writes the catalogue, cross-reference table and
 * trailer, so calls must come in that order. Begin records each object's byte offset for the
 * table.
 */
#include "formats/pdf_writer.h"

#include <cstdio>
#include <ctime>

#include "formats/jpeg_graphic.h"
#include "formats/tiff_decoder.h"
#include "formats/tiff_graphic.h"
#include "image/errors.h"
#include "image/host_hooks.h"
#include "image/messages.h"
#include "image/rounding.h"
#include "image/string_format.h"
#include "transforms/format_conversion.h"

namespace tessarin {

namespace {

constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagStripByteCounts = 279;

// Pixels to points at 72 to the inch, rounded half to even; a resolution of 0 takes the screen's.
// For example, 2480 pixels at 300 dpi give 595.2, so 595 points.
int32_t Points(int32_t Pixels, uint16_t Dpi) {
    if (Dpi == 0) Dpi = ScreenDotsPerInch();
    return int32_t(RoundHalfEven(double(Pixels) * 72.0 / double(Dpi)));
}

// The weights 77, 151 and 28 sum to 256, so the shift keeps the result in 0 to 255; white gives
// 255*256 >> 8 = 255.
uint8_t Luminance(const TPaletteEntry& e) { return uint8_t((e.peRed * 77 + e.peGreen * 151 + e.peBlue * 28) >> 8); }

// The Group 4 data of a black-and-white picture: the single strip of the Group 4 TIFF that the
// TIFF codec writes for it. In the strip a 1 bit must be black, as the PDF filter reads it.
std::vector<uint8_t> Group4Data(const TDibGraphic& Picture) {
    const TMaxLogPalette& p = Picture.Palette();
    // The picture's dark entry counts as index 0 when entry 0 is no lighter than entry 1, or when
    // there are fewer than two entries; otherwise each byte is inverted while copying.
    const bool darkFirst = p.palNumEntries < 2 || Luminance(p.palPalEntry[0]) <= Luminance(p.palPalEntry[1]);
    TTiffGraphic tiff;
    tiff.NewImage(Picture.Width(), Picture.Height(), ifBlackWhite, nullptr, Picture.XDotsPerInch(),
                  Picture.YDotsPerInch());
    // Index 0 black, 1 white, whatever order the picture's own palette has.
    const size_t rowBytes = size_t(tiff.ScanLineSize());
    for (int32_t y = 0; y < Picture.Height(); ++y) {
        const uint8_t* src = Picture.ScanLine(y);
        uint8_t* dst = tiff.ScanLine(y);
        for (size_t i = 0; i < rowBytes; ++i) dst[i] = darkFirst ? src[i] : uint8_t(~src[i]);
    }

    // At most two passes: the first may swap the palette and bits and encode again, and the second
    // returns whatever strip it finds.
    for (int attempt = 0;; ++attempt) {
        tiff.SetCompression(tcGroup4);
        TMemoryStream m;
        tiff.SaveToStream(m);
        m.SetPosition(0);
        TTiffDecoder decoder(m);
        decoder.SelectPage(0);
        // The saved stream is read back so the strip comes from the file the codec actually wrote;
        // TIFF compression 4 is CCITT Group 4.
        if (decoder.GetTagPosition(kTagCompression) != 4)
            throw EVadareduError("The TIFF codec did not write Group 4 data");
        uint32_t photometric = decoder.GetTagSize(kTagPhotometric) ? decoder.GetTagPosition(kTagPhotometric) : 0;
        if (photometric == 1 && attempt == 0) {
            // Written black-is-zero: swap the palette and the bits so that the codec writes 1 for black.
            TMaxLogPalette swapped = tiff.Palette();
            std::swap(swapped.palPalEntry[0], swapped.palPalEntry[1]);
            std::vector<uint8_t> bits(tiff.Bits(), tiff.Bits() + tiff.ImageSize());
            tiff.NewImage(tiff.Width(), tiff.Height(), ifBlackWhite, &swapped, tiff.XDotsPerInch(),
                          tiff.YDotsPerInch());
            // Inverting every byte and swapping the two palette entries keeps each pixel's colour
            // but flips which bit value means black.
            for (size_t i = 0; i < bits.size(); ++i) tiff.Bits()[i] = uint8_t(~bits[i]);
            continue;
        }
        std::vector<uint32_t> offsets = decoder.GetTagValues(kTagStripOffsets);
        std::vector<uint32_t> counts = decoder.GetTagValues(kTagStripByteCounts);
        // Group 4 strips each start from a white reference line, so only a single strip is the page.
        if (offsets.size() != 1 || counts.size() != 1)
            throw EVadareduError("The TIFF codec wrote the Group 4 page in several strips");
        // The sum is taken in 64 bits so that an offset near the 32-bit limit cannot wrap around
        // before the copy.
        if (int64_t(offsets[0]) + int64_t(counts[0]) > m.Size()) throw EReadError(_("Stream read error"));
        return std::vector<uint8_t>(m.Data().begin() + offsets[0], m.Data().begin() + offsets[0] + counts[0]);
    }
}

// Assigns the picture to a TJpegGraphic and saves it to memory; the whole saved stream becomes the
// DCTDecode data.
std::vector<uint8_t> JpegData(const TDibGraphic& Picture) {
    std::unique_ptr<TDibGraphic> jpeg = std::make_unique<TJpegGraphic>();
    jpeg->Assign(&Picture);
    TMemoryStream m;
    jpeg->SaveToStream(m);
    return std::move(m.Data());
}

std::string CreationDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return std::string("D:") + text;
}

}  // namespace

// Black and white sets both BlackWhite and Gray, giving 1-bit DeviceGray. 256 greys and true
// colour go straight to JPEG, 16 greys are first converted to 256, and 16- or 256-colour palettes
// to true colour, since the JPEG data is written with 8 bits per component.
TPdfImage MakePdfImage(const TDibGraphic& Picture) {
    if (Picture.IsEmpty() || Picture.Width() < 1 || Picture.Height() < 1)
        throw EVadareduError(_("Cannot save an empty picture"));
    TPdfImage image;
    image.Width = Picture.Width();
    image.Height = Picture.Height();
    image.WidthPoints = Points(Picture.Width(), Picture.XDotsPerInch());
    image.HeightPoints = Points(Picture.Height(), Picture.YDotsPerInch());
    switch (Picture.ImageFormat()) {
        case ifBlackWhite:
            image.BlackWhite = image.Gray = true;
            image.Data = Group4Data(Picture);
            break;
        case ifGray256:
            image.Gray = true;
            image.Data = JpegData(Picture);
            break;
        case ifGray16:
            image.Gray = true;
            image.Data = JpegData(*CreateConvertedGraphic(Picture, ifGray256, GraphicClassOf<TDibGraphic>()));
            break;
        case ifColor16:
        case ifColor256:
            image.Data = JpegData(*CreateConvertedGraphic(Picture, ifTrueColor, GraphicClassOf<TDibGraphic>()));
            break;
        case ifTrueColor:
            image.Data = JpegData(Picture);
            break;
    }
    return image;
}

TPdfPageObjects PdfPageObjects(int Index) {
    // Objects 1 to 3 are fixed, so page Index takes four numbers from 4 + 4*Index as page,
    // contents, resources and image; for example, Index 2 gives 12, 13, 14 and 15.
    return TPdfPageObjects{4 + 4 * Index, 5 + 4 * Index, 6 + 4 * Index, 7 + 4 * Index};
}

std::vector<int> PdfPageKids(int Count) {
    std::vector<int> kids;
    for (int i = 0; i < Count; ++i) kids.push_back(PdfPageObjects(i).Page);
    return kids;
}

// Slot 0 of FOffsets is the free entry; objects never written keep offset 0 in the table.
TPdfWriter::TPdfWriter(int ObjectCount, const std::vector<int>& Kids) : FOffsets(size_t(ObjectCount) + 1, 0) {
    Header();
    Info(1);
    PageTree(2, Kids);
}

void TPdfWriter::WritePage(const TPdfPageObjects& N, const TPdfImage& Image, bool ImageFirst) {
    Page(N.Page, 2, N.Resources, N.Contents, Image);
    Resources(N.Resources, N.Image);
    // Either order gives a valid table, because Begin records each object's offset where it is
    // actually written.
    if (ImageFirst) {
        this->Image(N.Image, Image);
        Contents(N.Contents, N.Image, Image);
    } else {
        Contents(N.Contents, N.Image, Image);
        this->Image(N.Image, Image);
    }
}

void TPdfWriter::Finish(int Catalog) {
    this->Catalog(Catalog, 2);
    XrefAndTrailer(Catalog, 1);
}


void TPdfWriter::Header() {
    Raw("%PDF-1.3\xFF\xFE\xFD");
    Raw("\r\n");
}

void TPdfWriter::Info(int N) {
    Begin(N);
    Line("/Creator (TPdfGraphic)");
    Line("/CreationDate (" + EscapePdfText(CreationDate()) + ")");
    Line("/Producer (Vadaredu Image Library)");
    Line("/Author ()");
    Line("/Title ()");
    Line("/Subject ()");
    Line("/Keywords ()");
    End();
}

void TPdfWriter::PageTree(int N, const std::vector<int>& Kids) {
    Begin(N);
    Line("/Type /Pages");
    Line("/Kids [");
    for (int kid : Kids) Line(std::to_string(kid) + " 0 R");
    Line("]");
    Line("/Count " + std::to_string(Kids.size()));
    End();
}

void TPdfWriter::Page(int N, int Parent, int Resources, int Contents, const TPdfImage& Image) {
    Begin(N);
    Line("/Type /Page");
    Line("/Parent " + std::to_string(Parent) + " 0 R");
    Line("/Resources " + std::to_string(Resources) + " 0 R");
    Line("/Contents [" + std::to_string(Contents) + " 0 R]");
    Line("/MediaBox [0 0 " + FormatPdfNumber(Image.WidthPoints) + " " + FormatPdfNumber(Image.HeightPoints) +
         "]");
    End();
}

void TPdfWriter::Resources(int N, int Image) {
    Begin(N);
    // The leading space separates this entry from the "<<" that Begin writes without a line end.
    Line(" /XObject << /Im" + std::to_string(Image) + " " + std::to_string(Image) + " 0 R >>");
    Line("/Font << >>");
    End();
}

void TPdfWriter::Contents(int N, int ImageObject, const TPdfImage& Image) {
    // The content is built first so that /Length gives its exact byte count; the CR LF written
    // after it lies outside that count.
    std::string text = "q\r\n";
    text += "1 0 0 1 0 0 cm\r\n";
    // The image XObject fills the unit square, so scaling by the page size in points stretches it
    // over the MediaBox; 595 by 842 points gives "595 0 0 842 0 0 cm".
    text += FormatPdfNumber(Image.WidthPoints) + " 0 0 " + FormatPdfNumber(Image.HeightPoints) + " 0 0 cm\r\n";
    text += "/Im" + std::to_string(ImageObject) + " Do\r\n";
    text += "Q\r\n";
    Begin(N);
    Line("/Length " + std::to_string(text.size()));
    Line(">>");
    Line("stream");
    Raw(text);
    Raw("\r\n");
    Line("endstream");
    Line("endobj");
}

void TPdfWriter::Image(int N, const TPdfImage& Image) {
    Begin(N);
    Line("/Type /XObject");
    Line("/Subtype /Image");
    Line("/Name /Im" + std::to_string(N));
    Line("/Width " + std::to_string(Image.Width));
    Line("/Height " + std::to_string(Image.Height));
    Line(Image.BlackWhite ? "/BitsPerComponent 1" : "/BitsPerComponent 8");
    Line(Image.Gray ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceRGB");
    Line("/Length " + std::to_string(Image.Data.size()));
    if (Image.BlackWhite)
        Line("/Filter [/CCITTFaxDecode] /DecodeParms[<< /Columns " + std::to_string(Image.Width) + " /Rows " +
             std::to_string(Image.Height) + " /K -1 >>]");
    else
        Line("/Filter /DCTDecode");
    Line(">>");
    Line("stream");
    FOut.WriteBuffer(Image.Data.data(), int64_t(Image.Data.size()));
    Raw("\r\n");
    Line("endstream");
    Line("endobj");
}

void TPdfWriter::Catalog(int N, int PageTree) {
    Begin(N);
    Line("/Type /Catalog");
    Line("/Pages " + std::to_string(PageTree) + " 0 R");
    Line("/PageLayout /SinglePage");
    Line("/PageMode /UseNone");
    End();
}

void TPdfWriter::XrefAndTrailer(int Root, int Info) {
    // startxref must give the offset of the xref keyword, so it is taken before that keyword is
    // written.
    int64_t xref = FOut.Position();
    const size_t count = FOffsets.size();
    Line("xref");
    Line("0 " + std::to_string(count));
    Line("0000000000 65535 f");
    // Ten digits of offset, a space, five digits of generation, a space, n, and the CR LF from
    // Line make 20 bytes, the fixed size of a cross-reference entry.
    for (size_t n = 1; n < count; ++n) Line(Format("%010lld 00000 n", static_cast<long long>(FOffsets[n])));
    Line("trailer");
    Line("<<");
    Line("/Size " + std::to_string(count));
    Line("/Root " + std::to_string(Root) + " 0 R");
    Line("/Info " + std::to_string(Info) + " 0 R");
    Line(">>");
    Line("startxref");
    Line(std::to_string(xref));
    Line("%%EOF");
}

void TPdfWriter::Begin(int N) {
    FOffsets.at(size_t(N)) = FOut.Position();
    Line(std::to_string(N) + " 0 obj");
    Raw("<<");
}

void TPdfWriter::End() {
    Line(">>");
    Line("endobj");
}

std::string FormatPdfNumber(double Value) {
    char text[64];
    // Four decimals, then trimmed: 12.5000 becomes 12.5, 72.0000 becomes 72, and a tiny negative
    // printed as -0.0000 ends as "-0" and is turned into 0.
    std::snprintf(text, sizeof text, "%.4f", Value);
    std::string s = text;
    size_t dot = s.find('.');
    if (dot != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

std::string EscapePdfText(const std::string& Text) {
    std::string out;
    for (char c : Text) {
        // A bare carriage return in a literal string would be read as a line end, so it is written
        // as the escape \r; parentheses and backslashes get a backslash so they neither close the
        // string nor start an escape.
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace tessarin
