// Blocking file calls of the core library.
//
// Each call queues file operations on the right file device, waits for them and collects their
// results, so a caller on any thread sees an ordinary blocking call while background streaming
// keeps running on the same devices. The whole-file calls run inside an atomic section of the
// file's device at the default priority, so they overtake queued background work.
//
// The reporting forms (FILE_load, FILE_size, ...) report a failure through SYS_error, which ends
// the process; the quiet forms and the handle-level calls return 0 or null.
#pragma once
#include <cstddef>
#include <cstdint>

// Memory-type bits read by the loaders (the rest goes to the allocator with the block).
enum : int {
    FILE_MEMTYPE_ROUND = 0x40,    // round the block up to 2048 bytes, open with mode 0x41
    FILE_MEMTYPE_CACHE = 0x10000, // hand the loaded file to the disk cache
    FILE_ROUND_SIZE = 2048,
    FILE_BIGHEADER_SIZE = 2704,
    FILE_DISKCACHE_PRIORITY = 200,
};

// Whole-file calls.
int FILE_exists(const char* path);
int FILE_existswait(const char* path, int priority);
int FILE_size(const char* path);
int FILE_sizequiet(const char* path);
void* FILE_load(const char* path, int memtype);
void* FILE_loadquiet(const char* path, int memtype);
// As FILE_load; on success also writes the file's size (before rounding) to *outSize.
void* FILE_loadsize(const char* path, int* outSize, int memtype);
void* FILE_loadsizequiet(const char* path, int* outSize, int memtype);
// Reads at most maxBytes (no limit when 0 or less) from the start into the buffer; the bytes read.
int FILE_loadat(const char* path, void* buffer, int maxBytes);
int FILE_loadatquiet(const char* path, void* buffer, int maxBytes);
// Loads every path quietly; 1 when all were loaded. Count below 1 returns 0.
int FILE_loadmultiple(int count, const char* const* paths, void** outBlocks, int memtype);
int FILE_loadmultiplequiet(int count, const char* const* paths, void** outBlocks, int memtype);
// Loads only the directory of a .big archive; null when the file is not one.
void* FILE_loadbigheader(const char* path, int memtype);
void* FILE_loadbigheaderquiet(const char* path, int memtype);
// Creates or replaces the file with size bytes; 1 when all were written.
int FILE_save(const char* path, const void* data, int size);
int FILE_savequiet(const char* path, const void* data, int size);
// Frees a block returned by the loaders.
void FILE_free(void* block);

// Handle-level calls.
int FILE_open(const char* path, int mode, int priority, int* outFile);
// Transfers in operations of at most 8192 bytes; the bytes moved.
int FILE_read(int file, int offset, void* buffer, int size, int priority);
int FILE_write(int file, int offset, const void* buffer, int size, int priority);
int FILE_close(int file, int priority);
int FILE_opensize(int file, int priority);
int FILE_seek(int file, int offset, int priority);
int FILE_delete(const char* path, int priority);

// Directory search. Patterns take * and ? in the last component, matched without regard to case.
enum : uint32_t {
    FILE_ATTRIBUTE_READONLY = 0x01,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_NORMAL = 0x80,
};
struct FileFind {
    uint32_t attributes;
    uint32_t size; // low 32 bits of the file's size
    void* handle;  // null when the search failed or ended
    char name[260];
};
int FILE_findfirst(const char* pattern, FileFind* find);
int FILE_findnext(FileFind* find);
void FILE_findclose(FileFind* find);

// Opens the path on the calling thread and writes its size; 1, or 0 with *outSize 0.
int FILE_directsize(const char* path, int mode, int* outSize);
// Full path of the name into a buffer of 260 bytes; 0 (the name copied) on failure.
int FILE_fullpath(const char* name, char* buffer);
int FILE_setdirectory(const char* path);
// The current folder into a buffer of 511 bytes; a longer folder is reported.
int FILE_getdirectory(char* buffer);
// The drive letter of a path that starts with one; 0 for a path without a drive.
int FILE_driveletter(const char* path);
int FILE_filedevice(int file);
int FILE_isarchivemember(int file);
int FILE_devicefor(const char* path);

// Hook of the disk cache: takes a copy of a loaded file. Until installed nothing is cached.
using FileCacheCopy = void (*)(const char* path, const void* data, int size, int priority);
void FILE_setcachecopy(FileCacheCopy copy);
