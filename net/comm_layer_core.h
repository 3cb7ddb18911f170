// The comm layer's machinery, shared by its files: comm_layer.cpp (the layer's interface and its
// command entry), comm_links.cpp (the machine table, links made and lost, start and shut-down),
// comm_packets.cpp (the packet pool, receiving and sending packets, control messages),
// comm_lockstep.cpp (input records merged step by step, frame stamps, the out-of-sync check,
// checkpoints and barriers) and comm_blocks.cpp (block transfers). Only those files include it.
#pragma once
#include "net/comm_layer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Comm {

namespace layer_detail {

constexpr int kNoLink = -1;

inline int kindOf(const uint8_t* packet) {
    return (packet[0] >> 3) & 7;
}
inline int slotOf(const uint8_t* packet) {
    return packet[0] >> 6;
}
inline int senderOf(const uint8_t* packet) {
    return packet[0] & 7;
}
inline bool isBlockKind(int kind) {
    return kind >= PACKET_BLOCK_QUEUED;
}
// Block packets carry their data length in bytes 4 (low) and 6 (high) so that a packet of 256 to
// 504 data bytes says its length whole; other packets use byte 4 alone.
inline int dataLength(const uint8_t* packet) {
    return isBlockKind(kindOf(packet)) ? packet[4] | packet[6] << 8 : packet[4];
}
inline void setDataLength(uint8_t* packet, int length) {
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

    Core(Environment& e, LinkSet& l);

    bool isHost() const { return local->id == hostId; }
    bool connected() const { return state == 3; }
    int maxRecordBytes() const;
    uint8_t* packetOf(uint16_t e) { return pool[e].packet; }

    // Machines of one list in id order.
    int machinesIn(MachineList list, Machine** out);
    Machine* machineOfLink(int link);
    Machine* machineWithId(int id);

    void refuse(const char* what, int link);
    void refuseBlock(const char* what, int sender);

    // A free element, zeroed; -1 (error bit 0x10, reported) when the pool is empty.
    int takeFree();
    void release(uint16_t e) { freePool.pushBack(e); }
    void releaseAll(Ring& ring);

    // Stamps a packet made here; false (and said) when this machine's id, the kind or the slot
    // does not fit the header, and the caller drops the packet.
    bool stamp(uint8_t* packet, int kind, int slot);

    void updatePresentMask();

    void resetSession();

    void flushQueues();

    void clearStamp() { stampCounter = stampLast = savedCounter = savedCheck = 0; }

    // Queues a control message for the machines of the mask (only while connected).
    void queueControl(int code, int32_t value, uint8_t mask, bool first = false);
    void queueControlAll(int code, int32_t value) { queueControl(code, value, connectedMask); }

    int lagToward(const Machine& m) const;

    // Offers a packet to every machine still pending, in id order; stops at the first refusal.
    // Returns the machines still pending.
    uint8_t offer(uint8_t* packet, uint8_t pending);

    void sendPump();

    void merge();

    void outOfSyncCheck();

    int callCallback(int slot, int a, int b);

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

} // namespace Comm
