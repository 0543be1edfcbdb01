#include "formats/poppler/pdf_page_image.h"

// qpdf's current interfaces only, without its old pointer type.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace tessarin::pdf {

namespace {

// The content stream "q W 0 0 H X Y cm /Name Do Q" (q and Q optional, the matrix given as any
// number of cm): the image's name and the matrix it is drawn with, or false for anything else.
bool OneImageDrawn(const std::string& Content, std::string& Name, double Matrix[6]) {
    std::istringstream in(Content);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.size() >= 2 && words.front() == "q" && words.back() == "Q")
        words = std::vector<std::string>(words.begin() + 1, words.end() - 1);
    if (words.size() < 9 || (words.size() - 2) % 7 != 0 || words.back() != "Do") return false;
    Name = words[words.size() - 2];
    if (Name.size() < 2 || Name[0] != '/') return false;
    double m[6] = {1, 0, 0, 1, 0, 0};
    for (size_t at = 0; at + 2 < words.size(); at += 7) {
        if (words[at + 6] != "cm") return false;
        double n[6];
        for (size_t i = 0; i < 6; ++i) {
            char* end = nullptr;
            n[i] = std::strtod(words[at + i].c_str(), &end);
            if (end == words[at + i].c_str() || *end) return false;
        }
        // The new matrix applies before the current one.
        const double r[6] = {n[0] * m[0] + n[1] * m[2],        n[0] * m[1] + n[1] * m[3],
                             n[2] * m[0] + n[3] * m[2],        n[2] * m[1] + n[3] * m[3],
                             n[4] * m[0] + n[5] * m[2] + m[4], n[4] * m[1] + n[5] * m[3] + m[5]};
        std::copy(r, r + 6, m);
    }
    std::copy(m, m + 6, Matrix);
    return true;
}

bool Near(double A, double B) { return std::fabs(A - B) < 0.01; }

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// Errors and warnings alike end the decoding: poppler then draws the page and says what is wrong.
void JpegFails(j_common_ptr Info) { std::longjmp(reinterpret_cast<TJpegError*>(Info->err)->Jump, 1); }
void JpegWarns(j_common_ptr Info, int Level) {
    if (Level < 0) JpegFails(Info);
}

// libjpeg's long jump leaves this frame: everything in it is plain data.
// Line: Width bytes for a grey image drawn in colour.
bool DecodeJpeg(const unsigned char* Data, size_t Size, int32_t Width, int32_t Height, bool Colour,
                int Components, uint8_t* Rows, size_t RowSize, uint8_t* Line) {
    jpeg_decompress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegFails;
    error.Manager.emit_message = JpegWarns;
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, Data, static_cast<unsigned long>(Size));
    jpeg_read_header(&info, TRUE);
    // Grey pages in either output, colour pages (YCbCr, as poppler takes them without an Adobe
    // marker) in colour only; the grey of a colour page is poppler's own conversion.
    const bool grey = info.num_components == 1;
    if (info.num_components != Components || !(grey || (Colour && info.jpeg_color_space == JCS_YCbCr)) ||
        int32_t(info.image_width) != Width || int32_t(info.image_height) != Height) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    const bool expand = grey && Colour;
    while (info.output_scanline < info.output_height) {
        uint8_t* row = Rows + size_t(info.output_scanline) * RowSize;
        JSAMPROW into = expand ? Line : row;
        jpeg_read_scanlines(&info, &into, 1);
        if (expand)
            for (size_t x = 0; x < size_t(Width); ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = Line[x];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool DecodePlainPageImage(QPDFPageObjectHelper& Page, int32_t Width, int32_t Height, bool Colour,
                          std::vector<uint8_t>& Rows) {
    // The page as it stands: no rotation, no user unit, no annotations drawn over it.
    QPDFObjectHandle page = Page.getObjectHandle();
    QPDFObjectHandle rotate = Page.getAttribute("/Rotate", false);
    if (!(rotate.isNull() || (rotate.isInteger() && rotate.getIntValue() % 360 == 0))) return false;
    if (!page.getKey("/UserUnit").isNull() || !page.getKey("/Annots").isNull()) return false;
    QPDFObjectHandle box = Page.getCropBox();
    if (!box.isArray() || box.getArrayNItems() != 4) return false;
    double corner[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle n = box.getArrayItem(i);
        if (!n.isNumber()) return false;
        corner[i] = n.getNumericValue();
    }
    if (!page.getKey("/CropBox").isNull()) {
        // Cropped pages are drawn where the crop and media boxes meet: poppler's affair.
        QPDFObjectHandle media = Page.getMediaBox();
        for (int i = 0; i < 4; ++i)
            if (!media.isArray() || media.getArrayNItems() != 4 || !media.getArrayItem(i).isNumber() ||
                !Near(media.getArrayItem(i).getNumericValue(), corner[i]))
                return false;
    }

    Pl_Buffer content("page content");
    Page.pipeContents(&content);
    std::unique_ptr<Buffer> bytes(content.getBuffer());
    if (!bytes || bytes->getSize() > 4096) return false;
    std::string name;
    double m[6];
    if (!OneImageDrawn(std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize()), name, m))
        return false;
    // The image fills the page exactly, upright.
    if (!(Near(m[0], corner[2] - corner[0]) && m[1] == 0 && m[2] == 0 && Near(m[3], corner[3] - corner[1]) &&
          Near(m[4], corner[0]) && Near(m[5], corner[1])))
        return false;

    std::map<std::string, QPDFObjectHandle> images = Page.getPageImages();
    auto found = images.find(name);
    if (found == images.end()) return false;
    QPDFObjectHandle image = found->second;
    QPDFObjectHandle dict = image.getDict();
    // A plain JPEG: 8 bits of DeviceGray or DeviceRGB, no masks, no decode array, no parameters.
    for (const char* key : {"/ImageMask", "/Mask", "/SMask", "/Decode", "/DecodeParms", "/Alternates", "/OC"})
        if (!dict.getKey(key).isNull()) return false;
    QPDFObjectHandle filter = dict.getKey("/Filter"), space = dict.getKey("/ColorSpace");
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
    if (!filter.isName() || filter.getName() != "/DCTDecode" || !bits.isInteger() || bits.getIntValue() != 8 ||
        !space.isName() || !(space.getName() == "/DeviceGray" || space.getName() == "/DeviceRGB") ||
        !w.isInteger() || !h.isInteger() || w.getIntValue() != Width || h.getIntValue() != Height)
        return false;

    std::shared_ptr<Buffer> data = image.getRawStreamData();
    if (!data) return false;
    const size_t rowSize = size_t(Width) * (Colour ? 3 : 1);
    Rows.resize(rowSize * size_t(Height));
    std::vector<uint8_t> line(static_cast<size_t>(Width));
    const int components = space.getName() == "/DeviceGray" ? 1 : 3;
    return DecodeJpeg(data->getBuffer(), data->getSize(), Width, Height, Colour, components, Rows.data(), rowSize,
                      line.data());
}

}  // namespace tessarin::pdf
