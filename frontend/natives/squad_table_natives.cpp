/*
 * Fills the squad screens' result tables from the game database and the season story. Each table
 * native runs one query per table or per player, puts titles in "colNames", and writes cells whose
 * names carry row and column, so the column numbers used for the cells must agree with the order
 * of the titles. The helpers in squad_table_detail do the cell writing and are shared by the
 * tables, while the biography card reuses the price, text reference and attribute list. The season
 * story adds a price column and moves the columns after it by one.
 */
#include "frontend/natives/squad_table_natives.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "career/story/story_calendar.h"
#include "career/story/story_db.h"
#include "career/story_match.h"
#include "career/transfer/transfer_market.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "frontend/game_state_queries.h"
#include "frontend/native_table.h"
#include "frontend/natives/number_text_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/tournament_natives.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"

// The order here is the order of the attribute columns on screen: titles and cells are both
// produced by walking this array, so an entry moves both at once. _overall must stay first,
// because the tables that show the overall rating in a column of its own start from index 1 to
// skip it. The array has to keep exactly GUI_ATTRIBUTE_COLUMNS entries, since the loops read that
// many.
const GuiAttributeColumn GuiAttributeColumns[GUI_ATTRIBUTE_COLUMNS] = {
    {"_overall", 327},
    {"_VATacceleration", 334},
    {"_VATaggression", 335},
    {"_VATpace", 318},
    {"_VATstamina", 328},
    {"_VATstrength", 329},
    {"_VATbalance", 338},
    {"_VATmarking", 315},
    {"_VATtackling", 330},
    {"_VATballcontrol", 339},
    {"_VATdribbling", 303},
    {"_VATcrossing", 301},
    {"_VATheading", 308},
    {"_VATpassing", 319},
    {"_VATlongballs", 312},
    {"_VATshotaccuracy", 325},
    {"_VATshotpower", 326},
    {"_VATanticipation", 336},
    {"_VATplayercomposure", 340},
    {"_VATcreativity", 341},
    {"_VATreflexes", 323},
    {"_VATrushing", 324},
    {"_VAThandling", 307},
    {"_VATgkpositioning", 321},
};

namespace squad_table_detail {

// A cell of row r and column c: "data_r_c", "image_r_c" or "cellid_r_c".
void cell(GuiResultHandle& result, const char* kind, int r, int c, const SYSTEM::STRING& value) {
    // 48 bytes hold the longest name used here: "cellid", two underscores and two full-width ints
    // come to 31 with the terminator.
    char name[48];
    std::snprintf(name, sizeof name, "%s_%d_%d", kind, r, c);
    result.Field(name).SetString(value);
}
void cellInt(GuiResultHandle& result, const char* kind, int r, int c, int value) {
    cell(result, kind, r, c, SYSTEM::STRING(value));
}
void cellText(GuiResultHandle& result, const char* kind, int r, int c, const char* value) {
    cell(result, kind, r, c, SYSTEM::STRING(value));
}

// "$" and the decimal of a text id: a title the front end resolves itself.
SYSTEM::STRING textReference(int textId) {
    // "$", a sign and ten digits need 13 bytes with the terminator, so any int fits in 16.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "$%d", textId);
    return SYSTEM::STRING(buffer);
}

// The fixed titles, then "," and the localized title of each attribute column from `first`.
SYSTEM::STRING columnNames(const char* fixed, int first) {
    // The caller's fixed titles carry no trailing comma, as each attribute title brings its own in
    // front. With six fixed titles and `first` 0 the string names 6 + 24 = 30 columns, which must
    // equal the caller's "numColumns".
    SYSTEM::STRING names(fixed);
    LanguageManager* lang = LANG_getManager();
    for (int i = first; i < GUI_ATTRIBUTE_COLUMNS; ++i) {
        names.AppendText(",");
        names.Append(lang->getText(GuiAttributeColumns[i].titleText));
    }
    return names;
}

// The cells every squad row has: the id, the injury and card icons, number, name and position.
void commonCells(GuiResultHandle& result, int r, const DB::Row& row) {
    cellInt(result, "cellid", r, 0, row.getInt("playerid"));
    // An icon cell is written only when there is something to show; otherwise the field is not set
    // at all.
    if (row.getInt("_injury") != 0) cellText(result, "image", r, 0, "elements/sm_inj.swf");
    // One image cell serves both cards, and red is tested first: a player with both flags set
    // shows only the red one.
    if (row.getInt("_red") != 0)
        cellText(result, "image", r, 1, "elements/sm_red.swf");
    else if (row.getInt("_yellow") != 0)
        cellText(result, "image", r, 1, "elements/sm_yell.swf");
    cell(result, "data", r, 2, row.getString("jerseynumber"));
    cell(result, "data", r, 3, row.getString("_name"));
    // Position names are consecutive texts from 600, so position 0 becomes "$600" and position 25
    // "$625".
    cell(result, "data", r, 4, textReference(600 + row.getInt("preferredposition1")));
}

// Attribute columns first..23 into the data cells from column `at`.
void attributeCells(GuiResultHandle& result, int r, const DB::Row& row, int first, int at) {
    // Subtracting `first` keeps the cells contiguous whatever attribute comes first. With first 1
    // and at 8, index 1 lands in column 8 and index 23 in column 30, the last of 31 columns.
    for (int i = first; i < GUI_ATTRIBUTE_COLUMNS; ++i)
        cell(result, "data", r, at + i - first, row.getString(GuiAttributeColumns[i].field));
}

// Whether the list names the player (each item read as a decimal number).
bool listed(const GuiCommaList& list, int playerId) {
    for (int k = 0; k < list.count(); ++k)
        if (list.intItem(k) == playerId) return true;
    return false;
}

// A player's price in millions: the selling or the buying price of his overall, age and the
// position class of his preferred position, offered to no particular club.
float price(const DB::Row& row, bool selling) {
    const int overall = row.getInt("_overall");
    const int age = row.getInt("_age");
    const int playerClass = GUI_getPositionClass(row.getInt("preferredposition1"));
    return selling ? TRANSFER_getSellingPrice(overall, age, playerClass, -1)
                   : TRANSFER_getBuyingPrice(overall, age, playerClass);
}

// The price cells of column 6: its text with one decimal and the float itself.
void priceCells(GuiResultHandle& result, int r, float value) {
    SYSTEM::STRING text;
    GUI::formatFloatOneDecimal(value, &text);
    cell(result, "data", r, 6, text);
    // The name is built by hand because cell() writes strings only, and this field must hold a
    // float.
    char name[48];
    std::snprintf(name, sizeof name, "cellid_%d_6", r);
    result.Field(name).SetFloat(value);
}

// Which players an objective's table lists, by the objective type: a range of preferred
// positions, starters only, or one player; and whether its price is the selling one.
struct ObjectiveRows {
    // Both ends of the range are included. A type without a case of its own, such as 512, keeps
    // these defaults: positions 0 to 32, substitutes too, at the selling price.
    int low = 0, high = 32;
    bool startersOnly = false;
    bool onePlayer = false;
    bool selling = true;
};
// Turns an objective type into the filter that GuiGetSquadDataByObjective applies to each row.
// Types 501 to 503, 504 to 506 and 509 to 511 repeat the same three position ranges; what tells
// them apart is decided after the switch. The second and third ranges overlap, so a player at
// position 23 passes for 502 and for 503.
ObjectiveRows objectiveRows(int type) {
    ObjectiveRows o;
    switch (type) {
    case 501:
    case 504:
    case 509:
        o.low = 1;
        o.high = 8;
        break;
    case 502:
    case 505:
    case 510:
        o.low = 9;
        o.high = 25;
        break;
    case 503:
    case 506:
    case 511:
        o.low = 21;
        o.high = 31;
        break;
    case 507:
        // The range stays at its defaults but is not consulted: the row filter compares the player
        // id instead.
        o.onePlayer = true;
        break;
    case 508:
        o.low = 0;
        o.high = 0;
        break;
    case 513:
    case 514:
        o.low = 0;
        o.high = 35;
        break;
    default:
        break;
    }
    // 504 to 506 are the ranges of 501 to 503 narrowed to starters.
    o.startersOnly = type >= 504 && type <= 506;
    // The buying price applies to 508 to 511 and to 514. Type 513 lists the same positions as 514
    // but at the selling price.
    o.selling = !(type >= 508 && type <= 511) && type != 514;
    return o;
}

} // namespace squad_table_detail

namespace GUI {
// The players the story has injured who are still injured in the game database.
std::vector<int> getStoryInjuredPlayers() {
    std::vector<int> injured;
    STORYDB_forEach(STORYDB_STORY, "injuredplayers", nullptr,
                    [&](const DB::Row& row) { injured.push_back(row.getInt("playerid")); });
    // Checked after the visit: each check is a query of its own.
    std::vector<int> still;
    // The story's list says who was injured by it; only a player whose `_injury` is still above 0
    // in the game database stays on the list.
    for (int id : injured) {
        GuiQueryRows rows(GAMEDB_getInterface(), "players");
        rows.query().where(DB::FieldEquals("playerid", id)).joinSecond("playerstats");
        if (rows.row(0).getInt("_injury") > 0) still.push_back(id);
    }
    return still;
}
} // namespace GUI

namespace GUI {

GameDate getCurrentMatchDate() {
    // Also the base from which GuiGetPlayerBio counts the return date of an injured player.
    if (GuiIsInSeasonMode()) return STORY_getCurrentEventDate();
    return GameDate::fromDbValue(getTournament()->currentGame().gameNumber);
}

} // namespace GUI

void GuiGetSquadData(GuiResultHandle& result, int teamId) {
    using namespace squad_table_detail;
    // Six fixed columns (0 to 5) and all 24 attributes, the overall rating among them, in columns
    // 6 to 29.
    result.Field("numColumns").SetInt(30);
    result.Field("colNames").SetString(columnNames(" , ,$5553,$1192,$827,$829", 0));
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    rows.query()
        .where(DB::FieldEquals("teamid", teamId))
        .joinSecond("players", "playerstats", "playerwrite");
    // Positions in the order of their texts: 0, 1, 10, 11, ... 2, 20, ...
    GUI::sortRowsByText(rows.result(), "preferredposition1", 1);
    const int n = rows.count();
    // Every row found is written, so the count is known before the loop, unlike in the tables that
    // filter.
    result.Field("numRows").SetInt(n);
    for (int r = 0; r < n; ++r) {
        const DB::Row row = rows.row(r);
        commonCells(result, r, row);
        cell(result, "data", r, 5, row.getString("_age"));
        attributeCells(result, r, row, 0, 6);
    }
}

SYSTEM::STRING GuiGetCurrentMatchDate() {
    return GAMEDB_formatDate(GUI::getCurrentMatchDate());
}

// Reads the whole squad once and drops rows one test at a time: position range or single player,
// starters, the leave-out list, then story injuries. The last two also apply to the single player
// of type 507, so that table can come out empty.
void GuiGetSquadDataByObjective(GuiResultHandle& result, int teamId, int type, int playerId,
                                const GuiCommaList& leaveOut) {
    using namespace squad_table_detail;
    const bool season = GuiIsInSeasonMode();
    result.Field("numColumns").SetInt(season ? 31 : 30);
    // The overall rating has its own fixed column, so the attributes start at index 1: 8 + 23 = 31
    // columns in the season story, 7 + 23 = 30 outside it.
    result.Field("colNames")
        .SetString(columnNames(
            season ? " , ,$5553,$1192,$827,$828,$5483,$829" : " , ,$5553,$1192,$827,$828,$829", 1));
    const ObjectiveRows wanted = objectiveRows(type);
    // Fetched once ahead of the loop, because it runs a query for each player on the story's list.
    const std::vector<int> injured = GUI::getStoryInjuredPlayers();
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    rows.query()
        .where(DB::FieldEquals("teamid", teamId))
        .joinSecond("players", "playerstats", "playerwrite");
    GUI::sortRowsByInt(rows.result(), "_overall", -1);
    // `r` counts rows written and `i` rows read. If the second of three players is dropped, the
    // others become rows 0 and 1 and "numRows" is 2; using `i` for the cells would leave a hole.
    int r = 0;
    const int n = rows.count();
    for (int i = 0; i < n; ++i) {
        const DB::Row row = rows.row(i);
        const int id = row.getInt("playerid");
        const int position = row.getInt("preferredposition1");
        // The conditional binds more loosely than ||, so the whole range test is its second
        // branch. For type 502 position 8 is skipped and 9 kept.
        if (wanted.onePlayer ? id != playerId : position < wanted.low || position > wanted.high)
            continue;
        // `position` is the player's place in the team, not his preferred position; places below
        // 32 count as starting ones here.
        if (wanted.startersOnly && row.getInt("position") >= 32) continue;
        if (listed(leaveOut, id)) continue;
        bool isInjured = false;
        for (int k : injured)
            isInjured = isInjured || k == id;
        if (isInjured) continue;
        commonCells(result, r, row);
        cellInt(result, "data", r, 5, row.getInt("_overall"));
        if (season) {
            priceCells(result, r, price(row, wanted.selling));
            cell(result, "data", r, 7, row.getString("_age"));
            attributeCells(result, r, row, 1, 8);
        } else {
            cell(result, "data", r, 6, row.getString("_age"));
            attributeCells(result, r, row, 1, 7);
        }
        ++r;
    }
    result.Field("numRows").SetInt(r);
}

void GuiGetPlayerBio(GuiResultHandle& result, int playerId) {
    using namespace squad_table_detail;
    GuiQueryRows rows(GAMEDB_getInterface(), "players");
    rows.query()
        .where(DB::FieldEquals("playerid", playerId))
        .joinSecond("playerstats", "playerwrite");
    // Returns before any field is set, so the reply stays empty.
    if (rows.count() == 0) return;
    const DB::Row row = rows.row(0);
    result.Field("fullname").SetString(row.getString("_fullname"));
    result.Field("pos").SetString(textReference(600 + row.getInt("preferredposition1")));
    // Right, left, both; a foot the database does not know gets no text.
    static const char* const kFeet[3] = {"$1133", "$774", "$1134"};
    const int foot = row.getInt("preferredfoot");
    if (foot >= 0 && foot <= 2) result.Field("preferredfoot").SetText(kFeet[foot]);
    if (GuiIsInSeasonMode()) {
        GuiQueryRows links(GAMEDB_getInterface(), "teamplayerlinks");
        links.query().where(DB::FieldEquals("playerid", playerId));
        const bool selling = links.row(0).getInt("teamid") != STORY_getUserTeamId();
        SYSTEM::STRING text;
        GUI::formatFloatOneDecimal(price(row, selling), &text);
        // "value" is a text with one decimal in the season story and the integer -1 outside it; a
        // reader has to expect both types.
        result.Field("value").SetString(text);
    } else {
        result.Field("value").SetInt(-1);
    }
    result.Field("age").SetInt(row.getInt("_age"));
    result.Field("red").SetInt(row.getInt("_red"));
    result.Field("yellow").SetInt(row.getInt("_yellow"));
    const int daysOut = row.getInt("_injury");
    // `_injury` is used as a number of days. At 0 the field "injuryTxt" is not set.
    if (daysOut != 0) {
        // A match on day 100 and 12 days out give day 112 as the return date.
        const GameDate back{GUI::getCurrentMatchDate().day + daysOut};
        LanguageManager* lang = LANG_getManager();
        // Text 1508 is the pattern, filled in this order with surname, injury name and return
        // date. Injury names are consecutive from 5712, so type 3 reads text 5715.
        result.Field("injuryTxt")
            .SetString(SYSTEM::FormatWithThreeStrings(
                lang->getText(1508), row.getString("surname"),
                lang->getText(5712 + row.getInt("injurytype")), GAMEDB_formatDate(back)));
    }
    for (int i = 0; i < GUI_ATTRIBUTE_COLUMNS; ++i) {
        // Titles go out as "$" references here, whereas columnNames puts the localized text itself
        // into the tables' titles.
        result.Field("attribName", i).SetString(textReference(GuiAttributeColumns[i].titleText));
        result.Field("attribVal", i).SetString(row.getString(GuiAttributeColumns[i].field));
    }
    result.Field("assetID").SetInt(row.getInt("assetid"));
}

void GuiGetTopPlayers(GuiResultHandle& result, int teamId, int maxRows, int type,
                      const GuiCommaList& leaveOut) {
    using namespace squad_table_detail;
    result.Field("numColumns").SetInt(31);
    result.Field("colNames").SetString(columnNames(" , ,$5553,$1192,$827,$828,$5483,$829", 1));
    // Types 508 to 511 become groups 1 to 4. Any other type gives 0, which means no restriction by
    // group.
    const int group = type >= 508 && type <= 511 ? type - 507 : 0;
    // The story's list is read first, best first: each player is then looked up by a query of
    // his own.
    struct Top {
        int teamId, playerId, overall;
    };
    std::vector<Top> top;
    // The conditions are named locals because the visit receives a pointer to one of them, which
    // must stay valid until it ends.
    const DB::FieldNotEquals otherClub("teamid", teamId);
    const DB::FieldEquals inGroup("position", group);
    const DB::And both(otherClub, inGroup);
    STORYDB_forEach(
        STORYDB_STORY, "topplayers",
        group != 0 ? static_cast<const DB::Predicate*>(&both) : &otherClub,
        [&](const DB::Row& row) {
            top.push_back({row.getInt("teamid"), row.getInt("playerid"), row.getInt("overall")});
        });
    // Stable, so players of equal overall keep the order of the story's list.
    std::stable_sort(top.begin(), top.end(),
                     [](const Top& a, const Top& b) { return a.overall > b.overall; });
    int r = 0;
    // maxRows limits the rows written, not the candidates tried: a player who is skipped is
    // replaced by the next best. A maxRows of 0 gives an empty table.
    for (size_t i = 0; i < top.size() && r < maxRows; ++i) {
        const Top& t = top[i];
        if (listed(leaveOut, t.playerId)) continue;
        // A player no longer at that club is not offered, and takes no row.
        GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
        rows.query()
            .where(DB::And(DB::FieldEquals("playerid", t.playerId),
                           DB::FieldEquals("teamid", t.teamId)))
            .join("players", "playerwrite")
            .joinSecond("playerstats");
        if (rows.count() == 0) continue;
        const DB::Row row = rows.row(0);
        // These rows do not use commonCells: the cellid fields also carry the club's id, asset id
        // and name, and no injury or card icons are set.
        cellInt(result, "cellid", r, 0, t.playerId);
        cellInt(result, "cellid", r, 1, t.teamId);
        cellInt(result, "cellid", r, 2, GUI::getTeamAssetId(t.teamId));
        cell(result, "cellid", r, 3, LANG_getTeamName15(t.teamId));
        cell(result, "data", r, 2, row.getString("jerseynumber"));
        cell(result, "data", r, 3, row.getString("_name"));
        cell(result, "data", r, 4, textReference(600 + row.getInt("preferredposition1")));
        // This is the rating in the game database, while the rows are ordered by the one in the
        // story's list, so the column need not descend strictly.
        cellInt(result, "data", r, 5, row.getInt("_overall"));
        priceCells(result, r, price(row, false));
        cell(result, "data", r, 7, row.getString("_age"));
        attributeCells(result, r, row, 1, 8);
        ++r;
    }
    result.Field("numRows").SetInt(r);
}
