#include <algorithm>
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/event_bus.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_services.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/rules/rules_common.h"
#include "match/rules_interrupt.h"
#include "match/setplay/set_play.h"
#include "platform/maths.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace fouls_detail {

using namespace rules_common;

AI::RefereeDecision g_decision;
float g_temperature;
float g_sideFouls[2];
// How much the match's temperature and each side's foul count cool per step in play; the match
// settings may set them ("REF_TEMPERATURE_DECAY", "REF_SIDE_FOULS_DECAY").
constexpr float kTemperatureDecay = 0.0003f;
constexpr float kSideFoulDecay = 0.0002f;
float g_temperatureDecay = kTemperatureDecay;
float g_sideFoulDecay = kSideFoulDecay;

float settingFloatOr(const char* key, float fallback) {
    const SettingsDatabase& db = SettingsDatabase::Instance();
    return db.Exists(key) ? db.GetFloat(key) : fallback;
}

// Bad decisions: a chance per kind, a cap per match, the number made and the match's on/off.
constexpr int kBadKinds = AI::REF_BAD_DECISION_KINDS;
const char* const kBadKeys[kBadKinds] = {
    "BAD_REF_DECISIONS/MISS_OFFSIDE",
    "BAD_REF_DECISIONS/OFFSIDE",
    "BAD_REF_DECISIONS/GOAL",
    "BAD_REF_DECISIONS/MISS_GOAL",
    "BAD_REF_DECISIONS/THROWIN",
    "BAD_REF_DECISIONS/CORNER",
    "BAD_REF_DECISIONS/GOALKICK",
    "BAD_REF_DECISIONS/MISS_BALL_OUT",
    "BAD_REF_DECISIONS/BALL_OUT",
    "BAD_REF_DECISIONS/MISS_THROWIN",
    "BAD_REF_DECISIONS/MISS_CORNER",
    "BAD_REF_DECISIONS/MISS_GOALKICK",
    "BAD_REF_DECISIONS/BADCALL_WRONG_FOUL",
    "BAD_REF_DECISIONS/WRONG_TEAM_CORNER",
    "BAD_REF_DECISIONS/WRONG_TEAM_THROWIN",
    "BAD_REF_DECISIONS/WRONG_TEAM_GOALKICK",
    "BAD_REF_DECISIONS/PENALTY_KICK",
    "BAD_REF_DECISIONS/MISS_PENALTY_KICK",
};
int g_badChance[kBadKinds];
int g_badCap;
int g_badMade;
bool g_badOn;

int g_handBalls;
bool g_handBallCoin;

// Offside candidates of the last ball played away.
struct Candidate {
    float margin;
    Vector3 position;
    AI::MatchPlayer* player;
};
constexpr int kCandidates = 10;
Candidate g_candidates[kCandidates];
int g_candidateCount;
AI::MatchPlayer* g_wrongCandidate;
Vector3 g_wrongPosition;
float g_linesmanZ;
// The tick until which each player appeals for offside.
int32_t g_appealUntil[22];

void clearCandidates() {
    g_candidateCount = 0;
    g_wrongCandidate = nullptr;
    AI::MATCH_team(0).offsideWatch = 0;
    AI::MATCH_team(1).offsideWatch = 0;
}

AI::MatchState& fms() {
    return AI::MATCH_state();
}

bool offsideOn() {
    // Asked for every player every step.
    static CachedSettingExists offsidesOffSet("OFFSIDES_OFF");
    static CachedIntSetting offsidesOff("OFFSIDES_OFF"), offside("OPTIONS/OFFSIDE");
    if (offsidesOffSet.Get()) return offsidesOff.Get() == 0;
    return offside.Get() == 1;
}

bool bookingsOn() {
    return setting("OPTIONS/BOOKINGS") != 0;
}

// Beyond his side's attacking-third line.
bool beyondAttackingThird(const AI::MatchPlayer* player) {
    const int side = sideOf(player);
    if (side < 0) return false;
    const float z = positionOf(player).z;
    const float line = AI::FIELD_get().length / 6.0f;
    return attackEnd(side) == 1 ? z > line : z < -line;
}

// The half whose goal the side defends.
bool inOwnHalf(int side, const Vector3& p) {
    return ownEnd(side) == 1 ? p.z > 0.0f : p.z < 0.0f;
}

// A foul denies an obvious chance of a goal only when the man fouled had the ball, or it lay loose
// within his stride, and he was making for the goal: the shooting-range test (no outfield
// defender nearer the goal than he is) says nothing of the ball or of where he was going, and a
// man fouled with the ball elsewhere, or running across the pitch or away from goal, had no
// chance for the foul to deny.
constexpr float kDenialBallReach = 120.0f;         // about two strides
constexpr float kDenialTurnFromGoal = 1.0f / 8.0f; // his facing within 45 degrees of the goal

bool goalChanceDenied(const AI::MatchPlayer* victim) {
    const AI::BallWorldHooks& hooks = AI::BALL_hooks();
    if (!hooks.inShootingRange || !hooks.inShootingRange(victim)) return false;
    const AI::BallState& ball = AI::BALL_get();
    const Vector3 at = positionOf(victim);
    const bool hisBall =
        ball.owner == victim ||
        (!ball.owner && AI::GEOM_groundDistance(ball.position, at) <= kDenialBallReach);
    const int side = sideOf(victim);
    if (!hisBall || side < 0) return false;
    const Vector3 goal{0.0f, 0.0f, AI::FIELD_goalLineZ(attackEnd(side))};
    return std::fabs(GEOM_wrapTurns(AI::GEOM_headingTo(at, goal) - victim->body.facing)) <=
           kDenialTurnFromGoal;
}

bool isPenaltyPosition(int offenderSide, const Vector3& p) {
    return offenderSide >= 0 && AI::FIELD_isInPenaltyAreaOf(ownEnd(offenderSide), p);
}

// The ticks until the ball path leaves the pitch (0 when it does not).
int ticksToBallOut() {
    const AI::BallState& ball = AI::BALL_get();
    int offset = 0;
    if (!AI::BALL_getPathEvent(ball.path.events[AI::BPE_OUT], nullptr, &offset, nullptr)) return 0;
    return offset > 0 ? offset : 0;
}

bool goalLineEventAhead() {
    return AI::BALLPATH_isEventAhead(AI::BALL_get(), AI::BPE_GOAL);
}

// A report of the foul being judged, to award it.
AI::FoulReport pendingReport() {
    AI::FoulReport report = {};
    report.offender = AI::REF_handleOf(g_decision.offender);
    report.victim = AI::REF_handleOf(g_decision.victim);
    report.kind = g_decision.handBall ? AI::FOUL_KIND_HAND_BALL : 0;
    return report;
}

void postReportEvent(int id, const AI::FoulReport& report) {
    MatchEventBus::Fire(id, &report);
}

// Enters the decision's card on the offender's record and in the statistics and the booking log; a
// yellow for a player already booked becomes his second yellow and so a red. The offender's side
// starts its fouling afresh.
// Returns the foul call's card code: 2 yellow, 3 second yellow, 4 straight red.
int bookOffender(AI::RefereeDecision& d, int offSide) {
    const bool booked = AI::STATS_isPlayerBooked(offSide, d.offender->playerId);
    // The player's own card first: it is what makes him a booked man for the rest of the match.
    AI::STATS_recordCard(offSide, d.offender->playerId, d.card == 2 ? 2 : 1);
    const bool red = d.card == 2 || booked;
    AI::STATS_recordBooking(offSide, d.offender->playerId, red, clockMinute(), booked);
    if (d.card == 1 && booked) {
        d.card = 2;
        d.secondYellow = 1;
    }
    g_sideFouls[offSide] = 0.0f;
    return d.secondYellow ? 3 : (d.card == 2 ? 4 : 2);
}

} // namespace fouls_detail

namespace AI {

using namespace fouls_detail;

RefereeDecision& REF_decision() {
    return g_decision;
}

float REF_temperature() {
    return g_temperature;
}

float REF_sideFoulCount(int side) {
    return g_sideFouls[side == 1 ? 1 : 0];
}

void REF_decayTemperatures() {
    const float match = g_temperatureDecay, side = g_sideFoulDecay;
    g_temperature = g_temperature > match ? g_temperature - match : 0.0f;
    for (float& count : g_sideFouls)
        count = count > side ? count - side : 0.0f;
}

void REFEREE_clearDecays() {
    g_temperature = 0.0f;
    g_sideFouls[0] = g_sideFouls[1] = 0.0f;
}

int REF_handBallCount() {
    return g_handBalls;
}

void REF_addHandBall() {
    ++g_handBalls;
}

bool REF_handBallCoin() {
    return g_handBallCoin;
}

void REF_initBadDecisions() {
    // Without their settings the referee makes no planned mistakes: a match is refereed fairly
    // unless its settings ask for wrong calls.
    for (int kind = 0; kind < kBadKinds; ++kind)
        g_badChance[kind] = settingOr(kBadKeys[kind], 0);
    g_badCap = settingOr("BAD_REF_DECISIONS/MAX_CALLS", 3);
    g_badMade = 0;
    g_badOn = !(roll(100) < settingOr("BAD_REF_DECISIONS/REF_PERFECT_GAME_CHANCE", 0));
    g_temperatureDecay = std::max(0.0f, settingFloatOr("REF_TEMPERATURE_DECAY", kTemperatureDecay));
    g_sideFoulDecay = std::max(0.0f, settingFloatOr("REF_SIDE_FOULS_DECAY", kSideFoulDecay));
    g_handBalls = 0;
    std::memset(g_appealUntil, 0, sizeof g_appealUntil);
    g_handBallCoin = roll(2) == 0;
    std::memset(&g_decision, 0, sizeof g_decision);
    clearCandidates();
    RefereeState& state = REF_state();
    std::memset(&state, 0, sizeof state);
    state.goalSide = 2;
    state.nextKickOffSide = MATCH_state().restartSide;
}

const char* REF_badDecisionKey(int kind) {
    return kind >= 0 && kind < kBadKinds ? kBadKeys[kind] : nullptr;
}

int REF_badDecisionChance(int kind) {
    return g_badOn && kind >= 0 && kind < kBadKinds ? g_badChance[kind] : 0;
}

bool REF_badDecisionsAvailable() {
    return g_badMade < g_badCap;
}

void REF_countBadDecision(int kind, MatchPlayer* player, int side) {
    REF_spendBadDecision();
    postBadDecision(kind, player, side);
}

void REF_spendBadDecision() {
    ++g_badMade;
}

bool REF_spareShortTeam(int onPitch) {
    if (onPitch == 7) return true;
    if (setting("CURRENT_GAME_MODE") != 7) {
        switch (onPitch) {
        case 8:
            return roll(8) == 0;
        case 9:
            return roll(4) == 0;
        case 10:
            return roll(2) == 0;
        default:
            return false;
        }
    }
    switch (onPitch) {
    case 8:
    case 9:
        return true;
    case 10:
        return roll(4) == 0;
    default:
        return false;
    }
}

bool REF_badPenaltyCall(MatchPlayer* offender, MatchPlayer* victim) {
    RefereeDecision& d = g_decision;
    const int side = sideOf(offender);
    if (!REF_badDecisionsAvailable() || side < 0 || !inOwnHalf(side, d.position)) return false;
    const PitchGeometry& f = FIELD_get();
    const float hw = f.penaltyAreaHalfWidth;
    const float line = f.penaltyAreaLine;
    const float ax = std::fabs(d.position.x);
    const float az = std::fabs(d.position.z);
    const bool justOutside =
        (hw < ax && ax < hw + 96.0f && az > line) || (line - 96.0f < az && az < line && ax < hw);
    const bool justInside =
        (hw - 96.0f < ax && ax < hw && az > line) || (line < az && az < line + 96.0f && ax < hw);
    if (justOutside && roll(100) < REF_badDecisionChance(16)) {
        d.penalty = 1;
        REF_countBadDecision(16, victim, sideOf(victim));
        d.badPenaltyCall = 1;
        return true;
    }
    if (justInside && roll(100) < REF_badDecisionChance(17)) {
        d.penalty = 0;
        REF_countBadDecision(17, offender, side);
        d.badPenaltyCall = 1;
        return true;
    }
    return false;
}

void REF_judgeFoul(const FoulReport& report) {
    MatchState& m = fms();
    if (m.phase != PHASE_IN_PLAY) return;
    RefereeDecision& d = g_decision;
    MatchPlayer* offender = REF_playerOfHandle(report.offender);
    MatchPlayer* victim = REF_playerOfHandle(report.victim);
    const int offSide = sideOf(offender);
    if (offSide < 0 || !victim) return;
    // 1-2. The decision and where it lies.
    d.kind = report.kind;
    d.tick = m.tick;
    d.card = 0;
    d.secondYellow = 0;
    d.offender = offender;
    d.victim = victim;
    d.bookable = report.bookable;
    d.position = positionOf(victim);
    d.position.y = 0.0f;
    FIELD_clampToPitch(&d.position);
    d.penalty = isPenaltyPosition(offSide, d.position) ? 1 : 0;
    d.inSetPlayZone = 0;
    d.badPenaltyCall = 0;
    // 3. A penalty wrongly refused is no foul at all.
    if (REF_badPenaltyCall(offender, victim) && d.penalty == 0) {
        postReportEvent(117, report);
        MatchEventBus::Fire(116);
        return;
    }
    // 4. Hand ball.
    if (report.kind == FOUL_KIND_HAND_BALL) {
        d.handBall = 1;
        d.victim = offender;
        d.position = positionOf(offender);
    } else {
        d.handBall = 0;
    }
    // 5.
    if (d.penalty && setting("PREVENT_PENALTIES") != 0) {
        d.penalty = 0;
        const float z = FIELD_get().halfLength - 1008.0f;
        d.position.z = d.position.z < 0.0f ? -z : z;
    }
    // 6.
    d.offenderControl = offender->controller;
    d.victimControl = victim->controller;
    // 7. Temperature.
    const float angle = report.approachAngle;
    const bool hard = angle >= 1.0f / 3.0f;
    if (hard) MatchEventBus::Fire(122);
    // A foul that is no caution by itself (a late clip, a hand ball) heats the match as a mild
    // one does, whichever way it came in.
    const bool mild = !hard || !report.bookable;
    g_temperature += mild ? 0.1f : 0.4f;
    g_sideFouls[offSide] += mild ? 0.25f : 0.55f;
    const bool lenient = setting("REFEREE_STRICTNESS") == 1;
    const bool outfield = !isKeeper(offender);
    const bool bookable = report.bookable != 0;
    // 8. Yellow card: for a challenge from behind, or for a bookable foul once the match and the
    // offender's side have run hot (persistent fouling).
    const bool hot = g_temperature + g_sideFouls[offSide] > 1.0f && bookable;
    if ((hard || hot) && !lenient && bookingsOn() && outfield) {
        if (m.practiceMode != 0 || !bookable) {
            d.card = 0;
        } else if (STATS_isPlayerBooked(offSide, offender->playerId) &&
                   (setting("NO_SECOND_YELLOW") != 0 || REF_spareShortTeam(onPitchCount(offSide)) ||
                    !report.fromBehind)) {
            // A booked man is sent off only for a challenge of his own that earns a card by
            // itself. The side's persistent fouling is not his second caution: it stays on the
            // side's count (no card clears it) and falls on the next team-mate who fouls.
            d.card = 0;
        } else {
            // Persistent fouling books the offender whichever way he came in; without this the
            // temperature could never show a card.
            d.card = report.fromBehind || hot ? 1 : 0;
        }
    }
    // 9.
    const Vector3 victimAt = positionOf(victim);
    d.inSetPlayZone = inOwnHalf(offSide, victimAt) && SETPLAY_isInZone(&victimAt.x) ? 1 : 0;
    // 10. Red card.
    if (!lenient && setting("NO_IMMEDIATE_RED_CARDS") == 0 &&
        !REF_spareShortTeam(onPitchCount(offSide))) {
        const BallState& ball = BALL_get();
        const bool keeperHolding = isKeeper(victim) && ball.owner == victim;
        const bool denial = (keeperHolding && bookingsOn() && outfield) ||
                            (bookable && bookingsOn() && outfield && goalChanceDenied(victim));
        const bool violent = bookable && bookingsOn() && outfield && hard &&
                             beyondAttackingThird(victim) && (GAMERAND_next() & 1) == 0 &&
                             offender->body.speed > 4.0f;
        if (m.practiceMode == 0 && (denial || violent)) {
            d.card = 2;
            if (goalLineEventAhead()) {
                MatchEventBus::Fire(115);
                REF_setState(17);
            } else {
                postReportEvent(60, report);
            }
            return;
        }
    }
    // 11. Given or not.
    bool given;
    if (lenient) {
        const bool keeperHolding = isKeeper(victim) && BALL_get().owner == victim;
        given = keeperHolding ||
                ((angle >= 0.25f || report.contact) && bookable && (hard || !report.soft));
    } else {
        const bool inArea = FIELD_isInPenaltyArea(d.position);
        given = (!report.soft || angle >= 0.25f) && (!inArea || bookable);
    }
    if (given) {
        // 12. Advantage first; the restart control goes to the victim's side.
        MatchEventBus::Fire(115);
        REF_setState(17);
        const int victimSide = sideOf(victim);
        RULES_mayInterrupt[victimSide] = 1;
        RULES_mayInterrupt[1 - victimSide] = hasHuman(victimSide) ? 0 : 1;
        return;
    }
    // 13. Play on.
    postReportEvent(117, report);
    MatchEventBus::Fire(116);
}

void REF_awardFoul(const FoulReport* /*report*/) {
    MatchState& m = fms();
    RefereeState& state = REF_state();
    RefereeDecision& d = g_decision;
    state.awardGuard = 1;
    const int offSide = sideOf(d.offender);
    if (offSide >= 0) {
        const float spot[3] = {d.position.x, d.position.y, d.position.z};
        STATS_recordFoul(offSide, d.offender->playerId, spot);
    }
    m.rulesFlags |= RULESF_BALL_DEAD;
    state.advantageOpen = 0;
    m.restartSide = offSide == 0 ? 1 : 0;
    m.restartKind = d.penalty ? RESTART_PENALTY : RESTART_FREE_KICK;
    if (!d.penalty) state.freeKickInZone = static_cast<uint8_t>(d.inSetPlayZone);
    REF_setState(3);
    state.awardGuard = 0;
    REF_flushQueuedEvents();
}

void REF_stateFoulCall() {
    MatchState& m = fms();
    RefereeState& state = REF_state();
    RefereeDecision& d = g_decision;
    const int offSide = sideOf(d.offender);
    switch (state.step) {
    case 0: {
        MATCH_setPhase(REFPHASE_FOUL, m.restartSide);
        d.secondYellow = 0;
        const int code = d.card != 0 && offSide >= 0 ? bookOffender(d, offSide) : 1;
        MatchEventBus::Fire(1);
        MatchEventRecord record = {};
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&record);
        bytes[48] = static_cast<unsigned char>(code);
        bytes[60] = static_cast<unsigned char>(offSide < 0 ? 0 : offSide);
        MatchEventBus::Fire(114, &record);
        m.holdFlags &= ~static_cast<uint32_t>(HOLD_HALF_ENDED);
        state.step = 1;
        state.timer = 0;
        return;
    }
    case 1:
        if (d.card != 0 && state.timer < 30) return;
        state.step = 2;
        state.timer = 0;
        [[fallthrough]];
    case 2: {
        state.pending = REFPEND_RESTART_AFTER;
        if (d.card != 0 && state.timer < 30) return;
        if (d.card == 2) state.sendOffPending = 1;
        MatchEventBus::Fire(159);
        const int weight = d.card == 2 ? 2 : (d.card == 1 ? 1 : (d.penalty ? 2 : 0));
        if (weight == 1 || weight == 2) MatchEventBus::Fire(146);
        state.state = 0;
        state.step = 0;
        state.timer = 0;
        state.awaitingReady = 1;
        return;
    }
    default:
        return;
    }
}

void REF_playAdvantage(int offenderSide) {
    RefereeState& state = REF_state();
    // Playing on does not pardon the offender: a card the foul earned is entered now, and a
    // sending-off takes effect at the next stoppage.
    RefereeDecision& d = g_decision;
    const bool offenderKnown =
        d.offender && offenderSide >= 0 && offenderSide == sideOf(d.offender);
    // A foul played on is still a foul in the match's statistics, as one awarded is.
    if (offenderKnown) {
        const float spot[3] = {d.position.x, d.position.y, d.position.z};
        STATS_recordFoul(offenderSide, d.offender->playerId, spot);
    }
    if (d.card != 0 && offenderKnown) {
        d.secondYellow = 0;
        bookOffender(d, offenderSide);
        if (d.card == 2) state.sendOffPending = 1;
        d.card = 0;
    }
    state.state = 0;
    state.step = 0;
    state.timer = 0;
    MatchEventRecord record = {};
    record.words[5] = offenderSide;
    MatchEventBus::Fire(117, &record);
    MatchEventBus::Fire(116);
}

bool REF_hasGoodAttackingPosition(const MatchPlayer* player, const Vector3& position) {
    if (!player) return false;
    if (FIELD_isInPenaltyArea(position)) return true;
    return FIELD_distanceToGoal(position) < 1120.0f;
}

bool REF_isAppealing(const MatchPlayer* player) {
    const int32_t* deadline = perPlayer(g_appealUntil, player);
    return deadline && fms().tick < *deadline;
}

bool REF_isOffsideCandidate(const MatchPlayer* player, float* margin) {
    for (int i = 0; i < g_candidateCount; ++i) {
        if (g_candidates[i].player != player) continue;
        if (margin) *margin = g_candidates[i].margin;
        return true;
    }
    return false;
}

void REF_stateAdvantage() {
    RefereeState& state = REF_state();
    RefereeDecision& d = g_decision;
    const int offSide = sideOf(d.offender);
    if (state.step == 0) {
        state.timer = 0;
        state.step = 1;
        state.advantageShown = 0;
    }
    state.advantageOpen = 0;
    // 2. A hand ball is never played on.
    if (d.handBall) {
        postReportEvent(60, pendingReport());
        return;
    }
    const BallState& ball = BALL_get();
    const int victimSide = sideOf(d.victim);
    const int d2out = ticksToBallOut();
    if (d2out > 0 && d2out < 3 && (inOwnHalf(victimSide, ball.position) || !goalLineEventAhead())) {
        postReportEvent(60, pendingReport());
        return;
    }
    if (state.timer < 20) return;
    if (!state.advantageShown) state.advantageShown = 1;
    // 5. Who has the ball.
    MatchPlayer* controller = ball.owner;
    if (BALLPATH_isGoalPredicted() && d2out <= 54) {
        REF_playAdvantage(offSide);
        return;
    }
    if (controller) {
        float margin = 0.0f;
        if (REF_isOffsideCandidate(controller, &margin) && margin > 48.0f) {
            REF_playAdvantage(offSide);
            return;
        }
    }
    if (beyondAttackingThird(d.victim)) {
        if (!controller) {
            if (state.timer < 171) return;
        } else if (sideOf(controller) == victimSide &&
                   (REF_hasGoodAttackingPosition(controller, positionOf(controller)) ||
                    d.card == 0)) {
            if (state.timer < 101) return;
            REF_playAdvantage(offSide);
            return;
        }
    }
    postReportEvent(60, pendingReport());
}

void MATCH_onBallContactDue(MatchPlayer* player) {
    if (!player) return;
    if (REF_state().state == 17) {
        float margin = -1.0f;
        if (PLAYER_getOffsideMargin(player) >= 0.0f ||
            (REF_isOffsideCandidate(player, &margin) && margin >= 0.0f)) {
            clearCandidates();
            postReportEvent(60, pendingReport());
        }
        return;
    }
    postPlayerEvent(57, player);
}

void REF_takeOffsideSnapshot(MatchPlayer* passer) {
    MatchState& m = fms();
    clearCandidates();
    if (m.phase == PHASE_PENALTY || m.phase == PHASE_SHOOT_OUT) return;
    if (m.previousPhase == PHASE_THROW_IN && m.tick - m.phaseChangeTick < 50) return;
    if (!offsideOn()) return;
    const int side = sideOf(passer);
    if (side < 0) return;
    TeamRecord& team = MATCH_team(side);
    MatchPlayer* front = team.mostAdvanced;
    // The kick-off player is spared only as the passer himself: whoever held the ball at the
    // kick-off is forgotten as soon as another player kicks it, and every snapshot is a kick.
    if (!front || front == passer || !inOwnHalf(1 - side, positionOf(front))) return;
    const MatchPlayer* owner = BALL_get().owner;
    for (int i = 0; i < onPitchCount(side); ++i) {
        MatchPlayer* p = onPitchPlayer(side, i);
        if (!p || p == owner) continue;
        const float margin = PLAYER_getOffsideMargin(p);
        if (margin > -16.0f && g_candidateCount < kCandidates) {
            g_candidates[g_candidateCount++] = {margin, positionOf(p), p};
            team.offsideWatch = 1;
        }
        if (REF_badDecisionsAvailable() && REF_badDecisionChance(1) != 0 && p->body.speed >= 7.0f &&
            margin > -32.0f && margin < 0.0f) {
            g_wrongCandidate = p;
            g_wrongPosition = positionOf(p);
            team.offsideWatch = 1;
        }
    }
    if (team.offsideWatch) {
        const MatchPlayer* rear = MATCH_team(1 - side).lastDefender;
        g_linesmanZ = rear ? positionOf(rear).z : 0.0f;
        MatchEventBus::Fire(58);
    }
}

bool REF_missOffside(MatchPlayer* player, float margin) {
    if (std::fabs(margin) > 64.0f || !player || player->body.speed < 7.0f) return false;
    if (!REF_badDecisionsAvailable() || REF_badDecisionChance(0) == 0) return false;
    const int side = sideOf(player);
    int chance = REF_badDecisionChance(0) + 10;
    if (side >= 0 && fms().goals[side] < fms().goals[1 - side]) chance += 10;
    chance = chance < 0 ? 0 : (chance > 100 ? 100 : chance);
    if (roll(100) >= chance) return false;
    REF_countBadDecision(0, player, side);
    clearCandidates();
    return true;
}

void REF_raiseOffsideAppeal(int defendingSide, MatchPlayer* player) {
    if (!player || (defendingSide != 0 && defendingSide != 1)) return;
    const MatchPlayer* rear = MATCH_team(defendingSide).lastDefender;
    if (!rear) return;
    const float rearZ = positionOf(rear).z;
    // The nearest opponent does not appeal; the others level with the rearmost player do.
    MatchPlayer* nearest = nullptr;
    float best = 1e30f;
    for (int i = 0; i < onPitchCount(defendingSide); ++i) {
        MatchPlayer* p = onPitchPlayer(defendingSide, i);
        if (!p) continue;
        const float dist = GEOM_groundDistance(positionOf(p), positionOf(player));
        if (dist < best) best = dist, nearest = p;
    }
    MatchPlayer* list[11];
    int dist[11];
    int n = 0;
    for (int i = 1; i < onPitchCount(defendingSide); ++i) {
        MatchPlayer* p = onPitchPlayer(defendingSide, i);
        if (!p || p == nearest) continue;
        const int away = static_cast<int>(std::fabs(positionOf(p).z - rearZ));
        if (away >= 240) continue;
        int at = n++;
        while (at > 0 && dist[at - 1] < away) {
            list[at] = list[at - 1];
            dist[at] = dist[at - 1];
            --at;
        }
        list[at] = p;
        dist[at] = away;
    }
    const int appealing = (GAMERAND_next() & 1) == 0 ? 1 : 2;
    for (int i = 0; i < n && i < appealing; ++i) {
        if (int32_t* deadline = perPlayer(g_appealUntil, list[i]))
            *deadline = fms().tick + 100 + roll(100);
        const int armUpDelay = 1 + roll(10);
        MATCH_playerStateHooks().appealArmUp(list[i], armUpDelay);
    }
}

void REF_judgeOffside(MatchPlayer* player) {
    MatchState& m = fms();
    if (m.practiceMode != 0 || !offsideOn() || setting("REFCALL_NO_FOUL") == 1) return;
    if (m.phase != PHASE_IN_PLAY && m.phase != PHASE_FREE_KICK) return;
    const int side = sideOf(player);
    if (side < 0) return;
    if (!MATCH_team(side).offsideWatch) {
        clearCandidates();
        return;
    }
    bool given = false;
    bool appeal = false;
    Vector3 at{};
    for (int i = 0; i < g_candidateCount; ++i) {
        const Candidate& c = g_candidates[i];
        if (c.player != player) continue;
        // A man who has come well back onside is let off. "Back" is measured against the line as
        // it stood when the ball was played: measured against the line as it is now, every
        // defender dropping off under a long ball or a clearance carried the line past a man who
        // never moved, and two offsides in three went unpunished.
        const float forward = attackEnd(side) == 1 ? 1.0f : -1.0f;
        const float margin = c.margin + forward * (positionOf(player).z - c.position.z);
        if (margin <= -80.0f) break;
        appeal = true;
        at = c.position;
        if (c.margin >= 32.0f) given = !REF_missOffside(player, margin);
        break;
    }
    if (!given && player == g_wrongCandidate && REF_badDecisionsAvailable() &&
        roll(100) < REF_badDecisionChance(1)) {
        given = appeal = true;
        at = g_wrongPosition;
        REF_countBadDecision(1, player, side);
    }
    if (appeal) REF_raiseOffsideAppeal(1 - side, player);
    if (given && MATCH_team(1 - side).lastDefender) {
        REF_awardFreeKick(DECISION_OFFSIDE, player, at);
        return;
    }
    if (!given) clearCandidates();
}

} // namespace AI
