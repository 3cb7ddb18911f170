// Module operations on nodes laid out in a small instance memory: the random choices, the timer,
// the delay line, the envelope and curve, the registry operations on unresolved handles, and
// nodes that run outside their memory.
#include "sound/snd/aems.h"
#include "sound/snd/snd_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

struct Node {
    std::vector<uint8_t> memory = std::vector<uint8_t>(256, 0);
    std::vector<uint8_t> resident = std::vector<uint8_t>(256, 0);
    SndOpContext c;
    Node() {
        c.memory = memory.data();
        c.bytes = uint32_t(memory.size());
        c.resident = resident.data();
        c.residentBytes = uint32_t(resident.size());
        c.period = 20.0f;
    }
    void put(uint32_t at, int32_t v, int width = 4) {
        for (int i = 0; i < width; ++i)
            memory[at + i] = uint8_t(uint32_t(v) >> (8 * i));
    }
    void putFloat(uint32_t at, float f) { std::memcpy(&memory[at], &f, 4); }
    int32_t get(uint32_t at) { return int32_t(SND_opRead(c, at, 4)); }
    int32_t run(int slot, uint32_t node = 0) { return SndExportTable[slot](c, node); }
};

uint32_t gNextRandom = 0;
uint32_t fixedRandom() {
    return gNextRandom;
}
uint32_t gCounter = 0;
uint32_t countingRandom() {
    return gCounter = gCounter * 1103515245u + 12345u;
}

TEST(ModuleOps, DrawWithoutRepetitionDrawsEachOncePerPassAndNeverRepeatsAcrossPasses) {
    Node n;
    n.put(0x00, 0x40, 2); // trigger word at node + 0x40
    n.put(0x40, 1);
    n.put(0x02, 1, 1); // byte elements
    n.put(0x04, 100);  // base
    n.put(0x0A, 4, 2); // count
    for (int i = 0; i < 4; ++i)
        n.put(0x10 + i, i, 1);
    n.c.random = countingRandom;
    int32_t last = -1;
    for (int pass = 0; pass < 50; ++pass) {
        std::set<int32_t> drawn;
        for (int k = 0; k < 4; ++k) {
            const int32_t v = n.run(8);
            if (k == 0) {
                EXPECT_NE(v, last) << "pass " << pass;
            }
            drawn.insert(v);
            last = v;
        }
        EXPECT_EQ(drawn, (std::set<int32_t>{100, 101, 102, 103}));
    }
    n.put(0x40, 0); // no trigger: the output stands
    EXPECT_EQ(n.run(8), last);
}

TEST(ModuleOps, ChoicesWithNothingToChooseFromDoNotDivideByZero) {
    Node one; // slot 8 over one element: every draw is that element
    one.put(0x00, 0x40, 2);
    one.put(0x40, 1);
    one.put(0x02, 1, 1);
    one.put(0x0A, 1, 2);
    one.put(0x10, 7, 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(one.run(8), 7);
    Node range; // slot 7 with range 0 gives its minimum
    range.put(0x00, 33);
    range.put(0x0C, 1);
    EXPECT_EQ(range.run(7), 33);
    Node zero; // slots 25 and 26 by 0
    zero.put(0x00, 9);
    EXPECT_EQ(zero.run(25), 0);
    EXPECT_EQ(zero.run(26), 0);
    EXPECT_FALSE(one.c.fault || range.c.fault || zero.c.fault);
}

TEST(ModuleOps, WeightedChoiceTakesTheFirstRunningSumAboveTheDraw) {
    Node n;
    n.put(0x00, 0x20); // weight table at resident offset 0x20, weights from its byte 0x10
    n.resident[0x30] = 50;
    n.resident[0x31] = 30;
    n.resident[0x32] = 20;
    n.put(0x04, 10); // base
    n.put(0x08, 3);
    n.put(0x0C, -1);
    n.put(0x10, 1);
    n.c.random = fixedRandom;
    const struct {
        uint32_t r;
        int32_t output;
    } cases[] = {{79, 11}, {49, 10}, {50, 11}, {80, 12}, {199, 12}};
    for (const auto& k : cases) {
        gNextRandom = k.r;
        EXPECT_EQ(n.run(9), k.output) << k.r;
    }
}

TEST(ModuleOps, OneShotTimerFiresOnTheSixthCallAfterAReset) {
    Node n;
    n.put(0x0C, 100); // duration
    n.putFloat(0x00, -1.0f);
    std::vector<int32_t> got;
    for (int call = 0; call < 9; ++call) {
        n.put(0x08, call == 0 ? 1 : 0);
        got.push_back(n.run(11));
    }
    EXPECT_EQ(got, (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 0, 0, 0}));
    n.put(0x08, 1); // held in reset it never fires
    for (int call = 0; call < 10; ++call)
        EXPECT_EQ(n.run(11), 0);
}

TEST(ModuleOps, DelayLineDelaysByTheDelayInTicks) {
    Node n;
    n.put(0x00, 0x80, 2); // inputs at node + 0x80: value, delay ms
    n.put(0x02, 8, 2);    // ring length
    n.put(0x08, -1);      // last delay, so the first call takes the delay
    n.put(0x84, 45);
    std::vector<int32_t> out;
    for (int t = 1; t <= 12; ++t) {
        n.put(0x80, t * 10);
        out.push_back(n.run(16));
    }
    for (int t = 2; t < 12; ++t)
        EXPECT_EQ(out[t], (t - 1) * 10) << t;
    Node empty; // a ring of length 0 has nothing to delay through
    empty.put(0x00, 0x80, 2);
    EXPECT_EQ(empty.run(16), 0);
    EXPECT_FALSE(n.c.fault || empty.c.fault);
}

TEST(ModuleOps, SquareOscillatorIsZeroForTheFirstHalfOfItsPeriod) {
    Node n;
    n.put(0x00, 1, 1);
    n.put(0x08, 200); // ten ticks a period
    n.put(0x0C, 100);
    for (int t = 0; t < 20; ++t)
        EXPECT_EQ(n.run(28), (t % 10) < 5 ? 0 : 100) << t;
}

TEST(ModuleOps, EnvelopeSegmentOfNoDurationReachesItsTargetWithoutDividingByZero) {
    Node n;
    n.put(0x00, 0x80, 2); // gate at node + 0x80
    n.put(0x10, 2, 1);    // two segments
    n.put(0x12, 1, 2);    // release segment
    n.putFloat(0x18, 0.0f);
    n.putFloat(0x1C, 1000.0f);
    n.putFloat(0x20, 40.0f);
    n.putFloat(0x24, 0.0f);
    n.put(0x80, 1);
    std::vector<int32_t> got;
    for (int t = 0; t < 3; ++t)
        got.push_back(n.run(14));
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1000, 500}));
    n.put(0x80, 0);
    EXPECT_EQ(n.run(14), 0);
}

TEST(ModuleOps, CurveLookupHoldsItsIndexToTheCurve) {
    Node n;
    n.put(0x00, 0x40); // curve at resident offset 0x40: 8-bit, 3 elements, input 0..100
    n.resident[0x40] = 1;
    n.resident[0x42] = 3;
    n.resident[0x48] = 100;
    const float scale = 0.5f; // 100 * 0.5 lands far past element 2
    std::memcpy(&n.resident[0x4C], &scale, 4);
    n.resident[0x50] = 10;
    n.resident[0x51] = 20;
    n.resident[0x52] = 30;
    n.put(0x04, -99);
    const struct {
        int32_t input, output;
    } cases[] = {{0, 10}, {2, 20}, {3, 25}, {100, 30}, {500, 30}};
    for (const auto& k : cases) {
        n.put(0x0C, k.input);
        EXPECT_EQ(n.run(15), k.output) << k.input;
    }
    const float one = 1.0f;
    std::memcpy(&n.resident[0x4C], &one, 4);
    n.put(0x0C, 90);
    EXPECT_EQ(n.run(15), 30);
    EXPECT_FALSE(n.c.fault);
}

TEST(ModuleOps, RegistryOperationsOnUnresolvedHandlesDoNothing) {
    AEMS_shutdown();
    AEMS_init();
    Node n;
    n.put(0x00, 0);
    n.put(0x04, AEMS_ERR_STALE);
    n.put(0x10, 1); // slot 5 trigger, slot 38 post word
    n.put(0x14, 5);
    EXPECT_EQ(n.run(5), 0);
    EXPECT_EQ(n.run(38), 0);
    EXPECT_EQ(n.get(0x08), 0); // nothing held
    EXPECT_EQ(n.run(39), 0);
    EXPECT_FALSE(n.c.fault);
    AEMS_shutdown();
}

TEST(ModuleOps, NodesOutsideTheirMemoryReadZeroAndRaiseTheFault) {
    for (int slot = 0; slot < SND_OPERATION_COUNT; ++slot) {
        Node n;
        n.c.random = fixedRandom;
        n.run(slot, 256); // at the end of the memory: no field fits
        EXPECT_TRUE(n.c.fault) << slot;
    }
}

} // namespace
