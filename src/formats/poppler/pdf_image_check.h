// Checks the image XObjects of a PDF page from their dictionaries and coded data, through qpdf,
// before poppler decodes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPDF;

namespace tessarin::pdf {

class TPdfImageCheck {
public:
    // The document of the file FileName, or of Bytes when FileName is empty.
    TPdfImageCheck(std::string FileName, std::vector<char> Bytes, std::string Password);
    ~TPdfImageCheck();

    // The first fault of an image drawn on page Index (from 0), in words; empty when none.
    std::string PageFault(int Index, uint64_t MaxPixels);
    // The pixels of page Index when it is a plain scanned page (see DecodePlainPageImage).
    bool PlainPageImage(int Index, int32_t Width, int32_t Height, bool Colour, std::vector<uint8_t>& Rows);

private:
    // The document, read on first use; raises qpdf's exceptions.
    QPDF& Document();
    std::string FFileName;
    std::vector<char> FBytes;
    std::string FPassword;
    std::unique_ptr<QPDF> FDocument;
};

}  // namespace tessarin::pdf
