// Shared body of the picture loader fuzz targets: every input must load or fail with an
// exception, never crash, and a failed load must leave the previous picture alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "image/dib_graphic.h"

namespace tessarin::fuzz {

template <class T>
int LoadOne(const uint8_t* Data, size_t Size, bool AllPages = false) {
    T graphic;
    graphic.NewImage(3, 2, ifColor16, nullptr, 0, 0);
    TMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
    try {
        graphic.LoadFromStream(stream);
    } catch (const std::exception&) {
        if (graphic.Width() != 3 || graphic.Height() != 2 || graphic.ImageFormat() != ifColor16) std::abort();
    }
    if (AllPages) {
        try {
            stream.SetPosition(0);
            int32_t count = graphic.GetImageCount(stream);
            for (int32_t page = 2; page <= count && page <= 4; ++page) {
                stream.SetPosition(0);
                graphic.SingleLoadFromStream(stream, page);
            }
        } catch (const std::exception&) {
        }
    }
    return 0;
}

}  // namespace tessarin::fuzz
