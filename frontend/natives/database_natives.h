// The database-browsing screen's lists: the leagues, a league's clubs and a club's squad, each
// with names whole (the pick lists of the set-up screens give 15-character names, cut to fit a
// chooser; a browsing list has room for the whole name). A player's card itself comes from the
// card natives (GuiGetPlayerInfo, GuiGetPlayerRating).
#pragma once

class GuiResultHandle;

// Every league of levels 1 to 6 by whole name: "leagueid<i>", "leaguename<i>", "count".
void GuiDatabaseLeagues(GuiResultHandle& result);
// The league's clubs by whole name: "teamid<i>", "teamname<i>", "count" (0 for a league with
// no club or no row).
void GuiDatabaseClubs(GuiResultHandle& result, int leagueId);
// The club's squad by shirt number: "playerid<i>", "name<i>" (the whole name), "number<i>",
// "position<i>" (the name of his position in the line-up, or of his preferred one when he is
// not in it), "overall<i>", "count".
void GuiDatabaseSquad(GuiResultHandle& result, int teamId);
