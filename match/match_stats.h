// Match statistics and event history: per-side and per-player counters, short histories of
// goals, bookings, shots, tackles and fouls, injuries, substitutions and the last kickers, and
// their export into the team sheet at full time.
//
// Players are named by side and database id and found in the side's team sheet (their row is
// the team-sheet slot); a player who is not on the sheet is not recorded. Positions in the lists
// are stored as seen from the side attacking +z (x and z negated in odd periods); clock values
// are the clock's regular minutes.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

constexpr int STATS_ROWS = 18;
constexpr int STATS_GOAL_LIST = 40;
constexpr int STATS_BOOKING_LIST = 20;
constexpr int STATS_SHOT_LIST = 120;
constexpr int STATS_TACKLE_LIST = 200;
constexpr int STATS_INJURY_LOG = 32;
constexpr int STATS_KICKERS = 5;
constexpr int STATS_SUBSTITUTIONS = 14;

// Card bits of a player row.
enum StatsCardBits : uint8_t {
    STATSCARD_YELLOW = 0x01,
    STATSCARD_PRESET_BOOKING = 0x02,
    STATSCARD_RED = 0x04,
    STATSCARD_LEFT_PITCH = 0x20,
};

struct MatchStatsPlayerRow {
    int32_t possessionOwnEnd;
    uint8_t shotAttempts;
    uint8_t shotsOnGoal;
    uint8_t offsides;
    uint8_t fouls;
    uint8_t unused8;
    uint8_t goals;
    uint8_t ownGoals;
    uint8_t unused11;
    uint16_t unused12;
    uint16_t passAttempts;
    uint16_t passesCompleted;
    uint16_t aiShotAttempts;
    uint16_t tackles;
    uint16_t tackleAttempts;
    uint16_t ballsWon;
    uint16_t goalsConceded;
    uint16_t saves;
    uint16_t unused30;
    int32_t zoneTicks[3]; // own end, middle, other end
    float fitness;
    uint16_t unused48;
    uint8_t cards; // StatsCardBits
    uint8_t unused51;
    int32_t leftPitchSeconds;
};
static_assert(sizeof(MatchStatsPlayerRow) == 56, "a statistics row is 56 bytes");

struct MatchStats {
    int32_t shotAttempts;
    int32_t blockedShots; // the side's shots on goal that a defender's body stopped
    int32_t shotsOnGoal;
    int32_t corners;
    int32_t yellowCards;
    int32_t redCards;
    int32_t bookings;
    int32_t blocks; // the opponents' shots on goal the side's outfield players stopped
    int32_t fouls;
    int32_t offsides;
    int32_t zoneTicks[3]; // possession with the ball at the own end, in the middle, other end
    uint16_t passAttempts;
    uint16_t passesCompleted;
    uint16_t aiShotAttempts;
    uint16_t tackles;
    uint16_t ballsWon;
    uint16_t unused62;
    int32_t flags; // bit 0 forfeited
    MatchStatsPlayerRow rows[STATS_ROWS];
};
static_assert(sizeof(MatchStats) == 1076, "a side's statistics are 1076 bytes");

// Goal list flags.
enum StatsGoalFlags : uint8_t {
    STATSGOAL_SIDE1 = 0x01,
    STATSGOAL_OWN_GOAL = 0x02,
    STATSGOAL_PENALTY = 0x04,
    STATSGOAL_SHOOT_OUT = 0x08,
};

struct StatsGoalEntry {
    uint8_t flags;
    uint8_t goalsAfter[2];
    // Where the goal came on the match clock, for a result that reads "45+2'": the period's index
    // + 1 (0 for a goal set before the match) and the minute of the period's added time (1 for
    // its first, 0 in the period's own time). Both sit in what was padding.
    uint8_t period;
    int32_t playerId;
    int16_t minute;
    int16_t addedMinute;
    float position[3];
    int32_t kind; // 7 goal, 9 own goal, 6 shoot-out
};
struct StatsBookingEntry {
    uint8_t flags; // bit 0 side, bit 1 red, bit 2 the second flag
    int32_t playerId;
    int16_t value;
    float position[3];
};
struct StatsShotEntry {
    uint8_t sideKind; // side in bit 7, kind in bits 0-1 (0 on goal, 1 off goal, 2 AI attempt)
    int32_t playerId;
    int16_t minute;
    float position[3];
};
struct StatsTackleEntry {
    uint8_t sideKind; // side in bit 7, kind in bits 0-1 (1 or 2 tackle, 0 foul)
    uint8_t slot;
    int16_t minute;
    float position[3];
};
struct StatsInjuryEntry {
    uint8_t side;
    uint8_t kind;
    uint16_t minute;
    int32_t playerId;
};
struct StatsKickerEntry {
    MatchPlayer* player;
    int32_t value;
    float position[3];
};
struct StatsSubstitutionEntry {
    uint32_t secondsAndSide; // clock seconds in bits 0-30, side in bit 31
    int32_t leaving;
    int32_t entering;
};

// The one cleared block of the match.
struct MatchStatsBlock {
    int32_t goals[2];
    int32_t shootOutGoals[2];
    StatsGoalEntry goalList[STATS_GOAL_LIST];
    int32_t goalCount;
    StatsBookingEntry bookingList[STATS_BOOKING_LIST];
    int32_t bookingCount;
    StatsShotEntry shotList[STATS_SHOT_LIST];
    int32_t shotCount;
    StatsTackleEntry tackleList[STATS_TACKLE_LIST];
    int32_t tackleCount;
    int32_t tackleTotal;
    StatsInjuryEntry injuryLog[STATS_INJURY_LOG];
    int32_t injuryCount;
    StatsKickerEntry kickers[STATS_KICKERS];
    int32_t kickerCount;
    StatsSubstitutionEntry substitutions[STATS_SUBSTITUTIONS];
    int32_t substitutionCount;
    int32_t finalClockSeconds;
    int32_t periodsPlayed;
    int32_t starPlayer[2]; // side, slot
    int32_t resultFlags;   // bit 0x20: the match went beyond normal time
    int32_t winningSide;   // 0 or 1, 2 a draw; -1 until the rules decide it
    int32_t closed;        // the final clock and periods are stored
    MatchStats sides[2];
};

MatchStatsBlock& STATS_get();
// Whether the match went on into extra time: a period after the second, with minutes of its own,
// that is not the shoot-out.
bool STATS_wentToExtraTime();
// The side's counters (side 0 for anything but 1).
MatchStats& STATS_side(int side);
// The row of a player (side, database id) or null when he is not on the side's team sheet.
MatchStatsPlayerRow* STATS_rowOf(int side, int playerId);
// The team-sheet slot of a player, -1 when he is not on the side's sheet.
int STATS_slotOf(int side, int playerId);

// Recording. A null position stores zeros.
void STATS_reset();
void STATS_recordGoal(int side, int playerId, bool ownGoal, bool penalty, int minute,
                      const float* position = nullptr);
void STATS_recordBooking(int side, int playerId, bool red, int minute, bool secondFlag,
                         const float* position = nullptr);
void STATS_recordPassLost(int side, int playerId);
void STATS_recordPassCompleted(int side, int playerId);
void STATS_recordBallWon(int side, int playerId);
void STATS_recordShot(int side, int playerId, const float* position = nullptr);
void STATS_recordShotTaken(int side, int playerId, bool onGoal, const float* position = nullptr);
// A goal by side's playerId in play, not an own goal: published figures count every such goal as
// a shot on target. The side's shot on target of the last few seconds is the one that went in; a
// shot of theirs counted off target then is on target after all; with neither, a shot on target is
// counted for the scorer now (a header, or a touch no shot was recorded for).
void STATS_recordGoalShot(int side, int playerId);
// A ball on its way into the goal that an outfield player of the other side stopped: a blocked
// shot of side and a block of the other; when it was side's last shot counted on target (the
// ball flight flightSerial), that shot is off target.
void STATS_recordShotBlocked(int side, int32_t flightSerial);
// A player of side took the ball in play, after lastToucher's touch: an outfield player who takes
// the other side's last shot counted on target before his goalkeeper has touched it (on the
// shot's flight or one of the next few) stopped it short of the goal as surely as a block does,
// and it counts as one.
void STATS_recordBallTaken(const MatchPlayer* taker, int side, const MatchPlayer* lastToucher);
void STATS_recordTackle(int side, int playerId, bool success, const float* position = nullptr);
void STATS_recordTackleAttempt(int side, int playerId);
// A save by side's keeper; when it stops the other side's last shot on target (the ball's
// current flight), it counts among STATS_shotSaves.
void STATS_recordSave(int side, int playerId);
// Side's keeper kept out the flight flightSerial with his body rather than a planned save: when
// it is the other side's last shot on target, it counts among STATS_shotSaves as published
// figures count it, though not among his own saves.
void STATS_recordShotStopped(int side, int32_t flightSerial);
int STATS_shotSaves(int side);
void STATS_recordGoalConceded(int side, int playerId);
void STATS_recordCorner(int side);
// A foul by (side, player) at the free-kick spot.
void STATS_recordFoul(int side, int playerId, const float* spot = nullptr);
void STATS_recordOffside(int side, int playerId);
// Injury log entry: kind and the clock minute.
void STATS_logIncident(int side, int playerId, int kind, int minute);
// kind 1 yellow (a second yellow becomes red), kind 2 red.
void STATS_recordCard(int side, int playerId, int kind);
void STATS_markLeftPitch();
void STATS_logSubstitution(int side, int leavingId, int enteringId);
void STATS_recordKicker(MatchPlayer* player, int value, const float position[3]);
// Possession ticks by zone of the ball (z along the pitch) for a side and its player's row
// (index: team-sheet slot, -1 for none).
void STATS_countZoneTime(int stepTicks, int side, int index, int along);
void STATS_setStarPlayer(int side, int slot);
void STATS_setResult(int winningSide, int resultFlags);
void STATS_closeMatch();

// Queries.
bool STATS_isTeamForfeited(int side);
bool STATS_isPlayerBooked(int side, int playerId);
int STATS_getPossessionPercent(int side);
float STATS_getPassingPercent(int side);
int STATS_countPenaltyGoals(int side, int playerId);
int STATS_getMinutesPlayed(int side, int playerId);
bool STATS_wasSubstitute(int side, int playerId);
// Goals in the goal list (shoot-out kicks included).
int STATS_goalListCount();

// Full time: the team sheet's header, player and team statistics and injuries.
void STATS_exportToTeamSheet();
// Mid-game start: the team sheets' pre-set events into the statistics.
void STATS_importPresetEvents();
void STATS_importInterventionStats();

} // namespace AI
