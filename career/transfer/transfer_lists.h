// The story's transfer records as the story engine reads them: the current transfer event, the
// players moved by a transfer event (filed under the event's decade) and whether a player has
// moved in the story at all. The market itself (prices, refusals, buyers) builds on these.
#pragma once
#include <vector>

// Side 0: the players the user's club bought; side 1: those it sold.
enum TransferSide : int { TRANSFER_BOUGHT = 0, TRANSFER_SOLD = 1 };

void TRANSFER_setCurrentEvent(int eventId);
int TRANSFER_getCurrentEvent();
// The decade a transfer event files its transfers under.
int TRANSFER_blockOf(int eventId);
// True when the story database has a "transferredplayers" row for the player.
bool TRANSFER_isPlayerTransferred(int playerId);
// The player ids of the event's transfers of one side, in table order.
std::vector<int> TRANSFER_getEventTransfers(int eventId, int side);
// The same, only those made for objectives of the class ("position" of the row).
std::vector<int> TRANSFER_getEventTransfersByPosition(int eventId, int side, int position);
