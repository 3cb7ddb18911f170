#include "net/comm_layer.h"

#include "platform/checksum.h"
#include "platform/error.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace Comm {

uint16_t blockCrc(const uint8_t* data, size_t length) {
    return SYS_crc16(data, length, kBlockCrcStart);
}

namespace layer_detail {

constexpr int kNoLink = -1;

int kindOf(const uint8_t* packet) {
    return (packet[0] >> 3) & 7;
}
int slotOf(const uint8_t* packet) {
    return packet[0] >> 6;
}
int senderOf(const uint8_t* packet) {
    return packet[0] & 7;
}
bool isBlockKind(int kind) {
    return kind >= PACKET_BLOCK_QUEUED;
}
// Block packets carry their data length in bytes 4 (low) and 6 (high) so that a packet of 256 to
// 504 data bytes says its length whole; other packets use byte 4 alone.
int dataLength(const uint8_t* packet) {
    return isBlockKind(kindOf(packet)) ? packet[4] | packet[6] << 8 : packet[4];
}
void setDataLength(uint8_t* packet, int length) {
    packet[4] = uint8_t(length);
    if (isBlockKind(kindOf(packet))) packet[6] = uint8_t(length >> 8);
}

// A fixed ring of packet-element indices; the pool holds kPoolPackets elements in all, so no
// ring ever overflows.
struct Ring {
    uint16_t items[kPoolPackets];
    int head = 0;
    int count = 0;
    int size() const { return count; }
    bool empty() const { return count == 0; }
    uint16_t front() const { return items[head]; }
    uint16_t at(int i) const { return items[(head + i) % kPoolPackets]; }
    void pushBack(uint16_t v) { items[(head + count++) % kPoolPackets] = v; }
    void pushFront(uint16_t v) {
        head = (head + kPoolPackets - 1) % kPoolPackets;
        items[head] = v;
        ++count;
    }
    uint16_t popFront() {
        const uint16_t v = items[head];
        head = (head + 1) % kPoolPackets;
        --count;
        return v;
    }
};

struct Element {
    uint8_t packet[kPacketBytes];
    uint8_t pending;
    bool counted; // an input record counted in flight once, however often it is offered
};

struct Block {
    int sender = 0;
    int link = kNoLink;
    int kind = 0; // 0 from packet kind 5, 1 from 6, 2 from 7
    int slot = 0;
    uint32_t length = 0;
    uint16_t crc = 0;
    uint32_t write = 0;
    std::vector<uint8_t> data;
};

enum MachineList : int { LIST_LOCAL, LIST_FREE, LIST_NEW, LIST_CONNECTED, LIST_DEAD };

struct Machine {
    int id = 0;
    MachineList list = LIST_FREE;
    bool checkpoint = false;
    int barrier = 0;
    int link = kNoLink;
    bool leaving = false; // it said it leaves the game
    Ring input;
    std::unique_ptr<Block> pending;
};

} // namespace layer_detail
using namespace layer_detail;

struct Layer::Core {
    Environment& env;
    LinkSet& links;
    std::recursive_mutex lock;

    bool initialised = false;
    int transport = TRANSPORT_NONE;
    bool transportOpen = false;
    bool peerMode = false;
    bool creator = false;
    int hostId = 0;
    int state = 0;
    bool idReceived = false;
    bool lostFlag = false;
    int busy = 0;
    int errors = 0;
    int outOfSync = 0;
    bool hostTrouble = false;
    int lag = 0;
    int queueSpread = 0;
    int recordsInFlight = 0;
    uint8_t connectedMask = 0;
    uint8_t presentMask = 0;
    uint8_t receivedPresentMask = 0;
    uint32_t lastActivity = 0;
    uint32_t lastLagReport = 0;
    uint32_t localAddress = 0;
    uint32_t peerAddress = 0;
    uint8_t stampCounter = 0;
    uint8_t stampLast = 0;
    uint8_t savedCounter = 0;
    uint8_t savedCheck = 0;
    Callback callbacks[3] = {};
    bool focusLost = false;
    Faults faults;
    // The first loss of the session, and why the watchdog is dropping a link (noted just before
    // it is lost).
    LossRecord loss;
    int droppingLink = kNoLink;
    int droppingReason = 0;
    int droppingSilence = 0;
    bool droppingThisMachine = false;
    char droppingAddress[33] = {};
    // Counts service ticks, so that a waiting thread can block until the next one.
    std::mutex serviceMutex;
    std::condition_variable serviceRan;
    uint64_t serviceCount = 0;

    Machine machines[kMaxMachines];
    Machine* local = nullptr;
    std::unique_ptr<Element[]> pool;
    Ring freePool, gameQueue, outgoing, keptBroadcasts;
    std::deque<std::unique_ptr<Block>> completed;
    uint8_t blockPacket[kPacketBytes] = {};

    Core(Environment& e, LinkSet& l) : env(e), links(l) {
        for (int i = 0; i < kMaxMachines; ++i)
            machines[i].id = i;
        local = &machines[0];
        local->list = LIST_LOCAL;
    }

    bool isHost() const { return local->id == hostId; }
    bool connected() const { return state == 3; }
    int maxRecordBytes() const {
        return transport == TRANSPORT_LAN ? kLanRecordBytes : kOnlineRecordBytes;
    }
    uint8_t* packetOf(uint16_t e) { return pool[e].packet; }

    // Machines of one list in id order.
    int machinesIn(MachineList list, Machine** out) {
        int n = 0;
        for (int id = 0; id < kMaxMachines; ++id)
            for (Machine& m : machines)
                if (m.id == id && m.list == list) out[n++] = &m;
        return n;
    }
    Machine* machineOfLink(int link) {
        if (link == kNoLink) return nullptr;
        for (Machine& m : machines)
            if (m.link == link && (m.list == LIST_CONNECTED || m.list == LIST_NEW)) return &m;
        return nullptr;
    }
    Machine* machineWithId(int id) {
        for (Machine& m : machines)
            if (m.id == id) return &m;
        return nullptr;
    }

    void refuse(const char* what, int link) {
        ++faults.refusedPackets;
        PRINT_channel(PRINT_CHANNEL_CONNECTION, "COMM: packet refused from link %d: %s\n", link,
                      what);
    }
    void refuseBlock(const char* what, int sender) {
        ++faults.refusedBlocks;
        PRINT_channel(PRINT_CHANNEL_CONNECTION, "COMM: block refused from machine %d: %s\n", sender,
                      what);
    }

    // A free element, zeroed; -1 (error bit 0x10, reported) when the pool is empty.
    int takeFree() {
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
    void release(uint16_t e) { freePool.pushBack(e); }
    void releaseAll(Ring& ring) {
        while (!ring.empty())
            release(ring.popFront());
    }

    void stamp(uint8_t* packet, int kind, int slot) {
        packet[0] = headerByte(local->id, kind, slot);
        packet[2] = savedCounter;
        packet[3] = savedCheck;
        packet[5] = presentMask;
    }

    void updatePresentMask() {
        if (isHost() || peerMode) presentMask = uint8_t(connectedMask | 1u << local->id);
    }

    void resetSession() {
        busy = 0;
        peerMode = false;
        state = 0;
        idReceived = false;
        hostId = 0;
        errors = 0;
        outOfSync = 0;
        connectedMask = 0;
        presentMask = 0;
        receivedPresentMask = 0;
        local->barrier = 0;
        hostTrouble = false;
        lag = 0;
    }

    void flushQueues() {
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

    void clearStamp() { stampCounter = stampLast = savedCounter = savedCheck = 0; }

    // Queues a control message for the machines of the mask (only while connected).
    void queueControl(int code, int32_t value, uint8_t mask, bool first = false) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (!connected()) return;
        const int e = takeFree();
        if (e < 0) return;
        uint8_t* p = packetOf(uint16_t(e));
        stamp(p, PACKET_CONTROL, 0);
        p[4] = 7;
        p[8] = uint8_t(code);
        BYTES_putLe32(p + 9, uint32_t(value));
        pool[e].pending = mask;
        if (first)
            outgoing.pushFront(uint16_t(e));
        else
            outgoing.pushBack(uint16_t(e));
    }
    void queueControlAll(int code, int32_t value) { queueControl(code, value, connectedMask); }

    int lagToward(const Machine& m) const {
        return std::clamp(local->input.size() - m.input.size(), -100, 100);
    }

    // Offers a packet to every machine still pending, in id order; stops at the first refusal.
    // Returns the machines still pending.
    uint8_t offer(uint8_t* packet, uint8_t pending) {
        pending &= connectedMask;
        Machine* list[kMaxMachines];
        const int n = machinesIn(LIST_CONNECTED, list);
        int length = dataLength(packet);
        while (length > 1 && packet[kHeaderBytes + length - 1] == 0)
            --length;
        if (length < 1) length = 1;
        for (int i = 0; i < n; ++i) {
            Machine& m = *list[i];
            if (!(pending & (1u << m.id))) continue;
            packet[1] = uint8_t(int8_t(lagToward(m)));
            if (!links.send(m.link, packet, size_t(kHeaderBytes + length))) break;
            pending &= uint8_t(~(1u << m.id));
            lastActivity = env.ticks();
        }
        return pending;
    }

    void sendPump() {
        if (transport == TRANSPORT_LAN && outgoing.empty() && connected() &&
            env.ticks() - lastLagReport > 100) {
            queueControlAll(CONTROL_LAG, queueSpread);
            lastLagReport = env.ticks();
        }
        if (outgoing.empty()) return;
        const uint16_t e = outgoing.popFront();
        uint8_t* p = packetOf(e);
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
            // hold this machine's ticks for good.
            release(e);
            return;
        }
        switch (kind) {
        case PACKET_NONE:
            release(e);
            break;
        case PACKET_INPUT:
            if (isHost() && !peerMode) {
                local->input.pushBack(e);
                break;
            }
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
            if (!sendIt()) break;
            gameQueue.pushBack(e);
            break;
        default:
            if (!sendIt()) break;
            release(e);
            break;
        }
    }

    void merge() {
        const int a = local->input.size();
        int smallest = a;
        bool walkEndedEmpty = false;
        Machine* list[kMaxMachines];
        const int n = connected() ? machinesIn(LIST_CONNECTED, list) : 0;
        for (int i = 0; i < n; ++i) {
            const int len = list[i]->input.size();
            smallest = std::min(smallest, len);
            if (len == 0) {
                walkEndedEmpty = true;
                break;
            }
        }
        queueSpread = a - smallest;
        if (a == 0 || walkEndedEmpty) return;
        const int e = takeFree();
        if (e < 0) return;
        uint8_t* frame = packetOf(uint16_t(e));
        frame[0] = uint8_t(callCallback(0, 0, 0) << 6);
        auto place = [&](Machine& m) {
            const uint16_t r = m.input.popFront();
            const uint8_t* record = packetOf(r);
            // Record lengths were checked on arrival (at most 110 bytes), so id * length + length
            // stays inside the 504 data bytes for every id 0-3.
            const int len = record[4];
            std::memcpy(frame + kHeaderBytes + m.id * len, record + kHeaderBytes, size_t(len));
            release(r);
            return len;
        };
        const int len = place(*local);
        frame[4] = uint8_t(connected() && transport == TRANSPORT_LAN ? len * 4 : len);
        bool all = true;
        for (int i = 0; i < n; ++i) {
            if (list[i]->input.empty()) {
                all = false;
                break;
            }
            place(*list[i]);
        }
        if (!all) {
            release(uint16_t(e));
            return;
        }
        stamp(frame, PACKET_FRAME, slotOf(frame));
        pool[e].pending = connectedMask;
        outgoing.pushBack(uint16_t(e));
    }

    void outOfSyncCheck() {
        if (local->input.empty()) return;
        const uint8_t* mine = packetOf(local->input.front());
        Machine* list[kMaxMachines];
        const int n = machinesIn(LIST_CONNECTED, list);
        for (int i = 0; i < n; ++i) {
            if (list[i]->input.empty()) continue;
            const uint8_t* theirs = packetOf(list[i]->input.front());
            if (mine[2] == theirs[2] && mine[2] != 0 && mine[3] != theirs[3]) {
                errors |= ERROR_OUT_OF_SYNC;
                outOfSync = 1;
                if (loss.kind == LOSS_NONE) {
                    loss = LossRecord{};
                    loss.kind = LOSS_OUT_OF_SYNC;
                    loss.machine = list[i]->id;
                }
                PRINT_channel(PRINT_CHANNEL_CONNECTION,
                              "COMM: machine %d is out of sync at stamp %d\n", list[i]->id,
                              mine[2]);
                callCallback(2, 0, 0);
                return;
            }
        }
    }

    int callCallback(int slot, int a, int b) {
        if (slot < 0 || slot > 2 || !callbacks[slot]) return 0;
        if (slot != 0) std::printf("COMMMISC_callCallback: msgCode <%d> msgParam <%d>\n", slot, b);
        return callbacks[slot](slot, a, b);
    }

    void dispatch(int link, const uint8_t* bytes, size_t length);
    void control(Machine& from, const uint8_t* p);
    void assemble(Machine& from, int link, const uint8_t* p);
    void newConnection(int link);
    void connectionLost(int link);
    void acceptConnections();
    void dropDead();
    void shutLinks();
    int start();
    bool waitAll();
    void sendCheckpoint();
    bool checkpoint(void (*function)(int, int), int x, int y);
    int barrier();
    int sendBlock(int mode, const uint8_t* data, int length);
    int takeBlock(int kind, uint8_t* destination, int capacity, int* senderLink = nullptr,
                  int* senderId = nullptr);
    int receiveBlock(uint8_t* destination, int capacity);
    bool trouble();
    void init();
    void close();
};

void Layer::Core::dispatch(int link, const uint8_t* bytes, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (!initialised) return;
    Machine* from = machineOfLink(link);
    if (!from || from->list != LIST_CONNECTED) return; // no connected machine on that link
    if (length < size_t(kHeaderBytes) || length > size_t(kPacketBytes)) {
        refuse("wrong size", link);
        return;
    }
    uint8_t p[kPacketBytes] = {};
    std::memcpy(p, bytes, length);
    if (dataLength(p) > kDataBytes) {
        refuse("data length past 504 bytes", link);
        return;
    }
    lag = int8_t(p[1]);
    switch (kindOf(p)) {
    case PACKET_INPUT: {
        const int len = p[4];
        if (len == 0 || len > maxRecordBytes()) {
            refuse("input record of a wrong length", link);
            return;
        }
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
        if (isHost() && !peerMode) {
            pool[e].packet[0] = headerByte(local->id, PACKET_RELAY, slotOf(p));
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
        const int told = value & 15;
        if (told <= LOSS_NONE || told >= LOSS_KINDS) {
            refuse("end of match with an unknown cause", from.link);
            return;
        }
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

void Layer::Core::assemble(Machine& from, int link, const uint8_t* p) {
    const int kind = kindOf(p) - PACKET_BLOCK_QUEUED;
    const int slot = slotOf(p);
    const int len = dataLength(p);
    const uint8_t* data = p + kHeaderBytes;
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
        block->slot = 2;
        block->length = uint32_t(len);
        block->data.assign(data, data + len);
        block->write = uint32_t(len);
        block->crc = blockCrc(block->data.data(), block->data.size());
        complete(std::move(block));
        return;
    }
    case 0: {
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
        if (uint32_t(len) > block->length - block->write) {
            refuseBlock("continuation past the announced length", from.id);
            from.pending.reset();
            return;
        }
        std::memcpy(block->data.data() + block->write, data, size_t(len));
        block->write += uint32_t(len);
        block->slot = slot;
        if (slot != 2) return;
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

void Layer::Core::newConnection(int link) {
    Machine* record = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        std::printf("COMMCONN_allocNewConnection\n");
        if (machineOfLink(link)) {
            std::printf("COMMCONN_allocNewConnection: connection already exist, do nothing\n");
            return;
        }
        if (creator) {
            std::printf("COMMCONN_allocNewConnection: Creator\n");
        } else {
            if (local->id != 1) {
                if (Machine* one = machineWithId(1)) one->id = local->id;
                local->id = 1;
            }
            std::printf("COMMCONN_allocNewConnection: Not Creator\n");
        }
        Machine* freeList[kMaxMachines];
        if (machinesIn(LIST_FREE, freeList) == 0) {
            // Every record is taken: the link is closed rather than left open with no machine.
            ++faults.refusedLinks;
            PRINT_channel(PRINT_CHANNEL_CONNECTION,
                          "COMMCONN_allocNewConnection: no free machine, link %d closed\n", link);
            links.close(link);
            return;
        }
        record = freeList[0];
        record->list = LIST_NEW;
    }
    record->barrier = 0;
    record->leaving = false;
    record->link = link;
    state = 3;
    lastActivity = env.ticks();
    std::printf("COMMCONN_allocNewConnection: COMM_CONNECTION_OK\n");
}

void Layer::Core::connectionLost(int link) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    Machine* m = machineOfLink(link);
    if (!m) return;
    // A machine that said it leaves the game is not lost.
    if (loss.kind == LOSS_NONE && !m->leaving) {
        loss = LossRecord{};
        const bool noted = droppingLink == link;
        loss.kind = noted && droppingThisMachine ? LOSS_STALLED : LOSS_LINK;
        loss.machine = m->id;
        loss.reason = noted ? droppingReason : 0;
        loss.silenceMs = noted ? droppingSilence : 0;
        if (noted) std::memcpy(loss.address, droppingAddress, sizeof loss.address);
    }
    droppingLink = kNoLink;
    m->list = LIST_DEAD;
    connectedMask &= uint8_t(~(1u << m->id));
    updatePresentMask();
    Machine* list[kMaxMachines];
    if (machinesIn(LIST_CONNECTED, list) + machinesIn(LIST_NEW, list) == 0) {
        if (!(transport == TRANSPORT_LAN && isHost() && !peerMode)) {
            state = 0;
            errors = ERROR_LAST_MACHINE_LOST;
            // The game goes on alone and reads no more lockstep frames, but the trouble test
            // counts them while not connected: left queued they would hold its ticks for good
            // (what is still waiting to be sent is dropped as the pump reaches it).
            releaseAll(gameQueue);
            releaseAll(local->input);
        }
        if (local->id != 0) {
            if (Machine* zero = machineWithId(0)) zero->id = local->id;
            local->id = 0;
        }
    }
}

void Layer::Core::dropDead() {
    bool any = false;
    for (const Machine& m : machines)
        any = any || m.list == LIST_DEAD;
    if (!any) return;
    env.poll();
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (Machine& m : machines) {
        if (m.list != LIST_DEAD) continue;
        if (m.link != kNoLink) links.close(m.link);
        m.link = kNoLink;
        m.list = LIST_FREE;
        releaseAll(m.input);
        m.pending.reset();
    }
}

void Layer::Core::acceptConnections() {
    Machine* fresh[kMaxMachines];
    int n;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        n = machinesIn(LIST_NEW, fresh);
    }
    for (int i = 0; i < n; ++i) {
        Machine& m = *fresh[i];
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            m.list = LIST_CONNECTED;
            state = 3;
            lastActivity = env.ticks();
            connectedMask |= uint8_t(1u << m.id);
            idReceived = false;
        }
        if (!creator) {
            const uint32_t begin = env.ticks();
            uint32_t lastAsk = begin - 20;
            while (!idReceived) {
                if (env.ticks() - begin >= 1000) {
                    std::lock_guard<std::recursive_mutex> hold(lock);
                    PRINT_channel(PRINT_CHANNEL_CONNECTION,
                                  "COMM: no machine id from the creator; connection dropped\n");
                    state = 0;
                    m.list = LIST_DEAD;
                    connectedMask &= uint8_t(~(1u << m.id));
                    break;
                }
                if (env.ticks() - lastAsk >= 20) {
                    queueControl(CONTROL_MACHINE_ID, m.id, uint8_t(1u << m.id));
                    lastAsk = env.ticks();
                }
                env.poll();
                if (!idReceived) env.idle();
            }
        }
        std::lock_guard<std::recursive_mutex> hold(lock);
        // The machine's bit may have moved with a new local id.
        connectedMask = 0;
        Machine* list[kMaxMachines];
        const int c = machinesIn(LIST_CONNECTED, list);
        for (int k = 0; k < c; ++k)
            connectedMask |= uint8_t(1u << list[k]->id);
        updatePresentMask();
    }
    dropDead();
}

int Layer::Core::start() {
    lostFlag = false;
    if (connected()) return 1;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        loss = LossRecord{};
        resetSession();
    }
    flushQueues();
    state = 1;
    peerMode = transport == TRANSPORT_ONLINE;
    int result = 0;
    if (transport != TRANSPORT_NONE) {
        if (!transportOpen) {
            transportOpen = links.open();
            if (transportOpen) localAddress = links.localAddress();
        }
        result = transportOpen ? 1 : 0;
    }
    updatePresentMask();
    return result;
}

void Layer::Core::shutLinks() {
    if (!initialised) return;
    // Links still carrying the last packets get a moment; with no session there is none.
    if (state != 0) env.wait(20);
    state = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        for (Machine& m : machines)
            if (m.list == LIST_NEW || m.list == LIST_CONNECTED) m.list = LIST_DEAD;
    }
    dropDead();
    if (transport == TRANSPORT_LAN || transport == TRANSPORT_ONLINE) {
        if (transportOpen) links.closeTransport();
        transportOpen = false;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        resetSession();
    }
    checkpoint(nullptr, 0, 0);
    dropDead();
    links.closeAll();
    std::lock_guard<std::recursive_mutex> hold(lock);
    int next = 1;
    for (Machine& m : machines) {
        if (&m == local)
            m.id = 0;
        else if (m.list == LIST_FREE)
            m.id = next++;
    }
}

// Waits until every connected machine has reached the checkpoint; false (reported) when 3000
// ticks pass first.
bool Layer::Core::waitAll() {
    if (!connected()) return true;
    const uint32_t begin = env.ticks();
    uint32_t lastLook = begin;
    bool ok = true;
    for (;;) {
        env.poll();
        const uint32_t now = env.ticks();
        if (now - lastLook < 2) {
            env.idle();
            continue;
        }
        lastLook = now;
        PRINT_channel(PRINT_CHANNEL_PROGRESS, "-");
        std::lock_guard<std::recursive_mutex> hold(lock);
        Machine* list[kMaxMachines];
        const int n = machinesIn(LIST_CONNECTED, list);
        bool all = true;
        for (int i = 0; i < n; ++i)
            all = all && list[i]->checkpoint;
        if (all || n == 0) break;
        if (now - begin >= uint32_t(kWaitLimitTicks)) {
            ++faults.gaveUpWaits;
            PRINT_channel(PRINT_CHANNEL_CONNECTION,
                          "COMM: checkpoint wait gave up after %d ticks\n", kWaitLimitTicks);
            ok = false;
            break;
        }
        env.idle();
    }
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (Machine& m : machines)
        if (m.list == LIST_CONNECTED) m.checkpoint = false;
    return ok;
}

void Layer::Core::sendCheckpoint() {
    if (!connected()) return;
    queueControlAll(CONTROL_CHECKPOINT, 0);
    env.wait(5);
}

bool Layer::Core::checkpoint(void (*function)(int, int), int x, int y) {
    ++busy;
    if (connected()) env.wait(5);
    bool ok = true;
    auto clearAll = [&] {
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            clearStamp();
        }
        flushQueues();
        if (function) function(x, y);
    };
    if (isHost()) {
        ok = waitAll() && ok;
        sendCheckpoint();
        ok = waitAll() && ok;
        clearAll();
        sendCheckpoint();
        ok = waitAll() && ok;
    } else {
        sendCheckpoint();
        ok = waitAll() && ok;
        sendCheckpoint();
        ok = waitAll() && ok;
        clearAll();
        sendCheckpoint();
    }
    --busy;
    return ok;
}

int Layer::Core::barrier() {
    if (lostFlag) return 0;
    if (!connected()) {
        checkpoint(nullptr, 0, 0);
        return 0;
    }
    int counter;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        counter = local->barrier + 1;
        if (counter >= 32) counter = 1;
        local->barrier = counter;
    }
    if (!isHost()) queueControlAll(CONTROL_BARRIER, counter);
    const uint32_t begin = env.ticks();
    uint32_t lastLook = begin;
    uint32_t lastScreen = begin - 15;
    int answer = 0;
    for (;;) {
        env.poll();
        const uint32_t now = env.ticks();
        if (!env.inactivityCheck() && now - lastScreen >= 15) {
            env.refreshScreen();
            lastScreen = now;
        }
        if (now - lastLook < 2) {
            env.idle();
            continue;
        }
        lastLook = now;
        bool all;
        int n;
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            Machine* list[kMaxMachines];
            n = machinesIn(LIST_CONNECTED, list);
            all = n > 0;
            for (int i = 0; i < n; ++i)
                all = all && list[i]->barrier == counter;
        }
        if (all) {
            if (isHost()) queueControlAll(CONTROL_BARRIER, counter);
            if (checkpoint(nullptr, 0, 0)) {
                answer = 1;
            } else {
                // A checkpoint that ran out of time leaves the machines out of step.
                lostFlag = true;
            }
            break;
        }
        if (now - begin >= uint32_t(kWaitLimitTicks)) {
            PRINT_channel(PRINT_CHANNEL_CONNECTION, "COMM: barrier gave up after %d ticks\n",
                          kWaitLimitTicks);
            lostFlag = true;
        }
        if (n == 0 || lostFlag) break;
        env.idle();
    }
    env.barrierDone();
    return answer;
}

int Layer::Core::sendBlock(int mode, const uint8_t* data, int length) {
    if (!connected() || busy != 0) return 0;
    if (length < 0 || length > kMaxBlockBytes || (length > 0 && !data)) {
        refuseBlock("block to send has no room in a transfer", local->id);
        return 0;
    }
    env.poll();
    ++busy;
    const int kind = PACKET_BLOCK_QUEUED + mode;
    bool ok = true;
    auto deliver = [&](uint8_t* packet) {
        if (!ok) return;
        if (mode == 0) {
            std::lock_guard<std::recursive_mutex> hold(lock);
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
            std::lock_guard<std::recursive_mutex> hold(lock);
            pending = offer(packet, pending);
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
        stamp(p, kind, slot);
    };
    if (length <= kDataBytes) {
        fresh(3);
        setDataLength(p, length);
        if (length) std::memcpy(p + kHeaderBytes, data, size_t(length));
        deliver(p);
    } else {
        fresh(0);
        setDataLength(p, 7);
        const uint16_t crc = blockCrc(data, size_t(length));
        p[kHeaderBytes + 1] = uint8_t(crc);
        p[kHeaderBytes + 2] = uint8_t(crc >> 8);
        BYTES_putLe32(p + kHeaderBytes + 3, uint32_t(length));
        deliver(p);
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
            block = std::move(*it);
            completed.erase(it);
            break;
        }
    }
    if (!block) return 0;
    if (block->length > uint32_t(std::max(capacity, 0))) {
        refuseBlock("longer than the destination", block->sender);
        return 0;
    }
    std::memcpy(destination, block->data.data(), block->length);
    if (senderLink) *senderLink = block->link;
    if (senderId) *senderId = block->sender;
    if (isHost() && kind == 0 && (transport == TRANSPORT_LAN || block->sender == local->id))
        sendBlock(0, block->data.data(), int(block->length));
    return 1;
}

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

bool Layer::Core::trouble() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (!connected()) return gameQueue.size() > 4;
    bool troubled = hostTrouble;
    if (outgoing.size() > 10) {
        troubled = true;
    } else if (lag < 3) {
        if (queueSpread > 3) troubled = true;
        if (!(transport == TRANSPORT_LAN && isHost()) && lag < -3) troubled = true;
    }
    if (transport == TRANSPORT_LAN && !isHost() && recordsInFlight > 3) return true;
    if (!troubled) return gameQueue.size() > 4;
    return true;
}

void Layer::Core::init() {
    if (initialised) return;
    links.closeAll();
    pool = std::make_unique<Element[]>(kPoolPackets);
    std::memset(pool.get(), 0, sizeof(Element) * kPoolPackets);
    for (int i = 0; i < kMaxMachines; ++i) {
        machines[i].id = i;
        machines[i].list = LIST_FREE;
        machines[i].link = kNoLink;
        machines[i].input = Ring();
    }
    local = &machines[0];
    local->list = LIST_LOCAL;
    freePool = gameQueue = outgoing = keptBroadcasts = Ring();
    for (int i = 0; i < kPoolPackets; ++i)
        freePool.pushBack(uint16_t(i));
    resetSession();
    flushQueues();
    initialised = true;
}

void Layer::Core::close() {
    if (!initialised) return;
    shutLinks();
    links.closeAll();
    std::lock_guard<std::recursive_mutex> hold(lock);
    flushQueues();
    initialised = false;
    pool.reset();
}

Layer::Layer(Environment& environment, LinkSet& links)
    : core_(std::make_unique<Core>(environment, links)) {}

Layer::~Layer() {
    if (core_->initialised) core_->env.detachServiceTick(*this);
}

int Layer::callCallback(int slot, int a, int b) {
    return core_->callCallback(slot, a, b);
}
int Layer::errorBits() const {
    return core_->errors;
}
int Layer::localId() const {
    return core_->local ? core_->local->id : 0;
}
int Layer::state() const {
    return core_->state;
}
bool Layer::lost() const {
    return core_->lostFlag;
}
Faults Layer::faults() const {
    return core_->faults;
}
int Layer::takeBlockFrom(int kind, void* destination, int capacity, int* senderLink,
                         int* senderId) {
    if (!core_->initialised || kind < 0 || kind > 2) return 0;
    return core_->takeBlock(kind, static_cast<uint8_t*>(destination), capacity, senderLink,
                            senderId);
}
bool Layer::checkpoint(void (*function)(int, int), int x, int y) {
    if (!core_->initialised) return false;
    return core_->checkpoint(function, x, y);
}

void Layer::linkReceived(int link, const uint8_t* bytes, size_t length) {
    core_->dispatch(link, bytes, length);
}
void Layer::linkMade(int link) {
    if (core_->initialised) core_->newConnection(link);
}
void Layer::linkLost(int link) {
    if (core_->initialised) core_->connectionLost(link);
}

LinkWatch Layer::watch() {
    Core& c = *core_;
    LinkWatch w;
    w.connected = c.connected();
    w.focusLost = c.focusLost;
    w.localId = c.local ? c.local->id : 0;
    w.transport = c.transport;
    w.ticks = c.env.ticks();
    w.lastActivity = c.lastActivity;
    return w;
}
void Layer::clearFocusLost() {
    core_->focusLost = false;
}
void Layer::reportDisconnect() {
    callCallback(1, 0, 0);
}
void Layer::touchActivity() {
    core_->lastActivity = core_->env.ticks();
}

void Layer::noteLoss(int link, int reason, int silenceMs, bool thisMachine, const char* address) {
    Core& c = *core_;
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    std::snprintf(c.droppingAddress, sizeof c.droppingAddress, "%s", address ? address : "");
    c.droppingLink = link;
    c.droppingReason = reason;
    c.droppingSilence = silenceMs;
    c.droppingThisMachine = thisMachine;
}

LossRecord Layer::loss() const {
    std::lock_guard<std::recursive_mutex> hold(core_->lock);
    return core_->loss;
}

void Layer::clearLoss() {
    std::lock_guard<std::recursive_mutex> hold(core_->lock);
    core_->loss = LossRecord{};
}

void Layer::announceMatchEnded(int kind, int machine, uint32_t step) {
    Core& c = *core_;
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    if (!c.initialised || !c.connected() || c.connectedMask == 0) return;
    // Ahead of the records still queued: the machines are about to part.
    c.queueControl(CONTROL_MATCH_ENDED, matchEndedValue(kind, machine, step), c.connectedMask,
                   true);
}

void Layer::announceLeaving() {
    Core& c = *core_;
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    if (!c.initialised || !c.connected() || c.connectedMask == 0) return;
    c.queueControl(CONTROL_LEAVING, 0, c.connectedMask, true);
}

bool Layer::linkLeaving(int link) {
    Core& c = *core_;
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    const Machine* m = c.machineOfLink(link);
    return m && m->leaving;
}

bool Layer::waitForService(int timeoutMs) {
    Core& c = *core_;
    std::unique_lock<std::mutex> hold(c.serviceMutex);
    const uint64_t seen = c.serviceCount;
    return c.serviceRan.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [&] { return c.serviceCount != seen; });
}

void Layer::serviceTick() {
    Core& c = *core_;
    std::lock_guard<std::recursive_mutex> hold(c.lock);
    if (!c.initialised) return;
    c.links.service(*this);
    // Only an out-of-sync already reported stops the check: a lost packet or another error bit
    // must not hide a later divergence.
    if (c.connected() && (c.isHost() || c.peerMode) && !(c.errors & ERROR_OUT_OF_SYNC))
        c.outOfSyncCheck();
    if (c.isHost() || c.peerMode) c.merge();
    c.sendPump();
    {
        std::lock_guard<std::mutex> counted(c.serviceMutex);
        ++c.serviceCount;
    }
    c.serviceRan.notify_all();
}

int Layer::exchangeBlock(void* buffer, int length, bool hostSends) {
    Core& c = *core_;
    if (!c.initialised || !c.connected()) return 0;
    bool send;
    if (!c.env.setting("ENABLE_ONLINE"))
        send = true;
    else if (c.transport == TRANSPORT_LAN)
        send = c.isHost();
    else
        send = hostSends ? c.isHost() : !c.isHost();
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (send) return c.sendBlock(1, bytes, length);
    // A start marker where a value is expected is skipped; the answer says only whether the
    // bytes arrived, never what they hold.
    if (!c.receiveBlock(bytes, length)) return 0;
    if (length >= 4 && BYTES_getLe32(bytes) == kStartMarker) return c.receiveBlock(bytes, length);
    return 1;
}

int Layer::command(int code, void* pointer, int value) {
    Core& c = *core_;
    if (code >= 34 || code < 0) return 1;
    const bool needsQueues =
        code == 2 || code == 6 || code == 7 || code == 15 || (code >= 18 && code <= 26);
    if (needsQueues && !c.initialised) return 0;
    // Read only by the commands that depend on it: the match asks whether it is a network game
    // many times a step.
    const auto online = [&c] { return c.env.setting("ENABLE_ONLINE") != 0; };
    switch (code) {
    case 0:
        c.focusLost = false;
        if (!c.initialised) {
            c.init();
            c.env.attachServiceTick(*this);
        }
        return 1;
    case 1:
        if (c.initialised) {
            c.close();
            c.env.detachServiceTick(*this);
        }
        return 1;
    case 2: {
        // Under the lock: the service tick reads the same links on the timer thread.
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        c.links.completePendingLinks(*this);
    }
        c.acceptConnections();
        return c.connected() ? 1 : 0;
    case 3:
        c.transport = value;
        return 1;
    case 4:
        c.creator = value != 0;
        return 1;
    case 5:
        return c.transport;
    case 6:
        return c.start();
    case 7:
        c.shutLinks();
        return 1;
    case 8:
        return online() ? c.hostId : 0;
    case 9:
        return online() ? (c.local ? c.local->id : 0) : 0;
    case 10:
        return online() ? (c.local ? c.local->id == c.hostId : 1) : 1;
    case 11:
        return c.connected() ? 1 : 0;
    case 12: {
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        Machine* list[kMaxMachines];
        return c.machinesIn(LIST_CONNECTED, list);
    }
    case 13:
        if (!c.connected()) return 1;
        if (c.peerMode) return 2;
        return __builtin_popcount(c.receivedPresentMask & 0x0F);
    case 14:
        return c.initialised && c.trouble() ? 1 : 0;
    case 15:
        if (c.isHost() && c.connected()) c.queueControlAll(CONTROL_HOST_TROUBLE, value != 0);
        return 1;
    case 16:
        if (!online()) return 1;
        return c.initialised ? c.barrier() : 0;
    case 17: {
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        if (c.stampCounter % 30 == 0) {
            c.savedCounter = c.stampCounter;
            c.savedCheck = c.stampLast;
        }
        c.stampCounter = uint8_t(c.stampCounter + 1);
        c.stampLast = uint8_t(value);
        return 1;
    }
    case 18: {
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        if (c.busy != 0 || !pointer || value <= 0 || value > c.maxRecordBytes()) return 0;
        const int e = c.takeFree();
        if (e < 0) return 0;
        uint8_t* p = c.packetOf(uint16_t(e));
        p[4] = uint8_t(value);
        std::memcpy(p + kHeaderBytes, pointer, size_t(value));
        c.stamp(p, PACKET_INPUT, c.callCallback(0, 0, 0));
        c.pool[e].pending = c.connectedMask;
        c.outgoing.pushBack(uint16_t(e));
        return 1;
    }
    case 19: {
        if (!pointer) return 0;
        std::lock_guard<std::recursive_mutex> hold(c.lock);
        if (c.gameQueue.empty()) return 0;
        const uint16_t e = c.gameQueue.popFront();
        const uint8_t* p = c.packetOf(e);
        std::memcpy(pointer, p, kPacketBytes);
        const int kind = kindOf(p);
        if (kind == PACKET_RELAY) {
            c.keptBroadcasts.pushBack(e);
            return 0;
        }
        if (c.peerMode || (c.transport == TRANSPORT_LAN && senderOf(p) == c.hostId))
            c.receivedPresentMask = p[5];
        c.release(e);
        return kind;
    }
    case 20:
    case 23:
    case 25:
        return c.sendBlock(code == 20   ? 1
                           : code == 23 ? 2
                                        : 0,
                           static_cast<const uint8_t*>(pointer), value);
    case 21:
    case 24:
    case 26:
        return c.takeBlock(code == 21   ? 1
                           : code == 24 ? 2
                                        : 0,
                           static_cast<uint8_t*>(pointer), value);
    case 22:
        return c.receiveBlock(static_cast<uint8_t*>(pointer), value);
    case 27: {
        c.localAddress = c.links.localAddress();
        if (!pointer) return int(c.localAddress);
        char text[64] = {};
        const uint32_t a = c.localAddress;
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255,
                      a & 255);
        std::memcpy(pointer, text, sizeof text);
        return 1;
    }
    case 28: {
        c.peerAddress = 0;
        if (pointer) {
            unsigned parts[4];
            char tail;
            if (std::sscanf(static_cast<const char*>(pointer), "%u.%u.%u.%u%c", &parts[0],
                            &parts[1], &parts[2], &parts[3], &tail) == 4 &&
                parts[0] < 256 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256)
                c.peerAddress = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
        }
        if (value != 0) c.peerAddress = uint32_t(value);
        return 1;
    }
    case 29:
        if (pointer && value >= 0 && value <= 2)
            c.callbacks[value] = reinterpret_cast<Callback>(pointer);
        return 1;
    case 30:
        if (value >= 0 && value <= 2) c.callbacks[value] = nullptr;
        return 1;
    case 31:
        return c.outOfSync;
    case 32:
        c.focusLost = value != 0;
        return c.focusLost;
    case 33:
        return c.focusLost;
    default:
        return 1;
    }
}

} // namespace Comm
