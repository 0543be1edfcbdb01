// Test pictures and comparisons for the transform tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "image/dib_graphic.h"

namespace tessarin::test {

inline constexpr TImageFormat kAllFormats[] = {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor};

// A W x H picture of Format with random pixels (indices for palette formats).
inline std::unique_ptr<TDibGraphic> RandomPicture(TImageFormat Format, int32_t W, int32_t H, uint32_t Seed = 1,
                                                  uint16_t XDpi = 300, uint16_t YDpi = 200) {
    auto g = std::make_unique<TDibGraphic>();
    g->NewImage(W, H, Format, nullptr, XDpi, YDpi);
    std::mt19937 rng(Seed);
    int colours = Format == ifTrueColor ? 0 : (1 << ImageFormatBitCount(Format));
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            if (colours) g->SetPaletteIndex(x, y, int(rng() % unsigned(colours)));
            else g->SetRGB(x, y, MakeRgb(uint8_t(rng()), uint8_t(rng()), uint8_t(rng())));
        }
    return g;
}

// The pixel value as stored: the index for palette formats, the colour otherwise.
inline uint32_t Raw(const TDibGraphic& G, int32_t X, int32_t Y) {
    return G.ImageFormat() == ifTrueColor ? G.RGB(X, Y).AsUInt32() : uint32_t(G.PaletteIndex(X, Y));
}

// Same size, format, palette, resolution and pixel bytes (padding included).
inline ::testing::AssertionResult SamePicture(const TDibGraphic& A, const TDibGraphic& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height())
        return ::testing::AssertionFailure() << "size " << A.Width() << "x" << A.Height() << " vs " << B.Width()
                                             << "x" << B.Height();
    if (A.ImageFormat() != B.ImageFormat()) return ::testing::AssertionFailure() << "format differs";
    if (!(A.Palette() == B.Palette())) return ::testing::AssertionFailure() << "palette differs";
    if (A.XDotsPerInch() != B.XDotsPerInch() || A.YDotsPerInch() != B.YDotsPerInch())
        return ::testing::AssertionFailure() << "resolution differs";
    for (int32_t y = 0; y < A.Height(); ++y)
        if (std::memcmp(A.ScanLine(y), B.ScanLine(y), size_t(A.ScanLineSize())) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    return ::testing::AssertionSuccess();
}

// Same size, format and pixel bytes (padding included).
inline bool SameBits(const TDibGraphic& a, const TDibGraphic& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && a.ImageFormat() == b.ImageFormat() &&
           a.ImageSize() == b.ImageSize() && std::memcmp(a.Bits(), b.Bits(), a.ImageSize()) == 0;
}

// Records the percentages a transform reports.
struct ProgressLog {
    std::vector<int> Calls;
    TVadareduProgressEvent Event() {
        return [this](const void*, uint8_t p) { Calls.push_back(p); };
    }
    // The protocol of a complete run: 0 first, 100 last, no repeats, at most 101 calls.
    ::testing::AssertionResult Complete() const {
        if (Calls.empty()) return ::testing::AssertionFailure() << "no progress";
        if (Calls.front() != 0 || Calls.back() != 100)
            return ::testing::AssertionFailure() << "first " << Calls.front() << " last " << Calls.back();
        if (Calls.size() > 101) return ::testing::AssertionFailure() << Calls.size() << " calls";
        for (size_t i = 1; i < Calls.size(); ++i)
            if (Calls[i] == Calls[i - 1]) return ::testing::AssertionFailure() << "repeated " << Calls[i];
        return ::testing::AssertionSuccess();
    }
};

}  // namespace tessarin::test
