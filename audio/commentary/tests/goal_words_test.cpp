// The goal's words about how it came about: build-up, placement, flight, distance, kick flags and
// what the goal means for the tie.
#include "audio/commentary/tests/match_audio_fixture.h"

#include "gamedb/match_context.h"

namespace goal_words_test {

// One list per side, kept at namespace scope because the lister is installed as a plain function
// pointer and cannot carry fixture state.
std::vector<AiAudioHighlight> gGoalWordsHighlights[2];
// Copies the side's highlights in the order the case listed them and returns how many were
// written. Entries beyond the capacity are dropped, so the result never exceeds it.
int listGoalWordsHighlights(int side, AiAudioHighlight* out, int capacity) {
    int n = 0;
    for (const AiAudioHighlight& h : gGoalWordsHighlights[side])
        if (n < capacity) out[n++] = h;
    return n;
}

class GoalWords : public match_audio_test::MatchAudioTest {
  protected:
    // The base set-up must come first: it resets the match state, which would wipe the tick and
    // the clock set here.
    void SetUp() override {
        match_audio_test::MatchAudioTest::SetUp();
        // Far enough from zero that the oldest moment the cases use, 1200 ticks back, is still a
        // positive tick (18800).
        AI::MATCH_state().tick = 20000;
        AI::MATCH_state().periodSeconds = 1800; // the 30th minute
        gGoalWordsHighlights[0].clear();
        gGoalWordsHighlights[1].clear();
        AiAUDIO_setHighlightLister(&listGoalWordsHighlights);
    }
    // The lister and the crowd record outlive the test, so they are put back by hand before the
    // base closes the match.
    void TearDown() override {
        AiAUDIO_setHighlightLister(nullptr);
        forgetFlight();
        EXCITE_get().ballEvent = 0;
        MATCHCONTEXT_reset();
        match_audio_test::MatchAudioTest::TearDown();
    }
    // Static, so that the captureless lambdas of the case table can call it. With the tick at
    // 20000, ago(100) is 19900.
    static uint32_t ago(int ticks) { return uint32_t(AI::MATCH_state().tick - ticks); }
};

TEST_F(GoalWords, TheBuildUpNamesWhatLedToTheGoal) {
    AI::MatchPlayer* scorer = &player(0, 9);
    const struct {
        const char* what;
        // Changes only what the row is about; the loop has already restored everything else to a
        // neutral state.
        void (*arrange)(AI::MatchPlayer* scorer);
        uint32_t bits; // expected exactly
    } cases[] = {
        {"nothing", [](AI::MatchPlayer*) {}, 0},
        {"post 100 ago", [](AI::MatchPlayer*) { AiAUDIO_state().lastPostHitTick = ago(100); },
         0x800000},
        {"post 300 ago", [](AI::MatchPlayer*) { AiAUDIO_state().lastPostHitTick = ago(300); }, 0},
        {"bar", [](AI::MatchPlayer*) { AiAUDIO_state().lastBarHitTick = ago(150); }, 0x400000},
        {"passing move",
         [](AI::MatchPlayer*) {
             AiAUDIO_state().attackPassTick = ago(100);
             // Two passes are enough for the passing-move bit. The next row keeps the same tick
             // with a count of one and gets nothing.
             AiAUDIO_state().attackPassCount = 2;
         },
         0x8000000},
        {"one pass",
         [](AI::MatchPlayer*) {
             AiAUDIO_state().attackPassTick = ago(100);
             AiAUDIO_state().attackPassCount = 1;
         },
         0},
        {"long ball", [](AI::MatchPlayer*) { AiAUDIO_state().longForwardPassTick = ago(200); },
         0x80000},
        {"own save just before",
         [](AI::MatchPlayer*) {
             // A recent save sets two bits. The row after it moves the same save back to 1000
             // ticks and keeps only 0x100, so the 0x4000000 bit has the shorter window.
             AiAUDIO_state().lastSaveTick = ago(200);
             AiAUDIO_state().lastSaveTeam = 0;
         },
         0x100 | 0x4000000},
        {"own save a while ago",
         [](AI::MatchPlayer*) {
             AiAUDIO_state().lastSaveTick = ago(1000);
             AiAUDIO_state().lastSaveTeam = 0;
         },
         0x100},
        {"their save",
         [](AI::MatchPlayer*) {
             AiAUDIO_state().lastSaveTick = ago(200);
             // Same age as the side's own save above, but credited to side 1. The word is built
             // for side 0, so it stays empty.
             AiAUDIO_state().lastSaveTeam = 1;
         },
         0},
        {"keeper lost it", [](AI::MatchPlayer*) { AiAUDIO_state().keeperLostBallTick = ago(100); },
         0x4},
        {"shot pending", [](AI::MatchPlayer*) { AiAUDIO_state().shotPending = 1; }, 0x4000},
        {"keeper fouled him", [](AI::MatchPlayer* p) { AiAUDIO_state().keeperFouledBy = p; },
         0x2000000},
        {"defender fouled him", [](AI::MatchPlayer* p) { AiAUDIO_state().defenderFouledBy = p; },
         0x8},
        {"injured", [](AI::MatchPlayer* p) { p->injured = 1; }, 0x80},
        {"early goal", [](AI::MatchPlayer*) { AI::MATCH_state().periodSeconds = 600; }, 0x400},
        {"long runner", [](AI::MatchPlayer* p) { AiAUDIO_runOfPlay().longRunner = p; }, 0x8000},
        {"a second long runner",
         [](AI::MatchPlayer* p) {
             AiAUDIO_runOfPlay().longRunner = p;
             // The players lie in one array, so p - 1 is slot 8 of the same side. With both
             // runners set, 0x10000 replaces 0x8000 rather than joining it.
             AiAUDIO_runOfPlay().previousLongRunner = p - 1;
         },
         0x10000},
        {"a counter after a chance",
         [](AI::MatchPlayer*) {
             // Each entry holds the kind bits, the tick and a player id. Kind 3 at 200 ticks and
             // kind 0 at 500 ticks together give both bits, while kind 3 alone at 1200 ticks, in
             // the next row, is too old to count.
             gGoalWordsHighlights[0] = {{1u << 3, int32_t(ago(200)), 0},
                                        {1u << 0, int32_t(ago(500)), 0}};
         },
         0x10 | 0x20},
        {"an old highlight",
         [](AI::MatchPlayer*) {
             gGoalWordsHighlights[0] = {{1u << 3, int32_t(ago(1200)), 0}};
         },
         0},
        {"their chance just before",
         [](AI::MatchPlayer*) {
             // The opponents' list is read as well: a kind 0 entry of side 1 still counts at 1000
             // ticks and has a bit of its own.
             gGoalWordsHighlights[1] = {{1u << 0, int32_t(ago(1000)), 0}};
         },
         0x1000000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The words are compared exactly, so a post hit or a runner left by an earlier row would
        // spoil the later ones.
        AiAUDIO_init();
        *scorer = AI::MatchPlayer{};
        // The fresh player has lost the identity the fixture gave him, so side, slot and role are
        // filled in again before the row is arranged.
        scorer->side = 0;
        scorer->index = scorer->rosterIndex = 9;
        scorer->role = 1;
        // The early-goal row leaves the clock at 600 seconds, which would bring 0x400 into the
        // rows after it.
        AI::MATCH_state().periodSeconds = 1800;
        gGoalWordsHighlights[0].clear();
        gGoalWordsHighlights[1].clear();
        k.arrange(scorer);
        EXPECT_EQ(AiAUDIO_ctxGoalBuildUp(0, scorer), k.bits);
    }
}

TEST_F(GoalWords, PlacementFlightAndDistance) {
    // Into the top corner at speed: high, under the bar and inside the post.
    flightOut(180.0f, 120.0f);
    AI::BALL_get().planarSpeed = 40.0f;
    EXCITE_get().ballEvent = 1; // in off the post
    EXPECT_EQ(AiAUDIO_ctxShotPlacement(), 0x100u | 0x2 | 0x40 | 0x8000);
    // Low and hard, near the middle.
    flightOut(30.0f, 10.0f);
    // The event is cleared along with the new flight, because the post hit of the first shot has a
    // placement bit that must not show here.
    EXCITE_get().ballEvent = 0;
    EXPECT_EQ(AiAUDIO_ctxShotPlacement(), 0u);
    EXPECT_EQ(AiAUDIO_ctxBallFlight(), 1u | 8);
    // Rolled in slowly.
    AI::BALL_get().planarSpeed = 3.0f;
    // The predicted flight is unchanged; dropping the speed from 40 to 3 is enough to turn 1 | 8
    // into 2.
    EXPECT_EQ(AiAUDIO_ctxBallFlight(), 2u);

    // Side 0 attacks the goal at -z.
    AI::MatchPlayer& p = player(0, 9);
    // The rows stand 100, 600, 1000 and 2300 units short of the goal line. Bit 1 covers the first
    // two, which 4 and 8 tell apart; 1000 falls in a gap without a word, and 2300 counts as far.
    const struct {
        float x, z;
        uint32_t bits;
    } shots[] = {{0, -(pitch.halfLength - 100.0f), 1 | 4},
                 {0, -(pitch.halfLength - 600.0f), 1 | 8},
                 {0, -(pitch.halfLength - 1000.0f), 0},
                 {0, -(pitch.halfLength - 2300.0f), 2}};
    for (const auto& s : shots) {
        p.body.position = {s.x, 0, s.z};
        EXPECT_EQ(AiAUDIO_ctxShotDistance(&p), s.bits) << s.z;
    }
    // The kicker's words come from where he struck it, not where he stands now.
    AiAUDIO_state().lastKicker = &p;
    AiAUDIO_state().kickStart[2] = -(pitch.halfLength - 100.0f);
    // At the centre spot his position and the kick start disagree. The kick start is 100 units
    // from the line, as in the first row, so that row's word is expected again.
    p.body.position = {0, 0, 0};
    EXPECT_EQ(AiAUDIO_ctxShotDistance(&p), 1u | 4);
}

TEST_F(GoalWords, TheAttackPhaseFollowsTheNewestHighlightOfTheScorer) {
    AI::MatchPlayer& scorer = player(0, 9);
    // Kind 9 gives 1 and kind 18 gives 8, but only when the highlight carries the scorer's id. The
    // last row reaches 8 without kind 18, with the attack state at 3.
    const struct {
        uint32_t kinds;
        int32_t playerId;
        int attackState;
        uint32_t word;
    } cases[] = {{1u << 9, scorer.playerId, 0, 1},
                 {1u << 18, scorer.playerId, 0, 8},
                 {1u << 9, scorer.playerId + 1, 0, 0},
                 {1u << 9 | 1u << 18, scorer.playerId, 3, 9},
                 {1u << 3, scorer.playerId, 3, 8}};
    for (const auto& k : cases) {
        gGoalWordsHighlights[0] = {{k.kinds, int32_t(ago(10)), k.playerId}};
        EXCITE_get().attackState = k.attackState;
        EXPECT_EQ(AiAUDIO_ctxAttackPhase(0, &scorer), k.word) << k.kinds << " " << k.playerId;
    }
    // The tear-down clears only the ball event of this shared record, so the attack state is put
    // back here.
    EXCITE_get().attackState = 0;
}

TEST_F(GoalWords, KickFlagWordsAndTheWholeRecord) {
    const struct {
        // Flags 0x10 and 0x4 feed word 13, and 0x10 wins when both are set (0x14 gives 1). Flags
        // 0x8 and 0x2 feed word 14.
        int32_t flags, w13, w14;
    } cases[] = {{0x10, 1, 0}, {0x4, 2, 0}, {0x14, 1, 0}, {0x8, 0, 1}, {0x2, 0, 2}, {0, 0, 0}};
    for (const auto& k : cases) {
        AiAUDIO_runOfPlay().kickFlags = k.flags;
        // Each build must overwrite the shared record: the last row expects zeros right after a
        // row that left 2 in word 14.
        AiAUDIO_buildGoalContext(&player(0, 9), 1, 0);
        EXPECT_EQ(AiAUDIO_goalContext().w[13], k.w13) << k.flags;
        EXPECT_EQ(AiAUDIO_goalContext().w[14], k.w14) << k.flags;
    }
}

TEST_F(GoalWords, WhatTheGoalMeansForTheTie) {
    MatchContext& c = *MATCHCONTEXT_get();
    c.groupValue = MATCHCONTEXT_UNKNOWN; // as the fill leaves it outside a league-like stage
    const struct {
        // In the two-leg rows the first-leg goals are added to the current score: 0+1 against 1+0
        // is level at 1-1, and 2+1 against 0+1 is a 3-1 lead.
        int stage, round, legs, period, firstHome, firstAway, home, away;
        uint32_t word; // for side 0
    } cases[] = {
        {2, 4, 1, 1, 0, 0, 1, 1, 4},  // one more wins it
        {2, 4, 1, 1, 0, 0, 2, 1, 2},  // holding what wins it
        {2, 4, 1, 1, 0, 0, 0, 1, 0},  // behind
        {2, 1, 1, 1, 0, 0, 1, 1, 0},  // a league-like round
        {1, 4, 1, 1, 0, 0, 1, 1, 0},  // not a knockout
        {2, 4, 2, 0, 0, 1, 1, 0, 16}, // early in a second leg, level on aggregate now
        {2, 4, 2, 0, 2, 0, 1, 1, 32}, // ahead from the first leg and not behind
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "round " << k.round << " leg " << k.legs << " " << k.home << "-" << k.away);
        c.stageKind = k.stage;
        c.round = k.round;
        c.legs = k.legs;
        c.homeFirstLegGoals = k.firstHome;
        c.awayFirstLegGoals = k.firstAway;
        AI::MATCH_state().period = k.period;
        AI::MATCH_state().goals[0] = k.home;
        AI::MATCH_state().goals[1] = k.away;
        EXPECT_EQ(AiAUDIO_ctxStanding(0), k.word);
    }
}

// A league-like knockout stage (rounds 1 and 2): the side's group value against the places it
// can still reach after a win, a draw and a defeat (best 2, 3, 5; worst 6, 8, 10).
TEST_F(GoalWords, WhatTheGoalMeansInALeagueStage) {
    MatchContext& c = *MATCHCONTEXT_get();
    c.stageKind = 2;
    c.legs = 1;
    const int32_t places[6] = {2, 3, 5, 6, 8, 10};
    // The first index picks best or worst, the second win, draw or defeat, the last the side. For
    // example, n = 4 stores 8 as side 0's worst place after a draw.
    for (int n = 0; n < 6; ++n)
        c.reachable[n / 3][n % 3][0] = places[n];
    // Group 10 is no better than the worst place even after a defeat (256), and group 1 is better
    // than the best place even a win can bring (512). Group 4 at a draw lies between 3 and 8 and
    // is still open (128). Group 7 while winning is covered by the worst place 6, but would not be
    // by the 8 of a draw (0x40000). The value 255 gets no word, although it lies beyond all the
    // places.
    const struct {
        int round, group, home, away;
        uint32_t word;
    } cases[] = {
        {1, 10, 1, 0, 256},    {2, 1, 1, 1, 512},     {1, 4, 1, 1, 128}, {1, 2, 2, 1, 128},
        {2, 7, 2, 1, 0x40000}, {1, 9, 1, 1, 0x40000}, {1, 4, 0, 1, 0},   {1, 255, 1, 1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "round " << k.round << " group " << k.group << " "
                                        << k.home << "-" << k.away);
        c.round = k.round;
        c.groupValue = k.group;
        AI::MATCH_state().goals[0] = k.home;
        AI::MATCH_state().goals[1] = k.away;
        EXPECT_EQ(AiAUDIO_ctxStanding(0), k.word);
    }
}

} // namespace goal_words_test
