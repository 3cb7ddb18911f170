// .big archives: one file holding a directory of named members followed by the members' bytes.
//
// The directory starts at byte 0; every number in it is big-endian. Three forms exist:
//   "BIGF"        16-byte header, entries with a 4-byte offset and a 4-byte size;
//   "BIG" + digit 16-byte header, entries with an n-byte offset and an n-byte size (4 bytes when
//                 n is above 4; offsets wider than 4 bytes keep their low 32 bits);
//   0xC0 0xFB     6-byte header, entries with 3-byte offset and size.
// Each entry is followed by its NUL-terminated name. The last 8 bytes of the directory may be a
// trailer: a letter, three digits and a 32-bit value; the entry scan stops before it.
//
// Two kinds of access:
//  - the BIGFILE_* readers work on a directory (or a whole archive image) in memory that the
//    caller trusts to hold at least the directory size its header states. They never report:
//    an unknown form, a missing member or a damaged entry give null (offset and size 0). An entry
//    running past the end of the directory ends the scan instead of being read.
//  - BigArchive checks an image of known size first: the directory against the image and the
//    file, and every member's offset + size against the file. Use it for anything read from disk.
//
// BIGFILE_installlookup hands the directory lookup to the file system, so that mounted archives
// and "archive path|member name" paths work (platform/file_device.h).
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
    BIGFILE_TYPE_NONE = 0,
    BIGFILE_TYPE_SHORT = 1, // 0xC0 0xFB
    BIGFILE_TYPE_BIGF = 2,  // "BIGF"
    BIGFILE_TYPE_BIGN = 3,  // "BIG" and a width digit
    BIGFILE_NAME_MAX = 260, // buffer size BIGFILE_entryname assumes when none is given
};

// Directory readers.
const char* BIGFILE_findentry(const void* directory, const char* name, int index,
                              uint32_t* outOffset, uint32_t* outSize);
const char* BIGFILE_find(const void* directory, const char* name, int index, uint32_t* outOffset,
                         uint32_t* outSize);
uint32_t BIGFILE_entryoffset(const void* directory, const char* name);
uint32_t BIGFILE_entryoffset2(const void* directory, const char* name);
// directory + the entry's offset (also for an offset of 0), or null when there is no such entry.
const void* BIGFILE_entrybyindex(const void* directory, int index);
const void* BIGFILE_entrybyindex2(const void* directory, int index);
// directory + the named entry's offset; null for a null name, an absent one or an offset of 0.
const void* BIGFILE_entrybyname(const void* directory, const char* name);
const void* BIGFILE_entrybyname2(const void* directory, const char* name);
// For each comma-separated name of the list, in order, writes directory + offset (or null) to the
// next slot of outAddresses. Returns the number of slots written. The list is not changed.
int BIGFILE_entriesbynames(const void* directory, char* list, const void** outAddresses);
// The entry count of the header (0 for an unknown form). The scans never rely on it.
int BIGFILE_entrycount(const void* directory);
// Copies the entry's name into the buffer (cut to bufferSize - 1 characters) and returns the
// buffer; an empty text and null when there is no such entry.
char* BIGFILE_entryname(const void* directory, int index, char* buffer,
                        size_t bufferSize = BIGFILE_NAME_MAX);
char* BIGFILE_entryname2(const void* directory, int index, char* buffer,
                         size_t bufferSize = BIGFILE_NAME_MAX);
int BIGFILE_type(const void* directory);
// Bytes from the start of the file to the end of the directory (0 for an unknown form).
uint32_t BIGFILE_headersize(const void* directory);
// 8 with the trailer's number and value when the directory ends in a trailer, else 0.
int BIGFILE_trailer(const void* directory, int* outNumber, uint32_t* outValue);
int BIGFILE_trailernumber(const void* directory);
// Resumable lookup: when *cursorIndex is at least 1 and not above index, the walk resumes at
// *cursorEntry (an entry's first byte, as left by an earlier call) counting from *cursorIndex;
// otherwise it starts at the first entry. A lookup by name passes index 0. On a match the entry
// and its index go back into the cursor. A cursor outside this directory's entries is ignored.
const char* BIGFILE_findentrycursor(const void* directory, const char* name, int index,
                                    uint32_t* outOffset, uint32_t* outSize,
                                    const void** cursorEntry, int* cursorIndex);
const char* BIGFILE_findentrycursor2(const void* directory, const char* name, int index,
                                     uint32_t* outOffset, uint32_t* outSize,
                                     const void** cursorEntry, int* cursorIndex);

// Checked access to an archive image of known size.
enum BigArchiveError : int {
    BIGARCHIVE_OK = 0,
    BIGARCHIVE_ERROR_NOTARCHIVE,   // no archive marker at byte 0
    BIGARCHIVE_ERROR_HEADER,       // the image ends inside the header
    BIGARCHIVE_ERROR_WIDTH,        // "BIG" followed by neither "F" nor a digit 1-9
    BIGARCHIVE_ERROR_DIRECTORY,    // the stated directory size is smaller than the header
    BIGARCHIVE_ERROR_TRUNCATED,    // the directory runs past the end of the image or the file
    BIGARCHIVE_ERROR_ENTRY,        // an entry's fields or name run past the end of the directory
    BIGARCHIVE_ERROR_MEMBERPASTEND // a member's offset + size lie past the end of the file
};
const char* BIGARCHIVE_errortext(int error);

struct BigArchiveEntry {
    uint32_t offset;
    uint32_t size;
    const char* name; // inside the image
};

class BigArchive {
  public:
    // Checks the image: imageSize bytes from byte 0 of an archive file of fileSize bytes (0: the
    // image is the whole file). When the image holds only the directory, members are checked
    // against fileSize and Data() gives null for those beyond the image. BIGARCHIVE_OK or the
    // first fault found; on a fault the archive stays closed.
    int Open(const void* image, size_t imageSize, size_t fileSize = 0);
    void Close();
    bool IsOpen() const { return image_ != nullptr; }
    int Error() const { return error_; }
    // Index of the entry the fault was found in, -1 when it was not an entry's.
    int ErrorEntry() const { return errorEntry_; }

    int Form() const { return form_; }
    uint32_t DirectorySize() const { return directorySize_; }
    // Entries in the directory (walked, not the header's count).
    int Count() const { return count_; }
    const unsigned char* Image() const { return image_; }

    bool Entry(int index, BigArchiveEntry* out) const;
    // The first entry whose name equals name without regard to case.
    bool Find(const char* name, BigArchiveEntry* out, int* outIndex = nullptr) const;
    // Walks the entries in order: start with a cursor of 0, then pass it back.
    bool Next(uint32_t* cursor, BigArchiveEntry* out) const;
    // The member's bytes, or null when they lie beyond the image.
    const unsigned char* Data(const BigArchiveEntry& entry) const;

  private:
    int Fail(int error, int entry);

    const unsigned char* image_ = nullptr;
    size_t imageSize_ = 0;
    int form_ = 0;
    uint32_t directorySize_ = 0;
    int count_ = 0;
    int error_ = BIGARCHIVE_OK;
    int errorEntry_ = -1;
};

// The file system's directory lookup (FileArchiveLookup): checks the whole mapped archive and
// finds the member; 0 for a damaged archive or a missing member.
int BIGFILE_archivelookup(const void* image, uint32_t imageSize, const char* name,
                          uint32_t* outOffset, uint32_t* outSize);
// Installs BIGFILE_archivelookup into the file system (idempotent). Call once at start-up, before
// the first archive is mounted.
void BIGFILE_installlookup();
