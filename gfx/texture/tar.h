// TAR textures: a shape turned into a device texture plus the sampler settings used when it is
// bound. All TARs of one shape share one record, kept in the shape's metal-bin attachment, so
// the texture is made once per shape. Shapes the device cannot take draw as a default image.
#pragma once
#include "gfx/core/cage.h"

#include <cstdint>

struct ShapeRecord;

namespace QVGL {

// The record shared by the TARs of one shape (56 bytes, inside the shape's metal bin after the
// tag "USED", which need not be aligned). Device objects and addresses are held as handle
// words (see TARHandle).
struct __attribute__((packed)) TARPrivate {
    uint32_t references;
    uint32_t width;
    uint32_t height;
    uint32_t mipLevels;
    uint32_t bitsPerPixel;
    uint32_t format;
    uint32_t texture;      // handle of the device texture (0 none)
    uint32_t depthSurface; // handle (0 for shape textures)
    int32_t paletteSlot;   // -1 none
    uint32_t shape;        // handle
    uint32_t palette;      // handle of the palette entries
    uint32_t pixels;       // handle of the shape's pixel data
    uint32_t flags;        // bit 1: allocated by the library
    uint32_t pitchTable;   // handle of one u32 per mip level
};
static_assert(sizeof(TARPrivate) == 56, "the shared record fits the metal bin");

// 32-bit words that stand for native addresses in the shared record.
namespace TARHandle {
uint32_t Of(void* p);
void* Get(uint32_t handle);
void Drop(uint32_t handle);
} // namespace TARHandle

struct TAR {
    uint32_t stage;
    uint32_t clampMode;
    uint32_t addressU, addressV, addressW;
    uint32_t maxAnisotropy;
    uint32_t filter;
    float lodBias;
    uint32_t mipFilter;
    uint32_t shared; // handle of the shared record (TARHandle), which may lie outside the cage
    Ptr32<TAR> data;
    uint32_t reserved;

    TARPrivate* Shared() const { return static_cast<TARPrivate*>(TARHandle::Get(shared)); }
    void SetShared(TARPrivate* record);

    void InitEmpty();
    void InitFromShape(ShapeRecord* shape);
    static TAR* CreateFromShape(ShapeRecord* shape);
    // Re-points the TAR at another shape (the default image for null). False when the texture
    // cannot be made in either pool; the TAR then holds the new record (counted as one of its
    // references) without a texture, and a later Release drops it like any other.
    bool SetShape(ShapeRecord* shape);
    // Drops this TAR's texture and takes another reference to the one `other` holds (none when
    // `other` holds none): two records, e.g. a model's and a saved copy of it, then keep one
    // texture alive between them without making or uploading it again.
    void ShareBindingOf(const TAR& other);
    void Release();
    void Bind();
    void Refresh();
    // Sends the device only the rectangle [left, right) x [top, bottom) of the top level of the
    // shape's pixels; a texture with smaller levels, compressed or palettised texels, or a
    // rectangle outside the image is refreshed whole.
    void RefreshRect(int left, int top, int right, int bottom);
    ShapeRecord* GetShape() const;
    void SetPaletteFromShape(ShapeRecord* paletteShape);
    void SetClampMode(uint32_t mode);
    // The text functions of initialisers: "SetClampMode", "SetFilterMode", "SetMIPMAPLODBias",
    // "SetMIPMAPMode".
    void ApplyApiEntry(const char* function, const char* value);

    // The in-file TAR object made in place: its shape named by bytes 4-7 ("shape_" and the
    // four characters in the symbol pool, else the default image), its U and V wrap settings
    // read from bytes 28-35 and its mip mode from bytes 24-27 (1: the nearest level alone)
    // first.
    static void ConstructObject(TAR* object);
    static void DestructObject(TAR* object);
    // An array of TARs from initialiser text ("UID", "SHAPENAME", "CLUTNAME", the api and
    // "PCEXTOBJ_" entries); null with *count 1 when the text names no shape.
    static TAR* ConstructArray(const char* text, uint32_t* count, uint8_t* hasUid);
    static void DestructArray(TAR* array, uint32_t count);

    static uint32_t FormatOfShape(const ShapeRecord* shape);
    // True when the device's capability record lists the texture format.
    static bool DeviceTakes(uint32_t format);
    static uint32_t ShapeTypeOfFormat(uint32_t format);
    static int32_t ParseApiValue(const char* text);
    static int32_t ParseValue(const char* text);
    static void ResetStageCaches();
    // The built-in default image (made on first use) and a second copy for effect checks.
    static ShapeRecord* DefaultImage();
    static ShapeRecord* CheckImage();
    // Frees the default images (shut-down and tests; no TAR may still use them).
    static void FreeDefaultImages();
};
static_assert(sizeof(TAR) == 48, "a TAR is 12 words");

} // namespace QVGL
