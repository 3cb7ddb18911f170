/*
 * Turns images held in memory into the bytes of a shape file. buildFsh lays out the header and
 * directory, then appends the record chain that buildShapeChain makes for each image; writeFsh
 * puts the result on disk. Pixels must already be in the image's own type: the caller supplies
 * them or has setPixelsFromArgb convert them through the shape library, which buildDefaultImage
 * does for its drawn picture. The conversion runs under a ShapeHeapScope, whose hooks share one
 * map from handed-out blocks to their heap allocations. Failures return false with a message in
 * *error, and the output vector may then hold a partial result.
 */
#include "tools/lib/fsh_writer.h"

#include "image/gst/mip_chain.h"
#include "image/shape.h"
#include "image/shape_convert.h"
#include "tools/lib/packer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace fsh_writer_detail {

// Neither put function grows the vector, so the bytes at the offset must exist before the call.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    SHAPE_wr16(out.data() + at, v);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    SHAPE_wr32(out.data() + at, v);
}

// Starts a record at the next 16-aligned offset of the chain and links the previous one to it.
size_t beginRecord(std::vector<uint8_t>& out, size_t* previous, size_t size) {
    const size_t at = SHAPE_align16(out.size());
    out.resize(at + size, 0);
    // The link is the distance from the previous record, not an offset from the chain's start. It
    // fills the upper 24 bits of that record's first word, and the type byte below is kept. With
    // 116 bytes written, the next record starts at 128 and the first one's link becomes 128. The
    // last record's link stays zero.
    const uint32_t link = uint32_t(at - *previous);
    put32(out, *previous, (link << 8) | out[*previous]);
    *previous = at;
    return at;
}

// Blocks from the heap placed as the shape library asks: the address after headerBytes bytes
// is aligned. The block ends exactly at the size asked for, so that a sanitizer sees overruns.
std::map<void*, void*>& heapBlocks() {
    static std::map<void*, void*> blocks;
    return blocks;
}

// The block may start some bytes into the allocation, so the raw pointer is remembered for
// heapFree. A lead is needed when the header is no multiple of the alignment: with 16 and a
// 20-byte header it is 12, which puts the data at raw + 32. The outer remainder turns a full 16
// into 0.
void* heapAlign(const char*, size_t size, int alignment, int headerBytes, int) {
    size_t align = alignment > 16 ? size_t(alignment) : 16;
    const size_t lead = (align - size_t(headerBytes) % align) % align;
    void* raw = nullptr;
    if (posix_memalign(&raw, align, lead + size) != 0) return nullptr;
    void* block = static_cast<uint8_t*>(raw) + lead;
    heapBlocks()[block] = raw;
    return block;
}

void* heapNamed(const char* name, size_t size, int memtype) {
    return heapAlign(name, size, 16, 0, memtype);
}

// Frees the raw pointer, since the block itself may lie past the allocation's start. Pointers not
// in the map are ignored.
void heapFree(void* block) {
    auto it = heapBlocks().find(block);
    if (it == heapBlocks().end()) return;
    std::free(it->second);
    heapBlocks().erase(it);
}

} // namespace fsh_writer_detail

namespace Tools {

using namespace fsh_writer_detail;

// The old hooks are saved in the initialiser, before the body replaces them. Records made within
// the scope should be freed within it, because only this map leads from a block back to its
// allocation.
ShapeHeapScope::ShapeHeapScope() : saved_(SHAPE_memoryHooks()) {
    SHAPE_setAllocators(&heapNamed, &heapAlign, &heapFree);
}

ShapeHeapScope::~ShapeHeapScope() {
    SHAPE_memoryHooks() = saved_;
}

bool buildShapeChain(const FshImage& image, std::vector<uint8_t>* out, std::string* error) {
    const size_t expected =
        SHAPE_calcRecordSize(image.type, image.width, image.height, image.mips, image.swizzled);
    // The type shares its byte with the packed flag, 0x80, so it has to fit in seven bits.
    if (image.type <= 0 || image.type > 127 || SHAPE_bitsOfType(image.type) == 0 ||
        SHAPE_isPaletteType(image.type)) {
        *error = "pixel type " + std::to_string(image.type) + " is not an image type";
        return false;
    }
    // The limits are those of the header fields: 16 bits for each side, 4 for the level count.
    // Refusing a zero record size here also keeps the subtraction of the 16 header bytes below
    // from wrapping.
    if (image.width < 1 || image.width > 65535 || image.height < 1 || image.height > 65535 ||
        image.mips < 0 || image.mips > 15 || expected == 0) {
        *error = "image size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                 " cannot be stored";
        return false;
    }
    // The size is checked on the unpacked pixels, also when they are stored packed.
    if (image.pixels.size() != expected - 16) {
        *error = "pixels of '" + image.name + "' are " + std::to_string(image.pixels.size()) +
                 " bytes; the type needs " + std::to_string(expected - 16);
        return false;
    }
    std::vector<uint8_t>& o = *out;
    o.assign(16, 0);
    o[0] = uint8_t(image.type | (image.packed ? 0x80 : 0));
    put16(o, 4, uint32_t(image.width));
    put16(o, 6, uint32_t(image.height));
    put16(o, 8, uint32_t(image.centreX));
    put16(o, 10, uint32_t(image.centreY));
    // One word holds X in bits 0 to 11, the swizzled flag in bit 13, Y in bits 16 to 27 and the
    // level count from bit 28. The masks keep negative positions out of their neighbours: X -1, Y
    // 5 and 6 levels, not swizzled, give 0x60050FFF.
    put32(o, 12,
          (uint32_t(image.positionX) & 0xFFF) | (image.swizzled ? 0x2000u : 0) |
              (uint32_t(image.positionY) & 0xFFF) << 16 | uint32_t(image.mips) << 28);
    if (image.packed) {
        const std::vector<uint8_t> packed = packData(image.pixels.data(), image.pixels.size());
        if (packed.empty()) {
            *error = "pixels of '" + image.name + "' cannot be packed";
            return false;
        }
        o.insert(o.end(), packed.begin(), packed.end());
    } else {
        o.insert(o.end(), image.pixels.begin(), image.pixels.end());
    }
    // Offset 0 is the image record, so the first attachment, whichever it is, gets linked from
    // there.
    size_t previous = 0;
    if (image.paletteType) {
        const int entries = SHAPE_paletteEntries(SHAPE_bitsOfType(image.type));
        const size_t bytes =
            size_t(entries) * size_t(SHAPE_storageBits(SHAPE_bitsOfType(image.paletteType))) / 8;
        if (!SHAPE_isPaletteType(image.paletteType) || entries == 0 ||
            image.palette.size() != bytes) {
            *error = "palette of '" + image.name + "' does not fit its pixels";
            return false;
        }
        const size_t at = beginRecord(o, &previous, 16 + bytes);
        o[at] = uint8_t(image.paletteType);
        // A palette is stored like an image one row high, with its entry count where the width
        // goes. 256 entries of 32 stored bits take 1024 bytes after the 16-byte header.
        put16(o, at + 4, uint32_t(entries));
        put16(o, at + 6, 1);
        std::memcpy(o.data() + at + 16, image.palette.data(), bytes);
    }
    if (!image.text.empty()) {
        const size_t at = beginRecord(o, &previous, 8 + image.text.size());
        o[at] = SHAPE_TEXT;
        put32(o, at + 4, uint32_t(image.text.size()));
        std::memcpy(o.data() + at + 8, image.text.data(), image.text.size());
    }
    if (!image.regions.empty()) {
        const size_t at = beginRecord(o, &previous, 8 + 24 * image.regions.size());
        o[at] = SHAPE_REGIONS;
        // The count field holds three per region, so two regions store 6 and take 8 + 48 bytes.
        // Bytes 4 to 7 of each 24-byte region stay zero.
        put32(o, at + 4, uint32_t(3 * image.regions.size()));
        for (size_t i = 0; i < image.regions.size(); ++i) {
            const FshRegion& r = image.regions[i];
            const size_t p = at + 8 + 24 * i;
            std::memcpy(o.data() + p, r.key, 4);
            put32(o, p + 8, uint32_t(r.x));
            put32(o, p + 12, uint32_t(r.y));
            put32(o, p + 16, uint32_t(r.width));
            put32(o, p + 20, uint32_t(r.height));
        }
    }
    if (image.metalBin > 0) {
        if (image.metalBin > 65535) {
            *error = "metal bin of '" + image.name + "' is too long";
            return false;
        }
        const size_t at = beginRecord(o, &previous, 16 + size_t(image.metalBin));
        o[at] = SHAPE_METALBIN;
        put16(o, at + 4, uint32_t(image.metalBin));
        put16(o, at + 6, SHAPE_METALBIN_HASDATA);
        const std::string text = image.metalBinText.empty()
                                     ? "QVGL" + std::to_string(image.metalBin)
                                     : image.metalBinText;
        // Text longer than the data length is cut; shorter text leaves zeros behind it.
        std::memcpy(o.data() + at + 16, text.data(),
                    text.size() < size_t(image.metalBin) ? text.size() : size_t(image.metalBin));
    }
    if (!image.label.empty()) {
        // Four header bytes, the label and its terminating zero: "failed" takes 11 bytes.
        const size_t at = beginRecord(o, &previous, 5 + image.label.size());
        o[at] = SHAPE_NAME;
        std::memcpy(o.data() + at + 4, image.label.c_str(), image.label.size() + 1);
    }
    return true;
}

bool buildFsh(const std::vector<FshImage>& images, std::vector<uint8_t>* out, std::string* error) {
    std::vector<uint8_t>& o = *out;
    // The directory's full size is reserved first, so the chains can be appended while their
    // entries are filled in. With one image the directory ends at 24 and its chain starts at 32.
    o.assign(16 + 8 * images.size(), 0);
    std::memcpy(o.data(), "SHPI", 4);
    put32(o, 8, uint32_t(images.size()));
    std::memcpy(o.data() + 12, "G359", 4);
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i].name.size() != 4) {
            *error = "entry name '" + images[i].name + "' is not four characters";
            return false;
        }
        std::vector<uint8_t> chain;
        if (!buildShapeChain(images[i], &chain, error)) return false;
        // Records are aligned relative to their chain, so the chain must itself start on a
        // multiple of 16 for them to be aligned in the file.
        const size_t at = SHAPE_align16(o.size());
        std::memcpy(o.data() + 16 + 8 * i, images[i].name.data(), 4);
        put32(o, 16 + 8 * i + 4, uint32_t(at));
        o.resize(at, 0);
        o.insert(o.end(), chain.begin(), chain.end());
    }
    o.resize(SHAPE_align16(o.size()), 0);
    // Offsets were already cut to 32 bits above, but one that did not fit implies a file refused
    // here.
    if (o.size() > 0xFFFFFFFFu) {
        *error = "shape file larger than 4 GiB";
        return false;
    }
    put32(o, 4, uint32_t(o.size()));
    return true;
}

bool writeFsh(const std::string& path, const std::vector<FshImage>& images, std::string* error) {
    std::vector<uint8_t> bytes;
    // Everything is built before the file is opened, so a failed build leaves an existing file as
    // it was.
    if (!buildFsh(images, &bytes, error)) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this test covers it too.
    if (!file) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

// The image's type, size and level count must be set beforehand. Its pixels are replaced only on
// success.
bool setPixelsFromArgb(FshImage* image, const std::vector<uint32_t>& argb, std::string* error) {
    const int type = image->type;
    const int index = SHAPE_conversionIndex(type);
    if (index >= 0 && index <= 2) {
        *error = "index layouts take their indices and palette as they are";
        return false;
    }
    if (argb.size() != size_t(image->width) * size_t(image->height)) {
        *error = "ARGB pixels do not match the image size";
        return false;
    }
    // Declared before the first record is made, so that it outlives them all.
    ShapeHeapScope heap;
    ShapeRecord* source = SHAPE_create(image->width, image->height, 32, 0, 0, 0, 0, 0);
    if (!source) {
        *error = "image size cannot be made";
        return false;
    }
    for (size_t i = 0; i < argb.size(); ++i)
        SHAPE_wr32(SHAPE_pixels(source) + 4 * i, argb[i]);
    // From here `levels` is the one record to free: either the source itself or the chain that
    // replaces it.
    ShapeRecord* levels = source;
    if (image->mips > 0) {
        levels = SHAPE_mipChain(source, image->mips);
        SHAPE_free(source);
        // A chain with fewer levels than asked for is refused, since the pixels would not match
        // the image's level count.
        if (!levels || SHAPE_mipCount(levels) != image->mips) {
            SHAPE_free(levels);
            *error = "the image cannot have " + std::to_string(image->mips) + " levels";
            return false;
        }
    }
    ShapeRecord* converted = SHAPE_converttype(levels, type, 1, 0, -1);
    SHAPE_free(levels);
    if (!converted) {
        *error = SHAPE_lastErrorText();
        return false;
    }
    // The 16 header bytes are left out, because buildShapeChain writes its own.
    const size_t bytes = SHAPE_recordSize(converted) - 16;
    image->pixels.assign(SHAPE_pixels(converted), SHAPE_pixels(converted) + bytes);
    SHAPE_free(converted);
    return true;
}

bool buildDefaultImage(std::vector<uint8_t>* out, std::string* error) {
    // A magenta and black checkerboard of 8-pixel squares with a white frame and a white
    // diagonal cross: unmistakable wherever a picture is missing.
    constexpr int kSide = 64;
    std::vector<uint32_t> argb(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // An odd sum of the square's column and row gives magenta: x 20, y 12 is square 2, 1,
            // so magenta.
            uint32_t c = ((x / 8 + y / 8) & 1) ? 0xFFFF00FFu : 0xFF000000u;
            if (x < 2 || y < 2 || x >= kSide - 2 || y >= kSide - 2) c = 0xFFFFFFFFu;
            // Each diagonal is two pixels wide: row 10 is white at x 9 and 10, and at 52 and 53.
            if (x == y || x + 1 == y || x == kSide - 1 - y || x == kSide - 2 - y) c = 0xFFFFFFFFu;
            argb[size_t(y) * kSide + size_t(x)] = c;
        }
    FshImage image;
    image.name = "fail";
    image.type = SHAPE_565;
    image.width = image.height = kSide;
    // Six halvings take 64 down to 1.
    image.mips = 6;
    image.metalBin = 64;
    // These 58 characters fit the 64 data bytes, and the last six stay zero.
    image.metalBinText = "QVGL64 metal bin attachment for runtime texture management";
    image.label = "failed";
    if (!setPixelsFromArgb(&image, argb, error)) return false;
    return buildFsh({image}, out, error);
}

} // namespace Tools
