// Ball control on the default bank: a pass request is kicked at its contact animation's contact
// frame and arrives when asked; the aimed kick leaves the backspin setting as it found it; the
// next ball contact follows the earliest receiver; contests; and the ways the state ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "players/tests/scripted_team_ai.h"
#include "anim/anim_services.h"
#include "anim/bank/contact_record.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/control/player_controller.h"
#include "anim/instances/dribble_instance.h"
#include "anim/motion/motion_source.h"
#include "anim/pose/animation_manager.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/ball_tables.h"
#include "match/controller_record.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "players/ball/ball_control.h"
#include "players/ball/ball_control_block.h"
#include "players/ball/kick_request.h"
#include "players/ball/next_contact.h"
#include "players/contact/skill_trigger.h"
#include "players/contact_animations.h"
#include "players/kick_requests.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/trap/trap_state.h"
#include "system/game_allocator.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace {

using AI::MatchPlayer;

// Two players a side: [side][0] plays the ball, [side][1] is his team-mate.
MatchPlayer g_players[2][2];

std::string readIni(const char* name) {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ini/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const AI::BallWorldHooks& worldHooks() {
    static const AI::BallWorldHooks h = {
        [](const MatchPlayer* p) { return p ? p->side : -1; },
        [](int team) { return team == 0 ? 1 : 0; },
        nullptr,
        nullptr,
        nullptr,
        [](const MatchPlayer* p) -> int32_t { return p ? p->side * 11 + p->rosterIndex : -1; },
        [](const MatchPlayer* p, Vector3* out) {
            *out = p->body.position;
            return true;
        },
        nullptr,
    };
    return h;
}

float ground(const Vector3& a, const Vector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

class BallControl : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        SettingsDatabase& db = SettingsDatabase::Instance();
        db.ResetForTests();
        for (const char* name : {"ball.ini", "kick.ini", "players.ini"}) {
            const std::string text = readIni(name);
            ASSERT_FALSE(text.empty()) << name;
            db.LoadText(text.c_str(), text.size(), "");
        }
        db.SetInt("OPTIONS/WEATHER", 0);
        AI::MATCH_resetState();
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MATCH_state().stepTicks = 1;
        AI::MATCH_state().tick = 100;
        AI::MATCH_team(0).direction = AI::END_NEG_Z;
        AI::MATCH_team(1).direction = AI::END_POS_Z;
        GAMERAND_reset();
        ASSERT_EQ(AI::FIELD_initFromSettings(), AI::FIELD_OK);
        AI::BALL_init();
        AI::BALL_setWorldHooks(&worldHooks());
        if (AI::BALL_tablesWeather() != 0) {
            db.SetInt("REBUILD_BALL_TABLES", 1);
            ASSERT_EQ(AI::BALL_loadTables(), AI::BALLTAB_BUILT);
            db.SetInt("REBUILD_BALL_TABLES", 0);
        }

        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue_, &error))
            << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue_.bank, &bytes, nullptr, &error)) << error;
        ASSERT_TRUE(motions_.Set(catalogue_.motions.data(), int(catalogue_.motions.size())));
        Animation::SetMotionLibrary(&motions_);
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        AI::ANIM_initForMatch(nullptr, nullptr, nullptr, "anmstruc.txt", block, bytes.size());
        ASSERT_NE(Animation::MainBank(), nullptr);
        AI::LoadContactAnimations();

        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < 2; ++i) {
                MatchPlayer& p = g_players[side][i];
                p = MatchPlayer{};
                p.side = side;
                p.role = 1;
                p.rosterIndex = 5 + i;
                p.state = 3;
                p.body.maxSpeed = 9.0f;
                p.body.facing = side == 0 ? 0.0f : 0.5f;
                p.body.position = Vector3{float(i) * 300.0f, 0.0f, side == 0 ? 0.0f : 600.0f};
            }
        AI::MatchPeopleHooks hooks{};
        hooks.playersOnPitch = [](int) { return 2; };
        hooks.playerAt = [](int side, int i) -> MatchPlayer* {
            return side >= 0 && side < 2 && i >= 0 && i < 2 ? &g_players[side][i] : nullptr;
        };
        AI::MATCH_setPeopleHooks(&hooks);
        AI::PLAYER_createAnimControllers();
        AI::BALLCONTROL_setHooks(nullptr);
        AI::TRAP_resetAll();
    }
    void TearDown() override {
        AI::TRAP_resetAll();
        AI::BALLCONTROL_setHooks(nullptr);
        AI::PLAYER_releaseAnimControllers();
        AI::MATCH_setPeopleHooks(nullptr);
        Animation::SetMotionLibrary(nullptr);
        AI::ANIM_shutdownForMatch();
        AI::BALL_shutdown();
        AI::BALL_setWorldHooks(nullptr);
        AI::FIELD_reset();
        AI::MATCH_resetState();
        SettingsDatabase::Instance().ResetForTests();
    }

    // One simulation step of the ball and the four players.
    void Step() {
        AI::MATCH_state().tick++;
        AI::BALL_update();
        AI::PLAYER_beginBodiesStep(1.0f);
        for (auto& side : g_players)
            for (MatchPlayer& p : side) {
                AI::PLAYER_stepState(&p);
                AI::PLAYER_applyStateAnimFlags(&p);
                AI::PLAYER_updateLocomotion(&p);
            }
    }
    int Tick() const { return AI::MATCH_state().tick; }

    // The kicker with the ball at his feet, straight ahead, in ball control.
    MatchPlayer* Carrier() {
        MatchPlayer* p = &g_players[0][0];
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 24.0f}, false);
        EXPECT_TRUE(AI::PLAYER_enterBallControl(p));
        return p;
    }

    // A carrier in ball control with the ball out of his reach, so that a request keeps waiting
    // for its contact; a person when given a pad.
    MatchPlayer* WaitingCarrier(AI::ControllerRecord* pad) {
        MatchPlayer* p = &g_players[0][0];
        AI::PLAYER_setState(p, 3, false, 0, 0);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 500.0f}, false);
        EXPECT_TRUE(AI::PLAYER_enterBallControl(p));
        p->controller = pad;
        return p;
    }

    Tools::AnimCatalogue catalogue_;
    Animation::ProceduralMotionLibrary motions_;
};

// A pass request becomes the standing volley pass: the ball is kicked at its contact frame and
// reaches the target on the requested tick (within one), and the receiver is named in the record.
TEST_F(BallControl, PassIsKickedAtTheContactFrameAndArrivesOnTime) {
    struct Case {
        Vector3 target;
        int arrival;
    } cases[] = {
        {{0.0f, 0.0f, 624.0f}, 30},
        {{40.0f, 0.0f, 1024.0f}, 45},
        {{-30.0f, 0.0f, 424.0f}, 20},
    };
    const Animation::ContactRecord* pass = AI::CONTACT_single("0SP_VOLLEY_PASS_CP");
    ASSERT_NE(pass, nullptr);
    ASSERT_NE(pass->sequence, nullptr) << "the catalogue holds the standing volley pass";
    const int contactFrame = pass->contactTag->Frame();
    for (const Case& c : cases) {
        MatchPlayer* p = Carrier();
        MatchPlayer* mate = &g_players[0][1];
        AI::PLAYER_requestPass(p, c.target, mate, c.arrival);
        ASSERT_TRUE(AI::PLAYER_hasKickRequest(p));
        const int start = Tick();
        ASSERT_TRUE(AI::PLAYER_tryKickRequest(p, pass)) << c.arrival;
        EXPECT_EQ(p->subState, AI::BCS_WAIT_CONTACT);
        EXPECT_TRUE(AI::PLAYER_hasContactPlanned(p));
        int planned = 0;
        MatchPlayer* who = nullptr;
        ASSERT_TRUE(AI::BALL_getNextContact(&who, &planned, nullptr));
        EXPECT_EQ(who, p);
        EXPECT_EQ(planned, start + contactFrame);

        const int serial = AI::BALL_get().flightSerial;
        int kickTick = -1, nearestTick = -1;
        float nearest = 1e9f;
        for (int i = 0; i < contactFrame + c.arrival + 20; ++i) {
            Step();
            if (kickTick < 0 && AI::BALL_get().flightSerial != serial) {
                kickTick = Tick();
                // The flight itself is measured: the receiver, sent to meet it, stands aside.
                AI::PLAYER_setState(mate, 0, false, 0, 0);
                mate->ballPassesThrough = 1;
            }
            const float d = ground(AI::BALL_get().position, c.target);
            if (kickTick >= 0 && d < nearest) {
                nearest = d;
                nearestTick = Tick();
            }
        }
        EXPECT_EQ(kickTick, start + contactFrame) << "kicked at the contact frame";
        EXPECT_LE(std::abs(nearestTick - (kickTick + c.arrival)), 1) << c.arrival;
        EXPECT_LT(nearest, 16.0f) << c.arrival;
        EXPECT_EQ(p->state, 3) << "he leaves ball control once the ball has gone";
        const AI::LastKickRecord& k = AI::KICKRECORD_get();
        EXPECT_EQ(k.kind, 2) << "a pass that tells its receiver";
        EXPECT_EQ(k.receiver, mate);
        EXPECT_EQ(k.arrivalTick, kickTick + c.arrival);
        EXPECT_EQ(AI::BALL_get().lastToucher, mate);
    }
}

// Left in the middle of a kick's clip, he plays the rest of it out in the follow-through: busy,
// no longer the owner, and back in play as the clip ends; a clip already played out leaves him
// in play at once.
TEST_F(BallControl, LeavingMidClipPlaysTheClipOutThenRunsOn) {
    const Animation::ContactRecord* pass = AI::CONTACT_single("0SP_VOLLEY_PASS_CP");
    ASSERT_NE(pass, nullptr);
    MatchPlayer* p = Carrier();
    AI::PLAYER_requestPass(p, Vector3{0.0f, 0.0f, 624.0f}, nullptr, 30);
    ASSERT_TRUE(AI::PLAYER_tryKickRequest(p, pass));
    for (int i = 0; i < 4; ++i)
        Step();
    const Animation::PlayerController* c = AI::PLAYER_animController(p);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Current());
    const float left = c->Current()->TimeLeft();
    ASSERT_GT(left, 2.0f) << "the clip is still playing";
    AI::BALLCONTROL_leave(p, false);
    EXPECT_EQ(p->state, 29);
    EXPECT_NE(AI::BALL_get().owner, p);
    int ticks = 0;
    while (p->state == 29 && ticks < 60) {
        Step();
        ++ticks;
    }
    EXPECT_EQ(p->state, 3);
    EXPECT_NEAR(float(ticks), left, 2.0f) << "he ran on as the clip ended";

    MatchPlayer* q = Carrier();
    AI::BALLCONTROL_leave(q, false);
    EXPECT_EQ(q->state, 3) << "nothing left to play out";
}

std::vector<std::pair<int, std::vector<uint8_t>>> g_events;

void recordEvent(int id, const void* payload) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    g_events.push_back({id, std::vector<uint8_t>(p, p + 12)});
}

// The kick is announced: event 86 with the kick flags and the kicker's team, and, for a pass
// to a receiver deep in the attacking third, event 139 naming kicker and receiver.
TEST_F(BallControl, KickPostsItsEvents) {
    MatchEventBus::Clear();
    ASSERT_EQ(MatchEventBus::Subscribe(86, 68, &recordEvent), 1);
    ASSERT_EQ(MatchEventBus::Subscribe(139, 12, &recordEvent), 1);
    struct Case {
        float receiverZ;
        bool deep;
    } cases[] = {{300.0f, false}, {AI::FIELD_get().halfLength - 400.0f, true}};
    const Animation::ContactRecord* pass = AI::CONTACT_single("0SP_VOLLEY_PASS_CP");
    for (const Case& c : cases) {
        g_events.clear();
        MatchPlayer* p = Carrier();
        MatchPlayer* mate = &g_players[0][1];
        mate->body.position = Vector3{0.0f, 0.0f, c.receiverZ};
        AI::PLAYER_requestPass(p, Vector3{0.0f, 0.0f, 624.0f}, mate, 30);
        ASSERT_TRUE(AI::PLAYER_tryKickRequest(p, pass));
        for (int i = 0; i < 12; ++i)
            Step();
        int kicked = 0, after = 0;
        for (const auto& [id, bytes] : g_events) {
            int32_t w[3];
            std::memcpy(w, bytes.data(), 12);
            if (id == 86) {
                ++kicked;
                EXPECT_EQ(w[0], 5) << "the kicker's handle";
                EXPECT_EQ(w[2], AI::KICKREQ_PASS);
            } else if (id == 139) {
                ++after;
                EXPECT_EQ(w[0], 5);
                EXPECT_EQ(w[1], 6) << "the receiver's handle";
                EXPECT_EQ(bytes[8], 1);
                EXPECT_EQ(bytes[9], 0);
            }
        }
        EXPECT_EQ(kicked, 1);
        EXPECT_EQ(after, c.deep ? 1 : 0);
    }
    MatchEventBus::Clear();
}

// The aimed kick runs under its own backspin multiplier, and the setting is put back whatever
// the request's notify and kick flags.
TEST_F(BallControl, AimedKickLeavesTheBackspinSettingAsItWas) {
    const Animation::ContactRecord* shot = AI::CONTACT_single("0SP_CLOSE_VOLLEY_SHOT_CP");
    ASSERT_NE(shot, nullptr);
    ASSERT_NE(shot->sequence, nullptr);
    struct Case {
        bool notify, flag;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    SettingsDatabase& db = SettingsDatabase::Instance();
    for (const Case& c : cases) {
        db.SetFloat("AUTO_BACKSPIN_MULTIPLIER", 0.5f);
        MatchPlayer* p = Carrier();
        AI::PLAYER_requestKick(AI::KickRequestRecord{p, Vector3{0.0f, 40.0f, 1400.0f}, 40, 0.0f,
                                                     nullptr, c.notify, false});
        AI::PLAYER_setKickRequestFlag(p, c.flag);
        ASSERT_TRUE(AI::PLAYER_isAimingKick(p));
        ASSERT_TRUE(AI::PLAYER_tryKickRequest(p, shot));
        const int serial = AI::BALL_get().flightSerial;
        for (int i = 0; i < 20 && AI::BALL_get().flightSerial == serial; ++i)
            Step();
        ASSERT_NE(AI::BALL_get().flightSerial, serial) << "kicked";
        EXPECT_FLOAT_EQ(db.GetFloat("AUTO_BACKSPIN_MULTIPLIER"), 0.5f)
            << "notify " << c.notify << " flag " << c.flag;
        EXPECT_EQ(AI::KICKRECORD_get().kind, c.notify ? 4 : 3);
    }
}

// An aimed kick for nobody at the goal line is a shot: counted, on target only when it is going
// in, and the keeper facing it lines up his save at once (the flight is sent to his hands, and
// the shot still counts as on target). A kick far wide of the posts is no shot.
TEST_F(BallControl, AimedShotIsCountedAndTheKeeperLinesUpHisSave) {
    const Animation::ContactRecord* shot = AI::CONTACT_single("0SP_CLOSE_VOLLEY_SHOT_CP");
    ASSERT_NE(shot, nullptr);
    static int planned = 0;
    planned = 0;
    AI::KeeperAlignHooks align{};
    align.saveChoice = [](MatchPlayer*) { return true; };
    align.planSave = [](MatchPlayer*, int, float, bool, int, int, Vector3* point, int* tick) {
        ++planned;
        *point = Vector3{0.0f, 60.0f, AI::FIELD_get().halfLength - 80.0f};
        *tick = 30;
        return true;
    };
    AI::KICK_setKeeperAlignHooks(&align);
    AI::MatchPeopleHooks people{};
    people.playersOnPitch = [](int) { return 2; };
    people.playerAt = [](int side, int i) -> MatchPlayer* {
        return side >= 0 && side < 2 && i >= 0 && i < 2 ? &g_players[side][i] : nullptr;
    };
    people.idOf = [](const MatchPlayer* p) { return 100 + p->side * 11 + p->rosterIndex; };
    AI::MATCH_setPeopleHooks(&people);
    TEAMSHEET_resetForTests();
    AI::STATS_reset();
    TEAMSHEET_get()->teams[0].players[5].playerId = 105;
    const float hl = AI::FIELD_get().halfLength;
    MatchPlayer keeper{};
    keeper.side = 1;
    keeper.role = 0;
    keeper.state = 13;
    keeper.body.position = Vector3{0.0f, 0.0f, hl - 40.0f};
    AI::MATCH_team(1).goalkeeper = &keeper;
    struct Case {
        const char* what;
        float x;
        int shots, onTarget, plans;
    } cases[] = {
        // Nobody saves the first: struck again, the shot on target came to nothing.
        {"between the posts", 0.0f, 1, 1, 1},
        {"wide of the post", 330.0f, 2, 0, 1},
        {"far wide: no shot", 700.0f, 2, 0, 1},
    };
    for (const Case& c : cases) {
        MatchPlayer* p = Carrier();
        AI::PLAYER_requestKick(
            AI::KickRequestRecord{p, Vector3{c.x, 40.0f, hl}, 60, 0.0f, nullptr, false, false});
        ASSERT_TRUE(AI::PLAYER_tryKickRequest(p, shot)) << c.what;
        const int serial = AI::BALL_get().flightSerial;
        for (int i = 0; i < 20 && AI::BALL_get().flightSerial == serial; ++i)
            Step();
        ASSERT_NE(AI::BALL_get().flightSerial, serial) << c.what;
        EXPECT_EQ(AI::STATS_side(0).shotAttempts, c.shots) << c.what;
        EXPECT_EQ(AI::STATS_side(0).shotsOnGoal, c.onTarget) << c.what;
        EXPECT_EQ(planned, c.plans) << c.what;
        if (c.x == 0.0f) {
            EXPECT_FALSE(AI::BALLPATH_isGoalPredicted()) << "sent to his hands";
        }
        AI::PLAYER_setState(p, 3, false, 0, 0);
    }
    AI::MATCH_team(1).goalkeeper = nullptr;
    AI::KICK_setKeeperAlignHooks(nullptr);
    TEAMSHEET_resetForTests();
}

// A computer's shot flies in the speed range the kick code gives a shot from that far out, the
// harder the greater its power; it used to fly at a pace of its own, up to half as fast again as
// the hardest shot allowed, which no keeper could reach.
TEST_F(BallControl, ShotRequestFliesInTheShotSpeedRange) {
    const float hl = AI::FIELD_get().halfLength;
    const float line = AI::MATCH_team(0).direction == AI::END_POS_Z ? -hl : hl;
    const float heading = line > 0.0f ? 0.0f : 0.5f;
    struct Case {
        float distance;
        float power;
    } cases[] = {{400.0f, 0.0f}, {400.0f, 1.0f}, {1500.0f, 0.0f}, {1500.0f, 1.0f}};
    float softer = 0.0f;
    for (const Case& c : cases) {
        MatchPlayer* p = Carrier();
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, line - (line > 0.0f ? c.distance : -c.distance)},
                         false);
        AI::PLAYER_requestShot(AI::ShotKickRequest{p, heading, c.power, 0, 0});
        const int ticks = AI::BALLCONTROL_block(p)->request.arrivalTicks;
        ASSERT_GT(ticks, 0) << c.distance;
        float lo = 0.0f, hi = 0.0f;
        AI::SHOT_speedRange(c.distance, false, 1.0f,
                            AI::PLAYER_getAttributeClass(p, AI::ATTR_SHOT_POWER), &lo, &hi);
        const float speed = c.distance / float(ticks);
        EXPECT_GE(speed, lo) << c.distance << " power " << c.power;
        // Whole ticks make the flight at most one tick short.
        EXPECT_LE(speed, c.distance / (c.distance / hi - 1.0f))
            << c.distance << " power " << c.power;
        if (c.power > 0.0f) {
            EXPECT_GT(speed, softer) << c.distance << ": power makes it harder";
        }
        softer = speed;
        AI::PLAYER_setState(p, 3, false, 0, 0);
    }
}

// How hard a shot is struck, when the shooter gives it, sets its speed whatever power (height) it
// is aimed with: a shooter side-footing one in close lifts it no slower for aiming high.
TEST_F(BallControl, ShotStrengthSetsTheSpeedApartFromThePower) {
    const float hl = AI::FIELD_get().halfLength;
    const float line = AI::MATCH_team(0).direction == AI::END_POS_Z ? -hl : hl;
    const float heading = line > 0.0f ? 0.0f : 0.5f;
    auto ticksFor = [&](float power, float strength) {
        MatchPlayer* p = Carrier();
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, line - (line > 0.0f ? 700.0f : -700.0f)}, false);
        AI::ShotKickRequest q{p, heading, power, 0, 0};
        q.strength = strength;
        AI::PLAYER_requestShot(q);
        const int ticks = AI::BALLCONTROL_block(p)->request.arrivalTicks;
        AI::PLAYER_setState(p, 3, false, 0, 0);
        return ticks;
    };
    const int soft = ticksFor(0.0f, -1.0f), hard = ticksFor(1.0f, -1.0f);
    ASSERT_GT(soft, hard);
    struct Case {
        float power, strength;
        int ticks;
    } cases[] = {{1.0f, 0.0f, soft}, {0.9f, 0.0f, soft}, {0.0f, 1.0f, hard}, {0.6f, 1.0f, hard}};
    for (const Case& c : cases)
        EXPECT_EQ(ticksFor(c.power, c.strength), c.ticks) << c.power << " " << c.strength;
}

// The computer's aim for a shot over the bar strikes it beyond full power: it crosses the goal line
// above the bar, where it used to fly under it like any other and count on target. Up to full
// power a shot stays under the bar.
TEST_F(BallControl, AShotBeyondFullPowerIsStruckOverTheBar) {
    const float bar = AI::FIELD_get().crossbarHeight;
    struct Case {
        float power;
        bool over;
    } cases[] = {{0.5f, false}, {1.0f, false}, {1.2f, true}};
    for (const Case& c : cases) {
        MatchPlayer* p = Carrier();
        AI::PLAYER_requestShot(AI::ShotKickRequest{p, 0.0f, c.power, 0, 0});
        const float height = AI::BALLCONTROL_block(p)->request.target.y;
        if (c.over) {
            EXPECT_GT(height, bar) << c.power;
        } else {
            EXPECT_LT(height, bar) << c.power;
        }
        AI::PLAYER_setState(p, 3, false, 0, 0);
    }
}

// A computer's shot flies as high as its bar level against the power window (here 0.4 to 0.7)
// gives, whatever the power it was aimed with: below the window or from close in it is driven
// flat, inside it rises to just under the bar, at or above the window's top it goes over (high
// and fixed from close range). A long shot leaves at an angle in place of a height: one inside
// the window leaves so low that it is on the grass by the line. It used to go over only for a
// power beyond 1 and rise with the strength whatever the range.
TEST_F(BallControl, AComputerShotsHeightFollowsItsBarLevelAgainstTheWindow) {
    const float bar = AI::FIELD_get().crossbarHeight;
    const float hl = AI::FIELD_get().halfLength;
    const float line = AI::MATCH_team(0).direction == AI::END_POS_Z ? -hl : hl;
    const float heading = line > 0.0f ? 0.0f : 0.5f;
    const float over = bar * 1.05f + 0.15f * 192.0f / 0.3f;
    struct Case {
        float distance, power, level, low, high;
    } cases[] = {
        {700.0f, 0.8f, 0.3f, 0.0f, 1.0f},
        {700.0f, 0.8f, 0.55f, 0.45f * bar, 0.55f * bar},
        {700.0f, 0.8f, 0.69f, 0.9f * bar, bar},
        {700.0f, 1.2f, 0.6f, 0.6f * bar, 0.7f * bar},
        {700.0f, 0.9f, 0.85f, over - 1.0f, over + 1.0f},
        {300.0f, 0.9f, 0.85f, 176.0f, 192.5f},
        {150.0f, 0.8f, 0.69f, 0.0f, 1.0f},
        {1900.0f, 0.8f, 0.55f, 0.0f, 0.3f * bar},
    };
    for (const Case& c : cases) {
        MatchPlayer* p = Carrier();
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, line - (line > 0.0f ? c.distance : -c.distance)},
                         false);
        AI::ShotKickRequest q{p, heading, c.power, 0, 0};
        q.strength = std::clamp((c.level - 0.4f) / 0.3f, 0.0f, 1.0f);
        q.barLevel = c.level;
        q.windowLow = 0.4f;
        q.windowHigh = 0.7f;
        AI::PLAYER_requestShot(q);
        const float height = AI::BALLCONTROL_block(p)->request.target.y;
        EXPECT_GE(height, c.low) << c.distance << " level " << c.level;
        EXPECT_LT(height, c.high) << c.distance << " level " << c.level;
        AI::PLAYER_setState(p, 3, false, 0, 0);
    }
}

// Contact animations of a bank of their own: a double touch (the ball taken on at the first
// contact frame to where the second meets it) and a header that ends in a fall.
class BallControlContacts : public BallControl {
  protected:
    void SetUp() override {
        BallControl::SetUp();
        const char* text = R"(motion AAAAAA length 30 speed 0 turn 0
clip DOUBLE_TOUCH column 4 length 40 speed 0 turn 0
  contact 8 0 24 0
  contact 20 0 40 0
clip HEADER_FALLS column 4 length 50 speed 0 turn 0
  contact 10 0 24 0
  tag 49 frame 30 i32 0
)";
        Tools::AnimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Tools::parseAnimCatalogue(text, &catalogue, &error)) << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
        ASSERT_EQ(bank_.Load(bytes.data(), bytes.size(), nullptr, false), Animation::BANK_OK);
    }
    void TearDown() override {
        AI::PLAYER_releaseAnimControllers();
        bank_.Destroy();
        BallControl::TearDown();
    }
    Animation::ContactRecord Record(const char* name) {
        Animation::ContactRecord r{};
        Animation::BuildContactRecordByName(&bank_, name, &r, nullptr);
        return r;
    }
    Animation::SequenceBank bank_;
};

// Sub-state 4: at the first contact frame the ball is played on to where the second contact
// meets it, the touch counts and the kick waits for the second frame (sub-state 2).
TEST_F(BallControlContacts, DoubleTouchPlaysTheBallOnThenKicks) {
    const Animation::ContactRecord touch = Record("DOUBLE_TOUCH");
    ASSERT_NE(touch.sequence, nullptr);
    MatchPlayer* p = Carrier();
    AI::PLAYER_requestPass(p, Vector3{0.0f, 0.0f, 624.0f}, nullptr, 30);
    const int start = Tick();
    ASSERT_TRUE(AI::PLAYER_tryKickRequest(p, &touch));
    EXPECT_EQ(p->subState, AI::BCS_TOUCH_CHAIN);
    while (Tick() < start + 8)
        Step();
    EXPECT_EQ(p->subState, AI::BCS_WAIT_CONTACT);
    EXPECT_EQ(AI::PLAYER_getTouchCount(p), 1);
    EXPECT_EQ(AI::BALLCONTROL_block(p)->nextEventTick, start + 20);
    int tick = 0;
    AI::BALL_getNextContact(nullptr, &tick, nullptr);
    EXPECT_EQ(tick, start + 20);
    const int serial = AI::BALL_get().flightSerial;
    while (Tick() < start + 20)
        Step();
    EXPECT_NE(AI::BALL_get().flightSerial, serial) << "the pass at the second contact";
    EXPECT_EQ(p->state, 29) << "he plays his kick out";
}

// Sub-state 6: a contested header ends in the fall sub-state until the fall frame, then he
// leaves ball control; uncontested, he leaves at the kick.
// Who team AI was asked to send an opponent after, and how often.
struct OpponentTrapCalls {
    int count;
    const MatchPlayer* kicker;
};
OpponentTrapCalls g_opponentTrap;

TEST_F(BallControlContacts, ContestedHeaderEndsInTheFallSubState) {
    const Animation::ContactRecord header = Record("HEADER_FALLS");
    ASSERT_NE(header.sequence, nullptr);
    AI::BallControlHooks hooks{};
    hooks.startOpponentTrap = [](const MatchPlayer* kicker) {
        ++g_opponentTrap.count;
        g_opponentTrap.kicker = kicker;
    };
    AI::BALLCONTROL_setHooks(&hooks);
    for (bool contested : {true, false}) {
        g_opponentTrap = OpponentTrapCalls{};
        MatchPlayer* p = Carrier();
        AI::PLAYER_requestPass(p, Vector3{0.0f, 0.0f, 624.0f}, nullptr, 30);
        const int start = Tick();
        ASSERT_TRUE(AI::PLAYER_tryKickRequest(p, &header));
        AI::BALLCONTROL_block(p)->inContest = contested;
        while (Tick() < start + 10)
            Step();
        if (!contested) {
            EXPECT_EQ(p->state, 29) << "out of ball control with his kick, playing it out";
            EXPECT_EQ(g_opponentTrap.count, 0) << "he left ball control with his kick";
            continue;
        }
        EXPECT_EQ(p->state, 27);
        EXPECT_EQ(p->subState, AI::BCS_HEADER_FALL);
        // Still in ball control after his kick: each tick team AI may send an opponent.
        EXPECT_GT(g_opponentTrap.count, 0);
        EXPECT_EQ(g_opponentTrap.kicker, p);
        EXPECT_NEAR(AI::BALLCONTROL_block(p)->nextEventTick, start + 30, 1);
        // The header's own kick moved the ball on: the block follows that flight.
        EXPECT_EQ(AI::BALLCONTROL_block(p)->ballSerial, AI::BALL_get().flightSerial);
        while (p->state == 27 && Tick() < start + 60)
            Step();
        EXPECT_NE(p->state, 27);
        EXPECT_NEAR(Tick(), start + 30, 1);
    }
}

// A plain pass of a human carrier too slow to be worth playing is stretched to ten units a tick
// along its heading; a computer carrier's request is kept as given.
TEST_F(BallControl, HumanPassTooSlowIsStretchedAlongItsHeading) {
    const Animation::ContactRecord* pass = AI::CONTACT_single("0SP_VOLLEY_PASS_CP");
    AI::ControllerRecord pad{};
    struct Case {
        bool human;
        float targetZ;
    } cases[] = {{true, 24.0f + 400.0f}, {false, 24.0f + 200.0f}};
    for (const Case& c : cases) {
        MatchPlayer* p = Carrier();
        p->controller = c.human ? &pad : nullptr;
        AI::PLAYER_requestPass(p, Vector3{0.0f, 0.0f, 224.0f}, nullptr, 40);
        ASSERT_TRUE(AI::PLAYER_tryKickRequest(p, pass));
        const AI::PendingKickRequest& r = AI::BALLCONTROL_block(p)->request;
        EXPECT_NEAR(r.target.z, c.targetZ, 0.5f) << c.human;
        EXPECT_NEAR(r.target.x, 0.0f, 0.5f);
        EXPECT_EQ(r.firstTarget.z, 224.0f) << "the request as given is kept";
        p->controller = nullptr;
        AI::PLAYER_setState(p, 3, false, 0, 0);
    }
}

// A request waits at most 60 ticks for a first touch; a started contact's request is not
// replaced by a new pass.
TEST_F(BallControl, RequestsLapseAndStartedContactsKeepTheirRequest) {
    const Animation::ContactRecord* pass = AI::CONTACT_single("0SP_VOLLEY_PASS_CP");
    MatchPlayer* p = Carrier();
    AI::PLAYER_requestPass(p, Vector3{0.0f, 0.0f, 624.0f}, nullptr, 30);
    AI::MATCH_state().tick += 61;
    AI::BALLCONTROL_block(p)->ballSerial = AI::BALL_get().flightSerial;
    EXPECT_FALSE(AI::PLAYER_tryKickRequest(p, pass));
    EXPECT_FALSE(AI::PLAYER_hasKickRequest(p)) << "dropped";

    AI::PLAYER_requestPass(p, Vector3{0.0f, 0.0f, 624.0f}, nullptr, 30);
    ASSERT_TRUE(AI::PLAYER_tryKickRequest(p, pass));
    AI::PLAYER_requestPass(p, Vector3{500.0f, 0.0f, 24.0f}, nullptr, 30);
    EXPECT_EQ(AI::BALLCONTROL_block(p)->request.target.z, 624.0f);
    EXPECT_FALSE(AI::PLAYER_tryKickRequest(p, pass)) << "its contact has started";
}

// Trapping hands its block to ball control: the request survives, the fake shot does not.
TEST_F(BallControl, TrapToControlKeepsTheRequest) {
    MatchPlayer* p = &g_players[0][0];
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 24.0f}, false);
    AI::PLAYER_setState(p, 28, false, 0, 0);
    AI::PLAYER_requestPass(p, Vector3{0.0f, 0.0f, 624.0f}, nullptr, 30);
    AI::BALLCONTROL_block(p)->fakeShotInTrap = 1;
    AI::BALLCONTROL_block(p)->touchCount = 1;
    ASSERT_TRUE(AI::PLAYER_enterBallControl(p));
    EXPECT_EQ(p->state, 27);
    EXPECT_TRUE(AI::PLAYER_hasKickRequest(p));
    EXPECT_EQ(AI::BALLCONTROL_block(p)->fakeShotInTrap, 0);
    EXPECT_EQ(AI::PLAYER_getTouchCount(p), 1);
    EXPECT_EQ(AI::BALL_get().owner, p) << "a player with touches takes possession";
    EXPECT_EQ(AI::BALLCONTROL_block(p)->ballSerial, AI::BALL_get().flightSerial);
}

// A dribble in ball control: each touch makes him the owner and counts, and the state follows
// the ball's new flights; his dribble heads for the goal his side attacks.
TEST_F(BallControl, DribbleTouchesMakeHimTheOwner) {
    MatchPlayer* p = &g_players[0][0];
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 30.0f}, false);
    ASSERT_TRUE(AI::PLAYER_startDribble(p, 3.0f, nullptr));
    EXPECT_EQ(p->state, 27);
    EXPECT_EQ(p->subState, AI::BCS_DRIBBLE);
    EXPECT_EQ(AI::BALL_get().owner, nullptr);
    for (int i = 0; i < 150; ++i)
        Step();
    EXPECT_EQ(p->state, 27);
    EXPECT_GE(AI::PLAYER_getTouchCount(p), 2);
    EXPECT_EQ(AI::BALL_get().owner, p);
    EXPECT_EQ(AI::BALLCONTROL_block(p)->ballSerial, AI::BALL_get().flightSerial);
    EXPECT_GT(p->body.position.z, 200.0f) << "towards the goal at +z";
    int tick = 0;
    MatchPlayer* who = nullptr;
    ASSERT_TRUE(AI::BALL_getNextContact(&who, &tick, nullptr));
    EXPECT_EQ(who, p) << "his next touch is planned";
}

// The state ends when someone else kicks the ball, and at a dead ball when he has not played it
// within 15 ticks (into stoppage idle).
TEST_F(BallControl, EndsWhenTheBallIsKickedElsewhereOrTheDeadBallDeadlinePasses) {
    MatchPlayer* p = Carrier();
    Step();
    EXPECT_EQ(p->state, 27);
    AI::BALL_kickWithVelocity(&g_players[1][0], Vector3{4.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 30, 0);
    Step();
    EXPECT_EQ(p->state, 3) << "the ball's flight changed under him";

    AI::MATCH_state().phase = AI::PHASE_CORNER;
    p = Carrier();
    const int start = Tick();
    while (p->state == 27 && Tick() < start + 40)
        Step();
    EXPECT_EQ(p->state, 26);
    EXPECT_EQ(Tick(), start + 1 + 15) << "15 ticks after his first tick in the state";
}

// A carrier whose ball control ends in play no longer owns the ball: left its owner in the in-play
// state, he would own it wherever it rolled and nobody would go for it.
TEST_F(BallControl, LeavingBallControlInPlayLeavesTheBallLoose) {
    struct Case {
        const char* what;
        bool flightChanged; // else his dribble has no run to play
    } cases[] = {
        {"the ball's flight changed under him", true},
        {"his dribble has gone", false},
    };
    for (const Case& c : cases) {
        MatchPlayer* p = Carrier();
        AI::BALL_setOwner(p, false);
        if (c.flightChanged)
            AI::BALLCONTROL_block(p)->ballSerial = AI::BALL_get().flightSerial + 1;
        else
            p->subState = AI::BCS_DRIBBLE;
        Step();
        EXPECT_EQ(p->state, 3) << c.what;
        EXPECT_EQ(AI::BALL_get().owner, nullptr) << c.what;
        EXPECT_EQ(AI::BALL_get().previousOwner, p) << c.what;
    }
}

// A ball knocked far ahead of its dribbler (a first touch that rolls it away faster than he runs)
// is not his for long: he lets it go loose, as he does any ball that has left his reach, so that
// it is gone for; he never owns it from 200 or more for seconds on end. A person dribbling with
// the stick let go slows down while his dribble plans its next touch a few ticks ahead, afresh
// every tick, as the ball rolls on: that touch never comes, and it keeps the ball his no longer
// than a planned touch may lie ahead. A receiver standing for a ball his first touch rolled on
// lets it go the same way.
TEST_F(BallControl, ADribblerWhoseBallRunsAwayLetsItGo) {
    struct Case {
        const char* what;
        bool person;    // a person's dribbler with the stick let go
        bool trapper;   // a receiver standing for the ball his first touch rolled on
        float knock;    // the ball's speed away from him
        int longestFar; // steps on end he may own it from 200 or more
    } cases[] = {
        {"the computer's dribbler", false, false, 16.0f, 1},
        {"a person's dribbler, his touch replanned", true, false, 12.0f, 21},
        {"a receiver whose first touch rolled it on", false, true, 12.0f, 21},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* p = &g_players[0][0];
        AI::ControllerRecord pad{};
        if (c.person) p->controller = &pad;
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 30.0f}, false);
        if (c.trapper) {
            AI::TRAP_startStand(p, 0);
            AI::BALL_setOwner(p, false);
        } else {
            ASSERT_TRUE(AI::PLAYER_startDribble(p, 7.0f, nullptr)) << c.what;
        }
        for (int i = 0; i < 60 && AI::BALL_get().owner != p; ++i)
            Step();
        ASSERT_EQ(AI::BALL_get().owner, p) << c.what;
        const int state = p->state;
        // His own touch sends it on: the flight is the one his block follows.
        AI::BALL_kickWithVelocity(p, Vector3{0.0f, 0.0f, c.knock}, 0.0f, 0.0f, 30, 0);
        if (c.trapper)
            AI::TRAP_block(p)->ballSerial = AI::BALL_get().flightSerial;
        else
            AI::BALLCONTROL_block(p)->ballSerial = AI::BALL_get().flightSerial;
        AI::BALL_setOwner(p, false);
        int far = 0, longest = 0;
        for (int i = 0; i < 150; ++i) {
            Step();
            const AI::BallState& ball = AI::BALL_get();
            far = ball.owner == p &&
                          AI::GEOM_groundDistance(ball.position, p->body.position) >= 200.0f
                      ? far + 1
                      : 0;
            longest = std::max(longest, far);
        }
        EXPECT_LE(longest, c.longestFar) << c.what;
        EXPECT_NE(AI::BALL_get().owner, p) << c.what;
        EXPECT_NE(p->state, state) << c.what << ": out of ball control";
        p->controller = nullptr;
    }
}

// A receiver who owns a ball lying out of his reach lets it go, though it drifts his way: one that
// has all but stopped never reaches him. One rolling back to him is still his to wait for.
TEST_F(BallControl, AReceiverLetsGoABallThatOnlyDriftsBackToHim) {
    struct Case {
        const char* what;
        float speed; // the ball's speed towards him
        bool keeps;
    } cases[] = {
        {"drifting back", 0.3f, false},
        {"rolling back", 12.0f, true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* p = &g_players[0][0];
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 400.0f}, false);
        AI::TRAP_startStand(p, 0);
        AI::BALL_kickWithVelocity(p, Vector3{0.0f, 0.0f, -c.speed}, 0.0f, 0.0f, 30, 0);
        AI::TRAP_block(p)->ballSerial = AI::BALL_get().flightSerial;
        AI::BALL_setOwner(p, false);
        for (int i = 0; i < 22; ++i)
            Step();
        EXPECT_EQ(AI::BALL_get().owner == p, c.keeps) << c.what;
    }
}

// A receiver whose ball has been kicked again waits for it afresh only when the kick was his own
// touch; a ball an opponent's touch has taken from him is no longer his to wait for.
TEST_F(BallControl, AReceiverWaitsAgainOnlyForHisOwnTouch) {
    struct Case {
        const char* what;
        int owner; // after the new touch: 0 the receiver, 1 the opponent, -1 nobody
        bool waitsAgain;
    } cases[] = {
        {"his own touch, still his", 0, true},
        {"his own touch, gone loose", -1, true},
        {"an opponent's touch, now the opponent's", 1, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MatchPlayer* a = &g_players[0][0];
        MatchPlayer* b = &g_players[1][0];
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 30.0f}, false);
        AI::TRAP_startStand(a, 0);
        AI::BALL_setOwner(a, false);
        Step();
        ASSERT_EQ(a->state, 28) << c.what;
        AI::BALL_kickWithVelocity(c.owner == 1 ? b : a, Vector3{0.0f, 0.0f, 1.0f}, 0.0f, 0.0f, 30,
                                  0);
        if (c.owner == 1) AI::BALL_setOwner(b, false);
        if (c.owner == -1) AI::BALL_releaseOwner(a, false, false);
        // Whatever trap he had under way, he goes on for the ball only when it is his own.
        bool ownedAgain = false;
        for (int i = 0; i < 100; ++i) {
            Step();
            ownedAgain = ownedAgain || AI::BALL_get().owner == a;
        }
        const bool onBall = ownedAgain || a->state == 27 || a->state == 28;
        EXPECT_EQ(onBall, c.waitsAgain) << c.what;
    }
}

// Two receivers of opposite sides standing either side of a ball at rest, each of whom has owned
// it, the second going for it a few steps after the first: one takes it, and the other does not
// take it back from him touch after touch for ever.
TEST_F(BallControl, OpposingTrappersDoNotTradeTheBallEndlessly) {
    for (const int lag : {0, 4, 8, 10, 12}) {
        TearDown();
        SetUp();
        MatchPlayer* a = &g_players[0][0];
        MatchPlayer* b = &g_players[1][0];
        a->body.position = Vector3{0.0f, 0.0f, 0.0f};
        b->body.position = Vector3{0.0f, 0.0f, 70.0f};
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 35.0f}, false);
        AI::BALL_setOwner(a, false);
        AI::BALL_setOwner(b, false);
        AI::TRAP_startStand(a, 0);
        for (int i = 0; i < lag; ++i)
            Step();
        AI::TRAP_startStand(b, 0);
        int changes = 0;
        const MatchPlayer* last = AI::BALL_get().owner;
        for (int i = 0; i < 1500; ++i) {
            Step();
            const MatchPlayer* owner = AI::BALL_get().owner;
            if (owner && last && owner->side != last->side) ++changes;
            if (owner) last = owner;
        }
        EXPECT_LE(changes, 2) << "the second going for it " << lag << " steps later";
    }
}

// Of two receivers planning touches, the earlier one is the next contact and the last toucher;
// when he withdraws, the other's claim takes over.
TEST_F(BallControl, NextContactNamesTheEarlierReceiver) {
    MatchPlayer* a = &g_players[0][0];
    MatchPlayer* b = &g_players[1][0];
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 300.0f}, false);
    AI::PLAYER_enterBallControl(a);
    AI::PLAYER_enterBallControl(b);
    AI::BALL_setLastToucher(nullptr);
    const int t = Tick();
    MatchPlayer* who = nullptr;
    int tick = 0;

    AI::BALL_setNextContact(AI::NextContactRecord{a, t + 20, Vector3{0.0f, 0.0f, 100.0f}});
    ASSERT_TRUE(AI::BALL_getNextContact(&who, &tick, nullptr));
    EXPECT_EQ(who, a);
    EXPECT_EQ(tick, t + 20);
    AI::BALL_setNextContact(AI::NextContactRecord{b, t + 10, Vector3{0.0f, 0.0f, 500.0f}});
    AI::BALL_getNextContact(&who, &tick, nullptr);
    EXPECT_EQ(who, b);
    EXPECT_EQ(AI::BALL_get().lastToucher, b);
    AI::BALL_setNextContact(AI::NextContactRecord{a, t + 30, Vector3{0.0f, 0.0f, 100.0f}});
    AI::BALL_getNextContact(&who, &tick, nullptr);
    EXPECT_EQ(who, b) << "a later touch does not replace an earlier receiver's";
    EXPECT_EQ(tick, t + 10);

    AI::BALL_setLastToucher(a);
    AI::PLAYER_withdrawContact(a);
    EXPECT_EQ(AI::BALL_get().lastToucher, nullptr) << "only his last-toucher mark goes";
    AI::BALL_getNextContact(&who, &tick, nullptr);
    EXPECT_EQ(who, b);

    AI::PLAYER_withdrawContact(b);
    ASSERT_TRUE(AI::BALL_getNextContact(&who, &tick, nullptr));
    EXPECT_EQ(who, a) << "the other side's claim takes over";
    EXPECT_EQ(tick, t + 30);
    EXPECT_EQ(AI::BALL_get().lastToucher, a);

    AI::MATCH_state().tick = t + 31;
    EXPECT_FALSE(AI::BALL_getNextContact(&who, &tick, nullptr)) << "a past tick is no contact";
}

// A claim that no longer counts never hides a receiver's planned touch: neither a past tick kept
// in the other receiver's block nor an earlier claim withdrawn after the ball was taken from it.
TEST_F(BallControl, ADeadClaimDoesNotHideTheNextTouch) {
    MatchPlayer* a = &g_players[0][0];
    MatchPlayer* b = &g_players[1][0];
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 300.0f}, false);
    AI::PLAYER_enterBallControl(a);
    AI::PLAYER_enterBallControl(b);
    const int t = Tick();
    MatchPlayer* who = nullptr;
    int tick = 0;

    AI::BALL_setNextContact(AI::NextContactRecord{a, t + 5, Vector3{0.0f, 0.0f, 100.0f}});
    AI::MATCH_state().tick = t + 10;
    AI::BALL_setNextContact(AI::NextContactRecord{b, t + 30, Vector3{0.0f, 0.0f, 500.0f}});
    ASSERT_TRUE(AI::BALL_getNextContact(&who, &tick, nullptr)) << "a's past touch hid b's";
    EXPECT_EQ(who, b);
    EXPECT_EQ(tick, t + 30);

    // b takes the ball off a, who still has an earlier touch planned, and plans his own; a then
    // leaves ball control.
    AI::BALL_setNextContact(AI::NextContactRecord{a, t + 20, Vector3{0.0f, 0.0f, 100.0f}});
    AI::BALL_setOwner(b, false);
    AI::BALL_setNextContact(AI::NextContactRecord{b, t + 40, Vector3{0.0f, 0.0f, 500.0f}});
    AI::BALL_getNextContact(&who, &tick, nullptr);
    EXPECT_EQ(who, a);
    AI::PLAYER_withdrawContact(a);
    ASSERT_TRUE(AI::BALL_getNextContact(&who, &tick, nullptr)) << "the owner's touch was lost";
    EXPECT_EQ(who, b);
    EXPECT_EQ(tick, t + 40);
    EXPECT_EQ(AI::BALL_get().lastToucher, b);
}

// Where another player stands as seen from a player, and contests between the two.
TEST_F(BallControl, ContestsBetweenTwoPlayers) {
    MatchPlayer* a = &g_players[0][0];
    MatchPlayer* b = &g_players[1][0];
    a->body.position = Vector3{0.0f, 0.0f, 0.0f};
    a->body.facing = 0.0f;
    struct Where {
        Vector3 at;
        int cls;
    } where[] = {
        {{0.0f, 0.0f, 100.0f}, 0}, {{0.0f, 0.0f, -100.0f}, 1},   {{-100.0f, 0.0f, 0.0f}, 3},
        {{100.0f, 0.0f, 0.0f}, 2}, {{-100.0f, 0.0f, 120.0f}, 0}, {{-100.0f, 0.0f, -120.0f}, 1},
    };
    for (const Where& w : where) {
        b->body.position = w.at;
        EXPECT_EQ(AI::PLAYER_getRelativeClass(a, b), w.cls) << w.at.x << " " << w.at.z;
    }

    // An opponent behind him makes his draw stronger: same draw, higher strength.
    b->body.position = Vector3{0.0f, 0.0f, -100.0f};
    GAMERAND_seed(77);
    const float behind = AI::PLAYER_contestStrength(a, b);
    b->body.position = Vector3{0.0f, 0.0f, 100.0f};
    GAMERAND_seed(77);
    const float front = AI::PLAYER_contestStrength(a, b);
    EXPECT_GE(behind, front);
    EXPECT_GE(behind, 0.25f);

    // No opponent: he wins. During a set play his side's player first loses half his contests
    // outright.
    AI::PLAYER_enterBallControl(a);
    EXPECT_TRUE(AI::PLAYER_winsContest(a));
    AI::BALLCONTROL_block(a)->contestOpponent = b;
    auto rate = [&](bool setPlay) {
        static bool s_running;
        s_running = setPlay;
        AI::BallControlHooks hooks{};
        hooks.setPlayRunning = [](int* side) {
            *side = 0;
            return s_running;
        };
        AI::BALLCONTROL_setHooks(&hooks);
        GAMERAND_seed(1234);
        int wins = 0;
        for (int i = 0; i < 400; ++i)
            wins += AI::PLAYER_winsContest(a) ? 1 : 0;
        return float(wins) / 400.0f;
    };
    const float open = rate(false), setPlay = rate(true);
    EXPECT_GT(open, 0.35f);
    EXPECT_LT(setPlay, open * 0.7f);
    EXPECT_GT(setPlay, open * 0.3f);
}

// The kick prepares its receiver: he goes to a standing trap that expects the ball when the pass
// arrives (an aimed kick promises no arrival), and the kicker himself is never made a receiver.
TEST_F(BallControl, KickSendsItsReceiverToAStandingTrap) {
    struct Case {
        const char* contact;
        bool aimed;
        int arrival;
    } cases[] = {
        {"0SP_VOLLEY_PASS_CP", false, 30},
        {"0SP_VOLLEY_PASS_CP", false, 45},
        {"0SP_CLOSE_VOLLEY_SHOT_CP", true, 40},
    };
    for (const Case& c : cases) {
        const Animation::ContactRecord* contact = AI::CONTACT_single(c.contact);
        ASSERT_NE(contact, nullptr);
        MatchPlayer* p = Carrier();
        MatchPlayer* mate = &g_players[0][1];
        AI::PLAYER_setState(mate, 3, false, 0, 0);
        const Vector3 target{0.0f, c.aimed ? 40.0f : 0.0f, 624.0f};
        if (c.aimed)
            AI::PLAYER_requestKick(
                AI::KickRequestRecord{p, target, c.arrival, 0.0f, mate, false, false});
        else
            AI::PLAYER_requestPass(p, target, mate, c.arrival);
        ASSERT_TRUE(AI::PLAYER_tryKickRequest(p, contact)) << c.contact;
        const int serial = AI::BALL_get().flightSerial;
        for (int i = 0; i < 20 && AI::BALL_get().flightSerial == serial; ++i) {
            Step();
            if (AI::BALL_get().flightSerial == serial) {
                EXPECT_EQ(mate->state, 3) << "nobody is told before the kick";
            }
        }
        ASSERT_NE(AI::BALL_get().flightSerial, serial) << "kicked";
        EXPECT_EQ(mate->state, 28) << c.contact;
        // Waiting for the ball where he stands, or already on his way to meet it.
        EXPECT_TRUE(mate->subState == AI::TRAP_SUB_RECEIVING ||
                    mate->subState == AI::TRAP_SUB_WAIT_STAND ||
                    mate->subState == AI::TRAP_SUB_RUNNING)
            << mate->subState;
        const AI::TrapBlock* t = AI::TRAP_block(mate);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->arrivalTick, Tick() + (c.aimed ? 0 : c.arrival)) << c.arrival;
        EXPECT_EQ(t->ballSerial, AI::BALL_get().flightSerial) << "he waits for this flight";
        EXPECT_NE(p->state, 28) << "the kicker does not wait for his own kick";
        AI::PLAYER_setState(mate, 3, false, 0, 0);
    }
}

// A carrier who does not keep the ball lets team AI's candidate for it get ready: the candidate
// goes to a standing trap unless his side's receiver already has it under control; a receiver
// waiting in a trap makes way for him.
TEST_F(BallControl, CandidateForALooseBallGoesToAStandingTrap) {
    static MatchPlayer* s_candidate;
    AI::BallControlHooks hooks{};
    hooks.receiverCandidate = [](int side) { return side == 1 ? s_candidate : nullptr; };
    AI::BallControlHooks none{};
    struct Case {
        const char* what;
        int receiverState; // of the candidate's team-mate; 3 none
        bool candidateTraps;
    } cases[] = {
        {"no receiver on his side", 3, true},
        {"a team-mate waiting in a trap", 28, true},
        {"a team-mate in control", 27, false},
    };
    for (const Case& c : cases) {
        MatchPlayer* p = &g_players[0][0];
        MatchPlayer* cand = &g_players[1][0];
        MatchPlayer* mate = &g_players[1][1];
        for (MatchPlayer* q : {p, cand, mate})
            AI::PLAYER_setState(q, 3, false, 0, 0);
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 300.0f}, false);
        if (c.receiverState == 28) AI::TRAP_startStand(mate, 20);
        if (c.receiverState == 27) AI::PLAYER_enterBallControl(mate);
        ASSERT_EQ(mate->state, c.receiverState);
        ASSERT_TRUE(AI::PLAYER_enterBallControl(p));
        s_candidate = cand;
        AI::BALLCONTROL_setHooks(&hooks);
        // The opposing side's candidate is asked on ticks that are not multiples of 7.
        AI::MATCH_state().tick = 7 * 30 + 3;
        AI::BALLCONTROL_tick(p);
        AI::BALLCONTROL_setHooks(&none);
        EXPECT_EQ(cand->state, c.candidateTraps ? 28 : 3) << c.what;
        if (c.candidateTraps) {
            EXPECT_EQ(cand->subState, AI::TRAP_SUB_RECEIVING) << c.what;
        }
        if (c.receiverState == 28) {
            EXPECT_NE(mate->state, 28) << "he makes way";
        }
        EXPECT_EQ(p->state, 27) << c.what;
    }
}

// A computer carrier without a kick request dribbles where team AI's carrier decision advises him
// once it has advised him; until then, and while an opponent contests the ball or the ball has not
// yet come to him, he heads for the goal he attacks.
struct Advice {
    bool given;
    float heading;
    int asked;
};
Advice g_advice;

TEST_F(BallControl, AComputerCarrierWithoutARequestDribblesWhereTeamAiAdvises) {
    AI::BallControlHooks hooks{};
    hooks.carrierDecision = [](MatchPlayer*, bool, int, MatchPlayer*, float* advised) {
        ++g_advice.asked;
        if (g_advice.given) *advised = g_advice.heading;
        return false;
    };
    // Side 0 attacks the goal at +z, straight ahead of him.
    constexpr float kToGoal = 0.0f;
    struct Case {
        const char* what;
        int touches;
        bool contested;
        bool advice;
        bool asks;
        float direction;
    };
    const Case cases[] = {
        {"with touches, advised", 2, false, true, true, 0.25f},
        {"with touches, nothing advised yet", 2, false, false, true, kToGoal},
        {"contested", 2, true, true, false, kToGoal},
        {"no touches and no ball on its way to him", 0, false, true, false, kToGoal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchPlayer* p = Carrier();
        AI::BALL_setOwner(p, false);
        AI::BallControlBlock* b = AI::BALLCONTROL_block(p);
        b->touchCount = c.touches;
        b->inContest = c.contested ? 1 : 0;
        g_advice = Advice{c.advice, 0.25f, 0};
        AI::BALLCONTROL_setHooks(&hooks);
        AI::BALLCONTROL_tick(p);
        AI::BALLCONTROL_setHooks(nullptr);
        EXPECT_EQ(g_advice.asked > 0, c.asks);
        EXPECT_NEAR(std::fabs(GEOM_wrapTurns(AI::PLAYER_getDribbleDirection(p) - c.direction)),
                    0.0f, 1e-3f);
        AI::PLAYER_setState(p, 3, false, 0, 0);
    }
}

// A skill move chosen for a dribbler starts from the dribble when the ball is low and uncontested,
// runs in its own sub-state (touching the ball at its marker's frame), and hands back to the
// dribble when it ends; a contested carrier drops it; a ball in the air keeps it waiting.
TEST_F(BallControl, PendingSkillMoveRunsInItsSubStateAndReturnsToTheDribble) {
    const Animation::Sequence* move = Animation::MainBank()->FindByName("STEP_OVER_LEFT");
    ASSERT_NE(move, nullptr);
    AI::SkillTouchMarker m = {};
    ASSERT_TRUE(AI::SKILL_findTouchMarker(move, -1, &m));
    struct Case {
        const char* what;
        bool contested;
        float ballHeight;
        bool starts, stillPending;
    } cases[] = {
        {"free", false, 0.0f, true, true},
        {"contested", true, 0.0f, false, false},
        {"ball in the air", false, 40.0f, false, true},
    };
    for (const Case& c : cases) {
        MatchPlayer* p = &g_players[0][0];
        p->rosterIndex = 0; // the move's end finds him by his place on the pitch
        AI::PLAYER_setState(p, 3, false, 0, 0);
        AI::TRAP_resetAll();
        p->body.position = Vector3{0.0f, 0.0f, 0.0f};
        p->body.facing = 0.0f;
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 30.0f}, false);
        ASSERT_TRUE(AI::PLAYER_startDribble(p, 0.0f, nullptr));
        // The ball where the move's touch wants it.
        const float h = (p->body.facing + m.direction) * 6.2831853f;
        AI::BALL_placeAt(Vector3{m.distance * std::sin(h), c.ballHeight, m.distance * std::cos(h)},
                         false);
        AI::BALLCONTROL_block(p)->ballSerial = AI::BALL_get().flightSerial;
        AI::BALLCONTROL_block(p)->inContest = c.contested;
        AI::SKILL_setPending(p, move);
        Step();
        const AI::TrapBlock* t = AI::TRAP_block(p);
        EXPECT_EQ(p->state, 27) << c.what;
        EXPECT_EQ(p->subState, c.starts ? AI::BCS_SKILL_MOVE : AI::BCS_DRIBBLE) << c.what;
        EXPECT_EQ(t->trickPending != 0, c.stillPending) << c.what;
        if (!c.starts) continue;
        const int start = Tick();
        const int touches = AI::PLAYER_getTouchCount(p);
        int touchedAt = -1;
        for (int i = 0; i < 80 && p->subState == AI::BCS_SKILL_MOVE; ++i) {
            Step();
            if (touchedAt < 0 && AI::PLAYER_getTouchCount(p) > touches) touchedAt = Tick();
            ASSERT_EQ(p->state, 27) << "the touches keep the state valid, tick " << Tick();
        }
        EXPECT_EQ(touchedAt, start + m.startFrame) << "the touch at the marker's frame";
        EXPECT_EQ(p->subState, AI::BCS_DRIBBLE) << "the dribble takes over at the end";
        EXPECT_FALSE(t->trickPending);
        EXPECT_GE(Tick() - start, int(move->GetDuration()) - 1) << "the move played out";
        Animation::PlayerController* ctl = AI::PLAYER_animController(p);
        EXPECT_TRUE(ctl && ctl->GetDribbleInstance()) << "a dribble plays";
        Step();
        EXPECT_EQ(p->state, 27) << "and he keeps the ball";
    }
}

// Refresh of a waiting smart pass: a person's stick (or his way of travel) picks the receiver
// again at most every 2 ticks, not while the aimed-pass mode runs, not for the computer and not
// past the request's deadline; the lead of the receiver then sets target, time, heading and flag.
struct RefreshRecord {
    int asked;
    float direction;
    MatchPlayer* answer;
    bool aimedMode;
};
RefreshRecord g_refresh;

AI::BallControlHooks refreshHooks() {
    AI::BallControlHooks h{};
    h.aimedPassActive = [] { return g_refresh.aimedMode; };
    h.findSmartReceiver = [](const MatchPlayer*, float d) {
        ++g_refresh.asked;
        g_refresh.direction = d;
        return g_refresh.answer;
    };
    h.leadSmartTarget = [](const MatchPlayer*, const MatchPlayer* r, Vector3* target, int* ticks,
                           bool* poor) {
        *target = Vector3{r->body.position.x, 0.0f, r->body.position.z + 50.0f};
        *ticks = 33;
        *poor = true;
        return true;
    };
    return h;
}

TEST_F(BallControl, SmartPassFollowsTheStickToItsReceiver) {
    const Animation::ContactRecord* pass = AI::CONTACT_single("0SP_VOLLEY_PASS_CP");
    MatchPlayer* first = &g_players[0][1];
    MatchPlayer* other = &g_players[1][1]; // any player will do as the stick's choice
    struct Case {
        const char* what;
        bool human, aimedMode, deadlinePassed;
        float stickMagnitude;
        bool refreshed;
        float askedWith;
    } cases[] = {
        {"stick", true, false, false, 1.0f, true, 0.25f},
        {"stick neutral: his way of travel", true, false, false, 0.0f, true, -0.1f},
        {"aimed-pass mode", true, true, false, 1.0f, false, 0.0f},
        {"computer carrier", false, false, false, 1.0f, false, 0.0f},
        {"deadline passed", true, false, true, 1.0f, false, 0.0f},
    };
    const AI::BallControlHooks hooks = refreshHooks();
    for (const Case& c : cases) {
        AI::ControllerRecord pad{};
        pad.magnitude = c.stickMagnitude;
        pad.direction = 0.25f;
        MatchPlayer* p = WaitingCarrier(c.human ? &pad : nullptr);
        p->body.locomotionHeading = -0.1f;
        g_refresh = RefreshRecord{0, 0.0f, other, c.aimedMode};
        AI::BALLCONTROL_setHooks(&hooks);
        AI::PLAYER_requestPassEx(p, Vector3{0.0f, 0.0f, 900.0f}, first, 40, AI::PASSKIND_SMART,
                                 false);
        AI::BallControlBlock* b = AI::BALLCONTROL_block(p);
        if (c.deadlinePassed) b->deadlineTick = Tick() - 1;
        EXPECT_FALSE(AI::PLAYER_tryKickRequest(p, pass)) << c.what;
        const AI::PendingKickRequest& r = b->request;
        EXPECT_EQ(g_refresh.asked, c.refreshed ? 1 : 0) << c.what;
        if (c.refreshed) {
            EXPECT_FLOAT_EQ(g_refresh.direction, c.askedWith) << c.what;
        }
        MatchPlayer* receiver = c.refreshed ? other : first;
        EXPECT_EQ(r.receiver, receiver) << c.what;
        // Led to whoever receives it now.
        EXPECT_FLOAT_EQ(r.target.z, receiver->body.position.z + 50.0f) << c.what;
        EXPECT_EQ(r.arrivalTicks, 33) << c.what;
        EXPECT_EQ(r.kickFlag, 1) << c.what;
        Vector3 ball;
        AI::BALL_getPredictedPos(8, true, &ball);
        EXPECT_FLOAT_EQ(r.kickDirection, AI::GEOM_headingTo(ball, r.target)) << c.what;
        EXPECT_EQ(r.firstTarget.z, 900.0f) << "the request as given is kept";
        if (c.refreshed) {
            // At most every 2 ticks.
            AI::MATCH_state().tick += 1;
            AI::PLAYER_tryKickRequest(p, pass);
            EXPECT_EQ(g_refresh.asked, 1) << c.what;
            AI::MATCH_state().tick += 1;
            AI::PLAYER_tryKickRequest(p, pass);
            EXPECT_EQ(g_refresh.asked, 2) << c.what;
        }
        p->controller = nullptr;
        AI::BALLCONTROL_setHooks(nullptr);
    }
}

// A person's waiting through ball is led to its receiver and the receiver runs for it: a run
// under way takes the new target, anyone else is sent; without a receiver it goes 160 ahead.
struct ThroughRecord {
    MatchPlayer* sent;
    Vector3 sentTo;
};
ThroughRecord g_through;

TEST_F(BallControl, ThroughBallSendsItsReceiverToTheLead) {
    AI::BallControlHooks hooks{};
    hooks.leadThroughTarget = [](const MatchPlayer*, const MatchPlayer* r, Vector3* target,
                                 int* ticks, bool* poor) {
        *target = Vector3{r->body.position.x + 100.0f, 0.0f, r->body.position.z + 200.0f};
        *ticks = 28;
        *poor = false;
        return true;
    };
    hooks.startRunTo = [](MatchPlayer* player, const Vector3& to) {
        g_through = ThroughRecord{player, to};
    };
    const Animation::ContactRecord* pass = AI::CONTACT_single("0SP_VOLLEY_PASS_CP");
    struct Case {
        const char* what;
        bool receiver;
        int receiverState;
    } cases[] = {{"running", true, 2}, {"standing", true, 3}, {"no receiver", false, 3}};
    for (const Case& c : cases) {
        AI::ControllerRecord pad{};
        MatchPlayer* p = WaitingCarrier(&pad);
        MatchPlayer* mate = &g_players[0][1];
        mate->state = c.receiverState;
        mate->positioning.runTarget = Vector3{};
        g_through = ThroughRecord{};
        AI::BALLCONTROL_setHooks(&hooks);
        AI::PLAYER_requestPassEx(p, Vector3{0.0f, 0.0f, 900.0f}, c.receiver ? mate : nullptr, 40,
                                 AI::PASSKIND_THROUGH, false);
        AI::PLAYER_tryKickRequest(p, pass);
        const AI::PendingKickRequest& r = AI::BALLCONTROL_block(p)->request;
        Vector3 ball;
        AI::BALL_getPredictedPos(8, true, &ball);
        if (!c.receiver) {
            EXPECT_NEAR(ground(ball, r.target), 160.0f, 0.01f);
            EXPECT_EQ(r.arrivalTicks, 9);
            EXPECT_EQ(g_through.sent, nullptr);
        } else {
            const Vector3 lead{mate->body.position.x + 100.0f, 0.0f,
                               mate->body.position.z + 200.0f};
            EXPECT_FLOAT_EQ(r.target.x, lead.x) << c.what;
            EXPECT_FLOAT_EQ(r.target.z, lead.z) << c.what;
            EXPECT_EQ(r.arrivalTicks, 28) << c.what;
            EXPECT_FLOAT_EQ(r.kickDirection, AI::GEOM_headingTo(ball, lead)) << c.what;
            if (c.receiverState == 2) {
                EXPECT_EQ(g_through.sent, nullptr) << "his run goes on";
                EXPECT_FLOAT_EQ(mate->positioning.runTarget.z, lead.z);
            } else {
                EXPECT_EQ(g_through.sent, mate);
                EXPECT_FLOAT_EQ(g_through.sentTo.z, lead.z);
            }
        }
        p->controller = nullptr;
        mate->state = 3;
        AI::BALLCONTROL_setHooks(nullptr);
    }
}

// A person's waiting aimed kick is re-aimed: a cross that tells its receiver follows team AI's
// lead of him (target, time and kick flag), a shot that asked for it follows the shot target;
// any other aimed kick, and a computer's, keeps its target.
TEST_F(BallControl, AimedKickFollowsTheCrossLeadOrTheShotRefresh) {
    AI::BallControlHooks hooks{};
    hooks.leadCross = [](const MatchPlayer*, const MatchPlayer* r, float, Vector3* target,
                         int* ticks, bool* flag) {
        *target = Vector3{r->body.position.x, 30.0f, r->body.position.z + 64.0f};
        *ticks = 37;
        *flag = true;
        return true;
    };
    hooks.retargetShot = [](const MatchPlayer*, float, Vector3* target, int* ticks) {
        *target = Vector3{-80.0f, 40.0f, 2000.0f};
        *ticks = 22;
        return true;
    };
    const Animation::ContactRecord* shot = AI::CONTACT_single("0SP_CLOSE_VOLLEY_SHOT_CP");
    MatchPlayer* mate = &g_players[0][1];
    const Vector3 asked{300.0f, 40.0f, 1400.0f};
    struct Case {
        const char* what;
        bool human, notify, retarget;
        Vector3 target;
        int ticks;
        bool flag;
    } cases[] = {
        {"cross", true, true, false, {300.0f, 30.0f, 64.0f}, 37, true},
        {"shot", true, false, true, {-80.0f, 40.0f, 2000.0f}, 22, false},
        {"plain", true, false, false, asked, 40, false},
        {"computer's cross", false, true, false, asked, 40, false},
    };
    for (const Case& c : cases) {
        AI::ControllerRecord pad{};
        MatchPlayer* p = WaitingCarrier(c.human ? &pad : nullptr);
        AI::BALLCONTROL_setHooks(&hooks);
        AI::PLAYER_requestKick(
            AI::KickRequestRecord{p, asked, 40, 0.0f, mate, c.notify, c.retarget});
        EXPECT_FALSE(AI::PLAYER_tryKickRequest(p, shot)) << "the ball is out of reach";
        const AI::PendingKickRequest& r = AI::BALLCONTROL_block(p)->request;
        EXPECT_FLOAT_EQ(r.target.x, c.target.x) << c.what;
        EXPECT_FLOAT_EQ(r.target.y, c.target.y) << c.what;
        EXPECT_FLOAT_EQ(r.target.z, c.target.z) << c.what;
        EXPECT_EQ(r.arrivalTicks, c.ticks) << c.what;
        EXPECT_EQ(r.kickFlag != 0, c.flag) << c.what;
        if (c.ticks != 40) {
            Vector3 ball;
            AI::BALL_getPredictedPos(8, true, &ball);
            EXPECT_FLOAT_EQ(r.kickDirection, AI::GEOM_headingTo(ball, r.target)) << c.what;
        }
        p->controller = nullptr;
        AI::BALLCONTROL_setHooks(nullptr);
    }
}

// A person's cross starts with a hold-off: for that many ticks the dribble keeps its line, whatever
// the carrier is steered towards, and then follows the steering again.
TEST_F(BallControl, AKickHoldOffKeepsTheDribbleOnItsLine) {
    constexpr float kAdvised = 0.25f;
    AI::BallControlHooks hooks{};
    hooks.carrierDecision = [](MatchPlayer*, bool, int, MatchPlayer*, float* advised) {
        *advised = kAdvised;
        return false;
    };
    MatchPlayer* p = &g_players[0][0];
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 30.0f}, false);
    ASSERT_TRUE(AI::PLAYER_startDribble(p, 3.0f, nullptr));
    AI::BALL_setOwner(p, false);
    AI::BALLCONTROL_block(p)->touchCount = 2;
    Animation::PlayerController* c = AI::PLAYER_animController(p);
    Animation::SequenceInstanceRef ref = c->GetDribbleInstance();
    ASSERT_TRUE(ref);
    const auto* dribble = static_cast<Animation::DribbleInstance*>(ref.Get());
    AI::BALLCONTROL_setHooks(&hooks);
    AI::PLAYER_setKickHoldOff(p, 10);
    for (int t = 0; t < 12; ++t) {
        AI::BALLCONTROL_tick(p);
        ASSERT_EQ(p->subState, AI::BCS_DRIBBLE);
        const float wanted = dribble->DesiredDirection();
        if (t < 10)
            EXPECT_NEAR(GEOM_wrapTurns(wanted - dribble->TravelDirection()), 0.0f, 1e-4f) << t;
        else
            EXPECT_NEAR(GEOM_wrapTurns(wanted - kAdvised), 0.0f, 1e-4f) << t;
        AI::MATCH_state().tick++;
    }
    AI::BALLCONTROL_setHooks(nullptr);
}

// A person's fake shot while he dribbles becomes a feint, played from the dribble once the ball is
// where its touch meets it; in play without the ball nothing is feinted.
TEST_F(BallControl, AFakeShotWhileDribblingPlaysAFeint) {
    MatchPlayer* p = &g_players[0][0];
    AI::PLAYER_requestFakeShot(p, 0.0f);
    EXPECT_FALSE(AI::TRAP_block(p)->trickPending) << "in play, not on the ball";
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 30.0f}, false);
    ASSERT_TRUE(AI::PLAYER_startDribble(p, 0.0f, nullptr));
    AI::PLAYER_requestFakeShot(p, 0.0f);
    const AI::TrapBlock* t = AI::TRAP_block(p);
    ASSERT_TRUE(t->trickPending);
    const Animation::Sequence* feint = t->trickSequence;
    ASSERT_NE(feint, nullptr);
    EXPECT_EQ(std::strncmp(feint->Name(), "FAKESHOT_", 9), 0) << feint->Name();
    AI::SkillTouchMarker m = {};
    ASSERT_TRUE(AI::SKILL_findTouchMarker(feint, -1, &m));
    const float h = (p->body.facing + m.direction) * 6.2831853f;
    AI::BALL_placeAt(Vector3{m.distance * std::sin(h), 0.0f, m.distance * std::cos(h)}, false);
    AI::BALLCONTROL_block(p)->ballSerial = AI::BALL_get().flightSerial;
    Step();
    EXPECT_EQ(p->subState, AI::BCS_SKILL_MOVE);
    const Animation::Sequence* playing = AI::PLAYER_animController(p)->GetCurrentSequence();
    ASSERT_NE(playing, nullptr);
    EXPECT_STREQ(playing->Name(), feint->Name());
}

// The ticks since he took the ball count from the touch that made him its owner, not from his
// latest; a player who does not own the ball took it long ago.
TEST_F(BallControl, TicksSinceHeTookTheBallCountFromHisFirstTouch) {
    MatchPlayer* p = &g_players[0][0];
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 30.0f}, false);
    ASSERT_TRUE(AI::PLAYER_startDribble(p, 3.0f, nullptr));
    int taken = -1;
    for (int i = 0; i < 150; ++i) {
        Step();
        if (taken < 0 && AI::BALL_get().owner == p) taken = Tick();
    }
    ASSERT_GE(taken, 0);
    ASSERT_GE(AI::PLAYER_getTouchCount(p), 3) << "touches after the first";
    EXPECT_EQ(AI::PLAYER_ticksSinceBallTaken(p), Tick() - taken);
    EXPECT_GT(AI::PLAYER_ticksSinceBallTaken(&g_players[1][0]), 100000);
}

} // namespace

// The pending skill move starts only when its reach test passes (a dribbler far faster than the
// move cannot slow to it), and then passes through bodies; a held move waits on team AI's
// release test and is given up once the button is let go, while other moves ignore it.
bool g_skillReleased = false;

TEST_F(BallControl, PendingSkillMoveNeedsItsReachAndItsButton) {
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* stepOver = bank->FindByName("STEP_OVER_LEFT");
    const Animation::Sequence* heelFlick = bank->FindByName("9SP_HEEL_FLICK");
    ASSERT_TRUE(stepOver && heelFlick);
    ASSERT_TRUE(heelFlick->Flags() & 0x8u) << "the heel flick is a held move";
    ASSERT_FALSE(stepOver->Flags() & 0x8u);
    AI::BallControlHooks hooks{};
    hooks.skillReleased = [](const MatchPlayer*) { return g_skillReleased; };
    AI::BALLCONTROL_setHooks(&hooks);
    struct Case {
        const char* what;
        const Animation::Sequence* move;
        float speed;
        bool released;
        bool starts, stillPending;
    } cases[] = {
        {"step-over from a walk", stepOver, 0.0f, false, true, true},
        {"too fast to slow to the move", stepOver, 9.0f, false, false, true},
        {"a released button does not touch a move that is not held", stepOver, 0.0f, true, true,
         true},
        {"held move with the button held", heelFlick, 0.0f, false, true, true},
        {"held move released before it starts", heelFlick, 0.0f, true, false, false},
    };
    for (const Case& c : cases) {
        MatchPlayer* p = &g_players[0][0];
        p->rosterIndex = 0;
        AI::PLAYER_setState(p, 3, false, 0, 0);
        AI::TRAP_resetAll();
        p->body.position = Vector3{0.0f, 0.0f, 0.0f};
        p->body.facing = 0.0f;
        AI::BALL_placeAt(Vector3{0.0f, 0.0f, 30.0f}, false);
        ASSERT_TRUE(AI::PLAYER_startDribble(p, 0.0f, nullptr));
        AI::SkillTouchMarker m = {};
        ASSERT_TRUE(AI::SKILL_findTouchMarker(c.move, -1, &m));
        const float h = (p->body.facing + m.direction) * 6.2831853f;
        AI::BALL_placeAt(Vector3{m.distance * std::sin(h), 0.0f, m.distance * std::cos(h)}, false);
        AI::BALLCONTROL_block(p)->ballSerial = AI::BALL_get().flightSerial;
        AI::SKILL_setPending(p, c.move);
        g_skillReleased = c.released;
        // His pace as the state's tick sees it.
        AI::MATCH_state().tick++;
        p->body.speed = c.speed;
        p->body.velocity = Vector3{0.0f, 0.0f, c.speed};
        p->solidBody = 1;
        AI::BALLCONTROL_tick(p);
        const AI::TrapBlock* t = AI::TRAP_block(p);
        EXPECT_EQ(p->subState, c.starts ? AI::BCS_SKILL_MOVE : AI::BCS_DRIBBLE) << c.what;
        EXPECT_EQ(t->trickPending != 0, c.stillPending) << c.what;
        EXPECT_EQ(p->solidBody, c.starts ? 0 : 1) << c.what;
    }
    g_skillReleased = false;
}

// A move that leaves no dribble after it (the fake shot) stands to take the ball it played once
// its touch is made: a standing trap with the touch locked that lets the move play out first.
TEST_F(BallControl, FakeShotStandsToTrapTheBallItPlayed) {
    const Animation::Sequence* fake = Animation::MainBank()->FindByName("FAKESHOT_FWD");
    ASSERT_NE(fake, nullptr);
    ASSERT_TRUE(fake->Flags() & 0x40u);
    AI::SkillTouchMarker m = {};
    ASSERT_TRUE(AI::SKILL_findTouchMarker(fake, -1, &m));
    MatchPlayer* p = &g_players[0][0];
    p->rosterIndex = 0;
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, 30.0f}, false);
    ASSERT_TRUE(AI::PLAYER_startDribble(p, 0.0f, nullptr));
    AI::BALL_placeAt(Vector3{0.0f, 0.0f, m.distance}, false);
    AI::BALLCONTROL_block(p)->ballSerial = AI::BALL_get().flightSerial;
    AI::SKILL_setPending(p, fake);
    Step();
    ASSERT_EQ(p->subState, AI::BCS_SKILL_MOVE);
    const int start = Tick();
    while (p->state == 27 && Tick() < start + 40)
        Step();
    EXPECT_EQ(Tick(), start + m.startFrame) << "he stands once the touch is made";
    ASSERT_EQ(p->state, 28);
    const AI::TrapBlock* t = AI::TRAP_block(p);
    EXPECT_EQ(p->subState, AI::TRAP_SUB_RECEIVING);
    EXPECT_TRUE(t->touchLocked);
    EXPECT_FALSE(t->directionalTouch);
    EXPECT_FALSE(t->trickPending);
    EXPECT_NEAR(t->nextEventTick, start + int(fake->GetDuration()), 1)
        << "the fake plays out before he looks for a trap";
    const Animation::Sequence* s = AI::PLAYER_animController(p)->GetCurrentSequence();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->Name(), "FAKESHOT_FWD");
}

// A computer dribbler near his own goal line with his back to the goal he attacks turns with the
// ball: his touches never knock it over his own line behind him, whatever pace he has.
TEST_F(BallControl, ADribblerTurningAtHisOwnLineKeepsTheBallInPlay) {
    const float line = AI::FIELD_get().halfLength;
    struct Case {
        float fromLine; // his distance from his own goal line (at -z: his side attacks +z)
        float speed;    // the pace of his dribble when he starts
    };
    const Case cases[] = {{150.0f, 7.0f}, {250.0f, 7.0f}, {150.0f, 3.0f}, {400.0f, 9.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromLine);
        SCOPED_TRACE(c.speed);
        MatchPlayer* p = &g_players[0][0];
        AI::PLAYER_setState(p, 3, false, 0, 0);
        p->body.position = Vector3{300.0f, 0.0f, -(line - c.fromLine)};
        p->body.facing = 0.5f;
        AI::PLAYER_animController(p)->SetFacing(0.5f);
        AI::BALL_placeAt(Vector3{300.0f, 0.0f, -(line - c.fromLine + 30.0f)}, false);
        ASSERT_TRUE(AI::PLAYER_startDribble(p, c.speed, nullptr));
        bool out = false;
        for (int i = 0; i < 200 && !out; ++i) {
            Step();
            out = !AI::FIELD_isOnPitch(AI::BALL_get().position);
        }
        EXPECT_FALSE(out) << "he knocked it over his own line";
        EXPECT_EQ(p->state, 27);
        EXPECT_GE(AI::PLAYER_getTouchCount(p), 2);
    }
}
