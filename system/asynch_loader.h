// The asynchronous loader: the bulk of the game's data is loaded through it by name.
//
// A loading phase makes request pools, queues requests by name and runs them all with LoadAll.
// Each name is looked up in the file table ("data/koru.fat", system/file_table.h): a member of a
// .big archive is found through the archive's header file and read from the archive: members
// that lie together with one positioned read of their span, copied out of it, others with one
// read each (a mapping of the archive made for each loading phase cost more in page faults and
// its unmapping than the reads it saved); any other name is read as a loose file found along the
// data search path. Requests are served by priority (lower value first), then archive number, then
// position in the archive; loose files come after the members of their priority.
//
// All requests for one name share one load: names are looked up lower-cased with "/" separators,
// so "Data\Foo.BIN" and "data/foo.bin" are one file, read once. The shared block lives until
// every request that got it has released it (Release or ReleaseByName, once per request).
// Packed members are unpacked in place in their own block (the table size + 16 bytes); callbacks
// see the unpacked size. Caller-buffer loads copy into the caller's buffer and never write past
// the size the caller gave.
//
// Callbacks run on the thread that runs LoadAll (or Update), outside the loader's lock, as
// callback(buffer, size, request handle, user). A load that fails (missing file, damaged member,
// too small a caller buffer) completes with a null buffer and size 0: every request completes.
//
// Archive member paths have the form archive path "|" member name ("data/cmn/a.big|x.bin").
//
// Blocks come from the memory classes (platform/mem/mem.h), which must be initialised first.
#pragma once
#include <cstdint>

namespace System {

class AsynchLoadTracker; // an optional observer; this game attaches none

using AsynchLoadCallback = void (*)(void* buffer, int size, int handle, void* user);
using AsynchProgressCallback = void (*)();

class AsynchLoader {
  public:
    enum State : int {
        STATE_NONE = -1,   // no instance
        STATE_MADE = 0,    // Create
        STATE_TABLE = 1,   // LoadFat: file table and statuses, no request pools
        STATE_READY = 2,   // CreateRequestPools: requests may be made
        STATE_LOADING = 3, // inside LoadAll
    };
    enum : int {
        DEFAULT_STATUS_COUNT = 502,
        PREFERENCE_LOOSE_FILES = 2, // a loose file that exists wins over the file table
        COMPLETION_RECORDS = 50,
        MAX_NAME = 259,
    };

    // Makes the instance once (true also when it exists). False when memory cannot be had.
    static bool Create(AsynchLoadTracker* tracker, int statusCount);
    // Loads the file table (null: "bfat.fat"), found along the data search path, and makes the
    // status pool. A missing table leaves the table empty (every name is a loose file) and is not
    // an error; a damaged one is reported on the alert channel, left empty, and returns false.
    static bool LoadFat(const char* path, int statusCount);
    // The number of archives the loaded file table lists (0 without one).
    static int ArchiveCount();
    static bool CreateRequestPools(int count);
    static void ReleaseRequestPools();

    // Queue a load; the request handle (never 0), or 0 when the request cannot be made (no
    // request pools, pools used up, no status left, name too long), with a message on the alert
    // channel. The loader's block is named tag "::" path. raw = 1 loads a packed member's stored
    // bytes without unpacking them.
    static int RequestLoad(const char* tag, const char* name, int priority, int memtype,
                           AsynchLoadCallback callback, void* user, int raw);
    static int RequestFileLoad(const char* name, int priority, int memtype,
                               AsynchLoadCallback callback, void* user, int raw);
    // Into the caller's buffer of size bytes; it must hold FileSize(name) bytes (the table size
    // + 16 for a packed member), else the request completes with no data.
    static int RequestLoadInto(const char* name, void* buffer, int size, int priority,
                               AsynchLoadCallback callback, void* user);

    // Runs every queued request to completion, calling progress after every completion. Skip
    // preread is accepted for callers; the first archive is never read whole in advance.
    static void LoadAll(AsynchProgressCallback progress, int skipPreread);
    // One pump round of LoadAll.
    static void Update();

    // Synchronous loads: only in STATE_TABLE with no request waiting (null/0 otherwise). The
    // block of LoadNow is held once: give it back with Release.
    static void* LoadNow(const char* tag, const char* name, int memtype);
    static void* LoadFileNow(const char* name, int memtype);
    // The bytes loaded into the buffer, 0 on failure.
    static int LoadNowInto(const char* name, void* buffer, int size);

    // The loaded block of a name, or null.
    static void* GetBuffer(const char* name);
    // Drops one reference of the status holding the block (or of that name); the references
    // left (0: the status and its block are gone), or the status count when none matches.
    static int Release(void* buffer);
    static int ReleaseByName(const char* name);

    // 1 when the name is in the file table or exists as a loose file.
    static int FileExists(const char* name);
    // Bytes a load of the name needs: in loose-files mode a loose file's size first; else the
    // table size (+ 16 when packed); else the loose file's size; 0 when absent.
    static int FileSize(const char* name);

    static void SetPreference(int preference);
    static int GetState();
    // Frees everything; the instance is gone.
    static void Shutdown();

    // For tests: the deferred-call queue refuses pushes beyond this many calls (at most 50).
    static void SetQueueLimitForTests(int limit);
};

} // namespace System
