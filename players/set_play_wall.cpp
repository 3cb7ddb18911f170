// The defensive wall at a free kick (state 44).
#include "players/player_services.h"
#include "players/set_play_states.h"
#include "players/set_play_detail.h"

#include <cstring>

namespace AI {

namespace sps = set_play_states_detail;

// ---- State 44: the wall ----

void SETPLAY_startWall(MatchPlayer* player) {
    // A player without a wall record is turned away before anything changes, so he keeps the state
    // he was in.
    SetPlayWall* w = SETPLAY_wallOf(player);
    if (!w) return;
    PLAYER_setState(player, 44, false, 0, 0);
    // The zeros are starting values the tick function counts on: placed 0 means still to run to
    // his place, breakTick 0 means no break has been timed, and balance 0 leaves equal room for
    // steps either way.
    std::memset(w, 0, sizeof(*w));
    w->row = SETPLAY_getPlayerRow(player);
    if (const SetPlayRow* row = SETPLAY_getRowOf(player)) {
        w->start[0] = row->x;
        w->start[1] = row->y;
        w->start[2] = row->z;
    } else {
        // With no row to read, he takes the spot he stands on as his place and so has no distance
        // to run.
        sps::copy3(w->start, player->body.position);
    }
    w->ballHeading = PLAYER_getAngleToBall(player);
    sps::moveTo(player, w->start, sps::kWalkSpeed);
    sps::faceBall(player);
    sps::measureWallStep();
    // The first tick runs at once, so a player still far from his place gets the run speed in this
    // same call instead of the walk speed set above.
    SETPLAY_stateWall(player);
}

bool SETPLAY_isHumanInWall() {
    const int defender = 1 - SETPLAY_state().attackingSide;
    const TeamRecord& team = MATCH_team(defender);
    for (int i = 0; i < team.count; ++i)
        if (team.players[i] && team.players[i]->state == 44 && team.players[i]->controller)
            return true;
    return false;
}

bool SETPLAY_isWallCentre(const MatchPlayer* player) {
    const SetPlayState& s = SETPLAY_state();
    if (!player || player->state != 44 || !(s.restartFlags & SETPLAY_RF_WALL)) return false;
    const TeamRecord& team = MATCH_team(player->side);
    const MatchPlayer* best = nullptr;
    float bestD = 960.0f;
    // The nearest wall member to wallMid wins, within 960 units inclusive. Because the test is <=,
    // the later of two equally near players in team order is taken, so exactly one player can be
    // the centre.
    for (int i = 0; i < team.count; ++i) {
        const MatchPlayer* q = team.players[i];
        if (!q || q->state != 44) continue;
        const float d = sps::groundDistance(q->body.position, s.wallMid);
        if (d <= bestD) {
            best = q;
            bestD = d;
        }
    }
    return best == player;
}

void SETPLAY_averageSidestep(const Animation::ClipSequence* const clips[5], float* distance,
                             float* turn) {
    float sumDistance = 0.0f, sumTurn = 0.0f;
    // The divisor stays 5 even when a clip is missing, so a missing clip counts as a step of no
    // distance and no turn: four clips of 10 units each average 8, not 10.
    for (int i = 0; i < 5; ++i) {
        if (!clips[i]) continue;
        float d = 0.0f, t = 0.0f;
        clips[i]->GetMoveBetween(0.0f, clips[i]->GetDuration(), 0.0f, false, &d, &t);
        sumDistance += d;
        sumTurn += sps::wrapTurn(t);
    }
    *distance = sumDistance * 0.2f;
    *turn = sumTurn * 0.2f;
}

void SETPLAY_triggerWall(MatchPlayer* player, int action) {
    if (!player) return;
    const TeamRecord& team = MATCH_team(player->side);
    // One action at a time for the whole wall: while a member still has one pending or playing, a
    // new request is dropped.
    for (int i = 0; i < team.count; ++i) {
        const SetPlayWall* w = SETPLAY_wallOf(team.players[i]);
        if (team.players[i] && team.players[i]->state == 44 && w && w->action != WALL_NONE) return;
    }
    const int now = sps::ticksNow();
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* q = team.players[i];
        SetPlayWall* w = SETPLAY_wallOf(q);
        if (!q || q->state != 44 || !w) continue;
        w->action = action;
        w->actionTick = now;
        // The player who triggers acts at once and the others follow at random, up to 5 ticks
        // later for a jump and up to 24 for a step, so the wall doesn't move as one body. Members
        // still running to their place are given the action too and carry it out when they reach
        // sub-state 1.
        if (q != player)
            w->actionTick += static_cast<int>(action == WALL_JUMP ? GAMERAND_range(0, 5)
                                                                  : GAMERAND_range(0, 24));
    }
}

// One tick of a wall player. Sub-state 0 runs him into place, 1 holds him ready, 2 plays a jump or
// a step and returns to 1, and from 3 up he leaves for state 3.
int SETPLAY_stateWall(MatchPlayer* p) {
    SetPlayWall* w = SETPLAY_wallOf(p);
    if (!w) return 0;
    ++w->subTicks;
    const int now = sps::ticksNow();
    // A human defending a direct free kick takes the middle of the wall.
    const SetPlayState& sp = SETPLAY_state();
    if (sp.play && sp.play->kind == 1 && !SETPLAY_isHumanInWall() && SETPLAY_isWallCentre(p))
        SETPLAY_giveControl(p, sp.nextController[p->side]);
    if (!sps::isFreeKickPhase()) {
        // The first tick outside the free kick phase fixes the deadline and later ticks keep it.
        // When it passes, he breaks away even in the middle of a jump or step.
        if (w->breakTick == 0) w->breakTick = now + sps::kWallBreakDelay;
        if (now >= w->breakTick && p->subState < 3) sps::setSub(p, 3, &w->subTicks);
    }
    switch (p->subState) {
    case 0:
        sps::faceBall(p);
        if (!w->placed) {
            // The time limit matters as much as the distance: a player who can't reach his place
            // is taken as placed where he is, so he can't hold up the kick for ever.
            if (sps::groundDistance(p->body.position, w->start) > sps::kWallArrived &&
                w->subTicks < sps::kWallRunTicks) {
                // The free kick waits for the wall.
                p->repositioning = 1;
                sps::moveTo(p, w->start, sps::kWallRunSpeed);
                p->body.targetSpeed = sps::kWallRunSpeed;
                break;
            }
            p->repositioning = 0;
            p->body.targetSpeed = 0.0f;
            w->placed = 1;
            sps::playWallBase(p, false);
        }
        if (sps::teamsRepositioning()) break;
        // The ball's position is noted after both teams have finished moving, not when he arrives.
        sps::copy3(w->ball, BALL_get().position);
        sps::setSub(p, 1, &w->subTicks);
        break;
    case 1: {
        sps::faceBall(p);
        // A human steps the wall sideways with the stick held well across his facing.
        if (w->action == WALL_NONE && p->controller && p->controller->magnitude > 0.5f) {
            // Angles are fractions of a turn, so the band from 0.125 to 0.375 is 45 to 135 degrees
            // to either side. Facing 0.10 with the stick at 0.35 gives 0.25, a step to the left.
            const float rel = sps::wrapTurn(p->controller->direction - p->body.facing);
            if (std::fabs(rel) >= 0.125f && std::fabs(rel) <= 0.375f)
                SETPLAY_triggerWall(p, rel > 0.0f ? WALL_STEP_LEFT : WALL_STEP_RIGHT);
        }
        if (w->action == WALL_NONE) {
            // A computer wall jumps in time with the planned kick.
            const SetPlayState& s = SETPLAY_state();
            const bool human = MATCH_team(p->side).humanCount > 0;
            MatchPlayer* kicker = nullptr;
            int tick = 0;
            // A side without humans times its jump for either kind of kick. A side with humans
            // gets this help for kind 2, and then if none of them stands in the wall.
            if (((s.play && s.play->kind == 2 && !SETPLAY_isHumanInWall()) || !human) &&
                PLAYER_getPlannedContact(&kicker, &tick)) {
                const BallState& ball = BALL_get();
                const float dx = p->body.position.x - ball.position.x;
                const float dz = p->body.position.z - ball.position.z;
                const float d = std::sqrt(dx * dx + dz * dz);
                // The distance is turned into ticks at 40 units a tick. At 400 units that is 10,
                // so the jump starts once fewer than 14 ticks remain before the kick. The first
                // member to pass the test sets off the whole wall.
                if (d * 0.025f + static_cast<float>(tick - now) < 24.0f)
                    SETPLAY_triggerWall(p, WALL_JUMP);
            }
        }
        if (w->action != WALL_NONE && now >= w->actionTick) {
            bool acted = true;
            if (w->action == WALL_STEP_LEFT) {
                // Each member counts his own steps, left down and right up, between minus and plus
                // the limit. With a limit of 2, a left step from -1 is allowed and one from -2 is
                // refused. A refused action is dropped and he stays in his stance.
                if (w->balance >= -(sps::kWallBalanceLimit - 1))
                    --w->balance;
                else
                    acted = false;
            } else if (w->action == WALL_STEP_RIGHT) {
                if (w->balance <= sps::kWallBalanceLimit - 1)
                    ++w->balance;
                else
                    acted = false;
            }
            if (acted) {
                const bool mirror = GAMERAND_next() % 2 != 0;
                if (w->action == WALL_JUMP)
                    w->actionLength = sps::playWallAction(p, "SP_WALL_JUMP", mirror);
                else
                    w->actionLength = sps::playWallAction(p, sps::kWallSteps[GAMERAND_next() % 5],
                                                          w->action == WALL_STEP_RIGHT);
                sps::setSub(p, 2, &w->subTicks);
            } else {
                w->action = WALL_NONE;
            }
        }
        break;
    }
    case 2:
        // The action plays to its end (at once without its clip); the stance takes over again.
        if (static_cast<float>(w->subTicks) < w->actionLength) break;
        // The step must be settled before the action is cleared below, since the test reads it.
        // Without a clip he hasn't moved and his stance was not replaced, so both the settling and
        // the restart of the stance are skipped.
        if (w->actionLength > 0.0f && (w->action == WALL_STEP_LEFT || w->action == WALL_STEP_RIGHT))
            sps::settleWallStep(p, *w);
        w->action = WALL_NONE;
        if (w->actionLength > 0.0f) sps::playWallBase(p, true);
        sps::setSub(p, 1, &w->subTicks);
        break;
    case 3:
    case 4:
    default:
        PLAYER_setState(p, 3, false, 0, 0);
        break;
    }
    return 0;
}

void SETPLAY_exitWall(MatchPlayer* player) {
    if (!player) return;
    // The wall's stance and actions are clips that never end by themselves: leaving the wall,
    // whatever for, he walks again, else he would stand (or jump) in it for ever.
    if (PLAYER_isPlayingClip(player)) PLAYER_switchMoveGroup(player, PLAYER_moveGroups().walk);
}

} // namespace AI
