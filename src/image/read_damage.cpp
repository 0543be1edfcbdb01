/*
 * Keeps a per-thread stack of TPartialReadScope objects: each constructor pushes itself and its
 * destructor restores the outer one, so DataEndsEarly and SetReadingPage act on the innermost live
 * scope, and WhitenRows fills the rows a cut read never reached.
 */
#include "image/read_damage.h"

#include <algorithm>
#include <cstring>

#include "image/dib_graphic.h"
#include "image/errors.h"

namespace tessarin {

namespace {
thread_local TPartialReadScope* tScope = nullptr;
}  // namespace

TPartialReadScope::TPartialReadScope() : FOuter(tScope) { tScope = this; }

TPartialReadScope::~TPartialReadScope() { tScope = FOuter; }

void DataEndsEarly(int32_t RowsRead, int32_t Rows, const std::string& Detail) {
    if (!tScope) throw EVadareduError(Detail);
    // Only the first damage is recorded; RowsRead is clamped to 0..Rows, so -3 of 100 rows becomes
    // 0 and 140 becomes 100.
    if (!tScope->FDamage) tScope->FDamage = TReadDamage{std::clamp(RowsRead, 0, Rows), Rows, tScope->FPage, Detail};
}

bool PartialReadAccepted() { return tScope != nullptr; }

void SetReadingPage(int32_t Page) {
    if (tScope) tScope->FPage = Page;
}

void WhitenRows(TDibGraphic& Graphic, int32_t From) {
    const int32_t height = Graphic.Height();
    From = std::max(From, 0);
    if (Graphic.IsEmpty() || From >= height) return;
    // One row is made white pixel by pixel, the others are copies of it.
    for (int32_t x = 0; x < Graphic.Width(); ++x) Graphic.SetRGB(x, From, MakeRgb(255, 255, 255));
    const uint8_t* white = Graphic.ScanLine(From);
    for (int32_t y = From + 1; y < height; ++y) std::memcpy(Graphic.ScanLine(y), white, size_t(Graphic.ScanLineSize()));
}

}  // namespace tessarin
