// Files and folders of the host system.
//
// The game writes paths with backslashes and in any letter case ("data\cmn\Ini.big"), as the
// file system it was made for accepted them. Every call here accepts either separator and finds
// existing files and folders without regard to case; a file that is created takes the letter
// case given for its own name, inside the existing folders found without regard to case.
//
// Failures return -1, false or null and leave an error code for the calling thread
// (fileLastError, the host's errno values); a successful call clears it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace port {

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// Error codes handed out by the file layer (the host's values).
enum : int {
    kFileErrorNone = 0,
    kFileErrorNotFound = 2,      // ENOENT
    kFileErrorBadHandle = 9,     // EBADF
    kFileErrorNoMemory = 12,     // ENOMEM
    kFileErrorExists = 17,       // EEXIST
    kFileErrorIsFolder = 21,     // EISDIR
    kFileErrorInvalid = 22,      // EINVAL
    kFileErrorTooManyOpen = 24,  // EMFILE
    kFileErrorTooBig = 27,       // EFBIG
    kFileErrorNameTooLong = 36,  // ENAMETOOLONG
    kFileErrorNotSupported = 38, // ENOSYS
    kFileErrorCancelled = 125,   // ECANCELED
};

int fileLastError();
void fileSetLastError(int error);

// Open flags.
enum : unsigned {
    kFileRead = 1u << 0,       // read access
    kFileWrite = 1u << 1,      // write access
    kFileCreate = 1u << 2,     // create the file when it is missing
    kFileExclusive = 1u << 3,  // with kFileCreate: fail when the file exists
    kFileTruncate = 1u << 4,   // empty an existing file
    kFileSequential = 1u << 5, // hint: read from start to end
    kFileNoCache = 1u << 6,    // hint: keep little of the data in the system's cache
};

// Opens a regular file (folders are refused); kNoFile on failure.
FileHandle fileOpen(const char* path, unsigned flags);
// Transfers at the current position; bytes moved (fewer at the end of the file), -1 on failure.
int64_t fileRead(FileHandle file, void* buffer, size_t count);
int64_t fileWrite(FileHandle file, const void* buffer, size_t count);
// Positioned transfers; the current position is not moved.
int64_t fileReadAt(FileHandle file, void* buffer, size_t count, int64_t offset);
int64_t fileWriteAt(FileHandle file, const void* buffer, size_t count, int64_t offset);
// Moves the position to an absolute offset; the new position or -1.
int64_t fileSeek(FileHandle file, int64_t offset);
int64_t fileTell(FileHandle file);
int64_t fileSize(FileHandle file);
// Sets the file's length (cutting or extending it).
bool fileTruncate(FileHandle file, int64_t size);
bool fileClose(FileHandle file);

// Maps size bytes of the file from its start; null on failure (an empty file cannot be mapped).
void* fileMap(FileHandle file, size_t size, bool writable);
bool fileUnmap(void* view, size_t size);
// Lets the system take back the pages of [bytes, bytes + size), once they have been copied out,
// when the range is inside a read-only view made by fileMap: the view stays valid, and a page
// touched again comes back from the file. The page the range starts in goes with them (a reader
// copying in chunks finished it with the chunk before); the partial page at its end stays for the
// next chunk. Any other memory is left alone.
void fileViewDone(const void* bytes, size_t size);
// Gives back every page of a read-only view made by fileMap (nothing for any other memory). The
// file's pages are cached in large blocks that a first touch maps whole (2 MiB of an archive for
// a look at its directory): a reader that looked up a few bytes in place lets them go.
void fileViewGiveBack(const void* view);
// Copies [bytes, bytes + size) of a read-only view made by fileMap out of its file, without
// touching the view's pages; false (nothing known copied) when the range is not inside such a
// view or the file cannot be read.
bool fileViewRead(void* out, const void* bytes, size_t size);

// Saves a file the player owns (layouts, key maps, settings) so that it is never lost or
// damaged: nothing is written when the file already holds exactly these bytes; otherwise the
// data goes into a new temporary file beside it, which reaches the disk before it is renamed over
// the old name, so a crash or a full disk leaves the old file or the new one, whole. A symbolic
// link found at the path is replaced, never followed (what it points at is left alone); a folder
// there is refused. Missing folders above the file are created. An existing file keeps its
// permission bits; a new one is readable by all and writable by its owner.
enum class SaveResult : int { kFailed = 0, kWritten = 1, kUnchanged = 2 };
SaveResult fileSaveSafely(const char* path, const void* data, size_t size);

bool fileDelete(const char* path);
// Renames or moves a file or folder, replacing an existing file of the new name.
bool fileRename(const char* from, const char* to);
// True when the path names an existing regular file.
bool fileExists(const char* path);

// Creates the folder and any missing folders above it; true also when it exists already.
bool folderCreate(const char* path);
bool folderExists(const char* path);

// Folder listing ("." and ".." are left out).
struct FolderEntry {
    char name[256];
    bool folder;
    bool readOnly;
    uint64_t size;
};
struct FolderSearch;
FolderSearch* folderOpen(const char* path);
// The next entry; false at the end.
bool folderNext(FolderSearch* search, FolderEntry* entry);
void folderClose(FolderSearch* search);

// Writes the host path for a game path into out: forward slashes, and every existing leading
// part spelled as it is stored. Components past the first missing one stay as given. Returns
// true when the whole path exists; false (and out empty) when out is too small.
bool fileResolvePath(const char* path, char* out, size_t outSize);

// Absolute host path of a game path (resolved as above); false when out is too small.
bool fileFullPath(const char* path, char* out, size_t outSize);
bool folderSetCurrent(const char* path);
bool folderGetCurrent(char* out, size_t outSize);

} // namespace port
