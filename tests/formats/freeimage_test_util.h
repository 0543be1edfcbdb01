// Pictures and checks shared by the tests of the FreeImage based codecs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/register_formats.h"
#include "image/dib_graphic.h"
#include "support/test_support.h"

namespace tessarin::test {

// A picture of Format with a pattern that uses many palette entries (or colours).
inline void FillPattern(TDibGraphic& G, TImageFormat Format, int W, int H) {
    G.NewImage(W, H, Format, nullptr, 150, 150);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (Format == ifTrueColor) {
                G.SetRGB(x, y, MakeRgb(uint8_t(x * 7 + y), uint8_t(y * 11), uint8_t((x + y) * 13)));
            } else {
                int entries = G.Palette().palNumEntries;
                G.SetPaletteIndex(x, y, (x * 3 + y * 5) % entries);
            }
        }
}

// A picture of Format in blocks of 8 x 8 pixels (or a smooth gradient): fair input for lossy formats.
inline void FillSmooth(TDibGraphic& G, TImageFormat Format, int W, int H) {
    G.NewImage(W, H, Format, nullptr, 150, 150);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (Format == ifTrueColor) G.SetRGB(x, y, MakeRgb(uint8_t(x * 255 / W), uint8_t(y * 255 / H), 128));
            else G.SetPaletteIndex(x, y, (x / 8 + y / 8) % G.Palette().palNumEntries);
        }
}

// Largest channel difference between two pictures of the same size (255 when sizes differ).
inline int MaxColourDifference(const TDibGraphic& A, const TDibGraphic& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return 255;
    int worst = 0;
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width(); ++x) {
            TRgb a = A.RGB(x, y), b = B.RGB(x, y);
            worst = std::max({worst, std::abs(a.Red - b.Red), std::abs(a.Green - b.Green), std::abs(a.Blue - b.Blue)});
        }
    return worst;
}

// Mean channel difference: the measure for lossy formats, whose worst pixel says little.
inline double MeanColourDifference(const TDibGraphic& A, const TDibGraphic& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return 255;
    double sum = 0;
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width(); ++x) {
            TRgb a = A.RGB(x, y), b = B.RGB(x, y);
            sum += std::abs(a.Red - b.Red) + std::abs(a.Green - b.Green) + std::abs(a.Blue - b.Blue);
        }
    return sum / (3.0 * A.Width() * A.Height());
}

// A binary PPM (P6) of W x H with the pixels of Picture, written byte by byte (not by our writer).
inline std::string WriteReferencePpm(const TDibGraphic& Picture, const std::string& FileName) {
    std::string data = "P6\n" + std::to_string(Picture.Width()) + " " + std::to_string(Picture.Height()) + "\n255\n";
    for (int y = 0; y < Picture.Height(); ++y)
        for (int x = 0; x < Picture.Width(); ++x) {
            TRgb c = Picture.RGB(x, y);
            data += char(c.Red);
            data += char(c.Green);
            data += char(c.Blue);
        }
    FILE* f = std::fopen(FileName.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return FileName;
}

inline void WriteAll(const std::string& FileName, const std::vector<uint8_t>& Data) {
    FILE* f = std::fopen(FileName.c_str(), "wb");
    std::fwrite(Data.data(), 1, Data.size(), f);
    std::fclose(f);
}

// "identify" output for a file (format string of ImageMagick), "" when it fails.
inline std::string Identify(const std::string& Format, const std::string& FileName) {
    std::string out;
    // identify's exit status also reports warnings (legacy Deflate code): judge by the output.
    RunCommand("identify -format '" + Format + "' '" + FileName + "' 2>/dev/null", &out);
    return out;
}

}  // namespace tessarin::test
