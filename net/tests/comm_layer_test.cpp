// The comm layer's commands, packet format, stamps, out-of-sync check, barriers, blocks and the
// checks on what peers send, on machines held in memory.
#include "net/comm.h"
#include "net/input_comm.h"
#include "net/tests/memory_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

namespace {

using commtest::Bytes;
using commtest::Node;
using commtest::World;
using namespace Comm;

std::vector<std::array<int, 3>> gSlotCalls;
int recordCall(int slot, int a, int b) {
    gSlotCalls.push_back({slot, a, b});
    return 0;
}

// A packet as a peer would put it on the link.
Bytes commPacket(int id, int kind, int slot, std::initializer_list<uint8_t> data, int length = -1,
                 int lengthHigh = 0) {
    Bytes p(kHeaderBytes);
    p[0] = headerByte(id, kind, slot);
    p[4] = uint8_t(length < 0 ? int(data.size()) : length);
    p[6] = uint8_t(lengthHigh);
    p.insert(p.end(), data);
    return p;
}
Bytes control(int id, int code, uint32_t value) {
    return commPacket(id, PACKET_CONTROL, 0,
                      {uint8_t(code), uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                       uint8_t(value >> 24), 0, 0},
                      7);
}
Bytes blockFirst(int id, int kind, uint32_t length, uint16_t crc) {
    return commPacket(id, kind, 0,
                      {0, uint8_t(crc), uint8_t(crc >> 8), uint8_t(length), uint8_t(length >> 8),
                       uint8_t(length >> 16), uint8_t(length >> 24)});
}
Bytes blockPart(int id, int kind, int slot, const uint8_t* data, int n) {
    Bytes p = commPacket(id, kind, slot, {}, n & 0xFF, n >> 8);
    p.insert(p.end(), data, data + n);
    return p;
}
void feed(Node& n, int link, const Bytes& p) {
    n.layer().receive(link, p.data(), p.size());
}

TEST(CommCommands, CodesOutsideTheTableAndOfflineAnswers) {
    World world(1);
    Node& n = world.node(0);
    n.command(0);
    for (int code : {34, 40, 1000})
        EXPECT_EQ(n.command(code, nullptr, 5), 1) << code;
    EXPECT_EQ(n.layer().state(), 0);
    n.enableOnline = 0;
    EXPECT_EQ(n.command(8), 0);
    EXPECT_EQ(n.command(9), 0);
    EXPECT_EQ(n.command(10), 1);
    const uint32_t before = world.now();
    EXPECT_EQ(n.command(16), 1);
    EXPECT_EQ(world.now(), before) << "the barrier waited with online play off";
    n.enableOnline = 1;
    EXPECT_EQ(n.command(16), 0) << "a barrier with no machine connected";
    EXPECT_EQ(n.command(13), 1);
}

TEST(CommPackets, HeaderByteAndTrailingZerosAreNotSent) {
    World world(2);
    world.startSession(TRANSPORT_LAN);
    Node& client = world.node(1);
    client.keepSent = true;
    uint8_t record[kLanRecordBytes] = {5};
    ASSERT_TRUE(client.command(18, record, kLanRecordBytes));
    world.steps(3);
    ASSERT_EQ(client.sent.size(), 1u);
    const Bytes& wire = client.sent[0];
    EXPECT_EQ(wire.size(), size_t(kHeaderBytes + 1));
    EXPECT_EQ(wire[0], 1 | PACKET_INPUT << 3);
    EXPECT_EQ(wire[4], kLanRecordBytes);
    // The host's merged frame holds the zeros again, at the client's place.
    uint8_t own[kLanRecordBytes] = {9, 9};
    world.node(0).command(18, own, kLanRecordBytes);
    uint8_t frame[kPacketBytes];
    int kind = 0;
    for (int t = 0; t < 10 && kind == 0; ++t) {
        world.step();
        kind = world.node(0).command(19, frame);
    }
    ASSERT_EQ(kind, PACKET_FRAME);
    EXPECT_EQ(frame[4], 4 * kLanRecordBytes);
    EXPECT_EQ(frame[kHeaderBytes + kLanRecordBytes], 5);
    for (int i = 1; i < kLanRecordBytes; ++i)
        ASSERT_EQ(frame[kHeaderBytes + kLanRecordBytes + i], 0);
}

TEST(CommStamps, SavedPairFollowsEveryThirtiethStamp) {
    World world(2);
    world.startSession(TRANSPORT_LAN);
    Node& client = world.node(1);
    client.keepSent = true;
    uint8_t record[kLanRecordBytes] = {1};
    for (int b = 1; b <= 31; ++b) {
        client.command(17, nullptr, b);
        if (b == 30 || b == 31) {
            client.command(18, record, kLanRecordBytes);
            world.steps(2);
        }
    }
    ASSERT_EQ(client.sent.size(), 2u);
    EXPECT_EQ(client.sent[0][2], 0);
    EXPECT_EQ(client.sent[0][3], 0);
    EXPECT_EQ(client.sent[1][2], 30);
    EXPECT_EQ(client.sent[1][3], 30);
}

// Online peers whose 30th check bytes are given: both compare the first records they hold.
void runPeers(World& world, uint8_t firstCheck, uint8_t secondCheck, int records) {
    for (int b = 1; b <= 31; ++b) {
        world.node(0).command(17, nullptr, b == 30 ? firstCheck : b);
        world.node(1).command(17, nullptr, b == 30 ? secondCheck : b);
    }
    uint8_t record[kOnlineRecordBytes] = {};
    uint8_t frame[kPacketBytes];
    for (int r = 0; r < records; ++r) {
        for (int i = 0; i < 2; ++i)
            world.node(i).command(18, record, kOnlineRecordBytes);
        world.steps(3);
        for (int i = 0; i < 2; ++i)
            while (world.node(i).command(19, frame)) {
            }
    }
}

TEST(CommOutOfSync, ReportedOnceAndNotHiddenByAnotherErrorBit) {
    World world(2);
    world.startSession(TRANSPORT_ONLINE);
    for (int i = 0; i < 2; ++i)
        world.node(i).command(29, reinterpret_cast<void*>(&recordCall), 2);
    // A barrier message carrying the machine's own id sets error bit 0x01 first.
    feed(world.node(0), 1, control(0, CONTROL_BARRIER, 1));
    ASSERT_EQ(world.node(0).layer().errorBits() & ERROR_OWN_BARRIER_ID, ERROR_OWN_BARRIER_ID);
    gSlotCalls.clear();
    runPeers(world, 30, 99, 6);
    EXPECT_EQ(world.node(0).command(31), 1);
    int onFirst = 0;
    for (auto& c : gSlotCalls) {
        EXPECT_EQ(c, (std::array<int, 3>{2, 0, 0}));
        ++onFirst;
    }
    EXPECT_EQ(onFirst, 2) << "each peer reports the divergence once";
}

TEST(CommOutOfSync, EqualCheckBytesAndCounterZeroAreInStep) {
    for (bool zeroCounter : {false, true}) {
        World world(2);
        world.startSession(TRANSPORT_ONLINE);
        if (zeroCounter) {
            // Records stamped before the 31st stamp carry counter 0: never compared.
            uint8_t record[kOnlineRecordBytes] = {};
            world.node(0).command(17, nullptr, 7);
            world.node(1).command(17, nullptr, 8);
            for (int r = 0; r < 4; ++r) {
                for (int i = 0; i < 2; ++i)
                    world.node(i).command(18, record, kOnlineRecordBytes);
                world.steps(3);
            }
        } else {
            runPeers(world, 30, 30, 6);
        }
        EXPECT_EQ(world.node(0).command(31), 0);
        EXPECT_EQ(world.node(1).command(31), 0);
    }
}

// What ended a session: the machine out of step is named on each peer.
TEST(CommLoss, AMachineOutOfStepIsNamedOnEachPeer) {
    World world(2);
    world.startSession(TRANSPORT_ONLINE);
    runPeers(world, 30, 99, 6);
    const LossRecord a = world.node(0).layer().loss();
    const LossRecord b = world.node(1).layer().loss();
    EXPECT_EQ(a.kind, LOSS_OUT_OF_SYNC);
    EXPECT_EQ(a.machine, 1);
    EXPECT_EQ(b.kind, LOSS_OUT_OF_SYNC);
    EXPECT_EQ(b.machine, 0);
}

// A lost link is named with the watchdog's reason, the silence and the address; a machine that
// stood still is itself the loss; the first loss stays until it is cleared (a match's start).
TEST(CommLoss, ALostLinkKeepsTheWatchdogsReasonAndTheFirstLossStays) {
    for (bool stood : {false, true}) {
        World world(3);
        world.startSession(TRANSPORT_LAN);
        Layer& host = world.node(0).layer();
        host.dropping(2, stood ? 6 : 5, 5100, stood, "10.0.0.2");
        host.disconnect(2);
        host.dropping(1, 7, 0, false, "10.0.0.1");
        host.disconnect(1);
        const LossRecord loss = host.loss();
        EXPECT_EQ(loss.kind, stood ? LOSS_STALLED : LOSS_LINK);
        EXPECT_EQ(loss.machine, 2);
        EXPECT_EQ(loss.reason, stood ? 6 : 5);
        EXPECT_EQ(loss.silenceMs, 5100);
        EXPECT_STREQ(loss.address, "10.0.0.2");
        host.clearLoss();
        EXPECT_EQ(host.loss().kind, LOSS_NONE);
    }
}

// A machine that ends the match tells every other one what it saw, ahead of what it still had
// queued; each hears it as a loss of that kind (a machine out of step through the out-of-sync
// handler). A notice of no known kind is refused.
TEST(CommLoss, TheEndOfAMatchIsToldToEveryMachine) {
    const std::pair<int, int> kinds[] = {{LOSS_LINK, 1}, {LOSS_OUT_OF_SYNC, 2}, {LOSS_STALLED, 1}};
    for (const auto& [kind, slot] : kinds) {
        SCOPED_TRACE(kind);
        World world(3);
        world.startSession(TRANSPORT_LAN);
        for (int i = 1; i < 3; ++i)
            for (int s = 1; s <= 2; ++s)
                world.node(i).command(29, reinterpret_cast<void*>(&recordCall), s);
        gSlotCalls.clear();
        uint8_t record[kLanRecordBytes] = {};
        world.node(0).command(18, record, kLanRecordBytes);
        world.node(0).layer().announceMatchEnded(kind, 2, 123456);
        world.steps(6);
        for (int i = 1; i < 3; ++i) {
            const LossRecord loss = world.node(i).layer().loss();
            EXPECT_EQ(loss.kind, LOSS_PEER_ENDED) << i;
            EXPECT_EQ(loss.from, 0);
            EXPECT_EQ(loss.toldKind, kind);
            EXPECT_EQ(loss.machine, 2);
            EXPECT_EQ(loss.step, 123456u);
        }
        EXPECT_EQ(gSlotCalls, (std::vector<std::array<int, 3>>{{slot, 0, 0}, {slot, 0, 0}}));
    }
    World world(2);
    world.startSession(TRANSPORT_ONLINE);
    world.node(1).command(29, reinterpret_cast<void*>(&recordCall), 1);
    gSlotCalls.clear();
    for (uint32_t value : {0u, uint32_t(LOSS_KINDS) | 1u << 4, 15u})
        feed(world.node(1), 0, control(0, CONTROL_MATCH_ENDED, value));
    EXPECT_EQ(world.node(1).layer().faults().refusedPackets, 3u);
    EXPECT_EQ(world.node(1).layer().loss().kind, LOSS_NONE);
    EXPECT_TRUE(gSlotCalls.empty());
}

// A machine that leaves a game that is over says so first: its link going down afterwards is no
// loss to the others.
TEST(CommLoss, AMachineThatLeavesInOrderIsNoLoss) {
    World world(2);
    world.startSession(TRANSPORT_ONLINE);
    Layer& guest = world.node(1).layer();
    EXPECT_FALSE(guest.leaving(0));
    world.node(0).layer().announceLeaving();
    world.steps(4);
    EXPECT_TRUE(guest.leaving(0));
    guest.disconnect(0);
    EXPECT_EQ(guest.loss().kind, LOSS_NONE);
}

// A thread waiting for the other machines blocks until the next service tick instead of asking
// again and again; with no tick it gives up when its time is over.
TEST(CommWait, AWaitingThreadWakesAtTheNextServiceTick) {
    World world(1);
    Layer& layer = world.node(0).layer();
    world.node(0).command(0);
    EXPECT_FALSE(layer.waitForService(0));
    std::atomic<bool> done{false}, woke{false};
    std::thread waiter([&] {
        woke = layer.waitForService(60000);
        done = true;
    });
    // Ticks until the waiter is woken (it may begin waiting after the first ones).
    for (int i = 0; i < 10000000 && !done; ++i) {
        layer.serviceTick();
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(CommBarrier, TimesOutAfter3000TicksAndLatchesTheLostFlag) {
    World world(2);
    world.startSession(TRANSPORT_ONLINE);
    Node& a = world.node(0);
    uint32_t begin = world.now();
    EXPECT_EQ(a.command(16), 0);
    EXPECT_GE(world.now() - begin, uint32_t(kWaitLimitTicks));
    EXPECT_LT(world.now() - begin, uint32_t(kWaitLimitTicks + 20));
    EXPECT_TRUE(a.layer().lost());
    begin = world.now();
    uint8_t buffer[8];
    EXPECT_EQ(a.command(16), 0);
    EXPECT_EQ(a.command(22, buffer, 8), 0);
    EXPECT_EQ(world.now(), begin) << "a lost session answers at once";
    // Starting again clears the flag; a blocking receive that hears nothing times out the same.
    EXPECT_EQ(a.command(6), 1);
    EXPECT_FALSE(a.layer().lost());
    begin = world.now();
    EXPECT_EQ(a.command(22, buffer, 8), 0);
    EXPECT_GE(world.now() - begin, uint32_t(kWaitLimitTicks));
    EXPECT_TRUE(a.layer().lost());
}

TEST(CommBarrier, MachinesMeetAndTheCounterRunsOneToThirtyOne) {
    World world(2, 0.2, 5);
    world.startSession(TRANSPORT_LAN);
    Node& client = world.node(1);
    client.keepSent = true;
    const int rounds = 32;
    std::vector<int> results[2];
    world.setParticipants(2);
    std::thread host([&] {
        for (int r = 0; r < rounds; ++r)
            results[0].push_back(world.node(0).command(16));
        world.leave();
    });
    for (int r = 0; r < rounds; ++r)
        results[1].push_back(client.command(16));
    world.leave();
    host.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i], std::vector<int>(rounds, 1))
            << "machine " << i << " waits given up " << world.node(i).layer().faults().gaveUpWaits
            << " at tick " << world.now();
        EXPECT_EQ(world.node(i).barriersDone, rounds);
    }
    std::vector<int> counters;
    for (const Bytes& p : client.sent)
        if (((p[0] >> 3) & 7) == PACKET_CONTROL && p.size() > 9 && p[8] == CONTROL_BARRIER)
            counters.push_back(p[9]);
    ASSERT_EQ(counters.size(), size_t(rounds));
    EXPECT_EQ(counters[30], 31);
    EXPECT_EQ(counters[31], 1);
}

struct BlockCase {
    int length;
    int sendCommand;
    int takeCommand;
    int packets; // on the wire
};

TEST(CommBlocks, TravelWholeOverFaultyLinks) {
    const BlockCase cases[] = {
        {4, 20, 22, 1},
        {255, 20, 21, 1},
        {300, 23, 24, 1},
        {504, 20, 22, 1},
        {505, 20, 22, 3},
        {1500, 25, 26, 4},
        {kMaxBlockBytes, 20, 22, 1 + (kMaxBlockBytes + kDataBytes - 1) / kDataBytes},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.length);
        World world(2, 0.2, uint32_t(c.length));
        world.startSession(TRANSPORT_ONLINE);
        Node& a = world.node(0);
        Node& b = world.node(1);
        a.keepSent = true;
        Bytes data(size_t(c.length));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + 1);
        ASSERT_EQ(a.command(c.sendCommand, data.data(), c.length), 1);
        Bytes got(size_t(c.length) + 16, 0xEE);
        int taken = 0;
        for (int t = 0; t < 2000 && !taken; ++t) {
            taken = b.command(c.takeCommand, got.data(), c.length);
            world.step();
        }
        ASSERT_TRUE(taken);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
        EXPECT_EQ(got[size_t(c.length)], 0xEE);
        int packets = 0;
        for (const Bytes& p : a.sent)
            packets += ((p[0] >> 3) & 7) >= PACKET_BLOCK_QUEUED;
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(((a.sent[0][0] >> 6) & 3), c.packets == 1 ? 3 : 0);
    }
}

// What a peer may send that the layer must refuse without harm.
struct Malformed {
    const char* what;
    std::vector<Bytes> packets;
    uint32_t refusedPackets;
    uint32_t refusedBlocks;
};

TEST(CommChecks, PacketsFromPeersAreCheckedBeforeUse) {
    uint8_t chunk[kDataBytes];
    for (int i = 0; i < kDataBytes; ++i)
        chunk[i] = uint8_t(i);
    const uint16_t crc600 = [&] {
        uint8_t whole[600];
        std::memcpy(whole, chunk, kDataBytes);
        std::memcpy(whole + kDataBytes, chunk, 96);
        return blockCrc(whole, 600);
    }();
    const int k6 = PACKET_BLOCK_NOW;
    const Malformed cases[] = {
        {"short packet", {Bytes(5, 0)}, 1, 0},
        {"record past 62 bytes on LAN", {commPacket(1, PACKET_INPUT, 0, {1}, 63)}, 1, 0},
        {"combined frame from a client", {commPacket(1, PACKET_FRAME, 0, {1}, 248)}, 1, 0},
        {"data length past 504", {commPacket(1, k6, 3, {1}, 0xF9, 1)}, 1, 0},
        {"block of 4 GiB announced", {blockFirst(1, k6, 0xFFFFFFFFu, 0)}, 0, 1},
        {"block past the maximum", {blockFirst(1, k6, kMaxBlockBytes + 1, 0)}, 0, 1},
        {"continuation without a first packet", {blockPart(1, k6, 1, chunk, 100)}, 0, 1},
        {"continuation overrun",
         {blockFirst(1, k6, 600, crc600), blockPart(1, k6, 1, chunk, kDataBytes),
          blockPart(1, k6, 2, chunk, 200)},
         0,
         1},
        {"block ends short",
         {blockFirst(1, k6, 600, crc600), blockPart(1, k6, 2, chunk, kDataBytes)},
         0,
         1},
        {"wrong CRC",
         {blockFirst(1, k6, 600, uint16_t(crc600 ^ 1)), blockPart(1, k6, 1, chunk, kDataBytes),
          blockPart(1, k6, 2, chunk, 96)},
         0,
         1},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        World world(2);
        world.startSession(TRANSPORT_LAN);
        Node& host = world.node(0);
        for (const Bytes& p : c.packets)
            feed(host, 1, p);
        EXPECT_EQ(host.layer().faults().refusedPackets, c.refusedPackets);
        EXPECT_EQ(host.layer().faults().refusedBlocks, c.refusedBlocks);
        uint8_t out[kMaxBlockBytes];
        EXPECT_EQ(host.command(21, out, int(sizeof out)), 0) << "a refused block was taken";
        // The same link still delivers a good block afterwards.
        feed(host, 1, blockFirst(1, k6, 600, crc600));
        feed(host, 1, blockPart(1, k6, 1, chunk, kDataBytes));
        feed(host, 1, blockPart(1, k6, 2, chunk, 96));
        EXPECT_EQ(host.command(21, out, int(sizeof out)), 1);
    }
}

TEST(CommChecks, BlocksAreKeptWholeAndTakenOnlyIntoRoom) {
    World world(2);
    world.startSession(TRANSPORT_LAN);
    Node& host = world.node(0);
    uint8_t data[300];
    for (int i = 0; i < 300; ++i)
        data[i] = uint8_t(i + 1);
    // 300 bytes in one packet: the length's high byte travels in byte 6.
    feed(host, 1, blockPart(1, PACKET_BLOCK_NOW, 3, data, 300));
    uint8_t small[64 + 4];
    std::memset(small, 0xEE, sizeof small);
    EXPECT_EQ(host.command(21, small, 64), 0);
    EXPECT_EQ(host.layer().faults().refusedBlocks, 1u);
    EXPECT_EQ(small[64], 0xEE);
    feed(host, 1, blockPart(1, PACKET_BLOCK_NOW, 3, data, 300));
    uint8_t room[300];
    ASSERT_EQ(host.command(21, room, 300), 1);
    EXPECT_EQ(std::memcmp(room, data, 300), 0);
}

TEST(CommChecks, MachineIdsFromTheCreatorStayInTheTable) {
    World world(2);
    world.startSession(TRANSPORT_LAN);
    Node& client = world.node(1);
    for (uint32_t bad : {0u, 4u, 7u, 0x80000001u})
        feed(client, 0, control(0, CONTROL_MACHINE_ID, bad));
    EXPECT_EQ(client.layer().localId(), 1);
    EXPECT_EQ(client.layer().faults().refusedPackets, 4u);
    feed(client, 0, control(0, CONTROL_MACHINE_ID, 3));
    EXPECT_EQ(client.layer().localId(), 3);
}

TEST(CommConnections, FourthRemoteLinkIsClosedAndLossesFollowTheHost) {
    World world(5);
    for (int i = 0; i < 5; ++i) {
        world.node(i).command(0);
        world.node(i).command(3, nullptr, TRANSPORT_LAN);
        world.node(i).command(4, nullptr, i == 0);
        world.node(i).command(6);
    }
    for (int i = 1; i < 5; ++i)
        world.connect(0, i);
    world.node(0).command(2);
    EXPECT_EQ(world.node(0).command(12), 3);
    EXPECT_EQ(world.node(0).layer().faults().refusedLinks, 1u);
    // A second link made for a connected machine changes nothing.
    world.node(0).layer().connect(1);
    EXPECT_EQ(world.node(0).command(12), 3);
    for (int i = 1; i < 4; ++i)
        world.node(i).command(2);
    // The refused machine saw its link drop.
    world.node(4).command(2);
    EXPECT_EQ(world.node(4).command(11), 0);
    for (int i = 1; i < 4; ++i)
        world.cut(0, i);
    world.steps(2);
    EXPECT_EQ(world.node(0).command(11), 1) << "a LAN host stays connected";
    EXPECT_EQ(world.node(1).command(11), 0);
    EXPECT_EQ(world.node(1).layer().errorBits(), ERROR_LAST_MACHINE_LOST);
    EXPECT_EQ(world.node(1).layer().localId(), 0);
}

TEST(CommConnections, ClientCountsMachinesFromTheHostsPresentMask) {
    World world(2);
    world.startSession(TRANSPORT_LAN);
    Node& client = world.node(1);
    Bytes frame = commPacket(0, PACKET_FRAME, 0, {1}, 248);
    frame[5] = 0x0B;
    feed(client, 0, frame);
    uint8_t out[kPacketBytes];
    ASSERT_EQ(client.command(19, out), PACKET_FRAME);
    EXPECT_EQ(client.command(13), 3);
    World peers(2);
    peers.startSession(TRANSPORT_ONLINE);
    EXPECT_EQ(peers.node(1).command(13), 2);
}

TEST(CommTrouble, HostWithAQueueAheadOfItsClientHoldsBack) {
    World world(2);
    world.startSession(TRANSPORT_LAN);
    Node& host = world.node(0);
    uint8_t record[kLanRecordBytes] = {1};
    EXPECT_EQ(host.command(14), 0);
    for (int r = 0; r < 5; ++r)
        host.command(18, record, kLanRecordBytes);
    world.steps(6);
    EXPECT_EQ(host.command(14), 1);
}

// A peer lost while the host's frames wait for room on its link: the game goes on alone, so
// nothing queued before the loss nor sampled as it happens may pile up as frames that no one
// reads, which would hold the lone machine's ticks for good.
TEST(CommTrouble, HostLeftAloneIsNotHeldByFramesQueuedForTheLostPeer) {
    for (const bool recordsAfterTheLoss : {false, true}) {
        SCOPED_TRACE(recordsAfterTheLoss ? "records sampled after the loss" : "backlog only");
        World world(2);
        world.startSession(TRANSPORT_ONLINE);
        Node& host = world.node(0);
        Node& guest = world.node(1);
        uint8_t record[kOnlineRecordBytes] = {1};
        for (int r = 0; r < 8; ++r)
            guest.command(18, record, kOnlineRecordBytes);
        world.steps(10);
        // The guest is gone: its link takes nothing more, the host's frames wait for it.
        host.refuseSends = true;
        for (int r = 0; r < 8; ++r)
            host.command(18, record, kOnlineRecordBytes);
        world.steps(12);
        world.cut(0, 1);
        world.steps(1);
        ASSERT_EQ(host.command(11), 0) << "the host plays on alone";
        if (recordsAfterTheLoss)
            for (int r = 0; r < 8; ++r)
                host.command(18, record, kOnlineRecordBytes);
        world.steps(30);
        EXPECT_EQ(host.command(14), 0) << "the lone host is not held";
    }
}

// Waits and losses that the layer once let pass in silence are counted and reported.
TEST(CommFailures, LostPacketsAndWaitsThatGiveUpAreReported) {
    {
        World world(1);
        Node& n = world.node(0);
        n.command(0);
        n.command(3, nullptr, TRANSPORT_LAN);
        uint8_t record[kLanRecordBytes] = {1};
        int queued = 0;
        for (int r = 0; r < kPoolPackets + 8; ++r)
            queued += n.command(18, record, kLanRecordBytes);
        EXPECT_EQ(queued, kPoolPackets);
        EXPECT_EQ(n.layer().faults().lostPackets, 8u);
        EXPECT_EQ(n.layer().errorBits() & ERROR_POOL_EMPTY, ERROR_POOL_EMPTY);
    }
    {
        // The client never answers: each of the host's three checkpoint waits gives up.
        World world(2);
        world.startSession(TRANSPORT_LAN);
        EXPECT_FALSE(world.node(0).layer().checkpoint(nullptr, 0, 0));
        EXPECT_EQ(world.node(0).layer().faults().gaveUpWaits, 3u);
    }
    {
        // Links that refuse a block for 30 seconds: the send fails instead of spinning.
        World world(2);
        world.startSession(TRANSPORT_LAN);
        Node& host = world.node(0);
        host.refuseSends = true;
        uint8_t block[8] = {1, 2};
        const uint32_t begin = world.now();
        EXPECT_EQ(host.command(20, block, 8), 0);
        EXPECT_GE(world.now() - begin, uint32_t(kWaitLimitTicks));
        EXPECT_TRUE(host.layer().lost());
        EXPECT_EQ(host.layer().faults().gaveUpWaits, 1u);
    }
}

TEST(CommProcess, WithoutGameLinksNoNetworkGameOpens) {
    EXPECT_EQ(CommCommand(0, nullptr, 0), 1);
    CommCommand(3, nullptr, TRANSPORT_LAN);
    EXPECT_EQ(CommCommand(6, nullptr, 0), 0);
    EXPECT_FALSE(COMM_isNetworkGame());
    EXPECT_EQ(COMM_getMachineCount(), 1);
    // The input system's value exchange fails as "no slot", not as slot 0.
    EXPECT_EQ(COMM_command(22, 1), -1);
    EXPECT_TRUE(COMM_isLanGame());
    EXPECT_TRUE(COMM_isHost());
    uint32_t word = 0;
    EXPECT_EQ(COMM_exchangeBlock(&word, 4, true), 0);
    EXPECT_EQ(CommCommand(1, nullptr, 0), 1);
}

TEST(CommExchange, ReceiverSkipsAStartMarkerAndNeverAnswersWithTheValue) {
    World world(2);
    world.startSession(TRANSPORT_LAN);
    Node& host = world.node(0);
    Node& client = world.node(1);
    uint32_t marker = kStartMarker;
    ASSERT_EQ(host.command(20, &marker, 4), 1);
    uint32_t value = 0;
    ASSERT_EQ(host.layer().exchangeBlock(&value, 4, true), 1);
    uint32_t got = 0xFFFFFFFF;
    // A LAN client receives whatever the flag says; a value of 0 is still a success.
    EXPECT_EQ(client.layer().exchangeBlock(&got, 4, false), 1);
    EXPECT_EQ(got, 0u);
    // Nothing sent: the exchange fails after the wait instead of reading the buffer's word.
    got = 1;
    EXPECT_EQ(client.layer().exchangeBlock(&got, 4, true), 0);
    EXPECT_TRUE(client.layer().lost());
}

} // namespace

namespace {

// The start of a LAN match: a barrier, the host's seed, a barrier and the host's settings, each
// taken by the guest in the order sent, also when the guest comes to the start late (it starts
// once it has seen the host's start line) or the wire loses and reorders packets.
TEST(CommExchange, AGuestThatStartsLateTakesTheHostsBlocksInOrder) {
    constexpr int kValues = 16;
    for (const int lateTicks : {0, 3, 40, 400}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("late " + std::to_string(lateTicks) + " seed " + std::to_string(seed));
            World world(2, 0.1, seed);
            world.startSession(TRANSPORT_LAN);
            world.setParticipants(2);
            int hostOk = 0;
            std::thread host([&] {
                Layer& layer = world.node(0).layer();
                // The start line the guest waits for, sent just before the host meets it.
                char line[] = "The host starts the match!";
                world.node(0).command(25, line, int(sizeof line));
                hostOk = world.node(0).command(16);
                for (int i = 0; i < kValues && hostOk; ++i) {
                    uint32_t value = uint32_t(100 + i);
                    hostOk = layer.exchangeBlock(&value, 4, true);
                    if (i == 0) hostOk = hostOk && world.node(0).command(16);
                }
                world.leave();
            });
            Node& guest = world.node(1);
            // The guest's lobby goes on (its own machine entry sent and waited for, the lines
            // taken) until it sees the start line.
            for (int t = 0; t < lateTicks; ++t) {
                uint8_t entry[36] = {};
                if (t % 20 == 0) guest.command(23, entry, int(sizeof entry));
                char taken[128];
                guest.command(26, taken, int(sizeof taken));
                guest.poll();
            }
            std::vector<uint32_t> got;
            int guestOk = guest.command(16);
            for (int i = 0; i < kValues && guestOk; ++i) {
                uint32_t value = 0;
                guestOk = guest.layer().exchangeBlock(&value, 4, true);
                if (guestOk) got.push_back(value);
                if (i == 0) guestOk = guestOk && guest.command(16);
            }
            world.leave();
            host.join();
            EXPECT_EQ(hostOk, 1);
            EXPECT_EQ(guestOk, 1);
            std::vector<uint32_t> sent;
            for (int i = 0; i < kValues; ++i)
                sent.push_back(uint32_t(100 + i));
            EXPECT_EQ(got, sent);
        }
    }
}

} // namespace
