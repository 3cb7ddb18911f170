// The data search path, whole-file reads, archive mounts, the language code and small system
// shims.
//
// Data files are looked up in three folders, in order: the install folder, the CD folder and the
// user folder. Names may use either separator and any letter case.
//
// Whole-file reads go through the core file system and take their blocks from the memory classes
// once both run; before that (tools, early start-up, tests) they read the host's files directly
// into blocks of the C++ heap. Either way DATAFILE_free releases the block.
#pragma once
#include <cstddef>
#include <cstdint>

enum DataPathFolder : int {
    DATAPATH_INSTALL = 0,
    DATAPATH_CD = 1,
    DATAPATH_USER = 2,
};

// The folder of the program file; the data root when the setting "DATA_ROOT" is not set.
void DATAPATH_setProgramFolder(const char* folder);
// The user's save folder; the data root when never set.
void DATAPATH_setUserFolder(const char* folder);
// The program file's name, used by the running-from-CD test ("pitchside" when never set).
void DATAPATH_setProgramName(const char* name);
// The running-from-CD test: true when the program file at the path sits on a read-only disc.
using DataPathCdProbe = bool (*)(const char* programPath);
// Null restores the host test.
void DATAPATH_setCdProbe(DataPathCdProbe probe);
// Sets the three folders: each starts as the data root ("DATA_ROOT", else the program folder,
// else the working folder); the running-from-CD flag is set when the program file in the
// install folder sits on a read-only disc; then the user folder as set, and, when "CD DRIVE"
// exists, the CD folder from it and the install folder from "INSTALL DIR" (the flag cleared).
void DATAPATH_init();
// Forgets the folders, the set program and user folders and the probe.
void DATAPATH_reset();
// The folder (ending with "/"), or the empty text before DATAPATH_init.
const char* DATAPATH_getFolder(int which);
// While set the install folder is not searched.
bool DATAPATH_isRunningFromCd();
// True when the text equals the CD folder exactly.
bool APP_isCdDrivePath(const char* root);

// Finds the name along the search path. A name with a drive letter ("C:...") or an absolute path
// is taken as it stands. True with the found path in out; false with the user-folder candidate in
// out when the file exists nowhere (or out is empty when the path does not fit).
bool DATAFILE_searchPath(char* out, size_t outSize, const char* name);
// As DATAFILE_searchPath, except that archive member paths ("archive|member") and names that
// exist as written are not searched for.
bool DATAFILE_resolveName(char* out, const char* name, size_t outSize);
// Replaces the path in place by its resolved form (the buffer holds maxLength bytes).
void DATAFILE_resolvePath(char* path, size_t maxLength);
bool DATAFILE_exists(const char* name);
// Size of the resolved file, 0 when it cannot be had (no report).
int DATAFILE_size(const char* name);
// Runs the due periodic tasks, then saves the buffer to the path as written, replacing the file
// whole or not at all (port::fileSaveSafely); true when the file holds the buffer afterwards.
bool DATAFILE_save(const char* path, const void* data, int size);
// Mounts the resolved archive; its id, 0 on failure.
int DATAFILE_mountArchive(const char* path, int memtype);
void DATAFILE_unmountArchive(int archiveId);
// The directory header of the resolved archive in a new block (free with DATAFILE_free), or null.
void* DATAFILE_loadBigHeader(const char* path, int memtype);

// One whole-file read in two steps.
struct DataFileRead {
    int file;      // open file handle
    int operation; // queued read, 0 when none
    int fileSize;
    void* buffer; // where the file is read to
    const char* blockName;
    char path[260]; // the resolved path
    int flags;      // memtype of the final block
    size_t* outSize;
    void* callerBuffer;
    int callerSize;
    bool unpack;
    // Internal.
    bool host; // read straight from the host (file system not running)
    int asked; // bytes the read asked for
    int got;   // bytes a host read moved
};

// Opens the resolved path, sizes it, picks the buffer and starts the read. False (nothing held)
// when the file cannot be opened, is empty or no buffer can be had. The size goes through
// outSize when given. With unpack the file is read into a temporary block; without, into the
// caller's buffer (at most callerSize bytes) or a new block of the file's size + 1 (the extra byte
// zero).
bool DATAFILE_beginRead(DataFileRead* read, const char* blockName, const char* path, int flags,
                        size_t* outSize, void* callerBuffer, int callerSize, bool unpack);
// Waits for the read and closes the file; the buffer, or null on failure. With unpack, packed
// data are unpacked into the caller's buffer (which must hold the unpacked size, else failure)
// or a new block, and outSize reports the unpacked size; unpacked data are copied likewise.
void* DATAFILE_finishRead(DataFileRead* read);
void* DATAFILE_read(const char* blockName, const char* path, int flags, size_t* outSize,
                    void* callerBuffer, int callerSize, bool unpack);

// Reads the whole file found for the path into a new block (free it with DATAFILE_free), with
// one zero byte past the data; with unpack, packed data come back unpacked. Null when the file is
// absent, empty, unreadable or damaged. blockName and flags name the memory the block is taken
// from.
void* DATAFILE_loadWithSize(const char* blockName, const char* path, int flags, size_t* outSize,
                            bool unpack);
void* DATAFILE_load(const char* blockName, const char* path, int flags, bool unpack);
// Reads at most maxSize bytes of the file into the buffer; the file's size, 0 when it cannot be
// opened.
int DATAFILE_loadInto(const char* path, void* buffer, int maxSize);
void DATAFILE_free(void* block);
// The whole file (unpacked) read once for all who hold it: the first holder's call reads it as
// DATAFILE_loadWithSize does, later calls for the same path while any holder keeps it give the
// same block (read only). Each holder gives it back with DATAFILE_releaseShared; it goes with
// the last. Null as for DATAFILE_loadWithSize.
const void* DATAFILE_loadShared(const char* blockName, const char* path, size_t* outSize);
void DATAFILE_releaseShared(const void* block);

// The language code of the user's language ("eng" when the language is not one of the game's).
const char* LANG_getSystemLanguageCode();
// The code of the system's language among the installable ones, or null.
const char* LANG_getInstallLanguageCode();
// The same for a given Windows language id (primary in the low 10 bits, sub-language above).
const char* LANG_systemCodeForLanguageId(int languageId);
const char* LANG_installCodeForLanguageId(int languageId);

struct SysLocalTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t dayOfWeek;
    int32_t hour;
    int32_t minute;
    int32_t second;
};
SysLocalTime* SYS_getLocalTime(SysLocalTime* out);

// Formats into an 8192-byte buffer and prints it on the standard output.
void PRINT_logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
