// Situation mode: a match started in the middle of a game, at a given period, time left, score
// and restart, with shots, cards, injuries and goals already in the statistics, and injuries
// still to come for named players. The situation is written into the settings under
// "SITUATION/..." (story mode, the front end's situation screens or the situation settings
// file); the match set-up loads it into one record.
//
// Players are named by database id, or by a position band (0 attack, 1 midfield, 2 defence) and
// a rank within the band (0 the best by overall rating).
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;
struct PeriodTable;

constexpr int SITUATION_FUTURE_INJURIES = 6; // per side
constexpr int SITUATION_GOALS = 10;
// Entries read from the settings at most: the match keeps no more shots or bookings than its
// statistics lists hold, and an injury strikes a different player on the pitch each time.
constexpr int SITUATION_SHOT_ENTRIES = 120;
constexpr int SITUATION_CARD_ENTRIES = 20;
constexpr int SITUATION_INJURY_ENTRIES = 22;
constexpr int SITUATION_FUTURE_INJURY_ENTRIES = 64;
constexpr int SITUATION_BANDS = 3;
constexpr int SITUATION_BAND_PLAYERS = 5;

struct SituationFutureInjury {
    int32_t severity;
    int32_t band;
    int32_t rank;
    int32_t time; // regular clock seconds
    uint8_t used;
    int32_t keyIndex; // the entry's index among the settings keys
};

struct SituationFutureInjuryList {
    int32_t count;
    SituationFutureInjury entries[SITUATION_FUTURE_INJURIES];
};

struct SituationMode {
    int32_t homeScore;
    int32_t awayScore;
    int32_t period;
    int32_t minutesRemaining;
    int32_t possession;
    int32_t restartKind; // 1 throw-in, 2 corner, 3 goal kick, 4 penalty, 5 free kick; else kick-off
    uint8_t started;
    int32_t side;
    int32_t extraTimeFormat;
    uint8_t startPointReady;
    float startPoint[3];
    int32_t injuryCount;
    int32_t cardCount;
    int32_t shotCount;
    int8_t futureInjuryLink[2][11]; // entry index per player index, -1 none
    SituationFutureInjuryList futureInjuries[2];
};

// One band/rank request of a selection.
struct SituationRequest {
    int rank;
    int band;
};

SituationMode* SITUATION_getActive();
void SITUATION_prepare();
// Reads the record's keys. False when entries beyond the fixed lists were refused (a message
// names them); the entries that fit are kept.
bool SITUATION_load(SituationMode* situation);
void SITUATION_release();
void SITUATION_fillPeriodTable(SituationMode* situation, PeriodTable* table);
void SITUATION_apply(SituationMode* situation);
void SITUATION_applyInjuries(SituationMode* situation);
bool SITUATION_startRestart(SituationMode* situation);
const float* SITUATION_getStartPoint(SituationMode* situation);
bool SITUATION_possessionMatchesHalf(const SituationMode* situation);
int SITUATION_takeFutureInjury(SituationMode* situation, MatchPlayer* player, bool lateOnly);
void SITUATION_updateFutureInjuries(SituationMode* situation, int side);
void SITUATION_rebuildBands();
void SITUATION_rankPlayersByBand(int side);
// The band table entry (null when empty).
MatchPlayer* SITUATION_bandPlayer(int side, int band, int rank);
void SITUATION_selectPlayers(const SituationRequest* requests, int count, int side,
                             MatchPlayer** out, bool acceptBooked);
bool SITUATION_isOnPitch(int teamIndex, int playerId);
// Band of a role code: 0 for 26-31, 1 for 9-25, 2 for 1-8, -1 otherwise.
int SITUATION_bandOfRole(int role);

// Preset restart points (y 0); any other index gives (0, 0, 0).
void SITUATION_getThrowInPoint(int index, float out[3]);
void SITUATION_getFreeKickPoint(int index, float out[3]);
void SITUATION_getAltFreeKickPoint(int index, float out[3]);

// What the match set-up reads of the record (neutral values without one).
int SITUATION_period(const SituationMode* situation);
int SITUATION_restartWord(const SituationMode* situation);
int SITUATION_possessionSide(const SituationMode* situation);
int SITUATION_remainingMinutes(const SituationMode* situation);

} // namespace AI
