/*
 * Builds evaluator templates in memory from a registered class, where otherwise they would come
 * out of a loaded object. A template is two blocks: the defaults, an image of the object with its
 * input names filled in, and the description, which holds sizes, offsets, an optional plugin table
 * and copies of the child templates. NewEvaluator turns the description into a live object and
 * DeleteEvaluator takes that object down again. FreeTemplate gives back both blocks, together with
 * the name strings held by the defaults.
 */
#include "gfx/anim/template_builder.h"

#include "gfx/core/core_memory.h"
#include "gfx/core/core_result.h"

#include <cstring>

namespace QvglAnim {

namespace {
void tbPut16(uint8_t* p, uint32_t at, uint32_t v) {
    const uint16_t x = uint16_t(v);
    std::memcpy(p + at, &x, 2);
}
void tbPut32(uint8_t* p, uint32_t at, uint32_t v) {
    std::memcpy(p + at, &v, 4);
}
} // namespace

int BuildTemplate(const char* className, uint32_t stateSize, const PluginEntry* plugins,
                  int pluginCount, BuiltTemplate* out) {
    return BuildTemplateWithChildren(className, stateSize, plugins, pluginCount, nullptr, nullptr,
                                     0, out);
}

int BuildTemplateWithChildren(const char* className, uint32_t stateSize, const PluginEntry* plugins,
                              int pluginCount, const BuiltTemplate* children,
                              const uint16_t* slotOffsets, int childCount, BuiltTemplate* out) {
    *out = BuiltTemplate{};
    EvaluatorRegistry* registry = GetEvaluatorRegistry();
    EvaluatorClass* c = registry ? registry->Find(className) : nullptr;
    if (!c) return QvglCore::kUnknownType;
    const uint32_t inputs = uint32_t(c->inputCount);
    const uint32_t length = kEvaluatorHeader + kInputSize * inputs + stateSize;
    // The length is stored in a 16-bit field at offset 18, so a longer object cannot be described.
    if (length > 0xFFFF) return QvglCore::kOutOfMemory;
    const uint32_t strings = 2 * inputs;
    const uint32_t slots = uint32_t(childCount);
    // The 32-byte header is followed by the string offsets, the slot offsets, the plugin table and
    // the children. With 3 inputs, 2 children and 1 plugin, the table starts at 32 + 12 + 4 = 48
    // and the children at 48 + 12 = 60.
    const uint32_t tableAt = 32 + 2 * strings + 2 * slots;
    uint32_t childBytes = 0, childInstances = 0;
    for (int i = 0; i < childCount; ++i) {
        childBytes += children[i].size;
        childInstances += children[i].instanceSize;
    }
    const uint32_t childAt = tableAt + (pluginCount ? 4 + 8 * uint32_t(pluginCount) : 0);
    const uint32_t size = childAt + childBytes;
    uint8_t* d = static_cast<uint8_t*>(QvglCore::AllocAligned(length, 16, "QvglAnim::Defaults", 0));
    uint8_t* t = static_cast<uint8_t*>(QvglCore::AllocAligned(size, 16, "QvglAnim::Template", 0));
    // One allocation may have succeeded without the other, so each is tested before it is freed.
    // No names have been assigned yet, so there are no strings to release.
    if (!d || !t) {
        if (d) QvglCore::Free(d, length);
        if (t) QvglCore::Free(t, size);
        return QvglCore::kOutOfMemory;
    }
    std::memset(d, 0, length);
    std::memset(t, 0, size);
    Evaluator* e = reinterpret_cast<Evaluator*>(d);
    e->defaults = Ptr32<uint8_t>::toWord(d);
    e->accessor = InputAccessorWord();
    // This is the address of the class's evaluate field, not of the function stored there.
    e->evaluate = Ptr32<EvaluateFn>::toWord(&c->evaluate);
    for (uint32_t i = 0; i < inputs; ++i) {
        QvglCore::AssetRef* r = e->Input(int32_t(i));
        r->mType.Assign(c->inputs[i].typeName);
        r->mName.Assign(c->inputs[i].inputName);
    }
    tbPut16(t, 0, pluginCount ? 3 : 1);
    tbPut16(t, 2, slots);
    tbPut32(t, 4, Ptr32<uint8_t>::toWord(d));
    // The object is padded to a multiple of 16 before the children's space is added: a length of
    // 100 takes 112 bytes.
    const uint32_t own = (length + 15) & ~15u;
    const uint32_t instance = own + childInstances;
    tbPut32(t, 12, instance);
    tbPut16(t, 16, own);
    tbPut16(t, 30, slots);
    tbPut16(t, 18, length);
    tbPut16(t, 24, strings);
    for (uint32_t i = 0; i < inputs; ++i) {
        // Each input has two string words, 4 bytes apart, hence twice as many strings as inputs.
        // Three inputs fill bytes 32 to 43.
        tbPut16(t, 32 + 4 * i, kEvaluatorHeader + kInputSize * i);
        tbPut16(t, 34 + 4 * i, kEvaluatorHeader + kInputSize * i + 4);
    }
    for (uint32_t i = 0; i < slots; ++i)
        tbPut16(t, 32 + 2 * strings + 2 * i, slotOffsets[i]);
    uint32_t at = childAt;
    for (int i = 0; i < childCount; ++i) {
        // Only the child's description is copied. Its word at offset 4 still points to the child's
        // own defaults block.
        std::memcpy(t + at, children[i].bytes, children[i].size);
        at += children[i].size;
    }
    if (pluginCount) {
        tbPut32(t, tableAt, uint32_t(pluginCount));
        for (int i = 0; i < pluginCount; ++i) {
            QvglCore::String type;
            type.Intern(plugins[i].animationType, 1);
            tbPut32(t, tableAt + 4 + 8 * i, type.word);
            tbPut32(t, tableAt + 8 + 8 * i, Ptr32<const EvalPlugin>::toWord(plugins[i].plugin));
        }
    }
    out->bytes = t;
    out->size = size;
    out->defaults = d;
    out->defaultsSize = length;
    out->instanceSize = instance;
    return QvglCore::kOk;
}

void FreeTemplate(BuiltTemplate* t) {
    if (t->defaults) {
        Evaluator* e = reinterpret_cast<Evaluator*>(t->defaults);
        const uint32_t inputs = (t->defaultsSize - kEvaluatorHeader) / kInputSize;
        EvaluatorClass* c = e->CurrentClass();
        // The class's count is preferred because the block's size also covers the state, which the
        // division would count as further inputs.
        const uint32_t n = c ? uint32_t(c->inputCount) : inputs;
        for (uint32_t i = 0; i < n; ++i) {
            e->Input(int32_t(i))->mType.Release();
            e->Input(int32_t(i))->mName.Release();
        }
        QvglCore::Free(t->defaults, t->defaultsSize);
    }
    if (t->bytes) QvglCore::Free(t->bytes, t->size);
    *t = BuiltTemplate{};
}

Evaluator* NewEvaluator(const BuiltTemplate& t) {
    uint8_t* block =
        static_cast<uint8_t*>(QvglCore::AllocAligned(t.instanceSize, 16, "QvglAnim::Evaluator", 0));
    if (!block) return nullptr;
    std::memset(block, 0, t.instanceSize);
    // Instantiate receives the address of this cursor and may move it, so block keeps the start
    // for the return value.
    uint8_t* memory = block;
    Template::Instantiate(t.bytes, &memory);
    return reinterpret_cast<Evaluator*>(block);
}

void DeleteEvaluator(Evaluator* e) {
    if (!e) return;
    // Inputs are unbound while the object still exists; Release comes last.
    e->ClearInputs();
    Template::Release(e);
}

} // namespace QvglAnim
