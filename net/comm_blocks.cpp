// The comm layer's block transfers: a block cut into packets and sent, and blocks assembled on
// arrival taken by the game.
#include "net/comm_layer_core.h"

#include "platform/error.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace Comm {

// Cuts a block into packets of at most kDataBytes. A block that fits goes as one packet of slot 3;
// a longer one as an opening packet of slot 0, pieces of slot 1 and a last piece of slot 2. Mode 0
// only queues the packets, while other modes stay here until each link has taken every packet.
int Layer::Core::sendBlock(int mode, const uint8_t* data, int length) {
    // One transfer at a time: the packets are all built in the one blockPacket, which a second
    // transfer would overwrite.
    if (!connected() || busy != 0) return 0;
    if (length < 0 || length > kMaxBlockBytes || (length > 0 && !data)) {
        refuseBlock("block to send has no room in a transfer", local->id);
        return 0;
    }
    const int kind = PACKET_BLOCK_QUEUED + mode;
    if (mode < 0 || headerByte(local->id, kind, 0) < 0) {
        refuseBlock("block of a kind or from a machine id its header cannot hold", local->id);
        return 0;
    }
    env.poll();
    ++busy;
    bool ok = true;
    auto deliver = [&](uint8_t* packet) {
        if (!ok) return;
        if (mode == 0) {
            std::lock_guard<std::recursive_mutex> hold(lock);
            // Each queued packet needs its own pool entry, because p is refilled for the next
            // piece. An empty pool ends the transfer.
            const int e = takeFree();
            if (e < 0) {
                ok = false;
                return;
            }
            std::memcpy(pool[e].packet, packet, kPacketBytes);
            pool[e].pending = connectedMask;
            outgoing.pushBack(uint16_t(e));
            return;
        }
        uint8_t pending;
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            pending = connectedMask;
        }
        const uint32_t begin = env.ticks();
        bool first = true;
        while (pending) {
            if (!first) env.idle();
            first = false;
            env.poll();
            // Taken only after idling and polling, so the service tick can get the lock while this
            // loop waits. The call to offer returns the links that have yet to take the packet.
            std::lock_guard<std::recursive_mutex> hold(lock);
            pending = offer(packet, pending);
            // The unsigned difference stays right when the tick counter wraps past zero.
            if (pending && env.ticks() - begin >= uint32_t(kWaitLimitTicks)) {
                // Links that refuse the packet for 30 seconds: the send fails rather than
                // holding the session for ever.
                ++faults.gaveUpWaits;
                PRINT_channel(PRINT_CHANNEL_CONNECTION, "COMM: block send gave up after %d ticks\n",
                              kWaitLimitTicks);
                lostFlag = true;
                ok = false;
                return;
            }
        }
    };
    uint8_t* p = blockPacket;
    auto fresh = [&](int slot) {
        std::memset(p, 0, kPacketBytes);
        std::lock_guard<std::recursive_mutex> hold(lock);
        stamp(p, kind, slot); // checked before the transfer began
    };
    // An empty block also goes this way, as a single packet without data.
    if (length <= kDataBytes) {
        fresh(3);
        setDataLength(p, length);
        if (length) std::memcpy(p + kHeaderBytes, data, size_t(length));
        deliver(p);
    } else {
        fresh(0);
        // Seven bytes: one left 0, two of checksum with the low byte first, four of length.
        setDataLength(p, 7);
        const uint16_t crc = blockCrc(data, size_t(length));
        p[kHeaderBytes + 1] = uint8_t(crc);
        p[kHeaderBytes + 2] = uint8_t(crc >> 8);
        BYTES_putLe32(p + kHeaderBytes + 3, uint32_t(length));
        deliver(p);
        // For kDataBytes + 1 bytes this sends a full piece as slot 1, then a single byte as slot
        // 2.
        for (int at = 0; at < length && ok; at += kDataBytes) {
            const int n = std::min(kDataBytes, length - at);
            fresh(at + n == length ? 2 : 1);
            setDataLength(p, n);
            std::memcpy(p + kHeaderBytes, data + at, size_t(n));
            deliver(p);
        }
    }
    --busy;
    return ok ? 1 : 0;
}

int Layer::Core::takeBlock(int kind, uint8_t* destination, int capacity, int* senderLink,
                           int* senderId) {
    if (!connected() || !destination) return 0;
    env.poll();
    std::unique_ptr<Block> block;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        for (auto it = completed.begin(); it != completed.end(); ++it) {
            if ((*it)->kind != kind) continue;
            // Ownership moves out under the lock, so the copying below needs no lock and the
            // service tick is not held up.
            block = std::move(*it);
            completed.erase(it);
            break;
        }
    }
    if (!block) return 0;
    // The block has already left the list, so one that is too long is dropped and not offered
    // again. Clamping keeps a negative capacity from turning into a huge unsigned one.
    if (block->length > uint32_t(std::max(capacity, 0))) {
        refuseBlock("longer than the destination", block->sender);
        return 0;
    }
    std::memcpy(destination, block->data.data(), block->length);
    if (senderLink) *senderLink = block->link;
    if (senderId) *senderId = block->sender;
    // The host passes chat on as it takes it: on a LAN every line, on other transports only its
    // own.
    if (isHost() && kind == 0 && (transport == TRANSPORT_LAN || block->sender == local->id))
        sendBlock(0, block->data.data(), int(block->length));
    return 1;
}

// Waits for a block of kind 1, the kind that exchangeBlock and command 20 send. Once a wait has
// run out, lostFlag makes further calls fail at once instead of waiting the full limit again.
int Layer::Core::receiveBlock(uint8_t* destination, int capacity) {
    if (lostFlag) return 0;
    const uint32_t begin = env.ticks();
    for (;;) {
        if (takeBlock(1, destination, capacity)) return 1;
        if (!connected()) return 0;
        env.idle();
        if (env.ticks() - begin >= uint32_t(kWaitLimitTicks)) {
            PRINT_channel(PRINT_CHANNEL_CONNECTION,
                          "COMM: blocking receive gave up after %d ticks\n", kWaitLimitTicks);
            lostFlag = true;
            return 0;
        }
    }
}

} // namespace Comm
