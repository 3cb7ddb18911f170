/*
 * Turns the names callers write into paths on disk and moves whole files between those paths and
 * memory. DATAPATH_init fills three folders from the settings and the program's place, and a
 * search that finds them unset runs it first. A read goes in two steps that share a DataFileRead,
 * which also records whether the core file system or the host serves it. Blocks come from one of
 * two allocators, so releasing one asks a locked set where it came from. Shared files add holder
 * counts on top, under a lock of their own. Language codes, local time and printing stand apart.
 */
#include "system/data_paths.h"

#include "platform/big_archive.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "platform/open_files.h"
#include "platform/packed_data.h"
#include "platform/timer.h"
#include "port/os/file.h"
#include "port/os/file_lookup.h"
#include "port/os/locale.h"
#include "port/os/volume.h"
#include "system/alloc_tagged.h"
#include "system/settings_database.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace data_paths_detail {

constexpr int kPriority = FILESYS_PRIORITY_DEFAULT;

std::string gProgramFolder;
std::string gUserFolder;
std::string gProgramName;
std::string gFolders[3];
// False makes the next search run DATAPATH_init, and makes APP_isCdDrivePath answer false whatever
// the text.
bool gReady = false;
bool gRunningFromCd = false;
DataPathCdProbe gCdProbe = nullptr;

// Blocks of the C++ heap handed out while the memory classes do not exist.
std::mutex gHeapLock;
// Membership is the one record of which allocator a block came from: releaseBlock chooses between
// delete[] and MEM_free by it, so a heap block has to be entered before it is handed out.
std::unordered_set<void*> gHeapBlocks;

// The closing "/" lets callers join a folder and a name by plain concatenation. An empty path
// stays empty, since "/" would turn it into the root of the disk.
std::string asFolder(const std::string& path) {
    std::string folder = port::normaliseSeparators(path);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string dataRoot() {
    const char* root = SettingsDatabase::Instance().GetString("DATA_ROOT");
    if (root && *root) return root;
    if (!gProgramFolder.empty()) return gProgramFolder;
    return port::workingFolder();
}

// Gives the whole text or none of it: a cut path could name another file. The terminator needs a
// place too, so 259 characters fit a buffer of 260 and 260 do not. Callers that ignore the result
// can test out[0] instead.
bool copyOut(const std::string& text, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    if (text.size() >= outSize) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// The test for a first character comes before name[1] is read, so an empty name is not read past
// its terminator.
bool takenAsWritten(const char* name) {
    return name[0] == '/' || name[0] == '\\' || (name[0] != 0 && name[1] == ':');
}

bool hostProbe(const char* programPath) {
    return port::isOnReadOnlyDisc(programPath);
}

bool fileSystemRuns() {
    return FILESYS_initialised() != 0;
}

// The loader bits of a memtype are not the allocator's.
uint32_t blockMemtype(int flags) {
    // Keeps the low 16 bits and then clears the rounding bits from them; flags of 0x12345 come
    // down to 0x2345 before that second step.
    return uint32_t(flags) & 0xFFFFu & ~uint32_t(FILE_MEMTYPE_ROUND);
}

void* takeBlock(const char* blockName, const char* path, int size, uint32_t memtype) {
    if (size <= 0) return nullptr;
    // A memory class 0 is the sign that the memory classes exist; until then the C++ heap serves.
    if (MEMCLASS_get(0)) return System::AllocTagged(blockName, path, size, memtype, 16, 0);
    // The nothrow form reports a lack of memory as null, which is the failure callers test for.
    void* block = new (std::nothrow) unsigned char[size_t(size)];
    if (!block) return nullptr;
    std::lock_guard<std::mutex> lock(gHeapLock);
    gHeapBlocks.insert(block);
    return block;
}

void releaseBlock(void* block) {
    if (!block) return;
    {
        std::lock_guard<std::mutex> lock(gHeapLock);
        auto it = gHeapBlocks.find(block);
        if (it != gHeapBlocks.end()) {
            // The entry goes before the block does: once deleted, the address may be handed out
            // again and entered anew by another thread.
            gHeapBlocks.erase(it);
            delete[] static_cast<unsigned char*>(block);
            return;
        }
    }
    MEM_free(block);
}

// Host fallbacks of the file operations.
int hostOpen(const char* path) {
    port::FileHandle file = port::fileOpen(path, port::kFileRead);
    // DataFileRead tells an open host file by a handle of 0 or more, so the port's own "no file"
    // value is mapped to -1.
    return file == port::kNoFile ? -1 : file;
}

// Collects a queued operation; FILEOP_STATE_DONE in *status on success.
int collect(int handle, int* status) {
    // A zero handle means nothing was queued, so there is nothing to wait for; the status set here
    // differs from FILEOP_STATE_DONE and callers see a failure.
    if (!handle) {
        *status = FILEOP_STATE_UNKNOWN;
        return 0;
    }
    *status = FILESYS_waitop(handle);
    // Completing comes after the wait and yields the operation's own result: a file handle for an
    // open, a size for a size query, a byte count for a read.
    return int(FILESYS_completeop(handle));
}

// Clears *ok when the close fails but does not set it, so a failure the caller has already noted
// survives a good close.
void closeRead(DataFileRead* read, bool* ok) {
    if (read->host) {
        if (read->file >= 0 && !port::fileClose(read->file)) *ok = false;
    } else {
        int status = 0;
        collect(FILE_closeop(read->file, kPriority, 0), &status);
        if (status != FILEOP_STATE_DONE) *ok = false;
    }
    read->file = -1;
}

void failPacked(const char* path, int error) {
    PRINT_channel(PRINT_CHANNEL_ALERT, "DATAFILE_finishRead - %s: %s\n", path,
                  PACK_errortext(error));
}

struct LanguageRow {
    int primary;
    const char* code;
    int sub; // -1: any sub-language
};

// Rows are tried in order; the first match decides.
constexpr LanguageRow kSystemLanguages[] = {
    {9, "eng", -1},  {9, "eng", -1},  {12, "fre", -1}, {7, "ger", -1},
    {16, "ita", -1}, {10, "spa", -1}, {29, "swe", -1}, {19, "dut", -1},
    {22, "por", 2},  {22, "brp", 1},  {8, "grk", -1},  {13, "heb", -1},
    {17, "jpn", -1}, {18, "kor", -1}, {9, "eng", -1},  {21, "pol", -1},
};

// The lookup over these rows ignores the sub-language, so primary 22 gives "por" throughout, where
// the system table splits it in two. Primary 21 has no row here.
constexpr LanguageRow kInstallLanguages[] = {
    {9, "eng", -1},  {12, "fre", -1}, {7, "ger", -1},  {16, "ita", -1},
    {10, "spa", -1}, {29, "swe", -1}, {19, "dut", -1}, {22, "por", -1},
    {8, "grk", -1},  {13, "heb", -1}, {17, "jpn", -1}, {18, "kor", -1},
};

} // namespace data_paths_detail

void DATAPATH_setProgramFolder(const char* folder) {
    // Null becomes the empty text, which counts as not set. Folders already worked out stay as
    // they are until DATAPATH_init runs again.
    data_paths_detail::gProgramFolder = folder ? folder : "";
}

void DATAPATH_setUserFolder(const char* folder) {
    data_paths_detail::gUserFolder = folder ? folder : "";
}

void DATAPATH_setProgramName(const char* name) {
    data_paths_detail::gProgramName = name ? name : "";
}

void DATAPATH_setCdProbe(DataPathCdProbe probe) {
    // Consulted during DATAPATH_init alone, so a probe set later has no effect until the next one.
    data_paths_detail::gCdProbe = probe;
}

void DATAPATH_init() {
    using namespace data_paths_detail;
    std::string root = asFolder(dataRoot());
    for (std::string& folder : gFolders)
        folder = root;
    // The install folder is still the data root at this point. The disc test has to come before
    // "INSTALL DIR" can move the folder, as it asks where the program itself sits.
    const std::string program =
        gFolders[DATAPATH_INSTALL] + (gProgramName.empty() ? "pitchside" : gProgramName);
    DataPathCdProbe probe = gCdProbe ? gCdProbe : &hostProbe;
    // The probe is called for a program file that exists; when there is none the flag is simply
    // false.
    gRunningFromCd = port::pathExists(program) && probe(program.c_str());
    if (!gUserFolder.empty()) gFolders[DATAPATH_USER] = asFolder(gUserFolder);
    SettingsDatabase& db = SettingsDatabase::Instance();
    const char* cd = db.GetString("CD DRIVE");
    // A CD drive in the settings brings the install folder back into the search by clearing the
    // flag, even if the probe found a disc. Without one, "INSTALL DIR" can still move the install
    // folder, but the probe's answer stands.
    if (db.Exists("CD DRIVE") && cd && *cd) {
        gFolders[DATAPATH_CD] = asFolder(cd);
        const char* install = db.GetString("INSTALL DIR");
        if (install && *install) gFolders[DATAPATH_INSTALL] = asFolder(install);
        gRunningFromCd = false;
    } else if (const char* install = db.GetString("INSTALL DIR"); install && *install) {
        gFolders[DATAPATH_INSTALL] = asFolder(install);
    }
    gReady = true;
}

void DATAPATH_reset() {
    using namespace data_paths_detail;
    gProgramFolder.clear();
    gUserFolder.clear();
    gProgramName.clear();
    for (std::string& folder : gFolders)
        folder.clear();
    // The next search sets the folders again from the settings and defaults, because the values
    // given by the setters are gone too.
    gReady = false;
    gRunningFromCd = false;
    gCdProbe = nullptr;
}

const char* DATAPATH_getFolder(int which) {
    if (which < DATAPATH_INSTALL || which > DATAPATH_USER) return "";
    // Points into the stored string, so the text is good until DATAPATH_init or DATAPATH_reset
    // changes that folder.
    return data_paths_detail::gFolders[which].c_str();
}

bool DATAPATH_isRunningFromCd() {
    return data_paths_detail::gRunningFromCd;
}

bool APP_isCdDrivePath(const char* root) {
    // Stored folders end in "/", so with a CD folder of "E:/" the text "E:" does not match.
    return root && data_paths_detail::gReady && data_paths_detail::gFolders[DATAPATH_CD] == root;
}

bool DATAFILE_searchPath(char* out, size_t outSize, const char* name) {
    using namespace data_paths_detail;
    if (!out || outSize == 0) return false;
    if (!name) {
        out[0] = 0;
        return false;
    }
    if (takenAsWritten(name)) {
        std::string found = port::resolveCaseInsensitive(name);
        // When no file matches, the name goes back unchanged and still counts as a success,
        // provided it fits. The three folders are not tried for such names.
        return copyOut(found.empty() ? std::string(name) : found, out, outSize);
    }
    if (!gReady) DATAPATH_init();
    std::string relative = port::normaliseSeparators(name);
    // The search order is the numeric order of DataPathFolder, so renumbering the enum changes
    // which copy of a file wins.
    for (int which = DATAPATH_INSTALL; which <= DATAPATH_USER; ++which) {
        // With the flag set, "a/b.dat" is tried in the CD folder and then in the user folder.
        if (which == DATAPATH_INSTALL && gRunningFromCd) continue;
        std::string found = port::resolveCaseInsensitive(gFolders[which] + relative);
        if (!found.empty()) return copyOut(found, out, outSize);
    }
    // The result is false although out is filled: callers that go on to open or test the path get
    // a definite place to look.
    copyOut(gFolders[DATAPATH_USER] + relative, out, outSize);
    return false;
}

bool DATAFILE_resolveName(char* out, const char* name, size_t outSize) {
    if (!out || outSize == 0) return false;
    if (!name) {
        out[0] = 0;
        return false;
    }
    // The part before the bar holds no bar itself, so the call below goes one level deep at most.
    if (const char* bar = std::strchr(name, '|')) {
        // An archive that exists is resolved as its mount was, so that "archive|member" names
        // the mounted archive whatever separators and case the caller wrote.
        std::string archive(name, size_t(bar - name));
        char resolvedArchive[1024];
        if (DATAFILE_resolveName(resolvedArchive, archive.c_str(), sizeof resolvedArchive))
            archive = resolvedArchive;
        // bar still points at the "|", so the separator and the member name are appended exactly
        // as written: "x.big|a.txt" keeps its "|a.txt" behind the resolved archive path.
        return data_paths_detail::copyOut(archive + bar, out, outSize);
    }
    // A name that exists as written, relative ones included, wins over a file of the same name in
    // the three folders.
    std::string asWritten = port::resolveCaseInsensitive(name);
    if (!asWritten.empty()) return data_paths_detail::copyOut(asWritten, out, outSize);
    return DATAFILE_searchPath(out, outSize, name);
}

void DATAFILE_resolvePath(char* path, size_t maxLength) {
    if (!path || maxLength == 0) return;
    // The path is both input and output, so the result is built apart from it and copied back
    // afterwards.
    char resolved[1024];
    DATAFILE_resolveName(resolved, path, sizeof resolved);
    // Empty means there was no name or the result did not fit; the caller's text is then left
    // alone. A file found nowhere is still replaced, by its user-folder candidate.
    if (resolved[0] == 0) return;
    std::strncpy(path, resolved, maxLength - 1);
    // strncpy writes no terminator when the source fills the space it is given.
    path[maxLength - 1] = 0;
}

bool DATAFILE_exists(const char* name) {
    char resolved[1024];
    if (!name) return false;
    // The result can be ignored: for a file found nowhere, resolved holds the user-folder
    // candidate, and the tests below settle whether that exists.
    DATAFILE_resolveName(resolved, name, sizeof resolved);
    if (!resolved[0]) return false;
    if (data_paths_detail::fileSystemRuns()) return FILE_exists(resolved) != 0;
    // Without the file system no archive is mounted, so a member path counts as absent.
    return !std::strchr(resolved, '|') && port::pathExists(resolved);
}

int DATAFILE_size(const char* name) {
    char resolved[1024];
    if (!name) return 0;
    DATAFILE_resolveName(resolved, name, sizeof resolved);
    if (!resolved[0]) return 0;
    if (data_paths_detail::fileSystemRuns()) return FILE_sizequiet(resolved);
    if (std::strchr(resolved, '|')) return 0;
    int64_t size = port::wholeFileSize(resolved);
    // Sizes are passed on as int, so a file beyond INT32_MAX bytes reports 0 like a missing one.
    return size > 0 && size <= INT32_MAX ? int(size) : 0;
}

bool DATAFILE_save(const char* path, const void* data, int size) {
    // No bytes with a null pointer is allowed and saves an empty file.
    if (!path || size < 0 || (size > 0 && !data)) return false;
    SYNCTASK_poll(0);
    // What is saved here belongs to the player: it is replaced whole or not at all.
    return port::fileSaveSafely(path, data, size_t(size)) != port::SaveResult::kFailed;
}

int DATAFILE_mountArchive(const char* path, int memtype) {
    if (!path || !data_paths_detail::fileSystemRuns()) return 0;
    // A resolved path of more than 256 characters comes back empty, and the mount is then refused.
    char resolved[257];
    DATAFILE_resolveName(resolved, path, sizeof resolved);
    if (!resolved[0]) return 0;
    int id = 0;
    if (!FILE_mountarchive(resolved, memtype, data_paths_detail::kPriority, &id)) return 0;
    // Checked whole once, here: a damaged archive would otherwise mount and then find none of
    // its members, each named on its own as missing.
    const void* image = FILE_archivedata(id);
    const int size = DATAFILE_size(path);
    // Serves the check alone; the mount lives on under id.
    BigArchive archive;
    const int error =
        image && size > 0 ? archive.Open(image, size_t(size)) : BIGARCHIVE_ERROR_HEADER;
    if (error != BIGARCHIVE_OK) {
        const std::string shown = port::shownPath(path);
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "ERROR: DATAFILE_mountArchive - %s is damaged (%s): not "
                      "mounted\n",
                      shown.c_str(), BIGARCHIVE_errortext(error));
        // The archive is already mounted when the check fails, so it has to be taken down before 0
        // is returned.
        FILE_unmountarchive(id, data_paths_detail::kPriority);
        return 0;
    }
    return id;
}

void DATAFILE_unmountArchive(int archiveId) {
    // Id 0 is ignored, so the result of a failed mount can be passed in as it is.
    if (archiveId && data_paths_detail::fileSystemRuns())
        FILE_unmountarchive(archiveId, data_paths_detail::kPriority);
}

void* DATAFILE_loadBigHeader(const char* path, int memtype) {
    if (!path || !data_paths_detail::fileSystemRuns()) return nullptr;
    char resolved[1024];
    DATAFILE_resolveName(resolved, path, sizeof resolved);
    return resolved[0] ? FILE_loadbigheaderquiet(resolved, memtype) : nullptr;
}

bool DATAFILE_beginRead(DataFileRead* read, const char* blockName, const char* path, int flags,
                        size_t* outSize, void* callerBuffer, int callerSize, bool unpack) {
    using namespace data_paths_detail;
    if (!read || !path) return false;
    *read = DataFileRead{};
    // The cleared struct would show file 0, so -1 marks that none is open.
    read->file = -1;
    std::snprintf(read->path, sizeof read->path, "%s", path);
    DATAFILE_resolvePath(read->path, sizeof read->path);
    // Decided once and kept: the handle belongs to the side that opened it, so reading and closing
    // must use the same side even if the file system starts in between.
    read->host = !fileSystemRuns();
    int status = FILEOP_STATE_DONE;
    if (read->host) {
        if (std::strchr(read->path, '|')) return false; // members need the file system
        read->file = hostOpen(read->path);
        if (read->file < 0) return false;
        int64_t size = port::fileSize(read->file);
        // INT32_MAX itself is refused because a new block takes fileSize + 1 bytes, counted in an
        // int.
        read->fileSize = size > 0 && size < INT32_MAX ? int(size) : 0;
    } else {
        read->file = collect(FILE_openop(read->path, FILEMODE_READONLY, kPriority, 0), &status);
        if (status != FILEOP_STATE_DONE) return false;
        read->fileSize = collect(FILE_sizeop(read->file, kPriority, 0), &status);
        // A failed size query is treated as an empty file, which closes the handle just below.
        if (status != FILEOP_STATE_DONE) read->fileSize = 0;
    }
    bool closed = true;
    if (read->fileSize <= 0) {
        closeRead(read, &closed);
        return false;
    }
    // This is the size on disk; DATAFILE_finishRead replaces it when the data turn out to be
    // packed.
    if (outSize) *outSize = size_t(read->fileSize);
    read->blockName = blockName;
    read->flags = flags;
    read->outSize = outSize;
    read->callerBuffer = callerBuffer;
    read->callerSize = callerBuffer ? (callerSize > 0 ? callerSize : 0) : 0;
    read->unpack = unpack;

    // The bytes the chosen buffer can take, which bound the read below.
    int room = 0;
    if (unpack) {
        // The temporary block and the final one come from opposite ends of memory.
        const uint32_t end = (uint32_t(flags) & MEMTYPE_HIGH) ? 0u : uint32_t(MEMTYPE_HIGH);
        // Has no spare byte for a terminator, because the data are passed on by size and the final
        // block gets its own zero.
        read->buffer = takeBlock(blockName, read->path, read->fileSize, end);
        room = read->fileSize;
    } else if (callerBuffer) {
        read->buffer = callerBuffer;
        room = read->callerSize;
    } else {
        // One zero byte past the data, so text files read as strings.
        read->buffer = takeBlock(blockName, read->path, read->fileSize + 1, blockMemtype(flags));
        if (read->buffer) static_cast<char*>(read->buffer)[read->fileSize] = 0;
        room = read->fileSize;
    }
    if (!read->buffer) {
        closeRead(read, &closed);
        return false;
    }
    // A caller's buffer of 100 bytes for a 300-byte file asks for 100, while outSize already says
    // 300.
    read->asked = room < read->fileSize ? room : read->fileSize;
    if (read->host) {
        // The host read is finished here and its count kept for DATAFILE_finishRead to judge.
        int64_t got = port::fileReadAt(read->file, read->buffer, size_t(read->asked), 0);
        read->got = got < 0 ? -1 : int(got);
    } else {
        // The read is queued, so the buffer and the file must stay as they are until
        // DATAFILE_finishRead has collected it.
        read->operation = FILE_readop(read->file, 0, read->buffer, read->asked, kPriority, 0);
    }
    return true;
}

void* DATAFILE_finishRead(DataFileRead* read) {
    using namespace data_paths_detail;
    // The buffer is cleared on failure and after unpacking, so finishing such a read again gives
    // null.
    if (!read || !read->buffer) return nullptr;
    int got = read->got;
    if (!read->host) {
        int status = 0;
        got = collect(read->operation, &status);
        if (status != FILEOP_STATE_DONE) got = -1;
        read->operation = 0;
    }
    // Compared with what was asked, not with the file's size: a read cut to a small caller's
    // buffer succeeds, one that stops short of its request fails.
    bool ok = got == read->asked;
    closeRead(read, &ok);
    void* temporary = read->unpack ? read->buffer : nullptr;
    // Null when the data went into the caller's own buffer, so the failure path does not free
    // memory the caller owns.
    void* mine = read->buffer != read->callerBuffer ? read->buffer : nullptr;
    if (!ok) {
        releaseBlock(mine);
        read->buffer = nullptr;
        return nullptr;
    }
    // The data already lie where the caller wants them; what follows is for unpacking.
    if (!read->unpack) return read->buffer;

    const unsigned char* data = static_cast<const unsigned char*>(temporary);
    const size_t size = size_t(read->fileSize);
    // A result of 0 sends the data down the plain copy branch.
    const uint32_t unpackedSize = PACK_getsizechecked(data, size);
    void* result = nullptr;
    if (unpackedSize < 1) {
        // Not packed: a copy of the file as it stands.
        if (read->callerBuffer) {
            // A buffer that is too small leaves result null, as with packed data.
            if (size <= size_t(read->callerSize)) {
                std::memcpy(read->callerBuffer, data, size);
                result = read->callerBuffer;
            }
        } else if (void* block = takeBlock(read->blockName, read->path, int(size) + 1,
                                           blockMemtype(read->flags))) {
            std::memcpy(block, data, size);
            static_cast<char*>(block)[size] = 0;
            result = block;
        }
    } else {
        // Set before decoding, so it may hold the unpacked size even when null is returned.
        if (read->outSize) *read->outSize = unpackedSize;
        void* destination = nullptr;
        size_t capacity = 0;
        if (read->callerBuffer) {
            // A caller buffer too small for the unpacked data is a failure, never a short copy.
            if (unpackedSize <= uint32_t(read->callerSize)) {
                destination = read->callerBuffer;
                capacity = unpackedSize;
            }
        } else if (unpackedSize <= PACK_maxunpacked(size) && unpackedSize < INT32_MAX) {
            // A stated size that no stream of this length can reach is a damaged header.
            destination = takeBlock(read->blockName, read->path, int(unpackedSize) + 1,
                                    blockMemtype(read->flags));
            // Leaves out the extra byte, which is kept for the closing zero.
            capacity = unpackedSize;
        }
        if (destination) {
            int error = PACK_decodechecked(destination, capacity, data, size, nullptr, nullptr);
            if (error == PACK_OK) {
                // A caller's buffer may be filled exactly, so the closing zero goes into new
                // blocks alone.
                if (destination != read->callerBuffer)
                    static_cast<char*>(destination)[unpackedSize] = 0;
                result = destination;
            } else {
                failPacked(read->path, error);
                if (destination != read->callerBuffer) releaseBlock(destination);
            }
        }
    }
    // Success and failure both come through here, so the temporary block goes in either case.
    releaseBlock(temporary);
    read->buffer = nullptr;
    return result;
}

void* DATAFILE_read(const char* blockName, const char* path, int flags, size_t* outSize,
                    void* callerBuffer, int callerSize, bool unpack) {
    DataFileRead read;
    if (!DATAFILE_beginRead(&read, blockName, path, flags, outSize, callerBuffer, callerSize,
                            unpack))
        return nullptr;
    return DATAFILE_finishRead(&read);
}

void* DATAFILE_loadWithSize(const char* blockName, const char* path, int flags, size_t* outSize,
                            bool unpack) {
    // A size of its own keeps the caller's untouched on failure, since DATAFILE_beginRead writes
    // the size before the read has succeeded.
    size_t size = 0;
    void* data = DATAFILE_read(blockName, path, flags, &size, nullptr, 0, unpack);
    if (data && outSize) *outSize = size;
    return data;
}

void* DATAFILE_load(const char* blockName, const char* path, int flags, bool unpack) {
    return DATAFILE_loadWithSize(blockName, path, flags, nullptr, unpack);
}

int DATAFILE_loadInto(const char* path, void* buffer, int maxSize) {
    if (!buffer || maxSize <= 0) return 0;
    size_t size = 0;
    if (!DATAFILE_read("FILE", path, 0, &size, buffer, maxSize, false)) return 0;
    // The file's size, not the bytes copied: with maxSize 100 and a 500-byte file the buffer gets
    // the first 100 and the result is 500. A result above maxSize therefore means the data were
    // cut.
    return int(size);
}

void DATAFILE_free(void* block) {
    data_paths_detail::releaseBlock(block);
}

namespace data_paths_detail {
struct SharedFile {
    // The path as the first caller wrote it. It is compared letter by letter, so two spellings of
    // one file make two entries and two blocks.
    std::string path;
    void* block;
    size_t size;
    int holders;
};
std::mutex gSharedLock;
std::vector<SharedFile> gShared;
} // namespace data_paths_detail

const void* DATAFILE_loadShared(const char* blockName, const char* path, size_t* outSize) {
    using namespace data_paths_detail;
    if (!path) return nullptr;
    // Held across the load as well, so two threads asking for the same new path cannot both read
    // it. gHeapLock may be taken inside this lock, so the reverse order must not be introduced.
    std::lock_guard<std::mutex> hold(gSharedLock);
    for (SharedFile& f : gShared)
        if (f.path == path) {
            ++f.holders;
            if (outSize) *outSize = f.size;
            return f.block;
        }
    size_t size = 0;
    void* block = DATAFILE_loadWithSize(blockName, path, 0, &size, true);
    if (!block) return nullptr;
    gShared.push_back({path, block, size, 1});
    if (outSize) *outSize = size;
    return block;
}

void DATAFILE_releaseShared(const void* block) {
    using namespace data_paths_detail;
    if (!block) return;
    std::lock_guard<std::mutex> hold(gSharedLock);
    for (size_t i = 0; i < gShared.size(); ++i)
        if (gShared[i].block == block) {
            // A block must be given back once per successful DATAFILE_loadShared; one release too
            // many would free it under another holder.
            if (--gShared[i].holders == 0) {
                DATAFILE_free(gShared[i].block);
                // Erasing shifts the later entries down, which does no harm as the loop is left at
                // once.
                gShared.erase(gShared.begin() + long(i));
            }
            return;
        }
    PRINT_channel(PRINT_CHANNEL_ALERT,
                  "ERROR: DATAFILE_releaseShared - a block that is not a shared file's\n");
}

const char* LANG_systemCodeForLanguageId(int languageId) {
    // The low 10 bits are the primary language and the 6 above them the sub-language. 0x0416
    // splits into 22 and 1 and gives "brp"; 0x0816 splits into 22 and 2 and gives "por"; 22 with
    // another sub-language matches no row and falls back to "eng".
    const int primary = languageId & 0x3FF;
    const int sub = (languageId >> 10) & 0x3F;
    for (const auto& row : data_paths_detail::kSystemLanguages)
        if (row.primary == primary && (row.sub < 0 || row.sub == sub)) return row.code;
    return "eng";
}

const char* LANG_installCodeForLanguageId(int languageId) {
    const int primary = languageId & 0x3FF;
    for (const auto& row : data_paths_detail::kInstallLanguages)
        if (row.primary == primary) return row.code;
    // There is no default here, so callers must be ready for null.
    return nullptr;
}

const char* LANG_getSystemLanguageCode() {
    return LANG_systemCodeForLanguageId(port::userLanguageId());
}

const char* LANG_getInstallLanguageCode() {
    return LANG_installCodeForLanguageId(port::systemLanguageId());
}

SysLocalTime* SYS_getLocalTime(SysLocalTime* out) {
    if (!out) return out;
    // The clock is read once, so the fields belong to the same moment.
    const port::LocalTime now = port::localTimeNow();
    *out =
        SysLocalTime{now.year, now.month, now.day, now.dayOfWeek, now.hour, now.minute, now.second};
    return out;
}

void PRINT_logf(const char* format, ...) {
    if (!format) return;
    char text[8192];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 8191 characters and still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Printed through "%s" so that a percent sign in the finished text is not taken for a format
    // again.
    std::printf("%s", text);
}
