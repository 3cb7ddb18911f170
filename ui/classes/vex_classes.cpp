/*
 * Connects the built-in classes to the value kinds and supplies the helpers they share.
 * VexClasses_install registers a member lookup for each listed kind, and an assignment for the
 * kinds that have one. A lookup of a class with a method cache turns a name into an id through a
 * keyword table and asks the cache for the function, which later lookups of that id reuse.
 * VexClasses_shutdown empties those caches and resets the input state, before the collection that
 * deletes the unrooted functions.
 */
#include "ui/classes/vex_classes.h"

#include "ui/classes/vex_class_parts.h"
#include "ui/classes/vex_input_events.h"
#include "ui/classes/vex_input_state.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_runtime.h"
#include "ui/values/vex_host.h"

#include <cstring>

// The table keeps the caller's array by pointer, so the array must outlive it. Entries beyond
// kMaxEntries are ignored. Buckets are laid out by a counting sort: one pass counts each bucket, a
// running sum gives its start, and a second pass drops the entry indices in place.
VexKeywordTable::VexKeywordTable(const Entry* entries, int count)
    : entries_(entries), count_(count < kMaxEntries ? count : kMaxEntries) {
    for (int k = 0; k < count_; ++k) {
        const int n = static_cast<int>(std::strlen(entries[k].name));
        if (k == 0 || n < shortest_) shortest_ = n;
        if (n > longest_) longest_ = n;
        ++size_[Hash(entries[k].name, n)];
    }
    int at = 0;
    for (int b = 0; b < kBuckets; ++b) {
        start_[b] = static_cast<uint8_t>(at);
        at += size_[b];
    }
    uint8_t filled[kBuckets] = {};
    for (int k = 0; k < count_; ++k) {
        const int b = Hash(entries[k].name, static_cast<int>(std::strlen(entries[k].name)));
        order_[start_[b] + filled[b]++] = static_cast<uint8_t>(k);
    }
}

// The length must be at least 1, because s[length - 1] is read. "UTC" gives 3 * 31 + 85 * 7 + 67 *
// 3 + 84 = 973, and 973 & 127 is bucket 77.
int VexKeywordTable::Hash(const char* name, int length) {
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    return (length * 31 + s[0] * 7 + s[length - 1] * 3 + s[length / 2]) & (kBuckets - 1);
}

int VexKeywordTable::Find(const QVStringC& name) const {
    const int n = name.Size();
    if (n < shortest_ || n > longest_) return 0;
    const int b = Hash(name.c_str(), n);
    // Entries keep their table order inside a bucket, so the first of two equal names wins.
    for (int k = 0; k < size_[b]; ++k) {
        const Entry& e = entries_[order_[start_[b] + k]];
        if (std::strlen(e.name) == static_cast<size_t>(n) &&
            std::memcmp(e.name, name.c_str(), static_cast<size_t>(n)) == 0)
            return e.id;
    }
    return 0;
}

// The call matters only when the slot is empty; a filled slot returns its function whatever call
// is passed.
VexValue* VexNativeMethodCache::Get(int id, VexNativeCall call) {
    if (id < 0 || id >= kSlots) return nullptr;
    if (!slots_[id]) {
        VexNativeFunction* function = VexNativeFunction::Create(call);
        if (!function) return nullptr;
        function->setGCRoot(1);
        function->AddRef();
        slots_[id] = function;
    }
    return slots_[id];
}

// The slot's reference is given up and the function stops being a root; the shutdown
// collection that follows deletes it with every other value.
void VexNativeMethodCache::Clear() {
    for (VexNativeFunction*& slot : slots_) {
        if (!slot) continue;
        slot->setGCRoot(0);
        slot = nullptr;
    }
}

VexValue* VexClasses_noBehaviour(VexValue*, int) {
    return VexExtObject::GetUndefinedValue();
}

namespace {
// Object answers one name itself: registerClass, the runtime's native.
VexValue* VcObjectLookup(VexValue*, const QVStringC& name) {
    if (std::strcmp(name.c_str(), "registerClass") != 0) return nullptr;
    return VexRuntime_registerClassFunction();
}
} // namespace

void VexClasses_install() {
    VexValue_setMemberHooks(VEX_KIND_STRING, VexStringClass::Lookup, nullptr);
    VexValue_setMemberHooks(VEX_KIND_ARRAY, VexArrayClass::Lookup, VexArrayClass::Set);
    VexValue_setMemberHooks(VEX_KIND_DATE, VexDateClass::Lookup, nullptr);
    VexValue_setMemberHooks(VEX_KIND_MATH, VexMathClass::Lookup, nullptr);
    VexValue_setMemberHooks(VEX_KIND_KEY, VexKeyClass::Lookup, nullptr);
    VexValue_setMemberHooks(VEX_KIND_MOUSE, VexMouseClass::Lookup, nullptr);
    VexValue_setMemberHooks(VEX_KIND_LOAD_VARS, VexLoadVarsClass::Lookup, nullptr);
    VexValue_setMemberHooks(VEX_KIND_SOUND, VexSoundClass::Lookup, nullptr);
    VexValue_setMemberHooks(VEX_KIND_SCRIPT_COLOUR, VexColourClass::Lookup, nullptr);
    VexValue_setMemberHooks(VEX_KIND_XML_NODE, VexXmlClass::LookupNode, VexXmlClass::SetNode);
    VexValue_setMemberHooks(VEX_KIND_XML, VexXmlClass::LookupDocument, VexXmlClass::SetDocument);
    VexValue_setMemberHooks(VEX_KIND_OBJECT, VcObjectLookup, nullptr);
}

void VexClasses_shutdown() {
    VexArrayClass::cache.Clear();
    VexDateClass::cache.Clear();
    VexMathClass::cache.Clear();
    VexKeyClass::cache.Clear();
    VexMouseClass::cache.Clear();
    VexLoadVarsClass::cache.Clear();
    VexSoundClass::cache.Clear();
    VexColourClass::cache.Clear();
    VexXmlClass::documentCache.Clear();
    VexXmlClass::nodeCache.Clear();
    VexStringClass::cache.Clear();
    VexInput::Reset();
    // ForgetState keeps the installed input world, so a later run does not need a new SetWorld.
    VexInput::ForgetState();
}

VexValue* VexArgs::At(int index) {
    return VexExtObject::GetParam(index);
}
int32_t VexArgs::Int(int index) {
    return VexValue::ToInteger(At(index));
}
float VexArgs::Number(int index) {
    return VexValue::ToFloat(At(index));
}
QVStringC VexArgs::Text(int index) {
    QVStringC text;
    VexValue::ToString(At(index), text);
    return text;
}
