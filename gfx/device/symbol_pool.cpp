/*
 * Maps names to addresses through a hash table with linear probing, and builds the constructor
 * registries out of three such tables each. Add copies the name into a heap entry and hands it to
 * Insert, which makes the table on first use and doubles it once it fills; Find and Remove start
 * from the same hash slot and step forward with wrap-around. An entry's allocation size is worked
 * out from its stored name, so that name must not change while the entry lives. Nothing here takes
 * a lock, so callers sharing a pool between threads must serialise their calls.
 */
#include "gfx/device/symbol_pool.h"

#include "gfx/device/device_layer.h"

#include <cstddef>
#include <cstring>

namespace symbol_pool_detail {

// Counts from the offset of the name, not from sizeof, which would include the struct's tail
// padding. With 8-byte pointers "abc" takes 8 + 3 + 1 = 12 bytes.
uint32_t entrySize(const char* name) {
    return uint32_t(offsetof(QVGL::SymbolEntry, name) + std::strlen(name) + 1);
}

void freeEntry(QVGL::SymbolEntry* entry) {
    QVGL::Free(entry, entrySize(entry->name));
}

QVGL::SymbolEntry** makeTable(uint32_t size) {
    auto** table = static_cast<QVGL::SymbolEntry**>(
        QVGL::Alloc(size * sizeof(QVGL::SymbolEntry*), "QVGL::SymbolPool::mpSymbolTable"));
    // A null slot means free to Insert, Find and Remove, so the table must start zeroed.
    if (table) std::memset(table, 0, size * sizeof(QVGL::SymbolEntry*));
    return table;
}

} // namespace symbol_pool_detail

namespace QVGL {

using namespace symbol_pool_detail;

uint32_t SymbolPool::Hash(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; *p; ++p) {
        // Sign-extends each character, so the hash does not depend on whether plain char is
        // signed: byte 0x80 enters as 0xFFFFFF80.
        const uint32_t c = uint32_t(int32_t(static_cast<signed char>(*p)));
        // For "ab", h is 0x61 after the first character, then 0x61 ^ (0x62 ^ 0xC20) = 0xC23, which
        // is slot 35 of 256.
        h = h ^ (c ^ (h << 5));
    }
    return h;
}

// Drops the table pointer without freeing it, so this is for a pool that owns no table; Destroy is
// the call that releases one.
void SymbolPool::Construct() {
    count_ = 0;
    size_ = kInitialSize;
    table_ = nullptr;
}

// Does not look for an equal name: adding a name twice stores two entries, and Find returns
// whichever its probe meets first.
bool SymbolPool::Insert(const char* name, SymbolEntry* entry) {
    if (!table_) {
        table_ = makeTable(size_);
        if (!table_) return false;
    }
    uint32_t slot = Hash(name) % size_;
    while (table_[slot])
        slot = (slot + 1) % size_;
    table_[slot] = entry;
    ++count_;
    // The 256th entry of a 256-slot table triggers growth to 512, which gives the probe loop above
    // empty slots to stop at again.
    if (count_ < size_) return true;
    // Full: a table of twice the size takes every entry again in slot order.
    const uint32_t oldSize = size_;
    SymbolEntry** old = table_;
    SymbolEntry** bigger = makeTable(oldSize * 2);
    if (!bigger) return false;
    table_ = bigger;
    size_ = oldSize * 2;
    // The nested Insert calls count every entry again. They cannot grow the table in turn, since
    // it has twice as many slots as there are entries.
    count_ = 0;
    for (uint32_t i = 0; i < oldSize; ++i)
        if (old[i]) Insert(old[i]->name, old[i]);
    // Only the old pointer array goes; the entries themselves now belong to the new table.
    Free(old, oldSize * sizeof(SymbolEntry*));
    return true;
}

// The returned name points into the entry, so it stays valid only until the entry is removed or
// the pool cleared.
const char* SymbolPool::Add(const char* name, void* address) {
    if (!name) return nullptr;
    auto* entry = static_cast<SymbolEntry*>(Alloc(entrySize(name), "QVGL::SymbolEntry"));
    if (!entry) return nullptr;
    entry->address = address;
    std::memcpy(entry->name, name, std::strlen(name) + 1);
    if (!Insert(entry->name, entry)) {
        freeEntry(entry);
        return nullptr;
    }
    return entry->name;
}

void SymbolPool::Remove(const char* name) {
    if (!table_ || !name) return;
    uint32_t slot = Hash(name) % size_;
    // Removals leave holes, so the search runs past empty slots.
    for (uint32_t n = 0; n <= size_; ++n, slot = (slot + 1) % size_) {
        SymbolEntry* e = table_[slot];
        if (e && std::strcmp(e->name, name) == 0) {
            freeEntry(e);
            table_[slot] = nullptr;
            --count_;
            return;
        }
    }
}

// The found flag tells a missing name from one stored with a null address, as both return null.
void* SymbolPool::Find(const char* name, uint32_t* found) const {
    if (found) *found = 0;
    if (!table_ || !name) return nullptr;
    uint32_t slot = Hash(name) % size_;
    // Like Remove, passes over holes, so a miss costs a walk of the whole table.
    for (uint32_t n = 0; n <= size_; ++n, slot = (slot + 1) % size_) {
        const SymbolEntry* e = table_[slot];
        if (e && std::strcmp(e->name, name) == 0) {
            if (found) *found = 1;
            return e->address;
        }
    }
    return nullptr;
}

// Keeps the table at its grown size for reuse; Destroy also gives up the array.
void SymbolPool::Clear() {
    if (table_)
        for (uint32_t i = 0; i < size_; ++i)
            if (table_[i]) {
                freeEntry(table_[i]);
                table_[i] = nullptr;
            }
    count_ = 0;
}

void SymbolPool::Destroy() {
    Clear();
    // The size is still needed here to free the array, so it goes back to the initial value only
    // afterwards.
    Free(table_, size_ * sizeof(SymbolEntry*));
    table_ = nullptr;
    size_ = kInitialSize;
}

SymbolPool& SymbolPool::Global() {
    // Built on the first call, so other static initialisers may use the pool whatever order they
    // run in.
    static SymbolPool pool;
    return pool;
}

const char* SymbolPool::AddSymbol(const char* name, void* address) {
    return Global().Add(name, address);
}
void SymbolPool::RemoveSymbol(const char* name) {
    Global().Remove(name);
}
void* SymbolPool::FindSymbol(const char* name, uint32_t* found) {
    return Global().Find(name, found);
}

// Both overloads store the functions as plain addresses without recording their signature, so a
// lookup has to name the type that was registered.
bool ConstructorRegistry::Register(const char* kind, ObjectConstructor constructor,
                                   ObjectDestructor destructor) {
    return constructors_.Add(kind, reinterpret_cast<void*>(constructor)) &&
           destructors_.Add(kind, reinterpret_cast<void*>(destructor));
}

bool ConstructorRegistry::Register(const char* kind, RuntimeConstructor constructor,
                                   RuntimeDestructor destructor) {
    return constructors_.Add(kind, reinterpret_cast<void*>(constructor)) &&
           destructors_.Add(kind, reinterpret_cast<void*>(destructor));
}

bool ConstructorRegistry::RegisterCheck(const char* kind, ObjectCheck check) {
    return checks_.Add(kind, reinterpret_cast<void*>(check));
}

// Remove ignores unknown names, so a kind registered without a check can be unregistered the same
// way.
void ConstructorRegistry::Unregister(const char* kind) {
    constructors_.Remove(kind);
    destructors_.Remove(kind);
    checks_.Remove(kind);
}

void ConstructorRegistry::Destroy() {
    constructors_.Destroy();
    destructors_.Destroy();
    checks_.Destroy();
}

// Separate from Runtime(), so one kind may be registered in both with different signatures.
ConstructorRegistry& ConstructorRegistry::Objects() {
    static ConstructorRegistry registry;
    return registry;
}
ConstructorRegistry& ConstructorRegistry::Runtime() {
    static ConstructorRegistry registry;
    return registry;
}

} // namespace QVGL
