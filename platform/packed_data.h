// Packed data: the LZ77-style format of the core library's compressor.
//
// Header: a codec byte, the marker 0xFB, then (codec bit 0 set) an extra size field that no
// reader interprets, then the unpacked size. Codec bit 7 set makes the size fields 4 bytes wide,
// clear 3 bytes; all sizes are big-endian. Only the LZ codecs (0x10, 0x11, 0x90, 0x91) can be
// decoded; other recognised codec bytes only have their size read.
//
// The command stream that follows is a series of literal runs and back-references within the
// output (distances up to 131072 bytes, lengths up to 1028), ended by one of the bytes
// 0xFC-0xFF. Any encoder emitting those commands is compatible (tools/lib/packer.h is one).
//
// Every decoder here checks what it writes: a back-reference before the start of the output, or
// output beyond the header's unpacked size (or the destination), stops the decode with an error
// rather than touching memory outside the output. The forms without a source size trust the
// source to hold a whole stream; use PACK_decodechecked for data of known size.
#pragma once
#include <cstddef>
#include <cstdint>

enum PackError : int {
    PACK_OK = 0,
    PACK_ERROR_NOTPACKED,   // no LZ header (marker or codec byte)
    PACK_ERROR_TRUNCATED,   // the data ends before the header or the end command
    PACK_ERROR_DESTINATION, // the destination is smaller than the unpacked size
    PACK_ERROR_DISTANCE,    // a back-reference reaches before the start of the output
    PACK_ERROR_OVERRUN,     // the commands produce more than the unpacked size
    PACK_ERROR_SHORT,       // the stream ends before producing the unpacked size
    PACK_ERROR_OVERLAP,     // unpacking in place would overwrite packed bytes not yet read
};
const char* PACK_errortext(int error);

// Decodes when the data starts with an LZ header; the unpacked size, or 0 when the header is not
// the LZ form or the stream is damaged (nothing beyond the unpacked size is written).
uint32_t PACK_unpack(const void* source, void* destination);
uint32_t PACK_unpackdata(const void* source, void* destination);
// The decoder without the header check: returns the header's unpacked size and writes the packed
// length (header to the end command's literals); 0 and a packed length of 0 for a null source or
// a damaged stream.
uint32_t PACK_decode(void* destination, const void* source, uint32_t* outPackedLength);
// Checked decode of sourceSize bytes into a destination of destinationCapacity bytes. The
// destination may hold the source near its end (unpacking in place) as long as the output never
// overtakes the unread input. PACK_OK or the fault; the sizes are written on success only.
int PACK_decodechecked(void* destination, size_t destinationCapacity, const void* source,
                       size_t sourceSize, uint32_t* outUnpackedSize, uint32_t* outPackedLength);

// The unpacked size of a recognised header; 0 otherwise.
uint32_t PACK_getsize(const void* source);
uint32_t PACK_size(const void* source);
// As PACK_getsize for data of sourceSize bytes (0 when the header does not fit).
uint32_t PACK_getsizechecked(const void* source, size_t sourceSize);
// The unpacked size of a stream, and when asked its packed length, found by stepping over the
// commands without producing output. A walk that would pass sourceSize bytes gives a packed
// length of 0. A null source returns 0.
uint32_t PACKED_getStreamInfo(const void* source, uint32_t* outPackedLength,
                              size_t sourceSize = SIZE_MAX);
// The most any stream of packedSize bytes can unpack to (each 4-byte command copies at most
// 1028 bytes): a stated size above it marks a damaged header, before memory is taken for it.
uint64_t PACK_maxunpacked(size_t packedSize);
// Big-endian value of 1 to 4 bytes; 0 for any other width.
uint32_t PACK_readbe(const void* bytes, int width);

// File loaders: load the whole file (platform/file.h) and unpack it when it is packed.
// FILE_loadpack returns a block to free with FILE_free; a file that is not packed comes back as
// loaded. The loud forms report a failure through SYS_error, which ends the process.
void* FILE_loadpack(const char* path, int memtype);
void* FILE_loadpackquiet(const char* path, int memtype);
// Copies at most maxBytes (all when 0 or less) of the unpacked file into the buffer; the bytes
// copied, 0 on failure.
int FILE_loadpackat(const char* path, void* buffer, int maxBytes);
int FILE_loadpackatquiet(const char* path, void* buffer, int maxBytes);
// PACK_getsize of the file's first 128 bytes (0 for a file that is not packed).
uint32_t FILE_unpacksize(const char* path);
uint32_t FILE_unpacksizequiet(const char* path);
