// Small services the career, story and tournament code share: the match-facts log of a team
// sheet team, the manager's name, league standings projected over the games left, and the sort
// of league-table pairs.
#pragma once
#include <vector>

#include "gamedb/sort_pairs.h"
#include "system/string.h"

struct TeamSheetTeam;
struct TeamSheetEvent;

// Appends an entry to the team's match-facts log (substitution, goal or card); the entry's other
// fields keep what they held. A full log (16 entries) takes nothing more: false.
bool FACTLOG_addSubstitution(TeamSheetTeam* team, int time, int playerOff, int playerOn,
                             int injury);
bool FACTLOG_addGoal(TeamSheetTeam* team, int time, int scorer, int penalty);
bool FACTLOG_addCard(TeamSheetTeam* team, int time, int player, int red);
// Entry i of the log, or null outside it.
const TeamSheetEvent* FACTLOG_getEntry(const TeamSheetTeam& team, int i);

// The story manager's first name, a space and his surname.
SYSTEM::STRING STORY_getManagerName();
// texts[index] := the localized text of the id followed by the number, or, for a number of 0,
// two spaces and the localized text 11032.
void STORY_formatNumberedText(int textId, int number, SYSTEM::STRING* texts, int index);

namespace SYSTEM {
// The localized text of the id as the template, "{0}" .. "{2}" filled in order.
STRING FormatTextWithThreeStrings(int textId, const STRING& a, const STRING& b, const STRING& c);
} // namespace SYSTEM

// League-table pairs {team id, points} by points, highest first (equal points in no set order).
void PAIRSORT_sortByValueDescending(IntPair* first, IntPair* last);

// The worst and best 0-based places the team can still reach with `gamesLeft` games to play
// after this game brings it `points` (0, 1 or 3): in the worst case every other team wins all its
// games, in the best only this team gains. Any number of rows; a team not among them gets -1.
void CAREER_projectStandings(const std::vector<IntPair>& ranked, int teamId, int gamesLeft,
                             int points, int* worstPlace, int* bestPlace);
