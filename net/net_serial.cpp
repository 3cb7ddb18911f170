#include "net/net_serial.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/net_packet_ring.h"
#include "net/net_transport.h"
#include "platform/byte_order.h"
#include "port/os/clock.h"
#include "port/os/thread.h"
#include "system/settings_database.h"

namespace {

constexpr int kSerialEntryHeader = 16;
constexpr int kSerialBufferBytes = 2048;
constexpr int kSerialWindowBytes = 2048;
// A receiver answers at once when half a window of data bytes, or a quarter of a ring of
// packets, came since its last frame, so that a sender with a full window or a full ring does
// not wait a second for the idle acknowledgement.
constexpr int kSerialEarlyAckBytes = kSerialWindowBytes / 2;
constexpr uint32_t kSerialSilenceMs = 45000;
// How long a closing line waits for its last frames to leave.
constexpr uint32_t kSerialCloseDrainMs = 250;
constexpr uint32_t kSerialHelloMs = 1000;
constexpr uint32_t kSerialWaitMs = 100;
// How far behind the expected number a delayed frame of this session may be, and how far ahead
// a sender with a full ring can be.
constexpr uint32_t kSerialBehind = 0x10000;
constexpr uint32_t kSerialAhead = 0x1000;

struct Frame {
    int length;
    uint32_t time;
    uint32_t a;
    uint32_t b;
    uint8_t data[256];
};

struct NetSerial {
    NetTransport base;
    int line; // -1 when closed
    int waker;
    port::Thread* thread;
    std::atomic<int> state;
    uint32_t session;
    uint32_t wantedSession; // named by the listen text; 0 when any will do
    NetPacketRing receiveRing;
    uint32_t nextExpected;
    NetPacketRing sendRing; // read: oldest unacknowledged; transmit: next to send
    uint32_t nextSequence;
    uint8_t readBuffer[kSerialBufferBytes];
    int readFill;
    uint8_t writeBuffer[kSerialBufferBytes];
    int writeFill;
    uint32_t lastSend;
    uint32_t lastReceive;
    int bytesSinceAck;
    int packetsSinceAck;
    uint32_t askedFor; // the number of the last resend request, and when it went
    uint32_t askedAt;
    uint32_t lastAckProgress; // when the peer last acknowledged something, or we sent again
    port::CriticalSection section;
    NetSerialLineWatch watch;
    void* watchUser;
    uint32_t framesRead;
    uint32_t badFrames;
    uint32_t skippedBytes;
    uint32_t resendRequests;
};

// The paths set for COM1..COM4 by NetSerial_setDevicePath.
char gSerialPaths[4][128];

NetSerial* asSerial(NetTransport* t) {
    return reinterpret_cast<NetSerial*>(t);
}

int serialRoom(const NetSerial* s) {
    return s->sendRing.entrySize - kSerialEntryHeader;
}

// ---- the line ----

void serialFlush(NetSerial* s) {
    if (s->line < 0 || s->writeFill == 0) return;
    const int n = port::serialWrite(s->line, s->writeBuffer, s->writeFill);
    if (n <= 0) return;
    std::memmove(s->writeBuffer, s->writeBuffer + n, size_t(s->writeFill - n));
    s->writeFill -= n;
    s->base.bytesSent += uint32_t(n);
}

// -1 when the write buffer has no room for the frame now.
int serialWriteFrame(NetSerial* s, uint32_t a, uint32_t b, const uint8_t* data, int length) {
    if (kSerialBufferBytes - s->writeFill < length + NETSERIAL_FRAME_OVERHEAD) return -1;
    s->writeFill += NetSerial_buildFrame(s->writeBuffer + s->writeFill, a, b, data, length);
    s->lastSend = NET_now();
    s->bytesSinceAck = s->packetsSinceAck = 0;
    ++s->base.packetsSent;
    serialFlush(s);
    return 0;
}

// Drops the first n bytes of the read buffer.
void serialSkip(NetSerial* s, int n) {
    s->skippedBytes += uint32_t(n);
    std::memmove(s->readBuffer, s->readBuffer + n, size_t(s->readFill - n));
    s->readFill -= n;
}

// Where a frame could begin after the first byte: a 'G' followed, as far as the bytes are
// there, by 'S' and a length with its complement.
int serialNextStart(const NetSerial* s) {
    const uint8_t* b = s->readBuffer;
    for (int i = 1; i < s->readFill; ++i) {
        if (b[i] != 'G') continue;
        if (i + 1 < s->readFill && b[i + 1] != 'S') continue;
        if (i + 3 < s->readFill && uint8_t(~b[i + 2]) != b[i + 3]) continue;
        return i;
    }
    return s->readFill;
}

// Looks for one good frame in the read buffer, reading more from the line as needed.
bool serialReadFrame(NetSerial* s, Frame* out) {
    for (;;) {
        while (s->readFill > 0) {
            const uint8_t* b = s->readBuffer;
            const bool header = b[0] == 'G' && (s->readFill < 2 || b[1] == 'S') &&
                                (s->readFill < 4 || uint8_t(~b[2]) == b[3]);
            if (!header) {
                serialSkip(s, serialNextStart(s));
                continue;
            }
            if (s->readFill < 8) break;
            const int length = b[2];
            const int total = length + NETSERIAL_FRAME_OVERHEAD;
            if (s->readFill < total) break;
            const bool good =
                length <= serialRoom(s) && b[total - 2] == '\r' && b[total - 1] == '\n' &&
                NetSerial_checksum(b + 4, 8 + length) == BYTES_getLe16(b + 12 + length);
            if (!good) {
                NetTransport_refuse(&s->base, &s->badFrames,
                                    "a frame whose length, checksum or end bytes are wrong");
                serialSkip(s, serialNextStart(s));
                continue;
            }
            out->length = length;
            out->time = NET_now();
            out->a = BYTES_getLe32(b + 4);
            out->b = BYTES_getLe32(b + 8);
            std::memcpy(out->data, b + 12, size_t(length));
            s->base.bytesReceived += uint32_t(total);
            ++s->framesRead;
            std::memmove(s->readBuffer, s->readBuffer + total, size_t(s->readFill - total));
            s->readFill -= total;
            return true;
        }
        if (s->line < 0) return false;
        const int n = port::serialRead(s->line, s->readBuffer + s->readFill,
                                       kSerialBufferBytes - s->readFill);
        if (n < 0 && s->watch) s->watch(s->watchUser, nullptr, -1);
        if (n <= 0) return false;
        if (s->watch) s->watch(s->watchUser, s->readBuffer + s->readFill, n);
        s->readFill += n;
    }
}

// ---- the protocol (under the section) ----

void serialReset(NetSerial* s) {
    s->receiveRing.reset();
    s->sendRing.reset();
    s->nextExpected = s->nextSequence = NETSERIAL_FIRST_SEQUENCE;
    const uint32_t now = NET_now();
    s->lastSend = now - 5000;
    s->lastReceive = now;
    s->readFill = s->writeFill = 0;
    s->bytesSinceAck = s->packetsSinceAck = 0;
    s->askedFor = 0;
    s->lastAckProgress = now;
}

void serialSendConnect(NetSerial* s) {
    if (s->session == 0) s->session = NetTransport_newSession();
    serialWriteFrame(s, NETSERIAL_CONNECT, s->session, nullptr, 0);
}

// The numbers of both directions once the two ends share a session (nothing has been sent or
// stored yet: only the connection's control frames went before).
void serialStartNumbering(NetSerial* s, int side) {
    s->nextSequence = NetTransport_firstSequence(s->session, side);
    s->nextExpected = NetTransport_firstSequence(s->session, 1 - side);
}

void serialSendDisconnect(NetSerial* s) {
    const int st = s->state;
    if (st == NETSERIAL_IDLE || st == NETSERIAL_DISCONNECTED) return;
    serialWriteFrame(s, NETSERIAL_DISCONNECT, s->session, nullptr, 0);
    s->session = 0;
    s->state = NETSERIAL_DISCONNECTED;
}

void serialBareAck(NetSerial* s) {
    serialWriteFrame(s, s->nextSequence, s->nextExpected - 1, nullptr, 0);
}

int serialUnackedBytes(const NetSerial* s) {
    int bytes = 0;
    for (uint32_t i = s->sendRing.read; i != s->sendRing.transmit; ++i)
        bytes += int(BYTES_getLe32(s->sendRing.at(i)));
    return bytes;
}

void serialTransmit(NetSerial* s) {
    NetPacketRing& r = s->sendRing;
    int budget = kSerialWindowBytes - serialUnackedBytes(s);
    while (r.transmit != r.write) {
        uint8_t* e = r.at(r.transmit);
        const int length = int(BYTES_getLe32(e));
        if (r.transmit != r.read && budget < length) return;
        BYTES_putLe32(e + 12, s->nextExpected - 1);
        if (serialWriteFrame(s, BYTES_getLe32(e + 8), s->nextExpected - 1, e + kSerialEntryHeader,
                             length) != 0)
            return;
        if (r.transmit == r.read) s->lastAckProgress = s->lastSend; // the window was empty
        budget -= length;
        ++r.transmit;
    }
}

// Releases what the peer acknowledged; only packets that went out can be released.
void serialAck(NetSerial* s, uint32_t code, uint32_t ack) {
    NetPacketRing& r = s->sendRing;
    const uint32_t limit = code == NETSERIAL_RESEND ? ack - 1 : ack;
    const uint32_t before = r.read;
    while (r.read != r.transmit && BYTES_getLe32(r.at(r.read) + 8) <= limit)
        ++r.read;
    if (r.read != before) s->lastAckProgress = NET_now();
    if (code == NETSERIAL_RESEND) {
        s->lastAckProgress = NET_now();
        ++s->resendRequests;
        r.transmit = r.read;
        serialTransmit(s);
    }
}

void serialDeliver(NetSerial* s, const Frame& f) {
    NetPacketRing& r = s->receiveRing;
    if (f.a < s->nextExpected) return;
    if (f.a > s->nextExpected) {
        // One request per gap: the frames behind the lost one would each ask again, and each
        // answer sends the whole window once more.
        const uint32_t now = NET_now();
        if (s->askedFor != s->nextExpected || now - s->askedAt > kSerialHelloMs) {
            serialWriteFrame(s, NETSERIAL_RESEND, s->nextExpected, nullptr, 0);
            s->askedFor = s->nextExpected;
            s->askedAt = now;
        }
        return;
    }
    if (f.length == 0 || r.full()) return; // a bare acknowledgement, or no room: sent again later
    uint8_t* e = r.at(r.write);
    BYTES_putLe32(e, uint32_t(f.length));
    BYTES_putLe32(e + 4, f.time);
    BYTES_putLe32(e + 8, f.a);
    BYTES_putLe32(e + 12, f.b);
    std::memcpy(e + kSerialEntryHeader, f.data, size_t(f.length));
    ++r.write;
    ++s->nextExpected;
    ++s->base.packetsReceived;
    s->bytesSinceAck += f.length;
    ++s->packetsSinceAck;
}

bool serialOfSession(const NetSerial* s, const Frame& f) {
    return NetTransport_near(f.a, s->nextExpected, kSerialBehind, kSerialAhead) &&
           NetTransport_near(f.b, s->nextSequence - 1, kSerialBehind, 0);
}

bool serialAckOwed(const NetSerial* s) {
    return s->bytesSinceAck >= kSerialEarlyAckBytes ||
           s->packetsSinceAck >= (s->receiveRing.count + 3) / 4;
}

void serialControl(NetSerial* s, const Frame& f) {
    if (f.length != 0 || f.b != s->session) return;
    if (f.a == NETSERIAL_CONNECT)
        serialWriteFrame(s, NETSERIAL_ACCEPT, s->session, nullptr, 0);
    else if (f.a == NETSERIAL_ACCEPT && s->state == NETSERIAL_CONNECTING) {
        serialStartNumbering(s, NET_SIDE_CALLER);
        s->state = NETSERIAL_CONNECTED;
    } else if (f.a == NETSERIAL_DISCONNECT && s->state == NETSERIAL_CONNECTED)
        s->state = NETSERIAL_DISCONNECTED;
}

void serialActive(NetSerial* s, const Frame* f) {
    const uint32_t now = NET_now();
    NetPacketRing& r = s->sendRing;
    serialFlush(s);
    if (s->state == NETSERIAL_CONNECTED && now - s->lastReceive > kSerialSilenceMs)
        s->state = NETSERIAL_DISCONNECT_REQUESTED;
    if (s->state == NETSERIAL_DISCONNECT_REQUESTED) serialSendDisconnect(s);
    // Frames whose acknowledgement does not come are sent again: when the last frames of a
    // window are lost and more wait behind them, nothing else would ever tell the peer that
    // something is missing.
    if (s->state == NETSERIAL_CONNECTED && r.read != r.transmit &&
        now - s->lastAckProgress > kSerialHelloMs) {
        r.transmit = r.read;
        s->lastAckProgress = now;
    }
    if (s->state == NETSERIAL_CONNECTED && r.transmit != r.write) serialTransmit(s);
    if (s->state == NETSERIAL_CONNECTING && now - s->lastSend > kSerialHelloMs)
        serialSendConnect(s);
    if (s->state == NETSERIAL_CONNECTED && r.transmit == r.write &&
        (now - s->lastSend > kSerialHelloMs || serialAckOwed(s)))
        serialBareAck(s);
    if (!f) return;
    const int st = s->state;
    if (st == NETSERIAL_CONNECTED || st == NETSERIAL_CONNECTING) {
        if (f->a == NETSERIAL_RESEND) {
            serialAck(s, f->a, f->b);
        } else if (f->a >= NETSERIAL_CONNECT && f->a <= NETSERIAL_DISCONNECT) {
            serialControl(s, *f);
        } else if (f->a >= NETSERIAL_FIRST_SEQUENCE && st == NETSERIAL_CONNECTED &&
                   !serialOfSession(s, *f)) {
            // A number far from the expected one, or an acknowledgement of numbers never sent,
            // is of no frame of this session (an earlier call's, or noise that passed the
            // checksum): dropped without asking for anything or releasing anything.
            NetTransport_refuse(&s->base, &s->badFrames, "numbers outside this session's");
        } else if (f->a >= NETSERIAL_FIRST_SEQUENCE && st == NETSERIAL_CONNECTED) {
            serialAck(s, f->a, f->b);
            serialDeliver(s, *f);
            if (serialAckOwed(s) && r.transmit == r.write) serialBareAck(s);
        }
        s->lastReceive = now;
    } else if (st == NETSERIAL_LISTENING && f->a == NETSERIAL_CONNECT && f->length == 0 &&
               f->b != 0 && (s->wantedSession == 0 || f->b == s->wantedSession)) {
        // Only the session this listener was set up for connects it (any, when none was named).
        s->session = f->b;
        serialStartNumbering(s, NET_SIDE_LISTENER);
        s->state = NETSERIAL_CONNECTED;
        serialWriteFrame(s, NETSERIAL_ACCEPT, s->session, nullptr, 0);
        s->lastReceive = now;
    }
}

void serialThread(void* argument) {
    NetSerial* s = static_cast<NetSerial*>(argument);
    Frame frame;
    for (;;) {
        const int st = s->state;
        if (st == NETSERIAL_DESTROY_REQUESTED) {
            s->state = NETSERIAL_IDLE;
            return;
        }
        if (st == NETSERIAL_CLOSE_REQUESTED) {
            s->state = NETSERIAL_IDLE;
            continue;
        }
        if (st == NETSERIAL_STOPPED || st == NETSERIAL_IDLE || st == NETSERIAL_LINE_OPEN) {
            port::serialWait(-1, false, s->waker, 50);
            continue;
        }
        if (st == NETSERIAL_DISCONNECTED) {
            s->section.enter();
            serialFlush(s);
            s->section.leave();
            port::serialWait(-1, false, s->waker, 25);
            continue;
        }
        // The line is read and closed only under the section, so a handle closed for a dropped
        // call is never read after its number was given to another device.
        s->section.enter();
        bool got = serialReadFrame(s, &frame);
        const int line = s->line;
        const bool writing = s->writeFill > 0;
        s->section.leave();
        if (!got) port::serialWait(line, writing, s->waker, kSerialWaitMs);
        s->section.enter();
        if (!got && s->line == line) got = serialReadFrame(s, &frame);
        if (s->state == st) serialActive(s, got ? &frame : nullptr);
        s->section.leave();
    }
}

// Hands a request to the thread and waits (yielding) until it has moved the state on.
void serialAwait(NetSerial* s, int request, bool (*answered)(int)) {
    // Under the section, so that a pass of the thread already under way cannot overwrite the
    // request with a state of its own.
    s->section.enter();
    s->state = request;
    s->section.leave();
    while (!answered(s->state)) {
        port::serialWake(s->waker);
        port::threadYield();
        port::sleepMs(1);
    }
}

void serialCloseLine(NetSerial* s) {
    // A plain purge here would also throw away the goodbye just written, before the peer
    // could read it.
    port::serialCloseAfterSending(s->line, kSerialCloseDrainMs);
    s->line = -1;
    port::serialWake(s->waker);
}

// Opens the line named by the text (see the header); the state it leads to follows the Part of
// the caller.
int serialOpenLine(NetSerial* s, const char* text) {
    const int st = s->state;
    if (!text) {
        // A modem call dropped: the line closes, the connection waits for the call to return.
        if (st != NETSERIAL_CONNECTED) return -8;
        s->state = NETSERIAL_LINE_OPEN;
        serialCloseLine(s);
        return 0;
    }
    if (st != NETSERIAL_IDLE && st != NETSERIAL_LINE_OPEN) return -8;
    if (st == NETSERIAL_IDLE) serialReset(s);
    int handle = -1;
    if (std::strncmp(text, "TAPI", 4) == 0 && text[4] >= '0' && text[4] <= '9') {
        handle = std::atoi(text + 4);
        if (port::serialConfigure(handle, port::SerialSettings{}) != 0) return -4;
    } else {
        char name[32] = {};
        const char* colon = std::strchr(text, ':');
        const size_t n = colon ? size_t(colon - text) : std::strlen(text);
        if (n == 0 || n >= sizeof name) return -4;
        std::memcpy(name, text, n);
        char path[128];
        if (!NetSerial_devicePath(name, path, sizeof path)) return -4;
        handle = port::serialOpen(path);
        if (handle < 0) return -4;
        port::serialSetDtr(handle, true); // a pseudo-terminal has no DTR: tolerated
        if (port::serialConfigure(handle, NetSerial_parseOptions(text)) != 0) {
            port::serialClose(handle);
            return -4;
        }
    }
    port::serialPurge(handle);
    s->line = handle;
    s->readFill = s->writeFill = 0;
    s->state = st == NETSERIAL_IDLE ? NETSERIAL_LINE_OPEN : NETSERIAL_CONNECTED;
    if (st == NETSERIAL_LINE_OPEN) s->lastReceive = NET_now();
    port::serialWake(s->waker);
    return 0;
}

// ---- the operations ----

bool serialIsIdle(int st) {
    return st == NETSERIAL_IDLE;
}
bool serialDisconnectSent(int st) {
    return st != NETSERIAL_DISCONNECT_REQUESTED;
}

void serialStopLine(NetSerial* s) {
    if (s->state == NETSERIAL_CONNECTED)
        serialAwait(s, NETSERIAL_DISCONNECT_REQUESTED, &serialDisconnectSent);
    serialAwait(s, NETSERIAL_CLOSE_REQUESTED, &serialIsIdle);
    s->section.enter();
    serialCloseLine(s);
    s->section.leave();
}

int serialStop(NetTransport* t) {
    NetSerial* s = asSerial(t);
    if (s->state != NETSERIAL_IDLE) serialStopLine(s);
    return 0;
}

void serialFree(NetSerial* s) {
    port::serialWakerClose(s->waker);
    s->receiveRing.release();
    s->sendRing.release();
    s->section.~CriticalSection();
    NetTransport_releaseBase(&s->base);
    NET_free(s);
}

void serialDestroy(NetTransport* t) {
    NetSerial* s = asSerial(t);
    if (s->state == NETSERIAL_CONNECTED)
        serialAwait(s, NETSERIAL_DISCONNECT_REQUESTED, &serialDisconnectSent);
    s->section.enter();
    s->state = NETSERIAL_DESTROY_REQUESTED;
    s->section.leave();
    port::serialWake(s->waker);
    port::threadWait(s->thread, port::kWaitInfinite);
    port::threadClose(s->thread);
    serialCloseLine(s);
    serialFree(s);
}

int serialListDevices(NetTransport*, const char* name, char* out, int room, int separator) {
    const int checked = NetTransport_checkDeviceList(name, out, room);
    if (checked != 0) return checked;
    if (std::strcmp(name, "localhost") != 0) {
        const size_t n = std::strlen(name);
        std::memcpy(out, name, n);
        out[n] = out[n + 1] = 0;
        return 1;
    }
    int at = 0;
    for (int com = 1; com <= 4; ++com) {
        char com_name[8], path[128];
        std::snprintf(com_name, sizeof com_name, "COM%d", com);
        if (!NetSerial_devicePath(com_name, path, sizeof path) || !port::serialCanOpen(path))
            continue;
        if (at > 0) out[at++] = char(separator);
        std::memcpy(out + at, com_name, 4);
        at += 4;
    }
    out[at] = out[at + 1] = 0;
    return 1;
}

void serialUnused(NetTransport*) {}

int serialStart(NetTransport* t, const char* text, int state) {
    NetSerial* s = asSerial(t);
    if (!text || s->state != NETSERIAL_IDLE) return -2;
    s->section.enter();
    int result = serialOpenLine(s, text);
    if (result == 0) {
        s->wantedSession = NetTransport_sessionFromText(text, 0);
        if (state == NETSERIAL_CONNECTING) s->session = s->wantedSession;
        s->state = state;
        port::serialWake(s->waker);
    }
    s->section.leave();
    return result;
}

int serialListen(NetTransport* t, const char* text) {
    return serialStart(t, text, NETSERIAL_LISTENING);
}

int serialConnect(NetTransport* t, const char* text) {
    return serialStart(t, text, NETSERIAL_CONNECTING);
}

void serialSetNotify(NetTransport*, NetTransportHandler) {}

int serialStatus(NetTransport* t) {
    switch (asSerial(t)->state) {
    case NETSERIAL_IDLE:
    case NETSERIAL_DISCONNECTED:
        return NET_TRANSPORT_IDLE;
    case NETSERIAL_CONNECTING:
    case NETSERIAL_LISTENING:
        return NET_TRANSPORT_PENDING;
    case NETSERIAL_CONNECTED:
    case NETSERIAL_LINE_OPEN:
        return NET_TRANSPORT_CONNECTED;
    default:
        return NET_TRANSPORT_FAILED;
    }
}

uint32_t serialNow(NetTransport*) {
    return NET_now();
}

int serialSend(NetTransport* t, const void* data, int length, int) {
    NetSerial* s = asSerial(t);
    s->section.enter();
    NetPacketRing& r = s->sendRing;
    int result;
    const int st = s->state;
    if (st != NETSERIAL_CONNECTED && st != NETSERIAL_LINE_OPEN) {
        result = -2;
    } else if (r.full()) {
        result = 0;
    } else if (length < 0 || length > serialRoom(s)) {
        result = -6;
    } else if (length == 0) {
        result = int(r.transmit - r.read) + 1;
    } else {
        uint8_t* e = r.at(r.write);
        BYTES_putLe32(e, uint32_t(length));
        BYTES_putLe32(e + 4, NET_now());
        BYTES_putLe32(e + 8, s->nextSequence++);
        BYTES_putLe32(e + 12, s->nextExpected - 1);
        std::memcpy(e + kSerialEntryHeader, data, size_t(length));
        ++r.write;
        if (st == NETSERIAL_CONNECTED) serialTransmit(s);
        result = int(r.transmit - r.read);
        if (result < 1) result = 1;
    }
    s->section.leave();
    return result;
}

int serialTake(NetTransport* t, void* buffer, int room, uint32_t* arrival, bool remove) {
    NetSerial* s = asSerial(t);
    s->section.enter();
    NetPacketRing& r = s->receiveRing;
    int result = -7;
    if (!r.empty()) {
        const uint8_t* e = r.at(r.read);
        const int length = int(BYTES_getLe32(e));
        const int n = room < length ? room : length;
        if (buffer && n > 0) std::memcpy(buffer, e + kSerialEntryHeader, size_t(n));
        if (arrival) *arrival = BYTES_getLe32(e + 4);
        result = length;
        if (remove) ++r.read;
    }
    s->section.leave();
    return result;
}

int serialPeek(NetTransport* t, void* buffer, int room, uint32_t* arrival) {
    return serialTake(t, buffer, room, arrival, false);
}

int serialReceive(NetTransport* t, void* buffer, int room, uint32_t* arrival) {
    return serialTake(t, buffer, room, arrival, true);
}

const NetTransportOps kSerialOps = {
    &NetSerial_create, &serialDestroy, &serialListDevices, &serialUnused,    &serialListen,
    &serialStop,       &serialConnect, &serialStop,        &serialSetNotify, &serialStatus,
    &serialNow,        &serialSend,    &serialPeek,        &serialReceive,
};

} // namespace

NetTransport* NetSerial_create(int maxPacket, int receiveEntries, int sendEntries) {
    if (maxPacket < 1 || maxPacket > 254 || receiveEntries < 1 || sendEntries < 1 ||
        receiveEntries > 4096 || sendEntries > 4096)
        return nullptr;
    auto* s = static_cast<NetSerial*>(NET_alloc(sizeof(NetSerial)));
    std::memset(static_cast<void*>(s), 0, sizeof(NetSerial));
    NetTransport_initBase(&s->base, &kSerialOps, "SERIAL");
    new (&s->state) std::atomic<int>(NETSERIAL_IDLE);
    new (&s->section) port::CriticalSection();
    new (&s->receiveRing) NetPacketRing();
    new (&s->sendRing) NetPacketRing();
    s->receiveRing.allocate(maxPacket + kSerialEntryHeader, receiveEntries);
    s->sendRing.allocate(maxPacket + kSerialEntryHeader, sendEntries);
    s->line = -1;
    s->waker = port::serialWakerCreate();
    serialReset(s);
    s->thread = port::threadCreate(&serialThread, s, 0, port::kPriorityHighest);
    if (!s->thread) {
        serialFree(s);
        return nullptr;
    }
    return &s->base;
}

void NetSerial_register() {
    NetGameUtil_setTransportCreate(NETGAMEUTIL_SLOT_SERIAL, &NetSerial_create);
}

void NetSerial_setDevicePath(int com, const char* path) {
    if (com < 1 || com > 4) return;
    std::snprintf(gSerialPaths[com - 1], sizeof gSerialPaths[0], "%s", path ? path : "");
}

const char* NetSerial_devicePath(const char* name, char* out, int room) {
    if (!name || room < 1) return nullptr;
    if (std::strncmp(name, "/dev/", 5) == 0 && !std::strstr(name, "..")) {
        std::snprintf(out, size_t(room), "%s", name);
        return out;
    }
    const bool com = (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
                     (name[2] == 'M' || name[2] == 'm') && name[3] >= '1' && name[3] <= '4' &&
                     name[4] == 0;
    if (!com) return nullptr;
    const int n = name[3] - '0';
    char key[16];
    std::snprintf(key, sizeof key, "SERIAL_COM%d", n);
    const char* set = gSerialPaths[n - 1][0] ? gSerialPaths[n - 1]
                      : SETTINGS_exists(key) ? SETTINGS_getString(key)
                                             : nullptr;
    if (set && *set)
        std::snprintf(out, size_t(room), "%s", set);
    else
        std::snprintf(out, size_t(room), "/dev/ttyS%d", n - 1);
    return out;
}

port::SerialSettings NetSerial_parseOptions(const char* text) {
    port::SerialSettings settings;
    const char* p = text ? std::strchr(text, ':') : nullptr;
    while (p && *p) {
        ++p;
        const char* end = std::strpbrk(p, ",#");
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        if (n == 4 && std::strncmp(p, "+RTS", 4) == 0) settings.rtsHandshake = true;
        if (n == 4 && std::strncmp(p, "-RTS", 4) == 0) settings.rtsHandshake = false;
        if (n == 4 && std::strncmp(p, "+CTS", 4) == 0) settings.ctsFlow = true;
        if (n == 4 && std::strncmp(p, "-CTS", 4) == 0) settings.ctsFlow = false;
        if (n > 0 && p[0] >= '0' && p[0] <= '9') settings.baud = std::atoi(p);
        p = end && *end == ',' ? end : nullptr;
    }
    return settings;
}

uint16_t NetSerial_checksum(const uint8_t* bytes, int length) {
    uint32_t c = 0;
    for (int i = 0; i < length; ++i)
        c = (c * 13 + bytes[i]) & 0xFFFF;
    return uint16_t(c);
}

int NetSerial_buildFrame(uint8_t* out, uint32_t a, uint32_t b, const void* data, int length) {
    out[0] = 'G';
    out[1] = 'S';
    out[2] = uint8_t(length);
    out[3] = uint8_t(~length);
    BYTES_putLe32(out + 4, a);
    BYTES_putLe32(out + 8, b);
    if (length) std::memcpy(out + 12, data, size_t(length));
    BYTES_putLe16(out + 12 + length, NetSerial_checksum(out + 4, 8 + length));
    out[14 + length] = '\r';
    out[15 + length] = '\n';
    return length + NETSERIAL_FRAME_OVERHEAD;
}

void NetSerial_setLineWatch(NetTransport* t, NetSerialLineWatch watch, void* user) {
    NetSerial* s = asSerial(t);
    s->section.enter();
    s->watch = watch;
    s->watchUser = user;
    s->section.leave();
}

// The modem transport closes and reopens the line of a dropped call through these.
int NetSerial_openLine(NetTransport* t, const char* text) {
    NetSerial* s = asSerial(t);
    s->section.enter();
    const int result = serialOpenLine(s, text);
    s->section.leave();
    return result;
}

void NetSerial_wake(NetTransport* t) {
    port::serialWake(asSerial(t)->waker);
}

NetSerialInfo NetSerial_info(NetTransport* t) {
    NetSerial* s = asSerial(t);
    s->section.enter();
    NetSerialInfo info{};
    info.state = s->state;
    info.session = s->session;
    info.unacknowledged = int(s->sendRing.transmit - s->sendRing.read);
    info.queued = int(s->sendRing.write - s->sendRing.transmit);
    info.nextExpected = s->nextExpected;
    info.nextSequence = s->nextSequence;
    info.framesRead = s->framesRead;
    info.badFrames = s->badFrames;
    info.skippedBytes = s->skippedBytes;
    info.resendRequests = s->resendRequests;
    s->section.leave();
    return info;
}
