/*
 * Keeps a linked list of named movies and a list of requests to put a movie into a target
 * instance, and moves both forward in steps. LoadInto records a request, Pump has the host open
 * requested movies, OnLoaded takes the host's answer, and a later Pump marks a movie ready once
 * its imports are ready. Update then attaches ready movies to the targets waiting for them.
 * Entries are reference counted: the registry, each request, the newly ready list and an open in
 * progress each hold a count, so an entry can leave the registry and live on until its last holder
 * lets go.
 */
#include "ui/runtime/vex_movie_registry.h"

#include "ui/interp/vex_variables.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_target_path.h"
#include "ui/values/vex_gc.h"
#include "ui/values/vex_host.h"

#include <cstring>
#include <new>

// Each accessor returns a reference, so a call can stand on the left of an assignment, and
// MrUnlink can take the address of a next link.
struct VexMovieRegistryAccess {
    static VexMovieEntry*& Next(VexMovieEntry* e) { return e->next_; }
    static int& State(VexMovieEntry* e) { return e->state_; }
    static QVStringC& Name(VexMovieEntry* e) { return e->name_; }
    static VexMovieDef*& Movie(VexMovieEntry* e) { return e->movie_; }
    static uint8_t*& Image(VexMovieEntry* e) { return e->image_; }
    static void*& Buffer(VexMovieEntry* e) { return e->buffer_; }
    static bool& InRegistry(VexMovieEntry* e) { return e->inRegistry_; }
};

namespace {
using Access = VexMovieRegistryAccess;

struct VexAttachRequest {
    VexMovieEntry* entry; // counted
    VexCIH* target;       // counted, and a collector root while the request lives
    // Set just before the attach is tried. A done request stays in the list, still holding its
    // counts, until its target is cancelled or loaded into again, or the registry is destroyed.
    bool done;
};

// A growable array of plain records in host memory.
template <class T> struct MrArray {
    T* items = nullptr;
    int count = 0;
    int capacity = 0;

    // Capacity grows to 4 and then doubles, or goes straight to the wanted size if that is larger:
    // a fifth item takes it from 4 to 8. On failure the old block and its items are untouched.
    bool Reserve(int wanted) {
        if (wanted <= capacity) return true;
        int grown = capacity ? 2 * capacity : 4;
        if (grown < wanted) grown = wanted;
        auto* block = static_cast<T*>(VexHost_allocate(sizeof(T) * static_cast<size_t>(grown)));
        if (!block) {
            VexHost_trace("Vex: movie registry out of memory\n");
            return false;
        }
        if (count)
            std::memcpy(static_cast<void*>(block), items, sizeof(T) * static_cast<size_t>(count));
        // Free leaves count alone, which is what lets the copied items stay valid in the new
        // block.
        Free();
        items = block;
        capacity = grown;
        return true;
    }
    // The item must not be an element of this array, because growing frees the old block and the
    // shift overwrites slots. Valid positions run from 0 to count, where count appends.
    bool Insert(int at, const T& item) {
        if (!Reserve(count + 1)) return false;
        std::memmove(static_cast<void*>(items + at + 1), items + at,
                     sizeof(T) * static_cast<size_t>(count - at));
        items[at] = item;
        ++count;
        return true;
    }
    bool Push(const T& item) { return Insert(count, item); }
    // The position must be below count. With 4 items and position 1, the last two move down one
    // slot; no count held by the erased item is released.
    void Erase(int at) {
        std::memmove(static_cast<void*>(items + at), items + at + 1,
                     sizeof(T) * static_cast<size_t>(count - at - 1));
        --count;
    }
    // There is no destructor, so the owner must call this. The host wants the size of the block
    // back, so it is worked out from capacity, not from count.
    void Free() {
        if (items) VexHost_freeSized(items, sizeof(T) * static_cast<size_t>(capacity));
        items = nullptr;
        capacity = 0;
    }
};

VexMovieEntry* g_vexRegistryHead = nullptr;
MrArray<VexAttachRequest> g_vexRequests; // newest first
MrArray<VexMovieEntry*> g_vexNewlyReady; // counted
// Every entry that exists, in the registry or not: an open the host answers after its entry
// went (or after shut-down) is recognised and refused.
MrArray<VexMovieEntry*> g_vexLiveEntries;
bool g_vexRegistryRooted = false;

// Compares addresses without reading through the pointer, so it can be asked about an entry that
// has already been freed.
bool MrIsLive(const VexMovieEntry* entry) {
    for (int i = 0; i < g_vexLiveEntries.count; ++i)
        if (g_vexLiveEntries.items[i] == entry) return true;
    return false;
}

int MrRootCount(void*) {
    return g_vexRequests.count;
}
VexValue* MrRootAt(void*, int index) {
    return index >= 0 && index < g_vexRequests.count ? g_vexRequests.items[index].target : nullptr;
}

// The fields are cleared before the releases, since dropping the last count runs destruction code
// that should not find the request still holding them.
void MrFreeRequest(VexAttachRequest& request) {
    VexMovieEntry* entry = request.entry;
    VexCIH* target = request.target;
    request.entry = nullptr;
    request.target = nullptr;
    if (target) target->Release();
    if (entry) entry->Release();
}

void MrRemoveRequestsFor(VexCIH* target) {
    for (int i = 0; i < g_vexRequests.count;) {
        if (g_vexRequests.items[i].target != target) {
            ++i;
            continue;
        }
        // The request is copied out and erased first, so the array is consistent while the
        // releases run. The index stays put because the next item has moved into this slot.
        VexAttachRequest request = g_vexRequests.items[i];
        g_vexRequests.Erase(i);
        MrFreeRequest(request);
    }
}

// An entry stands in the list at most once, and a count is taken only if the push worked, so each
// listed entry matches one release in Update or Destroy.
void MrAddNewlyReady(VexMovieEntry* entry) {
    for (int i = 0; i < g_vexNewlyReady.count; ++i)
        if (g_vexNewlyReady.items[i] == entry) return;
    if (g_vexNewlyReady.Push(entry)) entry->AddRef();
}

// The result carries a count the caller must release. Names are compared exactly, and since
// FindOrAdd looks before it adds, a first match that is not ready settles the search.
VexMovieEntry* MrFind(const char* name, bool readyOnly) {
    if (!name) return nullptr;
    for (VexMovieEntry* e = g_vexRegistryHead; e; e = Access::Next(e)) {
        if (std::strcmp(e->Name().c_str(), name) != 0) continue;
        if (readyOnly && e->State() != VexMovieEntry::kReady) return nullptr;
        e->AddRef();
        return e;
    }
    return nullptr;
}

// Does not release the registry's count; the caller must account for it. An entry outside the list
// is left alone, so calling this twice is harmless.
void MrUnlink(VexMovieEntry* entry) {
    if (!Access::InRegistry(entry)) return;
    for (VexMovieEntry** link = &g_vexRegistryHead; *link; link = &Access::Next(*link)) {
        if (*link != entry) continue;
        *link = Access::Next(entry);
        break;
    }
    Access::Next(entry) = nullptr;
    Access::InRegistry(entry) = false;
}

// The target path's instance that the movie goes into; null when the path names none.
VexCIH* MrTarget(const char* targetPath) {
    VexPlayer* player = VexPlayer::Get();
    if (!player || !targetPath) return nullptr;
    VexCIH* root = player->LevelOrEmpty(0);
    if (!root) return nullptr;
    VexValue* found = VexVariables::LookupVariablePath(root, nullptr, QVStringC(targetPath), true);
    return found && found->isCIH(false) ? found->c_cih(false) : nullptr;
}

// True for a movie without imports. Each successful find adds a count, which is given back at once
// because only the state matters here.
bool MrImportsReady(const VexMovieDef* movie) {
    for (int k = 0; k < movie->ImportCount(); ++k) {
        VexMovieEntry* import = MrFind(movie->ImportName(k), true);
        if (!import) return false;
        import->Release();
    }
    return true;
}

// A pending request's movie imports the named movie.
bool MrImportedByPending(const char* name) {
    for (int i = 0; i < g_vexRequests.count; ++i) {
        const VexAttachRequest& request = g_vexRequests.items[i];
        if (request.done) continue;
        const VexMovieDef* movie = request.entry->Movie();
        if (!movie) continue;
        for (int k = 0; k < movie->ImportCount(); ++k)
            if (std::strcmp(movie->ImportName(k), name) == 0) return true;
    }
    return false;
}
} // namespace

int VexMovieEntry::Release() {
    // The count is kept in a local because the entry may be gone by the time it is returned.
    const int count = --refCount_;
    if (count == 0) VEX_destroyMovieEntry(this);
    return count;
}

// Leaving the live list comes first, so a late answer from the host is refused. The movie is
// unloaded before the buffer it was loaded from goes back to the host. The entry was built by
// placement new in host memory, hence the explicit destructor call and sized free.
void VEX_destroyMovieEntry(VexMovieEntry* entry) {
    if (!entry) return;
    for (int i = 0; i < g_vexLiveEntries.count; ++i) {
        if (g_vexLiveEntries.items[i] != entry) continue;
        g_vexLiveEntries.Erase(i);
        if (g_vexLiveEntries.count == 0) g_vexLiveEntries.Free();
        break;
    }
    MrUnlink(entry);
    if (entry->movie_) VexMovieDef::Unload(entry->movie_);
    entry->movie_ = nullptr;
    if (entry->buffer_) {
        if (const VexUserFunctions* host = VexHost_table(); host && host->FreeMovieBuffer)
            host->FreeMovieBuffer(entry->buffer_);
        entry->buffer_ = nullptr;
    }
    entry->~VexMovieEntry();
    VexHost_freeSized(entry, sizeof(VexMovieEntry));
}

bool VexMovieRegistry::IsPlainName(const char* name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    // Two dots in a row are refused anywhere, so "a..b" fails as well as "../a".
    if (n == 0 || n > kMaxNameLength || std::strstr(name, "..")) return false;
    for (size_t i = 0; i < n; ++i) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and be refused as
        // control characters.
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
        // Screens live in folders of the screen folder ("loading/load37", "menu/01_main"): a
        // "/" may part two names, never start or end the name or stand twice.
        if (c == '/' && (i == 0 || i + 1 == n || name[i + 1] == '/')) return false;
    }
    return true;
}

void VexMovieRegistry::Create() {
    // The flag takes the result of Add, so a failed registration is tried again by the next
    // Create, and a second Create does not register twice.
    if (!g_vexRegistryRooted)
        g_vexRegistryRooted = VexGCRoots::Add(&g_vexRequests, MrRootCount, MrRootAt);
}

// Requests go first: they hold counts on entries, and with none pending UnloadAll keeps no import
// back on their account.
void VexMovieRegistry::Destroy() {
    while (g_vexRequests.count > 0) {
        VexAttachRequest request = g_vexRequests.items[g_vexRequests.count - 1];
        --g_vexRequests.count;
        MrFreeRequest(request);
    }
    g_vexRequests.Free();
    while (g_vexNewlyReady.count > 0)
        g_vexNewlyReady.items[--g_vexNewlyReady.count]->Release();
    g_vexNewlyReady.Free();
    UnloadAll();
    // Entries still loading are held by opens the host never answered; the runtime is going,
    // so they go too (a late answer is refused). Others go with the instances that hold them.
    for (int i = g_vexLiveEntries.count; i-- > 0;)
        if (i < g_vexLiveEntries.count &&
            g_vexLiveEntries.items[i]->State() == VexMovieEntry::kLoading)
            VEX_destroyMovieEntry(g_vexLiveEntries.items[i]);
    if (g_vexRegistryRooted) VexGCRoots::Remove(&g_vexRequests);
    g_vexRegistryRooted = false;
}

VexMovieEntry* VexMovieRegistry::Find(const char* name) {
    return MrFind(name, false);
}

VexMovieEntry* VexMovieRegistry::FindReady(const char* name) {
    return MrFind(name, true);
}

// Returns an entry with a count for the caller, or null when memory runs out.
VexMovieEntry* VexMovieRegistry::FindOrAdd(const char* name) {
    if (VexMovieEntry* found = Find(name)) return found;
    void* block = VexHost_allocate(sizeof(VexMovieEntry));
    if (!block) return nullptr;
    // Room in the live list is secured before the entry is built, so the push below cannot fail
    // and no entry exists unlisted.
    if (!g_vexLiveEntries.Reserve(g_vexLiveEntries.count + 1)) {
        VexHost_freeSized(block, sizeof(VexMovieEntry));
        return nullptr;
    }
    auto* entry = new (block) VexMovieEntry();
    g_vexLiveEntries.Push(entry);
    Access::Name(entry) = QVStringC(name);
    entry->AddRef(); // the registry's
    Access::Next(entry) = g_vexRegistryHead;
    Access::InRegistry(entry) = true;
    g_vexRegistryHead = entry;
    entry->AddRef(); // the caller's
    return entry;
}

int VexMovieRegistry::Count() {
    int n = 0;
    for (VexMovieEntry* e = g_vexRegistryHead; e; e = Access::Next(e))
        ++n;
    return n;
}

int VexMovieRegistry::RequestCount() {
    return g_vexRequests.count;
}

// A null or empty name just clears the target and drops its requests. A refused name or an unknown
// path returns before the target is touched. A movie that is already ready is put on the newly
// ready list, as Pump will not report it again.
void VexMovieRegistry::LoadInto(const char* name, const char* targetPath) {
    VexCIH* target = MrTarget(targetPath);
    if (!target) return;
    VexMovieEntry* entry = nullptr;
    if (name && *name) {
        if (!IsPlainName(name)) {
            VexHost_trace("Vex: movie name refused (not a plain name): %.64s\n", name);
            return;
        }
        entry = FindReady(name);
        if (entry)
            MrAddNewlyReady(entry);
        else
            entry = FindOrAdd(name);
        if (!entry) return;
        // A failed open is tried again when the movie is asked for again.
        if (entry->State() == VexMovieEntry::kFailed)
            Access::State(entry) = VexMovieEntry::kRequested;
    }
    // The new count is taken before the old requests are removed, since one of them may hold the
    // last count on this target.
    target->AddRef();
    target->ClearContents();
    MrRemoveRequestsFor(target);
    // On success the request takes over the counts on entry and target; otherwise both are given
    // back below.
    if (entry && g_vexRequests.Insert(0, VexAttachRequest{entry, target, false})) return;
    if (entry) entry->Release();
    target->Release();
}

// Takes over constTable and buffer on every path: the table is released after loading, and the
// buffer is kept only by an entry whose movie loaded. An answer for an entry that is not loading
// changes neither its state nor its count.
void VexMovieRegistry::OnLoaded(VexMovieEntry* entry, uint8_t* image, uint32_t imageSize,
                                const uint8_t* table, size_t tableSize, void* constTable,
                                void* buffer) {
    const VexUserFunctions* host = VexHost_table();
    if (!entry || !MrIsLive(entry)) {
        VexHost_trace("Vex: a movie open was answered after its movie went\n");
        if (constTable && host && host->ReleaseConstTable) host->ReleaseConstTable(constTable);
        if (buffer && host && host->FreeMovieBuffer) host->FreeMovieBuffer(buffer);
        return;
    }
    // Only an open this runtime started holds the host's count; a second answer holds none.
    const bool pending = entry->State() == VexMovieEntry::kLoading;
    VexMovieDef* movie =
        pending && image ? VexMovieDef::Load(image, imageSize, table, tableSize, buffer) : nullptr;
    if (movie) {
        Access::State(entry) = VexMovieEntry::kLoaded;
        Access::Movie(entry) = movie;
        Access::Image(entry) = image;
        Access::Buffer(entry) = buffer;
        // The movies it imports from are asked for now.
        for (int k = 0; k < movie->ImportCount(); ++k) {
            const char* import = movie->ImportName(k);
            if (!IsPlainName(import)) {
                VexHost_trace("Vex: movie %s imports from %.64s, not a plain name\n",
                              entry->Name().c_str(), import);
                continue;
            }
            // The caller's count is dropped at once, because the registry's own keeps the import
            // listed for Pump to open.
            if (VexMovieEntry* found = FindOrAdd(import)) found->Release();
        }
    }
    if (constTable && host && host->ReleaseConstTable) host->ReleaseConstTable(constTable);
    if (!movie) {
        if (pending) {
            VexHost_trace("Vex: movie %s could not be loaded\n", entry->Name().c_str());
            Access::State(entry) = VexMovieEntry::kFailed;
        } else {
            VexHost_trace("Vex: movie %s was not being opened\n", entry->Name().c_str());
        }
        // A buffer that carries no loaded movie goes back at once.
        if (buffer && host && host->FreeMovieBuffer) host->FreeMovieBuffer(buffer);
    }
    // Must stay the last use of the entry: if it was unloaded during the open and nothing else
    // holds it, this destroys it.
    if (pending) entry->Release(); // the count the host held for the open
}

// Repeats while a pass makes some movie ready, because that may complete another movie's imports.
// If A imports B, both are loaded and A stands first, the first pass readies B and the second
// readies A; a third finds nothing and ends the loop.
void VexMovieRegistry::Pump() {
    const VexUserFunctions* host = VexHost_table();
    bool attached = true;
    while (attached) {
        attached = false;
        for (VexMovieEntry* e = g_vexRegistryHead; e;) {
            e->AddRef();
            if (e->State() == VexMovieEntry::kRequested) {
                if (host && host->OpenMovie) {
                    // State and count are set before the host is called, since it may answer from
                    // inside OpenMovie and OnLoaded accepts only a loading entry.
                    Access::State(e) = VexMovieEntry::kLoading;
                    e->AddRef(); // the host's, until OnLoaded
                    host->OpenMovie(e->Name().c_str(), e);
                } else {
                    VexHost_trace("Vex: no host to open movie %s\n", e->Name().c_str());
                    Access::State(e) = VexMovieEntry::kFailed;
                }
            } else if (e->State() == VexMovieEntry::kLoaded && MrImportsReady(e->Movie())) {
                // Ready is set before linking; the imports were just found ready, so the FindReady
                // passed to Link can find them.
                Access::State(e) = VexMovieEntry::kReady;
                Access::Movie(e)->Link(&VexMovieRegistry::FindReady);
                MrAddNewlyReady(e);
                attached = true;
            }
            // Read after the host call, which may have changed the list, and before the release,
            // which may destroy the entry. Entries added meanwhile go in front of the head and
            // wait for another pass.
            VexMovieEntry* next = Access::Next(e);
            e->Release();
            e = next;
        }
    }
}

void VexMovieRegistry::Update() {
    Pump();
    if (g_vexNewlyReady.count == 0) return;
    const VexUserFunctions* host = VexHost_table();
    // The copy takes over the block and its counts, and the global list starts empty. Movies that
    // become ready during the attaching collect there for the next Update.
    MrArray<VexMovieEntry*> ready = g_vexNewlyReady;
    g_vexNewlyReady = MrArray<VexMovieEntry*>();
    for (int r = 0; r < ready.count; ++r) {
        VexMovieEntry* entry = ready.items[r];
        for (int i = 0; i < g_vexRequests.count; ++i) {
            VexAttachRequest& request = g_vexRequests.items[i];
            if (request.entry != entry || request.done) continue;
            // Marked before the attach, so the request is tried once even if the attach fails, and
            // the host is told only of successes.
            request.done = true;
            // The target is copied out because the request reference would go stale if the attach
            // changed the request array.
            VexCIH* target = request.target;
            if (!target->AttachMovie(entry)) continue;
            if (host && host->MovieAttached) {
                QVStringC path;
                VexTargetPath::Dotted(target, path);
                host->MovieAttached(entry->Name().c_str(), path.c_str());
            }
        }
    }
    for (int r = 0; r < ready.count; ++r)
        ready.items[r]->Release();
    ready.Free();
    if (VexPlayer* player = VexPlayer::Get()) player->RunQueuedActions();
}

// Also unloads the movie's imports, and theirs in turn, except those that a pending request's
// movie imports. An entry still held by a request, an instance or an open lives on outside the
// registry.
void VexMovieRegistry::Unload(const char* name) {
    VexMovieEntry* entry = Find(name);
    if (!entry) return;
    const VexUserFunctions* host = VexHost_table();
    if (entry->State() == VexMovieEntry::kLoading && Access::Buffer(entry)) {
        if (host && host->FreeMovieBuffer) host->FreeMovieBuffer(Access::Buffer(entry));
        Access::Buffer(entry) = nullptr;
    }
    // Out of the registry before its imports go, so that movies importing each other end.
    const bool registered = Access::InRegistry(entry);
    // With A and B importing each other, unloading A reaches B, whose own attempt to unload A
    // finds no such name and stops.
    MrUnlink(entry);
    // The entry is held by the find, so its movie stays while its imports go.
    if (const VexMovieDef* movie = entry->Movie()) {
        for (int k = 0; k < movie->ImportCount(); ++k)
            if (!MrImportedByPending(movie->ImportName(k))) Unload(movie->ImportName(k));
    }
    // The find's count and the registry's own; a holder that remains keeps the entry, out of
    // the registry.
    if (registered) entry->Release();
    entry->Release();
}

void VexMovieRegistry::UnloadAll() {
    while (g_vexRegistryHead) {
        VexMovieEntry* head = g_vexRegistryHead;
        // This count keeps the entry, and the name passed to Unload, alive throughout the call.
        head->AddRef();
        Unload(head->Name().c_str());
        // An entry still held elsewhere has left the registry all the same.
        MrUnlink(head);
        head->Release();
    }
}

// Drops finished requests for the target as well as waiting ones, releasing their counts.
void VexMovieRegistry::CancelRequest(VexCIH* target) {
    MrRemoveRequestsFor(target);
}

// Returns the number of entries listed, not the number stored: with 5 entries and a capacity of 3,
// it fills 3 slots and returns 5. Null slots only count. The caller must release each stored
// entry.
int VexMovieRegistry::RetainAll(VexMovieEntry** slots, int capacity) {
    int n = 0;
    for (VexMovieEntry* e = g_vexRegistryHead; e; e = Access::Next(e), ++n) {
        if (n < capacity && slots) {
            e->AddRef();
            slots[n] = e;
        }
    }
    return n;
}
