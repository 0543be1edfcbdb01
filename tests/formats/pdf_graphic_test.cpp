/*
 * Tests the PDF writer and reader of TPdfGraphic. Writer output is checked byte for byte, by
 * regular expression, and by running it through qpdf and pdftoppm. Reader checks cover render
 * sizes, page clamping, frames, error codes, passwords, appending and the scanned-page path.
 * Hand-made input documents come from BuildPdf, and errors are checked through ExpectPdfError.
 * Tests that need a peer program skip themselves when `HaveProgram` does not find it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "formats/jpeg_graphic.h"
#include "formats/pcx_test_util.h"
#include "formats/pdf_graphic.h"
#include "formats/pdf_writer.h"
#include "formats/pdf_reader.h"
#include "image/errors.h"
#include "image/string_format.h"
#include "support/test_support.h"

using namespace tessarin;
using tessarin::test::HaveProgram;
using tessarin::test::ReadBytes;
using tessarin::test::RunCommand;
using tessarin::test::TempDir;

// poppler's font lookup leaves fontconfig's process-wide caches allocated at exit; they are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Copies the bytes one for one, zero bytes included, so that regex and find can search the PDF
// output.
std::string AsText(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// The stream starts empty, so the returned text is exactly the PDF that SaveToStream wrote.
std::string SaveToText(TPdfGraphic& G) {
    TMemoryStream s;
    G.SaveToStream(s);
    return AsText(s.Data());
}

// A black-and-white test page: a frame, a diagonal and a checker block.
void MakeBlackWhitePage(TDibGraphic& G, int Width, int Height, uint16_t Dpi) {
    // Filling with white first means only the pixels chosen below get index 0, which the later
    // palette-swap test takes to be black.
    G.NewImage(Width, Height, ifBlackWhite, nullptr, Dpi, Dpi);
    G.Fill(MakeRgb(255, 255, 255));
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            // A 3-pixel border, a diagonal and a checker of 5 x 7 cells in the lower-right
            // quarter. On the diagonal, row y is black at x = y * Width / Height; for 600 x 300,
            // row 10 is black at x 20.
            bool black = x < 3 || y < 3 || x >= Width - 3 || y >= Height - 3 || x == y * Width / Height ||
                         (x > Width / 2 && y > Height / 2 && ((x / 5 + y / 7) % 2) == 0);
            if (black) G.SetPaletteIndex(x, y, 0);
        }
}

// Success is qpdf's exit status 0. Standard error is merged into Output so that callers can search
// it for warnings.
bool QpdfCheck(const std::string& File, std::string* Output = nullptr) {
    return RunCommand("qpdf --check '" + File + "' 2>&1", Output) == 0;
}

int PdfPages(const std::string& File) {
    std::string out;
    // Returns -1 when qpdf fails. Otherwise the printed count such as "2\n" becomes 2; std::stoi
    // throws if the output holds no number.
    if (RunCommand("qpdf --show-npages '" + File + "' 2>/dev/null", &out) != 0) return -1;
    return std::stoi(out);
}

// A PDF built from object bodies with a correct cross-reference table.
std::string BuildPdf(const std::vector<std::string>& Objects, const std::string& TrailerExtra = "") {
    // Objects are numbered from 1 in vector order, and the trailer names 1 0 R as the root, so
    // Objects[0] must be the catalog. Each offset is taken just before its "n 0 obj" line.
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < Objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + Objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // Entry 0 is the usual free head of the list, so /Size is the object count plus one. Each
    // entry, trailing space and newline included, is 20 bytes long.
    pdf += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) pdf += Format("%010zu 00000 n \n", o);
    // TrailerExtra lands inside the trailer dictionary; TextPdf uses it for "/Info 6 0 R".
    pdf += "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " /Root 1 0 R " + TrailerExtra + " >>\n";
    pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Letter page with a line of text and document information.
std::string TextPdf() {
    // Places 24-point text at 72,700 on a 792-point-high page, that is, a baseline 92 points from
    // the top. The reader test searches that band for dark pixels.
    std::string content = "BT /F1 24 Tf 72 700 Td (Hallo Lochbild) Tj ET";
    // Objects 1 to 6 are: catalog, page tree, page, content stream, font, information dictionary.
    // /Length is computed from the content so it always matches.
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     "<< /Author (Anna Muster) /Title (Blech) /Subject (Test) /Keywords (a b) /Creator (Hand) "
                     "/Producer (Tests) >>"},
                    "/Info 6 0 R");
}

void WriteText(const std::string& File, const std::string& Text) {
    // Writes the string's bytes unchanged into File.
    TMemoryStream m(std::vector<uint8_t>(Text.begin(), Text.end()));
    m.SaveToFile(File);
}

// Only EPdfError is caught. Finishing without an exception is a failure, and any other exception
// escapes to gtest as a test failure.
void ExpectPdfError(const std::function<void()>& Action, int Code) {
    try {
        Action();
        ADD_FAILURE() << "no error, expected PDF error " << Code;
    } catch (const EPdfError& e) {
        EXPECT_EQ(e.ErrorCode(), Code) << e.what();
    }
}

bool HavePdfPeers() { return HaveProgram("qpdf") && HaveProgram("pdftoppm"); }

}  // namespace

TEST(PdfWriter, NumbersAndText) {
    struct Case {
        double Value;
        const char* Text;
    };
    // Numbers keep at most four decimals, rounded, with trailing zeros and the point dropped:
    // 0.12345 gives 0.1235 and 2.00001 gives 2.
    for (const Case& c : std::vector<Case>{{595, "595"}, {0, "0"}, {1.5, "1.5"}, {0.12345, "0.1235"},
                                           {2.00001, "2"}, {-3.25, "-3.25"}, {841.92, "841.92"}})
        EXPECT_EQ(FormatPdfNumber(c.Value), c.Text) << c.Value;
    // Parentheses and backslashes get a backslash, and a carriage return becomes the two
    // characters \r.
    EXPECT_EQ(EscapePdfText("a(b)c\\d\re"), "a\\(b\\)c\\\\d\\re");
}

TEST(PdfWriter, OnePageLayoutByteForByte) {
    TPdfGraphic g;
    pcxtest::MakeColourPattern(g, 20, 10);  // 150 x 75 dpi: 9.6 -> 10 and 9.6 -> 10 points
    std::string pdf = SaveToText(g);

    // Cut the image data out and the date, then compare the rest literally.
    std::smatch m;
    // The creation date is captured so the expected text can contain the same 14 digits.
    ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/CreationDate \\(D:(\\d{14})\\)")));
    std::string date = m[1];
    // The image stream is found by its unique header tail; its data runs up to the end marker
    // below.
    size_t streamAt = pdf.find("/Filter /DCTDecode\r\n>>\r\nstream\r\n");
    ASSERT_NE(streamAt, std::string::npos);
    size_t dataStart = streamAt + std::strlen("/Filter /DCTDecode\r\n>>\r\nstream\r\n");
    // Requiring "6 0 obj" right after the end of the stream ties the match to object 7, which is
    // written before object 6.
    size_t dataEnd = pdf.find("\r\nendstream\r\nendobj\r\n6 0 obj", dataStart);
    ASSERT_NE(dataEnd, std::string::npos);
    std::string jpeg = pdf.substr(dataStart, dataEnd - dataStart);
    // Checks that the cut-out stream begins and ends with the JPEG start and end markers.
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");

    std::string expected;
    // Indexed by object number 1 to 7; index 0 is not used.
    std::vector<size_t> offsets(8);
    // Records the offset before adding the object header, as the xref table needs.
    auto obj = [&](int n, const std::string& body) {
        offsets[size_t(n)] = expected.size();
        expected += std::to_string(n) + " 0 obj\r\n<<" + body;
    };
    // Every line ends in CR LF, and the header line carries high bytes after the version.
    expected = "%PDF-1.3\xFF\xFE\xFD\r\n";
    obj(1, "/Creator (TPdfGraphic)\r\n/CreationDate (D:" + date +
               ")\r\n/Producer (Vadaredu Image Library)\r\n/Author ()\r\n/Title ()\r\n/Subject ()\r\n"
               "/Keywords ()\r\n>>\r\nendobj\r\n");
    obj(2, "/Type /Pages\r\n/Kids [\r\n3 0 R\r\n]\r\n/Count 1\r\n>>\r\nendobj\r\n");
    obj(3, "/Type /Page\r\n/Parent 2 0 R\r\n/Resources 4 0 R\r\n/Contents [6 0 R]\r\n/MediaBox [0 0 10 10]\r\n"
           ">>\r\nendobj\r\n");
    // The resources dictionary's body starts with a space straight after "<<".
    obj(4, " /XObject << /Im7 7 0 R >>\r\n/Font << >>\r\n>>\r\nendobj\r\n");
    // The file order is 1, 2, 3, 4, 7, 6, 5: the image comes before its content stream and the
    // catalog comes last. The xref table still lists offsets by object number.
    obj(7, "/Type /XObject\r\n/Subtype /Image\r\n/Name /Im7\r\n/Width 20\r\n/Height 10\r\n/BitsPerComponent 8\r\n"
           "/ColorSpace /DeviceRGB\r\n/Length " +
               std::to_string(jpeg.size()) + "\r\n/Filter /DCTDecode\r\n>>\r\nstream\r\n" + jpeg +
               "\r\nendstream\r\nendobj\r\n");
    // Identity matrix first, then a scale to the 10 x 10 point page, so the image fills the
    // MediaBox.
    std::string content = "q\r\n1 0 0 1 0 0 cm\r\n10 0 0 10 0 0 cm\r\n/Im7 Do\r\nQ\r\n";
    obj(6, "/Length " + std::to_string(content.size()) + "\r\n>>\r\nstream\r\n" + content +
               "\r\nendstream\r\nendobj\r\n");
    obj(5, "/Type /Catalog\r\n/Pages 2 0 R\r\n/PageLayout /SinglePage\r\n/PageMode /UseNone\r\n>>\r\nendobj\r\n");
    size_t xref = expected.size();
    expected += "xref\r\n0 8\r\n0000000000 65535 f\r\n";
    // These entries end in "n\r\n" with no space, which still gives 20 bytes per entry.
    for (int n = 1; n <= 7; ++n) expected += Format("%010zu 00000 n\r\n", offsets[size_t(n)]);
    // The trailer points to catalog 5 and information dictionary 1.
    expected += "trailer\r\n<<\r\n/Size 8\r\n/Root 5 0 R\r\n/Info 1 0 R\r\n>>\r\nstartxref\r\n" + std::to_string(xref) +
                "\r\n%%EOF\r\n";
    EXPECT_EQ(pdf, expected);
}

TEST(PdfWriter, ImageKindsByPixelFormat) {
    struct Case {
        TImageFormat Format;
        const char* Lines;
    };
    // Black-and-white pictures become CCITT group 4 (K -1), with Columns and Rows equal to the
    // picture size. All other formats become 8-bit DCT data, DeviceGray for the grey formats and
    // DeviceRGB for the palette colour and true-colour formats. Brackets are escaped for the
    // regex.
    std::vector<Case> cases = {
        {ifBlackWhite, "/BitsPerComponent 1\r\n/ColorSpace /DeviceGray\r\n/Length \\d+\r\n"
                       "/Filter \\[/CCITTFaxDecode\\] /DecodeParms\\[<< /Columns 24 /Rows 12 /K -1 >>\\]\r\n"},
        {ifGray256, "/BitsPerComponent 8\r\n/ColorSpace /DeviceGray\r\n/Length \\d+\r\n/Filter /DCTDecode\r\n"},
        {ifGray16, "/BitsPerComponent 8\r\n/ColorSpace /DeviceGray\r\n/Length \\d+\r\n/Filter /DCTDecode\r\n"},
        {ifColor16, "/BitsPerComponent 8\r\n/ColorSpace /DeviceRGB\r\n/Length \\d+\r\n/Filter /DCTDecode\r\n"},
        {ifColor256, "/BitsPerComponent 8\r\n/ColorSpace /DeviceRGB\r\n/Length \\d+\r\n/Filter /DCTDecode\r\n"},
        {ifTrueColor, "/BitsPerComponent 8\r\n/ColorSpace /DeviceRGB\r\n/Length \\d+\r\n/Filter /DCTDecode\r\n"},
    };
    for (const Case& c : cases) {
        TPdfGraphic g;
        g.NewImage(24, 12, c.Format, nullptr, 72, 72);
        // Paints one pixel per column, on row x / 2 (rows 0 to 11), so the picture is not blank.
        for (int x = 0; x < 24; ++x) g.SetRGB(x, x / 2, MakeRgb(uint8_t(x * 10), 30, 200));
        std::string pdf = SaveToText(g);
        // Anchoring on "/Height 12\r\n" makes the expected lines match only directly after the
        // height.
        EXPECT_TRUE(std::regex_search(pdf, std::regex(std::string("/Height 12\r\n") + c.Lines)))
            << ImageFormatDescription(c.Format);
    }
}

TEST(PdfWriter, MediaBoxFollowsTheResolution) {
    TPdfGraphic a4;
    // At 300 dpi, A4 is 2480 * 72 / 300 = 595.2, giving 595 points, and 3508 * 72 / 300 = 841.92,
    // giving 842.
    a4.NewImage(2480, 3508, ifBlackWhite, nullptr, 300, 300);
    a4.Fill(MakeRgb(255, 255, 255));
    EXPECT_NE(SaveToText(a4).find("/MediaBox [0 0 595 842]\r\n"), std::string::npos);
    // The content matrix scales the image to the same size as the box. Each SaveToText call writes
    // a fresh document.
    EXPECT_NE(SaveToText(a4).find("595 0 0 842 0 0 cm\r\n"), std::string::npos);
}

TEST(PdfWriter, EmptyPicturesAreRefused) {
    TPdfGraphic g;
    TMemoryStream s;
    // A picture without NewImage has no pixels; saving throws and leaves the stream with no bytes.
    EXPECT_THROW(g.SaveToStream(s), EVadareduError);
    EXPECT_EQ(s.Size(), 0);
}

TEST(PdfWriter, WritingBehindOtherBytesCountsFromThePdfStart) {
    TPdfGraphic g;
    g.NewImage(8, 8, ifGray256, nullptr, 72, 72);
    std::string alone = SaveToText(g);
    // The stream already holds "abc", and the PDF is written after it. Its xref offsets and
    // startxref must count from the PDF's own first byte.
    TMemoryStream s(std::vector<uint8_t>{'a', 'b', 'c'});
    s.Seek(0, TSeekOrigin::soEnd);
    g.SaveToStream(s);
    std::string all = AsText(s.Data());
    ASSERT_EQ(all.substr(0, 3), "abc");
    std::string pdf = all.substr(3);
    EXPECT_EQ(pdf.substr(pdf.size() - 7), "%%EOF\r\n");
    // Same structure (the dates may differ by a second): the xref offset is the same number.
    auto startxref = [](const std::string& p) { return p.substr(p.rfind("startxref")); };
    // The date always has 14 digits, so a different second does not move any offset.
    EXPECT_EQ(startxref(pdf), startxref(alone));
}

TEST(PdfPeers, QpdfAcceptsEveryKindAndGroup4IsLossless) {
    // The peer programs are not installed, so the test is skipped rather than failed.
    if (!HavePdfPeers()) GTEST_SKIP() << "qpdf or poppler-utils missing";
    TempDir dir;
    for (TImageFormat f : {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor}) {
        TPdfGraphic g;
        g.NewImage(30, 20, f, nullptr, 96, 96);
        for (int x = 0; x < 30; ++x) g.SetRGB(x, x % 20, MakeRgb(uint8_t(x * 8), 100, 50));
        // The file name carries the enum value, so each kind gets its own file.
        std::string file = dir.File("kind" + std::to_string(int(f)) + ".pdf");
        g.SaveToFile(file);
        std::string out;
        EXPECT_TRUE(QpdfCheck(file, &out)) << ImageFormatDescription(f) << "\n" << out;
        // Any warning that qpdf prints counts as a failure, even when the check itself passes.
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }

    // Splash smooths images drawn at less than four times their size, so pdftoppm renders the page at
    // four times the picture's resolution: every picture pixel must become a uniform 4 x 4 block of
    // its own colour.
    auto compareRendering = [&](const TDibGraphic& Expected, const std::string& File) {
        // 1200 dpi is four times the picture's 300 dpi. With -gray, pdftoppm writes PGM, which
        // ParsePnm copies into all three channels, so reading index * 3 gives the grey value.
        pcxtest::Raster r = pcxtest::PeerDecode("pdftoppm -r 1200 -gray '" + File + "' 2>/dev/null");
        ASSERT_EQ(r.Width, Expected.Width() * 4);
        ASSERT_EQ(r.Height, Expected.Height() * 4);
        int64_t differences = 0;
        for (int y = 0; y < Expected.Height(); ++y)
            for (int x = 0; x < Expected.Width(); ++x) {
                uint8_t want = Expected.RGB(x, y).Red;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        if (r.Rgb[(size_t(4 * y + dy) * size_t(r.Width) + size_t(4 * x + dx)) * 3] != want) {
                            ++differences;
                            // Setting both counters to 4 ends the two inner loops, so each picture
                            // pixel counts at most once.
                            dx = dy = 4;
                        }
            }
        EXPECT_EQ(differences, 0) << File;
    };
    TPdfGraphic bw;
    // 600 pixels at 300 dpi are 144 points and 300 pixels are 72 points, so the 4x rendering is
    // exactly 2400 x 1200.
    MakeBlackWhitePage(bw, 600, 300, 300);  // exactly 144 x 72 points
    const std::string file = dir.File("bw.pdf");
    bw.SaveToFile(file);
    EXPECT_TRUE(QpdfCheck(file));
    compareRendering(bw, file);

    // A picture whose palette has white first looks the same.
    TPdfGraphic inverted;
    // Swapping the two entries puts white at index 0. Inverting every byte flips every 1-bit
    // index, so each pixel keeps its colour; the writer must therefore follow the palette rather
    // than the raw bits.
    TMaxLogPalette p = bw.Palette();
    std::swap(p.palPalEntry[0], p.palPalEntry[1]);
    inverted.NewImage(600, 300, ifBlackWhite, &p, 300, 300);
    for (size_t i = 0; i < bw.ImageSize(); ++i) inverted.Bits()[i] = uint8_t(~bw.Bits()[i]);
    // Overwrites bw.pdf. The rendering is still compared against bw, because the picture should
    // look the same.
    inverted.SaveToFile(file);
    compareRendering(bw, file);
}

TEST(PdfReader, RendersPagesAtTheirSize) {
    TempDir dir;
    const std::string file = dir.File("text.pdf");
    WriteText(file, TextPdf());
    struct Case {
        int Dpi;
        TPdfColorConversion Conversion;
        int Width, Height;
        TImageFormat Format;
    };
    // A letter page of 612 x 792 points gives 2550 x 3300 pixels at 300 dpi and 850 x 1100 at 100
    // dpi. The colour conversion chooses the pixel format.
    for (const Case& c : std::vector<Case>{{300, pdfColor, 2550, 3300, ifTrueColor},
                                           {72, pdfGray, 612, 792, ifGray256},
                                           {100, pdfBW, 850, 1100, ifBlackWhite}}) {
        TPdfGraphic g;
        g.SetRenderDPI(c.Dpi);
        g.SetColorConversion(c.Conversion);
        g.LoadFromFile(file);
        EXPECT_EQ(g.Width(), c.Width);
        EXPECT_EQ(g.Height(), c.Height);
        EXPECT_EQ(g.ImageFormat(), c.Format);
        EXPECT_EQ(g.XDotsPerInch(), c.Dpi);
        // The top-left corner has no drawing, so it must be white in every format.
        EXPECT_EQ(g.RGB(5, 5), MakeRgb(255, 255, 255));
        // The text is drawn in black somewhere in its line (baseline 92 points from the top).
        bool dark = false;
        // The band runs from 20 points above the baseline to 4 below it. At 300 dpi this is rows
        // 300 to 400, searched across columns 72 to 250 points.
        int top = (792 - 700 - 20) * c.Dpi / 72, bottom = (792 - 700 + 4) * c.Dpi / 72;
        for (int y = top; y < bottom && !dark; ++y)
            for (int x = 72 * c.Dpi / 72; x < 250 * c.Dpi / 72 && !dark; ++x) dark = g.RGB(x, y).Red < 64;
        EXPECT_TRUE(dark) << c.Dpi;
        // The extracted page text must start with the drawn string.
        EXPECT_EQ(g.PageText().find("Hallo Lochbild"), 0u) << g.PageText();
        // Every information-dictionary field of TextPdf is read back unchanged.
        EXPECT_EQ(g.Author(), "Anna Muster");
        EXPECT_EQ(g.Title(), "Blech");
        EXPECT_EQ(g.Subject(), "Test");
        EXPECT_EQ(g.Keywords(), "a b");
        EXPECT_EQ(g.Creator(), "Hand");
        EXPECT_EQ(g.Producer(), "Tests");
    }
}

TEST(PdfReader, PageNumbersAreClampedAndFramesKeepTheSettings) {
    TempDir dir;
    const std::string file = dir.File("three.pdf");
    TPdfGraphic writer;
    // The callback receives n = 1 to 3. Owned keeps each page alive while the writer uses Graphic,
    // which points into it.
    writer.MultiSaveToFile(file, 3, [](int n) {
        auto page = std::make_unique<TDibGraphic>();
        page->NewImage(72 * n, 36, ifGray256, nullptr, 72, 72);  // 72, 144, 216 points wide
        TGraphicPage result;
        result.Graphic = page.get();
        result.Owned = std::move(page);
        return result;
    });
    TPdfGraphic counter;
    EXPECT_EQ(counter.GetImageCount(file), 3);

    // Pages are counted from 1. Page 0 clamps to the first page and 99 to the last, as the widths
    // at 72 dpi show.
    for (auto [page, width] : std::vector<std::pair<int, int>>{{0, 72}, {1, 72}, {2, 144}, {3, 216}, {99, 216}}) {
        TPdfGraphic g;
        g.SetRenderDPI(72);
        g.SingleLoadFromFile(file, page);
        EXPECT_EQ(g.Width(), width) << "page " << page;
    }

    TPdfGraphic all;
    // With multi-load, every frame is rendered with these settings: 144 dpi doubles the widths to
    // 144, 288 and 432. Frames are indexed from 1, and each frame is of the loading class.
    all.SetRenderDPI(144);
    all.SetColorConversion(pdfGray);
    all.SetMultiLoad(true);
    all.LoadFromFile(file);
    ASSERT_EQ(all.FrameCount(), 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(all.Frames(n).Width(), 144 * n);
        EXPECT_EQ(all.Frames(n).ImageFormat(), ifGray256);
        EXPECT_EQ(all.Frames(n).ClassType(), GraphicClassOf<TPdfGraphic>());
    }
}

TEST(PdfReader, ErrorsKeepThePicture) {
    TempDir dir;
    // Before any load, PageCount throws with this fixed message. A file that does not exist gives
    // PDF_ERR_FILE.
    TPdfiumReader reader;
    EXPECT_FALSE(reader.Loaded());
    try {
        reader.PageCount();
        ADD_FAILURE();
    } catch (const EVadareduError& e) {
        EXPECT_STREQ(e.what(), "PDF not loaded in TPdfiumReader");
    }
    ExpectPdfError([&] { reader.LoadFromFile(dir.File("missing.pdf")); }, PDF_ERR_FILE);

    std::string good = TextPdf();
    // Three broken inputs: a header followed by garbage, no bytes at all, and the first 40 bytes
    // of a good document. Each must give PDF_ERR_FORMAT and leave the 3 x 3 picture with its pixel
    // untouched.
    for (const std::string& broken : {std::string("%PDF-1.4\ngarbage"), std::string(), good.substr(0, 40)}) {
        TPdfGraphic g;
        g.NewImage(3, 3, ifTrueColor, nullptr, 0, 0);
        g.SetRGB(1, 1, MakeRgb(9, 8, 7));
        TMemoryStream s(std::vector<uint8_t>(broken.begin(), broken.end()));
        ExpectPdfError([&] { g.SingleLoadFromStream(s, 1); }, PDF_ERR_FORMAT);
        EXPECT_EQ(g.Width(), 3);
        EXPECT_EQ(g.RGB(1, 1), MakeRgb(9, 8, 7));
    }
}

TEST(PdfReader, CanReadLooksForThePdfMark) {
    // Five bytes with the mark are accepted. A wrong fourth byte or only two bytes are refused,
    // and the position returns to 0 either way.
    TMemoryStream yes(std::vector<uint8_t>{'%', 'P', 'D', 'F', '-'});
    TMemoryStream no(std::vector<uint8_t>{'%', 'P', 'D', 'X'});
    TMemoryStream tooShort(std::vector<uint8_t>{'%', 'P'});
    EXPECT_TRUE(TPdfGraphic::CanRead(yes));
    EXPECT_FALSE(TPdfGraphic::CanRead(no));
    EXPECT_FALSE(TPdfGraphic::CanRead(tooShort));
    EXPECT_EQ(yes.Position(), 0);
    EXPECT_EQ(tooShort.Position(), 0);
}

TEST(PdfPeers, PasswordProtectedDocuments) {
    if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf missing";
    TempDir dir;
    const std::string plain = dir.File("plain.pdf"), locked = dir.File("locked.pdf");
    WriteText(plain, TextPdf());
    // qpdf takes the user password, then the owner password, then the key length in bits.
    ASSERT_EQ(RunCommand("qpdf --encrypt geheim chef 256 -- '" + plain + "' '" + locked + "'"), 0);

    EXPECT_FALSE(TPdfGraphic::NeedsPassword(plain));
    EXPECT_TRUE(TPdfGraphic::NeedsPassword(locked));
    TFileStream stream(locked, TFileMode::fmOpenRead);
    // Starting 5 bytes in still detects the encryption, and the stream's position is left where it
    // was.
    stream.SetPosition(5);
    EXPECT_TRUE(TPdfGraphic::NeedsPassword(stream));
    EXPECT_EQ(stream.Position(), 5);

    // Both an empty and a wrong password must give PDF_ERR_PASSWORD and keep the 2 x 2 picture.
    for (const char* wrong : {"", "falsch"}) {
        TPdfGraphic g;
        g.NewImage(2, 2, ifGray256, nullptr, 0, 0);
        g.SetPassword(wrong);
        ExpectPdfError([&] { g.LoadFromFile(locked); }, PDF_ERR_PASSWORD);
        EXPECT_EQ(g.Width(), 2);
    }
    // Either password opens the file; at 72 dpi the letter page is 612 pixels wide.
    for (const char* right : {"geheim", "chef"}) {
        TPdfGraphic g;
        g.SetPassword(right);
        g.SetRenderDPI(72);
        g.LoadFromFile(locked);
        EXPECT_EQ(g.Width(), 612) << right;
        EXPECT_EQ(g.Author(), "Anna Muster");
        EXPECT_EQ(g.GetImageCount(locked), 1);
    }
}

TEST(PdfPeers, AppendingRewritesTheDocument) {
    if (!HavePdfPeers()) GTEST_SKIP() << "qpdf or poppler-utils missing";
    TempDir dir;
    const std::string file = dir.File("pages.pdf");
    TPdfGraphic bw1, bw2;
    // 150 pixels at 50 dpi are 216 points and 100 pixels are 144 points.
    MakeBlackWhitePage(bw1, 150, 100, 50);  // 216 x 144 points
    MakeBlackWhitePage(bw2, 100, 150, 50);
    TPdfGraphic writer;
    // These pages are not owned: Owned stays empty, and Graphic points to locals that outlive the
    // save.
    writer.MultiSaveToFile(file, 2, [&](int n) {
        TGraphicPage page;
        page.Graphic = n == 1 ? &bw1 : &bw2;
        return page;
    });
    ASSERT_TRUE(QpdfCheck(file));
    ASSERT_EQ(PdfPages(file), 2);

    TPdfGraphic extra;
    pcxtest::MakeColourPattern(extra, 40, 30);
    std::vector<int> progress;
    // Records every percentage reported; appending must report 0, 50, 100 and then 100 again.
    extra.OnReadWriteProgress = [&](const void*, uint8_t p) { progress.push_back(p); };
    // Appending rewrites the whole file. The earlier pages come back as 300 dpi JPEGs: 216 points
    // become 900 pixels and 144 points become 600, so no CCITT stream is left.
    extra.AppendToFile(file);
    EXPECT_EQ(progress, (std::vector<int>{0, 50, 100, 100}));

    std::string out;
    EXPECT_TRUE(QpdfCheck(file, &out)) << out;
    EXPECT_EQ(PdfPages(file), 3);
    std::string pdf = AsText(ReadBytes(file));
    // Earlier pages come back as JPEG images of their 300 dpi renderings.
    EXPECT_EQ(pdf.find("CCITTFaxDecode"), std::string::npos);
    EXPECT_NE(pdf.find("/Width 900\r\n/Height 600\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Width 600\r\n/Height 900\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Width 40\r\n/Height 30\r\n"), std::string::npos);
    // The first page keeps its original MediaBox.
    EXPECT_NE(pdf.find("/MediaBox [0 0 216 144]"), std::string::npos);

    TPdfGraphic third;
    third.SetRenderDPI(150);
    third.SingleLoadFromFile(file, 3);
    EXPECT_EQ(third.Width(), 40);  // 40 pixels at 150 dpi = 19.2 -> 19 points -> ceil(39.58) = 40

    // A document that cannot be opened stays as it was.
    const std::string locked = dir.File("locked.pdf");
    // An encrypted copy, with no password set on extra, must fail with PDF_ERR_PASSWORD and stay
    // byte-for-byte unchanged.
    ASSERT_EQ(RunCommand("qpdf --encrypt u o 256 -- '" + file + "' '" + locked + "'"), 0);
    std::vector<uint8_t> before = ReadBytes(locked);
    ExpectPdfError([&] { extra.AppendToFile(locked); }, PDF_ERR_PASSWORD);
    EXPECT_EQ(ReadBytes(locked), before);
}

// A scanned page (one JPEG over the whole page, drawn at its own size) is read as its image's own
// pixels, as a JPEG reader gives them; poppler would smooth them. Any page where that is not the
// whole story is still drawn by poppler: other drawing, a decode array, grey output of colour.
TEST(PdfPeers, ScannedPagesReadAsTheirImage) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    // Saves a 96 x 48 JPEG and returns its bytes. The same file is later decoded by ImageMagick as
    // the reference.
    auto jpegOf = [&](bool Colour, const std::string& Name) {
        TJpegGraphic picture;
        if (Colour) {
            pcxtest::MakeColourPattern(picture, 96, 48);
        } else {
            picture.NewImage(96, 48, ifGray256, nullptr, 72, 72);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 96; ++x) picture.SetPaletteIndex(x, y, (x * 5 + y * 3) % 256);
        }
        picture.SaveToFile(dir.File(Name));
        const std::vector<uint8_t> bytes = ReadBytes(dir.File(Name));
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string colourJpeg = jpegOf(true, "colour.jpg"), greyJpeg = jpegOf(false, "grey.jpg");
    // A single 96 x 48 point page whose image Im0 is 96 x 48 pixels. ImageExtra adds keys such as
    // /Decode to the image dictionary.
    auto page = [](const std::string& Jpeg, bool Colour, const std::string& Content, const std::string& ImageExtra) {
        return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 96 48] /Contents 4 0 R "
                         "/Resources << /XObject << /Im0 5 0 R >> >> >>",
                         "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
                         "<< /Type /XObject /Subtype /Image /Width 96 /Height 48 /BitsPerComponent 8 /ColorSpace " +
                             std::string(Colour ? "/DeviceRGB" : "/DeviceGray") + " /Filter /DCTDecode " + ImageExtra +
                             " /Length " + std::to_string(Jpeg.size()) + " >>\nstream\n" + Jpeg + "\nendstream"});
    };
    // Draws the image once at page size, so at 72 dpi each image pixel maps to exactly one output
    // pixel.
    const std::string plain = "q 96 0 0 48 0 0 cm /Im0 Do Q";
    struct Case {
        const char* Name;
        bool ColourImage;
        TPdfColorConversion Conversion;
        std::string Content, ImageExtra;
        bool Exact;  // the image's own pixels
    };
    // Exact only where the image alone fills the page and no colour is lost. A grey image read in
    // colour stays exact; a colour image read in grey goes through poppler.
    const Case cases[] = {
        {"colour page", true, pdfColor, plain, "", true},
        {"two matrices, as our writer puts them", true, pdfColor, "q\r\n1 0 0 1 0 0 cm\r\n96 0 0 48 0 0 cm\r\n/Im0 Do\r\nQ", "", true},
        {"grey page", false, pdfGray, plain, "", true},
        {"grey page in colour", false, pdfColor, plain, "", true},
        {"colour page in grey", true, pdfGray, plain, "", false},
        {"a blue square drawn over it", true, pdfColor, plain + " 0 0 1 rg 0 0 10 10 re f", "", false},
        {"a decode array", true, pdfColor, plain, "/Decode [1 0 1 0 1 0]", false},
        {"the image drawn upside down", true, pdfColor, "q 96 0 0 -48 0 48 cm /Im0 Do Q", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case overwrites the same page.pdf.
        const std::string file = dir.File("page.pdf");
        WriteText(file, page(c.ColourImage ? colourJpeg : greyJpeg, c.ColourImage, c.Content, c.ImageExtra));
        TPdfGraphic g;
        g.SetRenderDPI(72);
        g.SetColorConversion(c.Conversion);
        g.LoadFromFile(file);
        ASSERT_EQ(g.Width(), 96);
        ASSERT_EQ(g.Height(), 48);
        // The reference pixels are ImageMagick's decoding of the JPEG file embedded in the page.
        const pcxtest::Raster image = pcxtest::MagickDecode(dir.File(c.ColourImage ? "colour.jpg" : "grey.jpg"));
        // This would be -1 on a size mismatch, but the asserts above rule that out.
        const int64_t differing = pcxtest::CountDifferences(g, image);
        if (c.Exact) {
            EXPECT_EQ(differing, 0);
            continue;
        }
        // Every non-exact case must differ somewhere, through smoothing or the extra drawing.
        EXPECT_GT(differing, 0);
        // poppler's drawing: the square is blue, the decode array inverts, the upside-down
        // image has its green rows (dark at the top of the image) turned over.
        if (c.Content.find("rg") != std::string::npos) {
            // The square covers 0 to 10 points from the bottom-left corner. Pixel row 45 is 3 rows
            // above the bottom, inside the square.
            EXPECT_EQ(g.RGB(2, 45), MakeRgb(0, 0, 255));
        }
        if (!c.ImageExtra.empty()) {
            // Pixel (94, 46) lies in the pattern's flat 192 area; the decode array inverts it to
            // 255 - 192 = 63, which is below 64.
            EXPECT_LT(g.RGB(94, 46).Red, 64);
        }
        if (c.Content.find("-48") != std::string::npos) {
            // Green rises with image row (y * 255 / 47), so at x 10 the flipped image is bright in
            // row 1 and dark in row 46.
            EXPECT_GT(g.RGB(10, 1).Green, g.RGB(10, 46).Green);
        }
    }
}
