/*
 * Turns shape images into device textures and binds them to texture stages with their sampling
 * settings. A TAR holds the settings and a handle to a reference-counted TARPrivate, which sits in
 * the shape's metal bin, where TARs of one shape share it, or in library memory. claim finds that
 * record, makeTexture creates the texture, upload copies the pixel rows, and Bind sends the device
 * what differs from the stage caches. Pointers in the records are 32-bit handles into one table.
 * The last drop of a record releases its device objects, and ResetStageCaches must run when the
 * device's stage states go back to their defaults.
 */
#include "gfx/texture/tar.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/error_report.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/symbol_pool.h"
#include "gfx/device/stage_textures.h"
#include "image/shape.h"
#include "port/gpu/gpu_device.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tar_detail {

using namespace QVGL;
using namespace port::gpu;
using QVGL::IndexBuffer;
using QVGL::VertexBuffer;

// Marks a record allocated here, which drop must free; one without it lies inside its shape's
// metal bin and goes with the shape.
constexpr uint32_t kLibraryRecord = 2; // flag bit 1
// A cache value that stands for "not known", so the next Bind sends the real setting.
constexpr uint32_t kAll = 0xFFFFFFFFu;

// Native addresses behind the handle words of the shared records (index + 1; 0 is none).
std::vector<void*> gHandles;
// Numbers of dropped handles, given out again last in, first out. A holder must clear or replace
// its word after a drop, since the number may soon name another pointer.
std::vector<uint32_t> gFreeHandles;

// The values last sent to one texture stage, which let Bind leave out calls that would change
// nothing. The bias is kept as the bits of its float.
struct StageCache {
    uint32_t addressU, addressV, addressW, maxAnisotropy, filter, mipFilter;
    uint32_t lodBias;
};
StageCache gStages[8];
// The next unused device palette number; it counts up whenever a record needs a new slot.
int32_t gNextPaletteSlot = 0;
ShapeRecord* gDefaultImage = nullptr;
ShapeRecord* gCheckImage = nullptr;

port::gpu::Device* device() {
    return QVGL::Device::Get();
}

// Null for a null record as well as for a record without a texture; Bind uses that null to empty a
// stage.
Texture* textureOf(const TARPrivate* p) {
    return p ? static_cast<Texture*>(TARHandle::Get(p->texture)) : nullptr;
}

ShapeRecord* makeDefaultImage() {
    // 64 x 64 R5G6B5 with six further levels: a magenta and grey check that stands out.
    // Made in the library's own memory: it lives as long as the library, whatever shape
    // memory the host installs.
    const size_t size = SHAPE_calcSize(64, 64, 16, 0, 6, 0, 64);
    // Free needs the byte count, so FreeDefaultImages repeats the SHAPE_calcSize arguments used
    // here; change them together.
    void* block = Alloc(uint32_t(size), "QVGL default image");
    if (!block) return nullptr;
    std::memset(block, 0, size);
    SHAPE_init(block, 64, 64, 16, 0, 6, 0, 64);
    auto* s = static_cast<ShapeRecord*>(block);
    SHAPE_setType(s, SHAPE_565);
    for (int level = 0; level <= 6; ++level) {
        const int w = SHAPE_levelDim(64, level), h = SHAPE_levelDim(64, level);
        uint8_t* pixels = SHAPE_pixels(s) + SHAPE_levelOffset(s, level);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Coordinates are scaled back to level 0, so a check covers 8 base texels on each
                // side. Texel (8, 0) of level 0 and texel (1, 0) of level 3 are both magenta. From
                // level 4 up both terms are even, so those levels come out plain grey.
                const bool on = (((x << level) / 8) + ((y << level) / 8)) & 1;
                SHAPE_wr16(pixels + (size_t(y) * w + x) * 2, on ? 0xF81Fu : 0x8410u);
            }
    }
    return s;
}

bool deviceTakes(uint32_t format) {
    // FormatOfShape gives 0 for a type it does not know and sets the top bit for a swizzled shape;
    // both are refused before the list is searched. Without device caps nothing is accepted.
    if (format == 0 || (format & 0x80000000u)) return false;
    const PCCaps* caps = PC::GetCurrentCaps();
    if (!caps) return false;
    for (uint32_t f : caps->textureFormats)
        if (f == format) return true;
    return false;
}

// The first 8888 palette attachment of a chain.
ShapeRecord* palette8888(ShapeRecord* chain) {
    // The walk starts at the record passed in, so a palette given on its own is found as well as
    // one attached to an image.
    for (ShapeRecord* r = chain; r; r = SHAPE_nextRecord(r))
        if (SHAPE_type(r) == SHAPE_PAL_8888) return r;
    return nullptr;
}

// The data normally starts behind a 16-byte header. When the flag says it lies elsewhere, the
// remaining flag bits are its byte offset from the start of the record.
uint8_t* dataOf(ShapeRecord* record) {
    if (SHAPE_flags(record) & SHAPE_FLAG_ELSEWHERE)
        return SHAPE_bytes(record) + (SHAPE_flags(record) & 0x0FFF0FFFu);
    return SHAPE_bytes(record) + 16;
}

// Reads 256 four-byte entries, so the palette must hold 1024 bytes. Does nothing until the record
// has both entries and a slot, or while there is no device.
void sendPalette(TARPrivate* p) {
    const auto* entries = static_cast<const uint8_t*>(TARHandle::Get(p->palette));
    if (!entries || p->paletteSlot < 0 || !device()) return;
    PaletteEntry out[256];
    for (int i = 0; i < 256; ++i) {
        const uint32_t argb = SHAPE_rd32(entries + i * 4);
        // The entry takes red, green, blue, alpha: 0x80102030 becomes 0x10, 0x20, 0x30, 0x80.
        out[i] = PaletteEntry{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb),
                              uint8_t(argb >> 24)};
    }
    device()->SetPaletteEntries(uint32_t(p->paletteSlot), out);
}

void findPalette(TARPrivate* p, ShapeRecord* shape) {
    ShapeRecord* palette = palette8888(shape);
    // A shape without a palette leaves the record's slot and palette as they were.
    if (!palette) return;
    TARHandle::Drop(p->palette);
    p->paletteSlot = gNextPaletteSlot++;
    p->palette = TARHandle::Of(dataOf(palette));
    sendPalette(p);
}

// Claims the record of a shape: the one in its metal bin, or a library record.
TARPrivate* claim(ShapeRecord* shape) {
    // The bin holds a four-byte tag and then the record. The tag "USED" means the record is
    // already set up, so a second TAR on the same shape gets the same record and texture. No
    // reference is added here; the caller does that.
    uint8_t* bin = shape ? SHAPE_findMetalBin(shape) : nullptr;
    if (bin) {
        auto* record = reinterpret_cast<TARPrivate*>(bin + 4);
        if (std::memcmp(bin, "USED", 4) != 0) {
            std::memcpy(bin, "USED", 4);
            std::memset(record, 0, sizeof(TARPrivate));
            record->paletteSlot = -1;
        }
        return record;
    }
    auto* record = static_cast<TARPrivate*>(Alloc(sizeof(TARPrivate), nullptr));
    if (!record) return nullptr;
    std::memset(record, 0, sizeof(TARPrivate));
    record->flags = kLibraryRecord;
    record->paletteSlot = -1;
    return record;
}

// Copies each mip level from the shape's memory into the texture, noting the level's pitch on the
// way. A level whose surface cannot be had is skipped, and a missing pitch table only means that
// no pitches are noted.
void upload(TARPrivate* p) {
    auto* texture = textureOf(p);
    auto* shape = static_cast<ShapeRecord*>(TARHandle::Get(p->shape));
    auto* pitches = static_cast<uint32_t*>(TARHandle::Get(p->pitchTable));
    if (!texture || !shape) return;
    // The top bit of the type byte is not part of the type; FormatOfShape masks it too.
    const int type = SHAPE_type(shape) & 0x7F;
    const uint8_t* pixels = static_cast<const uint8_t*>(TARHandle::Get(p->pixels));
    for (uint32_t level = 0; level < p->mipLevels; ++level) {
        Surface* surface = nullptr;
        if (texture->GetSurfaceLevel(level, &surface) != D3D_OK || !surface) continue;
        LockedRect locked{};
        // This first lock only learns the pitch; the pixels are written under the second one.
        if (surface->LockRect(&locked, nullptr, LOCK_READONLY | 0x800 /* no system lock */) ==
            D3D_OK)
            surface->UnlockRect();
        if (pitches) pitches[level] = uint32_t(locked.Pitch);
        SurfaceDesc desc{};
        surface->GetDesc(&desc);
        // The level's rows, in the texture's own format (no conversion, no filter).
        const int w = SHAPE_levelDim(int(p->width), int(level));
        const int h = SHAPE_levelDim(int(p->height), int(level));
        // Compressed types count in 4 by 4 blocks, rounded up: a 10 by 6 DXT1 level has 3 blocks
        // of 8 bytes in a row, so 24 bytes, and 2 rows. A 10 by 6 level at 16 bits has 6 rows of
        // 20 bytes.
        const bool dxt = SHAPE_isDxtType(type);
        const size_t rowBytes = dxt ? size_t((w + 3) / 4) * (type == SHAPE_DXT1 ? 8 : 16)
                                    : size_t(w) * p->bitsPerPixel / 8;
        const int rows = dxt ? (h + 3) / 4 : h;
        const uint8_t* source = pixels + SHAPE_levelOffset(shape, int(level));
        if (surface->LockRect(&locked, nullptr, 0) == D3D_OK) {
            // Row by row, because the surface's pitch may be wider than the packed rows of the
            // shape.
            for (int y = 0; y < rows; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                            source + size_t(y) * rowBytes, rowBytes);
            surface->UnlockRect();
        }
        // GetSurfaceLevel added a reference to the surface, which must be given back.
        surface->Release();
    }
}

// Makes the device texture of a record from a shape; false when neither pool would take it.
bool makeTexture(TARPrivate* p, ShapeRecord* shape) {
    p->shape = TARHandle::Of(shape);
    p->width = uint32_t(SHAPE_width(shape));
    p->height = uint32_t(SHAPE_height(shape));
    // The shape counts only the levels below its base image, so the default image with 6 has 7
    // here.
    p->mipLevels = uint32_t(SHAPE_mipCount(shape)) + 1;
    p->bitsPerPixel = uint32_t(SHAPE_bitsOfType(SHAPE_type(shape) & 0x7F));
    p->format = TAR::FormatOfShape(shape);
    p->paletteSlot = -1;
    // One word a level, filled in by upload. drop works out its size from mipLevels, which must
    // not change while the table exists.
    auto* pitches = static_cast<uint32_t*>(Alloc(p->mipLevels * 4, "TARPrivate::mShared.mpPitch"));
    if (pitches) std::memset(pitches, 0, p->mipLevels * 4);
    p->pitchTable = TARHandle::Of(pitches);
    // Must follow the -1 above, as it gives the record a slot when the shape has a palette.
    findPalette(p, shape);
    p->pixels = TARHandle::Of(SHAPE_pixels(shape));
    Texture* texture = nullptr;
    // The managed pool is tried first, then system memory. Without a device neither is tried, the
    // handle stays 0 and the result is false.
    if (device() && device()->CreateTexture(p->width, p->height, p->mipLevels, 0, Format(p->format),
                                            POOL_MANAGED, &texture) != D3D_OK)
        device()->CreateTexture(p->width, p->height, p->mipLevels, 0, Format(p->format),
                                POOL_SYSTEMMEM, &texture);
    p->texture = TARHandle::Of(texture);
    return texture != nullptr;
}

// Drops one reference of a record; at zero its device objects go, and a library record too.
void drop(TARPrivate* p, uint32_t stage) {
    // A record with no references is left alone, so the count cannot wrap below zero.
    if (!p || p->references == 0) return;
    if (--p->references != 0) return;
    Texture* texture = textureOf(p);
    // The stage lets go first, or it would keep the address of a released texture.
    if (texture && StageTextures::Get(stage) == texture) StageTextures::Unbind(stage);
    if (texture) texture->Release();
    if (auto* depth = static_cast<Surface*>(TARHandle::Get(p->depthSurface))) depth->Release();
    if (auto* pitches = TARHandle::Get(p->pitchTable)) Free(pitches, p->mipLevels * 4);
    for (uint32_t h : {p->texture, p->depthSurface, p->pitchTable, p->shape, p->palette, p->pixels})
        TARHandle::Drop(h);
    // A record in a metal bin outlives this and may be claimed again. Its zero texture word is
    // what tells InitFromShape and SetShape to make a new texture.
    p->texture = p->depthSurface = p->pitchTable = p->shape = p->palette = p->pixels = 0;
    if (p->flags & kLibraryRecord) Free(p, sizeof(TARPrivate));
}

void setAddress(TAR* t, uint32_t mode) {
    t->addressU = t->addressV = t->addressW = mode;
}

// A new TAR's sampling settings, with no shared record yet and its data pointing at itself.
void initSampling(TAR* t) {
    // The old handle word is overwritten, not dropped, so this is for raw or new memory and not
    // for a TAR that still holds a record. maxAnisotropy is left as it was.
    t->shared = 0;
    t->stage = 0;
    t->clampMode = 1;
    setAddress(t, 1);
    t->filter = 2;
    t->lodBias = 0.0f;
    t->mipFilter = 2;
    t->data.set(t);
}

// A shape named by four characters in the symbol pool ("shape_" and the name), or null.
ShapeRecord* namedShape(const char* four) {
    char name[16] = "shape_";
    // Exactly four characters are copied, so the caller must supply at least that many: "ball"
    // looks up "shape_ball".
    std::memcpy(name + 6, four, 4);
    name[10] = 0;
    uint32_t found = 0;
    void* address = SymbolPool::FindSymbol(name, &found);
    return found ? static_cast<ShapeRecord*>(address) : nullptr;
}

// A wrap setting of an in-file object: 0 clamp, 1 wrap; anything else is reported.
bool wrapSetting(int32_t value, uint32_t* mode, const char* message) {
    // The file's 0 and 1 become 3 and 1, the values ParseApiValue gives for CM_CLAMP and CM_WRAP.
    // On a bad value the caller's mode is untouched.
    if (value == 0 || value == 1) {
        *mode = value == 0 ? 3 : 1;
        return true;
    }
    ReportError(0, message, value);
    return false;
}

} // namespace tar_detail

namespace QVGL {

using namespace tar_detail;

namespace TARHandle {
// Each call gives a handle of its own, even for a pointer already in the table, so two holders can
// drop theirs independently. Handle h lives at index h - 1, and null is handle 0.
uint32_t Of(void* p) {
    if (!p) return 0;
    if (!gFreeHandles.empty()) {
        const uint32_t h = gFreeHandles.back();
        gFreeHandles.pop_back();
        gHandles[h - 1] = p;
        return h;
    }
    gHandles.push_back(p);
    return uint32_t(gHandles.size());
}
void* Get(uint32_t handle) {
    // Zero, a number past the table and a dropped handle that was not reused all give null.
    return handle && handle <= gHandles.size() ? gHandles[handle - 1] : nullptr;
}
void Drop(uint32_t handle) {
    // An empty entry is skipped, or its number would enter the free list twice and be given to two
    // holders.
    if (!handle || handle > gHandles.size() || !gHandles[handle - 1]) return;
    gHandles[handle - 1] = nullptr;
    gFreeHandles.push_back(handle);
}
} // namespace TARHandle

// Replaces only this TAR's handle. Reference counts are the caller's affair, so an old record must
// go through drop first.
void TAR::SetShared(TARPrivate* record) {
    TARHandle::Drop(shared);
    shared = TARHandle::Of(record);
}

// Gives the TAR a library record of its own with one reference and no texture. If the allocation
// fails, the TAR has no record.
void TAR::InitEmpty() {
    initSampling(this);
    auto* record = static_cast<TARPrivate*>(Alloc(sizeof(TARPrivate), nullptr));
    if (record) {
        std::memset(record, 0, sizeof(TARPrivate));
        record->flags = kLibraryRecord;
        record->paletteSlot = -1;
        record->references = 1;
    }
    SetShared(record);
}

void TAR::InitFromShape(ShapeRecord* shape) {
    initSampling(this);
    // The shape is used only if the device takes its format and it has a metal bin for the record;
    // otherwise the check image stands in for it.
    if (!shape || !deviceTakes(FormatOfShape(shape)) || !SHAPE_findMetalBin(shape))
        shape = DefaultImage();
    TARPrivate* record = claim(shape);
    SetShared(record);
    if (!record) return;
    record->references += 1;
    if (!record->texture) makeTexture(record, shape);
    // The pixels are sent even when the record already had a texture, unlike in SetShape, which
    // uploads only into a new one.
    upload(record);
}

// The record always comes from library memory, so the texture is not shared through the shape's
// metal bin. The format is not checked against the device here, and the TAR is returned even when
// no texture could be made; a null shape gives an empty one.
TAR* TAR::CreateFromShape(ShapeRecord* shape) {
    auto* tar = static_cast<TAR*>(Alloc(sizeof(TAR), nullptr));
    if (!tar) return nullptr;
    tar->InitEmpty();
    if (TARPrivate* record = tar->Shared(); record && shape) {
        makeTexture(record, shape);
        upload(record);
    }
    return tar;
}

bool TAR::SetShape(ShapeRecord* shape) {
    if (!shape || !deviceTakes(FormatOfShape(shape))) shape = DefaultImage();
    // The old record goes before the new one is claimed. Setting the same shape again when nobody
    // else uses its record therefore rebuilds the texture from the current pixels.
    drop(Shared(), stage);
    SetShared(nullptr);
    TARPrivate* record = claim(shape);
    if (!record) return false;
    SetShared(record);
    record->references += 1;
    bool made = record->texture != 0;
    if (!made) {
        made = makeTexture(record, shape);
        if (made) upload(record);
    }
    return made;
}

// Shares the record alone; the sampling settings and stage stay this TAR's own. The early return
// matters when a TAR is given itself, as Release could free the record before it is taken again.
void TAR::ShareBindingOf(const TAR& other) {
    TARPrivate* record = other.Shared();
    if (record == Shared()) return;
    Release();
    if (!record) return;
    SetShared(record);
    record->references += 1;
}

// May be called again: the second time there is no record and drop returns at once. The sampling
// settings are kept.
void TAR::Release() {
    drop(Shared(), stage);
    SetShared(nullptr);
}

void TAR::Bind() {
    if (stage >= 8 || !device()) return;
    TARPrivate* p = Shared();
    Texture* texture = textureOf(p);
    // Compared with what the stage really holds, since another TAR may have bound it in between. A
    // TAR without a texture empties the stage.
    if (StageTextures::Get(stage) != texture) {
        device()->SetTexture(stage, texture);
        StageTextures::Set(stage, texture);
    }
    if (p && p->paletteSlot != -1) device()->SetCurrentTexturePalette(uint32_t(p->paletteSlot));
    StageCache& c = gStages[stage];
    auto send = [&](uint32_t& cache, TextureStageState state, uint32_t value) {
        if (cache == value) return;
        cache = value;
        device()->SetTextureStageState(stage, state, value);
    };
    send(c.addressU, TSS_ADDRESSU, addressU);
    send(c.addressV, TSS_ADDRESSV, addressV);
    send(c.addressW, TSS_ADDRESSW, addressW);
    send(c.maxAnisotropy, TSS_MAXANISOTROPY, maxAnisotropy);
    // One cached value serves both the magnifying and the minifying filter, which are set
    // together.
    if (c.filter != filter) {
        c.filter = filter;
        device()->SetTextureStageState(stage, TSS_MAGFILTER, filter);
        device()->SetTextureStageState(stage, TSS_MINFILTER, filter);
    }
    send(c.mipFilter, TSS_MIPFILTER, mipFilter);
    uint32_t bias;
    // The state takes a 32-bit word, so the float's bits are passed: a bias of 1.0 goes as
    // 0x3F800000.
    std::memcpy(&bias, &lodBias, 4);
    send(c.lodBias, TSS_MIPMAPLODBIAS, bias);
}

// Sends the shape's current pixels and palette again. The texture is not remade, so the shape must
// keep the size, type and pixel address it had in makeTexture.
void TAR::Refresh() {
    TARPrivate* p = Shared();
    auto* shape = p ? static_cast<ShapeRecord*>(TARHandle::Get(p->shape)) : nullptr;
    if (!shape) return;
    findPalette(p, shape);
    upload(p);
}

void TAR::RefreshRect(int left, int top, int right, int bottom) {
    TARPrivate* p = Shared();
    auto* shape = p ? static_cast<ShapeRecord*>(TARHandle::Get(p->shape)) : nullptr;
    Texture* texture = p ? textureOf(p) : nullptr;
    if (!shape || !texture) return;
    const int type = SHAPE_type(shape) & 0x7F;
    // Part of a level can be copied only with a single level and whole-byte texels outside
    // compressed blocks. An empty rectangle, or one reaching past the image, also refreshes
    // everything. right and bottom are exclusive.
    const bool whole = p->mipLevels != 1 || SHAPE_isDxtType(type) || p->bitsPerPixel < 16 ||
                       left < 0 || top < 0 || left >= right || top >= bottom ||
                       uint32_t(right) > p->width || uint32_t(bottom) > p->height;
    if (whole) {
        Refresh();
        return;
    }
    Surface* surface = nullptr;
    if (texture->GetSurfaceLevel(0, &surface) != D3D_OK || !surface) return;
    const size_t texel = p->bitsPerPixel / 8, rowBytes = size_t(p->width) * texel;
    // In an image 128 wide at 16 bits, left 10 and top 3 start at 3 * 256 + 20 = 788 bytes into
    // the level.
    const uint8_t* source = static_cast<const uint8_t*>(TARHandle::Get(p->pixels)) +
                            SHAPE_levelOffset(shape, 0) + size_t(top) * rowBytes +
                            size_t(left) * texel;
    const Rect rect{left, top, right, bottom};
    LockedRect locked{};
    // With a rectangle locked, pBits points at its top left texel, so the target rows count from 0
    // while the source steps by full image rows.
    if (surface->LockRect(&locked, &rect, 0) == D3D_OK) {
        for (int y = 0; y < bottom - top; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                        source + size_t(y) * rowBytes, size_t(right - left) * texel);
        surface->UnlockRect();
    }
    surface->Release();
}

// The shape the texture was really made from, which is the default image when the one asked for
// was refused.
ShapeRecord* TAR::GetShape() const {
    const TARPrivate* p = Shared();
    return p ? static_cast<ShapeRecord*>(TARHandle::Get(p->shape)) : nullptr;
}

void TAR::SetPaletteFromShape(ShapeRecord* paletteShape) {
    TARPrivate* p = Shared();
    ShapeRecord* palette = paletteShape ? palette8888(paletteShape) : nullptr;
    if (!p || !palette) return;
    TARHandle::Drop(p->palette);
    p->palette = TARHandle::Of(dataOf(palette));
    // A slot already given is kept and its colours are replaced. The palette belongs to the shared
    // record, so other TARs on that record change with it.
    if (p->paletteSlot < 0) p->paletteSlot = gNextPaletteSlot++;
    sendPalette(p);
}

void TAR::SetClampMode(uint32_t mode) {
    clampMode = mode;
    setAddress(this, mode);
}

// Names other than these four are ignored. The bias is read as a number, while the other three
// expect one of the names in ParseApiValue.
void TAR::ApplyApiEntry(const char* function, const char* value) {
    if (!function) return;
    if (std::strcmp(function, "SetClampMode") == 0)
        SetClampMode(uint32_t(ParseApiValue(value)));
    else if (std::strcmp(function, "SetFilterMode") == 0)
        filter = uint32_t(ParseApiValue(value));
    else if (std::strcmp(function, "SetMIPMAPLODBias") == 0)
        lodBias = value ? float(std::strtod(value, nullptr)) : 0.0f;
    else if (std::strcmp(function, "SetMIPMAPMode") == 0)
        mipFilter = uint32_t(ParseApiValue(value));
}

// The object arrives as file data lying where the TAR will be. The shape name, wrap settings, mip
// mode and anisotropy must all be read before InitFromShape writes over those bytes.
void TAR::ConstructObject(TAR* object) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(object);
    char name[4];
    std::memcpy(name, bytes + 4, 4);
    int32_t wrapU = 0, wrapV = 0;
    std::memcpy(&wrapU, bytes + 28, 4);
    std::memcpy(&wrapV, bytes + 32, 4);
    int32_t mipMode = 0;
    std::memcpy(&mipMode, bytes + 24, 4);
    const uint32_t anisotropy = object->maxAnisotropy;
    ShapeRecord* shape = namedShape(name);
    object->InitFromShape(shape ? shape : DefaultImage());
    object->maxAnisotropy = anisotropy;
    // 1 asks for the nearest mip level alone (point between levels); anything else keeps the
    // blend between two.
    if (mipMode == int32_t(TEXF_POINT)) object->mipFilter = TEXF_POINT;
    uint32_t mode = 0;
    // U sets all three axes and the clamp mode, then V replaces its own axis, so the order
    // matters: U 0 with V 1 ends as 3, 1, 3 for U, V, W.
    if (wrapSetting(wrapU, &mode,
                    "Constructors::TARConstructor() -- ERROR: Invalid U wrap/clamp setting '%d'. "
                    "See QVGL::FilterMode.\n")) {
        object->clampMode = mode;
        setAddress(object, mode);
    }
    if (wrapSetting(wrapV, &mode,
                    "Constructors::TARConstructor() -- ERROR: Invalid V wrap/clamp setting '%d'. "
                    "See QVGL::FilterMode.\n"))
        object->addressV = mode;
}

// Only the record is let go; the object's own memory is not freed here.
void TAR::DestructObject(TAR* object) {
    if (object) object->Release();
}

// Builds the array from a list of text entries. The first usable SHAPENAME allocates it and sets
// up element 0, later entries adjust that element, and it is copied to the rest at the end.
// Settings standing before that SHAPENAME have no effect, and without one the result is null with
// a count of 1.
TAR* TAR::ConstructArray(const char* text, uint32_t* count, uint8_t* hasUid) {
    *count = 1;
    TextEntryList* list = TextEntryList::Parse(text);
    if (!list) return nullptr;
    TAR* array = nullptr;
    uint32_t made = 0;
    for (uint32_t i = 0; i < list->count; ++i) {
        const TextEntry& e = list->entries[i];
        const char* value = e.valueCount ? e.values[0] : nullptr;
        if (e.Is("UID", 0) || e.Is("UID", 1)) {
            if (hasUid) *hasUid = 1;
            continue;
        }
        if (!array) {
            // namedShape copies four characters, so a shorter name is passed over.
            if (!e.Is("SHAPENAME", 2) || std::strlen(e.values[0]) < 4) continue;
            const long n = std::strtol(e.values[1], nullptr, 10);
            // A count outside 1 to 65535 is taken as 1, for example "0" or "70000".
            made = n > 0 && n < 65536 ? uint32_t(n) : 1;
            array = static_cast<TAR*>(Alloc(made * uint32_t(sizeof(TAR)),
                                            "Constructors::RuntimeAllocTARConstructor - TAR"));
            if (!array) break;
            // initSampling does not set maxAnisotropy, so this gives it a value when no entry
            // does.
            std::memset(static_cast<void*>(array), 0, made * sizeof(TAR));
            ShapeRecord* shape = namedShape(e.values[0]);
            array[0].InitFromShape(shape ? shape : DefaultImage());
            continue;
        }
        if (e.Is("CLUTNAME", 1)) {
            if (std::strlen(value) >= 4)
                if (ShapeRecord* palette = namedShape(value)) array[0].SetPaletteFromShape(palette);
        } else if (std::strncmp(e.name, "PCEXTOBJ", 8) != 0) {
            array[0].ApplyApiEntry(e.name, value);
        } else if (e.Is("PCEXTOBJ_SetStage", 1)) {
            array[0].stage = uint32_t(ParseValue(value));
        } else if (e.Is("PCEXTOBJ_SetAnisotropy", 1)) {
            array[0].maxAnisotropy = uint32_t(std::strtoul(value, nullptr, 10));
        } else if (e.Is("PCEXTOBJ_SetClampU", 1)) {
            array[0].addressU = uint32_t(ParseValue(value));
        } else if (e.Is("PCEXTOBJ_SetClampV", 1)) {
            array[0].addressV = uint32_t(ParseValue(value));
        } else if (e.Is("PCEXTOBJ_SetClampW", 1)) {
            array[0].addressW = uint32_t(ParseValue(value));
        }
    }
    TextEntryList::Release(list);
    if (!array) return nullptr;
    for (uint32_t i = 1; i < made; ++i) {
        array[i] = array[0];
        array[i].data.set(&array[i]);
        // The copy brought over element 0's handle. Each element needs its own, because its
        // Release drops the handle, and a reference of its own on the common record.
        array[i].shared = TARHandle::Of(array[0].Shared());
        if (TARPrivate* record = array[i].Shared()) record->references += 1;
    }
    *count = made;
    return array;
}

// count must be the one ConstructArray gave back, since it also sets the size passed to Free.
void TAR::DestructArray(TAR* array, uint32_t count) {
    if (!array) return;
    for (uint32_t i = 0; i < count; ++i)
        array[i].Release();
    Free(array, count * uint32_t(sizeof(TAR)));
}

bool TAR::DeviceTakes(uint32_t format) {
    return deviceTakes(format);
}

uint32_t TAR::FormatOfShape(const ShapeRecord* shape) {
    if (!shape) return 0;
    uint32_t format = 0;
    switch (SHAPE_type(shape) & 0x7F) {
    case SHAPE_DXT1:
        format = FMT_DXT1;
        break;
    case SHAPE_DXT3:
        format = FMT_DXT3;
        break;
    case SHAPE_DXT5:
        format = FMT_DXT5;
        break;
    case SHAPE_ALPHA8:
        format = FMT_A8;
        break;
    case SHAPE_AL88:
        // Alpha and luminance: a signed bump format would turn its bytes into offsets.
        format = FMT_A8L8;
        break;
    case SHAPE_4444:
        format = FMT_A4R4G4B4;
        break;
    case SHAPE_565:
        format = FMT_R5G6B5;
        break;
    case SHAPE_INDEX8:
        format = FMT_P8;
        break;
    case SHAPE_8888:
        format = FMT_A8R8G8B8;
        break;
    case SHAPE_1555:
        format = FMT_A1R5G5B5;
        break;
    case SHAPE_888:
        format = FMT_R8G8B8;
        break;
    default:
        return 0;
    }
    // The top bit makes deviceTakes refuse the format, so InitFromShape and SetShape show the
    // default image for a swizzled shape.
    if (SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED) format |= 0x80000000u;
    return format;
}

// Not an exact inverse of FormatOfShape: formats with unused bits share the type of their alpha
// versions, and FMT_V8U8 gives 101 like FMT_A8L8. An unlisted format gives 0.
uint32_t TAR::ShapeTypeOfFormat(uint32_t format) {
    switch (format) {
    case FMT_R8G8B8:
        return 127;
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
        return 125;
    case FMT_R5G6B5:
        return 120;
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
        return 126;
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4:
        return 109;
    case FMT_A8:
        return 100;
    case FMT_P8:
        return 123;
    case FMT_V8U8:
    case FMT_A8L8:
        return 101;
    case FMT_DXT1:
        return 96;
    case FMT_DXT3:
        return 97;
    case FMT_DXT5:
        return 98;
    default:
        return 0;
    }
}

namespace {
struct NamedValue {
    const char* name;
    int32_t value;
};
// A null or unknown text is reported and gives 0, which is also the value of names such as
// "QVGL::MMM_OFF" and "QVGL::STAGE_ONE".
int32_t lookup(const NamedValue* table, size_t n, const char* text, const char* message) {
    for (size_t i = 0; text && i < n; ++i)
        if (std::strcmp(table[i].name, text) == 0) return table[i].value;
    ReportError(0, message, text ? text : "");
    return 0;
}
} // namespace

int32_t TAR::ParseApiValue(const char* text) {
    static const NamedValue kValues[] = {
        {"QVGL::CM_CLAMP", 3},     {"QVGL::CM_WRAP", 1},          {"QVGL::CM_MIRROR", 2},
        {"QVGL::FM_POINT", 1},     {"QVGL::FM_BILINEAR", 2},      {"QVGL::FM_ANISOTROPIC", 3},
        {"QVGL::FM_QUINCUNX", -1}, {"QVGL::FM_GAUSSIANCUBIC", 5}, {"QVGL::MMM_OFF", 0},
        {"QVGL::MMM_NEAREST", 1},  {"QVGL::MMM_LINEAR", 2},
    };
    return lookup(kValues, sizeof kValues / sizeof kValues[0], text,
                  "INTERNAL ERROR: Invalid TAR api function parameter '%s'\n");
}

// Serves the stage and clamp entries that begin with PCEXTOBJ; their names are separate from those
// of ParseApiValue, though clamp, wrap and mirror have the same values.
int32_t TAR::ParseValue(const char* text) {
    static const NamedValue kValues[] = {
        {"QVGL::STAGE_ONE", 0},   {"QVGL::STAGE_TWO", 1},        {"QVGL::STAGE_THREE", 2},
        {"QVGL::STAGE_FOUR", 3},  {"QVGL::STAGE_FIVE", 4},       {"QVGL::STAGE_SIX", 5},
        {"QVGL::PCCM_CLAMP", 3},  {"QVGL::PCCM_WRAP", 1},        {"QVGL::PCCM_MIRROR", 2},
        {"QVGL::PCCM_BORDER", 4}, {"QVGL::PCCM_CLAMPTOEDGE", 5},
    };
    return lookup(kValues, sizeof kValues / sizeof kValues[0], text,
                  "INTERNAL ERROR: Invalid TAR value %s\n");
}

// Sends nothing to the device; it only records the stages as empty and their settings as unknown,
// so the next Bind sends them. The bias is noted as 0, so a TAR without a bias sends none.
void TAR::ResetStageCaches() {
    for (uint32_t s = 0; s < 8; ++s) {
        StageTextures::Set(s, nullptr);
        gStages[s] = StageCache{kAll, kAll, kAll, kAll, kAll, kAll, 0};
    }
}

// Made on first use. After a failed allocation it returns null and the next call tries again.
ShapeRecord* TAR::DefaultImage() {
    if (!gDefaultImage) gDefaultImage = makeDefaultImage();
    return gDefaultImage;
}

// The same picture as the default image, but a shape of its own in separate memory.
ShapeRecord* TAR::CheckImage() {
    if (!gCheckImage) gCheckImage = makeDefaultImage();
    return gCheckImage;
}

// Records made from these images hold their addresses, so TARs using them should be released
// first. The pointers are cleared, and a later call makes the images anew.
void TAR::FreeDefaultImages() {
    for (ShapeRecord** image : {&gDefaultImage, &gCheckImage})
        if (*image) {
            Free(*image, uint32_t(SHAPE_calcSize(64, 64, 16, 0, 6, 0, 64)));
            *image = nullptr;
        }
}

} // namespace QVGL
