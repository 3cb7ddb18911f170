// Tackles and challenges on the default animation bank with two real squads and the referee
// listening: the tackle animation by where the tackler stands, the balance and foul judgement of
// a contact, a sliding tackle that wins the ball or fouls the dribbler (the foul report reaching
// the referee), and at most one jostler and one blocker per team.
#include "match/kick_launch.h"
#include "match/pitch.h"
#include "players/keeper/keeper_record.h"
#include "match/setplay/set_play.h"
#include "players/set_play_states.h"
#include "players/tackle/block.h"
#include "match/ball_path.h"
#include "players/tackle/tackle_records.h"
#include "players/tackle/tests/tackle_fixture.h"
#include "players/trap/trap_state.h"
#include "anim/control/player_controller.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/player_bodies.h"

namespace {

using AI::MatchPlayer;
using tackle_test::TackleTest;

// The animation and its mirror factor by the tackler's bearing from the ball relative to the
// ball's travel (the ball runs toward +z).
TEST_F(TackleTest, AnimationByBearingFromTheBall) {
    struct Case {
        float bearing; // from the ball to the tackler, turns
        const char* slide;
        const char* strip;
        float mirror;
    } cases[] = {
        {0.0f, "SLIDETACKLE_0L", "STRIP_0L_SUCCESS", 0.0f},
        {0.1f, "SLIDETACKLE_0L", "STRIP_0L_SUCCESS", 1.0f},
        {-0.1f, "SLIDETACKLE_0L", "STRIP_0L_SUCCESS", -1.0f},
        {0.25f, "SLIDETACKLE_90L", "STRIP_90L_SUCCESS", -1.0f},
        {-0.2f, "SLIDETACKLE_90L", "STRIP_90L_SUCCESS", 1.0f},
        {0.4f, "SLIDETACKLE_180L", "STRIP_180L_SUCCESSFUL", -1.0f},
        // Straight behind the ball: wrapped to -0.5, mirror +1.
        {0.5f, "SLIDETACKLE_180L", "STRIP_180L_SUCCESSFUL", 1.0f},
    };
    AI::BallState& ball = AI::BALL_get();
    MatchPlayer* tackler = man(1, 5);
    for (const Case& c : cases) {
        ball.position = {0.0f, 0.0f, 0.0f};
        ball.heading = 0.0f;
        tackler->body.position = {100.0f * MATH_sin(c.bearing), 0.0f, 100.0f * MATH_cos(c.bearing)};
        for (bool strip : {false, true}) {
            const Animation::Sequence* s = nullptr;
            float mirror = 9.0f;
            AI::TACKLE_chooseTackleAnimation(&s, &mirror, tackler, nullptr, strip);
            ASSERT_NE(s, nullptr) << c.bearing;
            EXPECT_STREQ(s->Name(), strip ? c.strip : c.slide) << c.bearing;
            EXPECT_EQ(mirror, c.mirror) << c.bearing << (strip ? " strip" : " slide");
        }
    }
}

// Whether a contact is a foul: a target knocked down by a foul bone outside the areas always is;
// in an area only by the chance keys; never through other bones or when fouls are ruled out.
TEST_F(TackleTest, ContactFoulByBoneAreaAndChance) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    struct Case {
        const char* what;
        int bone;
        bool inArea;
        int chance;
        bool noFoul;
        bool foul;
    } cases[] = {
        {"knocked down outside the areas", 8, false, 0, false, true},
        {"through a bone that never fouls", 9, false, 100, false, false},
        {"in the area, chance 0", 8, true, 0, false, false},
        {"in the area, chance 100", 11, true, 100, false, true},
        {"fouls ruled out", 7, false, 100, true, false},
    };
    MatchPlayer* challenger = man(1, 5);
    MatchPlayer* target = man(0, 9);
    for (const Case& c : cases) {
        setKeys("SIDE", c.chance);
        setKeys("BEHIND", c.chance);
        const float z = c.inArea ? f.halfLength - 300.0f : 300.0f;
        // Head-on at speed: neither keeps his feet.
        place(target, 100.0f, z, 0.0f, 8.0f);
        place(challenger, 100.0f, z + 20.0f, 0.5f, 8.0f);
        for (int draw = 0; draw < 20; ++draw) {
            AI::TackleContact r{};
            AI::TACKLE_fillContact(&r, challenger, target, c.bone, c.noFoul);
            ASSERT_EQ(r.targetBalance, 3) << c.what;
            EXPECT_EQ(r.isFoul != 0, c.foul) << c.what;
            EXPECT_EQ(r.fromBehind, 0) << c.what;
        }
    }
}

// The foul chance counts a draw of 0-99 below the key: 0 never fouls, 100 always does.
TEST_F(TackleTest, FoulChanceZeroNeverFouls) {
    MatchPlayer* challenger = man(1, 5);
    for (int chance : {0, 100}) {
        setKeys("SIDE", chance);
        int fouls = 0;
        for (int draw = 0; draw < 500; ++draw)
            fouls += AI::TACKLE_rollFoul(challenger, false) ? 1 : 0;
        EXPECT_EQ(fouls, chance == 0 ? 0 : 500) << chance;
    }
}

// A slide at a dribbler: when the foot meets the ball first the tackle is won and the dribbler
// goes down fairly; when it meets only the man, the foul report reaches the referee.
TEST_F(TackleTest, SlideWinsTheBallOrFoulsTheDribbler) {
    struct Case {
        const char* what;
        float ballZ; // the ball's place along the line from the tackler through the dribbler
        bool foul;
    } cases[] = {
        {"ball at the tackler's feet", 4.0f, false},
        {"ball beyond the dribbler", 60.0f, true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* tackler = man(1, 5);
        MatchPlayer* dribbler = man(0, 9);
        place(dribbler, 100.0f, 308.0f, 0.0f, 5.0f);
        place(tackler, 100.0f, 300.0f, 0.0f, 6.0f);
        AI::BALL_placeAt(Vector3{100.0f, 0.0f, 300.0f + c.ballZ}, false);
        AI::BALL_get().previousPosition = AI::BALL_get().position;
        AI::BALL_setOwner(dribbler, false);
        dribbler->state = 27;
        rules_test::gEvents.clear();
        AI::TACKLE_startTackle(tackler, dribbler, 0);
        ASSERT_EQ(tackler->state, 36) << c.what;
        EXPECT_TRUE(rules_test::posted(119)) << c.what;
        runTackle(tackler, 60);
        EXPECT_EQ(dribbler->state, 7) << c.what; // he goes down either way
        EXPECT_EQ(rules_test::posted(59), c.foul) << c.what;
        EXPECT_TRUE(rules_test::posted(121) && rules_test::posted(123)) << c.what;
        if (c.foul) {
            // The referee judged the report: offender and victim as the tackle made them.
            EXPECT_EQ(AI::REF_decision().offender, tackler) << c.what;
            EXPECT_EQ(AI::REF_decision().victim, dribbler) << c.what;
            EXPECT_EQ(AI::REF_state().state, 17) << c.what;
        } else {
            EXPECT_EQ(AI::BALL_get().lastTouch, tackler) << c.what;
            const AI::MatchStatsPlayerRow* row = AI::STATS_rowOf(1, tackler->playerId);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->tackles, 1) << c.what;
        }
        EXPECT_NE(tackler->state, 36) << c.what;
    }
}

// A tackle is aimed from where the tackler goes in, and his own run carries him on while he is
// slid toward the ball: at the contact frame a ball within his reach must lie just in front of
// him, where his kicking foot comes through, never beside him or behind him with his run taken
// past it. Either way round (mirrored), for the slides and the strips alike.
TEST_F(TackleTest, ATackleBringsHisFootAndNotHisWholeRunToTheBall) {
    struct Case {
        const char* clip;
        float x, z; // the still ball, from the tackler at the origin facing +z (mirrored: -x)
    } cases[] = {
        {"SLIDETACKLE_0L", 0.0f, 80.0f},     {"SLIDETACKLE_0L", 0.0f, 150.0f},
        {"SLIDETACKLE_90L", 40.0f, 120.0f},  {"SLIDETACKLE_180L", 45.0f, 100.0f},
        {"STRIP_0L_SUCCESS", 0.0f, 40.0f},   {"STRIP_0L_SUCCESS", 0.0f, 75.0f},
        {"STRIP_90L_SUCCESS", 10.0f, 50.0f}, {"STRIP_180L_SUCCESSFUL", 12.0f, 30.0f},
    };
    // A bank of the catalogue with the clips' root runs, which it finds in the procedural
    // sources as it loads.
    Tools::AnimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                         &catalogue, &error))
        << error;
    Animation::ProceduralMotionLibrary motions;
    ASSERT_TRUE(motions.Set(catalogue.motions.data(), int(catalogue.motions.size())));
    struct Library {
        explicit Library(const Animation::MotionLibrary* l) { Animation::SetMotionLibrary(l); }
        ~Library() { Animation::SetMotionLibrary(nullptr); }
    } library(&motions);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
    Animation::SequenceBank bank;
    ASSERT_EQ(bank.Load(bytes.data(), bytes.size(), nullptr, false), Animation::BANK_OK);
    const Vector3 start{0.0f, 0.0f, 0.0f};
    for (const Case& c : cases)
        for (float mirror : {1.0f, -1.0f}) {
            SCOPED_TRACE(std::string(c.clip) + (mirror < 0.0f ? " mirrored" : ""));
            const Animation::ClipSequence* clip = tackle_common::asClip(bank.FindByName(c.clip));
            ASSERT_NE(clip, nullptr);
            const Vector3 ball{c.x * mirror, 0.0f, c.z};
            AI::BALL_placeAt(ball, false);
            Vector3 move{};
            const bool strip = c.clip[0] == 'S' && c.clip[1] == 'T';
            const int frame = AI::TACKLE_computeReach(start, clip, 0.0f, mirror, &move, strip);
            ASSERT_GT(frame, 0);
            // Where his own run takes his root by the contact frame, on top of the slide.
            float distance = 0.0f, heading = 0.0f;
            clip->GetMoveBetween(0.0f, float(frame), 0.0f, mirror < 0.0f, &distance, &heading);
            const Vector3 root{move.x + distance * MATH_sin(heading), 0.0f,
                               move.z + distance * MATH_cos(heading)};
            const float facing = clip->GetTurnBetween(0.0f, float(frame), mirror < 0.0f);
            const float gap = AI::GEOM_groundDistance(root, ball);
            EXPECT_LT(gap, 24.0f);
            EXPECT_LT(
                std::fabs(GEOM_wrapTurns(MATH_atan2(ball.x - root.x, ball.z - root.z) - facing)),
                0.125f);
        }
}

// A keeper's standing tackle on a dribbler running at his goal, in his own penalty area, takes
// the ball into his hands; the same tackle by an outfield defender only knocks it on, and so does
// the keeper's outside his area. Before, the keeper's won ball ran on into his own net.
TEST_F(TackleTest, AKeepersStripInHisAreaTakesTheBallIntoHisHands) {
    struct Case {
        const char* what;
        int tackler;    // roster index: 0 is the keeper
        float fromLine; // how far out from his goal line
        bool held;
    } cases[] = {
        {"keeper in his area", 0, 200.0f, true},
        {"outfield defender at the same spot", 5, 200.0f, false},
        {"keeper outside his area", 0, 900.0f, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* tackler = man(1, c.tackler);
        MatchPlayer* dribbler = man(0, 9);
        // The end whose area is the keeper's own, and up the pitch from it.
        const float hl = AI::FIELD_get().halfLength;
        MatchPlayer* keeper = man(1, 0);
        const float end =
            AI::KEEPER_isInOwnPenaltyArea(keeper, Vector3{0.0f, 0.0f, hl - 100.0f}) ? 1.0f : -1.0f;
        const float z = end * (hl - c.fromLine);
        const float up = end > 0.0f ? 0.5f : 0.0f; // the heading away from his goal
        place(tackler, 0.0f, z, up, 4.0f);
        place(dribbler, 0.0f, z - end * 12.0f, up + 0.5f, 6.0f);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, z - end * 6.0f}, false);
        AI::BALL_get().previousPosition = Vector3{0.0f, 0.0f, z - end * 14.0f};
        AI::BALL_kick(&AI::BALL_get().path, Vector3{0.0f, 0.0f, end * 8.0f}, 0.0f, 0.0f, -1,
                      AI::BALL_NO_FACING);
        dribbler->state = 27;
        AI::TACKLE_startTackle(tackler, dribbler, AI::TACKLE_STRIP);
        ASSERT_EQ(tackler->state, 36) << c.what;
        runTackle(tackler, 60);
        EXPECT_EQ(AI::BALL_get().lastTouch, tackler) << c.what;
        EXPECT_EQ(AI::BALL_get().owner == tackler && tackler->state == 20, c.held) << c.what;
        if (c.held) {
            EXPECT_EQ(AI::BALL_get().holder, tackler) << c.what;
        }
    }
}

// A tackle that touches neither ball nor man reports a miss when its animation ends.
TEST_F(TackleTest, MissedTackleIsReportedAtTheEnd) {
    MatchPlayer* tackler = man(1, 5);
    MatchPlayer* dribbler = man(0, 9);
    place(dribbler, 100.0f, 500.0f, 0.0f, 5.0f);
    place(tackler, 100.0f, 300.0f, 0.0f, 6.0f);
    AI::BALL_placeAt(Vector3{100.0f, 0.0f, 520.0f}, false);
    AI::TACKLE_startTackle(tackler, dribbler, 0);
    rules_test::gEvents.clear();
    runTackle(tackler, 60);
    EXPECT_NE(tackler->state, 36);
    EXPECT_NE(dribbler->state, 7);
    EXPECT_TRUE(rules_test::posted(123));
    EXPECT_TRUE(rules_test::posted(116));
    EXPECT_FALSE(rules_test::posted(59));
}

// Only one player of a team jostles or wins a paired challenge at a time; the other team is free.
TEST_F(TackleTest, OneJostlerPerTeam) {
    struct Case {
        const char* what;
        int busySide;
        int busyState;
        bool started;
    } cases[] = {
        {"team-mate jostling", 1, 37, false},
        {"team-mate winning a paired challenge", 1, 32, false},
        {"opponent jostling", 0, 37, true},
        {"team-mate closing down", 1, 31, true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* jostler = man(1, 5);
        MatchPlayer* dribbler = man(0, 9);
        man(c.busySide, 3)->state = c.busyState;
        place(dribbler, 100.0f, 300.0f, 0.0f, 6.0f);
        place(jostler, 130.0f, 290.0f, 0.0f, 6.0f);
        AI::BALL_placeAt(Vector3{100.0f, 0.0f, 330.0f}, false);
        AI::BALL_setOwner(dribbler, false);
        AI::TACKLE_startJostle(jostler, dribbler);
        // Once started he jostles or, out of reach, closes down: either way he left state 0.
        EXPECT_EQ(jostler->state != 0, c.started) << c.what;
        EXPECT_EQ(AI::TACKLE_noTeammateChallenging(jostler), c.busySide != 1 || c.busyState == 31)
            << c.what;
        const Animation::Sequence* clip =
            tackle_common::findSequence("JOSTLE_AGGR_TACKLE_FOUL_RIGHT");
        const Animation::Sequence* partner =
            tackle_common::findSequence("JOSTLE_AGGR_TACKLE_FOUL_RIGHT_2");
        EXPECT_EQ(AI::TACKLE_playPairedChallenge(jostler, dribbler, clip, partner), c.started)
            << c.what;
    }
}

// A defender whose first touch would meet a ball an opponent is dribbling takes it clean only when
// his tackling class is above the dribbler's dribbling class and he comes in on the ball's side
// within his tackling class's angle; else (an even match too) the dribbler keeps it and the
// defender jostles with him. A carrier standing on the ball is not dribbling: the first touch
// goes ahead.
TEST_F(TackleTest, AFirstTouchOnADribbledBallIsTakenCleanOnlyByTheBetterTackler) {
    set("ATTRIBUTE_EX", 85);
    set("ATTRIBUTE_GOOD", 70);
    set("ATTRIBUTE_AVG", 50);
    constexpr int kGood = 90, kAverage = 60, kPoor = 30;
    struct Case {
        const char* what;
        int tackling;
        int dribbling;
        float x, z; // the defender; the dribbler runs up the pitch at (100, 300), ball 30 ahead
        bool clean;
        bool onDribble = true;
    } cases[] = {
        {"poor tackler at the ball of a good carrier standing on it", kPoor, kGood, 140.0f, 300.0f,
         false, false},
        {"good tackler in front of a poor dribbler", kGood, kPoor, 100.0f, 360.0f, true},
        {"good tackler beside a poor dribbler", kGood, kPoor, 140.0f, 300.0f, true},
        {"good tackler beside a good dribbler", kGood, kGood, 140.0f, 300.0f, false},
        {"good tackler behind a good dribbler", kGood, kGood, 100.0f, 250.0f, false},
        {"poor tackler in front of a poor dribbler", kPoor, kPoor, 100.0f, 360.0f, false},
        {"average tackler in front of a poor dribbler", kAverage, kPoor, 100.0f, 360.0f, true},
        {"poor tackler beside a poor dribbler", kPoor, kPoor, 140.0f, 300.0f, false},
        {"poor tackler in front of a good dribbler", kPoor, kGood, 100.0f, 360.0f, false},
    };
    for (const Case& c : cases) {
        AI::PLAYER_releaseAnimControllers();
        AI::MATCH_setPeopleHooks(nullptr);
        TearDown();
        SetUp();
        AI::MATCH_setPeopleHooks(&tackle_test::squadPeople());
        AI::PLAYER_initMoveGroups();
        AI::PLAYER_createAnimControllers();
        set("ATTRIBUTE_EX", 85);
        set("ATTRIBUTE_GOOD", 70);
        set("ATTRIBUTE_AVG", 50);
        MatchPlayer* defender = man(1, 5);
        MatchPlayer* dribbler = man(0, 9);
        TEAMSHEET_get()->teams[1].players[defender->index].attributes[AI::ATTR_TACKLING] =
            uint8_t(c.tackling);
        TEAMSHEET_get()->teams[0].players[dribbler->index].attributes[AI::ATTR_DRIBBLING] =
            uint8_t(c.dribbling);
        place(dribbler, 100.0f, 300.0f, 0.0f, 6.0f);
        place(defender, c.x, c.z, 0.5f, 5.0f);
        AI::BALL_placeAt(Vector3{100.0f, 0.0f, 330.0f}, false);
        AI::BALL_setOwner(dribbler, false);
        if (Animation::PlayerController* ctl = AI::PLAYER_animController(dribbler)) {
            ctl->SetPosition(dribbler->body.position);
            ctl->SetFacing(0.0f);
        }
        ASSERT_TRUE(AI::PLAYER_enterBallControl(dribbler)) << c.what;
        if (c.onDribble) {
            ASSERT_TRUE(AI::PLAYER_startDribble(dribbler, 6.0f, nullptr)) << c.what;
        }
        ASSERT_EQ(dribbler->state, 27) << c.what;
        EXPECT_EQ(AI::TACKLE_takesDribbledBall(defender, dribbler), c.clean) << c.what;
        // Through his trap: the first touch starts unless a dribbler keeps the ball from him.
        AI::TRAP_startStand(defender, 10);
        ASSERT_EQ(defender->state, 28) << c.what;
        AI::TRAP_start(defender, AI::TRAP_record("0SP_FOOT_TRAPG"));
        const bool kept = c.onDribble && !c.clean;
        EXPECT_EQ(defender->state == 28, !kept) << c.what << ": state " << defender->state;
        if (kept) {
            EXPECT_EQ(AI::BALL_get().owner, dribbler) << c.what;
            EXPECT_EQ(AI::BALL_get().lastToucher, dribbler) << c.what;
        }
    }
    AI::PLAYER_releaseAnimControllers();
    AI::MATCH_setPeopleHooks(nullptr);
}

// After his automatic tackle the jostler carries on with the ball he won, dribbling it as its
// owner; one that someone else has taken meanwhile he leaves to them, and one that ran on out of
// his reach is loose.
TEST_F(TackleTest, AJostlerWhoWonTheBallDribblesItAway) {
    struct Case {
        const char* what;
        bool takenByAnother;
        float ahead;
        int state;
        bool owns;
    } cases[] = {
        {"the ball he won", false, 30.0f, 27, true},
        {"taken by a team-mate meanwhile", true, 30.0f, 3, false},
        {"run on out of his reach", false, 250.0f, 3, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* jostler = man(1, 5);
        MatchPlayer* other = man(1, 7);
        place(jostler, 130.0f, 290.0f, 0.0f, 4.0f);
        AI::BALL_placeAt(Vector3{130.0f, 0.0f, 290.0f + c.ahead}, false);
        AI::BALL_setOwner(c.takenByAnother ? other : jostler, false);
        AI::PLAYER_setState(jostler, 37, false, 0, 0);
        jostler->subState = 1;
        AI::JostleWork& w = AI::TACKLE_recordOf(jostler)->work.jostle;
        w.opponent = man(0, 9);
        w.autoEndTick = AI::MATCH_state().tick + 1;
        AI::MATCH_state().tick += 1;
        AI::PLAYER_stepState(jostler);
        EXPECT_EQ(jostler->state, c.state) << c.what;
        EXPECT_EQ(AI::BALL_get().owner, c.owns ? jostler : (c.takenByAnother ? other : nullptr))
            << c.what;
    }
}

// Only one player of a team blocks at a time; the first of the on-pitch list is not counted.
TEST_F(TackleTest, OneBlockerPerTeam) {
    struct Case {
        const char* what;
        int side, index;
        const char* clip;
        bool free;
    } cases[] = {
        {"team-mate blocking", 1, 3, "BLOCK_STAND_SHOT", false},
        {"first of the list blocking", 1, 0, "BLOCK_STAND_SHOT", true},
        {"team-mate playing another action", 1, 3, "SLIDETACKLE_0L", true},
        {"opponent blocking", 0, 3, "BLOCK_STAND_SHOT", true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const Animation::Sequence* clip = tackle_common::findSequence(c.clip);
        ASSERT_NE(clip, nullptr) << c.clip;
        MatchPlayer* busy = man(c.side, c.index);
        AI::PLAYER_setState(busy, 6, false, 30, 0);
        tackle_common::playClip(busy, clip, 0.0f, 0.0f, false);
        EXPECT_EQ(AI::TACKLE_isBlocking(busy), clip->Column() == 17) << c.what;
        EXPECT_EQ(AI::TACKLE_noTeammateBlocking(man(1, 5)), c.free) << c.what;
        if (!c.free) {
            EXPECT_FALSE(AI::TACKLE_tryBlock(man(1, 5), true, true, true)) << c.what;
        }
    }
}

// A shot struck straight at a defender facing it is blocked with a clip whose foot meets the
// line of the kick; a defender facing the way of the kick never blocks.
TEST_F(TackleTest, BlockNeedsTheBallComingAtHim) {
    struct Case {
        const char* what;
        float facing;
        bool blocks;
    } cases[] = {
        {"facing the kicker", 0.5f, true},
        {"facing away", 0.0f, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* kicker = man(0, 9);
        MatchPlayer* defender = man(1, 5);
        place(kicker, 0.0f, 0.0f, 0.0f, 0.0f);
        place(defender, 0.0f, 150.0f, c.facing, 0.0f);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 20.0f}, false);
        AI::BALL_setLastToucher(kicker);
        // A shot along +z: fixed 8 ticks ahead.
        const bool started = AI::TACKLE_tryBlock(defender, false, true, false);
        EXPECT_EQ(started, c.blocks) << c.what;
        EXPECT_EQ(AI::TACKLE_isBlocking(defender), c.blocks) << c.what;
    }
}

// Right after his own touch, a player following through still blocks the pass an opponent is
// about to play at him; later in the follow-through he only stands.
TEST_F(TackleTest, FollowThroughBlocksOnlyInItsFirstTicks) {
    struct Case {
        const char* what;
        int ticksIn;
        bool blocks;
    } cases[] = {{"first tick", 0, true}, {"ten ticks in", 10, false}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* kicker = man(0, 9);
        MatchPlayer* defender = man(1, 5);
        place(kicker, 0.0f, 0.0f, 0.0f, 0.0f);
        place(defender, 0.0f, 150.0f, 0.5f, 0.0f);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 20.0f}, false);
        AI::BALL_setOwner(kicker, false);
        // The kicker waits for the contact of a pass along +z, 8 ticks ahead.
        AI::PLAYER_setState(kicker, 27, false, 0, 0);
        kicker->subState = AI::BCS_WAIT_CONTACT;
        AI::BallControlBlock* b = AI::BALLCONTROL_block(kicker);
        b->kickRequested = 1;
        b->contactStarted = 1;
        b->request.kickDirection = 0.0f;
        b->request.passKind = 4;
        b->plannedContactTick = AI::MATCH_state().tick + 8;
        AI::TACKLE_startFollowThrough(defender, false, nullptr);
        ASSERT_EQ(defender->state, 29);
        AI::BALL_setLastToucher(kicker);
        defender->stateTicks = c.ticksIn;
        AI::TACKLE_updateFollowThrough(defender);
        EXPECT_EQ(AI::TACKLE_isBlocking(defender), c.blocks) << c.what;
        EXPECT_EQ(defender->state == 29, !c.blocks) << c.what;
    }
}

// A reacting player reads the record from his own side, drops the ball, and ignores a second
// challenge while he reacts to the first.
TEST_F(TackleTest, ReactionTurnsTheRecordAndIgnoresASecondChallenge) {
    MatchPlayer* player = man(0, 9);
    MatchPlayer* opponent = man(1, 5);
    place(player, 100.0f, 300.0f, 0.0f, 0.0f);
    place(opponent, 100.0f, 330.0f, 0.5f, 0.0f);
    AI::BALL_placeAt(Vector3{100.0f, 0.0f, 310.0f}, false);
    AI::BALL_setOwner(player, false);
    AI::TackleContact record{};
    record.contactBone = 14;
    record.challenger = player; // the record is written from his side
    record.target = opponent;
    record.challengerBalance = 2;
    record.targetBalance = 1;
    AI::TACKLE_startReaction(player, opponent, 1, &record);
    ASSERT_EQ(player->state, 34);
    const AI::ReactionWork& w = AI::TACKLE_recordOf(player)->work.reaction;
    EXPECT_EQ(w.contact.challenger, opponent);
    EXPECT_EQ(w.contact.target, player);
    EXPECT_EQ(w.contact.targetBalance, 2);
    EXPECT_EQ(w.contact.challengerBalance, 1);
    EXPECT_EQ(AI::BALL_get().owner, nullptr);
    EXPECT_EQ(w.mode, 1);
    AI::TACKLE_startReaction(player, man(1, 6), 0, nullptr);
    EXPECT_EQ(w.mode, 1);
    EXPECT_EQ(w.opponent, opponent);
}

// A paired challenge: the winning pair puts the challenger into the ball-winning state and the
// dribbler down; the fouling pair puts both down and reports the foul to the referee.
TEST_F(TackleTest, PairedChallengeWinsOrFouls) {
    struct Case {
        const char* clip;
        const char* partner;
        int challengerState;
        bool foul;
    } cases[] = {
        {"JOSTLE_AGGR_TACKLE_RIGHT", "JOSTLE_AGGR_TACKLE_RIGHT_2", 32, false},
        {"JOSTLE_AGGR_TACKLE_FOUL_RIGHT", "JOSTLE_AGGR_TACKLE_FOUL_RIGHT_2", 7, true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* challenger = man(1, 5);
        MatchPlayer* dribbler = man(0, 9);
        place(dribbler, 100.0f, 300.0f, 0.0f, 6.0f);
        place(challenger, 130.0f, 290.0f, 0.0f, 6.0f);
        AI::BALL_placeAt(Vector3{100.0f, 0.0f, 330.0f}, false);
        AI::BALL_setOwner(dribbler, false);
        rules_test::gEvents.clear();
        const Animation::Sequence* clip = tackle_common::findSequence(c.clip);
        const Animation::Sequence* partner = tackle_common::findSequence(c.partner);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(clip->GetVariant(1), partner) << c.clip; // the partner is the chain's second
        ASSERT_TRUE(AI::TACKLE_playPairedChallenge(challenger, dribbler, clip, partner));
        EXPECT_EQ(challenger->state, c.challengerState) << c.clip;
        EXPECT_EQ(dribbler->state, 7) << c.clip;
        EXPECT_TRUE(rules_test::posted(119) && rules_test::posted(120)) << c.clip;
        EXPECT_EQ(rules_test::posted(59), c.foul) << c.clip;
        if (c.foul) {
            EXPECT_EQ(AI::REF_decision().offender, challenger) << c.clip;
            EXPECT_EQ(AI::BALL_get().owner, nullptr) << c.clip;
        } else {
            EXPECT_EQ(AI::BALL_get().lastToucher, challenger) << c.clip;
        }
    }
}

// The winner of a paired challenge facing his own line, at it, keeps the ball in play: his knock
// is played short rather than behind or into his own net. Away from the line it goes where the
// clip puts it.
TEST_F(TackleTest, AWonBallAtHisOwnLineIsKeptInPlay) {
    for (const bool atLine : {false, true}) {
        TearDown();
        SetUp();
        MatchPlayer* challenger = man(1, 5);
        MatchPlayer* dribbler = man(0, 9);
        const int ownEnd = AI::END_defendedBy(AI::MATCH_team(1).direction);
        const float sign = ownEnd == 1 ? 1.0f : -1.0f;
        const float facing = (ownEnd == 1 ? 0.0f : 0.5f) - 0.27f;
        const float z = sign * (atLine ? AI::FIELD_get().halfLength - 45.0f : 0.0f);
        place(dribbler, 100.0f, z, facing, 6.0f);
        place(challenger, 100.0f + 30.0f * MATH_cos(facing), z - 30.0f * MATH_sin(facing), facing,
              6.0f);
        AI::BALL_placeAt(
            Vector3{100.0f + 30.0f * MATH_sin(facing), 0.0f, z + 30.0f * MATH_cos(facing)}, false);
        AI::BALL_setOwner(dribbler, false);
        const Animation::Sequence* clip = tackle_common::findSequence("JOSTLE_AGGR_TACKLE_RIGHT");
        const Animation::Sequence* partner =
            tackle_common::findSequence("JOSTLE_AGGR_TACKLE_RIGHT_2");
        ASSERT_TRUE(AI::TACKLE_playPairedChallenge(challenger, dribbler, clip, partner));
        const int serial = AI::BALL_get().flightSerial;
        for (int t = 0; t < 80 && AI::BALL_get().flightSerial == serial; ++t) {
            AI::MATCH_state().tick += 1;
            AI::PLAYER_stepState(challenger);
        }
        ASSERT_NE(AI::BALL_get().flightSerial, serial) << "the won ball was knocked on";
        EXPECT_TRUE(AI::BALLPATH_staysOnPitch(40)) << (atLine ? "at his line" : "in midfield");
    }
}

// A computer jostler whose clean tackle does not fit goes in with the fouling pair, except with
// the ball in the area his team defends (there it would give a penalty away, even when the duel
// began outside the area), except when he is already booked (it would be his second caution) and
// except against a dribbler through on goal (the referee sends him off for denying the chance):
// then he keeps jostling.
TEST_F(TackleTest, AComputerJostlerDoesNotFoulInHisOwnAreaOrWhenBookedOrLastMan) {
    struct Case {
        const char* what;
        bool inArea;
        bool booked;
        bool throughOnGoal;
        bool fouls;
    } cases[] = {
        {"in midfield", false, false, false, true},
        {"in his own area", true, false, false, false},
        {"booked, in midfield", false, true, false, false},
        {"the dribbler through on goal", false, false, true, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const AI::BallWorldHooks saved = AI::BALL_hooks();
        AI::BallWorldHooks hooks = saved;
        hooks.inShootingRange = c.throughOnGoal ? [](const MatchPlayer*) { return true; }
                                                : [](const MatchPlayer*) { return false; };
        AI::BALL_setWorldHooks(&hooks);
        MatchPlayer* jostler = man(1, 5);
        MatchPlayer* dribbler = man(0, 9);
        const int ownEnd = AI::END_defendedBy(AI::MATCH_team(1).direction);
        const float sign = ownEnd == 1 ? 1.0f : -1.0f;
        const float z = sign * (c.inArea ? AI::FIELD_get().halfLength - 300.0f : 300.0f);
        place(dribbler, 100.0f, z, 0.0f, 6.0f);
        place(jostler, 130.0f, z - 10.0f, 0.0f, 6.0f);
        // The ball too far behind his foot for the clean tackle (and still in the area).
        AI::BALL_placeAt(Vector3{100.0f, 0.0f, z - sign * 400.0f}, false);
        if (c.booked) AI::STATS_recordCard(1, jostler->playerId, 1);
        // In the duel, its working area his.
        jostler->state = 37;
        AI::TACKLE_clearWork(jostler);
        AI::JostleWork& w = AI::TACKLE_recordOf(jostler)->work.jostle;
        w.opponent = dribbler;
        w.side = 1;
        w.aggressive = 1;
        // Granted when the duel began outside the area; never to a booked man.
        w.mayTackleAggressively = c.booked ? 0 : 1;
        const Animation::Sequence* clip = nullptr;
        const Animation::Sequence* partner = nullptr;
        AI::TACKLE_chooseAggressiveTackle(jostler, &clip, &partner);
        AI::BALL_setWorldHooks(&saved);
        if (c.fouls) {
            EXPECT_EQ(clip, tackle_common::findSequence("JOSTLE_AGGR_TACKLE_FOUL_LEFT")) << c.what;
        } else {
            EXPECT_EQ(clip, nullptr) << c.what;
            EXPECT_FALSE(AI::TACKLE_playPairedChallenge(jostler, dribbler, clip, partner))
                << c.what;
        }
    }
}

// Shoulder to shoulder with a dribbler through on goal, a computer jostler granted the cynical
// foul at the start of the duel pulls him back (a foul report), once; without that grant, with
// the dribbler not through, or before the two are engaged, he keeps jostling.
TEST_F(TackleTest, AComputerJostlerMayPullBackADribblerThroughOnGoal) {
    struct Case {
        const char* what;
        bool mayDeny;
        bool throughOnGoal;
        bool engaged;
        bool fouls;
    } cases[] = {
        {"granted, through on goal", true, true, true, true},
        {"not granted", false, true, true, false},
        {"not through on goal", true, false, true, false},
        {"not yet engaged", true, true, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const AI::BallWorldHooks saved = AI::BALL_hooks();
        AI::BallWorldHooks hooks = saved;
        hooks.inShootingRange = c.throughOnGoal ? [](const MatchPlayer*) { return true; }
                                                : [](const MatchPlayer*) { return false; };
        AI::BALL_setWorldHooks(&hooks);
        MatchPlayer* jostler = man(1, 5);
        MatchPlayer* dribbler = man(0, 9);
        place(dribbler, 0.0f, 300.0f, 0.0f, 6.0f);
        place(jostler, 40.0f, 300.0f, 0.0f, 6.0f);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 330.0f}, false);
        AI::BALL_setOwner(dribbler, false);
        jostler->positioning.task = 1;
        AI::TACKLE_startJostle(jostler, dribbler);
        AI::PLAYER_setState(jostler, 37, false, 0, 0);
        AI::JostleWork& w = AI::TACKLE_recordOf(jostler)->work.jostle;
        w.opponent = dribbler;
        w.meter = 0.375f;
        w.engaged = c.engaged ? 1 : 0;
        w.mayDenyChance = c.mayDeny ? 1 : 0;
        // Too early in the duel for the computer to ask for a tackle.
        w.minTicks = 1000;
        w.tackleRequested = 0;
        jostler->stateStartTick = AI::MATCH_state().tick;
        rules_test::gEvents.clear();
        AI::TACKLE_updateJostle(jostler);
        EXPECT_EQ(rules_test::posted(59), c.fouls) << c.what;
        if (c.fouls) {
            // Once: the grant is spent.
            rules_test::gEvents.clear();
            AI::TACKLE_updateJostle(jostler);
            EXPECT_FALSE(rules_test::posted(59)) << c.what;
        }
        AI::BALL_setWorldHooks(&saved);
    }
}

// A jostler running level with a dribbler, the ball rolling on ahead of them both at their pace,
// goes in with the clean tackle that wins it, from either side: the lunge carries him on toward
// where the ball will be when his foot arrives. A ball run well clear of the dribbler is out of
// that reach and gets the fouling pair, and so does one rolling a stride out to his side: his
// kicking foot comes through straight ahead of him, never across the dribbler's line.
TEST_F(TackleTest, AJostlerLevelWithARollingBallTacklesCleanly) {
    struct Case {
        const char* what;
        float across;    // the jostler's side of the dribbler's ball line
        float along;     // his place along it, from the dribbler
        float ballAhead; // the ball's lead on the dribbler
        const char* clip;
    } cases[] = {
        {"on one side", -25.0f, 20.0f, 25.0f, "JOSTLE_AGGR_TACKLE_RIGHT"},
        {"on the other", 25.0f, 20.0f, 25.0f, "JOSTLE_AGGR_TACKLE_LEFT"},
        {"ball run clear", -25.0f, 20.0f, 140.0f, "JOSTLE_AGGR_TACKLE_FOUL_RIGHT"},
        {"ball a stride to his side", -35.0f, 30.0f, 25.0f, "JOSTLE_AGGR_TACKLE_FOUL_RIGHT"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* jostler = man(1, 5);
        MatchPlayer* dribbler = man(0, 9);
        place(dribbler, 100.0f, 0.0f, 0.0f, 6.0f);
        place(jostler, 100.0f + c.across, c.along, 0.0f, 6.0f);
        AI::BALL_placeAt(Vector3{100.0f, 0.0f, c.ballAhead}, false);
        AI::BALL_kick(&AI::BALL_get().path, Vector3{0.0f, 0.0f, 6.0f}, 0.0f, 0.0f, -1,
                      AI::BALL_NO_FACING);
        jostler->state = 37;
        AI::TACKLE_clearWork(jostler);
        AI::JostleWork& w = AI::TACKLE_recordOf(jostler)->work.jostle;
        w.opponent = dribbler;
        w.side = c.across < 0.0f ? -1 : 1;
        w.aggressive = 1;
        w.mayTackleAggressively = 1;
        const Animation::Sequence* clip = nullptr;
        const Animation::Sequence* partner = nullptr;
        AI::TACKLE_chooseAggressiveTackle(jostler, &clip, &partner);
        EXPECT_EQ(clip, tackle_common::findSequence(c.clip)) << c.what;
        ASSERT_NE(clip, nullptr) << c.what;
        EXPECT_EQ(partner, clip->GetVariant(1)) << c.what;
    }
}

// A computer jostler with the licence to go in hard, his waiting time over, lunges at a dribbler
// from either side but never from behind him: whether his angle around the dribbler's ball line
// or the dribbler's own facing puts him behind, he keeps jostling instead of giving away the
// challenge the referee books.
TEST_F(TackleTest, AComputerJostlerNeverGoesInFromBehind) {
    struct Case {
        const char* what;
        float around;         // turns around the dribbler from his ball line
        float dribblerFacing; // turns; the ball runs toward +z (facing 0)
        bool goesIn;
    } cases[] = {
        {"beside him, right", 0.15f, 0.0f, true},
        {"beside him, left", -0.15f, 0.0f, true},
        {"behind him, right", 0.36f, 0.0f, false},
        {"behind him, left", -0.36f, 0.0f, false},
        {"beside the ball line, dribbler looking away", 0.15f, -0.3f, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* jostler = man(1, 5);
        MatchPlayer* dribbler = man(0, 9);
        place(dribbler, 0.0f, 300.0f, c.dribblerFacing, 6.0f);
        place(jostler, 40.0f * MATH_sin(c.around), 300.0f + 40.0f * MATH_cos(c.around), 0.0f, 6.0f);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 330.0f}, false);
        AI::BALL_setOwner(dribbler, false);
        // The team AI sends him at the dribbler: without the task he would leave closing down.
        jostler->positioning.task = 1;
        AI::TACKLE_startJostle(jostler, dribbler);
        AI::PLAYER_setState(jostler, 37, false, 0, 0);
        AI::JostleWork& w = AI::TACKLE_recordOf(jostler)->work.jostle;
        w.opponent = dribbler;
        w.meter = 0.375f;
        w.mayTackleAggressively = 1;
        w.minTicks = 0;
        w.tackleRequested = 0;
        jostler->stateStartTick = AI::MATCH_state().tick - 100;
        AI::TACKLE_updateJostle(jostler);
        // Still jostling he may have asked for the tackle; back to closing down he did not go in
        // (the state's working area is then no longer the jostle's); any other state is the
        // challenge itself.
        const bool wentIn = jostler->state == 37 ? w.tackleRequested != 0 : jostler->state != 31;
        EXPECT_EQ(wentIn, c.goesIn) << c.what << " (state " << jostler->state << ")";
    }
}

// The match a marking instance sees in the tests below: one opponent and the ball.
struct MarkingScene {
    bool hasOpponent = true;
    Vector3 opponent{0.0f, 0.0f, 0.0f};
    Vector3 ball{0.0f, 0.0f, 30.0f};
    float toBall = 0.0f;
    // A person steering the defender himself.
    bool manual = false;
    float manualTravel = 0.0f;
    float manualSpeed = 0.0f;
    // Who steers him when he does not steer himself, and whether his last stick move could strafe.
    int32_t control = Animation::MARKING_COMPUTER;
    bool strafe = false;
};
MarkingScene g_scene;

constexpr Animation::MarkingWorld kTestWorld = {
    [](int32_t, Vector3* position, Vector3* velocity, float* toBall) {
        *position = g_scene.opponent;
        *velocity = Vector3{0.0f, 0.0f, 0.0f};
        *toBall = g_scene.toBall;
        return g_scene.hasOpponent;
    },
    [](Vector3* position, Vector3* velocity) {
        *position = g_scene.ball;
        *velocity = Vector3{0.0f, 0.0f, 0.0f};
    },
    [](int32_t, const Vector3&, Vector3* out) {
        *out = Vector3{0.0f, 0.0f, -2000.0f};
    },
    [](int32_t) { return g_scene.manual ? Animation::MARKING_PERSON : g_scene.control; },
    [](int32_t, bool strafe, float* travel, float* speed) {
        g_scene.strafe = strafe;
        if (!g_scene.manual) return false;
        *travel = g_scene.manualTravel;
        *speed = g_scene.manualSpeed;
        return true;
    },
};

class MarkingInstanceTest : public TackleTest {
  protected:
    void SetUp() override {
        TackleTest::SetUp();
        AI::PLAYER_initMoveGroups();
        Animation::SetMarkingWorld(&kTestWorld);
        g_scene = MarkingScene{};
    }
    void TearDown() override {
        held_.Release();
        TackleTest::TearDown();
    }
    Animation::SequenceInstanceRef make(const Vector3& at, float facing) {
        const AI::PlayerMoveGroups& g = AI::PLAYER_moveGroups();
        Animation::SequenceInstanceRef handle = Animation::MakeInstance<Animation::MarkingInstance>(
            int32_t(0), g.marking, g.phase, 0.0f, 0.0f, 0.0f, int32_t(1));
        held_ = handle;
        if (handle) {
            marking()->SetParameters(220.0f, 3.2f, 3.2f, false);
            handle->Place(at, facing);
        }
        return handle;
    }
    Animation::MarkingInstance* marking() {
        return static_cast<Animation::MarkingInstance*>(held_.Get());
    }
    Animation::SequenceInstanceRef held_;
};

// The locomotion runs the marking group while the ball is near and the running group beyond 448.
TEST_F(MarkingInstanceTest, MoveGroupByBallDistance) {
    struct Case {
        float ballZ;
        bool marking;
    } cases[] = {{300.0f, true}, {447.0f, true}, {449.0f, false}, {1200.0f, false}};
    const AI::PlayerMoveGroups& g = AI::PLAYER_moveGroups();
    ASSERT_NE(g.marking, nullptr);
    ASSERT_NE(g.phase, nullptr);
    for (const Case& c : cases) {
        g_scene.ball = Vector3{0.0f, 0.0f, c.ballZ};
        g_scene.opponent = Vector3{0.0f, 0.0f, c.ballZ - 20.0f};
        ASSERT_TRUE(make(Vector3{0.0f, 0.0f, 0.0f}, 0.0f));
        marking()->Advance(1.0f);
        EXPECT_EQ(marking()->CurrentGroup(), c.marking ? g.marking : g.phase) << c.ballZ;
        EXPECT_EQ(marking()->Kind(), Animation::KIND_MARKING);
        held_.Release();
    }
}

// The approach offset stays within an eighth of a turn and follows the opponent's turn to the
// ball by at most 0.01 turn a tick.
TEST_F(MarkingInstanceTest, ApproachOffsetIsBoundedAndFollowsSlowly) {
    g_scene.opponent = Vector3{0.0f, 0.0f, 200.0f};
    g_scene.ball = Vector3{0.0f, 0.0f, 230.0f};
    g_scene.toBall = 0.0f;
    ASSERT_TRUE(make(Vector3{0.0f, 0.0f, 0.0f}, 0.0f));
    marking()->Advance(0.0f);
    float last = marking()->ApproachOffset();
    for (int t = 0; t < 60; ++t) {
        // The opponent turns his ball line round to his left, and then back.
        g_scene.toBall = t < 30 ? -0.01f * float(t) : -0.3f + 0.01f * float(t - 30);
        marking()->Advance(1.0f);
        const float now = marking()->ApproachOffset();
        EXPECT_LE(std::fabs(now), 0.125f + 1e-6f) << t;
        EXPECT_LE(std::fabs(now - last), 0.01f + 1e-6f) << t;
        last = now;
    }
}

// The approach point beside the opponent changes only when another is clearly (16 units) nearer.
TEST_F(MarkingInstanceTest, ApproachPointChangesOnlyWhenClearlyNearer) {
    g_scene.opponent = Vector3{0.0f, 0.0f, 500.0f};
    g_scene.ball = Vector3{0.0f, 0.0f, 530.0f};
    g_scene.toBall = 0.0f;
    // A (to the opponent's +x side) is nearest.
    ASSERT_TRUE(make(Vector3{200.0f, 0.0f, 500.0f}, 0.0f));
    marking()->Advance(0.0f);
    EXPECT_EQ(marking()->ApproachChoice(), Animation::MarkingInstance::APPROACH_A);
    struct Step {
        Vector3 at;
        int choice;
    } steps[] = {
        // Ahead of the opponent, but A is still within 16 of C: no change.
        {{40.0f, 0.0f, 540.0f}, Animation::MarkingInstance::APPROACH_A},
        // Well ahead: C is clearly nearer.
        {{0.0f, 0.0f, 700.0f}, Animation::MarkingInstance::APPROACH_C},
        {{-200.0f, 0.0f, 500.0f}, Animation::MarkingInstance::APPROACH_B},
    };
    for (const Step& s : steps) {
        marking()->SetPosition(s.at);
        marking()->Advance(0.0f);
        EXPECT_EQ(marking()->ApproachChoice(), s.choice) << s.at.x << "," << s.at.z;
    }
    // Without an opponent the choice is reset and the ball is the target.
    g_scene.hasOpponent = false;
    marking()->Advance(0.0f);
    EXPECT_EQ(marking()->ApproachChoice(), Animation::MarkingInstance::APPROACH_NONE);
    EXPECT_FLOAT_EQ(marking()->Target().z, 530.0f);
}

// A goal-line guard at a set play throws himself in the way of a shot that meets the goal where he
// stands; a guard across the goal from it stays on his line.
TEST_F(TackleTest, AGoalLineGuardBlocksAShotAtHisPartOfTheGoal) {
    struct Case {
        const char* what;
        float guardX;
        bool blocks;
    } cases[] = {
        {"in the shot's way", 60.0f, true},
        {"across the goal", -300.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        AI::MatchState& ms = AI::MATCH_state();
        // The guard takes his post while the free kick waits, and the kick puts the ball in play.
        ms.phase = AI::PHASE_FREE_KICK;
        const float line = AI::FIELD_goalLineZ(1); // side 0 attacks +z
        MatchPlayer* kicker = man(0, 9);
        MatchPlayer* guard = man(1, 4);
        place(kicker, 60.0f, line - 430.0f, 0.0f, 0.0f);
        place(guard, c.guardX, line - 8.0f, 0.5f, 0.0f);
        AI::SETPLAY_reset();
        AI::SETPLAY_state().attackingSide = 0;
        AI::SETPLAY_startRun(guard, true);
        ASSERT_EQ(guard->state, 45);
        guard->subState = 6; // at his place on the line
        AI::SETPLAY_runnerOf(guard)->arrivalTick = ms.tick;
        AI::BALL_placeAt(Vector3{60.0f, 0.0f, line - 400.0f}, false);
        AI::BALL_setLastToucher(kicker);
        AI::BALL_kickToTarget(AI::KickToTarget{kicker, Vector3{60.0f, 30.0f, line + 20.0f}, 24,
                                               0.0f, 1, false, false});
        AI::SETPLAY_setBallSerial(AI::BALL_get().flightSerial);
        ms.phase = AI::PHASE_IN_PLAY;
        bool blocked = false;
        for (int t = 0; t < 24 && guard->state == 45; ++t) {
            ms.tick += 1;
            AI::BALL_update();
            AI::SETPLAY_stateRun(guard);
            blocked = blocked || AI::TACKLE_isBlocking(guard);
        }
        EXPECT_EQ(blocked, c.blocks);
    }
}

// A person who steers his marking defender moves where his stick points, at the speed it asks,
// while the computer would close in on the opponent; with the stick at rest he stops.
TEST_F(MarkingInstanceTest, PersonSteersWithTheStick) {
    struct Case {
        const char* what;
        bool manual;
        float speed;
        float travel; // where he travels after a second
        float wanted; // the speed he asks for
    } cases[] = {
        {"the computer steers", false, 0.0f, 0.0f, -1.0f},
        {"stick to his right", true, 7.0f, 0.25f, 7.0f},
        {"stick at rest", true, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        g_scene = MarkingScene{};
        g_scene.opponent = Vector3{0.0f, 0.0f, 400.0f};
        g_scene.ball = Vector3{0.0f, 0.0f, 430.0f};
        g_scene.manual = c.manual;
        g_scene.manualTravel = c.travel;
        g_scene.manualSpeed = c.speed;
        ASSERT_TRUE(make(Vector3{0.0f, 0.0f, 0.0f}, 0.0f)) << c.what;
        for (int t = 0; t < 60; ++t)
            marking()->Advance(1.0f);
        EXPECT_NEAR(marking()->TravelDirection(), c.travel, 0.03f) << c.what;
        if (c.wanted >= 0.0f) {
            EXPECT_FLOAT_EQ(marking()->WantedSpeed(), c.wanted) << c.what;
        }
        held_.Release();
    }
}

// Steering handed between the computer and a person: taking the stick, from the computer alone
// or from the assist button, starts 50 ticks of settling in which his stick run may strafe; after
// them it strafes only with the ball within 960 and on the way to his goal.
TEST_F(MarkingInstanceTest, TakingTheStickSettlesAndStrafesTowardHisGoal) {
    g_scene.opponent = Vector3{0.0f, 0.0f, 400.0f};
    g_scene.ball = Vector3{0.0f, 0.0f, 430.0f};
    g_scene.manualTravel = 0.5f;
    g_scene.manualSpeed = 6.0f;
    ASSERT_TRUE(make(Vector3{0.0f, 0.0f, 0.0f}, 0.0f));
    for (int t = 0; t < 60; ++t)
        marking()->Advance(1.0f);
    EXPECT_TRUE(marking()->AiSteered());
    EXPECT_LT(marking()->ControlSettle(), 0);
    struct Step {
        const char* what;
        bool manual;
        int32_t control;
        Vector3 ball;
        int ticks;
        bool ai;
        int settle; // -1: settled
        bool strafe;
    } steps[] = {
        {"a person takes him from the computer", true, 0, {0, 0, 430}, 1, false, 50, true},
        {"settling runs", true, 0, {0, 0, 430}, 49, false, 1, true},
        {"settled, ball ahead of him", true, 0, {0, 0, 430}, 3, false, -1, false},
        {"settled, ball between him and his goal", true, 0, {0, 0, -300}, 1, false, -1, true},
        {"settled, that ball beyond 960", true, 0, {0, 0, -1200}, 1, false, -1, false},
        {"he lets the computer steer",
         false,
         Animation::MARKING_ASSISTED,
         {0, 0, 430},
         1,
         true,
         -1,
         false},
        {"he takes the stick back", true, 0, {0, 0, 430}, 1, false, 50, true},
    };
    for (const Step& st : steps) {
        g_scene.manual = st.manual;
        g_scene.control = st.control;
        g_scene.ball = st.ball;
        g_scene.strafe = false;
        for (int t = 0; t < st.ticks; ++t) {
            marking()->SetPosition(Vector3{0.0f, 0.0f, 0.0f});
            marking()->Advance(1.0f);
        }
        EXPECT_EQ(marking()->AiSteered(), st.ai) << st.what;
        if (st.settle >= 0) {
            EXPECT_EQ(marking()->ControlSettle(), st.settle) << st.what;
        } else {
            EXPECT_LT(marking()->ControlSettle(), 0) << st.what;
        }
        if (!st.ai) {
            EXPECT_EQ(g_scene.strafe, st.strafe) << st.what;
        }
    }
}

// The tackle opening: near his target and turned to it, running the way he faces, with the
// opponent's next touch known and taking the ball off the line he was told of. A touch along that
// line, a run across the ball's way to the touch, a target out of reach or no touch known is none.
TEST_F(MarkingInstanceTest, TackleOpeningAtTheOpponentsTouch) {
    struct Case {
        const char* what;
        float opponentZ;
        float facingAtTouch;
        Vector3 touchPoint;
        bool told;
        bool opening;
    } cases[] = {
        {"the touch takes the ball aside", 40.0f, 0.0f, {50, 0, 110}, true, true},
        {"the touch keeps the ball on its line", 40.0f, 0.125f, {50, 0, 110}, true, false},
        {"he runs across the ball's way", 40.0f, 0.125f, {-30, 0, 110}, true, false},
        {"out of reach", 300.0f, 0.0f, {50, 0, 370}, true, false},
        {"no touch known", 40.0f, 0.0f, {50, 0, 110}, false, false},
    };
    for (const Case& c : cases) {
        g_scene = MarkingScene{};
        g_scene.opponent = Vector3{0.0f, 0.0f, c.opponentZ};
        g_scene.ball = Vector3{10.0f, 0.0f, c.opponentZ + 30.0f};
        ASSERT_TRUE(make(Vector3{0.0f, 0.0f, 0.0f}, 0.0f)) << c.what;
        marking()->Advance(0.0f);
        if (c.told) {
            marking()->NotifyOpponentTouch(5, c.facingAtTouch);
            marking()->SetOpponentTouch(5, c.touchPoint);
            marking()->Advance(0.0f);
        }
        EXPECT_EQ(marking()->HasTackleOpening(), c.opening) << c.what;
        held_.Release();
    }
}

} // namespace

namespace tackle_test {

// The ball a restart's taker holds is dead until he plays it: nobody tackles, jostles or knocks
// him off it at any restart, while the same challenges on the same man go ahead in play.
TEST_F(TackleTest, NobodyChallengesARestartTakerBeforeHePlaysTheBall) {
    struct Challenge {
        const char* what;
        void (*start)(MatchPlayer* challenger, MatchPlayer* taker);
    };
    const Challenge challenges[] = {
        {"tackle", [](MatchPlayer* c, MatchPlayer* t) { AI::TACKLE_startTackle(c, t, 0); }},
        {"jostle", [](MatchPlayer* c, MatchPlayer* t) { AI::TACKLE_startJostle(c, t); }},
        {"knocked off",
         [](MatchPlayer* c, MatchPlayer* t) {
             AI::TackleContact record{};
             record.contactBone = 14;
             record.challenger = c;
             record.target = t;
             record.challengerBalance = 1;
             record.targetBalance = 3;
             AI::TACKLE_startReaction(t, c, 1, &record);
         }},
    };
    const int phases[] = {AI::PHASE_KICK_OFF,  AI::PHASE_THROW_IN,  AI::PHASE_CORNER,
                          AI::PHASE_GOAL_KICK, AI::PHASE_FREE_KICK, AI::PHASE_IN_PLAY};
    for (const Challenge& c : challenges) {
        for (int phase : phases) {
            SCOPED_TRACE(std::string(c.what) + " in phase " + std::to_string(phase));
            TearDown();
            SetUp();
            MatchPlayer* taker = man(0, 9);
            MatchPlayer* challenger = man(1, 5);
            place(taker, 100.0f, 300.0f, 0.0f, 0.0f);
            place(challenger, 100.0f, 330.0f, 0.5f, 0.0f);
            AI::BALL_placeAt(Vector3{100.0f, 0.0f, 310.0f}, false);
            AI::BALL_setOwner(taker, false);
            taker->state = 40;
            AI::MATCH_state().phase = phase;
            const bool dead = phase != AI::PHASE_IN_PLAY;
            EXPECT_EQ(AI::PLAYER_canStartTackle(challenger), !dead);
            c.start(challenger, taker);
            const bool challenged = challenger->state != 0 || taker->state != 40;
            EXPECT_EQ(challenged, !dead);
            if (dead) {
                EXPECT_EQ(AI::BALL_get().owner, taker);
            }
        }
    }
}

} // namespace tackle_test
