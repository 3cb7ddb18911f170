#include "players/player_bodies.h"

#include <cstdint>
#include <new>

#include "anim/control/player_controller.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/ball/kick_request.h"
#include "players/ball/next_contact.h"
#include "players/contact_animations.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "players/player_locomotion.h"
#include "players/player_services.h"
#include "players/tackle/tackle_match.h"
#include "players/player_states.h"

namespace player_bodies_detail {

// Two sides of at most this many players on the pitch at once.
constexpr int kPerSide = 11;

struct BodyLink {
    const AI::MatchPlayer* player;
    Animation::PlayerController* controller;
    // Where the controller last put his body: a body found elsewhere was placed by the match.
    Vector3 placed;
    float placedFacing;
};
BodyLink g_links[2 * kPerSide];
int g_count = 0;

// The gains of the damped corrections that steer his facing and his travel direction.
constexpr float kFilterGain0 = 0.1f;
constexpr float kFilterGain1 = 0.05f;
constexpr float kFilterGain2 = -0.05f;
// Head look-at from the body, up and down alike.
constexpr float kLookBound = 0.25f;
// Within this distance of the ball's next landing point a player does not idle.
constexpr float kReadyForBall = 480.0f;
// Within this distance of his run target he faces play instead of the target.
constexpr float kArrivedDistance = 16.0f;
// How far beyond a line a man's steering point may lie in open play (a yard).
constexpr float kBeyondLineInPlay = 48.0f;

// The link last found for each player, in a slot picked by his record's address: the match's
// player records lie in one array, so consecutive records take consecutive slots and the 22 on
// the pitch never share one. A step asks for links millions of times a match; a slot that names
// another player (or a link since released) falls back to the search.
constexpr int kLinkSlots = 64;
int g_linkSlot[kLinkSlots];

int slotOf(const AI::MatchPlayer* player) {
    return int((reinterpret_cast<uintptr_t>(player) / sizeof(AI::MatchPlayer)) % kLinkSlots);
}

BodyLink* linkOf(const AI::MatchPlayer* player) {
    if (!player) return nullptr;
    int& slot = g_linkSlot[slotOf(player)];
    if (slot < g_count && g_links[slot].player == player) return &g_links[slot];
    for (int i = 0; i < g_count; ++i)
        if (g_links[i].player == player) {
            slot = i;
            return &g_links[i];
        }
    return nullptr;
}

bool samePlace(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace player_bodies_detail

namespace AI {

namespace pbd = player_bodies_detail;

void PLAYER_createAnimControllers() {
    PLAYER_releaseAnimControllers();
    // A new match starts with no planned ball contact and no kick of its own.
    NEXTCONTACT_reset();
    KICKRECORD_reset();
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
            pbd::g_links[pbd::g_count++] = {p, c, p->body.position, p->body.facing};
        }
    }
    PLAYER_initMatchAnimation();
}

void PLAYER_releaseAnimControllers() {
    for (int i = 0; i < pbd::g_count; ++i) {
        delete pbd::g_links[i].controller;
        pbd::g_links[i] = pbd::BodyLink{};
    }
    pbd::g_count = 0;
    TACKLE_shutdownForMatch();
    // A header tried later (a set play's runner without a controller) must not read records of a
    // bank that may be gone by then.
    ClearContactAnimations();
}

Animation::PlayerController* PLAYER_animController(const MatchPlayer* player) {
    const pbd::BodyLink* link = pbd::linkOf(player);
    return link ? link->controller : nullptr;
}

void PLAYER_syncBodyToController(MatchPlayer* player) {
    pbd::BodyLink* link = pbd::linkOf(player);
    if (!link) return;
    Animation::PlayerController* c = link->controller;
    PlayerBody& body = player->body;
    if (!pbd::samePlace(body.position, link->placed)) c->SetPosition(body.position);
    if (body.facing != link->placedFacing) c->SetFacing(body.facing);
    link->placed = body.position;
    link->placedFacing = body.facing;
    if (body.maxSpeed > 0.0f) c->maxSpeed = body.maxSpeed;
    if (body.speedChangeRate > 0.0f) c->speedChangeRate = body.speedChangeRate;
    c->snapDirections = body.snapDirections != 0;
    Vector3 aim = body.position;
    if (body.moveTargetActive) {
        aim = PLAYER_wayPastGoalFrame(body.position, body.moveTarget);
        // In open play nobody has business far beyond a line: a man whose target lies out there
        // (a defender running on after the ball he played away over his goal line) pulls up
        // within a yard of it and comes back, rather than running on behind the goal.
        if (MATCH_state().phase == PHASE_IN_PLAY)
            FIELD_clampToPitchMargin(&aim.x, &aim.z, -pbd::kBeyondLineInPlay);
    }
    c->SetTargetPosition(aim, 1);
    c->SetDesiredSpeed(body.moveTargetActive ? body.targetSpeed : 0.0f);
    // How far he is from his target matters only when no point to face is set.
    auto running = [&body] {
        return body.moveTargetActive != 0 &&
               GEOM_groundDistance(body.position, body.moveTarget) > pbd::kArrivedDistance;
    };
    const Vector3& look = body.facePointActive ? body.facePoint
                          : running()          ? body.moveTarget
                                               : BALL_get().position;
    // Any ground offset at all: the root of its square is above 0 exactly when the square is.
    const float dx = look.x - body.position.x, dz = look.z - body.position.z;
    if (dx * dx + dz * dz > 0.0f) c->FacePoint(look);
}

void PLAYER_readBodyFromController(MatchPlayer* player) {
    pbd::BodyLink* link = pbd::linkOf(player);
    if (!link) return;
    Animation::PlayerController* c = link->controller;
    PlayerBody& body = player->body;
    body.position = c->GetPosition();
    body.facing = c->GetFacing();
    body.speed = c->GetSpeed();
    body.velocity = c->GetVelocity();
    link->placed = body.position;
    link->placedFacing = body.facing;
}

void PLAYER_beginBodiesStep(float stepTicks) {
    for (int side = 0; side < 2; ++side) {
        const int count = PEOPLE_playersOnPitch(side);
        for (int i = 0; i < count; ++i) {
            MatchPlayer* p = PEOPLE_playerAt(side, i);
            Animation::PlayerController* c = PLAYER_animController(p);
            if (!c) continue;
            PLAYER_applyStateAnimFlags(p);
            PLAYER_syncBodyToController(p);
            c->BeginStep(stepTicks);
            c->Update(c->TimeLeft(), true);
        }
    }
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
    // No idling where the ball comes down next: he stays ready for it.
    Vector3 landing;
    if (c->idleVariation && MATCH_state().phase == PHASE_IN_PLAY &&
        BALL_getPathEvent(BALL_get().path.firstEventStep, &landing, nullptr, nullptr)) {
        const float dx = landing.x - player->body.position.x;
        const float dz = landing.z - player->body.position.z;
        if (dx * dx + dz * dz < pbd::kReadyForBall * pbd::kReadyForBall) c->idleVariation = false;
    }
}

} // namespace AI
