// Stream buffers: continuous data (streamed sound and movie data) fed from files or memory to up
// to 16 readers without pauses.
//
// The owner hands over one memory block. The buffer keeps a queue of stream requests (a file
// from a start offset, or a memory area) and reads them one after the other in chunks into a
// ring inside the block. The data are packets, each beginning with a 4-byte identifier and a
// 4-byte size of the whole packet (little-endian, header included, at most 0xFFFFFF); each
// packet is routed by its identifier to a reader, which takes packets in order and releases them
// when done. A packet whose identifier equals the request's end key ends that request. Below the
// low-water mark the file reads switch to the urgent priority.
//
// Reads complete on the file device's thread, which splits the packets and issues the next
// read; readers run on the consumer's thread. A consumer that runs at a pace of its own rather than
// the machine's (a headless run) has the reads done in step with its calls (STRM_setinstep).
#pragma once
#include <cstdint>

struct StreamBuffer;

// One reader; STRM_create returns the array of them (reader 1 first). Every operation takes that
// array (or any of its readers).
struct StreamReader {
    StreamBuffer* buffer;
    int32_t number;    // 1-based
    int32_t available; // bytes of packets routed to it and not yet taken
    uint8_t* next;     // its next packet in the ring
};

enum : int {
    STRM_MIN_RING = 6144,
    STRM_MAX_PACKET = 0xFFFFFF,
    STRM_DISCARD = -1, // reader numbers of a route that drops its packets
    STRM_DISCARD2 = -2,
};
// Buffer states.
enum : int { STRM_IDLE = 0, STRM_READING = 1, STRM_STALLED = 2 };
// Request states (0 for an unknown handle).
enum : int {
    STRM_REQUEST_FREE = 0,
    STRM_REQUEST_QUEUED = 1,
    STRM_REQUEST_READING = 2,
    STRM_REQUEST_DONE = 3,
    STRM_REQUEST_CANCELLED = 4,
    STRM_REQUEST_FAILED = 5, // its file could not be opened, or its data were not packets
};

// Lays the block out; null when slots is outside 2..256, routes outside 1..16, readers outside
// 1..routes, or the ring would get fewer than 6144 bytes.
StreamReader* STRM_create(int slots, int routes, int readers, void* block, int blockSize);
// Bytes besides the ring (header, slots, routes, readers and 64 bytes of alignment slack).
int STRM_memsize(int slots, int routes, int readers);
// Ignored unless idle, index 1..routes, reader 1..readers or -1/-2, and the last route catches
// everything (mask and value 0).
void STRM_setroute(StreamReader* readers, int index, uint32_t mask, uint32_t value, int reader);
void STRM_setpriorities(StreamReader* readers, int normal, int urgent);
void STRM_setlowwater(StreamReader* readers, int bytes);
void STRM_seturgent(StreamReader* readers, int flag);
// In step (off at creation): each call of the consumer that starts reading (queueing on an idle
// buffer, a release that ends a stall, a cancel that moves on) returns only once the reading has
// gone as far as it can: performed on the calling thread while the file device is free, waited
// for otherwise. What the readers find then follows from the consumer's calls alone, never from
// how fast the file device was, so a run on its own clock hears the same every time. Never used
// from a file device's thread (a read would wait for itself).
void STRM_setinstep(StreamReader* readers, int on);
// Request handles (0 without a free slot or for bad arguments).
int STRM_queuefile(StreamReader* readers, const char* fileName, int startOffset, int32_t endKey);
// A size of 0 means: up to and including the first packet whose identifier is the end key.
int STRM_queuememory(StreamReader* readers, const void* memory, int size, int32_t endKey);
StreamReader* STRM_getreader(StreamReader* readers, int number);
int STRM_readernumber(const StreamReader* reader);
// Takes the reader's next packet, or null when nothing is available.
uint8_t* STRM_nextpacket(StreamReader* reader);
int STRM_available(const StreamReader* reader);
void STRM_releasepacket(StreamReader* readers, uint8_t* packet);
int STRM_getstate(StreamReader* readers);
int STRM_isidle(StreamReader* reader);
int STRM_ringsize(StreamReader* readers);
int STRM_buffered(StreamReader* readers);
int STRM_isurgent(StreamReader* readers);
int STRM_chunk(StreamReader* readers);
int STRM_requestof(StreamReader* reader);
int STRM_requeststate(StreamReader* readers, int handle);
// True when the request's source ended inside a packet (a truncated file): what followed the last
// whole packet was dropped.
bool STRM_requestcutshort(StreamReader* readers, int handle);
void STRM_cancelrequest(StreamReader* readers, int handle);
void STRM_stop(StreamReader* readers);
void STRM_destroy(StreamReader* readers);

// Packet header helpers (little-endian words).
int32_t STRM_packetid(const uint8_t* packet);
int32_t STRM_packetsize(const uint8_t* packet);
