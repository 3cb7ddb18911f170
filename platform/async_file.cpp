/*
 * Runs file loads and reads as chains of file operations, where the callback of one operation
 * queues the next. An open leads to a size query if a block must be allocated, then to reads until
 * one comes back short, then to a close; a read on an open file has only the reads. The records
 * live in one pool, and its lock guards the free list and the op, aborted and released words by
 * which caller and device thread agree on who frees a record. ASYNCFILE_init must run before a
 * request is started, and ASYNCFILE_shutdown waits for the chains to end before it frees the pool.
 */
#include "platform/async_file.h"

#include "platform/critical_section.h"
#include "platform/error.h"
#include "platform/file_device.h"
#include "platform/thread.h"
#include "platform/timer.h"

#include <cstddef>

namespace async_file_detail {

// Only picks the name used in error messages; the path a request takes depends on its buffer word
// and on the callback given to its reads.
enum Kind : int { KIND_LOAD = 0, KIND_LOADAT = 1, KIND_READ = 2 };

// The buffer word of a load before its block is allocated.
constexpr uintptr_t kNoBlockYet = 1;

struct Record {
    int32_t handle; // the slot index alone while the slot is free
    Record* nextFree;
    int32_t done; // bytes read so far
    // Set once a thread is inside ASYNCFILE_release; from then on that thread returns the record
    // to the free list, not finish or ASYNCFILE_cancel.
    int32_t released;
    // A request to stop, which the chain notices at its next step; it also makes freeRequest free
    // a loaded block.
    int32_t aborted;
    uintptr_t buffer; // load: kNoBlockYet, then the block (0 when it could not be had)
    AsyncFileCallback callback;
    int32_t op; // operation in flight; 0 once the request is complete
    int32_t file;
    int32_t offset;
    int32_t remaining; // load: the memtype until the size is known
    // Where the next chunk goes. It advances together with done, so cursor - done is the start of
    // the buffer.
    unsigned char* cursor;
    int32_t kind;
};

struct Pool {
    Record* records = nullptr;
    int count = 0;
    Record* freeHead = nullptr;
    Record* freeTail = nullptr;
    // Completions the device thread is still handing over (a record being
    // returned to the free list, a callback running): shut-down waits for
    // them as well as for operations in flight, or it would free the pool
    // under the device thread.
    int delivering = 0;
    CriticalSection lock;
};

Pool gPool;
bool gInitialised = false;
// Because it carries on across pools, a handle kept from before a shut-down does not match a
// record of the new pool until the serial wraps.
uint32_t gSerial = 0; // process-wide: survives a shut-down and a new pool

const char* kindName(const Record* r) {
    switch (r->kind) {
    case KIND_LOAD:
        return "ASYNCFILE_load";
    case KIND_LOADAT:
        return "ASYNCFILE_loadat";
    default:
        return "ASYNCFILE_read";
    }
}

// Under the lock: the record a handle names, or null when the handle is unknown.
Record* lookupLocked(AsyncRequest handle) {
    uint32_t h = uint32_t(handle);
    // A free record holds its bare slot index, so without this test the number 3 would match free
    // slot 3.
    if (h < 256) return nullptr;
    int slot = int(h & 0xFF);
    if (slot >= gPool.count) return nullptr;
    Record* r = &gPool.records[slot];
    // Comparing the whole handle, serial included, turns away an old handle whose slot has since
    // been reused.
    return uint32_t(r->handle) == h ? r : nullptr;
}

void setOp(Record* r, int op) {
    SYS_entercritical(&gPool.lock);
    r->op = op;
    SYS_leavecritical(&gPool.lock);
}

bool isAborted(Record* r) {
    SYS_entercritical(&gPool.lock);
    bool aborted = r->aborted != 0;
    SYS_leavecritical(&gPool.lock);
    return aborted;
}

// Returns a record to the tail of the free list while takeRecord takes from the head, so a slot
// rests as long as possible before reuse. Restoring the bare index as handle makes the old handle
// unknown.
void freeRequest(Record* r) {
    // Only a load stores a block address here; the other kinds keep 0, so a caller's own buffer is
    // not freed. Without an abort the block passes to whoever released the request.
    if (r->aborted && r->buffer > kNoBlockYet) FILESYS_free(reinterpret_cast<void*>(r->buffer));
    if (r->aborted) r->buffer = 0;
    SYS_entercritical(&gPool.lock);
    r->handle = int32_t(r - gPool.records);
    r->op = 0;
    r->nextFree = nullptr;
    if (gPool.freeTail)
        gPool.freeTail->nextFree = r;
    else
        gPool.freeHead = r;
    gPool.freeTail = r;
    SYS_leavecritical(&gPool.lock);
}

// Ends a chain. Clearing op in the same locked section that reads aborted, released and callback
// settles each race once: a cancel that came earlier leaves the freeing to this function, a later
// one sees op 0 and frees the record itself. With released set, the waiting ASYNCFILE_release
// frees it.
void finish(Record* r) {
    SYS_entercritical(&gPool.lock);
    AsyncFileCallback callback = r->callback;
    bool aborted = r->aborted != 0;
    bool released = r->released != 0;
    AsyncRequest handle = r->handle;
    r->op = 0;
    // Raised before the lock is left, so shut-down cannot find op 0 and delivering 0 while the
    // callback is still to run.
    ++gPool.delivering;
    SYS_leavecritical(&gPool.lock);
    if (aborted && !released)
        freeRequest(r);
    else if (!aborted && callback)
        callback(handle);
    SYS_entercritical(&gPool.lock);
    --gPool.delivering;
    SYS_leavecritical(&gPool.lock);
}

void closeDone(int op, int, intptr_t user);
void readDone(int op, int, intptr_t user);
void readOnlyDone(int op, int, intptr_t user);

// Queues the next read of the chain; false when the operation could not be queued.
bool queueRead(Record* r, FileOpCallback step, int priority = ASYNCFILE_PRIORITY_FOLLOWUP) {
    int count = r->remaining < ASYNCFILE_CHUNK ? r->remaining : ASYNCFILE_CHUNK;
    // A remaining count of 0 still queues a read, whose short result is what ends the chain.
    if (count < 0) count = 0;
    int op =
        FILE_readop(r->file, r->offset, r->cursor, count, priority, reinterpret_cast<intptr_t>(r));
    if (!op) return false;
    // Stored before the callback is installed: the callback may run straight away and put the next
    // operation or 0 in op, which a later store would overwrite with a finished one.
    setOp(r, op);
    FILESYS_callbackop(op, step);
    return true;
}

void queueClose(Record* r) {
    int op = FILE_closeop(r->file, ASYNCFILE_PRIORITY_FOLLOWUP, reinterpret_cast<intptr_t>(r));
    if (!op) SYS_error("%s - unable to initiate file close\n", kindName(r));
    setOp(r, op);
    FILESYS_callbackop(op, &closeDone);
}

void closeDone(int op, int, intptr_t user) {
    FILESYS_completeop(op);
    finish(reinterpret_cast<Record*>(user));
}

void sizeDone(int op, int, intptr_t user) {
    Record* r = reinterpret_cast<Record*>(user);
    int size = int(FILESYS_completeop(op));
    // A cancelled request still goes through the close, since the file is open by now.
    if (isAborted(r)) {
        queueClose(r);
        return;
    }
    // Until here remaining carried the memtype; it is taken out before the size replaces it.
    int memtype = r->remaining;
    r->remaining = size;
    // An empty file still gets a block, so that a completed load always hands one over.
    void* block = FILESYS_allocate("ASYNCFILEBUF", size_t(size > 0 ? size : 1), memtype);
    if (!block) {
        // Reading into a missing block would write through null: complete with no data.
        PRINT_channel(PRINT_CHANNEL_ALERT, "ASYNCFILE_load - unable to allocate %d bytes\n", size);
        r->buffer = 0;
        r->remaining = 0;
        queueClose(r);
        return;
    }
    r->buffer = reinterpret_cast<uintptr_t>(block);
    r->cursor = static_cast<unsigned char*>(block);
    if (!queueRead(r, &readDone)) SYS_error("ASYNCFILE_load - unable to initiate file read\n");
}

void openDone(int op, int, intptr_t user) {
    Record* r = reinterpret_cast<Record*>(user);
    r->file = int(FILESYS_completeop(op));
    // Nothing was opened, so there is nothing to close; the request completes with done still 0.
    if (!r->file) {
        finish(r);
        return;
    }
    if (isAborted(r)) {
        queueClose(r);
        return;
    }
    // Only ASYNCFILE_load sets this mark. ASYNCFILE_loadat already has its buffer and count and
    // goes straight to reading.
    if (r->buffer == kNoBlockYet) {
        int next = FILE_sizeop(r->file, ASYNCFILE_PRIORITY_FOLLOWUP, user);
        if (!next) SYS_error("ASYNCFILE_load - unable to initiate file size get\n");
        setOp(r, next);
        FILESYS_callbackop(next, &sizeDone);
        return;
    }
    if (!queueRead(r, &readDone)) SYS_error("%s - unable to initiate file read\n", kindName(r));
}

// Takes a chunk's result; true when the chain goes on with another read.
bool takeChunk(Record* r, int op) {
    int n = int(FILESYS_completeop(op));
    if (n < 0) n = 0;
    r->done += n;
    r->cursor += n;
    if (n < ASYNCFILE_CHUNK || isAborted(r)) return false;
    r->remaining -= n;
    r->offset += n;
    return true;
}

void readDone(int op, int, intptr_t user) {
    Record* r = reinterpret_cast<Record*>(user);
    if (!takeChunk(r, op)) {
        queueClose(r);
        return;
    }
    if (!queueRead(r, &readDone)) SYS_error("%s - unable to initiate file read\n", kindName(r));
}

// Finishes without a close, because the file belongs to the caller of ASYNCFILE_read.
void readOnlyDone(int op, int, intptr_t user) {
    Record* r = reinterpret_cast<Record*>(user);
    if (!takeChunk(r, op)) {
        finish(r);
        return;
    }
    if (!queueRead(r, &readOnlyDone)) SYS_error("ASYNCFILE_read - unable to initiate file read\n");
}

// Takes a free record and stamps a new handle; null when none is free.
Record* takeRecord(int kind) {
    if (!gInitialised) return nullptr;
    SYS_entercritical(&gPool.lock);
    Record* r = gPool.freeHead;
    if (r) {
        gPool.freeHead = r->nextFree;
        if (!gPool.freeHead) gPool.freeTail = nullptr;
        // Steps of 256 leave the low 8 bits free for the slot: in a new process the first request
        // in slot 0 gets 256, the next in slot 1 gets 512 + 1 = 513. On wrapping to 0 the serial
        // skips to 256, so a live handle is not mistaken for a free slot.
        gSerial += 256;
        if (gSerial == 0) gSerial = 256;
        r->handle = int32_t(gSerial | uint32_t(r - gPool.records));
        r->nextFree = nullptr;
        r->done = 0;
        r->released = 0;
        r->aborted = 0;
        r->callback = nullptr;
        r->offset = 0;
        r->file = 0;
        r->kind = kind;
        // The -1 makes ASYNCFILE_isdone answer 0 and makes shut-down wait, though there is no
        // operation yet to wait on or cancel.
        r->op = -1; // in flight from now on, until the first operation is known
    }
    SYS_leavecritical(&gPool.lock);
    return r;
}

AsyncRequest startOpen(Record* r, const char* path) {
    // Copied first, as the device thread may work on the record once the callback is installed.
    AsyncRequest handle = r->handle;
    int op = FILE_openop(path, 1, ASYNCFILE_PRIORITY_START, reinterpret_cast<intptr_t>(r));
    if (!op) SYS_error("%s - unable to initiate file open\n", kindName(r));
    setOp(r, op);
    FILESYS_callbackop(op, &openDone);
    return handle;
}

} // namespace async_file_detail

namespace afd = async_file_detail;

void ASYNCFILE_init(int count, int memtype) {
    if (afd::gInitialised) SYS_error("ASYNCFILE_init - already initialized\n");
    // The slot has to fit in the low 8 bits of a handle.
    if (count > ASYNCFILE_MAX_REQUESTS)
        SYS_error("ASYNCFILE_init - too many async requests specified (max 256)\n");
    if (count < 1) count = 1;
    void* block = FILESYS_allocate("ASYNCFILE", sizeof(afd::Record) * size_t(count), memtype);
    if (!block) SYS_error("ASYNCFILE_init - unable to allocate %d async requests\n", count);
    afd::gPool.records = static_cast<afd::Record*>(block);
    afd::gPool.count = count;
    for (int i = 0; i < count; ++i) {
        afd::Record& r = afd::gPool.records[i];
        r = afd::Record{};
        r.handle = i;
        // Links the free list in slot order, ending in null at the last record.
        r.nextFree = i + 1 < count ? &afd::gPool.records[i + 1] : nullptr;
    }
    afd::gPool.freeHead = &afd::gPool.records[0];
    afd::gPool.freeTail = &afd::gPool.records[count - 1];
    SYS_initcritical(&afd::gPool.lock);
    afd::gInitialised = true;
}

int ASYNCFILE_initialised() {
    return afd::gInitialised ? 1 : 0;
}

void ASYNCFILE_shutdown() {
    if (!afd::gInitialised) return;
    for (int i = 0; i < afd::gPool.count; ++i) {
        SYS_entercritical(&afd::gPool.lock);
        AsyncRequest handle = afd::gPool.records[i].handle;
        SYS_leavecritical(&afd::gPool.lock);
        // Free slots hold values below 256. The comparison is unsigned because a large serial
        // makes the handle negative.
        if (uint32_t(handle) >= 256) ASYNCFILE_cancel(handle);
    }
    // Cancelling only asks the chains to stop; their remaining steps still use the records, so the
    // pool stays until every op and delivering are 0.
    for (;;) {
        SYS_entercritical(&afd::gPool.lock);
        bool busy = afd::gPool.delivering != 0;
        for (int i = 0; i < afd::gPool.count; ++i)
            if (afd::gPool.records[i].op != 0) busy = true;
        SYS_leavecritical(&afd::gPool.lock);
        if (!busy) break;
        if (SYS_isthread(nullptr)) SYNCTASK_poll(0);
        SYS_sleep(0);
    }
    FILESYS_free(afd::gPool.records);
    SYS_deletecritical(&afd::gPool.lock);
    afd::gPool.records = nullptr;
    afd::gPool.count = 0;
    afd::gPool.freeHead = afd::gPool.freeTail = nullptr;
    afd::gInitialised = false;
}

AsyncRequest ASYNCFILE_load(const char* path, int memtype) {
    afd::Record* r = afd::takeRecord(afd::KIND_LOAD);
    if (!r) SYS_error("ASYNCFILE_load - out of async request blocks\n");
    r->buffer = afd::kNoBlockYet;
    r->remaining = memtype;
    r->cursor = nullptr;
    return afd::startOpen(r, path);
}

AsyncRequest ASYNCFILE_loadat(const char* path, void* buffer, int count) {
    afd::Record* r = afd::takeRecord(afd::KIND_LOADAT);
    if (!r) SYS_error("ASYNCFILE_loadat - out of async request blocks\n");
    r->buffer = 0;
    r->remaining = count;
    r->cursor = static_cast<unsigned char*>(buffer);
    return afd::startOpen(r, path);
}

AsyncRequest ASYNCFILE_read(int file, int offset, void* buffer, int size) {
    afd::Record* r = afd::takeRecord(afd::KIND_READ);
    if (!r) SYS_error("ASYNCFILE_read - out of async request blocks\n");
    r->buffer = 0;
    r->file = file;
    r->offset = offset;
    r->remaining = size;
    r->cursor = static_cast<unsigned char*>(buffer);
    AsyncRequest handle = r->handle;
    if (!afd::queueRead(r, &afd::readOnlyDone, ASYNCFILE_PRIORITY_START))
        SYS_error("ASYNCFILE_read - unable to initiate file read\n");
    return handle;
}

void ASYNCFILE_setcallback(AsyncRequest handle, AsyncFileCallback callback) {
    // The lock exists only while there is a pool, so this is tested before entering it.
    if (!afd::gInitialised) SYS_error("ASYNCFILE_setcallback - unknown request handle\n");
    SYS_entercritical(&afd::gPool.lock);
    afd::Record* r = afd::lookupLocked(handle);
    if (!r) {
        SYS_leavecritical(&afd::gPool.lock);
        SYS_error("ASYNCFILE_setcallback - unknown request handle\n");
    }
    if (r->callback) {
        SYS_leavecritical(&afd::gPool.lock);
        SYS_error("ASYNCFILE_setcallback - callback already installed\n");
    }
    r->callback = callback;
    // Decided in the locked section that stores the callback. Either finish has cleared op already
    // and the call is made here, or finish will find the callback and make it.
    bool callNow = r->op == 0;
    SYS_leavecritical(&afd::gPool.lock);
    // Called outside the lock, so the callback may itself release the request.
    if (callNow && callback) callback(handle);
}

int ASYNCFILE_isdone(AsyncRequest handle) {
    if (!afd::gInitialised) return -1;
    SYS_entercritical(&afd::gPool.lock);
    afd::Record* r = afd::lookupLocked(handle);
    int result = !r ? -1 : (r->op == 0 ? 1 : 0);
    SYS_leavecritical(&afd::gPool.lock);
    return result;
}

int ASYNCFILE_release(AsyncRequest handle, void** outBuffer, int* outSize) {
    if (outBuffer) *outBuffer = nullptr;
    if (outSize) *outSize = 0;
    if (!afd::gInitialised) return -1;
    SYS_entercritical(&afd::gPool.lock);
    afd::Record* r = afd::lookupLocked(handle);
    bool aborted = r && r->aborted;
    bool wasReleased = r && r->released;
    // Claims the record: neither finish nor a cancel will free it while this thread waits below.
    if (r && !aborted) r->released = 1;
    SYS_leavecritical(&afd::gPool.lock);
    if (!r || aborted) return -1;
    if (wasReleased)
        SYS_error("ASYNCFILE_release - release called more than once for this request\n");
    for (;;) {
        SYS_entercritical(&afd::gPool.lock);
        int op = r->op;
        SYS_leavecritical(&afd::gPool.lock);
        if (op == 0) break;
        // Between two operations of the chain the old handle is no longer active: yield while
        // the device thread queues the next one.
        if (op < 0 || FILESYS_waitop(op) != FILEOP_STATE_ACTIVE) SYS_sleep(0);
    }
    // Read again, since a cancel may have arrived during the wait; the result is then -1 and
    // freeRequest frees any loaded block.
    SYS_entercritical(&afd::gPool.lock);
    aborted = r->aborted != 0;
    SYS_leavecritical(&afd::gPool.lock);
    int result = -1;
    if (!aborted) {
        if (outBuffer) *outBuffer = r->done ? r->cursor - r->done : r->cursor;
        if (outSize) *outSize = r->done;
        result = 1;
    }
    afd::freeRequest(r);
    return result;
}

int ASYNCFILE_cancel(AsyncRequest handle) {
    if (!afd::gInitialised) return -1;
    SYS_entercritical(&afd::gPool.lock);
    afd::Record* r = afd::lookupLocked(handle);
    if (!r || r->aborted) {
        SYS_leavecritical(&afd::gPool.lock);
        return -1;
    }
    int op = r->op;
    bool released = r->released != 0;
    // Once a request is complete and being released, a cancel changes nothing and the release
    // still delivers its data.
    if (op != 0 || !released) r->aborted = 1;
    SYS_leavecritical(&afd::gPool.lock);
    // With an operation in flight the record is left to finish or to the waiting release. With op
    // -1 there is nothing to cancel yet, and the flag alone stops the chain at its next step.
    if (op > 0)
        FILESYS_cancelop(op);
    else if (op == 0 && !released)
        afd::freeRequest(r);
    return 1;
}
