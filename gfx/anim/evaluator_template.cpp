// Evaluator templates: the type description of an evaluator object inside a loaded graph.
//
//   0  u16 flags: bit 0 info record; bit 1 plugin table; bit 2 channel program
//   2  u16 child count
//   4  u32 word of the default contents (with an info record)
//   8  u32 not read
//   12 u32 instance size
//   16 u16 offset of the first child inside the instance
//   18 u16 length of the default contents
//   20 u16 repeat stride, 22 u16 repeat count of the element default after the contents
//   24 u16 string fields, 26 self-pointer fields, 28 fields of a third kind, 30 child slots
//   32 the field offsets in that order (0xFFFF = no slot)
// then the plugin table {u32 count, count x {animation type word, plugin word}}, then the child
// templates, each followed by its whole subtree.
#include "gfx/anim/evaluator.h"
#include "gfx/core/core_memory.h"

#include <cstring>

namespace QvglAnim {
namespace Template {

namespace {

uint16_t u16at(const uint8_t* p, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
}
uint32_t u32at(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
bool hasInfo(const uint8_t* t) {
    return u16at(t, 0) & 1;
}
uint32_t fieldCount(const uint8_t* t) {
    return uint32_t(u16at(t, 24)) + u16at(t, 26) + u16at(t, 28) + u16at(t, 30);
}
// Where the plugin table (or, without one, the first child) starts.
uint32_t afterFields(const uint8_t* t) {
    return hasInfo(t) ? 32 + 2 * fieldCount(t) : 4;
}
uint32_t firstChildAt(const uint8_t* t) {
    uint32_t at = afterFields(t);
    if (u16at(t, 0) & 2) at += 4 + 8 * u32at(t, at);
    return at;
}

void releaseStrings(const uint8_t* t, uint8_t* object);

// Walks the children of an object made from t: fn(child template, child object).
template <class Fn> void forChildren(const uint8_t* t, uint8_t* object, Fn fn) {
    const uint8_t* child = t + firstChildAt(t);
    uint8_t* at = object + u16at(t, 16);
    for (uint32_t i = 0; i < u16at(t, 2); ++i) {
        fn(child, at);
        uint32_t size = 0;
        GetInstanceSize(child, &size);
        at += size;
        child += Size(child);
    }
}

void releaseStrings(const uint8_t* t, uint8_t* object) {
    if (!hasInfo(t)) return;
    for (uint32_t i = 0; i < u16at(t, 24); ++i) {
        QvglCore::String* s = reinterpret_cast<QvglCore::String*>(object + u16at(t, 32 + 2 * i));
        s->Release();
    }
    forChildren(t, object, [](const uint8_t* ct, uint8_t* co) { releaseStrings(ct, co); });
}

} // namespace

uint32_t Size(const uint8_t* t) {
    uint32_t at = firstChildAt(t);
    for (uint32_t i = 0; i < u16at(t, 2); ++i)
        at += Size(t + at);
    return at;
}

uint8_t* PluginTable(const uint8_t* t) {
    if (!(u16at(t, 0) & 2)) return nullptr;
    return const_cast<uint8_t*>(t) + afterFields(t);
}

int GetInstanceSize(const uint8_t* t, uint32_t* size) {
    if (!hasInfo(t)) {
        *size = 0;
        return 0;
    }
    *size = u32at(t, 12);
    return 1;
}

int Instantiate(const uint8_t* t, uint8_t** memory) {
    if (!hasInfo(t)) return 0;
    uint8_t* object = *memory;
    const uint8_t* defaults = Ptr32<uint8_t>::fromWord(u32at(t, 4));
    const uint32_t length = u16at(t, 18), stride = u16at(t, 20), repeat = u16at(t, 22);
    std::memset(object, 0, 4);
    if (defaults) {
        std::memcpy(object, defaults, length);
        if (repeat) {
            const uint8_t* element = defaults + length;
            for (uint32_t i = 0; i < repeat; ++i) {
                if (stride == 1)
                    object[length + i] = element[0];
                else
                    std::memcpy(object + length + i * stride, element, stride);
            }
        }
    }
    uint32_t field = 32;
    for (uint32_t i = 0; i < u16at(t, 24); ++i, field += 2) {
        const uint16_t at = u16at(t, field);
        QvglCore::String* s = reinterpret_cast<QvglCore::String*>(object + at);
        QvglCore::String source;
        std::memcpy(&source, defaults + at, 4);
        s->Assign(source);
    }
    for (uint32_t i = 0; i < u16at(t, 26); ++i, field += 2) {
        uint8_t* slot = object + u16at(t, field);
        const uint32_t w = Ptr32<uint8_t>::toWord(slot);
        std::memcpy(slot, &w, 4);
    }
    field += 2 * u16at(t, 28);
    const uint32_t slots = u16at(t, 30);
    const uint8_t* child = t + firstChildAt(t);
    uint8_t* at = object + u16at(t, 16);
    uint8_t* end = object + u32at(t, 12);
    for (uint32_t i = 0; i < u16at(t, 2); ++i) {
        const uint16_t slot = i < slots ? u16at(t, field + 2 * i) : 0xFFFF;
        if (slot != 0xFFFF) {
            const uint32_t w = Ptr32<uint8_t>::toWord(at);
            std::memcpy(object + slot, &w, 4);
        }
        uint8_t* m = at;
        Instantiate(child, &m);
        at = m;
        child += Size(child);
    }
    const uint32_t self = Ptr32<const uint8_t>::toWord(t);
    std::memcpy(object + 4, &self, 4);
    *memory = at > end ? at : end;
    return 1;
}

void Release(Evaluator* object) {
    const uint8_t* t = Ptr32<uint8_t>::fromWord(object->templ);
    if (!t) return;
    releaseStrings(t, reinterpret_cast<uint8_t*>(object));
    uint32_t size = 0;
    GetInstanceSize(t, &size);
    QvglCore::Free(object, size);
}

} // namespace Template
} // namespace QvglAnim
