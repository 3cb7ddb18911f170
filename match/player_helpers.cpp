// Movement, control and query helpers on a match player that the player states, team AI,
// officials and presentation share: steering towards the move target, keeping targets onside,
// restart resets, the hand-over of human control, head tracking and the pass block.
#include <algorithm>
#include <cmath>

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/match_hooks.h"
#include "match/controller_record.h"
#include "platform/maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace player_helpers_detail {

AI::PassBlock g_passBlock;

bool validSide(int side) {
    return side == 0 || side == 1;
}

// The end the player's team attacks: 1 for the goal at +z, 0 for the goal at -z.
int attackDirection(const AI::MatchPlayer* player) {
    return AI::END_attackedBy(AI::MATCH_team(player->side).direction);
}

// z of the goal line the player's team attacks.
float attackedGoalLine(const AI::MatchPlayer* player) {
    return AI::FIELD_goalLineZ(attackDirection(player) == 1 ? 1 : 0);
}

// +1 when his team attacks towards +z, -1 otherwise: the sign of "forward" in z.
float forwardSign(const AI::MatchPlayer* player) {
    return attackDirection(player) == 1 ? 1.0f : -1.0f;
}

bool inOwnHalf(const AI::MatchPlayer* player, float z) {
    return forwardSign(player) * z <= 0.0f;
}

bool inOpponentsHalf(const AI::MatchPlayer* player, float z) {
    return forwardSign(player) * z > 0.0f;
}

// Normal match rules for the offside line: a match, or a practice with a full CPU side.
bool normalOffside() {
    const AI::MatchState& ms = AI::MATCH_state();
    return ms.practiceMode == 0 || (ms.practiceMode == 1 && ms.practicePlayersCpu > 6);
}

bool heldByOpposingKeeper(const AI::MatchPlayer* player) {
    const AI::BallState& ball = AI::BALL_get();
    const AI::MatchPlayer* owner = ball.owner;
    return owner && owner->side != player->side && owner->role == 0 &&
           (ball.flags & AI::BALLF_HELD) != 0;
}

bool teamMateNear(const AI::MatchPlayer* player, const Vector3& point, float radius) {
    const int n = AI::PEOPLE_playersOnPitch(player->side);
    for (int i = 0; i < n; ++i) {
        const AI::MatchPlayer* mate = AI::PEOPLE_playerAt(player->side, i);
        if (mate && mate != player && AI::GEOM_groundDistance(mate->body.position, point) < radius)
            return true;
    }
    return false;
}

Vector3 restartSpot() {
    const AI::MatchState& ms = AI::MATCH_state();
    return Vector3{ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
}

// The direction of a controller's stick as (x, z) of unit length.
void stickAxes(const AI::ControllerRecord* controller, float* x, float* z) {
    *x = MATH_sin(controller->direction);
    *z = MATH_cos(controller->direction);
}

float facingGap(const AI::MatchPlayer* player, const AI::MatchPlayer* other) {
    return AI::GEOM_absAngleDiff(AI::PLAYER_getAngleToPlayer(player, other) - player->body.facing);
}

// The lane a contact action may still reach: in front of the player (within a quarter turn of
// his facing) and no farther than a long pass.
bool inContactLane(const AI::MatchPlayer* player, const AI::MatchPlayer* other) {
    return AI::GEOM_groundDistance(player->body.position, other->body.position) < 1440.0f &&
           facingGap(player, other) < 0.25f;
}

} // namespace player_helpers_detail

namespace AI {

PassBlock& MATCH_passBlock() {
    return player_helpers_detail::g_passBlock;
}

void MATCH_clearPassBlock() {
    PassBlock& block = player_helpers_detail::g_passBlock;
    block.passCount = 0;
    block.aim[0] = 0;
    block.aim[1] = 0;
}

void PLAYER_reapplyAttributes(MatchPlayer* player) {
    if (player->role != 0) {
        // The value derived from his slot: the recovery rate of his stamina attribute.
        player->recovery = PLAYER_getRecoveryRate(player);
    }
    PLAYER_refreshMaxSpeed(player);
}

Vector3 PLAYER_wayPastGoalFrame(const Vector3& at, const Vector3& target) {
    const PitchGeometry& f = FIELD_get();
    const float hl = f.halfLength;
    const float clear = f.goalHalfWidth + 64.0f;
    // On the pitch, inside the goal, or bound for a spot off the pitch or clear of the goal's
    // width: nothing stands in his way.
    if (std::fabs(at.z) <= hl || std::fabs(at.x) <= f.goalHalfWidth) return target;
    if (std::fabs(target.z) >= hl || std::fabs(target.x) >= clear) return target;
    return Vector3{at.x < 0.0f ? -clear : clear, 0.0f, at.z < 0.0f ? -(hl - 64.0f) : hl - 64.0f};
}

void PLAYER_faceMoveTarget(MatchPlayer* player) {
    PlayerBody& body = player->body;
    if (!body.moveTargetActive) return;
    const float distance = GEOM_groundDistance(body.position, body.moveTarget);
    if (distance < 16.0f) return;
    float heading = PLAYER_getAngleToPoint(player, body.moveTarget);
    float speed = body.desiredSpeed;
    // A clip still playing out its turn keeps its own facing and speed for a while.
    if (body.clipRemaining > 0.0f && player->state != 2 &&
        float(body.clipTicksRun) < body.clipRemaining + 10.0f) {
        heading = body.facing;
        speed = body.speed;
    }
    if (body.slowDown) {
        float cap = std::clamp((distance - 6.0f) * 0.00625f, 0.0f, 1.0f) * body.speedLimit;
        if (cap <= 0.1f) cap = 0.0f;
        if (speed > cap) speed = cap;
    }
    body.locomotionHeading = heading;
    body.locomotionSpeed = speed;
    body.locomotionFlag = player->state != 26;
}

void PLAYER_getStickTarget(const MatchPlayer* player, Vector3* out) {
    *out = player->body.position;
    if (CONTROL_isStickDeflected(player->controller)) {
        float x, z;
        player_helpers_detail::stickAxes(player->controller, &x, &z);
        out->x += 240.0f * x;
        out->z += 240.0f * z;
    }
    FIELD_clampToPitchMargin(&out->x, &out->z, 16.0f);
}

void PLAYER_keepTargetOnside(const MatchPlayer* player, const Vector3& in, Vector3* out) {
    using namespace player_helpers_detail;
    *out = in;
    if (!validSide(player->side)) return;
    const TeamRecord& opponents = MATCH_team(1 - player->side);
    const MatchPlayer* defender = opponents.lastDefender;
    if (!defender || !inOpponentsHalf(player, in.z)) return;
    const float forward = forwardSign(player);

    // 1. A defender caught in our half: stay just inside our half.
    if (forward * defender->body.position.z < 0.0f) {
        out->z = -16.0f * forward;
        return;
    }
    // 2. No offside from a throw-in.
    const MatchState& ms = MATCH_state();
    if (ms.phase == PHASE_THROW_IN) return;

    const float g = attackedGoalLine(player);
    const float ballZ = BALL_get().position.z;
    const float targetGap = std::fabs(in.z - g);
    const float d = std::fabs(defender->body.position.z - g) - targetGap;
    const float b = std::fabs(ballZ - g) - targetGap;

    // 3. The line: the defender when he is nearer the goal line than the ball (or the keeper
    // holds it) under normal offside, else the ball; a target well behind it stays.
    bool haveLine = false;
    float line = 0.0f;
    if ((d <= b || heldByOpposingKeeper(player)) && normalOffside()) {
        if (d > -16.0f) {
            line = defender->body.position.z - 16.0f * forward;
            haveLine = true;
        }
    } else if (b > -16.0f) {
        line = ballZ - 16.0f * forward;
        haveLine = true;
    }
    // 4. Onto the line, or where he stands when he is already at it.
    if (haveLine) {
        const float ownZ = player->body.position.z;
        out->z = std::fabs(ownZ - line) <= 16.0f ? ownZ : line;
    }
    // 5. Level with the defender: do not run onto a team-mate.
    if (d <= b && d > -16.0f && teamMateNear(player, *out, 48.0f)) {
        if (out->x > 0.0f)
            out->x = out->x > 96.0f ? out->x - 96.0f : 0.0f;
        else
            out->x = out->x < -96.0f ? out->x + 96.0f : 0.0f;
    }
    // 6. Out of the free-kick area.
    if (ms.phase == PHASE_FREE_KICK) {
        const Vector3 spot = restartSpot();
        if (GEOM_approxLength2D(out->x - spot.x, out->z - spot.z) < 576.0f) {
            // On the side of the ball where the target was (towards our goal when level).
            const float side = out->z > ballZ ? 1.0f : (out->z < ballZ ? -1.0f : -forward);
            out->z = ballZ + 528.0f * side;
        }
    }
}

float PLAYER_scaleSpeedByBallGap(const MatchPlayer* player, float speed) {
    const MatchState& ms = MATCH_state();
    if (ms.phase == PHASE_KICK_OFF || (ms.phase >= 6 && ms.phase <= 8)) return speed;
    const Vector3& target = player->body.moveTarget;
    const Vector3& ball = BALL_get().position;
    float gap = std::fabs(target.z - ball.z);
    float range = 350.0f;
    if (ms.phase == PHASE_IN_PLAY) {
        // Running on beyond the ball towards the goal he attacks slows sooner.
        if (player_helpers_detail::forwardSign(player) * (target.z - ball.z) > 0.0f) range = 275.0f;
    } else if ((target.z >= 0.0f) != (ball.z >= 0.0f)) {
        Vector3 d;
        VECTOR_sub(&target, &ball, &d);
        gap = (gap + VECTOR_length(&d)) * 0.5f;
    }
    return speed * std::clamp(1.0f - gap / range, 0.1f, 1.0f);
}

void PLAYER_resetAt(MatchPlayer* player, const Vector3* point, int positionKind, bool resetFlag) {
    PlayerBody& body = player->body;
    Vector3 place;
    if (point) {
        place = Vector3{point->x, 0.0f, point->z};
    } else if (!MATCH_teamHooks().formationGetPosition(player->side, player, positionKind,
                                                       &place)) {
        place = body.position; // no formation answers: he stays where he is
    }
    place.y = 0.0f;
    body.position = place;
    body.facing = PLAYER_getAngleToBall(player);

    MatchState& ms = MATCH_state();
    if (player->callback && ms.tick >= player->callbackTick) {
        void (*due)(MatchPlayer*) = player->callback;
        player->callback = nullptr;
        due(player);
    }

    for (int32_t& word : player->stateData)
        word = 0;
    for (uint8_t& byte : player->stateBlock)
        byte = 0;
    player->stateTimer = -1;
    player->actionTick = -1000;
    player->contactValue = 0;
    player->tackleValue = 0;
    player->stamina = 1.0f;
    player->lookKind = LOOK_BALL;
    player->lookTimer = 0;
    player->lookPlayer = nullptr;

    // Locomotion and animation start again from standing.
    body.speed = 0.0f;
    body.desiredSpeed = 0.0f;
    body.moveTarget = place;
    body.moveTargetActive = 0;
    body.locomotionHeading = body.facing;
    body.locomotionSpeed = 0.0f;
    body.locomotionFlag = 0;
    body.clipRemaining = 0.0f;
    body.clipTicksRun = 0;
    body.slowDown = 0;
    body.pose = POSE_NONE;

    if (resetFlag) {
        player->injured = 0;
        PLAYER_refreshMaxSpeed(player);
    }
    if (ms.period == 0) PLAYER_reloadFitness(player);
    const uint8_t tracking = SettingsDatabase::Instance().GetInt("DISABLE_HEAD_TRACKING") == 0;
    body.headTracking[0] = tracking;
    body.headTracking[1] = tracking;
}

ControllerRecord* CONTROL_transfer(MatchPlayer* from, MatchPlayer* to, bool /*refresh*/, int value,
                                   int holdTicks) {
    if (!from || !to || from == to || from->side != to->side || !from->controller) return nullptr;
    ControllerRecord* moving = from->controller;
    ControllerRecord* other = to->controller;
    to->controller = moving;
    moving->player = to;
    from->controller = other; // a swap when the receiver had one, else none
    if (other) other->player = from;
    MATCH_teamHooks().controlMoved(moving);
    const int32_t tick = MATCH_state().tick;
    to->controlTime = tick;
    to->controlValue = value;
    if (holdTicks != -1) {
        moving->transferTick = tick;
        moving->holdTicks = holdTicks;
    }
    return moving;
}

MatchPlayer* CONTROL_nextRestartPlayer(MatchPlayer* player) {
    if (!player_helpers_detail::validSide(player->side)) return player;
    MatchPlayer* const* set = MATCH_team(player->side).setPlayers;
    int self = -1;
    for (int i = 0; i < 3; ++i)
        if (set[i] == player) self = i;
    // After him in cyclic order, or from the first when he is not one of them.
    const int start = self < 0 ? 0 : self + 1;
    for (int k = 0; k < (self < 0 ? 3 : 2); ++k) {
        MatchPlayer* candidate = set[(start + k) % 3];
        if (candidate && !candidate->controller) return candidate;
    }
    // Else the side's player nearest the ball, not the restart taker.
    const MatchPlayer* taker = MATCH_state().restartTaker;
    MatchPlayer* nearest = nullptr;
    float best = 0.0f;
    const int n = PEOPLE_playersOnPitch(player->side);
    for (int i = 0; i < n; ++i) {
        MatchPlayer* p = PEOPLE_playerAt(player->side, i);
        if (!p || p == taker) continue;
        const float d = PLAYER_getDistanceToBall(p);
        if (!nearest || d < best) {
            nearest = p;
            best = d;
        }
    }
    return nearest ? nearest : player;
}

void PLAYER_sendControllerEffect(const MatchPlayer* player, int effect, float worldAngle) {
    if (!player->controller) return;
    CONTROL_playEffect(player->controller, effect,
                       GEOM_wrapTurns(worldAngle - player->body.facing));
}

void PLAYER_clearReferences(const MatchPlayer* player) {
    if (!player_helpers_detail::validSide(player->side)) return;
    TeamRecord& team = MATCH_team(player->side);
    if (team.receiver == player) team.receiver = nullptr;
    if (team.previousOwner == player) team.previousOwner = nullptr;
}

float PLAYER_getOffsideMargin(const MatchPlayer* player) {
    using namespace player_helpers_detail;
    const float pz = player->body.position.z;
    if (!validSide(player->side) || inOwnHalf(player, pz) ||
        !MATCH_team(1 - player->side).lastDefender)
        return -1600.0f;
    const float g = attackedGoalLine(player);
    float line = MATCH_team(1 - player->side).offsideLineZ;
    const BallState& ball = BALL_get();
    if (ball.owner && std::fabs(ball.position.z - g) < std::fabs(line - g)) line = ball.position.z;
    // Positive when he is nearer the goal line than the line.
    return std::fabs(line - g) - std::fabs(pz - g);
}

MatchPlayer* PLAYER_pickContactTarget(MatchPlayer* player) {
    using namespace player_helpers_detail;
    if (!validSide(player->side)) return player;
    MatchPlayer* candidate =
        BALL_get().owner == player ? player->bestReceiver : MATCH_team(player->side).receiver;
    if (candidate == player) candidate = nullptr;
    float distance = 0.0f;
    if (candidate) {
        distance = GEOM_groundDistance(player->body.position, candidate->body.position);
        const float gap = facingGap(player, candidate);
        if ((distance < 144.0f && gap < 0.375f) || (distance < 384.0f && gap < 0.25f))
            return candidate;
    }
    MatchPlayer* marked = MATCH_team(1 - player->side).markedPlayer;
    if (marked && marked != player && inContactLane(player, marked) &&
        !(candidate && distance < 144.0f))
        return marked;
    if (MATCH_state().stepTarget) return MATCH_state().stepTarget;
    return candidate ? candidate : player;
}

int PLAYER_setRestartPoseFlags(MatchPlayer* player) {
    using namespace player_helpers_detail;
    PlayerBody& body = player->body;
    int pose = POSE_NONE;
    switch (MATCH_state().phase) {
    case PHASE_KICK_OFF: {
        if (validSide(player->side)) {
            const TeamRecord& team = MATCH_team(player->side);
            if (team.roleSlots[8] == player)
                pose = POSE_KICK_OFF_TAKER;
            else if (team.roleSlots[9] == player)
                pose = POSE_KICK_OFF_PARTNER;
        }
        break;
    }
    case PHASE_THROW_IN:
    case PHASE_IN_PLAY: {
        const Vector3 spot = restartSpot();
        const float distance = GEOM_groundDistance(body.position, spot);
        // Between 720 and 1200 the idle already chosen stays.
        if (distance < 720.0f)
            pose = POSE_IDLE_NEAR;
        else if (distance > 1200.0f)
            pose = POSE_IDLE_FAR;
        else
            pose = body.pose == POSE_IDLE_FAR ? POSE_IDLE_FAR : POSE_IDLE_NEAR;
        if (player->stamina < 0.5f) pose = POSE_IDLE_TIRED;
        break;
    }
    case PHASE_CORNER:
    case PHASE_FREE_KICK:
        pose = POSE_SET_PIECE;
        break;
    default:
        break;
    }
    body.pose = pose;
    return pose;
}

bool PLAYER_updateLookTarget(MatchPlayer* player, Vector3* out) {
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    if (ms.phase == PHASE_SHOOT_OUT) return false;
    Vector3 velocity = ball.velocity;
    if (VECTOR_length(&velocity) < 1.0f) return false;

    if (ms.phase != PHASE_IN_PLAY) {
        *out = player_helpers_detail::restartSpot();
    } else {
        if (player->lookCountedTick != ms.tick) {
            player->lookCountedTick = ms.tick;
            --player->lookTimer;
        }
        if (player->lookTimer <= 0) {
            // Re-pick; the draws belong to the simulation, so they use the game generator.
            int kind = LOOK_BALL;
            MatchPlayer* look = nullptr;
            if (PLAYER_getDistanceToBall(player) > 1440.0f) {
                const float excitement = player_helpers_detail::validSide(player->side)
                                             ? MATCH_team(player->side).excitement
                                             : 0.0f;
                const float r1 = float(GAMERAND_range(0, 999)) * 0.001f;
                const float r2 = float(GAMERAND_range(0, 999)) * 0.001f;
                if (ball.owner && ball.owner->bestReceiver && r1 < 0.25f * excitement) {
                    kind = LOOK_RECEIVER;
                    look = ball.owner->bestReceiver;
                } else if (r2 < 0.4f * excitement) {
                    kind = LOOK_LANDING;
                }
            }
            int timer = int(GAMERAND_range(50, 99));
            if (kind != LOOK_BALL) timer /= 2;
            player->lookKind = kind;
            player->lookPlayer = look;
            player->lookTimer = timer;
        }
        *out = ball.position;
        if (player->lookKind == LOOK_RECEIVER && player->lookPlayer) {
            *out = player->lookPlayer->body.position;
        } else if (player->lookKind == LOOK_LANDING) {
            BallPathEntry bounce;
            if (BALLPATH_getFirstBounce(&bounce)) *out = Vector3{bounce.x, bounce.y, bounce.z};
        }
    }
    if (out->y < 80.0f) out->y = 80.0f;
    return true;
}

void PLAYER_getAimPoint(const MatchPlayer* player, Vector3* out) {
    const float hl = FIELD_get().halfLength;
    const float z = player->body.position.z >= 0.0f ? hl - 480.0f : -(hl - 480.0f);
    *out = Vector3{0.0f, 0.0f, z};
    const ControllerRecord* controller = player->controller;
    if (CONTROL_isStickDeflected(controller)) {
        float x, zz;
        player_helpers_detail::stickAxes(controller, &x, &zz);
        const float m = std::clamp(controller->magnitude, 0.0f, 1.0f);
        out->x += 512.0f * m * x;
        out->z += 320.0f * m * zz;
    }
}

// The team-mate the ball from a point along a heading (turns) is most likely meant for: the one
// within an eighth of a turn of the heading whose bearing is closest to it, the nearer on a tie.
MatchPlayer* PLAYER_findReceiverFrom(const MatchPlayer* player, const Vector3& point,
                                     float direction) {
    if (!player || !player_helpers_detail::validSide(player->side)) return nullptr;
    MatchPlayer* best = nullptr;
    float bestGap = 0.125f, bestDistance = 0.0f;
    const int n = PEOPLE_playersOnPitch(player->side);
    for (int i = 0; i < n; ++i) {
        MatchPlayer* mate = PEOPLE_playerAt(player->side, i);
        if (!mate || mate == player) continue;
        const float dx = mate->body.position.x - point.x, dz = mate->body.position.z - point.z;
        if (dx == 0.0f && dz == 0.0f) continue;
        const float gap = std::fabs(GEOM_wrapTurns(MATH_atan2(dx, dz) - direction));
        const float distance = GEOM_groundDistance(mate->body.position, point);
        if (gap < bestGap || (best && gap == bestGap && distance < bestDistance)) {
            best = mate;
            bestGap = gap;
            bestDistance = distance;
        }
    }
    return best;
}

MatchPlayer* TEAM_findPlayerBySheetEntry(int side, const TeamSheetPlayer* entry) {
    if (!player_helpers_detail::validSide(side) || !entry) return nullptr;
    const TeamSheetPlayer* first = TEAMSHEET_get()->teams[side].players;
    int slot = -1;
    for (int i = 0; i < TEAMSHEET_SLOTS; ++i)
        if (entry == first + i) slot = i;
    if (slot < 0) return nullptr;
    const int n = PEOPLE_playersOnPitch(side);
    for (int i = 0; i < n; ++i) {
        MatchPlayer* p = PEOPLE_playerAt(side, i);
        if (p && p->side == side && p->index == slot) return p;
    }
    return nullptr;
}

int PLAYER_getSheetAssetId(const MatchPlayer* player) {
    const TeamSheetPlayer* entry = PLAYER_getSheetEntry(player);
    return entry ? entry->assetId : 0;
}

} // namespace AI
