// Pixel-exact cross-check of the lossless transforms against ImageMagick on PPM files.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "transforms/geometric_pictures.h"
#include "transforms/geometric_transforms.h"
#include "transforms/tone_transforms.h"

namespace tessarin {
namespace {

// Writes binary PPM (P6): a header with width, height and maximum 255, then three bytes per pixel
// in red, green, blue order, row by row from the top. Palette pictures go through RGB(), so their
// colours are written rather than their indices.
void WritePpm(const TDibGraphic& G, const std::string& File) {
    std::ofstream out(File, std::ios::binary);
    out << "P6\n" << G.Width() << " " << G.Height() << "\n255\n";
    for (int32_t y = 0; y < G.Height(); ++y)
        for (int32_t x = 0; x < G.Width(); ++x) {
            TRgb c = G.RGB(x, y);
            out.put(char(c.Red)).put(char(c.Green)).put(char(c.Blue));
        }
}

std::unique_ptr<TDibGraphic> ReadPpm(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Skips the single whitespace byte after the maximum value, so that the next read starts at
    // the first pixel byte.
    in.get();
    // Only 8-bit binary PPM is accepted; anything else gives nullptr.
    if (magic != "P6" || max != 255) return nullptr;
    auto g = std::make_unique<TDibGraphic>();
    g->NewImage(w, h, ifTrueColor, nullptr, 96, 96);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t rgb[3];
            in.read(reinterpret_cast<char*>(rgb), 3);
            g->SetRGB(x, y, MakeRgb(rgb[0], rgb[1], rgb[2]));
        }
    // A short file leaves the stream failed, so a truncated pixel block also gives nullptr.
    return in ? std::move(g) : nullptr;
}

TEST(GeometricImageMagick, LosslessTransformsMatchConvert) {
    if (!test::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick not installed";
    test::TempDir dir;
    auto src = test::RandomPicture(ifTrueColor, 37, 23, 99);
    WritePpm(*src, dir.File("in.ppm"));

    struct Case {
        const char* Args;
        std::function<std::unique_ptr<TImageTransform>()> Make;
    };
    auto rotate = [](double a) {
        auto t = std::make_unique<TRotateTransform>();
        t->SetAngle(a);
        return t;
    };
    // Each ImageMagick argument string is paired with the transform that must give the same
    // pixels; "-rotate 270" is checked against an angle of -90.
    const Case cases[] = {
        {"-rotate 90", [&] { return rotate(90); }},
        {"-rotate 180", [&] { return rotate(180); }},
        {"-rotate 270", [&] { return rotate(-90); }},
        {"-flop", [] { return std::make_unique<TFlipHorizontalTransform>(); }},
        {"-flip", [] { return std::make_unique<TFlipVerticalTransform>(); }},
        {"-negate", [] { return std::make_unique<TNegativeTransform>(); }},
        {"-crop 20x9+5+7 +repage",
         [] {
             auto t = std::make_unique<TCropTransform>();
             t->SetCropMode(cmExtractRect);
             t->SetLeft(5);
             t->SetTop(7);
             // Right and Bottom are exclusive edges here. 25 - 5 = 20 columns and 16 - 7 = 9 rows
             // make the 20x9 rectangle at +5+7. +repage drops the page offset that ImageMagick
             // would otherwise keep.
             t->SetRight(25);
             t->SetBottom(16);
             return t;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        std::string out = dir.File("out.ppm");
        // Deleting the previous output keeps a failed convert from leaving the last case's file
        // behind to be compared.
        std::remove(out.c_str());
        ASSERT_EQ(test::RunCommand("convert '" + dir.File("in.ppm") + "' " + c.Args + " '" + out + "'"), 0);
        auto peer = ReadPpm(out);
        ASSERT_TRUE(peer);
        TDibGraphic ours;
        // Only width, height and RGB are compared, since PPM carries no palette or resolution.
        c.Make()->ApplyOnDest(*src, ours);
        ASSERT_EQ(ours.Width(), peer->Width());
        ASSERT_EQ(ours.Height(), peer->Height());
        for (int32_t y = 0; y < ours.Height(); ++y)
            for (int32_t x = 0; x < ours.Width(); ++x) ASSERT_EQ(ours.RGB(x, y), peer->RGB(x, y)) << x << "," << y;
    }
}

}  // namespace
}  // namespace tessarin
