// Pick lists and database browsing: the natives the screens that choose a language, a league,
// a team or a player call, the pick-list container, the sort of query results by a text or an
// int field that every list screen uses, position lines, team asset ids and the match clock text.
#pragma once
#include "gamedb/query.h"
#include "system/string.h"

class GuiCommaList;
class GuiResultHandle;

// One pick-list entry. In the sort of query results the id is the row's index.
struct GuiNameIdItem {
    SYSTEM::STRING name;
    int id = 0;
};

// A growable list of {name, id}: one item inline until it first grows, then one block of
// capacity + 1 items whose item after the last is always kept empty (empty name, id 0).
class GuiNameIdVector {
  public:
    GuiNameIdVector() = default;
    ~GuiNameIdVector();
    GuiNameIdVector(const GuiNameIdVector&) = delete;
    GuiNameIdVector& operator=(const GuiNameIdVector&) = delete;

    // Nothing when the capacity is already n or more; else the items move to a block of n (+1).
    void Reserve(int n);
    // Copies [first, last) in before position, growing to the larger of twice the capacity and
    // the count needed.
    void Insert(int position, const GuiNameIdItem* first, const GuiNameIdItem* last);
    void PushBack(const SYSTEM::STRING& name, int id);

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    GuiNameIdItem* begin() { return items_; }
    GuiNameIdItem* end() { return items_ + count_; }
    GuiNameIdItem& operator[](int i) { return items_[i]; }
    const GuiNameIdItem& operator[](int i) const { return items_[i]; }
    // The empty entry behind the last item.
    const GuiNameIdItem& Terminator() const { return items_[count_]; }

    // Sorts by name under the language's collation; direction +1 ascending, -1 descending.
    void SortByName(int direction);

  private:
    int count_ = 0;
    int capacity_ = 0;
    GuiNameIdItem inline_;
    GuiNameIdItem* items_ = &inline_;
};

// Sorts plain texts under the language's collation in the direction.
void GUI_sortTexts(SYSTEM::STRING* first, SYSTEM::STRING* last, int direction);

// The rows of one query for a native: the query and its result are released together, the query
// runs once, and a row index outside the result reads as no row (every field 0 or empty), so an
// empty result is never read past its end.
class GuiQueryRows {
  public:
    GuiQueryRows(DB::Interface* db, const char* table);
    ~GuiQueryRows();
    GuiQueryRows(const GuiQueryRows&) = delete;
    GuiQueryRows& operator=(const GuiQueryRows&) = delete;
    DB::Query& query() { return query_; }
    // Null when there is no database or the query could not run.
    DB::ResultSet* result();
    int count();
    DB::Row row(int i);

  private:
    DB::Query query_;
    DB::ResultSet* result_ = nullptr;
    bool ran_ = false;
};

namespace GUI {
// 0 goalkeeper (code 0), 1 defence (1-8), 2 midfield (9-25), 3 attack (26-31), 4 any other code.
int getPositionLine(int position);
// The "assetid" of the team's "teams" row; the team id itself when it has no row.
int getTeamAssetId(int teamId);
// Reorders the rows of an executed result by a text or an int field; the rows stay, only their
// order changes. Direction +1 ascending, -1 descending.
void sortRowsByText(DB::ResultSet* result, const char* field, int direction);
void sortRowsByInt(DB::ResultSet* result, const char* field, int direction);
// "mm:ss" with two-digit seconds; minutes with at least two digits, at most three: 1000 minutes
// or more give the empty text.
SYSTEM::STRING formatMatchClock(int seconds);
} // namespace GUI

// Whether a network game is connected, as the pick lists ask it (the comm layer's answer unless
// a test installs its own; null restores it).
void GUI_setNetworkGameQuery(bool (*query)());
bool GUI_isNetworkGame();

void GuiSetLanguage(SYSTEM::STRING code);
int GuiRivalTeamId(int teamId);
int GuiGetDefaultTeam();
SYSTEM::STRING GuiGetLeagueName(int leagueId);
SYSTEM::STRING GuiGetPlayerName(int playerId);
SYSTEM::STRING GuiGetTeamName15(int teamId);
int GuiGetDefaultLeague();
int GuiGetVictDefaultLeague();
int GuiGetVictDefaultTeam();
void GuiGetAssetIDFromTeam(GuiResultHandle& result, int teamId);
void GuiGetAssetIDFromPlayer(GuiResultHandle& result, int playerId);
int GuiGetRandomTeam();
void GuiGetLeagueFromTeam(GuiResultHandle& result, int teamId);
void GuiGetLeagues(GuiResultHandle& result, int level);
void GuiGetVictLeagues(GuiResultHandle& result);
void GuiGetTeams(GuiResultHandle& result, int leagueId);
void GuiGetTeamsExceptStoryUserTeam(GuiResultHandle& result, int leagueId);
void GuiSortNationalityOfManager(GuiResultHandle& result, const GuiCommaList& names);
