/*
 * Keeps the scene objects, their model parts, the loaded model files and the morph entries in
 * fixed tables that SGR_purgeSceneObjects empties together. Parts are built onto an object,
 * SGR_sortPartsByPass lays them out by pass, SGR_updateObject culls the object and picks its
 * levels of detail, and SGR_drawObjectPass then draws what was picked. Drawing a part first puts
 * its own textures and switches into the model, then sets skin, matrix, shadow colour and lights.
 * Parts that draw one model in common swap their state through share groups, and changes to the
 * model's bytes go through a separate instance first. Pointers and handles given out here hold
 * until the purge.
 */
#include "scene/sgr/sgr_objects.h"

#include "anim/pose/animation_manager.h"
#include "gfx/core/cage.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/viewport.h"
#include "gfx/model/model.h"
#include "gfx/object/dynamic_loader.h"
#include "gfx/texture/tar.h"
#include "platform/maths.h"
#include "scene/sgr/sgr.h"
#include "scene/sgsm/scene_trace.h"
#include "scene/system/texture_pages.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_types.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One model of a loaded file drawn by several parts (a file given to many nodes: the people's
// models). The parts share the file's bytes, vertex data and buffers; what differs per part -
// the texture each of the model's TARs shows and the part visibility switches - lies in the
// model while one part, the holder, uses it, and in the other parts' saved copies meanwhile.
// A part about to be drawn or changed becomes the holder (its state swapped in). What changes
// the shared bytes themselves (a morph, a model program, render states, a symbol handed out)
// first gives the part an instance of its own.
struct ShareGroup {
    // File and model together identify the group; joinShare looks a group up by this pair.
    SGRObjectFile* file;
    QVGL::Model* model;
    SGRPart* holder; // whose state the model holds now (null: a part that left)
    // Records inside the model, in the order tarsOf finds them. Entry i here matches entry i of
    // each member's PartShare::tars, which is what lets activate swap them by index.
    std::vector<QVGL::TAR*> tars;
    // Points into the model's image; null when the model has no switches, and bitBytes is then 0
    // so that the copies are skipped.
    QVGL::BitSet* bits;
    uint32_t bitBytes;
    // What the model's vertex colours were lit with (the parts' lightsDone and litWith).
    uint8_t lit;
    // Digest of the light block used for the last lighting, meaningful once lit is set.
    uint32_t litWith;
};

// A sharing part's state while another part holds the model: a copy of each TAR (its binding
// held: one texture reference) and of the visibility bytes.
struct PartShare {
    // Index into Tables::groups, or -1 for a part that draws its model alone. It is an index and
    // not a pointer because that vector moves when it grows; groups are not removed one by one, so
    // the index holds until dropShares.
    int32_t group = -1;
    // While the part is the holder these hold no texture: its bindings are in the model then.
    std::vector<QVGL::TAR> tars;
    std::vector<uint8_t> bits;
};

// Entries of objects, parts and handles are taken by counting up and come back together at the
// purge. File and morph entries can be freed singly and are found again by their null loader or
// null file.
struct Tables {
    SGRObjectFile files[kSGRObjectFiles];
    int32_t fileCount; // grows to the highest entry taken
    SGRObject objects[kSGRObjects];
    int32_t objectCount;
    SGRPart parts[kSGRParts];
    // SGRPart::name points at the characters of the string here, so an entry must not be changed
    // while its part is in use.
    std::string partNames[kSGRParts];
    int32_t partCount;
    int32_t handleCount;
    int32_t objectsSincePurge;
    SGRMorphEntry morphs[kSGRMorphEntries];
    int32_t morphCount;
    std::vector<ShareGroup> groups;
    PartShare shares[kSGRParts];
};

// Made on first use with zeroed fields and never deleted, so the addresses of its entries stay
// good for the whole run.
Tables& tables() {
    static Tables* t = new Tables{};
    return *t;
}

// Handles live in the pointer cage so that a world variable's 32-bit word can name one.
SGRHandle* handles() {
    // Allocated once, on the first call. The result is kept even when it is null, which is why
    // SGR_bindModelSymbol tests it.
    static SGRHandle* h = static_cast<SGRHandle*>(CAGE_alloc(sizeof(SGRHandle) * kSGRHandles));
    return h;
}

// The block holds the three directions in floats 0 to 11, the three light colours in 12 to 23 and
// the ambient in 24 to 27. The sets are the two sources from which the directional colours are
// mixed for each part.
struct Lights {
    float block[28];
    float sets[2][4][4]; // set, light 0..2 and ambient 3, (a, r, g, b)
    // Gives the weight of set 0 at a position, with the remainder going to set 1. With no hook the
    // weight is 1.
    SGRLightMixHook mix;
};

// Everything is zero, so black, until SGR_setLightingDefaults or the setters fill it.
Lights& lights() {
    static Lights l = [] {
        Lights x{};
        return x;
    }();
    return l;
}

void setIdentity(Matrix44* m) {
    std::memset(m, 0, sizeof *m);
    for (int i = 0; i < 4; ++i)
        m->m[i][i] = 1.0f;
}

// Points are row vectors: the translation is row 3 of the matrix, and w is taken as 1 with no
// divide afterwards.
void transformPoint(const Matrix44& m, const float in[3], float out[3]) {
    for (int c = 0; c < 3; ++c)
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + m.m[3][c];
}

// The entries of a model named `type` or `type` "::" something (they lie together: the list is
// sorted by name).
void typeRange(const QVGL::Model* model, const char* type, const QVGL::ModelObject** first,
               const QVGL::ModelObject** end) {
    *first = *end = nullptr;
    // No model or no list leaves both ends null, which callers read as nothing found.
    const QVGL::ModelObject* list = model ? model->objects.get() : nullptr;
    if (!list) return;
    // Only the low 28 bits of the word are the count.
    const uint32_t n = model->objectCount & 0x0FFFFFFFu;
    // The character after the prefix decides: "Light" takes "Light" and "Light::Sun" but passes
    // over "Lightmap".
    const size_t length = std::strlen(type);
    for (uint32_t i = 0; i < n; ++i) {
        const char* name = list[i].name.get();
        if (!name || std::strncmp(name, type, length) != 0) continue;
        if (name[length] != 0 && std::strncmp(name + length, "::", 2) != 0) continue;
        // The end moves past each match, so the range runs from the first match to the last. It is
        // free of other entries only because the list is sorted by name.
        if (!*first) *first = list + i;
        *end = list + i + 1;
    }
}

// A digest of the directions, colours and ambient of a light block (28 floats), by their bits.
uint32_t sgrLightDigest(const float* block) {
    // FNV-1a over the raw bytes. Two blocks count as equal only when their bits agree, so 0.0 and
    // -0.0 give different digests.
    uint32_t h = 2166136261u;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    for (size_t i = 0; i < 28 * sizeof(float); ++i)
        h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// An irradiance block moves a little every frame with its owner; changes below half a step of
// an 8-bit colour do not show, so the digest is of the values rounded to 1/256 and a part is
// relit only when it moves on.
uint32_t sgrIrradianceDigest(const float* block) {
    // With the rounding, 0.500 and 0.501 both become 128 and leave the digest alone, while 0.503
    // becomes 129 and brings a new lighting.
    uint32_t h = 2166136261u;
    for (int i = 0; i < 40; ++i) {
        const float v = block[i] * 256.0f;
        // Out-of-range and not-a-number values hash as the nearest bound.
        const float held = v > -1e6f && v < 1e6f ? v : v >= 1e6f ? 1e6f : -1e6f;
        // The bounds above keep the rounded value well inside 32 bits. A not-a-number value fails
        // both comparisons and so lands on the lower one.
        const uint32_t q = uint32_t(int32_t(std::lround(held)));
        // The bytes are taken by shifting, low one first, so the digest does not depend on the
        // machine's byte order.
        for (int b = 0; b < 4; ++b)
            h = (h ^ ((q >> (8 * b)) & 0xFFu)) * 16777619u;
    }
    return h;
}

// Copies a block into an entry's data when the loaded file has room for it there.
void copyIntoEntry(const SGRPart* part, const QVGL::ModelObject* entry, const void* block,
                   uint32_t size) {
    // An entry without enough room is left as it was. The block is traced as too big and not cut
    // short, since a partial copy would leave old and new values mixed.
    void* data = entry->object.get();
    if (!data || !part->file || part->file->loader->RoomAt(data) < size) {
        SGSM_trace("SGR: '%s' has a light entry too small for its block\n",
                   part->name ? part->name : "");
        return;
    }
    std::memcpy(data, block, size);
}

// With no viewport selected everything counts as visible, so nothing is culled by mistake before
// the views are set up.
bool sphereVisible(const float centre[3], float radius) {
    QVGL::ViewPort* viewport = SGR_getViewport(SGR_getViewportIndex());
    if (!viewport) return true;
    return viewport->TestSphere(QV::Math::Vector3{centre[0], centre[1], centre[2]}, radius);
}

} // namespace

// ---- Objects -------------------------------------------------------------------------------

SGRObject* SGR_createObject(const char* tag) {
    // Entries are handed out in order and not given back singly; the count returns to zero at the
    // purge, after which the same addresses are used again.
    Tables& t = tables();
    if (t.objectCount >= kSGRObjects) {
        SGSM_trace("SGR: no scene-graph object left (%d in use)\n", kSGRObjects);
        return nullptr;
    }
    SGRObject* o = &t.objects[t.objectCount++];
    ++t.objectsSincePurge;
    // A reused entry still holds the fields of its last owner, so it is cleared first. This
    // requires SGRObject to stay a plain type without constructors of its own.
    std::memset(o, 0, sizeof *o);
    o->enabled = 1;
    // -1 means that no level is chosen yet, so a part is not drawn by pass until SGR_updateObject
    // has run.
    for (SGRLodGroup& g : o->lodGroups)
        g.current = -1;
    // At most three characters are kept; the fourth byte is always the terminator.
    if (tag) std::strncpy(o->tag, tag, 3);
    o->tag[3] = 0;
    return o;
}

// The pointer is kept, not the matrices: the bones are read when a skinned part is drawn, so the
// array must live and be filled until then.
void SGR_setPose(SGRObject* object, const Matrix44* bones) {
    if (object) object->pose = bones;
}
const Matrix44* SGR_getPose(const SGRObject* object) {
    return object ? object->pose : nullptr;
}
// Also kept by address, so the caller can move the object by writing to its matrix. It is read at
// culling and sizing, not when parts are drawn.
void SGR_setTransform(SGRObject* object, const Matrix44* matrix) {
    if (object) object->transform = matrix;
}
int SGR_setEnabled(SGRObject* object, int on) {
    if (object) object->enabled = on ? 1 : 0;
    return on;
}
// Kind 1 stops SGR_buildModel from widening the sphere from the models. A negative radius gives
// kind 2, for which SGR_updateObject does neither culling nor sizing.
void SGR_setBounds(SGRObject* object, const float centre[3], float radius) {
    if (!object) return;
    std::memcpy(object->boundsCentre, centre, sizeof object->boundsCentre);
    object->boundsRadius = radius;
    object->boundsKind = radius < 0.0f ? 2 : 1;
}
// The 40 floats are copied, so the caller's block can be reused straight away. A null block leaves
// the old lights and strength in place.
void SGR_setObjectLights(SGRObject* object, const float block[40], float strength, int spare) {
    if (!object || !block) return;
    std::memcpy(object->lightBlock, block, sizeof object->lightBlock);
    object->lightStrength = strength;
    object->lightSpare = spare;
}
void SGR_setEnvmapAlpha(SGRObject* object, float value) {
    if (object) object->envmapAlpha = value;
}

// The range is half open, from rangeFar up to but not including rangeNear: with far 50 and near
// 200, sizes 50 and 199 hold and 200 does not, so neighbouring ranges do not overlap at their
// border. A negative near means no upper limit, and only such a range holds when the size is
// unknown (negative). The starting pair -1, -1 therefore holds with or without a size.
bool SGR_rangeHolds(float rangeNear, float rangeFar, float size) {
    if (size < 0.0f) return rangeNear < 0.0f;
    if (rangeNear < 0.0f) return size >= rangeFar;
    return rangeFar <= size && size < rangeNear;
}

// Runs before the object's passes are drawn: it sets visible, which SGR_drawObjectPass tests, and
// the current level of each group, which decides the parts drawn.
int SGR_updateObject(SGRObject* object) {
    // A disabled object, or one with no part in a drawable pass, keeps and returns the flag of its
    // last update.
    if (!object || !object->enabled || !object->passMask) return object ? object->visible : 0;
    // Stays -1, size unknown, for an object of kind 2 and for a centre level with or behind the
    // eye.
    float size = -1.0f;
    object->visible = 1;
    if (object->boundsKind != 2) {
        float centre[3];
        std::memcpy(centre, object->boundsCentre, sizeof centre);
        // Only the centre is moved. The radius is used as it was given, so it must already be in
        // world units.
        if (object->transform) transformPoint(*object->transform, object->boundsCentre, centre);
        // A radius of zero means no usable bounds yet, so such an object is not culled.
        if (object->boundsRadius > 0.0f && !sphereVisible(centre, object->boundsRadius)) {
            // The return comes before the level choice, so a culled object keeps its last size and
            // levels.
            object->visible = 0;
            return 0;
        }
        Matrix44 view;
        SGR_getViewMatrix(&view);
        float inView[3];
        transformPoint(view, centre, inView);
        // The view looks down the negative z axis. The test also keeps the division below from
        // meeting zero.
        if (inView[2] < 0.0f) {
            float x, y, w, h;
            SGR_getViewportRect(SGR_getViewportIndex(), &x, &y, &w, &h);
            const float screen = SGR_getScreenHeight();
            // A viewport lower than the screen shows the object smaller, so the size shrinks with
            // it: half the height gives a ratio of 0.5.
            const float ratio = screen > 0.0f ? h / screen : 1.0f;
            // The size depends on distance and not on the object's radius. With a full-height
            // viewport, a level-of-detail scale of 1 and focalPixels 1000, a centre 30 units ahead
            // gives 1.2 * 1000 / 30 = 40, and at 60 units it gives 20.
            size =
                ratio * 1.2f * (1.0f / -inView[2]) * SGR_getLodScale() * SGR_settings().focalPixels;
        }
    }
    object->lastSize = size;
    for (SGRLodGroup& g : object->lodGroups) {
        if (!g.count) continue;
        // The current level is kept as long as its own range holds, even if an earlier entry would
        // hold too. With overlapping ranges this stops the model from flickering between two
        // levels at a border.
        if (g.current >= 0 &&
            SGR_rangeHolds(g.ranges[g.current]->rangeNear, g.ranges[g.current]->rangeFar, size))
            continue;
        // When no range holds, the index stays -1 and the group draws nothing. When several do,
        // the one built first wins.
        g.current = -1;
        for (int i = 0; i < g.count; ++i)
            if (SGR_rangeHolds(g.ranges[i]->rangeNear, g.ranges[i]->rangeFar, size)) {
                g.current = i;
                break;
            }
    }
    return object->visible;
}

// A test of the moment that leaves the visible flag and the levels alone. Unlike SGR_updateObject
// it tests the sphere whatever its kind, and also with a zero radius.
bool SGR_isSphereVisible(const SGRObject* object) {
    if (!object) return false;
    float centre[3];
    std::memcpy(centre, object->boundsCentre, sizeof centre);
    if (object->transform) transformPoint(*object->transform, object->boundsCentre, centre);
    return sphereVisible(centre, object->boundsRadius);
}

bool SGR_isPointSphereVisible(const float centre[3], float radius) {
    return sphereVisible(centre, radius);
}

SGRPart* SGR_getPart(SGRObject* object, int index) {
    return object && index >= 0 && index < object->partCount ? object->parts[index] : nullptr;
}

int SGR_getLodCurrent(const SGRObject* object, int group) {
    if (!object || group < 0 || group >= kSGRLodGroups || !object->lodGroups[group].count)
        return -1;
    return object->lodGroups[group].current;
}

// The limits are compared exactly, so the caller must pass the same values it gave to
// SGR_setModelRange.
int SGR_findLod(const SGRObject* object, float nearSize, float farSize, int group) {
    if (!object || group < 0 || group >= kSGRLodGroups) return -1;
    const SGRLodGroup& g = object->lodGroups[group];
    for (int i = 0; i < g.count; ++i)
        if (g.ranges[i]->rangeNear == nearSize && g.ranges[i]->rangeFar == farSize) return i;
    return -1;
}

// Must run after the last part is built and before drawing by pass: the parts of pass p then lie
// from passStart[p] up to passStart[p + 1]. Parts built with passes 1, 0, 1 come out as 0, 1, 1
// with starts 0, 1, 3. Inside a pass the earlier order is kept.
void SGR_sortPartsByPass(SGRObject* object) {
    if (!object) return;
    SGRPart* sorted[kSGRPartsPerObject];
    int taken = 0;
    for (int p = 0; p < kSGRPasses; ++p) {
        object->passStart[p] = taken;
        // SGR_buildModel sets a bit for each drawable pass it puts a part in, so a clear bit means
        // an empty range.
        if (!(object->passMask & (1u << p))) continue;
        for (int i = 0; i < object->partCount; ++i)
            if (object->parts[i]->pass == p) sorted[taken++] = object->parts[i];
    }
    object->passStart[kSGRPasses] = taken;
    // Parts of passes that are never drawn keep their place after the drawn ones.
    for (int i = 0; i < object->partCount; ++i)
        if (object->parts[i]->pass < 0 || object->parts[i]->pass >= kSGRPasses)
            sorted[taken++] = object->parts[i];
    // The new order also changes which part SGR_getPart returns for an index, and which one
    // SGR_drawFirstPart draws.
    std::memcpy(object->parts, sorted, sizeof(SGRPart*) * size_t(taken));
}

namespace {

// A part is itself an entry of its group's range list, so comparing the pointers is enough. With
// no level chosen the answer is false.
bool isCurrentLod(const SGRObject* object, const SGRPart* part) {
    const SGRLodGroup& g = object->lodGroups[part->lodGroup];
    return g.current >= 0 && g.current < g.count && g.ranges[g.current] == part;
}

// The skin buffer holds this many bone matrices.
constexpr int32_t kSkinBones = 102;

// Remembers what the shared skin buffer holds during one pass, so parts with the same pose do not
// copy it again. It starts empty for each pass, because another object may have filled the buffer
// since.
struct SkinCopy {
    const Matrix44* pose = nullptr;
    int32_t bones = 0;
};

// Draws the visible sub-part (the merged pieces) with the model's matrix and indexed blending
// on: world matrix j + 1 is sub-part j's. Blending is off again afterwards, so that the merged
// pieces drawn without a palette (the whole model) take the model's matrix alone.
void drawPalette(SGRPart* part, uint32_t subParts) {
    port::gpu::Device* device = QVGL::Device::Get();
    if (!device) return;
    // Matrix 0 is not filled here, so a limit of 20 serves sub-parts 0 to 18 through matrices 1 to
    // 19; sub-parts beyond that get none.
    const uint32_t limit =
        uint32_t(std::min<int32_t>(part->paletteMatrices, int32_t(port::gpu::kPaletteMatrices)));
    for (uint32_t j = 0; j + 1 < limit && j < subParts; ++j) {
        Matrix44 world;
        MATRIX_multiply(&part->subPartMatrices[j], &part->matrix, &world);
        device->SetTransform(port::gpu::TS_WORLDMATRIX(j + 1), &world.m[0][0]);
    }
    // Zero weights together with indexing means that each vertex follows the one matrix its index
    // names, with no mixing between matrices.
    device->SetRenderState(port::gpu::RS_VERTEXBLEND, port::gpu::VBF_0WEIGHTS);
    device->SetRenderState(port::gpu::RS_INDEXEDVERTEXBLENDENABLE, 1);
    part->model->Draw(part->matrix);
    device->SetRenderState(port::gpu::RS_INDEXEDVERTEXBLENDENABLE, 0);
    device->SetRenderState(port::gpu::RS_VERTEXBLEND, port::gpu::VBF_DISABLE);
}

void activate(SGRPart* part);

// The order matters: activate comes first because the visibility switches and textures used below
// are read from the model, and the matrix is refreshed before the lights because the directional
// mix depends on its position.
void drawOne(SGRObject* object, SGRPart* part, const float** lastShadow, SkinCopy* skin) {
    activate(part);
    if (part->skinned && object->pose) {
        // The bone count is held to the buffer's size so that the copy cannot run past its end.
        const int32_t bones = part->boneCount < kSkinBones ? part->boneCount : kSkinBones;
        void* buffer = Animation::AnimationManager::GetSkinBuffer();
        // A copy with more bones serves a part with fewer. After 20 bones, a part needing 40 from
        // the same pose copies again, and one needing 30 then uses what is there.
        if (buffer && bones > 0 && (skin->pose != object->pose || skin->bones < bones)) {
            std::memcpy(buffer, object->pose, size_t(bones) * sizeof(Matrix44));
            skin->pose = object->pose;
            skin->bones = bones;
        }
    }
    // Read again at each draw, so the part follows its source; without one it keeps its last
    // matrix.
    if (part->matrixSource) part->matrix = *part->matrixSource;
    // The shadow state is set only when the source changes from the last part's. The record starts
    // at null, so parts without a shadow before the first shadowed one cost nothing.
    if (part->shadowSource != *lastShadow) {
        SGR_setShadowColour(part->shadowSource, part->shadowFadeStart, part->shadowFadeLength);
        *lastShadow = part->shadowSource;
    }
    float* envmap = SGR_envmapColourBlock();
    envmap[0] = envmap[1] = envmap[2] = 0.0f;
    // An alpha of 0.01 or less counts as not set and gives full strength, which is also what a new
    // object, with its zeroed field, gets.
    envmap[3] = object->envmapAlpha > 0.01f ? object->envmapAlpha : 1.0f;
    SGR_lightPart(part, object->lightBlock, part->shadeKind, object->lightStrength);
    // The model is null after a failed SGR_rebuildModel; such a part is skipped without harm to
    // the rest of the pass.
    if (!part->model) return;
    QVGL::BitSet* shown = part->model->partVisibility.get();
    const uint32_t count = shown ? std::min<uint32_t>(part->model->partCount, shown->count) : 0;
    // Without sub-part matrices or switches, or with more sub-parts than the saved array below can
    // hold, the model is drawn whole with one matrix.
    if (!part->subPartMatrices || count == 0 || count > uint32_t(kSGRSubPartMatrices)) {
        part->model->Draw(part->matrix);
        return;
    }
    // Each visible sub-part is drawn alone with its own matrix, the merged pieces once with
    // the palette of the others' matrices; the switches are put back.
    uint8_t was[uint32_t(kSGRSubPartMatrices)];
    // The switches are saved and cleared together first, so that each draw below shows just the
    // sub-part switched on for it.
    for (uint32_t k = 0; k < count; ++k) {
        was[k] = shown->Test(k);
        shown->Set(k, false);
    }
    for (uint32_t k = 0; k < count; ++k) {
        if (!was[k]) continue;
        shown->Set(k, true);
        // Bit k set marks sub-part k as merged pieces, which need the matrices of the other
        // sub-parts and not one of their own.
        if (part->paletteParts >> k & 1) {
            drawPalette(part, count);
        } else {
            Matrix44 world;
            MATRIX_multiply(&part->subPartMatrices[k], &part->matrix, &world);
            part->model->Draw(world);
        }
        shown->Set(k, false);
    }
    // The switches belong to the part that holds the model, so they must be as SGR_setPartEnabled
    // left them before anything else reads or saves them.
    for (uint32_t k = 0; k < count; ++k)
        shown->Set(k, was[k] != 0);
}

} // namespace

// Relies on SGR_sortPartsByPass for the range and on SGR_updateObject for visibility and levels.
// Before the first sort the starts are zero and nothing is drawn.
void SGR_drawObjectPass(SGRObject* object, int pass) {
    if (!object || !object->visible || pass < 0 || pass >= kSGRPasses) return;
    const float* lastShadow = nullptr;
    SkinCopy skin;
    for (int i = object->passStart[pass]; i < object->passStart[pass + 1]; ++i) {
        SGRPart* part = object->parts[i];
        if (part->enabled && isCurrentLod(object, part)) drawOne(object, part, &lastShadow, &skin);
    }
    // Ends the stencil shadowing, so that what is drawn next is not masked by this object's shadow
    // parts.
    SGR_setShadowColour(nullptr, 0.0f, 0.0f);
}

// Draws the part at once, whatever its switch, level of detail and pass, and without asking
// whether the object is visible.
void SGR_drawPart(SGRObject* object, SGRPart* part) {
    if (!object || !part) return;
    const float* lastShadow = nullptr;
    SkinCopy skin;
    drawOne(object, part, &lastShadow, &skin);
}

int SGR_objectCount() {
    return tables().objectCount;
}

// ---- Models --------------------------------------------------------------------------------

namespace {

// With `fresh`, a new instance is made even when one over the same data exists.
SGRObjectFile* loadFile(const void* data, uint32_t size, uint32_t relocationCount, bool fresh) {
    // Files are known by the address of the caller's data, not by their contents. The data must
    // stay unchanged at that address, because unshare loads a new instance from it later.
    Tables& t = tables();
    if (!data || !size) return nullptr;
    // The search ends at the highest entry taken; freed entries inside it have a null loader and
    // are passed over.
    for (int i = 0; i < t.fileCount && !fresh; ++i)
        if (t.files[i].loader && t.files[i].key == data) {
            ++t.files[i].referenceCount;
            return &t.files[i];
        }
    SGRObjectFile* f = nullptr;
    for (int i = 0; i < kSGRObjectFiles && !f; ++i)
        if (!t.files[i].loader) f = &t.files[i];
    if (!f) {
        SGSM_trace("SGR: no object file entry left (%d in use)\n", kSGRObjectFiles);
        return nullptr;
    }
    // The loader gets a copy in the pointer cage, since the model's 32-bit words can only name
    // addresses there. The caller's bytes stay as they were, ready for another instance.
    auto* image = static_cast<uint8_t*>(CAGE_alloc(size));
    QVGL::DynamicLoader* loader = image ? QVGL::DynamicLoader::Create() : nullptr;
    if (!loader) {
        CAGE_free(image);
        return nullptr;
    }
    std::memcpy(image, data, size);
    if (!loader->Load(image, size, nullptr)) {
        QVGL::DynamicLoader::Destroy(loader);
        CAGE_free(image);
        return nullptr;
    }
    *f = SGRObjectFile{};
    f->loader = loader;
    f->referenceCount = 1;
    f->key = data;
    f->image = image;
    f->size = size;
    f->relocationCount = relocationCount;
    uint32_t index = 0;
    void* address = nullptr;
    // Models beyond kSGRModelsPerFile are not listed. A file without models still loads, and the
    // callers deal with a count of zero.
    while (f->modelCount < kSGRModelsPerFile &&
           loader->FindNextAddressOfKind("Model", &index, &address))
        f->models[f->modelCount++] = static_cast<QVGL::Model*>(address);
    const int at = int(f - t.files) + 1;
    if (at > t.fileCount) t.fileCount = at;
    return f;
}

// With irradiance disabled, a part that has a light entry is lit once and not at each change, and
// the prefix "Ball_" selects the ball's own lighting. The name is read here, so part->name must be
// set first.
void chooseLights(SGRPart* part) {
    SGR_chooseLightKind(part);
    if (SGR_isIrradianceDisabled() && part->lightKind != SGR_LIGHT_NONE)
        part->lightKind =
            std::strncmp(part->name, "Ball_", 5) == 0 ? SGR_LIGHT_BALL : SGR_LIGHT_FIXED;
}

// ---- Share groups -----------------------------------------------------------------------

PartShare& shareOf(const SGRPart* part) {
    // The index comes from the part's address, so the part must be an entry of the table and not a
    // copy.
    return tables().shares[part - tables().parts];
}

// The pointer is good only until joinShare adds a group, which can move the vector.
ShareGroup* groupOf(const SGRPart* part) {
    const int32_t g = shareOf(part).group;
    return g >= 0 ? &tables().groups[size_t(g)] : nullptr;
}

// Every TAR record the model's texture targets name (each copy's record where a target has one
// per copy), in the order of the targets.
std::vector<QVGL::TAR*> tarsOf(QVGL::Model* model) {
    // Another instance loaded from the same bytes gives its records in the same order, which
    // unshare relies on when it copies bindings by index.
    std::vector<QVGL::TAR*> out;
    uint32_t* p = model->textureTargets.get();
    // Each target is a nonzero word, a count n, n words naming TARs, and a bit set telling which
    // of them have a record per copy. A zero word ends the list.
    while (p && p[0] != 0) {
        const uint32_t n = p[1];
        const auto* set = reinterpret_cast<const QVGL::BitSet*>(p + 2 + n);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* tar = Ptr32<uint8_t>::fromWord(p[2 + i]);
            const uint32_t records = set->Test(i) ? model->copyCount : 1;
            for (uint32_t r = 0; tar && r < records; ++r)
                out.push_back(reinterpret_cast<QVGL::TAR*>(tar + r * sizeof(QVGL::TAR)));
        }
        // The bit set is rounded up to whole words: with n = 3 and a set of 5 bytes the step is 2
        // + 3 + 2 = 7 words.
        p += 2 + n + (set->ByteSize() + 3) / 4;
    }
    return out;
}

// A saved copy of each of the group's TARs holding no texture yet.
std::vector<QVGL::TAR> emptyCopies(const ShareGroup& g) {
    std::vector<QVGL::TAR> copies;
    copies.reserve(g.tars.size());
    for (QVGL::TAR* tar : g.tars) {
        copies.push_back(*tar);
        // The copied field would name a texture without holding a reference to it, and a later
        // release would then give back the model's reference.
        copies.back().shared = 0;
    }
    return copies;
}

// The part (its file's models[0] taken by another part before) joins that model's group, made
// with the part that drew it alone so far as its holder. The newcomer starts with the textures
// and switches the model shows now.
void joinShare(SGRPart* part) {
    // The part's file and model must be set already. The reference that the load counted for this
    // part is the one leaveShare gives back.
    Tables& t = tables();
    int32_t index = -1;
    for (size_t i = 0; i < t.groups.size() && index < 0; ++i)
        if (t.groups[i].file == part->file && t.groups[i].model == part->model) index = int32_t(i);
    if (index < 0) {
        ShareGroup g{};
        g.file = part->file;
        g.model = part->model;
        g.tars = tarsOf(part->model);
        g.bits = part->model->partVisibility.get();
        g.bitBytes = g.bits ? g.bits->ByteSize() : 0;
        index = int32_t(t.groups.size());
        t.groups.push_back(std::move(g));
        ShareGroup& made = t.groups.back();
        // Looks for the part that has drawn this model alone until now. If that part has since
        // gone elsewhere, the group starts with no holder, which activate allows for.
        for (int i = 0; i < t.partCount && !made.holder; ++i) {
            SGRPart* first = &t.parts[i];
            if (first == part || first->file != part->file || first->model != part->model ||
                t.shares[i].group >= 0)
                continue;
            made.holder = first;
            // The vertex colours have been lit for the first part already, so the group takes over
            // that record and does not light them a second time.
            made.lit = first->lightsDone;
            made.litWith = first->litWith;
            t.shares[i].group = index;
            // The holder's bindings stay in the model; these empty copies are the room they are
            // swapped into when another part takes over.
            t.shares[i].tars = emptyCopies(made);
            t.shares[i].bits.assign(made.bitBytes, 0);
        }
    }
    ShareGroup& g = t.groups[size_t(index)];
    PartShare& own = shareOf(part);
    own.group = index;
    own.tars = emptyCopies(g);
    // Takes a reference of the newcomer's own for each texture, so it keeps them when the other
    // part changes its textures.
    for (size_t i = 0; i < g.tars.size(); ++i)
        own.tars[i].ShareBindingOf(*g.tars[i]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(g.bits);
    own.bits.assign(bytes, bytes + g.bitBytes);
}

// The model takes the part's textures and switches (the holder's saved first).
void activate(SGRPart* part) {
    ShareGroup* g = groupOf(part);
    // Cheap when nothing has to change, so callers can use it before each access to the model's
    // textures or switches.
    if (!g || g->holder == part) return;
    if (g->holder) {
        PartShare& held = shareOf(g->holder);
        // Only the binding is exchanged, since the rest of each record is the same for every
        // member. The holder's textures move into its copies and the empty bindings into the
        // model, with no reference count changed.
        for (size_t i = 0; i < g->tars.size(); ++i)
            std::swap(g->tars[i]->shared, held.tars[i].shared);
        if (g->bitBytes) std::memcpy(held.bits.data(), g->bits, g->bitBytes);
    } else {
        // The last holder has left but its textures are still bound in the model; they are
        // released here, before the new ones are put in their place.
        for (QVGL::TAR* tar : g->tars)
            tar->Release();
    }
    PartShare& own = shareOf(part);
    // The part's saved bindings move into the model and its copies are left without them, so a
    // texture reference is not held in two places.
    for (size_t i = 0; i < g->tars.size(); ++i)
        std::swap(g->tars[i]->shared, own.tars[i].shared);
    if (g->bitBytes) std::memcpy(g->bits, own.bits.data(), g->bitBytes);
    g->holder = part;
}

// The part leaves its group (its saved textures released; a holder's stay in the model until
// the next part takes it).
void leaveShare(SGRPart* part) {
    // The caller must give the part another file or model afterwards: the old ones stay in its
    // fields, although its reference to the file is returned here.
    ShareGroup* g = groupOf(part);
    if (!g) return;
    PartShare& own = shareOf(part);
    if (g->holder == part)
        g->holder = nullptr;
    else
        for (QVGL::TAR& tar : own.tars)
            tar.Release();
    own = PartShare{};
    --part->file->referenceCount;
}

// Gives a sharing part an instance of its own carrying its textures and switches, before
// something changes the model's bytes; false (the part still shares) when none can be made.
bool unshare(SGRPart* part) {
    // On success part->file, part->model and the light entries may all be new, so pointers taken
    // from the model before the call must be fetched again.
    ShareGroup* g = groupOf(part);
    if (!g) {
        // The part's bytes become its own: no later node shares them.
        if (part->file) part->file->shaped = 1;
        return true;
    }
    SGRObjectFile* file = part->file;
    int k = 0;
    // The model's place in the file is the same in the new instance, so the index carries over.
    while (k < file->modelCount && file->models[k] != part->model)
        ++k;
    SGRObjectFile* fresh = loadFile(file->key, file->size, file->relocationCount, true);
    if (!fresh || k >= fresh->modelCount) {
        SGSM_trace("SGR: no instance of its own for '%s'\n", part->name ? part->name : "");
        return false;
    }
    QVGL::Model* model = fresh->models[k];
    fresh->nextModel = k + 1;
    const std::vector<QVGL::TAR*> tars = tarsOf(model);
    const PartShare& own = shareOf(part);
    // A holder's textures and switches are in the shared model, another member's in its saved
    // copies; the new instance is filled from whichever has them.
    const bool holding = g->holder == part;
    for (size_t i = 0; i < tars.size() && i < g->tars.size(); ++i)
        tars[i]->ShareBindingOf(holding ? *g->tars[i] : own.tars[i]);
    QVGL::BitSet* bits = model->partVisibility.get();
    if (bits && g->bitBytes && bits->ByteSize() == g->bitBytes)
        std::memcpy(bits, holding ? reinterpret_cast<const uint8_t*>(g->bits) : own.bits.data(),
                    g->bitBytes);
    // Comes after the copying, because it releases the saved textures, and before part->file
    // changes, because it counts down the old file's references.
    leaveShare(part);
    part->file = fresh;
    part->model = model;
    // The new instance has the file's own vertex colours, so it must be lit again. The light
    // entries are then chosen afresh, as the old pointers lead into the shared model.
    part->lightsDone = 0;
    chooseLights(part);
    return true;
}

// Releases every saved texture and forgets the groups (the models' own go with their files).
void dropShares() {
    // A holder's copies are skipped because its textures are bound in the model. This must run
    // while the files are still loaded.
    Tables& t = tables();
    for (int i = 0; i < kSGRParts; ++i) {
        PartShare& own = t.shares[i];
        if (own.group >= 0 && t.groups[size_t(own.group)].holder != &t.parts[i])
            for (QVGL::TAR& tar : own.tars)
                tar.Release();
        own = PartShare{};
    }
    t.groups.clear();
}

} // namespace

SGRObjectFile* SGR_loadObjectFile(const void* data, uint32_t size, const void*,
                                  uint32_t relocationCount) {
    return loadFile(data, size, relocationCount, false);
}

SGRPart* SGR_buildModel(SGRObject* object, int lodGroup, int pass, const void* data, uint32_t size,
                        const void* relocations, const char* name, uint32_t relocationCount) {
    // The room in the tables is checked before the file is loaded, so a refusal here leaves no
    // reference counted. After the last part, SGR_sortPartsByPass has to run before the object can
    // be drawn by pass.
    Tables& t = tables();
    if (!object || lodGroup < 0 || lodGroup >= kSGRLodGroups) return nullptr;
    if (t.partCount >= kSGRParts || object->partCount >= kSGRPartsPerObject) {
        SGSM_trace("SGR: no model part left for '%s'\n", name ? name : "");
        return nullptr;
    }
    SGRLodGroup& group = object->lodGroups[lodGroup];
    if (group.count >= kSGRLodEntries) {
        SGSM_trace("SGR: level-of-detail group %d of '%s' is full\n", lodGroup, object->tag);
        return nullptr;
    }
    SGRObjectFile* file = SGR_loadObjectFile(data, size, relocations, relocationCount);
    // The same file given to another node: its first model is drawn for this part too, each
    // part keeping its own matrix, switches and textures (a share group), unless a part changed
    // that model's bytes in place: then the node gets an instance of its own.
    const bool taken = file && file->nextModel >= file->modelCount && file->modelCount > 0;
    const bool sharing = taken && !file->shaped;
    if (taken && !sharing) {
        // Returns the reference that the search just counted, since this part will use the new
        // instance instead.
        --file->referenceCount;
        file = loadFile(data, size, relocationCount, true);
    }
    if (!file) return nullptr;
    if (!sharing && file->nextModel >= file->modelCount) {
        SGSM_trace("SGR: '%s' holds no further model\n", name ? name : "");
        return nullptr;
    }
    const int index = t.partCount++;
    SGRPart* part = &t.parts[index];
    *part = SGRPart{};
    part->enabled = 1;
    // Until SGR_setModelRange is called the part suits any size, so a group holding only this part
    // shows it at all distances.
    part->rangeNear = part->rangeFar = -1.0f;
    part->lodGroup = lodGroup;
    part->pass = pass;
    setIdentity(&part->matrix);
    object->parts[object->partCount++] = part;
    group.ranges[group.count++] = part;

    part->file = file;
    part->model = sharing ? file->models[0] : file->models[file->nextModel++];
    // Needs the file and model set just above. The part is already counted in the table, so
    // joinShare has to pass over it when it looks for the first user.
    if (sharing) joinShare(part);
    if (name) std::strncpy(part->tag, name, 3);
    t.partNames[index] = name ? name : "";
    part->name = t.partNames[index].c_str();
    // A part with a pass outside the drawn ones is not reached by pass; SGR_drawPart can still
    // draw it.
    if (pass >= 0 && pass < kSGRPasses) object->passMask |= 1u << pass;
    // Until the bounds are set by hand, the object takes the largest sphere among its models. The
    // spheres are not merged: radii 2, 5 and 3 leave the second model's centre and 5.
    if (object->boundsKind == 0 && part->model->sphere[3] > object->boundsRadius) {
        std::memcpy(object->boundsCentre, part->model->sphere, sizeof object->boundsCentre);
        object->boundsRadius = part->model->sphere[3];
    }
    chooseLights(part);
    part->lightsDone = 0;
    // Catches up with the groups added before this part existed. The flag set afterwards lets
    // SGR_addTextureSet pass later groups on to it.
    for (int i = 0; i < object->textureSetCount; ++i)
        SGR_applyTextureSet(part, object->textureSets[i]);
    part->texturesApplied = 1;
    part->shadeKind = SGR_shadeKindForName(part->name);
    return part;
}

void SGR_setModelEnabled(SGRPart* part, int on) {
    if (part) part->enabled = on ? 1 : 0;
}

// The part must hold the model before the bit is written, or the switch would go to another part
// sharing it. Returns the sub-part's index, or -1 when there is no such name or switch.
int SGR_setPartEnabled(SGRPart* part, const char* name, int on) {
    if (!part || !part->model) return -1;
    activate(part);
    const int32_t index = part->model->FindPart(name);
    QVGL::BitSet* bits = part->model->partVisibility.get();
    if (index < 0 || !bits || uint32_t(index) >= bits->count) return -1;
    bits->Set(uint32_t(index), on != 0);
    return index;
}

// Sizes grow as the camera comes closer, so nearSize is the upper limit and farSize the lower. The
// choice follows at the next SGR_updateObject.
void SGR_setModelRange(SGRPart* part, float nearSize, float farSize) {
    if (!part) return;
    part->rangeNear = nearSize;
    part->rangeFar = farSize;
}

// Kept by address and read at each draw, so the matrix must outlive its use. Null leaves the part
// at its last matrix.
void SGR_setModelMatrixSource(SGRPart* part, const Matrix44* matrix) {
    if (part) part->matrixSource = matrix;
}

SGRHandle* SGR_bindModelSymbol(SGRPart* part, const char* name) {
    Tables& t = tables();
    const QVGL::ModelObject *first = nullptr, *end = nullptr;
    // What the handle reaches is written through it: the part's own instance.
    if (part && part->model && name && !unshare(part)) part = nullptr;
    if (part && part->model && name) {
        // The name is tried first as a type, which can give a run of entries. Failing that, a
        // single entry is taken whose whole name, or the text after its last colon, is equal:
        // "Main" finds "GeoPrimState::Main".
        typeRange(part->model, name, &first, &end);
        if (!first) {
            const QVGL::ModelObject* list = part->model->objects.get();
            const uint32_t n = list ? part->model->objectCount & 0x0FFFFFFFu : 0;
            for (uint32_t i = 0; i < n && !first; ++i) {
                const char* own = list[i].name.get();
                const char* cut = own ? std::strrchr(own, ':') : nullptr;
                if (own &&
                    (std::strcmp(own, name) == 0 || (cut && std::strcmp(cut + 1, name) == 0))) {
                    first = list + i;
                    end = first + 1;
                }
            }
        }
    }
    if (!first) {
        SGSM_trace("SGR: couldn't bind '%s' in '%s'\n", name ? name : "",
                   part && part->name ? part->name : "");
        return nullptr;
    }
    if (t.handleCount >= kSGRHandles || !handles()) {
        SGSM_trace("SGR: no binding handle left for '%s'\n", name);
        return nullptr;
    }
    // Handles are not returned singly; the purge resets the count, and a handle or its word kept
    // beyond that must not be used.
    SGRHandle* h = &handles()[t.handleCount++];
    *h = SGRHandle{first, end, first};
    return h;
}

// Starts the walk over the bound entries again; SGR_handleNext goes on from there until it answers
// null. The cursor is in the handle, so two walks over one handle disturb each other.
void* SGR_handleFirst(SGRHandle* handle) {
    if (!handle) return nullptr;
    handle->cursor = handle->first;
    return handle->cursor < handle->end ? handle->cursor->object.get() : nullptr;
}

void* SGR_handleNext(SGRHandle* handle) {
    if (!handle || handle->cursor >= handle->end) return nullptr;
    ++handle->cursor;
    return handle->cursor < handle->end ? handle->cursor->object.get() : nullptr;
}

// The word leads back to the same handle through SGR_handleFromWord, because handles are allocated
// in the pointer cage.
int32_t SGR_handleWord(const SGRHandle* handle) {
    return int32_t(Ptr32<SGRHandle>::toWord(handle));
}

SGRHandle* SGR_handleFromWord(int32_t word) {
    return Ptr32<SGRHandle>::fromWord(uint32_t(word));
}

// ---- Lights --------------------------------------------------------------------------------

float* SGR_lightBlock() {
    return lights().block;
}

void SGR_setLightingDefaults() {
    Lights& l = lights();
    static const float directions[3][3] = {
        {0.98058f, 0.19612f, 0.0f}, {-0.73934f, 0.67333f, 0.0f}, {0.0f, 0.59849f, 0.80113f}};
    static const float colours[4][4] = {{1.0f, 0.93f, 0.81f, 1.0f},
                                        {0.36f, 0.33f, 0.32f, 1.0f},
                                        {0.5f, 0.46f, 0.42f, 1.0f},
                                        {0.2f, 0.2f, 0.2f, 1.0f}};
    std::memset(l.block, 0, sizeof l.block);
    // The directions are stored by component: four floats for x, four for y, four for z, with
    // light j in column j. The y of light 0, 0.19612, therefore goes to float 4.
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 3; ++c)
            l.block[c * 4 + j] = directions[j][c];
    for (int k = 0; k < 4; ++k) {
        std::memcpy(l.block + 12 + 4 * k, colours[k], sizeof colours[k]);
        // Both sets start with the same colours, so any mix of them gives the defaults. The table
        // is (r, g, b, a) and the sets are (a, r, g, b), hence the shuffled indices.
        for (int s = 0; s < 2; ++s) {
            l.sets[s][k][0] = colours[k][3];
            l.sets[s][k][1] = colours[k][0];
            l.sets[s][k][2] = colours[k][1];
            l.sets[s][k][3] = colours[k][2];
        }
    }
}

// Takes (r, g, b, a) and stores it alpha first. Light numbers above 2 go to the ambient slot.
// Changes to lights 0 to 2 enter the block when the next directional part is lit.
void SGR_setLightColour(int set, int light, const float colour[4]) {
    if (set < 0 || set > 1 || light < 0 || !colour) return;
    float* out = lights().sets[set][light > 2 ? 3 : light];
    out[0] = colour[3];
    out[1] = colour[0];
    out[2] = colour[1];
    out[3] = colour[2];
}

void SGR_setLightMixHook(SGRLightMixHook hook) {
    lights().mix = hook;
}

void SGR_setShadowColour(const float* source, float fadeStart, float fadeLength) {
    QVGL::PCDisplay* display = SGR_getDisplay();
    // Null ends the shadowing: the stencil test goes off and the colour blocks keep their last
    // values.
    if (!source) {
        if (display) display->SetStencilEnable(0);
        return;
    }
    if (display && SGR_settings().stencilShadows) {
        // Each pixel is shadowed at most once: the first shadow marks it.
        display->SetStencilZFail(port::gpu::STENCILOP_KEEP);
        display->SetStencilPass(port::gpu::STENCILOP_REPLACE);
        display->SetStencilFail(port::gpu::STENCILOP_KEEP);
        // With reference and masks at 1, a pixel whose bit is 0 passes and is set to 1; a second
        // shadow there finds 1 equal to 1, fails and leaves the pixel alone.
        display->SetStencilFunc(port::gpu::CMP_NOTEQUAL);
        display->SetStencilRef(1);
        display->SetStencilMask(1);
        display->SetStencilWriteMask(1);
        display->SetStencilEnable(1);
    }
    float* first = SGR_shadowColourBlock(0);
    float* second = SGR_shadowColourBlock(1);
    std::memcpy(first, source, 4 * sizeof(float));
    const float strength = source[3];
    // With strength 0.8, fade start 0.2 and length 50 the block holds 0.2, 0.6 and 0.02: the
    // start, the rest up to full strength, and the reciprocal of the length. Both values must be
    // positive, which also keeps the division from zero.
    if (fadeStart > 0.0f && fadeLength > 0.0f) {
        second[0] = fadeStart;
        second[1] = strength - fadeStart;
        second[2] = 1.0f / fadeLength;
    } else {
        second[0] = strength;
        second[1] = second[2] = 0.0f;
    }
    second[3] = 0.0f;
}

// The chosen entries lie inside the model, so this must run again whenever the part gets another
// one, as unshare and SGR_rebuildModel do.
int SGR_chooseLightKind(SGRPart* part) {
    if (!part) return SGR_LIGHT_NONE;
    const QVGL::ModelObject *first, *end;
    part->lightKind = SGR_LIGHT_NONE;
    part->lightFirst = part->lightEnd = nullptr;
    typeRange(part->model, "IrradLight::IrradBlock", &first, &end);
    // The irradiance entry wins while the setting is on. Otherwise the search starts over for a
    // "Light" entry, replacing the range found first.
    if (first && SGR_settings().irradianceLighting && !SGR_isIrradianceDisabled()) {
        part->lightKind = SGR_LIGHT_IRRADIANCE;
    } else {
        typeRange(part->model, "Light", &first, &end);
        if (first) part->lightKind = SGR_LIGHT_DIRECTIONAL;
    }
    if (first) {
        if (end - first > 1)
            SGSM_trace("SGR: '%s' has more than one light entry; the first is used\n",
                       part->name ? part->name : "");
        part->lightFirst = first;
        part->lightEnd = first + 1;
    }
    return part->lightKind;
}

namespace {
void lightModel(SGRPart* part, float* block, int shadeKind, float strength);
} // namespace

void SGR_lightPart(SGRPart* part, float* block, int shadeKind, float strength) {
    if (!part || !part->model) return;
    // A shared model's colours are lit for every part drawing it: its group keeps the lights.
    ShareGroup* group = groupOf(part);
    // The part works on the group's record during the lighting and hands it back afterwards. With
    // records of their own, two parts sharing colours would each light them without knowing of the
    // other's change.
    if (group) {
        activate(part);
        part->lightsDone = group->lit;
        part->litWith = group->litWith;
    }
    lightModel(part, block, shadeKind, strength);
    if (group) {
        group->lit = part->lightsDone;
        group->litWith = part->litWith;
    }
}

namespace {
// The light kind picks the way: directional and irradiance lights are compared with the last
// digest at each draw, fixed and ball lights are applied once, and a part with no kind is left as
// it is.
void lightModel(SGRPart* part, float* block, int shadeKind, float strength) {
    Lights& l = lights();
    switch (part->lightKind) {
    case SGR_LIGHT_DIRECTIONAL: {
        const QV::Math::Vector3 at{part->matrix.m[3][0], part->matrix.m[3][1],
                                   part->matrix.m[3][2]};
        const float s = l.mix ? l.mix(at) : 1.0f;
        for (int k = 0; k < 3; ++k) {
            float* row = l.block + 12 + 4 * k;
            // A weight of 0.25 with colours 0.8 and 0.4 gives 0.2 + 0.3 = 0.5. The 1 + c steps
            // over the alpha at the front of each set entry.
            for (int c = 0; c < 3; ++c)
                row[c] = s * l.sets[0][k][1 + c] + (1.0f - s) * l.sets[1][k][1 + c];
            row[3] = 1.0f;
        }
        // 112 bytes are the 28 floats of the block.
        if (part->lightFirst) copyIntoEntry(part, part->lightFirst, l.block, 112);
        // The render methods models draw with take their colours as given (lighting off), so
        // the lights reach the picture by lighting the model's colours here: again whenever the
        // lights differ from those it was last lit with (another stadium or lighting kind, a
        // light mix), never twice for the same lights.
        const uint32_t digest = sgrLightDigest(l.block);
        if (!part->lightsDone || part->litWith != digest) {
            part->model->Relight(l.block);
            part->litWith = digest;
            part->lightsDone = 1;
        }
        break;
    }
    case SGR_LIGHT_IRRADIANCE: {
        // Without a block the colours stay as they were last lit.
        if (!block) break;
        const float x = strength;
        // The first three floats are drawn towards 1 as the strength falls, and floats 4 to 39
        // towards 0, so a weak strength ends in even white light: 0.4 at strength 0.5 becomes 0.7.
        // Float 3 is not touched.
        if (shadeKind == 2) {
            for (int i = 0; i < 3; ++i)
                block[i] = x * block[i] + 1.0f - x;
            for (int i = 4; i < 40; ++i)
                block[i] *= x;
        } else if (shadeKind == 3) {
            // Here the whole block fades to black with the strength, without the white that kind 2
            // adds.
            for (int i = 0; i < 40; ++i)
                block[i] *= x;
        } else if (shadeKind == 1) {
            // The given light is dropped for an even grey of 0.75, the same from all sides.
            std::memset(block, 0, 40 * sizeof(float));
            block[0] = block[1] = block[2] = 0.75f;
        }
        if (part->lightFirst) copyIntoEntry(part, part->lightFirst, block, 160);
        // As with the directional lights, the block reaches the picture through the vertex
        // colours, lit again when the block has changed enough to show.
        const uint32_t digest = sgrIrradianceDigest(block);
        if (!part->lightsDone || part->litWith != digest) {
            part->model->RelightIrradiance(block);
            part->litWith = digest;
            part->lightsDone = 1;
        }
        break;
    }
    // Uses the light block as it stands at the first draw. Later light changes do not reach the
    // part until lightsDone is cleared, as a new instance or a rebuild does.
    case SGR_LIGHT_FIXED:
        if (!part->lightsDone) part->model->Relight(l.block);
        part->lightsDone = 1;
        break;
    case SGR_LIGHT_BALL:
        if (!part->lightsDone) {
            float ball[28] = {};
            // The three light colours stay zero, so the directions add nothing and the ball is lit
            // evenly by the ambient alone.
            ball[0] = ball[5] = ball[10] = 1.0f; // the three axes
            float ambient[4];
            std::memcpy(ambient, l.block + 24, sizeof ambient);
            // A share of each light is folded into the ambient. With the default colours, red
            // becomes 0.2 + 0.16 * (1.0 + 0.36 + 0.5) = 0.4976.
            for (int k = 0; k < 3; ++k) {
                float scaled[4];
                for (int c = 0; c < 4; ++c)
                    scaled[c] = 0.16f * l.block[12 + 4 * k + c];
                SGR_colourAdd(ambient, ambient, scaled);
            }
            std::memcpy(ball + 24, ambient, sizeof ambient);
            part->model->Relight(ball);
        }
        part->lightsDone = 1;
        break;
    default:
        break;
    }
}
} // namespace

// The result selects the branch in lightModel. The first test must come before the plain ball
// test, which would match the same names: "HUDBall" gives 1, "football" 3, and other names or null
// 2.
int SGR_shadeKindForName(const char* name) {
    if (!name) return 2;
    if (std::strstr(name, "HUD") && std::strstr(name, "Ball")) return 1;
    if (std::strstr(name, "ball") || std::strstr(name, "Ball")) return 3;
    return 2;
}

// ---- Colour helpers ------------------------------------------------------------------------

void SGR_colourAdd(float out[4], const float a[4], const float b[4]) {
    // Each channel is worked out before it is written, so out may be the same array as a or b; the
    // ball lighting uses it that way. Only the upper side is limited.
    for (int i = 0; i < 4; ++i) {
        const float v = a[i] + b[i];
        out[i] = v > 1.0f ? 1.0f : v;
    }
}

void SGR_colourMultiply(float out[4], const float a[4], const float b[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] * b[i];
}

void SGR_colourCopyClamped(float out[4], const float in[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = in[i] > 1.0f ? 1.0f : in[i];
}

// Packs alpha into the top byte, then red, green and blue. Values are rounded and held to 0..255:
// 0.5 is 127.5 and becomes 128, so (1, 0.5, 0, 0) gives 0xFF800000.
uint32_t SGR_colourPack(float a, float r, float g, float b) {
    auto byte = [](float v) {
        const long x = std::lround(v * 255.0f);
        return uint32_t(x < 0 ? 0 : x > 255 ? 255 : x);
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// ---- Morphs -------------------------------------------------------------------------------

SGRMorphEntry* SGR_buildMorphModel(const void* data, uint32_t size, const void*, const char* name,
                                   uint32_t relocationCount) {
    Tables& t = tables();
    SGRMorphEntry* entry = nullptr;
    for (SGRMorphEntry& e : t.morphs)
        if (!e.file && !entry) entry = &e;
    if (!entry) {
        SGSM_trace("SGR: no morph entry left for '%s'\n", name ? name : "");
        return nullptr;
    }
    // An instance of its own is needed, because the weights are written into its bytes and
    // SGR_destroyMorphModel unloads it without looking at the reference count.
    SGRObjectFile* file = loadFile(data, size, relocationCount, true);
    if (!file) return nullptr;
    QVGL::Model* model = nullptr;
    for (int i = 0; i < file->modelCount && !model; ++i)
        if (file->models[i]->morphData) model = file->models[i];
    const uint32_t* header = model ? model->morphData.get() : nullptr;
    // The third word of the morph data names the weights.
    float* weights = header ? Ptr32<float>::fromWord(header[2]) : nullptr;
    if (!weights) {
        SGSM_trace("SGR: '%s' holds no morph target\n", name ? name : "");
        // Undoes the load. The morph entry has not been written yet, so it is still free for the
        // next call.
        QVGL::DynamicLoader::Destroy(file->loader);
        CAGE_free(file->image);
        *file = SGRObjectFile{};
        return nullptr;
    }
    *entry = SGRMorphEntry{};
    if (name) std::strncpy(entry->tag, name, 3);
    entry->file = file;
    entry->morphData = model->morphData.word;
    entry->weights = weights;
    // The room in bytes turned into floats; SGR_applyMorph cuts its count to this, so it cannot
    // write past the weights.
    entry->weightCount = file->loader->RoomAt(weights) / 4;
    ++t.morphCount;
    return entry;
}

void SGR_applyMorph(SGRPart* part, SGRMorphEntry* entry, int count, const float* weights) {
    if (!part || !part->model || !entry || !entry->file) return;
    // Missing or all-zero weights leave the base shape, and then a shared model needs no separate
    // instance.
    bool moves = false;
    for (int i = 0; weights && i < count; ++i)
        moves = moves || weights[i] != 0.0f;
    if (groupOf(part)) {
        // A shared model keeps its base shape: no weight moves it, and a part shaped by its
        // weights gets vertices of its own.
        if (!moves) return;
        if (!unshare(part)) {
            SGSM_trace("SGR: '%s' keeps its base shape\n", part->name ? part->name : "");
            return;
        }
    }
    // Marks the bytes as changed, so that SGR_buildModel gives later nodes a new instance and not
    // this moved shape.
    if (moves) part->file->shaped = 1;
    // Fetched only now, since unshare may have replaced the model.
    QVGL::Model* model = part->model;
    // The base comes back first, or the new weights would be added on top of the last morph.
    model->RestoreMorphBase();
    model->Command("ClearMorph");
    // The model's own word is saved, because the entry's data takes its place while the morph is
    // applied and it has to come back afterwards.
    const uint32_t own = model->morphData.word;
    const uint32_t n = count < 0 ? 0 : std::min(uint32_t(count), entry->weightCount);
    if (weights && n) std::memcpy(entry->weights, weights, n * sizeof(float));
    // The target's data serves for this morph only: the model never keeps a word of a file
    // that may go away.
    model->morphData.word = entry->morphData;
    model->ApplyMorphs();
    model->morphData.word = own;
    model->Command("Morph");
}

// Parts shaped by this entry keep their shape, as their models hold no word of its file. A second
// call for the same entry finds no file and does nothing.
void SGR_destroyMorphModel(SGRMorphEntry* entry) {
    if (!entry || !entry->file) return;
    SGRObjectFile* file = entry->file;
    if (file->loader) QVGL::DynamicLoader::Destroy(file->loader);
    if (file->image) CAGE_free(file->image);
    *file = SGRObjectFile{};
    *entry = SGRMorphEntry{};
    --tables().morphCount;
}

int SGR_morphCount() {
    return tables().morphCount;
}

// ---- Purge ---------------------------------------------------------------------------------

void SGR_purgeSceneObjects() {
    Tables& t = tables();
    // Comes first: the saved textures must be released and the groups forgotten while the images
    // they point into still exist.
    dropShares();
    for (int i = t.fileCount; i-- > 0;) {
        // Files go whatever their reference counts, and those of the morph entries are among them.
        // The entries below are therefore only cleared, not unloaded a second time.
        SGRObjectFile& f = t.files[i];
        if (f.loader) QVGL::DynamicLoader::Destroy(f.loader);
        if (f.image) CAGE_free(f.image);
        f = SGRObjectFile{};
    }
    if (t.objectsSincePurge) SGSM_note("SGR: Deleted %d objects\n", t.objectsSincePurge);
    // From here the same object, part and handle entries are given out again, so no pointer from
    // before the purge may be kept.
    t.fileCount = t.objectCount = t.partCount = t.handleCount = t.objectsSincePurge = 0;
    for (SGRMorphEntry& e : t.morphs)
        e = SGRMorphEntry{};
    t.morphCount = 0;
    for (std::string& n : t.partNames)
        n.clear();
}

int SGR_objectsSincePurge() {
    return tables().objectsSincePurge;
}

// ---- Textures ------------------------------------------------------------------------------

namespace {

// The highest byte becomes the first letter: 0x6B697430 reads "kit0". This is the name under which
// the model's textures are looked up.
void idText(uint32_t id, char out[5]) {
    out[0] = char(id >> 24);
    out[1] = char(id >> 16);
    out[2] = char(id >> 8);
    out[3] = char(id);
    out[4] = 0;
}

} // namespace

// Adding a group that is already present takes no second place but applies its pages again, which
// brings in pages filled since. Returns 0 when the group was not accepted.
int SGR_addTextureSet(SGRObject* object, TextureGroup* group) {
    if (!object || !group) return 0;
    bool present = false;
    for (int i = 0; i < object->textureSetCount; ++i)
        present = present || object->textureSets[i] == group;
    if (!present) {
        if (object->textureSetCount >= 8) {
            SGSM_trace("SGR: '%s' has no room for another texture group\n", object->tag);
            return 0;
        }
        object->textureSets[object->textureSetCount++] = group;
    }
    for (int i = 0; i < object->partCount; ++i)
        if (object->parts[i]->texturesApplied) SGR_applyTextureSet(object->parts[i], group);
    return 1;
}

void SGR_applyTextureSet(SGRPart* part, TextureGroup* group) {
    if (!part || !part->model || !group) return;
    // Without this the textures would go to whichever part holds the shared model at the moment.
    activate(part);
    for (uint32_t i = 0; i < group->pageCount && i < uint32_t(kGroupPages); ++i) {
        TexturePage* page = group->pages[i];
        // Pages that are empty or have no shape yet are passed over, and the part keeps the
        // texture it shows under that name.
        if (!page || !page->inUse || !page->shape) continue;
        char name[5];
        idText(page->pageId, name);
        part->model->ReplaceTexture(name, page->shape);
    }
}

void SGR_replaceTexture(SGRObject* object, uint32_t id, TexturePage* page) {
    if (!object || !page) return;
    int at = 0;
    // One entry is kept for each id, so replacing the same texture again overwrites its page and
    // the list grows only with new ids.
    while (at < object->replacementCount && object->replacements[at].id != id)
        ++at;
    if (at == object->replacementCount) {
        if (at >= 24) {
            SGSM_trace("SGR: '%s' has no room for another texture replacement\n", object->tag);
            return;
        }
        ++object->replacementCount;
    }
    object->replacements[at].id = id;
    object->replacements[at].page = page;
    char name[5];
    idText(id, name);
    // A page without a shape is only noted in the list; the parts keep their present texture.
    for (int i = 0; i < object->partCount; ++i)
        if (object->parts[i]->model && page->shape) {
            activate(object->parts[i]);
            object->parts[i]->model->ReplaceTexture(name, page->shape);
        }
}

bool SGR_rebuildModel(SGRObject* object, SGRPart* part, const void* data, uint32_t size) {
    if (!object || !part || !part->file) return false;
    SGRObjectFile* file = part->file;
    // Saved first, because the file entry may be cleared below.
    const uint32_t relocations = file->relocationCount;
    if (groupOf(part)) {
        // The old file stays for the parts still sharing it.
        leaveShare(part);
    } else {
        // An unshared part's file is unloaded whole, whatever its reference count, so it must not
        // be in use by another part.
        if (file->loader) QVGL::DynamicLoader::Destroy(file->loader);
        if (file->image) CAGE_free(file->image);
        *file = SGRObjectFile{};
    }
    // If a step below fails, the null model makes drawOne and the setters skip the part.
    part->model = nullptr;
    SGRObjectFile* made = SGR_loadObjectFile(data, size, nullptr, relocations);
    if (!made) return false;
    part->file = made;
    // The rebuilt part needs a model not taken yet; unlike SGR_buildModel, this does not join a
    // share group.
    if (made->nextModel >= made->modelCount) return false;
    part->model = made->models[made->nextModel++];
    // The new model has neither this part's lights nor its textures, so both are set up again.
    // Matrix, range, pass, name and switch stay with the part.
    part->lightsDone = 0;
    chooseLights(part);
    for (int i = 0; i < object->textureSetCount; ++i)
        SGR_applyTextureSet(part, object->textureSets[i]);
    part->texturesApplied = 1;
    return true;
}

// ---- Accessors -----------------------------------------------------------------------------

int SGR_getTextureSetCount(const SGRObject* object) {
    return object ? object->textureSetCount : 0;
}

TextureGroup* SGR_getTextureSet(const SGRObject* object, int index) {
    return object && index >= 0 && index < object->textureSetCount ? object->textureSets[index]
                                                                   : nullptr;
}

TextureGroup* SGR_findTextureSetWithPage(SGRObject* object, uint32_t id) {
    for (int i = 0; object && i < object->textureSetCount; ++i)
        if (SGSM_findPageById(object->textureSets[i], id)) return object->textureSets[i];
    return nullptr;
}

void SGR_drawFirstPart(SGRObject* object) {
    if (object && object->partCount) SGR_drawPart(object, object->parts[0]);
}

// Finds the file's own "Model" symbol whose address is this part's model. The name comes from the
// file and can differ from the name the part was built with; no match gives an empty string.
const char* SGR_getModelName(const SGRPart* part) {
    if (!part || !part->file || !part->file->loader) return "";
    const QVGL::DynamicLoader* loader = part->file->loader;
    for (uint32_t i = 0; i < loader->SymbolCount(); ++i) {
        const QVGL::SymbolInfo info = loader->GetSymbol(i);
        if (info.own && info.address == part->model && info.kind &&
            std::strcmp(info.kind, "Model") == 0)
            return info.name ? info.name : "";
    }
    return "";
}

bool SGR_runModelProgram(SGRPart* part, const char* name) {
    if (!part || !part->model || !name) return false;
    // Both programs move the model's vertices, so a shared part needs its own instance first, and
    // when none can be made nothing is run.
    if ((std::strcmp(name, "ClearMorph") == 0 || std::strcmp(name, "Morph") == 0) && !unshare(part))
        return false;
    if (std::strcmp(name, "ClearMorph") == 0)
        part->model->RestoreMorphBase();
    else if (std::strcmp(name, "Morph") == 0)
        part->model->ApplyMorphs();
    else
        return false;
    // The vertices are changed before the command is sent, the same order as in SGR_applyMorph.
    part->model->Command(name);
    return true;
}

// ---- Render states -------------------------------------------------------------------------

namespace {

// Render states are bytes of the model, so the part gets an instance of its own before they
// change. Nothing is called when that fails.
template <class F> void forEachPrimState(SGRPart* part, F f) {
    const QVGL::ModelObject *first, *end;
    if (!part || !part->model || !part->file || !unshare(part)) return;
    typeRange(part->model, "GeoPrimState", &first, &end);
    for (const QVGL::ModelObject* e = first; e && e < end; ++e) {
        auto* state = static_cast<QVGL::GeoPrimState*>(e->object.get());
        // An entry is treated as a state only if the file has room for a whole one at that
        // address, so a short entry cannot lead to writes past its end.
        if (state && part->file->loader->RoomAt(state) >= sizeof(QVGL::GeoPrimState)) f(*state);
    }
}

} // namespace

void SGR_setModelBlend(SGRPart* part, int blendOn, int alphaTestOn, int blendType,
                       int alphaFunction, int alphaReference) {
    using namespace port::gpu;
    forEachPrimState(part, [&](QVGL::GeoPrimState& state) {
        // Type 1 adds the source scaled by its alpha, type 2 overwrites, and other types blend by
        // alpha. Type 3 is handled as blending off.
        if (blendOn && blendType != 3) {
            state.SetTransparencyMethod(1);
            if (blendType == 1)
                state.SetBlend(BLEND_SRCALPHA, BLEND_ONE, BLENDOP_ADD);
            else if (blendType == 2)
                state.SetBlend(BLEND_ONE, BLEND_ZERO, BLENDOP_ADD);
            else
                state.SetBlend(BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLENDOP_ADD);
        } else {
            state.SetTransparencyMethod(0);
            state.SetBlend(BLEND_ONE, BLEND_ZERO, BLENDOP_ADD);
        }
        // Function 1 is "always" in the table below, so it would let each pixel pass; the test is
        // switched off instead.
        if (alphaTestOn && alphaFunction != 1) {
            static const uint32_t kCompare[8] = {CMP_NEVER,     CMP_ALWAYS,  CMP_LESS,
                                                 CMP_LESSEQUAL, CMP_EQUAL,   CMP_GREATEREQUAL,
                                                 CMP_GREATER,   CMP_NOTEQUAL};
            state.SetAlphaTestEnable(1);
            // The caller's number is an index into the table, so 5 means greater or equal. Numbers
            // outside 0 to 7 fall back to "always".
            state.SetAlphaTestMethod(alphaFunction >= 0 && alphaFunction < 8
                                         ? kCompare[alphaFunction]
                                         : uint32_t(CMP_ALWAYS));
            state.SetAlphaCompareValue(uint32_t(alphaReference));
        } else {
            state.SetAlphaTestEnable(0);
        }
    });
}

// Goes through the same walk, so a part that shares its model gets its own instance here too, even
// when the setting would not change.
void SGR_setModelZWrite(SGRPart* part, int on) {
    forEachPrimState(part, [&](QVGL::GeoPrimState& state) { state.SetZWriteEnable(on ? 1 : 0); });
}
