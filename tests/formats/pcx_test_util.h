// Helpers of the PCX, DCX and PDF tests: reading peers' PPM output and comparing pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/dib_graphic.h"
#include "support/test_support.h"

namespace pcxtest {

// An RGB raster as decoded by a peer program.
struct Raster {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgb;  // Red, Green, Blue per pixel, rows from the top
};

// Parses binary PPM (P6) or PGM (P5) data with a maximum value of 255.
inline bool ParsePnm(const std::string& Data, Raster& Out) {
    std::istringstream in(Data);
    std::string magic;
    int maxval = 0;
    in >> magic >> Out.Width >> Out.Height >> maxval;
    if ((magic != "P6" && magic != "P5") || maxval != 255 || Out.Width < 1 || Out.Height < 1) return false;
    in.get();
    size_t channels = magic == "P6" ? 3 : 1;
    std::vector<uint8_t> raw(size_t(Out.Width) * size_t(Out.Height) * channels);
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
    if (size_t(in.gcount()) != raw.size()) return false;
    if (channels == 3) {
        Out.Rgb = std::move(raw);
    } else {
        Out.Rgb.resize(raw.size() * 3);
        for (size_t i = 0; i < raw.size(); ++i) Out.Rgb[3 * i] = Out.Rgb[3 * i + 1] = Out.Rgb[3 * i + 2] = raw[i];
    }
    return true;
}

// Runs a command whose standard output is a PNM picture.
inline Raster PeerDecode(const std::string& Command) {
    std::string out;
    Raster r;
    EXPECT_EQ(tessarin::test::RunCommand(Command, &out), 0) << Command;
    EXPECT_TRUE(ParsePnm(out, r)) << Command;
    return r;
}

// ImageMagick's reading of a file (or of one of its frames, "file[n]").
inline Raster MagickDecode(const std::string& File) {
    return PeerDecode("convert '" + File + "' -depth 8 ppm:- 2>/dev/null");
}

// Counts the pixels whose colour differs between the picture and the raster.
inline int64_t CountDifferences(const tessarin::TDibGraphic& G, const Raster& R) {
    if (G.Width() != R.Width || G.Height() != R.Height) return -1;
    int64_t diff = 0;
    for (int y = 0; y < R.Height; ++y)
        for (int x = 0; x < R.Width; ++x) {
            tessarin::TRgb c = G.RGB(x, y);
            const uint8_t* p = &R.Rgb[(size_t(y) * size_t(R.Width) + size_t(x)) * 3];
            if (c.Red != p[0] || c.Green != p[1] || c.Blue != p[2]) ++diff;
        }
    return diff;
}

// Writes a binary PPM of the picture's colours.
inline void WritePpm(const tessarin::TDibGraphic& G, const std::string& File) {
    std::ofstream out(File, std::ios::binary);
    out << "P6\n" << G.Width() << " " << G.Height() << "\n255\n";
    for (int y = 0; y < G.Height(); ++y)
        for (int x = 0; x < G.Width(); ++x) {
            tessarin::TRgb c = G.RGB(x, y);
            out.put(char(c.Red)).put(char(c.Green)).put(char(c.Blue));
        }
}

// A true-colour picture with smooth gradients, flat areas and sharp edges.
inline void MakeColourPattern(tessarin::TDibGraphic& G, int Width, int Height) {
    G.NewImage(Width, Height, tessarin::ifTrueColor, nullptr, 150, 75);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint8_t r = uint8_t(x * 255 / std::max(1, Width - 1));
            uint8_t g = uint8_t(y * 255 / std::max(1, Height - 1));
            uint8_t b = uint8_t((x / 4 + y / 3) % 2 ? 200 : 7);
            if (x > Width / 2 && y > Height / 2) r = g = b = 192;  // a long run of a value >= 192
            G.SetRGB(x, y, tessarin::MakeRgb(r, g, b));
        }
}

inline bool HaveMagick() { return tessarin::test::HaveProgram("convert"); }

}  // namespace pcxtest
