#include "frontend/natives/squad_table_natives.h"

#include <cstdio>

#include "career/story/story_calendar.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "frontend/game_state_queries.h"
#include "frontend/native_table.h"
#include "frontend/natives/pick_list_natives.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"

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
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "$%d", textId);
    return SYSTEM::STRING(buffer);
}

// The fixed titles, then "," and the localized title of each attribute column from `first`.
SYSTEM::STRING columnNames(const char* fixed, int first) {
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
    if (row.getInt("_injury") != 0) cellText(result, "image", r, 0, "elements/sm_inj.swf");
    if (row.getInt("_red") != 0)
        cellText(result, "image", r, 1, "elements/sm_red.swf");
    else if (row.getInt("_yellow") != 0)
        cellText(result, "image", r, 1, "elements/sm_yell.swf");
    cell(result, "data", r, 2, row.getString("jerseynumber"));
    cell(result, "data", r, 3, row.getString("_name"));
    cell(result, "data", r, 4, textReference(600 + row.getInt("preferredposition1")));
}

// Attribute columns first..23 into the data cells from column `at`.
void attributeCells(GuiResultHandle& result, int r, const DB::Row& row, int first, int at) {
    for (int i = first; i < GUI_ATTRIBUTE_COLUMNS; ++i)
        cell(result, "data", r, at + i - first, row.getString(GuiAttributeColumns[i].field));
}

} // namespace squad_table_detail

namespace GUI {

GameDate getCurrentMatchDate() {
    if (GuiIsInSeasonMode()) return STORY_getCurrentEventDate();
    return GameDate::fromDbValue(getTournament()->currentGame().gameNumber);
}

} // namespace GUI

void GuiGetSquadData(GuiResultHandle& result, int teamId) {
    using namespace squad_table_detail;
    result.Field("numColumns").SetInt(30);
    result.Field("colNames").SetString(columnNames(" , ,$5553,$1192,$827,$829", 0));
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    rows.query()
        .where(DB::FieldEquals("teamid", teamId))
        .joinSecond("players", "playerstats", "playerwrite");
    // Positions in the order of their texts: 0, 1, 10, 11, ... 2, 20, ...
    GUI::sortRowsByText(rows.result(), "preferredposition1", 1);
    const int n = rows.count();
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
