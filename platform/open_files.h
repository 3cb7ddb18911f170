// The file system's table of open files.
//
// An entry stands for a host file, a host file mapped into memory, or a member of a mounted
// archive served from the archive's mapping. Handles are the bitwise complement of the entry's
// index, so they are always negative; 0 means "no file". A call on a handle that is not open
// sets the file error to port::kFileErrorBadHandle and fails (returns 0).
//
// Transfers are cut into host calls of at most OPENFILE_CHUNK bytes, and a read can be stopped
// between them from another thread (FILE_osstop).
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
    OPENFILE_DEFAULT_COUNT = 64,
    OPENFILE_CHUNK = 8192,
    // Host calls of the reads that whole-file loads make.
    OPENFILE_LARGE_CHUNK = 256 << 10,
};

// Open modes.
enum : int {
    FILEMODE_READONLY = 0x01,   // read access only; without it read and write
    FILEMODE_CREATE = 0x02,     // create (alone: fail when the file exists)
    FILEMODE_TRUNCATE = 0x04,   // empty an existing file; with CREATE: create or replace
    FILEMODE_MAP = 0x08,        // map the whole file into memory
    FILEMODE_NOBUFFER = 0x10,   // keep little of the data in the host's cache
    FILEMODE_SEQUENTIAL = 0x20, // sequential-scan hint
    FILEMODE_UNBOUNDED =
        0x40, // no disk-cache redirection; reads of a host file not cut at the size
    FILEMODE_NOARCHIVE = 0x80, // never look in mounted archives
};

// Bytes of memory FILE_osinit needs for count entries.
size_t FILE_osmemsize(int count);
// Closes every entry of a previous table, then takes the memory (count entries) as the table.
void FILE_osinit(int count, void* memory);
// Closes every open entry and forgets the table.
void FILE_oscloseall();

// Opens a path: a member path ("archive|member") in the mounted archives only; any other path
// as a host file, then, when that fails and searchArchives is 1, as a member of a mounted
// archive. The handle, or 0 (the reason in port::fileLastError()).
int FILE_sysopen(const char* path, int mode, int searchArchives);
// The host part of an open. 1 on full success; 0 otherwise, with *outHandle 0 when nothing was
// opened or the entry when only the mapping failed (its mode then lacks FILEMODE_MAP). A full
// table fails with port::kFileErrorTooManyOpen, a file of 2 GiB or more with kFileErrorTooBig.
int FILE_osopen(const char* path, int mode, int* outHandle);
// Makes an entry for size bytes of an archive's mapping; 1, or 0 when the table is full.
int FILE_osmember(const void* view, int size, int device, int* outHandle);

int FILE_osinfo(int handle, int* outMode, int* outSize);
// Transfers at the entry's position (the host file's own position is not used); the bytes moved (0
// for the whole transfer on a host failure, with the host's error left in port::fileLastError()).
// chunk: the most one host call moves (0: the entry's own, OPENFILE_CHUNK).
int FILE_osread(int handle, void* buffer, int count, int chunk = 0);
int FILE_oswrite(int handle, const void* buffer, int count);
// Positions at offset, cut to 0..size; 1, or 0 for a bad handle.
int FILE_osseek(int handle, int offset);
int FILE_ostell(int handle);
// Ends the file at its current position, then positions at offset; 0 for a mapped file.
int FILE_ostruncate(int handle, int offset);
int FILE_osclose(int handle);
// Stops a running read after its current chunk; the previous transfer-active flag.
int FILE_osstop(int handle);
const void* FILE_osview(int handle);
int FILE_osdevice(int handle);
// 1 when the entry has no host file behind it (an archive member).
int FILE_osismember(int handle);
// Deletes a file; 1 when done.
int FILE_osdelete(const char* path);
// Device number of a path: 0 for a member path or a path without a drive letter, else the
// drive letter's number (A = 1 ... Z = 26).
int FILE_pathdevice(const char* path);

// Hooks for the archive and disk-cache layers. Until they are installed, member lookups find
// nothing and no path is redirected.
//
// Looks a member up in the mounted archives: archivePath is the archive part of a member path
// (matched exactly) or null to search every mounted archive in mounting order. Fills the
// member's bytes, size and device and returns 1 when found.
using OpenFileMemberFinder = int (*)(const char* archivePath, const char* member,
                                     const void** outView, int* outSize, int* outDevice);
void FILE_setmemberfinder(OpenFileMemberFinder finder);
// Writes the cached copy's path for a path held completely by the disk cache; 1 when held.
using OpenFileCacheRedirect = int (*)(const char* path, char* outPath, size_t outSize);
void FILE_setcacheredirect(OpenFileCacheRedirect redirect);
