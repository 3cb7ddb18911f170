/*
 * Keeps the list of loaded ranges, links an object when it is registered, and tells address
 * watches when the range they point into goes away. Init builds the registry and the type registry
 * and publishes both through file-level pointers that the watch lists depend on. A watch sits in a
 * doubly linked list chosen by its target's page, so Unregister walks just the lists of the pages
 * its range covers. Watches into the range are unlinked and called back first, then the object is
 * unlinked, its entry dropped, and the caller's release callback run last.
 */
#include "gfx/core/object_registry.h"

#include "gfx/core/core_result.h"
#include "gfx/core/ebo.h"
#include "gfx/core/type_registry.h"

#include <cstring>
#include <new>

namespace QvglCore {

namespace {

QvglObjectRegistry* gRegistry = nullptr;
QvglTypeRegistry* gTypeRegistry = nullptr;

struct CallbackPair {
    WatchUnloadCallback unload;
    WatchMoveCallback move;
};
CallbackPair gPairs[16];
int gPairCount = 0;
// The watch whose unload callback is running; cleared when the callback sets its target.
AddressWatch* gFiring = nullptr;

// Bits 12 to 23 of the full address choose the list: 0x12345678 gives 0x345. Addresses 16 MiB
// apart share a list, so a walk must still compare each target with its range.
uint32_t pageOf(uint32_t word) {
    return (uintptr_t(Ptr32<char>::fromWord(word)) >> 12) & 0xFFF;
}

// The first watch of a list has the word of its page slot in previous, not that of a watch. The
// address tells the two apart, so unlinkWatch knows whether to write a slot or a next field.
bool isPageEntry(uint32_t word) {
    if (!gRegistry) return false;
    const char* p = Ptr32<char>::fromWord(word);
    const char* pages = reinterpret_cast<const char*>(gRegistry->pages);
    return p >= pages && p < pages + sizeof gRegistry->pages;
}

void unlinkWatch(AddressWatch* w) {
    // Zero here means the watch is in no list, which makes a repeated unlink harmless.
    if (!w->previous) return;
    if (isPageEntry(w->previous))
        *Ptr32<uint32_t>::fromWord(w->previous) = w->next;
    else
        Ptr32<AddressWatch>::fromWord(w->previous)->next = w->next;
    if (w->next) Ptr32<AddressWatch>::fromWord(w->next)->previous = w->previous;
    w->previous = w->next = 0;
}

} // namespace

void* AddressWatch::Owner() const {
    return const_cast<char*>(reinterpret_cast<const char*>(this)) + ownerOffset;
}

void AddressWatch::SetTarget(void* address) {
    // Tells a running Unregister that the callback has dealt with this watch. Unregister then
    // neither clears the new target nor writes to a watch whose owner is being destroyed.
    if (gFiring == this) gFiring = nullptr;
    unlinkWatch(this);
    target = Ptr32<char>::toWord(static_cast<char*>(address));
    if (!target || !gRegistry) return;
    uint32_t* head = &gRegistry->pages[pageOf(target)];
    const uint32_t self = Ptr32<AddressWatch>::toWord(this);
    if (*head == self) return;
    next = *head;
    previous = Ptr32<uint32_t>::toWord(head);
    if (next) Ptr32<AddressWatch>::fromWord(next)->previous = self;
    *head = self;
}

// The watch must be zeroed or already in a list, because SetTarget first unlinks it through
// previous. Both refusals come before a field is written, so a failed call leaves the watch as it
// was.
bool AddressWatch::Init(void* newTarget, void* owner, WatchUnloadCallback unload,
                        WatchMoveCallback move) {
    // Measured from the watch to its owner: a watch 24 bytes into its owner stores -24. The bounds
    // are those of the 16-bit ownerOffset.
    const intptr_t offset = static_cast<char*>(owner) - reinterpret_cast<char*>(this);
    if (offset < -32768 || offset > 32767) return false;
    int pair = 0;
    while (pair < gPairCount && !(gPairs[pair].unload == unload && gPairs[pair].move == move))
        ++pair;
    if (pair == gPairCount) {
        if (gPairCount == 16) return false;
        // Equal pairs share a slot and slots are not given back, so the limit of 16 counts
        // distinct pairs, not watches.
        gPairs[gPairCount++] = {unload, move};
    }
    ownerOffset = int16_t(offset);
    callbackPair = uint16_t(pair);
    SetTarget(newTarget);
    return true;
}

int Init() {
    if (gRegistry) return kOk;
    void* block = AllocAligned(sizeof(QvglObjectRegistry), 16, "QvglObjectRegistry", 0);
    if (!block) return kOutOfMemory;
    QvglObjectRegistry* registry = new (block) QvglObjectRegistry{};
    void* typeBlock = AllocAligned(sizeof(QvglTypeRegistry), 16, "QvglTypeRegistry", 0);
    if (!typeBlock) {
        Free(block, sizeof(QvglObjectRegistry));
        return kOutOfMemory;
    }
    QvglTypeRegistry* types = new (typeBlock) QvglTypeRegistry{};
    const int r = types->Init();
    if (r != kOk) {
        types->Clear();
        Free(typeBlock, sizeof(QvglTypeRegistry));
        Free(block, sizeof(QvglObjectRegistry));
        return r;
    }
    registry->typeRegistry = types;
    // Published once both registries are complete, so a failed start leaves gRegistry null and a
    // later call begins afresh.
    gRegistry = registry;
    gTypeRegistry = types;
    return kOk;
}

int Shutdown() {
    // The type registry is cleared while the object list still exists. The two pointers are reset
    // last, which lets Init start the core again.
    if (gTypeRegistry) {
        gTypeRegistry->Clear();
        Free(gTypeRegistry, sizeof(QvglTypeRegistry));
    }
    if (gRegistry) {
        gRegistry->objects.Clear();
        Free(gRegistry, sizeof(QvglObjectRegistry));
    }
    gRegistry = nullptr;
    gTypeRegistry = nullptr;
    return kOk;
}

QvglObjectRegistry* GetObjectRegistry() {
    return gRegistry;
}
QvglTypeRegistry* GetTypeRegistry() {
    return gTypeRegistry;
}

bool QvglObjectRegistry::IsRegistered(const void* address) const {
    // toWord ends the process for an address outside the cage, so such an address is turned away
    // first.
    if (!CAGE_contains(address)) return false;
    const uint32_t w = Ptr32<char>::toWord(static_cast<const char*>(address));
    for (const RegistryEntry& e : objects)
        if (e.start == w) return true;
    return false;
}

int QvglObjectRegistry::RegisterObject(void* object) {
    if (!object) return kNullAddress;
    if (!CAGE_contains(object, QvglEbo::kHeaderSize)) return kObjectDamaged;
    if (IsRegistered(object)) return kAlreadyRegistered;
    // An object is a whole cage block: one too short for the magic and version words has
    // none, and one too short for the header is damaged (its header words lie past the block).
    if (uintptr_t(object) % QvglEbo::kAlignment) return kObjectMisaligned;
    const size_t size = CAGE_blockSize(object);
    // Validate needs the magic and version words in bytes 0 to 7; TotalSize below needs the rest
    // of the header, hence the second size check.
    if (size < 8) return kObjectMagic;
    const int v = QvglEbo::Validate(object);
    if (v != kOk) return v;
    if (size < QvglEbo::kHeaderSize) return kObjectDamaged;
    RegistryEntry entry{Ptr32<char>::toWord(static_cast<char*>(object)), QvglEbo::TotalSize(object),
                        1};
    // The entry is added before linking, so running out of memory here leaves the object
    // unchanged. If linking fails, the entry is taken off the end again.
    if (!objects.PushBack(entry)) return kOutOfMemory;
    const int r = typeRegistry->LinkObject(object);
    if (r != kOk) {
        objects.RemoveAt(objects.count - 1);
        return r;
    }
    return kOk;
}

int QvglObjectRegistry::Unregister(void* address, ReleaseCallback callback, void* user) {
    if (!address) return kNullAddress;
    if (!CAGE_contains(address)) return kNotRegisteredStart;
    const uint32_t start = Ptr32<char>::toWord(static_cast<char*>(address));
    int32_t index = -1;
    for (int32_t i = 0; i < objects.count; ++i)
        if (objects[i].start == start) index = i;
    if (index < 0) return kNotRegisteredStart;
    const RegistryEntry entry = objects[index];
    char* base = static_cast<char*>(address);
    // A size of zero would wrap the subtraction in the page count.
    if (entry.size) {
        const uint32_t first = (uintptr_t(base) >> 12) & 0xFFF;
        // Counts the pages touched, not size / 4096: 256 bytes starting at page offset 0xF80 give
        // (3968 + 255) / 4096 + 1 = 2.
        const uint32_t pageCount = ((uintptr_t(base) & 0xFFF) + entry.size - 1) / 4096 + 1;
        for (uint32_t k = 0; k < pageCount && k < 4096; ++k) {
            // The watch leaves its page list before its callback runs (the callback may
            // re-target it, or destroy its owner and other watches), and the page list is
            // scanned again from its head after every callback. A watch whose callback did not
            // set its target is stopped.
            // A callback that re-targets its watch into the same range is not called again:
            // at most as many callbacks run as watches pointed into the range to begin with.
            uint32_t budget = 0;
            for (uint32_t w = pages[(first + k) & 0xFFF]; w;) {
                const AddressWatch* watch = Ptr32<AddressWatch>::fromWord(w);
                const char* t = Ptr32<char>::fromWord(watch->target);
                budget += t >= base && t < base + entry.size;
                w = watch->next;
            }
            for (bool found = true; found && budget; --budget) {
                found = false;
                for (uint32_t w = pages[(first + k) & 0xFFF]; w;) {
                    AddressWatch* watch = Ptr32<AddressWatch>::fromWord(w);
                    const char* t = Ptr32<char>::fromWord(watch->target);
                    if (t < base || t >= base + entry.size) {
                        w = watch->next;
                        continue;
                    }
                    unlinkWatch(watch);
                    const CallbackPair pair = gPairs[watch->callbackPair];
                    gFiring = watch;
                    if (pair.unload) pair.unload(watch->Owner(), base, entry.size);
                    // Still equal only when the callback did not call SetTarget on this watch, so
                    // its memory is still there to write to.
                    if (gFiring == watch) watch->target = 0;
                    gFiring = nullptr;
                    found = true;
                    break;
                }
            }
        }
    }
    // Unlinking waits until the callbacks have run, so they still see the object in its linked
    // form.
    if (entry.linked) typeRegistry->UnlinkObject(address);
    objects.RemoveAt(index);
    if (callback) callback(address, entry.size, user);
    return kOk;
}

} // namespace QvglCore
