// What the match engine calls in the folders built on top of it: team AI and human control, the
// player states and the outer flow. Each of those folders installs its table at start-up (its own
// installHooks function, which the program calls before the first match and tests call in their
// set-up), so the match builds and runs without them. Until a table is installed every entry gives
// the neutral answer noted beside it.
#pragma once
#include <cstdint>
#include <cstddef>

namespace QV::Math {
struct Vector3;
}

namespace AI {

struct MatchPlayer;
struct ControllerRecord;

// Team AI and human control, installed by teamai (TEAMAI_installHooks): what the command stream,
// the players' helpers, the referee and the restarts' set-up ask of the layer above. (The match's
// run, matchrun/, calls team AI directly.)
struct MatchTeamHooks {
    // Binds a controller record to a player: his team gains a human controller and the record's
    // gestures start idle.
    void (*controlBind)(ControllerRecord* record, MatchPlayer* player);
    // Control moved to another player with this record: what its buttons were doing is dropped.
    void (*controlMoved)(const ControllerRecord* record);
    MatchPlayer* (*findNearestToBall)(int side);
    // The team manager and the team sheet's formation.
    void (*substitute)(int side, int playerIdA, int playerIdB);
    // Substitutions queued for the next stoppage are made now (the reason as the referee gives
    // it: 2 at a throw-in or corner award, shown by the substitution sequence; 1 at the restart
    // set-up, made at once).
    void (*applyPendingSubstitutions)(int reason);
    void (*applySheetFormation)(int side);
    // Restarts: a side's restart released when play resumes, its restart roles (and positions,
    // at a stoppage) set up at a phase change, both sides at their kick-off places at once.
    void (*releaseRestart)(int side);
    void (*refreshRestartRoles)(int side, bool positionsToo);
    void (*lineUpKickOff)();
    // A player's formation position for a kind of restart; false while none answers.
    bool (*formationGetPosition)(int side, const MatchPlayer* player, int kind,
                                 QV::Math::Vector3* out);
    // The aimed pass: whether one is on, who started it, and forgetting its target.
    bool (*sniperModeActive)();
    MatchPlayer* (*sniperStarter)();
    void (*clearSniperTarget)();
};

// The player states, installed by players (PLAYERS_installHooks): what the ball's contact with
// the bodies and the offside appeal start in them.
struct MatchPlayerStateHooks {
    // The ball against the bodies: a player in play at whose feet the ball came to rest after a
    // body touch takes it in a standing trap; a player struck hard by the ball is knocked over
    // (the capsule it struck); whether a player is playing a block (false).
    void (*startStandingTrap)(MatchPlayer* player);
    void (*knockOver)(MatchPlayer* player, int capsule);
    bool (*isBlocking)(const MatchPlayer* player);
    // A defender appealing for offside raises his arm after that many ticks (nothing happens).
    void (*appealArmUp)(MatchPlayer* player, int delay);
};

// The outer flow, installed by flow: the last period has ended at full time.
struct MatchFlowHooks {
    void (*fullTime)();
};

// Installs a table (null: the neutral one). Every entry of a table given must be set.
void MATCH_setTeamHooks(const MatchTeamHooks* hooks);
void MATCH_setPlayerStateHooks(const MatchPlayerStateHooks* hooks);
void MATCH_setFlowHooks(const MatchFlowHooks* hooks);

const MatchTeamHooks& MATCH_teamHooks();
const MatchPlayerStateHooks& MATCH_playerStateHooks();
const MatchFlowHooks& MATCH_flowHooks();

// Installs the match's command stream and ball in the input system (at start-up; tests in
// set-up).
void MATCH_installHooks();

} // namespace AI
