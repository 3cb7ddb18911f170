// The scene-graph renderer's objects (one per loaded scene node), the model parts inside them
// with their levels of detail, the object files the models come from, binding handles into
// models, and the lighting of each part before it is drawn.
//
// The tables have fixed sizes; a request beyond one is refused (null, with a message) instead of
// writing past it.
#pragma once
#include "platform/math_types.h"

#include <cstdint>

struct TextureGroup;
struct TexturePage;

namespace QVGL {
struct Model;
struct ModelObject;
class DynamicLoader;
} // namespace QVGL

constexpr int kSGRObjectFiles = 256;
constexpr int kSGRObjects = 120;
constexpr int kSGRParts = 512;
constexpr int kSGRPartsPerObject = 16;
constexpr int kSGRLodGroups = 10;
constexpr int kSGRLodEntries = 10;
constexpr int kSGRHandles = 64;
constexpr int kSGRPasses = 31; // parts draw in passes 0..30
constexpr int kSGRModelsPerFile = 64;
// Sub-parts a model drawn piece by piece may have (more: it is drawn whole).
constexpr int kSGRSubPartMatrices = 64;

struct SGRObjectFile {
    QVGL::DynamicLoader* loader;
    int32_t referenceCount;
    const void* key; // the data it was made from
    uint8_t* image;  // the cage copy the loader links in place
    uint32_t size;
    uint32_t relocationCount;
    QVGL::Model* models[kSGRModelsPerFile];
    int32_t modelCount;
    int32_t nextModel;
    // A part changed a model's bytes in place (a morph, render states, a symbol handed out): the
    // file is not shared with further nodes.
    uint8_t shaped;
};

struct SGRPart;

struct SGRLodGroup {
    SGRPart* ranges[kSGRLodEntries];
    int32_t count;
    int32_t current;
};

struct SGRObject {
    SGRLodGroup lodGroups[kSGRLodGroups];
    SGRPart* parts[kSGRPartsPerObject];
    int32_t passStart[kSGRPasses + 1]; // [30 + 1] = end of pass 30
    int32_t partCount;
    uint32_t passMask;
    uint8_t visible;
    uint8_t enabled;
    const Matrix44* pose;
    const Matrix44* transform;
    int32_t boundsKind; // 0 none given (largest model sphere), 1 culled, 2 never culled
    float boundsCentre[3];
    float boundsRadius;
    TextureGroup* textureSets[8];
    int32_t textureSetCount;
    struct {
        uint32_t id;
        TexturePage* page;
    } replacements[24];
    int32_t replacementCount;
    float lightBlock[40];
    float lightStrength;
    int32_t lightSpare;
    float envmapAlpha;
    char tag[4];
    float lastSize; // the size measure of the last update
};

enum SGRLightKind : int32_t {
    SGR_LIGHT_NONE = 0,
    SGR_LIGHT_DIRECTIONAL = 1,
    SGR_LIGHT_IRRADIANCE = 2,
    SGR_LIGHT_FIXED = 3,
    SGR_LIGHT_BALL = 4,
};

struct SGRPart {
    char tag[4];
    const char* name;
    int32_t lightKind;
    uint8_t lightsDone;
    uint8_t enabled;
    // Directional parts: the light block the model's colours were last lit with (a digest).
    uint32_t litWith;
    SGRObjectFile* file;
    QVGL::Model* model;
    Matrix44 matrix; // copied from matrixSource before each draw; identity otherwise
    const Matrix44* matrixSource;
    float rangeNear, rangeFar;
    int32_t lodGroup;
    int32_t pass;
    const float* shadowSource;
    float shadowFadeStart, shadowFadeLength;
    const QVGL::ModelObject* lightFirst; // the model's light or irradiance entries
    const QVGL::ModelObject* lightEnd;
    int32_t shadeKind;
    int32_t skinned, boneCount;
    int32_t texturesApplied;
    // One model-space matrix per named sub-part of the model (in the model's part order), each
    // applied before the part's matrix: a model built of rigid pieces follows a skeleton this
    // way. Null: the model is drawn whole.
    const Matrix44* subPartMatrices;
    // With subPartMatrices: bit k set, sub-part k is the pieces merged, drawn once with indexed
    // blending, a vertex of index j + 1 following sub-part j's matrix for j + 1 below
    // paletteMatrices (index 0: the part's matrix).
    uint64_t paletteParts;
    int32_t paletteMatrices;
};

// A range of a model's entries of one name.
struct SGRHandle {
    const QVGL::ModelObject* first;
    const QVGL::ModelObject* end;
    const QVGL::ModelObject* cursor;
};

// Objects.
SGRObject* SGR_createObject(const char* tag);
void SGR_setPose(SGRObject* object, const Matrix44* bones);
const Matrix44* SGR_getPose(const SGRObject* object);
void SGR_setTransform(SGRObject* object, const Matrix44* matrix);
int SGR_setEnabled(SGRObject* object, int on);
void SGR_setBounds(SGRObject* object, const float centre[3], float radius);
void SGR_setObjectLights(SGRObject* object, const float block[40], float strength, int spare);
void SGR_setEnvmapAlpha(SGRObject* object, float value);
int SGR_updateObject(SGRObject* object);
bool SGR_isSphereVisible(const SGRObject* object);
bool SGR_isPointSphereVisible(const float centre[3], float radius);
SGRPart* SGR_getPart(SGRObject* object, int index);
int SGR_getLodCurrent(const SGRObject* object, int group);
int SGR_findLod(const SGRObject* object, float nearSize, float farSize, int group);
void SGR_sortPartsByPass(SGRObject* object);
void SGR_drawObjectPass(SGRObject* object, int pass);
void SGR_drawPart(SGRObject* object, SGRPart* part);
// Whether a range holds a size measure (size -1: the object is never culled, or the camera is at
// or behind its centre).
bool SGR_rangeHolds(float rangeNear, float rangeFar, float size);
int SGR_objectCount();

// Models. The data is copied into the pointer cage and linked there; null when the file is
// refused, holds no further model, or a table is full.
SGRObjectFile* SGR_loadObjectFile(const void* data, uint32_t size, const void* relocations,
                                  uint32_t relocationCount);
SGRPart* SGR_buildModel(SGRObject* object, int lodGroup, int pass, const void* data, uint32_t size,
                        const void* relocations, const char* name, uint32_t relocationCount);
void SGR_setModelEnabled(SGRPart* part, int on);
// The index of the named sub-part switched, or -1 when the model has none of that name.
int SGR_setPartEnabled(SGRPart* part, const char* name, int on);
void SGR_setModelRange(SGRPart* part, float nearSize, float farSize);
void SGR_setModelMatrixSource(SGRPart* part, const Matrix44* matrix);
SGRHandle* SGR_bindModelSymbol(SGRPart* part, const char* name);
void* SGR_handleFirst(SGRHandle* handle);
void* SGR_handleNext(SGRHandle* handle);
// A handle as the 32-bit word a world variable holds, and back.
int32_t SGR_handleWord(const SGRHandle* handle);
SGRHandle* SGR_handleFromWord(int32_t word);

// Lights. Light block (112 bytes, 28 floats): rows 0..2 the x, y, z of three light directions
// (column j light j), rows 3..5 the three light colours, row 6 the ambient colour.
float* SGR_lightBlock();
void SGR_setLightingDefaults();
// set 0 = A, 1 = B; light 0..2 a light's colour, above 2 the ambient; colour r, g, b, a.
void SGR_setLightColour(int set, int light, const float colour[4]);
// The light mix (0 = set B, 1 = set A) at a position; the lighting manager installs it.
using SGRLightMixHook = float (*)(const QV::Math::Vector3& position);
void SGR_setLightMixHook(SGRLightMixHook hook);
void SGR_setShadowColour(const float* source, float fadeStart, float fadeLength);
int SGR_chooseLightKind(SGRPart* part);
void SGR_lightPart(SGRPart* part, float* block, int shadeKind, float strength);
int SGR_shadeKindForName(const char* name);

// Colour helpers (r, g, b, a floats).
void SGR_colourAdd(float out[4], const float a[4], const float b[4]);
void SGR_colourMultiply(float out[4], const float a[4], const float b[4]);
void SGR_colourCopyClamped(float out[4], const float in[4]);
uint32_t SGR_colourPack(float a, float r, float g, float b);

// Morph targets: a target file's morph data applied to a part's model with given weights.
constexpr int kSGRMorphEntries = 4;
struct SGRMorphEntry {
    char tag[4];
    SGRObjectFile* file;
    uint32_t morphData; // the target model's morph data (cage word)
    float* weights;     // the target's weight array
    uint32_t weightCount;
};
// Null when the 4 entries are in use or the file holds no model with morph data.
SGRMorphEntry* SGR_buildMorphModel(const void* data, uint32_t size, const void* relocations,
                                   const char* name, uint32_t relocationCount);
// The model goes back to its base shape, then takes the target's deltas with the first `count`
// weights (as many as the target has).
void SGR_applyMorph(SGRPart* part, SGRMorphEntry* entry, int count, const float* weights);
void SGR_destroyMorphModel(SGRMorphEntry* entry);
int SGR_morphCount();

// Clears every table (the render-method object is not one of these files).
void SGR_purgeSceneObjects();
// Objects created since the last purge (reported by SGR_purgeObjects).
int SGR_objectsSincePurge();

int SGR_getTextureSetCount(const SGRObject* object);
TextureGroup* SGR_getTextureSet(const SGRObject* object, int index);
// The first attached group with a page of that id, or null.
TextureGroup* SGR_findTextureSetWithPage(SGRObject* object, uint32_t id);
void SGR_drawFirstPart(SGRObject* object);
// The name the object file gives the part's model ("" when none).
const char* SGR_getModelName(const SGRPart* part);
// "ClearMorph" returns the model to its base shape, "Morph" applies its own morph data; the
// model's streams are refreshed either way. Other names are not programs of this model format.
bool SGR_runModelProgram(SGRPart* part, const char* name);

// Every "GeoPrimState" entry of the part's model: blending (blendType 1 additive, 2 the
// factors (one, zero, add), 3 or blendOn 0 off, else alpha blending) and the alpha test
// (alphaFunction 1 or alphaTestOn 0 off; 0 never, 2 less, 3 less-equal, 4 equal, 5 greater-equal,
// 6 greater, 7 not-equal, anything else always).
void SGR_setModelBlend(SGRPart* part, int blendOn, int alphaTestOn, int blendType,
                       int alphaFunction, int alphaReference);
void SGR_setModelZWrite(SGRPart* part, int on);

// Textures. A page's 32-bit id names the model texture it replaces (four characters, the first
// in the high byte).
int SGR_addTextureSet(SGRObject* object, TextureGroup* group);
void SGR_applyTextureSet(SGRPart* part, TextureGroup* group);
// Remembers {id -> page} (one entry per id) and points that texture of every part at the page.
void SGR_replaceTexture(SGRObject* object, uint32_t id, TexturePage* page);
// Re-creates a part's object file from new data (the same model slot) and attaches its first
// model to the part; false when the data is refused (the part keeps drawing nothing).
bool SGR_rebuildModel(SGRObject* object, SGRPart* part, const void* data, uint32_t size);
