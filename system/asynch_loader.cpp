#include "system/asynch_loader.h"

#include "system/alloc_tagged.h"

#include "platform/critical_section.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/file_inline_scope.h"
#include "platform/mem/mem.h"
#include "platform/open_files.h"
#include "platform/packed_data.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "system/data_paths.h"
#include "system/file_table.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <new>

namespace System {

// The deferred-call queue: completions queued on any thread, dispatched on the pump's thread.
// The pump takes every queued call out under one lock and then calls them in order; a call
// counts as queued until it starts, and as running while it runs.
class AsynchCallback {
  public:
    using Function = void (*)(void* argument, intptr_t word);
    enum : int { CAPACITY = 50 };
    struct Item {
        Function function;
        void* argument;
        intptr_t word;
    };

    void Init() {
        SYS_initcritical(&lock_);
        head_ = tail_ = ready_ = 0;
        pushed_ = started_ = 0;
        running_ = false;
        limit_ = CAPACITY;
        lastTasks_ = TIMER_getcount();
    }
    void Destroy() { SYS_deletecritical(&lock_); }
    void SetLimit(int limit) { limit_ = limit < 1 ? 1 : (limit > CAPACITY ? CAPACITY : limit); }

    // 0 when the queue is full.
    int Push(Function function, void* argument, intptr_t word) {
        Item item{function, argument, word};
        return PushMany(&item, 1);
    }
    // Queues the items in order while there is room; the number queued.
    int PushMany(const Item* items, int n) {
        SYS_entercritical(&lock_);
        const uint32_t pushed = pushed_.load(std::memory_order_relaxed);
        int room = limit_ - int(pushed - started_.load(std::memory_order_acquire));
        if (n > room) n = room > 0 ? room : 0;
        for (int i = 0; i < n; ++i) {
            items_[tail_] = items[i];
            tail_ = (tail_ + 1) % CAPACITY;
        }
        ready_ += n;
        pushed_.store(pushed + uint32_t(n), std::memory_order_release);
        SYS_leavecritical(&lock_);
        return n;
    }
    // Calls every queued call, and the calls queued meanwhile, calling progress after every call
    // and once at the end. Returns the number of calls dispatched.
    int DispatchAll(AsynchProgressCallback progress) {
        int calls = 0;
        for (;;) {
            if (!HasItems()) break;
            Item run[CAPACITY];
            SYS_entercritical(&lock_);
            const int n = ready_;
            for (int i = 0; i < n; ++i) {
                run[i] = items_[head_];
                head_ = (head_ + 1) % CAPACITY;
            }
            ready_ = 0;
            if (n) running_.store(true, std::memory_order_release);
            SYS_leavecritical(&lock_);
            if (!n) break;
            for (int i = 0; i < n; ++i) {
                // A call leaves the queue as it starts (it is then running).
                started_.store(started_.load(std::memory_order_relaxed) + 1,
                               std::memory_order_release);
                run[i].function(run[i].argument, run[i].word);
                ++calls;
                if (progress) progress();
                RunTasksWhenDue();
            }
            running_.store(false, std::memory_order_release);
        }
        if (progress) progress();
        return calls;
    }
    void RunTasksWhenDue() {
        uint32_t now = TIMER_getcount();
        if (now - lastTasks_ >= 15) {
            lastTasks_ = now;
            SYNCTASK_poll(0);
        }
    }
    bool Running() const { return running_.load(std::memory_order_acquire); }
    bool HasItems() const {
        return pushed_.load(std::memory_order_acquire) != started_.load(std::memory_order_acquire);
    }
    // The word of the oldest call not yet taken for dispatch, -1 when none waits.
    intptr_t OldestWord() {
        SYS_entercritical(&lock_);
        intptr_t word = ready_ ? items_[head_].word : -1;
        SYS_leavecritical(&lock_);
        return word;
    }

  private:
    Item items_[CAPACITY];
    int head_ = 0;  // the oldest call not yet taken (pump side, under the lock)
    int tail_ = 0;  // where the next call goes (under the lock)
    int ready_ = 0; // calls between head and tail (under the lock)
    // Calls ever queued (written under the lock) and ever started (written by the pump alone):
    // their difference is the calls queued and not yet started. Read without the lock.
    std::atomic<uint32_t> pushed_{0};
    std::atomic<uint32_t> started_{0};
    int limit_ = CAPACITY;
    std::atomic<bool> running_{false};
    uint32_t lastTasks_ = 0;
    CriticalSection lock_;
};

} // namespace System

namespace asynch_loader_detail {

using System::AsynchLoadCallback;
using System::FatEntry;

constexpr uint32_t kStatusSeed = 846668641u;
constexpr int kStatusBuckets = 256;
constexpr int kMaxPending = 49;
constexpr int kPackedSpare = int(System::FAT_PACKED_SPARE);
// Members that lie close together in one archive are read with one read of their whole span and
// copied out: small members would otherwise cost a file-device round trip each.
constexpr int kBatchMax = 512;
constexpr uint32_t kBatchGap = 4096;
constexpr uint64_t kBatchSpan = 1u << 20;
constexpr int kSpinMicroseconds = 200;
constexpr int kRecycleEvery = 16;
// Room for a normalised name: the name is written a word at a time, the last word whole.
constexpr size_t kLowerRoom = System::AsynchLoader::MAX_NAME + 1 + 8;
constexpr size_t kTagRoom = 11;        // the characters of a tag that are kept
constexpr size_t kPathRoom = 520;      // a resolved path and its terminator
constexpr size_t kBlockNameRoom = 256; // a block name and its terminator (as AllocTagged cuts it)

// The fields a lookup, a release and the end of a load-all touch come first, with the start of
// the name, so that they share a cache line or two; the long texts follow.
struct FileStatus {
    System::HashKey key;
    int priority;
    int references;
    int size; // bytes to allocate; -1 raw member (from the header at read time); 0 nothing to read
    int dataSize;
    unsigned char* buffer;
    unsigned char* readPosition;
    int callerBuffer;
    int memtype;
    uint8_t loaded;
    uint8_t needsUnpack;
    uint8_t unpackAllowed;
    bool inUse;
    int callerSize; // bytes the caller's buffer holds
    const FatEntry* entry;
    FileStatus* nextFree;
    // The normalised name: statuses are matched on it, not on the key alone.
    char name[kLowerRoom];
    // The block's name, tag "::" path (the path alone when there is no tag), made with the
    // status so that serving a member does not compose it; path points at its path part.
    char* path;
    int labelLength;
    char label[kTagRoom + 2 + kPathRoom];
};

struct FileRequest {
    int handle;
    int priority;
    AsynchLoadCallback callback;
    void* user;
    FileStatus* status;
    const FatEntry* entry;
    void* callerBuffer;
    uint8_t reported;
    int callerSize;
    FileRequest* next;
};

struct Completion {
    Completion* link;
    FileRequest* request; // null for a kick record
    uint8_t process;
    bool extra; // taken from the heap when the pool ran dry
};

struct BatchMember {
    FileRequest* request;
    uint32_t offset;
    uint32_t stored;
};

struct Loader {
    int preference = 0;
    FileRequest* head = nullptr; // waiting requests in service order
    FileRequest* tail = nullptr; // last waiting request (requests mostly arrive in order)
    // Resolved archive paths, by archive number (empty until first needed).
    char (*archivePaths)[520] = nullptr;
    System::Hash statusHash;
    System::FAT fat;
    System::BigHeader header;
    int openArchive = -1;
    int currentPriority = 0;
    int state = System::AsynchLoader::STATE_MADE;
    int bytesToRead = 0;
    FileRequest* current = nullptr;
    int statusCount = 0;
    System::AsynchProgressCallback progress = nullptr;
    FileSysConfig savedConfig{};
    bool hooksSwapped = false;
    System::AsynchCallback deferred;
    int pending = 0; // completion records in use (under the lock)
    // Records for the completion pool and for one whole batch beyond it.
    Completion records[System::AsynchLoader::COMPLETION_RECORDS + kBatchMax];
    Completion* freeRecords = nullptr;  // under the lock
    Completion* overflowHead = nullptr; // completions the full queue refused, oldest first
    Completion* overflowTail = nullptr;
    // Records of completions dispatched and not yet given back (the pump's alone).
    Completion* dispatched = nullptr;
    int dispatchedCount = 0;
    CriticalSection lock;
    int readState = 0; // 0 idle, 1 starting, 2 read in flight, 3 finished without waiting
    std::atomic<bool> readInFlight{false};
    // A dispatched request's status holds no loader-owned data (becomeIdle forgets such statuses).
    std::atomic<bool> forgetAtIdle{false};

    FileStatus* statuses = nullptr;
    FileStatus* freeStatuses = nullptr;
    FileRequest* requests = nullptr;
    int requestCount = 0;
    int requestsUsed = 0;

    // The read in flight.
    int readFile = 0;
    int readCount = 0;
    unsigned char* readDestination = nullptr;
    bool readOwnsFile = false;

    // Woken when a completion is queued, so the pump need not spin.
    std::mutex wakeLock;
    std::condition_variable wake;
    bool woken = false;
    bool waiting = false;

    // The batch read in flight: its members (in service order) and the block it reads into.
    BatchMember batch[kBatchMax];
    int batchCount = 0;
    std::atomic<bool> batchDone{false}; // set by the device thread when the batch read is done
    int batchBytes = 0;
    unsigned char* staging = nullptr;
    uint32_t stagingStart = 0;
};

Loader* gLoader = nullptr;

int gNextHandle = 1;

struct Lock {
    explicit Lock(Loader* l) : loader(l) { SYS_entercritical(&loader->lock); }
    ~Lock() { SYS_leavecritical(&loader->lock); }
    Loader* loader;
};

void alert(const char* format, const char* text) {
    PRINT_channel(PRINT_CHANNEL_ALERT, format, text ? text : "(null)");
}

// The tagging hook of the file system, freeing through the memory classes.
void freeBlock(void* block) {
    MEM_free(block);
}

// Lower-cases the name and makes its status key (and its file table key) in the same pass.
bool normalise(char* out, const char* name, System::HashKey* statusKey,
               System::HashKey* fatKey = nullptr, size_t* length = nullptr) {
    size_t n = 0;
    if (!name ||
        !System::FAT::NormaliseAndKey(out, kLowerRoom, name, &n, kStatusSeed, statusKey,
                                      System::FAT_SEED, fatKey) ||
        n > size_t(System::AsynchLoader::MAX_NAME)) {
        alert("ERROR: System::AsynchLoader - bad or too long name %s\n", name);
        return false;
    }
    if (length) *length = n;
    return true;
}

// The archive part of a member path.
void archiveOf(const FileStatus* s, char* out, size_t size) {
    std::snprintf(out, size, "%s", s->path);
    if (char* bar = std::strchr(out, '|')) *bar = '\0';
}

bool looseExists(const char* name, char* resolved, size_t size) {
    return DATAFILE_resolveName(resolved, name, size) && DATAFILE_exists(name);
}

int looseSize(const char* path) {
    int size = FILE_sizequiet(path);
    return size > 0 ? size : 0;
}

// "data/" + the table's archive name, resolved along the search path once per table; its
// length.
size_t archivePath(Loader* l, int archive, char* out, size_t size) {
    char* cached = l->archivePaths ? l->archivePaths[archive] : nullptr;
    if (cached && cached[0]) {
        size_t length = std::strlen(cached);
        if (length >= size) length = size - 1;
        std::memcpy(out, cached, length);
        out[length] = '\0';
        return length;
    }
    char name[520];
    const char* archiveName = l->fat.ArchiveName(archive);
    std::snprintf(name, sizeof name, "data/%s", archiveName ? archiveName : "");
    // An archive found nowhere is named where the data set should hold it, in the data root, not
    // in the user's folder where a save would go (its header is not looked for there either).
    if (!DATAFILE_resolveName(out, name, size))
        std::snprintf(out, size, "%s%s", DATAPATH_getFolder(DATAPATH_INSTALL), name);
    if (cached) std::snprintf(cached, sizeof l->archivePaths[0], "%s", out);
    return std::strlen(out);
}

struct StatusMatch {
    const char* name; // normalised, in a room of kLowerRoom
    size_t bytes;     // the words that hold the name and its terminator, in bytes
    int unpack;       // -1: either
};

// The bytes a normalised name of the length takes up to the end of the word with its terminator
// (normalising writes that word whole, zeros after the terminator).
inline size_t nameWords(size_t length) {
    return (length / 8 + 1) * 8;
}

// Names are compared a word at a time, as normalising wrote them: a wider read of a name just
// written would wait until those writes are done.
bool acceptStatus(const void* value, const void* context) {
    const FileStatus* s = static_cast<const FileStatus*>(value);
    const StatusMatch* m = static_cast<const StatusMatch*>(context);
    if (m->unpack >= 0 && s->unpackAllowed != m->unpack) return false;
    for (size_t i = 0; i < m->bytes; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, s->name + i, 8);
        std::memcpy(&b, m->name + i, 8);
        if (a != b) return false;
    }
    return true;
}

// A raw load and an unpacking load of one name hold different bytes, so they never share.
FileStatus* findStatus(Loader* l, const char* name, size_t length, const System::HashKey& key,
                       int unpack = -1) {
    StatusMatch match{name, nameWords(length), unpack};
    return static_cast<FileStatus*>(l->statusHash.Find(key, &acceptStatus, &match));
}

// Drops one reference; the references left.
int dropReference(Loader* l, FileStatus* s) {
    if (s->references > 0) --s->references;
    if (s->references > 0) return s->references;
    l->statusHash.Remove(s->key, s);
    if (s->buffer && !s->callerBuffer) MEM_free(s->buffer);
    s->buffer = nullptr;
    s->inUse = false;
    s->nextFree = l->freeStatuses;
    l->freeStatuses = s;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Completions

void dispatchCompletion(void* argument, intptr_t word);
bool startNext(Loader* l, bool onDevice);
void keepServing(Loader* l, bool onDevice);

// Reads in this loader are short: the pump polls for a while before it sleeps, since waking a
// sleeping thread costs more than most reads take.
template <typename Ready> bool spinUntil(Ready ready) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 1;; ++i) {
        if (ready()) return true;
        if ((i & 63) == 0 &&
            std::chrono::steady_clock::now() - start > std::chrono::microseconds(kSpinMicroseconds))
            return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// Wakes the pump when it waits. The device thread calls it only when it stops serving, so the
// pump dispatches completions in batches instead of waking for every member.
void signalWake(Loader* l) {
    std::lock_guard<std::mutex> guard(l->wakeLock);
    l->woken = true;
    if (l->waiting) l->wake.notify_one();
}

// Moves waiting completions into the queue, oldest first, while it takes them (one lock for
// the lot).
void flushOverflow(Loader* l) {
    while (l->overflowHead) {
        System::AsynchCallback::Item items[System::AsynchCallback::CAPACITY];
        Completion* after[System::AsynchCallback::CAPACITY];
        int n = 0;
        for (Completion* c = l->overflowHead; c && n < System::AsynchCallback::CAPACITY;
             c = c->link) {
            after[n] = c->link; // read now: once queued, the pump may recycle the record
            items[n++] = {&dispatchCompletion, c, c->request ? c->request->handle : 0};
        }
        int queued = l->deferred.PushMany(items, n);
        if (queued) l->overflowHead = after[queued - 1];
        if (!l->overflowHead) l->overflowTail = nullptr;
        if (queued < n) break;
    }
}

// Under the lock: takes a completion record from the pool, or from the heap when it is empty.
Completion* takeRecord(Loader* l) {
    ++l->pending;
    Completion* c = l->freeRecords;
    if (c) {
        l->freeRecords = c->link;
        c->extra = false;
        return c;
    }
    c = new (std::nothrow) Completion{};
    if (!c) SYS_error("System::AsynchLoader - out of memory for a completion\n");
    c->extra = true;
    return c;
}

// Under the lock: fills a record and puts it behind the waiting completions (flushOverflow then
// queues it).
void appendCompletion(Loader* l, Completion* c, FileRequest* request, bool process) {
    c->link = nullptr;
    c->request = nullptr;
    c->process = 0;
    if (request && !request->reported) {
        request->reported = 1;
        c->request = request;
        c->process = process ? 1 : 0;
    }
    if (l->overflowTail)
        l->overflowTail->link = c;
    else
        l->overflowHead = c;
    l->overflowTail = c;
}

// Under the lock. A completion is never dropped: it waits in the overflow list until the queue
// takes it. Whoever queues completions moves them into the queue (flushOverflow) before leaving
// the lock, once for the lot.
void queueCompletion(Loader* l, FileRequest* request, bool process) {
    appendCompletion(l, takeRecord(l), request, process);
}

// Under the lock.
void recycle(Loader* l, Completion* c) {
    --l->pending;
    if (c->extra) {
        delete c;
        return;
    }
    c->link = l->freeRecords;
    l->freeRecords = c;
}

// Under the lock: gives back the records of the completions dispatched since the last time.
void recycleDispatched(Loader* l) {
    while (Completion* c = l->dispatched) {
        l->dispatched = c->link;
        recycle(l, c);
    }
    l->dispatchedCount = 0;
}

// Unpacks a packed member in place: the packed bytes lie at the end of the block. On a damaged
// stream the status holds no data.
void processData(Loader* l, FileStatus* s) {
    if (!s->needsUnpack || !s->buffer) return;
    uint32_t unpacked = 0;
    int error = PACK_decodechecked(s->buffer, size_t(s->size), s->readPosition, size_t(s->dataSize),
                                   &unpacked, nullptr);
    Lock lock(l);
    s->needsUnpack = 0;
    if (error == PACK_OK) {
        s->dataSize = int(unpacked);
        s->readPosition = s->buffer;
        return;
    }
    PRINT_channel(PRINT_CHANNEL_ALERT, "ERROR: System::AsynchLoader - %s: %s\n", s->path,
                  PACK_errortext(error));
    s->loaded = 0;
    s->dataSize = 0;
    if (!s->callerBuffer) {
        MEM_free(s->buffer);
        s->buffer = nullptr;
    }
}

void dispatchCompletion(void* argument, intptr_t) {
    Loader* l = gLoader;
    Completion* c = static_cast<Completion*>(argument);
    if (FileRequest* r = c->request) {
        FileStatus* s = r->status;
        if (c->process && !s->callerBuffer) processData(l, s);
        void* buffer = nullptr;
        int size = 0;
        if (s->loaded && s->buffer) {
            buffer = s->buffer;
            size = s->dataSize;
            if (r->callerBuffer && r->callerBuffer != s->buffer) {
                // Another caller's buffer shares this load: it gets a copy, when it fits.
                if (size <= r->callerSize) {
                    std::memcpy(r->callerBuffer, s->buffer, size_t(size));
                    buffer = r->callerBuffer;
                } else {
                    alert("ERROR: System::AsynchLoader - caller buffer too small for %s\n",
                          s->path);
                    buffer = nullptr;
                    size = 0;
                }
            }
        }
        // Every request is dispatched once, after which its status keeps its state until it is
        // released: a status to be forgotten at the end of the load-all shows here.
        if (!s->buffer || s->callerBuffer) l->forgetAtIdle.store(true, std::memory_order_relaxed);
        if (r->callback) r->callback(buffer, size, r->handle, r->user);
    }
    // The records go back, and serving goes on, a few dispatches at a time: one lock for them,
    // and the members served meanwhile reach the queue together. Always at the end of a run of
    // calls, so nothing waits on a record held here.
    c->link = l->dispatched;
    l->dispatched = c;
    if (++l->dispatchedCount < kRecycleEvery && l->deferred.HasItems()) return;
    Lock lock(l);
    recycleDispatched(l);
    keepServing(l, false);
}

// ---------------------------------------------------------------------------------------------
// Reads

void finishRead(Loader* l, int bytes) {
    Lock lock(l);
    FileRequest* r = l->current;
    FileStatus* s = r->status;
    l->readInFlight = false;
    l->readFile = 0;
    if (bytes > 0 && bytes == l->readCount) {
        s->loaded = 1;
        s->dataSize = bytes;
        if (s->callerBuffer) processData(l, s);
    } else {
        if (bytes != 0 || l->readCount != 0)
            alert("ERROR: System::AsynchLoader - unable to read %s\n", s->path);
        if (!s->callerBuffer && s->buffer) MEM_free(s->buffer);
        s->buffer = nullptr;
        s->loaded = 0;
    }
    queueCompletion(l, r, true);
    if (l->readState == 2) {
        keepServing(l, true);
        if (!l->readInFlight || l->pending >= kMaxPending) signalWake(l);
    } else {
        l->readState = 3;
    }
}

// Under the lock, on the pump: copies the members of a finished batch read out of the staging
// block and queues their completions.
void finishBatch(Loader* l, int bytes) {
    bool ok = bytes == l->readCount;
    if (!ok)
        alert("ERROR: System::AsynchLoader - unable to read %s\n",
              l->batch[0].request->status->path);
    // The pool holds one batch beyond its own size.
    for (int i = 0; i < l->batchCount; ++i) {
        FileRequest* r = l->batch[i].request;
        FileStatus* s = r->status;
        if (ok) {
            std::memcpy(s->readPosition, l->staging + (l->batch[i].offset - l->stagingStart),
                        l->batch[i].stored);
            s->loaded = 1;
            s->dataSize = int(l->batch[i].stored);
        } else {
            MEM_free(s->buffer);
            s->buffer = nullptr;
            s->loaded = 0;
        }
        queueCompletion(l, r, true);
    }
    MEM_free(l->staging);
    l->staging = nullptr;
    l->batchCount = 0;
    l->readInFlight = false;
    if (l->readState == 2)
        keepServing(l, false);
    else
        l->readState = 3; // inside startNext: the read could not be queued
}

// On the device thread: the batch read is done. The pump finishes it, so the device thread never
// contends for the loader lock or the memory classes, and the pump is woken once per batch.
void memberBatchDone(int op, int, intptr_t user) {
    Loader* l = reinterpret_cast<Loader*>(user);
    l->batchBytes = int(FILESYS_completeop(op));
    l->batchDone.store(true, std::memory_order_release);
    signalWake(l);
}

// On the pump: finishes a batch whose read is done.
void collectBatch(Loader* l) {
    if (!l->batchDone.load(std::memory_order_acquire)) return;
    Lock lock(l);
    if (!l->batchDone.load(std::memory_order_relaxed)) return;
    l->batchDone.store(false, std::memory_order_relaxed);
    finishBatch(l, l->batchBytes);
}

void looseCloseDone(int op, int, intptr_t user) {
    FILESYS_completeop(op);
    Loader* l = reinterpret_cast<Loader*>(user);
    finishRead(l, l->bytesToRead);
}

void looseReadDone(int op, int, intptr_t user) {
    Loader* l = reinterpret_cast<Loader*>(user);
    l->bytesToRead = int(FILESYS_completeop(op));
    int close = FILE_closeop(l->readFile, FILESYS_PRIORITY_FOLLOWUP, user);
    if (!close) {
        finishRead(l, 0);
        return;
    }
    FILESYS_callbackop(close, &looseCloseDone);
}

void looseOpenDone(int op, int, intptr_t user) {
    Loader* l = reinterpret_cast<Loader*>(user);
    l->readFile = int(FILESYS_completeop(op));
    int read = l->readFile ? FILE_readop(l->readFile, 0, l->readDestination, l->readCount,
                                         FILESYS_PRIORITY_FOLLOWUP, user)
                           : 0;
    if (!read) {
        if (l->readFile) {
            int close = FILE_closeop(l->readFile, FILESYS_PRIORITY_FOLLOWUP, user);
            if (close) {
                l->bytesToRead = 0;
                FILESYS_callbackop(close, &looseCloseDone);
                return;
            }
        }
        finishRead(l, 0);
        return;
    }
    FILESYS_callbackop(read, &looseReadDone);
}

void memberReadDone(int op, int, intptr_t user) {
    Loader* l = reinterpret_cast<Loader*>(user);
    finishRead(l, int(FILESYS_completeop(op)));
}

// A block for a status, named as AllocTagged names it from the tag and the path.
unsigned char* allocBlock(const FileStatus* s, int size) {
    const char* name = s->label;
    char cut[kBlockNameRoom];
    if (size_t(s->labelLength) >= sizeof cut) {
        std::memcpy(cut, s->label, sizeof cut - 1);
        cut[sizeof cut - 1] = '\0';
        name = cut;
    }
    return static_cast<unsigned char*>(System::AllocNamed(name, size, uint32_t(s->memtype), 16, 0));
}

// Under the lock: the request fails without a read.
bool failCurrent(Loader* l, FileRequest* r) {
    FileStatus* s = r->status;
    if (s->buffer && !s->callerBuffer) MEM_free(s->buffer);
    s->buffer = nullptr;
    s->loaded = 0;
    queueCompletion(l, r, true);
    l->readState = 3;
    return true;
}

// Under the lock: when members that follow the head request (already taken off the list, its
// block made) lie close behind it in the open archive, reads the whole span with one read into a
// staging block and takes the members off the list. Their blocks are made while the read is under
// way; the pump copies the members out once it is done (collectBatch). False when there is
// nothing to batch.
bool startBatch(Loader* l, FileRequest* r, uint32_t offset, uint32_t stored) {
    // A batch may take the pending count past its bound: the completion records hold one whole
    // batch beyond the pool, and no further read starts until the pump has caught up.
    l->batch[0] = BatchMember{r, offset, stored};
    int n = 1;
    uint32_t end = offset + stored;
    for (FileRequest* q = l->head; q && n < kBatchMax; q = q->next) {
        FileStatus* t = q->status;
        if (q->priority != r->priority || !t->entry ||
            t->entry->archive != r->status->entry->archive || t->loaded || t->callerBuffer ||
            t->size <= 0 || t == l->batch[n - 1].request->status)
            break;
        uint32_t o = 0, z = 0;
        if (!l->header.Record(t->entry->position, &o, &z) || z == 0 || z > uint32_t(t->size) ||
            o < end || o - end > kBatchGap || uint64_t(o) + z - offset > kBatchSpan)
            break;
        l->batch[n++] = BatchMember{q, o, z};
        end = o + z;
    }
    if (n < 2) return false;
    l->staging = static_cast<unsigned char*>(
        MEM_allocquiet("System::AsynchLoader::batch", int(end - offset), MEMTYPE_HIGH));
    if (!l->staging) return false;
    l->stagingStart = offset;
    l->readCount = int(end - offset);
    l->batchCount = 1;
    l->batchDone.store(false, std::memory_order_relaxed);
    // A span is read in the large host calls of whole-file loads, not in small chunks.
    int op = 0;
    const int archive = l->header.ArchiveFile();
    if (FileOp* read = FILE_allocateop(FILEOP_READ, FILESYS_PRIORITY_FOLLOWUP,
                                       reinterpret_cast<intptr_t>(l), FILE_osdevice(archive))) {
        read->file = archive;
        read->value = int(offset);
        read->count = l->readCount;
        read->pointer = l->staging;
        read->flags |= FILEOP_FLAG_LARGE;
        op = FILE_queueop(read);
    }
    if (!op) {
        // Only the head fails; the others stay waiting.
        finishBatch(l, 0);
        return true;
    }
    FILESYS_callbackop(op, &memberBatchDone);
    // The blocks of the other members, made while the device reads. A member whose block cannot
    // be had ends the batch there and waits on the list (the read covers it without harm).
    int made = 1;
    for (; made < n; ++made) {
        FileStatus* t = l->batch[made].request->status;
        t->buffer = allocBlock(t, t->size);
        if (!t->buffer) break;
        t->needsUnpack = t->entry->packed && t->unpackAllowed;
        t->readPosition = t->buffer + (t->needsUnpack ? t->size - int(l->batch[made].stored) : 0);
    }
    n = made;
    l->head = l->batch[n - 1].request->next;
    if (!l->head) l->tail = nullptr;
    l->batch[n - 1].request->next = nullptr;
    l->current = l->batch[n - 1].request;
    l->batchCount = n;
    return true;
}

// Under the lock: serves the head request. True when it finished without waiting (its
// completion is queued); false when a read is under way or nothing could be served.
bool startNext(Loader* l, bool onDevice) {
    FileRequest* r = l->head;
    if (!r || l->pending >= kMaxPending) {
        l->current = nullptr;
        return false;
    }
    FileStatus* s = r->status;
    const FatEntry* entry = s->entry;
    // The device thread cannot wait for a header to load: leave archive switches to the pump.
    if (onDevice && !s->loaded && entry && int(entry->archive) != l->openArchive) {
        l->current = nullptr;
        return false;
    }
    l->head = r->next;
    if (!l->head) l->tail = nullptr;
    r->next = nullptr;
    l->current = r;
    l->currentPriority = r->priority;
    l->bytesToRead = 0;
    if (s->loaded) {
        queueCompletion(l, r, true);
        l->readState = 3;
        return true;
    }
    uint32_t offset = 0, stored = 0;
    if (entry) {
        if (int(entry->archive) != l->openArchive) {
            l->header.Close(false);
            l->openArchive = -1;
            char archive[kPathRoom];
            archiveOf(s, archive, sizeof archive);
            if (!l->header.Open(archive)) return failCurrent(l, r);
            l->openArchive = entry->archive;
        }
        if (!l->header.Record(entry->position, &offset, &stored)) {
            // The table names a record its archive's header file does not hold, or one past the
            // archive's end: one of the two files is damaged.
            char archive[kPathRoom], header[kPathRoom];
            archiveOf(s, archive, sizeof archive);
            System::BigHeader::HeaderPath(header, sizeof header, archive);
            for (char* c = header; *c; ++c)
                if (*c == '\\') *c = '/';
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "ERROR: System::AsynchLoader - %s lies outside its archive: the header "
                          "file %s holds %d records and the archive %u bytes, so one of them is "
                          "damaged\n",
                          s->path, header, l->header.Count(), l->header.ArchiveSize());
            return failCurrent(l, r);
        }
    }
    int size = s->size;
    if (size < 0) size = entry ? int(stored) : looseSize(s->path);
    if (size == 0 || (entry && stored == 0)) {
        queueCompletion(l, r, true);
        l->readState = 3;
        return true;
    }
    // A stored member larger than the room its table entry promises would overrun the block.
    if (entry && stored > uint32_t(size)) {
        alert("ERROR: System::AsynchLoader - %s is stored larger than its table size\n", s->path);
        return failCurrent(l, r);
    }
    int readCount = entry ? int(stored) : size;
    if (s->callerBuffer) {
        if (s->callerSize < size) {
            alert("ERROR: System::AsynchLoader - caller buffer too small for %s\n", s->path);
            return failCurrent(l, r);
        }
        s->buffer = static_cast<unsigned char*>(r->callerBuffer);
    } else {
        s->buffer = allocBlock(s, size);
        if (!s->buffer) {
            alert("ERROR: System::AsynchLoader - no memory for %s\n", s->path);
            return failCurrent(l, r);
        }
    }
    s->needsUnpack = entry && entry->packed && s->unpackAllowed && s->size >= 0;
    // Packed bytes go to the end of the block, where unpacking in place reads them from.
    s->readPosition = s->buffer + (s->needsUnpack ? size - readCount : 0);
    if (s->size < 0) s->size = size;

    l->readInFlight = true;
    l->readState = 1;
    l->readCount = readCount;
    l->readDestination = s->readPosition;
    intptr_t user = reinterpret_cast<intptr_t>(l);
    if (entry && !s->callerBuffer && startBatch(l, r, offset, stored)) {
        // The batch completes through the pump.
    } else if (entry) {
        int op = FILE_readop(l->header.ArchiveFile(), int(offset), s->readPosition, readCount,
                             FILESYS_PRIORITY_FOLLOWUP, user);
        if (!op)
            finishRead(l, 0);
        else
            FILESYS_callbackop(op, &memberReadDone);
    } else {
        int op = FILE_openop(s->path, FILEMODE_READONLY, FILESYS_PRIORITY_DEFAULT, user);
        if (!op)
            finishRead(l, 0);
        else
            FILESYS_callbackop(op, &looseOpenDone);
    }
    if (l->readState == 3) return true;
    l->readState = 2;
    return false;
}

// Under the lock: serves waiting requests while they finish without waiting.
void serveWhileDone(Loader* l, bool onDevice) {
    for (;;) {
        if (l->readInFlight) return;
        FileRequest* next = l->head;
        if (!next) {
            l->current = nullptr;
            return;
        }
        bool completionsQueued =
            l->deferred.HasItems() || l->overflowHead || (onDevice && l->deferred.Running());
        if (next->priority > l->currentPriority && completionsQueued) {
            if (onDevice) l->current = nullptr;
            return;
        }
        if (onDevice && next->status->size < 0 && !next->status->loaded) {
            l->current = nullptr;
            return;
        }
        if (!startNext(l, onDevice)) return;
    }
}

// Under the lock: serves on, then moves the completions queued meanwhile into the queue.
void keepServing(Loader* l, bool onDevice) {
    serveWhileDone(l, onDevice);
    flushOverflow(l);
}

// Under the lock: end of a load-all.
void becomeIdle(Loader* l) {
    l->header.Close(false);
    l->openArchive = -1;
    l->currentPriority = 0;
    l->current = nullptr;
    if (l->hooksSwapped) FILESYS_setallocator(l->savedConfig.allocate, l->savedConfig.free);
    l->hooksSwapped = false;
    // Failed loads and caller-buffer loads are forgotten: nobody releases them. The scan touches
    // every status, so it only runs when a dispatch saw one.
    const bool forget = l->forgetAtIdle.exchange(false, std::memory_order_relaxed);
    for (int i = 0; forget && i < l->statusCount; ++i) {
        FileStatus* s = &l->statuses[i];
        if (!s->inUse || (s->buffer && !s->callerBuffer)) continue;
        s->references = 1;
        dropReference(l, s);
    }
    l->progress = nullptr;
    l->state = System::AsynchLoader::STATE_READY;
}

bool goesBefore(const FileRequest* n, const FileRequest* e) {
    if (n->priority != e->priority) return n->priority < e->priority;
    if (!n->entry) return false;
    if (!e->entry) return true;
    if (n->entry->archive != e->entry->archive) return n->entry->archive < e->entry->archive;
    return n->entry->position < e->entry->position;
}

void freeRequestPools(Loader* l) {
    // Requests that never ran give their references back.
    while (FileRequest* r = l->head) {
        l->head = r->next;
        dropReference(l, r->status);
    }
    l->tail = nullptr;
    MEM_free(l->requests);
    l->requests = nullptr;
    l->requestCount = l->requestsUsed = 0;
}

int request(const char* tag, const char* name, int priority, int memtype,
            AsynchLoadCallback callback, void* user, int raw, void* callerBuffer, int callerSize) {
    Loader* l = gLoader;
    if (!l || !l->requests || l->state < System::AsynchLoader::STATE_READY) {
        alert("ERROR: System::AsynchLoader - no request pools for %s\n", name);
        return 0;
    }
    char lower[kLowerRoom];
    size_t lowerLength = 0;
    System::HashKey statusKey, fatKey;
    if (!normalise(lower, name, &statusKey, &fatKey, &lowerLength)) return 0;
    if (callerBuffer && callerSize < 0) callerSize = 0;

    Lock lock(l);
    if (l->requestsUsed >= l->requestCount) {
        alert("ERROR: System::AsynchLoader - out of request records for %s\n", lower);
        return 0;
    }
    int unpack = (callerBuffer || !raw) ? 1 : 0;
    FileStatus* s = findStatus(l, lower, lowerLength, statusKey, unpack);
    if (s) {
        ++s->references;
    } else {
        // A new status: resolve the name to its path only now.
        s = l->freeStatuses;
        if (!s) {
            alert("ERROR: System::AsynchLoader - out of file statuses for %s\n", lower);
            return 0;
        }
        const FatEntry* entry = l->fat.Find(lower, fatKey);
        l->fat.busy = 0;
        size_t tagLength = tag ? std::strlen(tag) : 0;
        if (tagLength > kTagRoom) tagLength = kTagRoom;
        const size_t pathStart = tagLength ? tagLength + 2 : 0;
        s->path = s->label + pathStart;
        char resolved[520];
        size_t pathLength = 0;
        if (l->preference == System::AsynchLoader::PREFERENCE_LOOSE_FILES &&
            looseExists(lower, resolved, sizeof resolved)) {
            std::snprintf(s->path, kPathRoom, "%s", resolved);
            pathLength = std::strlen(s->path);
            entry = nullptr;
        } else if (entry) {
            size_t length = archivePath(l, entry->archive, s->path, kPathRoom);
            if (length + 1 + lowerLength >= kPathRoom) {
                alert("ERROR: System::AsynchLoader - path too long for %s\n", lower);
                return 0;
            }
            s->path[length] = '|';
            std::memcpy(s->path + length + 1, lower, lowerLength + 1);
            pathLength = length + 1 + lowerLength;
        } else {
            DATAFILE_resolveName(s->path, lower, kPathRoom);
            pathLength = std::strlen(s->path);
        }
        l->freeStatuses = s->nextFree;
        if (tagLength) {
            std::memcpy(s->label, tag, tagLength);
            std::memcpy(s->label + tagLength, "::", 2);
        }
        s->labelLength = int(pathStart + pathLength);
        std::memcpy(s->name, lower, nameWords(lowerLength));
        s->key = statusKey;
        s->priority = priority;
        s->references = 1;
        if (entry)
            s->size =
                (raw && !callerBuffer) ? -1 : int(entry->size) + (entry->packed ? kPackedSpare : 0);
        else
            s->size = looseSize(s->path);
        s->dataSize = 0;
        s->buffer = nullptr;
        s->readPosition = nullptr;
        s->callerBuffer = callerBuffer ? 1 : 0;
        s->callerSize = callerSize;
        s->memtype = memtype;
        s->loaded = 0;
        s->needsUnpack = 0;
        s->unpackAllowed = uint8_t(unpack);
        s->entry = entry;
        s->inUse = true;
        s->nextFree = nullptr;
        if (!l->statusHash.Insert(s->key, s)) {
            s->inUse = false;
            s->nextFree = l->freeStatuses;
            l->freeStatuses = s;
            alert("ERROR: System::AsynchLoader - status table full for %s\n", lower);
            return 0;
        }
    }
    FileRequest* r = &l->requests[l->requestsUsed++];
    *r = FileRequest{};
    r->handle = gNextHandle;
    gNextHandle = gNextHandle + 1 > 0 ? gNextHandle + 1 : 1;
    r->priority = priority;
    r->callback = callback;
    r->user = user;
    r->status = s;
    r->entry = s->entry;
    r->callerBuffer = callerBuffer;
    r->callerSize = callerSize;
    if (!l->head || !goesBefore(r, l->tail)) {
        // After the last one: the common case of requests made in service order.
        r->next = nullptr;
        (l->head ? l->tail->next : l->head) = r;
        l->tail = r;
        return r->handle;
    }
    FileRequest** at = &l->head;
    while (*at && !goesBefore(r, *at))
        at = &(*at)->next;
    r->next = *at;
    *at = r;
    return r->handle;
}

struct NowResult {
    void* buffer;
    int size;
};

void nowCallback(void* buffer, int size, int, void* user) {
    NowResult* result = static_cast<NowResult*>(user);
    result->buffer = buffer;
    result->size = size;
}

bool canLoadNow(const char* name) {
    Loader* l = gLoader;
    if (!l || l->state != System::AsynchLoader::STATE_TABLE || l->head) {
        alert("ERROR: System::AsynchLoader::LoadNow - not possible now for %s\n", name);
        return false;
    }
    return true;
}

} // namespace asynch_loader_detail

namespace ald = asynch_loader_detail;

namespace System {

bool AsynchLoader::Create(AsynchLoadTracker*, int statusCount) {
    if (ald::gLoader) return true;
    void* block = MEM_allocquiet("System::AsynchLoader::instance", int(sizeof(ald::Loader)), 0);
    if (!block) {
        ald::alert("ERROR: %s - no memory for the loader\n", "System::AsynchLoader::Create");
        return false;
    }
    ald::Loader* l = new (block) ald::Loader();
    SYS_initcritical(&l->lock);
    l->deferred.Init();
    if (statusCount <= 0) statusCount = DEFAULT_STATUS_COUNT;
    if (!l->statusHash.Init(ald::kStatusBuckets, statusCount, ald::kStatusSeed)) {
        l->deferred.Destroy();
        SYS_deletecritical(&l->lock);
        l->~Loader();
        MEM_free(block);
        ald::alert("ERROR: %s - no memory for the status hash\n", "System::AsynchLoader::Create");
        return false;
    }
    for (int i = int(sizeof l->records / sizeof l->records[0]) - 1; i >= 0; --i) {
        l->records[i].link = l->freeRecords;
        l->freeRecords = &l->records[i];
    }
    l->state = STATE_MADE;
    ald::gLoader = l;
    return true;
}

bool AsynchLoader::LoadFat(const char* path, int statusCount) {
    ald::Loader* l = ald::gLoader;
    if (!l) return false;
    if (!path) path = "bfat.fat";
    if (statusCount <= 0) statusCount = DEFAULT_STATUS_COUNT;
    bool ok = true;
    size_t size = 0;
    void* raw = DATAFILE_loadWithSize("System::FAT::Raw info", path, 0, &size, false);
    l->fat.Destroy();
    if (raw && size > 0) {
        ok = l->fat.Parse(raw, size);
        if (!ok) {
            ald::alert("ERROR: System::AsynchLoader::LoadFat - %s is damaged; using loose files\n",
                       path);
        } else if (l->fat.EntryCount() == 0) {
            // A table that lists nothing (a zeroed file reads as one) finds no archived file.
            ok = false;
            ald::alert("ERROR: System::AsynchLoader::LoadFat - %s lists no files; using loose "
                       "files\n",
                       path);
        }
    } else if (DATAFILE_exists(path)) {
        // There but giving nothing: as damaged as a table that does not parse.
        ok = false;
        ald::alert("ERROR: System::AsynchLoader::LoadFat - %s is empty or cannot be read; using "
                   "loose files\n",
                   path);
    } else {
        // Without the table no archived file is found: every load looks for a loose file (a
        // folder of loose files is a data set of its own, so the load still succeeds).
        ald::alert("ERROR: System::AsynchLoader::LoadFat - %s is missing; using loose files\n",
                   path);
    }
    if (raw) DATAFILE_free(raw);
    MEM_free(l->archivePaths);
    l->archivePaths = nullptr;
    if (l->fat.ArchiveCount() > 0) {
        size_t bytes = sizeof l->archivePaths[0] * size_t(l->fat.ArchiveCount());
        l->archivePaths = static_cast<char(*)[520]>(
            MEM_allocquiet("System::AsynchLoader::archive paths", int(bytes), 0));
        if (l->archivePaths) std::memset(l->archivePaths, 0, bytes);
    }
    if (l->statusHash.Capacity() != statusCount &&
        !l->statusHash.Init(ald::kStatusBuckets, statusCount, ald::kStatusSeed))
        SYS_error("System::AsynchLoader::LoadFat - no memory for %d file statuses\n", statusCount);
    MEM_free(l->statuses);
    l->statuses = static_cast<ald::FileStatus*>(MEM_allocquiet(
        "System::AsynchLoader::FileStatusPool", int(sizeof(ald::FileStatus)) * statusCount, 0x400));
    if (!l->statuses)
        SYS_error("System::AsynchLoader::LoadFat - no memory for %d file statuses\n", statusCount);
    l->statusCount = statusCount;
    l->freeStatuses = nullptr;
    for (int i = statusCount - 1; i >= 0; --i) {
        ald::FileStatus* s = &l->statuses[i];
        std::memset(s, 0, sizeof *s);
        s->nextFree = l->freeStatuses;
        l->freeStatuses = s;
    }
    l->statusHash.Clear();
    l->state = STATE_TABLE;
    return ok;
}

int AsynchLoader::ArchiveCount() {
    const ald::Loader* l = ald::gLoader;
    return l && l->state >= STATE_TABLE ? l->fat.ArchiveCount() : 0;
}

bool AsynchLoader::CreateRequestPools(int count) {
    ald::Loader* l = ald::gLoader;
    if (!l || l->state < STATE_TABLE || l->state == STATE_LOADING || count <= 0) return false;
    ald::Lock lock(l);
    ald::freeRequestPools(l);
    l->requests = static_cast<ald::FileRequest*>(MEM_allocquiet(
        "System::AsynchLoader::File Request Pool", int(sizeof(ald::FileRequest)) * count, 0x500));
    if (!l->requests) {
        ald::alert("ERROR: %s - no memory for the request pool\n", "System::AsynchLoader");
        l->state = STATE_TABLE;
        return false;
    }
    l->requestCount = count;
    l->requestsUsed = 0;
    l->state = STATE_READY;
    return true;
}

void AsynchLoader::ReleaseRequestPools() {
    ald::Loader* l = ald::gLoader;
    if (!l || l->state != STATE_READY) return;
    ald::Lock lock(l);
    ald::freeRequestPools(l);
    l->state = STATE_TABLE;
}

int AsynchLoader::RequestLoad(const char* tag, const char* name, int priority, int memtype,
                              AsynchLoadCallback callback, void* user, int raw) {
    return ald::request(tag, name, priority, memtype, callback, user, raw, nullptr, 0);
}

int AsynchLoader::RequestFileLoad(const char* name, int priority, int memtype,
                                  AsynchLoadCallback callback, void* user, int raw) {
    return RequestLoad("FILE", name, priority, memtype, callback, user, raw);
}

int AsynchLoader::RequestLoadInto(const char* name, void* buffer, int size, int priority,
                                  AsynchLoadCallback callback, void* user) {
    if (!buffer) {
        ald::alert("ERROR: System::AsynchLoader::RequestLoadInto - no buffer for %s\n", name);
        return 0;
    }
    return ald::request("FILE", name, priority, 0, callback, user, 0, buffer, size);
}

void AsynchLoader::Update() {
    ald::Loader* l = ald::gLoader;
    if (!l) return;
    ald::collectBatch(l);
    {
        ald::Lock lock(l);
        ald::recycleDispatched(l);
        if (!l->overflowHead && !l->deferred.HasItems() && !l->readInFlight &&
            l->pending < ald::kMaxPending)
            ald::queueCompletion(l, nullptr, false);
        ald::flushOverflow(l);
    }
    int calls = l->deferred.DispatchAll(l->progress);
    l->deferred.RunTasksWhenDue();
    bool idle;
    {
        ald::Lock lock(l);
        idle = !l->head && !l->readInFlight && !l->overflowHead && !l->deferred.HasItems() &&
               l->pending == 0;
        if (idle && l->state == STATE_LOADING) ald::becomeIdle(l);
    }
    if (!idle && calls == 0) {
        // A read is under way: wait for its completion rather than spin.
        if (ald::spinUntil([l] {
                return l->batchDone.load(std::memory_order_acquire) || l->deferred.HasItems() ||
                       !l->readInFlight.load(std::memory_order_acquire);
            }))
            return;
        std::unique_lock<std::mutex> wait(l->wakeLock);
        l->waiting = true;
        l->wake.wait_for(wait, std::chrono::milliseconds(2),
                         [&] { return l->woken || l->batchDone.load(std::memory_order_acquire); });
        l->waiting = false;
        l->woken = false;
    }
}

void AsynchLoader::LoadAll(AsynchProgressCallback progress, int) {
    ald::Loader* l = ald::gLoader;
    if (!l || l->state != STATE_READY) return;
    {
        ald::Lock lock(l);
        if (!l->head) return;
        l->state = STATE_LOADING;
        l->openArchive = -1;
        l->currentPriority = 1;
        l->current = nullptr;
        l->progress = progress;
        // While loading, file-system blocks are tagged with their paths. Only when the file
        // system already allocates from the memory classes: a block must go back to the
        // allocator it came from.
        l->savedConfig.size = FILESYS_CONFIG_SIZE;
        FILESYS_getconfig(&l->savedConfig);
        l->hooksSwapped = l->savedConfig.allocate != nullptr;
        if (l->hooksSwapped) FILESYS_setallocator(&FILESYS_tagallocator, &ald::freeBlock);
    }
    // Reads the pump would only wait for run on its own thread while the device is idle: a
    // hand-over to the device thread and back costs more than most of them.
    FileSysInlineScope inlineReads;
    while (l->state != STATE_READY)
        Update();
}

void* AsynchLoader::LoadNow(const char* tag, const char* name, int memtype) {
    if (!ald::canLoadNow(name) || !CreateRequestPools(1)) return nullptr;
    ald::NowResult result{nullptr, 0};
    if (RequestLoad(tag, name, 10, memtype, &ald::nowCallback, &result, 0)) LoadAll(nullptr, 1);
    ReleaseRequestPools();
    return result.buffer;
}

void* AsynchLoader::LoadFileNow(const char* name, int memtype) {
    return LoadNow("FILE", name, memtype);
}

int AsynchLoader::LoadNowInto(const char* name, void* buffer, int size) {
    if (!ald::canLoadNow(name) || !CreateRequestPools(1)) return 0;
    ald::NowResult result{nullptr, 0};
    if (RequestLoadInto(name, buffer, size, 1, &ald::nowCallback, &result)) LoadAll(nullptr, 1);
    ReleaseRequestPools();
    return result.buffer ? result.size : 0;
}

void* AsynchLoader::GetBuffer(const char* name) {
    ald::Loader* l = ald::gLoader;
    char lower[ald::kLowerRoom];
    System::HashKey key;
    size_t length = 0;
    if (!l || !ald::normalise(lower, name, &key, nullptr, &length)) return nullptr;
    ald::Lock lock(l);
    ald::FileStatus* s = ald::findStatus(l, lower, length, key);
    return s && s->loaded ? s->buffer : nullptr;
}

int AsynchLoader::Release(void* buffer) {
    ald::Loader* l = ald::gLoader;
    if (!l) return 0;
    ald::Lock lock(l);
    if (buffer)
        for (int i = 0; i < l->statusCount; ++i) {
            ald::FileStatus* s = &l->statuses[i];
            if (s->inUse && s->buffer == buffer) return ald::dropReference(l, s);
        }
    return l->statusCount;
}

int AsynchLoader::ReleaseByName(const char* name) {
    ald::Loader* l = ald::gLoader;
    char lower[ald::kLowerRoom];
    System::HashKey key;
    size_t length = 0;
    if (!l || !ald::normalise(lower, name, &key, nullptr, &length)) return 0;
    ald::Lock lock(l);
    ald::FileStatus* s = ald::findStatus(l, lower, length, key);
    return s ? ald::dropReference(l, s) : l->statusCount;
}

int AsynchLoader::FileExists(const char* name) {
    ald::Loader* l = ald::gLoader;
    char lower[ald::kLowerRoom];
    System::HashKey statusKey, fatKey;
    if (!l || !ald::normalise(lower, name, &statusKey, &fatKey)) return 0;
    char resolved[520];
    ald::Lock lock(l);
    bool inTable = l->fat.Find(lower, fatKey) != nullptr;
    l->fat.busy = 0;
    return inTable || ald::looseExists(lower, resolved, sizeof resolved) ? 1 : 0;
}

int AsynchLoader::FileSize(const char* name) {
    ald::Loader* l = ald::gLoader;
    char lower[ald::kLowerRoom];
    System::HashKey statusKey, fatKey;
    if (!l || !ald::normalise(lower, name, &statusKey, &fatKey)) return 0;
    char resolved[520];
    ald::Lock lock(l);
    if (l->preference == PREFERENCE_LOOSE_FILES &&
        ald::looseExists(lower, resolved, sizeof resolved))
        return ald::looseSize(resolved);
    const FatEntry* entry = l->fat.Find(lower, fatKey);
    l->fat.busy = 0;
    if (entry) return int(entry->size) + (entry->packed ? ald::kPackedSpare : 0);
    return ald::looseExists(lower, resolved, sizeof resolved) ? ald::looseSize(resolved) : 0;
}

void AsynchLoader::SetPreference(int preference) {
    if (ald::gLoader) ald::gLoader->preference = preference;
}

int AsynchLoader::GetState() {
    return ald::gLoader ? ald::gLoader->state : STATE_NONE;
}

void AsynchLoader::SetQueueLimitForTests(int limit) {
    if (ald::gLoader) ald::gLoader->deferred.SetLimit(limit);
}

void AsynchLoader::Shutdown() {
    ald::Loader* l = ald::gLoader;
    if (!l) return;
    {
        ald::Lock lock(l);
        ald::freeRequestPools(l);
        l->header.Close();
        for (int i = 0; i < l->statusCount; ++i) {
            ald::FileStatus* s = &l->statuses[i];
            if (s->inUse && s->buffer && !s->callerBuffer) MEM_free(s->buffer);
        }
        MEM_free(l->statuses);
        l->statuses = nullptr;
        l->statusHash.Destroy();
        l->fat.Destroy();
        MEM_free(l->archivePaths);
        l->archivePaths = nullptr;
        ald::recycleDispatched(l);
        while (ald::Completion* c = l->overflowHead) {
            l->overflowHead = c->link;
            if (c->extra) delete c;
        }
    }
    l->deferred.Destroy();
    SYS_deletecritical(&l->lock);
    ald::gLoader = nullptr;
    l->~Loader();
    MEM_free(l);
}

} // namespace System
