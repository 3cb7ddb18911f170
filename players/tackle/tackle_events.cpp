/*
 * Turns the outcome of a challenge into match events, statistics and injuries. Each report fills
 * one zeroed record, with the players' handles first, and sends it under several event numbers,
 * changing words between the calls. Listeners thus see the record as it stands at each Fire, so
 * the order of writes and calls is part of the report.
 */
#include "players/tackle/tackle_events.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_stats.h"
#include "match/rules/referee.h"
#include "platform/maths.h"
#include "players/generic/injury.h"

namespace tackle_events_detail {

using AI::MatchEventRecord;
using AI::MatchPlayer;

// Copies the bits of the float into the word; a plain assignment would convert the value to an
// integer.
void setFloat(MatchEventRecord* r, int word, float v) {
    std::memcpy(&r->words[word], &v, sizeof(v));
}
// Counts bytes from the start of the record, not words: with four-byte words, byte 40 is the first
// byte of word 10.
void setByte(MatchEventRecord* r, int byte, uint8_t v) {
    reinterpret_cast<uint8_t*>(r->words)[byte] = v;
}
MatchEventRecord pair(const MatchPlayer* a, const MatchPlayer* b) {
    MatchEventRecord r = {};
    r.words[0] = AI::REF_handleOf(a);
    r.words[1] = AI::REF_handleOf(b);
    return r;
}

} // namespace tackle_events_detail

namespace AI {

namespace ted = tackle_events_detail;

void TACKLE_postTackleStart(MatchPlayer* tackler, MatchPlayer* target, int outcome) {
    MatchEventRecord r = ted::pair(tackler, target);
    // Goes out while word 8 is still 0; only 120 carries the outcome, and the word is cleared
    // again before 127.
    MatchEventBus::Fire(119, &r);
    r.words[8] = outcome;
    MatchEventBus::Fire(120, &r);
    r.words[8] = 0;
    if (outcome == 0) MatchEventBus::Fire(127, &r);
    if (tackler) STATS_recordTackleAttempt(tackler->side, tackler->playerId);
}

void TACKLE_postTackleWon(MatchPlayer* tackler, MatchPlayer* target, int outcome, int fallKind) {
    MatchEventRecord r = ted::pair(tackler, target);
    r.words[7] = 0;
    r.words[9] = fallKind;
    if (fallKind != 0) MatchEventBus::Fire(28, &r);
    MatchEventBus::Fire(121, &r);
    r.words[2] = 0;
    // Written after 121 has gone out, so only 123 carries the outcome in word 11.
    r.words[11] = outcome;
    MatchEventBus::Fire(123, &r);
    MatchEventBus::Fire(116);
    if (tackler) {
        const float at[3] = {tackler->body.position.x, tackler->body.position.y,
                             tackler->body.position.z};
        STATS_recordTackle(tackler->side, tackler->playerId, true, at);
    }
}

void TACKLE_postTackleMissed(MatchPlayer* tackler, MatchPlayer* target) {
    MatchEventRecord r = ted::pair(tackler, target);
    MatchEventBus::Fire(121, &r);
    r.words[11] = 1;
    MatchEventBus::Fire(123, &r);
    MatchEventBus::Fire(116);
}

// Wrapping comes before the absolute value: facing 0.9 with the challenger at 0.1 differs by -0.8,
// which wraps to 0.2. Left and right give the same angle.
float TACKLE_approachAngle(const MatchPlayer* victim, const MatchPlayer* challenger) {
    return std::fabs(
        GEOM_wrapTurns(PLAYER_getAngleToPlayer(victim, challenger) - victim->body.facing));
}

void TACKLE_postFoul(MatchPlayer* offender, MatchPlayer* victim,
                     const Animation::Sequence* /*sequence*/, int arg, int injuryKind,
                     int injurySeverity, int injuryFlag, int fallKind) {
    if (!offender || !victim || offender->side == victim->side) return;
    MatchEventRecord r = ted::pair(offender, victim);
    // Facing and angle are read before any event or injury goes out, so the report describes the
    // moment of contact even if those turn the victim.
    const float facing = victim->body.facing;
    const float angle = TACKLE_approachAngle(victim, offender);
    ted::setFloat(&r, 5, facing);
    ted::setFloat(&r, 6, angle);
    r.words[7] = injuryKind;
    r.words[8] = arg;
    r.words[9] = fallKind;
    ted::setByte(&r, 40, 0);
    ted::setByte(&r, 41, 1);
    // This limit is a third of a turn, while the foul roll in TACKLE_fillContact uses a quarter;
    // at 0.3 the roll counts as from behind but this flag stays 0.
    ted::setByte(&r, 42, angle > TACKLE_FROM_BEHIND_TURNS ? 1 : 0);
    r.words[11] = 1;
    if (fallKind != 0) MatchEventBus::Fire(28, &r);
    if (injuryKind != 0) INJURY_applyFromFoul(injuryKind, victim, injuryFlag, injurySeverity);
    MatchEventBus::Fire(121, &r);
    MatchEventBus::Fire(123, &r);
    // The referee reads the first 64 bytes as its foul report.
    static_assert(sizeof(FoulReport) <= sizeof(MatchEventRecord), "the report fits the record");
    MatchEventBus::Fire(59, &r);
}

void TACKLE_postGather(MatchPlayer* player) {
    MatchEventRecord r = {};
    const BallState& ball = BALL_get();
    r.words[0] = REF_handleOf(player);
    r.words[2] = 8;
    r.words[3] = 1;
    ted::setByte(&r, 16, 0);
    r.words[5] = 0;
    // Speed and position are the ball's values at the time of the call, so changes made to the
    // ball beforehand show up in the report.
    ted::setFloat(&r, 6, BALL_getSpeed());
    ted::setFloat(&r, 7, ball.position.x);
    ted::setFloat(&r, 8, ball.position.y);
    ted::setFloat(&r, 9, ball.position.z);
    MatchEventBus::Fire(87, &r);
}

} // namespace AI
