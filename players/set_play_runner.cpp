// The set-play runners and the goal-line guard (state 45).
#include "players/player_services.h"
#include "players/set_play_states.h"
#include "players/set_play_detail.h"

#include <cstring>

namespace AI {

namespace sps = set_play_states_detail;

// ---- State 45: the set-play runner ----

void SETPLAY_startRun(MatchPlayer* player, bool goalLineGuard) {
    SetPlayRunner* r = SETPLAY_runnerOf(player);
    if (!r) return;
    PLAYER_setState(player, 45, false, 0, 0);
    std::memset(r, 0, sizeof(*r));
    const SetPlayState& s = SETPLAY_state();
    r->row = SETPLAY_getPlayerRow(player);
    const SetPlayRow* row = SETPLAY_getRowOf(player);
    if (row) {
        r->start[0] = row->x;
        r->start[1] = row->y;
        r->start[2] = row->z;
        r->waypointCount = row->participant->waypointCount;
        r->holdIndex = row->participant->holdIndex;
        if (r->holdIndex < 0) r->holdIndex = r->waypointCount - 2;
        const SetPlayWaypoint* last = s.play->waypoint(row->participant, r->waypointCount - 1);
        r->runEnd[0] = last->x;
        r->runEnd[1] = 0.0f;
        r->runEnd[2] = last->z;
    } else {
        sps::copy3(r->start, player->body.position);
        sps::copy3(r->runEnd, player->body.position);
        r->runEnd[1] = 0.0f;
        r->holdIndex = -1;
    }
    r->ballHeading = PLAYER_getAngleToBall(player);
    r->opponent = SETPLAY_getMatchedOpponent(player);
    r->serial = -1;
    r->randomValue = static_cast<int32_t>(GAMERAND_next() % 5);
    r->defending = player->side != s.attackingSide;
    r->index = 0;
    r->guard = goalLineGuard;
    if (r->opponent) {
        const SetPlayRunner* other = SETPLAY_runnerOf(r->opponent);
        // A matched pair starts together: the second of them takes the first one's delay.
        if (r->opponent->state == 45 && other)
            r->startDelay = other->startDelay;
        else
            r->startDelay = static_cast<int32_t>(GAMERAND_next() % 200);
        r->jostleSpeed = GAMERAND_next() % 2 ? 3.0f : 1.5f;
        // A defender marks his man in the corner marking group.
        if (r->defending)
            PLAYER_switchMoveGroup(player, PLAYER_moveGroups().cornerMarking, sps::kMarkingBlend);
    }
    if (goalLineGuard) {
        r->startDelay = 0;
        r->randomFlag = 0;
    } else {
        r->randomFlag = static_cast<int32_t>(GAMERAND_next() % 2);
    }
    std::memcpy(r->target, r->start, sizeof(r->target));
    sps::moveTo(player, r->start, 0.0f);
    sps::faceBall(player);
    SETPLAY_stateRun(player);
}

void SETPLAY_timeRuns(int ticksToContact, const float aimPoint[3]) {
    (void)aimPoint;
    const int now = sps::ticksNow();
    MatchPlayer* contactPlayer = nullptr;
    int contactTick = 0;
    const bool planned = PLAYER_getPlannedContact(&contactPlayer, &contactTick);
    for (int side = 0; side < 2; ++side) {
        const TeamRecord& team = MATCH_team(side);
        for (int i = 0; i < team.count; ++i) {
            MatchPlayer* p = team.players[i];
            SetPlayRunner* r = SETPLAY_runnerOf(p);
            if (!p || p->state != 45 || !r) continue;
            if (planned) {
                r->finalRunTick = contactTick - static_cast<int>(GAMERAND_range(10, 59));
            } else {
                const float d = sps::groundDistance(p->body.position, r->runEnd);
                const float estimate = PLAYER_timeToCover(p->body.speed, d, sps::kTimingSpeed);
                r->finalRunTick = now + ticksToContact - static_cast<int>(estimate);
            }
            // 0 stands for "no final run set".
            if (r->finalRunTick == 0) r->finalRunTick = 1;
        }
    }
}

bool SETPLAY_runnerStaysInPlay(const MatchPlayer* player) {
    const SetPlayRunner* r = SETPLAY_runnerOf(player);
    if (!r) return false;
    const BallState& ball = BALL_get();
    const int now = sps::ticksNow();
    if (ball.owner && (ball.flags & BALLF_HELD)) return false;
    if (r->arrivalTick != 0 && now - r->arrivalTick > 120) return false;
    // A man the team wants defending is needed in play, whether or not he reached his run's end:
    // a goal-line guard who never gets there would otherwise stand by a ball lying near his goal.
    if (PLAYERS_hasDefensiveTask(player)) return false;
    // A set play whose ball never came (the kick was played some other way) holds its runners
    // until the ball is in play: staying on, a goal-line guard stood at his post through open
    // play for as long as it lasted.
    if (r->serial == -1) return MATCH_state().phase != PHASE_IN_PLAY || SETPLAY_isBallFromSetPlay();
    const int flown = sps::setPlayFlightTicks();
    if (flown >= 0 && flown <= 29) return true;
    // The relevant team: his own when defending, the opponents' when attacking.
    const int team = r->defending ? player->side : 1 - player->side;
    if (ball.owner && ball.owner->side == team) return false;
    const float hl = FIELD_get().halfLength;
    const int end = END_defendedBy(MATCH_team(team).direction);
    return end == 1 ? ball.position.z > hl - 864.0f : ball.position.z < -(hl - 864.0f);
}

int SETPLAY_stateRun(MatchPlayer* p) {
    SetPlayRunner* r = SETPLAY_runnerOf(p);
    if (!r) return 0;
    ++r->subTicks;
    const int now = sps::ticksNow();
    MatchPlayer* opp = r->opponent;

    // Facing: a human runner is steered by his stick; a defender watches his opponent, a
    // defending goal-line guard looks out of his goal, everyone else watches the ball.
    if (p->controller && p->subState == 1) {
    } else if (r->defending && opp && r->randomFlag == 0 && p->subState == 0) {
        p->body.facing = PLAYER_getAngleToPlayer(p, opp);
    } else if (r->defending && r->guard) {
        p->body.facing = PLAYER_getAngleToPoint(p, Vector3{p->body.position.x, 0.0f, 0.0f});
    } else {
        sps::faceBall(p);
    }
    sps::chooseReceiverOnce();

    // Sub-state changes before the step.
    if (p->controller) {
        if (p->subState != 1) sps::setSub(p, 1, &r->subTicks);
    } else if (r->finalRunTick != 0 && now >= r->finalRunTick && p->subState < 4) {
        sps::setSub(p, 4, &r->subTicks);
    } else if (r->defending && opp && opp->controller && opp->state == 45 && p->subState == 0) {
        sps::setSub(p, 2, &r->subTicks);
    }
    // A defender waiting with his man keeps to the corner marking group.
    if (r->defending && opp && p->subState == 0) {
        const Animation::MoveGroupSequence* group = PLAYER_currentMoveGroup(p);
        const Animation::MoveGroupSequence* marking = PLAYER_moveGroups().cornerMarking;
        if (group && marking && group != marking)
            PLAYER_switchMoveGroup(p, marking, sps::kMarkingBlend);
    }
    if (r->serial == -1 && SETPLAY_getBallSerial() != -1 && SETPLAY_isBallFromSetPlay())
        r->serial = SETPLAY_getBallSerial();
    // The set play's ball in flight: a header at it takes him out of the run.
    if (SETPLAY_isBallFromSetPlay() && !BALL_get().owner && CONTACT_tryHeaderAtSetPlay(p)) return 0;

    switch (p->subState) {
    case 0: {
        PLAYER_setMoveTarget(p, sps::vec(r->target));
        p->body.moveTargetActive = 1;
        const SetPlayWaypoint* wp = sps::runnerWaypoint(p, r->index);
        const float d = sps::groundDistance(p->body.position, r->target);
        if (r->subTicks <= r->startDelay) {
            p->body.desiredSpeed = 0.0f;
        } else if (d <= sps::kNear) {
            ++r->waitCount;
            const int wait = wp ? wp->wait : 0;
            if (r->waitCount >= wait && r->index + 1 < r->waypointCount &&
                r->index < r->holdIndex) {
                ++r->index;
                const SetPlayWaypoint* next = sps::runnerWaypoint(p, r->index);
                if (next) {
                    r->target[0] = next->x;
                    r->target[1] = 0.0f;
                    r->target[2] = next->z;
                    sps::moveTo(p, r->target, next->speed);
                }
            } else {
                sps::moveTo(p, r->target, 0.0f);
            }
        } else {
            p->body.desiredSpeed = wp ? wp->speed : sps::kWalkSpeed;
        }
        // Standing shoulder to shoulder with his man, he jostles him.
        if (opp && sps::apart(p, opp) <= sps::kJostleReach &&
            std::fabs(p->body.speed) < sps::kJostleStill &&
            std::fabs(opp->body.speed) < sps::kJostleStill) {
            const float pace = r->defending ? sps::kJostleDefender : sps::kJostleAttacker;
            r->jostlePace = sps::startJostle(p, opp, pace) ? pace : 0.0f;
            sps::setSub(p, 3, &r->subTicks);
        }
        break;
    }
    case 1:
        if (p->controller) {
            PLAYER_steerWithStick(p, true);
        } else {
            sps::copy3(r->target, p->body.position);
            sps::moveTo(p, r->target, 0.0f);
            r->index = r->holdIndex < 0 ? 0 : r->holdIndex;
            sps::setSub(p, 0, &r->subTicks);
        }
        if (std::fabs(p->body.speed) < 3.0f) sps::faceBall(p);
        break;
    case 2:
    case 5: {
        const bool lost = !opp || (p->subState == 2 && !opp->controller) ||
                          (p->subState == 5 && opp->state != 27 && opp->state != 28);
        if (lost) {
            if (p->subState == 2) {
                sps::setSub(p, 0, &r->subTicks);
            } else {
                r->arrivalTick = now;
                sps::setSub(p, 6, &r->subTicks);
            }
            break;
        }
        static constexpr float kOffset[4] = {160.0f, 128.0f, 112.0f, 96.0f};
        static constexpr float kLead[4] = {20.0f, 30.0f, 40.0f, 50.0f};
        int cls = PLAYER_getAttributeClass(p, ATTR_MARKING);
        cls = cls < 0 ? 0 : cls > 3 ? 3 : cls;
        const float sign = -END_forwardSign(MATCH_team(p->side).direction);
        const float rvx = 0.0f, rvz = 0.0f; // relative velocity: bodies report no velocity
        const float mx = 0.8f * opp->body.position.x + rvx * kLead[cls];
        const float mz = opp->body.position.z + rvz * kLead[cls] + sign * kOffset[cls];
        const float point[3] = {mx, 0.0f, mz};
        if (sps::groundDistance(sps::vec(point), r->target) > 32.0f)
            std::memcpy(r->target, point, 12);
        const float speed = sps::groundDistance(p->body.position, r->target) <= 48.0f
                                ? 0.0f
                                : opp->body.speed + 1.5f;
        sps::moveTo(p, r->target, speed);
        break;
    }
    case 3:
        r->startDelay = 0;
        if (!opp || sps::apart(p, opp) > sps::kJostleBreak ||
            sps::movingPace(p) < sps::kJostlePush || sps::movingPace(opp) < sps::kJostlePush) {
            r->jostlePace = 0.0f;
            sps::backToPhaseGroup(p, sps::kPhaseBlend);
            sps::setSub(p, 0, &r->subTicks);
        }
        break;
    case 4: {
        if (sps::guardBlocks(p, *r)) return 0;
        if (opp && (opp->state == 27 || opp->state == 28)) {
            sps::setSub(p, 5, &r->subTicks);
            break;
        }
        if (sps::playsSteeredGroup(p)) sps::backToPhaseGroup(p, sps::kPhaseBlend);
        const int flown = sps::setPlayFlightTicks();
        const float speed = r->serial == -1 && SETPLAY_getBallSerial() == -1 ? sps::kRunBeforeKick
                            : (flown >= 0 && flown < sps::kEarlyFlightTicks) ? sps::kRunEarlyFlight
                                                                             : sps::kRunLate;
        sps::moveTo(p, r->runEnd, speed);
        if (sps::groundDistance(p->body.position, r->runEnd) <= 32.0f) {
            r->arrivalTick = now;
            sps::setSub(p, 6, &r->subTicks);
        }
        break;
    }
    case 6:
        if (!SETPLAY_runnerStaysInPlay(p)) {
            PLAYER_setState(p, 3, false, 0, 0);
            return 0;
        }
        if (sps::guardBlocks(p, *r)) return 0;
        if (SETPLAY_state().kind == 0 && now >= r->nextLoiterTick) {
            r->nextLoiterTick = now + static_cast<int>(GAMERAND_range(120, 239));
            if (r->guard) {
                r->loiter[0] = p->body.position.x * 0.8f;
                r->loiter[2] = p->body.position.z;
            } else {
                const int direction = MATCH_team(p->side).direction;
                const int end =
                    r->defending ? END_defendedBy(direction) : END_attackedBy(direction);
                const Vector3 spot = FIELD_get().penaltySpots[end];
                const float dx = spot.x - p->body.position.x, dz = spot.z - p->body.position.z;
                const float len = std::sqrt(dx * dx + dz * dz);
                const float step =
                    (2.0f + static_cast<float>(GAMERAND_range(0, 199)) * 0.01f) * 48.0f;
                r->loiter[0] = p->body.position.x + (len > 0.0f ? dx / len * step : 0.0f);
                r->loiter[2] = p->body.position.z + (len > 0.0f ? dz / len * step : 0.0f);
            }
            r->loiter[1] = 0.0f;
            r->loiterSpeed = 1.0f + static_cast<float>(GAMERAND_range(0, 99)) * 0.02f;
            sps::moveTo(p, r->loiter, r->loiterSpeed);
        }
        break;
    default:
        break;
    }
    // A runner who never reached his run's end (a goal-line guard still at his post, a man still
    // waiting on his mark) is given the same short time as one who did, counted from the moment
    // the set play's ball is played on: held by the ball lying in the box's width, a guard stood at
    // his post through 24 seconds of open play.
    if (r->arrivalTick == 0 && r->serial != -1 && r->serial != BALL_get().flightSerial &&
        MATCH_state().phase == PHASE_IN_PLAY)
        r->arrivalTick = now;
    // Once the set play's ball has been played on (or, when it never came, once play is on), a
    // runner the set play no longer needs goes back to open play.
    if (p->state == 45 && (r->serial == -1 || r->serial != BALL_get().flightSerial) &&
        !SETPLAY_runnerStaysInPlay(p))
        PLAYER_setState(p, 3, false, 0, 0);
    return 0;
}

void SETPLAY_exitRun(MatchPlayer* player) {
    if (!player) return;
    // A jostle does not go on into open play: the phase group takes over with his facing kept.
    if (sps::playsSteeredGroup(player)) sps::backToPhaseGroup(player, 0.0f);
    if (SetPlayRunner* r = SETPLAY_runnerOf(player)) r->jostlePace = 0.0f;
    PLAYER_setMoveTarget(player, player->body.position);
}

void SETPLAY_chooseReceiver() {
    const BallState& ball = BALL_get();
    if (MATCH_state().phase != PHASE_IN_PLAY || ball.owner) return;
    // Where and when the ball next does something of note: it drops through head height, or
    // else first bounces.
    int kind = 0;
    int eventTick = BALL_getEventTick(0);
    if (eventTick <= ball.ticksSinceLaunch) {
        kind = 1;
        eventTick = BALL_getEventTick(1);
    }
    const Vector3* at = BALL_getEventPos(kind);
    if (eventTick <= ball.ticksSinceLaunch || !at) return;
    const Vector3 where = *at;
    const int left = eventTick - ball.ticksSinceLaunch;
    for (int side = 0; side < 2; ++side) {
        const TeamRecord& team = MATCH_team(side);
        if (TEAM_getBallReceiver(side)) continue;
        MatchPlayer* winner = nullptr;
        MatchPlayer* fallback = nullptr;
        float winnerGap = 0.0f, fallbackGap = 0.0f;
        for (int i = 0; i < team.count; ++i) {
            MatchPlayer* p = team.players[i];
            const SetPlayRunner* r = SETPLAY_runnerOf(p);
            if (!p || p->state != 45 || !r || r->guard) continue;
            if (sps::groundDistance(p->body.position, &where.x) / 9.0f > static_cast<float>(left))
                continue;
            InterceptRunner runner{p->body.position, p->body.locomotionHeading, p->body.facing,
                                   p->body.speed};
            float time = INTERCEPT_NONE;
            BALL_intercept(runner, 7.0f, 48.0f, nullptr, nullptr, &time, false);
            if (time >= INTERCEPT_NONE) continue;
            const float gap = time - static_cast<float>(left);
            if (gap > -10.0f && gap < 20.0f) {
                if (!winner || gap < winnerGap) {
                    winner = p;
                    winnerGap = gap;
                }
            } else if (gap < 0.0f && (!fallback || gap < fallbackGap)) {
                fallback = p;
                fallbackGap = gap;
            }
        }
        if (fallback && (!winner || winnerGap - fallbackGap > 20.0f)) winner = fallback;
        if (winner) TRAP_startStand(winner, left);
    }
}

} // namespace AI
