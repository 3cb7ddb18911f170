/*
 * Answers the transfer screens' calls by asking the career's transfer code and the story database,
 * then writing the answers as named fields of a result handle. The availability checks share one
 * path: the deal's players are gathered into a bounded list, a check returns a code, and the code
 * picks the wording written beside it. Prices and budgets go out both as a number and as a text
 * with one decimal. One piece of state outlives a call, the opening budget of the market window,
 * which the budget query itself records; it has to be queried before the club's first deal to
 * catch that figure.
 */
#include "frontend/natives/transfer_natives.h"

#include <cmath>
#include <string>
#include <vector>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/story/story_engine.h"
#include "career/transfer/transfer_events.h"
#include "career/transfer/transfer_lists.h"
#include "career/transfer/transfer_market.h"
#include "frontend/native_table.h"
#include "frontend/natives/number_text_natives.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "platform/error.h"
#include "system/settings_database.h"

namespace transfer_natives_detail {

// The players of one deal that a check holds, the requested one included: the purchase and squad
// checks hold 7, the sale check 10.
constexpr int kCheckIds = 7;
constexpr int kSellIds = 10;
// The objectives a transfer event shows.
constexpr int kObjectives = 6;

// The listed ids and the requested player; false, with the reason on the alert channel, when the
// count does not fit the list or the check.
bool dealIds(const char* native, int playerId, int count, const GuiCommaList& list, int room,
             std::vector<int>* ids) {
    // The requested player takes a place too: with room for 7, a count of 6 passes (6 + 1 = 7) and
    // a count of 7 is refused. The test against the list's own length keeps the loop below from
    // reading past its end.
    if (count < 0 || count > list.count() || count + 1 > room) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %s: %d players of the deal do not fit (the list holds %d, the check "
                      "%d); nothing checked\n",
                      native, count, list.count(), room - 1);
        // The callers return at once on this, so the result gets no availability, title or desc
        // field.
        return false;
    }
    ids->clear();
    for (int i = 0; i < count; ++i)
        ids->push_back(list.intItem(i));
    // Added last and not counted in count, so a count of 0 still gives the check a list of one.
    ids->push_back(playerId);
    return true;
}

void writeAvailability(GuiResultHandle& result, int code, const SYSTEM::STRING& title,
                       const SYSTEM::STRING& desc) {
    result.Field("availability").SetInt(code);
    result.Field("title").SetString(title);
    result.Field("desc").SetString(desc);
}

// The limit as the wording quotes it, 30 when the setting is absent. The checks themselves are not
// handed this number.
int maxTeamSize() {
    return SettingsDatabase::Instance().GetIntDefault("PLAYER/TRANSFER_MAX_TEAM_SIZE", 30);
}

// Gives an empty string while there is no language manager.
SYSTEM::STRING text(int id) {
    LanguageManager* lang = LANG_getManager();
    return lang ? lang->getText(id) : SYSTEM::STRING();
}

// The budget of the transfer window the market last showed, in tenths of a million.
struct OpeningBudget {
    // The start values stand for no window recorded yet.
    int block = -1;
    int team = 0;
    long tenths = 0;
};
OpeningBudget gOpening;

void writeValue(GuiResultHandle& result, float value) {
    result.Field("value").SetFloat(value);
    SYSTEM::STRING text;
    GUI::formatFloatOneDecimal(value, &text);
    result.Field("strValue").SetString(text);
}

} // namespace transfer_natives_detail

namespace trnd = transfer_natives_detail;

// Title and desc are in-out: a code without a case leaves both as the caller set them, and the
// refusals replace the description alone. Callers therefore put their default wording in first.
void GUI::transferAvailabilityText(int n, int code, SYSTEM::STRING* title, SYSTEM::STRING* desc,
                                   const SYSTEM::STRING& playerName) {
    switch (code) {
    case TRANSFER_RIVAL_REFUSES:
        *desc = LANG_formatTextWithString(11070, playerName);
        break;
    // These four codes share one wording; the "availability" field still tells them apart.
    case TRANSFER_PLAYER_REFUSES:
    case TRANSFER_SQUAD_TOO_SMALL:
    case TRANSFER_TOO_FEW_OUTFIELD:
    case TRANSFER_TOO_FEW_KEEPERS:
        *desc = LANG_formatTextWithString(11069, playerName);
        break;
    case TRANSFER_ALREADY_SOLD:
        *title = trnd::text(11254);
        *desc = LANG_formatTextWithString(11255, playerName);
        break;
    // The purchase and sale checks pass the squad limit as n, while the squad check passes 0.
    case 9:
        *title = SYSTEM::STRING();
        *desc = LANG_formatTextWithInt(904, &n);
        break;
    default:
        break;
    }
}

bool GuiIsTransferMarketEvent() {
    return STORY_isCurrentTransferMarketEvent();
}

bool GuiParamIsTransferMarketEvent(int eventId) {
    return STORY_isTransferMarketEvent(eventId);
}

void GuiGetTransferEvent(GuiResultHandle& result) {
    int skillTarget = 0;
    float budget = 0.0f;
    TRANSFER_getEventTargets(&skillTarget, &budget);
    result.Field("skillTarget").SetInt(skillTarget);
    result.Field("budget").SetFloat(budget);
    SYSTEM::STRING text;
    GUI::formatFloatOneDecimal(budget, &text);
    result.Field("budgetStr").SetString(text);
}

void GuiGetTransferBudgetLeft(GuiResultHandle& result) {
    const int user = STORY_state().userTeam;
    // Deals are looked up by the event's block, not by the event itself, so events of one block
    // draw on the same budget.
    const int block = TRANSFER_blockOf(TRANSFER_getCurrentEvent());
    // Fees are kept in tenths of a million: summed whole, so that many deals add up exactly.
    long spent = 0;
    bool dealt = false;
    const DB::FieldEquals ofBlock("eventid", block);
    STORYDB_forEach(STORYDB_STORY, "transferredplayers", &ofBlock, [&](const DB::Row& row) {
        // A row with 12 and 5 is a fee of 125 tenths, or 12.5 million.
        const long fee = long(row.getInt("valueinteger")) * 10 + row.getInt("valuefraction");
        if (row.getInt("newteamid") == user) spent += fee;
        // A sale counts as negative spending, so the total can fall below zero and the budget left
        // can exceed the opening one.
        if (row.getInt("oldteamid") == user) spent -= fee;
        // Kept apart from the total, because a purchase and a sale for the same fee bring spent
        // back to 0 although the club has dealt.
        dealt = dealt || row.getInt("newteamid") == user || row.getInt("oldteamid") == user;
    });
    // The event's budget follows the club's rating band, which the window's own deals move: the
    // budget is the one the window opened with, kept from before the club's first deal in it.
    trnd::OpeningBudget& opening = trnd::gOpening;
    // Without a deal the budget is read again at each query, so it follows the club's rating until
    // the first deal. After that the kept figure holds unless the block or the user's team
    // differs.
    if (!dealt || opening.block != block || opening.team != user) {
        float budget = 0.0f;
        TRANSFER_getEventTargets(nullptr, &budget);
        // Rounded, not cut: 20.3 as a float lies just under 20.3, and cutting would give 202
        // tenths where 203 is meant.
        opening = {block, user, std::lround(double(budget) * 10.0)};
    }
    // With an opening budget of 203 tenths, a purchase for 125 and a sale for 40, spent is 85 and
    // 118 remain, shown as 11.8. Nothing stops the result at zero.
    const float left = float(double(opening.tenths - spent) / 10.0);
    result.Field("budgetLeft").SetFloat(left);
    SYSTEM::STRING text;
    GUI::formatFloatOneDecimal(left, &text);
    result.Field("budgetLeftStr").SetString(text);
}

void GuiGetTransferObjectives(GuiResultHandle& result) {
    std::vector<TransferObjective> objectives;
    TRANSFER_getCurrentEventObjectives(&objectives);
    int n = int(objectives.size());
    if (n > trnd::kObjectives) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiGetTransferObjectives: transfer event %d has %d objectives; the "
                      "screen shows the first %d\n",
                      TRANSFER_getCurrentEvent(), n, trnd::kObjectives);
        n = trnd::kObjectives;
    }
    // The count after the cut, so it matches the number of elements written below.
    result.Field("numObjectives").SetInt(n);
    for (int i = 0; i < n; ++i) {
        result.Field("types", i).SetInt(objectives[i].objectiveId);
        result.Field("playerIdToSells", i).SetInt(objectives[i].playerId);
        result.Field("descs", i).SetString(objectives[i].text);
    }
}

void GuiGetPlayerBuyingValue(GuiResultHandle& result, int overall, int age, int positionClass) {
    trnd::writeValue(result, TRANSFER_getBuyingPrice(overall, age, positionClass));
}

void GuiGetPlayerSellingValue(GuiResultHandle& result, int overall, int age, int positionClass) {
    trnd::writeValue(result, TRANSFER_getSellingPrice(overall, age, positionClass, -1));
}

void GuiGetPlayerSellingValueByPlayerId(GuiResultHandle& result, int playerId, int teamId) {
    trnd::writeValue(result, TRANSFER_getPlayerValue(playerId, true, teamId));
}

void GuiIsSquadValidAfterTransfer(GuiResultHandle& result, int playerId, int teamId,
                                  int /*ignored*/, int count, const GuiCommaList& list) {
    std::vector<int> ids;
    if (!trnd::dealIds("GuiIsSquadValidAfterTransfer", playerId, count, list, trnd::kCheckIds,
                       &ids))
        return;
    const int code = TRANSFER_checkSquadAfterTransfer(teamId, int(ids.size()), ids.data());
    // Both start empty and no player name is passed, so a code without a case gives blank texts.
    SYSTEM::STRING title, desc;
    GUI::transferAvailabilityText(0, code, &title, &desc, SYSTEM::STRING());
    trnd::writeAvailability(result, code, title, desc);
}

void GuiIsPlayerAvailableToBuy(GuiResultHandle& result, int playerId, int sellingTeam, int skill,
                               int count, const GuiCommaList& list) {
    std::vector<int> ids;
    if (!trnd::dealIds("GuiIsPlayerAvailableToBuy", playerId, count, list, trnd::kCheckIds, &ids))
        return;
    const int code = TRANSFER_checkBuy(playerId, sellingTeam, skill, int(ids.size()), ids.data());
    // The default title is set first; a code without a case shows it with an empty description.
    SYSTEM::STRING title = trnd::text(11068), desc;
    GUI::transferAvailabilityText(trnd::maxTeamSize(), code, &title, &desc,
                                  GAMEDB_getPlayerName(playerId));
    trnd::writeAvailability(result, code, title, desc);
}

void GuiIsPlayerAvailableToSell(GuiResultHandle& result, int playerId, int /*ignored*/, int count,
                                const GuiCommaList& list) {
    std::vector<int> ids;
    if (!trnd::dealIds("GuiIsPlayerAvailableToSell", playerId, count, list, trnd::kSellIds, &ids))
        return;
    const int code = TRANSFER_checkSell(playerId, -1, int(ids.size()), ids.data());
    const SYSTEM::STRING name = GAMEDB_getPlayerName(playerId);
    // The defaults are the same texts as the already-sold case, so a code without a case of its
    // own keeps that wording.
    SYSTEM::STRING title = trnd::text(11254), desc = LANG_formatTextWithString(11255, name);
    GUI::transferAvailabilityText(trnd::maxTeamSize(), code, &title, &desc, name);
    trnd::writeAvailability(result, code, title, desc);
}

void GuiGetTeamToBuyPlayer(GuiResultHandle& result, int playerId) {
    const int team = TRANSFER_pickBuyingTeam(playerId);
    if (team == 0)
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiGetTeamToBuyPlayer: no club can buy player %d\n", playerId);
    // Both fields are written even when no club was found: the id is then 0 and the name empty.
    result.Field("id").SetInt(team);
    result.Field("name").SetString(team != 0 ? LANG_getTeamName(team) : SYSTEM::STRING());
}

void GuiTRConfirmTransfer(int playerId, int sellingTeam, int buyingTeam, float fee,
                          int objectiveId) {
    // The native returns nothing, so a failed transfer shows only on the alert channel.
    if (!TRANSFER_record(playerId, sellingTeam, buyingTeam, fee, objectiveId))
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiTRConfirmTransfer: player %d was not transferred from %d to %d\n",
                      playerId, sellingTeam, buyingTeam);
}
