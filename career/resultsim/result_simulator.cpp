/*
 * Plays a football match minute by minute from weight tables and returns its statistics and log.
 * The tables live in g_tables, shared by all simulators together with the row selected in each, so
 * two matches must not be played at the same time. play resets the result, loads both teams and
 * runs playMinutes, which picks an attacker and a defender, selects table rows from their ratings,
 * draws an event and hands it to applyMinute to be counted. finish then turns pass events into
 * passes and derives the totals, so it has to come last.
 */
#include "career/resultsim/result_simulator.h"

#include <algorithm>
#include <cstdio>

#include "platform/maths.h"
#include "port/os/file_lookup.h"
#include "system/data_paths.h"

namespace ResultSim {

namespace {
// Besides its values each table carries a selected row, moved by setRow and kept until the next
// call. A draw therefore depends on the last setRow made on that table, even one from an earlier
// match.
SimTable g_tables[TABLE_COUNT];
// The tables whose rows are weights out of 10000 (the others hold plain values).
constexpr int kWeightTables[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 28, 31, 33, 34};
bool g_loaded = false;

int roundHalfUp(double v) {
    return int(v + 0.5);
}

// Position groups: 0 defence, 1 midfield, 2 attack, 4 goalkeeper, 5 other.
int positionGroup(int position) {
    if (position == 0) return 4;
    if (position >= 1 && position <= 8) return 0;
    if (position >= 9 && position <= 25) return 1;
    if (position >= 26 && position <= 31) return 2;
    return 5;
}

// Event kinds of the tree's leaves.
enum Kind {
    NOTHING = 2,
    WIDE = 5,
    SAVED = 6,
    GOAL = 8,
    WOODWORK = 9,
    PASS = 10,
    TACKLE_WON = 12,
    TACKLE_MISSED = 13,
    FOUL = 15,
    FOUL_RED = 16,
    FOUL_BOOKED = 17,
    // Not an event: it asks playMinutes to draw one with evaluateTree.
    FROM_TREE = 18
};
// Lies outside the results 0 to 2 of penaltyTest, so a penalty that was not scored can be told
// from no penalty at all.
constexpr int PENALTY_NONE = 3;
constexpr int PENALTY_SCORED = 0;
} // namespace

SimTable& table(int index) {
    return g_tables[index];
}

// Reads into a scratch copy, checks it whole and copies it to g_tables last, so a refused file
// leaves the tables in use as they were. The exact size check is what lets the loop below advance
// through the data without further bounds checks. error may be null.
bool RESULTSIM_loadTables(const uint8_t* data, size_t size, std::string* error) {
    if (!data || size != FILE_SIZE) {
        if (error)
            *error = "sim.bin: " + std::to_string(size) + " bytes where the tables need " +
                     std::to_string(FILE_SIZE);
        return false;
    }
    static SimTable read[TABLE_COUNT];
    const uint8_t* p = data;
    for (SimTable& t : read) {
        for (auto& row : t.values)
            for (int32_t& v : row) {
                // The file's integers are little-endian; putting them together byte by byte gives
                // the same value on a host of either byte order.
                v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                            uint32_t(p[3]) << 24);
                p += 4;
            }
        t.row = 0;
    }
    // The tables drawn from are weights out of 10000 in every row they use (the rows a table
    // does not use are 0); a file that breaks this is damaged, and is refused before anything
    // of it is taken.
    for (int t : kWeightTables)
        for (int r = 0; r < TABLE_ROWS; ++r) {
            const int32_t* row = read[t].values[r];
            // Summed in 64 bits so that huge values in a damaged file cannot overflow into a sum
            // that looks right.
            const int64_t sum = int64_t(row[0]) + row[1] + row[2];
            // Row 0 gets no such exemption, as it is the row every table has selected after
            // loading.
            const bool unused = row[0] == 0 && row[1] == 0 && row[2] == 0 && r > 0;
            if (unused) continue;
            if (sum != 10000 || row[0] < 0 || row[1] < 0 || row[2] < 0) {
                if (error)
                    *error = "sim.bin: the weights of row " + std::to_string(r) + " of table " +
                             std::to_string(t) + " add up to " + std::to_string(sum) +
                             ", not 10000";
                return false;
            }
        }
    for (int t = 0; t < TABLE_COUNT; ++t)
        g_tables[t] = read[t];
    g_loaded = true;
    return true;
}

// The buffer from readWholeFile belongs to this function and is released whether the tables are
// accepted or not, which is possible because RESULTSIM_loadTables keeps no pointer into it.
bool RESULTSIM_loadTablesFromFile(const std::string& path, std::string* error) {
    size_t size = 0;
    unsigned char* data = port::readWholeFile(path, &size);
    if (!data) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    bool ok = RESULTSIM_loadTables(data, size, error);
    if (!ok && error) *error = path + ": " + *error;
    delete[] data;
    return ok;
}

bool RESULTSIM_tablesLoaded() {
    return g_loaded;
}

// Modes 1 and 2 need a winner in the match itself and 4 is settled over two legs; any other value,
// 0 and 3 included, lets the match end level after 90 minutes.
int tieKindForSetting(int tieMode) {
    if (tieMode == 1 || tieMode == 2) return MUST_WIN;
    return tieMode == 4 ? SECOND_LEG : MAY_DRAW;
}

// Reports to stderr because the constructor, which calls this, has no error to hand back; it notes
// the outcome in loaded_ instead.
bool RESULTSIM_loadDefaultTables() {
    char path[1024];
    if (!DATAFILE_searchPath(path, sizeof path, "data/cmn/be/sim.bin")) {
        std::fprintf(stderr, "ResultSimulator: data/cmn/be/sim.bin not found\n");
        return false;
    }
    std::string error;
    if (!RESULTSIM_loadTablesFromFile(path, &error)) {
        std::fprintf(stderr, "ResultSimulator: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Loads the default tables if none have been loaded yet. The bands, the rating floor low0_ and the
// phase starts are copied here, so tables loaded later change the draws of an existing simulator
// but not these copies.
ResultSimulator::ResultSimulator() {
    if (!g_loaded) RESULTSIM_loadDefaultTables();
    loaded_ = g_loaded;
    for (int k = 0; k < 4; ++k) {
        bands_[k][0] = g_tables[25].values[k][0];
        bands_[k][1] = g_tables[25].values[k][1];
    }
    low0_ = bands_[0][0];
    for (int k = 0; k < 5; ++k)
        phaseStart_[k] = g_tables[26].values[k][0];
}

// Both ends of a band are inclusive and the first that fits is taken. A value in no band counts as
// band 0, so the result stays within 0 to 3 and callers can use it, or the difference of two bands
// plus 3, as a table row.
int ResultSimulator::band(int value) const {
    for (int k = 0; k < 4; ++k)
        if (bands_[k][0] <= value && value <= bands_[k][1]) return k;
    return 0;
}

// Draws r from 1 to 10000 and returns the first index whose running sum reaches it: with weights
// 2500 and 7500, r = 2500 gives 0 and r = 2501 gives 1. Starting at 1 keeps a leading weight of 0
// from being picked. If the weights add up to less than 10000, the last index takes the rest.
int ResultSimulator::pick(const int* weights, int count) {
    if (count <= 0) return -1;
    uint32_t r = RAND_next() % 10000u + 1u;
    int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += weights[i];
        if (sum >= int64_t(r)) return i;
    }
    return count - 1;
}

// Draws from the row selected at the moment, so setRow has to come first wherever the row depends
// on the players. columns may be at most 3, the size of w.
int ResultSimulator::pickTable(int tableIndex, int columns) {
    int w[3];
    for (int c = 0; c < columns; ++c)
        w[c] = g_tables[tableIndex].get(c);
    return pick(w, columns);
}

// Walks from the question whether anything happens at all down to one event kind, with one draw
// for each step. attackerGroup_ selects among tables 1 to 3 and 7 to 9, so playMinutes must have
// drawn the attacker and set the rows before this is called.
int ResultSimulator::evaluateTree() {
    if (pickTable(0, 2) != 0) return NOTHING;
    int attackTable = 1 + attackerGroup_;
    switch (pickTable(attackTable, 3)) {
    case 0: { // chance
        if (pickTable(7 + attackerGroup_, 2) != 0) return WIDE;
        // Forced results depend on this step: play gives column 0 of table 13 the weight 0, so
        // each chance on target ends here and the tree yields no goal.
        if (pickTable(13, 2) != 0) return SAVED;
        return pickTable(14, 2) == 0 ? GOAL : WOODWORK;
    }
    case 1:
        return PASS;
    default:
        switch (pickTable(16, 3)) {
        case 0:
            return TACKLE_WON;
        case 1:
            return TACKLE_MISSED;
        default: {
            static const int fouls[3] = {FOUL_BOOKED, FOUL_RED, FOUL};
            return fouls[pickTable(15, 3)];
        }
        }
    }
}

// Fills the working state of side t and the identity part of its player statistics, so result_
// must have been reset before. Outfield players go into the list of their group, the keeper only
// into team.keeper and substitutes into the bench; most later draws work on these lists and not on
// the slots.
void ResultSimulator::loadTeam(int t, const TeamInput& in) {
    Team& team = teams_[t];
    team = Team{};
    team.keeper = -1;
    team.penaltyTakerId = in.penaltyTakerId;
    team.shortSquad = in.shortSquad;
    // Only the home side gains, and only in its overall ratings: a table value of 500 makes the
    // factor 1.05 and turns a rating of 80 into 84.
    double homeFactor = t == 0 ? 1.0 + g_tables[24].values[0][0] / 10000.0 : 1.0;
    int64_t total = 0;
    int64_t groupSum[3] = {};
    for (int s = 0; s < SLOTS; ++s) {
        const SlotInput& slot = in.slots[s];
        team.loaded[s] = slot.present;
        if (!slot.present) continue;
        // A match position of 33 or more gives way to the formation position. What is still
        // outside 0 to 35 becomes 17, a midfield position, so that the player ends up in a group.
        int position = slot.matchPosition >= 33 ? slot.formationPosition : slot.matchPosition;
        if (position < 0 || position > 35) position = 17;
        // The floor is the lower end of band 0. The inner max keeps the bounds in order, as
        // std::clamp requires, should the table put that floor above 99.
        auto limit = [&](int v) { return std::clamp(v, low0_, std::max(low0_, 99)); };
        team.rating[s] = limit(roundHalfUp(slot.overall * homeFactor));
        team.passing[s] = limit(slot.passing);
        team.tackling[s] = limit(slot.tackling);
        team.aggression[s] = limit(slot.aggression);
        team.fatigue[s] = limit(slot.fatigue);
        team.playerId[s] = slot.playerId;
        PlayerStats& stats = result_.teams[t].players[s];
        stats.playerId = slot.playerId;
        stats.starter = true;
        // Position 32 is the bench. The substitute keeps his preferred position for
        // chooseSubstitute to compare, and stays out of the lists and the averages until he comes
        // on.
        if (position == 32) {
            stats.starter = false;
            int preferred = slot.preferredPosition;
            team.position[s] = preferred >= 0 && preferred <= 35 ? preferred : 17;
            team.bench[team.benchCount++] = s;
            continue;
        }
        team.position[s] = position;
        if (position == 0) {
            team.keeper = s;
            team.keeperRating = team.rating[s];
            total += team.rating[s];
            continue;
        }
        int g = positionGroup(position);
        if (g > 2) continue; // no group: in no list and in no average
        team.list[g][team.count[g]++] = s;
        groupSum[g] += team.rating[s];
        total += team.rating[s];
    }
    for (int g = 0; g < 3; ++g) {
        team.kickoffCount[g] = team.count[g];
        team.groupAverage[g] =
            team.count[g] ? roundHalfUp(double(groupSum[g]) / team.count[g]) : low0_;
    }
    // Divided by 11 however many players were loaded, so a side that starts short is weaker as a
    // whole. The group averages divide by the players really there.
    team.average = roundHalfUp(double(total) * (1.0 / 11.0));
}

// Draws a group that still has players, using the selected row of the table. The weights of empty
// groups are shared equally among the others: with 2000, 5000 and 3000 and no forwards, defence
// gets 3500 and midfield 6500. Returns -1 when all three lists are empty, which also keeps the
// division from having a zero divisor.
int ResultSimulator::chooseGroup(int t, int tableIndex) {
    const Team& team = teams_[t];
    int pool = 0, nonEmpty = 0;
    for (int g = 0; g < 3; ++g) {
        if (team.count[g] == 0)
            pool += g_tables[tableIndex].get(g);
        else
            ++nonEmpty;
    }
    if (nonEmpty == 0) return -1;
    int weights[3], groups[3], n = 0;
    for (int g = 0; g < 3; ++g)
        if (team.count[g] > 0) {
            weights[n] = g_tables[tableIndex].get(g) + pool / nonEmpty;
            groups[n++] = g;
        }
    return groups[pick(weights, n)];
}

// Takes a player from the wanted group or, if it is empty, from the next one that is not, going
// round from attack to defence. *group is updated to the group really used, since callers index
// tables and lists with it.
int ResultSimulator::pickPlayer(int t, int* group) {
    const Team& team = teams_[t];
    int g = *group;
    for (int tries = 0; tries < 3 && team.count[g] == 0; ++tries)
        g = (g + 1) % 3;
    if (team.count[g] == 0) return -1;
    *group = g;
    // Equal weights, the last player catching the remainder: index from one draw, for lists of
    // any length.
    int n = team.count[g];
    // With 3 players each share is 3333; r = 10000 would give index 3, so the min brings it back
    // to 2, the last player.
    int each = 10000 / n;
    uint32_t r = RAND_next() % 10000u + 1u;
    int index = std::min(int((r - 1) / uint32_t(each)), n - 1);
    return std::clamp(team.list[g][index], 0, SLOTS - 1);
}

// Picks a group by weight and then a player in it. Should the lists still hold a player who was
// sent off, he is taken out and the next group is tried, so the loop shrinks the lists and ends.
// slot and group are written only on success.
bool ResultSimulator::drawPlayer(int t, int tableIndex, int* slot, int* group) {
    int g = chooseGroup(t, tableIndex);
    if (g < 0) return false;
    for (int tries = 0; tries < 3 * SLOTS; ++tries) {
        int s = pickPlayer(t, &g);
        if (s < 0) return false;
        if (!teams_[t].sentOff[s]) {
            *slot = s;
            *group = g;
            return true;
        }
        removeFromList(t, g, s);
        g = (g + 1) % 3;
    }
    return false;
}

// Closes the gap and keeps the order of the others, which matters because pickPlayer turns a
// random number into a list index. A slot that is not in the list changes nothing.
void ResultSimulator::removeFromList(int t, int g, int slot) {
    Team& team = teams_[t];
    int* end = team.list[g] + team.count[g];
    int* it = std::find(team.list[g], end, slot);
    if (it != end) {
        std::copy(it + 1, end, it);
        --team.count[g];
    }
}

// Searches the lists and not the positions, so the keeper, substitutes on the bench and players
// who have left the pitch give -1.
int ResultSimulator::groupOfSlot(int t, int slot) const {
    const Team& team = teams_[t];
    for (int g = 0; g < 3; ++g)
        if (std::find(team.list[g], team.list[g] + team.count[g], slot) !=
            team.list[g] + team.count[g])
            return g;
    return -1;
}

// Takes an outfield player off for good and weakens his side. The keeper and anyone in no list are
// left alone. The caller keeps cardState and the statistics.
void ResultSimulator::sendOff(int t, int slot) {
    Team& team = teams_[t];
    int g = groupOfSlot(t, slot);
    if (slot == team.keeper || g < 0) return;
    team.sentOff[slot] = true;
    // The loss is measured against the group's size at kick-off, so it does not grow as players
    // leave. A man rated 80 from a defence of 4 lowers the group average by 80 / 8 = 10 and the
    // team average by 80 / 22, rounded to 4. Neither falls below low0_.
    int kick = std::max(team.kickoffCount[g], 1);
    team.groupAverage[g] =
        std::max(low0_, team.groupAverage[g] - roundHalfUp(team.rating[slot] / (2.0 * kick)));
    team.average = std::max(low0_, team.average - roundHalfUp(team.rating[slot] * (1.0 / 22.0)));
    removeFromList(t, g, slot);
}

// Scores each man on the bench by how well his position suits that of the player going off, plus a
// share of his rating, and returns the best slot. It changes nothing; makeSubstitution does the
// exchange.
int ResultSimulator::chooseSubstitute(int t, int offSlot) {
    const Team& team = teams_[t];
    int p = team.position[offSlot];
    int pg = positionGroup(p);
    int divisor = g_tables[32].values[5][0];
    int best = 0, chosen = -1;
    for (int i = 0; i < team.benchCount; ++i) {
        int s = team.bench[i];
        if (team.sentOff[s]) continue;
        int pos = team.position[s];
        int g = positionGroup(pos);
        if (g > 2) continue; // a goalkeeper or a player of no group gets no score
        // The row of table 32 to score with: 0 for the same position, 1 for the same group, then 2
        // for a midfielder, 3 for a forward and 4 for a defender. Row 5 holds the divisor of the
        // rating, not a score.
        int fit = pos == p ? 0 : g == pg ? 1 : g == 1 ? 2 : g == 2 ? 3 : 4;
        int score = g_tables[32].values[fit][0] +
                    (divisor ? roundHalfUp(double(team.rating[s]) / divisor) : 0);
        // The strict comparison lets the earlier man on the bench win a tie, and a score of 0 or
        // less is not enough to be chosen.
        if (score > best) {
            best = score;
            chosen = s;
        }
    }
    return chosen; // -1: nobody qualifies, no substitution
}

// Exchanges two players and counts it toward the side's three substitutions. g is the group of the
// player going off: the new man joins that list even if his own position belongs to another group,
// so the shape of the side is kept.
void ResultSimulator::makeSubstitution(int t, int g, int off, int on) {
    Team& team = teams_[t];
    ++team.subs;
    team.average = std::max(
        low0_, team.average + roundHalfUp(team.rating[on] / 11.0 - team.rating[off] / 11.0));
    // Taken before the lists change, while the player going off is still counted. With 80
    // replacing 70 in a group of 4, the group average rises by 2.5, rounded to 3, and the team
    // average by 10 / 11, rounded to 1.
    int n = std::max(team.count[g], 1);
    team.groupAverage[g] =
        std::max(low0_, team.groupAverage[g] + roundHalfUp(double(team.rating[on]) / n -
                                                           double(team.rating[off]) / n));
    removeFromList(t, g, off);
    int* end = team.bench + team.benchCount;
    int* it = std::find(team.bench, end, on);
    if (it != end) {
        std::copy(it + 1, end, it);
        --team.benchCount;
    }
    team.list[g][team.count[g]++] = on;
}

// Gives each side, home first, the chance of a tactical substitution, and makes at most one a
// minute. The number already made selects the tables: 18 to 20 decide whether, 21 to 23 from which
// group. The out parameters are written only when it returns true.
bool ResultSimulator::trySubstitution(int* outTeam, int* outOff, int* outOn) {
    for (int t = 0; t < 2; ++t) {
        Team& team = teams_[t];
        if (team.subs >= 3) continue;
        int s = team.subs;
        // The row for a phase is set in the minute the phase starts and stays selected through the
        // minutes that follow.
        for (int k = 0; k < 5; ++k)
            if (phaseStart_[k] == minute_)
                for (int i = 18; i <= 20; ++i)
                    g_tables[i].setRow(k);
        if (pickTable(18 + s, 2) != 0) continue;
        // The first team that decides to substitute is handled; the other waits.
        int g = chooseGroup(t, 21 + s);
        // A side that decided to substitute but cannot ends the search, so the other side is not
        // asked this minute.
        if (g < 0) return false;
        int best = -1, tied = 0;
        // The player with the highest fatigue goes off, judged by the value he started the match
        // with, as team.fatigue is not updated during play. Among equals a random draw decides; a
        // single candidate uses up no random number.
        for (int i = 0; i < team.count[g]; ++i)
            best = std::max(best, team.fatigue[team.list[g][i]]);
        int candidates[SLOTS];
        for (int i = 0; i < team.count[g]; ++i)
            if (team.fatigue[team.list[g][i]] == best) candidates[tied++] = team.list[g][i];
        if (tied == 0) return false;
        int off = candidates[tied == 1 ? 0 : RAND_next() % uint32_t(tied)];
        int on = chooseSubstitute(t, off);
        if (on < 0 || team.position[on] == 0 || on == off) return false;
        makeSubstitution(t, g, off, on);
        *outTeam = t;
        *outOff = off;
        *outOn = on;
        return true;
    }
    return false;
}

// Decides whether a foul brings a penalty, how it ends and who takes it. Result 0 is a goal; 1 and
// 2 score nothing but still differ from PENALTY_NONE, which keeps playMinutes from also trying an
// injury. taker is left untouched when there is no penalty.
int ResultSimulator::penaltyTest(int* taker) {
    if (!penaltiesAllowed_ || pickTable(33, 2) != 0) return PENALTY_NONE;
    int w[3] = {g_tables[34].get(0), g_tables[34].get(1), g_tables[34].get(1)};
    static const int results[3] = {0, 2, 1};
    int result = results[pick(w, 3)];
    const Team& team = teams_[attackingTeam_];
    *taker = -1;
    // Searching the lists finds the appointed taker only while he is on the pitch. If he is on the
    // bench or has gone off, the loop after this draws a player from attack, then midfield, then
    // defence.
    for (int g = 0; g < 3 && *taker < 0; ++g)
        for (int i = 0; i < team.count[g]; ++i)
            if (team.playerId[team.list[g][i]] == team.penaltyTakerId) {
                *taker = team.list[g][i];
                break;
            }
    for (int g = 2; g >= 0 && *taker < 0; --g)
        if (team.count[g] > 0) {
            int group = g;
            *taker = pickPlayer(attackingTeam_, &group);
        }
    if (*taker < 0) *taker = 0;
    return result;
}

// May injure the attacker who was fouled, and replaces him at once. Without a suitable substitute
// there is no injury at all, so an injury does not leave a side a man short. It uses up one of the
// three substitutions.
bool ResultSimulator::tryInjury(int* on) {
    Team& team = teams_[attackingTeam_];
    // injuries_ counts both sides together, so a match has at most two injuries.
    if (team.shortSquad || team.subs >= 3 || injuries_ >= 2 || attacker_ == team.keeper)
        return false;
    g_tables[17].setRow(band(team.fatigue[attacker_]));
    if (pickTable(17, 2) != 0) return false;
    int sub = chooseSubstitute(attackingTeam_, attacker_);
    // The group must be found while the attacker is still in his list, as makeSubstitution takes
    // him out of it.
    int g = groupOfSlot(attackingTeam_, attacker_);
    if (sub < 0 || g < 0 || team.position[sub] == 0) return false;
    makeSubstitution(attackingTeam_, g, attacker_, sub);
    int severity = pickTable(31, 3);
    PlayerStats& stats = result_.teams[attackingTeam_].players[attacker_];
    stats.injured = true;
    stats.injurySeverity = severity;
    ++injuries_;
    *on = sub;
    return true;
}

// Entries beyond LOG_LIMIT for a side are dropped, so the earliest ones stay; the statistics are
// not affected.
void ResultSimulator::log(int t, const FactEntry& e) {
    if (int(result_.facts[t].size()) < LOG_LIMIT) result_.facts[t].push_back(e);
}

// Plays count minutes, each with one event at most. kindArgument is FROM_TREE for a drawn event or
// a fixed kind, which play uses for the goal of a forced win. The steps build on each other: side,
// players, table rows, event, cards, substitution, penalty or injury, and last the counting.
void ResultSimulator::playMinutes(int count, int kindArgument) {
    for (int n = 0; n < count; ++n) {
        int kind = kindArgument;
        if (attackingTeam_ < 0) {
            // Two bands of 0 to 3 give rows 0 to 6: level sides use row 3, and a home side in band
            // 3 against one in band 1 uses row 5.
            g_tables[12].setRow(band(teams_[0].average) - band(teams_[1].average) + 3);
            attackingTeam_ = pickTable(12, 2) == 0 ? 0 : 1;
        }
        int att = attackingTeam_, def = 1 - att;
        ++teams_[att].attackingMinutes;
        bool players = drawPlayer(att, 10, &attacker_, &attackerGroup_) &&
                       drawPlayer(def, 11, &defender_, &defenderGroup_);
        if (!players) {
            kind = NOTHING; // a side with nobody left to pick plays no event
            // Both become -1 together, so later code that has checked the attacker may also use
            // the defender.
            attacker_ = defender_ = -1;
        } else {
            const Team& a = teams_[att];
            const Team& d = teams_[def];
            // The rows must be set before evaluateTree draws from these tables. The attacking
            // group is compared with the defence as a whole, whichever group the drawn defender
            // comes from.
            g_tables[1 + attackerGroup_].setRow(band(a.groupAverage[attackerGroup_]) -
                                                band(d.groupAverage[0]) + 3);
            g_tables[7 + attackerGroup_].setRow(band(a.rating[attacker_]));
            g_tables[13].setRow(band(a.rating[attacker_]) -
                                band(d.keeper >= 0 ? d.keeperRating : low0_) + 3);
            g_tables[16].setRow(band(a.rating[attacker_]) - band(d.tackling[defender_]) + 3);
            g_tables[15].setRow(band(d.aggression[defender_]));
            if (kind == FROM_TREE) kind = evaluateTree();
        }
        // The first minute has no event, though its side and players are still drawn and a
        // substitution remains possible.
        if (minute_ == 0) kind = NOTHING;

        int penalty = PENALTY_NONE, taker = -1;
        Team& dteam = teams_[def];
        bool defenderIsKeeper = defender_ >= 0 && defender_ == dteam.keeper;
        if (players && !defenderIsKeeper && !dteam.shortSquad) {
            if (kind == FOUL_RED) {
                sendOff(def, defender_);
            } else if (kind == FOUL_BOOKED) {
                // cardState is 0 for no card, 1 for booked and 2 for sent off on a second booking.
                // applyMinute reads the new value to tell which card to count.
                if (dteam.cardState[defender_] == 1) {
                    sendOff(def, defender_);
                    dteam.cardState[defender_] = 2;
                } else {
                    dteam.cardState[defender_] = 1;
                }
            }
        }
        int subTeam = -1, off = -1, on = -1;
        // Comes after the cards, so a player just sent off has left the lists and cannot be chosen
        // to go off.
        bool subbed = trySubstitution(&subTeam, &off, &on);
        bool injury = false;
        if (players && (kind == FOUL || kind == FOUL_RED || kind == FOUL_BOOKED)) {
            penalty = penaltyTest(&taker);
            // A minute has room for one substitution, and the one just made may have taken the
            // attacker off, so an injury is tried only without one.
            if (penalty == PENALTY_NONE && !subbed) {
                int sub = -1;
                if (tryInjury(&sub)) {
                    injury = true;
                    subTeam = att;
                    off = attacker_;
                    on = sub;
                }
            }
        }
        applyMinute(kind, penalty, taker, subbed || injury, subTeam, off, on, injury);
        ++minute_;
        // Cleared so that the next minute draws its own side. play sets it beforehand to fix the
        // side for a single minute.
        attackingTeam_ = -1;
    }
}

// Counts a minute whose outcome is already settled: it draws nothing and leaves teams_ alone. As
// cards and substitutions have been carried out by now, the man who came on is credited with this
// minute and the one who left is not.
void ResultSimulator::applyMinute(int kind, int penalty, int taker, bool subbed, int subTeam,
                                  int off, int on, bool injury) {
    int att = attackingTeam_, def = 1 - att;
    for (int t = 0; t < 2; ++t) {
        const Team& team = teams_[t];
        for (int g = 0; g < 3; ++g)
            for (int i = 0; i < team.count[g]; ++i)
                ++result_.teams[t].players[team.list[g][i]].minutesPlayed;
        // The keeper is in no group list, so his minutes are set outright; minute_ starts at 0,
        // hence the 1 added.
        if (team.keeper >= 0) result_.teams[t].players[team.keeper].minutesPlayed = minute_ + 1;
    }
    TeamResult& a = result_.teams[att];
    TeamResult& d = result_.teams[def];
    if (kind != NOTHING && attacker_ >= 0) ++a.players[attacker_].involvements;
    // A scored penalty comes on top of the foul that gave it, so the switch below still counts
    // that foul and its card.
    if (penalty == PENALTY_SCORED && taker >= 0) {
        ++a.goals;
        PlayerStats& p = a.players[taker];
        ++p.shotAttempts, ++p.shotsOnGoal, ++p.goals, ++p.penaltyGoals;
    }
    const Team& dteam = teams_[def];
    bool keeper = defender_ >= 0 && defender_ == dteam.keeper;
    if (attacker_ >= 0) {
        PlayerStats& p = a.players[attacker_];
        PlayerStats& q = d.players[defender_];
        switch (kind) {
        case WIDE:
            ++p.shotAttempts;
            break;
        case SAVED:
            ++p.shotAttempts, ++p.shotsOnGoal;
            if (dteam.keeper >= 0) ++d.players[dteam.keeper].saves;
            break;
        case GOAL:
            ++a.goals;
            ++p.shotAttempts, ++p.shotsOnGoal, ++p.goals;
            break;
        case PASS:
            ++p.passEvents;
            break;
        case TACKLE_WON:
            ++q.tackleAttempts, ++q.tackles;
            break;
        case TACKLE_MISSED:
            ++q.tackleAttempts;
            break;
        case FOUL:
            ++q.tackleAttempts, ++q.fouls;
            break;
        case FOUL_RED:
            if (!keeper) ++q.tackleAttempts, ++q.redCards, ++q.fouls;
            break;
        case FOUL_BOOKED:
            if (!keeper) {
                // A second booking is counted as a red card and not as another yellow one.
                if (dteam.cardState[defender_] == 1)
                    ++q.yellowCards;
                else if (dteam.cardState[defender_] == 2)
                    ++q.redCards;
                ++q.tackleAttempts, ++q.fouls;
            }
            break;
        default:
            break;
        }
    }
    int time = minute_ * 60;
    // One goal or card is logged a minute at most, and a penalty goal goes before the card for its
    // foul. A substitution is logged separately.
    if (kind == GOAL && attacker_ >= 0)
        log(att, {FactEntry::GOAL, time, teams_[att].playerId[attacker_], 0, false});
    else if (penalty == PENALTY_SCORED && taker >= 0)
        log(att, {FactEntry::GOAL, time, teams_[att].playerId[taker], 0, true});
    else if (kind == FOUL_BOOKED && defender_ >= 0)
        log(def,
            {FactEntry::CARD, time, dteam.playerId[defender_], 0, dteam.cardState[defender_] == 2});
    else if (kind == FOUL_RED && defender_ >= 0)
        log(def, {FactEntry::CARD, time, dteam.playerId[defender_], 0, true});
    if (subbed && subTeam >= 0)
        log(subTeam, {FactEntry::SUBSTITUTION, time, teams_[subTeam].playerId[off],
                      teams_[subTeam].playerId[on], injury});
}

int ResultSimulator::endTest() const {
    return endTestFor(minute_, tieKind_, result_.teams[0].goals, result_.teams[1].goals,
                      firstLeg_[0], firstLeg_[1]);
}

// Returns 0 to play on, 1 when the match is decided or may end as it stands, and 2 when it needs a
// shoot-out. Before 90 and between 90 and 120 the answer is 0 whatever the score.
int ResultSimulator::endTestFor(int m, int tieKind, int g0, int g1, int firstLeg0, int firstLeg1) {
    // Team 0 is at home in this leg and was away in the first: away goals weigh 101.
    int sum0 = 100 * g0 + 101 * firstLeg0;
    // The extra 1 breaks a level aggregate by away goals. If team 0 lost the first leg 2-1 away
    // and wins this one 1-0, it has 100 + 101 = 201 against 200 and goes through.
    int sum1 = 100 * firstLeg1 + 101 * g1;
    if (m < 90 || (m > 90 && m < 120)) return 0;
    if (m == 90) {
        if (tieKind == SECOND_LEG) return sum0 != sum1 ? 1 : 0;
        if (tieKind == MUST_WIN) return g0 == g1 ? 0 : 1;
        return 1;
    }
    if (tieKind == SECOND_LEG) return sum0 == sum1 ? 2 : 1;
    return g0 == g1 ? 2 : 1;
}

// No kicks are simulated: the winner is a coin toss and the score one of five fixed ones. None of
// them is level, so there is a winner afterwards.
void ResultSimulator::shootOut() {
    int winner = int(RAND_next() & 1u);
    static const int scores[5][2] = {{3, 2}, {4, 2}, {3, 0}, {5, 4}, {4, 3}};
    const int* s = scores[RAND_next() % 5u];
    result_.teams[winner].shootOut = s[0];
    result_.teams[1 - winner].shootOut = s[1];
}

// An id of 0 means that no player is named, so it must not match a slot whose id is 0.
int ResultSimulator::slotOfPlayer(int t, int playerId) const {
    if (playerId == 0) return -1;
    for (int s = 0; s < SLOTS; ++s)
        if (teams_[t].loaded[s] && teams_[t].playerId[s] == playerId) return s;
    return -1;
}

// Puts a match already under way into the simulator. Both teams must be loaded before.
// Sendings-off come first, so a booking for a player who is already off is skipped, and goals
// without a known scorer still count for the side.
void ResultSimulator::applyStart(const SimStart& start) {
    // At most 119, so at least one minute is left to play.
    minute_ = std::clamp(start.minute, 0, 119);
    // Everyone on the pitch has played the minutes so far.
    for (int t = 0; t < 2; ++t) {
        const Team& team = teams_[t];
        for (int g = 0; g < 3; ++g)
            for (int i = 0; i < team.count[g]; ++i)
                result_.teams[t].players[team.list[g][i]].minutesPlayed = minute_;
        if (team.keeper >= 0) result_.teams[t].players[team.keeper].minutesPlayed = minute_;
    }
    // The log keeps the match's order: what happened before the start, by its minute.
    struct Logged {
        int minute, team;
        FactEntry entry;
    };
    std::vector<Logged> logged;
    for (const SimStart::Event& e : start.sendingsOff) {
        const int t = e.team == 1 ? 1 : 0;
        int slot = slotOfPlayer(t, e.playerId);
        // A side that lost a man whom the situation does not name loses one all the same: a
        // midfielder, else a defender or a forward.
        for (int g : {1, 0, 2})
            if (slot < 0 && teams_[t].count[g] > 0)
                slot = teams_[t].list[g][teams_[t].count[g] - 1];
        if (slot < 0 || slot == teams_[t].keeper || teams_[t].sentOff[slot]) continue;
        sendOff(t, slot);
        teams_[t].cardState[slot] = 2;
        PlayerStats& p = result_.teams[t].players[slot];
        ++p.redCards;
        // Replaces the full time credited above: a man sent off in minute 30 of a match taken up
        // at 60 has played 30.
        p.minutesPlayed = std::clamp(e.minute, 0, minute_);
        logged.push_back(
            {e.minute, t, {FactEntry::CARD, e.minute * 60, teams_[t].playerId[slot], 0, true}});
    }
    for (const SimStart::Event& e : start.bookings) {
        const int t = e.team == 1 ? 1 : 0;
        const int slot = slotOfPlayer(t, e.playerId);
        if (slot < 0 || teams_[t].cardState[slot] != 0) continue;
        teams_[t].cardState[slot] = 1;
        ++result_.teams[t].players[slot].yellowCards;
        logged.push_back({e.minute, t, {FactEntry::CARD, e.minute * 60, e.playerId, 0, false}});
    }
    for (const SimStart::Event& e : start.goals) {
        const int t = e.team == 1 ? 1 : 0;
        ++result_.teams[t].goals;
        const int slot = slotOfPlayer(t, e.playerId);
        if (slot >= 0) {
            PlayerStats& p = result_.teams[t].players[slot];
            ++p.shotAttempts, ++p.shotsOnGoal, ++p.goals;
        }
        logged.push_back({e.minute, t, {FactEntry::GOAL, e.minute * 60, e.playerId, 0, false}});
    }
    // The sort is stable, so events of the same minute stay as collected: sendings-off, then
    // bookings, then goals.
    std::stable_sort(logged.begin(), logged.end(),
                     [](const Logged& a, const Logged& b) { return a.minute < b.minute; });
    for (const Logged& l : logged)
        log(l.team, l.entry);
}

// Plays a whole match. FREE lets the tables decide and may begin from start; the other modes fix
// the outcome and ignore start. The result is cleared before loadTeam, which already writes to it.
MatchResult ResultSimulator::play(const TeamInput& home, const TeamInput& away, int mode,
                                  int tieKind, int firstLegGoals0, int firstLegGoals1,
                                  const SimStart* start) {
    result_ = MatchResult{};
    minute_ = 0;
    injuries_ = 0;
    attackingTeam_ = -1;
    loadTeam(0, home);
    loadTeam(1, away);
    tieKind_ = tieKind;
    firstLeg_[0] = firstLegGoals0;
    firstLeg_[1] = firstLegGoals1;
    // Forced results give no penalties, which could otherwise undo them.
    penaltiesAllowed_ = mode == FREE;
    if (mode != FREE) {
        int32_t saved[TABLE_ROWS][TABLE_COLUMNS];
        // The tables are shared, so table 13 is saved here and restored after play; otherwise
        // later matches would have no goals from chances. 21 is the table's 7 rows of 3 columns.
        std::copy(&g_tables[13].values[0][0], &g_tables[13].values[0][0] + 21, &saved[0][0]);
        for (auto& row : g_tables[13].values) {
            row[0] = 0;
            row[1] = 10000;
            row[2] = 0;
        }
        if (mode == FORCE_DRAW) {
            playMinutes(90, FROM_TREE);
        } else {
            // 89 minutes without a goal and one forced goal in the last make a 1-0 win for the
            // chosen side.
            playMinutes(89, FROM_TREE);
            attackingTeam_ = mode == FORCE_TEAM0 ? 0 : 1;
            playMinutes(1, GOAL);
        }
        std::copy(&saved[0][0], &saved[0][0] + 21, &g_tables[13].values[0][0]);
    } else {
        if (start) applyStart(*start);
        if (minute_ < 90) playMinutes(90 - minute_, FROM_TREE);
        // 0 after 90 minutes means extra time. A start beyond 90 also gets 0 here and plays on to
        // 120.
        if (endTest() == 0) {
            playMinutes(120 - minute_, FROM_TREE);
            if (endTest() == 2) shootOut();
        }
    }
    finish();
    return result_;
}

// Completes the result once the minutes are played. The order counts: passes must exist before the
// totals and the fatigue are worked out from them.
void ResultSimulator::finish() {
    // Passes.
    for (int t = 0; t < 2; ++t) {
        const Team& team = teams_[t];
        for (int s = 0; s < SLOTS; ++s) {
            int g = team.loaded[s] ? positionGroup(team.position[s]) : 5;
            if (g > 2) continue;
            PlayerStats& p = result_.teams[t].players[s];
            int b = band(team.passing[s]);
            // The row follows the player's own passing, and the table his position. Each pass
            // event of the match stands for the base number in table 29 plus 0 to 2 passes, each
            // tested on its own. Players who have left the pitch are included, as the loop runs
            // over slots.
            g_tables[4 + g].setRow(b);
            for (int e = 0; e < p.passEvents; ++e) {
                g_tables[29].setRow(b);
                int passes = g_tables[29].get(0) + int(RAND_next() % 3u);
                for (int i = 0; i < passes; ++i) {
                    ++p.passAttempts;
                    p.passes += pickTable(4 + g, 2) == 0;
                }
            }
        }
    }
    // Team totals.
    int range = g_tables[27].values[0][0] / 100;
    for (int t = 0; t < 2; ++t) {
        TeamResult& r = result_.teams[t];
        for (const PlayerStats& p : r.players) {
            r.shotAttempts += p.shotAttempts;
            r.shotsOnGoal += p.shotsOnGoal;
            r.passAttempts += p.passAttempts;
            r.passes += p.passes;
            r.fouls += p.fouls;
            r.yellowCards += p.yellowCards;
            r.redCards += p.redCards;
            r.tackleAttempts += p.tackleAttempts;
            r.tackles += p.tackles;
            r.saves += p.saves;
        }
        r.substitutions = teams_[t].subs;
    }
    // A second loop, because corners come from the saves of the other side's keeper, and both
    // sides' totals must be complete for that.
    for (int t = 0; t < 2; ++t) {
        TeamResult& r = result_.teams[t];
        const TeamResult& other = result_.teams[1 - t];
        r.goalsConceded = other.goals;
        if (teams_[t].keeper >= 0) r.players[teams_[t].keeper].goalsConceded = other.goals;
        // A table value of 500 makes range 5, which gives 1 to 5 offsides.
        r.offsides = range > 0 ? 1 + int(RAND_next() % uint32_t(range)) : 0;
        for (int i = 0; i < other.saves; ++i)
            r.corners += pickTable(28, 2) == 0;
        // 0 is a win, 1 a defeat and 2 a draw, by goals alone; a shoot-out does not change it.
        r.resultCode = r.goals > other.goals ? 0 : r.goals < other.goals ? 1 : 2;
    }
    int minutes = teams_[0].attackingMinutes + teams_[1].attackingMinutes;
    result_.teams[0].possession =
        minutes ? roundHalfUp(100.0 * teams_[0].attackingMinutes / minutes) : 50;
    // Taken as the remainder so that both always add up to 100: 52 of 90 attacking minutes give 58
    // and 42.
    result_.teams[1].possession = 100 - result_.teams[0].possession;
    // Fatigue.
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = g_tables[30].values[0][i] / 10000.0;
    for (int t = 0; t < 2; ++t)
        for (int s = 0; s < SLOTS; ++s) {
            PlayerStats& p = result_.teams[t].players[s];
            if (!teams_[t].loaded[s]) continue;
            // Adds the cost of minutes, tackle attempts and pass attempts to the starting value,
            // up to 99. A weight of 2000 for minutes makes 0.2, so 90 minutes add 18.
            p.fatigue = std::min(99, teams_[t].fatigue[s] + roundHalfUp(p.minutesPlayed * c[0] +
                                                                        p.tackleAttempts * c[1] +
                                                                        p.passAttempts * c[2]));
        }
    result_.halfLength = 360;
    result_.minutes = minute_;
    result_.gameTime = minute_ * 60;
    // A match that must have a winner and is level on goals and shoot-out goes to a drawn
    // shoot-out, not to the home side by default.
    if (tieKind_ == MUST_WIN && result_.teams[0].goals == result_.teams[1].goals &&
        result_.teams[0].shootOut == result_.teams[1].shootOut)
        shootOut();
}

} // namespace ResultSim
