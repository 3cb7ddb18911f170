// The five tables a tournament works on (competition structure, team slots with standings,
// fixtures, the user's bookkeeping and league membership), held in memory in key order, with the
// calendar helpers that game numbers and playing windows use.
//
// The tournament code reads and writes only through this type, so that it can be pointed at the
// game database's cached tables without changing the competition logic.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace Tournaments {

// Day numbers: the Julian day number minus 2299160 (day 1 is 15 October 1582).
int dayFromYMD(int year, int month, int day);
void dayToYMD(int dayNumber, int* year, int* month, int* day);
// 0 Monday .. 6 Sunday.
int weekdayOf(int dayNumber);

// Game numbers: the day in the bits from 10 up, a sequence within the day in bits 0-9.
namespace GameNumber {
constexpr int SEQUENCE_LIMIT = 1024;
inline int make(int day, int sequence) {
    return sequence | ((day & 0xFFFFFF) << 10);
}
inline int dayOf(int gameNumber) {
    return gameNumber >> 10;
}
inline int firstOfNextDay(int gameNumber) {
    return (gameNumber & ~0x3FF) + 1024;
}
inline int next(int gameNumber) {
    return gameNumber + 1;
}
} // namespace GameNumber

// Ranges of packed ids, as half-open bounds in 64 bits so that the last group of a stage (or a
// tournament byte with its top bit set) does not wrap.
struct IdRange {
    int64_t begin;
    int64_t end;
    bool contains(int id) const { return id >= begin && id < end; }
};
inline IdRange groupSlots(int id) {
    int64_t lo = id & ~0xFF;
    return {lo, lo + 0x100};
}
inline IdRange stageGroups(int id) {
    int64_t lo = id & ~0xFFFF;
    return {lo, lo + 0x10000};
}
inline IdRange tournamentBlock(int id) {
    int64_t lo = id & ~0xFFFFF;
    return {lo, lo + 0x100000};
}

// One group of a competition ("rtsg").
struct GroupRow {
    int rtsg = 0;
    int assetId = 0;
    int tournamentType = 0;       // 0 knockout stage, 1 league or group stage
    int stageTournamentIndex = 0; // 0 final stage, 2 semi-finals, 3, 4 ...; 5 group stage
    int numGamesPerTeam = 0;
    int firstPlayedInYear = 0;
    int startMonth = 0, startWeek = 0, startNextYear = 0;
    int endMonth = 0, endWeek = 0, endNextYear = 0;
    int weekdayPriority[7] = {}; // Monday first; 0 never playable
    int countryId = 0;           // 0 for a tournament of no one country
    int appearsInTournament = 0; // 1 when the choice lists offer it
};

// One team slot with its standings ("team_lookup").
struct SlotRow {
    int rtsgt = 0;
    int teamId = 0;
    int moveFromRtsgt = -1;
    int qualifyFromRtsgt = -1;
    int moveToRtsgt = 0;
    int numWins = 0, numDraws = 0, numLosses = 0;
    int numGoalsFor = 0, numGoalsAgainst = 0;
    int numYellowCards = 0, numRedCards = 0, numCleanSheets = 0;

    int points() const { return 3 * numWins + numDraws; }
    // The game database's "_ranking" of the row: points, then goal difference, then goals for,
    // in one int; false from rankingHolds when a value lies past what that int holds.
    int ranking() const;
    bool rankingHolds() const;
    // Goals for, then wins.
    int64_t aggregateRanking() const { return int64_t(numGoalsFor) * 4 + numWins; }
};

struct FixtureRow {
    int gameNumber = 0;
    int rtsg = 0;
    int home = 0, away = 0; // slot numbers within the group
    int numGamesLeftInGroup = 0;
    int time = 0;
    int homeId = -1, awayId = -1;
    int homeScore = -1, awayScore = -1; // negative while unplayed
    int homePenalty = 0, awayPenalty = 0;
};

// One manager of the user's bookkeeping: a team is a user team while a manager holds it.
struct ManagerRow {
    int managerId = 0;
    int teamId = 0; // 0 or below: no team
    int lastGameNumber = 0;
    int seasonCount = 0;
    int rt = 0; // the tournament being played
    int prevTeamId = -1;
};

struct LeagueLink {
    int teamId = 0;
    int leagueId = 0;
};

// The tables, each kept sorted by its key; inserting an existing key replaces that row.
class TournamentTables {
  public:
    std::vector<GroupRow> groups;
    std::vector<SlotRow> slots;
    std::vector<FixtureRow> fixtures;
    std::vector<ManagerRow> managers;
    std::vector<LeagueLink> leagueLinks;

    // Back to the structure the tables started from: with a reset set (tables kept in a
    // database), the database's own reset of "fixtures", "team_lookup" and "rtsg" followed by a
    // new read; else those three tables emptied.
    std::function<void(TournamentTables*)> resetStructure;
    void clearStructure();

    void insertGroup(const GroupRow& row);
    void insertSlot(const SlotRow& row);
    void insertFixture(const FixtureRow& row);

    GroupRow* findGroup(int rtsg);
    SlotRow* findSlot(int rtsgt);
    FixtureRow* findFixture(int gameNumber);
    // The first fixture with a game number >= g, or null.
    FixtureRow* firstFixtureFrom(int gameNumber);
    // Indexes of the rows whose key lies in the range, in key order.
    std::vector<int> slotsIn(IdRange range) const;
    std::vector<int> groupsIn(IdRange range) const;
};

} // namespace Tournaments
