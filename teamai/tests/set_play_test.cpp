#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "match/ball_possession.h"
#include "match/controller_record.h"
#include "match/hud_feed.h"
#include "match/match_player.h"
#include "match/setplay/set_play.h"
#include "match/setplay/set_play_library.h"
#include "players/player_services.h"
#include "players/set_play_states.h"
#include "team_fixture.h"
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

    // Players reach their targets at once: step every runner for a while.
    auto step = [&](int ticks) {
        for (int t = 0; t < ticks; ++t) {
            ++ms.tick;
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < 11; ++i) {
                    AI::MatchPlayer* p = player(side, i);
                    if (p->state != 45) continue;
                    p->body.position = p->body.moveTarget;
                    AI::SETPLAY_stateRun(p);
                }
        }
    };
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
        }
        EXPECT_EQ(taker->state, 3);
        EXPECT_TRUE(AI::SETPLAY_isBallFromSetPlay());
        taker->controller = nullptr;
        ms.onlineMatch = 0;
    }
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
