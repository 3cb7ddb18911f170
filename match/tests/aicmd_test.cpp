#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "match/aicmd.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "platform/maths.h"
#include "system/game_random.h"
#include "teamai/team_services.h"

namespace aicmd_test {

std::vector<int>& events() {
    static std::vector<int> list;
    return list;
}
void recordEvent(int id, const void*) {
    events().push_back(id);
}

class AicmdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AI::AICMD_freeFrameBuffer();
        AI::AICMD_allocFrameBuffer();
        AI::AICMD_init();
        AI::MATCH_resetState();
        AI::CONTROL_resetAll();
        MatchEventBus::Clear();
        events().clear();
        MatchEventBus::Subscribe(16, 0, &recordEvent);
        MatchEventBus::Subscribe(160, 0, &recordEvent);
    }
    void TearDown() override {
        AI::AICMD_freeFrameBuffer();
        MatchEventBus::Clear();
    }
};

std::vector<uint8_t> payloadFor(int code, uint8_t fill) {
    std::vector<uint8_t> bytes(static_cast<size_t>(AI::AICMD_payloadLength(code)));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(fill + i);
    return bytes;
}

// Every code is written in the stream's byte format (code, 16-bit little-endian length for the
// codes that carry one, payload) and reads back as written; the never-stored codes leave no
// trace, and codes that cannot fit in a frame are refused.
TEST_F(AicmdTest, EveryCodeRoundTripsThroughTheByteFormat) {
    AI::AICMD_startRecording();
    std::vector<int> stored;
    for (int code = 0; code < 256; ++code) {
        if (code == AI::AICMD_END_FRAME || code == AI::AICMD_RESTART) continue;
        std::vector<uint8_t> payload = payloadFor(code, static_cast<uint8_t>(code));
        const int result = AI::AICMD_write(code, payload.data(), static_cast<int>(payload.size()));
        if (code == 25 || (code >= 29 && code <= 32)) {
            EXPECT_EQ(result, AI::AICMD_DROPPED) << code;
        } else if (code == 27) {
            EXPECT_EQ(result, AI::AICMD_TOO_LARGE) << code;
        } else {
            EXPECT_GE(result, AI::AICMD_OK) << code;
            stored.push_back(code);
        }
    }
    AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
    AI::AICMD_stopRecording();

    const uint8_t* data = AI::AICMD_recordingData();
    const int size = AI::AICMD_recordingSize();
    int at = 0;
    for (int code : stored) {
        ASSERT_LT(at, size);
        ASSERT_EQ(data[at], code);
        const int length = AI::AICMD_payloadLength(code);
        if (length == 0) {
            at += 1;
            continue;
        }
        ASSERT_EQ(data[at + 1] | data[at + 2] << 8, length) << code;
        const std::vector<uint8_t> expected = payloadFor(code, static_cast<uint8_t>(code));
        EXPECT_EQ(0, std::memcmp(data + at + 3, expected.data(), expected.size())) << code;
        at += 3 + length;
    }
    ASSERT_EQ(at + 1, size);
    EXPECT_EQ(data[at], AI::AICMD_END_FRAME);
}

// Commands run only at the end of the frame, in the order written: controller states flip the
// slot's selector and fill both halves, 22 and 23 post their events, 20 marks the difficulty
// classes for recomputation (an unknown slot is ignored).
TEST_F(AicmdTest, EndOfFrameExecutesQueuedCommandsInOrder) {
    uint8_t state[96];
    for (int i = 0; i < 96; ++i)
        state[i] = static_cast<uint8_t>(i * 3);
    AI::AICMD_write(5, state, 96);
    AI::AICMD_write(AI::AICMD_PRACTICE_RESUMED, nullptr, 0);
    AI::AICMD_write(AI::AICMD_USER_INTERRUPT, nullptr, 0);
    const int32_t badBind[4] = {20, 0, 0, 0};
    AI::AICMD_write(AI::AICMD_BIND, badBind, 16);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(AI::CONTROL_get(5)->current, 0);
    EXPECT_EQ(AI::AICMD_queuedCount(), 4);

    AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
    EXPECT_EQ(events(), (std::vector<int>{160, 16}));
    EXPECT_EQ(AI::CONTROL_get(5)->current, 1);
    EXPECT_EQ(0, std::memcmp(AI::CONTROL_get(5)->state, state, 96));
    EXPECT_EQ(AI::MATCH_state().holdFlags & AI::HOLD_DIFFICULTY, 0u);
    EXPECT_EQ(AI::AICMD_queuedCount(), 0);
    EXPECT_EQ(AI::AICMD_queuedBytes(), 0);

    const int32_t unbind[4] = {3, 2, 0, 0};
    AI::AICMD_write(AI::AICMD_BIND, unbind, 16);
    AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
    EXPECT_NE(AI::MATCH_state().holdFlags & AI::HOLD_DIFFICULTY, 0u);

    // An empty frame executes nothing.
    events().clear();
    AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(AI::AICMD_queuedBytes(), 0);
}

TEST_F(AicmdTest, SeedCommandSeedsBothGenerators) {
    const uint32_t seed = 0x12345678u;
    GAMERAND_seed(seed);
    RAND_seed(seed);
    std::vector<uint32_t> expected;
    for (int i = 0; i < 8; ++i)
        expected.push_back(GAMERAND_next());
    for (int i = 0; i < 8; ++i)
        expected.push_back(RAND_next());

    GAMERAND_seed(1);
    RAND_seed(2);
    AI::AICMD_write(AI::AICMD_SEED, &seed, 4);
    AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
    std::vector<uint32_t> got;
    for (int i = 0; i < 8; ++i)
        got.push_back(GAMERAND_next());
    for (int i = 0; i < 8; ++i)
        got.push_back(RAND_next());
    EXPECT_EQ(got, expected);
}

// A command that would fill the frame to 16384 bytes is not lost: the frame is run early and
// the command opens the next one, so every command executes once and in order.
TEST_F(AicmdTest, FullFrameIsRunEarlyInsteadOfDroppingInput) {
    const int total = 20000;
    for (int i = 0; i < total; ++i) {
        const int result = AI::AICMD_write(AI::AICMD_USER_INTERRUPT, nullptr, 0);
        // 16383 one-byte commands fit; the next would reach the limit.
        EXPECT_EQ(result, i == 16383 ? AI::AICMD_FLUSHED : AI::AICMD_OK) << i;
        if (i == 16383) {
            EXPECT_EQ(events().size(), 16383u);
        }
    }
    AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
    EXPECT_EQ(events().size(), static_cast<size_t>(total));
    EXPECT_EQ(AI::AICMD_flushCount(), 1);
}

TEST_F(AicmdTest, BadWritesAreRefused) {
    uint8_t big[16384] = {};
    struct Case {
        int code;
        const void* payload;
        int n;
        int result;
    } cases[] = {
        {0, big, 16381, AI::AICMD_TOO_LARGE}, // 3 + n reaches a whole frame
        {0, big, 70000, AI::AICMD_TOO_LARGE}, // beyond the 16-bit length
        {0, big, -1, AI::AICMD_BAD_ARGS},      {0, nullptr, 96, AI::AICMD_BAD_ARGS},
        {300, nullptr, 0, AI::AICMD_BAD_ARGS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AI::AICMD_write(c.code, c.payload, c.n), c.result) << c.code << " " << c.n;
    EXPECT_EQ(AI::AICMD_queuedBytes(), 0);

    AI::AICMD_shutdown();
    EXPECT_EQ(AI::AICMD_write(22, nullptr, 0), AI::AICMD_INACTIVE);
}

TEST_F(AicmdTest, RestartRunsQueuedCommandsThenEmptiesTheStream) {
    AI::AICMD_write(AI::AICMD_USER_INTERRUPT, nullptr, 0);
    AI::AICMD_write(AI::AICMD_RESTART, nullptr, 0);
    EXPECT_EQ(events(), (std::vector<int>{16}));
    EXPECT_TRUE(AI::AICMD_isActive());
    EXPECT_EQ(AI::AICMD_queuedCount(), 0);
}

// A recording played back frame by frame gives every step the same commands.
TEST_F(AicmdTest, RecordedFramesPlayBackTheSameSteps) {
    auto snapshot = []() {
        std::vector<int16_t> all;
        for (int slot = 0; slot < AI::CONTROL_SLOTS; ++slot) {
            const AI::ControllerRecord* r = AI::CONTROL_get(slot);
            all.insert(all.end(), &r->state[0][0], &r->state[0][0] + 48);
            all.push_back(static_cast<int16_t>(r->current));
        }
        return all;
    };
    std::vector<std::vector<int16_t>> live;
    AI::AICMD_startRecording();
    for (int frame = 0; frame < 6; ++frame) {
        for (int slot = 0; slot < 3 + frame % 2; ++slot) {
            int16_t state[48];
            for (int w = 0; w < 48; ++w)
                state[w] = static_cast<int16_t>(frame * 100 + slot * 10 + w);
            AI::AICMD_write(slot, state, 96);
        }
        if (frame == 3) AI::AICMD_write(AI::AICMD_USER_INTERRUPT, nullptr, 0);
        AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0);
        live.push_back(snapshot());
    }
    AI::AICMD_stopRecording();
    const std::vector<uint8_t> recording(AI::AICMD_recordingData(),
                                         AI::AICMD_recordingData() + AI::AICMD_recordingSize());

    AI::CONTROL_resetAll();
    events().clear();
    int offset = 0;
    for (size_t frame = 0; frame < live.size(); ++frame) {
        ASSERT_EQ(
            AI::AICMD_playFrame(recording.data(), static_cast<int>(recording.size()), &offset), 1);
        AI::AICMD_write(AI::AICMD_END_FRAME, nullptr, 0); // the step's own end of frame
        EXPECT_EQ(snapshot(), live[frame]) << frame;
    }
    EXPECT_EQ(events(), (std::vector<int>{16}));
    EXPECT_EQ(AI::AICMD_playFrame(recording.data(), static_cast<int>(recording.size()), &offset),
              0);

    // A truncated recording is reported, and nothing of the broken frame is fed.
    offset = 0;
    EXPECT_EQ(AI::AICMD_playFrame(recording.data(), 50, &offset), -1);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(AI::AICMD_queuedCount(), 0);
}

} // namespace aicmd_test
