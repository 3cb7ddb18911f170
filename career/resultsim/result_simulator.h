// The result simulator: plays a match nobody watches minute by minute from rating bands and
// weighted tables, and gives the score and every statistic a played match leaves behind.
//
// The 35 tables are process-wide and keep their current rows from one match to the next. The
// simulator reads the two teams from a small sheet of its own and writes a result record; the
// caller copies them to and from the match team sheet.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ResultSim {

constexpr int TABLE_COUNT = 35;
constexpr int TABLE_ROWS = 7;
constexpr int TABLE_COLUMNS = 3;
constexpr size_t FILE_SIZE = size_t(TABLE_COUNT) * TABLE_ROWS * TABLE_COLUMNS * 4; // 2940
constexpr int SLOTS = 16;

struct SimTable {
    int32_t values[TABLE_ROWS][TABLE_COLUMNS] = {};
    int row = 0;
    int get(int column) const { return values[row][column]; }
    void setRow(int r) { row = r < 0 ? 0 : r >= TABLE_ROWS ? TABLE_ROWS - 1 : r; }
};

SimTable& table(int index);
// Loads the tables from the image of "sim.bin" (exactly FILE_SIZE bytes, else an error naming
// the size and nothing changes); rows go back to 0.
bool RESULTSIM_loadTables(const uint8_t* data, size_t size, std::string* error);
// Loads them from the file at the path (a game path, found without regard to case).
bool RESULTSIM_loadTablesFromFile(const std::string& path, std::string* error);
bool RESULTSIM_tablesLoaded();
// Loads "data/cmn/be/sim.bin" found along the data path; false, with the reason on the standard
// error, when it is missing or bad (the tables are then left as they were).
bool RESULTSIM_loadDefaultTables();

// One player slot of a team as the simulator reads it.
struct SlotInput {
    bool present = false;
    int playerId = 0;
    int matchPosition = 32;     // 0 goalkeeper, 1-31 outfield, 32 substitute
    int formationPosition = 17; // used when the match position is 33 or more
    int preferredPosition = 17; // a substitute's position
    int overall = 60, passing = 60, tackling = 60, aggression = 60, fatigue = 0;
};

struct TeamInput {
    SlotInput slots[SLOTS];
    int penaltyTakerId = -1;
    bool shortSquad = false;
};

struct PlayerStats {
    int playerId = 0;
    int minutesPlayed = 0, fatigue = 0, injurySeverity = 0;
    bool starter = false, injured = false;
    int shotAttempts = 0, shotsOnGoal = 0, goals = 0, passAttempts = 0, passes = 0;
    int involvements = 0, fouls = 0, yellowCards = 0, redCards = 0;
    int tackleAttempts = 0, tackles = 0, penaltyGoals = 0, saves = 0, goalsConceded = 0;
    int passEvents = 0;
};

struct TeamResult {
    int goals = 0, shootOut = 0;
    int shotAttempts = 0, shotsOnGoal = 0, passAttempts = 0, passes = 0, fouls = 0;
    int yellowCards = 0, redCards = 0, tackleAttempts = 0, tackles = 0, saves = 0;
    int goalsConceded = 0, corners = 0, offsides = 0;
    int resultCode = 2; // 0 won, 1 lost, 2 level
    int possession = 0; // per cent of the minutes the team attacked
    int substitutions = 0;
    PlayerStats players[SLOTS];
};

// An entry of a team's match-facts log.
struct FactEntry {
    enum Kind { GOAL, CARD, SUBSTITUTION } kind;
    int time;     // seconds
    int playerId; // scorer, booked player, player off
    int otherId;  // player on
    bool flag;    // penalty goal, red card, injury substitution
};

struct MatchResult {
    TeamResult teams[2];
    std::vector<FactEntry> facts[2]; // at most 16 each
    int halfLength = 360;
    int gameTime = 0;
    int minutes = 0;
};

enum Mode { FORCE_TEAM0 = 0, FORCE_TEAM1 = 1, FORCE_DRAW = 2, FREE = 3 };

// A match that does not start at kick-off: the minutes already played, and the goals, bookings
// and sendings-off of those minutes (team 0 the home side; a player id that is not in the team
// still counts the team's goal).
struct SimStart {
    struct Event {
        int team = 0;
        int playerId = 0;
        int minute = 0;
    };
    int minute = 0;
    std::vector<Event> goals, bookings, sendingsOff;
};
enum TieKind { SECOND_LEG = 0, MUST_WIN = 1, MAY_DRAW = 2 };

// The tie kind of the setting "TIEMODE": 1 or 2 must have a winner, 4 is a second leg.
int tieKindForSetting(int tieMode);

class ResultSimulator {
  public:
    static constexpr int LOG_LIMIT = 16;

    // Loads "data/cmn/be/sim.bin" along the data path when no one has loaded the tables yet
    // (a message on stderr when it cannot); loaded() says whether tables are there. Without them
    // every pick falls to its last choice and the results mean nothing.
    ResultSimulator();
    bool loaded() const { return loaded_; }

    // Simulates the match of the two teams (team 0 at home). In the forced modes no penalty is
    // awarded, so a forced result always stands; a match that must have a winner and is level
    // after extra time is decided by a drawn shoot-out.
    // With a start, a free simulation plays on from its minute with its score and its men: the
    // players sent off stay off, the booked stay booked (a second booking sends them off).
    MatchResult play(const TeamInput& home, const TeamInput& away, int mode, int tieKind,
                     int firstLegGoals0 = 0, int firstLegGoals1 = 0,
                     const SimStart* start = nullptr);

    // The minute loop and its steps (public for the tests).
    void playMinutes(int count, int kind);
    int endTest() const;
    // 0 extra time is needed, 1 the match is decided, 2 a shoot-out is needed.
    static int endTestFor(int minute, int tieKind, int goals0, int goals1, int firstLeg0,
                          int firstLeg1);
    int band(int value) const;
    int chooseGroup(int team, int tableIndex);
    int pickPlayer(int team, int* group);

  private:
    struct Team {
        int rating[SLOTS], passing[SLOTS], tackling[SLOTS], fatigue[SLOTS], aggression[SLOTS];
        int playerId[SLOTS], position[SLOTS];
        bool loaded[SLOTS];
        int list[3][SLOTS];
        int count[3], kickoffCount[3];
        int groupAverage[3], average;
        int keeper, keeperRating;
        int bench[SLOTS], benchCount;
        int subs;
        int penaltyTakerId;
        bool shortSquad;
        int cardState[SLOTS];
        bool sentOff[SLOTS];
        int attackingMinutes;
    };

    void loadTeam(int t, const TeamInput& in);
    void applyStart(const SimStart& start);
    int slotOfPlayer(int t, int playerId) const;
    int pick(const int* weights, int count);
    int pickTable(int tableIndex, int columns);
    int evaluateTree();
    bool drawPlayer(int team, int tableIndex, int* slot, int* group);
    void removeFromList(int team, int group, int slot);
    int groupOfSlot(int team, int slot) const;
    void sendOff(int team, int slot);
    bool trySubstitution(int* team, int* off, int* on);
    int chooseSubstitute(int team, int offSlot);
    void makeSubstitution(int team, int group, int off, int on);
    int penaltyTest(int* taker);
    bool tryInjury(int* on);
    void applyMinute(int kind, int penalty, int taker, bool subbed, int subTeam, int off, int on,
                     bool injury);
    void log(int team, const FactEntry& e);
    void shootOut();
    void finish();

    bool loaded_ = false;
    int low0_ = 0;
    int bands_[4][2] = {};
    int phaseStart_[5] = {};
    Team teams_[2] = {};
    MatchResult result_;
    int minute_ = 0;
    int attackingTeam_ = -1;
    int attacker_ = -1, attackerGroup_ = -1, defender_ = -1, defenderGroup_ = -1;
    int injuries_ = 0;
    int tieKind_ = MAY_DRAW;
    int firstLeg_[2] = {};
    bool penaltiesAllowed_ = true;
};

} // namespace ResultSim
