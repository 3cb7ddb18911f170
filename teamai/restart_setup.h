// What each side does when the match phase changes: the states its players enter, the restart
// taker and, at free kicks, the walk of both teams to their restart positions.
#pragma once

namespace AI {

struct MatchPlayer;
struct TeamRecord;

void TEAM_setupRestart(int side);
void TEAM_placeAtRestartPositions(int side, int kind, bool face);
void TEAM_pickKickoffPair(TeamRecord& team, MatchPlayer** first, MatchPlayer** second);
void TEAM_snapToTargets(int side);
// Both sides at their kick-off places at once (the restart set-up of every kick-off).
void TEAM_lineUpKickOff();
MatchPlayer* SHAPE_getRestartOwner();

} // namespace AI
