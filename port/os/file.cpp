/*
 * Provides file, folder and mapped-view access over POSIX calls for paths whose case or separators
 * may differ from what is stored on disk. Calls that take a path turn it into a host path through
 * resolve before asking the system; calls on an open handle go to the descriptor directly.
 * Failures leave an errno value in a per-thread variable, which most successful calls reset to 0.
 * Read-only mappings are also entered in a locked table when mapped and removed when unmapped, and
 * the view functions act only on ranges found there.
 */
#include "port/os/file.h"

#include "port/os/file_lookup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace port {
namespace os_file_detail {

// Kept per thread, so a failure on one thread cannot replace the error another is about to read.
thread_local int tLastError = 0;

// The -1 serves directly as the result of functions returning a handle or count; those returning
// bool or a pointer discard it with a comma and give false or null.
int fail(int error) {
    tLastError = error;
    return -1;
}

// The host path for a game path: the existing file or folder spelled as stored (true), or for a
// missing one its longest existing leading folder spelled as stored followed by the rest as
// given (false), which is where a new file or folder of that name is made.
bool resolve(const char* path, std::string* out) {
    std::string p = normaliseSeparators(path);
    out->clear();
    if (p.empty()) return false;
    std::string found = resolveCaseInsensitive(p);
    if (!found.empty()) {
        *out = found;
        return true;
    }
    // Cuts one trailing part at a time until a leading folder is found. For "Data/New/a.txt" with
    // only "data" stored, "Data/New" fails at cut 8, "Data" succeeds at cut 4, and the result is
    // "data/New/a.txt". If nothing matches, the path is used as given.
    size_t cut = p.size();
    while (cut > 1) {
        cut = p.rfind('/', cut - 1);
        if (cut == std::string::npos || cut == 0) break;
        std::string head = resolveCaseInsensitive(p.substr(0, cut));
        if (!head.empty()) {
            *out = head + p.substr(cut);
            return false;
        }
    }
    *out = p;
    return false;
}

bool copyOut(const std::string& s, char* out, size_t outSize) {
    // The terminator needs room as well, so 10 characters take an outSize of 11. A buffer that is
    // too small gets an empty string, not a shortened path that might name something else.
    if (!out || s.size() + 1 > outSize) {
        if (out && outSize) out[0] = 0;
        tLastError = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

// Moves `count` bytes in as many calls of `step(done)` as it takes (each returns what one
// call moved, or -1 with errno). A read stops early at the end of the file.
template <typename Step> int64_t transferAll(size_t count, bool reading, Step step) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = step(done);
        if (n < 0 && errno == EINTR) continue;
        // An error after some bytes have moved still returns -1, so the caller does not learn the
        // partial count.
        if (n < 0) return fail(errno);
        if (n == 0 && reading) break;
        done += size_t(n);
    }
    tLastError = 0;
    return int64_t(done);
}

// The status of an existing game path; false (ENOENT) when there is none.
bool statGamePath(const char* path, struct stat* st) {
    std::string host;
    if (!path || !resolve(path, &host) || stat(host.c_str(), st) != 0) return fail(ENOENT), false;
    tLastError = 0;
    return true;
}

} // namespace os_file_detail

namespace osfd = os_file_detail;

int fileLastError() {
    return osfd::tLastError;
}
void fileSetLastError(int error) {
    osfd::tLastError = error;
}

// False has two meanings: the path does not exist, and out holds where it would be created, or out
// was too small, and it is empty with ENAMETOOLONG as the last error. The last error is not reset
// on the other ways out.
bool fileResolvePath(const char* path, char* out, size_t outSize) {
    std::string r;
    bool exists = osfd::resolve(path ? path : "", &r);
    if (!osfd::copyOut(r, out, outSize)) return false;
    return exists;
}

FileHandle fileOpen(const char* path, unsigned flags) {
    if (!path || !*path) return osfd::fail(ENOENT);
    std::string host;
    // The result is ignored because a missing file may be about to be created; otherwise open
    // reports the absence itself.
    osfd::resolve(path, &host);
    int oflags = O_CLOEXEC;
    oflags |= (flags & kFileWrite) ? ((flags & kFileRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (flags & kFileCreate) oflags |= O_CREAT;
    // POSIX defines O_EXCL only together with O_CREAT, and O_TRUNC only for a file open for
    // writing, so each flag is passed on only with its partner.
    if ((flags & kFileCreate) && (flags & kFileExclusive)) oflags |= O_EXCL;
    if ((flags & kFileTruncate) && (flags & kFileWrite)) oflags |= O_TRUNC;
    int fd;
    do {
        fd = open(host.c_str(), oflags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return osfd::fail(errno);
    struct stat st;
    // Opening a folder for reading succeeds in open, so the type is checked on the descriptor, and
    // anything but a regular file is closed again.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return osfd::fail(error);
    }
    // Both calls are hints to the page cache; their results are ignored so that a refused hint
    // does not fail the open.
    if (flags & kFileSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flags & kFileNoCache) posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
    osfd::tLastError = 0;
    return fd;
}

int64_t fileRead(FileHandle file, void* buffer, size_t count) {
    return osfd::transferAll(count, true, [&](size_t done) {
        return read(file, static_cast<char*>(buffer) + done, count - done);
    });
}

int64_t fileWrite(FileHandle file, const void* buffer, size_t count) {
    return osfd::transferAll(count, false, [&](size_t done) {
        return write(file, static_cast<const char*>(buffer) + done, count - done);
    });
}

int64_t fileReadAt(FileHandle file, void* buffer, size_t count, int64_t offset) {
    if (offset < 0) return osfd::fail(EINVAL);
    return osfd::transferAll(count, true, [&](size_t done) {
        // pread takes its own offset and leaves the file position alone, so these reads do not
        // disturb fileRead or fileTell on the same handle.
        return pread(file, static_cast<char*>(buffer) + done, count - done,
                     off_t(offset + int64_t(done)));
    });
}

int64_t fileWriteAt(FileHandle file, const void* buffer, size_t count, int64_t offset) {
    if (offset < 0) return osfd::fail(EINVAL);
    return osfd::transferAll(count, false, [&](size_t done) {
        return pwrite(file, static_cast<const char*>(buffer) + done, count - done,
                      off_t(offset + int64_t(done)));
    });
}

// Offsets count from the start of the file. A position past the end is accepted, and a later write
// there leaves a gap that reads as zeros.
int64_t fileSeek(FileHandle file, int64_t offset) {
    if (offset < 0) return osfd::fail(EINVAL);
    off_t r = lseek(file, off_t(offset), SEEK_SET);
    if (r < 0) return osfd::fail(errno);
    osfd::tLastError = 0;
    return int64_t(r);
}

int64_t fileTell(FileHandle file) {
    off_t r = lseek(file, 0, SEEK_CUR);
    if (r < 0) return osfd::fail(errno);
    osfd::tLastError = 0;
    return int64_t(r);
}

int64_t fileSize(FileHandle file) {
    struct stat st;
    if (fstat(file, &st) != 0) return osfd::fail(errno);
    osfd::tLastError = 0;
    return int64_t(st.st_size);
}

// Also grows a file, the added part reading as zeros; the file position does not move in either
// case.
bool fileTruncate(FileHandle file, int64_t size) {
    if (size < 0) return osfd::fail(EINVAL), false;
    int r;
    do {
        r = ftruncate(file, off_t(size));
    } while (r != 0 && errno == EINTR);
    if (r != 0) return osfd::fail(errno), false;
    osfd::tLastError = 0;
    return true;
}

bool fileClose(FileHandle file) {
    if (file < 0) return osfd::fail(EBADF), false;
    // The descriptor is released even when close reports an error; never retry it.
    if (close(file) != 0 && errno != EINTR) return osfd::fail(errno), false;
    osfd::tLastError = 0;
    return true;
}

namespace {
// The read-only mappings made by fileMap, by start: only their pages can be given back and
// come again from the file. Pages of any other memory (a member view into an archive read into
// memory) would come back as zeros.
struct ReadOnlyView {
    size_t size;
    int file; // a descriptor of the mapped file of its own, for reads that leave the pages alone
};
// Held across both the look-up and the madvise that follows, so fileUnmap cannot take the view
// away in between.
std::mutex gViewsLock;
std::map<uintptr_t, ReadOnlyView> gReadOnlyViews;

// The view that holds [at, at + size) whole; null when none does. Under gViewsLock.
const std::pair<const uintptr_t, ReadOnlyView>* viewHolding(uintptr_t at, size_t size) {
    // Finds the first view starting after the address, then steps back to the only one that can
    // contain it. With views at 0x1000 (size 0x2000) and 0x8000, address 0x2000 steps back to
    // 0x1000 and fits up to 0x1000 bytes. The returned pointer refers into the map, so it must not
    // be used after the lock is released.
    auto view = gReadOnlyViews.upper_bound(at);
    if (view == gReadOnlyViews.begin()) return nullptr;
    --view;
    if (at + size > view->first + view->second.size) return nullptr;
    return &*view;
}
} // namespace

void* fileMap(FileHandle file, size_t size, bool writable) {
    if (size == 0) return osfd::fail(EINVAL), nullptr;
    void* view =
        mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, file, 0);
    if (view == MAP_FAILED) return osfd::fail(errno), nullptr;
    if (!writable) {
        std::lock_guard<std::mutex> guard(gViewsLock);
        // The duplicate descriptor keeps fileViewRead working after the caller closes its handle.
        // If duplicating fails, -1 is stored: the mapping still works, but fileViewRead returns
        // false for it.
        gReadOnlyViews[reinterpret_cast<uintptr_t>(view)] = {size, fcntl(file, F_DUPFD_CLOEXEC, 0)};
    }
    osfd::tLastError = 0;
    return view;
}

bool fileUnmap(void* view, size_t size) {
    if (view) {
        // The entry goes before munmap: once the range is free, another thread could map a file at
        // the same address, and a later erase would remove that new entry.
        std::lock_guard<std::mutex> guard(gViewsLock);
        auto it = gReadOnlyViews.find(reinterpret_cast<uintptr_t>(view));
        if (it != gReadOnlyViews.end()) {
            if (it->second.file >= 0) close(it->second.file);
            gReadOnlyViews.erase(it);
        }
    }
    if (!view || munmap(view, size) != 0) return osfd::fail(view ? errno : EINVAL), false;
    osfd::tLastError = 0;
    return true;
}

void fileViewDone(const void* bytes, size_t size) {
    static const uintptr_t page =
        uintptr_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    // The page the range starts in goes too: a reader copying a member out in chunks has read
    // its start with the chunk before, and a page that is read again comes back from the file.
    // The page it ends in is kept for the next chunk. A view starts on a page, so the rounded
    // start never leaves it.
    const uintptr_t from = at & ~(page - 1);
    // With 4096-byte pages, 8000 bytes starting 5000 into a view run to 13000, so the pages from
    // 4096 up to 12288 are dropped and the one at 12288 stays.
    const uintptr_t to = (at + size) & ~(page - 1);
    if (!bytes || to <= from) return;
    std::lock_guard<std::mutex> guard(gViewsLock);
    // Ranges outside a read-only view are ignored without an error, so callers need not know where
    // their bytes came from.
    if (!viewHolding(at, size)) return;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// Takes the start address that fileMap returned; an address further inside the view is not found
// and nothing happens. The view stays mapped, and its pages are read from the file again on the
// next access.
void fileViewGiveBack(const void* view) {
    std::lock_guard<std::mutex> guard(gViewsLock);
    auto it = gReadOnlyViews.find(reinterpret_cast<uintptr_t>(view));
    if (it != gReadOnlyViews.end())
        madvise(const_cast<void*>(view), it->second.size, MADV_DONTNEED);
}

bool fileViewRead(void* out, const void* bytes, size_t size) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    // The descriptor and offset are copied under the lock and the reading is done without it, so
    // slow input does not hold up other views. The view must therefore stay mapped until this
    // returns, as fileUnmap closes the descriptor.
    int file = -1;
    int64_t offset = 0;
    {
        std::lock_guard<std::mutex> guard(gViewsLock);
        const auto* view = viewHolding(at, size);
        if (!view || view->second.file < 0) return false;
        file = view->second.file;
        offset = int64_t(at - view->first);
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got =
            pread(file, static_cast<char*>(out) + done, size - done, off_t(offset + int64_t(done)));
        if (got < 0 && errno == EINTR) continue;
        // Reaching the end of the file early counts as failure too. The output may then be partly
        // filled, and the last error is not set here.
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

bool fileDelete(const char* path) {
    std::string host;
    if (!path || !osfd::resolve(path, &host)) return osfd::fail(ENOENT), false;
    if (unlink(host.c_str()) != 0) return osfd::fail(errno), false;
    osfd::tLastError = 0;
    return true;
}

bool fileRename(const char* from, const char* to) {
    std::string a, b;
    if (!from || !to || !osfd::resolve(from, &a)) return osfd::fail(ENOENT), false;
    // The target need not exist, so the result is ignored. When it does exist in another case, its
    // stored spelling is used and that file is replaced instead of a second one appearing beside
    // it.
    osfd::resolve(to, &b);
    if (rename(a.c_str(), b.c_str()) != 0) return osfd::fail(errno), false;
    osfd::tLastError = 0;
    return true;
}

namespace os_file_detail {

// True when the regular file (not followed through a link) holds exactly these bytes.
bool holdsExactly(const std::string& host, const unsigned char* data, size_t size) {
    int fd;
    do {
        fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    unsigned char chunk[8192];
    size_t done = 0;
    bool same = true;
    while (same) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) same = false;
        if (n <= 0) break;
        // The length test comes first so that memcmp cannot run past the end of data when the file
        // is longer. A shorter file passes every chunk and is caught by the final comparison of
        // done with size.
        same = done + size_t(n) <= size && std::memcmp(chunk, data + done, size_t(n)) == 0;
        done += size_t(n);
    }
    close(fd);
    return same && done == size;
}

} // namespace os_file_detail

// Writes the new contents to a temporary file in the target's own folder and renames it over the
// target. Until the rename the old file stays whole, and being in one folder keeps both names on
// one file system, which rename requires.
SaveResult fileSaveSafely(const char* path, const void* data, size_t size) {
    if (!path || !*path || (size > 0 && !data)) return osfd::fail(EINVAL), SaveResult::kFailed;
    std::string host;
    osfd::resolve(path, &host);
    const size_t slash = host.rfind('/');
    // The folder keeps its trailing slash: "save/slot1.dat" splits into "save/" and "slot1.dat",
    // and the temporary name starts as "save/.slot1.dat.".
    const std::string folder = slash == std::string::npos ? "." : host.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    if (name.empty()) return osfd::fail(EISDIR), SaveResult::kFailed;
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder))
        return osfd::fail(errno ? errno : ENOENT), SaveResult::kFailed;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    mode_t mode = 0644;
    struct stat st;
    // lstat looks at a link itself, not at its target, so a link is never compared or used for the
    // mode; the rename below replaces the link and leaves the file it points to alone.
    if (lstat(host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return osfd::fail(EISDIR), SaveResult::kFailed;
        if (S_ISREG(st.st_mode)) {
            mode = st.st_mode & 07777;
            // Comparing sizes first avoids reading a file that cannot match. Identical contents
            // leave the file and its times untouched.
            if (uint64_t(st.st_size) == size && osfd::holdsExactly(host, bytes, size)) {
                osfd::tLastError = 0;
                return SaveResult::kUnchanged;
            }
        }
    }
    // The temporary name is unique and created exclusively, so nothing planted can be followed.
    std::string temp =
        (slash == std::string::npos ? std::string() : folder) + "." + name + ".XXXXXX";
    // mkostemp writes the chosen name into temp, which the rename and the clean-up then use. It
    // creates the file with owner-only access, hence the fchmod before the file takes its final
    // name.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return osfd::fail(errno), SaveResult::kFailed;
    const int64_t written = osfd::transferAll(
        size, false, [&](size_t done) { return write(fd, bytes + done, size - done); });
    bool ok = written == int64_t(size);
    int error = ok ? 0 : osfd::tLastError;
    // Each step runs only if the ones before it succeeded, so error keeps the first failure; close
    // runs regardless to release the descriptor. fsync precedes the rename so that the final name
    // does not come to refer to data that has not been written out.
    if (ok && fchmod(fd, mode) != 0) ok = false, error = errno;
    if (ok && fsync(fd) != 0) ok = false, error = errno;
    if (close(fd) != 0 && ok) ok = false, error = errno;
    if (ok && rename(temp.c_str(), host.c_str()) != 0) ok = false, error = errno;
    if (!ok) {
        unlink(temp.c_str());
        return osfd::fail(error ? error : EIO), SaveResult::kFailed;
    }
    osfd::tLastError = 0;
    return SaveResult::kWritten;
}

// A folder gives false with a last error of 0, while a missing path gives false with ENOENT.
bool fileExists(const char* path) {
    struct stat st;
    return osfd::statGamePath(path, &st) && S_ISREG(st.st_mode);
}

bool folderExists(const char* path) {
    struct stat st;
    return osfd::statGamePath(path, &st) && S_ISDIR(st.st_mode);
}

bool folderCreate(const char* path) {
    std::string host;
    if (!path || !*path) return osfd::fail(ENOENT), false;
    osfd::resolve(path, &host);
    // Make each missing folder from the top down.
    for (size_t i = 1; i <= host.size(); ++i) {
        if (i != host.size() && host[i] != '/') continue;
        std::string part = host.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return osfd::fail(errno), false;
    }
    // mkdir reports EEXIST for a plain file as well, which the loop lets through, so the final
    // path is checked to be a folder.
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return osfd::fail(ENOTDIR), false;
    osfd::tLastError = 0;
    return true;
}

// Created by folderOpen and released by folderClose. The path is kept because readdir yields bare
// names, while stat and access need the full one.
struct FolderSearch {
    DIR* dir;
    std::string path;
};

FolderSearch* folderOpen(const char* path) {
    std::string host;
    if (!path || !*path) path = ".";
    if (!osfd::resolve(path, &host)) return osfd::fail(ENOENT), nullptr;
    DIR* dir = opendir(host.c_str());
    if (!dir) return osfd::fail(errno), nullptr;
    osfd::tLastError = 0;
    return new FolderSearch{dir, host};
}

// At the end of the folder this returns false with a last error of 0; null arguments give false
// with EINVAL.
bool folderNext(FolderSearch* search, FolderEntry* entry) {
    if (!search || !entry) return osfd::fail(EINVAL), false;
    while (dirent* e = readdir(search->dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        std::string full = search->path + "/" + e->d_name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0) continue; // vanished or a dangling link
        std::snprintf(entry->name, sizeof entry->name, "%s", e->d_name);
        // stat follows links, so a link to a folder is listed as a folder. The read-only mark
        // tells whether this process may write, not what the mode bits say.
        entry->folder = S_ISDIR(st.st_mode);
        entry->readOnly = access(full.c_str(), W_OK) != 0;
        entry->size = entry->folder ? 0 : uint64_t(st.st_size);
        osfd::tLastError = 0;
        return true;
    }
    osfd::tLastError = 0;
    return false;
}

void folderClose(FolderSearch* search) {
    if (!search) return;
    closedir(search->dir);
    delete search;
}

bool fileFullPath(const char* path, char* out, size_t outSize) {
    std::string host;
    osfd::resolve(path ? path : "", &host);
    // A relative path is joined to the current folder: "./save" in "/srv/game" becomes
    // "/srv/game/save". The path need not exist, and a plain "." gives the folder with a trailing
    // slash.
    if (host.empty() || host[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return osfd::fail(errno), false;
        std::string base = cwd;
        if (base.back() != '/') base.push_back('/');
        if (host.rfind("./", 0) == 0) host.erase(0, 2);
        if (host == ".") host.clear();
        host = base + host;
    }
    if (!osfd::copyOut(host, out, outSize)) return false;
    osfd::tLastError = 0;
    return true;
}

// The current folder belongs to the whole process, so this changes how relative paths resolve on
// every thread.
bool folderSetCurrent(const char* path) {
    std::string host;
    if (!path || !osfd::resolve(path, &host)) return osfd::fail(ENOENT), false;
    if (chdir(host.c_str()) != 0) return osfd::fail(errno), false;
    osfd::tLastError = 0;
    return true;
}

bool folderGetCurrent(char* out, size_t outSize) {
    if (!out || !getcwd(out, outSize)) {
        // getcwd leaves the buffer undefined on failure, for instance when it is too small, so it
        // is made an empty string.
        if (out && outSize) out[0] = 0;
        return osfd::fail(out ? errno : EINVAL), false;
    }
    osfd::tLastError = 0;
    return true;
}

} // namespace port
