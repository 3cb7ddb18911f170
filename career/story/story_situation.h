// A story match that starts part-way: the event's "situation" row and its scripted injuries
// copied into the "SITUATION/" settings the match engine's situation mode reads, and the players
// chosen for the goals and cards the situation has already given.
#pragma once
#include <vector>

struct SituationEvent;
namespace ResultSim {
struct SimStart;
}

enum : int { STORY_SITUATION_TAKEN_MAX = 21 };

// Writes every situation key from the current event's situation (all 0 for none; goal and card
// times as whole minutes of the match clock) and its scripted injuries (times in seconds), split
// into those that have happened by the starting minute and those still to come.
void STORY_applyEventSituation();
// The match minute a situation starts at: 45, 90, 105 or 120 at the end of its half, less the
// minutes remaining.
int STORY_situationStartMinute(int startingHalf, int minutesRemaining);
// Chooses the player of goal or card `index` ("goal" or "card") of the situation on the team
// sheet, skipping the taken players, writes "SITUATION/GOAL<i>_PLAYERDBID" (or CARD) and lists
// the event for his side. The taken list keeps at most 21 players. Returns the player id.
int STORY_assignSituationPlayers(int situationId, int kind, const char* prefix, int index,
                                 std::vector<int>* taken, std::vector<SituationEvent>* home,
                                 std::vector<SituationEvent>* away);

// The situation the current story match starts from (the "SITUATION/" settings the match reads),
// as the result simulator plays on from it: its minute, score, bookings and sendings-off. A match
// with no situation starts at kick-off.
ResultSim::SimStart STORY_simulationStart();
