// The set-play takers: the direct free kick (state 41), the second kicker (42) and the
// worked-play taker (43).
#include "players/set_play_states.h"
#include "players/set_play_detail.h"
#include "players/team_ai.h"

#include <cstring>

namespace AI {

namespace sps = set_play_states_detail;

// ---- State 41: the direct free-kick taker ----

void SETPIECE_startDirectFreeKick(MatchPlayer* player) {
    SetPlayTaker* t = SETPLAY_takerOf(player);
    if (!t) return;
    PLAYER_setState(player, 41, false, 0, 0);
    sps::beginTaker(player, *t);
    // These defaults are written after beginTaker and before the clip is chosen and placed, since
    // both of those calls take the taker's record. Kind 4 is a power shot, and it is still the
    // kind if the aiming time runs out before a button picks another.
    t->kind = 4;
    t->target[0] = 0.0f;
    t->target[1] = 48.0f;
    t->target[2] = FIELD_goalLineZ(sps::attackedGoalEnd());
    t->mirrored = sps::mirroredTaker(player) ? 1 : 0;
    SETPLAY_giveControl(player, SETPLAY_advanceController(player->side));
    sps::writeAimBlock(player, *t, 0, 0.0f, 0.0f);
    sps::chooseKickClip(player, *t);
    sps::placeSetPlayKick(player, *t);
    MatchEventBus::Fire(94);
    // Running the handler here gives sub-state 0 its first tick at once: the handler raises
    // subTicks before its switch, and the setup tied to subTicks == 1 depends on that.
    SETPIECE_stateDirectFreeKick(player);
}

// Runs one tick of the kick: 0 waits for the teams to settle, 1 aims, 2 and 3 bring him to his
// stand, 4 starts the clip, 5 strikes, 6 follows through. The counter rises before the switch, so
// the first tick of a sub-state reads 1, provided setSub restarts it. A sub-state set in the
// switch is acted on from the next tick.
int SETPIECE_stateDirectFreeKick(MatchPlayer* p) {
    SetPlayTaker* t = SETPLAY_takerOf(p);
    if (!t) return 0;
    ++t->subTicks;
    if (p->subState < 5) SETPLAY_giveControl(p, 0);
    if (p->subState < 4) SETPIECE_keepStanding(p, *t);
    switch (p->subState) {
    case 0:
        if (t->subTicks == 1) {
            sps::moveTo(p, t->start, 0.0f);
            sps::copyFlightSet(*t);
        }
        if (sps::teamsRepositioning()) break;
        BALL_setOwner(p, false);
        // The restart is marked ready only after the repositioning has ended and the taker has
        // been made the ball's owner.
        MATCH_state().holdFlags |= HOLD_RESTART_READY;
        sps::setSub(p, 1, &t->subTicks);
        break;
    case 1: {
        const bool human = p->controller != nullptr;
        // The time limit applies to a human taker. Past 750 ticks online, or 2000 offline, the
        // kick is fixed with the aim and kind he has at that moment, so an idle player cannot hold
        // up the match.
        const int limit = MATCH_state().onlineMatch ? 750 : 2000;
        if (human) {
            if (t->subTicks == 1) HUDFEED_addIndicator(p, 38, 1000000);
            if (t->subTicks <= 180) HUDFEED_addIndicator(p, 36, 1);
            if (t->subTicks > limit) t->fixed = 1;
            sps::steerAim(p, *t);
            sps::writeAimBlock(p, *t, t->fixed ? 4 : 1, 0.0f, 0.0f);
        } else {
            // A computer taker times the runs on his first aiming tick, with the target he was
            // started with. He picks his aim at tick 70 and fixes the kick at tick 101, which
            // leaves about 30 ticks between the two.
            if (t->subTicks == 1) SETPLAY_timeRuns(t->contactFrame + 60, t->target);
            if (t->subTicks == 70) {
                sps::chooseDirectAim(p, *t);
                sps::writeAimBlock(p, *t, 0, t->mirrored ? -90.0f : 90.0f,
                                   t->target[1] > 0.0f ? 10.0f : 50.0f);
            }
            if (t->subTicks > 100) t->fixed = 1;
        }
        if (t->fixed) {
            if (human) {
                // A human's runs are timed only now, because until the kick is fixed nobody knows
                // when it will come. The 60 ticks stand in for the ball's flight after the contact
                // frame: with contact at frame 40, the runs aim at 100 ticks from here.
                SETPLAY_timeRuns(t->contactFrame + 60, t->target);
                sps::writeAimBlock(p, *t, 4, 0.0f, 0.0f);
            }
            // Clip and stand point are worked out again because a button may have changed the kind
            // and steering may have changed the aim since the start. The clip must come first, as
            // the stand point is derived from its contact.
            sps::chooseKickClip(p, *t);
            sps::placeSetPlayKick(p, *t);
            sps::walkToStand(p, *t);
            sps::setSub(p, 2, &t->subTicks);
        }
        break;
    }
    case 2:
        sps::faceBall(p);
        MatchEventBus::Fire(100);
        sps::setSub(p, 3, &t->subTicks);
        break;
    case 3:
        sps::faceBall(p);
        sps::walkToStand(p, *t);
        // The tick limit keeps the restart from hanging when he cannot get close enough. Any gap
        // that is left is spread over the clip's frames up to the contact by
        // SETPIECE_playKickClip.
        if (PLAYER_getDistanceToMoveTarget(p) <= sps::kNear || t->subTicks > sps::kStandWaitLimit) {
            SETPLAY_state().restartFlags &= ~SETPLAY_RF_TAKER_WALKING;
            // The second kicker is started one tick before the taker's own clip and is given the
            // taker's contact frame, so that his tap can bring the ball to the touch point when
            // the taker strikes.
            sps::startSecondKickerTouch(SETPIECE_findSecondKicker(p), t->contactFrame);
            sps::setSub(p, 4, &t->subTicks);
        }
        break;
    case 4:
        MatchEventBus::Fire(176);
        HUDFEED_removeIndicator(p, 38);
        SETPIECE_playKickClip(p, *t);
        // The contact is announced ahead of time, for the tick at which sub-state 5 strikes. Its
        // place is the second kicker's touch point if there is one, as the ball will have left the
        // restart position by then.
        BALL_setNextContact(
            NextContactRecord{p, sps::ticksNow() + t->contactFrame, SETPIECE_strikePoint(p)});
        sps::setSub(p, 5, &t->subTicks);
        break;
    case 5:
        // This event needs a contact frame of 45 or later, because the sub-state ends at the
        // contact. With contact at frame 40 the counter never gets to 45 here.
        if (t->subTicks == 45) MatchEventBus::Fire(177);
        // Without a clip the contact frame is 0, so the strike comes on the first tick of this
        // sub-state.
        if (t->subTicks >= t->contactFrame) {
            if (t->kind == 2)
                sps::strike(p, *t);
            else
                sps::strikeShot(p, *t);
            sps::setSub(p, 6, &t->subTicks);
        }
        break;
    case 6:
        // He follows the kick through to the clip's end, then plays on.
        if (SETPIECE_kickClipOver(*t)) {
            HUDFEED_removeIndicator(p, 38);
            PLAYER_setState(p, 3, false, 0, 0);
        }
        break;
    default:
        break;
    }
    return 0;
}

// ---- State 42: the second kicker ----

void SETPIECE_startSecondKicker(MatchPlayer* player) {
    SetPlayTaker* t = SETPLAY_takerOf(player);
    if (!t) return;
    PLAYER_setState(player, 42, false, 0, 0);
    // Clearing the whole record also sets the values the rest relies on: not mirrored for the
    // placement, no marker, and marker frame 0 for the follow-through.
    std::memset(t, 0, sizeof(*t));
    t->row = SETPLAY_getPlayerRow(player);
    const SetPlayRow* row = SETPLAY_getRowOf(player);
    if (row) {
        t->start[0] = row->x;
        t->start[1] = row->y;
        t->start[2] = row->z;
    } else {
        sps::copy3(t->start, player->body.position);
    }
    t->clip = sps::secondKickerClip(row ? row->participant : nullptr);
    const Animation::SequenceTag* marker = nullptr;
    const Vector3 ball = sps::vec(MATCH_state().restartPoint);
    // The touch point starts as the ball's own position and is moved along the tap only when the
    // clip has a marker.
    sps::copy3(t->target, ball);
    if (Animation::ANIM_findBallContactMarker(t->clip, &marker)) {
        t->hasMarker = 1;
        t->markerFrame = marker->Frame();
        t->markerOffset = marker->I32(8);
    }
    // He taps the ball from the spot toward the opponents' penalty spot and stands where his
    // clip's contact meets it on that line; the tap ends at the touch point, where the taker
    // strikes.
    const Vector3 spot = FIELD_get().penaltySpots[sps::attackedGoalEnd()];
    const float heading = GEOM_headingTo(ball, spot);
    SETPIECE_placeForClip(*t, ball, heading, 0.0f);
    if (t->hasMarker) {
        const float reach = sps::secondTouchDistance();
        // Headings are measured from +z toward +x, so sine gives x and cosine gives z. At heading
        // 0 with a reach of 50, the touch point lies 50 further along z with x unchanged. The
        // height stays the ball's.
        t->target[0] = ball.x + MATH_sin(heading) * reach;
        t->target[2] = ball.z + MATH_cos(heading) * reach;
    }
    SETPIECE_stateSecondKicker(player);
}

// Sub-state 0 waits for the teams, 1 for the taker, 2 for the delay, 3 starts the clip, 4 taps the
// ball and 5 plays the clip out. Nothing in this handler leads from 1 to 2; that step comes from
// the taker's side.
int SETPIECE_stateSecondKicker(MatchPlayer* p) {
    SetPlayTaker* t = SETPLAY_takerOf(p);
    if (!t) return 0;
    ++t->subTicks;
    if (p->subState < 3) {
        sps::walkToStand(p, *t);
        // The facing is set after the walk call, so he ends this block turned the way his clip
        // needs, even while he is still walking.
        p->body.facing = t->facing;
    }
    switch (p->subState) {
    case 0:
        if (!sps::teamsRepositioning()) sps::setSub(p, 1, &t->subTicks);
        break;
    case 1:
        // He waits for the direct free-kick taker to start him. With no such taker on his side
        // (a worked play, or the taker taken off the kick), or the ball in play without him,
        // nobody ever will: he plays on rather than stand out of the game.
        if (MATCH_state().phase == PHASE_IN_PLAY || !sps::directTakerOf(p))
            PLAYER_setState(p, 3, false, 0, 0);
        break;
    case 2:
        if (t->subTicks >= t->delay) sps::setSub(p, 3, &t->subTicks);
        break;
    case 3:
        SETPIECE_playKickClip(p, *t);
        // Without a marker there is no moment for a tap, so he skips sub-state 4 and just plays
        // the clip out.
        sps::setSub(p, t->hasMarker ? 4 : 5, &t->subTicks);
        break;
    case 4:
        if (t->subTicks >= t->markerFrame) {
            // The tap rolls the ball to the touch point by the taker's contact.
            const int ticks = t->markerOffset - t->markerFrame;
            BALL_kickToLanding(p, sps::vec(t->target), ticks < 1 ? 1 : ticks, 2);
            const int32_t payload[3] = {sps::blockIndex(p), 2, 50};
            MatchEventBus::Fire(86, payload, int(sizeof payload));
            sps::setSub(p, 5, &t->subTicks);
        }
        break;
    default:
        // The rest of his clip after the touch, then he plays on.
        if (static_cast<float>(t->subTicks) >=
            SEQUENCE_getDuration(t->clip) - static_cast<float>(t->markerFrame))
            PLAYER_setState(p, 3, false, 0, 0);
        break;
    }
    return 0;
}

MatchPlayer* SETPIECE_findSecondKicker(const MatchPlayer* taker) {
    if (!taker || (taker->side != 0 && taker->side != 1)) return nullptr;
    const TeamRecord& team = MATCH_team(taker->side);
    for (int i = 0; i < team.count; ++i)
        if (team.players[i] && team.players[i]->state == 42) return team.players[i];
    return nullptr;
}

Vector3 SETPIECE_strikePoint(const MatchPlayer* taker) {
    const MatchPlayer* second = SETPIECE_findSecondKicker(taker);
    const SetPlayTaker* t = second ? SETPLAY_takerOf(second) : nullptr;
    // The marker is required because without it no tap is made and the ball stays at the restart
    // position. A null taker also ends up with the restart position.
    if (t && t->hasMarker) return sps::vec(t->target);
    return sps::vec(MATCH_state().restartPoint);
}

// ---- State 43: the worked-play taker ----

void SETPIECE_startSetPlayTaker(MatchPlayer* player) {
    SetPlayTaker* t = SETPLAY_takerOf(player);
    if (!t) return;
    PLAYER_setState(player, 43, false, 0, 0);
    sps::beginTaker(player, *t);
    const PitchGeometry& f = FIELD_get();
    const Vector3 spot = f.penaltySpots[sps::attackedGoalEnd()];
    sps::copy3(t->target, spot);
    const Vector3 from = sps::vec(MATCH_state().restartPoint);
    // Base and current aim both start on the line to the penalty spot of the attacked goal. They
    // are set before the clip and stand point, which are then worked out from this taker record.
    t->baseHeading = t->aimHeading = MATH_atan2(spot.x - from.x, spot.z - from.z);
    t->mirrored = sps::mirroredTaker(player) ? 1 : 0;
    // Both sides move on to their next controller here. The handler then hands the taker his own
    // side's controller, as read from nextController, on each tick before the kick starts.
    SETPLAY_advanceController(0);
    SETPLAY_advanceController(1);
    sps::chooseKickClip(player, *t);
    sps::placeSetPlayKick(player, *t);
    player->body.facing = t->facing;
    MatchEventBus::Fire(94);
    SETPIECE_stateSetPlayTaker(player);
}

void SETPIECE_fixPowerShot(MatchPlayer* taker, float power) {
    sps::fixShot(taker, power, 4);
}

void SETPIECE_fixFinesseShot(MatchPlayer* taker, float power) {
    sps::fixShot(taker, power, 1);
}

void SETPIECE_fixPass(MatchPlayer* taker) {
    // The state is checked here because the pass code this calls also serves the worked-play
    // taker.
    if (!taker || taker->state != 41) return;
    SETPIECE_fixSetPlayPass(taker);
}

void SETPIECE_fixFinesseCross(MatchPlayer* taker, float power) {
    sps::fixCross(taker, power, 1);
}

void SETPIECE_fixDrivenCross(MatchPlayer* taker, float power) {
    sps::fixCross(taker, power, 4);
}

void SETPIECE_fixSetPlayPass(MatchPlayer* taker) {
    SetPlayTaker* t = SETPLAY_takerOf(taker);
    // A kick that is already fixed stays as it is, so a later button press cannot change its
    // target or kind.
    if (!t || t->fixed) return;
    const Vector3 from = sps::vec(MATCH_state().restartPoint);
    float weights[5];
    sps::smartPassWeights(weights);
    const float aim = sps::passDirection(taker, *t);
    // Without the stick the pass goes to the man the play names, where his run ends: from the
    // flag he is beyond the reach and outside the cone of the search toward the penalty spot.
    const bool steered = taker->controller && taker->controller->magnitude > 0.0f;
    Vector3 runEnd{};
    MatchPlayer* named = steered ? nullptr : sps::playReceiver(taker, &runEnd);
    MatchPlayer* receiver =
        named ? named : PLAYERS_smartReceiver(taker, aim, weights, sps::kSmartCandidates);
    // A receiver who is the taker himself or an opponent is dropped. Unless the play had named
    // him, the ball is then rolled along the aim.
    if (receiver == taker || (receiver && receiver->side != taker->side)) receiver = nullptr;
    Vector3 target{};
    int ticks = 0;
    const SetPlay* play = SETPLAY_state().play;
    bool poor = false;
    if (named) {
        // His final run is timed to the ball's arrival there.
        target = runEnd;
        // The named man is passed to where his run ends, not to where he stands now.
        ticks = sps::feetPassTicks(target);
    } else if (receiver && play && play->kind != 0 &&
               PLAYERS_teamAi().leadSmartTarget(taker, receiver, &target, &ticks, &poor)) {
        // A worked free kick leads the receiver into his run.
    } else if (receiver) {
        // At a corner the ball goes to his feet, a long way cut short.
        target = receiver->body.position;
        ticks = sps::feetPassTicks(target);
    } else {
        // Nobody to find: the ball is rolled along the aim.
        target = Vector3{from.x + MATH_sin(aim) * sps::kRollDistance, 0.0f,
                         from.z + MATH_cos(aim) * sps::kRollDistance};
        ticks = BALL_rollTableLookup(sps::kRollDistance, sps::kRollSpeed);
    }
    t->receiver = receiver;
    sps::copy3(t->target, target);
    t->target[1] = 0.0f;
    t->kind = 2;
    // The flight is kept to at least one tick. The worked-play taker later adds it to the contact
    // frame to time the runs.
    t->flightTicks = ticks < 1 ? 1 : ticks;
    t->fixed = 1;
}

// Sub-state 0 waits for the teams, 1 aims until the kick is fixed, 2 walks to the new stand point,
// 3 starts the clip and times the runs, 4 strikes, and the last one follows through.
int SETPIECE_stateSetPlayTaker(MatchPlayer* p) {
    SetPlayTaker* t = SETPLAY_takerOf(p);
    if (!t) return 0;
    ++t->subTicks;
    if (p->subState < 3) SETPLAY_giveControl(p, SETPLAY_state().nextController[p->side]);
    if (p->subState < 2) SETPIECE_keepStanding(p, *t);
    switch (p->subState) {
    case 0:
        if (sps::teamsRepositioning()) break;
        MatchEventBus::Fire(sps::isFreeKickPhase() ? 101 : 103);
        MATCH_state().holdFlags |= HOLD_RESTART_READY;
        sps::setSub(p, 1, &t->subTicks);
        break;
    case 1: {
        sps::faceBall(p);
        sps::walkToStand(p, *t);
        const int limit = MATCH_state().onlineMatch ? 500 : 750;
        if (p->controller) {
            if (t->subTicks <= 180) HUDFEED_addIndicator(p, 36, 1);
            sps::steerCrossAim(p, *t);
            HUDFEED_addIndicator(p, 43, 1, t->aimHeading);
            // A human who lets the time run out, 500 ticks online or 750 offline, gets a finesse
            // cross at half power. It goes through the same call as the button, so the fixed check
            // below picks it up on this tick.
            if (t->subTicks > limit) SETPIECE_fixFinesseCross(p, 0.5f);
        } else if (t->subTicks > 150) {
            // A computer taker waits 150 ticks, then this is called on each tick until a kick has
            // been fixed.
            sps::chooseWorkedKick(p, *t);
        }
        if (t->fixed) {
            sps::chooseKickClip(p, *t);
            sps::placeSetPlayKick(p, *t);
            sps::walkToStand(p, *t);
            MatchEventBus::Fire(100);
            sps::setSub(p, 2, &t->subTicks);
        }
        break;
    }
    case 2:
        sps::faceBall(p);
        // He waits at least 30 ticks even if he is already at his place. After that, either
        // arriving or running past the tick limit lets the kick start.
        if (t->subTicks >= 30 && (PLAYER_getDistanceToMoveTarget(p) <= sps::kNear ||
                                  t->subTicks > sps::kStandWaitLimit)) {
            SETPLAY_state().restartFlags &= ~SETPLAY_RF_TAKER_WALKING;
            sps::setSub(p, 3, &t->subTicks);
        }
        break;
    case 3:
        if (sps::isFreeKickPhase()) MatchEventBus::Fire(176);
        SETPIECE_playKickClip(p, *t);
        BALL_setNextContact(NextContactRecord{p, sps::ticksNow() + t->contactFrame,
                                              sps::vec(MATCH_state().restartPoint)});
        // The runs are timed to the ball's arrival, not to the strike: with contact at frame 40
        // and a flight of 60 ticks, they aim at 100 ticks from now.
        SETPLAY_timeRuns(t->contactFrame + t->flightTicks, t->target);
        sps::setSub(p, 4, &t->subTicks);
        break;
    case 4:
        if (t->subTicks >= t->contactFrame) {
            // A pass keeps the target it was fixed with, while a cross is adjusted at the moment
            // of contact. The value passed grows with power: at 0.5 a finesse cross gives 256 and
            // a driven one 176.
            if (t->kind != 2)
                sps::adjustCrossTarget(
                    p, *t, t->kind == 1 ? t->power * 256.0f + 128.0f : t->power * 192.0f + 80.0f);
            sps::strike(p, *t);
            sps::setSub(p, 5, &t->subTicks);
        }
        break;
    default:
        // He follows the kick through to the clip's end, then plays on.
        if (SETPIECE_kickClipOver(*t)) PLAYER_setState(p, 3, false, 0, 0);
        break;
    }
    return 0;
}

} // namespace AI
