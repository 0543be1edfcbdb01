/*
 * Finds, through qpdf, the first image on a PDF page whose dictionary or coded bytes cannot give
 * the picture it declares, and passes scanned pages on to DecodePlainPageImage. TPdfImageCheck
 * opens its document lazily in Document(), from the file name or else from the bytes it holds.
 * PageFault makes a fresh TWalker for each call. The walker goes through the page's XObjects and
 * into forms, and tests each image for its pixel limit, its bits per component, its fax columns
 * and rows, and whether its raw bytes could expand to the bytes the picture needs. A qpdf
 * exception becomes a fault text in PageFault but false in PlainPageImage.
 */
#include "formats/poppler/pdf_image_check.h"
#include "formats/poppler/pdf_page_image.h"

// qpdf's current interfaces only, without its old pointer type.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <set>

namespace tessarin::pdf {

namespace {

// Puts a comma before each group of three digits counted from the right. For 1234567 (7 digits),
// i=1 leaves 6 digits (6%3==0) and i=4 leaves 3, giving "1,234,567". For 123, i=0 is skipped, so
// no comma is added.
std::string Grouped(uint64_t Value) {
    std::string digits = std::to_string(Value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Colour components of an image's colour space; 1 where it cannot be told (a lower bound).
uint64_t Components(QPDFObjectHandle Space) {
    if (Space.isName()) {
        const std::string n = Space.getName();
        if (n == "/DeviceRGB" || n == "/RGB" || n == "/CalRGB" || n == "/Lab") return 3;
        if (n == "/DeviceCMYK" || n == "/CMYK") return 4;
        return 1;
    }
    // Array spaces are judged by their first name only. Indexed, Separation, CalGray and unknown
    // families give 1, because one sample per pixel is the least any space needs.
    if (!Space.isArray() || Space.getArrayNItems() < 1 || !Space.getArrayItem(0).isName()) return 1;
    const std::string family = Space.getArrayItem(0).getName();
    if (family == "/CalRGB" || family == "/Lab") return 3;
    if (family == "/ICCBased" && Space.getArrayNItems() > 1 && Space.getArrayItem(1).isStream()) {
        QPDFObjectHandle n = Space.getArrayItem(1).getDict().getKey("/N");
        // An ICC /N outside 1..32, or one that is not an integer, falls back to the lower bound of
        // 1.
        if (n.isInteger() && n.getIntValue() >= 1 && n.getIntValue() <= 32) return uint64_t(n.getIntValue());
        return 1;
    }
    if (family == "/DeviceN" && Space.getArrayNItems() > 1 && Space.getArrayItem(1).isArray())
        return std::max<uint64_t>(1, uint64_t(Space.getArrayItem(1).getArrayNItems()));
    return 1;
}

// Lives for one PageFault call. FSeen holds the object numbers of indirect XObjects already
// visited, so an XObject reached twice, or a form that refers back to itself, is handled once.
class TWalker {
public:
    explicit TWalker(uint64_t MaxPixels) : FMaxPixels(MaxPixels) {}

    // The first fault among the XObjects of Resources, forms followed into their own resources.
    std::string Resources(QPDFObjectHandle Dictionary, int Depth) {
        // Nesting deeper than 16 forms is not followed and counts as no fault.
        if (!Dictionary.isDictionary() || Depth > 16) return {};
        QPDFObjectHandle xobjects = Dictionary.getKey("/XObject");
        if (!xobjects.isDictionary()) return {};
        for (const std::string& key : xobjects.getKeys()) {
            QPDFObjectHandle x = xobjects.getKey(key);
            if (!x.isStream()) continue;
            // Only the object number is recorded, not the generation. Direct streams are never
            // recorded.
            if (x.isIndirect() && !FSeen.insert(x.getObjGen().getObj()).second) continue;
            QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
            std::string fault;
            if (subtype.isName() && subtype.getName() == "/Image") fault = Image(x, key);
            else if (subtype.isName() && subtype.getName() == "/Form") fault = Resources(x.getDict().getKey("/Resources"), Depth + 1);
            // The first non-empty fault stops the walk, so later XObjects on the page go
            // unchecked.
            if (!fault.empty()) return fault;
        }
        return {};
    }

    std::string Image(QPDFObjectHandle Stream, const std::string& Name) {
        QPDFObjectHandle dict = Stream.getDict();
        const std::string image = "image " + Name;
        QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
        // Both sizes must be integers from 1 to INT32_MAX. Their product then stays below 2^62, so
        // the pixel test in uint64_t cannot overflow.
        if (!w.isInteger() || !h.isInteger() || w.getIntValue() < 1 || h.getIntValue() < 1 ||
            w.getIntValue() > INT32_MAX || h.getIntValue() > INT32_MAX)
            return image + " declares an invalid size of " + w.unparse() + " x " + h.unparse() + " pixels";
        const uint64_t width = uint64_t(w.getIntValue()), height = uint64_t(h.getIntValue());
        const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
        if (width * height > FMaxPixels)
            return image + " declares " + size + ", more than the limit of " + Grouped(FMaxPixels) + " pixels";

        std::vector<std::string> filters;
        QPDFObjectHandle filter = dict.getKey("/Filter");
        if (filter.isName()) filters.push_back(filter.getName());
        for (int i = 0; filter.isArray() && i < filter.getArrayNItems(); ++i)
            if (filter.getArrayItem(i).isName()) filters.push_back(filter.getArrayItem(i).getName());
        // Masks are 1 bit of 1 component, and JPX data carries its own depth. Both keep bits=1 and
        // components=1, which is the smallest possible picture.
        const bool jpx = !filters.empty() && filters.back() == "/JPXDecode";
        const bool mask = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
        uint64_t bits = 1, components = 1;
        if (!mask && !jpx) {
            QPDFObjectHandle bpc = dict.getKey("/BitsPerComponent");
            // A missing or non-integer /BitsPerComponent counts as 0 and is refused.
            const long long b = bpc.isInteger() ? bpc.getIntValue() : 0;
            if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16)
                return image + " declares " + (bpc.isNull() ? std::string("no") : bpc.unparse()) + " bits per component";
            bits = uint64_t(b);
            components = Components(dict.getKey("/ColorSpace"));
        }
        // Fax data is decoded in rows of its own width: another picture width draws nothing, and
        // poppler says nothing about it.
        for (size_t i = 0; i < filters.size(); ++i) {
            if (filters[i] != "/CCITTFaxDecode" && filters[i] != "/CCF") continue;
            QPDFObjectHandle parms = dict.getKey("/DecodeParms");
            // An array of parameters is matched to the filters by index. A missing entry becomes
            // null, which then takes the default column count.
            if (parms.isArray()) parms = int(i) < parms.getArrayNItems() ? parms.getArrayItem(int(i)) : QPDFObjectHandle::newNull();
            QPDFObjectHandle columns = parms.isDictionary() ? parms.getKey("/Columns") : QPDFObjectHandle::newNull();
            const long long coded = columns.isInteger() ? columns.getIntValue() : 1728;  // the default
            if (coded != w.getIntValue())
                return image + " is " + std::to_string(width) + " pixels wide, its fax data " + std::to_string(coded) +
                       " columns";
            // Rows are optional; given, another picture height draws a part of the fax, stretched.
            QPDFObjectHandle rows = parms.isDictionary() ? parms.getKey("/Rows") : QPDFObjectHandle::newNull();
            if (rows.isInteger() && rows.getIntValue() > 0 && rows.getIntValue() != h.getIntValue())
                return image + " is " + std::to_string(height) + " pixels high, its fax data " +
                       std::to_string(rows.getIntValue()) + " rows";
        }
        // For example, 100 pixels of 3 components at 8 bits give (2400+7)/8 = 300 bytes. 10 pixels
        // at 1 bit give (10+7)/8 = 2 bytes.
        const uint64_t rowBytes = (width * components * bits + 7) / 8;
        const uint64_t needed = rowBytes * height;

        // The most bytes each filter gives for one byte of its input; 0: no bound known.
        double most = 1;
        // The factors multiply along the filter chain. ASCIIHex followed by Flate gives 0.5 × 1032
        // = 516 output bytes at most for each stored byte.
        for (const std::string& f : filters) {
            if (f == "/FlateDecode" || f == "/Fl") most *= 1032;
            else if (f == "/LZWDecode" || f == "/LZW") most *= 2731;
            else if (f == "/RunLengthDecode" || f == "/RL") most *= 64;
            else if (f == "/ASCIIHexDecode" || f == "/AHx") most *= 0.5;
            else if (f == "/ASCII85Decode" || f == "/A85") most *= 0.8;
            else if (f == "/DCTDecode" || f == "/DCT") most *= 1024.0 * double(components);
            else if (f == "/CCITTFaxDecode" || f == "/CCF") most *= 8.0 * double(rowBytes);
            else if (f == "/Crypt") most *= 1;
            else most = 0;  // JBIG2, JPX: within the pixel limit only
            // Once any filter is unbounded, the whole chain is unbounded, so the bytes are not
            // tested.
            if (most == 0) break;
        }
        if (most == 0) return {};
        // The raw data is the stored bytes before any filter. A null buffer counts as 0 bytes.
        std::shared_ptr<Buffer> raw = Stream.getRawStreamData();
        const uint64_t coded = raw ? uint64_t(raw->getSize()) : 0;
        // 1024 bytes of slack are allowed. For example, 2,000 Flate bytes can give at most 2000 ×
        // 1032 + 1024 = 2,065,024 bytes, so an image that needs 3,000,000 bytes is refused.
        if (double(needed) > double(coded) * most + 1024)
            return image + " declares " + size + " (" + Grouped(needed) + " bytes); its " + Grouped(coded) +
                   " bytes of data cannot hold them";
        return {};
    }

private:
    uint64_t FMaxPixels;
    std::set<int> FSeen;
};

}  // namespace

TPdfImageCheck::TPdfImageCheck(std::string FileName, std::vector<char> Bytes, std::string Password)
    : FFileName(std::move(FileName)), FBytes(std::move(Bytes)), FPassword(std::move(Password)) {}

TPdfImageCheck::~TPdfImageCheck() = default;

// If qpdf throws, FDocument stays null and the next call parses the file again. Its warnings are
// suppressed because only exceptions are reported.
QPDF& TPdfImageCheck::Document() {
    if (!FDocument) {
        auto document = std::make_unique<QPDF>();
        document->setSuppressWarnings(true);
        if (FFileName.empty())
            document->processMemoryFile("PDF", FBytes.data(), FBytes.size(), FPassword.c_str());
        else
            document->processFile(FFileName.c_str(), FPassword.c_str());
        FDocument = std::move(document);
    }
    return *FDocument;
}

bool TPdfImageCheck::PlainPageImage(int Index, int32_t Width, int32_t Height, bool Colour,
                                    std::vector<uint8_t>& Rows) {
    try {
        // The page list is built again on each call.
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(Document()).getAllPages();
        // An index outside the pages gives false here and an empty fault in PageFault.
        if (Index < 0 || size_t(Index) >= pages.size()) return false;
        return DecodePlainPageImage(pages[size_t(Index)], Width, Height, Colour, Rows);
    } catch (const std::exception&) {
        return false;  // poppler draws it and says what is wrong
    }
}

std::string TPdfImageCheck::PageFault(int Index, uint64_t MaxPixels) {
    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(Document()).getAllPages();
        if (Index < 0 || size_t(Index) >= pages.size()) return {};
        QPDFPageObjectHelper& page = pages[size_t(Index)];
        TWalker walker(MaxPixels);
        // Passing false means the helper is not asked to copy a shared resource dictionary.
        return walker.Resources(page.getAttribute("/Resources", false), 0);
    } catch (const std::exception& e) {
        // Unlike PlainPageImage, a document qpdf cannot read is reported as the page's fault.
        return std::string("its structure cannot be read (") + e.what() + ")";
    }
}

}  // namespace tessarin::pdf
