// Render methods: small PCode programs that draw one piece of geometry over a block of user
// variables, one section per technique of their effect. The record keeps its addresses in
// 32-bit cage words, the form in which loaded objects hold it.
#pragma once
#include "gfx/core/cage.h"

#include <cstdint>

class ETTObject;

namespace QVGL {

class DynamicLoader;
struct GeoPrimState;

// One user variable: a count (vertices, indices, or 1) and its data.
struct VariableSlot {
    int32_t count;
    const void* data;
};

struct RenderMethod;

// What a caller hands to the runner: the method, then one slot per variable.
struct VariableBlock {
    RenderMethod* instance;
    VariableSlot slots[1]; // as many as the method has variables
};

struct RenderMethod {
    Ptr32<uint32_t> pcode;      // for an instance, its own copy (size word before it)
    Ptr32<uint32_t> pcodeToUse; // section start words per slot; size word before it
    Ptr32<const uint32_t> effectDescription;
    Ptr32<ETTObject> effectObject;
    Ptr32<RenderMethod> next;
    Ptr32<Ptr32<const char>> variableNames; // null-terminated
    uint32_t isStatic;
    uint32_t instance;
    Ptr32<RenderMethod> parent;
    Ptr32<uint32_t> streamData; // one word, then a PCode block
    int32_t techniqueSelector;
    Ptr32<const char> name;
    Ptr32<void> owner;

    // Fills the record and links it at the head of the built-in list.
    static void InitBuiltIn(RenderMethod* method, uint32_t* pcode, const uint32_t* description,
                            ETTObject* effect, Ptr32<const char>* names, uint32_t isStatic,
                            const char* name);
    // Effect object, pcode-to-use table and streams; the number of technique slots.
    static uint32_t Prepare(RenderMethod* method, void* owner);
    static void InitFromParent(RenderMethod* instance, RenderMethod* parent);
    static void CopyFromParent(RenderMethod* instance);
    static void Release(RenderMethod* instance);
    static void FreeInstance(RenderMethod* instance);
    static void Destroy(RenderMethod* method);
    static void RefreshStreams(RenderMethod* method, VariableBlock* block);
    static void SilenceSharedUploads(RenderMethod* method, int32_t position);
    static void CreateStreams(uint32_t* streamData, uint32_t* section);
    static void ShareStreams(uint32_t* streamData, uint32_t* section, uint32_t* slot0Section);
    static void ReleaseStreams(uint32_t* streamData, uint32_t* section);

    // A record read from a loaded file, before it is prepared: null when every word of it
    // points inside the file (or, for the parent, at a built-in or loaded method) and its
    // effect description, PCode and stream block end within their sections; else the fault.
    static const char* CheckLoaded(const RenderMethod* method, const DynamicLoader* loader);

    // Slots of the pcode-to-use table (0 when none).
    uint32_t SlotCount() const;
    uint32_t* Section(uint32_t slot) const;

    // A built-in method by name ("Gouraud", "Texture", "Particle", "DAGouraud", "DATexture",
    // "TextureVex"); they are made on the first call. Null for another name.
    static RenderMethod* BuiltIn(const char* name);
    static RenderMethod* BuiltInList();
    static RenderMethod* PendingList();
    // At device creation: every built-in is prepared and every pending instance copied.
    static void PrepareAll();
    // Ends every built-in method and forgets the lists (shut-down and tests).
    static void DestroyBuiltIns();
};
static_assert(sizeof(RenderMethod) == 52, "a render-method record is 13 words");

// Forgets the built-in and pending lists (after DestroyBuiltIns, and in tests).
void ForgetRenderMethodLists();

// Runs the section chosen by the block's technique variable. False (and nothing is run) when
// the method has no section for that slot or the slot is out of range.
bool RunPCode(RenderMethod* method, VariableBlock* block);

// The value of a "QVGL::" enumeration text of the render-state functions; unknown texts are
// reported and yield 0.
int32_t ParseGeoPrimStateValue(const char* text);
void GeoPrimStateSetFromText(GeoPrimState* state, const char* function, const char* parameter);
uint32_t ParseHexValue(const char* text);

} // namespace QVGL
