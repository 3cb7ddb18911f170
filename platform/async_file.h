// Asynchronous whole-file loads and reads on the file devices.
//
// A request is a small state machine driven by file-operation callbacks on the device thread:
// open, size query (loads into a new block only), a chain of reads of at most 8192 bytes, close.
// The caller polls ASYNCFILE_isdone or installs a callback, and finally releases the request to
// take the buffer and the bytes read.
//
// Handles: the low 8 bits are the request's slot, the upper 24 bits a process-wide serial; a
// handle is at least 256 and 0 means "no request". A handle stays valid until the request is
// released (or cancelled before its release).
//
// Argument errors and a failure to queue an operation are reported through SYS_error (fatal).
#pragma once
#include <cstdint>

using AsyncRequest = int32_t;
using AsyncFileCallback = void (*)(AsyncRequest handle);

enum : int {
    ASYNCFILE_MAX_REQUESTS = 256,
    ASYNCFILE_CHUNK = 8192,
    ASYNCFILE_PRIORITY_START = 100,
    ASYNCFILE_PRIORITY_FOLLOWUP = 99, // requests under way pass ahead of new opens
};

// Makes the pool of count requests (at most 256). The pool block and the loaded blocks come from
// the file system's allocate hook.
void ASYNCFILE_init(int count, int memtype);
// Cancels every request, waits until no operation is in flight and frees the pool. Does nothing
// without a pool.
void ASYNCFILE_shutdown();
// Whether a pool exists.
int ASYNCFILE_initialised();

// Loads the whole file into a new block named "ASYNCFILEBUF" with the memtype. A file that does
// not open, or whose block cannot be had, completes with no buffer and 0 bytes.
AsyncRequest ASYNCFILE_load(const char* path, int memtype);
// Loads at most count bytes from the start of the file into the caller's buffer.
AsyncRequest ASYNCFILE_loadat(const char* path, void* buffer, int count);
// Reads size bytes at offset from an open file into the caller's buffer (no open, no close).
AsyncRequest ASYNCFILE_read(int file, int offset, void* buffer, int size);

// Installs the completion callback (run on the device thread, or at once on the calling thread
// when the request is already complete).
void ASYNCFILE_setcallback(AsyncRequest handle, AsyncFileCallback callback);
// 1 complete, 0 still running, -1 unknown handle.
int ASYNCFILE_isdone(AsyncRequest handle);
// Waits for completion and frees the request: 1 with the buffer's start and the bytes read (a
// loaded block then belongs to the caller; free it through the file system's free hook), or -1
// for an unknown or cancelled request (null and 0).
int ASYNCFILE_release(AsyncRequest handle, void** outBuffer, int* outSize);
// 1, or -1 for an unknown request or one cancelled already. A cancelled load frees its block.
int ASYNCFILE_cancel(AsyncRequest handle);
