// The transfer screens of the season story: whether an event is a transfer market, its budget,
// skill target and objectives, player prices, the purchase, sale and squad checks with their
// wording, the club that buys a player the user sells and the confirmation of a transfer.
#pragma once
#include "system/string.h"

class GuiResultHandle;
class GuiCommaList;

namespace GUI {
// The title and description of an availability code (n: the number text 904 names).
void transferAvailabilityText(int n, int code, SYSTEM::STRING* title, SYSTEM::STRING* desc,
                              const SYSTEM::STRING& playerName);
} // namespace GUI

bool GuiIsTransferMarketEvent();
bool GuiParamIsTransferMarketEvent(int eventId);
void GuiGetTransferEvent(GuiResultHandle& result);
// What the user may still spend in the current transfer event: its budget less the fees of the
// players bought in it, plus the fees of those sold ("budgetLeft", "budgetLeftStr").
void GuiGetTransferBudgetLeft(GuiResultHandle& result);
void GuiGetTransferObjectives(GuiResultHandle& result);
void GuiGetPlayerBuyingValue(GuiResultHandle& result, int overall, int age, int positionClass);
void GuiGetPlayerSellingValue(GuiResultHandle& result, int overall, int age, int positionClass);
void GuiGetPlayerSellingValueByPlayerId(GuiResultHandle& result, int playerId, int teamId);
void GuiIsSquadValidAfterTransfer(GuiResultHandle& result, int playerId, int teamId, int ignored,
                                  int count, const GuiCommaList& ids);
void GuiIsPlayerAvailableToBuy(GuiResultHandle& result, int playerId, int sellingTeam, int skill,
                               int count, const GuiCommaList& ids);
void GuiIsPlayerAvailableToSell(GuiResultHandle& result, int playerId, int ignored, int count,
                                const GuiCommaList& ids);
void GuiGetTeamToBuyPlayer(GuiResultHandle& result, int playerId);
void GuiTRConfirmTransfer(int playerId, int sellingTeam, int buyingTeam, float fee,
                          int objectiveId);
