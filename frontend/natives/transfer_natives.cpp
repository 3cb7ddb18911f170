#include "frontend/natives/transfer_natives.h"

#include <cmath>
#include <string>
#include <vector>

#include "career/story/story_engine.h"
#include "career/transfer/transfer_events.h"
#include "career/transfer/transfer_market.h"
#include "frontend/native_table.h"
#include "gamedb/language_services.h"
#include "gamedb/record_helpers.h"
#include "platform/error.h"
#include "platform/maths.h"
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
    if (count < 0 || count > list.count() || count + 1 > room) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - %s: %d players of the deal do not fit (the list holds %d, the check "
                      "%d); nothing checked\n",
                      native, count, list.count(), room - 1);
        return false;
    }
    ids->clear();
    for (int i = 0; i < count; ++i)
        ids->push_back(list.intItem(i));
    ids->push_back(playerId);
    return true;
}

void writeAvailability(GuiResultHandle& result, int code, const SYSTEM::STRING& title,
                       const SYSTEM::STRING& desc) {
    result.Field("availability").SetInt(code);
    result.Field("title").SetString(title);
    result.Field("desc").SetString(desc);
}

int maxTeamSize() {
    return SettingsDatabase::Instance().GetIntDefault("PLAYER/TRANSFER_MAX_TEAM_SIZE", 30);
}

SYSTEM::STRING text(int id) {
    LanguageManager* lang = LANG_getManager();
    return lang ? lang->getText(id) : SYSTEM::STRING();
}

void writeValue(GuiResultHandle& result, float value) {
    result.Field("value").SetFloat(value);
    result.Field("strValue").SetString(GUI::formatFloatOneDecimal(value));
}

} // namespace transfer_natives_detail

namespace trnd = transfer_natives_detail;

int GUI::intPower(int base, int exponent) {
    if (exponent < 0) {
        const int p = intPower(base, -exponent);
        return p == 0 ? 0 : 1 / p;
    }
    uint32_t result = 1, b = uint32_t(base);
    for (uint32_t e = uint32_t(exponent); e != 0; e >>= 1) {
        if (e & 1) result *= b;
        b *= b;
    }
    return int(result);
}

void GUI::formatFloat(float value, int decimals, SYSTEM::STRING* text, SYSTEM::STRING* integerPart,
                      SYSTEM::STRING* fractionPart) {
    const float x = MATH_roundDecimals(value, decimals);
    const int whole = int(x);
    const int scale = decimals < 1 ? 1 : intPower(10, decimals);
    const float fraction = (x - float(whole)) * float(scale);
    std::string digits;
    int t = scale / 10;
    while (t > 9 && int(fraction / float(t)) == 0) {
        digits += '0';
        t /= 10;
    }
    digits += std::to_string(int(fraction));
    const SYSTEM::STRING wholeText(whole);
    const SYSTEM::STRING fractionText(digits.c_str());
    if (integerPart) *integerPart = wholeText;
    if (fractionPart) *fractionPart = fractionText;
    if (text)
        *text = SYSTEM::STRINGFORMAT(trnd::text(5426))
                    .ArgString(wholeText)
                    .ArgString(fractionText)
                    .Result();
}

SYSTEM::STRING GUI::formatFloatOneDecimal(float value) {
    SYSTEM::STRING out;
    formatFloat(value, 1, &out, nullptr, nullptr);
    return out;
}

void GUI::transferAvailabilityText(int n, int code, SYSTEM::STRING* title, SYSTEM::STRING* desc,
                                   const SYSTEM::STRING& playerName) {
    switch (code) {
    case TRANSFER_RIVAL_REFUSES:
        *desc = LANG_formatTextWithString(11070, playerName);
        break;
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
    case 9:
        *title = SYSTEM::STRING();
        *desc = LANG_formatTextWithInt(904, &n);
        break;
    default:
        break;
    }
}

SYSTEM::STRING GuiConvertFloatToStr(float value) {
    return GUI::formatFloatOneDecimal(value);
}

void GuiConvertFloatToStrWithPrecision(GuiResultHandle& result, float value, int decimals) {
    SYSTEM::STRING text, whole, fraction;
    GUI::formatFloat(value, decimals, &text, &whole, &fraction);
    result.Field("valueStr").SetString(text);
    result.Field("integerPart").SetString(whole);
    result.Field("fractionPart").SetString(fraction);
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
    result.Field("budgetStr").SetString(GUI::formatFloatOneDecimal(budget));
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
    SYSTEM::STRING title = trnd::text(11254), desc = LANG_formatTextWithString(11255, name);
    GUI::transferAvailabilityText(trnd::maxTeamSize(), code, &title, &desc, name);
    trnd::writeAvailability(result, code, title, desc);
}

void GuiGetTeamToBuyPlayer(GuiResultHandle& result, int playerId) {
    const int team = TRANSFER_pickBuyingTeam(playerId);
    if (team == 0)
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiGetTeamToBuyPlayer: no club can buy player %d\n", playerId);
    result.Field("id").SetInt(team);
    result.Field("name").SetString(team != 0 ? LANG_getTeamName(team) : SYSTEM::STRING());
}

void GuiTRConfirmTransfer(int playerId, int sellingTeam, int buyingTeam, float fee,
                          int objectiveId) {
    if (!TRANSFER_record(playerId, sellingTeam, buyingTeam, fee, objectiveId))
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiTRConfirmTransfer: player %d was not transferred from %d to %d\n",
                      playerId, sellingTeam, buyingTeam);
}
