// The core library's file system: file operations queued on file devices.
//
// Every file access is broken into operations (FileOp) queued on one of 32 devices (one per
// drive letter plus device 0). Each device in use has a worker thread that performs its
// operations one at a time, most urgent first (a lower priority value is more urgent; equal
// priorities in the order the operations were allocated). Callers wait for an operation, install
// a completion callback that runs on the device thread, or poll its state; in every case the
// result is finally collected once with FILESYS_completeop, which returns the record to the pool.
//
// Archives are mounted through the same queue: a mounted archive is a file mapped into memory,
// and "archive path|member name" opens one of its members.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
    FILESYS_DEVICES = 32,
    FILESYS_DEFAULT_OPS = 64,
    FILESYS_DEFAULT_FILES = 64,
    // Memory type of the file system's own blocks (the high end of the class).
    FILESYS_MEMTYPE_HIGH = 0x100,
    FILESYS_PRIORITY_DEFAULT = 100,
    FILESYS_PRIORITY_FOLLOWUP = 99,
    FILESYS_PRIORITY_IDLE = 255,
    FILESYS_PATH_MAX = 260,
};

// Operation types.
enum : int {
    FILEOP_OPEN = 0,
    FILEOP_CLOSE = 1,
    FILEOP_READ = 2,
    FILEOP_WRITE = 3,
    FILEOP_SIZE = 4,
    FILEOP_SEEK = 5,
    FILEOP_EXISTS = 6,
    FILEOP_DELETE = 7,
    FILEOP_SYNC = 8,
    FILEOP_ARCHIVEOPEN = 9,
    FILEOP_ARCHIVECLOSE = 10,
};

// States reported by FILESYS_opstatus and FILESYS_waitop.
enum : int {
    FILEOP_STATE_ACTIVE = 0, // pending or running
    FILEOP_STATE_DONE = 1,
    FILEOP_STATE_CANCELLED = -1,
    FILEOP_STATE_FAILED = -2,
    FILEOP_STATE_UNKNOWN = -3, // already collected, or never issued
};

// FileOp flags.
enum : int {
    FILEOP_FLAG_OWNSPATH = 1,
    FILEOP_FLAG_CANCELLED = 2,
    FILEOP_FLAG_CALLBACK = 4,
    FILEOP_FLAG_CALLED = 8,
    // A read of a whole-file load: host calls of up to OPENFILE_LARGE_CHUNK bytes.
    FILEOP_FLAG_LARGE = 16,
};

using FileOpCallback = void (*)(int handle, int status, intptr_t user);

struct FileOp {
    FileOp* link;
    int handle; // device in bits 0-4, the device's serial in bits 5-28; 0 while in the pool
    int type;
    int flags;
    int8_t status; // 0 not done, 1 done, -2 failed
    uint8_t priority;
    int error; // host error code of a failure
    int file;  // open-file handle (for open: the result)
    intptr_t user;
    FileOpCallback callback;
    int value;      // open mode; read/write offset; result of size and exists
    int count;      // byte count (bytes done afterwards); seek offset
    void* pointer;  // path copy; buffer; archive record
    uint64_t order; // allocation order, the tie-break among equal priorities
};

// Configuration record. `size` announces how many bytes of the record are valid; a full record
// is FILESYS_CONFIG_SIZE bytes.
using FileSysAllocate = void* (*)(const char* name, size_t size, int memtype);
using FileSysFree = void (*)(void* block);
struct FileSysConfig {
    int32_t size;
    FileSysAllocate allocate;
    FileSysFree free;
    const char* cacheRoot; // folder of the disk cache, ends in a backslash
    int64_t cacheLimit;
    const char* sourceRoot; // folder cached files are copied from
    int32_t reserved;
    int64_t freeSpaceBound; // negative: no free-space query
};
enum : int { FILESYS_CONFIG_SIZE = int(sizeof(FileSysConfig)) };

// The process-wide default priority of the synchronous calls (100).
int FILESYS_defaultpriority();
void FILESYS_setdefaultpriority(int priority);

// Set-up and shut-down.
void FILESYS_setallocator(FileSysAllocate allocate, FileSysFree free);
// Allocates through the configured hooks (the C heap until hooks are set).
void* FILESYS_allocate(const char* name, size_t size, int memtype);
void FILESYS_free(void* block);
size_t FILESYS_memsize(int openFiles, int unused, int ops);
// Takes the block through the allocate hook and initialises the file system with it.
int FILESYS_start(int openFiles, int unused, int ops);
// 1 (also when already initialised). The block must hold FILESYS_memsize bytes.
int FILESYS_init(int openFiles, int unused, int ops, void* block);
int FILESYS_initialised();
// Stops the device threads, closes every file and archive, frees the block (when
// FILESYS_start took it). An exit function.
void FILESYS_shutdown();
int FILESYS_getconfig(FileSysConfig* config);
// The roots' texts are copied (the first letter upper-cased, a backslash appended to the cache
// root); the caller's texts are not changed.
int FILESYS_setconfig(const FileSysConfig* config);

// Queueing. FILE_allocateop returns null when the device number is out of range or every
// operation record is in use; the queueing calls then return handle 0.
FileOp* FILE_allocateop(int type, int priority, intptr_t user, int device);
// Queues a record from FILE_allocateop; its handle, or 0 for a null record.
int FILE_queueop(FileOp* op);
// Inline mode of the calling thread (off by default); returns the previous setting. While it is
// on, an operation the thread queues is performed at once on the thread itself when its device is
// idle (nothing running or waiting, and the priority allowed by any atomic section), exactly as
// the device would perform it; it is then complete when the queueing call returns, and a callback
// installed on it runs at once. Otherwise the operation is queued as usual. For short synchronous
// steps whose caller would only wait for them: waking the device thread costs more than they do.
int FILESYS_setinline(int on);
int FILE_openop(const char* path, int mode, int priority, intptr_t user);
int FILE_closeop(int file, int priority, intptr_t user);
int FILE_readop(int file, int offset, void* buffer, int count, int priority, intptr_t user);
int FILE_writeop(int file, int offset, const void* buffer, int count, int priority, intptr_t user);
int FILE_sizeop(int file, int priority, intptr_t user);
int FILE_seekop(int file, int offset, int priority, intptr_t user);
int FILE_existsop(const char* path, int priority, intptr_t user);
int FILE_deleteop(const char* path, int priority, intptr_t user);
int FILE_syncop(int device, int priority, intptr_t user);
int FILE_openarchiveop(const char* path, int memtype, int priority, intptr_t user);
int FILE_closearchiveop(int archiveId, int priority, intptr_t user);

// Completion and control.
intptr_t FILESYS_completeop(int handle);
int FILESYS_waitop(int handle);
void FILESYS_callbackop(int handle, FileOpCallback callback);
void FILESYS_cancelop(int handle);
int FILE_setoppriority(int handle, int priority);
int FILESYS_opstatus(int handle);
int FILESYS_operror(int handle);
intptr_t FILESYS_opuser(int handle);
int FILESYS_opdevice(int handle);
// Where: -1 running, 1 pending, 0 done (or not found: null).
FileOp* FILESYS_findop(int device, int handle, int* where);
using FileSysAtomicFunction = void* (*)(int priority, void* argument);
// Runs function(priority, argument) while the device performs only operations of that priority
// or more urgent ones. Sections on one device run one at a time and may nest on one thread.
void* FILESYS_atomic(FileSysAtomicFunction function, int device, int priority, void* argument);

// Mounted archives. The directory lookup of the archive format is installed by the archive
// reader; until then mounting fails (result 0) and member paths find nothing.
// The lookup is given the whole archive image and its size, so it can bound its directory scan;
// it fills the member's offset and size and returns 1 when the member is listed.
using FileArchiveLookup = int (*)(const void* image, uint32_t imageSize, const char* name,
                                  uint32_t* outOffset, uint32_t* outSize);
void FILESYS_setarchivelookup(FileArchiveLookup lookup);
int FILE_mountarchive(const char* path, int memtype, int priority, int* outArchiveId);
int FILE_unmountarchive(int archiveId, int priority);
const void* FILE_archivedata(int archiveId);
