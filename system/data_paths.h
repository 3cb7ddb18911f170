// The data search path and whole-file reads.
//
// Data files are looked up in three folders, in order: the install folder, the CD folder and the
// user folder. Names may use either separator and any letter case.
#pragma once
#include <cstddef>

enum DataPathFolder : int {
    DATAPATH_INSTALL = 0,
    DATAPATH_CD = 1,
    DATAPATH_USER = 2,
};

// The folder of the program file; the data root when the setting "DATA_ROOT" is not set.
void DATAPATH_setProgramFolder(const char* folder);
// The user's save folder; the data root when never set.
void DATAPATH_setUserFolder(const char* folder);
// Sets the three folders: each starts as the data root ("DATA_ROOT", else the program folder,
// else the working folder); then the user folder as set, the install folder from "INSTALL DIR"
// and the CD folder from "CD DRIVE" when those settings exist.
void DATAPATH_init();
// Forgets the folders and the set program and user folders.
void DATAPATH_reset();
// The folder (ending with "/"), or the empty text before DATAPATH_init.
const char* DATAPATH_getFolder(int which);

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

// Reads the whole file found for the path into a new block (free it with DATAFILE_free), with
// one zero byte past the data. Null when the file is absent, empty or unreadable, or when unpack
// is asked for data that is packed (packed data cannot be read yet). blockName and flags name the
// memory the block is taken from.
void* DATAFILE_loadWithSize(const char* blockName, const char* path, int flags, size_t* outSize,
                            bool unpack);
void* DATAFILE_load(const char* blockName, const char* path, int flags, bool unpack);
void DATAFILE_free(void* block);
