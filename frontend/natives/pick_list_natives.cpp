/*
 * Answers the screens that choose a language, league, team or player: natives query the game
 * database, order the rows and write them to reply fields, indexed when there are several. Filters
 * and joins must be added to a GuiQueryRows before its first result, count or row call, because
 * that call runs the query once. Text sorting goes through GuiNameIdVector, which carries row
 * numbers as ids, and then reorders the result itself. GuiGetLeagues and GuiGetTeams skip that
 * sort in a network game. The default team and league are written back to the settings when read.
 */
#include "frontend/natives/pick_list_natives.h"

#include "frontend/native_table.h"
#include "frontend/natives/system_natives.h"

#include "career/story_match.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/record_helpers.h"
#include "gamedb/sort_pairs.h"
#include "gamedb/sort_run.h"
#include "net/comm.h"
#include "platform/error.h"
#include "system/game_random.h"
#include "system/settings_database.h"
#include "ui/runtime/vex_api.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pick_list_detail {

// While this is null, the comm layer answers.
bool (*gNetworkGame)() = nullptr;

bool isNetworkGame() {
    return gNetworkGame ? gNetworkGame() : COMM_isNetworkGame();
}

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

// The collation's answer times the direction: positive when a sorts before b.
int textSign(const char* a, const char* b, int direction) {
    return -direction * LANG_compareStrings(a, b);
}

// Orders for SORT_run, where a positive sign puts a first. If the collation answers -1, direction
// 1 gives -1 * -1 = 1 and direction -1 gives -1, which reverses the list.
struct NameOrder {
    int direction;
    int sign(const GuiNameIdItem& a, const GuiNameIdItem& b) const {
        return textSign(a.name.c_str(), b.name.c_str(), direction);
    }
};
struct TextOrder {
    int direction;
    int sign(const SYSTEM::STRING& a, const SYSTEM::STRING& b) const {
        return textSign(a.c_str(), b.c_str(), direction);
    }
};

// Zero counts as ascending; passed on as it is, it would make every comparison come out equal.
int normalDirection(int direction) {
    return direction < 0 ? -1 : 1;
}

// The league a language's players start in. The Spanish of North America plays its own league.
int defaultLeagueOfLanguage(const char* code) {
    struct Entry {
        const char* code;
        int league;
    };
    static const Entry kLeagues[] = {{"eng", 13}, {"kor", 83},  {"fre", 16}, {"ger", 19},
                                     {"ita", 31}, {"por", 308}, {"nor", 41}, {"swe", 56},
                                     {"dut", 10}, {"dan", 1},   {"brp", 230}};
    for (const Entry& e : kLeagues)
        if (std::strcmp(code, e.code) == 0) return e.league;
    // Spanish is kept out of the table because its league also depends on the "ISO_TYPE" setting.
    if (std::strcmp(code, "spa") == 0) {
        const char* iso = settings().GetStringDefault("ISO_TYPE", "");
        return iso && std::strcmp(iso, "na") == 0 ? 341 : 53;
    }
    return 13;
}

// A null code becomes the empty text, so callers can compare and print it; the league lookups then
// fall back to 13.
const char* languageCode() {
    const char* code = LanguageManager::getLanguage();
    return code ? code : "";
}

// The rows of a list screen: the teams of a league with their names, or the leagues of a level.
void replyTeams(GuiResultHandle& result, GuiQueryRows& rows, bool sorted) {
    // Sorting has to come before rows are read, since it changes which row each index gives.
    if (sorted) GUI::sortRowsByText(rows.result(), "_teamname15", 1);
    const int n = rows.count();
    for (int i = 0; i < n; ++i) {
        const DB::Row row = rows.row(i);
        result.Field("teamid", i).SetInt(row.getInt("teamid"));
        result.Field("teamname", i).SetString(row.getString("_teamname15"));
        result.Field("assetid", i).SetInt(row.getInt("assetid"));
        // The whole name, for screens with room for it.
        result.Field("teamnamelong", i).SetString(LANG_getTeamName(row.getInt("teamid")));
    }
}

// The element is passed apart from the row so that a caller can leave rows out and still fill the
// reply without gaps.
void replyLeague(GuiResultHandle& result, int element, const DB::Row& row) {
    result.Field("leagueid", element).SetInt(row.getInt("leagueid"));
    result.Field("leaguename", element).SetString(row.getString("_leaguename15"));
    result.Field("level", element).SetInt(row.getInt("level"));
}

} // namespace pick_list_detail

namespace pld = pick_list_detail;

// ---- The pick list ----

GuiNameIdVector::~GuiNameIdVector() {
    // The inline item is part of the object and must not be deleted; only a grown block comes from
    // new[].
    if (items_ != &inline_) delete[] items_;
}

void GuiNameIdVector::Reserve(int n) {
    if (n <= capacity_) return;
    // One more than the capacity: the empty entry behind the last item.
    GuiNameIdItem* block = new GuiNameIdItem[size_t(n) + 1];
    // The entries behind the copied items are default-built, so the one after the last is already
    // empty.
    for (int i = 0; i < count_; ++i)
        block[i] = items_[i];
    // The old block can go only after its items were copied.
    if (items_ != &inline_) delete[] items_;
    items_ = block;
    capacity_ = n;
}

void GuiNameIdVector::Insert(int position, const GuiNameIdItem* first, const GuiNameIdItem* last) {
    const int added = int(last - first);
    // An empty range or a position outside 0 to count_ changes nothing; position count_ itself
    // appends.
    if (added <= 0 || position < 0 || position > count_) return;
    // The range may lie in this list: it is copied before anything moves.
    std::vector<GuiNameIdItem> copy(first, last);
    const int needed = count_ + added;
    // With 4 items in a capacity of 4, adding one needs 5 and reserves 8; adding six needs 10 and
    // reserves 10. From an empty list the capacity is 0, so the needed count decides.
    if (needed > capacity_) Reserve(needed > 2 * capacity_ ? needed : 2 * capacity_);
    // Moves from the back, so no item is overwritten before it has moved: with 3 items and one
    // inserted at 1, item 2 goes to 3 and then item 1 to 2.
    for (int i = count_ - 1; i >= position; --i)
        items_[i + added] = items_[i];
    for (int i = 0; i < added; ++i)
        items_[position + i] = copy[size_t(i)];
    count_ = needed;
    // The shifted items may have covered the old empty entry, so it is written again. The extra
    // place in the block keeps this index valid even at full capacity.
    items_[count_] = GuiNameIdItem{};
}

void GuiNameIdVector::PushBack(const SYSTEM::STRING& name, int id) {
    const GuiNameIdItem item{name, id};
    Insert(count_, &item, &item + 1);
}

void GuiNameIdVector::SortByName(int direction) {
    SORT_run(begin(), end(), pld::NameOrder{pld::normalDirection(direction)});
}

void GUI_sortTexts(SYSTEM::STRING* first, SYSTEM::STRING* last, int direction) {
    SORT_run(first, last, pld::TextOrder{pld::normalDirection(direction)});
}

// ---- Query rows ----

GuiQueryRows::GuiQueryRows(DB::Interface* db, const char* table)
    : query_(db ? db->table(table) : DB::Query()) {}

// The result is released before the query that produced it.
GuiQueryRows::~GuiQueryRows() {
    if (result_) result_->release();
    query_.release();
}

DB::ResultSet* GuiQueryRows::result() {
    if (!ran_) {
        // Set before the query runs, so one that fails is not tried again and the result stays
        // null.
        ran_ = true;
        if (query_.valid()) result_ = query_.execute();
    }
    return result_;
}

int GuiQueryRows::count() {
    // The call to result() runs the query if needed, so result_ is set by the time it is read.
    return result() ? result_->count() : 0;
}

DB::Row GuiQueryRows::row(int i) {
    // The range test calls count(), which runs the query; an index that passes it therefore
    // implies a result that is not null.
    return i >= 0 && i < count() ? result_->row(i) : DB::Row();
}

// ---- Shared operations ----

namespace GUI {

int getPositionLine(int position) {
    if (position == 0) return 0;
    if (position >= 1 && position <= 8) return 1;
    if (position >= 9 && position <= 25) return 2;
    if (position >= 26 && position <= 31) return 3;
    return 4;
}

int getTeamAssetId(int teamId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "teams");
    rows.query().where(DB::FieldEquals("teamid", teamId)).setOption(1);
    // The team id also comes back when there is no database, since count() is then 0.
    return rows.count() > 0 ? rows.row(0).getInt("assetid") : teamId;
}

void sortRowsByText(DB::ResultSet* result, const char* field, int direction) {
    if (!result || !field) return;
    const int n = result->count();
    GuiNameIdVector items;
    items.Reserve(n);
    // Each row's number travels as the id. Rows named C, A, B are sorted to A, B, C with ids 1, 2,
    // 0, and that list is the new order given to the result.
    for (int i = 0; i < n; ++i)
        items.PushBack(result->row(i).getString(field), i);
    items.SortByName(direction);
    // The additional element means the vector is never empty, so data() points at real storage
    // even for no rows.
    std::vector<int32_t> order(size_t(n) + 1);
    for (int k = 0; k < n; ++k)
        order[size_t(k)] = items[k].id;
    result->reorder(order.data(), n);
}

void sortRowsByInt(DB::ResultSet* result, const char* field, int direction) {
    if (result && field)
        result->sortByField(SortComparator{field, pld::normalDirection(direction)});
}

// 65 seconds give "01:05" and 5400 give "90:00"; a negative time shows as "00:00". The longest
// text is "999:59", from 59999 seconds.
SYSTEM::STRING formatMatchClock(int seconds) {
    if (seconds < 0) seconds = 0;
    const int minutes = seconds / 60;
    if (minutes >= 1000) return SYSTEM::STRING();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes, seconds % 60);
    return SYSTEM::STRING(text);
}

} // namespace GUI

void GUI_setNetworkGameQuery(bool (*query)()) {
    pld::gNetworkGame = query;
}

bool GUI_isNetworkGame() {
    return pld::isNetworkGame();
}

// ---- Natives ----

void GuiSetLanguage(SYSTEM::STRING code) {
    // The renderings are released before the switch is tried, so they go even when the language
    // turns out to be unavailable.
    VEX_releaseTextRenderings();
    if (!LanguageManager::setLanguage(code.c_str()))
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - language \"%s\" is not available; kept \"%s\"\n",
                      code.c_str(), pld::languageCode());
    // Set whether or not the switch succeeded.
    pld::settings().SetInt("BOOT_LANGUAGE_SELECTED", 1);
}

int GuiRivalTeamId(int teamId) {
    return GAMEDB_getTeamOpponentValue(teamId);
}

int GuiGetDefaultTeam() {
    int team = pld::settings().GetIntDefault("OPTIONS/MYTEAM", 0);
    // 0 stands for no choice yet. The replacement is stored below, so later calls return the same
    // team.
    if (team == 0) team = 236;
    pld::settings().SetInt("OPTIONS/MYTEAM", team);
    return team;
}

SYSTEM::STRING GuiGetLeagueName(int leagueId) {
    return GAMEDB_getLeagueName(leagueId);
}

SYSTEM::STRING GuiGetPlayerName(int playerId) {
    return GAMEDB_getPlayerName(playerId);
}

SYSTEM::STRING GuiGetTeamName15(int teamId) {
    return LANG_getTeamName15(teamId);
}

int GuiGetDefaultLeague() {
    int league = pld::settings().GetIntDefault("OPTIONS/MYLEAGUE", 0);
    // The language matters only while no league is stored. Once this call has written one,
    // changing the language no longer moves the default.
    if (league == 0) league = pld::defaultLeagueOfLanguage(pld::languageCode());
    pld::settings().SetInt("OPTIONS/MYLEAGUE", league);
    return league;
}

int GuiGetVictDefaultLeague() {
    // The competition's own leagues: a language without one starts in the English league.
    struct Entry {
        const char* code;
        int league;
    };
    // English needs no entry because the fallback is its league, 13. Unlike in
    // GuiGetDefaultLeague, Spanish gives 53 whatever "ISO_TYPE" says.
    static const Entry kLeagues[] = {{"fre", 16}, {"ger", 19}, {"ita", 31}, {"spa", 53}};
    const char* code = pld::languageCode();
    for (const Entry& e : kLeagues)
        if (std::strcmp(code, e.code) == 0) return e.league;
    return 13;
}

int GuiGetVictDefaultTeam() {
    // Outside the front end the answer is team 1 without a query. Inside it, the first team of the
    // league by name is taken, and 1 again if there is none.
    if (!GUI_isFrontEndActive()) return 1;
    GuiQueryRows rows(GAMEDB_getInterface(), "leagueteamlinks");
    rows.query().where(DB::FieldEquals("leagueid", GuiGetVictDefaultLeague())).join("teams");
    GUI::sortRowsByText(rows.result(), "_teamname15", 1);
    return rows.count() > 0 ? rows.row(0).getInt("teamid") : 1;
}

void GuiGetAssetIDFromTeam(GuiResultHandle& result, int teamId) {
    result.Field("assetid").SetInt(GUI::getTeamAssetId(teamId));
}

void GuiGetAssetIDFromPlayer(GuiResultHandle& result, int playerId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "players");
    rows.query().where(DB::FieldEquals("playerid", playerId)).setOption(1);
    // A player without a row is answered with his own id, as getTeamAssetId does for teams.
    result.Field("assetid").SetInt(rows.count() > 0 ? rows.row(0).getInt("assetid") : playerId);
}

int GuiGetRandomTeam() {
    GuiQueryRows rows(GAMEDB_getInterface(), "leagueteamlinks");
    rows.query().where(DB::FieldLess("leagueid", 400));
    const int n = rows.count();
    // This test also protects the remainder below from a division by zero.
    if (n == 0) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - no league below 400 has a team to draw\n");
        return 0;
    }
    // A draw of 10 among 4 rows picks row 10 % 4 = 2. The draw is over league links, so a team
    // linked to two of these leagues has two chances.
    return rows.row(int(GAMERAND_next() % uint32_t(n))).getInt("teamid");
}

void GuiGetLeagueFromTeam(GuiResultHandle& result, int teamId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "leagueteamlinks");
    rows.query().where(DB::FieldEquals("teamid", teamId)).join("leagues");
    // A team without a league still gets both fields, with id 0 and the name "error". With several
    // leagues, the first row is the one reported.
    if (rows.count() == 0) {
        result.Field("leagueid").SetInt(0);
        result.Field("leaguename").SetText("error");
        return;
    }
    result.Field("leagueid").SetInt(rows.row(0).getInt("leagueid"));
    result.Field("leaguename").SetString(rows.row(0).getString("_leaguename15"));
}

void GuiGetLeagues(GuiResultHandle& result, int level) {
    GuiQueryRows rows(GAMEDB_getInterface(), "leagues");
    // Level 0 is treated as 6. Otherwise the level is an upper limit: 2 lists the leagues of level
    // 2 and below.
    rows.query().where(DB::FieldLessEqual("level", level == 0 ? 6 : level));
    // Every machine of a network game lists the leagues in the same (table) order.
    if (!pld::isNetworkGame()) GUI::sortRowsByText(rows.result(), "_leaguename15", 1);
    const int n = rows.count();
    for (int i = 0; i < n; ++i)
        pld::replyLeague(result, i, rows.row(i));
}

void GuiGetVictLeagues(GuiResultHandle& result) {
    GuiQueryRows rows(GAMEDB_getInterface(), "leagues");
    GUI::sortRowsByText(rows.result(), "_leaguename15", 1);
    int kept = 0;
    const int n = rows.count();
    for (int i = 0; i < n; ++i) {
        const DB::Row row = rows.row(i);
        const int id = row.getInt("leagueid");
        // These are the same five leagues GuiGetVictDefaultLeague can return, so its default is
        // among those let through; keep the two in step. kept advances only for listed rows: if
        // rows 0 and 3 match, they become elements 0 and 1.
        if (id == 13 || id == 16 || id == 19 || id == 31 || id == 53)
            pld::replyLeague(result, kept++, row);
    }
}

void GuiGetTeams(GuiResultHandle& result, int leagueId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "leagueteamlinks");
    rows.query().where(DB::FieldEquals("leagueid", leagueId)).join("teams");
    // In a network game the teams stay in query order, as the leagues do in GuiGetLeagues.
    pld::replyTeams(result, rows, !pld::isNetworkGame());
}

void GuiGetTeamsExceptStoryUserTeam(GuiResultHandle& result, int leagueId) {
    GuiQueryRows rows(GAMEDB_getInterface(), "leagueteamlinks");
    // The user's team is removed in the query itself, so the reply indexes have no gap. This list
    // is sorted by name without asking about a network game.
    rows.query()
        .where(DB::And(DB::FieldEquals("leagueid", leagueId),
                       DB::FieldNotEquals("teamid", STORY_getUserTeamId())))
        .join("teams");
    pld::replyTeams(result, rows, true);
}

void GuiSortNationalityOfManager(GuiResultHandle& result, const GuiCommaList& names) {
    // The screen's list of nations holds 25 names; a longer list keeps its first 25.
    constexpr int kMaxNames = 25;
    const int n = names.count() < kMaxNames ? names.count() : kMaxNames;
    if (names.count() > kMaxNames)
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - %d nations to sort; the first %d are kept\n",
                      names.count(), kMaxNames);
    // A list argument always holds one item; an empty text is no list.
    if (n == 0 || (n == 1 && !*names.item(0))) return;
    // The array has a fixed size, so the cap on n above is what keeps the copy within it.
    SYSTEM::STRING texts[kMaxNames];
    for (int i = 0; i < n; ++i)
        texts[i] = names.item(i);
    GUI_sortTexts(texts, texts + n, 1);
    for (int i = 0; i < n; ++i)
        result.Field("aSortedNations", i).SetString(texts[i]);
}
