// The PDF 1.3 files written for pictures: one image per page, CCITT Group 4 for black and white,
// JPEG otherwise, made in memory with the offset of every object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "image/stream.h"

namespace tessarin {

// One page's image as it goes into the file.
struct TPdfImage {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t WidthPoints = 0;
    int32_t HeightPoints = 0;
    bool Gray = false;
    bool BlackWhite = false;
    std::vector<uint8_t> Data;
};

// The image of a picture; raises "Cannot save an empty picture" for an empty one.
TPdfImage MakePdfImage(const TDibGraphic& Picture);

// Object numbers of one page.
struct TPdfPageObjects {
    int Page, Contents, Resources, Image;
};
// In a document of several pages: 1 information, 2 page tree, 3 catalogue, then four objects per
// page; Index from 0.
TPdfPageObjects PdfPageObjects(int Index);
std::vector<int> PdfPageKids(int Count);

class TPdfWriter {
public:
    // Header, information (object 1) and the page tree (object 2) with Kids.
    TPdfWriter(int ObjectCount, const std::vector<int>& Kids);
    // Page, resources, then contents and image, or image and contents.
    void WritePage(const TPdfPageObjects& N, const TPdfImage& Image, bool ImageFirst);
    // Catalogue, cross-reference table and trailer.
    void Finish(int Catalog);

    // The file; offsets count from its first byte.
    TMemoryStream& Output() { return FOut; }

private:
    void Header();
    void Info(int N);
    void PageTree(int N, const std::vector<int>& Kids);
    void Page(int N, int Parent, int Resources, int Contents, const TPdfImage& Image);
    void Resources(int N, int Image);
    void Contents(int N, int ImageObject, const TPdfImage& Image);
    void Image(int N, const TPdfImage& Image);
    void Catalog(int N, int PageTree);
    void XrefAndTrailer(int Root, int Info);
    void Raw(const std::string& Text) { FOut.WriteBuffer(Text.data(), int64_t(Text.size())); }
    void Line(const std::string& Text) { Raw(Text + "\r\n"); }
    // The "<<" that opens the dictionary runs straight into its first line.
    void Begin(int N);
    void End();

    TMemoryStream FOut;
    std::vector<int64_t> FOffsets;
};

// Numbers of PDF content and dictionaries: at most four decimals, no trailing zeros, a point.
std::string FormatPdfNumber(double Value);
// Text for a PDF string in parentheses.
std::string EscapePdfText(const std::string& Text);

}  // namespace tessarin
