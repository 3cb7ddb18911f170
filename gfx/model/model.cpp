/*
 * Turns model records read from a loaded file into drawable models, draws their trees, and keeps
 * the growing lists of code-built dynamic models. A record goes through Model::CheckLoaded while
 * its words are still the file's own; Construct then swaps the instance words for runner blocks,
 * Draw runs those blocks, and Destruct frees them. Matrices and the copy index reach the runner
 * through static state in ViewPort and Runner, so they are set again before a model's instances
 * run. RegisterObjectKinds ties these steps to the loader by kind name, so it has to run before
 * objects of these kinds are loaded.
 */
#include "gfx/model/model.h"

#include "gfx/model/model_morph.h"
#include "gfx/model/model_parts.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/symbol_pool.h"
#include "gfx/device/viewport.h"
#include "gfx/object/dynamic_loader.h"
#include "gfx/render/pcode_runner.h"
#include "gfx/render/render_method.h"
#include "gfx/texture/tar.h"
#include "platform/maths.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace model_detail {

using namespace QVGL;

// Size of one TAR record. The copies of a TAR lie back to back, so copy 2 starts 96 bytes after
// the first.
constexpr uint32_t kTarBytes = 48;

// Null until SetDrawArrayHooks runs; the callers test each pointer before using it, so a hook that
// is not installed just drops its step.
DrawArrayHooks gDrawArrayHooks{};

// The file's instance block {method, n, n x {count, data word}} as the runner's block.
VariableBlock* makeBlock(const uint32_t* file) {
    // A null instance word gives a null block, which Construct stores as word 0. The same result
    // stands for a failed allocation.
    if (!file) return nullptr;
    const uint32_t n = file[1];
    // Room is made for at least one slot, even when n is 0.
    const uint32_t bytes = uint32_t(sizeof(RenderMethod*) + (n ? n : 1) * sizeof(VariableSlot));
    auto* block = static_cast<VariableBlock*>(CAGE_alloc(bytes));
    if (!block) return nullptr;
    block->instance = Ptr32<RenderMethod>::fromWord(file[0]);
    // The pairs start at word 2: slot 1 takes its count from word 4 and its data address from word
    // 5.
    for (uint32_t i = 0; i < n; ++i) {
        block->slots[i].count = int32_t(file[2 + 2 * i]);
        block->slots[i].data = Ptr32<const void>::fromWord(file[3 + 2 * i]);
    }
    return block;
}

void multiply(const Matrix44& a, const Matrix44& b, Matrix44* out) {
    MATRIX_multiply(&a, &b, out);
}

} // namespace model_detail

namespace QVGL {

using namespace model_detail;

// The bits begin right after the two-byte count, inside the same record. Bit 10 is bit 2 of bit
// byte 1, which is byte 3 of the record. A bit at or past the count reads as false, so callers may
// ask for an index the set does not cover.
bool BitSet::Test(uint32_t bit) const {
    if (bit >= count) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(this) + 2;
    return (bytes[bit / 8] >> (bit % 8)) & 1;
}

// A bit at or past the count is ignored, which keeps the write inside the record; the set never
// grows.
void BitSet::Set(uint32_t bit, bool on) {
    if (bit >= count) return;
    auto* bytes = reinterpret_cast<uint8_t*>(this) + 2;
    if (on)
        bytes[bit / 8] = uint8_t(bytes[bit / 8] | (1u << (bit % 8)));
    else
        bytes[bit / 8] = uint8_t(bytes[bit / 8] & ~(1u << (bit % 8)));
}

// Replaces each instance word of the part table, which names a block in the file, with the word of
// a newly allocated runner block. It must run once for a record: a second run would read the
// runner's blocks as file blocks.
void Model::Construct(void* object, DynamicLoader*, const char*) {
    auto* model = static_cast<Model*>(object);
    // Five frames back, so a model that was just loaded does not pass for one drawn in the current
    // frame.
    model->lastDrawnFrame = Context::GetFrameCounter() - 5;
    uint32_t* table = model->partTable.get();
    if (!table) return;
    // Blocks are built in either case; a nonzero first word only leaves out the
    // SilenceSharedUploads calls.
    const bool prepared = table[0] != 0;
    forEachInstanceWord(model, [&](uint32_t, uint32_t position, uint32_t* word) {
        VariableBlock* block = makeBlock(Ptr32<uint32_t>::fromWord(*word));
        *word = Ptr32<VariableBlock>::toWord(block);
        if (!prepared && block && block->instance)
            RenderMethod::SilenceSharedUploads(block->instance, int32_t(position));
    });
}

namespace {
// Methods are compared by address. The built-in ones are looked up in their own linked list first,
// and anything else must be known to the loader as a "RenderMethod" object.
bool isMethod(const RenderMethod* m) {
    for (const RenderMethod* b = RenderMethod::BuiltInList(); b; b = b->next.get())
        if (b == m) return true;
    return DynamicLoader::IsLoadedObject(m, "RenderMethod");
}

// `bytes` bytes at an aligned address inside the file.
bool insideFile(const void* p, uint64_t bytes, const DynamicLoader* loader) {
    // Null and unaligned addresses fail before the loader is asked for the room left after p.
    return p && reinterpret_cast<uintptr_t>(p) % 4 == 0 && loader->RoomAt(p) >= bytes;
}

// The children lists lead to loaded models, each list ends, and no model is its own
// descendant: drawing walks the lists and recurses into every child.
const char* checkChildren(const Model* model, std::vector<const Model*>& path) {
    // The path holds the ancestors of the model being visited, not all models seen so far. A model
    // reached through two different parents is therefore accepted, while one that turns up below
    // itself is refused before the recursion can run on without end.
    if (std::find(path.begin(), path.end(), model) != path.end())
        return "its children lead back to itself";
    path.push_back(model);
    for (const Ptr32<Model>& head : model->children) {
        // A fresh list for each of the three heads catches a next pointer that leads back into the
        // same list.
        std::vector<const Model*> seen;
        for (const Model* child = head.get(); child; child = child->next.get()) {
            // This comes before the child's next and children words are read, since those can only
            // be followed in a real model.
            if (!DynamicLoader::IsLoadedObject(child, "Model")) return "a child is not a model";
            if (std::find(seen.begin(), seen.end(), child) != seen.end())
                return "a list of children does not end";
            seen.push_back(child);
            if (const char* fault = checkChildren(child, path)) return fault;
        }
    }
    // Leaves the path as the caller had it. After a fault it stays longer, which does no harm
    // because the whole walk is given up.
    path.pop_back();
    return nullptr;
}

// The words only drawing follows: fix-ups, texture targets, the child's matrix and children.
const char* checkDrawnWords(const Model* model, const DynamicLoader* loader) {
    if (const uint32_t* p = model->fixups.get()) {
        // The count itself must be inside the file before it is read. The size is worked out in 64
        // bits: a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass.
        if (!insideFile(p, 4, loader) || !insideFile(p, 4 + 8 * uint64_t(p[0]), loader))
            return "its fix-ups do not end inside the file";
        for (uint32_t i = 0; i < p[0]; ++i)
            if (!insideFile(Ptr32<uint32_t>::fromWord(p[1 + 2 * i]), 4, loader))
                return "a fix-up's address lies outside the file";
    }
    if (const uint32_t* p = model->textureTargets.get()) {
        for (;;) {
            // The list ends with a single null name word, so only four bytes are required here;
            // the entry's second word is tested once the name is known not to be null.
            if (!insideFile(p, 4, loader)) return "its texture targets do not end inside the file";
            if (p[0] == 0) break;
            if (!insideFile(p, 8, loader) ||
                !std::memchr(Ptr32<const char>::fromWord(p[0]), 0,
                             loader->RoomAt(Ptr32<const char>::fromWord(p[0]))))
                return "a texture target's name lies outside the file";
            const uint32_t n = p[1];
            // The bit set follows the n TAR words. Its address is only computed here; the next
            // test makes sure that its first word is inside the file before the count in it is
            // read.
            const auto* set = reinterpret_cast<const BitSet*>(p + 2 + uint64_t(n));
            if (!insideFile(p, 8 + 4 * uint64_t(n) + 4, loader) || set->count < n ||
                !insideFile(set, (set->ByteSize() + 3) / 4 * 4, loader))
                return "its texture targets do not end inside the file";
            for (uint32_t i = 0; i < n; ++i) {
                // A TAR whose bit is set has one record per copy, so with a copy count of 3 it
                // must have 144 bytes of room; otherwise 48 are enough. A null TAR word is
                // accepted because ReplaceTexture passes over it.
                const uint32_t records = set->Test(i) ? model->copyCount : 1;
                const uint8_t* tar = Ptr32<uint8_t>::fromWord(p[2 + i]);
                if (tar && !insideFile(tar, uint64_t(kTarBytes) * records, loader))
                    return "a texture target's TAR lies outside the file";
            }
            // Two header words, n TAR words, then the set rounded up to whole words. With n = 3
            // and 3 bits the set takes 3 bytes, so one word, and the next entry is 6 words on.
            // FindTextureTarget steps in the same way.
            p += 2 + n + (set->ByteSize() + 3) / 4;
        }
    }
    // A null matrix is valid. One that is present needs the full alignment of Matrix44, because
    // Draw reads it in place.
    if (const Matrix44* m = model->matrix.get())
        if (reinterpret_cast<uintptr_t>(m) % alignof(Matrix44) ||
            !insideFile(m, sizeof(Matrix44), loader))
            return "its matrix does not lie aligned inside the file";
    std::vector<const Model*> path;
    return checkChildren(model, path);
}

// The part table and the instance blocks it names lie inside the file, every instance naming
// a render method.
const char* checkPartTable(const Model* model, const DynamicLoader* loader) {
    const uint32_t* table = model->partTable.get();
    if (!table) return nullptr;
    if (reinterpret_cast<uintptr_t>(table) % 4) return "its part table is not aligned";
    // The checks below count in whole words from the start of the table, and `at` is the index of
    // the next word to read. It starts at 1, past the prepared word.
    const uint32_t words = loader->RoomAt(table) / 4;
    // A part count of 0 still means one unnamed part, with its own instance count in the table.
    const uint64_t parts = model->partCount ? model->partCount : 1;
    uint64_t at = 1;
    for (uint64_t part = 0; part < parts; ++part) {
        if (at >= words) return "its part table does not end inside the file";
        const uint64_t instances = table[at++];
        // Comparing with the words left, rather than adding to `at`, holds for any count in the
        // file.
        if (instances > words - at) return "its part table does not end inside the file";
        for (uint64_t k = 0; k < instances; ++k, ++at) {
            const uint32_t* file = Ptr32<const uint32_t>::fromWord(table[at]);
            if (!file) continue;
            const uint32_t room = loader->RoomAt(file) / 4;
            // At least the method and slot count must fit before file[1] is read; then 2 words per
            // slot are added. Three slots need 8 words.
            if (reinterpret_cast<uintptr_t>(file) % 4 || room < 2 ||
                uint64_t(file[1]) * 2 + 2 > room)
                return "an instance block does not lie inside the file";
            const RenderMethod* method = Ptr32<const RenderMethod>::fromWord(file[0]);
            if (method && !isMethod(method)) return "an instance is not a render method";
        }
    }
    return nullptr;
}

} // namespace

// Returns the first fault found, or null. The record itself is tested first, because the other
// checks read its fields. The part table is tested while its words still name file blocks, so this
// must come before Construct.
const char* Model::CheckLoaded(const Model* model, const DynamicLoader* loader) {
    if (!model || !loader || loader->RoomAt(model) < sizeof(Model) ||
        reinterpret_cast<uintptr_t>(model) % 4)
        return "the record lies outside the file";
    if (const char* fault = checkPartTable(model, loader)) return fault;
    if (const char* fault = CheckMorphWords(model, loader)) return fault;
    return checkDrawnWords(model, loader);
}

// Frees the blocks that Construct allocated and clears their words. It may run only on a
// constructed model, since before that the words name memory inside the file, which CAGE_alloc did
// not hand out.
void Model::Destruct(void* object) {
    auto* model = static_cast<Model*>(object);
    forEachInstanceWord(model, [](uint32_t, uint32_t, uint32_t* word) {
        CAGE_free(Ptr32<VariableBlock>::fromWord(*word));
        *word = 0;
    });
}

// Draws the model's own instances first and its children afterwards. A disabled or culled model
// returns 0 at once, so its children are not visited either; the results of the children do not
// change the value returned here.
uint32_t Model::Draw(const Matrix44& world) {
    if (!enabled) return 0;
    RenderTarget* target = Context::GetLastPumpedTarget();
    ViewPort* viewport = target ? target->GetCurrentViewPort() : nullptr;
    // Without a target or a current viewport there is nothing to test against, and the model is
    // drawn.
    if (viewport && viewport->sphereCulling) {
        const Vector3 centre{sphere[0], sphere[1], sphere[2]};
        Vector3 moved;
        MATRIX_transformPoint(&centre, &world, &moved);
        if (!viewport->TestSphere(moved, sphere[3])) return 0;
    }
    lastDrawnFrame = Context::GetFrameCounter();
    // These matrices are shared by all models. Each child overwrites them in its own Draw, so the
    // instances of this model have to run before the child loops below.
    ViewPort::gpModelMatrix = world;
    multiply(world, ViewPort::gpViewProjectionMatrix, &ViewPort::gpModelViewProjectionMatrix);
    multiply(world, ViewPort::gpViewMatrix, &ViewPort::gpModelViewMatrix);
    // The fixed values are written again on every draw, before the instances run.
    ApplyFixups();
    Runner::SetCopyIndex(copyIndex);
    forEachVisibleInstance(this, [](VariableBlock* block) {
        RunPCode(block->instance, block);
        return true;
    });
    // The first list uses the parent's matrix and ignores a child's own.
    for (Model* child = children[0].get(); child; child = child->next.get())
        child->Draw(world);
    // The second list uses the child's own matrix alone, with identity when it has none, so the
    // parent's movement does not reach it.
    for (Model* child = children[1].get(); child; child = child->next.get()) {
        Matrix44 own;
        if (child->matrix)
            own = *child->matrix.get();
        else
            MATRIX_identity(&own);
        child->Draw(own);
    }
    // The third list combines both: a child with matrix M gets M and world multiplied in that
    // order, and a child without one simply follows the parent.
    for (Model* child = children[2].get(); child; child = child->next.get()) {
        Matrix44 combined;
        if (child->matrix)
            multiply(*child->matrix.get(), world, &combined);
        else
            combined = world;
        child->Draw(combined);
    }
    Device::SetModelMatricesChanged(1);
    return 1;
}

// With two parts of the same name the lower index wins. Parts without a name are passed over, and
// a part count of 0 always gives -1.
int32_t Model::FindPart(const char* name) const {
    const Ptr32<const char>* names = partNames.get();
    if (!names || !name) return -1;
    for (uint32_t i = 0; i < partCount; ++i)
        if (names[i] && std::strcmp(names[i].get(), name) == 0) return int32_t(i);
    return -1;
}

// With FindEndOfType this gives a half-open range. For the names a1, b1, b2, c1 and the prefix "b"
// the results are entries 1 and 3. When nothing matches both return the end of the list, so the
// range is empty. The prefix must not be null.
const ModelObject* Model::FindFirstOfType(const char* prefix) const {
    const ModelObject* list = objects.get();
    const uint32_t n = objectCount & 0x0FFFFFFFu;
    const size_t length = std::strlen(prefix);
    for (uint32_t i = 0; i < n; ++i)
        if (list[i].name && std::strncmp(list[i].name.get(), prefix, length) == 0) return list + i;
    return list + n;
}

const ModelObject* Model::FindEndOfType(const char* prefix) const {
    const ModelObject* list = objects.get();
    const uint32_t n = objectCount & 0x0FFFFFFFu;
    const size_t length = std::strlen(prefix);
    // Counting down this way visits n - 1 to 0 and does not run at all for an empty list, where an
    // unsigned i >= 0 test would never end.
    for (uint32_t i = n; i-- > 0;)
        if (list[i].name && std::strncmp(list[i].name.get(), prefix, length) == 0)
            return list + i + 1;
    return list + n;
}

// With a null `out` this only tells whether the target exists. The result points into the model's
// own words, so it is valid only as long as the model's image, and its stride is taken from the
// copy index at the time of the call.
bool Model::FindTextureTarget(const char* name, TextureTarget* out) const {
    uint32_t* p = textureTargets.get();
    if (!p || !name) return false;
    while (p[0] != 0) {
        const char* entryName = Ptr32<const char>::fromWord(p[0]);
        const uint32_t n = p[1];
        auto* set = reinterpret_cast<BitSet*>(p + 2 + n);
        if (std::strcmp(entryName, name) == 0) {
            if (out)
                *out = TextureTarget{entryName, n, copyIndex * kTarBytes,
                                     reinterpret_cast<Ptr32<uint8_t>*>(p + 2), set};
            return true;
        }
        p += 2 + n + (set->ByteSize() + 3) / 4;
    }
    return false;
}

bool Model::ReplaceTexture(const char* name, ShapeRecord* shape) {
    TextureTarget target;
    if (!FindTextureTarget(name, &target)) return false;
    for (uint32_t i = 0; i < target.count; ++i) {
        uint8_t* tar = target.tars[i].get();
        if (!tar) continue;
        // TARs with one record per copy are changed for the current copy only: copy index 2 moves
        // 96 bytes on. A TAR whose bit is clear has a single record that serves all copies.
        if (target.copied->Test(i)) tar += target.copyStride;
        reinterpret_cast<TAR*>(tar)->SetShape(shape);
    }
    return true;
}

void Model::ApplyFixups() {
    const uint32_t* p = fixups.get();
    if (!p) return;
    // Address and value alternate from word 1, so entry 1 uses words 3 and 4. Entries are applied
    // in order, and the last one wins when two name the same address.
    for (uint32_t i = 0; i < p[0]; ++i)
        if (uint32_t* at = Ptr32<uint32_t>::fromWord(p[1 + 2 * i])) *at = p[2 + 2 * i];
}

// ---- Dynamic model -------------------------------------------------------------------------

void SetDrawArrayHooks(const DrawArrayHooks& hooks) {
    gDrawArrayHooks = hooks;
}

// The matrix is kept as 16 plain floats, so a dynamic model can sit at any offset of its owner;
// the maths functions work on an aligned copy.
void DynamicModel::Init() {
    // Nothing is freed here, so a model that already holds lists must go through Release first.
    Matrix44 identity;
    MATRIX_identity(&identity);
    CopyMatrix(matrix, &identity.m[0][0]);
    capacity = count = 0;
    instances = nullptr;
    drawArrays = nullptr;
}

// Stores the pointer without taking ownership; Release frees the lists but not the instances.
// Capacity goes 16, 32, 64 and so on.
int32_t DynamicModel::AddRenderMethod(VariableBlock* instance) {
    if (count == capacity) {
        const uint32_t grown = capacity ? capacity * 2 : 16;
        auto* list = static_cast<VariableBlock**>(
            Alloc(grown * uint32_t(sizeof(VariableBlock*)), "Dynamic Model Geoprim list"));
        auto* arrays = static_cast<DrawArray**>(
            Alloc(grown * uint32_t(sizeof(DrawArray*)), "Dynamic Model Draw Array list"));
        // Both new lists are obtained before the old ones are touched, so a failure leaves the
        // model as it was. Free is given the byte size of the allocation: `grown` entries for the
        // new lists and `capacity` entries for the old ones.
        if (!list || !arrays) {
            if (list) Free(list, grown * uint32_t(sizeof(VariableBlock*)));
            if (arrays) Free(arrays, grown * uint32_t(sizeof(DrawArray*)));
            return -1;
        }
        std::memset(arrays, 0, grown * sizeof(DrawArray*));
        if (count) {
            std::memcpy(list, instances, count * sizeof(VariableBlock*));
            std::memcpy(arrays, drawArrays, count * sizeof(DrawArray*));
        }
        if (instances) Free(instances, capacity * uint32_t(sizeof(VariableBlock*)));
        if (drawArrays) Free(drawArrays, capacity * uint32_t(sizeof(DrawArray*)));
        instances = list;
        drawArrays = arrays;
        capacity = grown;
    }
    instances[count] = instance;
    drawArrays[count] = nullptr;
    return int32_t(count++);
}

void DynamicModel::Submit() {
    Matrix44 world;
    CopyMatrix(&world.m[0][0], matrix);
    ViewPort::gpModelMatrix = world;
    multiply(world, ViewPort::gpViewProjectionMatrix, &ViewPort::gpModelViewProjectionMatrix);
    multiply(world, ViewPort::gpViewMatrix, &ViewPort::gpModelViewMatrix);
    // Clears a copy index that an earlier Model::Draw may have left in the runner.
    Runner::SetCopyIndex(0);
    DrawAll();
}

void DynamicModel::DrawAll() {
    for (uint32_t i = 0; i < count; ++i) {
        // A draw array takes the place of the instance's code. Without a draw hook the entry falls
        // back to its instance, and an entry with neither is skipped. The matrix passed on is the
        // shared one, so Submit, or a caller in its place, must have set it.
        if (drawArrays[i] && gDrawArrayHooks.draw) {
            if (gDrawArrayHooks.setMatrix)
                gDrawArrayHooks.setMatrix(drawArrays[i], &ViewPort::gpModelMatrix.m[0][0]);
            gDrawArrayHooks.draw(drawArrays[i]);
        } else if (instances[i]) {
            RunPCode(instances[i]->instance, instances[i]);
        }
    }
}

void DynamicModel::Release() {
    // The draw arrays are released while the list that names them still exists. Afterwards the
    // lists are empty again, so the model can be filled anew and a second Release finds nothing to
    // free.
    for (uint32_t i = 0; i < count; ++i)
        if (drawArrays[i] && gDrawArrayHooks.release) gDrawArrayHooks.release(drawArrays[i]);
    if (instances) Free(instances, capacity * uint32_t(sizeof(VariableBlock*)));
    if (drawArrays) Free(drawArrays, capacity * uint32_t(sizeof(DrawArray*)));
    instances = nullptr;
    drawArrays = nullptr;
    capacity = count = 0;
}

// ---- Small helpers -------------------------------------------------------------------------

void CopyMatrix(float* destination, const float* source) {
    std::memcpy(destination, source, 16 * sizeof(float));
}

void EmptyFunction() {}

// Alpha comes first in the output: 0x80FF0000 gives about 0.502, 1, 0, 0. The relighting code
// relies on this order when it packs the colour again.
void ColourToFloats(uint32_t argb, float* out) {
    out[0] = float((argb >> 24) & 255) / 255.0f;
    out[1] = float((argb >> 16) & 255) / 255.0f;
    out[2] = float((argb >> 8) & 255) / 255.0f;
    out[3] = float(argb & 255) / 255.0f;
}

// Alpha is passed through without scaling or clamping. The colours are limited only from above:
// with k = 2, a red of 0.75 becomes 1 and a green of 0.25 becomes 0.5.
void ScaleLightColour(float* out, float k, float alpha, float red, float green, float blue) {
    auto clamp = [](float v) { return v < 1.0f ? v : 1.0f; };
    out[0] = alpha;
    out[1] = clamp(k * red);
    out[2] = clamp(k * green);
    out[3] = clamp(k * blue);
}

// ---- Object kinds of the loader ------------------------------------------------------------

namespace {
void constructRenderMethod(void* object, DynamicLoader* loader, const char*) {
    auto* method = static_cast<RenderMethod*>(object);
    RenderMethod::Prepare(method, loader);
    // The loader keeps the address of every section entry, so that the sections can be found
    // again when the object moves.
    uint32_t* table = method->pcodeToUse.get();
    // Empty entries are left out, and without a loader there is nobody to keep the addresses.
    for (uint32_t i = 0; loader && i < method->SlotCount(); ++i)
        if (table[i]) loader->AddPatchAddress(table + i);
}
const char* checkRenderMethod(const void* object, const DynamicLoader* loader) {
    return RenderMethod::CheckLoaded(static_cast<const RenderMethod*>(object), loader);
}
const char* checkModel(const void* object, const DynamicLoader* loader) {
    return Model::CheckLoaded(static_cast<const Model*>(object), loader);
}
void destroyRenderMethod(void* object) {
    RenderMethod::Destroy(static_cast<RenderMethod*>(object));
}
void constructTar(void* object, DynamicLoader*, const char*) {
    TAR::ConstructObject(static_cast<TAR*>(object));
}
void destroyTar(void* object) {
    TAR::DestructObject(static_cast<TAR*>(object));
}
void* constructRuntimeTar(const char* text, DynamicLoader*, uint32_t* count, uint8_t* keep,
                          const char*) {
    return TAR::ConstructArray(text, count, keep);
}
void destroyRuntimeTar(void* object, uint32_t count) {
    TAR::DestructArray(static_cast<TAR*>(object), count);
}
} // namespace

// The names must match the ones used in lookups: isMethod asks for "RenderMethod" and
// checkChildren for "Model". TARs are registered twice, once for objects in a file and once for
// those built from text at run time, where the destructor is given the count of TARs to destroy.
void RegisterObjectKinds() {
    ConstructorRegistry& objects = ConstructorRegistry::Objects();
    objects.Register("RenderMethod", &constructRenderMethod, &destroyRenderMethod);
    objects.RegisterCheck("RenderMethod", &checkRenderMethod);
    objects.Register("Model", &Model::Construct, &Model::Destruct);
    objects.RegisterCheck("Model", &checkModel);
    objects.Register("QVGL::TAR", &constructTar, &destroyTar);
    ConstructorRegistry::Runtime().Register("QVGL::TAR", &constructRuntimeTar, &destroyRuntimeTar);
}

} // namespace QVGL
