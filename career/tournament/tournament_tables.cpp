/*
 * Keeps groups, slots and fixtures as vectors sorted by a unique key, and converts between dates,
 * day numbers and weekdays. Inserts and lookups share binary searches, so changing a key in place
 * or appending a row directly would break later lookups. Lookups return pointers into the vectors,
 * which an insert may invalidate.
 */
#include "career/tournament/tournament_tables.h"

#include "career/career_state.h"
#include "gamedb/record_helpers.h"

#include <algorithm>

namespace Tournaments {

namespace {
constexpr int DAY_OFFSET = 2299160;

// A row whose key is already present is overwritten, so keys stay unique.
template <class Row, class Key> void insertSorted(std::vector<Row>& rows, const Row& row, Key key) {
    auto it = std::lower_bound(rows.begin(), rows.end(), key(row),
                               [&](const Row& r, int k) { return key(r) < k; });
    if (it != rows.end() && key(*it) == key(row))
        *it = row;
    else
        rows.insert(it, row);
}

template <class Row, class Key> Row* findSorted(std::vector<Row>& rows, int k, Key key) {
    auto it = std::lower_bound(rows.begin(), rows.end(), k,
                               [&](const Row& r, int v) { return key(r) < v; });
    return it != rows.end() && key(*it) == k ? &*it : nullptr;
}

// Scans every row and returns positions, not keys; as the rows are sorted, the positions come out
// in ascending key order.
template <class Row, class Key>
std::vector<int> indexesIn(const std::vector<Row>& rows, IdRange range, Key key) {
    std::vector<int> out;
    for (size_t i = 0; i < rows.size(); ++i)
        if (range.contains(key(rows[i]))) out.push_back(int(i));
    return out;
}
} // namespace

// Counts the year from March, so that the leap day falls at its end and January and February
// belong to the year before. For 1 June 2004, a is 0, y is 6804 and m is 3, which gives 2453158
// and, less the offset, day 153998.
int dayFromYMD(int year, int month, int day) {
    int a = (14 - month) / 12;
    int y = year + 4800 - a;
    int m = month + 12 * a - 3;
    int jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return jdn - DAY_OFFSET;
}

void dayToYMD(int dayNumber, int* year, int* month, int* day) {
    GameDate::toYMD(dayNumber, year, month, day);
}

// Monday is 0 and Sunday 6. For 1 June 2004 the sum is 2500, and 2500 % 7 is 1, a Tuesday.
int weekdayOf(int dayNumber) {
    int y, m, d;
    dayToYMD(dayNumber, &y, &m, &d);
    int a = (14 - m) / 12;
    int yy = y - a;
    int mm = m + 12 * a - 2;
    return (d + yy + yy / 4 - yy / 100 + yy / 400 + 31 * mm / 12 - 1) % 7;
}

int SlotRow::ranking() const {
    return GAMEDB_packRanking(points(), numGoalsFor, numGoalsAgainst);
}

// Must be given the same three values as ranking, since it answers for that packing.
bool SlotRow::rankingHolds() const {
    return GAMEDB_rankingHolds(points(), numGoalsFor, numGoalsAgainst);
}

void TournamentTables::clearStructure() {
    // An installed hook replaces the clearing entirely and decides itself what the three tables
    // hold afterwards. Managers and league links are not cleared here.
    if (resetStructure) {
        resetStructure(this);
        return;
    }
    fixtures.clear();
    slots.clear();
    groups.clear();
}

void TournamentTables::insertGroup(const GroupRow& row) {
    insertSorted(groups, row, [](const GroupRow& r) { return r.rtsg; });
}
void TournamentTables::insertSlot(const SlotRow& row) {
    insertSorted(slots, row, [](const SlotRow& r) { return r.rtsgt; });
}
void TournamentTables::insertFixture(const FixtureRow& row) {
    insertSorted(fixtures, row, [](const FixtureRow& r) { return r.gameNumber; });
}
GroupRow* TournamentTables::findGroup(int rtsg) {
    return findSorted(groups, rtsg, [](const GroupRow& r) { return r.rtsg; });
}
SlotRow* TournamentTables::findSlot(int rtsgt) {
    return findSorted(slots, rtsgt, [](const SlotRow& r) { return r.rtsgt; });
}
FixtureRow* TournamentTables::findFixture(int gameNumber) {
    return findSorted(fixtures, gameNumber, [](const FixtureRow& r) { return r.gameNumber; });
}
// The number need not exist: with games 3 and 7, asking from 4 finds 7, and asking from 8 gives
// null.
FixtureRow* TournamentTables::firstFixtureFrom(int gameNumber) {
    auto it = std::lower_bound(fixtures.begin(), fixtures.end(), gameNumber,
                               [](const FixtureRow& r, int g) { return r.gameNumber < g; });
    return it == fixtures.end() ? nullptr : &*it;
}
std::vector<int> TournamentTables::slotsIn(IdRange range) const {
    return indexesIn(slots, range, [](const SlotRow& r) { return r.rtsgt; });
}
std::vector<int> TournamentTables::groupsIn(IdRange range) const {
    return indexesIn(groups, range, [](const GroupRow& r) { return r.rtsg; });
}

} // namespace Tournaments
