/*
 * Counts cards in a player's match statistics, answers questions about them and sorts position
 * codes into groups. The card queries give false for a null player, so a false answer does not
 * prove that the opposite holds.
 */
#include "gamedb/team_sheet_cards.h"

#include "gamedb/team_sheet.h"

void TEAMSHEETPLAYER_addYellowCard(TeamSheetPlayer* player) {
    if (player) ++player->stats.yellowCards;
}

void TEAMSHEETPLAYER_sendOff(TeamSheetPlayer* player) {
    if (!player) return;
    ++player->stats.redCards;
    player->leftThePitch = 1;
}

bool TEAMSHEETPLAYER_isSentOff(const TeamSheetPlayer* player) {
    return player && player->stats.redCards > 0;
}

bool TEAMSHEETPLAYER_hasNoCards(const TeamSheetPlayer* player) {
    return player && player->stats.redCards == 0 && player->stats.yellowCards == 0;
}

bool TEAMSHEETPLAYER_isBookedOnce(const TeamSheetPlayer* player) {
    return player && player->stats.redCards == 0 && player->stats.yellowCards == 1;
}

int TEAMSHEET_positionGroup(int position) {
    static const signed char kGroups[36] = {0, 1, 2, 2, 1, 1, 1, 3, 3, 4, 4, 4, 4, 4, 5, 5, 4, 4,
                                            4, 6, 6, 4, 4, 4, 4, 4, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8};
    return position >= 0 && position < 36 ? kGroups[position] : -1;
}

bool TEAMSHEET_isSamePositionGroup(int a, int b) {
    int ga = TEAMSHEET_positionGroup(a);
    // Two codes outside the table both give -1 and would compare equal, so the first group must be
    // valid before the two are matched.
    return ga >= 0 && ga == TEAMSHEET_positionGroup(b);
}
