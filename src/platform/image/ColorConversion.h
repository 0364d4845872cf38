#pragma once

#include "platform/image/ImageView.h"

#include <cstdint>
#include <limits>

namespace zelvo {

// NV12 pictures: a luma plane and an interleaved CbCr plane at half width and half height.
struct Nv12View {
    const uint8_t* luma = nullptr;
    int lumaStride = 0;
    const uint8_t* chroma = nullptr;
    int chromaStride = 0;
    int width = 0;  // even
    int height = 0; // even
};

struct Nv12Target {
    uint8_t* luma = nullptr;
    int lumaStride = 0;
    uint8_t* chroma = nullptr;
    int chromaStride = 0;
    int width = 0;
    int height = 0;
};

// How Y'CbCr encodes the R'G'B' values.
struct YCbCrEncoding {
    bool bt709 = true;     // false: BT.601
    bool videoRange = true; // luma 16–235, chroma 16–240; false: full range
};

// Converts between NV12 and opaque BGRA of the same size, row for row. Any thread.
void nv12ToBgra(const Nv12View& src, YCbCrEncoding encoding, ImageView dst);
// Only the pixel rows [bottom, top) (y up), widened to whole chroma rows, and of them only the
// columns [left, right), widened to whole groups of eight.
void nv12ToBgra(const Nv12View& src, YCbCrEncoding encoding, ImageView dst, int bottom, int top, int left = 0,
                int right = std::numeric_limits<int>::max());
// Chroma from the average of each 2 × 2 block.
void bgraToNv12(ConstImageView src, YCbCrEncoding encoding, const Nv12Target& dst);
// Only the pixel rows [bottom, top) (y up), widened to whole chroma rows.
void bgraToNv12(ConstImageView src, YCbCrEncoding encoding, const Nv12Target& dst, int bottom, int top);

} // namespace zelvo
