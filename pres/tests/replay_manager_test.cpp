// The replay manager's recording and playback on frames handed to it step by step: the first
// frame, jumps and cuts, the hidden place, the ring's eviction, seeking and stopping.
#include "pres/tests/replay_fixture.h"

#include <random>
#include <vector>

namespace replay_test {
namespace {

constexpr int kMatchBuffer = 0x5F000;

TEST_F(ReplayTest, TheFirstStepIsTheBaseAndEachLaterStepOneRecord) {
    REPLAY_create(kMatchBuffer, 0);
    ASSERT_TRUE(REPLAY_exists());
    step(frameAt(100));
    EXPECT_EQ(REPLAY_getRecordedFrames(), 1);
    EXPECT_EQ(manager().ring.write, manager().ring.start) << "no record yet";
    EXPECT_EQ(REPLAY_getLastTick(), 100);
    step(frameAt(101));
    step(frameAt(102));
    EXPECT_EQ(REPLAY_getRecordedFrames(), 3);
    EXPECT_GT(manager().ring.write, manager().ring.start);
    // During live play the view lies between the two newest frames by the sub-step fraction.
    gFraction = 0.25f;
    const PRES::ReplayView* v = REPLAY_getView();
    ASSERT_NE(v, nullptr);
    const PRES::ReplayFrame a = frameAt(101), b = frameAt(102);
    EXPECT_FLOAT_EQ(v->players[0][3][0],
                    a.position[3][0] + 0.25f * (b.position[3][0] - a.position[3][0]));
    EXPECT_FLOAT_EQ(v->ball[2], a.ball[2] + 0.25f * (b.ball[2] - a.ball[2]));
}

TEST_F(ReplayTest, AJumpWritesTwoRecordsAndTheViewNeverBlendsAcrossIt) {
    REPLAY_create(kMatchBuffer, 0);
    step(frameAt(100));
    step(frameAt(101));
    REPLAY_markDiscontinuity();
    PRES::ReplayFrame far = frameAt(102);
    for (auto& p : far.position)
        p[0] += 2000.0f;
    step(far);
    EXPECT_EQ(REPLAY_getRecordedFrames(), 4) << "the jump and the tick advance";
    gFraction = 0.5f;
    const PRES::ReplayView* v = REPLAY_getView();
    EXPECT_FLOAT_EQ(v->players[1][2][0], far.position[13][0]);
    // Played back, the jump has no duration: the frame before the new one already holds it.
    REPLAY_startPlayback(-1);
    EXPECT_FLOAT_EQ(REPLAY_getTime(), 102.0f);
    EXPECT_FALSE(REPLAY_seek(101.5f));
    v = REPLAY_getView();
    EXPECT_FLOAT_EQ(v->players[1][2][0], far.position[13][0]);
    REPLAY_stopPlayback(-1);
}

TEST_F(ReplayTest, ACutFrameIsShownWithoutBlending) {
    REPLAY_create(kMatchBuffer, 0);
    step(frameAt(100));
    step(frameAt(101));
    REPLAY_markCut();
    step(frameAt(102));
    gFraction = 0.5f;
    EXPECT_FLOAT_EQ(REPLAY_getView()->ball[0], frameAt(101).ball[0]);
    step(frameAt(103));
    EXPECT_FLOAT_EQ(REPLAY_getView()->ball[0],
                    0.5f * (frameAt(102).ball[0] + frameAt(103).ball[0]));
}

TEST_F(ReplayTest, CharactersFarOffAreKeptAtTheHiddenPlace) {
    REPLAY_create(kMatchBuffer, 0);
    PRES::ReplayFrame f = frameAt(100);
    f.position[5][0] = 40000.0f;
    f.position[6][2] = -32001.0f;
    step(f);
    step(frameAt(101));
    for (int slot : {5, 6}) {
        EXPECT_EQ(manager().liveA->position[slot][0], PRES::kReplayHiddenCoordinate);
        EXPECT_EQ(manager().liveA->position[slot][1], 0.0f);
        EXPECT_EQ(manager().liveA->position[slot][2], PRES::kReplayHiddenCoordinate);
    }
    // Played back through the records, they are still far off.
    REPLAY_startPlayback(-1);
    REPLAY_seek(100.0f);
    EXPECT_EQ(REPLAY_getView()->players[0][5][0], PRES::kReplayHiddenCoordinate);
    REPLAY_stopPlayback(-1);
}

TEST_F(ReplayTest, SeekingStopsAtBothEndsAndStoppingGivesTheLivePairBack) {
    REPLAY_create(kMatchBuffer, 0);
    for (uint32_t t = 200; t < 260; ++t)
        step(frameAt(t));
    const PRES::ReplayFrame liveA = *manager().liveA, liveB = *manager().liveB;
    int started = 0, ended = 0;
    static int* counters[2];
    counters[0] = &started;
    counters[1] = &ended;
    MatchEventBus::Subscribe(141, 0, [](int, const void*) { ++*counters[0]; });
    MatchEventBus::Subscribe(142, 0, [](int, const void*) { ++*counters[1]; });
    EXPECT_EQ(REPLAY_startPlayback(7), 60);
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(REPLAY_isRecording());
    EXPECT_TRUE(REPLAY_seek(10.0f)) << "before the oldest frame";
    EXPECT_FLOAT_EQ(REPLAY_getTime(), 200.0f);
    EXPECT_TRUE(samePacked(*manager().liveA, frameAt(200)));
    EXPECT_FALSE(REPLAY_seek(230.5f));
    EXPECT_TRUE(samePacked(*manager().liveA, frameAt(230)));
    EXPECT_TRUE(samePacked(*manager().liveB, frameAt(231)));
    EXPECT_TRUE(REPLAY_seek(5000.0f));
    EXPECT_FLOAT_EQ(REPLAY_getTime(), 259.0f);
    // Frames: back two and a half, then forward a half.
    EXPECT_FALSE(REPLAY_stepFrames(-2.5f));
    EXPECT_FLOAT_EQ(REPLAY_getTime(), 256.5f);
    EXPECT_FALSE(REPLAY_stepFrames(0.5f));
    EXPECT_FLOAT_EQ(REPLAY_getTime(), 257.0f);
    // Another replay's stop leaves this one playing.
    EXPECT_EQ(REPLAY_stopPlayback(3), 7);
    EXPECT_TRUE(REPLAY_isPlaying());
    REPLAY_seek(205.0f);
    EXPECT_EQ(REPLAY_stopPlayback(7), 1);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(REPLAY_isPlaying());
    EXPECT_TRUE(samePacked(*manager().liveA, liveA));
    EXPECT_TRUE(samePacked(*manager().liveB, liveB));
    // Recording goes on from there.
    step(frameAt(260));
    EXPECT_EQ(REPLAY_getRecordedFrames(), 61);
}

TEST_F(ReplayTest, TheRingEvictsTheOldestAndPlaysBackEveryFrameItHolds) {
    // A small ring and frames that change in every field make the ring wrap many times.
    REPLAY_create(PRES::kReplayRingOffset + 12 * PRES::kMaxDeltaRecord, 0);
    std::mt19937 random(61);
    std::vector<PRES::ReplayFrame> frames;
    for (uint32_t t = 0; t < 400; ++t) {
        PRES::ReplayFrame f = frameAt(1000 + t);
        for (auto& s : f.state)
            for (int b = 0; b < 40; ++b)
                s[random() % PRES::kReplayStateBytes] = uint8_t(random());
        frames.push_back(f);
        step(f);
        const PRES::ReplayRing& r = manager().ring;
        ASSERT_LT(r.write, r.endLimit);
        // One largest record of room stays free ahead of the write position.
        if (r.oldest > r.write) {
            ASSERT_GT(r.oldest, r.write + PRES::kMaxDeltaRecord);
        }
    }
    const int held = REPLAY_getRecordedFrames();
    EXPECT_GT(held, 3);
    EXPECT_LT(held, 400);
    // The records from the oldest to the newest are one fewer than the frames.
    const PRES::ReplayRing& r = manager().ring;
    int records = 0;
    for (uint32_t at = r.oldest; at != r.write; at = PRES::RING_next(r, at))
        ASSERT_LT(++records, 400);
    EXPECT_EQ(records, held - 1);
    // Back frame by frame to the oldest, then forward again: every frame as it was recorded.
    REPLAY_startPlayback(-1);
    for (int k = 1; k < held; ++k) {
        EXPECT_FALSE(REPLAY_stepFrames(-1.0f));
        const int oldest = 400 - held + (held - 1 - k);
        ASSERT_TRUE(samePacked(*manager().liveA, frames[size_t(oldest)])) << k;
    }
    EXPECT_TRUE(REPLAY_stepFrames(-1.0f));
    for (int k = 0; k < held - 1; ++k)
        REPLAY_stepFrames(1.0f);
    EXPECT_TRUE(samePacked(*manager().liveB, frames.back()));
    REPLAY_stopPlayback(-1);
}

TEST_F(ReplayTest, PausedStepsRecordNothingAndCallsWithoutAManagerAreNeutral) {
    EXPECT_EQ(REPLAY_getView(), nullptr);
    EXPECT_EQ(REPLAY_startPlayback(-1), 0);
    EXPECT_FALSE(REPLAY_stepFrames(1.0f));
    EXPECT_EQ(REPLAY_getHighlight(-1), nullptr);
    REPLAY_create(kMatchBuffer, 0);
    step(frameAt(10));
    step(frameAt(11));
    REPLAY_setPaused(1);
    step(frameAt(12));
    step(frameAt(13));
    EXPECT_EQ(REPLAY_getRecordedFrames(), 2);
    EXPECT_FALSE(REPLAY_isRecording());
    REPLAY_setPaused(0);
    step(frameAt(14));
    EXPECT_EQ(REPLAY_getRecordedFrames(), 4) << "back with a jump";
}

} // namespace
} // namespace replay_test
