/*
 * Runs queued file operations on per-device threads, each started when its device is first used.
 * FILE_allocateop takes a record from a fixed pool, the caller fills it in, and FILE_queueop sorts
 * it into the device's pending list or performs it at once for a thread in inline mode. A finished
 * record waits in the completed list until FILESYS_completeop returns its result and gives the
 * record back, so a handle must be collected once. The lists change under the device's lock, which
 * is released during host calls and callbacks. Mounted archives form a separate list with its own
 * lock, searched when a member is opened.
 */
#include "platform/file_device.h"

#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/open_files.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "port/os/file.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <memory>
#include <new>

namespace file_device_detail {

// An archive's record travels in its operation's `pointer` while it is being opened.
// FILESYS_completeop links it into the list after a good open and frees it after a failed one or a
// close. `file` stays 0 until the open succeeds, so freeArchive knows whether there is a file to
// close.
struct MountedArchive {
    MountedArchive* link;
    int id;
    int device;
    int file;
    const unsigned char* view;
    uint32_t size;
    bool closing; // an archive-close operation is queued for it
    char path[FILESYS_PATH_MAX];
};

// The queue lock is a mutex paired with condition variables rather than auto- and manual-reset
// events: a waiter tests "is my operation still active" and goes to sleep atomically, so a
// completion can never slip between the test and the wait, however many threads wait.
struct Device {
    // Set by the device thread itself once it holds the queue lock, so a non-zero value means the
    // thread has really begun.
    std::atomic<int> running{0};
    SysThread thread{};
    bool threadMade = false;
    // A queued operation is in one place at a time: here, in `pending` or in the completed list.
    // Both lists use the record's own `link`, so a record must leave one before it joins the
    // other.
    FileOp* current = nullptr;
    FileOp* pending = nullptr; // sorted by priority, then allocation order
    FileOp* completedHead = nullptr;
    FileOp* completedTail = nullptr;
    std::mutex lock;
    std::condition_variable wake; // the device thread waits on it for work
    std::condition_variable done; // waiters wait on it for completions
    // Counted under `lock`, so a finishing operation can skip the notification when nobody sleeps
    // on `done`.
    int waiters = 0;
    // Held by FILESYS_atomic; recursive so that sections on one thread nest.
    std::recursive_mutex atomicLock;
    // The serial goes into handles and wraps after 24 bits; `order` is 64 bits wide and keeps
    // counting, so sorting by age does not break when the serial starts again at 1.
    uint32_t serial = 1;
    uint64_t order = 0;
    // Written under `lock` (so the device thread never misses a raise), read without it.
    std::atomic<int> threshold{FILESYS_PRIORITY_IDLE};
};

// Lives at the start of the block given to FILESYS_init, followed by the operation records and the
// open-file table. Where two of its locks are held together, startLock is taken before the
// device's queue lock.
struct State {
    Device devices[FILESYS_DEVICES];
    std::mutex startLock;
    std::mutex poolLock;
    FileOp* freeList = nullptr;
    std::mutex archiveLock;
    MountedArchive* archives = nullptr;
    // Archive ids count down from -1 (-1, -2, ...), which leaves 0 free to mean that no archive
    // was mounted.
    int nextArchiveId = -1;
    FileOp* ops = nullptr;
    int opCount = 0;
    void* block = nullptr;
    bool ownsBlock = false;
};

// Set after the state is completely built and cleared before it is destroyed. The release store
// pairs with the acquire load in state(), so a thread that sees the pointer also sees what it
// points to.
std::atomic<State*> gState{nullptr};
std::atomic<bool> gStop{false};
std::atomic<int> gDefaultPriority{FILESYS_PRIORITY_DEFAULT};
std::atomic<FileArchiveLookup> gLookup{nullptr};
// Lets FILESYS_waitop and FILESYS_shutdown recognise that they were called from a device's own
// thread, which must not wait for itself. It stays -1 on other threads.
thread_local int tDevice = -1;     // the device whose thread this is
thread_local bool tInline = false; // FILESYS_setinline

std::mutex gConfigLock;
FileSysConfig gConfig{FILESYS_CONFIG_SIZE, nullptr, nullptr, nullptr, 0, nullptr, 0, 0};
char gCacheRoot[FILESYS_PATH_MAX + 1];
char gSourceRoot[FILESYS_PATH_MAX + 1];

// Rounds up to a multiple of 64, so each part of the single block starts on a 64-byte offset: 100
// becomes 163 with the low six bits cleared, 128, while 64 stays 64.
size_t alignUp(size_t n) {
    return (n + 63) & ~size_t(63);
}

State* state() {
    return gState.load(std::memory_order_acquire);
}

// The low five bits of a handle are the device and the rest is the serial: 67 is device 3 with
// serial 2 (2 * 32 + 3).
int deviceOf(int handle) {
    return handle & 31;
}

// Tells whether the operation has still to finish. A completed handle and an unknown or already
// collected one both give false, so a waiter does not sleep on an operation that is gone.
bool activeLocked(const Device& d, int handle) {
    if (d.current && d.current->handle == handle) return true;
    for (const FileOp* op = d.pending; op; op = op->link)
        if (op->handle == handle) return true;
    return false;
}

// Sets *where to -1 for the running operation, 1 for a pending one and 0 for a completed one. It
// is 0 for an unknown handle as well, so callers test the returned pointer before they rely on it.
FileOp* findLocked(Device& d, int handle, int* where) {
    if (d.current && d.current->handle == handle) {
        *where = -1;
        return d.current;
    }
    for (FileOp* op = d.pending; op; op = op->link)
        if (op->handle == handle) {
            *where = 1;
            return op;
        }
    *where = 0;
    for (FileOp* op = d.completedHead; op; op = op->link)
        if (op->handle == handle) return op;
    return nullptr;
}

// Calls `read(d, op, where)` under the device's queue lock with the record a handle names (op
// null when none); `absent` without a file system or for a handle that cannot be one.
template <typename Result, typename Read>
Result withOpLocked(int handle, Result absent, Read read) {
    State* s = state();
    if (!s || handle <= 0) return absent;
    Device& d = s->devices[deviceOf(handle)];
    std::lock_guard<std::mutex> guard(d.lock);
    int where;
    FileOp* op = findLocked(d, handle, &where);
    // `read` runs with the queue lock held, and that lock is not recursive: it may relink the
    // record but must not call anything that locks the same device.
    return read(d, op, where);
}

// A lower number is more urgent, and equal priorities keep allocation order. With (10, order 1),
// (20, order 2) and (20, order 5) queued, a record of priority 20 and order 4 goes between the
// last two. Order matters here because FILE_setoppriority can bring an older record back into the
// list.
void insertPendingLocked(Device& d, FileOp* op) {
    FileOp** at = &d.pending;
    while (*at && ((*at)->priority < op->priority ||
                   ((*at)->priority == op->priority && (*at)->order < op->order)))
        at = &(*at)->link;
    op->link = *at;
    *at = op;
}

// `at` points to the link that leads to the record, so removing the head needs no separate case.
// False means the record was not pending.
bool unlinkPendingLocked(Device& d, FileOp* op) {
    for (FileOp** at = &d.pending; *at; at = &(*at)->link)
        if (*at == op) {
            *at = op->link;
            op->link = nullptr;
            return true;
        }
    return false;
}

void appendCompletedLocked(Device& d, FileOp* op) {
    op->link = nullptr;
    if (d.completedTail)
        d.completedTail->link = op;
    else
        d.completedHead = op;
    d.completedTail = op;
}

// Carries the previous record along because the tail must step back when the last record leaves;
// with a single record both head and tail become null.
bool unlinkCompletedLocked(Device& d, FileOp* op) {
    FileOp* previous = nullptr;
    for (FileOp* at = d.completedHead; at; previous = at, at = at->link) {
        if (at != op) continue;
        if (previous)
            previous->link = op->link;
        else
            d.completedHead = op->link;
        // Without this the next append would link through a record that has gone back to the pool.
        if (d.completedTail == op) d.completedTail = previous;
        op->link = nullptr;
        return true;
    }
    return false;
}

// What performing an operation produced; committed to the record under the queue lock.
struct Outcome {
    // The status is 1 for done; perform turns it into -2 for a failure. A record that has not run
    // keeps 0, and -1 is what a callback is given for a cancelled operation.
    int status = 1;
    int error = 0;
    int file = 0;
    int value = 0;
    int count = 0;
};

void commitLocked(FileOp* op, const Outcome& outcome) {
    op->status = int8_t(outcome.status);
    op->error = outcome.error;
    op->file = outcome.file;
    op->value = outcome.value;
    op->count = outcome.count;
}

// The callback owed for a finished operation, taken under the queue lock and made after it.
struct Completion {
    FileOpCallback callback = nullptr;
    int handle = 0;
    int status = 0;
    intptr_t user = 0;
};

// Moves the device's current operation to the completed list.
Completion finishCurrentLocked(Device& d, FileOp* op) {
    // Both moves happen under one hold of the lock, so a search by another thread finds the record
    // either running or completed, never in neither place.
    d.current = nullptr;
    appendCompletedLocked(d, op);
    Completion c;
    c.handle = op->handle;
    // A cancelled operation reports -1 even when its work went through before the cancel took
    // effect; the record keeps the real status, which FILESYS_completeop needs to clean up.
    c.status = (op->flags & FILEOP_FLAG_CANCELLED) ? -1 : op->status;
    c.user = op->user;
    if (op->flags & FILEOP_FLAG_CALLBACK) {
        // Marked while the lock is still held, because the record may be collected and reused
        // before the callback is made. For the same reason the callback gets its values from this
        // copy.
        op->flags |= FILEOP_FLAG_CALLED;
        c.callback = op->callback;
    }
    return c;
}

// Opens the archive as a mapped file and records its view and size. The record is not put in the
// mounted list here, so members cannot be found in it until FILESYS_completeop collects the
// operation.
void performArchiveOpen(FileOp* op, Outcome* out) {
    MountedArchive* archive = static_cast<MountedArchive*>(op->pointer);
    if (!gLookup.load(std::memory_order_acquire)) {
        out->status = -2;
        out->error = port::kFileErrorNotSupported;
        return;
    }
    int file = FILE_sysopen(archive->path, FILEMODE_READONLY | FILEMODE_MAP, 1);
    int size = 0;
    const void* view = file ? FILE_osview(file) : nullptr;
    // An archive is usable only with both a mapping and a size. On failure the file is closed here
    // and archive->file stays 0, so freeArchive does not close it again.
    if (!view || !FILE_osinfo(file, nullptr, &size)) {
        out->status = -2;
        out->error = file ? port::kFileErrorInvalid : port::fileLastError();
        if (file) FILE_osclose(file);
        return;
    }
    archive->file = file;
    archive->view = static_cast<const unsigned char*>(view);
    archive->size = uint32_t(size);
    out->file = file;
}

// Takes the archive out of the mounted list but frees nothing: the file is closed and the record
// freed when the operation is collected. Holding archiveLock makes this wait for a member search
// that is still reading the view.
void performArchiveClose(State* s, FileOp* op) {
    MountedArchive* archive = static_cast<MountedArchive*>(op->pointer);
    std::lock_guard<std::mutex> guard(s->archiveLock);
    for (MountedArchive** at = &s->archives; *at; at = &(*at)->link)
        if (*at == archive) {
            *at = archive->link;
            break;
        }
}

// The host-call size of a read, taken from the flags under the device lock (a cancel may write
// them meanwhile).
int readChunkLocked(const FileOp* op) {
    return (op->flags & FILEOP_FLAG_LARGE) ? OPENFILE_LARGE_CHUNK : 0;
}

// Runs without the queue lock, on the device thread or on the queueing thread in inline mode. It
// reads the request from the record and writes results to `out` alone.
void perform(State* s, FileOp* op, Outcome* out, int readChunk) {
    // Cleared first because reads and writes are judged by this error value, and one left by an
    // earlier call would make a good transfer look failed.
    port::fileSetLastError(0);
    out->file = op->file;
    out->value = op->value;
    out->count = op->count;
    bool ok = true;
    switch (op->type) {
    case FILEOP_OPEN: {
        const char* path = static_cast<const char*>(op->pointer);
        // Archives are searched only for read-only opens that do not carry FILEMODE_NOARCHIVE.
        int search = (op->value & FILEMODE_READONLY) && !(op->value & FILEMODE_NOARCHIVE);
        out->file = FILE_sysopen(path, op->value, search);
        ok = out->file != 0;
        break;
    }
    // Neither does any work here. A close takes effect in FILESYS_completeop, and a sync merely
    // finishes when its turn in the queue comes.
    case FILEOP_CLOSE:
    case FILEOP_SYNC:
        break;
    case FILEOP_READ:
    case FILEOP_WRITE:
        // The offset is set for every transfer, so operations on one file do not depend on where
        // the previous one stopped.
        FILE_osseek(op->file, op->value);
        out->count = op->type == FILEOP_READ
                         ? FILE_osread(op->file, op->pointer, op->count, readChunk)
                         : FILE_oswrite(op->file, op->pointer, op->count);
        // A transfer shorter than asked without a host error still counts as done; the caller
        // learns of it from the count.
        ok = port::fileLastError() == 0;
        break;
    case FILEOP_SIZE:
        ok = FILE_osinfo(op->file, nullptr, &out->value) != 0;
        break;
    case FILEOP_SEEK:
        // FILE_seekop passes its offset in `count`, and it is used here as the length given to
        // FILE_ostruncate.
        ok = FILE_ostruncate(op->file, op->count) != 0;
        break;
    case FILEOP_EXISTS: {
        int file = FILE_sysopen(static_cast<const char*>(op->pointer), FILEMODE_READONLY, 1);
        out->value = file ? 1 : 0;
        if (file) FILE_osclose(file);
        // A file that is not there is a valid answer with value 0, not a failed operation, so the
        // error left by the open attempt is dropped.
        port::fileSetLastError(0);
        break;
    }
    case FILEOP_DELETE:
        ok = FILE_osdelete(static_cast<const char*>(op->pointer)) != 0;
        break;
    case FILEOP_ARCHIVEOPEN:
        performArchiveOpen(op, out);
        return;
    case FILEOP_ARCHIVECLOSE:
        performArchiveClose(s, op);
        break;
    default:
        SYS_error("FILE_devicethread - UNKNOWN TYPE OF OPERATION %d.\n", op->type);
    }
    if (!ok) {
        out->status = -2;
        out->error = port::fileLastError() ? port::fileLastError() : port::kFileErrorInvalid;
    }
}

// Holds the queue lock except while it performs an operation or makes a callback. Looking at the
// head alone is enough: the list is sorted, so when the head's priority number is above the
// threshold, so are the rest.
void deviceThread(void* argument) {
    int index = int(reinterpret_cast<intptr_t>(argument));
    State* s = state();
    Device& d = s->devices[index];
    tDevice = index;
    std::unique_lock<std::mutex> lock(d.lock);
    // startDevice sleeps on `done` until this is set.
    d.running.store(1, std::memory_order_release);
    d.done.notify_all();
    // The stop flag is tested between operations, so one already running is finished, while those
    // still pending are left for FILESYS_shutdown to release.
    while (!gStop.load(std::memory_order_acquire)) {
        FileOp* op = d.pending;
        // A thread in inline mode may be performing an operation of this device (current set
        // while this thread was in a callback): wait for it to finish.
        if (!op || d.current || op->priority > d.threshold.load(std::memory_order_relaxed)) {
            d.wake.wait(lock);
            continue;
        }
        d.pending = op->link;
        op->link = nullptr;
        d.current = op;
        bool cancelled = op->flags & FILEOP_FLAG_CANCELLED;
        const int readChunk = readChunkLocked(op);
        // Released for the host calls, so other threads can queue, cancel or look up operations
        // during a long transfer.
        lock.unlock();
        Outcome outcome;
        if (!cancelled) perform(s, op, &outcome, readChunk);
        lock.lock();
        if (!cancelled) commitLocked(op, outcome);
        // The record may be collected (even by the callback itself) once the lock is left.
        const Completion c = finishCurrentLocked(d, op);
        if (c.callback) {
            // The callback may queue or collect operations on this same device, which takes the
            // queue lock, so it must not be held here.
            lock.unlock();
            c.callback(c.handle, c.status, c.user);
            lock.lock();
        }
        if (d.waiters) d.done.notify_all();
    }
    d.running.store(0, std::memory_order_release);
}

// Starts the device's thread on first use. The first test avoids startLock once the thread is up;
// the second, under the lock, keeps two callers who both saw 0 from making two threads.
bool startDevice(State* s, int index) {
    Device& d = s->devices[index];
    if (d.running.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> guard(s->startLock);
    if (d.running.load(std::memory_order_acquire)) return true;
    {
        std::lock_guard<std::mutex> queue(d.lock);
        d.current = nullptr;
        d.serial = 1;
        d.threshold.store(FILESYS_PRIORITY_IDLE);
    }
    if (!SYS_createthreadarg(&d.thread, &deviceThread, reinterpret_cast<void*>(intptr_t(index)),
                             nullptr, 0, SYS_PRIORITY_ABOVE_NORMAL))
        return false;
    d.threadMade = true;
    std::unique_lock<std::mutex> lock(d.lock);
    // Returning earlier would let a caller queue an operation and reach FILESYS_waitop while
    // `running` is still 0, which it answers with FILEOP_STATE_UNKNOWN.
    d.done.wait(lock, [&] { return d.running.load(std::memory_order_acquire) != 0; });
    return true;
}

char* copyText(const char* text) {
    if (!text) text = "";
    size_t length = std::strlen(text);
    char* copy =
        static_cast<char*>(FILESYS_allocate("queued file", length + 1, FILESYS_MEMTYPE_HIGH));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// Gives a record back to the pool; it must already be out of the device's lists. Only a path copy
// is freed, since read and write buffers belong to the caller. The handle becomes 0, which is how
// FILESYS_shutdown tells free records from uncollected ones.
void releaseOp(State* s, FileOp* op) {
    if ((op->flags & FILEOP_FLAG_OWNSPATH) && op->pointer) FILESYS_free(op->pointer);
    op->pointer = nullptr;
    op->handle = 0;
    op->flags = 0;
    std::lock_guard<std::mutex> guard(s->poolLock);
    op->link = s->freeList;
    s->freeList = op;
}

// Queues an operation on a path; 0 when no record or no path copy could be had.
int queuePathOp(int type, const char* path, int value, int priority, intptr_t user) {
    FileOp* op = FILE_allocateop(type, priority, user, FILE_pathdevice(path));
    if (!op) return 0;
    // The path is copied because the device thread reads it later, when the caller's text may be
    // gone.
    char* copy = copyText(path);
    if (!copy) {
        releaseOp(state(), op);
        return 0;
    }
    op->pointer = copy;
    op->flags |= FILEOP_FLAG_OWNSPATH;
    op->value = value;
    return FILE_queueop(op);
}

// Closing the file also ends the life of the view, so the archive must be out of the mounted list
// by now or be a record that never entered it.
void freeArchive(MountedArchive* archive) {
    if (archive->file) FILE_osclose(archive->file);
    FILESYS_free(archive);
}

// Finds a member in the mounted archives for the open-file table.
int findMember(const char* archivePath, const char* member, const void** outView, int* outSize,
               int* outDevice) {
    State* s = state();
    FileArchiveLookup lookup = gLookup.load(std::memory_order_acquire);
    if (!s || !lookup || !member) return 0;
    // Held across the lookup, so the archive cannot be unlinked and freed while its directory is
    // read. The lookup function must therefore not call anything here that takes this lock.
    std::lock_guard<std::mutex> guard(s->archiveLock);
    for (MountedArchive* a = s->archives; a; a = a->link) {
        if (archivePath && std::strcmp(a->path, archivePath) != 0) continue;
        uint32_t offset = 0;
        uint32_t size = 0;
        // A directory entry pointing outside the archive is treated as absent.
        const bool found = lookup(a->view, a->size, member, &offset, &size);
        // The directory was read in place: its pages (and the file's cached block around them,
        // which the first touch maps whole) are let go; the member is read from the file.
        port::fileViewGiveBack(a->view);
        // The end is tested by subtraction because offset + size can wrap in 32 bits: 0xFFFFFFF0 +
        // 0x20 gives 0x10, which would pass a plain comparison with the archive's size.
        if (found && offset <= a->size && size <= a->size - offset && size <= uint32_t(INT32_MAX)) {
            *outView = a->view + offset;
            *outSize = int(size);
            *outDevice = a->device;
            return 1;
        }
        // When an archive was named, the search ends with it; otherwise it goes on to the next one
        // in mounting order, and the first archive that has the member wins.
        if (archivePath) return 0;
    }
    return 0;
}

} // namespace file_device_detail

namespace fdd = file_device_detail;

int FILESYS_defaultpriority() {
    return fdd::gDefaultPriority.load(std::memory_order_relaxed);
}
void FILESYS_setdefaultpriority(int priority) {
    fdd::gDefaultPriority.store(priority, std::memory_order_relaxed);
}

// Both functions are replaced together. Blocks are freed with whatever function is set at that
// time, so the pair must be in place before the first block is allocated.
void FILESYS_setallocator(FileSysAllocate allocate, FileSysFree free) {
    std::lock_guard<std::mutex> guard(fdd::gConfigLock);
    fdd::gConfig.allocate = allocate;
    fdd::gConfig.free = free;
}

void* FILESYS_allocate(const char* name, size_t size, int memtype) {
    FileSysAllocate allocate;
    {
        // The pointer is copied under the lock and called after it, so a slow allocator does not
        // hold up other users of the configuration.
        std::lock_guard<std::mutex> guard(fdd::gConfigLock);
        allocate = fdd::gConfig.allocate;
    }
    if (allocate) return allocate(name, size, memtype);
    // malloc(0) may return null, which callers would take for a lack of memory, so at least one
    // byte is asked for.
    return std::malloc(size ? size : 1);
}

void FILESYS_free(void* block) {
    if (!block) return;
    FileSysFree free;
    {
        std::lock_guard<std::mutex> guard(fdd::gConfigLock);
        free = fdd::gConfig.free;
    }
    if (free)
        free(block);
    else
        std::free(block);
}

// Must add up the same parts, with the same defaults and rounding, as FILESYS_init lays out, or
// the open-file table would run past the block.
size_t FILESYS_memsize(int openFiles, int, int ops) {
    if (openFiles <= 0) openFiles = FILESYS_DEFAULT_FILES;
    if (ops <= 0) ops = FILESYS_DEFAULT_OPS;
    return fdd::alignUp(sizeof(fdd::State)) + fdd::alignUp(sizeof(FileOp) * size_t(ops)) +
           FILE_osmemsize(openFiles);
}

int FILESYS_start(int openFiles, int unused, int ops) {
    if (fdd::state()) return 1;
    size_t size = FILESYS_memsize(openFiles, unused, ops);
    void* block = FILESYS_allocate("File System", size, FILESYS_MEMTYPE_HIGH);
    if (!block) return 0;
    FILESYS_init(openFiles, unused, ops, block);
    fdd::state()->ownsBlock = true;
    return 1;
}

// Builds everything inside the caller's block, which must hold FILESYS_memsize bytes for the same
// counts and stay in place until shutdown. A second call while the file system is running changes
// nothing and returns 1.
int FILESYS_init(int openFiles, int, int ops, void* block) {
    if (fdd::state()) return 1;
    if (!block) return 0;
    if (openFiles <= 0) openFiles = FILESYS_DEFAULT_FILES;
    if (ops <= 0) ops = FILESYS_DEFAULT_OPS;
    SYS_initmainthread();
    fdd::gStop.store(false);
    unsigned char* bytes = static_cast<unsigned char*>(block);
    fdd::State* s = new (bytes) fdd::State();
    s->block = block;
    s->ops = reinterpret_cast<FileOp*>(bytes + fdd::alignUp(sizeof(fdd::State)));
    s->opCount = ops;
    // Pushed from last to first, so the free list hands out the records in array order, beginning
    // with slot 0.
    for (int i = ops - 1; i >= 0; --i) {
        FileOp* op = new (&s->ops[i]) FileOp{};
        op->link = s->freeList;
        s->freeList = op;
    }
    FILE_osinit(openFiles, bytes + fdd::alignUp(sizeof(fdd::State)) +
                               fdd::alignUp(sizeof(FileOp) * size_t(ops)));
    FILE_setmemberfinder(&fdd::findMember);
    // Published last: from here on other threads may queue operations, and they need the pool and
    // the open-file table ready.
    fdd::gState.store(s, std::memory_order_release);
    SYS_addexit(&FILESYS_shutdown);
    return 1;
}

int FILESYS_initialised() {
    return fdd::state() ? 1 : 0;
}

// Stops the threads before it releases what their operations use, and destroys the state last.
// Also called through the exit list, hence the removal at the start; a repeated call finds no
// state and returns.
void FILESYS_shutdown() {
    fdd::State* s = fdd::state();
    if (!s) return;
    SYS_removeexit(&FILESYS_shutdown);
    {
        std::lock_guard<std::mutex> guard(s->archiveLock);
        while (fdd::MountedArchive* a = s->archives) {
            s->archives = a->link;
            fdd::freeArchive(a);
        }
    }
    fdd::gStop.store(true, std::memory_order_release);
    for (int i = 0; i < FILESYS_DEVICES; ++i) {
        fdd::Device& d = s->devices[i];
        if (!d.threadMade) continue;
        {
            // A thread tests the stop flag under this lock and goes to sleep in one step.
            // Notifying with the lock held, after the flag is set, means it either sees the flag
            // or is already asleep and gets the wake-up.
            std::lock_guard<std::mutex> lock(d.lock);
            d.wake.notify_all();
            d.done.notify_all();
        }
        // A report raised on a device thread runs the exit list on that thread: it cannot wait
        // for itself, and the process is ending anyway.
        if (fdd::tDevice == i) continue;
        SYS_waitthread(&d.thread, 0);
        SYS_closethread(&d.thread);
    }
    // On a device thread the state has to stay, because the loop in deviceThread below this call
    // still uses it.
    if (fdd::tDevice >= 0) return;
    // Operations never collected still hold path copies and archive records.
    for (int i = 0; i < s->opCount; ++i) {
        FileOp& op = s->ops[i];
        if (!op.handle) continue;
        // An open that was never collected is the sole owner of its archive record, as the record
        // joins the mounted list at collection.
        if ((op.type == FILEOP_ARCHIVEOPEN) && op.pointer)
            fdd::freeArchive(static_cast<fdd::MountedArchive*>(op.pointer));
        if ((op.flags & FILEOP_FLAG_OWNSPATH) && op.pointer) FILESYS_free(op.pointer);
        op.pointer = nullptr;
        op.handle = 0;
    }
    FILE_setmemberfinder(nullptr);
    FILE_oscloseall();
    fdd::gState.store(nullptr, std::memory_order_release);
    void* block = s->block;
    // Read before the destructor runs, because the state lies inside the very block that is about
    // to be freed.
    bool owns = s->ownsBlock;
    std::destroy_at(s);
    if (owns) FILESYS_free(block);
}

// The caller announces in `size` how many bytes its structure has, and no more than that are
// written: with 16 announced, the first 16 bytes are filled. A larger structure is cleared before
// the known part is copied.
int FILESYS_getconfig(FileSysConfig* config) {
    if (!config) return 0;
    std::lock_guard<std::mutex> guard(fdd::gConfigLock);
    int announced = config->size;
    if (announced > FILESYS_CONFIG_SIZE) std::memset(config, 0, sizeof *config);
    if (announced > FILESYS_CONFIG_SIZE) announced = FILESYS_CONFIG_SIZE;
    if (announced > 0) std::memcpy(config, &fdd::gConfig, size_t(announced));
    return 1;
}

int FILESYS_setconfig(const FileSysConfig* config) {
    if (!config) return 0;
    std::lock_guard<std::mutex> guard(fdd::gConfigLock);
    int announced = config->size;
    // Fields that a shorter structure does not have become zero instead of keeping their earlier
    // values.
    if (announced < FILESYS_CONFIG_SIZE) std::memset(&fdd::gConfig, 0, sizeof fdd::gConfig);
    if (announced > FILESYS_CONFIG_SIZE) announced = FILESYS_CONFIG_SIZE;
    if (announced > 0) std::memcpy(&fdd::gConfig, config, size_t(announced));
    fdd::gConfig.size = FILESYS_CONFIG_SIZE;
    // The roots are kept as copies: normalising them in the caller's text could write past it.
    if (fdd::gConfig.cacheRoot) {
        // The limit leaves one spare byte, so even a root cut to FILESYS_PATH_MAX - 1 characters
        // has room for the added backslash. The root "c:\data" is kept as "C:\data\".
        std::snprintf(fdd::gCacheRoot, sizeof fdd::gCacheRoot - 1, "%s", fdd::gConfig.cacheRoot);
        size_t n = std::strlen(fdd::gCacheRoot);
        if (fdd::gCacheRoot[0] >= 'a' && fdd::gCacheRoot[0] <= 'z')
            fdd::gCacheRoot[0] = char(fdd::gCacheRoot[0] - 32);
        if (n == 0 || fdd::gCacheRoot[n - 1] != '\\') std::strcat(fdd::gCacheRoot, "\\");
        fdd::gConfig.cacheRoot = fdd::gCacheRoot;
    }
    if (fdd::gConfig.sourceRoot) {
        std::snprintf(fdd::gSourceRoot, sizeof fdd::gSourceRoot, "%s", fdd::gConfig.sourceRoot);
        // The first letter of this root is raised only for a caller that announced exactly the
        // current size, and no backslash is added.
        if (config->size == FILESYS_CONFIG_SIZE && fdd::gSourceRoot[0] >= 'a' &&
            fdd::gSourceRoot[0] <= 'z')
            fdd::gSourceRoot[0] = char(fdd::gSourceRoot[0] - 32);
        fdd::gConfig.sourceRoot = fdd::gSourceRoot;
    }
    return 1;
}

// Returns a record that has a handle but is in no list yet, so the caller may fill it in without a
// lock and must then pass it to FILE_queueop. Null means a device out of range or an empty pool.
// The priority is clamped to 0..255: 300 becomes 255.
FileOp* FILE_allocateop(int type, int priority, intptr_t user, int device) {
    fdd::State* s = fdd::state();
    if (!s) SYS_error("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.\n");
    if (device < 0 || device >= FILESYS_DEVICES) return nullptr;
    FileOp* op;
    {
        std::lock_guard<std::mutex> guard(s->poolLock);
        op = s->freeList;
        // An exhausted pool is a failure the caller sees (handle 0), not the end of the process.
        if (!op) return nullptr;
        s->freeList = op->link;
    }
    if (!fdd::startDevice(s, device)) {
        fdd::releaseOp(s, op);
        SYS_error("FILE_startdevice - FAILED TO START THREAD FOR FILE SYSTEM DEVICE.\n");
    }
    op->link = nullptr;
    op->type = type;
    op->priority = uint8_t(priority < 0 ? 0 : priority > 255 ? 255 : priority);
    op->user = user;
    op->flags = 0;
    op->status = 0;
    op->error = 0;
    op->file = 0;
    op->callback = nullptr;
    op->value = 0;
    op->count = 0;
    op->pointer = nullptr;
    fdd::Device& d = s->devices[device];
    std::lock_guard<std::mutex> guard(d.lock);
    // The serial sits above the five device bits: device 3 with serial 2 gives 67. With 24 bits of
    // serial the handle needs 29 bits and stays positive.
    op->handle = device + int(d.serial << 5);
    op->order = ++d.order;
    d.serial = (d.serial + 1) & 0xFFFFFF;
    // Serial 0 is skipped because on device 0 it would make the handle 0, which means failure.
    if (d.serial == 0) d.serial = 1;
    return op;
}

// Applies to the calling thread alone. The previous setting is returned so that a nested user can
// put it back.
int FILESYS_setinline(int on) {
    bool previous = fdd::tInline;
    fdd::tInline = on != 0;
    return previous ? 1 : 0;
}

int FILE_queueop(FileOp* op) {
    fdd::State* s = fdd::state();
    if (!op) return 0; // FILE_allocateop found no record
    if (!s) SYS_error("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.\n");
    fdd::Device& d = s->devices[fdd::deviceOf(op->handle)];
    // Kept in a local because, once the record is queued and the lock is left, another thread or a
    // callback may collect it and clear its handle.
    int handle = op->handle;
    std::unique_lock<std::mutex> lock(d.lock);
    // Running here is allowed only when the device is idle and the threshold admits the operation;
    // otherwise it would overtake queued work or break into another thread's atomic section.
    if (!fdd::tInline || d.current || d.pending ||
        op->priority > d.threshold.load(std::memory_order_relaxed)) {
        fdd::insertPendingLocked(d, op);
        d.wake.notify_one();
        return handle;
    }
    // Performed here, with the device marked busy so that its thread leaves the operations
    // queued meanwhile until this one is done.
    d.current = op;
    const int readChunk = fdd::readChunkLocked(op);
    lock.unlock();
    fdd::Outcome outcome;
    fdd::perform(s, op, &outcome, readChunk);
    lock.lock();
    fdd::commitLocked(op, outcome);
    const fdd::Completion c = fdd::finishCurrentLocked(d, op);
    // The device thread stayed asleep while `current` was set, so operations queued in the
    // meantime need a wake-up now.
    if (d.pending) d.wake.notify_one();
    if (d.waiters) d.done.notify_all();
    lock.unlock();
    if (c.callback) c.callback(handle, c.status, c.user);
    return handle;
}

int FILE_openop(const char* path, int mode, int priority, intptr_t user) {
    return fdd::queuePathOp(FILEOP_OPEN, path, mode, priority, user);
}

int FILE_existsop(const char* path, int priority, intptr_t user) {
    return fdd::queuePathOp(FILEOP_EXISTS, path, 0, priority, user);
}

int FILE_deleteop(const char* path, int priority, intptr_t user) {
    return fdd::queuePathOp(FILEOP_DELETE, path, 0, priority, user);
}

namespace file_device_detail {
// The buffer is not copied, so it has to stay valid until the operation has finished. The device
// is taken from the file, which keeps operations on one file in one queue.
int queueFileOp(int type, int file, int value, int count, void* pointer, int priority,
                intptr_t user) {
    FileOp* op = FILE_allocateop(type, priority, user, FILE_osdevice(file));
    if (!op) return 0;
    op->file = file;
    op->value = value;
    op->count = count;
    op->pointer = pointer;
    return FILE_queueop(op);
}
} // namespace file_device_detail

int FILE_closeop(int file, int priority, intptr_t user) {
    return fdd::queueFileOp(FILEOP_CLOSE, file, 0, 0, nullptr, priority, user);
}

int FILE_readop(int file, int offset, void* buffer, int count, int priority, intptr_t user) {
    return fdd::queueFileOp(FILEOP_READ, file, offset, count, buffer, priority, user);
}

int FILE_writeop(int file, int offset, const void* buffer, int count, int priority, intptr_t user) {
    return fdd::queueFileOp(FILEOP_WRITE, file, offset, count, const_cast<void*>(buffer), priority,
                            user);
}

int FILE_sizeop(int file, int priority, intptr_t user) {
    return fdd::queueFileOp(FILEOP_SIZE, file, 0, 0, nullptr, priority, user);
}

int FILE_seekop(int file, int offset, int priority, intptr_t user) {
    return fdd::queueFileOp(FILEOP_SEEK, file, 0, offset, nullptr, priority, user);
}

// Queues an operation that does nothing. When it finishes, earlier operations on the device with
// the same or a lower priority number have left the queue.
int FILE_syncop(int device, int priority, intptr_t user) {
    if (device < 0 || device >= FILESYS_DEVICES) return 0;
    FileOp* op = FILE_allocateop(FILEOP_SYNC, priority, user, device);
    return op ? FILE_queueop(op) : 0;
}

int FILE_openarchiveop(const char* path, int memtype, int priority, intptr_t user) {
    fdd::State* s = fdd::state();
    // A path that does not fit is refused, because the copy below would cut it and name a
    // different file.
    if (!s || !path || std::strlen(path) >= FILESYS_PATH_MAX) return 0;
    fdd::MountedArchive* archive = static_cast<fdd::MountedArchive*>(
        FILESYS_allocate("bigfile", sizeof(fdd::MountedArchive), memtype));
    if (!archive) return 0;
    new (archive) fdd::MountedArchive{};
    std::snprintf(archive->path, sizeof archive->path, "%s", path);
    archive->device = FILE_pathdevice(path);
    FileOp* op = FILE_allocateop(FILEOP_ARCHIVEOPEN, priority, user, archive->device);
    if (!op) {
        FILESYS_free(archive);
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(s->archiveLock);
        archive->id = s->nextArchiveId--;
    }
    op->pointer = archive;
    return FILE_queueop(op);
}

int FILE_closearchiveop(int archiveId, int priority, intptr_t user) {
    fdd::State* s = fdd::state();
    if (!s) return 0;
    fdd::MountedArchive* archive = nullptr;
    {
        std::lock_guard<std::mutex> guard(s->archiveLock);
        for (fdd::MountedArchive* a = s->archives; a; a = a->link)
            if (a->id == archiveId && !a->closing) archive = a;
        // Two closes of one archive would free its record twice.
        if (archive) archive->closing = true;
    }
    if (!archive) return 0;
    // The lock is no longer held, but the `closing` mark keeps another close from freeing the
    // record under this one.
    FileOp* op = FILE_allocateop(FILEOP_ARCHIVECLOSE, priority, user, FILE_osdevice(archive->file));
    if (!op) {
        std::lock_guard<std::mutex> guard(s->archiveLock);
        // Taken back so that the archive stays mounted and a later close can try again.
        archive->closing = false;
        return 0;
    }
    op->pointer = archive;
    return FILE_queueop(op);
}

// Collects a finished operation: takes it out of the completed list, turns it into a result by its
// type, and releases the record. The handle is invalid afterwards. Collecting one that is still
// active, unknown or already collected is reported through SYS_error.
intptr_t FILESYS_completeop(int handle) {
    fdd::State* s = fdd::state();
    FileOp* op = nullptr;
    if (s && handle > 0) {
        fdd::Device& d = s->devices[fdd::deviceOf(handle)];
        std::lock_guard<std::mutex> guard(d.lock);
        int where;
        op = fdd::findLocked(d, handle, &where);
        if (op && (where != 0 || !fdd::unlinkCompletedLocked(d, op))) op = nullptr;
    }
    if (!op) SYS_error("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");
    bool cancelled = op->flags & FILEOP_FLAG_CANCELLED;
    bool done = op->status == 1 && !cancelled;
    intptr_t result = 0;
    switch (op->type) {
    case FILEOP_OPEN:
        // The cancel came while the open was running and it succeeded all the same; the caller
        // gets 0, so the file has to be closed here or its handle would be lost.
        if (cancelled && op->status == 1 && op->file) FILE_osclose(op->file);
        result = done ? op->file : 0;
        break;
    case FILEOP_CLOSE:
        // The real close happens at collection, so a close operation that is never collected
        // leaves the file open.
        result = FILE_osclose(op->file);
        break;
    case FILEOP_READ:
    case FILEOP_WRITE:
        // An operation cancelled before it ran still holds the byte count it asked for.
        result = op->status ? op->count : 0;
        break;
    case FILEOP_SIZE:
    case FILEOP_EXISTS:
        result = op->value;
        break;
    case FILEOP_SEEK:
    case FILEOP_DELETE:
        result = done ? 1 : 0;
        break;
    case FILEOP_ARCHIVEOPEN: {
        fdd::MountedArchive* archive = static_cast<fdd::MountedArchive*>(op->pointer);
        op->pointer = nullptr;
        if (done) {
            archive->link = nullptr;
            std::lock_guard<std::mutex> guard(s->archiveLock);
            // Appended at the end, so member searches go through archives in the order they were
            // collected and an earlier one hides the same name in a later one.
            fdd::MountedArchive** at = &s->archives;
            while (*at)
                at = &(*at)->link;
            *at = archive;
            result = archive->id;
        } else {
            // Covers a failed open and a cancelled one; if a cancelled open did succeed, this also
            // closes its file.
            fdd::freeArchive(archive);
        }
        break;
    }
    case FILEOP_ARCHIVECLOSE:
        fdd::freeArchive(static_cast<fdd::MountedArchive*>(op->pointer));
        op->pointer = nullptr;
        result = 1;
        break;
    default:
        break;
    }
    fdd::releaseOp(s, op);
    return result;
}

// Sleeps until the operation is finished or the file system stops, then returns its status without
// collecting it. The result can be FILEOP_STATE_UNKNOWN if someone else collected the operation
// first.
int FILESYS_waitop(int handle) {
    fdd::State* s = fdd::state();
    if (!s || handle <= 0) return FILEOP_STATE_UNKNOWN;
    int index = fdd::deviceOf(handle);
    fdd::Device& d = s->devices[index];
    if (!d.running.load(std::memory_order_acquire)) return FILEOP_STATE_UNKNOWN;
    {
        std::unique_lock<std::mutex> lock(d.lock);
        // The device's own thread (a callback) would wait for itself forever.
        if (fdd::tDevice == index && fdd::activeLocked(d, handle)) return FILEOP_STATE_ACTIVE;
        if (SYS_isthread(nullptr)) {
            // The main thread keeps the periodic tasks running while it waits.
            while (fdd::activeLocked(d, handle) && !fdd::gStop.load(std::memory_order_acquire)) {
                lock.unlock();
                SYNCTASK_poll(0);
                lock.lock();
                // The operation may have finished while the lock was released for the tasks;
                // sleeping without this test would cost up to a millisecond for nothing.
                if (!fdd::activeLocked(d, handle)) break;
                ++d.waiters;
                d.done.wait_for(lock, std::chrono::milliseconds(1));
                --d.waiters;
            }
        } else {
            ++d.waiters;
            d.done.wait(lock, [&] {
                return !fdd::activeLocked(d, handle) || fdd::gStop.load(std::memory_order_acquire);
            });
            --d.waiters;
        }
    }
    return FILESYS_opstatus(handle);
}

// Installs a callback on an operation that is already queued. The lock settles the race with
// completion: either the finishing thread sees the callback and makes it, or this call finds the
// record completed and makes it on the calling thread.
void FILESYS_callbackop(int handle, FileOpCallback callback) {
    if (!callback) SYS_error("FILESYS_callbackop - can not specify a NULL callback.\n");
    fdd::State* s = fdd::state();
    bool known = false;
    bool callNow = false;
    int status = 0;
    intptr_t user = 0;
    if (s && handle > 0) {
        fdd::Device& d = s->devices[fdd::deviceOf(handle)];
        std::lock_guard<std::mutex> guard(d.lock);
        int where;
        FileOp* op = fdd::findLocked(d, handle, &where);
        if (op) {
            known = true;
            op->callback = callback;
            op->flags |= FILEOP_FLAG_CALLBACK;
            if (where == 0) {
                op->flags |= FILEOP_FLAG_CALLED;
                callNow = true;
                status = (op->flags & FILEOP_FLAG_CANCELLED) ? -1 : op->status;
                user = op->user;
            }
        }
    }
    if (!known) SYS_error("FILESYS_callbackop - UNKNOWN FILEOP.\n");
    if (callNow) callback(handle, status, user);
}

// A pending operation goes straight to the completed list and its callback is made on this thread
// with status -1. A running one is only marked, and the thread performing it finishes it. Either
// way the handle must still be collected.
void FILESYS_cancelop(int handle) {
    fdd::State* s = fdd::state();
    if (!s || handle <= 0) return;
    fdd::Device& d = s->devices[fdd::deviceOf(handle)];
    FileOpCallback callback = nullptr;
    intptr_t user = 0;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        int where;
        FileOp* op = fdd::findLocked(d, handle, &where);
        if (!op || where == 0) return;
        switch (op->type) {
        // These are left to run: for both kinds of close, collecting the operation is what
        // releases the file or archive, and the other two change the file itself.
        case FILEOP_CLOSE:
        case FILEOP_SEEK:
        case FILEOP_DELETE:
        case FILEOP_ARCHIVECLOSE:
            return;
        default:
            break;
        }
        op->flags |= FILEOP_FLAG_CANCELLED;
        if (where == -1) {
            // Asks a transfer in progress to stop early; the bytes already moved still show in the
            // count.
            if (op->type == FILEOP_READ || op->type == FILEOP_WRITE) FILE_osstop(op->file);
            return;
        }
        fdd::unlinkPendingLocked(d, op);
        fdd::appendCompletedLocked(d, op);
        if (op->flags & FILEOP_FLAG_CALLBACK) {
            op->flags |= FILEOP_FLAG_CALLED;
            callback = op->callback;
            user = op->user;
        }
        if (d.waiters) d.done.notify_all();
    }
    if (callback) callback(handle, -1, user);
}

// Works on a pending operation only and returns its handle, or 0 when it is running, finished or
// unknown. The record is taken out and inserted again because a changed number in place would
// break the sorting.
int FILE_setoppriority(int handle, int priority) {
    return fdd::withOpLocked(handle, 0, [&](fdd::Device& d, FileOp* op, int where) {
        if (!op || where != 1) return 0;
        fdd::unlinkPendingLocked(d, op);
        op->priority = uint8_t(priority < 0 ? 0 : priority > 255 ? 255 : priority);
        fdd::insertPendingLocked(d, op);
        // The new priority may bring the operation under the threshold that had kept the device
        // thread asleep.
        d.wake.notify_one();
        return handle;
    });
}

// A record that is pending or running reads as active even if it is marked cancelled; the
// cancelled state shows once it has reached the completed list.
int FILESYS_opstatus(int handle) {
    return fdd::withOpLocked(handle, int(FILEOP_STATE_UNKNOWN),
                             [](fdd::Device&, FileOp* op, int where) -> int {
                                 if (!op) return FILEOP_STATE_UNKNOWN;
                                 if (where != 0) return FILEOP_STATE_ACTIVE;
                                 if (op->flags & FILEOP_FLAG_CANCELLED)
                                     return FILEOP_STATE_CANCELLED;
                                 return op->status;
                             });
}

int FILESYS_operror(int handle) {
    return fdd::withOpLocked(handle, 0, [](fdd::Device&, FileOp* op, int where) {
        return op && where == 0 ? op->error : 0;
    });
}

intptr_t FILESYS_opuser(int handle) {
    return fdd::withOpLocked(handle, intptr_t(0),
                             [](fdd::Device&, FileOp* op, int) { return op ? op->user : 0; });
}

int FILESYS_opdevice(int handle) {
    return fdd::withOpLocked(
        handle, 0, [&](fdd::Device&, FileOp* op, int) { return op ? fdd::deviceOf(handle) : 0; });
}

// The lock is left on return, so the record may be used only while the caller is sure nobody else
// collects the handle.
FileOp* FILESYS_findop(int device, int handle, int* where) {
    int ignored;
    if (!where) where = &ignored;
    *where = 0;
    fdd::State* s = fdd::state();
    if (!s || device < 0 || device >= FILESYS_DEVICES || handle <= 0) return nullptr;
    fdd::Device& d = s->devices[device];
    std::lock_guard<std::mutex> guard(d.lock);
    return fdd::findLocked(d, handle, where);
}

// Lowers the device's threshold to `priority` while the function runs, so queued work with a
// larger number is held back. Whatever the function waits for on this device must be queued at
// `priority` or a smaller number, or it would never be run. Sections of different threads on one
// device take turns through atomicLock.
void* FILESYS_atomic(FileSysAtomicFunction function, int device, int priority, void* argument) {
    fdd::State* s = fdd::state();
    if (!s) SYS_error("FILESYS_atomic - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().\n");
    if (device < 0 || device >= FILESYS_DEVICES)
        SYS_error("FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (%d).\n", device);
    if (!fdd::startDevice(s, device))
        SYS_error("FILE_startdevice - FAILED TO START THREAD FOR FILE SYSTEM DEVICE.\n");
    fdd::Device& d = s->devices[device];
    d.atomicLock.lock();
    int saved = d.threshold.load(std::memory_order_relaxed);
    // A nested section may keep or tighten the threshold but not loosen it: inside a section at
    // 100, one at 99 is accepted and one at 120 is reported.
    if (saved < priority) {
        d.atomicLock.unlock();
        SYS_error("FILESYS_atomic - CALLED AT PRIORITY (%d) LOWER THAN CURRENT DEVICE PRIORITY "
                  "(%d).\n",
                  priority, saved);
    }
    {
        std::lock_guard<std::mutex> guard(d.lock);
        d.threshold.store(priority, std::memory_order_relaxed);
    }
    void* result = function ? function(priority, argument) : nullptr;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        d.threshold.store(saved, std::memory_order_relaxed);
        // Operations held back by the section may be allowed now, and the device thread would not
        // look at them again by itself.
        d.wake.notify_one();
    }
    d.atomicLock.unlock();
    return result;
}

void FILESYS_setarchivelookup(FileArchiveLookup lookup) {
    fdd::gLookup.store(lookup, std::memory_order_release);
}

int FILE_mountarchive(const char* path, int memtype, int priority, int* outArchiveId) {
    if (outArchiveId) *outArchiveId = 0;
    int handle = FILE_openarchiveop(path, memtype, priority, 0);
    if (!handle) return 0;
    int status = FILESYS_waitop(handle);
    // Needed even after a failed open, since collecting is what frees the record and the archive;
    // the id is then 0.
    int id = int(FILESYS_completeop(handle));
    if (outArchiveId) *outArchiveId = id;
    return status == FILEOP_STATE_DONE && id != 0 ? 1 : 0;
}

// Returns 0 for an id that is not mounted or is already being closed. On success, pointers from
// FILE_archivedata are no longer valid, because the archive's file has been closed.
int FILE_unmountarchive(int archiveId, int priority) {
    int handle = FILE_closearchiveop(archiveId, priority, 0);
    if (!handle) return 0;
    FILESYS_waitop(handle);
    return int(FILESYS_completeop(handle));
}

const void* FILE_archivedata(int archiveId) {
    fdd::State* s = fdd::state();
    if (!s) return nullptr;
    std::lock_guard<std::mutex> guard(s->archiveLock);
    for (fdd::MountedArchive* a = s->archives; a; a = a->link)
        if (a->id == archiveId) return a->view;
    return nullptr;
}
