// Player and team cards for the menus' scripts: a team's rating by lines, a player's card and
// detailed ratings, the head movie that shows his face, a team's captain and name, the player
// wearing a number, a team's players; from the game database while the front end runs and from
// the team sheet during a match. Also the manager made in the front end, stored into the season
// story.
#pragma once
#include "system/string.h"

class GuiCommaList;
class GuiResultHandle;

// The "captain" of the team's "specialteamplayers" row; 0 when it has none.
int GuiGetTeamCaptain(int teamId);
// The player of the team wearing the number; 0 when nobody does.
int GuiGetPlayerIdFromJerseyNum(int teamId, int jerseyNumber);
// "playername": the last of the team's players (as the screens read it); "playerNames" and
// "playerIds": every player of the team in table order.
void GuiGetPlayers(GuiResultHandle& result, int teamId);
// "prestige" (band 1-10 of the mean overall of the line-up; 0 without one), then the mean overall
// of the attack, midfield and defence ("att", "mid", "def"; 0 for an empty line).
void GuiGetTeamRating(GuiResultHandle& result, int teamId);
// The head movie of a player: empty for a player with an appearance code (his face is made from
// it) or without a row; his star head when its archive exists and is not disabled; else the
// generic head of his face, hair, facial hair and hair colour, or "assets/heads/h0.swf".
SYSTEM::STRING GuiGetPlayerHead(int playerId);
// A player's card: from the database (team and player) while the front end runs, else from the
// team sheet's side (0 or 1; any other side gives an empty card).
void GuiGetPlayerInfo(GuiResultHandle& result, int teamId, int side, int playerId);
// Empty for an id of 0 or less; the team sheet's side name while it is set up, else the
// database's 15-character name (empty for an unknown team).
SYSTEM::STRING GuiGetTeamName(int teamId);
// A player's detailed ratings, while the front end runs (else empty).
void GuiGetPlayerRating(GuiResultHandle& result, int playerId);
// The manager made on the screens becomes the season story's manager profile: list B items 1-3
// his texts, the appearance code, list A items 14 and 15 his glasses and their colour, then his
// clothing and kit values. 0; -1 (the profile kept as it was) when list A has fewer than 16 or
// list B fewer than 4 items, or the code is not whole.
int GuiInsertCreatedManager(const GuiCommaList& listA, int clothing, int kit,
                            const GuiCommaList& listB, SYSTEM::STRING dna);
