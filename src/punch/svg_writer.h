// SVG output of a hole pattern: the same circles as the DXF file, in millimetres, for laser
// cutters and for viewing in a browser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tessarin {

class TSafeFileWriter;

// SVG text is collected in memory and written when the pattern is complete, because the
// drawing's extent goes into the header.
class TSvgWriter {
public:
    // Y is written as Yref - Y, exactly as in the DXF file, so both files hold the same numbers.
    int32_t Yref = 0;

    // The sheet the holes are punched from, in drawing coordinates (mm): shown even where it has
    // no holes, and with Outline drawn as its contour.
    void SetSheet(double Left, double Bottom, double Right, double Top, bool Outline);

    void WriteHole(float X, float Y, std::string_view RadiusText);
    // A hole at drawing coordinates in hundredths of a millimetre, written as they are.
    void WriteHoleAt(int64_t X, int64_t Y, std::string_view RadiusText);
    // The whole document as text.
    std::string Document() const;
    // Writes the document to a temporary file beside FileName; it replaces FileName when the
    // caller commits the writer, so that it can wait until the run's other files are complete.
    std::unique_ptr<TSafeFileWriter> WriteFile(const std::string& FileName) const;

    int64_t HoleCount() const { return FHoles; }

private:
    void AddCircle(const char* X, size_t XLength, double CentreX, const char* Y, size_t YLength, double CentreY,
                   std::string_view RadiusText);

    std::string FCircles;
    int64_t FHoles = 0;
    double FMinX = 0, FMinY = 0, FMaxX = 0, FMaxY = 0;  // extent of the circles, DXF coordinates
    bool FOutline = false;
    double FSheet[4] = {};  // left, bottom, right, top
};

}  // namespace tessarin
