// The GST encoder: pixel blocks grouped by colour character, each group given a run of 2 or 4
// palette colours, each pixel the nearest colour of its block's run. Grouping and run colours
// both come from one quantiser: binary splitting of boxes along their principal axis at the
// best threshold of a 64-bin histogram, in 3, 4 or 6 dimensions.
#pragma once
#include <cstddef>
#include <cstdint>

struct GstImage {
    const uint8_t* pixels; // 8888: blue, green, red, alpha
    int pitch;             // bytes per row
    int width, height;
    int bits; // 32
};

// True when done; false when working memory could not be had. paletteSize comes in as the
// entries available (256) and goes out as 2^k x the number of runs. The data receives the
// base and delta planes (dataBytes of room, the record's GST data size).
bool GST_encode(const GstImage& image, int kind, uint8_t* palette, int* paletteSize, uint8_t* data,
                size_t dataBytes, bool swizzled);

// Six features of a block of bw x bh pixels: hue-like chroma pair, smallest and largest
// brightness, smallest and largest alpha.
void GST_blockFeatures(const uint8_t* pixels, int pitch, int blockWidth, int blockHeight,
                       uint8_t out[6]);

struct QuantBox {
    uint8_t centre[6]; // rounded mean per dimension
    int first, last;   // members: points first .. last - 1 of the partitioned array
    float error;       // sum of squared distances to the mean
};

// Splits count points (dimension bytes each, stride bytes apart) into at most maxBoxes boxes,
// partitioning the points in place by box; indices (may be null) move with them. Returns the
// number of boxes (0 for no points).
int QUANT_splitRgb(uint8_t* points, int stride, int* indices, int count, int maxBoxes,
                   QuantBox* boxes);
int QUANT_splitRgba(uint8_t* points, int stride, int* indices, int count, int maxBoxes,
                    QuantBox* boxes);
int QUANT_split6(uint8_t* points, int stride, int* indices, int count, int maxBoxes,
                 QuantBox* boxes);
