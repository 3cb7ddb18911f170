// The challenge states' test bench: the default animation bank, two real squads with the referee
// listening, the team AI's challenge hooks, and stick-figure bodies standing where the players
// stand.
#pragma once
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_services.h"
#include "anim/bank/sequence.h"
#include "anim/instances/marking_instance.h"
#include "anim/pose/animation_manager.h"
#include "match/ball_possession.h"
#include "match/match_people.h"
#include "match/rules/body_contact.h"
#include "match/rules/tests/rules_fixture.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/set_play_states.h"
#include "players/tackle/block.h"
#include "players/tackle/jostle.h"
#include "players/tackle/paired_challenge.h"
#include "players/tackle/tackle_common.h"
#include "players/tackle/tackle_contact.h"
#include "players/tackle/tackle_match.h"
#include "players/tackle/tackle_records.h"
#include "players/tackle/tackle_state.h"
#include "teamai/team_ai_for_players.h"
#include "system/game_allocator.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"

namespace tackle_test {

using AI::MatchPlayer;

// A stick figure standing upright where the player stands: every bone on one vertical line, the
// legs from the hip down to the toes, so that two bodies (or a body and the ball) touch when they
// come within a capsule's reach of each other.
inline Matrix44 g_poses[22][AI::BODY_BONES];

inline float boneHeight(int bone) {
    switch (bone) {
    case 1:
        return 48.0f;
    case 18:
    case 22:
        return 24.0f;
    case 19:
    case 23:
        return 4.0f;
    case 20:
    case 21:
    case 24:
    case 25:
        return 2.0f;
    default:
        return 70.0f;
    }
}

inline bool stickFigure(const MatchPlayer* player, const Matrix44** current,
                        const Matrix44** previous) {
    const int slot = AI::PLAYER_pitchSlot(player);
    if (slot < 0) return false;
    for (int b = 0; b < AI::BODY_BONES; ++b) {
        Matrix44& m = g_poses[slot][b];
        std::memset(&m, 0, sizeof(m));
        m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
        m.m[3][0] = player->body.position.x;
        m.m[3][1] = boneHeight(b);
        m.m[3][2] = player->body.position.z;
    }
    *current = g_poses[slot];
    *previous = g_poses[slot];
    return true;
}

// The people on the pitch as the squads list them, for tests whose players get animation
// controllers.
inline const AI::MatchPeopleHooks& squadPeople() {
    static const AI::MatchPeopleHooks people = [] {
        AI::MatchPeopleHooks h{};
        h.playersOnPitch = [](int side) { return AI::MATCH_team(side).count; };
        h.playerAt = [](int side, int i) -> MatchPlayer* {
            return side >= 0 && side < 2 && i >= 0 && i < AI::MATCH_team(side).count
                       ? AI::MATCH_team(side).players[i]
                       : nullptr;
        };
        return h;
    }();
    return people;
}

class TackleTest : public rules_test::RulesTest {
  protected:
    void SetUp() override {
        RulesTest::SetUp();
        ASSERT_TRUE(System::TufaMemory::Start(64 << 20));
        std::string error;
        Tools::AnimCatalogue catalogue;
        ASSERT_TRUE(Tools::loadAnimCatalogue(PITCHSIDE_SOURCE_DIR "/data/anim/catalogue.txt",
                                             &catalogue, &error))
            << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error)) << error;
        void* block = MEM_alloc("test animlist", int(bytes.size()), 0);
        std::memcpy(block, bytes.data(), bytes.size());
        AI::ANIM_initForMatch(nullptr, nullptr, nullptr, "anmstruc.txt", block, bytes.size());
        ASSERT_NE(Animation::MainBank(), nullptr);
        AI::TEAMAI_installPlayerTeamAi();
        AI::TACKLE_initForMatch();
        AI::BODY_setBoneSource(&stickFigure);
        AI::BODY_setDeflection(nullptr);
        AI::BODY_resetForMatch();
        AI::MATCH_state().tick = 1000;
    }
    void TearDown() override {
        AI::TACKLE_shutdownForMatch();
        AI::ANIM_shutdownForMatch();
        RulesTest::TearDown();
    }
    static void setKeys(const char* kind, int value) {
        for (const char* cls : {"POOR", "AVERAGE", "GOOD", "VERY_GOOD"})
            set((std::string(cls) + "_TACKLING_FOUL_" + kind + "_CHANCE").c_str(), value);
    }
    static void place(MatchPlayer* p, float x, float z, float facing, float speed) {
        p->body.position = {x, 0.0f, z};
        p->body.facing = facing;
        p->body.speed = speed;
        p->body.velocity = {speed * MATH_sin(facing), 0.0f, speed * MATH_cos(facing)};
    }
    // Runs the tackler's state until it ends or the ticks run out.
    void runTackle(MatchPlayer* tackler, int ticks) {
        for (int t = 0; t < ticks && tackler->state == 36; ++t) {
            AI::MATCH_state().tick += 1;
            AI::PLAYER_stepState(tackler);
        }
    }
};

} // namespace tackle_test
