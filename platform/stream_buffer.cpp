/*
 * Streams packets from queued files or memory blocks through a ring in caller-supplied memory and
 * hands them to numbered readers. A request runs from startNext through closing and opening a file
 * if needed, then fillFrom queues a read, readDone passes the bytes to afterRead, and splitLocked
 * cuts them into packets. That chain drives itself through file-device callbacks until the queue
 * is empty or the ring is full; in the second case STRM_releasepacket starts it again. Ring
 * positions, requests and reader counts are changed under the buffer's lock, which is let go
 * before the next step of the chain is called. Space is regained in ring order, so a packet that
 * stays unreleased holds back everything behind it.
 */
#include "platform/stream_buffer.h"

#include "platform/critical_section.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "platform/file_inline_scope.h"
#include "platform/open_files.h"
#include "platform/timer.h"
#include "port/os/clock.h"
#include "port/os/file_lookup.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace stream_buffer_detail {

constexpr uint32_t kTag =
    uint32_t('S') | uint32_t('T') << 8 | uint32_t('R') << 16 | uint32_t('M') << 24;
// These two values stand in a packet's id field inside the ring: a released packet is skipped by
// its size, and a wrap marker sends the walk to ringRestart. Ids and end keys with these values
// are refused on the way in.
constexpr int32_t kReleased = -2;
constexpr int32_t kWrap = -1;

// One queued piece of streaming work, kept in a slot of a fixed array and linked either into the
// play order or into the free list. For a file, offsetOrSize is the start offset; for memory it is
// the byte count. The memory pointer is stored as given, so the block must stay valid until it has
// been read. dataStart is set when the request starts and means nothing while it is still queued.
struct Request {
    int32_t handle;
    int32_t state;
    Request* previous;
    Request* next;
    int32_t source; // 0 file, 1 memory
    char fileName[260];
    const uint8_t* memory;
    int32_t offsetOrSize;
    int32_t endKey;
    // The source ended inside a packet: the bytes after the last whole packet were dropped.
    bool cutShort;
    uint8_t* dataStart;
};

// Matches a packet when its id masked with mask equals value. Routes are tried in index order and
// the first match decides, so narrow routes must come before broad ones.
struct Route {
    uint32_t mask;
    uint32_t value;
    int32_t reader;
};

} // namespace stream_buffer_detail

// The control block at the front of the caller's memory. Going round the ring, consume comes
// first, then packet, then fill: consume to packet holds whole packets not yet regained, and
// packet to fill holds bytes read but not yet cut into a packet.
struct StreamBuffer {
    uint32_t tag;
    CriticalSection lock;
    stream_buffer_detail::Request* slots;
    int32_t slotCount;
    stream_buffer_detail::Route* routes;
    int32_t routeCount;
    StreamReader* readers;
    int32_t readerCount;
    uint8_t* ringStart;
    // Where the walk continues after a wrap marker. It can lie up to 63 bytes behind ringStart,
    // because a moved partial packet may be placed to end on a 64-byte boundary.
    uint8_t* ringRestart;
    uint8_t* blockEnd;
    // Written under the lock by the device thread; read without it by the state queries.
    std::atomic<int32_t> state;
    int32_t normalPriority;
    int32_t urgentPriority;
    int32_t lowWater;
    int32_t urgent;
    int32_t buffered;
    uint8_t* consume;
    uint8_t* packet;
    uint8_t* fill;
    stream_buffer_detail::Request* head;
    stream_buffer_detail::Request* current;
    stream_buffer_detail::Request* tail;
    stream_buffer_detail::Request* freeSlots;
    char currentFile[260];
    int32_t openFile;
    int32_t sourcePosition;
    std::atomic<int32_t> operation; // file operation in flight, 0 when none
    // File-device callbacks still running on this buffer: the operation is marked done at the
    // start of its callback, so destroying waits for the callback itself to return too.
    std::atomic<int32_t> callbacks{0};
    // Steps as each callback ends: settle() sleeps on it.
    std::atomic<uint32_t> callbacksEnded{0};
    int32_t lastRead;
    int32_t chunk;
    bool inStep;
};

namespace stream_buffer_detail {

std::atomic<uint32_t> gSerial{0};

// Works for powers of two only: with a = 64, address 0x1005 becomes 0x1040, and an aligned address
// stays as it is.
uint8_t* alignUp(uint8_t* p, uintptr_t a) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1));
}

// Reads little-endian byte by byte, so a packet may start at an address that is not a multiple of
// 4.
int32_t rd(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
void wr(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// Every reader points back to its buffer, so any reader of the buffer serves as the handle in the
// public calls. The tag is set at the end of STRM_create and cleared by STRM_destroy.
StreamBuffer* bufferOf(StreamReader* readers) {
    if (!readers || !readers->buffer || readers->buffer->tag != kTag) return nullptr;
    return readers->buffer;
}

class Guard {
  public:
    explicit Guard(StreamBuffer* sb) : sb_(sb) { SYS_entercritical(&sb_->lock); }
    ~Guard() { SYS_leavecritical(&sb_->lock); }

  private:
    StreamBuffer* sb_;
};

// Identifiers the ring keeps for its wrap and released markers.
bool reservedId(int32_t id) {
    return id == kWrap || id == kReleased;
}

// Drops the reader number that splitLocked keeps in the top byte of the size word.
int32_t plainSize(const uint8_t* p) {
    return rd(p + 4) & STRM_MAX_PACKET;
}

// A free slot's handle is its bare index, below 256, while handles given out by queue are 256 or
// more or negative, so the two never coincide.
void freeSlot(StreamBuffer* sb, Request* r) {
    r->state = STRM_REQUEST_FREE;
    r->handle = int32_t(r - sb->slots);
    r->next = sb->freeSlots;
    r->previous = nullptr;
    sb->freeSlots = r;
}

// Leaves the request's own links untouched, so a caller walking the list must fetch the next
// pointer before freeSlot changes it.
void unlink(StreamBuffer* sb, Request* r) {
    if (r->previous)
        r->previous->next = r->next;
    else
        sb->head = r->next;
    if (r->next)
        r->next->previous = r->previous;
    else
        sb->tail = r->previous;
    if (sb->current == r) sb->current = nullptr;
}

// The low 8 bits select the slot; the full comparison then rejects a handle whose slot has been
// reused since, because each use carries a new serial.
Request* findRequest(StreamBuffer* sb, int handle) {
    if (handle == 0) return nullptr;
    const int index = handle & 0xFF;
    if (index >= sb->slotCount) return nullptr;
    Request* r = &sb->slots[index];
    if (r->state == STRM_REQUEST_FREE || r->handle != handle) return nullptr;
    return r;
}

// Frees the head request once the consume position has reached the data of the one after it.
void freeFinishedLocked(StreamBuffer* sb) {
    // A request is finished with when consume stands exactly where the next started request
    // begins. The last started request therefore keeps its slot, and its state can still be asked
    // for, until a later one starts and consume reaches it.
    while (sb->head && sb->head->next && sb->head->next->state != STRM_REQUEST_QUEUED &&
           sb->head != sb->current && sb->consume == sb->head->next->dataStart) {
        Request* r = sb->head;
        unlink(sb, r);
        freeSlot(sb, r);
    }
}

// Moves the consume position past released packets and wrap markers.
void advanceConsumeLocked(StreamBuffer* sb) {
    freeFinishedLocked(sb);
    // Steps one packet at a time and checks for finished requests after each step: the check
    // compares positions for equality, so jumping several packets at once could pass a request's
    // start unnoticed.
    while (sb->consume != sb->packet) {
        const int32_t id = rd(sb->consume);
        if (id == kWrap) {
            sb->consume = sb->ringRestart;
        } else if (id == kReleased) {
            sb->consume += plainSize(sb->consume);
        } else {
            break;
        }
        freeFinishedLocked(sb);
    }
}

void startNext(StreamBuffer* sb, int priority);
void fillFrom(StreamBuffer* sb, int priority);

// Says that a request's data are damaged, once for a file played again and again (a looping
// track): a file is named again only after another one was.
void reportDamaged(const Request* r, const char* what) {
    static std::mutex lock;
    static char last[260] = "";
    std::string name = port::shownPath(r->source == 1 ? "a memory stream" : r->fileName);
    std::lock_guard<std::mutex> hold(lock);
    if (name == last) return;
    std::snprintf(last, sizeof last, "%s", name.c_str());
    PRINT_channel(PRINT_CHANNEL_ALERT, "STRM - %s is damaged: %s.\n", name.c_str(), what);
}

// Splits the new bytes into packets; true when an end packet was met.
bool splitLocked(StreamBuffer* sb, Request* r) {
    // Eight bytes are the header, id and size, without which nothing can be decided. A shorter
    // rest waits between packet and fill for the next read.
    while (sb->fill - sb->packet >= 8) {
        uint8_t* p = sb->packet;
        int32_t id = rd(p);
        int32_t size = rd(p + 4);
        // The unsigned comparison also catches negative sizes, and the lower bound guarantees that
        // each step moves forward by at least a header.
        if (uint32_t(size) > uint32_t(STRM_MAX_PACKET) || size < 8) {
            // Not a packet: the request ends here.
            reportDamaged(r, "it holds bytes that are no stream packet, and ends there");
            // The bad header is rewritten as an 8-byte end packet, so the readers still see the
            // request end with its end key.
            id = r->endKey;
            size = 8;
            wr(p, id);
            wr(p + 4, size);
        } else if (reservedId(id)) {
            // The ring's own markers cannot come from the data: taken as they stand, the
            // consume walk would follow them for ever. The request ends here, failed.
            reportDamaged(r, "a packet of a reserved identifier is refused, and it ends there");
            r->state = STRM_REQUEST_FAILED;
            id = r->endKey;
            size = 8;
            wr(p, id);
            wr(p + 4, size);
        }
        // The packet is not complete yet. It stays where it is, and roomLocked moves it if the
        // ring end is too near.
        if (p + size > sb->fill) return false;
        const bool end = id == r->endKey;
        if (end) {
            // The end packet is stretched so that the next request starts on a 64-byte boundary:
            // one starting 100 bytes past a boundary with size 8 ends at 108 and grows to 28
            // bytes, ending at 128. The 64 bytes that roomLocked keeps back leave space for this.
            size = int32_t(alignUp(p + size, 64) - p);
            wr(p + 4, size);
        }
        int reader = STRM_DISCARD;
        for (int i = 0; i < sb->routeCount; ++i)
            if ((uint32_t(id) & sb->routes[i].mask) == sb->routes[i].value) {
                reader = sb->routes[i].reader;
                break;
            }
        if (reader >= 1 && reader <= sb->readerCount) {
            // The reader number in the top byte marks the packet as not yet taken; STRM_nextpacket
            // removes it. With reader 2 and size 0x40 the word becomes 0x02000040.
            wr(p + 4, size | int32_t(uint32_t(reader) << 24));
            StreamReader& rr = sb->readers[reader - 1];
            // A reader's next is meaningful only while available is above 0, so it is set when the
            // first packet arrives and left alone for later ones.
            if (rr.available == 0) rr.next = p;
            rr.available += size;
            sb->buffered += size;
            if (sb->buffered >= sb->lowWater) sb->urgent = 0;
        } else {
            // A packet without a reader is released at once and never counts as buffered, but it
            // still takes ring space until consume passes it.
            wr(p, kReleased);
        }
        sb->packet = p + size;
        if (r->state == STRM_REQUEST_CANCELLED) return false;
        if (end) return true;
    }
    return false;
}

// The request stays in the list, since its packets may still be in the ring; freeFinishedLocked or
// STRM_stop gives the slot back.
void finishRequest(StreamBuffer* sb, Request* r, int state) {
    r->state = state;
    if (sb->current == r) sb->current = nullptr;
}

// After a read of got bytes: the next step, run outside the lock by the caller. Returns the
// priority to continue filling with, or -1 when the next request is to be started (*next), or
// -2 when nothing more is to be done.
int afterRead(StreamBuffer* sb, int got, bool* startNextRequest) {
    Guard g(sb);
    *startNextRequest = false;
    Request* r = sb->current;
    if (!r) return -2;
    sb->sourcePosition += got;
    sb->fill += got;
    bool finished;
    // A memory request ends at its known size. A file ends with the first read that returns less
    // than was asked for, so a file whose length is an exact multiple of the chunk needs one more
    // read that returns 0 bytes.
    if (r->source == 1)
        finished = sb->sourcePosition >= r->offsetOrSize;
    else
        finished = got < sb->lastRead;
    const bool end = splitLocked(sb, r);
    // The end packet is excluded because its padding, or data behind it, also leaves fill and
    // packet apart without anything being cut short.
    if (finished && !end && sb->fill != sb->packet) {
        r->cutShort = true;
        reportDamaged(r, "it stops inside a packet (it was cut short)");
    }
    // STRM_cancelrequest and STRM_stop only mark a request whose reading is under way; here the
    // mark takes effect and the queue moves on.
    if (r->state == STRM_REQUEST_CANCELLED) {
        sb->current = nullptr;
        *startNextRequest = true;
        return -1;
    }
    // Continuing reads use one less than the urgent priority, 49 with the default of 50.
    if (!finished && !end) return sb->urgentPriority - 1;
    finishRequest(sb, r, r->state == STRM_REQUEST_FAILED ? STRM_REQUEST_FAILED : STRM_REQUEST_DONE);
    *startNextRequest = true;
    return -1;
}

// Counts a file-device callback as running on its buffer for as long as it lives.
struct CallbackScope {
    explicit CallbackScope(StreamBuffer* b) : sb(b) { sb->callbacks.fetch_add(1); }
    // The count of running callbacks drops last: once it is 0 the buffer may be destroyed.
    ~CallbackScope() {
        sb->callbacksEnded.fetch_add(1);
        sb->callbacksEnded.notify_all();
        sb->callbacks.fetch_sub(1);
    }
    StreamBuffer* sb;
};

void settle(StreamBuffer* sb);

// A consumer's call that may start reading; in step, the reading is done before it returns, on
// this thread where the device is free (no thread hand-off for each chunk).
template <typename F> void startReading(StreamBuffer* sb, F start) {
    if (!sb->inStep) {
        start();
        return;
    }
    {
        // The scope covers the start alone and has ended before settle begins to wait.
        FileSysInlineScope inlineReads;
        start();
    }
    settle(sb);
}

void readDone(int handle, int status, intptr_t user) {
    StreamBuffer* sb = reinterpret_cast<StreamBuffer*>(user);
    CallbackScope running(sb);
    int got = int(FILESYS_completeop(handle));
    // A failed read counts as 0 bytes, which afterRead takes as the end of the file.
    if (status != 1) got = 0;
    bool next;
    int priority = afterRead(sb, got, &next);
    // Cleared before the next step runs, because that step stores the operation it issues, and a
    // later clear would wipe it out.
    sb->operation.store(0, std::memory_order_release);
    if (next)
        startNext(sb, sb->urgentPriority);
    else if (priority >= 0)
        fillFrom(sb, priority);
}

// Room for the next read; moves a partial packet to the ring start when the end is near. Under
// the lock.
int roomLocked(StreamBuffer* sb, bool memory) {
    // The filling has wrapped and may run up to consume. Of the 65 bytes kept back, up to 63 can
    // go to end-packet padding, so packet stays below consume; if the two met, the ring would look
    // empty.
    if (sb->fill < sb->consume) return int(sb->consume - sb->fill - 65);
    int room = int(sb->blockEnd - sb->fill - 64);
    if (room >= sb->chunk) return room;
    const int count = int(sb->fill - sb->packet);
    uint8_t* dest = sb->ringStart;
    // Places the partial packet so that it ends on a 64-byte boundary, where the next file read
    // then begins: 100 bytes go to ringStart + 28 and end at ringStart + 128.
    if (!memory && count % 64 != 0) dest = sb->ringStart + 64 - count % 64;
    const bool allConsumed = sb->consume == sb->packet;
    const int needed = count + (memory ? 0 : 64);
    // Moving now would overwrite packets that are not released yet, so the caller has to stall
    // until consume has moved on.
    if (!allConsumed && dest + needed > sb->consume) return -1;
    // Must come before the wrap marker is written, which covers the first 8 bytes of the old
    // place. The regions can overlap when the ring is otherwise empty, hence memmove.
    if (count > 0) std::memmove(dest, sb->packet, size_t(count));
    if (dest != sb->packet) {
        // Walkers coming from consume need the marker to find the new place; with nothing left in
        // front of packet, consume is simply moved along below.
        if (sb->blockEnd - sb->packet >= 8 && !allConsumed) {
            wr(sb->packet, kWrap);
            wr(sb->packet + 4, 8);
        }
        // No packet of the current request has been cut yet, so its start moves too. With the old
        // position kept, freeFinishedLocked would compare against a place that consume no longer
        // reaches.
        if (sb->current && sb->current->dataStart == sb->packet) sb->current->dataStart = dest;
    }
    sb->ringRestart = dest;
    sb->packet = dest;
    sb->fill = dest + count;
    if (allConsumed) sb->consume = dest;
    if (sb->fill < sb->consume) return int(sb->consume - sb->fill - 65);
    return int(sb->blockEnd - sb->fill - 64);
}

void fillFrom(StreamBuffer* sb, int priority) {
    for (;;) {
        SYS_entercritical(&sb->lock);
        Request* r = sb->current;
        if (!r) {
            SYS_leavecritical(&sb->lock);
            return;
        }
        // Space is regained here rather than in STRM_releasepacket, which only marks packets.
        advanceConsumeLocked(sb);
        const bool memory = r->source == 1;
        const int room = roomLocked(sb, memory);
        // Less than one chunk is free, so nothing is read and no operation is left running. The
        // STRM_STALLED state tells STRM_releasepacket and STRM_cancelrequest that they must
        // restart the chain themselves.
        if (room < sb->chunk) {
            sb->state = STRM_STALLED;
            SYS_leavecritical(&sb->lock);
            return;
        }
        if (memory) {
            int n = r->offsetOrSize - sb->sourcePosition;
            // Memory is copied in pieces as large as the room allows, not chunk by chunk; the loop
            // then goes round until the request ends or the ring fills.
            if (n > room) n = room;
            std::memcpy(sb->fill, r->memory + sb->sourcePosition, size_t(n));
            sb->lastRead = n;
            // Let go here because afterRead enters the lock itself.
            SYS_leavecritical(&sb->lock);
            bool next;
            int p = afterRead(sb, n, &next);
            if (next) {
                startNext(sb, sb->urgentPriority);
                return;
            }
            if (p < 0) return;
            priority = p;
            continue;
        }
        sb->lastRead = sb->chunk;
        const int op = FILE_readop(sb->openFile, sb->sourcePosition, sb->fill, sb->chunk, priority,
                                   reinterpret_cast<intptr_t>(sb));
        // Stored before the callback is attached: readDone sets it back to 0, and a store made
        // after that would leave a finished operation looking active.
        sb->operation.store(op, std::memory_order_release);
        SYS_leavecritical(&sb->lock);
        if (!op) {
            // No operation record: end the request rather than wait for a read that never comes.
            PRINT_channel(PRINT_CHANNEL_FILE, "STRM - could not queue a read of %s\n",
                          sb->currentFile);
            {
                Guard g(sb);
                finishRequest(sb, r, STRM_REQUEST_FAILED);
            }
            startNext(sb, sb->urgentPriority);
            return;
        }
        FILESYS_callbackop(op, readDone);
        return;
    }
}

void openFailed(StreamBuffer* sb) {
    Request* r;
    {
        Guard g(sb);
        r = sb->current;
        if (r) {
            PRINT_channel(PRINT_CHANNEL_ALERT, "STRM - could not open %s\n", r->fileName);
            finishRequest(sb, r, STRM_REQUEST_FAILED);
        }
        // With the name forgotten, a later request for the same file tries to open it again.
        sb->currentFile[0] = 0;
    }
    startNext(sb, sb->urgentPriority);
}

void openDone(int handle, int status, intptr_t user) {
    StreamBuffer* sb = reinterpret_cast<StreamBuffer*>(user);
    CallbackScope running(sb);
    const int file = int(FILESYS_completeop(handle));
    sb->operation.store(0, std::memory_order_release);
    if (status != 1 || file == 0) {
        sb->openFile = 0;
        openFailed(sb);
        return;
    }
    sb->openFile = file;
    {
        // A cancel made during the open is noticed here before any read. The file stays open, so a
        // following request for the same name can use it without opening it again.
        Guard g(sb);
        if (sb->current && sb->current->state == STRM_REQUEST_CANCELLED) {
            sb->current = nullptr;
        }
    }
    if (!sb->current) {
        startNext(sb, sb->urgentPriority);
        return;
    }
    fillFrom(sb, sb->urgentPriority);
}

// Opens the name in currentFile, which startNext has already set to the new request's file, also
// when closeDone gets here after closing the old one.
void openCurrent(StreamBuffer* sb, int priority) {
    const int op =
        FILE_openop(sb->currentFile, FILEMODE_READONLY, priority, reinterpret_cast<intptr_t>(sb));
    if (!op) {
        openFailed(sb);
        return;
    }
    sb->operation.store(op, std::memory_order_release);
    FILESYS_callbackop(op, openDone);
}

void closeDone(int handle, int, intptr_t user) {
    StreamBuffer* sb = reinterpret_cast<StreamBuffer*>(user);
    CallbackScope running(sb);
    FILESYS_completeop(handle);
    sb->operation.store(0, std::memory_order_release);
    openCurrent(sb, sb->urgentPriority);
}

// Makes the next request active and starts reading it.
void startNext(StreamBuffer* sb, int priority) {
    Request* r;
    bool reopen = false, keepOpen = false;
    int closing = 0;
    {
        Guard g(sb);
        r = sb->current;
        // The first queued request in list order is taken, which keeps the order of the queue
        // calls.
        if (!r || r->state != STRM_REQUEST_QUEUED) {
            r = nullptr;
            for (Request* q = sb->head; q; q = q->next)
                if (q->state == STRM_REQUEST_QUEUED) {
                    r = q;
                    break;
                }
        }
        if (!r) {
            sb->current = nullptr;
            sb->state = STRM_IDLE;
            return;
        }
        sb->current = r;
        r->state = STRM_REQUEST_READING;
        sb->state = STRM_READING;
        // The request begins at the packet position. Setting fill back to it drops what the
        // previous request left behind, such as a cut-off packet or bytes after its end packet.
        r->dataStart = sb->packet;
        sb->fill = sb->packet;
        if (r->source == 1) {
            sb->sourcePosition = 0;
        } else {
            sb->sourcePosition = r->offsetOrSize;
            // A file still open under the same name is reused, with just the read position
            // changed, so looping one track needs no close and open. Memory requests leave the
            // open file alone, so one played in between does not change this.
            if (std::strcmp(r->fileName, sb->currentFile) != 0 || !sb->openFile) {
                std::snprintf(sb->currentFile, sizeof sb->currentFile, "%s", r->fileName);
                reopen = true;
                closing = sb->openFile;
                sb->openFile = 0;
            } else {
                keepOpen = true;
            }
        }
    }
    if (r->source == 1) {
        fillFrom(sb, 0);
        return;
    }
    if (keepOpen) {
        fillFrom(sb, priority);
        return;
    }
    if (reopen && closing) {
        // Close and open are chained: closeDone opens the new file. When no close operation can be
        // had, the open goes ahead directly.
        const int op = FILE_closeop(closing, priority, reinterpret_cast<intptr_t>(sb));
        if (op) {
            sb->operation.store(op, std::memory_order_release);
            FILESYS_callbackop(op, closeDone);
            return;
        }
    }
    openCurrent(sb, priority);
}

// Releases every not-yet-taken packet of [from, to) and recomputes the readers' next packets.
void dropRangeLocked(StreamBuffer* sb, uint8_t* from, uint8_t* to) {
    uint8_t* p = from;
    while (p != to && p != sb->packet) {
        const int32_t id = rd(p);
        if (id == kWrap) {
            p = sb->ringRestart;
            continue;
        }
        const int32_t word = rd(p + 4);
        const int size = word & STRM_MAX_PACKET;
        const int reader = int(uint32_t(word) >> 24);
        // Packets already taken have lost their reader number, so they are passed over here; the
        // consumer still holds them and releases them itself.
        if (id != kReleased && reader >= 1 && reader <= sb->readerCount) {
            sb->readers[reader - 1].available -= size;
            sb->buffered -= size;
            wr(p, kReleased);
            wr(p + 4, size);
        }
        p += size;
    }
    // The readers' next packets: the first of theirs from the consume position.
    for (int i = 0; i < sb->readerCount; ++i) {
        // A reader's next packet may have been among those dropped. Since available is above 0
        // beyond this test, the walk from consume finds a tagged packet before it reaches the
        // packet position.
        StreamReader& rr = sb->readers[i];
        if (rr.available <= 0) {
            rr.available = 0;
            continue;
        }
        uint8_t* q = sb->consume;
        while (q != sb->packet) {
            const int32_t id = rd(q);
            if (id == kWrap) {
                q = sb->ringRestart;
                continue;
            }
            const int32_t word = rd(q + 4);
            if (id != kReleased && int(uint32_t(word) >> 24) == rr.number) break;
            q += word & STRM_MAX_PACKET;
        }
        rr.next = q;
    }
    if (sb->buffered < sb->lowWater) sb->urgent = 1;
}

} // namespace stream_buffer_detail

int32_t STRM_packetid(const uint8_t* packet) {
    using namespace stream_buffer_detail;
    return packet ? rd(packet) : 0;
}

int32_t STRM_packetsize(const uint8_t* packet) {
    using namespace stream_buffer_detail;
    return packet ? plainSize(packet) : 0;
}

// Counts the control structures plus 80 bytes for aligning the block to 16 and the ring to 64. The
// ring itself is not included, so the caller adds the size it wants, at least STRM_MIN_RING.
int STRM_memsize(int slots, int routes, int readers) {
    using namespace stream_buffer_detail;
    return int(((sizeof(StreamBuffer) + 15) & ~size_t(15)) + sizeof(Request) * size_t(slots) +
               sizeof(Route) * size_t(routes) + sizeof(StreamReader) * size_t(readers) + 64 + 16);
}

StreamReader* STRM_create(int slots, int routes, int readers, void* block, int blockSize) {
    using namespace stream_buffer_detail;
    // The limit of 256 slots comes from the handle, which keeps the slot index in its low 8 bits.
    if (slots < 2 || slots > 256 || routes < 1 || routes > 16 || readers < 1 || readers > routes ||
        !block || blockSize <= 0)
        return nullptr;
    // The block is laid out as control block, requests, routes, readers and then the ring, which
    // takes all that is left. The caller keeps ownership and must leave the block in place until
    // STRM_destroy returns.
    uint8_t* base = alignUp(static_cast<uint8_t*>(block), 16);
    uint8_t* end = static_cast<uint8_t*>(block) + blockSize;
    uint8_t* p = base + ((sizeof(StreamBuffer) + 15) & ~size_t(15));
    Request* slotArray = reinterpret_cast<Request*>(p);
    p += sizeof(Request) * size_t(slots);
    Route* routeArray = reinterpret_cast<Route*>(p);
    p += sizeof(Route) * size_t(routes);
    StreamReader* readerArray = reinterpret_cast<StreamReader*>(alignUp(p, alignof(StreamReader)));
    p = reinterpret_cast<uint8_t*>(readerArray + readers);
    uint8_t* ring = alignUp(p, 64);
    if (ring == p) ring += 64;
    if (ring >= end || end - ring < STRM_MIN_RING) return nullptr;

    // The empty parentheses zero the fields that are not set below, such as openFile, lowWater and
    // currentFile.
    StreamBuffer* sb = new (base) StreamBuffer();
    SYS_initcritical(&sb->lock);
    sb->slots = slotArray;
    sb->slotCount = slots;
    sb->routes = routeArray;
    sb->routeCount = routes;
    sb->readers = readerArray;
    sb->readerCount = readers;
    sb->ringStart = sb->ringRestart = ring;
    sb->blockEnd = end;
    sb->state = STRM_IDLE;
    sb->normalPriority = 150;
    sb->urgentPriority = 50;
    sb->consume = sb->packet = sb->fill = ring;
    const int room = int(end - ring);
    // A larger ring reads larger chunks: 20000 bytes of ring give 4096. The chunk is also the
    // least free space that fillFrom asks for before it reads.
    sb->chunk = room >= 32768 ? 8192 : room >= 16384 ? 4096 : 2048;
    sb->freeSlots = nullptr;
    // Counting down puts slot 0 at the front of the free list, so it is given out first.
    for (int i = slots - 1; i >= 0; --i) {
        slotArray[i] = Request{};
        freeSlot(sb, &slotArray[i]);
    }
    // Until STRM_setroute is called, each route matches every id and sends it to reader 1.
    for (int i = 0; i < routes; ++i)
        routeArray[i] = Route{0, 0, 1};
    for (int i = 0; i < readers; ++i)
        readerArray[i] = StreamReader{sb, i + 1, 0, nullptr};
    // Set last, so bufferOf accepts the block only once everything in it is ready.
    sb->tag = kTag;
    return readerArray;
}

void STRM_setroute(StreamReader* readers, int index, uint32_t mask, uint32_t value, int reader) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    // Routes can change only while the buffer is idle, because splitLocked consults them for each
    // packet. The index counts from 1.
    if (!sb || sb->state != STRM_IDLE || index < 1 || index > sb->routeCount) return;
    if (!((reader >= 1 && reader <= sb->readerCount) || reader == -1 || reader == -2)) return;
    // The last route must keep matching everything, so its mask and value stay 0 and only its
    // reader can be chosen. An id that no earlier route takes ends up there.
    if (index == sb->routeCount && (mask != 0 || value != 0)) return;
    sb->routes[index - 1] = Route{mask, value, reader};
}

void STRM_setpriorities(StreamReader* readers, int normal, int urgent) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb) return;
    // Used from the next operation on; one already issued keeps its priority.
    sb->normalPriority = normal;
    sb->urgentPriority = urgent;
}

void STRM_setlowwater(StreamReader* readers, int bytes) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb) return;
    Guard g(sb);
    sb->lowWater = bytes;
    sb->urgent = sb->buffered < bytes ? 1 : 0;
}

void STRM_seturgent(StreamReader* readers, int flag) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb) return;
    sb->urgent = flag ? 1 : 0;
    const int op = sb->operation.load(std::memory_order_acquire);
    // Raises the operation already in flight as well, instead of waiting for the next one.
    // Clearing the flag does not lower it again.
    if (flag && sb->state == STRM_READING && op) FILE_setoppriority(op, sb->urgentPriority);
}

namespace stream_buffer_detail {
int queue(StreamBuffer* sb, int source, const char* name, const void* memory, int value,
          int32_t endKey) {
    bool start;
    int handle;
    {
        Guard g(sb);
        Request* r = sb->freeSlots;
        if (!r) return 0;
        // The free list must move on before the slot is cleared, since clearing wipes its next
        // pointer.
        sb->freeSlots = r->next;
        const int index = int(r - sb->slots);
        // Serials step by 256 to leave the low 8 bits for the slot index, and 0 is skipped after a
        // wrap because handle 0 means failure. The first request in slot 0 gets 256, and the
        // second, in slot 1, gets 513.
        uint32_t serial = gSerial.fetch_add(256) + 256;
        if (serial == 0) serial = gSerial.fetch_add(256) + 256;
        *r = Request{};
        r->handle = int32_t((serial & ~0xFFu) | uint32_t(index));
        r->state = STRM_REQUEST_QUEUED;
        r->source = source;
        if (name) std::snprintf(r->fileName, sizeof r->fileName, "%s", name);
        r->memory = static_cast<const uint8_t*>(memory);
        r->offsetOrSize = value;
        r->endKey = endKey;
        r->previous = sb->tail;
        if (sb->tail)
            sb->tail->next = r;
        else
            sb->head = r;
        sb->tail = r;
        // Copied under the lock, since the slot may be freed and reused once the lock is let go.
        handle = r->handle;
        start = sb->state == STRM_IDLE;
        // Claiming the reading state under the lock keeps a second queue call from starting the
        // chain again. A request added while the chain is busy is picked up by startNext.
        if (start) sb->state = STRM_READING;
    }
    if (start) {
        const int priority =
            source == 1 ? 0 : (sb->urgent ? sb->urgentPriority : sb->normalPriority);
        startReading(sb, [&] { startNext(sb, priority); });
    }
    return handle;
}
} // namespace stream_buffer_detail

int STRM_queuefile(StreamReader* readers, const char* fileName, int startOffset, int32_t endKey) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb || !fileName || std::strlen(fileName) > 259 || startOffset < 0 || reservedId(endKey))
        return 0;
    return queue(sb, 0, fileName, nullptr, startOffset, endKey);
}

int STRM_queuememory(StreamReader* readers, const void* memory, int size, int32_t endKey) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb || !memory || size < 0 || reservedId(endKey)) return 0;
    // A size of 0 asks for the length to be found by stepping over packets, which needs data
    // holding an end-key packet. Packets of 16 and 24 bytes, the second with the end key, give 40.
    if (size == 0) {
        // Up to and including the first end-key packet.
        const uint8_t* p = static_cast<const uint8_t*>(memory);
        int offset = 0;
        for (;;) {
            const int32_t id = rd(p + offset);
            int32_t packetSize = rd(p + offset + 4);
            if (uint32_t(packetSize) > uint32_t(STRM_MAX_PACKET) || packetSize < 8 ||
                reservedId(id)) {
                // The bad header's 8 bytes are counted in, so splitLocked meets it too, reports it
                // and closes the request with an end packet.
                offset += 8;
                break;
            }
            offset += packetSize;
            if (id == endKey) break;
        }
        size = offset;
    }
    return queue(sb, 1, nullptr, memory, size, endKey);
}

StreamReader* STRM_getreader(StreamReader* readers, int number) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb || number < 1 || number > sb->readerCount) return nullptr;
    return &sb->readers[number - 1];
}

int STRM_readernumber(const StreamReader* reader) {
    using namespace stream_buffer_detail;
    return reader ? reader->number : 0;
}

uint8_t* STRM_nextpacket(StreamReader* reader) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(reader);
    if (!sb) return nullptr;
    Guard g(sb);
    if (reader->available <= 0) return nullptr;
    uint8_t* p = reader->next;
    const int size = plainSize(p);
    // Writing the plain size removes the reader number, which marks the packet as taken. It still
    // counts as buffered and keeps its place in the ring until STRM_releasepacket.
    wr(p + 4, size);
    reader->available -= size;
    // Some packet of this reader still lies ahead, so the walk stops at it. With nothing available
    // next is left stale, and splitLocked sets it again.
    if (reader->available > 0) {
        uint8_t* q = p + size;
        while (q != sb->packet) {
            const int32_t id = rd(q);
            if (id == kWrap) {
                q = sb->ringRestart;
                continue;
            }
            const int32_t word = rd(q + 4);
            if (id != kReleased && int(uint32_t(word) >> 24) == reader->number) break;
            q += word & STRM_MAX_PACKET;
        }
        reader->next = q;
    }
    return p;
}

int STRM_available(const StreamReader* reader) {
    using namespace stream_buffer_detail;
    return reader ? reader->available : 0;
}

void STRM_releasepacket(StreamReader* readers, uint8_t* packet) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb || !packet) return;
    int restart = -1;
    {
        Guard g(sb);
        // Releasing a packet twice does nothing: the first call leaves the released marker in
        // place of the id.
        if (packet < sb->ringStart || packet + 8 > sb->blockEnd || rd(packet) == kReleased) return;
        const int size = plainSize(packet);
        wr(packet, kReleased);
        wr(packet + 4, size);
        const bool wasAbove = sb->buffered >= sb->lowWater;
        sb->buffered -= size;
        // Acts only when the level crosses the mark: with a low water of 4096, going from 5000 to
        // 4000 bytes turns urgency on, while further releases below it change nothing.
        if (wasAbove && sb->buffered < sb->lowWater) {
            sb->urgent = 1;
            const int op = sb->operation.load(std::memory_order_acquire);
            if (op) FILE_setoppriority(op, sb->urgentPriority);
        }
        if (sb->state == STRM_STALLED) {
            // Changed under the lock so that just one of several releasing threads restarts the
            // reading. If the space is still too small, fillFrom stalls again.
            sb->state = STRM_READING;
            restart = sb->urgent ? sb->urgentPriority : sb->normalPriority;
        }
    }
    if (restart >= 0) startReading(sb, [&] { fillFrom(sb, restart); });
}

int STRM_getstate(StreamReader* readers) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    return sb ? sb->state.load() : 0;
}

int STRM_isidle(StreamReader* reader) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(reader);
    // An idle buffer can still hold packets this reader has not taken, so both conditions are
    // needed.
    return sb && sb->state == STRM_IDLE && reader->available == 0 ? 1 : 0;
}

int STRM_ringsize(StreamReader* readers) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    return sb ? int(sb->blockEnd - sb->ringStart) : 0;
}

int STRM_buffered(StreamReader* readers) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    return sb ? sb->buffered : 0;
}

int STRM_isurgent(StreamReader* readers) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    return sb ? sb->urgent : 0;
}

int STRM_chunk(StreamReader* readers) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    return sb ? sb->chunk : 0;
}

int STRM_requestof(StreamReader* reader) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(reader);
    if (!sb) return 0;
    Guard g(sb);
    Request* r = sb->head;
    if (!r || reader->available <= 0) return 0;
    // Finds the request that the reader's next packet belongs to by walking from consume, where
    // the head request's remaining data begin, and changing request at each dataStart passed.
    uint8_t* p = sb->consume;
    for (;;) {
        // A loop rather than a single test, because a request that produced no packets starts at
        // the same position as the one after it.
        while (r->next && r->next->state != STRM_REQUEST_QUEUED && p == r->next->dataStart)
            r = r->next;
        if (p == reader->next || p == sb->packet) break;
        const int32_t id = rd(p);
        if (id == kWrap) {
            p = sb->ringRestart;
            continue;
        }
        p += plainSize(p);
    }
    return r->handle;
}

int STRM_requeststate(StreamReader* readers, int handle) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb) return 0;
    Guard g(sb);
    Request* r = findRequest(sb, handle);
    // Gives 0 once the slot has been freed, so a finished request's state can be read only until
    // its data have been passed.
    return r ? r->state : 0;
}

bool STRM_requestcutshort(StreamReader* readers, int handle) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb) return false;
    Guard g(sb);
    Request* r = findRequest(sb, handle);
    return r && r->cutShort;
}

void STRM_cancelrequest(StreamReader* readers, int handle) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb) return;
    Guard g(sb);
    Request* r = findRequest(sb, handle);
    if (!r) return;
    // Nothing of this request is in the ring yet, so the slot can go back at once.
    if (r->state == STRM_REQUEST_QUEUED) {
        unlink(sb, r);
        freeSlot(sb, r);
        return;
    }
    if (r->state != STRM_REQUEST_READING && r->state != STRM_REQUEST_DONE &&
        r->state != STRM_REQUEST_FAILED)
        return;
    const bool inFlight = r == sb->current;
    r->state = STRM_REQUEST_CANCELLED;
    // For the head request the walk starts at consume, since the space at its dataStart may
    // already have been filled with newer data.
    uint8_t* from = r == sb->head ? sb->consume : r->dataStart;
    uint8_t* to = sb->packet;
    // The request's data end where the next started request begins, or at the packet position when
    // none has started.
    for (Request* q = r->next; q; q = q->next)
        if (q->state != STRM_REQUEST_QUEUED) {
            to = q->dataStart;
            break;
        }
    dropRangeLocked(sb, from, to);
    if (inFlight && sb->state == STRM_STALLED) {
        // No read in flight will notice the cancel: move on here.
        sb->current = nullptr;
        sb->state = STRM_READING;
        // startNext enters the lock itself, and in step the call also waits for callbacks that
        // need it, so it must be free here. It is taken again because the Guard leaves it on
        // return.
        SYS_leavecritical(&sb->lock);
        startReading(sb, [&] { startNext(sb, sb->urgentPriority); });
        SYS_entercritical(&sb->lock);
    }
}

void STRM_stop(StreamReader* readers) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb) return;
    Guard g(sb);
    // Later requests are dropped; earlier ones are finished with.
    Request* current = sb->current;
    // The current request is spared, as a running callback may still work with it; it is only
    // marked cancelled below.
    for (Request* q = sb->head; q;) {
        Request* next = q->next;
        if (q != current) {
            unlink(sb, q);
            freeSlot(sb, q);
        }
        q = next;
    }
    if (current) {
        current->state = STRM_REQUEST_CANCELLED;
        sb->current = current;
    }
    const bool wasAbove = sb->buffered >= sb->lowWater;
    for (int i = 0; i < sb->readerCount; ++i)
        sb->readers[i].available = 0;
    sb->buffered = 0;
    if (wasAbove && sb->lowWater > 0) sb->urgent = 1;
    // Unlike a cancel of one request, this also marks packets the consumer has taken, so releasing
    // one of them later has no effect while the marker stands.
    uint8_t* p = sb->consume;
    while (p != sb->packet) {
        const int32_t id = rd(p);
        if (id == kWrap) {
            p = sb->ringRestart;
            continue;
        }
        const int size = plainSize(p);
        wr(p, kReleased);
        wr(p + 4, size);
        p += size;
    }
    // The ring may be reset only when nothing is reading into it. Otherwise the running callback
    // finds the request cancelled, and startNext, with nothing queued, makes the buffer idle.
    const bool readInFlight = sb->operation.load(std::memory_order_acquire) != 0;
    if (!readInFlight && sb->state != STRM_READING) {
        sb->consume = sb->packet = sb->fill = sb->ringRestart = sb->ringStart;
        if (current) {
            unlink(sb, current);
            freeSlot(sb, current);
        }
        sb->current = nullptr;
        sb->state = STRM_IDLE;
    }
}

namespace stream_buffer_detail {
void settle(StreamBuffer* sb) {
    // Each step of the reading runs in a completion callback, or on the consumer's thread inside
    // its own call, and a callback that issues the next operation records it before it ends:
    // with no operation and no callback, nothing more is read until the consumer acts.
    for (;;) {
        // Read first: a callback ending after this moves the count, and the wait returns.
        const uint32_t seen = sb->callbacksEnded.load();
        const bool inCallback = sb->callbacks.load() != 0;
        const bool inFlight = sb->operation.load() != 0;
        // Also returns when the file system is not initialised, instead of waiting for a
        // completion.
        if ((!inCallback && !inFlight) || !FILESYS_initialised()) return;
        if (inFlight)
            sb->callbacksEnded.wait(seen); // its completion's callback will end
        else
            std::this_thread::yield(); // a callback finishing its step, with nothing issued yet
    }
}
} // namespace stream_buffer_detail

void STRM_setinstep(StreamReader* readers, int on) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb) return;
    sb->inStep = on != 0;
    if (sb->inStep) settle(sb); // what an earlier call started
}

void STRM_destroy(StreamReader* readers) {
    using namespace stream_buffer_detail;
    StreamBuffer* sb = bufferOf(readers);
    if (!sb) return;
    STRM_stop(readers);
    // Wait for the read in flight (it finds its request cancelled and ends).
    while (sb->operation.load(std::memory_order_acquire) != 0 || sb->state == STRM_READING ||
           sb->callbacks.load() != 0) {
        // Polls and sleeps without the lock, which the callbacks need to finish; the Guard below
        // holds it for the state check alone.
        SYNCTASK_poll(0);
        port::sleepMs(1);
        Guard g(sb);
        if (sb->operation.load(std::memory_order_acquire) == 0 && !sb->current)
            sb->state = STRM_IDLE;
    }
    // From here on bufferOf refuses the readers of this buffer, before the file and the lock are
    // given up.
    sb->tag = 0;
    if (sb->openFile) FILE_close(sb->openFile, sb->normalPriority);
    sb->openFile = 0;
    SYS_deletecritical(&sb->lock);
    // Ends the object only; the memory belongs to the caller of STRM_create and is not freed here.
    sb->~StreamBuffer();
}
