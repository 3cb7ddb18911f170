/*
 * Keeps one crowd excitement level from 0 to 1, recomputed by EXCITE_update. A follower chases a
 * target in small fixed steps; the target comes from a base setting, the ball's nearness to the
 * goal under attack and the state of play. Event-driven modifiers are added on top before the
 * clamp. Their byte image must be set before EXCITE_loadModifiers, which subscribes their events;
 * the bus handler then arms them and the update counts them down. The other queries read score,
 * fouls and period from the live match state.
 */
#include "audio/crowd/crowd_excitement.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "system/settings_database.h"

namespace crowd_excitement_detail {

CrowdExcitement g_crowd = {};
const uint8_t* g_source = nullptr;
int g_sourceSize = 0;

constexpr int kRecordBytes = 8;

// Steps per tick of the five rates (about 1/300, 1/180, 1/120, 1/60 and 1/30), kept bit for bit.
constexpr uint32_t kRateBits[5] = {0x3B5A3C21u, 0x3BB5DCC6u, 0x3C087A8Du, 0x3C887A8Du, 0x3D08850Au};

// The caller must have checked that row is 0 to 4.
float rateStep(int row) {
    float step;
    std::memcpy(&step, &kRateBits[row], sizeof step);
    return step;
}

// The presentation's average match intensity, installed by the presentation (0 until then).
int noIntensity() {
    return 0;
}
// Never null, because the setter swaps a null for noIntensity, so it is called without a test.
int (*g_averageIntensity)() = &noIntensity;

CachedIntSetting g_baseExcitement("BASE_EXCITEMENT", 0);
CachedIntSetting g_lowCrowd("ARTIFICIAL_CROWD_ATTENDANCE_IS_LOW", 0);
CachedIntSetting g_mlsGame("OPTIONS/MLSGAME", 0);

// Where a modifier stands on its envelope. A phase of length 0 is skipped.
float weightOf(const ExcitementModifier& m) {
    const int elapsed = m.duration - m.remaining;
    float d;
    if (m.rampUp > 0 && elapsed <= m.rampUp) {
        d = float(elapsed) / float(m.rampUp);
    } else if (m.remaining > m.fade || m.fade <= 0) {
        return m.value;
    } else {
        d = float(m.remaining) / float(m.fade);
    }
    // An additive modifier starts from and returns to 0, a multiplier to the neutral 1: a
    // multiplier of 0.5 halfway up its ramp weighs 0.75.
    return m.additive ? m.value * d : m.value * d + (1.0f - d);
}

float modifierTotal() {
    float product = 1.0f, sum = 0.0f;
    for (int i = 0; i < g_crowd.modifierCount; ++i) {
        const ExcitementModifier& m = g_crowd.modifiers[i];
        if (!m.active) continue;
        if (m.additive)
            sum += weightOf(m);
        else
            product *= weightOf(m);
    }
    // Multipliers scale only the sum of the additive modifiers, not the follower, so with no
    // additive one active the total is 0.
    return product * sum;
}

// The first modifier naming the event: several records may name one event, but only the first
// is ever armed.
void onModifierEvent(int id, const void*) {
    for (int i = 0; i < g_crowd.modifierCount; ++i) {
        ExcitementModifier& m = g_crowd.modifiers[i];
        if (m.eventId != id) continue;
        const int elapsed = m.duration - m.remaining;
        if (!m.active) {
            m.active = 1;
            m.remaining = m.duration;
        } else if (elapsed <= m.rampUp) {
            // Still climbing: it goes on as it is.
        } else if (m.remaining > m.fade) {
            m.remaining = m.duration - m.rampUp; // the hold starts again
        } else if (m.rampUp == 0) {
            m.remaining = m.duration;
        } else {
            // Climb back from the point of the ramp that has the current weight. A modifier of
            // value 0 has no such point: it starts its ramp again.
            const int t = m.value != 0.0f ? int(weightOf(m) * float(m.rampUp) / m.value) : 0;
            // For an additive value of 0.4 with a ramp of 60, caught fading at 0.2, t is about 30,
            // so the climb resumes at 0.2 without a jump.
            m.remaining = m.duration - t;
        }
        return;
    }
}

bool validSide(int side) {
    return side == 0 || side == 1;
}

int matchSeconds() {
    const AI::MatchState& ms = AI::MATCH_state();
    return ms.gameSeconds + ms.periodSeconds;
}

} // namespace crowd_excitement_detail

namespace ced = crowd_excitement_detail;

CrowdExcitement& EXCITE_get() {
    return ced::g_crowd;
}

void EXCITE_setModifierSource(const void* data, int size) {
    // Only the pointer is kept, so the image must stay alive until EXCITE_loadModifiers has read
    // it.
    ced::g_source = data && size > 0 ? static_cast<const uint8_t*>(data) : nullptr;
    ced::g_sourceSize = ced::g_source ? size : 0;
}

void EXCITE_loadModifiers() {
    CrowdExcitement& c = ced::g_crowd;
    c.modifierCount = 0;
    // Leftover bytes short of a whole record are dropped, and with no source the size is 0, so
    // nothing loads.
    int count = ced::g_sourceSize / ced::kRecordBytes;
    if (count > EXCITE_MAX_MODIFIERS) count = EXCITE_MAX_MODIFIERS;
    for (int i = 0; i < count; ++i) {
        const uint8_t* r = ced::g_source + i * ced::kRecordBytes;
        // Byte 6 chooses the unit of the three lengths: a duration byte of 10 means 10 ticks, or
        // 600 when the flag is set.
        const int scale = r[6] ? 60 : 1;
        ExcitementModifier& m = c.modifiers[c.modifierCount++];
        m.eventId = r[0];
        m.value = float(r[1]) / 100.0f;
        m.duration = r[2] * scale;
        m.rampUp = r[3] * scale;
        m.fade = r[4] * scale;
        m.additive = r[5] ? 1 : 0;
        m.active = 0;
        m.remaining = m.duration;
        MatchEventBus::Subscribe(m.eventId, 0, &ced::onModifierEvent);
    }
}

void EXCITE_setIntensitySource(int (*averageIntensity)()) {
    ced::g_averageIntensity = averageIntensity ? averageIntensity : &ced::noIntensity;
}

// Mode 0 computes the level from play, 1 steers it towards overrideValue without modifiers, and
// other values freeze it where it is.
void EXCITE_setOverride(int mode) {
    ced::g_crowd.mode = mode;
}

void EXCITE_setRiseRate(int row) {
    // A row outside the table is ignored and the previous step stays in force.
    if (row >= 0 && row < 5) ced::g_crowd.riseStep = ced::rateStep(row);
}

void EXCITE_setFallRate(int row) {
    if (row >= 0 && row < 5) ced::g_crowd.fallStep = ced::rateStep(row);
}

void EXCITE_startMatchAudio() {
    EXCITE_setOverride(0);
    EXCITE_setRiseRate(1);
    EXCITE_setFallRate(1);
}

float EXCITE_getLevel() {
    return ced::g_crowd.level;
}

void EXCITE_update() {
    using namespace AI;
    CrowdExcitement& c = ced::g_crowd;
    // Runs in every mode, so modifiers expire even while an override hides them. One that reaches
    // 0 stays active for that tick and is switched off on the next.
    for (int i = 0; i < c.modifierCount; ++i) {
        ExcitementModifier& m = c.modifiers[i];
        if (!m.active) continue;
        if (m.remaining > 0)
            --m.remaining;
        else
            m.active = 0;
    }

    c.baseExcitement = ced::g_baseExcitement.Get();
    if (c.mode == 0 || c.mode == 1) {
        float target = c.overrideValue;
        if (c.mode == 0) {
            target = float(c.baseExcitement);
            float multiplier = 1.0f;
            const BallState& ball = BALL_get();
            const MatchPlayer* holder = ball.owner;
            if (holder && ced::validSide(holder->side)) {
                const PitchGeometry& f = FIELD_get();
                const bool attacksPlus = MATCH_team(holder->side).direction == END_NEG_Z;
                const float z = holder->body.position.z;
                // A sixth of the length from the halfway line is where the final third begins:
                // 17.5 on a pitch of 105.
                const float third = f.length / 6.0f;
                if ((attacksPlus ? z > third : z < -third) && f.halfWidth > 0.0f &&
                    f.halfLength > 0.0f) {
                    const float ax = std::fabs(ball.position.x) / f.halfWidth;
                    const float az = 1.0f - std::fabs(ball.position.z) / f.halfLength;
                    // Distance from the centre of the goal line in half-pitch units. On the goal's
                    // centre r is 0 and the target gains 0.8; at the corner flag r is 1 and it
                    // gains nothing; beyond 1 it loses a little.
                    const float r = std::sqrt(ax * ax + az * az);
                    target += 0.8f * (1.0f - r);
                    // The extra goal asks how tense the match would be if the holder's side scored
                    // now.
                    const int tension = EXCITE_getMatchTension(holder->side, 1);
                    if (tension == 3)
                        multiplier = 1.005f;
                    else if (tension == 2)
                        multiplier = 1.002f;
                }
            }
            if (EXCITE_isExtraTime()) multiplier += 0.2f;
            target *= multiplier;
        }
        // There is no dead band: on reaching the target the follower keeps stepping around it. It
        // is not clamped itself, only the level is.
        if (target > c.follower)
            c.follower += c.riseStep;
        else
            c.follower -= c.fallStep;

        if (c.mode == 0) {
            // Scales the follower and modifiers together, so 40 percent caps a full level at 0.4,
            // while the follower keeps its unscaled value.
            float attendance = 1.0f;
            if (ced::g_lowCrowd.Get() != 0)
                attendance = SettingsDatabase::Instance().GetFloat(
                                 "ARTIFICIAL_LOW_CROWD_ATTENDANCE_PERCENT") /
                             100.0f;
            c.level = (ced::modifierTotal() + c.follower) * attendance;
        } else {
            c.level = c.follower;
        }
    }
    if (!(c.level >= 0.0f)) c.level = 0.0f; // NaN as well
    if (c.level > 1.0f) c.level = 1.0f;
}

int EXCITE_pickInRange(int low, int high) {
    int value;
    if (low == 0 && high == 2) {
        value = ced::g_averageIntensity();
    } else {
        // For 1 to 3 at level 0.5 this gives int(2.5) = 2. At level 1 it gives 4, which the clamp
        // below brings back to 3.
        value = int(float(high - low + 1) * ced::g_crowd.level + float(low));
    }
    if (value < low) value = low;
    if (value > high) value = high;
    return value;
}

// Returns 1 to 3, judging the score after adding extra goals to team. Trailing 0-1 with extra 1
// counts as 1-1: 2 in minute 30, 3 from minute 45. The single-goal test comes first, so a first
// goal rates 3 at any time.
int EXCITE_getMatchTension(int team, int extra) {
    using namespace AI;
    const MatchState& ms = MATCH_state();
    if (!ced::validSide(team)) return 1;
    if ((ms.holdFlags & HOLD_RESTART_PENDING) || ms.phase == PHASE_SHOOT_OUT) return 1;
    const int s = ms.goals[team] + extra;
    const int o = ms.goals[1 - team];
    const int d = s > o ? s - o : o - s;
    const int minutes = ced::matchSeconds() / 60;
    if (s + o == 1) return 3;
    if (d <= 1 && minutes >= 45) return 3;
    if (d <= 2) return 2;
    return 1;
}

// Returns the leading side, or 2 when level; in a shoot-out the kicks scored decide, not the match
// goals.
int EXCITE_getLeadingTeam() {
    using namespace AI;
    const MatchState& ms = MATCH_state();
    const int32_t* score = ms.goals;
    if (ms.periodKind == PERIOD_KIND_SHOOT_OUT) score = STATS_get().shootOutGoals;
    if (score[0] > score[1]) return 0;
    if (score[1] > score[0]) return 1;
    return 2;
}

int EXCITE_getFoulSeverity() {
    const AI::RefereeDecision& d = AI::REF_decision();
    // A penalty rates 2 only without a card; with card 1 it falls through to 1.
    if ((d.penalty && d.card == 0) || d.card == 2) return 2;
    if (d.card == 1) return 1;
    return 0;
}

bool EXCITE_isLateSecondHalf() {
    const AI::MatchState& ms = AI::MATCH_state();
    // Doubling the elapsed time avoids the rounding of a halved length: with a length of 2700 it
    // turns true at 1350.
    return ms.period == 1 && ms.periodSeconds * 2 >= ms.periodLength;
}

bool EXCITE_isExtraTime() {
    const int p = AI::MATCH_state().period;
    if (p == 2 || p == 3) return true;
    // Periods 4 and 5 count only when the MLS option is on.
    return (p == 4 || p == 5) && ced::g_mlsGame.Get() != 0;
}
