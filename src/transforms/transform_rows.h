// Row-level helpers shared by the transforms: bit sequences of 1-bit rows and rows as colours.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "image/dib_graphic.h"

// Hot pixel loops: vectorised by the compiler, with an AVX2 copy picked at run time where the
// processor has it. The arithmetic is the same in every copy (no fused multiply-add). Not in the
// sanitizer builds: the picking runs while the library is relocated, before a sanitizer's runtime
// is set up, and an instrumented picker then crashes at start.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARIN_NO_CLONES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARIN_NO_CLONES 1
#endif
#if defined(TESSARIN_NO_CLONES)
#define TESSARIN_VECTOR_LOOP
#elif defined(__clang__)
#define TESSARIN_VECTOR_LOOP __attribute__((target_clones("avx2", "default")))
#elif defined(__GNUC__) && defined(__x86_64__)
#define TESSARIN_VECTOR_LOOP __attribute__((target_clones("avx2", "default"), optimize("O3")))
#else
#define TESSARIN_VECTOR_LOOP
#endif

namespace tessarin::rows {

inline uint8_t ReverseByte(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Eight bits of a 1-bit row starting at bit Pos (most significant bit first). Bits before the row
// start (Pos > -8 may be negative) read as 0; bits at or after Limit are never read from memory
// and read as whatever the byte holds only when they share a byte with a valid bit.
inline uint8_t Get8(const uint8_t* Row, int64_t Pos, int64_t Limit) {
    if (Pos < 0) return uint8_t(Row[0] >> (-Pos));
    int64_t byte = Pos >> 3;
    int sh = int(Pos & 7);
    if (sh == 0) return Row[byte];
    uint32_t v = uint32_t(Row[byte]) << 8;
    if ((byte + 1) * 8 < Limit) v |= Row[byte + 1];
    return uint8_t(v >> (8 - sh));
}

// Copies NBits bits of Src starting at bit SrcPos to the start of Dst; the bits of the last
// destination byte after NBits are cleared. Src holds SrcLimit valid bits.
inline void CopyBits(uint8_t* Dst, const uint8_t* Src, int64_t SrcPos, int64_t NBits, int64_t SrcLimit) {
    if (NBits <= 0) return;
    int64_t nbytes = (NBits + 7) >> 3;
    if ((SrcPos & 7) == 0) {
        std::memcpy(Dst, Src + (SrcPos >> 3), size_t(nbytes));
    } else {
        for (int64_t k = 0; k < nbytes; ++k) Dst[k] = Get8(Src, SrcPos + 8 * k, SrcLimit);
    }
    int rest = int(NBits & 7);
    if (rest) Dst[nbytes - 1] &= uint8_t(0xFF00u >> rest);
}

// Colours of row Y of any picture as Blue, Green, Red bytes (palette formats through their palette).
void ReadRowBgr(const TDibGraphic& Picture, int32_t Y, uint8_t* Bgr);

// Runs Band(First, End) over the rows 0 .. Height - 1 in bands of BandRows rows on the processor's
// cores. The calling thread works on bands too and alone calls RowsDone(rows finished so far)
// after each of its bands, so that progress reports stay on the caller's thread. The first
// exception of a band or of RowsDone stops handing out bands and is raised again once every
// thread has ended.
void ForRowBands(int32_t Height, int32_t BandRows, const std::function<void(int32_t First, int32_t End)>& Band,
                 const std::function<void(int32_t RowsDone)>& RowsDone);

}  // namespace tessarin::rows
