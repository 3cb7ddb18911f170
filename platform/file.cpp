#include "platform/file.h"

#include "platform/error.h"
#include "platform/file_device.h"
#include "platform/file_inline_scope.h"
#include "platform/open_files.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "port/os/file.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace file_detail {

std::atomic<FileCacheCopy> gCacheCopy{nullptr};

int priorityBelow(int priority) {
    return priority > 0 ? priority - 1 : 0;
}

// A chained transfer: one operation of at most a chunk at a time, the next queued from the
// completion callback of the previous one, so the device never waits for the caller between
// chunks. The caller sleeps on the transfer's own condition until the last callback says it has
// finished (waking once, not once per chunk); on the main thread it keeps the periodic tasks
// running meanwhile. The progress fields pass from callback to callback through the device's
// queue lock.
struct Transfer {
    int opSize; // the most one operation moves
    int type;
    int file;
    int offset;
    unsigned char* buffer;
    int remaining;
    int asked;
    int total;
    int priority;
    std::mutex lock;
    std::condition_variable changed;
    bool finished;
};

// The transfer whose chunk this thread is queueing: a callback that runs inside that queueing
// call ran inline (FILESYS_setinline), and leaves the next chunk to the loop below (tAgain)
// rather than nesting one call deeper per chunk.
thread_local Transfer* tQueueing = nullptr;
thread_local bool tAgain = false;

void transferCallback(int handle, int status, intptr_t user);

void finishTransfer(Transfer* t) {
    // The caller may return (ending the transfer's life) as soon as the lock is left.
    std::lock_guard<std::mutex> guard(t->lock);
    t->finished = true;
    t->changed.notify_all();
}

// Queues the next chunk with the callback already installed, so the callback runs on the device
// thread (or at once on this one, when the chunk is done inline); false when no operation could
// be had for the first chunk queued here.
bool queueChunk(Transfer* t) {
    for (bool first = true;; first = false) {
        int n = t->remaining < t->opSize ? t->remaining : t->opSize;
        FileOp* op = FILE_allocateop(t->type, t->priority, reinterpret_cast<intptr_t>(t),
                                     FILE_osdevice(t->file));
        if (!op) {
            if (first) return false;
            finishTransfer(t);
            return true;
        }
        op->file = t->file;
        op->value = t->offset;
        op->count = n;
        op->pointer = t->buffer;
        op->callback = &transferCallback;
        op->flags |= FILEOP_FLAG_CALLBACK;
        if (t->opSize > OPENFILE_CHUNK) op->flags |= FILEOP_FLAG_LARGE;
        t->asked = n;
        Transfer* outer = tQueueing;
        tQueueing = t;
        tAgain = false;
        FILE_queueop(op);
        tQueueing = outer;
        if (!tAgain) return true;
        // Between chunks done here, the main thread's periodic tasks run as they would while it
        // waited for the device.
        if (SYS_isthread(nullptr)) SYNCTASK_poll(0);
    }
}

void transferCallback(int handle, int status, intptr_t user) {
    Transfer* t = reinterpret_cast<Transfer*>(user);
    int moved = int(FILESYS_completeop(handle));
    if (status == FILEOP_STATE_DONE) {
        t->offset += moved;
        t->buffer += moved;
        t->total += moved;
        t->remaining = moved < t->asked ? 0 : t->remaining - moved;
    } else {
        t->remaining = 0;
    }
    if (t->remaining > 0 && tQueueing == t) {
        tAgain = true;
        return;
    }
    if (t->remaining > 0 && queueChunk(t)) return;
    finishTransfer(t);
}

int transfer(int type, int file, int offset, void* buffer, int size, int priority,
             int opSize = OPENFILE_CHUNK) {
    if (size <= 0 || !buffer) return 0;
    Transfer t{opSize,   type, file, offset, static_cast<unsigned char*>(buffer), size, 0, 0,
               priority, {},   {},   false};
    if (!queueChunk(&t)) return 0;
    bool main = SYS_isthread(nullptr);
    std::unique_lock<std::mutex> lock(t.lock);
    while (!t.finished) {
        if (!main) {
            t.changed.wait(lock);
            continue;
        }
        lock.unlock();
        SYNCTASK_poll(0);
        lock.lock();
        if (!t.finished) t.changed.wait_for(lock, std::chrono::milliseconds(1));
    }
    return t.total;
}

int waitCollect(int handle, int* outStatus) {
    if (!handle) {
        if (outStatus) *outStatus = FILEOP_STATE_UNKNOWN;
        return 0;
    }
    int status = FILESYS_waitop(handle);
    if (outStatus) *outStatus = status;
    return int(FILESYS_completeop(handle));
}

// Whole-file loads move this much per operation: one device round trip each, the stop check
// still running between the host calls inside it.
constexpr int kWholeFileOp = 1 << 20;

int readWhole(int file, void* buffer, int size, int priority) {
    return transfer(FILEOP_READ, file, 0, buffer, size, priority, kWholeFileOp);
}

const char* safePath(const char* path) {
    return path ? path : "";
}

// Arguments of the whole-file bodies run inside atomic sections.
struct LoadJob {
    const char* path;
    int memtype;
    bool quiet;
    int* outSize;
    void* buffer; // FILE_loadat
    int maxBytes;
    const void* data; // FILE_save
    int size;
    int result;
};

void* sizeBody(int p, void* argument) {
    LoadJob* job = static_cast<LoadJob*>(argument);
    int file = 0;
    if (!FILE_open(job->path, FILEMODE_READONLY, p, &file)) {
        if (file) FILE_close(file, priorityBelow(p));
        if (!job->quiet) SYS_error("FILE_size - unable to open file %s\n", job->path);
        return nullptr;
    }
    job->result = FILE_opensize(file, priorityBelow(p));
    FILE_close(file, priorityBelow(p));
    return nullptr;
}

void* loadBody(int p, void* argument) {
    LoadJob* job = static_cast<LoadJob*>(argument);
    // The caller waits for the whole load anyway: while the device has nothing else to do, its
    // steps run on this thread, as one plain read would, instead of a hand-over to the device
    // thread and back for every one of them.
    FileSysInlineScope inlineSteps;
    bool round = job->memtype & FILE_MEMTYPE_ROUND;
    int file = 0;
    if (!FILE_open(job->path, round ? FILEMODE_READONLY | FILEMODE_UNBOUNDED : FILEMODE_READONLY, p,
                   &file)) {
        if (file) FILE_close(file, priorityBelow(p));
        if (!job->quiet) SYS_error("FILE_load - unable to open file %s\n", job->path);
        return nullptr;
    }
    int size = FILE_opensize(file, priorityBelow(p));
    int blockSize = size;
    if (round)
        blockSize = int((int64_t(size) + FILE_ROUND_SIZE - 1) & ~int64_t(FILE_ROUND_SIZE - 1));
    unsigned char* block = blockSize >= 0 ? static_cast<unsigned char*>(FILESYS_allocate(
                                                job->path, size_t(blockSize), job->memtype))
                                          : nullptr;
    if (!block) {
        FILE_close(file, priorityBelow(p));
        if (!job->quiet) SYS_error("FILE_load - unable to reserve memory for file %s\n", job->path);
        return nullptr;
    }
    int got = readWhole(file, block, blockSize, priorityBelow(p));
    int memtype = job->memtype;
    if ((memtype & FILE_MEMTYPE_CACHE) && FILE_isarchivemember(file))
        memtype &= ~FILE_MEMTYPE_CACHE;
    FILE_close(file, priorityBelow(p));
    // A read that stops short of the file's size leaves part of the block unfilled: that is a
    // failed load, not a file.
    if (got < size) {
        FILESYS_free(block);
        if (!job->quiet) SYS_error("FILE_load - unable to read file %s\n", job->path);
        return nullptr;
    }
    if (blockSize > got) std::memset(block + got, 0, size_t(blockSize - got));
    if (memtype & FILE_MEMTYPE_CACHE) {
        FileCacheCopy copy = gCacheCopy.load(std::memory_order_acquire);
        if (copy) copy(job->path, block, job->outSize ? size : blockSize, FILE_DISKCACHE_PRIORITY);
    }
    if (job->outSize) *job->outSize = size;
    return block;
}

void* loadAtBody(int p, void* argument) {
    LoadJob* job = static_cast<LoadJob*>(argument);
    int file = 0;
    if (!FILE_open(job->path, FILEMODE_READONLY, p, &file)) {
        if (file) FILE_close(file, priorityBelow(p));
        return nullptr;
    }
    int size = FILE_opensize(file, priorityBelow(p));
    int count = job->maxBytes > 0 && job->maxBytes < size ? job->maxBytes : size;
    job->result = readWhole(file, job->buffer, count, priorityBelow(p));
    FILE_close(file, priorityBelow(p));
    return nullptr;
}

void* saveBody(int p, void* argument) {
    LoadJob* job = static_cast<LoadJob*>(argument);
    int file = 0;
    if (!FILE_open(job->path, FILEMODE_CREATE | FILEMODE_TRUNCATE, p, &file)) {
        if (file) FILE_close(file, priorityBelow(p));
        return nullptr;
    }
    int written = job->size > 0 ? FILE_write(file, 0, job->data, job->size, priorityBelow(p)) : 0;
    int closed = FILE_close(file, priorityBelow(p));
    job->result = written == (job->size > 0 ? job->size : 0) && closed ? 1 : 0;
    return nullptr;
}

// Form and directory size of a .big directory; 0 for a file that is not an archive.
int bigForm(const unsigned char* d) {
    if (d[0] == 0xC0 && d[1] == 0xFB) return 1;
    if (d[0] == 'B' && d[1] == 'I' && d[2] == 'G') return d[3] == 'F' ? 2 : 3;
    return 0;
}

uint32_t bigDirectorySize(const unsigned char* d) {
    if (bigForm(d) == 1) return ((uint32_t(d[2]) << 8) | d[3]) + 4;
    return (uint32_t(d[12]) << 24) | (uint32_t(d[13]) << 16) | (uint32_t(d[14]) << 8) | d[15];
}

void* bigHeaderBody(int p, void* argument) {
    LoadJob* job = static_cast<LoadJob*>(argument);
    int file = 0;
    if (!FILE_open(job->path, FILEMODE_READONLY, p, &file)) {
        if (file) FILE_close(file, priorityBelow(p));
        return nullptr;
    }
    unsigned char* head =
        static_cast<unsigned char*>(FILESYS_allocate(job->path, FILE_BIGHEADER_SIZE, job->memtype));
    if (!head) {
        FILE_close(file, priorityBelow(p));
        return nullptr;
    }
    int got = FILE_read(file, 0, head, FILE_BIGHEADER_SIZE, priorityBelow(p));
    // A file shorter than a header cannot hold a directory (and the rest would be stale bytes).
    if (got < 16 || !bigForm(head)) {
        FILESYS_free(head);
        FILE_close(file, priorityBelow(p));
        return nullptr;
    }
    if (got < FILE_BIGHEADER_SIZE) std::memset(head + got, 0, size_t(FILE_BIGHEADER_SIZE - got));
    uint32_t directory = bigDirectorySize(head);
    if (directory <= FILE_BIGHEADER_SIZE) {
        FILE_close(file, priorityBelow(p));
        return head;
    }
    // A directory larger than the file is a damaged header, not a size to allocate.
    int fileSize = FILE_opensize(file, priorityBelow(p));
    unsigned char* whole =
        directory <= uint32_t(fileSize)
            ? static_cast<unsigned char*>(FILESYS_allocate(job->path, directory, job->memtype))
            : nullptr;
    if (!whole) {
        FILESYS_free(head);
        FILE_close(file, priorityBelow(p));
        return nullptr;
    }
    std::memcpy(whole, head, FILE_BIGHEADER_SIZE);
    FILESYS_free(head);
    int rest = int(directory) - FILE_BIGHEADER_SIZE;
    int more =
        FILE_read(file, FILE_BIGHEADER_SIZE, whole + FILE_BIGHEADER_SIZE, rest, priorityBelow(p));
    FILE_close(file, priorityBelow(p));
    if (more < rest) {
        FILESYS_free(whole);
        return nullptr;
    }
    return whole;
}

void* runWhole(FileSysAtomicFunction body, LoadJob* job) {
    return FILESYS_atomic(body, FILE_pathdevice(job->path), FILESYS_defaultpriority(), job);
}

void* loadFile(const char* path, int* outSize, int memtype, bool quiet) {
    LoadJob job{};
    job.path = safePath(path);
    job.memtype = memtype;
    job.quiet = quiet;
    job.outSize = outSize;
    return runWhole(&loadBody, &job);
}

struct MultiJob {
    int count;
    const char* const* paths;
    void** out;
    int memtype;
};

void* loadMultipleBody(int p, void* argument) {
    MultiJob* job = static_cast<MultiJob*>(argument);
    bool all = true;
    for (int i = 0; i < job->count; ++i) {
        LoadJob one{};
        one.path = safePath(job->paths[i]);
        one.memtype = job->memtype;
        one.quiet = true;
        job->out[i] = FILESYS_atomic(&loadBody, FILE_pathdevice(one.path), p, &one);
        if (!job->out[i]) all = false;
    }
    return all ? job : nullptr;
}

struct Search {
    port::FolderSearch* folder;
    std::string pattern;
};

// The host's find-first wildcards: "*" any run, "?" any one character; case is ignored.
bool wildMatch(const char* text, const char* pattern) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' || std::tolower(static_cast<unsigned char>(*pattern)) ==
                                          std::tolower(static_cast<unsigned char>(*text))) {
            ++pattern;
            ++text;
        } else if (star) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

bool nextMatch(FileFind* find) {
    Search* search = static_cast<Search*>(find->handle);
    port::FolderEntry entry;
    while (port::folderNext(search->folder, &entry)) {
        if (!wildMatch(entry.name, search->pattern.c_str())) continue;
        find->attributes = entry.folder ? uint32_t(FILE_ATTRIBUTE_DIRECTORY) : 0u;
        if (entry.readOnly) find->attributes |= FILE_ATTRIBUTE_READONLY;
        if (!find->attributes) find->attributes = uint32_t(FILE_ATTRIBUTE_NORMAL);
        find->size = uint32_t(entry.size);
        std::snprintf(find->name, sizeof find->name, "%s", entry.name);
        return true;
    }
    return false;
}

} // namespace file_detail

namespace fld = file_detail;

int FILE_existswait(const char* path, int priority) {
    return fld::waitCollect(FILE_existsop(fld::safePath(path), priority, 0), nullptr);
}

int FILE_exists(const char* path) {
    return FILE_existswait(path, FILESYS_defaultpriority());
}

int FILE_size(const char* path) {
    fld::LoadJob job{};
    job.path = fld::safePath(path);
    fld::runWhole(&fld::sizeBody, &job);
    return job.result;
}

int FILE_sizequiet(const char* path) {
    fld::LoadJob job{};
    job.path = fld::safePath(path);
    job.quiet = true;
    fld::runWhole(&fld::sizeBody, &job);
    return job.result;
}

void* FILE_load(const char* path, int memtype) {
    return fld::loadFile(path, nullptr, memtype, false);
}
void* FILE_loadquiet(const char* path, int memtype) {
    return fld::loadFile(path, nullptr, memtype, true);
}

void* FILE_loadsize(const char* path, int* outSize, int memtype) {
    int size = 0;
    void* block = fld::loadFile(path, &size, memtype, false);
    if (block && outSize) *outSize = size;
    return block;
}

void* FILE_loadsizequiet(const char* path, int* outSize, int memtype) {
    int size = 0;
    void* block = fld::loadFile(path, &size, memtype, true);
    if (block && outSize) *outSize = size;
    return block;
}

int FILE_loadat(const char* path, void* buffer, int maxBytes) {
    fld::LoadJob job{};
    job.path = fld::safePath(path);
    job.quiet = true;
    job.buffer = buffer;
    job.maxBytes = maxBytes;
    if (!buffer) return 0;
    fld::runWhole(&fld::loadAtBody, &job);
    return job.result;
}

int FILE_loadatquiet(const char* path, void* buffer, int maxBytes) {
    return FILE_loadat(path, buffer, maxBytes);
}

int FILE_loadmultiple(int count, const char* const* paths, void** outBlocks, int memtype) {
    if (count < 1 || !paths || !outBlocks) return 0;
    fld::MultiJob job{count, paths, outBlocks, memtype};
    return FILESYS_atomic(&fld::loadMultipleBody, FILE_pathdevice(fld::safePath(paths[0])),
                          FILESYS_defaultpriority(), &job)
               ? 1
               : 0;
}

int FILE_loadmultiplequiet(int count, const char* const* paths, void** outBlocks, int memtype) {
    return FILE_loadmultiple(count, paths, outBlocks, memtype);
}

void* FILE_loadbigheader(const char* path, int memtype) {
    fld::LoadJob job{};
    job.path = fld::safePath(path);
    job.memtype = memtype;
    job.quiet = true;
    return fld::runWhole(&fld::bigHeaderBody, &job);
}

void* FILE_loadbigheaderquiet(const char* path, int memtype) {
    return FILE_loadbigheader(path, memtype);
}

int FILE_save(const char* path, const void* data, int size) {
    if (size > 0 && !data) return 0;
    fld::LoadJob job{};
    job.path = fld::safePath(path);
    job.quiet = true;
    job.data = data;
    job.size = size;
    fld::runWhole(&fld::saveBody, &job);
    return job.result;
}

int FILE_savequiet(const char* path, const void* data, int size) {
    return FILE_save(path, data, size);
}

void FILE_free(void* block) {
    FILESYS_free(block);
}

int FILE_open(const char* path, int mode, int priority, int* outFile) {
    int status = 0;
    int file = fld::waitCollect(FILE_openop(fld::safePath(path), mode, priority, 0), &status);
    if (outFile) *outFile = file;
    return status == FILEOP_STATE_DONE ? 1 : 0;
}

int FILE_read(int file, int offset, void* buffer, int size, int priority) {
    return fld::transfer(FILEOP_READ, file, offset, buffer, size, priority);
}

int FILE_write(int file, int offset, const void* buffer, int size, int priority) {
    return fld::transfer(FILEOP_WRITE, file, offset, const_cast<void*>(buffer), size, priority);
}

int FILE_close(int file, int priority) {
    return fld::waitCollect(FILE_closeop(file, priority, 0), nullptr);
}

int FILE_opensize(int file, int priority) {
    return fld::waitCollect(FILE_sizeop(file, priority, 0), nullptr);
}

int FILE_seek(int file, int offset, int priority) {
    return fld::waitCollect(FILE_seekop(file, offset, priority, 0), nullptr);
}

int FILE_delete(const char* path, int priority) {
    return fld::waitCollect(FILE_deleteop(fld::safePath(path), priority, 0), nullptr);
}

int FILE_findfirst(const char* pattern, FileFind* find) {
    if (!find) return 0;
    find->handle = nullptr;
    if (!pattern) return 0;
    const char* slash = std::strrchr(pattern, '/');
    const char* back = std::strrchr(pattern, '\\');
    if (back > slash) slash = back;
    char folder[1024];
    size_t folderLength = slash ? (slash == pattern ? 1 : size_t(slash - pattern)) : 0;
    if (folderLength >= sizeof folder) return 0;
    if (slash) {
        std::memcpy(folder, pattern, folderLength);
        folder[folderLength] = 0;
    } else {
        std::strcpy(folder, ".");
    }
    const char* name = slash ? slash + 1 : pattern;
    // "*.*" stands for every name, with or without a dot.
    if (std::strcmp(name, "*.*") == 0) name = "*";
    port::FolderSearch* folderSearch = port::folderOpen(folder);
    if (!folderSearch) return 0;
    find->handle = new fld::Search{folderSearch, name};
    if (fld::nextMatch(find)) return 1;
    FILE_findclose(find);
    return 0;
}

int FILE_findnext(FileFind* find) {
    if (!find || !find->handle) return 0;
    return fld::nextMatch(find) ? 1 : 0;
}

void FILE_findclose(FileFind* find) {
    if (!find || !find->handle) return;
    fld::Search* search = static_cast<fld::Search*>(find->handle);
    port::folderClose(search->folder);
    delete search;
    find->handle = nullptr;
}

int FILE_directsize(const char* path, int mode, int* outSize) {
    if (outSize) *outSize = 0;
    int file = FILE_sysopen(fld::safePath(path), mode, (mode & FILEMODE_NOARCHIVE) ? 0 : 1);
    if (!file) return 0;
    int size = 0;
    FILE_osinfo(file, nullptr, &size);
    FILE_osclose(file);
    if (outSize) *outSize = size;
    return 1;
}

int FILE_fullpath(const char* name, char* buffer) {
    if (!buffer) return 0;
    if (port::fileFullPath(fld::safePath(name), buffer, FILESYS_PATH_MAX)) return 1;
    std::snprintf(buffer, FILESYS_PATH_MAX, "%s", fld::safePath(name));
    return 0;
}

int FILE_setdirectory(const char* path) {
    if (!port::folderSetCurrent(fld::safePath(path)))
        SYS_error("setdirectory - FAILED ON '%s'\n", fld::safePath(path));
    return 1;
}

int FILE_getdirectory(char* buffer) {
    char text[4096];
    bool ok = port::folderGetCurrent(text, sizeof text);
    int length = ok ? int(std::strlen(text)) : 0;
    // The caller's buffer holds 511 bytes: 510 characters and the terminator.
    if (!ok || length > 510)
        SYS_error("getdirectory - FAILED TO FETCH, OR WAS TOO LONG (%d CHAR).\n", length);
    if (buffer) std::memcpy(buffer, text, size_t(length) + 1);
    return 1;
}

int FILE_driveletter(const char* path) {
    int device = FILE_pathdevice(fld::safePath(path));
    return device ? 'A' + device - 1 : 0;
}

int FILE_filedevice(int file) {
    return FILE_osdevice(file);
}

int FILE_isarchivemember(int file) {
    return FILE_osismember(file);
}

int FILE_devicefor(const char* path) {
    return FILE_pathdevice(fld::safePath(path));
}

void FILE_setcachecopy(FileCacheCopy copy) {
    fld::gCacheCopy.store(copy, std::memory_order_release);
}
