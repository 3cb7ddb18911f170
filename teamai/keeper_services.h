// What the goalkeeper asks of team AI: the shot judgement before he plans a save, a human keeper's
// throw receiver, the regions of control around a threat and around himself, and the notes that
// he has the ball and whom he distributes to. Installed in the goalkeeper with the other hooks.
#pragma once

namespace AI {

struct MatchPlayer;
struct KeeperDistributionPlan;

// Whether the keeper gets a real chance at the shot in flight: the save decision for the point
// where its path meets the goal line or frame. reach gets how far he must reach for it.
bool GOALIE_judgeShot(MatchPlayer* keeper, float* reach);
// A human keeper's throw in the heading (turns): the open teammate human control picks, as a
// plan {1, receiver, his x and z, ground distance}; false when there is none.
bool PASS_findReceiverInDirection(MatchPlayer* keeper, KeeperDistributionPlan* plan, float heading);
// In the diagram of both sides' outfield players: the x-extent of the player's region along the
// goal line his side attacks, clipped to [-width/2, width/2] (0 when it does not reach the line),
// and the largest such frontage of a teammate's region next to his.
float SPACE_goalLineFrontage(const MatchPlayer* player, float width);
float SPACE_largestMateFrontage(const MatchPlayer* player, float width);
// In the keeper's own side's diagram: the teammate's region borders the keeper's. While that
// diagram is not built every teammate counts.
bool SPACE_bordersKeeperRegion(const MatchPlayer* keeper, const MatchPlayer* mate);
// The keeper has taken the ball: team AI's possession flags follow.
void TEAM_noteKeeperHasBall(MatchPlayer* keeper);

} // namespace AI
