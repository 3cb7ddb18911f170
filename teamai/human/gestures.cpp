/*
 * Turns the eight action buttons of each controller into player actions that depend on the
 * situation. CONTROL_updateContext works out the context and stores it on the record, and
 * GESTURE_process then walks that controller's gesture table. A new press is bound by
 * CONTROL_bindContext to a handler and its actions; the handler runs each tick until it returns
 * true, which frees the gesture for the next press. A change between two real contexts, or a
 * context of none, cancels what is bound, so the context has to be updated before the gestures are
 * processed. Tables belong to controller slots, not to players.
 */
#include "teamai/human/gestures.h"

#include <cmath>

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setpiece_requests.h"
#include "teamai/human/controller.h"
#include "teamai/human/human_facts.h"
#include "teamai/human/pass_choice.h"
#include "teamai/human/power_bar.h"
#include "teamai/human/user_actions.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"

namespace gestures_detail {

AI::ButtonGestureTable g_tables[AI::CONTROL_SLOTS];
// Button ids in gesture order (gesture i reads channel 6 + i).
constexpr int kButtonIds[AI::GESTURE_BUTTONS] = {5, 3, 2, 1, 4, 6, 7, 8};

// The slot is the record's distance from record 0, so the records must lie in one array; a null or
// foreign record gives -1.
int slotOf(const AI::ControllerRecord* c) {
    const AI::ControllerRecord* base = AI::CONTROL_get(0);
    if (!c || !base) return -1;
    const long i = c - base;
    return i >= 0 && i < AI::CONTROL_SLOTS ? int(i) : -1;
}

// Value and held time start from zero for the new gesture. previousValue and skip are left alone,
// because GESTURE_processTable needs them to tell a new press from a held button.
void bind(AI::ButtonGesture* g, AI::GestureHandler handler, AI::MatchPlayer* player,
          AI::GestureAction action, AI::GestureAction start = nullptr,
          AI::GestureAction update = nullptr) {
    g->tickHandler = handler;
    g->player = player;
    g->action = action;
    g->startAction = start;
    g->updateAction = update;
    g->value = 0;
    g->heldTicks = 0;
}
void fire(AI::ButtonGesture* g, AI::MatchPlayer* p, AI::GestureAction action) {
    bind(g, &AI::GESTURE_fire, p, action);
}
void flat(AI::ButtonGesture* g, AI::MatchPlayer* p, AI::GestureAction action) {
    bind(g, &AI::GESTURE_chargeFlat, p, action);
}

bool button10(const AI::MatchPlayer* p) {
    return p->controller && AI::CONTROL_readButton(p->controller, 10) != 0;
}

// Phase 9, wide of the box and deep at the end the player's team attacks.
bool inCrossingZoneForBinding(const AI::MatchPlayer* p) {
    // The zone begins before the box does: 160 units inside its side, at 896, and 240 units short
    // of its depth, at 1104 from the goal line. The sign product picks the attacked end.
    const AI::PitchGeometry& f = AI::FIELD_get();
    const Vector3& q = p->body.position;
    return AI::MATCH_state().phase == AI::PHASE_IN_PLAY && std::fabs(q.x) > 1056.0f - 160.0f &&
           std::fabs(q.z) > f.halfLength - 864.0f - 240.0f &&
           q.z * AI::TEAM_attackSign(AI::TEAM_of(p)) > 0.0f;
}

// A channel with no case leaves the gesture unbound, and the press is dropped until the button is
// released and pressed again.
void bindOnBall(int channel, AI::ButtonGesture* g, AI::MatchPlayer* p) {
    using namespace AI;
    switch (channel) {
    case 7:
        if (HUMAN_isInAttackingHalf(p))
            bind(g, &GESTURE_chargeFlatWithUpdate, p, &USERACT_shotRelease, &USERACT_shotStart,
                 &USERACT_shotUpdate);
        else
            fire(g, p, &USERACT_clearance);
        break;
    case 8:
        // Button 10 is sampled at the press, so pushing or letting go of it later does not change
        // the bound action.
        if (button10(p))
            flat(g, p, &USERACT_manualPass);
        else
            fire(g, p, &USERACT_smartPass);
        break;
    case 9:
        if (inCrossingZoneForBinding(p))
            bind(g, &GESTURE_chargeFlatWithStart, p, &USERACT_crossRelease, &USERACT_crossStart);
        else
            flat(g, p, button10(p) ? &USERACT_chip : &USERACT_lobOrClear);
        break;
    case 6:
        if (HUMAN_isHighLooseBall())
            fire(g, p, &USERACT_smartPass);
        else
            fire(g, p, button10(p) ? &USERACT_loftedThroughPass : &USERACT_throughPass);
        break;
    case 10:
        fire(g, p, &USERACT_callRun);
        break;
    case 12:
        fire(g, p, &USERACT_toggleSniper);
        break;
    default:
        break;
    }
}

void bindChaser(int channel, AI::ButtonGesture* g, AI::MatchPlayer* p) {
    using namespace AI;
    switch (channel) {
    case 7: {
        MatchPlayer* who = p;
        // Who would meet the ball decides between shot and takeover: the mate nearest the landing
        // point, or p himself if he owns the ball or no mate is found. The gesture is still bound
        // to p.
        if (BALL_get().owner != p)
            if (MatchPlayer* mate = USERACT_nearestToLanding(p)) who = mate;
        if (HUMAN_isInAttackingHalf(who))
            bind(g, &GESTURE_chargeKick, p, &USERACT_shootIfControlling);
        else
            fire(g, p, &USERACT_takeOverAtLanding);
        break;
    }
    case 8:
        fire(g, p, &USERACT_switchPlayer);
        break;
    case 9:
        bind(g, &GESTURE_chargeKick, p, &USERACT_lobIfControlling);
        break;
    case 10:
        fire(g, p, &USERACT_callRun);
        break;
    default:
        break;
    }
}

} // namespace gestures_detail

namespace AI {

namespace gd = gestures_detail;

ButtonGestureTable* GESTURE_table(int slot) {
    return slot >= 0 && slot < CONTROL_SLOTS ? &gd::g_tables[slot] : nullptr;
}

void GESTURE_buildTable(int slot) {
    ButtonGestureTable* t = GESTURE_table(slot);
    if (!t) return;
    // This resets the power bars as a whole, not just the one this slot uses.
    POWERBAR_resetAll();
    *t = ButtonGestureTable{};
    t->active = 1;
    for (int i = 0; i < GESTURE_BUTTONS; ++i) {
        t->gestures[i] = ButtonGesture{};
        t->gestures[i].buttonId = gd::kButtonIds[i];
    }
    t->count = GESTURE_BUTTONS;
}

void GESTURE_cancelAll(ButtonGestureTable* t) {
    if (!t) return;
    for (int i = 0; i < t->count; ++i) {
        t->gestures[i].tickHandler = nullptr;
        // The skip makes the next pass over the gesture do nothing, not even record the button. A
        // button that was already down keeps its old previousValue and is not taken for a new
        // press, while one first pressed on the skipped tick still counts on the tick after.
        t->gestures[i].skip = 1;
    }
}
void GESTURE_cancelForController(const ControllerRecord* c) {
    GESTURE_cancelAll(GESTURE_table(gd::slotOf(c)));
}
void GESTURE_cancelForControllerIfAny(const ControllerRecord* c) {
    if (c) GESTURE_cancelForController(c);
}

void GESTURE_processTable(ButtonGestureTable* t,
                          void (*binder)(int context, ButtonGesture* gesture, MatchPlayer* player),
                          int context, const uint16_t values[8], MatchPlayer* player,
                          int stepTicks) {
    for (int i = 0; i < t->count && i < GESTURE_BUTTONS; ++i) {
        ButtonGesture& g = t->gestures[i];
        const int v = values[i];
        if (g.skip) {
            g.skip = 0;
            continue;
        }
        if (!g.tickHandler) {
            // Binding happens on the rise from zero only. If the binder has nothing for the
            // button, the value is recorded below, so holding it does not try again each tick.
            if (v > 0 && g.previousValue == 0) binder(context, &g, player);
            if (!g.tickHandler) {
                g.previousValue = v;
                continue;
            }
        }
        // A fresh binding runs on the tick of the press itself. Held time is added afterwards, so
        // the handler's first call sees heldTicks at 0.
        if (g.tickHandler(&g, v)) g.tickHandler = nullptr;
        g.heldTicks += stepTicks;
        g.previousValue = v;
    }
}

void GESTURE_process(int context, MatchPlayer* player) {
    if (!player || !player->controller) return;
    ButtonGestureTable* t = GESTURE_table(gd::slotOf(player->controller));
    if (!t) return;
    // Cancelling again on each such tick keeps the skips set. A button pressed meanwhile and still
    // held starts its gesture on the second tick after a real context returns.
    if (context == CONTEXT_NONE) {
        GESTURE_cancelAll(t);
        return;
    }
    uint16_t values[8];
    CONTROL_getButtonValues(player->controller, values);
    // At least one tick is counted, so held time advances even when the match step is zero.
    GESTURE_processTable(t, &CONTROL_bindContext, context, values, player,
                         MATCH_state().stepTicks > 0 ? MATCH_state().stepTicks : 1);
}

bool GESTURE_fire(ButtonGesture* g, int) {
    // Actions fired this way get a null aim. Returning true ends the gesture after this one call,
    // however long the button stays down.
    if (g->action) g->action(g->player, nullptr);
    return true;
}

void CONTROL_bindContext(int context, ButtonGesture* g, MatchPlayer* p) {
    // Undoes the order of kButtonIds to get back to the channel: the first gesture has id 5 and
    // reads channel 6, the sixth has id 6 and reads channel 11.
    const int channel = g->buttonId == 1   ? 9
                        : g->buttonId == 2 ? 8
                        : g->buttonId == 3 ? 7
                        : g->buttonId == 4 ? 10
                        : g->buttonId == 5 ? 6
                                           : 5 + g->buttonId; // ids 6, 7, 8 -> 11, 12, 13
    // CONTROL_computeContext makes the same correction, but the right stick is handled between it
    // and the gestures and the player's state may have changed since.
    if (context == CONTEXT_OFF_BALL && (p->state == 27 || p->state == 28))
        context = CONTEXT_ON_BALL;
    switch (context) {
    case CONTEXT_ON_BALL:
        gd::bindOnBall(channel, g, p);
        break;
    case CONTEXT_OFF_BALL:
        if (channel == 8) gd::fire(g, p, &USERACT_switchPlayer);
        if (channel == 9 && !HUMAN_isHighLooseBall()) gd::fire(g, p, &USERACT_challenge);
        break;
    case CONTEXT_CHASER:
        gd::bindChaser(channel, g, p);
        break;
    case CONTEXT_RESTART_TAKER:
        if (channel == 7) gd::flat(g, p, &USERACT_throwIn);
        if (channel == 8) gd::fire(g, p, &USERACT_throwInShort);
        if (channel == 9) gd::flat(g, p, &USERACT_throwInLong);
        break;
    case CONTEXT_THROW_OWN:
        if (channel == 8) gd::fire(g, p, &USERACT_switchPlayer);
        if (channel == 9) gd::fire(g, p, &USERACT_chooseThrowReceiverShortAction);
        if (channel == 6) gd::fire(g, p, &USERACT_chooseThrowReceiverLongAction);
        break;
    case CONTEXT_THROW_OTHER:
        if (channel == 8) gd::fire(g, p, &USERACT_switchPlayer);
        break;
    case CONTEXT_SIMPLE_RESTART:
        // A press in the first 20 ticks of the restart stays unbound and is not kept for later;
        // the person has to press again.
        if (p->state != 40 || p->subState != 1 || p->stateTicks < 20) break;
        if (channel == 7 || channel == 9) gd::flat(g, p, &USERACT_restartKick);
        if (channel == 8) gd::flat(g, p, &USERACT_restartPass);
        break;
    case CONTEXT_PENALTY:
        if (channel == 7) gd::bind(g, &GESTURE_chargePenalty, p, &USERACT_setPenaltyAim);
        break;
    case CONTEXT_STOPPAGE:
        if (channel == 7 || channel == 9 || channel == 6) gd::fire(g, p, &USERACT_wallJump);
        if (channel == 8) gd::fire(g, p, &USERACT_switchPlayer);
        break;
    case CONTEXT_KEEPER_HANDS:
        if (channel == 7 || channel == 9) gd::fire(g, p, &USERACT_keeperPunt);
        if (channel == 8) gd::fire(g, p, &USERACT_keeperThrow);
        if (channel == 6) gd::fire(g, p, &USERACT_keeperDropBall);
        break;
    case CONTEXT_FREE_KICK:
        if (channel == 7) gd::flat(g, p, &USERACT_freeKickShot);
        if (channel == 8) gd::fire(g, p, &USERACT_freeKickPass);
        if (channel == 9) gd::flat(g, p, &USERACT_freeKickLofted);
        break;
    default:
        break;
    }
}

// The tests run in order and the first that returns wins, so moving one changes which situation
// takes precedence. The call also has effects: it updates the side's keeper link and may set the
// expected receiver.
int CONTROL_computeContext(MatchPlayer* p) {
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    MatchPlayer* owner = ball.owner;
    const int phase = ms.phase;
    ControllerRecord* c = p->controller;
    TeamRecord& team = TEAM_of(p);
    int result = CONTEXT_OFF_BALL;
    bool decided = false;

    // 1. A shoot-out waits for its taker.
    if (ms.periodKind == 4 &&
        (!owner || (owner->role == 0 && owner->state != 11 && owner->state != 12)))
        return CONTEXT_NONE;
    // 2. The keeper link for manual goalkeeper buttons.
    if (phase == PHASE_IN_PLAY) {
        MatchPlayer* keeper = TEAM_getGoalkeeper(team);
        ControllerRecord*& link = HUMAN_keeperLink(p->side);
        const bool held = c && CONTROL_readButton(c, 6) != 0;
        // The link is taken while channel 6 is held and the player's own side does not own the
        // ball, and only if it is free. The next line gives it up when its holder lets go.
        if (held && (!owner || owner->side != p->side) && keeper && !link) link = c;
        if ((!c || !held) && keeper && link == c) link = nullptr;
    }
    // 3. - 10.
    if (p->state == 43 && p->subState == 1) return CONTEXT_FREE_KICK;
    if (phase == PHASE_PERIOD_START || p->state == 8 || p->state == 9) return CONTEXT_NONE;
    if ((phase == PHASE_PENALTY || phase == PHASE_SHOOT_OUT) && p->role == 0 &&
        p->side != ms.restartSide)
        return CONTEXT_NONE;
    if (phase == 13 || phase == 10) return CONTEXT_NONE;
    if (ms.rulesFlags & RULESF_FULL_TIME) return CONTEXT_NONE;
    const bool ready = (ms.holdFlags & HOLD_RESTART_READY) != 0;
    if (p->state == 11 || p->state == 12) return ready ? CONTEXT_PENALTY : CONTEXT_NONE;
    if (phase != PHASE_IN_PLAY) {
        // The thrower is his throw-in's taker though the match names no restart taker for it:
        // with a person on him his buttons throw, where the candidates' buttons only choose.
        const ThrowInRecord* throwIn = SETPIECE_getThrowIn();
        const bool taker = ms.restartTaker == p || (throwIn && throwIn->taker == p);
        if (ready && owner && owner->side == p->side && taker)
            return p->state == 40 ? CONTEXT_SIMPLE_RESTART : CONTEXT_RESTART_TAKER;
        // The taker's own side may choose a receiver. A missing record or taker is treated like
        // the other side's throw.
        if (phase == PHASE_THROW_IN)
            return throwIn && throwIn->taker && throwIn->taker->side == p->side
                       ? CONTEXT_THROW_OWN
                       : CONTEXT_THROW_OTHER;
        return CONTEXT_STOPPAGE;
    }
    // 11. - 12. Open play.
    const MatchPlayer* toucher = ball.lastToucher;
    MatchPlayer* receiver = HUMAN_kickReceiver();
    if (!toucher) {
        const MatchPlayer* prev = ball.previousOwner;
        // Shortly after a kick by an opposing outfield player, someone within 384 units of its
        // receiver keeps the defending buttons. This comes before the height test, so a high pass
        // does not change that.
        if (prev && prev->side != p->side && prev->role != 0 && HUMAN_flightAge() <= 29 &&
            receiver &&
            GEOM_approxLength2D(receiver->body.position.x - p->body.position.x,
                                receiver->body.position.z - p->body.position.z) < 384.0f) {
            result = CONTEXT_OFF_BALL;
            decided = true;
        } else if (BALL_getMaxHeight() >= 76.0f) {
            // A ball with a peak of 76 or more gets the on-ball buttons, so a person can prepare a
            // kick before reaching it.
            result = CONTEXT_ON_BALL;
            decided = true;
        } else if (team.chaser == p) {
            result = CONTEXT_CHASER;
            decided = true;
            if (!ball.lastToucher) {
                float dir = p->body.facing;
                if (c) (void)CONTROL_getMoveDirection(c, &dir);
                HUMAN_setExpectedReceiver(PLAYER_findReceiverFrom(p, HUMAN_landingPoint(), dir));
            }
        }
    } else if (toucher == p) {
        result = CONTEXT_ON_BALL;
        decided = true;
        float dir = p->body.facing;
        if (c && CONTROL_isFullRangeChannel(c, 0)) {
            // CONTROL_getMoveDirection writes 0 when the stick is centred, so the facing has to be
            // put back before the receiver search uses it.
            if (!CONTROL_getMoveDirection(c, &dir)) dir = p->body.facing;
        } else if (c) {
            dir = c->smoothedDirection;
        }
        HUMAN_setExpectedReceiver(PLAYER_findReceiverFrom(p, ball.position, dir));
    } else if (toucher->side != p->side) {
        result = CONTEXT_OFF_BALL;
        decided = true;
    }
    // 13.
    if (!decided) {
        // Left over here are mainly balls last touched by a team mate. The kick's receiver, up to
        // a flight age of 20, has no buttons unless he is within 864 units of the attacked goal
        // line and 1056 of the centre; the others get the off-ball set.
        if (receiver != p || HUMAN_flightAge() > 20) {
            result = CONTEXT_OFF_BALL;
        } else {
            const Vector3& q = p->body.position;
            const bool inBand = std::fabs(q.x) < 1056.0f &&
                                std::fabs(q.z) > FIELD_get().halfLength - 864.0f &&
                                q.z * TEAM_attackSign(team) > 0.0f;
            result = inBand ? CONTEXT_OFF_BALL : CONTEXT_NONE;
        }
    }
    // 14.
    if (owner == p && p->role == 0 && ball.holder == p) return CONTEXT_KEEPER_HANDS;
    // Being in state 27 or 28 outweighs an off-ball result, but not a CONTEXT_NONE reached above.
    if (result == CONTEXT_OFF_BALL && (p->state == 27 || p->state == 28)) return CONTEXT_ON_BALL;
    return result;
}

void CONTROL_updateContext(MatchPlayer* p) {
    ControllerRecord* c = p ? p->controller : nullptr;
    if (!c) return;
    const int context = CONTROL_computeContext(p);
    // Cancelling is needed only between two real contexts. GESTURE_process cancels the table
    // itself while the context is none, so entering or leaving that context needs nothing here.
    if (context != CONTEXT_NONE && context != c->context && c->context != CONTEXT_NONE)
        GESTURE_cancelForController(c);
    c->context = context;
}

} // namespace AI
