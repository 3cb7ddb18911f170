// The highlight store: its size and block allocator, which highlights make room for a new one,
// merging with a moment just before, playing one back, and saved replay images.
#include "match/ball.h"
#include "match/match_state.h"
#include "match/tests/people_fixture.h"
#include "pres/highlight_memory.h"
#include "pres/replay_bytes.h"
#include "pres/tests/replay_fixture.h"

#include <algorithm>
#include <vector>

namespace replay_test {
namespace {

// The reserve follows from the rows: 2,000,000 - 689,280 = 1,310,720 bytes. 3,000,000 would leave
// 1,689,280, so it is cut to the cap of 1,048,576. A free block smaller than the reserve gives 0
// and not a negative size, and the last row, exactly the reserve, sits on that edge.
TEST(HighlightStoreSize, LargestFreeLessTheReserveWithinOneMebibyte) {
    const struct {
        int largestFree, size;
    } cases[] = {{2000000, 689280}, {3000000, 1048576}, {1000000, 0}, {1310720, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(REPLAY_highlightStoreSize(c.largestFree), c.size) << c.largestFree;
}

// The free block count is the measure all through: a chunk takes whole blocks as it is written, a
// refused write takes none, and freeing the chunk returns its blocks. The counts below therefore
// show both a leak and a half-done write.
TEST(HighlightMemory, BlocksChainIntoChunksAndComeBackWhenFreed) {
    std::vector<uint8_t> buffer(1048576);
    PRES::HighlightMemory memory(buffer.data(), int(buffer.size()), 21, 4096);
    // 255 blocks of 4096 take 1,044,480 of the 1,048,576 bytes. Of the last 4096 bytes 616 are
    // wasted, so 3480 go to the store's own bookkeeping for 21 chunks and 255 blocks; a 256th
    // block would leave no room for it.
    EXPECT_EQ(memory.BlockCount(), 255);
    EXPECT_EQ(memory.Wasted(), 616);
    const int a = memory.AllocChunk();
    const int b = memory.AllocChunk();
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    // Two chunks written in turns share no bytes.
    ASSERT_TRUE(memory.Write(a, data.data(), 5000));
    // Writing b between the two halves of a makes a's chain skip over b's block. A store that took
    // a chunk's bytes to lie in one run would hand back some of b's data in the read of 10,000
    // below.
    ASSERT_TRUE(memory.Write(b, data.data() + 100, 300));
    ASSERT_TRUE(memory.Write(a, data.data() + 5000, 5000));
    std::vector<uint8_t> back(10000);
    ASSERT_TRUE(memory.Read(a, 0, back.data(), 10000));
    EXPECT_EQ(back, data);
    // The read starts 4 bytes into a's second block, as 4100 = 4096 + 4, and runs across byte
    // 5000, where the second write was joined to the first. It checks both the walk to a block and
    // the append inside one.
    ASSERT_TRUE(memory.Read(a, 4100, back.data(), 3000));
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 3000),
              std::vector<uint8_t>(data.begin() + 4100, data.begin() + 7100));
    // b holds 300 bytes in one block of 4096, so 5000 runs past even the unused rest of that
    // block.
    EXPECT_FALSE(memory.Read(b, 0, back.data(), 5000)) << "past the end of b's chain";
    // a's 10,000 bytes need three blocks and b's 300 need one. The second write to a first filled
    // up the block the first had left part empty; blocks begun anew for each write would make a's
    // share four.
    EXPECT_EQ(memory.FreeBlocks(), 255 - 4);
    // More than the free room writes nothing.
    std::vector<uint8_t> big(size_t(256) * 4096);
    // The data is 256 blocks long, one more than the store has in all, so it can't fit whatever is
    // free. The count after it shows that the write was refused whole, with no blocks left hanging
    // on b.
    EXPECT_FALSE(memory.Write(b, big.data(), int(big.size())));
    EXPECT_EQ(memory.FreeBlocks(), 255 - 4);
    memory.FreeChunk(a);
    EXPECT_EQ(memory.FreeBlocks(), 255 - 1);
    EXPECT_EQ(memory.AllocChunk(), 0) << "the lowest free chunk again";
}

// Each test starts with an empty match state and a newly created replay store, and moves time on
// through playTo. A highlight is cut from frames already recorded, so a test has to play up to a
// moment before it stores one.
class HighlightStoreTest : public ReplayTest {
  protected:
    void SetUp() override {
        ReplayTest::SetUp();
        AI::MATCH_resetState();
        REPLAY_create(0x5F000, 0);
        ASSERT_GT(manager().storeSize, 0);
    }
    // Records steps up to the tick, as the match would.
    void playTo(int tick) {
        // tick_ stays one past the last recorded tick between calls, so a later playTo goes on
        // without a gap and one to an earlier tick does nothing. The match tick is set before the
        // step so that the frame and the state agree on the time.
        for (; tick_ <= tick; ++tick_) {
            AI::MATCH_state().tick = tick_;
            step(frameAt(uint32_t(tick_)));
        }
    }
    std::vector<int> kinds() const {
        std::vector<int> out;
        for (int i = 0; i < manager().highlightCount; ++i)
            out.push_back(manager().highlights[i].kind);
        return out;
    }
    std::vector<int> ratings() const {
        std::vector<int> out;
        for (int i = 0; i < manager().highlightCount; ++i)
            out.push_back(manager().highlights[i].rating);
        return out;
    }
    int tick_ = 1;
};

// Highlights are 300 ticks apart and 50 long, which keeps them from merging, so the store really
// fills up to 20. The new one is rated 60: it pushes out the 20, although a 10 is present, because
// that one is of kind 7.
TEST_F(HighlightStoreTest, AFullStoreEvictsTheLowestRatedThatMayGo) {
    // Twenty highlights far apart: kind 7 rated lowest, then a kind-2 one rated 20.
    for (int i = 0; i < 20; ++i) {
        playTo(300 * (i + 1));
        const int rating = i == 3 ? 10 : i == 8 ? 20 : 100 + i;
        ASSERT_TRUE(REPLAY_storeHighlight(50, rating, i == 3 ? 7 : 2, 1, 0, -1)) << i;
    }
    ASSERT_EQ(REPLAY_countHighlights(0), 20);
    playTo(300 * 21);
    ASSERT_TRUE(REPLAY_storeHighlight(50, 60, 2, 1, 0, -1));
    EXPECT_EQ(REPLAY_countHighlights(0), 20);
    const std::vector<int> r = ratings();
    EXPECT_EQ(std::count(r.begin(), r.end(), 20), 0) << "the lowest rated not of kind 7 went";
    EXPECT_EQ(std::count(r.begin(), r.end(), 10), 1) << "kind 7 is spared";
    EXPECT_EQ(r.back(), 60);
    // The entries behind the evicted one close up and the new one goes last, at index 19. It
    // starts its own length of 50 ticks before the tick it was stored at.
    EXPECT_EQ(manager().highlights[19].endTick, 300 * 21);
    EXPECT_EQ(manager().highlights[19].startTick, 300 * 21 - 50);
    // The limit counts itself in: of the first twenty, all but the 10 and the 20 are rated 100 or
    // more, which makes 18 with the very first at exactly 100. The new 60 stays out.
    EXPECT_EQ(REPLAY_countHighlights(100), 18);
}

TEST_F(HighlightStoreTest, WhenNothingMayGoTheNewHighlightIsRefused) {
    // Twenty highlights of kind 7 rated 255: neither pass may evict one.
    for (int i = 0; i < 20; ++i) {
        playTo(300 * (i + 1));
        ASSERT_TRUE(REPLAY_storeHighlight(50, 255, 7, 1, 0, -1));
    }
    playTo(300 * 21);
    // The refusal must leave the store as it was, which is why the count is checked again: an
    // entry dropped before the search had found a place would be lost for nothing.
    EXPECT_FALSE(REPLAY_storeHighlight(50, 255, 2, 1, 0, -1));
    EXPECT_EQ(REPLAY_countHighlights(0), 20);
    // Rated 255 but of another kind: the first pass takes it.
    manager().highlights[4].kind = 2;
    playTo(300 * 22);
    EXPECT_TRUE(REPLAY_storeHighlight(50, 255, 2, 1, 0, -1));
    EXPECT_EQ(REPLAY_countHighlights(0), 20);
    // Index 4 held the highlight that ended at 300 * 5. With it gone, the one that ended at 300 *
    // 6 has its place, so an index kept across a store may name another highlight.
    EXPECT_EQ(manager().highlights[4].endTick, 300 * 6) << "the one after it moved down";
}

// The corner covers ticks 900 to 1000 and the goal alone would cover 1040 to 1100. Merged, one
// entry is left with the goal's kind and the corner's start, 900, so the build-up is shown too.
TEST_F(HighlightStoreTest, AGoalJustAfterACornerTakesItsPlaceAndStart) {
    playTo(1000);
    ASSERT_TRUE(REPLAY_storeHighlight(100, 90, 3, 1, 0, -1));
    playTo(1100);
    ASSERT_TRUE(REPLAY_storeHighlight(60, 120, 5, 1, 0, -1));
    EXPECT_EQ(kinds(), std::vector<int>{5});
    EXPECT_EQ(manager().highlights[0].startTick, 900) << "the corner's start";
    // 200 ticks later another moment keeps both.
    playTo(1300);
    ASSERT_TRUE(REPLAY_storeHighlight(60, 50, 2, 1, 0, -1));
    EXPECT_EQ(kinds(), (std::vector<int>{5, 2}));
    // Ticks past 65,535 still merge.
    tick_ = 70000;
    // Setting tick_ by hand skips the ticks between, so this records just 70,000 to 70,010. The
    // kind 4 moment starts at 70,005 and the goal on its own would start at 70,040; the merged
    // entry has to keep 70,005, which a tick held in 16 bits could not.
    playTo(70010);
    ASSERT_TRUE(REPLAY_storeHighlight(5, 90, 4, 1, 0, -1));
    playTo(70100);
    ASSERT_TRUE(REPLAY_storeHighlight(60, 120, 5, 1, 0, -1));
    EXPECT_EQ(kinds(), (std::vector<int>{5, 2, 5}));
    EXPECT_EQ(manager().highlights[2].startTick, 70005);
}

TEST_F(HighlightStoreTest, AStoredHighlightPlaysItsFramesAndGivesTheLiveRingBack) {
    playTo(500);
    ASSERT_TRUE(REPLAY_storeHighlight(40, 100, 2, 1, 0, -1));
    playTo(900);
    // A copy of the ring's positions from before playback. Playing a highlight borrows the ring,
    // and stopping has to put back the same write position and frame count, or the next recorded
    // frame would land in the wrong place.
    const PRES::ReplayRing live = manager().ring;
    REPLAY_setCurrentHighlight(0);
    EXPECT_EQ(REPLAY_playHighlight(3), 40);
    EXPECT_TRUE(REPLAY_isHighlightMode());
    EXPECT_EQ(REPLAY_getRecordedFrames(), live.frames);
    EXPECT_FLOAT_EQ(REPLAY_getTime(), 500.0f);
    EXPECT_EQ(REPLAY_getHighlight(-1)->playCount, 1);
    // Playback begins at the highlight's end, tick 500, and is walked backwards. A seek returns
    // false while it stays inside; seeking to 0 returns true and stops at 460, which is 500 less
    // the 40 frames.
    for (int t = 499; t > 461; --t) {
        EXPECT_FALSE(REPLAY_seek(float(t)));
        ASSERT_TRUE(samePacked(*manager().highlightA, frameAt(uint32_t(t)))) << t;
    }
    EXPECT_TRUE(REPLAY_seek(0.0f));
    EXPECT_FLOAT_EQ(REPLAY_getTime(), 460.0f);
    REPLAY_stopPlayback(-1);
    EXPECT_FALSE(REPLAY_isHighlightMode());
    EXPECT_EQ(manager().ring.write, live.write);
    EXPECT_EQ(manager().ring.frames, live.frames);
    playTo(901);
    EXPECT_EQ(REPLAY_getLastTick(), 901);
    // After tick 901 is recorded, liveA holds the frame of tick 900, one behind the newest. That
    // it matches shows the ring's contents, and not just its counters, survived the playback.
    EXPECT_TRUE(samePacked(*manager().liveA, frameAt(900))) << "recording follows on";
}

// A show plays highlight after highlight: they play from one block (freeing and taking a block
// this large again faults its pages in anew each time), which goes once live play has gone on
// without a highlight for a while.
TEST_F(HighlightStoreTest, HighlightsInTurnShareOnePlaybackBlockFreedAfterLivePlay) {
    playTo(500);
    ASSERT_TRUE(REPLAY_storeHighlight(40, 100, 2, 1, 0, -1));
    playTo(700);
    ASSERT_TRUE(REPLAY_storeHighlight(20, 120, 3, 1, 0, -1));
    playTo(900);
    ASSERT_EQ(manager().highlightCount, 2);
    auto play = [](int highlight) {
        REPLAY_setCurrentHighlight(highlight);
        return REPLAY_playHighlight(3);
    };
    // The longer one first: the shorter then fits in its block.
    const int frames0 = play(0);
    REPLAY_stopPlayback(-1);
    const int frames1 = play(1);
    REPLAY_stopPlayback(-1);
    ASSERT_NE(frames0, frames1);
    // Which highlight is longer is taken from the frame counts played and not assumed. The order
    // matters: a block sized for the shorter one could not hold the longer, and the same pointer
    // would then prove nothing.
    const int longer = frames0 > frames1 ? 0 : 1;
    ASSERT_GT(play(longer), 0);
    const uint8_t* block = manager().playbackBuffer;
    ASSERT_NE(block, nullptr);
    REPLAY_stopPlayback(-1);
    ASSERT_GT(play(1 - longer), 0);
    EXPECT_EQ(manager().playbackBuffer, block) << "the shorter highlight plays from the same block";
    const float end = REPLAY_getTime();
    // The block still has the longer highlight's bytes behind the shorter one's. Comparing 14
    // frames back from the end shows that none of those stale bytes are read.
    for (float t = end - 1.0f; t > end - 15.0f; t -= 1.0f) {
        EXPECT_FALSE(REPLAY_seek(t));
        ASSERT_TRUE(samePacked(*manager().highlightA, frameAt(uint32_t(t)))) << t;
    }
    REPLAY_stopPlayback(-1);
    EXPECT_EQ(manager().playbackBuffer, block);
    // Playback recorded nothing, so the last live tick is still 900 and the count of live steps
    // starts at 901. One step short of kSparePlaybackFrames the block is kept; the next step frees
    // it.
    playTo(900 + int(PRES::kSparePlaybackFrames) - 1);
    EXPECT_EQ(manager().playbackBuffer, block);
    playTo(900 + int(PRES::kSparePlaybackFrames));
    EXPECT_EQ(manager().playbackBuffer, nullptr) << "freed after live play without highlights";
}

TEST_F(HighlightStoreTest, SavedImagesLoadWhenWholeAndAreRefusedWhenDamaged) {
    playTo(300);
    ASSERT_TRUE(REPLAY_storeHighlight(30, 100, 2, 1, 0, -1));
    // The highlight's chunk is a saved replay image.
    const PRES::HighlightEntry& h = manager().highlights[0];
    // The 32-bit number at offset 4 of the header gives the size of the records behind it. The
    // header is read first to learn the whole length, and the second read then takes header and
    // records together from offset 0.
    uint8_t header[12];
    ASSERT_TRUE(manager().memory->Read(h.chunk, 0, header, 12));
    std::vector<uint8_t> image(size_t(PRES::kSavedHeaderBytes) + PRES::GET32(header + 4));
    ASSERT_TRUE(manager().memory->Read(h.chunk, 0, image.data(), int(image.size())));
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"cut short", [](std::vector<uint8_t>& i) { i.resize(i.size() - 3); }},
        {"not an image", [](std::vector<uint8_t>& i) { i[0] = 2; }},
        {"records larger than the ring",
         [](std::vector<uint8_t>& i) { PRES::PUT32(i.data() + 4, 0x7FFFFFF0u); }},
        {"a record's size damaged",
         [](std::vector<uint8_t>& i) { i[PRES::kSavedHeaderBytes] ^= 4; }},
        {"no header", [](std::vector<uint8_t>& i) { i.resize(100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = image;
        c.damage(bad);
        // Each case damages its own copy of the good image. The ring is compared before and after
        // because a load that failed halfway would otherwise leave the match's frames partly
        // overwritten.
        const PRES::ReplayRing before = manager().ring;
        EXPECT_FALSE(REPLAY_loadSaved(bad.data(), int(bad.size())));
        EXPECT_EQ(manager().ring.write, before.write);
        EXPECT_EQ(manager().ring.frames, before.frames);
    }
    // Saved highlights replace the match's own frames.
    EXPECT_EQ(REPLAY_prepareHighlightPlayback(), 0);
    EXPECT_EQ(REPLAY_getRecordedFrames(), 0);
    ASSERT_TRUE(REPLAY_loadSaved(image.data(), int(image.size())));
    EXPECT_EQ(REPLAY_getRecordedFrames(), 30);
    REPLAY_startPlayback(-1);
    EXPECT_FLOAT_EQ(REPLAY_getTime(), 300.0f);
    REPLAY_seek(280.0f);
    // The image covers ticks 270 to 300, so 280 lies inside it. The frame is looked for in liveA
    // and not in highlightA, since a loaded image fills the ring itself and plays as an ordinary
    // replay.
    EXPECT_TRUE(samePacked(*manager().liveA, frameAt(280)));
    REPLAY_stopPlayback(-1);
}

TEST_F(HighlightStoreTest, QueriesFindGatherAndWalkByRating) {
    const int kinds_[] = {2, 3, 2, 5, 3};
    const int ratings_[] = {50, 120, 90, 200, 30};
    for (int i = 0; i < 5; ++i) {
        playTo(300 * (i + 1));
        ASSERT_TRUE(REPLAY_storeHighlight(20, ratings_[i], kinds_[i], 1, 0, -1));
    }
    // Index 1 is of kind 3 itself, yet the answer is 4: the search goes on after the index given,
    // so a caller can pass in the last hit to get the next one.
    EXPECT_EQ(REPLAY_findHighlight(3, 1), 4);
    EXPECT_EQ(REPLAY_findHighlight(7, 1), -1);
    EXPECT_EQ(REPLAY_firstHighlight(100), 1);
    // Walking on from index 1, index 2 is passed over with its 90 and index 3 is rated 200. With
    // nothing further the current highlight stays where it is, while firstHighlight answers with
    // the count, 5, when no rating is high enough.
    REPLAY_nextHighlight(100);
    EXPECT_EQ(REPLAY_getCurrentHighlight(), 3);
    REPLAY_nextHighlight(100);
    EXPECT_EQ(REPLAY_getCurrentHighlight(), 3) << "none further";
    EXPECT_EQ(REPLAY_firstHighlight(250), 5);
    // at is both the place to gather to and, afterwards, the place behind the gathered ones. Index
    // 1 is of kind 3 already, index 4 moves up to 2, and the others keep their order behind them.
    int at = 1;
    EXPECT_EQ(REPLAY_gatherHighlightsOfKind(3, &at), 2);
    EXPECT_EQ(at, 3);
    EXPECT_EQ(kinds(), (std::vector<int>{2, 3, 3, 2, 5}));
    REPLAY_dropHighlights();
    EXPECT_EQ(REPLAY_countHighlights(0), 0);
    EXPECT_EQ(REPLAY_getHighlight(-1), nullptr);
}

TEST_F(HighlightStoreTest, PlayersLeavingThePitchTakeTheirHighlightsWithThem) {
    people_test::buildSquads();
    AI::MATCH_setPeopleHooks(&people_test::peopleHooks());
    // Everybody far from the ball and from each other (the key player, slot 0 when none is
    // given, flags whoever stands near him too).
    auto spread = [](int side, int i) {
        return Vector3{float(i - 5) * 900.0f, 0.0f, side == 0 ? 2500.0f : -2500.0f};
    };
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 11; ++i)
            people_test::gMen[side][i].position = spread(side, i);
    // Player 105 will stand about 566 from the ball and player 203 about 806, while the nearest of
    // the men left in their spread places is about 2300 away. The gaps are wide so that the test
    // doesn't hang on the exact radius.
    AI::BALL_get().position = {100.0f, 0.0f, 200.0f};
    // Three highlights: player 105 (side 0) near the ball in the first, 203 (side 1) in the
    // second, nobody in the third.
    people_test::gMen[0][4].position = {500.0f, 0.0f, 600.0f};
    playTo(300);
    ASSERT_TRUE(REPLAY_storeHighlight(20, 100, 2, 1, 0, -1));
    people_test::gMen[0][4].position = spread(0, 4);
    people_test::gMen[1][2].position = {-300.0f, 0.0f, 900.0f};
    playTo(600);
    ASSERT_TRUE(REPLAY_storeHighlight(20, 100, 3, 1, 1, -1));
    people_test::gMen[1][2].position = spread(1, 2);
    playTo(900);
    ASSERT_TRUE(REPLAY_storeHighlight(20, 100, 4, 1, 0, -1));
    EXPECT_EQ(manager().highlights[0].involved[4], 1);
    EXPECT_EQ(manager().highlights[0].playerIds[4], 105);
    // Both sides share one array of flags: side 0 has the slots 0 to 10 and side 1 starts at 11.
    EXPECT_EQ(manager().highlights[1].involved[11 + 2], 1);
    // Player 105 of side 0 comes off for 112: his highlight goes, the others stay.
    const int32_t substitution[5] = {0, 105, 112, 0, 0};
    MatchEventBus::Fire(7, substitution, int(sizeof substitution));
    EXPECT_EQ(kinds(), (std::vector<int>{3, 4}));
    // The same id on the other side is another player.
    const int32_t sentOffWrongSide[2] = {0, 203};
    MatchEventBus::Fire(46, sentOffWrongSide, int(sizeof sentOffWrongSide));
    EXPECT_EQ(kinds(), (std::vector<int>{3, 4}));
    const int32_t sentOff[2] = {1, 203};
    MatchEventBus::Fire(46, sentOff, int(sizeof sentOff));
    EXPECT_EQ(kinds(), std::vector<int>{4});
    // The people hooks, the ball and the team sheets outlive the fixture, so they are put back by
    // hand for the tests that run after this one.
    AI::MATCH_setPeopleHooks(nullptr);
    AI::BALL_get().position = {0.0f, 0.0f, 0.0f};
    TEAMSHEET_resetForTests();
}

} // namespace
} // namespace replay_test
