#include "sound/snd/aems.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_module.h"

#include <cstring>
#include <list>
#include <new>
#include <vector>

namespace snd_parameter_map {

constexpr uint32_t kEntryBytes = 84;

struct MapEntry {
    AudioHandle event, start, arguments, end;
    bool fireStart = false, fireArguments = false;
    AemsListener listener;
};

// One posted event being followed: its argument and release listeners.
struct Record {
    MapEntry* entry;
    AemsEventInstance* instance;
    AemsListener argument, release;
};

struct Map {
    bool bound = false;
    std::vector<MapEntry> entries;
    std::list<Record*> live;
    AemsAllocator allocator;
};

Map& map() {
    static Map m;
    return m;
}

uint32_t mapWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void argumentsUpdated(void* what, const void*, void* context) {
    auto* r = static_cast<Record*>(context);
    AEMS_fireEvent(&r->entry->arguments, what);
}

void detach(Record* r) {
    // The listeners hold no reference on the instance: each removal is balanced first.
    if (r->entry->fireArguments) {
        AEMS_retainInstance(r->instance);
        AEMS_removeArgumentListenerUnlocked(r->instance, &r->argument);
    }
    AEMS_retainInstance(r->instance);
    AEMS_removeReleaseListenerUnlocked(r->instance, &r->release);
    map().live.remove(r);
    Map& m = map();
    r->~Record();
    if (m.allocator.free) m.allocator.free(m.allocator.self, r);
}

void released(void*, const void*, void* context) {
    auto* r = static_cast<Record*>(context);
    AEMS_fireEvent(&r->entry->end, nullptr); // an unresolved end signal fires nothing
    detach(r);
}

void posted(void* what, const void* arguments, void* context) {
    auto* e = static_cast<MapEntry*>(context);
    auto* instance = static_cast<AemsEventInstance*>(what);
    Map& m = map();
    void* block =
        m.allocator.alloc ? m.allocator.alloc(m.allocator.self, sizeof(Record), 4, -1) : nullptr;
    if (!block) return;
    if (e->fireStart) AEMS_fireEvent(&e->start, nullptr);
    // The post's own arguments reach the arguments signal through the argument listener added
    // below: the registry calls the listeners attached during a post with its arguments, so
    // firing here as well would announce them twice.
    (void)arguments;
    auto* r = new (block) Record{e, instance, {}, {}};
    m.live.push_back(r);
    if (e->fireArguments) {
        r->argument = AemsListener{nullptr, nullptr, argumentsUpdated, r};
        AEMS_addArgumentListenerUnlocked(instance, &r->argument);
        AEMS_dropInstance(instance);
    }
    r->release = AemsListener{nullptr, nullptr, released, r};
    AEMS_addReleaseListenerUnlocked(instance, &r->release);
    AEMS_dropInstance(instance);
}

} // namespace snd_parameter_map

using namespace snd_parameter_map;

int SND_bindParameterMap(const void* image, uint32_t bytes, const char** message) {
    auto refuse = [&](const char* why) {
        if (message) *message = why;
        return SND_ERR_BAD_HANDLE;
    };
    if (!image || bytes < 0x10) return refuse("parameter map: shorter than its header");
    const auto* p = static_cast<const uint8_t*>(image);
    const uint32_t count = uint32_t(p[0x0A] | p[0x0B] << 8);
    if (uint64_t(count) * kEntryBytes > bytes - 0x10)
        return refuse("parameter map: entries run past the end");
    // Every name must lie in the map and end inside it.
    std::vector<AemsName> names;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 0x10 + kEntryBytes * i;
        for (int k = 0; k < 4; ++k) {
            const uint8_t* n = e + 0x34 + 8 * k;
            const uint32_t at = mapWord(n);
            const bool used = k == 0 || e[0x2F + k] != 0; // a signal is named when flagged
            if (!used) {
                names.push_back(AemsName{nullptr, 0, 0});
                continue;
            }
            if (at >= bytes || !std::memchr(p + at, 0, bytes - at))
                return refuse("parameter map: a name lies outside the map");
            names.push_back(AemsName{reinterpret_cast<const char*>(p + at),
                                     uint16_t(n[4] | n[5] << 8), uint16_t(n[6] | n[7] << 8)});
        }
    }
    AEMS_lock();
    if (map().bound) SND_unbindParameterMap();
    Map& m = map();
    m.allocator = AemsAllocator{};
    AEMS_getAllocator(&m.allocator);
    m.entries.assign(count, MapEntry{});
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 0x10 + kEntryBytes * i;
        MapEntry& me = m.entries[i];
        AemsName* n = &names[4 * i];
        if (AEMS_findEventUnlocked(&me.event, &n[0]) != 0) continue; // stays unbound
        me.fireStart = e[0x30] != 0;
        me.fireArguments = e[0x31] != 0;
        if (me.fireStart) AEMS_findSignalUnlocked(&me.start, &n[1]);
        if (me.fireArguments) AEMS_findSignalUnlocked(&me.arguments, &n[2]);
        // The end signal fires at every release; unnamed, its handle fires nothing.
        if (e[0x32]) AEMS_findSignalUnlocked(&me.end, &n[3]);
        me.listener = AemsListener{nullptr, nullptr, posted, &me};
        AEMS_addListenerUnlocked(&me.event, &me.listener);
    }
    m.bound = true;
    AEMS_unlock();
    return SND_OK;
}

int SND_unbindParameterMap() {
    AEMS_lock();
    Map& m = map();
    if (!m.bound) {
        AEMS_unlock();
        return SND_ERR_NOTHING_BOUND;
    }
    for (MapEntry& e : m.entries)
        AEMS_removeListenerUnlocked(&e.event, &e.listener);
    // Posted events still followed would call into records of a map that is gone.
    while (!m.live.empty())
        detach(m.live.front());
    m.entries.clear();
    m.allocator = AemsAllocator{};
    m.bound = false;
    AEMS_unlock();
    return SND_OK;
}
