// In-match substitutions (a queue of at most 20, three per side, applied at a stoppage through the
// match event bus), swaps of two players on the pitch, removal of players from the roster, the
// choice of a sheet player for a role and the designated set-piece takers.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

constexpr int SUBS_QUEUE_ROWS = 20;
constexpr int SUBS_PER_SIDE = 3;

struct SubstitutionRow {
    uint8_t active;
    int32_t side;
    int32_t leaving;
    int32_t entering;
};

enum SubstitutionResult : int {
    SUBS_QUEUED = 0,
    SUBS_SWAPPED = 1,
    SUBS_NOTHING = 2,    // the same player twice, or neither on the pitch
    SUBS_QUEUE_FULL = 3, // every row holds a waiting substitution: refused
    SUBS_NONE_LEFT = 4,  // the side has used its substitutions: refused
};

// Payloads of the events the substitutions post.
struct SubsAnnouncePayload { // events 5 and 8
    int32_t reason;
};
struct SubsShowPayload { // event 6
    int32_t side;
    int32_t leaving;
    int32_t entering;
    uint8_t injury;
};
struct SubsDonePayload { // event 7
    int32_t side;
    int32_t leaving;
    int32_t entering;
};
struct SubsPlayerPayload { // event 132: the player record reused, as its 32-bit handle
    int32_t player;
};
enum : int {
    EV_SUBS_ANNOUNCE = 5,
    EV_SUBS_SHOW = 6,
    EV_SUBS_DONE = 7,
    EV_SUBS_SHOWN_ALL = 8,
    EV_SUBS_PLAYER_CHANGING = 132,
};

void SUBS_reset();
bool SUBS_isPending();
int SUBS_getRemaining(int side);
const SubstitutionRow* SUBS_getRow(int i);
int QueueSubstitution(int side, int idA, int idB);
void SUBS_cancel(int side, int leavingId);
bool SUBS_isPlayerLeaving(const MatchPlayer* player);
int SUBS_getFirstCpuSide();
void ApplyPendingSubstitutions(int reason);
void TEAM_replacePlayer(int side, int leavingId, int enteringId);
bool TEAM_removePlayerFromPitch(int side, int id);
void TEAM_removeUnlistedPlayers();
int TEAM_findSheetPlayerForRole(int side, int role, bool benchOnly);
int TEAM_findBenchPlayerForRole(int side, int role);
void TEAM_checkDesignatedPlayers(int side);
MatchPlayer* TEAM_getDesignatedPlayer(int side, int entry);
// The player last brought on (presentation reads it).
MatchPlayer* SUBS_lastEntered();
// Tick of each substitution made so far in the match, by side (for the CPU's reaction).
int SUBS_ticksOf(int side, int* out, int capacity);

} // namespace AI
