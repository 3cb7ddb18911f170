/*
 * Wraps outgoing records into transport packets and turns arriving packets into a queue of
 * records, measuring the connection as both pass. NetGameLinkSend goes through sendOne, which adds
 * the kind byte and, when due, a timing block. Arrivals come in through receivePump, run by the
 * transport's notification, by an explicit update or by NetGameLinkRecv on an empty queue. The
 * link's lock guards the queue and counters; a notification that finds it taken is counted in
 * missed, and the next send catches up. The transport calls back through its owner pointer, so
 * creation sets that before the notification and destruction clears both.
 */
#include "net/net_game_link.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "net/net_transport.h"
#include "port/os/clock.h"
#include "platform/byte_order.h"

struct NetGameLink {
    NetTransport* transport;
    int owns;
    // Set only when the transport accepted a packet, so a failed send does not postpone the
    // keep-alive in update.
    uint32_t lastSend;
    // Our clock when the last timing block arrived. With otherClock it forms a pair: together they
    // let sendOne work out what the other side's clock should read now.
    uint32_t lastTimingArrival;
    uint32_t otherClock;
    uint32_t lastTimingSent;
    uint32_t periodStart;
    int32_t roundTrip;
    int32_t deviation;
    NetLinkStatus status;
    uint32_t periodBytes;
    uint32_t periodPackets;
    // The transport's running totals as they stood at the last rate update; the next one subtracts
    // them to get the traffic of its own period.
    uint32_t transportBytesAtRate;
    uint32_t transportPacketsAtRate;
    // Records lie packed from the start of the buffer and used is the end of the last one, so the
    // first record's header is at offset 0 whenever used is above 0.
    uint8_t* buffer;
    int used;
    int size;
    NetLock lock;
    uint32_t missed;
    int pumping;
    int active;
};

namespace {

// A transport packet the link takes: up to 527 bytes (data, timing block, kind byte).
constexpr int kLinkPacketRoom = 528;
// Free bytes needed before another packet is taken: the packet and a record header.
constexpr int kLinkTakeRoom = 539;

// Timing block fields travel high byte first, unlike the record headers, which are little-endian.
void putBig32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint32_t getBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The link's times come from the transport's clock, so differences between them stay meaningful.
uint32_t linkNow(NetGameLink* l) {
    return l->transport->ops->now(l->transport);
}

int receivedSize(int length) {
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 5 data bytes give 16.
    return (length + NETLINK_RECORD_HEADER + 3) & ~3;
}
int sentSize(int length) {
    return (length + 24 + 3) & ~3;
}

// Sends one record's data with the given kind; the transport's answer (above 0 when sent).
int sendOne(NetGameLink* l, const uint8_t* data, int length, int kind) {
    if (length < 0 || length > NETLINK_MAX_DATA) return -1;
    uint8_t packet[NETLINK_MAX_DATA + NETLINK_TIMING_BYTES + 1];
    if (length > 0) std::memcpy(packet, data, size_t(length));
    const uint32_t now = linkNow(l);
    int n = length;
    // A timing block rides along when the caller asks for it or the last one is over 250 ms old,
    // so regular traffic keeps the latency figures fresh without extra packets.
    if ((kind & NETLINK_TIMING_FLAG) || now - l->lastTimingSent > 250) {
        // The other side's clock as last heard, moved on by the time since. Because the holding
        // time is added, the receiver can subtract this from its own clock and be left with travel
        // time alone.
        putBig32(packet + n, l->otherClock + (now - l->lastTimingArrival));
        putBig32(packet + n + 4, now);
        // Half of the smoothed round trip plus deviation, rounded up, as the one-way estimate: 110
        // and 10 give 60.
        const uint32_t estimate = uint32_t(l->roundTrip + l->deviation + 1) / 2;
        packet[n + 8] = uint8_t(estimate >> 8);
        packet[n + 9] = uint8_t(estimate);
        packet[n + 10] = packet[n + 11] = 0;
        n += NETLINK_TIMING_BYTES;
        kind |= NETLINK_TIMING_FLAG;
    }
    // The kind byte goes last, behind the timing block, because the receiver strips the packet
    // from its end.
    packet[n++] = uint8_t(kind);
    const int unreliable = (kind & ~NETLINK_TIMING_FLAG) == NETLINK_UNRELIABLE ? 1 : 0;
    const int r = l->transport->ops->send(l->transport, packet, n, unreliable);
    if (r > 0) {
        l->lastSend = now;
        l->status.lastSend = now;
        if (kind & NETLINK_TIMING_FLAG) l->lastTimingSent = now;
        // Counts the data and the kind byte but not the timing block.
        l->status.bytesSent += uint32_t(length + 1);
        l->periodBytes += uint32_t(length + 1);
        ++l->periodPackets;
    }
    return r;
}

void latencySample(NetGameLink* l, const uint8_t* block, uint32_t arrival) {
    // A sample weighs as many 1024ths as milliseconds have passed since the previous block, at
    // least 10, so sparse samples count for more than a burst.
    int32_t weight = int32_t(arrival - l->lastTimingArrival);
    if (weight < 10) weight = 10;
    l->lastTimingArrival = arrival;
    l->otherClock = getBig32(block + 4);
    l->status.otherLatency = uint32_t(block[8]) << 8 | block[9];
    // The block echoes our own clock. If we sent at 1000, it took 20 ms each way and the other
    // side held it 200 ms, the block says 1200 and arrives at 1240: the sample is 40. The 16-bit
    // difference also survives a wrap of the clock.
    const int sample = int16_t(uint16_t(arrival) - uint16_t(getBig32(block)));
    // An implausible sample leaves the averages alone, but the clock pair above is already
    // updated, so the next echo we send is still right.
    if (sample < 0 || sample > 2500) return;
    if (weight >= 1024) {
        l->roundTrip = sample;
        l->deviation = 0;
    } else {
        const int difference = std::abs(sample - l->roundTrip);
        // With round trip 100, deviation 0, sample 140 and weight 256, the deviation becomes 10
        // and the round trip 110. The deviation must come first, as it measures against the old
        // average.
        l->deviation = (l->deviation * (1024 - weight) + difference * weight) / 1024;
        l->roundTrip = (l->roundTrip * (1024 - weight) + sample * weight) / 1024;
    }
    l->status.roundTrip = uint32_t(l->roundTrip + l->deviation);
    NetLatencyPeriod& p = l->status.periods[l->status.period];
    if (arrival - l->periodStart < 250) {
        if (sample < p.minimum) p.minimum = uint16_t(sample);
        if (sample > p.maximum) p.maximum = uint16_t(sample);
        p.mean = uint16_t((uint32_t(p.mean) * p.count + uint32_t(sample)) / (p.count + 1u));
        ++p.count;
    } else {
        // The first sample after 250 ms opens the next of 32 periods, overwriting the oldest once
        // the ring is full.
        l->status.period = (l->status.period + 1) % 32;
        l->status.periods[l->status.period] =
            NetLatencyPeriod{uint16_t(sample), uint16_t(sample), uint16_t(sample), 1};
        l->periodStart = arrival;
    }
    l->status.lastSample = arrival;
}

// Takes one packet from the transport; false when none was taken or the pump must stop.
bool takeOne(NetGameLink* l) {
    // Room for a whole packet, its header and the rounding is required beforehand; otherwise the
    // packet stays with the transport until NetGameLinkRecv frees space.
    if (l->size - l->used < kLinkTakeRoom) return false;
    uint8_t* record = l->buffer + l->used;
    uint8_t* data = record + NETLINK_RECORD_HEADER;
    uint32_t arrival = 0;
    // The packet is read straight to its final place behind the header gap. Unless used is
    // advanced below, the next packet overwrites it, which is how bounce, close and timing records
    // disappear.
    const int n = l->transport->ops->receive(l->transport, data, kLinkPacketRoom, &arrival);
    if (n <= 0) return false;
    if (n >= kLinkPacketRoom) return false;
    ++l->status.changes;
    const uint32_t now = linkNow(l);
    l->status.lastReceive = now;
    l->status.bytesReceived += uint32_t(n);
    int kind = data[n - 1];
    int length = n - 1;
    if (kind & NETLINK_TIMING_FLAG) {
        if (length < NETLINK_TIMING_BYTES) return true; // too short to hold its block: dropped
        length -= NETLINK_TIMING_BYTES;
        kind &= ~NETLINK_TIMING_FLAG;
        latencySample(l, data + length, now);
    }
    switch (kind) {
    case NETLINK_BOUNCE: {
        if (length < 2) break;
        const int16_t count = int16_t(BYTES_getLe16(data));
        // The count falls by one at each hop, which ends the exchange: a 3 is answered with 2,
        // then 1, then 0, and 0 gets no answer.
        if (count > 0) {
            BYTES_putLe16(data, uint16_t(count - 1));
            sendOne(l, data, length, NETLINK_BOUNCE);
        }
        break;
    }
    case NETLINK_CLOSE:
        l->transport->ops->disconnect(l->transport);
        break;
    case NETLINK_TIMING:
        break;
    default:
        NetGameLinkRecordHeader(record, length, kind);
        l->used += receivedSize(length);
        break;
    }
    return true;
}

void receivePump(NetGameLink* l) {
    // A nested call returns at once, so two loops cannot write at the same buffer position.
    if (l->pumping) return;
    l->pumping = 1;
    while (takeOne(l)) {
    }
    l->pumping = 0;
}

void update(NetGameLink* l) {
    receivePump(l);
    l->missed = 0;
    const uint32_t now = linkNow(l);
    l->status.clock = now;
    ++l->status.changes;
    const uint32_t elapsed = now - l->status.lastRateUpdate;
    if (elapsed >= 1000) {
        NetTransport* t = l->transport;
        l->status.bytesPerSecond = uint32_t(uint64_t(l->periodBytes) * 1000 / elapsed);
        l->status.packetsPerSecond = uint32_t(uint64_t(l->periodPackets) * 1000 / elapsed);
        // Line load charges 41 bytes per transport packet on top of its bytes: 50 packets with
        // 2000 bytes over 1000 ms give 4050. The 64-bit product keeps the multiplication by 1000
        // from overflowing.
        const uint64_t line = uint64_t(t->packetsSent - l->transportPacketsAtRate) * 41 +
                              (t->bytesSent - l->transportBytesAtRate);
        l->status.lineBytesPerSecond = uint32_t(line * 1000 / elapsed);
        l->periodBytes = l->periodPackets = 0;
        l->transportBytesAtRate = t->bytesSent;
        l->transportPacketsAtRate = t->packetsSent;
        l->status.lastRateUpdate = now;
    }
    if (now - l->lastSend > 500) {
        // The answer to this empty send decides: from 1 to 7 a bare timing record follows,
        // otherwise the next update tries again.
        const int queued = l->transport->ops->send(l->transport, nullptr, 0, 0);
        if (queued >= 1 && queued <= 7)
            sendOne(l, nullptr, 0, NETLINK_TIMING | NETLINK_TIMING_FLAG);
    }
}

void notified(NetTransport* t, uint32_t) {
    auto* l = static_cast<NetGameLink*>(t->owner);
    if (!l || !l->active) return;
    // A notification does not wait for the lock; it leaves a count that makes NetGameLinkSend run
    // the update before letting go.
    if (!NetLock_tryEnter(&l->lock)) {
        ++l->missed;
        return;
    }
    update(l);
    NetLock_leave(&l->lock);
}

} // namespace

void NetGameLinkRecordHeader(uint8_t* record, int length, int kind) {
    BYTES_putLe32(record, uint32_t(receivedSize(length)));
    BYTES_putLe16(record + 4, uint32_t(length));
    record[6] = uint8_t(kind);
    record[7] = 0;
}

NetGameLink* NetGameLinkCreate(NetTransport* transport, int ownsTransport, int receiveRoom) {
    if (!transport) return nullptr;
    auto* l = static_cast<NetGameLink*>(NET_alloc(sizeof(NetGameLink)));
    std::memset(static_cast<void*>(l), 0, sizeof(NetGameLink));
    // The lock is constructed after the memory is zeroed, since zeroing would overwrite it.
    new (&l->lock) NetLock();
    NetLock_init(&l->lock);
    l->transport = transport;
    l->owns = ownsTransport;
    l->size = receiveRoom > 4096 ? receiveRoom : 4096;
    l->buffer = static_cast<uint8_t*>(NET_alloc(l->size));
    const uint32_t now = linkNow(l);
    l->status.created = l->lastSend = l->status.lastSend = l->status.lastReceive = now;
    l->status.lastRateUpdate = l->lastTimingArrival = l->periodStart = now;
    l->status.clock = now;
    l->transportBytesAtRate = transport->bytesSent;
    l->transportPacketsAtRate = transport->packetsSent;
    for (NetLatencyPeriod& p : l->status.periods)
        p = NetLatencyPeriod{200, 200, 200, 1};
    transport->owner = l;
    l->active = 1;
    // Comes last because a notification may arrive from here on and needs the owner, buffer and
    // active flag in place.
    transport->ops->setNotify(transport, &notified);
    return l;
}

void NetGameLinkDestroy(NetGameLink* l) {
    if (!l) return;
    NetLock_enter(&l->lock);
    // With active cleared and the callback removed under the lock, no new update starts; one
    // already running has finished, as it held this lock.
    l->active = 0;
    l->transport->ops->setNotify(l->transport, nullptr);
    l->transport->owner = nullptr;
    NetLock_leave(&l->lock);
    // The transport's handler may still be running on the worker: wait for it to let go.
    NetLock_enter(&l->transport->notify.lock);
    while (l->transport->notify.reentry) {
        NetLock_leave(&l->transport->notify.lock);
        port::sleepMs(1);
        NetLock_enter(&l->transport->notify.lock);
    }
    NetLock_leave(&l->transport->notify.lock);
    if (l->owns) l->transport->ops->destroy(l->transport);
    NET_free(l->buffer);
    NetLock_delete(&l->lock);
    l->lock.~NetLock();
    NET_free(l);
}

int NetGameLinkSend(NetGameLink* l, void* records, int total) {
    if (!l || !records) return 0;
    auto* p = static_cast<uint8_t*>(records);
    NetLock_enter(&l->lock);
    int handled = 0;
    for (;;) {
        const int length = int(BYTES_getLe16(p + handled + 4));
        const int kind = p[handled + 6];
        // A close record is not transmitted; it disconnects the transport and still counts as
        // handled.
        if (kind == NETLINK_CLOSE) {
            l->transport->ops->disconnect(l->transport);
        } else if (sendOne(l, p + handled + NETLINK_RECORD_HEADER, length, kind) <= 0) {
            break;
        }
        // The next record is expected at this rounded step: lengths 10 and 5 advance by 36 and 32,
        // so 68 is returned. A refused record ends the loop, and the result tells the caller where
        // to resume.
        const int size = sentSize(length);
        BYTES_putLe32(p + handled, uint32_t(size));
        handled += size;
        if (total == 1 || total - handled < NETLINK_RECORD_HEADER) break;
    }
    if (l->missed) update(l);
    NetLock_leave(&l->lock);
    return handled;
}

int NetGameLinkRecv(NetGameLink* l, void* buffer, int room) {
    if (!l) return 0;
    NetLock_enter(&l->lock);
    if (l->used == 0) receivePump(l);
    int taken = 0;
    if (l->used > 0) {
        if (room == 1) room = int(BYTES_getLe32(l->buffer));
        if (room < l->used) {
            while (taken < l->used) {
                const int size = int(BYTES_getLe32(l->buffer + taken));
                // Stops before a record that would not fit whole: records of 16 and 28 bytes with
                // room 40 yield 16, and the second waits.
                if (taken + size > room) break;
                taken += size;
            }
        } else {
            taken = l->used;
        }
        if (buffer && taken > 0) std::memcpy(buffer, l->buffer, size_t(taken));
        // Closing the gap keeps a record header at offset 0. With a null buffer the records are
        // removed all the same, but 0 is returned.
        std::memmove(l->buffer, l->buffer + taken, size_t(l->used - taken));
        l->used -= taken;
    }
    NetLock_leave(&l->lock);
    return buffer ? taken : 0;
}

const NetLinkStatus* NetGameLinkStatus(NetGameLink* l) {
    uint32_t before;
    // Takes no lock: the clock is read again if the change count moved meanwhile. The returned
    // pointer is to the live figures, which later updates alter.
    do {
        before = l->status.changes;
        l->status.clock = linkNow(l);
    } while (before != l->status.changes);
    const int s = l->transport->ops->status(l->transport);
    l->status.connecting = s == NET_TRANSPORT_PENDING ? 1 : 0;
    l->status.up = (s == NET_TRANSPORT_PENDING || s == NET_TRANSPORT_CONNECTED) ? 1 : 0;
    return &l->status;
}

NetTransport* NetGameLinkTransport(NetGameLink* l) {
    return l ? l->transport : nullptr;
}

void NetGameLinkUpdate(NetGameLink* l) {
    NetLock_enter(&l->lock);
    update(l);
    NetLock_leave(&l->lock);
}
