// Models loaded from relocatable objects, and the small code-built dynamic models of draw
// arrays. A model record and everything it points to lie in the loaded image (cage words); the
// record layout is fixed here and written by tools/lib/model_object_writer.h.
#pragma once
#include "gfx/core/cage.h"

#include <cstdint>

struct ShapeRecord;
namespace QV::Math {
struct Matrix44;
}
using QV::Math::Matrix44;

namespace QVGL {

class DynamicLoader;
struct RenderMethod;
struct VariableBlock;
class DrawArray;

// u16 bit count, then (count + 7) / 8 bytes; bit i in byte i / 8 at bit i % 8.
struct BitSet {
    uint16_t count;
    bool Test(uint32_t bit) const;
    void Set(uint32_t bit, bool on);
    uint32_t ByteSize() const { return (uint32_t(count) + 7) / 8 + 2; }
};

struct ModelObject {
    Ptr32<const char> name;
    Ptr32<void> object;
};

struct TextureTarget {
    const char* name;
    uint32_t count;
    uint32_t copyStride;  // copy index x 48 bytes
    Ptr32<uint8_t>* tars; // `count` TAR words
    BitSet* copied;       // bit i: TAR i has one record per copy
};

// Layout (92 bytes, every field a 32-bit word):
//   0 objects           word of ModelObject[count], sorted by name
//   4 object count      low 28 bits
//   8 copy count
//  12 bounding sphere   x, y, z, radius (floats)
//  28 part count        0 = one unnamed part
//  32 part names        word of part-count name words
//  36 children          three list heads: parent's matrix, own matrix, own x parent's
//  48 next              next child in the parent's list
//  52 morph channels    word of the channel table (see model_morph.h)
//  56 texture targets   word of {name, n, n TAR words, BitSet padded to 4}..., null name
//  60 copy index
//  64 part visibility   word of a BitSet
//  68 enabled           0 = never drawn
//  72 part table        word of {prepared, per part: m, m instance words}
//  76 fix-ups           word of {count, count x {address word, value}} or 0
//  80 morph data        word of the morph targets (see model_morph.h)
//  84 last drawn frame
//  88 matrix            word of the child's own matrix (0 = identity)
// An instance word of the part table names a block {method word, slot count n, n x {count,
// data word}}; construction turns each into the runner's variable block and stores that
// block's word in its place.
struct Model {
    Ptr32<ModelObject> objects;
    uint32_t objectCount;
    uint32_t copyCount;
    float sphere[4];
    uint32_t partCount;
    Ptr32<Ptr32<const char>> partNames;
    Ptr32<Model> children[3];
    Ptr32<Model> next;
    Ptr32<uint32_t> morphChannels;
    Ptr32<uint32_t> textureTargets;
    uint32_t copyIndex;
    Ptr32<BitSet> partVisibility;
    uint32_t enabled;
    Ptr32<uint32_t> partTable;
    Ptr32<uint32_t> fixups;
    Ptr32<uint32_t> morphData;
    uint32_t lastDrawnFrame;
    Ptr32<Matrix44> matrix;

    // The object-format constructor ("Model") and its destructor.
    static void Construct(void* object, DynamicLoader* loader, const char* name);
    // A record read from a loaded file, before it is constructed: null when its part table and
    // the instance blocks it names lie inside the file and every instance is a render method;
    // else the fault. The words only drawing follows (children, fix-ups, texture targets and
    // the child's matrix) are checked too; the morph channels and data are not.
    static const char* CheckLoaded(const Model* model, const DynamicLoader* loader);
    static void Destruct(void* object);

    // Draws with world matrix W; 0 when nothing was drawn.
    uint32_t Draw(const Matrix44& world);
    // The index of a named part (-1 when none); its bit of the part visibility switches it.
    int32_t FindPart(const char* name) const;
    const ModelObject* FindFirstOfType(const char* prefix) const;
    const ModelObject* FindEndOfType(const char* prefix) const;
    bool FindTextureTarget(const char* name, TextureTarget* out) const;
    // Re-points every TAR of the named target at the shape; false when there is no such target.
    bool ReplaceTexture(const char* name, ShapeRecord* shape);
    void ApplyFixups();

    // Morphs and relighting (model_morph.cpp).
    void ApplyMorphs();
    void RestoreMorphBase();
    uint32_t Command(const char* text);
    bool Relight(const float* lights);
    // The same with a 40-float irradiance block in place of the lights.
    bool RelightIrradiance(const float* block);
};
static_assert(sizeof(Model) == 92, "a model record is 23 words");

// A world matrix and a growing list of render-method instances, each optionally drawn by a
// draw array.
struct DynamicModel {
    float matrix[16];
    uint32_t capacity;
    uint32_t count;
    VariableBlock** instances;
    DrawArray** drawArrays;

    void Init();
    // The index of the added instance; -1 when memory runs out.
    int32_t AddRenderMethod(VariableBlock* instance);
    void Submit();
    void DrawAll();
    void Release();
};

// Draw arrays register themselves with their dynamic model; the draw-array code installs how a
// registered array is given its matrix, drawn and released.
struct DrawArrayHooks {
    void (*setMatrix)(DrawArray* array, const float* matrix);
    void (*draw)(DrawArray* array);
    void (*release)(DrawArray* array);
};
void SetDrawArrayHooks(const DrawArrayHooks& hooks);

void CopyMatrix(float* destination, const float* source);
void EmptyFunction();
void ColourToFloats(uint32_t argb, float* out);
void ScaleLightColour(float* out, float intensity, float alpha, float red, float green, float blue);

// Registers "RenderMethod", "Model" and "QVGL::TAR" with the loader's constructor registries.
void RegisterObjectKinds();

} // namespace QVGL
