// Fouls, cards and free kicks driven by the referee's events: the award lines, the card lines,
// the free kick in context and a side reduced to six.
#include "audio/commentary/situations/tests/situation_script_b.h"

namespace fouls_test {

using namespace situation_script_b;

class FoulLinesTest : public SituationScriptB {
  protected:
    struct Foul {
        int severity = 0;
        int award = 1;
        int outcome = -1; // -1: none reported
        bool event122 = false;
        bool victimOnBall = false;
    };
    // The referee's events of one foul, up to the award (event 159).
    void foul(AI::MatchPlayer& offender, AI::MatchPlayer& victim, const Foul& f) {
        if (f.victimOnBall) AI::BALL_get().owner = &victim;
        fire(119, Payload{}.word(0, handle(offender)).word(1, handle(victim)));
        AI::BALL_get().owner = nullptr;
        if (f.outcome >= 0) fire(120, Payload{}.half(32, int16_t(f.outcome)));
        fire(121, Payload{}.word(1, handle(victim)).half(36, int16_t(f.severity)));
        if (f.event122) fire(122);
        fire(114, Payload{}.half(48, int16_t(f.award)));
        fire(159);
    }
    // The free kick is given where the foul was: out in midfield of the offender's own half.
    void restartAt(float x, float zAlongForOffender, const AI::MatchPlayer& offender) {
        const float sign = AI::MATCH_team(offender.side).direction == 1 ? -1.0f : 1.0f;
        float* at = AI::MATCH_state().restartPoint;
        at[0] = x, at[1] = 0, at[2] = sign * zAlongForOffender;
    }
    // The free kick's kind (taken by a player of the offending side's opponents), the award
    // over, and the set-up check armed.
    void restartKindIs(int kind) {
        fire(123, Payload{}.word(2, handle(players_[11 + 5])).half(44, int16_t(kind)));
        fire(106);
        fire(116);
    }
    // A foul (ordinary unless given) by side 1's man in his own half on side 0's man in his, the
    // free kick of `kind` given where it happened, and the set-up check run.
    void freeKickInMidfield(int kind) { freeKickInMidfield(kind, Foul{}); }
    void freeKickInMidfield(int kind, const Foul& f) {
        stand(players_[7], 0, 600);
        stand(players_[17], 50, -600);
        restartAt(0, -600, players_[17]);
        foul(players_[17], players_[7], f);
        forget();
        restartKindIs(kind);
        step(25);
    }
    void cardShown() {
        AI::MATCH_state().phase = 10;
        AI::REF_decision().card = 1;
        fire(151);
    }
};

TEST_F(FoulLinesTest, AwardLines) {
    // Side 1 fouls side 0 in midfield: the free kick lies in side 1's own half, far from goal.
    AI::MatchPlayer *t = &players_[11 + 6], *v = &players_[7];
    auto midfield = [&] { restartAt(0, -300, *t); };
    Foul plain, hardOnBall, reportedKind, injury, booking, red;
    hardOnBall.severity = 2, hardOnBall.outcome = 0, hardOnBall.victimOnBall = true;
    reportedKind.outcome = 1;
    injury.severity = 3, injury.event122 = true;
    booking.award = 2;
    red.award = 4, red.severity = 2;
    runRows({
        {"a plain free kick",
         [&] {
             midfield();
             foul(*t, *v, plain);
         },
         {line(888, 2, {32, 1024})}},
        {"the kind the tackle reported",
         [&] {
             midfield();
             foul(*t, *v, reportedKind);
         },
         {line(881, 2, {32, 64})}},
        {"an injury foul on a player who is not injured",
         [&] {
             midfield();
             foul(*t, *v, injury);
         },
         {line(883, 2, {32, 256}), line(28, 34, {4, 32, 0})}},
        {"a booking: the card line is left for the card",
         [&] {
             midfield();
             foul(*t, *v, booking);
             EXPECT_EQ(AiAUDIO_state().cardLinePending, 1);
             EXPECT_EQ(AiAUDIO_state().bookingCount[1], 1);
         },
         {line(858, 2, {2, 8})}},
        {"a penalty awarded together with a card",
         [&] {
             AI::REF_decision().penalty = 1;
             foul(*t, *v, booking);
             EXPECT_EQ(AiAUDIO_state().cardLinePending, 1);
             EXPECT_EQ(AiAUDIO_state().penaltiesConceded[1], 1);
         },
         {line(900, 2, {128, 8})}},
        {"a keeper bringing down a player in his own area",
         [&] {
             AI::REF_decision().penalty = 1;
             stand(players_[11], 0, -(pitch.halfLength - 100));
             stand(*v, 0, pitch.halfLength - 120);
             // The kick is taken from the spot, well inside the area.
             restartAt(0, -(pitch.halfLength - 576), players_[11]);
             foul(players_[11], *v, plain);
         },
         // Then the penalty's weight: the first conceded, early in the first half.
         {line(912, 2, {512, 0x2000000}), line(34, 34, {8, 0x8000, 0})}},
    });
    // The straight red's award line is a coin toss between two in English commentary.
    resetWorld();
    restartAt(0, -300, players_[17]);
    foul(players_[17], players_[7], red);
    ASSERT_EQ(situationLines().size(), 1u);
    EXPECT_TRUE(situationLines()[0] == line(858, 2, {2, 8}) ||
                situationLines()[0] == line(855, 2, {1, 1}));
    EXPECT_EQ(AiAUDIO_state().sentOffCount[1], 1);
    EXPECT_EQ(AiAUDIO_state().straightRedCount[1], 1);
}

TEST_F(FoulLinesTest, InjuryFoulsNeedTheInjuriesOption) {
    Foul injury;
    injury.severity = 3, injury.event122 = true;
    for (int option : {0, 1}) {
        resetWorld();
        SettingsDatabase::Instance().SetInt("OPTIONS/INJURIES", option);
        restartAt(0, -300, players_[17]);
        foul(players_[17], players_[7], injury);
        const std::vector<Spoken> expected =
            option ? std::vector<Spoken>{line(883, 2, {32, 256}), line(28, 34, {4, 32, 0})}
                   // Off: the foul is only a hard one; the event-122 mark makes it deliberate.
                   : std::vector<Spoken>{line(888, 2, {32, 1024}), line(31, 34, {4, 512, 0})};
        EXPECT_EQ(situationLines(), expected) << "OPTIONS/INJURIES " << option;
        EXPECT_EQ(AiAUDIO_state().foulSeverity, option ? 3 : 2);
    }
}

TEST_F(FoulLinesTest, FreeKickAtTheEdgeOfTheBox) {
    const float penaltyLine = pitch.halfLength - pitch.penaltyAreaDepth;
    struct Case {
        const char* name;
        int period, scaled, g0, g1;
        int id;
    };
    // Side 1 (offender) defends -z; side 0 was fouled. diff is side 1's goals less side 0's.
    const Case cases[] = {
        {"late, the offenders one up", 1, 2200, 0, 1, 27},
        {"late, level", 1, 2200, 1, 1, 27},
        {"late, the offenders behind", 1, 2200, 1, 0, 26},
        {"early, one up", 0, 300, 0, 1, 26},
        {"late, two up", 1, 2200, 0, 2, 26},
    };
    for (const Case& c : cases) {
        resetWorld();
        clock(c.period, c.scaled);
        score(c.g0, c.g1);
        restartAt(100, -(penaltyLine + 100), players_[17]);
        Foul plain;
        foul(players_[17], players_[7], plain);
        const std::vector<Spoken> spoken = situationLines();
        ASSERT_EQ(spoken.size(), 2u) << c.name;
        EXPECT_EQ(spoken[1].id, c.id) << c.name;
        EXPECT_EQ(spoken[1].type, 34) << c.name;
    }
}

TEST_F(FoulLinesTest, CardsAndASideDownToSix) {
    Foul booking, second, red;
    booking.award = 2, booking.victimOnBall = true;
    second.award = 3;
    red.award = 4;
    runRows({
        {"a booking for a foul on the man with the ball",
         [&] {
             restartAt(0, -300, players_[17]);
             foul(players_[17], players_[7], booking);
             forget();
             cardShown();
             EXPECT_EQ(AiAUDIO_state().cardLinePending, 0);
         },
         // The card line, then the booking's weight early in the match.
         {line(874, 2, {8, 8}), line(20, 34, {2, 0, 0x800000})}},
        {"a second booking with ten left speaks the sending-off and its weight",
         [&] {
             restartAt(0, -300, players_[17]);
             foul(players_[17], players_[7], second);
             forget();
             cardShown();
         },
         // 10 left: one sent off, in the first half of a level match (his sheet slot empty,
         // so nothing of his position).
         {line(871, 2, {8, 8192}), line(860, 2, {4, 32}), line(707, 42, {8, 0, 0, 0x80000})}},
        {"a second booking that leaves six: the abandonment and no free-kick lines",
         [&] {
             AiAUDIO_state().teams[1].words[0] = 7;
             AI::MATCH_team(1).count = 6;
             restartAt(0, -300, players_[14]);
             foul(players_[14], players_[7], second);
             forget();
             cardShown();
             EXPECT_EQ(AiAUDIO_state().matchEndFlag, 1);
         },
         {line(871, 2, {8, 8192}), line(-1, 71, {0x100000, 0}), line(-1, 77, {0, 0, 16}),
          line(-1, 74, {1})}},
        {"a straight red that leaves six",
         [&] {
             AiAUDIO_state().teams[1].words[0] = 7;
             AI::MATCH_team(1).count = 6;
             gScriptBHighlights = 2; // a highlight is stored: no offer
             restartAt(0, -300, players_[14]);
             foul(players_[14], players_[7], red);
             forget();
             cardShown();
         },
         {line(-1, 71, {0x100000, 0}), line(-1, 77, {0, 0, 16})}},
        {"no card line without a pending card", [&] { cardShown(); }, {}},
    });
}

TEST_F(FoulLinesTest, FreeKickSetupAfterTheWhistle) {
    Foul hardOnBall;
    hardOnBall.severity = 2, hardOnBall.outcome = 1, hardOnBall.victimOnBall = true;
    Foul injury;
    injury.severity = 3;
    runRows({
        {"an injury foul asks after the player",
         [&] {
             restartAt(0, -300, players_[17]);
             foul(players_[17], players_[7], injury);
             forget();
             restartKindIs(5);
             step(25);
         },
         {line(1755, 28, {1, 0x10000})}},
        {"a hard foul on the man on the ball, direct free kick",
         [&] { freeKickInMidfield(6, hardOnBall); },
         {line(1747, 28, {1, 256})}},
        {"nothing when a keeper is involved",
         [&] {
             restartAt(0, -300, players_[17]);
             foul(players_[11], players_[7], hardOnBall);
             forget();
             restartKindIs(6);
             step(25);
         },
         {}},
    });
}

// Hard fouls on the man on the ball one after another: the free kick is described for the first,
// not again for one given a moment later, and again once the repeat gap has passed.
TEST_F(FoulLinesTest, AFreeKickGivenAgainAMomentLaterIsNotDescribedAgain) {
    Foul hardOnBall;
    hardOnBall.severity = 2, hardOnBall.outcome = 1, hardOnBall.victimOnBall = true;
    const struct {
        int waitBefore;
        bool described;
    } fouls[] = {{0, true}, {30, false}, {120, true}};
    for (const auto& k : fouls) {
        step(k.waitBefore);
        freeKickInMidfield(6, hardOnBall);
        const std::vector<Spoken> want =
            k.described ? std::vector<Spoken>{line(1747, 28, {1, 256})} : std::vector<Spoken>{};
        EXPECT_EQ(situationLines(), want) << "after waiting " << k.waitBefore;
    }
}

// A direct free kick given away outside the tackler's attacking third by a perfect tackler: the
// commentator praises his tackling and says nothing of the free kick.
TEST_F(FoulLinesTest, APerfectTacklerIsPraisedInsteadOfTheFreeKick) {
    TEAMSHEET_get()->teams[1].players[6].attributes[AI::ATTR_TACKLING] = 100;
    freeKickInMidfield(6);
    const std::vector<Spoken> got = situationLines();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], line(686, 42, {1, 32, 0, 0}));
    for (const Spoken& l : got)
        EXPECT_NE(l.type, 28) << l;
}

// An ordinary foul for an indirect free kick holds its restart line back until the kick: the
// deferred line is armed, and 50 ticks later, the ball still loose, one of its lines is spoken.
TEST_F(FoulLinesTest, AnIndirectFreeKickDefersItsLine) {
    freeKickInMidfield(5);
    const AiAudioState& s = AiAUDIO_state();
    EXPECT_EQ(s.deferredLineBits, 5u) << "the fouled man is not through on goal";
    EXPECT_EQ(s.deferredLinePending, 1);
    EXPECT_EQ(s.deferredLineReady, 0) << "armed once until it has run";
    step(50);
    std::vector<Spoken> deferred;
    for (const Spoken& l : lines())
        if (l.type == 28) deferred.push_back(l);
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(deferred[0].family, SituationFamily::Foul);
    EXPECT_TRUE(deferred[0] == line(1743, 28, {1, 16}) ||
                deferred[0] == line(1765, 28, {1, 0x4000000}))
        << deferred[0];
    EXPECT_EQ(s.deferredLineReady, 1);
}

} // namespace fouls_test
