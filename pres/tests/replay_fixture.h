// Shared set-up of the replay tests: the game's memory started, a clean event bus, and frames
// handed to the replay manager in place of its capture from the match.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "match/event_bus.h"
#include "platform/mem/mem.h"
#include "pres/replay.h"
#include "pres/replay_frame.h"
#include "pres/replay_manager.h"
#include "pres/replay_pack.h"
#include "system/game_allocator.h"

namespace replay_test {

inline PRES::ReplayFrame gNextFrame;
inline float gFraction = 1.0f;

// A frame for a tick: every character and the ball move with it, and the animation state
// blocks change a little every step.
inline PRES::ReplayFrame frameAt(uint32_t tick) {
    PRES::ReplayFrame f;
    std::memset(&f, 0, sizeof f);
    f.tick = tick;
    f.flags = 11u | 11u << 4;
    for (int s = 0; s < PRES::kReplaySlots; ++s) {
        f.position[s][0] = float(s * 40) - 500.0f + float(tick % 400) * 0.5f;
        f.position[s][2] = float(tick % 300) - float(s * 60);
        for (int b = 0; b < 16; ++b)
            f.state[s][b] = uint8_t(tick + uint32_t(s + b));
    }
    f.ball[0] = float(tick % 500);
    f.ball[2] = -float(tick % 700);
    f.ballOrientation[3] = 1.0f;
    return f;
}

// Two frames are the same once packed (the replay's own precision).
inline bool samePacked(const PRES::ReplayFrame& a, const PRES::ReplayFrame& b) {
    uint8_t pa[PRES::kPackedBytes], pb[PRES::kPackedBytes];
    PRES::REPLAYPACK_pack(a, pa);
    PRES::REPLAYPACK_pack(b, pb);
    return std::memcmp(pa, pb, sizeof pa) == 0;
}

class ReplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!System::TufaMemory::IsStarted()) {
            ASSERT_TRUE(System::TufaMemory::Start(8 << 20));
            ownMemory_ = true;
        }
        MatchEventBus::Clear();
        gFraction = 1.0f;
        hooks_.capture = [](PRES::ReplayFrame* f) { *f = gNextFrame; };
        hooks_.subStepFraction = [] { return gFraction; };
        REPLAY_setWorldHooks(&hooks_);
    }
    void TearDown() override {
        REPLAY_destroy();
        REPLAY_setWorldHooks(nullptr);
        MatchEventBus::Clear();
        if (ownMemory_) {
            System::TufaMemory::Shutdown();
            MEM_reset();
        }
    }
    static void step(const PRES::ReplayFrame& f) {
        gNextFrame = f;
        REPLAY_stepFrame();
    }
    static PRES::ReplayManager& manager() { return *PRES::REPLAY_manager(); }

    ReplayWorldHooks hooks_{};
    bool ownMemory_ = false;
};

} // namespace replay_test
