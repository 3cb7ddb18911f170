// Writes ".fsh" shape files: the "SHPI" header and directory, then one shape record chain per
// entry (pixels of any pixel type, plain or packed, DXT blocks, palettes and attachments), each
// record at a 16-aligned offset as the shape library reads them in place.
#pragma once
#include "image/shape_hooks.h"

#include <cstdint>
#include <string>
#include <vector>

struct ShapeRecord;

namespace Tools {

struct FshRegion {
    char key[4] = {};
    int x = 0, y = 0, width = 0, height = 0;
};

struct FshImage {
    std::string name = "img0"; // four characters in the directory
    int type = '}';            // pixel type code (without the packed bit)
    int width = 0, height = 0;
    int mips = 0; // extra levels
    int centreX = 0, centreY = 0;
    int positionX = 0, positionY = 0; // signed 12-bit
    bool swizzled = false;
    // Every level's pixels in the type's own layout, exactly the size the type gives.
    std::vector<uint8_t> pixels;
    bool packed = false;            // store the pixels as a packed stream
    int paletteType = 0;            // 0: no palette record
    std::vector<uint8_t> palette;   // the entries in the palette type's layout
    std::string text;               // an 'o' record when not empty
    std::vector<FshRegion> regions; // a '|' record when not empty
    int metalBin = 0;               // data length of an 'i' record (0: none)
    std::string metalBinText;       // its first bytes; "QVGL<length>" when empty
    std::string label;              // a 'p' name record when not empty
};

// One record chain (image record, then palette, text, regions, metal bin and name records at
// 16-aligned offsets). False with a message when the pixels or palette do not fit the type.
bool buildShapeChain(const FshImage& image, std::vector<uint8_t>* out, std::string* error);
bool buildFsh(const std::vector<FshImage>& images, std::vector<uint8_t>* out, std::string* error);
bool writeFsh(const std::string& path, const std::vector<FshImage>& images, std::string* error);

// Fills an image's pixels from ARGB pixels (row by row, level 0 only) converted to the image's
// type by the shape library; with mips > 0 the levels are made by halving. Index layouts take
// their indices as they are and are refused here.
bool setPixelsFromArgb(FshImage* image, const std::vector<uint32_t>& argb, std::string* error);

// Makes the shape library take its memory from the heap for as long as it lives (tools and
// tests run without the game's memory classes); restores the previous hooks afterwards.
class ShapeHeapScope {
  public:
    ShapeHeapScope();
    ~ShapeHeapScope();
    ShapeHeapScope(const ShapeHeapScope&) = delete;
    ShapeHeapScope& operator=(const ShapeHeapScope&) = delete;

  private:
    ShapeMemoryHooks saved_;
};

// The graphics library's stand-in image: one entry "fail", a 64 x 64 565 picture of simple
// geometry with 6 further levels, a 64-byte metal bin and the name "failed".
bool buildDefaultImage(std::vector<uint8_t>* out, std::string* error);

} // namespace Tools
