/*
 * Collects circles as SVG text in memory and builds the document only at the end, because the
 * viewBox depends on the final extent. WriteHole and WriteHoleAt format a centre and pass both the
 * text and numeric copies to AddCircle. AddCircle appends the element and widens a running
 * bounding box by the radius. SetSheet records the sheet rectangle, which Document joins to that
 * box. WriteFile hands the finished text to a TSafeFileWriter, which the caller commits.
 */
#include "punch/svg_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "image/stream.h"
#include "punch/dxf_writer.h"

namespace tessarin {

namespace {

// Writes fixed notation with two decimals, the same form as the circle coordinates; if to_chars
// reports an error, the text falls back to "0".
std::string Number(double Value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace

void TSvgWriter::SetSheet(double Left, double Bottom, double Right, double Top, bool Outline) {
    FOutline = Outline;
    FSheet[0] = Left, FSheet[1] = Bottom, FSheet[2] = Right, FSheet[3] = Top;
}

void TSvgWriter::WriteHole(float X, float Y, std::string_view RadiusText) {
    char x[48], y[48];
    size_t xn = FormatTwoDecimals(X, x);
    // The mirroring about Yref is done in long double and rounded to float only once, so the
    // subtraction itself adds no single-precision error; for example, Yref 500 and Y 120.25 give
    // 379.75.
    float yDxf = float(static_cast<long double>(Yref) - static_cast<long double>(Y));
    size_t yn = FormatTwoDecimals(yDxf, y);
    AddCircle(x, xn, X, y, yn, yDxf, RadiusText);
}

void TSvgWriter::WriteHoleAt(int64_t X, int64_t Y, std::string_view RadiusText) {
    char x[48], y[48];
    const size_t xn = FormatHundredths(X, x), yn = FormatHundredths(Y, y);
    // Hundredths are written as text unchanged, while the extent is kept in millimetres; for
    // example, 12345 counts as 123.45.
    AddCircle(x, xn, double(X) / 100.0, y, yn, double(Y) / 100.0, RadiusText);
}

void TSvgWriter::AddCircle(const char* X, size_t XLength, double CentreX, const char* Y, size_t YLength, double CentreY,
                           std::string_view RadiusText) {
    FCircles += "<circle cx=\"";
    FCircles.append(X, XLength);
    FCircles += "\" cy=\"";
    FCircles.append(Y, YLength);
    FCircles += "\" r=\"";
    FCircles.append(RadiusText);
    FCircles += "\"/>\n";

    double r = 0;
    // The radius is parsed back from its text only for the extent. Text that does not parse leaves
    // r at 0, so the box then grows by the centre alone.
    std::from_chars(RadiusText.data(), RadiusText.data() + RadiusText.size(), r);
    const double cx = CentreX, cy = CentreY;
    // The first hole sets the box outright; otherwise the zero-initialised extent would pull the
    // box towards the origin.
    if (FHoles == 0) {
        FMinX = cx - r, FMaxX = cx + r, FMinY = cy - r, FMaxY = cy + r;
    } else {
        FMinX = std::min(FMinX, cx - r), FMaxX = std::max(FMaxX, cx + r);
        FMinY = std::min(FMinY, cy - r), FMaxY = std::max(FMaxY, cy + r);
    }
    ++FHoles;
}

std::string TSvgWriter::Document() const {
    // The sheet rectangle always takes part, so a pattern without holes still gets the sheet's
    // size, and holes can only widen it.
    double minX = FSheet[0], minY = FSheet[1], maxX = FSheet[2], maxY = FSheet[3];
    if (FHoles) {
        minX = std::min(minX, FMinX), maxX = std::max(maxX, FMaxX);
        minY = std::min(minY, FMinY), maxY = std::max(maxY, FMaxY);
    }
    // A floor of 0.01 mm keeps the viewBox width and height positive when the sheet is degenerate
    // and there are no holes.
    double width = std::max(maxX - minX, 0.01), height = std::max(maxY - minY, 0.01);
    std::string out;
    out.reserve(FCircles.size() + 512);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + Number(width) + "mm\" height=\"" +
           Number(height) + "mm\" viewBox=\"" + Number(minX) + " " + Number(minY) + " " + Number(width) + " " +
           Number(height) + "\">\n";
    out += "<title>Lochbild</title>\n";
    // DXF's y axis points up, SVG's down: mirror about the middle of the drawing so that the
    // circles keep the DXF numbers and the picture stands upright.
    out += "<g transform=\"matrix(1 0 0 -1 0 " + Number(minY + maxY) +
           ")\" fill=\"none\" stroke=\"black\" stroke-width=\"0.1\">\n";
    // The rectangle sits inside the mirrored group, so it uses the same Y-up numbers as the
    // circles.
    if (FOutline)
        out += "<rect x=\"" + Number(FSheet[0]) + "\" y=\"" + Number(FSheet[1]) + "\" width=\"" +
               Number(FSheet[2] - FSheet[0]) + "\" height=\"" + Number(FSheet[3] - FSheet[1]) + "\"/>\n";
    out += FCircles;
    out += "</g>\n</svg>\n";
    return out;
}

std::unique_ptr<TSafeFileWriter> TSvgWriter::WriteFile(const std::string& FileName) const {
    const std::string text = Document();
    auto writer = std::make_unique<TSafeFileWriter>(FileName);
    writer->Stream().WriteBuffer(text.data(), int64_t(text.size()));
    return writer;
}

}  // namespace tessarin
