// Bookings of a team-sheet player slot and the position groups of the position codes.
#pragma once

struct TeamSheetPlayer;

// Yellow cards + 1.
void TEAMSHEETPLAYER_addYellowCard(TeamSheetPlayer* player);
// Red cards + 1 and the player leaves the pitch.
void TEAMSHEETPLAYER_sendOff(TeamSheetPlayer* player);
bool TEAMSHEETPLAYER_isSentOff(const TeamSheetPlayer* player);
bool TEAMSHEETPLAYER_hasNoCards(const TeamSheetPlayer* player);
// One yellow card and no red card.
bool TEAMSHEETPLAYER_isBookedOnce(const TeamSheetPlayer* player);

// Group 0-8 of a position code 0-35; -1 outside.
int TEAMSHEET_positionGroup(int position);
// False when either code lies outside 0-35.
bool TEAMSHEET_isSamePositionGroup(int a, int b);
