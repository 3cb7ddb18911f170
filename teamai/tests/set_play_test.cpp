#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "match/ball_possession.h"
#include "match/ball_tables.h"
#include "match/controller_record.h"
#include "match/hud_feed.h"
#include "match/match_player.h"
#include "match/setplay/set_play.h"
#include "match/setplay/set_play_library.h"
#include "players/ball/next_contact.h"
#include "players/player_services.h"
#include "players/restart_taker.h"
#include "players/set_play_states.h"
#include "players/trap/trap_state.h"
#include "team_fixture.h"
#include "teamai/team_services.h"
#include "teamai/restart_setup.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/packer.h"
#include "tools/lib/setplay_writer.h"

namespace {

using team_test::TeamTest;

constexpr float kHW = 1785.0f, kHL = 2756.0f;

struct LibraryImages {
    std::vector<uint8_t> index, archive;
};

// The set plays of the default data, built by the data writer for this pitch.
LibraryImages defaultLibrary() {
    std::ifstream in(PITCHSIDE_SOURCE_DIR "/data/setplays/setplays.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Tools::SetPlayEntry> entries;
    LibraryImages images;
    std::string error;
    EXPECT_TRUE(Tools::buildSetPlaysFromText(text.str(), 2 * kHW, 2 * kHL, &entries, &error))
        << error;
    EXPECT_TRUE(Tools::buildSetPlayLibrary(entries, &images.index, &images.archive, &error))
        << error;
    return images;
}

// A tuning file of the default data set, loaded over the settings.
void loadSetPlayTestIni(const char* name) {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR "/data/ini/") + name);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty()) << name;
    SettingsDatabase::Instance().LoadText(text.str().c_str(), text.str().size(), "");
}

class SetPlays : public TeamTest {
  protected:
    void SetUp() override {
        TeamTest::SetUp();
        AI::SETPLAY_reset();
        AI::SETPLAY_setMenuChoice(0, -1, -1);
        AI::SETPLAY_setMenuChoice(1, -1, -1);
    }
    void TearDown() override {
        AI::SETPLAY_freeLibrary();
        AI::SETPLAY_setLibrarySource(nullptr, 0, nullptr, 0);
        TeamTest::TearDown();
    }
    void useLibrary(const LibraryImages& images) {
        images_ = images;
        AI::SETPLAY_setLibrarySource(images_.index.data(), int(images_.index.size()),
                                     images_.archive.data(), int(images_.archive.size()));
        AI::SETPLAY_loadLibrary();
    }
    void restart(int phase, float x, float z) {
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = phase;
        ms.restartSide = 0;
        ms.restartPoint[0] = x;
        ms.restartPoint[1] = 0.0f;
        ms.restartPoint[2] = z;
        AI::BALL_get().position = Vector3{x, 0.0f, z};
        AI::TEAM_setupRestart(0);
        // Nothing moves the players here: the wall's players are put at their places in the wall,
        // where they run to in a match, and take their stance there.
        for (int i = 0; i < 11; ++i)
            if (AI::MatchPlayer* p = player(1, i); p->state == 44) {
                const AI::SetPlayWall& w = *AI::SETPLAY_wallOf(p);
                p->body.position = Vector3{w.start[0], 0.0f, w.start[2]};
                AI::SETPLAY_stateWall(p);
            }
    }
    // Steps every set-play runner of both sides, each reaching his move target at once.
    void stepRunnersAtTargets(int ticks) {
        for (int t = 0; t < ticks; ++t) {
            ++AI::MATCH_state().tick;
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < 11; ++i) {
                    AI::MatchPlayer* p = player(side, i);
                    if (p->state != 45) continue;
                    p->body.position = p->body.moveTarget;
                    AI::SETPLAY_stateRun(p);
                }
        }
    }
    // From the corner's set-up to the kick: everyone stands at his first waypoint when the
    // restart is ready, then the taker aims and kicks and every runner walks his waypoints at his
    // own speed.
    void playCornerToTheKick(AI::MatchPlayer* taker) {
        AI::MatchState& ms = AI::MATCH_state();
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                if (player(side, i)->state == 45)
                    player(side, i)->body.position = player(side, i)->body.moveTarget;
        for (int t = 0; t < 1500 && AI::BALL_get().owner == taker; ++t) {
            ++ms.tick;
            taker->body.position = taker->body.moveTarget;
            AI::SETPIECE_stateSetPlayTaker(taker);
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < 11; ++i) {
                    AI::MatchPlayer* p = player(side, i);
                    if (p->state != 45) continue;
                    Vector3& at = p->body.position;
                    const float dx = p->body.moveTarget.x - at.x, dz = p->body.moveTarget.z - at.z;
                    const float d = std::hypot(dx, dz);
                    const float step = std::min(d, p->body.desiredSpeed);
                    if (d > 0.0f) at = Vector3{at.x + dx / d * step, 0.0f, at.z + dz / d * step};
                    AI::SETPLAY_stateRun(p);
                }
        }
        EXPECT_NE(AI::BALL_get().owner, taker) << "the corner is taken";
    }
    int outfieldInSetPlay() {
        int n = 0;
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i) {
                const AI::MatchPlayer* p = player(side, i);
                if (p->role != 0 && p->state >= 41 && p->state <= 45) ++n;
            }
        return n;
    }
    LibraryImages images_;
};

TEST_F(SetPlays, TheDefaultLibraryHoldsEveryPlayTheChoiceTableNames) {
    useLibrary(defaultLibrary());
    EXPECT_EQ(AI::SetPlayLibrary::rowCount(), 87);
    auto check = [](int32_t id, int zone) {
        AI::SetPlay* play = AI::SetPlayLibrary::lookupPlay(id, zone);
        ASSERT_NE(play, nullptr) << (id >> 16) << ":" << (id & 0xffff) << " zone " << zone;
        int sides[2] = {0, 0};
        for (int g = 0; g < play->groupCount; ++g)
            for (int p = 0; p < play->group(g)->participantCount; ++p)
                ++sides[play->participant(play->group(g), p)->side];
        EXPECT_EQ(sides[0], 10);
        EXPECT_EQ(sides[1], 10);
    };
    for (int zone = 0; zone < AI::SETPLAY_ZONE_COUNT; ++zone) {
        const int type = AI::SETPLAY_getZone(zone)->type;
        // Free kicks: the rows of the zone's type and of its opposite-sign twin.
        for (int row : {type, 7 - type})
            for (int a = 0; a < 4; ++a)
                for (int d = 0; d < 2; ++d)
                    check(type == 8 ? 65536 : AI::SETPLAY_getPlayId(row, a, d), zone);
    }
    for (int row : {0, 7})
        for (int a = 0; a < 4; ++a)
            for (int d = 0; d < 2; ++d)
                check(AI::SETPLAY_getPlayId(row, a, d), 0);
}

TEST_F(SetPlays, ACornerFromTheDefaultMenuChoicePlacesAllTwentyOutfieldPlayers) {
    useLibrary(defaultLibrary());
    restart(AI::PHASE_CORNER, kHW, kHL);
    const AI::SetPlayState& s = AI::SETPLAY_state();
    ASSERT_NE(s.play, nullptr);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(outfieldInSetPlay(), 20);
    for (int side = 0; side < 2; ++side) {
        ASSERT_EQ(s.pairCount[side], 10);
        bool used[AI::SETPLAY_ROWS] = {};
        for (int i = 0; i < s.pairCount[side]; ++i) {
            const AI::SetPlayPair& pair = s.pairs[side][i];
            EXPECT_FALSE(used[pair.row]);
            used[pair.row] = true;
            EXPECT_NE(pair.player->role, 0);
            const AI::SetPlayRow& row = s.rows[side == 0 ? 0 : 1][pair.row];
            // Every one of them walks to his participant's first waypoint.
            EXPECT_NEAR(pair.player->body.moveTarget.x, row.x, 0.01f);
            EXPECT_NEAR(pair.player->body.moveTarget.z, row.z, 0.01f);
            // On the pitch, but for the taker who stands behind the corner flag.
            if (row.group->kind != AI::SETPLAY_GROUP_KICK) {
                EXPECT_TRUE(std::fabs(row.x) <= kHW && std::fabs(row.z) <= kHL);
            }
        }
    }
    // The kick group's single participant takes the corner.
    AI::MatchPlayer* taker = AI::MATCH_state().restartTaker;
    ASSERT_NE(taker, nullptr);
    EXPECT_EQ(taker->side, 0);
    EXPECT_EQ(taker->state, 43);
    EXPECT_EQ(AI::BALL_get().owner, taker);
    // Goalkeepers stay out of it; the defenders' goal-line guards stand on their line.
    for (int side = 0; side < 2; ++side) {
        const int keeperState = team(side).goalkeeper->state;
        EXPECT_TRUE(keeperState < 40 || keeperState > 45);
    }
    int guards = 0;
    for (int i = 0; i < 11; ++i) {
        const AI::SetPlayRunner* r = AI::SETPLAY_runnerOf(player(1, i));
        if (player(1, i)->state == 45 && r->guard) {
            ++guards;
            EXPECT_NEAR(r->start[2], kHL - 8.0f, 0.5f);
        }
    }
    EXPECT_EQ(guards, 2);

    // The corner on the other flank of the same goal mirrors the play in x.
    restart(AI::PHASE_CORNER, -kHW, kHL);
    ASSERT_NE(s.play, nullptr);
    EXPECT_EQ(outfieldInSetPlay(), 20);
    EXPECT_LT(AI::MATCH_state().restartTaker->body.moveTarget.x, 0.0f);
}

TEST_F(SetPlays, ADirectFreeKickFormsAWallAtTheRestartDistance) {
    useLibrary(defaultLibrary());
    // The centre of zone 7, central shooting range: always the direct free-kick play.
    const AI::SetPlayZone* z = AI::SETPLAY_getZone(7);
    const float x = z->outerX - z->xExtent / 2, zz = z->outerZ - z->zExtent / 2;
    AI::SETPLAY_setMenuChoice(0, 2, 1);
    restart(AI::PHASE_FREE_KICK, x, zz);
    const AI::SetPlayState& s = AI::SETPLAY_state();
    ASSERT_NE(s.play, nullptr);
    EXPECT_EQ(s.play->kind, 1);
    EXPECT_EQ(AI::MATCH_state().restartTaker->state, 41);
    // The aim block of the display: not aiming yet, at the middle of the attacked goal line.
    float aimZ = 0.0f;
    std::memcpy(&aimZ, &AI::HUD_getFeed()->words[5], 4);
    EXPECT_EQ(AI::HUD_getFeed()->words[0], 0);
    EXPECT_FLOAT_EQ(aimZ, kHL);
    int wall = 0, second = 0;
    for (int i = 0; i < 11; ++i) {
        wall += player(1, i)->state == 44;
        second += player(0, i)->state == 42;
    }
    EXPECT_EQ(wall, 4);
    EXPECT_EQ(second, 1);
    ASSERT_TRUE(s.restartFlags & AI::SETPLAY_RF_WALL);
    // The wall's midpoint lies 480 units from the ball on the line to the goal's centre.
    const float dx = s.wallMid[0] - x, dz = s.wallMid[2] - zz;
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 480.0f, 1.0f);
    const float gx = -x, gz = kHL - zz;
    const float cross = (dx * gz - dz * gx) / std::sqrt(gx * gx + gz * gz);
    EXPECT_NEAR(cross, 0.0f, 1.0f);
    // The wall breaks up ten ticks after the ball is in play.
    AI::MatchPlayer* w = nullptr;
    for (int i = 0; i < 11 && !w; ++i)
        if (player(1, i)->state == 44) w = player(1, i);
    AI::MatchState& ms = AI::MATCH_state();
    ms.phase = AI::PHASE_IN_PLAY;
    for (int t = 0; t <= 10; ++t) {
        ++ms.tick;
        AI::SETPLAY_stateWall(w);
        EXPECT_EQ(w->state == 44, t < 10) << t;
    }
}

// A wall player away from his place in the wall runs there before he takes his stance, and the
// free kick waits for him (he counts as still walking to his place); at his place he takes it.
TEST_F(SetPlays, WallPlayersRunToTheirPlacesBeforeTakingTheirStance) {
    useLibrary(defaultLibrary());
    const AI::SetPlayZone* z = AI::SETPLAY_getZone(7);
    AI::SETPLAY_setMenuChoice(0, 2, 1);
    restart(AI::PHASE_FREE_KICK, z->outerX - z->xExtent / 2, z->outerZ - z->zExtent / 2);
    AI::MatchPlayer* w = nullptr;
    for (int i = 0; i < 11 && !w; ++i)
        if (player(1, i)->state == 44) w = player(1, i);
    ASSERT_NE(w, nullptr);
    const AI::SetPlayWall& b = *AI::SETPLAY_wallOf(w);
    AI::MatchState& ms = AI::MATCH_state();
    // He joins the wall from 600 units away.
    w->body.position = Vector3{b.start[0] + 600.0f, 0.0f, b.start[2]};
    AI::SETPLAY_startWall(w);
    ++ms.tick;
    AI::SETPLAY_stateWall(w);
    EXPECT_FALSE(b.placed);
    EXPECT_EQ(w->subState, 0);
    EXPECT_TRUE(w->repositioning) << "the free kick waits for him";
    EXPECT_FLOAT_EQ(w->body.moveTarget.x, b.start[0]);
    EXPECT_FLOAT_EQ(w->body.moveTarget.z, b.start[2]);
    EXPECT_GT(w->body.targetSpeed, 0.0f);
    w->body.position = Vector3{b.start[0] + 10.0f, 0.0f, b.start[2]};
    ++ms.tick;
    AI::SETPLAY_stateWall(w);
    EXPECT_TRUE(b.placed);
    EXPECT_FALSE(w->repositioning);
}

TEST_F(SetPlays, RunnersHoldAtTheirHoldPointAndRunAtTheirTiming) {
    useLibrary(defaultLibrary());
    restart(AI::PHASE_CORNER, kHW, kHL);
    AI::MatchState& ms = AI::MATCH_state();
    // An attacking runner of three waypoints and his marker.
    AI::MatchPlayer* runner = nullptr;
    for (int i = 0; i < 11 && !runner; ++i) {
        const AI::SetPlayRunner* r = AI::SETPLAY_runnerOf(player(0, i));
        if (player(0, i)->state == 45 && r->waypointCount == 3 && r->opponent)
            runner = player(0, i);
    }
    ASSERT_NE(runner, nullptr);
    const AI::SetPlayRunner& r = *AI::SETPLAY_runnerOf(runner);
    EXPECT_EQ(r.holdIndex, 1); // stored as -1: the waypoint before the last
    // A matched pair starts together.
    EXPECT_EQ(AI::SETPLAY_runnerOf(r.opponent)->startDelay, r.startDelay);

    // Players reach their targets at once.
    auto step = [&](int ticks) { stepRunnersAtTargets(ticks); };
    step(r.startDelay + 5);
    EXPECT_EQ(r.index, 1);
    step(400);
    // He holds at the hold point until the final run is timed.
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(runner->subState, 0);
    EXPECT_NEAR(runner->body.moveTarget.x, r.target[0], 0.01f);

    const float aim[3] = {0.0f, 0.0f, kHL - 576.0f};
    runner->body.speed = 0.0f;
    AI::SETPLAY_timeRuns(100, aim);
    const float d =
        std::hypot(runner->body.position.x - r.runEnd[0], runner->body.position.z - r.runEnd[2]);
    const int expected = ms.tick + 100 - int(AI::PLAYER_timeToCover(0.0f, d, 7.0f));
    EXPECT_EQ(r.finalRunTick, expected);
    while (ms.tick + 1 < expected) {
        step(1);
        EXPECT_EQ(runner->subState, 0);
    }
    ++ms.tick;
    AI::SETPLAY_stateRun(runner);
    EXPECT_EQ(runner->subState, 4);
    EXPECT_NEAR(runner->body.moveTarget.x, r.runEnd[0], 0.01f);
    EXPECT_NEAR(runner->body.moveTarget.z, r.runEnd[2], 0.01f);
    EXPECT_FLOAT_EQ(runner->body.desiredSpeed, 2.0f); // before the kick
    runner->body.position = runner->body.moveTarget;
    ++ms.tick;
    AI::SETPLAY_stateRun(runner);
    EXPECT_EQ(runner->subState, 6);
    EXPECT_EQ(r.arrivalTick, ms.tick);
}

// After the kick a defending runner stays on his run while nobody of his side has the ball near
// his goal, unless the team wants him defending: then he is back in play at once, whether or not
// he ever reached his run's end.
TEST_F(SetPlays, ADefendingRunnerGivenADefensiveTaskLeavesHisRun) {
    useLibrary(defaultLibrary());
    restart(AI::PHASE_CORNER, kHW, kHL);
    AI::MatchPlayer* guard = nullptr;
    for (int i = 0; i < 11 && !guard; ++i)
        if (player(1, i)->state == 45 && AI::SETPLAY_runnerOf(player(1, i))->guard)
            guard = player(1, i);
    ASSERT_NE(guard, nullptr);
    AI::SetPlayRunner& r = *AI::SETPLAY_runnerOf(guard);
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::BallState& ball = AI::BALL_get();
    // The set play's ball was kicked and its flight is over; it lies loose by his goal.
    r.serial = 1;
    ball.ticksSinceLaunch = 200;
    ball.owner = nullptr;
    ball.position = Vector3{0.0f, 0.0f, kHL - 300.0f};
    ASSERT_EQ(r.arrivalTick, 0);
    EXPECT_TRUE(AI::SETPLAY_runnerStaysInPlay(guard));
    guard->positioning.task = 1;
    EXPECT_FALSE(AI::SETPLAY_runnerStaysInPlay(guard));
}

// A play the library cannot give is not run: the restart goes on with a single taker.
TEST_F(SetPlays, ADamagedOrMissingPlayIsRefusedAndTheRestartStillHappens) {
    // The default corner with a runner given far more waypoints than the play block holds.
    std::ifstream in(PITCHSIDE_SOURCE_DIR "/data/setplays/setplays.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Tools::SetPlayEntry> entries;
    std::string error;
    ASSERT_TRUE(Tools::buildSetPlaysFromText(text.str(), 2 * kHW, 2 * kHL, &entries, &error));
    Tools::FksPlay corner;
    for (const Tools::SetPlayEntry& e : entries)
        if (e.row.type == 0 && e.row.play == 0) corner = e.play;
    Tools::FksPlay overfull = corner;
    overfull.groups[1].participants[0].waypoints.resize(60);
    std::vector<uint8_t> truncated = Tools::encodeFks(corner);
    truncated.resize(truncated.size() / 2);

    struct Case {
        const char* what;
        std::vector<uint8_t> member; // empty: no member at all
        int error;
    };
    const std::vector<Case> cases = {
        {"counts past the block", Tools::encodeFks(overfull), AI::SETPLAY_READ_BLOCK_FULL},
        {"truncated member", truncated, AI::SETPLAY_READ_TRUNCATED},
        {"missing member", {}, AI::SETPLAY_READ_NO_MEMBER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryImages images;
        images.index = Tools::buildSetPlayIndex({{0, 0, 0}});
        std::vector<Tools::BigMember> members;
        if (!c.member.empty())
            members.push_back({"CRNRL0I0.FKS", Tools::packData(c.member.data(), c.member.size())});
        else
            members.push_back({"CRNRL0I1.FKS", Tools::packData(truncated.data(), 4)});
        ASSERT_TRUE(
            Tools::buildBigArchive(members, Tools::BigWriteOptions{}, &images.archive, &error));
        useLibrary(images);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                AI::PLAYER_setState(player(side, i), 3, false, 0, 0);

        restart(AI::PHASE_CORNER, kHW, kHL);
        EXPECT_EQ(AI::SETPLAY_lastReadError(), c.error);
        EXPECT_EQ(AI::SETPLAY_state().play, nullptr);
        EXPECT_EQ(outfieldInSetPlay(), 0);
        AI::MatchPlayer* taker = AI::MATCH_state().restartTaker;
        ASSERT_NE(taker, nullptr);
        EXPECT_EQ(taker->state, 40);
        EXPECT_EQ(AI::BALL_get().owner, taker);
        EXPECT_TRUE(AI::MATCH_state().holdFlags & AI::HOLD_RESTART_READY);
    }
}

TEST_F(SetPlays, TheComputerTakesTheCornerAndTheRunnersAreTimedToTheBall) {
    useLibrary(defaultLibrary());
    restart(AI::PHASE_CORNER, kHW, kHL);
    AI::MatchState& ms = AI::MATCH_state();
    AI::MatchPlayer* taker = ms.restartTaker;
    ASSERT_NE(taker, nullptr);
    ASSERT_EQ(taker->state, 43);
    const int serialBefore = AI::BALL_get().flightSerial;
    int ticks = 0;
    while (taker->state == 43 && ticks < 1000) {
        ++ms.tick;
        ++ticks;
        taker->body.position = taker->body.moveTarget;
        AI::SETPIECE_stateSetPlayTaker(taker);
    }
    // He chooses after 150 ticks of aiming, walks up for at least 30 and strikes.
    EXPECT_GT(ticks, 180);
    EXPECT_EQ(taker->state, 3);
    EXPECT_NE(AI::BALL_get().owner, taker);
    EXPECT_NE(AI::BALL_get().flightSerial, serialBefore);
    EXPECT_EQ(AI::SETPLAY_getBallSerial(), AI::BALL_get().flightSerial);
    EXPECT_TRUE(AI::SETPLAY_isBallFromSetPlay());
    // Every runner got his final-run tick.
    int timed = 0, runners = 0;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 11; ++i) {
            AI::MatchPlayer* p = player(side, i);
            if (p->state != 45) continue;
            ++runners;
            timed += AI::SETPLAY_runnerOf(p)->finalRunTick != 0;
        }
    EXPECT_GT(runners, 0);
    EXPECT_EQ(timed, runners);
}

// Where the outfield players of each side stand when a corner is struck, played from the corner
// set-up with the menu's choices: the taker aims and kicks, every runner walks his waypoints at
// his own speed.
struct CornerPicture {
    std::vector<Vector3> side[2];
};

// How far the men of one picture are from the other's: the largest distance from a man of one to
// the nearest man of the other (either way round).
float setPlayPictureGap(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    auto oneWay = [](const std::vector<Vector3>& from, const std::vector<Vector3>& to) {
        float worst = 0.0f;
        for (const Vector3& p : from) {
            float nearest = 1e9f;
            for (const Vector3& q : to)
                nearest = std::min(nearest, std::hypot(p.x - q.x, p.z - q.z));
            worst = std::max(worst, nearest);
        }
        return worst;
    };
    return std::max(oneWay(a, b), oneWay(b, a));
}

TEST_F(SetPlays, EachCornerPlayPutsThePlayersSomewhereElseAtTheKick) {
    useLibrary(defaultLibrary());
    AI::MatchState& ms = AI::MATCH_state();
    auto play = [&](uint32_t seed, int attack, int defence) {
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                AI::PLAYER_setState(player(side, i), 3, false, 0, 0);
        GAMERAND_seed(seed);
        AI::SETPLAY_setMenuChoice(0, attack, -1);
        AI::SETPLAY_setMenuChoice(1, -1, defence);
        restart(AI::PHASE_CORNER, kHW, kHL);
        AI::MatchPlayer* taker = ms.restartTaker;
        CornerPicture picture;
        if (!taker || taker->state != 43) {
            ADD_FAILURE() << "no set-play taker for " << attack << " " << defence;
            return picture;
        }
        playCornerToTheKick(taker);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                if (player(side, i)->role != 0 && player(side, i) != taker)
                    picture.side[side].push_back(player(side, i)->body.position);
        return picture;
    };
    // The attack's four moves against each of the defence's two answers: another move puts the
    // attackers elsewhere, another answer the defenders. Two metres is well beyond the jitter of
    // the men's random start delays.
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        CornerPicture pictures[4][2];
        for (int a = 0; a < 4; ++a)
            for (int d = 0; d < 2; ++d)
                pictures[a][d] = play(seed, a, d);
        for (int a = 0; a < 4; ++a)
            for (int d = 0; d < 2; ++d) {
                SCOPED_TRACE(std::to_string(a) + " " + std::to_string(d));
                for (int other = a + 1; other < 4; ++other) {
                    EXPECT_GT(setPlayPictureGap(pictures[a][d].side[0], pictures[other][d].side[0]),
                              100.0f)
                        << "attack " << other;
                }
                if (d == 0) {
                    EXPECT_GT(setPlayPictureGap(pictures[a][0].side[1], pictures[a][1].side[1]),
                              100.0f);
                }
            }
    }
}

// Direct free kicks: the computer shoots after its 100 ticks of aiming; a human who never fixes
// his kick has it fixed after 2000 ticks (750 online) with the default power shot, and the stick
// moves the aim inside the goal frame only.
TEST_F(SetPlays, DirectFreeKickTakersAimAndShoot) {
    useLibrary(defaultLibrary());
    const AI::SetPlayZone* z = AI::SETPLAY_getZone(8);
    const float x = z->outerX - z->xExtent / 2, zz = z->outerZ - z->zExtent / 2;
    AI::MatchState& ms = AI::MATCH_state();
    struct Case {
        bool human;
        bool online;
        int fixedAfter;
    };
    for (const Case& c :
         {Case{false, false, 101}, Case{true, false, 2001}, Case{true, true, 751}}) {
        SCOPED_TRACE(c.fixedAfter);
        restart(AI::PHASE_FREE_KICK, x, zz);
        ms.onlineMatch = c.online;
        AI::MatchPlayer* taker = ms.restartTaker;
        ASSERT_EQ(taker->state, 41);
        // The central play's kick group has a second kicker, who is never the designated taker.
        AI::MatchPlayer* second = nullptr;
        for (int i = 0; i < 11; ++i)
            if (player(0, i)->state == 42) second = player(0, i);
        ASSERT_NE(second, nullptr);
        AI::ControllerRecord pad{};
        pad.magnitude = 1.0f;
        pad.direction = 0.25f; // straight up the goal
        if (c.human) taker->controller = &pad;
        const AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(taker);
        int ticks = 0;
        while (taker->subState <= 1 && ticks < 3000) {
            ++ms.tick;
            ++ticks;
            AI::SETPIECE_stateDirectFreeKick(taker);
        }
        EXPECT_EQ(ticks, c.fixedAfter);
        EXPECT_EQ(t.kind, 4);
        if (c.human) {
            EXPECT_FLOAT_EQ(t.target[1], AI::FIELD_get().crossbarHeight);
            EXPECT_LE(std::fabs(t.target[0]), AI::FIELD_get().goalHalfWidth);
        }
        while (taker->state == 41 && ticks < 4000) {
            ++ms.tick;
            ++ticks;
            taker->body.position = taker->body.moveTarget;
            AI::SETPIECE_stateDirectFreeKick(taker);
            if (second->state == 42) AI::SETPIECE_stateSecondKicker(second);
        }
        EXPECT_EQ(taker->state, 3);
        EXPECT_EQ(second->state, 3);
        EXPECT_TRUE(AI::SETPLAY_isBallFromSetPlay());
        taker->controller = nullptr;
        ms.onlineMatch = 0;
    }
}

// ---- The restart taker's choice, control hand-over, the runners' receiver -------------------

struct Spot {
    float x, z;
};

class RestartTaker : public SetPlays {
  protected:
    // Everyone away from the play: side 0 behind the taker, side 1 down the far touchline.
    void clearPitch() {
        for (int i = 0; i < 11; ++i) {
            place(player(0, i), -1700.0f + 40.0f * float(i), -2600.0f);
            place(player(1, i), 1700.0f, -2000.0f + 40.0f * float(i));
        }
    }
    void place(AI::MatchPlayer* p, float x, float z) {
        p->body.position = p->body.moveTarget = Vector3{x, 0.0f, z};
        p->body.speed = 0.0f;
        p->body.velocity = Vector3{};
    }
    // A free kick at (0, -500) for side 0, who attack +z, taken by player 5.
    AI::MatchPlayer* startTaker() {
        AI::MatchState& ms = AI::MATCH_state();
        ms.phase = AI::PHASE_FREE_KICK;
        ms.restartSide = 0;
        ms.restartPoint[0] = 0.0f;
        ms.restartPoint[1] = 0.0f;
        ms.restartPoint[2] = -500.0f;
        AI::BALL_get().position = Vector3{0.0f, 0.0f, -500.0f};
        AI::MatchPlayer* taker = player(0, 5);
        place(taker, 0.0f, -530.0f);
        AI::SETPIECE_startTaker(taker);
        return taker;
    }
    void step(AI::MatchPlayer* taker, int ticks) {
        for (int t = 0; t < ticks; ++t) {
            ++AI::MATCH_state().tick;
            AI::SETPIECE_stateTaker(taker);
        }
    }
};

// The computer looks for a short pass through an open lane first; a marked receiver's lane is
// closed and he plays long instead, to the open team-mate, or to the one nearer goal when both are
// open (the long-ball style plays no short passes at all).
TEST_F(RestartTaker, TheComputerPassesThroughOpenLanesAndPlaysLongToOpenMen) {
    struct Case {
        const char* what;
        int style;
        std::vector<Spot> mates, opponents;
        int kind;
        int receiver; // index into mates, -1 none
    };
    const std::vector<Case> cases = {
        {"open lane", 1, {{0.0f, 300.0f}}, {}, 2, 0},
        {"marked receiver", 1, {{0.0f, 300.0f}}, {{0.0f, 330.0f}}, 1, -1},
        {"long to the open man",
         2,
         {{-200.0f, 1500.0f}, {250.0f, 1700.0f}},
         {{250.0f, 1640.0f}},
         1,
         0},
        {"long to the man nearer goal", 2, {{-200.0f, 1500.0f}, {250.0f, 1700.0f}}, {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEAMSHEET_get()->teams[0].tactics[1] = c.style;
        clearPitch();
        for (size_t i = 0; i < c.mates.size(); ++i)
            place(player(0, 7 + int(i)), c.mates[i].x, c.mates[i].z);
        for (size_t i = 0; i < c.opponents.size(); ++i)
            place(player(1, 3 + int(i)), c.opponents[i].x, c.opponents[i].z);
        AI::MatchPlayer* taker = startTaker();
        ASSERT_EQ(taker->state, 40);
        step(taker, 21); // one tick to get ready, then the choice at his 20th tick of aiming
        const AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(taker);
        EXPECT_EQ(t.kind, c.kind);
        if (c.receiver < 0) {
            EXPECT_FLOAT_EQ(t.power, 0.5f);
            continue;
        }
        const Vector3 to{c.mates[c.receiver].x, 0.0f, c.mates[c.receiver].z};
        EXPECT_NEAR(t.aimHeading, AI::GEOM_headingTo(Vector3{0.0f, 0.0f, -500.0f}, to), 1e-4f);
        if (c.kind == 2) {
            EXPECT_NEAR(t.power, (800.0f - 144.0f) / 1920.0f, 1e-4f);
        }
    }
}

// The human's taker: the stick turns the aim at most 1/720 turn a tick and never beyond 1/12
// turn of the base heading; the restart hands him the team's controller.
TEST_F(RestartTaker, AHumanTakerGetsTheControllerAndAimsWithinTheWindow) {
    AI::CONTROL_resetAll();
    for (int side = 0; side < 2; ++side) {
        team(side).humanCount = 0;
        for (int i = 0; i < 11; ++i)
            player(side, i)->controller = nullptr;
    }
    clearPitch();
    AI::ControllerRecord* pad = AI::CONTROL_get(0);
    AI::CONTROL_bind(pad, player(0, 9));
    AI::MatchPlayer* taker = startTaker();
    EXPECT_EQ(taker->controller, pad);
    EXPECT_EQ(player(0, 9)->controller, nullptr);
    const AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(taker);
    const float base = t.baseHeading;
    pad->magnitude = 1.0f;
    pad->direction = 0.25f; // far to the right of the aim
    step(taker, 1);
    EXPECT_NEAR(t.aimHeading, base + 1.0f / 720.0f, 1e-5f);
    step(taker, 200);
    EXPECT_NEAR(t.aimHeading, base + 1.0f / 12.0f, 1e-5f);
    EXPECT_EQ(t.fixed, 0);
    AI::CONTROL_resetAll();
}

// A human runner at a corner is steered by his stick; when control leaves him he holds where he
// is, at his hold point's place in the run.
TEST_F(RestartTaker, AHumanRunnerIsSteeredAndHoldsWhenControlLeaves) {
    useLibrary(defaultLibrary());
    restart(AI::PHASE_CORNER, kHW, kHL);
    AI::MatchPlayer* runner = nullptr;
    for (int i = 0; i < 11 && !runner; ++i)
        if (player(0, i)->state == 45 && !AI::SETPLAY_runnerOf(player(0, i))->guard)
            runner = player(0, i);
    ASSERT_NE(runner, nullptr);
    AI::ControllerRecord pad{};
    pad.magnitude = 1.0f;
    pad.direction = 0.25f;
    runner->controller = &pad;
    ++AI::MATCH_state().tick;
    AI::SETPLAY_stateRun(runner);
    EXPECT_EQ(runner->subState, 1);
    EXPECT_GT(runner->body.moveTarget.x, runner->body.position.x + 1.0f);

    runner->controller = nullptr;
    runner->body.position = Vector3{600.0f, 0.0f, kHL - 700.0f};
    ++AI::MATCH_state().tick;
    AI::SETPLAY_stateRun(runner);
    const AI::SetPlayRunner& r = *AI::SETPLAY_runnerOf(runner);
    EXPECT_EQ(runner->subState, 0);
    EXPECT_EQ(r.index, std::max(r.holdIndex, 0));
    EXPECT_FLOAT_EQ(r.target[0], 600.0f);
    EXPECT_FLOAT_EQ(r.target[2], kHL - 700.0f);
}

// A human defending a direct free kick is handed the middle of the wall.
TEST_F(SetPlays, AHumanDefenderTakesTheMiddleOfTheWall) {
    useLibrary(defaultLibrary());
    AI::CONTROL_resetAll();
    const AI::SetPlayZone* z = AI::SETPLAY_getZone(7);
    AI::SETPLAY_setMenuChoice(0, 2, 1);
    restart(AI::PHASE_FREE_KICK, z->outerX - z->xExtent / 2, z->outerZ - z->zExtent / 2);
    ASSERT_EQ(AI::SETPLAY_state().play->kind, 1);
    std::vector<AI::MatchPlayer*> wall;
    AI::MatchPlayer* outside = nullptr;
    for (int i = 0; i < 11; ++i) {
        AI::MatchPlayer* p = player(1, i);
        p->controller = nullptr;
        if (p->state == 44) {
            p->body.position = p->body.moveTarget; // in his place in the wall
            wall.push_back(p);
        } else if (!outside && p->role != 0) {
            outside = p;
        }
    }
    ASSERT_EQ(wall.size(), 4u);
    ASSERT_NE(outside, nullptr);
    team(1).humanCount = 0;
    AI::ControllerRecord* pad = AI::CONTROL_get(0);
    AI::CONTROL_bind(pad, outside);
    ++AI::MATCH_state().tick;
    for (AI::MatchPlayer* w : wall)
        AI::SETPLAY_stateWall(w);
    AI::MatchPlayer* centre = nullptr;
    for (AI::MatchPlayer* w : wall)
        if (AI::SETPLAY_isWallCentre(w)) centre = w;
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->controller, pad);
    EXPECT_EQ(outside->controller, nullptr);
    EXPECT_TRUE(AI::SETPLAY_isHumanInWall());
    AI::CONTROL_resetAll();
}

// While the corner flies, the runner who can meet it waits for it in his standing trap (and is
// his team's receiver); a goal-line guard is never chosen, however well he stands.
TEST_F(SetPlays, TheRunnerWhoMeetsTheCornerTrapsItAndGuardsAreNeverChosen) {
    // The ball flies by the default tuning.
    for (const char* name : {"ball.ini", "kick.ini"})
        loadSetPlayTestIni(name);
    SettingsDatabase::Instance().SetInt("REBUILD_BALL_TABLES", 1);
    AI::BALL_init();
    ASSERT_EQ(AI::BALL_loadTables(), AI::BALLTAB_BUILT);
    SettingsDatabase::Instance().SetInt("REBUILD_BALL_TABLES", 0);
    useLibrary(defaultLibrary());
    restart(AI::PHASE_CORNER, kHW, kHL);
    AI::MatchState& ms = AI::MATCH_state();
    AI::MatchPlayer* taker = ms.restartTaker;
    ASSERT_EQ(taker->state, 43);
    // A curled cross at 0.6 of full power.
    AI::SETPIECE_fixFinesseCross(taker, 0.6f);
    while (taker->state == 43 && taker->subState < 4) {
        ++ms.tick;
        taker->body.position = taker->body.moveTarget;
        AI::SETPIECE_stateSetPlayTaker(taker);
    }
    for (int t = 0; t < 100 && taker->state == 43; ++t) {
        ++ms.tick;
        AI::SETPIECE_stateSetPlayTaker(taker);
    }
    ASSERT_TRUE(AI::SETPLAY_isBallFromSetPlay());
    ms.phase = AI::PHASE_IN_PLAY;
    // Where the cross drops through head height.
    ASSERT_GT(AI::BALL_getEventTick(0), AI::BALL_get().ticksSinceLaunch);
    const Vector3 where = *AI::BALL_getEventPos(0);

    AI::MatchPlayer* attacker = nullptr;
    AI::MatchPlayer* guard = nullptr;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 11; ++i) {
            AI::MatchPlayer* p = player(side, i);
            if (p->state != 45) continue;
            const AI::SetPlayRunner& r = *AI::SETPLAY_runnerOf(p);
            // Everyone far from the ball's next event, but one attacker and one guard on it.
            p->body.position = Vector3{where.x < 0.0f ? 1600.0f : -1600.0f, 0.0f, 0.0f};
            if (side == 0 && !r.guard && !attacker) attacker = p;
            if (side == 1 && r.guard && !guard) guard = p;
        }
    ASSERT_NE(attacker, nullptr);
    ASSERT_NE(guard, nullptr);
    attacker->body.position = Vector3{where.x, 0.0f, where.z};
    guard->body.position = Vector3{where.x + 8.0f, 0.0f, where.z};
    AI::SETPLAY_chooseReceiver();
    EXPECT_EQ(attacker->state, 28);
    EXPECT_EQ(AI::TEAM_getBallReceiver(0), attacker);
    EXPECT_EQ(guard->state, 45);
    EXPECT_EQ(AI::TEAM_getBallReceiver(1), nullptr);
}

// The wall acts together: a jump started by one reaches the others within 5 ticks; sidesteps
// keep to five either way.
TEST_F(SetPlays, TheWallJumpsTogetherAndStepsAtMostFiveAside) {
    useLibrary(defaultLibrary());
    const AI::SetPlayZone* z = AI::SETPLAY_getZone(7);
    restart(AI::PHASE_FREE_KICK, z->outerX - z->xExtent / 2, z->outerZ - z->zExtent / 2);
    AI::MatchState& ms = AI::MATCH_state();
    std::vector<AI::MatchPlayer*> wall;
    for (int i = 0; i < 11; ++i)
        if (player(1, i)->state == 44) wall.push_back(player(1, i));
    ASSERT_EQ(wall.size(), 4u);
    auto stepWall = [&] {
        ++ms.tick;
        for (AI::MatchPlayer* w : wall)
            AI::SETPLAY_stateWall(w);
    };
    stepWall();
    AI::SETPLAY_triggerWall(wall[1], AI::WALL_JUMP);
    const int start = ms.tick;
    for (AI::MatchPlayer* w : wall) {
        const AI::SetPlayWall& b = *AI::SETPLAY_wallOf(w);
        EXPECT_EQ(b.action, AI::WALL_JUMP);
        EXPECT_GE(b.actionTick, start);
        EXPECT_LE(b.actionTick, start + 5);
    }
    EXPECT_EQ(AI::SETPLAY_wallOf(wall[1])->actionTick, start);
    // A second trigger while an action is pending changes nothing.
    AI::SETPLAY_triggerWall(wall[2], AI::WALL_STEP_LEFT);
    EXPECT_EQ(AI::SETPLAY_wallOf(wall[2])->action, AI::WALL_JUMP);
    for (int t = 0; t < 10; ++t)
        stepWall();
    for (int step = 1; step <= 6; ++step) {
        AI::SETPLAY_triggerWall(wall[0], AI::WALL_STEP_LEFT);
        for (int t = 0; t < 30; ++t)
            stepWall();
        EXPECT_EQ(AI::SETPLAY_wallOf(wall[0])->balance, -std::min(step, 5)) << step;
    }
}

} // namespace

// The worked corner's pass goes where the play has moved the men: the short corner brings one
// man toward the flag onto the line of the pass, and he gets it to his feet; in the near-post
// play nobody comes short and the pass looks into the box. Either corner of the attacked end,
// against either defence.
TEST_F(SetPlays, AWorkedCornersPassFindsTheManThePlayBringsShort) {
    loadSetPlayTestIni("passing.ini");
    useLibrary(defaultLibrary());
    AI::MatchState& ms = AI::MATCH_state();
    struct Case {
        const char* what;
        float x;
        int attack, defence;
        bool shortPass;
    };
    for (const Case& c :
         {Case{"short, man-marked", kHW, 2, 0, true}, Case{"short, zonal", kHW, 2, 1, true},
          Case{"short, other corner", -kHW, 2, 0, true}, Case{"near post", kHW, 0, 0, false}}) {
        SCOPED_TRACE(c.what);
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 11; ++i)
                AI::PLAYER_setState(player(side, i), 3, false, 0, 0);
        AI::SETPLAY_setMenuChoice(0, c.attack, -1);
        AI::SETPLAY_setMenuChoice(1, -1, c.defence);
        restart(AI::PHASE_CORNER, c.x, kHL);
        AI::MatchPlayer* taker = ms.restartTaker;
        ASSERT_EQ(taker->state, 43);
        // Every runner walks his waypoints to his hold point (past the longest start delay and
        // the waits on the way).
        stepRunnersAtTargets(270);
        const AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(taker);
        taker->body.position = Vector3{t.stand[0], 0.0f, t.stand[2]};
        AI::SETPIECE_fixSetPlayPass(taker);
        ASSERT_NE(t.receiver, nullptr);
        const float fromFlag =
            std::hypot(t.receiver->body.position.x - c.x, t.receiver->body.position.z - kHL);
        if (c.shortPass) {
            // The nearest attacker to the flag, to his feet.
            for (int i = 0; i < 11; ++i) {
                const AI::MatchPlayer* q = player(0, i);
                if (q == taker || q == t.receiver) continue;
                EXPECT_GT(std::hypot(q->body.position.x - c.x, q->body.position.z - kHL), fromFlag);
            }
            EXPECT_LT(fromFlag, 720.0f);
            EXPECT_NEAR(t.target[0], t.receiver->body.position.x, 1.0f);
            EXPECT_NEAR(t.target[2], t.receiver->body.position.z, 1.0f);
        } else {
            EXPECT_GT(fromFlag, 1200.0f);
        }
    }
}

// The edge-of-area corner is played as drawn up: the computer's taker passes along the ground to
// one of the two men waiting outside the box, at the end of his run into it, and that man is sent
// for the ball. From the flag both men stand beyond the reach and outside the cone of the pass
// search toward the penalty spot, which never found them. Every seed, either corner, either
// defence.
TEST_F(SetPlays, TheEdgeCornerIsCutBackToAManArrivingFromTheEdgeOfTheArea) {
    loadSetPlayTestIni("passing.ini");
    useLibrary(defaultLibrary());
    // Where the two edge runners' runs end, as the play's text gives them: x toward the corner,
    // z from the goal line into the pitch.
    constexpr float kRunEnds[2][2] = {{0.0f, 640.0f}, {240.0f, 820.0f}};
    constexpr float kPenaltyAreaDepth = 864.0f;
    for (const float cornerX : {kHW, -kHW})
        for (const int defence : {0, 1})
            for (uint32_t seed = 1; seed <= 6; ++seed) {
                SCOPED_TRACE(std::to_string(cornerX) + " defence " + std::to_string(defence) +
                             " seed " + std::to_string(seed));
                for (int side = 0; side < 2; ++side)
                    for (int i = 0; i < 11; ++i)
                        AI::PLAYER_setState(player(side, i), 3, false, 0, 0);
                GAMERAND_seed(seed);
                AI::SETPLAY_setMenuChoice(0, 3, -1);
                AI::SETPLAY_setMenuChoice(1, -1, defence);
                restart(AI::PHASE_CORNER, cornerX, kHL);
                AI::MatchPlayer* taker = AI::MATCH_state().restartTaker;
                ASSERT_NE(taker, nullptr);
                ASSERT_EQ(taker->state, 43);
                playCornerToTheKick(taker);
                const AI::SetPlayTaker& t = *AI::SETPLAY_takerOf(taker);
                EXPECT_EQ(t.kind, 2) << "along the ground";
                AI::MatchPlayer* receiver = t.receiver;
                ASSERT_NE(receiver, nullptr);
                EXPECT_EQ(receiver->side, taker->side);
                // Struck while he is still outside the box, to where his run ends inside it.
                EXPECT_GT(kHL - receiver->body.position.z, kPenaltyAreaDepth);
                int atRunEnd = 0;
                for (const auto& end : kRunEnds)
                    atRunEnd += std::hypot(t.target[0] - std::copysign(end[0], cornerX),
                                           t.target[2] - (kHL - end[1])) < 1.0f;
                EXPECT_EQ(atRunEnd, 1) << t.target[0] << " " << t.target[2];
                EXPECT_EQ(receiver->state, 28) << "he waits for it in his standing trap";
                AI::MatchPlayer* contact = nullptr;
                int tick = 0;
                Vector3 where{};
                ASSERT_TRUE(AI::BALL_getNextContact(&contact, &tick, &where));
                EXPECT_EQ(contact, receiver);
                EXPECT_EQ(tick, AI::MATCH_state().tick + t.flightTicks);
            }
}
