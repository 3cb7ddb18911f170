// The disk cache: copies of data files from a slow source folder (the source root) kept in a
// cache folder on the hard disk (the cache root), which the file system then opens instead of the
// source file. Files enter the cache when a loader hands over a file it has just loaded, or when
// the low-priority cache thread copies queued files in the background, resumably, through a
// temporary file. "cache.dat" in the cache root lists the cached files and the progress of an
// interrupted copy. Both folders, the size limit and the free-space bound come from the file
// system's configuration record. The game never starts the cache; it is complete for the file
// system's hooks.
#pragma once
#include <cstdint>

enum : int {
    FCACHE_HEADER_SIZE = 296,
    FCACHE_VERSION = 1,
    FCACHE_ENTRY_SIZE = 261,
    FCACHE_PATH_MAX = 260,
    FCACHE_LIST_PRIORITY = 200,
    FCACHE_BLOCK = 8192,
    FCACHE_CRC_START = 0xFBEA,
};

struct FCacheQueueRecord {
    char path[FCACHE_PATH_MAX];
    int32_t order;    // smallest copied first
    int32_t priority; // file priority of the copy's reads
};

// Starts the cache: the thread, the database (a damaged one is ignored) and the file system's
// hooks.
void FCACHE_init();
// Stops the thread, drops the queue, saves the database and frees it; the cache becomes inactive.
void FCACHE_shutdown();
bool FCACHE_isactive();
// The entry's complete flag when active and the path is relative and listed (a leading "." and
// the separator after it are skipped); else 0.
int FCACHE_iscached(const char* path);
// Caches a file held in memory (null data: copied from the source root); 1 when it is cached.
int CacheDataFile(const char* path, const void* data, int size, int priority);
// Copies one file from the source root through the temporary file; 1 when it was cached.
int FCACHE_cachefilestream(const char* path, int priority);
void FCACHE_queuefiles(const FCacheQueueRecord* records, int count);
// Lines "field,order,path" ended by CR LF; only order numbers above 1 are queued (priority
// 200). The number of files queued.
int FCACHE_queuelistfile(const char* listPath);
// Adds an entry (not complete) unless listed; 1 when its copy exists in the cache root.
int FCACHE_registerfile(const char* path);
// 2 while the thread is busy, else 1.
int FCACHE_getstate();
void FCACHE_cancelbatch();
void FCACHE_wake();
void FCACHE_savedatabase();
// The number of entries in the database (0 without one).
int FCACHE_entrycount();
// The database's total bytes of cached files.
int64_t FCACHE_total();
