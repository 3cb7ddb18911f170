// A small match for the goalkeeper tests: the default ball, kick and goalkeeper tuning, the
// animation bank and the save database built from the catalogue, two sides of six players
// with animation controllers, and a step that runs ball, bodies and state handlers in the order
// of the simulation step. Side 1 defends the goal at +z; side 0 attacks it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "players/tests/scripted_team_ai.h"
#include "anim/anim_services.h"
#include "anim/control/player_controller.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/ball_tables.h"
#include "match/event_bus.h"
#include "match/kick_launch.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/mem/mem.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "players/keeper/keeper_save_db.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "players/player_states.h"
#include "system/game_allocator.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"
#include "tools/lib/keeper_save_writer.h"

namespace keeper_test {

using AI::MatchPlayer;

constexpr int kMen = 6;
inline MatchPlayer g_men[2][kMen];
inline std::vector<int> g_events;
inline MatchPlayer* dribbler = nullptr;

inline std::string readIni(const char* name) {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ini/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline const AI::BallWorldHooks& ballHooks() {
    static const AI::BallWorldHooks h = {
        [](const MatchPlayer* p) { return p->side; },
        [](int team) { return team == 0 ? 1 : 0; },
        nullptr,
        [](const MatchPlayer* p, Vector3* out) {
            *out = Vector3{p->body.position.x, 60.0f, p->body.position.z};
            return true;
        },
        nullptr,
        [](const MatchPlayer* p) -> int32_t { return p->side * 11 + p->rosterIndex; },
        [](const MatchPlayer* p, Vector3* out) {
            *out = p->body.position;
            return true;
        },
        nullptr,
    };
    return h;
}

class KeeperMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        SettingsDatabase& db = SettingsDatabase::Instance();
        db.ResetForTests();
        for (const char* name : {"ball.ini", "kick.ini", "players.ini", "goalkeeper.ini"}) {
            const std::string text = readIni(name);
            ASSERT_FALSE(text.empty()) << name;
            db.LoadText(text.c_str(), text.size(), "");
        }
        db.SetInt("OPTIONS/WEATHER", 0);
        AI::MATCH_resetState();
        AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
        AI::MATCH_state().stepTicks = 1;
        AI::MATCH_state().tick = 1000;
        GAMERAND_reset();
        ASSERT_EQ(AI::FIELD_initFromSettings(), AI::FIELD_OK);
        if (AI::BALL_tablesWeather() != 0) {
            db.SetInt("REBUILD_BALL_TABLES", 1);
            ASSERT_EQ(AI::BALL_loadTables(), AI::BALLTAB_BUILT);
            db.SetInt("REBUILD_BALL_TABLES", 0);
        }
        AI::BALL_init();
        AI::BALL_setWorldHooks(&ballHooks());
        MatchEventBus::Clear();
        g_events.clear();
        dribbler = nullptr;
        for (int id : {86, 87, 88, 89, 133})
            MatchEventBus::Subscribe(id, 68, [](int id, const void*) { g_events.push_back(id); });

        std::string error;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue, &error))
            << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        AI::ANIM_initForMatch(nullptr, nullptr, nullptr, "anmstruc.txt", block, bytes.size());
        ASSERT_NE(Animation::MainBank(), nullptr);

        const float hl = AI::FIELD_get().halfLength;
        for (int side = 0; side < 2; ++side) {
            AI::TeamRecord& team = AI::MATCH_team(side);
            team.side = side;
            team.direction = side == 0 ? AI::END_NEG_Z : AI::END_POS_Z;
            team.opponent = &AI::MATCH_team(side ^ 1);
            team.count = kMen;
            const float sign = side == 1 ? 1.0f : -1.0f;
            for (int i = 0; i < kMen; ++i) {
                MatchPlayer& p = g_men[side][i];
                p = MatchPlayer{};
                p.side = side;
                p.role = i == 0 ? 0 : 4;
                p.rosterIndex = i;
                p.callbackTick = -1;
                p.body.maxSpeed = 9.0f;
                p.body.speedChangeRate = 0.4f;
                // Keepers on their lines; side 1's outfield players spread towards halfway,
                // side 0's far upfield, out of the way.
                p.body.position = i == 0 ? Vector3{0.0f, 0.0f, sign * (hl - 48.0f)}
                                  : side == 1
                                      ? Vector3{-600.0f + 240.0f * float(i), 0.0f, 1400.0f}
                                      : Vector3{-600.0f + 240.0f * float(i), 0.0f, -1000.0f};
                p.body.facing = side == 1 ? 0.5f : 0.0f;
                team.players[i] = &p;
            }
            team.goalkeeper = &g_men[side][0];
        }
        AI::MatchPeopleHooks people{};
        people.playersOnPitch = [](int) { return kMen; };
        people.playerAt = [](int side, int i) -> MatchPlayer* {
            return i >= 0 && i < kMen ? &g_men[side][i] : nullptr;
        };
        AI::MATCH_setPeopleHooks(&people);
        AI::PLAYER_createAnimControllers();
        // The bodies' start-up reads the database from the data set; the tests give it theirs.
        ASSERT_TRUE(Tools::buildKeeperSaveDatabase(catalogue, &saves, &error)) << error;
        ASSERT_EQ(AI::KEEPERSAVE_load(saves.data(), saves.size()), AI::KEEPERSAVE_OK);
        AI::KEEPER_installHooks();
        AI::KEEPER_resetRecords();
        for (auto& side : g_men)
            for (MatchPlayer& p : side) {
                if (Animation::PlayerController* c = AI::PLAYER_animController(&p)) {
                    c->SetPosition(p.body.position);
                    c->SetFacing(p.body.facing);
                }
                AI::PLAYER_setState(&p, p.role == 0 ? 13 : 0, false, 0, 0);
            }
    }
    void TearDown() override {
        AI::KICK_setKeeperAlignHooks(nullptr);
        AI::KEEPER_setTeamHooks(nullptr);
        AI::PLAYER_releaseAnimControllers();
        AI::MATCH_setPeopleHooks(nullptr);
        AI::ANIM_shutdownForMatch();
        AI::KEEPERSAVE_clear();
        AI::BALL_shutdown();
        AI::FIELD_reset();
        MatchEventBus::Clear();
    }

    static MatchPlayer* keeper() { return &g_men[1][0]; }
    static MatchPlayer* shooter() { return &g_men[0][1]; }

    // One simulation step in the order of the match: ball, then each player's animation upkeep
    // and state, then the carried ball.
    static void Step() {
        ++AI::MATCH_state().tick;
        AI::PLAYER_beginBodiesStep(1.0f);
        AI::BALL_update();
        for (auto& side : g_men)
            for (MatchPlayer& p : side) {
                AI::PLAYER_applyStateAnimFlags(&p);
                AI::PLAYER_updateLocomotion(&p);
                if (p.role == 0) AI::PLAYER_stepState(&p);
            }
        // A dribbler under test keeps the ball at his feet as his ball-control state would.
        if (dribbler) AI::BALL_holdByOwner(dribbler);
        AI::BALL_resolvePlayerContacts();
    }

    // The defending keeper back on his line and settled, the ball free, between shots.
    static void ReadyOnHisLine() {
        AI::KEEPER_resetRecords();
        MatchPlayer* k = keeper();
        k->body.position = Vector3{0.0f, 0.0f, AI::FIELD_get().halfLength - 48.0f};
        k->body.facing = 0.5f;
        if (Animation::PlayerController* c = AI::PLAYER_animController(k)) {
            c->SetPosition(k->body.position);
            c->SetFacing(0.5f);
            c->ResumeMoveGroup();
        }
        AI::PLAYER_setState(k, 13, false, 0, 0);
        for (int i = 0; i < 20; ++i)
            Step();
        if (AI::BALL_get().owner) AI::BALL_releaseOwner(AI::BALL_get().owner, false, false);
        AI::BALL_get().holder = nullptr;
        AI::BALL_clearCarry();
        g_events.clear();
    }

    // A shot by side 0's shooter from a point towards a point of the goal line at +z, arriving
    // after that many ticks; the defending keeper plans his save as ball code asks him to.
    static void Shoot(const Vector3& from, const Vector3& target, int ticks) {
        MatchPlayer* s = shooter();
        s->body.position = Vector3{from.x, 0.0f, from.z - 30.0f};
        if (Animation::PlayerController* c = AI::PLAYER_animController(s))
            c->SetPosition(s->body.position);
        AI::BALL_placeAt(from, false);
        AI::BALL_kickToTarget({s, target, ticks, 0.0f, 1, false, true});
        AI::BALL_alignShotWithKeeper(s, 0.0f, 1, 0, 0);
    }

    Tools::AnimCatalogue catalogue;
    std::vector<uint8_t> saves;
};

} // namespace keeper_test
