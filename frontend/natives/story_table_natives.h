// The tables the story screens show around a story match: the match summary of the user's
// players, the news tables of the story's competitions (its group, the current knockout round, a
// league table of fixed content) and the history of the user's transfers; with the badge lookup
// and the incident icons the story cards share.
#pragma once
#include "system/string.h"

class GuiResultHandle;
struct TeamSheetPlayer;

enum : int {
    GUI_INCIDENT_END = 0,
    GUI_INCIDENT_YELLOW = 1,
    GUI_INCIDENT_RED = 2,
    GUI_INCIDENT_GOAL = 3,
    GUI_INCIDENT_INJURY = 4,
    GUI_GROUP_NEWS_ROWS = 4,
    GUI_KNOCKOUT_NEWS_TIES = 8,
    GUI_LEAGUE_NEWS_ROWS = 4,   // the league table's top rows; the user's own row comes beside them
    GUI_LEAGUE_NEWS_CLUBS = 64, // the most clubs of a league the table ranks
    GUI_MATCH_INCIDENTS = 11,   // each side of the match-info card
};

namespace GUI {
// The "assetid" of the team's "teams" row, by which the screens draw its badge (the team id
// itself for a team without a row).
int lookupTeamAssetId(int teamId);
// Element `index` of the property prefix + "icon": "yellow", "red", "goal" or "injury" for the
// kinds 1 to 4; any other kind writes nothing.
void setMatchIncidentIcon(int index, const char* prefix, int kind, GuiResultHandle& result);
// The statistic column of the match summary: the position class's text and four label texts and
// values of the slot (see GuiSeasonGetMatchSummary).
struct MatchSummaryStats {
    int positionText;
    int labels[4];
    int values[4];
};
MatchSummaryStats matchSummaryStats(const TeamSheetPlayer& slot);
// 2 with a red card, 1 with no red card and exactly one yellow, else 0.
int matchSummaryCard(const TeamSheetPlayer& slot);
} // namespace GUI

// The card of the current story event: header, situation, clock, score, teams and badges, and
// each side's incidents so far (at most 11, up to the list's closing record).
void GuiGetMatchInfo(GuiResultHandle& result);
void GuiSeasonGetMatchSummary(GuiResultHandle& result);
void GuiGetGroupNewsTable(GuiResultHandle& result);
void GuiGetKnockoutNewsTable(GuiResultHandle& result);
void GuiGetLeagueNewsTable(GuiResultHandle& result);
void GuiSeasonGetTransactionHistory(GuiResultHandle& result);
