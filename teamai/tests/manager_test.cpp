// The team manager and substitutions: the CPU's mentality, formation and style at the moments it
// decides them, the queue and the events of a substitution with their payloads, roster removal,
// and the CPU's own substitutions at the rolls that trigger them.
#include "teamai/tests/team_fixture.h"

namespace {

using team_test::TeamTest;

class Manager : public TeamTest {
  protected:
    // The match-time fraction t and the decision tick (98 x the half length in seconds).
    void atDecision(float t, int goals0, int goals1) {
        AI::MatchState& ms = AI::MATCH_state();
        const int half = AI::MATCH_periodTable().rows[0].seconds;
        ms.gameSeconds = int(t * 2.0f * float(half) + 0.5f);
        ms.periodSeconds = 0;
        ms.tick = 98 * half;
        ms.goals[0] = goals0;
        ms.goals[1] = goals1;
    }
    // The next n numbers 0..100 of the game generator, leaving it as it was.
    std::vector<int> nextRolls(int n) {
        GameRandomState saved = *GAMERAND_state();
        std::vector<int> r;
        for (int i = 0; i < n; ++i)
            r.push_back(int(GAMERAND_range(0, 100)));
        *GAMERAND_state() = saved;
        return r;
    }
};

TEST_F(Manager, MentalityFromScoreAndTimeAtTheDecisionTick) {
    struct Case {
        float t;
        int own, other;
        int before;
        int want;
    };
    const Case cases[] = {
        {0.9f, 1, 1, 2, 2}, // level
        {0.9f, 1, 1, 4, 3}, // level after all-out attack
        {0.2f, 0, 1, 2, 2}, // behind early
        {0.5f, 0, 1, 2, 3}, // behind
        {0.9f, 0, 3, 2, 3}, // behind by three late: never desperate
        {0.5f, 2, 1, 2, 2}, // ahead before 0.75
        {0.8f, 3, 0, 2, 2}, // ahead by three, 0.75-0.88
        {0.8f, 1, 0, 2, 1}, // ahead by one, 0.75-0.88
        {0.9f, 3, 1, 2, 0}, // ahead by two late: safe at once
    };
    for (const Case& c : cases) {
        AI::CPUTEAM_setValues(0, c.before, 1, 1, 1);
        atDecision(c.t, c.own, c.other);
        AI::UpdateCpuMentality(0);
        EXPECT_EQ(AI::CPUTEAM_getMentality(0), c.want) << c.t << " " << c.own << "-" << c.other;
    }
}

TEST_F(Manager, NoDecisionOffTheTickOrWithTenPlayers) {
    AI::CPUTEAM_setValues(0, 2, 1, 1, 1);
    atDecision(0.8f, 1, 0);
    AI::MATCH_state().tick += 1;
    AI::UpdateCpuMentality(0);
    EXPECT_EQ(AI::CPUTEAM_getMentality(0), 2);
    atDecision(0.8f, 1, 0);
    team(0).count = 10;
    AI::UpdateCpuMentality(0);
    EXPECT_EQ(AI::CPUTEAM_getMentality(0), 2);
}

TEST_F(Manager, MentalityChangesTheFormationAndCallsTheCommentary) {
    AI::CPUTEAM_setValues(0, 2, 1, 1, 1);
    // Behind late and rolling desperate: 3-4-3 attacking, and the sheet's index follows.
    atDecision(0.9f, 0, 1);
    const int roll = nextRolls(1)[0];
    AI::UpdateCpuMentality(0);
    const float r = AI::CPUTEAM_getStrengthRatio(0, 1);
    const int g = r > 1.25f ? 65 : (r > 0.95f ? 55 : (r > 0.8f ? 40 : 25));
    if (roll < g) {
        EXPECT_EQ(AI::CPUTEAM_getMentality(0), 4);
        EXPECT_EQ(AI::FORMATION_getCurrent(0), AI::FORMATION_findByName("3_4_3A"));
        EXPECT_EQ(TEAMSHEET_get()->teams[0].formationId, 18);
        EXPECT_TRUE(team_test::posted().empty());
    } else {
        EXPECT_EQ(AI::CPUTEAM_getMentality(0), 3);
        EXPECT_EQ(AI::FORMATION_getCurrent(0), AI::FORMATION_findByName("4_4_2A"));
        ASSERT_EQ(team_test::posted().size(), 1u);
        EXPECT_EQ(team_test::posted()[0].id, 180);
        EXPECT_EQ(team_test::posted()[0].word(0), 17); // from normal to attacking
    }
    // Ahead by two late: safe, "5_4_1N", and the cue of playing for time.
    team_test::posted().clear();
    AI::CPUTEAM_setValues(0, 2, 1, 1, 1);
    atDecision(0.9f, 3, 1);
    AI::UpdateCpuMentality(0);
    EXPECT_EQ(AI::CPUTEAM_getMentality(0), 0);
    EXPECT_EQ(AI::FORMATION_getCurrent(0), AI::FORMATION_findByName("5_4_1N"));
    ASSERT_FALSE(team_test::posted().empty());
    EXPECT_EQ(team_test::posted().back().word(0), 22);

    // Ahead by one between 0.75 and 0.88: contain, the defensive variant.
    AI::CPUTEAM_setValues(1, 2, 0, 1, 1);
    atDecision(0.8f, 0, 1);
    AI::UpdateCpuMentality(1);
    EXPECT_EQ(AI::CPUTEAM_getMentality(1), 1);
    EXPECT_EQ(AI::FORMATION_getCurrent(1), AI::FORMATION_findByName("4_3_3D"));

    // Wing play takes the "Win_" shape of the saved formation's first figure.
    AI::SetMentalityFormation(1, 2, 2);
    EXPECT_EQ(AI::FORMATION_getCurrent(1), AI::FORMATION_findByName("Win_4N"));
}

TEST_F(Manager, StyleWithoutBallAndRunModeAreRolledEveryTwoThousandTicks) {
    TEAMSHEET_get()->teams[0].tactics[1] = 0; // possession base
    AI::CPUTEAM_setValues(0, 2, 1, 1, 1);
    AI::MatchState& ms = AI::MATCH_state();
    ms.tick = 2001;
    AI::CPUTEAM_periodicRolls(0);
    EXPECT_EQ(AI::CPUTEAM_getStyle(0), 1); // not a rolling tick
    ms.tick = 4000;
    const std::vector<int> r = nextRolls(3);
    AI::CPUTEAM_periodicRolls(0);
    // Without ball (20, 5) for mentality 2, style (15, 55, 30) for a possession base, run mode
    // (30, 30), in that order.
    EXPECT_EQ(AI::CPUTEAM_getWithoutBall(0), r[0] < 20 ? 2 : (r[0] < 25 ? 0 : 1));
    EXPECT_EQ(AI::CPUTEAM_getStyle(0), r[1] < 15 ? 0 : (r[1] < 70 ? 1 : 2));
    EXPECT_EQ(AI::CPUTEAM_getRunMode(0), r[2] < 30 ? 0 : 1);
    // All-out attack forces the long ball; safe forces wing play.
    AI::CPUTEAM_setValues(0, 4, 1, 1, 1);
    AI::CPUTEAM_rollStyle(0);
    EXPECT_EQ(AI::CPUTEAM_getStyle(0), 0);
    AI::CPUTEAM_setValues(0, 0, 1, 1, 1);
    AI::CPUTEAM_rollStyle(0);
    EXPECT_EQ(AI::CPUTEAM_getStyle(0), 2);
}

TEST_F(Manager, SubstitutionEventsCarryTheirPayloads) {
    const int leaving = player(0, 5)->playerId;
    const int entering = TEAMSHEET_get()->teams[0].players[12].playerId;
    EXPECT_EQ(AI::QueueSubstitution(0, leaving, entering), AI::SUBS_QUEUED);
    EXPECT_EQ(AI::SUBS_getRemaining(0), 2);
    EXPECT_TRUE(AI::SUBS_isPending());
    EXPECT_TRUE(AI::SUBS_isPlayerLeaving(player(0, 5)));
    AI::CPUSUB_setReason(0, 6);
    AI::ApplyPendingSubstitutions(2);
    const std::vector<team_test::Posted>& p = team_test::posted();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].id, 5);
    EXPECT_EQ(p[0].word(0), 6); // the CPU side's reason
    EXPECT_EQ(p[1].id, 6);
    EXPECT_EQ(p[1].word(0), 0);
    EXPECT_EQ(p[1].word(4), leaving);
    EXPECT_EQ(p[1].word(8), entering);
    EXPECT_EQ(p[1].payload[12], 1); // reason 2
    EXPECT_EQ(p[2].id, 8);
    EXPECT_EQ(p[2].word(0), 6);
    EXPECT_FALSE(AI::SUBS_isPending());

    team_test::posted().clear();
    AI::TEAM_replacePlayer(0, leaving, entering);
    ASSERT_EQ(team_test::posted().size(), 2u);
    EXPECT_EQ(team_test::posted()[0].id, 132);
    EXPECT_EQ(team_test::posted()[0].word(0), 5); // side 0, roster index 5
    EXPECT_EQ(team_test::posted()[1].id, 7);
    EXPECT_EQ(team_test::posted()[1].word(0), 0);
    EXPECT_EQ(team_test::posted()[1].word(4), leaving);
    EXPECT_EQ(team_test::posted()[1].word(8), entering);
    EXPECT_EQ(player(0, 5)->playerId, entering);
    // The computer side re-applies its formation around the new man: his sheet code is his role.
    EXPECT_EQ(TEAMSHEET_get()->teams[0].players[12].inMatchPosition, player(0, 5)->role);
    EXPECT_EQ(TEAMSHEET_get()->teams[0].players[5].inMatchPosition, TEAMSHEET_POSITION_BENCH);
    EXPECT_EQ(AI::STATS_get().substitutionCount, 1);
    EXPECT_EQ(AI::SUBS_lastEntered(), player(0, 5));
}

// The referee's substitutions-pending flag is set while a change shown by the substitution
// sequence is still to be made (the players leave and come on during the stoppage) and clears
// when the last of them is made; a change nobody made is not waited for once the restart is set
// up; a change made at once never sets it.
TEST_F(Manager, SubstitutionsArePendingWhileTheShownChangesAreMade) {
    auto pending = [] { return AI::MATCH_substitutionsPending(); };
    const int a = player(0, 5)->playerId, b = player(1, 7)->playerId;
    const int benchA = TEAMSHEET_get()->teams[0].players[12].playerId;
    const int benchB = TEAMSHEET_get()->teams[1].players[13].playerId;
    ASSERT_EQ(AI::QueueSubstitution(0, a, benchA), AI::SUBS_QUEUED);
    ASSERT_EQ(AI::QueueSubstitution(1, b, benchB), AI::SUBS_QUEUED);
    AI::ApplyPendingSubstitutions(2);
    EXPECT_TRUE(pending());
    AI::TEAM_replacePlayer(0, a, benchA);
    EXPECT_TRUE(pending()) << "one change is still to be made";
    AI::TEAM_replacePlayer(1, b, benchB);
    EXPECT_FALSE(pending());

    const int c = player(0, 6)->playerId;
    const int benchC = TEAMSHEET_get()->teams[0].players[13].playerId;
    ASSERT_EQ(AI::QueueSubstitution(0, c, benchC), AI::SUBS_QUEUED);
    AI::ApplyPendingSubstitutions(2);
    EXPECT_TRUE(pending());
    AI::ApplyPendingSubstitutions(1); // the restart's set-up, nothing left queued
    EXPECT_FALSE(pending()) << "a change the sequence never made";

    const int d = player(0, 8)->playerId;
    const int benchD = TEAMSHEET_get()->teams[0].players[14].playerId;
    ASSERT_EQ(AI::QueueSubstitution(0, d, benchD), AI::SUBS_QUEUED);
    AI::ApplyPendingSubstitutions(1);
    EXPECT_FALSE(pending()) << "made at once, nobody waits";
}

TEST_F(Manager, NothingPendingNothingPostedAndNoShowWithoutRows) {
    AI::ApplyPendingSubstitutions(0);
    EXPECT_TRUE(team_test::posted().empty());
    const int leaving = player(1, 3)->playerId;
    AI::QueueSubstitution(1, leaving, TEAMSHEET_get()->teams[1].players[13].playerId);
    AI::SUBS_cancel(1, leaving);
    EXPECT_EQ(AI::SUBS_getRemaining(1), 3);
    EXPECT_EQ(TEAMSHEET_get()->teams[1].players[3].substitutionPending, 0);
    AI::ApplyPendingSubstitutions(0);
    ASSERT_EQ(team_test::posted().size(), 1u); // event 5 only
    EXPECT_FALSE(AI::SUBS_isPending());
}

TEST_F(Manager, SwapsAreFreeAndASideOutOfSubstitutionsIsRefused) {
    const int a = player(0, 2)->playerId, b = player(0, 9)->playerId;
    const int roleA = player(0, 2)->role, roleB = player(0, 9)->role;
    EXPECT_EQ(AI::QueueSubstitution(0, a, b), AI::SUBS_SWAPPED);
    EXPECT_EQ(player(0, 2)->role, roleB);
    EXPECT_EQ(player(0, 9)->role, roleA);
    EXPECT_EQ(AI::SUBS_getRemaining(0), 3);
    EXPECT_FALSE(AI::SUBS_isPending());
    EXPECT_EQ(AI::QueueSubstitution(0, a, a), AI::SUBS_NOTHING);

    TeamSheetTeam& sheet = TEAMSHEET_get()->teams[0];
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            AI::QueueSubstitution(0, player(0, 3 + i)->playerId, sheet.players[11 + i].playerId),
            AI::SUBS_QUEUED);
    // A fourth is refused: nothing queued is lost or overwritten.
    EXPECT_EQ(AI::QueueSubstitution(0, player(0, 7)->playerId, sheet.players[15].playerId),
              AI::SUBS_NONE_LEFT);
    EXPECT_EQ(sheet.players[15].substitutionPending, 0);
    for (int i = 0; i < 3; ++i) {
        const AI::SubstitutionRow* row = AI::SUBS_getRow(i);
        EXPECT_EQ(row->leaving, player(0, 3 + i)->playerId);
        EXPECT_EQ(row->entering, sheet.players[11 + i].playerId);
    }
}

TEST_F(Manager, RemovingPlayersKeepsSevenAndLeavesUnknownIdsAlone) {
    EXPECT_FALSE(AI::TEAM_removePlayerFromPitch(0, 99999));
    EXPECT_EQ(team(0).count, 11);
    const int id = player(0, 4)->playerId;
    const AI::MatchPlayer* next = player(0, 5);
    EXPECT_TRUE(AI::TEAM_removePlayerFromPitch(0, id));
    EXPECT_EQ(team(0).count, 10);
    EXPECT_EQ(player(0, 4), next);
    EXPECT_EQ(next->rosterIndex, 4);
    // The reduced formation for ten players.
    EXPECT_EQ(AI::FORMATION_outfieldCount(AI::FORMATION_getCurrent(0)), 9);
    while (team(0).count > 7)
        EXPECT_TRUE(AI::TEAM_removePlayerFromPitch(0, player(0, team(0).count - 1)->playerId));
    // Below seven the side forfeits (false), and the player sent off is the one who leaves.
    AI::MatchPlayer* off = player(0, 2);
    EXPECT_FALSE(AI::TEAM_removePlayerFromPitch(0, off->playerId));
    EXPECT_EQ(team(0).count, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(player(0, i), off) << i;
}

TEST_F(Manager, BenchPlayerForARoleAndDesignatedFallback) {
    // Role 30 (central striker): the bench forwards of codes 27 and 30 share its line and lane;
    // the first of them wins.
    TeamSheetTeam& sheet = TEAMSHEET_get()->teams[0];
    EXPECT_EQ(AI::TEAM_findBenchPlayerForRole(0, 30), sheet.players[14].playerId);
    // Never a goalkeeper, never one already in a pending substitution.
    sheet.players[14].substitutionPending = 1;
    EXPECT_EQ(AI::TEAM_findBenchPlayerForRole(0, 30), sheet.players[15].playerId);
    sheet.players[15].substitutionPending = 1;
    const int other = AI::TEAM_findBenchPlayerForRole(0, 30);
    EXPECT_NE(other, sheet.players[11].playerId);
    EXPECT_NE(other, -1);
    for (int i = 0; i < 11; ++i)
        player(0, i)->injured = 1;
    EXPECT_EQ(AI::TEAM_getDesignatedPlayer(0, 3), player(0, 0));
}

TEST_F(Manager, MidfieldChangeFiresOnlyOnLowRolls) {
    // With two substitutions left the roll must be at most 2.
    int fired = 0, tried = 0;
    for (uint32_t seed = 1; seed < 400 && (fired == 0 || tried < 5); ++seed) {
        TearDown();
        SetUp();
        AI::QueueSubstitution(0, player(0, 1)->playerId,
                              TEAMSHEET_get()->teams[0].players[12].playerId);
        GAMERAND_seed(seed);
        const int roll = nextRolls(1)[0];
        AI::CPUSUB_midfieldChange(0, 0, 2);
        const bool queued = AI::SUBS_getRemaining(0) == 1;
        EXPECT_EQ(queued, roll <= 2) << seed;
        if (queued) {
            ++fired;
            EXPECT_TRUE(AI::CPUSUB_record(0).done[AI::CPUSUB_MIDFIELD]);
            // A midfielder went off.
            EXPECT_EQ(AI::ROLE_line(AI::TEAM_findPlayerById(0, AI::SUBS_getRow(1)->leaving)->role),
                      2);
        }
        ++tried;
    }
    EXPECT_GT(fired, 0);
}

TEST_F(Manager, AttackingChangeWhenWinningBringsOnAnAttacker) {
    AI::CPUSUB_attackingChange(0, 2);
    const AI::SubstitutionRow* row = AI::SUBS_getRow(0);
    ASSERT_TRUE(row->active);
    const TeamSheetPlayer* entering = TEAMSHEET_get()->teams[0].findSlotByIdOrNull(row->entering);
    ASSERT_NE(entering, nullptr);
    EXPECT_EQ(AI::ROLE_line(entering->preferredPosition), 3);
    // Once per match.
    AI::CPUSUB_attackingChange(0, 2);
    EXPECT_EQ(AI::SUBS_getRemaining(0), 2);
    // A side with no attacker makes neither attacking change.
    for (int i = 1; i < 11; ++i)
        if (AI::ROLE_line(player(1, i)->role) == 3) player(1, i)->role = 17;
    AI::CPUSUB_attackingChange(1, 2);
    AI::CPUSUB_allOutAttackChange(1, 0);
    EXPECT_EQ(AI::SUBS_getRemaining(1), 3);
}

TEST_F(Manager, AttackingChangeWhenLevelRollsForTheKindOfPlayer) {
    // Four midfielders draw their removal scores first; then a roll above 59 brings on a player
    // for the attacker's role, else one for the midfielder's own role.
    bool seen[2] = {};
    for (uint32_t seed = 1; seed < 200 && !(seen[0] && seen[1]); ++seed) {
        TearDown();
        SetUp();
        GAMERAND_seed(seed);
        GameRandomState saved = *GAMERAND_state();
        for (int i = 0; i < 4; ++i)
            GAMERAND_next();
        const int roll = int(GAMERAND_range(0, 100));
        *GAMERAND_state() = saved;
        AI::CPUSUB_attackingChange(0, 0);
        const AI::SubstitutionRow* row = AI::SUBS_getRow(0);
        ASSERT_TRUE(row->active) << seed;
        const TeamSheetPlayer* in = TEAMSHEET_get()->teams[0].findSlotByIdOrNull(row->entering);
        ASSERT_NE(in, nullptr);
        const bool attacker = AI::ROLE_line(in->preferredPosition) == 3;
        EXPECT_EQ(attacker, roll > 59) << seed;
        seen[attacker ? 1 : 0] = true;
        EXPECT_EQ(AI::CPUSUB_record(0).done[AI::CPUSUB_ATTACKING], 1);
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(Manager, CpuChangesComeAtTheirTicksWhenSubstitutionsAreOn) {
    SettingsDatabase::Instance().SetInt("DO_CPU_SUB", 1);
    AI::MatchState& ms = AI::MATCH_state();
    // Attacking late and behind: the attacking change on a tick divisible by 1200 only.
    AI::CPUTEAM_setValues(0, 3, 1, 1, 1);
    atDecision(0.65f, 0, 1);
    ms.tick = 11999;
    AI::UpdateCpuMentality(0);
    EXPECT_EQ(AI::SUBS_getRemaining(0), 3);
    ms.tick = 12000;
    AI::UpdateCpuMentality(0);
    EXPECT_EQ(AI::SUBS_getRemaining(0), 2);
    EXPECT_TRUE(AI::CPUSUB_record(0).done[AI::CPUSUB_ATTACKING]);
    // A sending-off of a side not behind: the defensive change, reason 2.
    AI::STATS_recordBooking(1, player(1, 3)->playerId, true, 50, false, nullptr);
    ms.tick = 12001;
    AI::UpdateCpuMentality(1);
    EXPECT_TRUE(AI::CPUSUB_record(1).done[AI::CPUSUB_DEFENSIVE]);
    EXPECT_EQ(AI::CPUSUB_getReason(1), 2);
    const AI::SubstitutionRow* row = AI::SUBS_getRow(1);
    ASSERT_TRUE(row->active);
    EXPECT_EQ(AI::ROLE_line(AI::TEAM_findPlayerById(1, row->leaving)->role), 3);
    EXPECT_FALSE(AI::CPUSUB_wasPlayerSentOffRecently(0));
    ms.tick = 12001 + 250;
    EXPECT_FALSE(AI::CPUSUB_wasPlayerSentOffRecently(1));
}

TEST_F(Manager, OpponentSubbedRecentlyComparesTicks) {
    team(0).humanCount = 1; // the opponent of side 1 is human
    AI::MatchState& ms = AI::MATCH_state();
    ms.tick = 100;
    AI::TEAM_replacePlayer(0, player(0, 4)->playerId,
                           TEAMSHEET_get()->teams[0].players[12].playerId);
    ms.tick = 2099;
    EXPECT_TRUE(AI::CPUSUB_opponentSubbedRecently(1));
    ms.tick = 2100;
    EXPECT_FALSE(AI::CPUSUB_opponentSubbedRecently(1));
    team(0).humanCount = 0;
    ms.tick = 200;
    EXPECT_FALSE(AI::CPUSUB_opponentSubbedRecently(1));
}

TEST_F(Manager, ReasonIsANoteYoungerThan250Ticks) {
    AI::MatchState& ms = AI::MATCH_state();
    ms.tick = 1000;
    AI::CPUSUB_noteLeaving(player(0, 3)); // stamina 1, not booked: no note
    AI::CPUSUB_pickReason(0);
    EXPECT_EQ(AI::CPUSUB_getReason(0), 0);
    player(0, 3)->stamina = 0.3f;
    AI::CPUSUB_noteLeaving(player(0, 3));
    ms.tick = 1249;
    AI::CPUSUB_pickReason(0);
    EXPECT_EQ(AI::CPUSUB_getReason(0), 5);
    AI::CPUSUB_noteLeaving(player(0, 3));
    ms.tick = 1249 + 250;
    AI::CPUSUB_pickReason(0);
    EXPECT_EQ(AI::CPUSUB_getReason(0), 0);
}

} // namespace
