// The comm layer's packets: the pool and its rings, packets received from a link and checked
// before use, control messages, and the pump that sends queued packets to each machine.
#include "net/comm_layer_core.h"

#include "platform/error.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace Comm {

void Layer::Core::refuse(const char* what, int link) {
    ++faults.refusedPackets;
    PRINT_channel(PRINT_CHANNEL_CONNECTION, "COMM: packet refused from link %d: %s\n", link, what);
}

void Layer::Core::refuseBlock(const char* what, int sender) {
    ++faults.refusedBlocks;
    PRINT_channel(PRINT_CHANNEL_CONNECTION, "COMM: block refused from machine %d: %s\n", sender,
                  what);
}

// Hands out the index of a zeroed element, or -1 when the pool is empty; then the packet is
// counted as lost and an error bit is raised. The caller owns the index and must either put it in
// a ring or release it, or the pool shrinks by one.
int Layer::Core::takeFree() {
    if (freePool.empty()) {
        errors |= ERROR_POOL_EMPTY;
        ++faults.lostPackets;
        PRINT_channel(PRINT_CHANNEL_CONNECTION, "COMM: packet pool empty, a packet is lost\n");
        return -1;
    }
    const uint16_t e = freePool.popFront();
    std::memset(&pool[e], 0, sizeof(Element));
    return e;
}

void Layer::Core::releaseAll(Ring& ring) {
    while (!ring.empty())
        release(ring.popFront());
}

// Empties the rings through release, so their elements return to the pool rather than being
// forgotten. Half-assembled and finished blocks go too, and the two counters restart at zero
// because they describe queues that no longer hold anything.
void Layer::Core::flushQueues() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    releaseAll(outgoing);
    releaseAll(keptBroadcasts);
    releaseAll(gameQueue);
    for (Machine& m : machines) {
        m.checkpoint = false;
        releaseAll(m.input);
        m.pending.reset();
    }
    completed.clear();
    queueSpread = 0;
    recordsInFlight = 0;
}

// Builds a control packet that control() reads back at the other end: the code in the first data
// byte, then the value low byte first, so 0x01020304 travels as 04 03 02 01. The mask has one bit
// per machine id and names the receivers. With first set, the packet overtakes those already
// queued.
void Layer::Core::queueControl(int code, int32_t value, uint8_t mask, bool first) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (!connected()) return;
    const int e = takeFree();
    if (e < 0) return;
    uint8_t* p = packetOf(uint16_t(e));
    // An element that cannot be stamped has not entered a ring yet, so it must go back to the pool
    // here.
    if (!stamp(p, PACKET_CONTROL, 0)) {
        release(uint16_t(e));
        return;
    }
    p[4] = 7;
    p[8] = uint8_t(code);
    BYTES_putLe32(p + 9, uint32_t(value));
    pool[e].pending = mask;
    if (first)
        outgoing.pushFront(uint16_t(e));
    else
        outgoing.pushBack(uint16_t(e));
}

// Compares how many input records wait for this machine and for the other: 5 here against 2 there
// gives 3. The clamp keeps the result within the signed byte that offer() writes into the packet.
int Layer::Core::lagToward(const Machine& m) const {
    return std::clamp(local->input.size() - m.input.size(), -100, 100);
}

// Tries to deliver one packet to the machines whose bits are set and returns the bits still
// unserved. If bits 1 and 2 are set and only machine 1 takes the packet, bit 2 comes back, so a
// retry does not send machine 1 a second copy. Machines that are no longer connected are masked
// out first, or the packet would wait for them for good.
uint8_t Layer::Core::offer(uint8_t* packet, uint8_t pending) {
    pending &= connectedMask;
    Machine* list[kMaxMachines];
    const int n = machinesIn(LIST_CONNECTED, list);
    // Trailing zero bytes are not sent, because dispatch() copies a packet into a zeroed buffer
    // and so restores them. Data of 5, 0, 0 goes out as one byte; at least one data byte is kept.
    int length = dataLength(packet);
    while (length > 1 && packet[kHeaderBytes + length - 1] == 0)
        --length;
    if (length < 1) length = 1;
    for (int i = 0; i < n; ++i) {
        Machine& m = *list[i];
        if (!(pending & (1u << m.id))) continue;
        // This header byte is rewritten before each send, since the lag differs from one receiver
        // to the next.
        packet[1] = uint8_t(int8_t(lagToward(m)));
        // A failed send ends the round, leaving this machine's bit and those of the machines not
        // yet reached set for the next try.
        if (!links.send(m.link, packet, size_t(kHeaderBytes + length))) break;
        pending &= uint8_t(~(1u << m.id));
        lastActivity = env.ticks();
    }
    return pending;
}

// Handles at most one queued packet per call. The packet taken from the front ends up in another
// ring, back in the pool, or at the front again when a machine could not take it, which keeps the
// sending order.
void Layer::Core::sendPump() {
    if (transport == TRANSPORT_LAN && outgoing.empty() && connected() &&
        env.ticks() - lastLagReport > 100) {
        queueControlAll(CONTROL_LAG, queueSpread);
        lastLagReport = env.ticks();
    }
    if (outgoing.empty()) return;
    const uint16_t e = outgoing.popFront();
    uint8_t* p = packetOf(e);
    // True means no receiver is left to serve and the caller decides where the element goes. False
    // means the element is already back in outgoing, so the caller must leave it alone: releasing
    // it would free a packet that is still queued.
    auto sendIt = [&]() -> bool {
        if (!connected()) return true;
        pool[e].pending = offer(p, pool[e].pending);
        if (pool[e].pending == 0) return true;
        outgoing.pushFront(e);
        return false;
    };
    const int kind = kindOf(p);
    if (!connected() && (kind == PACKET_INPUT || kind == PACKET_FRAME)) {
        // The last peer is gone and the game goes on alone, reading no lockstep frames:
        // records and frames still queued for the peers (or sampled as the link dropped)
        // would otherwise be merged into frames no one reads, and the trouble test would
        // hold this machine's ticks for good. So a machine that is not connected makes no
        // frame of its own records, where a plain merge would take the local record alone.
        release(e);
        return;
    }
    switch (kind) {
    case PACKET_NONE:
        release(e);
        break;
    case PACKET_INPUT:
        // The LAN host sends no record of its own; it joins the host's input ring directly.
        if (isHost() && !peerMode) {
            local->input.pushBack(e);
            break;
        }
        // A record that has to be retried passes here again, and the flag keeps it from being
        // counted twice. On a LAN client the count falls again in dispatch() when a combined frame
        // arrives.
        if (!pool[e].counted) {
            ++recordsInFlight;
            pool[e].counted = true;
        }
        if (!sendIt()) break;
        if (peerMode)
            local->input.pushBack(e);
        else
            release(e);
        break;
    // A LAN client drops its copy once it is sent, because the host queues the relay again for all
    // connected machines, the originator included, and it returns through dispatch(). The host and
    // peer-mode machines keep theirs for the game.
    case PACKET_RELAY:
        if (!sendIt()) break;
        if (isHost() || peerMode)
            gameQueue.pushBack(e);
        else
            release(e);
        break;
    case PACKET_FRAME:
        if (!isHost() || peerMode) {
            gameQueue.pushBack(e);
            break;
        }
        // The host passes a frame to its own game only after no connected machine is left waiting
        // for it.
        if (!sendIt()) break;
        gameQueue.pushBack(e);
        break;
    default:
        if (!sendIt()) break;
        release(e);
        break;
    }
}

// Checks a received packet and routes it by kind to an input ring, the game queue, the outgoing
// queue, control() or assemble(). The bytes belong to the caller, so anything kept is copied into
// a pool element.
void Layer::Core::dispatch(int link, const uint8_t* bytes, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (!initialised) return;
    Machine* from = machineOfLink(link);
    if (!from || from->list != LIST_CONNECTED) return; // no connected machine on that link
    if (length < size_t(kHeaderBytes) || length > size_t(kPacketBytes)) {
        refuse("wrong size", link);
        return;
    }
    // The zeroed full-size buffer restores the zeros that offer() cut off and lets the code below
    // read any header or data byte of a short packet.
    uint8_t p[kPacketBytes] = {};
    std::memcpy(p, bytes, length);
    if (dataLength(p) > kDataBytes) {
        refuse("data length past 504 bytes", link);
        return;
    }
    // The byte is signed: 0xFE is read as -2.
    lag = int8_t(p[1]);
    switch (kindOf(p)) {
    case PACKET_INPUT: {
        const int len = p[4];
        if (len == 0 || len > maxRecordBytes()) {
            refuse("input record of a wrong length", link);
            return;
        }
        // Records whose slot differs from the callback's answer are dropped quietly and do not
        // count as refused.
        if (slotOf(p) != callCallback(0, 0, 0)) return;
        const int e = takeFree();
        if (e < 0) return;
        std::memcpy(pool[e].packet, p, kPacketBytes);
        pool[e].pending = connectedMask;
        from->input.pushBack(uint16_t(e));
        return;
    }
    case PACKET_RELAY: {
        const int e = takeFree();
        if (e < 0) return;
        std::memcpy(pool[e].packet, p, kPacketBytes);
        // The host puts its own id in the header and keeps the slot, then queues the packet for
        // all connected machines. Its own game gets the packet later, from sendPump().
        if (isHost() && !peerMode) {
            const int header = headerByte(local->id, PACKET_RELAY, slotOf(p));
            if (header < 0) {
                release(uint16_t(e));
                return;
            }
            pool[e].packet[0] = uint8_t(header);
            pool[e].pending = connectedMask;
            outgoing.pushBack(uint16_t(e));
        } else {
            gameQueue.pushBack(uint16_t(e));
        }
        return;
    }
    case PACKET_FRAME: {
        // Combined frames come from the LAN host only.
        if (isHost() || peerMode || from->id != hostId) {
            refuse("combined frame from a machine that is not the host", link);
            return;
        }
        const int e = takeFree();
        if (e < 0) return;
        std::memcpy(pool[e].packet, p, kPacketBytes);
        gameQueue.pushBack(uint16_t(e));
        --recordsInFlight;
        return;
    }
    case PACKET_CONTROL:
        control(*from, p);
        return;
    case PACKET_BLOCK_QUEUED:
    case PACKET_BLOCK_NOW:
    case PACKET_BLOCK_NOW2:
        assemble(*from, link, p);
        return;
    default:
        return; // kind 0: dropped
    }
}

void Layer::Core::control(Machine& from, const uint8_t* p) {
    const int code = p[kHeaderBytes];
    const int32_t value = int32_t(BYTES_getLe32(p + kHeaderBytes + 1));
    const uint8_t sender = uint8_t(1u << from.id);
    switch (code) {
    // The creator takes this message as a question and answers with the sender's id, ignoring the
    // value. Any other machine takes it as the answer, accepted from the host alone and within 1
    // to kMaxMachines - 1.
    case CONTROL_MACHINE_ID:
        if (creator) {
            queueControl(CONTROL_MACHINE_ID, from.id, sender);
        } else if (value >= 1 && value < kMaxMachines && from.id == hostId) {
            // The record that holds the id we are given takes our old one.
            if (Machine* other = machineWithId(value); other && other != local)
                other->id = local->id;
            local->id = value;
            idReceived = true;
        } else {
            refuse("machine id outside the table", from.link);
        }
        return;
    case CONTROL_CHECKPOINT:
        from.checkpoint = true;
        return;
    // A barrier stamped with this machine's own id means two machines share an id, so it raises an
    // error instead of being recorded.
    case CONTROL_BARRIER:
        if (senderOf(p) == local->id)
            errors |= ERROR_OWN_BARRIER_ID;
        else
            from.barrier = value;
        return;
    case CONTROL_ECHO_REQUEST:
        queueControl(CONTROL_ECHO_REPLY, value, sender);
        return;
    case CONTROL_HOST_TROUBLE:
        hostTrouble = value != 0;
        return;
    case CONTROL_LAG:
        lag = std::clamp(value, -100, 100);
        return;
    case CONTROL_LEAVING:
        from.leaving = true;
        return;
    case CONTROL_MATCH_ENDED: {
        // The value packs the cause in bits 0 to 3, a machine in bits 4 to 7 and the step above
        // them: 0x6412 splits into cause 2, machine 1 and step 100.
        const int told = value & 15;
        if (told <= LOSS_NONE || told >= LOSS_KINDS) {
            refuse("end of match with an unknown cause", from.link);
            return;
        }
        // The first recorded loss stands, so a peer's later report does not overwrite it, though
        // the callback below still runs.
        if (loss.kind == LOSS_NONE) {
            loss = LossRecord{};
            loss.kind = LOSS_PEER_ENDED;
            loss.from = from.id;
            loss.toldKind = told;
            const int machine = (value >> 4) & 15;
            loss.machine = machine < kMaxMachines ? machine : -1;
            loss.step = uint32_t(value) >> 8;
        }
        // The game hears of it as of its own loss of the kind: a lost step is out of sync.
        callCallback(told == LOSS_OUT_OF_SYNC ? 2 : 1, 0, 0);
        return;
    }
    default:
        return; // 5 (echo reply) and unknown codes change nothing
    }
}

// Slot 3 is a whole block in one packet, slot 0 announces a longer one, and other slots continue
// it, with slot 2 as the last. Each machine has one pending block at most, so the packets of two
// blocks from one sender cannot be interleaved.
void Layer::Core::assemble(Machine& from, int link, const uint8_t* p) {
    const int kind = kindOf(p) - PACKET_BLOCK_QUEUED;
    const int slot = slotOf(p);
    const int len = dataLength(p);
    const uint8_t* data = p + kHeaderBytes;
    // Takes ownership of the finished block; when the waiting list is full, the block is refused
    // and freed.
    auto complete = [&](std::unique_ptr<Block> block) {
        if (int(completed.size()) >= kMaxCompletedBlocks) {
            refuseBlock("too many blocks waiting to be taken", from.id);
            return;
        }
        completed.push_back(std::move(block));
    };
    switch (slot) {
    case 3: {
        auto block = std::make_unique<Block>();
        block->sender = from.id;
        block->link = link;
        block->kind = kind;
        // Stored as slot 2, the value a block of several packets also ends with.
        block->slot = 2;
        block->length = uint32_t(len);
        block->data.assign(data, data + len);
        block->write = uint32_t(len);
        block->crc = blockCrc(block->data.data(), block->data.size());
        complete(std::move(block));
        return;
    }
    case 0: {
        // The announcement holds the CRC in data bytes 1 and 2 and the total length in bytes 3 to
        // 6, low byte first. Its range is checked before the buffer is allocated, and the contents
        // start with the next packet.
        const uint32_t total = BYTES_getLe32(data + 3);
        if (from.pending) refuseBlock("a new block began before the last one ended", from.id);
        from.pending.reset();
        if (total == 0 || total > uint32_t(kMaxBlockBytes)) {
            refuseBlock("announced length out of range", from.id);
            return;
        }
        auto block = std::make_unique<Block>();
        block->sender = from.id;
        block->link = link;
        block->kind = kind;
        block->slot = 0;
        block->length = total;
        block->crc = uint16_t(data[1] | data[2] << 8);
        block->data.resize(total);
        from.pending = std::move(block);
        return;
    }
    default: {
        Block* block = from.pending.get();
        if (!block) {
            refuseBlock("continuation without a first packet", from.id);
            return;
        }
        if (block->kind != kind) {
            refuseBlock("continuation of another channel", from.id);
            from.pending.reset();
            return;
        }
        // Since write never passes length, the subtraction cannot wrap. With 1000 bytes announced
        // and 504 written, 496 remain, and a packet of 504 ends the block.
        if (uint32_t(len) > block->length - block->write) {
            refuseBlock("continuation past the announced length", from.id);
            from.pending.reset();
            return;
        }
        std::memcpy(block->data.data() + block->write, data, size_t(len));
        block->write += uint32_t(len);
        block->slot = slot;
        if (slot != 2) return;
        // Moving the block out first frees the machine's pending place whether or not the checks
        // below succeed.
        std::unique_ptr<Block> done = std::move(from.pending);
        if (done->write != done->length) {
            refuseBlock("block ended short of its length", from.id);
            return;
        }
        if (blockCrc(done->data.data(), done->length) != done->crc) {
            refuseBlock("CRC does not match", from.id);
            return;
        }
        complete(std::move(done));
        return;
    }
    }
}

} // namespace Comm
