/*
 * Turns the sampled states of each controller record into button values, press edges and a
 * camera-relative move direction, and drives the per-tick control step. A record keeps two states:
 * a new sample is written to the one not being read, and the flip makes it current while the
 * former one stays for edge tests. Channel meaning comes from the kind row picked by the device
 * kind in channel 23. In the tick step the stick is read and smoothed first, then the player's
 * context is computed, then the right stick and the gestures act on it. Either of these can move
 * control to another player, which ends the step for that record.
 */
#include "teamai/human/controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "platform/maths.h"
#include "players/kick_requests.h"
#include "system/settings_database.h"
#include "teamai/human/gestures.h"
#include "teamai/human/human_facts.h"
#include "teamai/human/sniper.h"
#include "teamai/human/user_actions.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"

namespace controller_detail {

// Channel kinds by device kind, channels 0..22.
constexpr uint8_t kKinds[9][23] = {
    {1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 0, 0, 0, 0, 5},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5},
    {2, 2, 0, 0, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5},
    {2, 2, 2, 2, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 4, 0, 0, 0, 0, 5},
    {1, 1, 1, 1, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 4, 0, 0, 0, 0, 5},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5},
    {2, 2, 2, 2, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 0, 0, 0, 0, 0, 5},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 3, 3, 4, 4, 4, 4, 0, 0, 0, 0, 5},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5},
};

// Gives CHANNEL_ABSENT for a null record, a channel outside 0..22 or an unknown device kind. The
// edge tests and raw reads lean on this as their null and bounds check before they index a state.
int kindOf(const AI::ControllerRecord* c, int channel) {
    if (!c || channel < 0 || channel > 22) return AI::CHANNEL_ABSENT;
    const uint8_t* row = AI::CONTROL_getChannelKinds(AI::CONTROL_currentState(c)[23]);
    return row ? int(row[channel]) : int(AI::CHANNEL_ABSENT);
}
int value(const AI::ControllerRecord* c, int channel) {
    return AI::CONTROL_currentState(c)[channel];
}
bool isFull(int kind) {
    return kind == AI::CHANNEL_FULL_RANGE || kind == AI::CHANNEL_ON_OFF ||
           kind == AI::CHANNEL_PACKED;
}
bool isUnit(int kind) {
    return kind == AI::CHANNEL_UNIT || kind == AI::CHANNEL_LEVEL;
}
int32_t now() {
    return AI::MATCH_state().tick;
}
float sign(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}
// Bit n set while channel n reads non-zero: what the match's own code asks of a record.
uint32_t activeChannels(const AI::ControllerRecord* c) {
    uint32_t bits = 0;
    for (int ch = 0; ch < 23; ++ch)
        if (AI::CONTROL_readButton(c, ch) != 0) bits |= 1u << ch;
    return bits;
}

} // namespace controller_detail

namespace AI {

namespace cd = controller_detail;

const uint8_t* CONTROL_getChannelKinds(int deviceKind) {
    return deviceKind >= 0 && deviceKind <= 8 ? cd::kKinds[deviceKind] : nullptr;
}

void CONTROL_initAll() {
    CONTROL_resetAll();
    for (int slot = 0; slot < CONTROL_SLOTS; ++slot) {
        ControllerRecord* c = CONTROL_get(slot);
        c->slot = slot;
        // Far enough back that CONTROL_updateRightStick does not take the first ticks for the tail
        // of a flick: with 0 here, ticks 0 to 3 would pass its test of under 4.
        c->flickTick = -10000;
    }
}
void CONTROL_clearStates(int slot) {
    if (ControllerRecord* c = CONTROL_get(slot)) {
        // Both states go, so a button held throughout reads as a new press once the next sample is
        // flipped in.
        std::memset(c->state, 0, sizeof(c->state));
        c->current = 0;
    }
}
// The state handed out still holds the previous sample, so the writer has to fill in each channel.
// Until CONTROL_flipStates is called, the edge tests compare against the half-written sample.
int16_t* CONTROL_getWriteState(int slot) {
    ControllerRecord* c = CONTROL_get(slot);
    return c ? c->state[(c->current & 1) ^ 1] : nullptr;
}
void CONTROL_flipStates(int slot) {
    if (ControllerRecord* c = CONTROL_get(slot)) c->current = 1 - (c->current & 1);
}
const int16_t* CONTROL_currentState(const ControllerRecord* c) {
    return c->state[c->current & 1];
}
const int16_t* CONTROL_previousState(const ControllerRecord* c) {
    return c->state[(c->current & 1) ^ 1];
}

int CONTROL_readButton(const ControllerRecord* c, int channel) {
    // The clamp keeps the array read in bounds; an out-of-range channel still returns 0, because
    // its kind is absent.
    const int v = c ? cd::value(c, std::clamp(channel, 0, 23)) : 0;
    switch (cd::kindOf(c, channel)) {
    case CHANNEL_FULL_RANGE:
        return v < 0 ? -1 : (v > 0 ? 1 : 0);
    case CHANNEL_ON_OFF:
        return v > 0 ? 1 : 0;
    case CHANNEL_UNIT:
    case CHANNEL_LEVEL:
        return v;
    case CHANNEL_PACKED:
        return v >> 8;
    default:
        return 0;
    }
}
int CONTROL_readRaw(const ControllerRecord* c, int channel) {
    return CONTROL_hasChannel(c, channel) ? cd::value(c, channel) : 0;
}
bool CONTROL_hasChannel(const ControllerRecord* c, int channel) {
    return cd::kindOf(c, channel) != CHANNEL_ABSENT;
}
bool CONTROL_isFullRangeChannel(const ControllerRecord* c, int channel) {
    return cd::isFull(cd::kindOf(c, channel));
}
bool CONTROL_isUnitChannel(const ControllerRecord* c, int channel) {
    return cd::isUnit(cd::kindOf(c, channel));
}
// A press is a step from zero to non-zero between the two states, so a level rising from 40 to 200
// is not one. Stick and packed channels never report a press.
bool CONTROL_wasPressed(const ControllerRecord* c, int channel) {
    const int k = cd::kindOf(c, channel);
    if (k != CHANNEL_ON_OFF && k != CHANNEL_LEVEL) return false;
    return CONTROL_previousState(c)[channel] == 0 && CONTROL_currentState(c)[channel] != 0;
}
bool CONTROL_wasReleased(const ControllerRecord* c, int channel) {
    const int k = cd::kindOf(c, channel);
    if (k != CHANNEL_ON_OFF && k != CHANNEL_LEVEL) return false;
    return CONTROL_previousState(c)[channel] != 0 && CONTROL_currentState(c)[channel] == 0;
}
void CONTROL_getButtonValues(const ControllerRecord* c, uint16_t out[8]) {
    for (int i = 0; i < 8; ++i)
        out[i] = c ? uint16_t(CONTROL_currentState(c)[6 + i]) : 0;
}

void CONTROL_getLeftStick(const ControllerRecord* c, int* v, int* h) {
    *v = 0;
    *h = 0;
    if (!c) return;
    if (CONTROL_isUnitChannel(c, 4)) {
        *v = cd::value(c, 5) * 128;
        *h = cd::value(c, 4) * 128;
    }
    // The second pair wins whenever it is deflected, and the main stick is read only when it gives
    // nothing. Unit values are scaled by 128, slightly over full range, which CONTROL_stickToPolar
    // cuts back to a magnitude of 1.
    if (*v == 0 && *h == 0) {
        if (CONTROL_isFullRangeChannel(c, 0)) {
            *v = cd::value(c, 1);
            *h = cd::value(c, 0);
        } else if (CONTROL_isUnitChannel(c, 0)) {
            *v = cd::value(c, 1) * 128;
            *h = cd::value(c, 0) * 128;
        }
    }
}
void CONTROL_getRightStick(const ControllerRecord* c, int* v, int* h) {
    *v = 0;
    *h = 0;
    if (!c) return;
    if (CONTROL_isFullRangeChannel(c, 2)) {
        *v = cd::value(c, 3);
        *h = cd::value(c, 2);
    } else if (CONTROL_isUnitChannel(c, 2)) {
        *v = cd::value(c, 3) * 128;
        *h = cd::value(c, 2) * 128;
    }
}
void CONTROL_stickToPolar(int v, int h, float* angle, float* magnitude) {
    *angle = 0.0f;
    *magnitude = 0.0f;
    if (v == 0 && h == 0) return;
    const float x = float(h) * 0.007874016f;
    const float y = float(v) * 0.007874016f;
    // The magnitude is the larger axis, not the vector length, so a full diagonal gives 1 like a
    // full push along one axis. The scale is 1/127: a deflection of 15 gives 0.118 and falls in
    // the dead zone, 16 gives 0.126 and counts.
    float m = std::max(std::fabs(x), std::fabs(y));
    float a = MATH_atan2(float(v), float(h));
    if (m > 1.0f) {
        m = 1.0f;
    } else if (m < CONTROL_DEAD_ZONE) {
        m = 0.0f;
        a = 0.0f;
    }
    *angle = a;
    *magnitude = m;
}
float CONTROL_addCameraHeading(const ControllerRecord* c, float angle) {
    float a = angle + float(cd::value(c, 22)) * (1.0f / 1024.0f);
    a = GEOM_wrapTurns(a);
    // Keeps the result below half a turn: a stick angle of 0.25 with a camera value of 512 makes
    // 0.75, which comes out as -0.25. Exactly 0.5 becomes -0.5.
    return a >= 0.5f ? a - 1.0f : a;
}
float CONTROL_getStickMagnitude(const ControllerRecord* c) {
    return c ? c->magnitude : 0.0f;
}
bool CONTROL_getStickDirection(const ControllerRecord* c, float* angle) {
    if (!c) return false;
    if (c->magnitude != 0.0f) {
        *angle = c->direction;
        return true;
    }
    *angle = 0.0f;
    return false;
}
// A held direction overrides the stick until its tick is reached and is then cleared, which is why
// the record is not const. With no direction at all, angle is overwritten with 0 and the result is
// false.
bool CONTROL_getMoveDirection(ControllerRecord* c, float* angle) {
    if (!c) return false;
    if (c->heldUntil != 0) {
        if (cd::now() < c->heldUntil) {
            *angle = c->heldDirection;
            return true;
        }
        c->heldUntil = 0;
    }
    return CONTROL_getStickDirection(c, angle);
}
bool CONTROL_getRawStickAngle(const ControllerRecord* c, float* angle) {
    if (c && c->magnitude != 0.0f) {
        *angle = c->rawAngle;
        return true;
    }
    *angle = 0.0f;
    return false;
}
float CONTROL_getSmoothedDirection(const ControllerRecord* c) {
    return c ? c->smoothedDirection : 0.0f;
}
void CONTROL_setHeldDirection(ControllerRecord* c, float direction, int ticks) {
    // Set at tick 100 for 10 ticks, the direction applies on ticks 100 to 109. A heldUntil of 0
    // means that nothing is held.
    c->heldUntil = cd::now() + ticks;
    c->heldDirection = direction;
}
bool CONTROL_getAimDirection(const ControllerRecord* c, float* direction) {
    if (!c) return false;
    int v = 0, h = 0;
    CONTROL_getRightStick(c, &v, &h);
    float angle = 0.0f, magnitude = 0.0f;
    CONTROL_stickToPolar(v, h, &angle, &magnitude);
    // The right stick looks around in the first-person view instead of aiming; this game has no
    // such view, so the setting alone does not take the aim away.
    if (magnitude != 0.0f) {
        *direction = CONTROL_addCameraHeading(c, angle);
        return true;
    }
    *direction = 0.0f;
    return false;
}
bool CONTROL_getAimDirectionEx(const ControllerRecord* c, float* direction,
                               const ControllerRecord** out) {
    if (out) *out = c;
    return CONTROL_getAimDirection(c, direction);
}
// The angle is relative to the stick itself, without the camera heading that
// CONTROL_getAimDirection adds.
bool CONTROL_isRightStickDeflected(const ControllerRecord* c, float* angle) {
    int v = 0, h = 0;
    CONTROL_getRightStick(c, &v, &h);
    float a = 0.0f, m = 0.0f;
    CONTROL_stickToPolar(v, h, &a, &m);
    *angle = m != 0.0f ? a : 0.0f;
    return m != 0.0f;
}

float CONTROL_passDirection(const MatchPlayer* player) {
    ControllerRecord* c = player->controller;
    if (!c) return player->body.facing;
    if (CONTROL_isFullRangeChannel(c, 0)) {
        float d = 0.0f;
        return CONTROL_getMoveDirection(c, &d) ? d : player->body.facing;
    }
    return c->smoothedDirection;
}

void CONTROL_smoothDirection(ControllerRecord* c) {
    const int32_t tick = cd::now();
    float d = 0.0f;
    // With no direction given, the whole smoothing state returns to the player's facing, so the
    // next push starts turning from there.
    if (!CONTROL_getMoveDirection(c, &d)) {
        const float facing = c->player ? c->player->body.facing : 0.0f;
        c->smoothedDirection = c->targetDirection = c->previousTarget = facing;
        c->targetChangeTick = tick;
        return;
    }
    if (d != c->targetDirection) {
        c->previousTarget = c->targetDirection;
        c->targetChangeTick = tick;
        c->targetDirection = d;
    }
    // A half-turn reversal has no shorter side to turn towards, so the direction jumps straight to
    // the new target.
    if (std::fabs(GEOM_wrapTurns(c->previousTarget - d)) >= 0.5f) {
        c->smoothedDirection = c->targetDirection = d;
        return;
    }
    const float diff = GEOM_wrapTurns(d - c->smoothedDirection);
    const float a = std::fabs(diff);
    float step = diff;
    // The turn per tick depends on the gap: 1 degree below 45, 3 below 90, 4 below 135, and the
    // whole gap from there on. A gap of 0.2 turn, 72 degrees, closes by 3 degrees.
    if (a < 0.125f)
        step = cd::sign(diff) * (1.0f / 360.0f);
    else if (a < 0.25f)
        step = cd::sign(diff) * (3.0f / 360.0f);
    else if (a < 0.375f)
        step = cd::sign(diff) * (4.0f / 360.0f);
    c->smoothedDirection += step;
    const float tolerance =
        float(SettingsDatabase::Instance().GetIntDefault("DIGITAL_SNAPTOANGLE", 0)) / 360.0f;
    // The gap from before the step decides. At the default setting of 0 the test holds for any gap
    // and the direction snaps at once; a setting of 45 leaves gaps under 45 degrees to the gradual
    // step.
    if (a >= tolerance) {
        c->smoothedDirection = c->targetDirection = c->previousTarget = d;
        c->targetChangeTick = tick;
    }
}

void CONTROL_updateRightStick(ControllerRecord* c) {
    int v = cd::value(c, 3), h = cd::value(c, 2);
    if (!(cd::isFull(cd::kindOf(c, 3)) && CONTROL_isFullRangeChannel(c, 2))) {
        v *= 128;
        h *= 128;
    }
    float angle = 0.0f, magnitude = 0.0f;
    CONTROL_stickToPolar(v, h, &angle, &magnitude);
    const int32_t tick = cd::now();
    if (magnitude > 0.5f) {
        // CONTROL_flickBall takes its direction from CONTROL_getMoveDirection, so the right-stick
        // direction is lent to it as a held one. The end tick must lie after the current tick to
        // be accepted, and it is zeroed afterwards so that the left stick steers again.
        c->heldDirection = CONTROL_addCameraHeading(c, angle);
        c->heldUntil = tick + 1;
        if (c->player) CONTROL_flickBall(c->player);
        c->flickTick = tick;
        c->flickCount += 1;
        c->heldUntil = 0;
        return;
    }
    c->flickCount = 0;
    // For three ticks after the last deflected one, a player in state 27 goes on asking for
    // touches: after tick 100, on ticks 101 to 103. The held direction is gone by then.
    if (c->player && c->player->state == 27 && tick - c->flickTick < 4)
        CONTROL_flickBall(c->player);
}

void CONTROL_flickBall(MatchPlayer* player) {
    ControllerRecord* c = player->controller;
    if (!c || CONTROL_readButton(c, 10) != 0 || PASS_isSniperModeActive() || player->injured)
        return;
    float dir = player->body.facing;
    (void)CONTROL_getMoveDirection(c, &dir);
    const bool controlling =
        player->state == 27 || (player->state == 28 && PLAYER_getBallControlCount(player) > 0);
    if (!controlling) {
        float aim = 0.0f;
        // A player in state 28 who does not yet control the ball can still turn his trap to where
        // the right stick points.
        if (player->state == 28 && CONTROL_getAimDirection(c, &aim))
            PLAYER_redirectTrap(player, aim);
        return;
    }
    // No new touch while the last dribble belongs to the current kick and the ball was taken more
    // recently than the stick was pushed: 6 ticks since the take against a flickCount of 10
    // returns here.
    if (PLAYER_lastDribbleSerial(player) == HUMAN_kickSerial() &&
        PLAYER_ticksSinceBallTaken(player) < c->flickCount)
        return;
    if (CONTROL_readButton(c, 11) != 0 && c->flickCount > 25) return;
    HUMAN_outlets().requestTouch(TouchRequest{player, dir, 0});
}

void CONTROL_updateOne(ControllerRecord* c) {
    if (!c) return;
    int v = 0, h = 0;
    CONTROL_getLeftStick(c, &v, &h);
    CONTROL_stickToPolar(v, h, &c->rawAngle, &c->magnitude);
    c->direction = CONTROL_addCameraHeading(c, c->rawAngle);
    c->logicalButtons = cd::activeChannels(c);
    CONTROL_smoothDirection(c);
    MatchPlayer* player = c->player;
    if (!player) return;
    CONTROL_updateContext(player);
    CONTROL_updateRightStick(c);
    if (player->controller != c) return; // a flick handed the ball on and control with it
    GESTURE_process(c->context, player);
    // A gesture's action can also transfer control, and the run calls below are meant for the
    // player this record still drives.
    if (player->controller != c) return;
    const BallState& ball = BALL_get();
    if (ball.owner == player) CONTROL_maybeCallRun(player, false);
    const MatchPlayer* receiver = HUMAN_kickReceiver();
    // Matching one exact flight age makes this a single moment of the flight rather than a
    // repeated call. The serials must agree, so that the pass facts belong to the latest kick.
    if (HUMAN_flightAge() == 3 && receiver && receiver->side == player->side &&
        HUMAN_passSerial() == HUMAN_kickSerial() && HUMAN_passKind() == 1)
        CONTROL_maybeCallRun(player, true);
}

void USERCTL_updateControllers() {
    // The links are rebuilt each tick by CONTROL_computeContext, so they are emptied before any
    // record is stepped. As slots run in order, the lowest slot that qualifies gets a side's link.
    HUMAN_keeperLink(0) = nullptr;
    HUMAN_keeperLink(1) = nullptr;
    for (int slot = 0; slot < CONTROL_SLOTS; ++slot) {
        ControllerRecord* c = CONTROL_get(slot);
        if (c && c->player) CONTROL_updateOne(c);
    }
}

} // namespace AI
