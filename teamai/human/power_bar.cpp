/*
 * Turns the time a button is held into a kick level and fires the gesture's action when the bar is
 * full or the button is let go. The gesture functions at the end pass each tick's button value to
 * a charging routine, which keeps its progress in the gesture and returns true once the gesture is
 * over. The level lives in one record per team, where the kick actions read it, so it has to be
 * set before the action fires and cleared only afterwards. A separate display level lets the HUD
 * show a kick that is already over.
 */
#include "teamai/human/power_bar.h"

#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/hud_feed.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/shot.h"
#include "players/keeper/keeper_record.h"
#include "players/kick_requests.h"
#include "system/settings_database.h"
#include "teamai/human/controller.h"
#include "teamai/human/gestures.h"
#include "teamai/human/human_facts.h"
#include "platform/maths.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"

namespace power_bar_detail {

AI::PowerBarRecord g_bars[2];

int teamOf(const AI::MatchPlayer* p) {
    return p && p->side == 1 ? 1 : 0;
}
int32_t now() {
    return AI::MATCH_state().tick;
}
// At least 1, so a charge still advances when the match state gives no step.
int stepTicks() {
    const int n = AI::MATCH_state().stepTicks;
    return n > 0 ? n : 1;
}
// Other buttons leave the team's kind as it was.
void kindFromButton(int team, int buttonId) {
    if (buttonId == 1) AI::POWERBAR_setKind(team, 1);
    if (buttonId == 2 || buttonId == 5) AI::POWERBAR_setKind(team, 2);
    if (buttonId == 3) AI::POWERBAR_setKind(team, 4);
}

// Keeps the player running where he pointed while a kick charges ("POWERUPHEADINGLOCK").
void headingLock(AI::ButtonGesture* g, bool flat) {
    AI::ControllerRecord* c = g->player ? g->player->controller : nullptr;
    if (!c) return;
    const int lock = SettingsDatabase::Instance().GetIntDefault("POWERUPHEADINGLOCK", 0);
    if (lock == 0) return;
    float d = 0.0f;
    // With lock 2 on a flat charge the held heading bends toward the stick by 0.003 turns a call,
    // about one degree, and ignores differences up to 0.01. Once it has expired it is cleared, so
    // the next call takes the move direction afresh.
    if (lock == 2 && flat && c->heldUntil != 0) {
        if (now() >= c->heldUntil) {
            c->heldUntil = 0;
            return;
        }
        d = c->heldDirection;
        float s = 0.0f;
        (void)AI::CONTROL_getStickDirection(c, &s);
        // The wrapped difference gives the shorter way round: held 0.95 and stick 0.05 differ by
        // 0.1, not -0.9, so the heading moves up.
        const float w = GEOM_wrapTurns(s - d);
        if (w > 0.01f) d += 0.003f;
        if (w < -0.01f) d -= 0.003f;
        AI::CONTROL_setHeldDirection(c, d, 8);
        return;
    }
    if (AI::CONTROL_getMoveDirection(c, &d)) AI::CONTROL_setHeldDirection(c, d, 8);
}

void fireAction(AI::ButtonGesture* g, const float* argument = nullptr) {
    if (g->action) g->action(g->player, argument);
}

} // namespace power_bar_detail

namespace AI {

namespace pbd = power_bar_detail;

PowerBarRecord* POWERBAR_get(int team) {
    return &pbd::g_bars[team == 1 ? 1 : 0];
}
// Everything but the kind is reset. Marking the display as read lets the next switch-off clear it
// at once.
void POWERBAR_resetAll() {
    for (PowerBarRecord& b : pbd::g_bars) {
        const int32_t kind = b.kind;
        b = PowerBarRecord{};
        b.hudRead = 1;
        b.kind = kind;
    }
}
void POWERBAR_setCharging(int team, bool on) {
    PowerBarRecord& b = *POWERBAR_get(team);
    if (on) {
        b.charging = 1;
        return;
    }
    b.charging = 0;
    b.level = 0.0f;
    // The level drops immediately, but a display level the HUD has not read yet stays until
    // POWERBAR_takeLevel fetches it.
    if (b.hudRead)
        b.displayLevel = 0.0f;
    else
        b.clearPending = 1;
}
void POWERBAR_setLevel(int team, float level) {
    PowerBarRecord& b = *POWERBAR_get(team);
    b.charging = 1;
    b.level = b.displayLevel = level;
    b.hudRead = 0;
    // Every level update also alerts the other team's goalkeeper.
    if (MatchPlayer* keeper = TEAM_getGoalkeeper(MATCH_team(team == 1 ? 0 : 1)))
        GOALIE_setAlert(keeper, true);
}
float POWERBAR_getLevel(int team) {
    return POWERBAR_get(team)->level;
}
float POWERBAR_takeLevel(int team) {
    PowerBarRecord& b = *POWERBAR_get(team);
    // Taken before the pending clear, so the HUD gets the last level once and zero after that.
    const float shown = b.displayLevel;
    b.hudRead = 1;
    if (b.clearPending) {
        b.displayLevel = 0.0f;
        b.clearPending = 0;
    }
    return shown;
}
void POWERBAR_setKind(int team, int kind) {
    POWERBAR_get(team)->kind = kind;
}
int POWERBAR_getKind(int team) {
    return POWERBAR_get(team)->kind;
}
// Stores the bar's current level, so it must run before POWERBAR_setCharging switches the bar off.
void POWERBAR_recordKick(MatchPlayer* player) {
    if (MATCH_state().phase == PHASE_THROW_IN || !player) return;
    PowerBarRecord& b = *POWERBAR_get(pbd::teamOf(player));
    b.lastKicker = player;
    b.lastKickTick = pbd::now();
    b.lastKickLevel = b.level;
}
// The level depends on the ticks alone; the charge is not used. Both formulas give about 0.05 a
// tick without pressure, full after 20 ticks. For a shooter on button 3, pressure 0.5 raises the
// rate from 22 to 32 and fills the bar in 14 ticks, while excellent composure cuts the increase to
// 6 and takes 16.
float POWERBAR_levelFromCharge(const MatchPlayer* player, int, int ticks, int buttonId) {
    float level;
    if (buttonId == 3) {
        float rate = 22.0f;
        if (player && SHOT_isShooter(player)) {
            float pressure = SHOT_get().pressure * 20.0f;
            if (PLAYER_getAttributeClass(player, ATTR_COMPOSURE) == ATTRCLASS_EXCELLENT)
                pressure *= 0.6f;
            rate = 22.0f + pressure;
        }
        level = rate * float(ticks) * (75.0f / 32768.0f);
    } else {
        level = float(ticks) * (825.0f / 16384.0f);
    }
    return std::clamp(level, 0.0f, 1.0f);
}

// Returns false while the bar fills. A full bar or a rate of 0, meaning the button was released,
// goes on to fire the action and ends the gesture.
bool POWERBAR_chargeFlat(ButtonGesture* g, int rate) {
    const int team = pbd::teamOf(g->player);
    if (g->heldTicks == 0) {
        g->charge = 0;
        pbd::kindFromButton(team, g->buttonId);
    }
    pbd::headingLock(g, true);
    if (rate > 0) {
        g->charge += 150 * pbd::stepTicks();
        const float level =
            POWERBAR_levelFromCharge(g->player, g->charge, g->heldTicks, g->buttonId);
        POWERBAR_setLevel(team, level);
        if (level < 1.0f) return false;
    }
    const float level = POWERBAR_levelFromCharge(g->player, g->charge, g->heldTicks, g->buttonId);
    POWERBAR_setLevel(team, level);
    pbd::fireAction(g);
    POWERBAR_recordKick(g->player);
    return true;
}

bool POWERBAR_chargeAnalogue(ButtonGesture* g, int value) {
    MatchPlayer* p = g->player;
    const MatchPlayer* owner = BALL_get().owner;
    // Ends the gesture without a kick when the player has no controller or someone else has the
    // ball.
    if (!p || !p->controller || (owner && owner != p)) return true;
    const int team = pbd::teamOf(p);
    if (g->heldTicks == 0) {
        g->charge = 0;
        pbd::kindFromButton(team, g->buttonId);
    }
    pbd::headingLock(g, false);
    if (value > 0) {
        g->charge += value * pbd::stepTicks();
        // The first 8 ticks do not count: 18 ticks held give the level of 10, about 0.5.
        const float level =
            g->charge > 8 ? POWERBAR_levelFromCharge(p, g->charge, g->heldTicks - 8, g->buttonId)
                          : 0.0f;
        POWERBAR_setLevel(team, level);
        if (level < 1.0f) return false;
    }
    const float level =
        POWERBAR_levelFromCharge(p, g->charge, std::max(g->heldTicks - 8, 0), g->buttonId);
    // A press released within those 8 ticks ends here without firing or recording a kick.
    if (g->heldTicks > 8) {
        POWERBAR_setLevel(team, level);
        pbd::fireAction(g);
        POWERBAR_recordKick(p);
    }
    return true;
}

// Charges like the flat bar but at its own rate, and gathers the stick on each charging tick so
// that the kick is aimed by the average.
bool POWERBAR_chargePenalty(ButtonGesture* g, int rate) {
    MatchPlayer* p = g->player;
    const int team = pbd::teamOf(p);
    if (g->heldTicks == 0) {
        g->charge = 0;
        g->charge64[0] = g->charge64[1] = 0;
        pbd::kindFromButton(team, g->buttonId);
        const MatchPlayer* owner = BALL_get().owner;
        if (owner && owner != p) return true;
    }
    const float L = SettingsDatabase::Instance().GetFloat("PK_POWERUP_RATE") * float(g->heldTicks) *
                    (75.0f / 32768.0f);
    if (rate > 0 && L < 1.0f) {
        int v = 0, h = 0;
        CONTROL_getLeftStick(p ? p->controller : nullptr, &v, &h);
        // Each sample is scaled by 65536, so the sums are kept in 64 bits.
        g->charge64[0] += int64_t(h) * 65536;
        g->charge64[1] += int64_t(v) * 65536;
        POWERBAR_setLevel(team, L);
        return false;
    }
    // Averages over the ticks held (at least one: a release on the first tick aims with that
    // tick's sample alone).
    const int64_t n = std::max(g->heldTicks, 1);
    const float meanX = float(g->charge64[0] / n);
    const float meanY = float(g->charge64[1] / n);
    const PitchGeometry& f = FIELD_get();
    // Fixed goal measures stand in when the pitch has none.
    const float halfWidth = f.goalWidth > 0.0f ? f.goalWidth * 0.5f : 201.408f;
    const float bar = f.crossbarHeight > 0.0f ? f.crossbarHeight : 136.96f;
    SettingsDatabase& s = SettingsDatabase::Instance();
    float aim[2];
    aim[0] = meanX * L * halfWidth * s.GetFloat("PK_WIDTH_SCALAR") * (1.0f / 128.0f);
    // The kicker faces the other way at the positive z end, so left and right swap.
    if (BALL_get().position.z > 0.0f) aim[0] = -aim[0];
    // The height is measured from the middle of the goal: a centred stick aims at half the bar,
    // 68.48 with the fallback height.
    aim[1] = bar * 0.5f + s.GetFloat("PK_HEIGHT_SCALAR") * meanY * L * bar * 0.5f * (1.0f / 128.0f);
    POWERBAR_setLevel(team, L);
    // The aim is a local array, so the action must use or copy it before returning.
    pbd::fireAction(g, aim);
    return true;
}

bool GESTURE_chargeKick(ButtonGesture* g, int value) {
    MatchPlayer* p = g->player;
    // While a high ball is not at the player's feet, control moves to the team-mate nearest its
    // landing point. The gesture takes him over as its player, so the charge already built up
    // carries on with him.
    if (g->heldTicks > 8 && p && BALL_get().owner != p && BALL_getMaxHeight() > 96.0f) {
        const Vector3 landing = HUMAN_landingPoint();
        MatchPlayer* mate = TEAM_findNearestToPoint(landing, TEAM_of(p), ROLE_NONE, nullptr);
        if (mate && mate != p && !mate->controller) {
            CONTROL_transfer(p, mate, false, 0, -1);
            g->player = mate;
        }
    }
    if (SettingsDatabase::Instance().GetInt("FLAT_POWERUP") != 0)
        return POWERBAR_chargeFlat(g, value > 0 ? 150 : 0);
    return POWERBAR_chargeAnalogue(g, value);
}
bool GESTURE_chargeFlat(ButtonGesture* g, int value) {
    MatchPlayer* p = g->player;
    if (!POWERBAR_chargeFlat(g, value > 0 ? 150 : 0)) return false;
    // Only now may the bar be cleared, because the action and the kick record have read its level.
    POWERBAR_setCharging(pbd::teamOf(p), false);
    return true;
}
bool GESTURE_chargeFlatWithStart(ButtonGesture* g, int value) {
    if (g->heldTicks == 0 && g->startAction) g->startAction(g->player, nullptr);
    return GESTURE_chargeFlat(g, value);
}
// The start action runs on the first tick before charging, the update action only on ticks that
// leave the gesture unfinished.
bool GESTURE_chargeFlatWithUpdate(ButtonGesture* g, int value) {
    if (g->heldTicks == 0 && g->startAction) g->startAction(g->player, nullptr);
    if (GESTURE_chargeFlat(g, value)) return true;
    if (g->updateAction) g->updateAction(g->player, nullptr);
    return false;
}
bool GESTURE_chargePenalty(ButtonGesture* g, int value) {
    return POWERBAR_chargePenalty(g, value > 0 ? 150 : 0);
}

} // namespace AI
