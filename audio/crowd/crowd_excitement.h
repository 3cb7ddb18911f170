// The crowd's excitement: one level between 0 and 1, recomputed once per match tick from a slowly
// moving base (where the ball is, how tight the match is) and short-lived modifiers that match
// events arm from the table "c_excite.bin". Beside the level the module keeps a picture of the
// flow of play (who attacks, what last happened to the ball, who took part in the move) and two
// rating counters per player from which the star of the match is chosen. Crowd sound, chants,
// commentary and presentation read it; the match never does, so it cannot change a match.
#pragma once
#include <cstdint>

namespace AI {
struct MatchPlayer;
} // namespace AI

// One event modifier, built from an 8-byte record of the table.
struct ExcitementModifier {
    float value; // percent / 100
    int32_t duration;
    int32_t remaining;
    int32_t rampUp;
    int32_t fade;
    uint8_t additive;
    uint8_t active;
    int32_t eventId;
};

constexpr int EXCITE_MAX_MODIFIERS = 50;
constexpr int EXCITE_SHEET_SLOTS = 18;

struct ExcitementRatingRow {
    int32_t first;  // the player's play
    int32_t second; // the goalkeeper's work
    uint8_t involved;
};

struct CrowdExcitement {
    float level;
    float follower;
    float riseStep;
    float fallStep;
    int32_t baseExcitement;
    int32_t mode;
    float overrideValue;
    ExcitementModifier modifiers[EXCITE_MAX_MODIFIERS];
    int32_t modifierCount;

    // The possession tracker.
    int32_t attackState;
    int32_t previousAttackState;
    AI::MatchPlayer* attacker;
    AI::MatchPlayer* previousAttacker;
    AI::MatchPlayer* lastPossessor;
    int32_t ballEvent;
    AI::MatchPlayer* lastKicker;
    int32_t lastKickKind;
    uint8_t shotInFlight;
    AI::MatchPlayer* holderNow;
    AI::MatchPlayer* holderBefore;
    int32_t holdingTicks;
    AI::MatchPlayer* longHolder;
    int32_t looseTicks;
    int32_t event84Count;
    int32_t event84Word;
    uint8_t moveListOpen;
    int32_t moveListCount;
    ExcitementRatingRow ratings[2][EXCITE_SHEET_SLOTS];
};

// Ball-event codes of the tracker.
enum ExciteBallEvent : int32_t {
    EXBALL_NONE = 0,
    EXBALL_POST = 1,
    EXBALL_CROSSBAR = 2,
    EXBALL_KEEPER_133 = 3,
    EXBALL_OWN_THIRD_134 = 4,
};

// The module's record (tests read it whole).
CrowdExcitement& EXCITE_get();

// The table "c_excite.bin" the modifiers are built from: the program hands over its resident copy
// once loaded (null, 0: none). The block stays the caller's.
void EXCITE_setModifierSource(const void* data, int size);
// Builds the modifier table from the source (at most 50 records; a size that is not a whole
// number of records drops the tail) and subscribes each record's event.
void EXCITE_loadModifiers();
// Match entry: the tracker's handlers, then the modifiers.
void EXCITE_subscribeEvents();
// Match set-up: tracker, ratings and every modifier's active flag cleared.
void EXCITE_reset();
// Once per match tick.
void EXCITE_update();
float EXCITE_getLevel();
// 0 computed from the match, 1 towards the override value (0), anything else frozen.
void EXCITE_setOverride(int mode);
// Rows 0-4 of the rate table; other rows leave the step as it is.
void EXCITE_setRiseRate(int row);
void EXCITE_setFallRate(int row);
// The match audio's start: computed mode, both rates at row 1.
void EXCITE_startMatchAudio();

// For the range 0..2 the pick is the presentation's average match intensity, read through this
// source (the presentation installs it; null: none, 0).
void EXCITE_setIntensitySource(int (*averageIntensity)());
int EXCITE_pickInRange(int low, int high);
// Tension class 1-3 as seen from a team with `extra` goals added to its score.
int EXCITE_getMatchTension(int team, int extra);
// 0 or 1 the leading team, 2 level.
int EXCITE_getLeadingTeam();
// 2 a penalty without a card or a red card, 1 a yellow card, 0 otherwise.
int EXCITE_getFoulSeverity();

// The possession tracker and ratings.
void EXCITE_setAttackState(int code);
void EXCITE_setShotInFlight();
// Adds to a player's second counter (which != 0) or first; answers the row's position in 32-bit
// words (team x 54 + slot x 3), -1 for a null player.
int EXCITE_addPlayerRating(int amount, int which, const AI::MatchPlayer* player);
// The team and slot whose counters sum highest (ties to the later row); false, and nothing
// written, when every sum is negative.
bool EXCITE_getStarPlayer(int* team, int* slot);
void EXCITE_rateGoal(const AI::MatchPlayer* keeper, const AI::MatchPlayer* scorer, float distance);
void EXCITE_rateKeeperSave(int outcome, const AI::MatchPlayer* keeper,
                           const AI::MatchPlayer* shooter, int detail);
bool EXCITE_isLateSecondHalf();
bool EXCITE_isExtraTime();
bool EXCITE_isCrossIntoBox(const AI::MatchPlayer* kicker, const float kickPosition[3],
                           const AI::MatchPlayer* receiver);

namespace AI {
// Per simulation step while the ball is in play: who holds it and for how long, how long it has
// lain loose.
void POSSESSION_update();
} // namespace AI
