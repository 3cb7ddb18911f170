// Team management: the natives of the team-sheet screens. The formation and its mentality, the
// defending and attacking style and the offside trap, the stadium of the match, the line-up with
// its bench and reserves and the exchanges between them (substitutions during a match), the
// set-piece takers and the captain, and the move of a player from one club to another.
//
// Each native works on the side of the team sheet while a match is set up, so that the coming
// match plays what was chosen, and on the team's rows of the game database otherwise, so that
// every later match of the team does.
#pragma once

#include <cstdint>
#include "system/string.h"

class GuiResultHandle;

namespace GUI {
// The most reserves a roster reply shows for a side, and the largest squad a sheet side holds.
constexpr int kMaxReserves = 9;
// The position code the roster gives the reserves (not in the match squad).
constexpr int kReservePosition = 33;
// The tournament flag the choice of a captain in the database sets.
constexpr uint32_t kCaptainChosenFlag = 0x100000;

// The reserves kept for a side between roster replies; -1 when the player is not one of them.
int findCachedReserve(int side, int playerId);
int cachedReserveCount(int side);
// Whether a transfer of the player from one club to the other is allowed; when it is not, the
// reason is the text the screens show. With the done test a player already transferred this
// season is refused.
bool checkTransfer(int playerId, int fromTeam, int toTeam, SYSTEM::STRING* reason, bool doneTest);
} // namespace GUI

// Formations, tactics and stadiums.
void GuiGetFormationList(GuiResultHandle& result);
void GuiGetFormation(GuiResultHandle& result, int teamId, int side);
void GuiSetFormation(int teamId, int side, int baseIndex);
void GuiGetTeamTactics(GuiResultHandle& result, int teamId, int side);
void GuiSetTeamTactics(int teamId, int side, SYSTEM::STRING tactic, int value);
void GuiGetStadiumNameList(GuiResultHandle& result);

// The match roster and substitutions.
void GuiGetFormationData(GuiResultHandle& result, int teamId, int side, int baseIndex);
void GuiSubPlayers(int teamId, int side, int playerA, int playerB);
void GuiGetSubsLeft(GuiResultHandle& result, int side);
bool GuiIsPlayerBeingSubbed(int side, int playerId);
void GuiResetCachedReserveList();
void GuiAdjustMatchRosterNumSubs(int teamId);

// Set-piece takers and the captain.
void GuiGetSpecialTeamPlayers(GuiResultHandle& result, int teamId, int side);
void GuiSetSpecialTeamPlayer(int teamId, int side, SYSTEM::STRING role, int playerId);
void GuiGetKickerList(GuiResultHandle& result, int teamId, int side);

// Transfers between clubs.
SYSTEM::STRING GuiIsTransferPossible(int playerId, int fromTeam, int toTeam);
SYSTEM::STRING GuiTransferPlayer(int playerId, int fromTeam, int toTeam);
