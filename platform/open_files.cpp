/*
 * Keeps a fixed table of open files in memory supplied by the caller and reads, writes and
 * positions them through integer handles. An entry is backed by a host file, by a host file with
 * its own mapping, or by a borrowed view of an archive member. FILE_osinit must set up the table
 * before anything can be opened, and FILE_oscloseall ends the use of every handle. FILE_sysopen
 * tries the host file first and can then fall back to the archives through an installed finder.
 * Failed opens leave their reason in the port layer's last error.
 */
#include "platform/open_files.h"

#include "port/os/file.h"
#include "port/os/thread.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <memory>
#include <new>

namespace open_files_detail {

// One table slot. A file opened from the host has os set, and also view if it was mapped; an
// archive member has only view, and os stays kNoFile.
struct OpenFile {
    // Written under the table lock when taken, read without it by any thread checking a handle.
    std::atomic<uint8_t> inUse;
    // Drive number from FILE_pathdevice, 0 for none, or the number given for a member; kept to 8
    // bits.
    uint8_t device;
    // Set by the reading device thread, cleared by a cancelling thread.
    std::atomic<uint8_t> transferActive;
    port::FileHandle os;
    int mode;
    // Largest piece moved in one step when the caller of a read names no size of its own; writes
    // use it throughout.
    int chunk;
    bool ownsView; // the view is this file's own mapping (not a member inside an archive's)
    unsigned char* view;
    int position;
    // For a mapped file this is also the length passed to fileUnmap, so it must not change while
    // the view exists.
    int size;
    // 1 cuts reads at size; 0 lets reads of an unmapped host file run on past it.
    int bounded;
};

// The memory belongs to the caller of FILE_osinit; entries are constructed and destroyed here, but
// the block is not freed.
OpenFile* gTable = nullptr;
int gCount = 0;
std::mutex gLock; // held only while a free entry is taken
std::atomic<OpenFileMemberFinder> gFinder{nullptr};
std::atomic<OpenFileCacheRedirect> gRedirect{nullptr};

OpenFile* entryOf(int handle) {
    // Handles are the complement of the index: -1 is entry 0 and -2 is entry 1. A handle of 0 or
    // more would give a negative index, so it is rejected before the table is touched.
    int index = ~handle;
    if (handle >= 0 || !gTable || index >= gCount ||
        !gTable[index].inUse.load(std::memory_order_acquire)) {
        port::fileSetLastError(port::kFileErrorBadHandle);
        return nullptr;
    }
    return &gTable[index];
}

// Takes a free entry; 0 when the table is full.
int takeEntry(int device) {
    if (!gTable) return 0;
    std::lock_guard<std::mutex> guard(gLock);
    int handle = 0;
    for (int i = 0; i < gCount; ++i) {
        OpenFile& e = gTable[i];
        if (e.inUse.load(std::memory_order_relaxed)) continue;
        e.device = uint8_t(device);
        e.transferActive.store(0, std::memory_order_relaxed);
        e.os = port::kNoFile;
        e.mode = 0;
        e.chunk = OPENFILE_CHUNK;
        e.ownsView = false;
        e.view = nullptr;
        e.position = 0;
        e.size = 0;
        e.bounded = 1;
        // Stored last with release order, so a thread whose acquire load in entryOf sees 1 also
        // sees the fields set above.
        e.inUse.store(1, std::memory_order_release);
        handle = ~i;
        break;
    }
    return handle;
}

void release(OpenFile* e) {
    // Only the file's own mapping is unmapped; a member's view belongs to the archive.
    if (e->ownsView && e->view) port::fileUnmap(e->view, size_t(e->size));
    if (e->os != port::kNoFile) port::fileClose(e->os);
    e->view = nullptr;
    e->ownsView = false;
    e->os = port::kNoFile;
    // Cleared last, because takeEntry may hand the entry out again as soon as this is 0.
    e->inUse.store(0, std::memory_order_release);
}

unsigned hostFlags(int mode) {
    unsigned flags = port::kFileRead;
    if (!(mode & FILEMODE_READONLY)) flags |= port::kFileWrite;
    if (mode & FILEMODE_CREATE) flags |= port::kFileCreate;
    // Creating without truncating asks for an exclusive create; with both flags, create and
    // truncate are passed and exclusive is not.
    if ((mode & FILEMODE_CREATE) && !(mode & FILEMODE_TRUNCATE)) flags |= port::kFileExclusive;
    if (mode & FILEMODE_TRUNCATE) flags |= port::kFileTruncate;
    if (mode & FILEMODE_NOBUFFER) flags |= port::kFileNoCache;
    if (mode & FILEMODE_SEQUENTIAL) flags |= port::kFileSequential;
    return flags;
}

// Step 4 of an open: a member of the mounted archives.
int openMember(const char* archivePath, const char* member) {
    OpenFileMemberFinder finder = gFinder.load(std::memory_order_acquire);
    const void* view = nullptr;
    int size = 0;
    int device = 0;
    // No finder, a refusal and a negative size all end as the same not-found error.
    if (!finder || !finder(archivePath, member, &view, &size, &device) || size < 0) {
        port::fileSetLastError(port::kFileErrorNotFound);
        return 0;
    }
    int handle = 0;
    // The result can be ignored: when the table is full, handle stays 0 and the error is already
    // set.
    FILE_osmember(view, size, device, &handle);
    return handle;
}

} // namespace open_files_detail

namespace ofd = open_files_detail;

// Gives the number of bytes to allocate for FILE_osinit with the same count.
size_t FILE_osmemsize(int count) {
    return count > 0 ? sizeof(ofd::OpenFile) * size_t(count) : 0;
}

void FILE_osinit(int count, void* memory) {
    // A second call closes everything from the first, so older handles stop being valid. With null
    // memory or a count of 0 or less no table is left, and later opens fail as too many open.
    FILE_oscloseall();
    if (!memory || count <= 0) return;
    ofd::OpenFile* table = static_cast<ofd::OpenFile*>(memory);
    for (int i = 0; i < count; ++i) {
        ofd::OpenFile* e = new (&table[i]) ofd::OpenFile();
        e->os = port::kNoFile;
    }
    ofd::gTable = table;
    ofd::gCount = count;
}

void FILE_oscloseall() {
    if (!ofd::gTable) return;
    for (int i = 0; i < ofd::gCount; ++i) {
        if (ofd::gTable[i].inUse.load(std::memory_order_acquire)) ofd::release(&ofd::gTable[i]);
        std::destroy_at(&ofd::gTable[i]);
    }
    ofd::gTable = nullptr;
    ofd::gCount = 0;
}

int FILE_osopen(const char* path, int mode, int* outHandle) {
    if (outHandle) *outHandle = 0;
    if (!path) {
        port::fileSetLastError(port::kFileErrorNotFound);
        return 0;
    }
    int handle = ofd::takeEntry(FILE_pathdevice(path));
    if (!handle) {
        port::fileSetLastError(port::kFileErrorTooManyOpen);
        return 0;
    }
    ofd::OpenFile* e = &ofd::gTable[~handle];
    const char* hostPath = path;
    char cached[1024];
    OpenFileCacheRedirect redirect = ofd::gRedirect.load(std::memory_order_acquire);
    // An unbounded open skips the redirect and uses the path as given. When redirected, the device
    // is worked out again from the new path.
    if (!(mode & FILEMODE_UNBOUNDED) && redirect && redirect(path, cached, sizeof cached)) {
        cached[sizeof cached - 1] = 0;
        hostPath = cached;
        e->device = uint8_t(FILE_pathdevice(cached));
    }
    e->os = port::fileOpen(hostPath, ofd::hostFlags(mode));
    if (e->os == port::kNoFile) {
        int error = port::fileLastError();
        ofd::release(e);
        port::fileSetLastError(error);
        return 0;
    }
    int64_t size = port::fileSize(e->os);
    // Positions and sizes are 32-bit: refuse what they cannot describe rather than wrap.
    if (size < 0 || size > INT32_MAX) {
        ofd::release(e);
        // Set after release, so that closing the file cannot replace the reason.
        port::fileSetLastError(size < 0 ? port::kFileErrorInvalid : port::kFileErrorTooBig);
        return 0;
    }
    e->mode = mode;
    e->chunk = OPENFILE_CHUNK;
    e->size = int(size);
    e->position = 0;
    e->bounded = (mode & FILEMODE_UNBOUNDED) ? 0 : 1;
    // Handed out before mapping is tried. If mapping fails, the result is 0 but the handle is set
    // and the file stays open, with reads going through the host file. A caller must therefore
    // look at the handle as well as the result.
    if (outHandle) *outHandle = handle;
    if (mode & FILEMODE_MAP) {
        void* view = port::fileMap(e->os, size_t(size), !(mode & FILEMODE_READONLY));
        if (!view) {
            // Dropping the flag lets FILE_osinfo show that there is no mapping.
            e->mode &= ~FILEMODE_MAP;
            return 0;
        }
        e->view = static_cast<unsigned char*>(view);
        e->ownsView = true;
    }
    port::fileSetLastError(0);
    return 1;
}

int FILE_osmember(const void* view, int size, int device, int* outHandle) {
    if (outHandle) *outHandle = 0;
    int handle = ofd::takeEntry(device);
    if (!handle) {
        port::fileSetLastError(port::kFileErrorTooManyOpen);
        return 0;
    }
    ofd::OpenFile* e = &ofd::gTable[~handle];
    // The view is borrowed and must stay valid until the handle is closed.
    e->view = static_cast<unsigned char*>(const_cast<void*>(view));
    e->ownsView = false;
    e->size = size;
    e->mode = FILEMODE_READONLY | FILEMODE_MAP;
    e->bounded = 1;
    if (outHandle) *outHandle = handle;
    port::fileSetLastError(0);
    return 1;
}

int FILE_sysopen(const char* path, int mode, int searchArchives) {
    if (!path) {
        port::fileSetLastError(port::kFileErrorNotFound);
        return 0;
    }
    if (const char* bar = std::strchr(path, '|')) {
        char archive[1024];
        size_t length = size_t(bar - path);
        // "data.arc|ui/font" splits at the first bar into archive "data.arc" and member "ui/font".
        // The archive part may have up to 1023 bytes, leaving one for the terminator.
        if (length >= sizeof archive) {
            port::fileSetLastError(port::kFileErrorNameTooLong);
            return 0;
        }
        std::memcpy(archive, path, length);
        archive[length] = 0;
        return ofd::openMember(archive, bar + 1);
    }
    int handle = 0;
    if (FILE_osopen(path, mode, &handle)) return handle;
    if (searchArchives) {
        int error = port::fileLastError();
        int member = ofd::openMember(nullptr, path);
        if (member) {
            // The handle is nonzero here only when the file opened but could not be mapped; the
            // member replaces it, so it is closed.
            if (handle) FILE_osclose(handle);
            return member;
        }
        // Puts back the host file's error, which the failed member search overwrote.
        port::fileSetLastError(error);
    }
    return handle;
}

int FILE_osinfo(int handle, int* outMode, int* outSize) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    if (!e) return 0;
    if (outMode) *outMode = e->mode;
    if (outSize) *outSize = e->size;
    return 1;
}

int FILE_osread(int handle, void* buffer, int count, int chunk) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    if (!e) return 0;
    if (chunk <= 0) chunk = e->chunk;
    port::fileSetLastError(0);
    // Keeps size - position from going negative in the cut below. With size 100 and position 90, a
    // bounded read of 50 becomes 10.
    if (e->position > e->size) e->position = e->size;
    // A mapping holds only size bytes, so reads from one are always cut at the size.
    if ((e->bounded || e->view) && count > e->size - e->position) count = e->size - e->position;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int total = 0;
    // An unbounded read may go past the size taken at open time (the file grew); the position
    // stays cut at the size, so the host offset is tracked separately.
    int64_t at = e->position;
    e->transferActive.store(1, std::memory_order_relaxed);
    // The flag is checked between chunks, so FILE_osstop lets the current chunk finish and the
    // bytes read so far are returned. A count of 10000 with chunk 4096 goes as 4096, 4096 and
    // 1808.
    while (count > 0 && e->transferActive.load(std::memory_order_relaxed)) {
        int n = count < chunk ? count : chunk;
        int got;
        if (e->view) {
            // What is read out of a read-only mapping is not held twice: archives are mostly read
            // once into memory of their own (sound banks, animation, scenes), and a mapping's
            // pages count as the program's memory for as long as they stay touched. It is read
            // from the file beside the mapping, which leaves its pages untouched.
            if (!(e->mode & FILEMODE_READONLY) ||
                !port::fileViewRead(out + total, e->view + e->position, size_t(n)))
                std::memcpy(out + total, e->view + e->position, size_t(n));
            got = n;
            port::threadYield();
        } else {
            int64_t r = port::fileReadAt(e->os, out + total, size_t(n), at);
            // A host error makes the result 0 even if earlier chunks arrived.
            if (r < 0) {
                total = 0;
                break;
            }
            got = int(r);
        }
        at += got;
        e->position = at < e->size ? int(at) : e->size;
        total += got;
        // A short read means there is no more to get now, so the loop ends without asking again.
        if (got < n) break;
        count -= got;
    }
    e->transferActive.store(0, std::memory_order_relaxed);
    return total;
}

int FILE_oswrite(int handle, const void* buffer, int count) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    if (!e) return 0;
    port::fileSetLastError(0);
    // A mapping cannot grow, so a write to one stops at its end.
    if (e->view && count > e->size - e->position) count = e->size - e->position;
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    int total = 0;
    while (count > 0) {
        int n = count < e->chunk ? count : e->chunk;
        int got;
        if (e->view) {
            std::memcpy(e->view + e->position, in + total, size_t(n));
            got = n;
        } else {
            // Stop short of the 32-bit limit instead of wrapping the position.
            if (n > INT32_MAX - e->position) n = INT32_MAX - e->position;
            if (n == 0) break;
            int64_t r = port::fileWriteAt(e->os, in + total, size_t(n), e->position);
            if (r < 0) {
                total = 0;
                break;
            }
            got = int(r);
        }
        e->position += got;
        if (e->position > e->size) e->size = e->position;
        total += got;
        if (got < n) break;
        count -= got;
    }
    return total;
}

int FILE_osseek(int handle, int offset) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    if (!e) return 0;
    // Offsets are clamped, not refused: with size 100, 250 becomes 100 and -5 becomes 0, and both
    // report success.
    if (offset > e->size) offset = e->size;
    if (offset < 0) offset = 0;
    // Transfers are positioned (pread/pwrite at the entry's position), so the host file's own
    // position is never used and positioning costs no system call.
    e->position = offset;
    return 1;
}

int FILE_ostell(int handle) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    // 0 is also a valid position, so the result alone does not reveal a bad handle.
    if (!e) return 0;
    return e->position;
}

int FILE_ostruncate(int handle, int offset) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    if (!e) return 0;
    // Cutting a mapped file would break the match between size and the mapped length.
    if (e->view || e->os == port::kNoFile) {
        port::fileSetLastError(port::kFileErrorInvalid);
        return 0;
    }
    // The cut is made at the current position; offset is only where the position goes afterwards.
    // At position 40 with offset 60, the size becomes 40 and the seek is clamped to 40.
    if (!port::fileTruncate(e->os, e->position)) return 0;
    e->size = e->position;
    return FILE_osseek(handle, offset);
}

int FILE_osclose(int handle) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    if (!e) return 0;
    ofd::release(e);
    return 1;
}

int FILE_osstop(int handle) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    if (!e) return 0;
    // Returns 1 if a read was under way and 0 if not. Writes do not check this flag.
    return e->transferActive.exchange(0, std::memory_order_relaxed);
}

const void* FILE_osview(int handle) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    // Null for a file without a mapping. A file's own mapping ends with FILE_osclose, so the
    // pointer must not be kept past that.
    return e ? e->view : nullptr;
}

int FILE_osdevice(int handle) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    return e ? e->device : 0;
}

int FILE_osismember(int handle) {
    ofd::OpenFile* e = ofd::entryOf(handle);
    return e && e->os == port::kNoFile ? 1 : 0;
}

int FILE_osdelete(const char* path) {
    port::fileSetLastError(0);
    // A null path gives 0 with the last error left at 0.
    return path && port::fileDelete(path) ? 1 : 0;
}

int FILE_pathdevice(const char* path) {
    if (!path || std::strchr(path, '|')) return 0;
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    // 'C' is 67, so "c:/x" and "C:/x" both give 3, and the range is 1 to 26. An empty path fails
    // the letter test before path[1] is read.
    if (letter >= 'A' && letter <= 'Z' && path[1] == ':') return letter - 64;
    return 0;
}

void FILE_setmemberfinder(OpenFileMemberFinder finder) {
    // Pairs with the acquire load in openMember. Passing null turns member lookup off.
    ofd::gFinder.store(finder, std::memory_order_release);
}

void FILE_setcacheredirect(OpenFileCacheRedirect redirect) {
    ofd::gRedirect.store(redirect, std::memory_order_release);
}
