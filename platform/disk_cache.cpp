/*
 * Keeps a sorted list of cached files in one in-memory image of the database file and fills the
 * cache in two ways: directly from data in memory, or by copying from the source root block by
 * block. Such a copy lands in a temporary file first and is renamed into place; when interrupted,
 * it leaves its length and checksum in the header for the next attempt. The file system comes in
 * through two hooks, one redirecting an open to the cached copy and one handing over loaded data.
 * FCACHE_init must run first, and the lock is held around lookups and inserts because an insert
 * moves entries.
 */
#include "platform/disk_cache.h"

#include "platform/checksum.h"
#include "platform/critical_section.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/locked_queue.h"
#include "platform/open_files.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "port/os/file.h"
#include "port/os/file_lookup.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace disk_cache_detail {

// Byte offsets in the database header. Bytes 0, 4 and 8 hold the header size, the version and the
// CRC-32 of the entries. The resume path takes 260 bytes from 28, so its checksum starts at 28 +
// 260 = 288.
enum : int {
    kCountOffset = 12,
    kTotalOffset = 16,
    kResumeBytesOffset = 24,
    kResumePathOffset = 28,
    kResumeCrcOffset = 288,
};

const char* const kDatabaseName = "cache.dat";
const char* const kTempName = "C_TMP00_.DAT";
const char* const kInstallerReport =
    "A fatal error has occurred in the installer.  Try deleting the file cache.dat in the Game "
    "Install Directory and run the game again.\n";

// Allocated by takeRecord and freed by whoever pops it: the thread after handling the file, or
// FCACHE_shutdown for what is still queued.
struct Queued {
    QueueLink link;
    char path[FCACHE_PATH_MAX];
    int32_t order;
    int32_t priority;
};

struct State {
    std::atomic<bool> active{false};
    bool initialised = false;
    std::vector<uint8_t> db; // the database image; empty when there is none
    bool dirty = false;
    // Ends the thread for good. A copy in progress also looks at it after each block and then
    // stops with a resume record.
    std::atomic<bool> stop{false};
    std::atomic<bool> busy{false};
    // Ends the current batch once the file in hand is finished. Files still in the queue stay
    // there for the next wake.
    std::atomic<bool> cancelBatch{false};
    CriticalSection lock;
    LockedQueue queue;
    SysEvent wake{};
    SysThread thread{};
    std::string cacheRoot;
    std::string sourceRoot;
    // In bytes. The total has to stay below this value; a file that would make it exactly equal is
    // refused.
    int64_t limit = 0;
    int64_t freeBound = 0;
};
State gCache;

// Numbers are stored lowest byte first whatever the processor, so the bytes 28 01 00 00 (hex) read
// as 296.
uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
int64_t rd64(const uint8_t* p) {
    return int64_t(uint64_t(rd32(p)) | uint64_t(rd32(p + 4)) << 32);
}
void wr64(uint8_t* p, int64_t v) {
    wr32(p, uint32_t(uint64_t(v)));
    wr32(p + 4, uint32_t(uint64_t(v) >> 32));
}

int entryCount() {
    return gCache.db.empty() ? 0 : int(rd32(gCache.db.data() + kCountOffset));
}
// The pointer holds only until the next insert, which can move or reallocate the image. Entry 2
// starts at 296 + 2 * 261 = 818, and the byte after its 260 path bytes is the complete flag.
uint8_t* entry(int i) {
    return gCache.db.data() + FCACHE_HEADER_SIZE + size_t(i) * FCACHE_ENTRY_SIZE;
}
int64_t total() {
    return gCache.db.empty() ? 0 : rd64(gCache.db.data() + kTotalOffset);
}
void addTotal(int64_t bytes) {
    if (!gCache.db.empty()) wr64(gCache.db.data() + kTotalOffset, total() + bytes);
    gCache.dirty = true;
}

// Paths compare without regard to case, either separator standing for the other, over at most
// the length an entry holds.
int comparePaths(const char* a, const char* b) {
    // "Data/A.big" and "data\a.big" compare as equal. The entries are sorted by this very order,
    // also in saved databases, so a change here would make the binary search miss existing
    // entries.
    for (int i = 0; i < FCACHE_PATH_MAX; ++i, ++a, ++b) {
        int x = std::tolower((unsigned char)*a), y = std::tolower((unsigned char)*b);
        if (x == '/') x = '\\';
        if (y == '/') y = '\\';
        if (x != y || !x) return x - y;
    }
    return 0;
}

// True when every entry's path ends within its field.
bool entriesTerminated(const uint8_t* first, uint32_t count) {
    // One entry that fails makes FCACHE_init drop the whole database, not just that entry.
    for (uint32_t i = 0; i < count; ++i)
        if (!std::memchr(first + size_t(i) * FCACHE_ENTRY_SIZE, 0, FCACHE_PATH_MAX)) return false;
    return true;
}

// Strips one prefix only: ".\.\a" becomes ".\a". Entries are stored without the prefix, so paths
// go through here before they are looked up or added.
const char* relative(const char* path) {
    if (path[0] == '.' && (path[1] == '\\' || path[1] == '/')) return path + 2;
    return path;
}

// Testing path[0] first keeps path[1] from being read on an empty path. The colon test refuses
// drive paths such as "C:x".
bool isRelative(const char* path) {
    return path[0] && path[0] != '\\' && path[0] != '/' && path[1] != ':';
}

// The entry of a path (binary search), -1 when not listed.
int find(const char* path) {
    // Needs the entries sorted by comparePaths. With no database hi starts at -1, so the loop is
    // skipped and the answer is -1.
    int lo = 0, hi = entryCount() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = comparePaths(reinterpret_cast<const char*>(entry(mid)), path);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Adds an entry (not complete) in order; its index. Under the cache lock.
int addEntry(const char* path) {
    // The first entry creates the image: a zeroed header with its size and version. The checksum
    // at byte 8 is filled in only when the database is saved.
    if (gCache.db.empty()) {
        gCache.db.assign(FCACHE_HEADER_SIZE, 0);
        wr32(gCache.db.data(), FCACHE_HEADER_SIZE);
        wr32(gCache.db.data() + 4, FCACHE_VERSION);
    }
    const int existing = find(path);
    // A path already listed keeps its entry, including a complete flag that is set.
    if (existing >= 0) return existing;
    const int count = entryCount();
    int at = 0;
    // Stops at the first entry that does not sort before the path. Inserting there keeps the order
    // find depends on, and all later entries move up by one index.
    while (at < count && comparePaths(reinterpret_cast<const char*>(entry(at)), path) < 0)
        ++at;
    // Zeroed so that the flag byte after the path starts as not complete. A path longer than 259
    // characters is cut to leave room for the terminator.
    uint8_t fresh[FCACHE_ENTRY_SIZE] = {};
    std::snprintf(reinterpret_cast<char*>(fresh), FCACHE_PATH_MAX, "%s", path);
    gCache.db.insert(gCache.db.begin() + FCACHE_HEADER_SIZE + ptrdiff_t(at) * FCACHE_ENTRY_SIZE,
                     fresh, fresh + FCACHE_ENTRY_SIZE);
    wr32(gCache.db.data() + kCountOffset, uint32_t(count + 1));
    gCache.dirty = true;
    return at;
}

std::string hostPath(const char* path) {
    return port::normaliseSeparators(path);
}

int64_t freeSpace() {
    if (gCache.freeBound < 0) return 0;
    std::error_code ec;
    const std::string root = hostPath(gCache.cacheRoot.c_str());
    const auto info = std::filesystem::space(root.empty() ? "." : root, ec);
    // A failed query counts as no free space, so with a bound of zero or more roomFor then refuses
    // the file.
    return ec ? 0 : int64_t(info.available);
}

// A negative free-space bound means the free space is not asked: only the limit applies.
bool roomFor(int64_t size) {
    return gCache.freeBound < 0 || freeSpace() - size > gCache.freeBound;
}

// Asked before a file is written. The limit is tested again under the lock afterwards, because
// other files may have been added in between.
bool admitted(int64_t size) {
    return total() + size < gCache.limit && roomFor(size);
}

void makeFolders(const std::string& path) {
    // Creates the folders from the outside in: "cache\data\x.big" gives "cache", then
    // "cache\data". The part after the last separator is the file name and is left alone. A
    // failure is only printed; opening the file will then fail in the caller.
    for (size_t i = 0; i < path.size(); ++i)
        if (path[i] == '\\' || path[i] == '/') {
            const std::string prefix = path.substr(0, i);
            if (!prefix.empty() && !port::folderCreate(prefix.c_str()))
                PRINT_channel(PRINT_CHANNEL_FILE, "FCACHE - cannot create folder %s\n",
                              prefix.c_str());
        }
}

QueueKey queueKey(void* item, int32_t) {
    // A smaller order gives a larger key: order 2 becomes 16777213 and order 10 becomes 16777205.
    // The thread pops from the back of the queue, where the smallest order is meant to be.
    return QueueKey(16777215 - static_cast<Queued*>(item)->order);
}

void storeResume(int bytes, const char* path, uint16_t crc) {
    if (gCache.db.empty()) addEntry(path);
    // Taken only after addEntry, which may have just created the image. The callers hold the cache
    // lock.
    uint8_t* h = gCache.db.data();
    wr32(h + kResumeBytesOffset, uint32_t(bytes));
    std::memset(h + kResumePathOffset, 0, FCACHE_PATH_MAX);
    std::snprintf(reinterpret_cast<char*>(h + kResumePathOffset), FCACHE_PATH_MAX, "%s", path);
    h[kResumeCrcOffset] = uint8_t(crc);
    h[kResumeCrcOffset + 1] = uint8_t(crc >> 8);
    gCache.dirty = true;
}

void clearResume() {
    if (gCache.db.empty()) return;
    uint8_t* h = gCache.db.data();
    wr32(h + kResumeBytesOffset, 0);
    std::memset(h + kResumePathOffset, 0, FCACHE_PATH_MAX);
    h[kResumeCrcOffset] = h[kResumeCrcOffset + 1] = 0;
}

int redirect(const char* path, char* out, size_t size) {
    // A result of 0 leaves the file system with the source file. It also covers a cached path too
    // long for the buffer, so a truncated name is never reported as a redirect.
    if (!FCACHE_iscached(path)) return 0;
    const int written = std::snprintf(out, size, "%s%s", gCache.cacheRoot.c_str(), relative(path));
    return written > 0 && size_t(written) < size;
}

void cacheCopy(const char* path, const void* data, int size, int priority) {
    CacheDataFile(path, data, size, priority);
}

void threadMain(void*) {
    for (;;) {
        // Each wake runs one batch: take files until the queue is empty, the batch is cancelled or
        // the cache stops, then save the database. The stop flag is looked at right after waking,
        // so shutdown has to signal the event as well as set the flag.
        SYS_waitevent(&gCache.wake);
        gCache.busy = true;
        if (gCache.stop) {
            FCACHE_savedatabase();
            gCache.busy = false;
            return;
        }
        while (!gCache.cancelBatch && !gCache.stop) {
            Queued* q = static_cast<Queued*>(QUEUE_popback(&gCache.queue));
            if (!q) break;
            PRINT_channel(PRINT_CHANNEL_FILE, "Caching file %s... ", q->path);
            // The file may have been cached through CacheDataFile while it waited in the queue.
            if (FCACHE_iscached(q->path))
                PRINT_channel(PRINT_CHANNEL_FILE, "Already cached.\n");
            else
                FCACHE_cachefilestream(q->path, q->priority);
            std::free(q);
        }
        FCACHE_savedatabase();
        // Cleared after the batch, so a cancel ends one batch and does not block the next.
        gCache.cancelBatch = false;
        gCache.busy = false;
    }
}

// Reads the temporary file and checks it against the interrupted-copy record; the resume point
// (0: start over).
int resumePoint(const char* path, const std::string& tempPath, uint16_t* crc) {
    *crc = FCACHE_CRC_START;
    if (gCache.db.empty()) return 0;
    const uint8_t* h = gCache.db.data();
    const int bytes = int(rd32(h + kResumeBytesOffset));
    const char* resumePath = reinterpret_cast<const char*>(h + kResumePathOffset);
    const uint16_t wanted = uint16_t(h[kResumeCrcOffset] | h[kResumeCrcOffset + 1] << 8);
    int point = 0;
    int temp = 0;
    // The path has to match exactly here, unlike in comparePaths; another spelling merely starts
    // the copy over.
    if (bytes > 0 && std::strncmp(resumePath, path, FCACHE_PATH_MAX) == 0 &&
        FILE_open(tempPath.c_str(), FILEMODE_READONLY, 100, &temp) && temp) {
        // The temporary file must be as long as the record says and give the same checksum. For a
        // record of 16384 bytes the blocks at 0 and 8192 are read, and on a match the copy goes on
        // at 16384 with this checksum as its running value.
        if (FILE_opensize(temp, 100) == bytes) {
            std::vector<uint8_t> block(FCACHE_BLOCK);
            uint16_t c = FCACHE_CRC_START;
            for (int at = 0; at + FCACHE_BLOCK <= bytes; at += FCACHE_BLOCK) {
                if (FILE_read(temp, at, block.data(), FCACHE_BLOCK, 100) != FCACHE_BLOCK) break;
                c = SYS_crc16(block.data(), FCACHE_BLOCK, c);
            }
            if (c == wanted) {
                point = bytes;
                *crc = c;
            }
        }
        FILE_close(temp, 100);
    }
    // The record is used up whether it matched or not, since the caller is about to change the
    // temporary file it describes.
    clearResume();
    return point;
}

} // namespace disk_cache_detail

void FCACHE_init() {
    using namespace disk_cache_detail;
    if (gCache.initialised) return;
    FileSysConfig config{};
    config.size = FILESYS_CONFIG_SIZE;
    FILESYS_getconfig(&config);
    gCache.cacheRoot = config.cacheRoot ? config.cacheRoot : "";
    // Paths are joined to the root by plain concatenation, hence the closing separator. An empty
    // root stays empty. The source root is joined the same way but gets no separator here, so the
    // configured value has to bring its own.
    if (!gCache.cacheRoot.empty() && gCache.cacheRoot.back() != '\\' &&
        gCache.cacheRoot.back() != '/')
        gCache.cacheRoot += '\\';
    gCache.sourceRoot = config.sourceRoot ? config.sourceRoot : "";
    gCache.limit = config.cacheLimit;
    gCache.freeBound = config.freeSpaceBound;
    gCache.stop = false;
    gCache.busy = false;
    gCache.cancelBatch = false;
    gCache.dirty = false;
    gCache.initialised = true;
    SYS_initcritical(&gCache.lock);
    QUEUE_init(&gCache.queue, queueKey, 0);
    SYS_createevent(&gCache.wake);
    // The thread starts before the database is loaded but goes straight to waiting on its event,
    // so it does not touch the image yet.
    SYS_createthread(&gCache.thread, threadMain, nullptr, 0, SYS_PRIORITY_IDLE);
    gCache.active = true;
    gCache.db.clear();
    int size = 0;
    const std::string dbPath = gCache.cacheRoot + kDatabaseName;
    if (void* block = FILE_loadsizequiet(dbPath.c_str(), &size, 0)) {
        const uint8_t* p = static_cast<const uint8_t*>(block);
        if (size >= FCACHE_HEADER_SIZE && rd32(p) == FCACHE_HEADER_SIZE &&
            rd32(p + 4) == FCACHE_VERSION) {
            const uint32_t count = rd32(p + kCountOffset);
            const size_t bytes = size_t(count) * FCACHE_ENTRY_SIZE;
            // The order of the tests matters: the checksum reads the entries only after the file
            // is known to be long enough to hold them. The cap on the count keeps the byte size at
            // or below 261,000,000.
            if (count <= 1000000 && size_t(size) >= FCACHE_HEADER_SIZE + bytes &&
                SYS_crc32(p + FCACHE_HEADER_SIZE, bytes) == rd32(p + 8)) {
                if (entriesTerminated(p + FCACHE_HEADER_SIZE, count))
                    gCache.db.assign(p, p + FCACHE_HEADER_SIZE + bytes);
                else
                    PRINT_channel(PRINT_CHANNEL_ALERT,
                                  "FCACHE_init - %s holds a path without an end: the cache "
                                  "starts empty\n",
                                  dbPath.c_str());
            }
        }
        FILE_free(block);
    }
    // The hooks go in last, when the database is in place to answer them.
    FILE_setcacheredirect(redirect);
    FILE_setcachecopy(cacheCopy);
}

void FCACHE_shutdown() {
    using namespace disk_cache_detail;
    if (!gCache.initialised) return;
    // The hooks go first, so that the file system gets no new redirects from a cache that is being
    // taken down.
    FILE_setcacheredirect(nullptr);
    FILE_setcachecopy(nullptr);
    gCache.stop = true;
    if (gCache.busy) gCache.cancelBatch = true;
    SYS_setevent(&gCache.wake);
    while (!SYS_threadfinished(&gCache.thread)) {
        SYNCTASK_poll(0);
        SYS_sleep(10);
        // Signalled again on each round: a thread in the middle of a batch finishes it and waits
        // once more, and it needs another wake to reach the stop test.
        SYS_setevent(&gCache.wake);
    }
    SYS_closethread(&gCache.thread);
    SYS_closeevent(&gCache.wake);
    while (void* q = QUEUE_popfront(&gCache.queue))
        std::free(q);
    QUEUE_destroy(&gCache.queue);
    SYS_deletecritical(&gCache.lock);
    gCache.initialised = false;
    gCache.active = false;
    // The thread has ended and the lock is gone by now; saving uses neither. It must come before
    // the clear, because an empty image is not saved.
    FCACHE_savedatabase();
    gCache.db.clear();
}

bool FCACHE_isactive() {
    return disk_cache_detail::gCache.active;
}

int FCACHE_iscached(const char* path) {
    using namespace disk_cache_detail;
    // An inactive cache answers 0 before the lock is touched, which matters because the lock
    // exists only between FCACHE_init and FCACHE_shutdown.
    if (!gCache.active || !path || !isRelative(path)) return 0;
    SYS_entercritical(&gCache.lock);
    const int i = find(relative(path));
    const int complete = i >= 0 ? entry(i)[FCACHE_PATH_MAX] : 0;
    SYS_leavecritical(&gCache.lock);
    return complete;
}

int FCACHE_entrycount() {
    return disk_cache_detail::entryCount();
}

int64_t FCACHE_total() {
    return disk_cache_detail::total();
}

int FCACHE_cachefilestream(const char* path, int priority) {
    using namespace disk_cache_detail;
    if (!gCache.initialised || !path) return 0;
    path = relative(path);
    int source = 0;
    const std::string sourcePath = gCache.sourceRoot + path;
    if (!FILE_open(sourcePath.c_str(), FILEMODE_READONLY | FILEMODE_UNBOUNDED, priority, &source) ||
        !source)
        return 0;
    const int size = FILE_opensize(source, priority);
    if (!admitted(size)) {
        FILE_close(source, priority);
        return 0;
    }
    const std::string target = gCache.cacheRoot + path;
    const std::string tempPath = gCache.cacheRoot + kTempName;
    makeFolders(target);
    uint16_t crc;
    // Must come before the temporary file is opened for writing, since a truncating open would
    // discard the bytes to resume from. Afterwards crc covers exactly the first position bytes.
    int position = resumePoint(path, tempPath, &crc);
    int temp = 0;
    if (position > 0) {
        // The open without the truncate flag keeps the bytes already copied. Failing to reopen a
        // file that was just read ends the program.
        if (!FILE_open(tempPath.c_str(), 0, 100, &temp) || !temp) SYS_error(kInstallerReport);
    } else if (!FILE_open(tempPath.c_str(), FILEMODE_CREATE | FILEMODE_TRUNCATE, 100, &temp) ||
               !temp) {
        PRINT_channel(PRINT_CHANNEL_FILE,
                      "FCACHE_cachefilestream - first open attempt failed on file %s.\n", path);
        if (!FILE_open(tempPath.c_str(), FILEMODE_CREATE | FILEMODE_TRUNCATE, 100, &temp) ||
            !temp) {
            FILE_close(source, priority);
            return 0;
        }
    }
    // Listed as not complete for now, so FCACHE_iscached keeps answering 0 while the copy runs.
    SYS_entercritical(&gCache.lock);
    const int index = addEntry(path);
    SYS_leavecritical(&gCache.lock);
    if (index < 0) SYS_error(kInstallerReport);

    // Two reads in flight: while one block is written the next is being read.
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(FCACHE_BLOCK),
                                       std::vector<uint8_t>(FCACHE_BLOCK)};
    int ops[2] = {
        FILE_readop(source, position, buffers[0].data(), FCACHE_BLOCK, priority, 0),
        FILE_readop(source, position + FCACHE_BLOCK, buffers[1].data(), FCACHE_BLOCK, priority, 0)};
    bool failed = false;
    for (int turn = 0;; turn ^= 1) {
        FILESYS_waitop(ops[turn]);
        const int status = FILESYS_opstatus(ops[turn]);
        const int got = int(FILESYS_completeop(ops[turn]));
        ops[turn] = 0;
        if (status != FILEOP_STATE_DONE) {
            failed = true;
            break;
        }
        // Leaving before the checksum and position advance keeps both describing only blocks that
        // were written in full.
        if (got > 0 && FILE_write(temp, position, buffers[turn].data(), got, 100) != got) {
            failed = true;
            break;
        }
        if (got > 0) crc = SYS_crc16(buffers[turn].data(), size_t(got), crc);
        position += got;
        // A short block is the end of the source. The stop flag is tested only here, after the
        // block has been counted, so the resume record matches the file.
        if (got < FCACHE_BLOCK || gCache.stop) break;
        // The other buffer already reads the block at position, so this one skips ahead. From the
        // start: reads begin at 0 and 8192, and once the first is written position is 8192 and its
        // buffer is refilled from 16384.
        ops[turn] = FILE_readop(source, position + FCACHE_BLOCK, buffers[turn].data(), FCACHE_BLOCK,
                                priority, 0);
    }
    // A read may still be running into one of the buffers. It has to finish before the buffers are
    // freed and the source is closed.
    for (int& op : ops)
        if (op) {
            FILESYS_waitop(op);
            FILESYS_completeop(op);
        }
    FILE_close(source, priority);
    FILE_close(temp, 100);
    if (gCache.stop || failed) {
        SYS_entercritical(&gCache.lock);
        storeResume(position, path, crc);
        SYS_leavecritical(&gCache.lock);
        return 0;
    }
    SYS_entercritical(&gCache.lock);
    int result = 0;
    // Tested again with the bytes really copied, as the total may have grown during the copy.
    if (total() + position >= gCache.limit || !roomFor(size)) {
        FILE_delete(tempPath.c_str(), 100);
    } else {
        addTotal(position);
        const std::string from = hostPath(tempPath.c_str());
        const std::string to = hostPath(target.c_str());
        if (port::fileRename(from.c_str(), to.c_str())) {
            // Looked up again because an insert by another thread may have shifted the index. The
            // flag is set after the rename, so an open is not redirected before the copy is in
            // place.
            entry(find(path))[FCACHE_PATH_MAX] = 1;
            result = 1;
        }
    }
    SYS_leavecritical(&gCache.lock);
    return result;
}

int CacheDataFile(const char* path, const void* data, int size, int priority) {
    using namespace disk_cache_detail;
    if (!gCache.initialised || !path) return 0;
    path = relative(path);
    PRINT_channel(PRINT_CHANNEL_FILE, "Caching file %s... ", path);
    if (FCACHE_iscached(path)) {
        PRINT_channel(PRINT_CHANNEL_FILE, "Already cached.\n");
        return 1;
    }
    // Without data in memory the file is copied from the source root instead.
    if (!data) return FCACHE_cachefilestream(path, priority);
    if (!admitted(size)) return 0;
    const std::string target = gCache.cacheRoot + path;
    makeFolders(target);
    int file = 0;
    if (!FILE_open(target.c_str(), FILEMODE_CREATE | FILEMODE_TRUNCATE, 100, &file) || !file) {
        PRINT_channel(PRINT_CHANNEL_FILE, "CacheDataFile - first open attempt failed on file %s.\n",
                      path);
        if (!FILE_open(target.c_str(), FILEMODE_CREATE | FILEMODE_TRUNCATE, 100, &file) || !file)
            return 0;
    }
    PRINT_channel(PRINT_CHANNEL_FILE, "CacheDataFile - Writing file %s to disk cache.\n", path);
    SYS_entercritical(&gCache.lock);
    const int index = addEntry(path);
    SYS_leavecritical(&gCache.lock);
    const int written = FILE_write(file, 0, data, size, 100);
    FILE_close(file, 100);
    // A short write removes the partial file. Its entry stays listed but not complete, so the file
    // can be cached again later.
    if (written < size) {
        FILE_delete(target.c_str(), 100);
        return 0;
    }
    SYS_entercritical(&gCache.lock);
    int result = 0;
    if (total() + size >= gCache.limit) {
        FILE_delete(target.c_str(), 100);
    } else {
        addTotal(size);
        // The lock was released during the write, so the index from addEntry may have moved and
        // the path is searched again.
        entry(index >= 0 ? find(path) : 0)[FCACHE_PATH_MAX] = 1;
        result = 1;
    }
    SYS_leavecritical(&gCache.lock);
    return result;
}

namespace disk_cache_detail {
// One record: already present in the cache root (listed afresh) or queued. True when queued.
bool takeRecord(const char* path, int order, int priority) {
    path = relative(path);
    if (FCACHE_iscached(path)) return false;
    const std::string copy = gCache.cacheRoot + path;
    const std::string host = hostPath(copy.c_str());
    // A copy already in the cache root is marked complete without being compared with the source.
    // If its size cannot be read, it counts as 0 bytes.
    if (port::fileExists(host.c_str())) {
        PRINT_channel(PRINT_CHANNEL_FILE, "Already in cache, updating database.\n");
        std::error_code ec;
        const int64_t size = int64_t(std::filesystem::file_size(host, ec));
        SYS_entercritical(&gCache.lock);
        const int index = addEntry(path);
        addTotal(ec ? 0 : size);
        entry(index)[FCACHE_PATH_MAX] = 1;
        SYS_leavecritical(&gCache.lock);
        return false;
    }
    Queued* q = static_cast<Queued*>(std::calloc(1, sizeof(Queued)));
    if (!q) return false;
    std::snprintf(q->path, sizeof q->path, "%s", path);
    q->order = order;
    q->priority = priority;
    QUEUE_insertsorted(&gCache.queue, q);
    return true;
}
} // namespace disk_cache_detail

void FCACHE_queuefiles(const FCacheQueueRecord* records, int count) {
    using namespace disk_cache_detail;
    if (!gCache.initialised || !records) return;
    for (int i = 0; i < count; ++i)
        takeRecord(records[i].path, records[i].order, records[i].priority);
    FCACHE_wake();
}

int FCACHE_queuelistfile(const char* listPath) {
    using namespace disk_cache_detail;
    if (!gCache.initialised || !listPath) return 0;
    int size = 0;
    char* text = static_cast<char*>(FILE_loadsizequiet(listPath, &size, 0));
    if (!text) return 0;
    int queued = 0;
    std::string all(text, size_t(size));
    FILE_free(text);
    size_t at = 0;
    while (at < all.size()) {
        // For the line "a,5,data\x.big" the commas are at 1 and 3, the order is 5 and the path is
        // "data\x.big". The path is everything after the second comma, so it may hold commas
        // itself. A line with fewer than two commas is skipped.
        size_t end = all.find("\r\n", at);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        at = end + 2;
        const size_t comma1 = line.find(',');
        const size_t comma2 = comma1 == std::string::npos ? comma1 : line.find(',', comma1 + 1);
        if (comma2 == std::string::npos) continue;
        const int order = std::atoi(line.c_str() + comma1 + 1);
        const std::string path = line.substr(comma2 + 1);
        // A path of 260 characters or more is skipped, because the queue record would cut it.
        if (order <= 1 || path.empty() || path.size() >= FCACHE_PATH_MAX) continue;
        queued += takeRecord(path.c_str(), order, FCACHE_LIST_PRIORITY) ? 1 : 0;
    }
    FCACHE_wake();
    return queued;
}

int FCACHE_registerfile(const char* path) {
    using namespace disk_cache_detail;
    if (!gCache.initialised || !path) return 0;
    path = relative(path);
    const std::string host = hostPath((gCache.cacheRoot + path).c_str());
    std::error_code ec;
    const int64_t size = int64_t(std::filesystem::file_size(host, ec));
    SYS_entercritical(&gCache.lock);
    // A listed path is left as it is, so its size is not added to the total twice.
    if (find(path) < 0) {
        addEntry(path);
        if (!ec) addTotal(size);
    }
    SYS_leavecritical(&gCache.lock);
    return ec ? 0 : 1;
}

int FCACHE_getstate() {
    return disk_cache_detail::gCache.busy ? 2 : 1;
}

void FCACHE_cancelbatch() {
    disk_cache_detail::gCache.cancelBatch = true;
}

void FCACHE_wake() {
    using namespace disk_cache_detail;
    if (!gCache.initialised) return;
    // Set before the event, so FCACHE_getstate reports busy at once and not only when the thread
    // gets to run.
    gCache.busy = true;
    SYS_setevent(&gCache.wake);
}

void FCACHE_savedatabase() {
    using namespace disk_cache_detail;
    if (!gCache.dirty || gCache.db.empty()) return;
    uint8_t* h = gCache.db.data();
    wr32(h, FCACHE_HEADER_SIZE);
    wr32(h + 4, FCACHE_VERSION);
    const size_t bytes = size_t(entryCount()) * FCACHE_ENTRY_SIZE;
    wr32(h + 8, SYS_crc32(h + FCACHE_HEADER_SIZE, bytes));
    const std::string path = gCache.cacheRoot + kDatabaseName;
    // On a failed write the image stays dirty, and the next save tries again.
    if (FILE_savequiet(path.c_str(), h, int(gCache.db.size()))) gCache.dirty = false;
}
