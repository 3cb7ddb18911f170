// Packing a replay frame and the delta records between frames: record sizes and symbols, the
// quantised fields' round trip, and damaged records refused.
#include "pres/replay_bytes.h"
#include "pres/replay_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace PRES;

// A frame with a little of everything set.
ReplayFrame packSample() {
    ReplayFrame f;
    std::memset(&f, 0, sizeof f);
    f.tick = 1000;
    f.flags = 0x004A0B0Bu;
    for (int s = 0; s < kReplaySlots; ++s) {
        f.position[s][0] = float(s * 37) - 400.25f;
        f.position[s][1] = 0.01f * float(s % 5);
        f.position[s][2] = 1200.5f - float(s * 91);
        for (int b = 0; b < kReplayStateBytes; ++b)
            f.state[s][b] = uint8_t(s * 7 + b);
    }
    f.ball[0] = 10.0f;
    f.ball[1] = 3.5f;
    f.ball[2] = -250.75f;
    f.ballOrientation[3] = 1.0f;
    f.net[6] = 77;
    return f;
}

std::vector<uint8_t> encodeRecord(const ReplayFrame& a, const ReplayFrame& b) {
    std::vector<uint8_t> r(kMaxDeltaRecord);
    r.resize(size_t(REPLAYPACK_encode(a, b, r.data())));
    return r;
}

// The symbols of a record, decoded by walking the code tree up to the last packed word (the
// padding bits after it are not symbols).
std::vector<int> symbolsOf(const std::vector<uint8_t>& r) {
    const ReplayCodeTables& t = REPLAYPACK_tables();
    const int operandBytes[9] = {0, 1, 1, 2, 3, 1, 2, 3, 4};
    const int bitOffset = GET16(r.data() + 2);
    std::vector<int> out;
    int node = 0, operand = 4, words = 0;
    for (int bit = 0; words < kPackedWords; ++bit) {
        node = 2 * node + (((r[size_t(bitOffset + bit / 8)] >> (7 - bit % 8)) & 1) ? 2 : 1);
        if (t.tree[node] < 0) continue;
        const int symbol = t.tree[node];
        out.push_back(symbol);
        words += symbol == 1 ? r[size_t(operand)] : 1;
        operand += operandBytes[symbol];
        node = 0;
    }
    return out;
}

TEST(ReplayPack, IdenticalFramesMakeTheTwelveByteRecord) {
    const ReplayFrame f = packSample();
    const std::vector<uint8_t> r = encodeRecord(f, f);
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(GET16(r.data()), 12);
    EXPECT_EQ(GET16(r.data() + 10), 12);
    EXPECT_EQ(GET16(r.data() + 2), 8) << "bit stream after four operand bytes";
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 4, r.begin() + 8),
              (std::vector<uint8_t>{255, 255, 255, 250}));
    // Four run symbols (010) in twelve bits, padded to two bytes.
    EXPECT_EQ(r[8], 0b01001001);
    EXPECT_EQ(r[9], 0b00100000);
}

TEST(ReplayPack, DifferencesTakeTheShortestSymbol) {
    // The tick is the last packed word: its difference alone changes.
    struct Case {
        const char* name;
        uint32_t from, to;
        int symbol;
        std::vector<uint8_t> operands;
    } cases[] = {
        {"254 fits one byte", 1000, 1254, 2, {254}},
        {"255 takes two", 1000, 1255, 3, {0xFF, 0x00}},
        {"65534 fits two", 0, 65534, 3, {0xFE, 0xFF}},
        {"65535 takes three", 0, 65535, 4, {0xFF, 0xFF, 0x00}},
        {"2^24 - 1 fits three", 0, 0xFFFFFFu, 4, {0xFF, 0xFF, 0xFF}},
        {"2^24 takes the word", 0, 0x1000000u, 8, {0x00, 0x00, 0x00, 0x01}},
        {"-1 keeps its low byte", 1000, 999, 5, {0xFF}},
        {"-256 keeps its low byte", 1000, 744, 5, {0x00}},
        {"-257 keeps two", 1000, 743, 6, {0xFF, 0xFE}},
        {"-65536 keeps two", 100000, 34464, 6, {0x00, 0x00}},
        {"-65537 keeps three", 100000, 34463, 7, {0xFF, 0xFF, 0xFE}},
        {"-2^24 keeps three", 0x1000000u, 0, 7, {0x00, 0x00, 0x00}},
        {"-2^24 - 1 takes the word", 0x1000001u, 0, 8, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"a large jump takes the word", 0, 0x12345678u, 8, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayFrame a = packSample(), b = a;
        a.tick = c.from;
        b.tick = c.to;
        const std::vector<uint8_t> r = encodeRecord(a, b);
        const std::vector<int> symbols = symbolsOf(r);
        ASSERT_GE(symbols.size(), 5u);
        EXPECT_EQ(symbols[4], c.symbol);
        // Runs of 255, 255, 255, 249 words, then the tick's operands.
        EXPECT_EQ(std::vector<uint8_t>(r.begin() + 8, r.begin() + 8 + long(c.operands.size())),
                  c.operands);
        ReplayFrame back = b;
        ASSERT_TRUE(REPLAYPACK_apply(&back, r.data(), true));
        EXPECT_EQ(back.tick, c.from);
        ASSERT_TRUE(REPLAYPACK_apply(&back, r.data(), false));
        EXPECT_EQ(back.tick, c.to);
    }
}

TEST(ReplayPack, ShortRunsAreSingleSymbolsAndLongerOnesARun) {
    // The tick (the last word) changes by 1, and one word 3 or 4 words before it: the ball
    // orientation's w (word 1010) or the last word of the state blocks (word 1009).
    for (int gap : {3, 4}) {
        SCOPED_TRACE(gap);
        ReplayFrame a = packSample(), b = a;
        b.tick += 1;
        if (gap == 3)
            b.ballOrientation[3] = 0.5f;
        else
            b.state[kReplaySlots - 1][kReplayStateBytes - 1] += 1;
        const std::vector<uint8_t> r = encodeRecord(a, b);
        const std::vector<int> s = symbolsOf(r);
        ASSERT_GE(s.size(), 4u);
        if (gap == 3) {
            EXPECT_EQ(std::vector<int>(s.end() - 4, s.end()), (std::vector<int>{0, 0, 0, 2}));
        } else {
            EXPECT_EQ(std::vector<int>(s.end() - 2, s.end()), (std::vector<int>{1, 2}));
            // The run's operand (4) comes just before the tick's (1).
            const int bitOffset = GET16(r.data() + 2);
            int end = bitOffset;
            while (end > 4 && r[size_t(end - 1)] == 0)
                --end;
            EXPECT_EQ(r[size_t(end - 2)], 4);
            EXPECT_EQ(r[size_t(end - 1)], 1);
        }
    }
}

TEST(ReplayPack, EachRecordCodesTheFramesItIsGiven) {
    // The ring codes a chain (each older frame the newer one of the record before), but a record
    // may follow any other: the older frame given is the one coded against, whether it is the last
    // newer frame, a copy of it, or differs from it in one byte only.
    const ReplayFrame f0 = packSample();
    ReplayFrame f1 = f0, f2 = f0, nearF2 = f0, f3 = f0;
    f1.tick += 1;
    f1.position[2][0] += 8.0f;
    f2 = f1;
    f2.tick += 1;
    f2.state[9][17] ^= 0x40;
    nearF2 = f2;
    nearF2.state[20][3] ^= 1;
    f3 = f2;
    f3.tick += 1;
    f3.ball[1] += 12.0f;
    const ReplayFrame f2Copy = f2;
    struct Step {
        const char* name;
        const ReplayFrame* older;
        const ReplayFrame* newer;
    } steps[] = {
        {"first of a chain", &f0, &f1},
        {"chained", &f1, &f2},
        {"a copy of the last newer frame", &f2Copy, &f3},
        {"one byte away from the last newer frame", &nearF2, &f3},
        {"back to the start", &f0, &f3},
        {"the same frame twice", &f3, &f3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const std::vector<uint8_t> r = encodeRecord(*s.older, *s.newer);
        ReplayFrame f = *s.older;
        ASSERT_TRUE(REPLAYPACK_apply(&f, r.data(), false));
        uint8_t got[kPackedBytes], want[kPackedBytes];
        REPLAYPACK_pack(f, got);
        REPLAYPACK_pack(*s.newer, want);
        EXPECT_EQ(std::memcmp(got, want, kPackedBytes), 0);
        ASSERT_TRUE(REPLAYPACK_apply(&f, r.data(), true));
        REPLAYPACK_pack(f, got);
        REPLAYPACK_pack(*s.older, want);
        EXPECT_EQ(std::memcmp(got, want, kPackedBytes), 0);
    }
}

// Records of frames whose unchanged stretches have lengths about every boundary of the coding
// (the shortest run, the longest run, multiples of 64 words, the whole frame): each stretch is
// taken whole, as runs of at most 255 words or, under four words, as single symbols, every
// changed word gets a difference symbol, and the record takes the older frame to the newer.
TEST(ReplayPack, RunsCoverEveryUnchangedStretchWhole) {
    const ReplayCodeTables& t = REPLAYPACK_tables();
    const int operandBytes[9] = {0, 1, 1, 2, 3, 1, 2, 3, 4};
    const int stretches[] = {1, 2, 3, 4, 5, 62, 63, 64, 65, 127, 128, 129, 254, 255, 256, 300, 511};
    std::mt19937 random(55);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const ReplayFrame older = packSample();
        ReplayFrame newer = older;
        // The state blocks are packed as they are (words 48 to 1009): changes are made there,
        // a word at a time, between unchanged stretches of the chosen lengths.
        uint8_t* state = &newer.state[0][0];
        const int stateWords = kReplaySlots * kReplayStateBytes / 4;
        for (int w = trial % 3 == 0 ? 0 : stretches[random() % 17]; w < stateWords;
             w += 1 + stretches[random() % 17])
            state[4 * w + int(random() % 4)] ^= uint8_t(1 + random() % 255);
        if (trial % 2) newer.tick += 1 + random() % 70000; // the last word, in every width
        uint8_t a[kPackedBytes], b[kPackedBytes];
        REPLAYPACK_pack(older, a);
        REPLAYPACK_pack(newer, b);
        auto same = [&](int w) { return std::memcmp(a + 4 * w, b + 4 * w, 4) == 0; };
        const std::vector<uint8_t> r = encodeRecord(older, newer);
        const int bitOffset = GET16(r.data() + 2);
        int operand = 4, word = 0, singles = 0, node = 0;
        for (int bit = 0; word < kPackedWords; ++bit) {
            node = 2 * node + (((r[size_t(bitOffset + bit / 8)] >> (7 - bit % 8)) & 1) ? 2 : 1);
            if (t.tree[node] < 0) continue;
            const int symbol = t.tree[node];
            node = 0;
            if (symbol == 0) {
                ASSERT_TRUE(same(word)) << word;
                ++singles, ++word;
            } else if (symbol == 1) {
                const int run = r[size_t(operand)];
                ASSERT_GE(run, 4) << word;
                for (int k = 0; k < run; ++k)
                    ASSERT_TRUE(same(word + k)) << word + k;
                word += run;
                ASSERT_TRUE(run == 255 || word == kPackedWords || !same(word)) << word;
                singles = 0;
            } else {
                ASSERT_FALSE(same(word)) << word;
                ASSERT_LT(singles, 4) << word;
                singles = 0, ++word;
            }
            operand += operandBytes[symbol];
        }
        EXPECT_EQ(word, kPackedWords);
        EXPECT_LT(singles, 4);
        ReplayFrame f = older;
        ASSERT_TRUE(REPLAYPACK_apply(&f, r.data(), false));
        REPLAYPACK_pack(f, a);
        EXPECT_EQ(std::memcmp(a, b, kPackedBytes), 0);
    }
}

TEST(ReplayPack, EveryPackedValueUnpacksToOneThatPacksBackToItself) {
    // Frames rebuilt by applying records are packed again for the next record: the quantised
    // fields must stay where they were, for every 16-bit value.
    ReplayFrame f = packSample();
    uint8_t packed[kPackedBytes], again[kPackedBytes];
    for (int v = -32767; v <= 32767; v += 1) {
        REPLAYPACK_pack(f, packed);
        const uint16_t u = uint16_t(int16_t(v));
        packed[32] = uint8_t(u); // slot 0's y
        packed[33] = uint8_t(u >> 8);
        packed[4040] = uint8_t(u); // the ball orientation's w
        packed[4041] = uint8_t(u >> 8);
        packed[88] = uint8_t(u); // slot 0's x
        packed[89] = uint8_t(u >> 8);
        REPLAYPACK_unpack(packed, &f);
        REPLAYPACK_pack(f, again);
        ASSERT_EQ(std::memcmp(packed, again, kPackedBytes), 0) << v;
    }
}

TEST(ReplayPack, EverySlotKeepsItsPlaceAndFacingOnTheGrid) {
    // Places are on the quarter-unit grid and facings on the middles of the angle steps, so each
    // comes back as it went in; every slot differs, so a value packed with the other field's
    // scale, into another slot's place, or not at all shows. The last slots end the vector
    // steps; a NaN packs as 0; out-of-range values are held at the ends.
    ReplayFrame f = packSample();
    for (int s = 0; s < kReplaySlots; ++s) {
        f.position[s][0] = 10.25f * float(s) - 120.5f;
        f.position[s][1] = (float(37 * s - 400) + (37 * s - 400 < 0 ? -0.5f : 0.5f)) / 30000.0f;
        f.position[s][2] = 900.75f - 33.5f * float(s);
    }
    ReplayFrame want = f;
    f.position[7][1] = want.position[7][1] = 0.0f;
    f.position[7][2] = std::numeric_limits<float>::quiet_NaN();
    want.position[7][2] = 0.0f;
    f.position[kReplaySlots - 1][1] = -3.0f;
    want.position[kReplaySlots - 1][1] = -32767.5f / 30000.0f;
    f.position[kReplaySlots - 1][2] = -1e9f;
    want.position[kReplaySlots - 1][2] = -8191.75f;
    uint8_t packed[kPackedBytes];
    REPLAYPACK_pack(f, packed);
    ReplayFrame out = packSample();
    REPLAYPACK_unpack(packed, &out);
    for (int s = 0; s < kReplaySlots; ++s)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out.position[s][c], want.position[s][c]) << "slot " << s << ", field " << c;
}

TEST(ReplayPack, FarPositionsNeitherWrapNorComeBackOnThePitch) {
    uint8_t packed[kPackedBytes];
    struct Case {
        float x;
        float expected;
    } cases[] = {
        {kReplayHiddenCoordinate, kReplayHiddenCoordinate}, // hidden stays hidden
        {14000.0f, kReplayHiddenCoordinate},                // parked far off stays far off
        {-9000.0f, -8191.75f},                              // held at the end, not wrapped
        {-2500.25f, -2500.25f},
        {8190.0f, 8190.0f},
    };
    for (const Case& c : cases) {
        ReplayFrame f = packSample();
        f.position[3][0] = c.x;
        f.position[3][1] = 5.0f; // far above what the field holds: held, not wrapped
        REPLAYPACK_pack(f, packed);
        ReplayFrame out = packSample();
        REPLAYPACK_unpack(packed, &out);
        EXPECT_EQ(out.position[3][0], c.expected) << c.x;
        EXPECT_GT(out.position[3][1], 1.0f);
    }
}

TEST(ReplayPack, DamagedRecordsChangeNothing) {
    const ReplayFrame a = packSample();
    ReplayFrame b = a;
    b.tick += 5;
    b.position[4][0] += 100.0f;
    const std::vector<uint8_t> good = encodeRecord(a, b);
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"sizes disagree", [](std::vector<uint8_t>& r) { r[r.size() - 2] ^= 2; }},
        {"bit stream before the operands",
         [](std::vector<uint8_t>& r) {
             r[2] = 2;
             r[3] = 0;
         }},
        {"run past the frame",
         [](std::vector<uint8_t>& r) {
             r[4] = 255;
             r[5] = 255;
             r[6] = 255;
             r[7] = 255;
         }},
        {"stream cut short",
         [](std::vector<uint8_t>& r) {
             const int bitOffset = GET16(r.data() + 2);
             r.erase(r.begin() + bitOffset + 2, r.end() - 2);
             r[0] = uint8_t(r.size());
             r[1] = uint8_t(r.size() >> 8);
             r[r.size() - 2] = r[0];
             r[r.size() - 1] = r[1];
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> r = good;
        c.damage(r);
        r.resize(kMaxDeltaRecord, 0);
        ReplayFrame f = b;
        EXPECT_FALSE(REPLAYPACK_apply(&f, r.data(), true));
        EXPECT_EQ(std::memcmp(&f, &b, sizeof f), 0);
    }
}

} // namespace
