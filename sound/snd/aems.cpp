/*
 * Turns audio project images into entry records and hands out handles that pair an entry number
 * with a stamp. A lookup by name walks the module list and fills a handle; later calls pass it
 * through check(), which compares stamps before the entry's listener list or value is used.
 * Posting, firing and setting a parameter then call the listeners directly on the calling thread.
 * Functions that touch the registry without a Guard rely on the caller holding the lock.
 */
#include "sound/snd/aems.h"

#include "sound/snd/snd.h"

#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <string>
#include <vector>

namespace aems_registry {

// The values index Project::tables and the per-table arrays of AEMS_registerModule, so they must
// follow the order of the tables in the image.
enum Table { SIGNALS = 0, EVENTS = 1, PARAMETERS = 2 };

struct Entry {
    AemsListener* head = nullptr;
    int32_t value = 0;
    std::string name;
    uint16_t hash = 0;
    // Serial in the upper 16 bits, name hash in the lower. Non-negative while registered and -1
    // afterwards, so a handle's non-negative stamp cannot match a dead entry.
    int32_t stamp = -1;
};

struct Project {
    const void* image = nullptr;
    uint16_t id = 0;
    // Entry numbers (index + 1 into the registry's entry table) of each table.
    std::vector<uint32_t> tables[3];
    bool linked = true;
};

struct Registry {
    // Recursive because callbacks run with it held and may call the locking functions again.
    std::recursive_mutex mutex;
    // Newest first. Unregistered modules stay in `retired` with their entries stamped -1, so
    // that a handle or listener removal still finds a record, whatever became of the image.
    std::vector<std::unique_ptr<Project>> modules;
    std::vector<std::unique_ptr<Project>> retired;
    // Grows until AEMS_shutdown, so an entry number keeps meaning the same record. Held by pointer
    // because listeners point back at Entry::head, which must not move when the vector grows.
    std::vector<std::unique_ptr<Entry>> entries;
    uint16_t serial = 0;
    AemsAllocator allocator;
    bool hasAllocator = false;
    bool initialised = false;
    uint32_t changes = 0;
};

Registry& reg() {
    static Registry r;
    return r;
}

void lockRegistry() {
    reg().mutex.lock();
}
void unlockRegistry() {
    reg().mutex.unlock();
}

struct Guard {
    Guard() { lockRegistry(); }
    ~Guard() { unlockRegistry(); }
};

uint32_t read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t read16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Runs from 1 to 32767, then wraps to 1. This keeps bit 31 of a stamp clear, which tells stamps
// from the negative error codes.
uint16_t nextSerial() {
    Registry& r = reg();
    r.serial = r.serial >= 32767 ? 1 : uint16_t(r.serial + 1);
    return r.serial;
}

Entry* entryOf(uint32_t number) {
    Registry& r = reg();
    if (number == 0 || number > r.entries.size()) return nullptr;
    return r.entries[number - 1].get();
}

// The handle check: a kept error code, no entry, or a stamp that no longer matches.
Entry* check(AudioHandle* handle, int* code) {
    if (!handle) {
        *code = AEMS_ERR_NO_ENTRY;
        return nullptr;
    }
    if (handle->stamp < 0) {
        *code = handle->stamp;
        return nullptr;
    }
    Entry* e = entryOf(handle->entry);
    if (!e) {
        *code = AEMS_ERR_NO_ENTRY;
        return nullptr;
    }
    // The caller's handle is overwritten with {0, -3}, so later checks stop at the negative stamp
    // and report stale again.
    if (e->stamp != handle->stamp) {
        *handle = AudioHandle{};
        *code = AEMS_ERR_STALE;
        return nullptr;
    }
    *code = AEMS_OK;
    return e;
}

// The first pass takes only modules with the wanted id, the second takes all, so a name is still
// found under another id. Modules are newest first, so within a pass the latest registration wins.
// The handle stays untouched when nothing matches.
int find(Table table, AudioHandle* handle, const AemsName* name) {
    if (!handle || !name || !name->name) return AEMS_ERR_NOT_FOUND;
    Registry& r = reg();
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& m : r.modules) {
            if (pass == 0 && m->id != name->moduleId) continue;
            for (uint32_t number : m->tables[table]) {
                const Entry* e = r.entries[number - 1].get();
                // The hash rejects cheaply and the string settles collisions. The stored hash
                // comes from the image and is not recomputed here, so both must agree.
                if (e->hash == name->hash && e->name == name->name) {
                    *handle = AudioHandle{number, e->stamp};
                    return AEMS_OK;
                }
            }
        }
    }
    return AEMS_ERR_NOT_FOUND;
}

// Pushes at the front, so the newest listener is called first. It overwrites next and back unread,
// so the listener must not be in a list already.
void link(AemsListener** head, AemsListener* l) {
    l->next = *head;
    l->back = head;
    // Without this the old first element would still point back at the head, and unlinking it
    // later would drop the new listener from the list.
    if (*head) (*head)->back = &l->next;
    *head = l;
}

// Needs no list head, since back addresses the very pointer that leads to this listener. Clearing
// back at the end makes a second call do nothing.
void unlink(AemsListener* l) {
    if (!l->back) return; // not linked
    *l->back = l->next;
    if (l->next) l->next->back = l->back;
    l->next = nullptr;
    l->back = nullptr;
}

// Calls every listener of a list; a callback may unlink itself, so the next is read first.
int callAll(AemsListener* head, void* what, const void* arguments) {
    int called = 0;
    for (AemsListener* l = head; l;) {
        AemsListener* next = l->next;
        if (l->callback) l->callback(what, arguments, l->context);
        ++called;
        l = next;
    }
    return called;
}

// Uses the allocator set at this moment, not one remembered from the post, so it must stay in
// place while instances are alive.
void freeInstance(AemsEventInstance* instance) {
    Registry& r = reg();
    if (r.hasAllocator && r.allocator.free) r.allocator.free(r.allocator.self, instance);
}

} // namespace aems_registry

using namespace aems_registry;

uint16_t AEMS_hashName(const char* name) {
    // FNV-1a over the bytes, folded to 16 bits.
    uint32_t h = 2166136261u;
    // The cast to uint8_t keeps bytes above 127 from being sign-extended into the upper bits of
    // the hash.
    for (const char* p = name; p && *p; ++p)
        h = (h ^ uint8_t(*p)) * 16777619u;
    return uint16_t(h ^ (h >> 16));
}

AemsName AEMS_name(const char* name, uint16_t moduleId) {
    return AemsName{name, moduleId, AEMS_hashName(name)};
}

int AEMS_setAllocator(const AemsAllocator* allocator) {
    Guard g;
    reg().hasAllocator = allocator != nullptr;
    if (allocator) reg().allocator = *allocator;
    return AEMS_OK;
}

int AEMS_getAllocator(AemsAllocator* out) {
    Guard g;
    if (!reg().hasAllocator) return AEMS_ERR_NO_ENTRY;
    if (out) *out = reg().allocator;
    return AEMS_OK;
}

// Of the records only the module list is dropped; entries and serial carry on, so new entry
// numbers do not collide with earlier ones.
int AEMS_init() {
    Guard g;
    Registry& r = reg();
    r.modules.clear();
    r.initialised = true;
    ++r.changes;
    SND_setRegistryLock(lockRegistry, unlockRegistry);
    return AEMS_OK;
}

void AEMS_shutdown() {
    Guard g;
    Registry& r = reg();
    // Listeners still linked (a module unloaded later) are cut loose, so that removing them
    // afterwards touches nothing the registry freed.
    for (auto& e : r.entries)
        while (e->head)
            unlink(e->head);
    r.modules.clear();
    r.retired.clear();
    r.entries.clear();
    r.serial = 0;
    r.hasAllocator = false;
    r.allocator = AemsAllocator{};
    r.initialised = false;
    ++r.changes;
    SND_setRegistryLock(nullptr, nullptr);
}

int AEMS_lock() {
    lockRegistry();
    return AEMS_OK;
}

int AEMS_unlock() {
    unlockRegistry();
    return AEMS_OK;
}

// Checks bounds, reads into temporaries, then commits. Every refusal comes before the commit,
// returns -8 and leaves the registry as it was; message is written only on refusal.
int AEMS_registerModule(const void* image, uint32_t bytes, const char** message) {
    auto refuse = [&](const char* why) {
        if (message) *message = why;
        return AEMS_ERR_DAMAGED;
    };
    if (!image) return refuse("audio project: no image");
    // Must come before the subtraction bytes - 0x28 below, which would wrap around for a shorter
    // image.
    if (bytes < 0x28) return refuse("audio project: shorter than its header");
    const auto* p = static_cast<const uint8_t*>(image);
    const uint32_t counts[3] = {read16(p + 0x0A), read16(p + 0x0C), read16(p + 0x0E)};
    // At most 12 * 131070 + 16 * 65535 = 2621400, so the sum cannot overflow. With 2 signals, 1
    // event and 1 parameter it is 12 * 3 + 16 = 52, so the image needs at least 40 + 52 = 92
    // bytes.
    const uint32_t tableBytes = 12 * (counts[0] + counts[1]) + 16 * counts[2];
    if (tableBytes > bytes - 0x28) return refuse("audio project: entry tables run past the end");

    Guard g;
    Registry& r = reg();
    for (const auto& m : r.modules)
        if (m->image == image) return refuse("audio project: already registered");
    // Read every entry before changing anything, so a damaged image leaves no trace.
    struct Read {
        std::string name;
        uint16_t hash;
        int32_t value;
    };
    std::vector<Read> read[3];
    uint32_t at = 0x28;
    for (int t = 0; t < 3; ++t) {
        for (uint32_t i = 0; i < counts[t]; ++i) {
            const bool param = t == PARAMETERS;
            // A parameter carries its value at +4, which moves the name offset to +8 and the hash
            // to +12.
            const uint32_t nameOffset = read32(p + at + (param ? 8 : 4));
            const uint16_t hash = read16(p + at + (param ? 12 : 8));
            const int32_t value = param ? int32_t(read32(p + at + 4)) : 0;
            at += param ? 16 : 12;
            if (nameOffset >= bytes) return refuse("audio project: a name lies outside the image");
            const void* nul = std::memchr(p + nameOffset, 0, bytes - nameOffset);
            if (!nul) return refuse("audio project: a name runs past the end");
            read[t].push_back(
                {std::string(reinterpret_cast<const char*>(p + nameOffset)), hash, value});
        }
    }
    auto m = std::make_unique<Project>();
    m->image = image;
    m->id = read16(p + 0x10);
    for (int t = 0; t < 3; ++t) {
        for (const Read& e : read[t]) {
            auto entry = std::make_unique<Entry>();
            entry->name = e.name;
            entry->hash = e.hash;
            entry->value = e.value;
            // Hash 0x1234 with serial 1 gives 0x00011234; with serial 32767 it gives 0x7FFF1234,
            // still positive.
            entry->stamp = int32_t(uint32_t(e.hash) | uint32_t(nextSerial()) << 16);
            r.entries.push_back(std::move(entry));
            m->tables[t].push_back(uint32_t(r.entries.size()));
        }
    }
    r.modules.insert(r.modules.begin(), std::move(m));
    ++r.changes;
    return AEMS_OK;
}

// Names stop resolving because find() walks only the live modules, and handles fail because the
// stamps change. The same address may be registered again later, and then gets new entries.
int AEMS_unregisterModule(const void* image) {
    Guard g;
    Registry& r = reg();
    for (auto it = r.modules.begin(); it != r.modules.end(); ++it) {
        if ((*it)->image != image) continue;
        for (auto& table : (*it)->tables)
            for (uint32_t number : table)
                r.entries[number - 1]->stamp = -1;
        (*it)->linked = false;
        r.retired.push_back(std::move(*it));
        r.modules.erase(it);
        ++r.changes;
        return AEMS_OK;
    }
    return AEMS_ERR_DAMAGED;
}

int AEMS_findSignalUnlocked(AudioHandle* h, const AemsName* n) {
    return find(SIGNALS, h, n);
}
int AEMS_findEventUnlocked(AudioHandle* h, const AemsName* n) {
    return find(EVENTS, h, n);
}
int AEMS_findParameterUnlocked(AudioHandle* h, const AemsName* n) {
    return find(PARAMETERS, h, n);
}
int AEMS_findSignal(AudioHandle* h, const AemsName* n) {
    Guard g;
    return find(SIGNALS, h, n);
}
int AEMS_findEvent(AudioHandle* h, const AemsName* n) {
    Guard g;
    return find(EVENTS, h, n);
}
int AEMS_findParameter(AudioHandle* h, const AemsName* n) {
    Guard g;
    return find(PARAMETERS, h, n);
}

int AEMS_checkHandle(AudioHandle* handle) {
    int code;
    check(handle, &code);
    return code;
}

int AEMS_postEventUnlocked(AudioHandle* handle, const void* arguments, AemsEventInstance** out) {
    if (out) *out = nullptr;
    int code;
    Entry* e = check(handle, &code);
    if (!e) return code;
    Registry& r = reg();
    if (!r.hasAllocator || !r.allocator.alloc) return AEMS_ERR_NO_ENTRY;
    void* block = r.allocator.alloc(r.allocator.self, sizeof(AemsEventInstance), 4, -1);
    if (!block) return AEMS_ERR_NO_MEMORY;
    auto* instance = new (block) AemsEventInstance{handle->entry, 1, nullptr, nullptr};
    // Runs first because these callbacks receive the new instance and may attach argument
    // listeners to it; the next call then delivers this post's arguments to them too.
    callAll(e->head, instance, arguments);
    callAll(instance->argumentListeners, const_cast<void*>(arguments), arguments);
    // With one argument listener attached the count is 2, so dropping the poster's reference
    // leaves 1 and the instance lives on. With no other reference it is freed here.
    if (out)
        *out = instance;
    else
        AEMS_dropInstance(instance); // nobody to release it: the poster's reference goes now
    return AEMS_OK;
}

int AEMS_postEvent(AudioHandle* handle, const void* arguments, AemsEventInstance** out) {
    Guard g;
    return AEMS_postEventUnlocked(handle, arguments, out);
}

int AEMS_releaseInstanceUnlocked(AemsEventInstance* instance) {
    if (!instance) return AEMS_ERR_NO_ENTRY;
    ++instance->references; // the listeners may drop theirs while they run
    callAll(instance->releaseListeners, instance, nullptr);
    // A plain decrement, since the caller's own reference is still to be dropped. With one release
    // listener that removes itself the count goes 2, 3, 2, 1 and finally 0, which frees the block.
    --instance->references;
    return AEMS_dropInstance(instance);
}

int AEMS_releaseInstance(AemsEventInstance* instance) {
    Guard g;
    return AEMS_releaseInstanceUnlocked(instance);
}

int AEMS_retainInstance(AemsEventInstance* instance) {
    if (!instance) return AEMS_ERR_NO_ENTRY;
    ++instance->references;
    return AEMS_OK;
}

// The pointer may be dead on return, even after AEMS_OK. The count is a plain integer and no lock
// is taken, so the caller must hold it.
int AEMS_dropInstance(AemsEventInstance* instance) {
    if (!instance) return AEMS_ERR_NO_ENTRY;
    if (--instance->references <= 0) freeInstance(instance);
    return AEMS_OK;
}

int AEMS_sendInstanceArgumentsUnlocked(AemsEventInstance* instance, const void* arguments) {
    if (!instance) return AEMS_ERR_NO_ENTRY;
    callAll(instance->argumentListeners, const_cast<void*>(arguments), arguments);
    return AEMS_OK;
}

int AEMS_sendInstanceArguments(AemsEventInstance* instance, const void* arguments) {
    Guard g;
    return AEMS_sendInstanceArgumentsUnlocked(instance, arguments);
}

// A linked listener accounts for one reference, which keeps the instance holding the list head
// alive.
int AEMS_addReleaseListenerUnlocked(AemsEventInstance* instance, AemsListener* listener) {
    if (!instance || !listener) return AEMS_ERR_NO_ENTRY;
    link(&instance->releaseListeners, listener);
    ++instance->references;
    return AEMS_OK;
}

int AEMS_addReleaseListener(AemsEventInstance* instance, AemsListener* listener) {
    Guard g;
    return AEMS_addReleaseListenerUnlocked(instance, listener);
}

// Unlinking comes first, since the drop may free the instance and the list head in it. The
// reference goes even if the listener was not linked, so call this once per add.
int AEMS_removeReleaseListenerUnlocked(AemsEventInstance* instance, AemsListener* listener) {
    if (!instance || !listener) return AEMS_ERR_NO_ENTRY;
    unlink(listener);
    return AEMS_dropInstance(instance);
}

int AEMS_removeReleaseListener(AemsEventInstance* instance, AemsListener* listener) {
    Guard g;
    return AEMS_removeReleaseListenerUnlocked(instance, listener);
}

int AEMS_addArgumentListenerUnlocked(AemsEventInstance* instance, AemsListener* listener) {
    if (!instance || !listener) return AEMS_ERR_NO_ENTRY;
    link(&instance->argumentListeners, listener);
    ++instance->references;
    return AEMS_OK;
}

int AEMS_addArgumentListener(AemsEventInstance* instance, AemsListener* listener) {
    Guard g;
    return AEMS_addArgumentListenerUnlocked(instance, listener);
}

int AEMS_removeArgumentListenerUnlocked(AemsEventInstance* instance, AemsListener* listener) {
    if (!instance || !listener) return AEMS_ERR_NO_ENTRY;
    unlink(listener);
    return AEMS_dropInstance(instance);
}

int AEMS_removeArgumentListener(AemsEventInstance* instance, AemsListener* listener) {
    Guard g;
    return AEMS_removeArgumentListenerUnlocked(instance, listener);
}

int AEMS_getInstanceCount(const AemsEventInstance* instance, int32_t* out) {
    if (!instance || !out) return AEMS_ERR_NO_ENTRY;
    *out = instance->references;
    return AEMS_OK;
}

int AEMS_addListenerUnlocked(AudioHandle* handle, AemsListener* listener) {
    int code;
    Entry* e = check(handle, &code);
    if (!e) return code;
    if (!listener) return AEMS_ERR_NO_ENTRY;
    link(&e->head, listener);
    return AEMS_OK;
}

int AEMS_addListener(AudioHandle* handle, AemsListener* listener) {
    Guard g;
    return AEMS_addListenerUnlocked(handle, listener);
}

// Removal unlinks by the listener's own links, so it also works once the entry went stale.
int AEMS_removeListenerUnlocked(AudioHandle*, AemsListener* listener) {
    if (!listener) return AEMS_ERR_NO_ENTRY;
    unlink(listener);
    return AEMS_OK;
}

int AEMS_removeListener(AudioHandle* handle, AemsListener* listener) {
    Guard g;
    return AEMS_removeListenerUnlocked(handle, listener);
}

// Takes no lock; AEMS_fireEventLocked does. No instance is made, the argument goes straight to the
// listeners, and -4 means a valid handle with an empty list.
int AEMS_fireEvent(AudioHandle* handle, const void* argument) {
    int code;
    Entry* e = check(handle, &code);
    if (!e) return code;
    return callAll(e->head, const_cast<void*>(argument), argument) ? AEMS_OK : AEMS_ERR_NO_LISTENER;
}

int AEMS_fireEventLocked(AudioHandle* handle, const void* argument) {
    Guard g;
    return AEMS_fireEvent(handle, argument);
}

int AEMS_setParameterUnlocked(AudioHandle* handle, const int32_t* value) {
    int code;
    Entry* e = check(handle, &code);
    if (!e) return code;
    if (!value) return AEMS_ERR_NO_ENTRY;
    // An unchanged value is neither counted nor announced. This also ends the recursion when a
    // listener writes back the value it was just given.
    if (e->value == *value) return AEMS_OK;
    e->value = *value;
    ++reg().changes;
    // Listeners get the address of the live value. If one sets the parameter again, a nested round
    // runs first and the rest of this round sees the newer value.
    callAll(e->head, &e->value, nullptr);
    return AEMS_OK;
}

int AEMS_setParameter(AudioHandle* handle, const int32_t* value) {
    Guard g;
    return AEMS_setParameterUnlocked(handle, value);
}

int AEMS_addParameterListenerUnlocked(AudioHandle* handle, AemsListener* listener) {
    int code;
    Entry* e = check(handle, &code);
    if (!e) return code;
    if (!listener) return AEMS_ERR_NO_ENTRY;
    link(&e->head, listener);
    // Only the newcomer is called, so it starts from the present value without waiting for a
    // change.
    if (listener->callback) listener->callback(&e->value, nullptr, listener->context);
    return AEMS_OK;
}

int AEMS_addParameterListener(AudioHandle* handle, AemsListener* listener) {
    Guard g;
    return AEMS_addParameterListenerUnlocked(handle, listener);
}

int AEMS_removeParameterListenerUnlocked(AudioHandle* handle, AemsListener* listener) {
    return AEMS_removeListenerUnlocked(handle, listener);
}

int AEMS_removeParameterListener(AudioHandle* handle, AemsListener* listener) {
    Guard g;
    return AEMS_removeListenerUnlocked(handle, listener);
}

uint32_t AEMS_changeCount() {
    return reg().changes;
}

// A result of 0 may be a stored value or an invalid handle; AEMS_checkHandle tells them apart.
int32_t AEMS_parameterValue(AudioHandle* handle) {
    Guard g;
    int code;
    Entry* e = check(handle, &code);
    return e ? e->value : 0;
}
