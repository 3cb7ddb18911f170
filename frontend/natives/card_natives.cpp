/*
 * Card queries and one store, written as bodies for the native table: the bodies take typed
 * arguments and either return a value or write fields into the handle they are given. Player data
 * comes from one of two sources, the game database through short-lived query objects or the team
 * sheet, and GuiGetPlayerInfo chooses between them by whether the front end is active. Both card
 * helpers write the same set of fields, so the script sees one card layout whichever source
 * answered. Where a lookup ends early without writing a field, the serialised reply is the empty
 * text.
 */
#include "frontend/natives/card_natives.h"

#include "career/career_state.h"
#include "frontend/native_table.h"
#include "frontend/natives/created_player_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/system_natives.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "gamedb/team_sheet.h"
#include "platform/error.h"
#include "scene/people/dna_code.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <cstdio>
#include <string>

namespace card_natives_detail {

// Indices into a sheet player's attributes array, so they must follow that array's layout.
constexpr int kCardOverall = 0, kCardForm = 21;
// Position codes below this are places in the line-up; this code and those above it send the card
// to another position field, and the team rating leaves them out.
constexpr int kCardBench = 32;
constexpr int kCardLines = 4; // goalkeeper, defence, midfield, attack
// The fewest items each manager list must hold; the highest indices read later are 15 and 3.
constexpr int kManagerListAItems = 16, kManagerListBItems = 4;

// "$" and the position code plus 600: the key of the position's name in the texts.
SYSTEM::STRING cardPositionText(int position) {
    // Position 5 gives "$605". The buffer holds "$", the eleven characters of the longest int and
    // the NUL.
    char text[16];
    std::snprintf(text, sizeof text, "$%d", position + 600);
    return SYSTEM::STRING(text);
}

// A file of the front end's folder exists.
bool cardFrontEndFile(const std::string& name) {
    // Folder and name are joined without a separator, so the setting has to end in a slash as the
    // default does.
    const char* dir = SettingsDatabase::Instance().GetStringDefault("FE_DIR", "data/gui/");
    return DATAFILE_exists((std::string(dir ? dir : "") + name).c_str());
}

// Fills the card from the player's link to this one team; without such a link nothing is written.
void cardFromDatabase(GuiResultHandle& result, int teamId, int playerId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    rows.query()
        .where(DB::And(DB::FieldEquals("teamid", teamId), DB::FieldEquals("playerid", playerId)))
        .joinSecond("players", "playerstats", "playerwrite");
    if (rows.count() == 0) return;
    const DB::Row row = rows.row(0);
    const int preferred = row.getInt("preferredposition1");
    const int position = row.getInt("position");
    const int overall = row.getInt("_overall");
    result.Field("name").SetString(row.getString("_name"));
    result.Field("number").SetInt(row.getInt("jerseynumber"));
    // Position 10 shows as "$610"; position 32 with preferred position 5 shows as "$605".
    result.Field("pos").SetString(cardPositionText(position < kCardBench ? position : preferred));
    // The line follows the preferred position, not the one shown in "pos", so the two can differ
    // for a player fielded elsewhere.
    result.Field("linepos").SetInt(GUI::getPositionLine(preferred));
    result.Field("prefpos").SetString(cardPositionText(preferred));
    result.Field("age").SetInt(row.getInt("_age"));
    result.Field("overall").SetInt(overall);
    result.Field("stars").SetInt(RATING_toBand(overall));
    result.Field("yellow").SetInt(row.getInt("_yellow"));
    result.Field("red").SetInt(row.getInt("_red"));
    result.Field("injured").SetInt(row.getInt("_injury"));
    result.Field("form").SetInt(row.getInt("_form"));
    result.Field("fatigue").SetInt(row.getInt("_fatigue"));
    result.Field("morale").SetInt(row.getInt("_morale"));
}

// Fills the same card from the team sheet. The side indexes the two teams directly, so it is
// checked before use.
void cardFromSheet(GuiResultHandle& result, int side, int playerId) {
    TeamSheet* sheet = TEAMSHEET_get();
    if (!sheet || side < 0 || side > 1) return;
    const TeamSheetPlayer& p = *sheet->teams[side].findSlotById(playerId);
    int shown = p.position;
    // Exactly 32 shows the preferred position. Above 32 the in-match position is shown if it is
    // itself a line-up place: 33 with in-match 7 gives "$607", while 33 with in-match 32 falls
    // back to the preferred one.
    if (p.position == kCardBench)
        shown = p.preferredPosition;
    else if (p.position > kCardBench)
        shown = p.inMatchPosition < kCardBench ? p.inMatchPosition : p.preferredPosition;
    const int overall = p.attributes[kCardOverall];
    result.Field("name").SetString(p.shortName);
    result.Field("number").SetInt(p.jerseyNumber);
    result.Field("pos").SetString(cardPositionText(shown));
    result.Field("linepos").SetInt(GUI::getPositionLine(p.preferredPosition));
    result.Field("prefpos").SetString(cardPositionText(p.preferredPosition));
    result.Field("age").SetInt(p.age);
    result.Field("overall").SetInt(overall);
    result.Field("stars").SetInt(RATING_toBand(overall));
    // One yellow card shows while it stands alone; a second one is a red card.
    result.Field("yellow").SetInt(p.stats.yellowCards == 1 && p.stats.redCards == 0 ? 1 : 0);
    // The count is reduced to a flag: two yellows and one red give "yellow" 0 and "red" 1.
    result.Field("red").SetInt(p.stats.redCards > 0 ? 1 : 0);
    result.Field("injured").SetInt(p.stats.injured);
    result.Field("form").SetInt(p.attributes[kCardForm]);
    result.Field("fatigue").SetInt(p.stats.fatigue);
    result.Field("morale").SetInt(p.stats.morale);
}

} // namespace card_natives_detail

using namespace card_natives_detail;

int GuiGetTeamCaptain(int teamId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "specialteamplayers");
    rows.query().where(DB::FieldEquals("teamid", teamId));
    return rows.row(0).getInt("captain");
}

int GuiGetPlayerIdFromJerseyNum(int teamId, int jerseyNumber) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    rows.query()
        .where(DB::And(DB::FieldEquals("teamid", teamId),
                       DB::FieldEquals("jerseynumber", jerseyNumber)))
        .join("players");
    return rows.row(0).getInt("playerid");
}

// Names and ids are written under the same index, so the script can pair element i of both arrays.
// A team without rows gets an empty reply.
void GuiGetPlayers(GuiResultHandle& result, int teamId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    rows.query().where(DB::FieldEquals("teamid", teamId)).joinSecond("playerwrite");
    for (int i = 0; i < rows.count(); ++i) {
        const DB::Row row = rows.row(i);
        const SYSTEM::STRING name = row.getString("_name");
        result.Field("playerNames", i).SetString(name);
        result.Field("playerIds", i).SetInt(row.getInt("playerid"));
        // A plain property beside the arrays; it carries the name of the last row.
        if (i == rows.count() - 1) result.Field("playername").SetString(name);
    }
}

void GuiGetTeamRating(GuiResultHandle& result, int teamId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teamplayerlinks");
    rows.query()
        .where(DB::And(DB::FieldEquals("teamid", teamId), DB::FieldLess("position", kCardBench)))
        .join("players", "playerwrite")
        .joinSecond("playerstats");
    // Sums over the whole line-up for "prestige" and per line for the other fields. The
    // goalkeeper's line counts in the total but has no field of its own.
    long total = 0;
    long sum[kCardLines + 1] = {};
    int count[kCardLines + 1] = {};
    const int n = rows.count();
    for (int i = 0; i < n; ++i) {
        const DB::Row row = rows.row(i);
        const int overall = row.getInt("_overall");
        // The line is used as an index below, so getPositionLine must stay within 0 to 4 for these
        // arrays.
        const int line = GUI::getPositionLine(row.getInt("position"));
        total += overall;
        sum[line] += overall;
        ++count[line];
    }
    // Whole-number mean, fraction dropped: 70, 75 and 76 give 73. An empty line gives 0 instead of
    // dividing by zero.
    const auto mean = [&](int line) { return count[line] ? int(sum[line] / count[line]) : 0; };
    // A team without a line-up has no rating to band.
    result.Field("prestige").SetInt(n ? RATING_toTeamBand(int(total / n)) : 0);
    result.Field("att").SetInt(mean(3));
    result.Field("mid").SetInt(mean(2));
    result.Field("def").SetInt(mean(1));
}

// Tries the choices in order: the player's own head, a generic one built from his features, then a
// fixed fallback. An unknown player, or one with a "dna" row, gets the empty text.
SYSTEM::STRING GuiGetPlayerHead(int playerId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "players");
    rows.query().where(DB::FieldEquals("playerid", playerId)).join("playerwrite");
    if (rows.count() == 0) return SYSTEM::STRING();
    {
        GuiQueryRows dna(GAMEDB_getInterface(), "dna");
        dna.query().where(DB::FieldEquals("playerid", playerId));
        if (dna.count() > 0) return SYSTEM::STRING();
    }
    const DB::Row row = rows.row(0);
    // The ".big" file is what is looked for, but the ".swf" name is returned, without the front
    // end's folder: asset 1234 checks "s_1234.big" and answers "assets/heads/s_1234.swf".
    const std::string star = "assets/heads/s_" + std::to_string(row.getInt("assetid"));
    if (row.getInt("disablestarhead") == 0 && cardFrontEndFile(star + ".big"))
        return SYSTEM::STRING((star + ".swf").c_str());
    // Face 3, hair 12, facial hair 0 and colour 2 give "g_031202"; the zero padding is part of the
    // file name.
    char generic[64];
    std::snprintf(generic, sizeof generic, "assets/heads/g_%02d%02d%d%d", row.getInt("facetypeid"),
                  row.getInt("hairtypeid"), row.getInt("facialhairstyleid"),
                  row.getInt("haircolorid"));
    if (cardFrontEndFile(std::string(generic) + ".big"))
        return SYSTEM::STRING((std::string(generic) + ".swf").c_str());
    return SYSTEM::STRING("assets/heads/h0.swf");
}

// The database path uses teamId and ignores side; the sheet path does the reverse.
void GuiGetPlayerInfo(GuiResultHandle& result, int teamId, int side, int playerId) {
    if (GUI_isFrontEndActive())
        cardFromDatabase(result, teamId, playerId);
    else
        cardFromSheet(result, side, playerId);
}

SYSTEM::STRING GuiGetTeamName(int teamId) {
    if (teamId <= 0) return SYSTEM::STRING();
    // A team on the sheet is named from there, ahead of the database.
    if (TEAMSHEET_isSetUp()) {
        const TeamSheet* sheet = TEAMSHEET_get();
        // Side 1 is tried first, so its name wins if both sides carry the same team id.
        for (const int side : {1, 0})
            if (sheet && sheet->teams[side].teamId == teamId) return sheet->teams[side].name;
    }
    GuiQueryRows rows(GAMEDB_getInterface(), "teams");
    rows.query().where(DB::FieldEquals("teamid", teamId));
    return rows.row(0).getString("_teamname15");
}

// Answers only while the front end is active; otherwise the reply stays empty.
void GuiGetPlayerRating(GuiResultHandle& result, int playerId) {
    if (!GUI_isFrontEndActive()) return;
    GuiQueryRows rows(GAMEDB_getInterface(), "players");
    // The shared helper sets up the query, so it has to run before the rows are counted or read.
    CREATEDPLAYER_selectRated(rows.query(), playerId);
    if (rows.count() == 0) return;
    const DB::Row row = rows.row(0);
    const int overall = row.getInt("_overall");
    // Reply property on the left, database field on the right; scripts depend on the left-hand
    // names.
    const std::pair<const char*, const char*> fields[] = {{"handling", "_VAThandling"},
                                                          {"reflexes", "_VATreflexes"},
                                                          {"gkpositioning", "_VATgkpositioning"},
                                                          {"offense", "_offense"},
                                                          {"midfield", "_midfield"},
                                                          {"defense", "_defense"}};
    for (const auto& [property, field] : fields)
        result.Field(property).SetInt(row.getInt(field));
    result.Field("overall").SetInt(overall);
    result.Field("stars").SetInt(RATING_toBand(overall));
    result.Field("fullname").SetString(row.getString("_fullname"));
}

// Returns 0 once the profile is handed over, or -1 when the input is refused and nothing is
// stored.
int GuiInsertCreatedManager(const GuiCommaList& listA, int clothing, int kit,
                            const GuiCommaList& listB, SYSTEM::STRING dna) {
    // Counts are checked first because an item past a list's end reads as empty text or 0, which
    // would otherwise be stored as if it had been sent.
    if (listA.count() < kManagerListAItems || listB.count() < kManagerListBItems ||
        !DNA_isWellFormed(dna.c_str())) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiInsertCreatedManager: %d and %d list items (%d and %d needed) and "
                      "the code \"%.40s\"; the manager is kept as he was\n",
                      listA.count(), listB.count(), kManagerListAItems, kManagerListBItems,
                      dna.c_str());
        return -1;
    }
    ManagerProfile profile;
    profile.id = 0;
    // Item 0 of the list is not read: "0,B,A,C" gives surname "B", first name "A" and third text
    // "C".
    profile.surname = CREATEDPLAYER_boundedText(listB.item(1));
    profile.firstName = CREATEDPLAYER_boundedText(listB.item(2));
    profile.text3 = CREATEDPLAYER_boundedText(listB.item(3));
    profile.text4 = dna;
    // Order matters, as the values are stored by index. Items 0 to 13 of listA are required by the
    // count but not used, and an item that is not a number becomes 0.
    const int values[4] = {listA.intItem(14), listA.intItem(15), clothing, kit};
    for (int i = 0; i < 4; ++i)
        profile.values[i] = values[i];
    STORY_setManagerProfile(profile);
    return 0;
}
