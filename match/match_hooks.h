// What the match engine calls in the folders built on top of it: team AI and human control, the
// player states, the animation system and the outer flow. Each of those folders installs its
// table at start-up (its own installHooks function, which the program calls before the first
// match and tests call in their set-up), so the match builds and runs without them. Until a
// table is installed every entry gives the neutral answer noted beside it.
#pragma once
#include <cstdint>
#include <cstddef>

namespace QV::Math {
struct Vector3;
}

namespace AI {

struct MatchPlayer;
struct ControllerRecord;

// Team AI and human control.
struct MatchTeamHooks {
    // Controller records (null outside the table; null records are ignored).
    ControllerRecord* (*controlGet)(int slot);
    void (*controlTick)();
    void (*controlBind)(ControllerRecord* record, MatchPlayer* player);
    void (*controlUnbind)(ControllerRecord* record);
    void (*controlFlipStateSelector)(ControllerRecord* record);
    void (*controlResetControlState)(ControllerRecord* record);
    bool (*controlIsStickDeflected)(const ControllerRecord* record);
    bool (*controlIsLogicalButtonHeld)(const ControllerRecord* record, int button);
    int (*controlPlayEffect)(const ControllerRecord* record, int effect, float angle);
    // Control moved to another player with this record: what its buttons were doing is dropped.
    void (*controlMoved)(const ControllerRecord* record);
    // Player queries (-1 when unknown, false, null).
    int (*playerSideOf)(const MatchPlayer* player);
    int (*playerIndexOf)(const MatchPlayer* player);
    bool (*playerHasController)(const MatchPlayer* player);
    bool (*playerIsGoalkeeper)(const MatchPlayer* player);
    MatchPlayer* (*findNearestToBall)(int side);
    // The team manager and the team sheet's formation (0 when unknown).
    void (*substitute)(int side, int playerIdA, int playerIdB);
    // Substitutions queued for the next stoppage are made now (the reason as the referee gives
    // it: 2 at a throw-in or corner award, shown by the substitution sequence; 1 at the restart
    // set-up, made at once).
    void (*applyPendingSubstitutions)(int reason);
    void (*applySheetFormation)(int side);
    int (*sheetFormationId)(int side);
    void (*recomputeDifficultyClass)(int side);
    // Match and period set-up.
    void (*resetForMatch)(int side, int players);
    void (*setupForPeriod)(int side, int direction, int phase);
    void (*releaseRestart)(int side);
    void (*refreshRestartRoles)(int side, bool positionsToo);
    // Both sides stand at their kick-off places at once.
    void (*lineUpKickOff)();
    void (*reduceSevenASide)();
    void (*teamShapeReset)();
    void (*cpuTuningReset)();
    void (*powerbarStopAll)();
    void (*formationResetState)();
    // A player's formation position for a kind of restart; false while none answers.
    bool (*formationGetPosition)(int side, const MatchPlayer* player, int kind,
                                 QV::Math::Vector3* out);
    // Step pieces, in the order the step calls them.
    void (*teamShapeTick)(int phase);
    void (*positionTickWithSwitching)();
    bool (*sniperModeActive)();
    MatchPlayer* (*sniperStarter)();
    void (*endSniperMode)();
    // Forgets the player an aimed pass was last sent to.
    void (*clearSniperTarget)();
    void (*teamTick)(int side);
    void (*updatePlayerAnimation)(int side);
    void (*runPlayerStates)(int side);
    void (*collidePlayers)(int side);
    void (*cpuTeamTick)();
    // Regions of control: the diagrams' pools for a match, and the three group rebuilds; a side's
    // rebuild answers the goalkeeper it used (null: none), which the combined one takes.
    void (*regionsInit)();
    void (*regionsFree)();
    MatchPlayer* (*regionRebuildSide0)();
    MatchPlayer* (*regionRebuildSide1)();
    void (*regionRebuildCombined)(MatchPlayer* const keepers[2]);
};

// The player states.
struct MatchPlayerStateHooks {
    void (*wallPassTick)();
    void (*wallPassReset)();
    void (*evalBallTick)();
    // The next planned ball contact: false (and null, 0) when none is planned.
    bool (*plannedContact)(MatchPlayer** player, int* tick);
    bool (*teamHasPendingContact)(const MatchPlayer* player);
    void (*keeperResetRecords)();
    void (*subscribeTurnEvents)();
    // Each player on the pitch gets his animation controller once the teams are set up for a
    // match; they are released before the animation system shuts down.
    void (*createBodies)();
    void (*releaseBodies)();
    // Early in each step: every player's controller begins the step and advances up to the end
    // of what it plays (the rest comes in his animation upkeep).
    void (*beginBodiesStep)(float stepTicks);
    // The ball against the bodies: a player in play at whose feet the ball came to rest after a
    // body touch takes it in a standing trap; a player struck hard by the ball is knocked over
    // (the capsule it struck); whether a player is playing a block (false).
    void (*startStandingTrap)(MatchPlayer* player);
    void (*knockOver)(MatchPlayer* player, int capsule);
    bool (*isBlocking)(const MatchPlayer* player);
    // A defender appealing for offside raises his arm after that many ticks (nothing happens).
    void (*appealArmUp)(MatchPlayer* player, int delay);
};

// The animation system.
struct MatchAnimHooks {
    void (*initForMatch)(const void* a, const void* b, const void* c, const char* structureFile,
                         void* animationList, size_t animationListSize);
    void (*shutdownForMatch)();
    void (*beginStep)(float stepTicks, bool referee, bool linesmen);
};

// The outer flow: the last period has ended at full time.
struct MatchFlowHooks {
    void (*fullTime)();
};

// The crowd's excitement and possession tracker (game audio). They only read the match.
struct MatchCrowdHooks {
    void (*reset)();           // match set-up
    void (*subscribeEvents)(); // match entry, with the other built-in listeners
    void (*trackPossession)(); // every step, after the statistics
    // The star player of the match by the crowd's ratings; false when none stands out.
    bool (*starPlayer)(int* side, int* slot);
};

// Installs a table (null: the neutral one). Every entry of a table given must be set.
void MATCH_setTeamHooks(const MatchTeamHooks* hooks);
void MATCH_setPlayerStateHooks(const MatchPlayerStateHooks* hooks);
void MATCH_setAnimHooks(const MatchAnimHooks* hooks);
void MATCH_setFlowHooks(const MatchFlowHooks* hooks);
void MATCH_setCrowdHooks(const MatchCrowdHooks* hooks);

const MatchTeamHooks& MATCH_teamHooks();
const MatchPlayerStateHooks& MATCH_playerStateHooks();
const MatchAnimHooks& MATCH_animHooks();
const MatchFlowHooks& MATCH_flowHooks();
const MatchCrowdHooks& MATCH_crowdHooks();

// Installs the match's command stream and ball in the input system (at start-up; tests in
// set-up).
void MATCH_installHooks();

} // namespace AI
