// Machines in lockstep over links that lose, duplicate and reorder packets: every machine takes
// the same combined frames in the same order, each holding the same step's record of every
// machine, and the frame stamps they exchange never report a divergence that is not there.
#include "net/tests/memory_network.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using commtest::Bytes;
using commtest::World;

// Machine m's input record for step s: bytes from a small hash, so that every record differs
// and a record put in the wrong place or step shows.
void makeRecord(int machine, int step, int length, uint8_t* out) {
    uint32_t h = uint32_t(machine) * 2654435761u ^ uint32_t(step) * 40503u;
    for (int i = 0; i < length; ++i) {
        h = h * 1103515245u + 12345u;
        out[i] = uint8_t(h >> 16);
    }
    out[0] = uint8_t(machine);
    out[1] = uint8_t(step);
    out[2] = uint8_t(step >> 8);
}

struct Session {
    int machines;
    int transport;
    const char* name;
};

class LockstepOverFaultyLinks : public ::testing::TestWithParam<Session> {};

TEST_P(LockstepOverFaultyLinks, EveryMachineTakesTheSameFrames) {
    const Session s = GetParam();
    const int records = 10000;
    const int length =
        s.transport == Comm::TRANSPORT_LAN ? Comm::kLanRecordBytes : Comm::kOnlineRecordBytes;
    for (uint32_t seed : {11u, 12u}) {
        World world(s.machines, 0.2, seed);
        world.startSession(s.transport);
        for (int i = 0; i < s.machines; ++i) {
            ASSERT_EQ(world.node(i).command(11), 1) << "machine " << i << " is not connected";
            ASSERT_EQ(world.node(i).layer().localId(), i);
        }
        std::vector<std::vector<Bytes>> frames(size_t(s.machines));
        std::vector<int> sent(size_t(s.machines), 0);
        std::vector<uint8_t> check(size_t(s.machines), 0);
        uint8_t record[Comm::kOnlineRecordBytes];
        uint8_t packet[Comm::kPacketBytes];
        auto done = [&] {
            for (auto& f : frames)
                if (int(f.size()) < records) return false;
            return true;
        };
        int ticks = 0;
        while (!done()) {
            ASSERT_LT(++ticks, 40 * records) << "the session stopped making frames";
            for (int i = 0; i < s.machines; ++i) {
                commtest::Node& n = world.node(i);
                // The game loop takes no input step while the layer says the link is troubled.
                if (sent[size_t(i)] >= records || n.command(14)) continue;
                makeRecord(i, sent[size_t(i)], length, record);
                if (n.command(18, record, length)) ++sent[size_t(i)];
            }
            world.step();
            for (int i = 0; i < s.machines; ++i) {
                commtest::Node& n = world.node(i);
                while (int kind = n.command(19, packet)) {
                    ASSERT_EQ(kind, Comm::PACKET_FRAME);
                    // The input system reads the data: the header says who merged the frame
                    // (each online peer merges its own) and the lag toward each receiver.
                    Bytes frame(packet + Comm::kHeaderBytes, packet + Comm::kPacketBytes);
                    frames[size_t(i)].push_back(frame);
                    // The match stamps every step with a check value of its state.
                    uint8_t& c = check[size_t(i)];
                    for (uint8_t b : frame)
                        c = uint8_t(c * 31 + b);
                    n.command(17, nullptr, c);
                }
            }
        }
        for (int i = 0; i < s.machines; ++i) {
            EXPECT_EQ(world.node(i).command(31), 0) << "machine " << i << " saw a false divergence";
            EXPECT_EQ(world.node(i).layer().faults().lostPackets, 0u);
        }
        for (int i = 1; i < s.machines; ++i)
            ASSERT_TRUE(frames[size_t(i)] == frames[0]) << "machine " << i << " differs";
        for (int step = 0; step < records; ++step) {
            const Bytes& frame = frames[0][size_t(step)];
            for (int m = 0; m < s.machines; ++m) {
                makeRecord(m, step, length, record);
                ASSERT_EQ(std::memcmp(frame.data() + m * length, record, size_t(length)), 0)
                    << "frame " << step << " lacks machine " << m << "'s record";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, LockstepOverFaultyLinks,
                         ::testing::Values(Session{2, Comm::TRANSPORT_ONLINE, "OnlinePeers"},
                                           Session{2, Comm::TRANSPORT_LAN, "LanPair"},
                                           Session{4, Comm::TRANSPORT_LAN, "LanFour"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
