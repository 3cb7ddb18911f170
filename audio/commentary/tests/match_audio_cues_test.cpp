// The lines of the presentation's cues and near misses, the foul lines the referee's decisions
// leave to the commentator, and the follow-up timers (mentality, early competition context,
// deferred restart lines), driven by scripted event-bus sequences.
#include "audio/commentary/tests/match_audio_fixture.h"

#include "gamedb/team_sheet.h"

namespace match_audio_cues_test {

using match_audio_test::gMatchAudioLines;
using match_audio_test::Line;

class MatchAudioCues : public match_audio_test::MatchAudioTest {
  protected:
    // The formation variants and the context fields written by these tests live in shared records,
    // so they are reset here before the base ends the match.
    void TearDown() override {
        forgetFlight();
        AI::BALL_get().flags = 0;
        MATCHCONTEXT_reset();
        TEAMSHEET_resetForTests();
        match_audio_test::MatchAudioTest::TearDown();
    }
    // The one line posted since the last clear, or type -1 for none (a second line fails).
    Line onlyLine() {
        // An expectation rather than an assertion, since a fatal assertion cannot be used in a
        // function that returns a value. A surplus line is reported and the first one is still
        // returned.
        EXPECT_LE(gMatchAudioLines.size(), 1u);
        // Type -1 is also what the tables use for silence, so the callers compare types without a
        // separate check for an empty list.
        return gMatchAudioLines.empty() ? Line{-1, {}} : gMatchAudioLines[0];
    }
};

TEST_F(MatchAudioCues, PresentationCuesSpeakByWhoHasTheBallAndWhere) {
    AI::MatchPlayer& defender = player(0, 4); // in his own half
    AI::MatchPlayer& striker = player(1, 9);
    // Cue 17 speaks only when the ball is held by the cue player's team: the striker's cue with
    // the defender on the ball is silent, and so is a loose ball. Cue 37 works the other way,
    // speaking for the loose ball and staying silent once the keeper holds it.
    const struct {
        int cue;
        AI::MatchPlayer* holder;
        AI::MatchPlayer* cuePlayer;
        int type; // -1: nothing posted
        std::vector<int32_t> args;
    } cases[] = {
        {16, &defender, &defender, -1, {}},
        {17, &defender, &defender, 51, {1}},
        {18, &defender, &defender, 51, {2}},
        {22, &defender, &defender, 51, {32}},
        {17, &defender, &striker, -1, {}}, // the other team's cue
        {17, nullptr, &defender, -1, {}},
        {27, nullptr, nullptr, 19, {2}},
        {28, nullptr, nullptr, 19, {1}},
        {29, nullptr, nullptr, 19, {0x4000}},
        {37, nullptr, nullptr, 2, {0x40, 0x40000}},
        {37, &player(0, 0), nullptr, -1, {}}, // the keeper has it
        {35, nullptr, &defender, 2, {0x40, 0x400000}},
        {36, nullptr, &defender, 2, {0x40, 8}}, // not in his attacking third
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "cue " << k.cue);
        gMatchAudioLines.clear();
        AI::BALL_get().owner = k.holder;
        // Read before the cue is fired, since cue 16 is checked by the growth of this counter and
        // not by its absolute value.
        const uint16_t before = AiAUDIO_speechUsage(5);
        // Cues without a player are sent with handle -1.
        MatchEventBus::FireCommentaryCue(k.cue, k.cuePlayer ? AI::REF_handleOf(k.cuePlayer) : -1,
                                         0);
        const Line line = onlyLine();
        EXPECT_EQ(line.type, k.type);
        if (k.type >= 0) {
            EXPECT_EQ(line.args, k.args);
        }
        // Cue 16 posts no line, so the usage count going up by exactly one is the only sign that
        // it was handled.
        if (k.cue == 16) {
            EXPECT_EQ(AiAUDIO_speechUsage(5), before + 1);
        }
    }
    // Late in the match the build-up lines give way.
    AI::MATCH_state().period = 1;
    AI::MATCH_state().periodSeconds = 2100;
    gMatchAudioLines.clear();
    AI::BALL_get().owner = &defender;
    MatchEventBus::FireCommentaryCue(18, AI::REF_handleOf(&defender), 0);
    EXPECT_TRUE(gMatchAudioLines.empty());
}

TEST_F(MatchAudioCues, TheKeeperComingOutIsJudgedByTheGapToTheNearestDefender) {
    // Striker of side 1 (attacks +z) deep in his attacking third; side 0's defender near or far.
    AI::MatchPlayer& striker = player(1, 9);
    AI::MatchPlayer& defender = player(0, 4);
    // Side 1 attacks the goal at +z, which puts him 600 units from the goal line.
    striker.body.position = {0, 0, pitch.halfLength - 600.0f};
    AI::BALL_get().position = striker.body.position;
    const struct {
        float gap;
        bool goal, advantage;
        // With no goal and no advantage, the gap alone decides: 500 is wide open, 100 is close,
        // and 300 falls between and gets the neutral 8. A goal replaces the gap's argument at the
        // same 500, and an open advantage silences the line.
        int32_t argument; // 0: nothing
    } cases[] = {{500, false, false, 0x80000},
                 {100, false, false, 0x100000},
                 {300, false, false, 8},
                 {500, true, false, 0x200000},
                 {500, false, true, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << k.gap);
        gMatchAudioLines.clear();
        // Everybody else of side 0 far away, so the defender is the nearest to the ball.
        for (int i = 1; i < 11; ++i)
            player(0, i).body.position = {0, 0, -3000.0f};
        // The loop above has moved the defender away too, so he must be placed after it. He shares
        // the striker's z, which makes his distance to the ball exactly the gap.
        defender.body.position = {k.gap, 0, striker.body.position.z};
        // The whole flag word is assigned, so the goal of one row does not reach the next.
        AI::BALL_get().flags = k.goal ? uint32_t(AI::BALLF_GOAL) : 0u;
        AI::REF_state().advantageOpen = k.advantage;
        MatchEventBus::FireCommentaryCue(36, AI::REF_handleOf(&striker), 0);
        if (k.argument == 0) {
            EXPECT_TRUE(gMatchAudioLines.empty());
        } else {
            EXPECT_EQ(onlyLine().args, (std::vector<int32_t>{0x40, k.argument}));
        }
    }
}

TEST_F(MatchAudioCues, NearMissesAreMarkedByChanceAndSpokenOnce) {
    // A flight just over the bar is a near miss six times in ten; one far wide never is.
    int marked = 0;
    // Six in ten of 400 is 240, and the accepted range of 200 to 280 lies about four standard
    // deviations either side. The fixture also seeds the generator, so the draws repeat from run
    // to run.
    const int tries = 400;
    flightOut(100.0f, 120.0f);
    for (int i = 0; i < tries; ++i) {
        // Cleared before each shot, so every try is a new draw and the sum below counts marks, not
        // one mark left standing.
        AiAUDIO_state().nearMiss = 0;
        MatchEventBus::Fire(169);
        marked += AiAUDIO_state().nearMiss;
    }
    EXPECT_GT(marked, tries * 50 / 100);
    EXPECT_LT(marked, tries * 70 / 100);
    // The lines are not cleared inside the loop, so this ties the totals together: as many lines
    // of type 10 as marked misses.
    EXPECT_EQ(int(linesOfType(10).size()), marked);
    flightOut(600.0f, 50.0f);
    AiAUDIO_state().nearMiss = 0;
    // At six in ten, fifty tries without a mark would be practically impossible, so a zero here
    // means the wide flight is ruled out before chance comes in.
    for (int i = 0; i < 50; ++i)
        MatchEventBus::Fire(169);
    EXPECT_EQ(AiAUDIO_state().nearMiss, 0);

    // The replay lines take the byte they look at.
    const struct {
        int event;
        int type;
        std::vector<int32_t> args;
    } replays[] = {{166, 42, {2, 0, 0x1000000, 0}}, {171, 39, {1, 2048, 0}}};
    for (const auto& r : replays) {
        gMatchAudioLines.clear();
        AiAUDIO_state().nearMiss = 1;
        // Only the first byte is set, so this event must add nothing to the single line expected
        // below.
        MatchEventBus::Fire(168); // only the second byte counts for 168
        MatchEventBus::Fire(r.event);
        // The first firing speaks and takes the byte; the repeat finds it cleared and stays
        // silent, which keeps the count at one.
        MatchEventBus::Fire(r.event);
        ASSERT_EQ(gMatchAudioLines.size(), 1u) << r.event;
        EXPECT_EQ(gMatchAudioLines[0].type, r.type);
        EXPECT_EQ(gMatchAudioLines[0].args, r.args);
    }
    gMatchAudioLines.clear();
    // The first byte was used up by the replays above, so the line for 168 can only come from this
    // one.
    AiAUDIO_state().secondNearMiss = 1;
    MatchEventBus::Fire(168);
    ASSERT_EQ(gMatchAudioLines.size(), 1u);
    EXPECT_EQ(gMatchAudioLines[0].args, (std::vector<int32_t>{2, 0, 0x200000, 0}));
}

TEST_F(MatchAudioCues, FoulLinesAndSetPieceViews) {
    AI::MatchPlayer& defender = player(0, 4);
    // Only the foul in the defender's own box gets 0x8000; midfield and the far box both get
    // 0x4000. Kind 4 and an open advantage each silence a foul that would otherwise speak from the
    // same spot.
    const struct {
        float z; // side 0 defends the goal at +z
        int32_t kind;
        bool advantage;
        int32_t argument; // 0: nothing
    } fouls[] = {{pitch.halfLength - 300.0f, 5, false, 0x8000},
                 {1000.0f, 5, false, 0x4000},
                 {-pitch.halfLength + 300.0f, 5, false, 0x4000}, // the other box
                 {pitch.halfLength - 300.0f, 4, false, 0},
                 {pitch.halfLength - 300.0f, 5, true, 0}};
    for (const auto& f : fouls) {
        SCOPED_TRACE(testing::Message() << "z " << f.z << " kind " << f.kind);
        gMatchAudioLines.clear();
        defender.body.position = {0, 0, f.z};
        AI::REF_state().advantageOpen = f.advantage;
        // The handler is given the offender's handle in slot 0 and the kind in slot 12; the
        // remaining slots stay zero.
        int32_t payload[16] = {};
        payload[0] = AI::REF_handleOf(&defender);
        payload[12] = f.kind;
        MatchEventBus::Fire(59, payload, int(sizeof payload));
        if (f.argument == 0) {
            EXPECT_TRUE(gMatchAudioLines.empty());
        } else {
            EXPECT_EQ(onlyLine().args, (std::vector<int32_t>{0x10, f.argument}));
        }
    }
    // The last row leaves the advantage open, and that would carry over into the events below.
    AI::REF_state().advantageOpen = 0;

    // Event 107 takes its first argument from the phase, 4 for a goal kick and 1 for a corner, and
    // says nothing for a throw-in. The phase must therefore be set before the event is fired.
    const struct {
        int event, phase;
        int type;
        std::vector<int32_t> args;
    } views[] = {{107, AI::PHASE_GOAL_KICK, 14, {4, 16, 0}},
                 {107, AI::PHASE_CORNER, 14, {1, 16, 0}},
                 {107, AI::PHASE_THROW_IN, -1, {}},
                 {163, AI::PHASE_IN_PLAY, 19, {0x10000}},
                 {126, AI::PHASE_IN_PLAY, 12, {1, 1}}};
    for (const auto& v : views) {
        gMatchAudioLines.clear();
        AI::MATCH_state().phase = v.phase;
        MatchEventBus::Fire(v.event);
        const Line line = onlyLine();
        EXPECT_EQ(line.type, v.type) << v.event;
        if (v.type >= 0) {
            EXPECT_EQ(line.args, v.args) << v.event;
        }
    }
    // A foul in the box is left to the penalty lines.
    gMatchAudioLines.clear();
    // The same event spoke in the last row with the ball away from the goal; 100 units from the
    // line it is silent.
    AI::BALL_get().position = {0, 0, pitch.halfLength - 100.0f};
    MatchEventBus::Fire(126);
    EXPECT_TRUE(gMatchAudioLines.empty());
}

TEST_F(MatchAudioCues, TheMentalityLineFollowsAChangeAfterALaterPeriodStarts) {
    TeamSheet& sheet = *TEAMSHEET_get();
    // The word tells the direction of the change as well as its end: going from class 2 to 3 gives
    // 1 and from 2 to 1 gives 2, while returning to class 2 gives 4 from above and 8 from below.
    const struct {
        int from, to; // formation variants: 1 attacking (class 3), 2 defensive (1), else 2
        int32_t word; // -1: no line
    } cases[] = {{0, 1, 1}, {0, 2, 2}, {1, 0, 4}, {2, 0, 8}, {1, 1, -1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.from << " to " << k.to);
        // The old variant must be in place before the period starts and the new one written only
        // afterwards, otherwise there is no change to notice.
        sheet.teams[0].formationVariant = k.from;
        AiAUDIO_init();
        // Posting the line sets this flag, so it starts from zero to show that the row itself set
        // it.
        AiAUDIO_runOfPlay().topicFlags[3] = 0;
        startPeriod(1);
        sheet.teams[0].formationVariant = k.to;
        gMatchAudioLines.clear();
        // The line is due on the 600th tick after the period start: 599 steps are still silent and
        // one more brings it.
        step(599);
        EXPECT_TRUE(linesOfType(109).empty());
        step(1);
        const std::vector<Line> lines = linesOfType(109);
        if (k.word < 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].args, (std::vector<int32_t>{k.word}));
            EXPECT_EQ(AiAUDIO_runOfPlay().topicFlags[3], 1);
        }
    }
    // The first period has no mentality line.
    sheet.teams[0].formationVariant = 0;
    AiAUDIO_init();
    startPeriod(0);
    sheet.teams[0].formationVariant = 1;
    // Long past the 600 ticks, with the same change from 0 to 1 that gave word 1 in a later
    // period.
    step(700);
    EXPECT_TRUE(linesOfType(109).empty());
}

int32_t gCuesTestContextWord = 0;
// The match context takes its flags from a plain function, so the row's word reaches it through
// the global above.
int cuesTestContextWord() {
    return gCuesTestContextWord;
}

TEST_F(MatchAudioCues, TheEarlyContextLineAndTheDebugBinding) {
    MatchContext& c = *MATCHCONTEXT_get();
    c.competitionKind = 1;
    c.frontEndFlags = &cuesTestContextWord;
    const struct {
        int32_t word;
        int kickOffFlag;
        bool posted, titleAtStake;
    } cases[] = {{0x41, 1, true, false}, {0x2001, 1, false, true}, {0x41, 0, false, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.word << " flag " << k.kickOffFlag);
        gCuesTestContextWord = k.word;
        // Needed between rows: the second leaves earlyContext at 1 and the third expects 0.
        AiAUDIO_init();
        startPeriod(0);
        gMatchAudioLines.clear();
        const int32_t flag = k.kickOffFlag;
        MatchEventBus::Fire(90, &flag, int(sizeof flag));
        step(800);
        const std::vector<Line> lines = linesOfType(114);
        EXPECT_EQ(lines.size(), k.posted ? 1u : 0u);
        if (k.posted) {
            EXPECT_EQ(lines[0].args, (std::vector<int32_t>{k.word}));
        }
        EXPECT_EQ(AiAUDIO_runOfPlay().earlyContext, k.titleAtStake ? 1 : 0);
    }

    // With the debug key the context's fields follow their keys from the first period start.
    SettingsDatabase::Instance().SetInt("AUDIO_TOURNAMENT_DEBUG", 1);
    SettingsDatabase::Instance().SetInt("AUDIO_MATCH_LEG", 2);
    startPeriod(0);
    EXPECT_EQ(c.legs, 2);
    // Once bound, a key writes through to its field at once; no second period start is needed.
    SettingsDatabase::Instance().SetInt("AUDIO_CUP_TYPE", 6);
    EXPECT_EQ(c.round, 6);
    SettingsDatabase::Instance().ResetForTests(); // drops the bindings to the context
}

TEST_F(MatchAudioCues, DeferredRestartLinesSpeakWhileTheRestartStillCounts) {
    AI::MatchPlayer& taker = player(0, 7);
    const struct {
        // A loose ball or an opponent in possession keeps the line alive. Once a team-mate of the
        // taker has the ball, the line is dropped.
        AI::MatchPlayer* holder;
        bool spoken;
    } cases[] = {{nullptr, true}, {&player(1, 3), true}, {&player(0, 2), false}};
    for (const auto& k : cases) {
        AiAudioState& s = AiAUDIO_state();
        s.deferredSubject = &taker;
        s.deferredLineBits = 0x2;
        s.deferredLinePending = 1;
        s.deferredLineReady = 0;
        AI::BALL_get().owner = k.holder;
        gMatchAudioLines.clear();
        // Called directly, so the outcome does not depend on when the timer would run. It returns
        // true whether the line is spoken or dropped.
        EXPECT_TRUE(AiAUDIO_timerDeferredLines());
        const std::vector<Line> lines = linesOfType(28);
        ASSERT_EQ(lines.size(), k.spoken ? 1u : 0u);
        if (k.spoken) {
            EXPECT_EQ(lines[0].args, (std::vector<int32_t>{1, 0x20000}));
        } else {
            // A dropped line is no longer pending, so it cannot be spoken later.
            EXPECT_EQ(s.deferredLinePending, 0);
        }
        // Both outcomes use up the stored bits and mark the line ready.
        EXPECT_EQ(s.deferredLineBits, 0u);
        EXPECT_EQ(s.deferredLineReady, 1);
    }
}

} // namespace match_audio_cues_test
