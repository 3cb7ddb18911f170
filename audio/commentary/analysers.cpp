// What every commentary analyser shares: the table the situation analysers install themselves
// in, and the questions of pitch, time and sides they all ask.
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"

#include "gamedb/team_sheet.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/error.h"
#include "system/settings_database.h"

#include <cmath>

namespace commentary_analysers {
AiAudioAnalysers gAnalysers;
} // namespace commentary_analysers

AiAudioAnalysers& AiAUDIO_analysers() {
    return commentary_analysers::gAnalysers;
}

void AiAUDIO_resetAnalysers() {
    commentary_analysers::gAnalysers = AiAudioAnalysers{};
}

void AiAUDIO_subscribe(int id, int payloadBytes, void (*handler)(int, const void*)) {
    // A full row would leave the commentary deaf to this event without a word: say so.
    if (!MatchEventBus::Subscribe(id, payloadBytes, handler))
        PRINT_printf("AiAUDIO - event %d has no room for another listener; the commentary "
                     "misses it\n",
                     id);
}

int AiAUDIO_getSetting(const char* key, int /*flag*/) {
    return SettingsDatabase::Instance().GetInt(key, 0);
}

int AiAUDIO_periodIndex() {
    return AI::MATCH_state().period;
}

int AiAUDIO_zoneOf(int side, float z) {
    const float sixth = AI::FIELD_get().length / 6.0f;
    // Direction 1 attacks the goal at -z: seen from the attack, the z along the pitch is -z.
    const float along = AI::MATCH_team(side).direction == 1 ? -z : z;
    if (along > sixth) return AIZONE_ATTACKING;
    if (along < -sixth) return AIZONE_OWN;
    return AIZONE_MIDDLE;
}

int AiAUDIO_playerZone(const AI::MatchPlayer* player) {
    if (!player) return AIZONE_MIDDLE;
    return AiAUDIO_zoneOf(player->side, player->body.position.z);
}

bool AiAUDIO_isInOwnHalf(const AI::MatchPlayer* player) {
    if (!player) return false;
    const float z = player->body.position.z;
    return AI::MATCH_team(player->side).direction == 1 ? z > 0.0f : z < 0.0f;
}

bool AiAUDIO_isInPenaltyArea(float x, float z) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    return std::fabs(x) <= f.penaltyAreaHalfWidth &&
           std::fabs(z) >= f.halfLength - f.penaltyAreaDepth && std::fabs(z) <= f.halfLength;
}

float AiAUDIO_distanceToAttackedGoal(const AI::MatchPlayer* player) {
    if (!player) return 0.0f;
    const AiAudioState& s = AiAUDIO_state();
    float x = player->body.position.x, z = player->body.position.z;
    if (player == s.lastKicker) x = s.kickStart[0], z = s.kickStart[2];
    const float goalZ = AI::MATCH_team(player->side).direction == 1 ? -AI::FIELD_get().halfLength
                                                                    : AI::FIELD_get().halfLength;
    return AI::GEOM_approxLength2D(x, z - goalZ);
}

int AiAUDIO_scaledClock() {
    const AI::MatchState& ms = AI::MATCH_state();
    if (ms.periodLength <= 0) return 0;
    const int scale = ms.period >= 2 ? 900 : 2700;
    return int(int64_t(ms.periodSeconds) * scale / ms.periodLength);
}

bool AiAUDIO_isEarlyInMatch() {
    return AI::MATCH_state().period == 0 && AiAUDIO_scaledClock() <= 720;
}

bool AiAUDIO_isLateInMatch() {
    return AI::MATCH_state().period == 1 &&
           (AiAUDIO_state().addedTimeFlag || AiAUDIO_scaledClock() >= 2100);
}

int AiAUDIO_getUserSide() {
    const bool human0 = AI::MATCH_team(0).humanCount > 0, human1 = AI::MATCH_team(1).humanCount > 0;
    if (human0 != human1) return human0 ? 0 : 1;
    if (const TeamSheet* sheet = TEAMSHEET_get()) {
        const bool u0 = sheet->teams[0].userTeam != 0, u1 = sheet->teams[1].userTeam != 0;
        if (u0 != u1) return u0 ? 0 : 1;
    }
    // No side of its own: the commentary speaks for whoever is winning the tie, or the match.
    if (AiAUDIO_isKnockoutMatch()) {
        const int tie = AiAUDIO_getTieWinner();
        if (tie != 2) return tie;
    }
    const int winner = AiAUDIO_getWinningSide();
    return winner == 2 ? 0 : winner;
}
