// A tournament (league, cup, league followed by knockout rounds, the fixed competitions and the
// Victors League) as data in the tournament tables: the current game, loading the next game,
// resolving the teams of later-stage slots, generating fixtures, committing results into the
// standings and moving teams on from stage to stage.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "career/tournament/tournament_tables.h"

namespace Tournaments {

class Tournament;

// The date of a default game: 1 June 2004.
int startDay();

struct TournamentGame {
    Tournament* owner = nullptr;
    int groupId = -1;
    int gameNumber = -1;
    int time = -1;
    int homeTeam = -1, awayTeam = -1;
    int homeGoals = -1, awayGoals = -1; // -1 not played
    int assetId = -1;
    int homePenalties = 0, awayPenalties = 0;
    int homeRedCards = 0, awayRedCards = 0;
    int homeYellowCards = 0, awayYellowCards = 0;
    int stageKind = 0;
    int groupSize = 0;
    int stageType = 0;
    int leg = 0; // 0 single game, 1 first game of a tie, 2 second meeting
    int earlierHomeGoals = 0, earlierAwayGoals = 0;

    void initForDate(int dayNumber);
    void clear();
    // 1 won, 0 drawn, -1 lost, 2 not a side of this game.
    int outcomeFor(int teamId) const;
};

// Why a fixture schedule cannot be made; empty when it can.
struct ScheduleResult {
    bool ok = true;
    std::string message;
};

// Decides which pair of a group plays on which playable day of one leg.
class FixtureScheduler {
  public:
    static constexpr int MAX_TEAMS = 24;
    static constexpr int MAX_SLOTS = 96;

    bool byeFlag = false;
    int teamCount = 0;
    int slotCount = 0;
    int slotsUsed = -1;
    uint32_t availability[MAX_TEAMS][3] = {};
    int firstBlocked[MAX_SLOTS] = {};
    int endBlocked[MAX_SLOTS] = {};
    int priority[MAX_SLOTS] = {};
    int8_t pairing[MAX_SLOTS][MAX_TEAMS] = {};
    // 1 when the team plays at home in its game of the slot, 0 away, -1 not decided here (the
    // fixture writer then alternates by its own flags).
    int8_t home[MAX_SLOTS][MAX_TEAMS] = {};
    int64_t stepCount = 0;
    int teamOrder[MAX_TEAMS] = {};

    // Refuses (with a message) a group with more teams than the table holds or no playable
    // weekday; a window of more playable days than the table holds is cut to it.
    ScheduleResult init(int teams, int slots, const int priorities[7], int startDay);
    void reset();
    void computeRestWindows(const int priorities[7], int startDay);
    // The rounds of the circle method, one a slot, on the days of the highest priority when the
    // window has enough of them: every team plays once a round and, the last team held in place,
    // home and away alternate with the fewest repeats (none for an odd group, whose rest day is the
    // held team's). An odd leg plays the rounds from the last one on, so that a team's venue
    // alternates across the turn of the legs as well.
    void roundRobin(int leg = 0);
    bool search(int round, int pair);
    bool run(bool searchFlag, int leg = 0);
    void blockTeamSlot(int team, int slot);
    void applyFourTeamPattern(int leg);

    bool isFree(int team, int slot) const {
        return (availability[team][slot >> 5] >> (slot & 31)) & 1u;
    }
    int64_t stepBudget() const { return int64_t(teamCount) * teamCount * 65536; }

  private:
    void rotateOrder(bool forward);
    // No pairing and no ground in any slot.
    void clearTable();
};

// One tried placement of a pair on a slot, undone when the search backs out.
struct SlotAssignment {
    FixtureScheduler* scheduler = nullptr;
    int slot = 0, teamC = 0, teamD = 0;
    uint32_t clearedC = 0, clearedD = 0; // bit i: slot firstBlocked + i

    void assign(FixtureScheduler* owner, int s, int c, int d);
    void undo();
};

// The first day of a playing window: the first Monday of a month in the base day's year (or the
// next), plus whole weeks.
int TOURNAMENT_getWindowBoundary(int baseDay, int month, int weeks, int nextYear);

class Tournament {
  public:
    explicit Tournament(TournamentTables* tables);

    TournamentTables* tables() { return tables_; }
    const TournamentTables* tables() const { return tables_; }
    void setTables(TournamentTables* tables) { tables_ = tables; }

    const TournamentGame& currentGame() const { return game_; }
    bool resultPending() const { return resultPending_; }

    // Notifications, none by default.
    std::function<void(int days)> onDaysAdvanced;
    std::function<void(int teamId, int groupId)> onTournamentWon;
    std::function<void(int teamId, int groupId)> onTeamEliminated;
    std::function<void(int oldMonth, int newMonth)> onMonthChanged;
    // Plain round robin when clear, the backtracking search when set.
    bool searchFlag = true;

    void setScore(int home, int away);
    void setPenaltyScore(int home, int away);
    void setRedCards(int home, int away);
    void setYellowCards(int home, int away);

    bool isKnockoutGame() const { return game_.stageType == 0; }
    bool isGroupGame() const { return game_.stageType == 1; }
    bool isKnockoutGroupGame() const { return game_.stageType == 0 && game_.groupSize > 2; }
    bool isFinalGame() const { return isTie() && game_.stageKind == 0; }
    bool isSemiFinalGame() const { return isTie() && game_.stageKind == 2; }
    bool isQuarterFinalGame() const { return isTie() && game_.stageKind == 3; }
    bool isLastSixteenGame() const { return isTie() && game_.stageKind == 4; }

    bool HasCurrentFixture() const;
    // The first fixture from game number g; a cleared game (group id -1) when there is none.
    TournamentGame loadGame(int gameNumber);
    void advanceToNextGame();
    TournamentGame makeGame(int gameNumber, int groupId, int home, int away, int time, int assetId);
    int getGameSideTeam(const FixtureRow& row, bool home);
    // The team of a slot not known yet, from the rank of its source group; written into the slot.
    // A source chain that loops or names a rank the group does not have gives -1 (unknown).
    int resolveSlotTeam(int slotId);

    // The fixtures of the tournament whose groups carry the asset number (a league's id for the
    // world's leagues), in game-number order.
    std::vector<FixtureRow> fixturesOfAsset(int assetId) const;
    // A team held by one of the user's managers.
    bool isUserTeam(int teamId) const;

    void startNewSeason();
    int getSeasonCount() const;
    void clearAll();
    int victorsLeagueBase() const;
    int teamLeague(int teamId) const;

    // Fixture generation. A refused group leaves the fixtures as they were before the call.
    ScheduleResult generateStageFixtures(int groupId);
    ScheduleResult generateGroupFixtures(const GroupRow& group, int protectedTeam);
    ScheduleResult scheduleLeg(int teamCount, int startDay, int dayCount, const int priorities[7],
                               int groupId, int protectedTeam, FixtureScheduler* out, int leg = 0);

    // The teams that have games of other tournaments within two days of the day; a slot whose
    // team is not known stands for every team of its source group.
    std::vector<int> collectBusyTeams(int day, int groupId);
    void collectGroupTeams(int slotId, std::vector<int>* teams, int depth = 0);

    // Results and standings.
    void recordResult();
    void writeFixtureResult();
    void updateStandings();
    void completeGroup(int groupId);
    std::vector<int> rankGroup(int groupId, const std::vector<int>& slotRows);
    // Negative when a ranks first, positive when b does (a strict weak order over teams).
    int compareHeadToHead(int groupId, int a, int b) const;
    void drawVictorsLeagueLastSixteen();

    // Builder of user-defined tournaments; returns the base id 0x0E000000.
    static constexpr int CUSTOM_BASE = 0x0E000000;
    int createCustomTournament(int stages, int teamsPerGroup, int firstLegs, int middleLegs,
                               int lastLegs, int assetId);

  private:
    bool isTie() const { return game_.stageType == 0 && game_.groupSize == 2; }
    int resolveSlotTeam(int slotId, int depth);

    TournamentTables* tables_;
    TournamentGame game_;
    bool resultPending_ = false;
    mutable int victorsLeagueBase_ = -1;
    mutable bool victorsLeagueLooked_ = false;
};

} // namespace Tournaments
