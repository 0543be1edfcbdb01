// What info shows of the most common pictures, read from the few bytes of their headers without
// opening FreeImage (and the two dozen libraries it pulls in): the size, the format the picture
// will have once loaded, and the resolution, the same numbers FreeImage's reading gives. Each
// returns false, with the stream where it was, for a file it does not know well enough to say
// (FreeImage then reads the header); each raises what the load would for a size no picture takes.
#pragma once

#include "image/dib_graphic.h"

namespace tessarin {

class TStream;

// 8-bit and 16-bit grey, RGB and RGBA, and palettes of 1, 4 and 8 bits without transparency.
bool ReadPngHeader(TStream& Stream, TDibGraphic::THeader& Header);
// Baseline and progressive JPEG of one or three components.
bool ReadJpegHeader(TStream& Stream, TDibGraphic::THeader& Header);
// Uncompressed BMP with an info header of 40 to 124 bytes.
bool ReadBmpHeader(TStream& Stream, TDibGraphic::THeader& Header);

}  // namespace tessarin
