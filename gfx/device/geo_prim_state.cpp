/*
 * Builds render states from text and sends them to the device, leaving out values already sent.
 * Construct starts from the defaults, has TextEntryList split the text into entries, and stores
 * the PC entries in fields or passes others to a dispatcher. The setters and the parser only fill
 * fields; Apply compares these with one shared cache and sends the differences. The cache holds
 * only while other code that changes these states on the device resets or updates it, for which
 * ResetCache and the depth-write accessors exist.
 */
#include "gfx/device/geo_prim_state.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/error_report.h"
#include "gfx/device/stage_textures.h"
#include "port/gpu/gpu_device.h"

#include <cstdlib>
#include <cstring>

namespace geo_prim_state_detail {

using namespace port::gpu;

// Differs from the values the named states use, so the first Apply after a cache reset sends them.
constexpr uint32_t kUnset = 0xFFFFFFFFu;

struct Cache {
    uint32_t shading, cullEnable, cullDirection, depthTest;
    uint32_t sourceBlend, destinationBlend, blendMode;
    uint32_t alphaTestEnable, alphaRef, alphaFunc, transparency, fillMode, blendOperation;
    int32_t patchSegments;
    int32_t depthWrite;
};
// Patch segments start at 1, the device's own default, so a default state sends nothing for them.
// The -2 for depth write differs from -1, 0 and 1, so the first Apply acts on it.
Cache gCache{kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset,
             kUnset, kUnset, kUnset, kUnset, kUnset, 1,      -2};

QVGL::GeoPrimState::SetterDispatcher gDispatcher = nullptr;

struct Preset {
    uint32_t source, destination, operation;
};
// Indexed by alpha blend mode. Mode 1 mixes by source alpha: at alpha 0.25 the result is 0.25 of
// the source plus 0.75 of the target. Mode 5 subtracts the source from the target.
constexpr Preset kPresets[6] = {
    {BLEND_ONE, BLEND_ZERO, BLENDOP_ADD},       {BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLENDOP_ADD},
    {BLEND_SRCALPHA, BLEND_ONE, BLENDOP_ADD},   {BLEND_SRCALPHA, BLEND_ZERO, BLENDOP_ADD},
    {BLEND_DESTCOLOR, BLEND_ZERO, BLENDOP_ADD}, {BLEND_ONE, BLEND_ONE, BLENDOP_REVSUBTRACT}};

struct Named {
    const char* text;
    uint32_t value;
};
// Fill, blend factor and blend operation numbers go to the device unchanged, so they must equal
// the device's own. The cull directions 0 and 1 are the library's numbers, which Apply translates.
constexpr Named kPCValues[] = {
    {"QVGL::PCFM_POINT", 1},
    {"QVGL::PCFM_WIREFRAME", 2},
    {"QVGL::PCFM_SOLID", 3},
    {"QVGL::PCCD_CW", 0},
    {"QVGL::PCCD_CCW", 1},
    {"QVGL::PCBO_ADD", 1},
    {"QVGL::PCBO_SUBTRACT", 2},
    {"QVGL::PCBO_REVSUBTRACT", 3},
    {"QVGL::PCBO_MIN", 4},
    {"QVGL::PCBO_MAX", 5},
    {"QVGL::PCBF_ZERO", 1},
    {"QVGL::PCBF_ONE", 2},
    {"QVGL::PCBF_SRCCOLOR", 3},
    {"QVGL::PCBF_INVSRCCOLOR", 4},
    {"QVGL::PCBF_SRCALPHA", 5},
    {"QVGL::PCBF_INVSRCALPHA", 6},
    {"QVGL::PCBF_DESTALPHA", 7},
    {"QVGL::PCBF_INVDESTALPHA", 8},
    {"QVGL::PCBF_DESTCOLOR", 9},
    {"QVGL::PCBF_INVDESTCOLOR", 10},
    {"QVGL::PCBF_SRCALPHASAT", 11},
    {"QVGL::PCBF_BOTHSRCALPHA", 12},
    {"QVGL::PCBF_BOTHINVSRCALPHA", 13},
};

// Without a device the value is dropped, although Apply has already cached it, so the cache must
// be reset before states are applied to a new device.
void send(RenderState state, uint32_t value) {
    if (port::gpu::Device* device = QVGL::Device::Get()) device->SetRenderState(state, value);
}

bool isSeparator(char c) {
    return c == ',' || c == ';' || c == '=';
}

} // namespace geo_prim_state_detail

namespace QVGL {

using namespace geo_prim_state_detail;

// ---- Entry lists ---------------------------------------------------------------------------

bool TextEntry::Is(const char* entryName, uint32_t count) const {
    // Construct relies on the count: after a match it reads that many values without checking.
    return name && entryName && valueCount == count && std::strcmp(name, entryName) == 0;
}

uint32_t ParseTrue(const char* text) {
    return text && std::strcmp(text, "true") == 0 ? 1 : 0;
}

// Works in two passes: the first counts separators to size the arrays, the second cuts a copy of
// the text in place, so names and values point into list->text and live until Release. For
// "A=1,2;B=3" the first finds 2 entries and 2 value slots; the second closes A with 1 and 2, then
// B with 3.
TextEntryList* TextEntryList::Parse(const char* source) {
    if (!source) return nullptr;
    const uint32_t length = uint32_t(std::strlen(source));
    auto* list = static_cast<TextEntryList*>(Alloc(sizeof(TextEntryList), "TextEntryList"));
    if (!list) return nullptr;
    // Release tests the entries pointer, so it must be null until the array exists.
    std::memset(list, 0, sizeof *list);
    list->length = length;
    list->text = static_cast<char*>(Alloc(length + 1, "TextEntryList text"));
    if (!list->text) {
        Release(list);
        return nullptr;
    }
    std::memcpy(list->text, source, length + 1);
    // The comma count starts again at each ';', and the longest entry sets the slots for all:
    // "A=1,2,3;B=4" has at most 2 commas, hence 3 slots each.
    uint32_t entries = 1, commas = 0, mostCommas = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (source[i] == ';') {
            ++entries;
            commas = 0;
        } else if (source[i] == ',' && ++commas > mostCommas) {
            mostCommas = commas;
        }
    }
    list->valueSlots = mostCommas + 1;
    list->entries = static_cast<TextEntry*>(Alloc(entries * sizeof(TextEntry), "TextEntries"));
    if (!list->entries) {
        Release(list);
        return nullptr;
    }
    std::memset(list->entries, 0, entries * sizeof(TextEntry));
    // Set after the zeroing, because Release walks this many entries and those not yet filled must
    // hold null, not garbage.
    list->madeEntries = entries;
    for (uint32_t e = 0; e < entries; ++e) {
        list->entries[e].values = static_cast<const char**>(
            Alloc(list->valueSlots * sizeof(const char*), "TextEntry values"));
        if (!list->entries[e].values) {
            Release(list);
            return nullptr;
        }
        std::memset(list->entries[e].values, 0, list->valueSlots * sizeof(const char*));
    }
    // Entries are closed one by one; the arrays were counted to hold them all.
    char* p = list->text;
    while (*p && isSeparator(*p))
        ++p;
    TextEntry* open = nullptr;
    uint32_t closed = 0;
    while (true) {
        char* token = p;
        while (*p && !isSeparator(*p))
            ++p;
        const char end = *p;
        if (*p) *p++ = 0;
        // A '=' ends a name and opens an entry. While an entry is open, the token before a further
        // '=' is dropped; while none is open, a token with another ending is passed over.
        if (end == '=') {
            if (!open && closed < entries) {
                open = &list->entries[closed];
                open->name = token;
                open->valueCount = 0;
            }
        } else if (open) {
            if (open->valueCount < list->valueSlots) open->values[open->valueCount++] = token;
            // The end of the text closes an entry as ';' does. "A=" therefore gives A one value,
            // an empty string.
            if (end == ';' || end == 0) {
                open = nullptr;
                ++closed;
            }
        }
        if (end == 0) break;
    }
    // May be less than the number allocated: "A=1;" allocates 2 entries and closes 1.
    list->count = closed;
    return list;
}

// Free is given each block's size, so length, valueSlots and madeEntries must stay as Parse set
// them. The value arrays go before the entries that point to them.
void TextEntryList::Release(TextEntryList* list) {
    if (!list) return;
    if (list->entries) {
        for (uint32_t e = 0; e < list->madeEntries; ++e)
            Free(list->entries[e].values, list->valueSlots * sizeof(const char*));
        Free(list->entries, list->madeEntries * sizeof(TextEntry));
    }
    Free(list->text, list->length + 1);
    Free(list, sizeof(TextEntryList));
}

// ---- Setters -------------------------------------------------------------------------------

bool GeoPrimState::SetPrimitiveType(uint32_t v) {
    primitiveType = v;
    return true;
}
bool GeoPrimState::SetShading(uint32_t v) {
    shading = v;
    return true;
}
bool GeoPrimState::SetCullEnable(uint32_t v) {
    // Only the low byte counts: 0x100 turns culling off.
    cullEnable = v & 0xFF;
    return true;
}
bool GeoPrimState::SetDepthTestMethod(uint32_t v) {
    depthTestMethod = v;
    return true;
}
bool GeoPrimState::SetAlphaBlendMode(uint32_t v) {
    alphaBlendMode = v;
    // A mode above 5 is stored, but the factors and the operation keep their earlier values.
    if (v > 5) return false;
    sourceBlend = kPresets[v].source;
    destinationBlend = kPresets[v].destination;
    blendOperation = kPresets[v].operation;
    return true;
}
bool GeoPrimState::SetAlphaTestEnable(uint32_t v) {
    alphaTestEnable = v & 0xFF;
    return true;
}
bool GeoPrimState::SetAlphaCompareValue(uint32_t v) {
    alphaCompareValue = v & 0xFF;
    return true;
}
bool GeoPrimState::SetAlphaTestMethod(uint32_t v) {
    alphaTestMethod = v;
    return true;
}
bool GeoPrimState::SetTextureEnable(uint32_t v) {
    textureEnable = v & 0xFF;
    return true;
}
bool GeoPrimState::SetTransparencyMethod(uint32_t v) {
    transparencyMethod = v;
    return true;
}
// Leaves alphaBlendMode alone; Apply still notices the change because it compares the factors too.
bool GeoPrimState::SetBlend(uint32_t source, uint32_t destination, uint32_t operation) {
    sourceBlend = source;
    destinationBlend = destination;
    blendOperation = operation;
    return true;
}
// An unsigned byte cannot give -1, so this setter cannot return a state to following the display's
// depth write.
bool GeoPrimState::SetZWriteEnable(uint8_t v) {
    depthWrite = int32_t(v);
    return true;
}
bool GeoPrimState::Unsupported(uint32_t) {
    return false;
}

// The values follow the order of the fields in the struct. Alpha testing starts on with "greater
// than 16", so alpha 16 fails and 17 passes. Blending starts off, with source alpha and its
// inverse as the factors ready for when it is turned on.
void GeoPrimState::SetDefaults() {
    *this = GeoPrimState{PT_TRIANGLELIST,
                         1,
                         0,
                         1,
                         CMP_LESSEQUAL,
                         0,
                         1,
                         16,
                         CMP_GREATER,
                         1,
                         0,
                         FILL_SOLID,
                         BLENDOP_ADD,
                         BLEND_SRCALPHA,
                         BLEND_INVSRCALPHA,
                         1.0f,
                         -1};
}

void GeoPrimState::Copy(const GeoPrimState& other) {
    *this = other;
}

// Needed when the device has lost its states, as in a device reset; Apply would otherwise skip
// values the device no longer has.
void GeoPrimState::ResetCache() {
    gCache = Cache{kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset,
                   kUnset, kUnset, kUnset, kUnset, kUnset, 1,      -2};
}

// The primitive type is passed on at each call, and a state without textures empties all eight
// stages; the other fields go through the cache.
bool GeoPrimState::Apply() const {
    Device::SetPrimitiveType(primitiveType);
    if (!textureEnable)
        for (uint32_t stage = 0; stage < 8; ++stage)
            StageTextures::Unbind(stage);
    if (depthWrite != gCache.depthWrite) {
        // With -1 the state has no choice of its own, so the display's current setting is given
        // back to the display's setter.
        if (depthWrite == -1) {
            if (PCDisplay* display = Context::GetCurrentDisplay())
                display->SetDepthWriteEnable(display->GetDepthWriteEnable());
        } else {
            gCache.depthWrite = depthWrite & 1;
            send(RS_ZWRITEENABLE, uint32_t(gCache.depthWrite));
        }
    }
    if (gCache.patchSegments != int32_t(patchSegments)) {
        gCache.patchSegments = int32_t(patchSegments);
        uint32_t bits = 0;
        // The device takes this float as its raw bits in an integer: 1.0 goes out as 0x3F800000,
        // not as 1.
        std::memcpy(&bits, &patchSegments, 4);
        send(RS_PATCHSEGMENTS, bits);
        send(RS_PATCHEDGESTYLE, 0);
    }
    if (gCache.fillMode != fillMode) {
        gCache.fillMode = fillMode;
        send(RS_FILLMODE, fillMode);
    }
    if (gCache.blendOperation != blendOperation) {
        gCache.blendOperation = blendOperation;
        send(RS_BLENDOP, blendOperation);
    }
    if (gCache.cullEnable != cullEnable || gCache.cullDirection != cullDirection) {
        gCache.cullEnable = cullEnable;
        gCache.cullDirection = cullDirection;
        if (!cullEnable)
            send(RS_CULLMODE, CULL_NONE);
        else if (cullDirection == 0)
            send(RS_CULLMODE, CULL_CW);
        else if (cullDirection == 1)
            send(RS_CULLMODE, CULL_CCW);
    }
    if (gCache.shading != shading) {
        gCache.shading = shading;
        // 0 is flat, 1 is smooth and 2 is smooth with specular highlights.
        if (shading <= 2) {
            send(RS_SHADEMODE, shading == 0 ? SHADE_FLAT : SHADE_GOURAUD);
            send(RS_SPECULARENABLE, shading == 2 ? 1 : 0);
        }
    }
    if (gCache.depthTest != depthTestMethod) {
        gCache.depthTest = depthTestMethod;
        send(RS_ZFUNC, depthTestMethod);
    }
    if (gCache.blendMode != alphaBlendMode || gCache.sourceBlend != sourceBlend ||
        gCache.destinationBlend != destinationBlend) {
        gCache.blendMode = alphaBlendMode;
        gCache.sourceBlend = sourceBlend;
        gCache.destinationBlend = destinationBlend;
        // The factors are sent as stored, never derived from the mode, which only takes part in
        // the comparison.
        send(RS_SRCBLEND, sourceBlend);
        send(RS_DESTBLEND, destinationBlend);
    }
    if (gCache.alphaTestEnable != alphaTestEnable) {
        gCache.alphaTestEnable = alphaTestEnable;
        send(RS_ALPHATESTENABLE, alphaTestEnable);
    }
    if (gCache.alphaRef != alphaCompareValue) {
        gCache.alphaRef = alphaCompareValue;
        send(RS_ALPHAREF, alphaCompareValue);
    }
    if (gCache.alphaFunc != alphaTestMethod) {
        gCache.alphaFunc = alphaTestMethod;
        send(RS_ALPHAFUNC, alphaTestMethod);
    }
    if (gCache.transparency != transparencyMethod) {
        gCache.transparency = transparencyMethod;
        if (transparencyMethod <= 1) send(RS_ALPHABLENDENABLE, transparencyMethod);
    }
    return true;
}

uint32_t GeoPrimState::ParsePCValue(const char* text) {
    if (text)
        for (const Named& n : kPCValues)
            if (std::strcmp(n.text, text) == 0) return n.value;
    ReportError(0, "INTERNAL ERROR: Invalid GeoPrimState value %s\n", text ? text : "(null)");
    return 0;
}

GeoPrimState* GeoPrimState::Construct(const char* text, uint8_t* hasUid) {
    auto* state = static_cast<GeoPrimState*>(Alloc(sizeof(GeoPrimState), "QVGL::GeoPrimState"));
    if (!state) return nullptr;
    state->SetDefaults();
    // A null list, when memory runs out, skips the loop, and the state is returned with its
    // defaults.
    TextEntryList* list = TextEntryList::Parse(text ? text : "");
    for (uint32_t i = 0; list && i < list->count; ++i) {
        const TextEntry& e = list->entries[i];
        if (std::strcmp(e.name, "UID") == 0) {
            // Only the presence of the entry is noted; its value is not read.
            if (hasUid) *hasUid = 1;
        } else if (std::strncmp(e.name, "PCEXTOBJ", 8) != 0) {
            if (gDispatcher) gDispatcher(state, e);
        } else if (e.Is("PCEXTOBJ_SetCullDirection", 1)) {
            state->cullDirection = ParsePCValue(e.values[0]);
        } else if (e.Is("PCEXTOBJ_SetFillMode", 1)) {
            state->fillMode = ParsePCValue(e.values[0]);
        } else if (e.Is("PCEXTOBJ_SetBlendOperation", 1)) {
            // When the device lacks blend operations, or its capabilities are not known, the entry
            // is ignored and the operation stays as it was.
            const PCCaps* caps = PC::GetCurrentCaps();
            if (caps && (caps->deviceCaps.PrimitiveMiscCaps & PMISCCAPS_BLENDOP))
                state->blendOperation = ParsePCValue(e.values[0]);
        } else if (e.Is("PCEXTOBJ_SetAlphaBlend", 3)) {
            state->sourceBlend = ParsePCValue(e.values[0]);
            state->destinationBlend = ParsePCValue(e.values[1]);
            state->blendOperation = ParsePCValue(e.values[2]);
        } else if (e.Is("PCEXTOBJ_SetNumPatchSegments", 1)) {
            state->patchSegments = float(std::strtod(e.values[0], nullptr));
        } else if (e.Is("PCEXTOBJ_SetZWritesEnable", 1)) {
            // ParseTrue gives 0 for other texts than "true", so this entry always replaces the
            // default -1 with a choice of the state's own.
            state->depthWrite = int32_t(ParseTrue(e.values[0]));
        }
    }
    TextEntryList::Release(list);
    return state;
}

void GeoPrimState::Destruct(GeoPrimState* state) {
    Free(state, sizeof(GeoPrimState));
}

void GeoPrimState::SetSetterDispatcher(SetterDispatcher dispatcher) {
    gDispatcher = dispatcher;
}

namespace RenderStateCache {
int32_t GetDepthWrite() {
    return gCache.depthWrite;
}
// Changes only the record. The caller must send the same value to the device, or Apply may skip a
// change that is needed.
void SetDepthWrite(int32_t value) {
    gCache.depthWrite = value;
}
} // namespace RenderStateCache

} // namespace QVGL
