// The create-a-player screens' natives over the game database: a created player inserted, edited,
// loaded, listed and deleted (his rows, his appearance code in "dna", his potential and his team's
// squad kept consistent), and the screens' questions: how many players exist, whether another
// may be made, whether a team is full or would be short without one.
//
// The screens send a player as four lists and a text: the 23 attributes, the ten accessory items
// (id and colour of five pairs), the personal info (first name, surname, height, weight, birth
// year, month and day, preferred foot, and on edit the player id), the team info (preferred
// position, sleeve length, shoe colour, jersey number, team id) and the appearance code.
#pragma once
#include "gamedb/created_players.h"
#include "system/string.h"

namespace DB {
class Query;
}
class GuiCommaList;
class GuiResultHandle;

// At most this many players may be created.
constexpr int kCreatedPlayersMax = 50;
// A personal text (a name) keeps at most this many bytes (the shirt's name field holds it).
constexpr int kCreatedPlayerNameBytes = 63;

// The new player's id; -1 (nothing stored) when a list is too short, the appearance code is not
// whole, there is no free id or no room for his rows.
int GuiInsertCreatedPlayer(const GuiCommaList& attributes, const GuiCommaList& accessories,
                           const GuiCommaList& personal, const GuiCommaList& team,
                           SYSTEM::STRING dna);
// The same lists with the player id as personal item 8; refused (nothing changed) as insert is.
void GuiEditCreatedPlayer(const GuiCommaList& attributes, const GuiCommaList& accessories,
                          const GuiCommaList& personal, const GuiCommaList& team,
                          SYSTEM::STRING dna);
// A created player's lists and appearance code; the viewed person takes his height and weight.
// An unknown player gives an empty reply.
void GuiLoadCreatedPlayer(GuiResultHandle& result, int playerId);
// "numPlayers", then "name", "id", "teamId" (0 without a team) and "dna" per created player.
void GuiGetCreatedPlayers(GuiResultHandle& result);
// Deletes his rows and his code when he exists; the team's set-piece takers, captain and line-up
// are chosen again in every case.
void GuiDeleteCreatedPlayer(int playerId, int teamId);
int GuiNumPlayersCreated();
int GuiCreatePlayerPossible();
bool GuiPortraIsTeamFull(int teamId);
// Whether the team would have fewer than 18 outfield players or 2 goalkeepers without him (true
// for a player with no "players" row).
bool GuiPortraIsTeamShortHanded(int teamId, int playerId);

// The player's row as his overall rating reads it: "players" joined with "playerwrite", then
// "playerstats" where he has one.
void CREATEDPLAYER_selectRated(DB::Query& query, int playerId);

// A personal text cut to kCreatedPlayerNameBytes, never inside a UTF-8 sequence.
SYSTEM::STRING CREATEDPLAYER_boundedText(const char* text);

// The potential of a player from his overall rating: his overall plus a random part below
// 100 - overall, plus 5, at most 99 (99 for an overall of 100 or more). `random` is one draw.
int CREATEDPLAYER_potential(int overall, unsigned random);
