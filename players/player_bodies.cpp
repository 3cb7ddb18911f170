#include "players/player_bodies.h"

#include <new>

#include "anim/control/player_controller.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "players/player_services.h"
#include "players/player_states.h"

namespace player_bodies_detail {

// Two sides of at most this many players on the pitch at once.
constexpr int kPerSide = 11;

struct BodyLink {
    const AI::MatchPlayer* player;
    Animation::PlayerController* controller;
};
BodyLink g_links[2 * kPerSide];
int g_count = 0;

// The gains of the damped corrections that steer his facing and his travel direction.
constexpr float kFilterGain0 = 0.1f;
constexpr float kFilterGain1 = 0.05f;
constexpr float kFilterGain2 = -0.05f;
// Head look-at from the body, up and down alike.
constexpr float kLookBound = 0.25f;

} // namespace player_bodies_detail

namespace AI {

namespace pbd = player_bodies_detail;

void PLAYER_createAnimControllers() {
    PLAYER_releaseAnimControllers();
    Animation::SequenceBank* bank = Animation::MainBank();
    for (int side = 0; side < 2; ++side) {
        const int count = PEOPLE_playersOnPitch(side);
        for (int i = 0; i < count && i < pbd::kPerSide; ++i) {
            MatchPlayer* p = PEOPLE_playerAt(side, i);
            if (!p) continue;
            auto* c =
                new (std::nothrow) Animation::PlayerController(side * pbd::kPerSide + i, bank);
            if (!c) continue;
            c->FacingFilter().SetGains(pbd::kFilterGain0, pbd::kFilterGain1, pbd::kFilterGain2);
            c->TravelFilter().SetGains(pbd::kFilterGain0, pbd::kFilterGain1, pbd::kFilterGain2);
            c->SetPosition(p->body.position);
            c->SetFacing(p->body.facing);
            pbd::g_links[pbd::g_count++] = {p, c};
        }
    }
}

void PLAYER_releaseAnimControllers() {
    for (int i = 0; i < pbd::g_count; ++i) {
        delete pbd::g_links[i].controller;
        pbd::g_links[i] = {nullptr, nullptr};
    }
    pbd::g_count = 0;
}

Animation::PlayerController* PLAYER_animController(const MatchPlayer* player) {
    if (!player) return nullptr;
    for (int i = 0; i < pbd::g_count; ++i)
        if (pbd::g_links[i].player == player) return pbd::g_links[i].controller;
    return nullptr;
}

void PLAYER_applyStateAnimFlags(MatchPlayer* player) {
    Animation::PlayerController* c = PLAYER_animController(player);
    if (!c) return;
    const uint32_t flags = static_cast<uint32_t>(PLAYER_stateFlags(player->state));
    c->steeringEnabled = (flags & PSF_NO_STEERING) == 0;
    c->flaggedTransitionsAllowed = (flags & PSF_NO_FLAGGED_CLIPS) == 0;
    if ((flags & PSF_NO_LOOK_AT) == 0 && !player->lookAtHeld) {
        Vector3 point;
        if ((flags & PSF_LOOK_AT_BALL) != 0)
            c->LookAt(BALL_get().position, false, pbd::kLookBound, pbd::kLookBound);
        else if (PLAYER_updateLookTarget(player, &point))
            c->LookAt(point, false, pbd::kLookBound, pbd::kLookBound);
    }
    c->idleVariation = (flags & PSF_NO_IDLE_VARIATION) == 0;
}

} // namespace AI
