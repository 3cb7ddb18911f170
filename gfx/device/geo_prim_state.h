// The render state of one group of primitives, its text form, and the cache of the render
// states last sent, so that applying a state sends only what differs.
#pragma once
#include <cstdint>

namespace QVGL {

// An initialiser text parsed into entries of the form name "=" values.
struct TextEntry {
    const char* name;
    uint32_t valueCount;
    const char** values;
    // Both the name and the value count match exactly.
    bool Is(const char* entryName, uint32_t count) const;
};

struct TextEntryList {
    uint32_t count;
    TextEntry* entries;
    uint32_t length;
    char* text;
    uint32_t valueSlots;  // value pointers allocated per entry
    uint32_t madeEntries; // entries allocated (closed or not)

    // Null for a null text or when memory runs out.
    static TextEntryList* Parse(const char* text);
    static void Release(TextEntryList* list);
};

// 1 when the text is exactly "true".
uint32_t ParseTrue(const char* text);

struct GeoPrimState {
    uint32_t primitiveType;
    uint32_t shading;
    uint32_t cullEnable;
    uint32_t cullDirection;
    uint32_t depthTestMethod;
    uint32_t alphaBlendMode;
    uint32_t alphaTestEnable;
    uint32_t alphaCompareValue;
    uint32_t alphaTestMethod;
    uint32_t textureEnable;
    uint32_t transparencyMethod;
    uint32_t fillMode;
    uint32_t blendOperation;
    uint32_t sourceBlend;
    uint32_t destinationBlend;
    float patchSegments;
    int32_t depthWrite;

    bool SetPrimitiveType(uint32_t v);
    bool SetShading(uint32_t v);
    bool SetCullEnable(uint32_t v);
    bool SetDepthTestMethod(uint32_t v);
    bool SetAlphaBlendMode(uint32_t v);
    bool SetAlphaTestEnable(uint32_t v);
    bool SetAlphaCompareValue(uint32_t v);
    bool SetAlphaTestMethod(uint32_t v);
    bool SetTextureEnable(uint32_t v);
    bool SetTransparencyMethod(uint32_t v);
    bool SetBlend(uint32_t source, uint32_t destination, uint32_t operation);
    bool SetZWriteEnable(uint8_t v);
    static bool Unsupported(uint32_t v);

    void SetDefaults();
    void Copy(const GeoPrimState& other);
    bool Apply() const;
    static void ResetCache();

    // The value of an enumeration text of the PC extension entries ("QVGL::PCBF_ONE"); an
    // unknown text is reported and yields 0.
    static uint32_t ParsePCValue(const char* text);

    // The constructor of the object format: a state from an initialiser text. *hasUid is set
    // when the text has a "UID" entry. Null when memory runs out.
    static GeoPrimState* Construct(const char* text, uint8_t* hasUid);
    static void Destruct(GeoPrimState* state);

    // Entries that are not PC extensions go to the render-method code's setter dispatcher;
    // none is installed until that code is.
    using SetterDispatcher = void (*)(GeoPrimState* state, const TextEntry& entry);
    static void SetSetterDispatcher(SetterDispatcher dispatcher);
};
static_assert(sizeof(GeoPrimState) == 68, "a render state is 17 words");

namespace RenderStateCache {
// The depth-write value last sent (-2 after a reset), shared with the display's setter.
int32_t GetDepthWrite();
void SetDepthWrite(int32_t value);
} // namespace RenderStateCache

} // namespace QVGL
