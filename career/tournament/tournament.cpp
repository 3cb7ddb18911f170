/*
 * Plays a tournament held in shared tables of groups, slots, fixtures and managers, and builds
 * user-defined ones. The cycle is advanceToNextGame, the score and card setters, then
 * recordResult, which stores the result, updates the standings and, after a group's last game,
 * moves its teams on. Between these steps the game lives in game_, while progress is kept as the
 * last game number in the manager rows. Group and slot ids share one number whose low byte is the
 * slot, so masking or adding that byte leads from one to the other.
 */
#include "career/tournament/tournament.h"

#include <algorithm>

#include "system/settings_database.h"

namespace Tournaments {

namespace {
constexpr int VICTORS_LEAGUE_ASSET = 223;
constexpr int VICTORS_GROUP_STAGE = 5;
// Deeper source chains than any competition has stages are treated as a loop.
constexpr int MAX_SOURCE_DEPTH = 64;
} // namespace

int startDay() {
    return dayFromYMD(2004, 6, 1);
}

// The day sits above ten low bits, which leaves room for 1024 numbers within a day, and comparing
// two numbers compares their dates first. The clear has to come first, since it resets the number
// too.
void TournamentGame::initForDate(int dayNumber) {
    clear();
    gameNumber = dayNumber << 10;
}

void TournamentGame::clear() {
    *this = TournamentGame{};
}

// Returns 1 for a win, 0 for a draw, -1 for a defeat and 2 for a team that is not in this game.
// For a second leg the answer is about the whole tie, not about this match alone.
int TournamentGame::outcomeFor(int teamId) const {
    if (teamId != homeTeam && teamId != awayTeam) return 2;
    int homeResult = 0;
    bool decided = false;
    if (leg == 2) {
        // Aggregate first, then away goals: a goal away from home weighs 101, at home 100.
        int h = earlierHomeGoals * 101 + homeGoals * 100;
        // Say the home side lost the first leg 1-2 away and now wins 1-0. Then h is 101 + 100 =
        // 201 and a is 0 + 200 = 200, so it goes through on its away goal. An away goal adds only
        // one point beyond the hundred, so the aggregate decides first.
        int a = awayGoals * 101 + earlierAwayGoals * 100;
        if (h != a) {
            homeResult = h > a ? 1 : -1;
            decided = true;
        } else if (homePenalties != awayPenalties) {
            homeResult = homePenalties > awayPenalties ? 1 : -1;
            decided = true;
        }
    }
    // Reached by single games, by first legs and by second legs level on all of the above: the
    // match's own score counts, then its penalties.
    if (!decided) {
        if (homeGoals != awayGoals)
            homeResult = homeGoals > awayGoals ? 1 : -1;
        else if (homePenalties != awayPenalties)
            homeResult = homePenalties > awayPenalties ? 1 : -1;
    }
    // The result was worked out for the home side, so the away side gets its negative; a draw
    // stays 0.
    return teamId == homeTeam ? homeResult : -homeResult;
}

// Only the pointer is kept: the tables are shared with the caller and must outlive this object.
Tournament::Tournament(TournamentTables* tables) : tables_(tables) {
    game_.initForDate(startDay());
}

// This and the setters below change only the game in memory. Nothing reaches the tables until
// recordResult.
void Tournament::setScore(int home, int away) {
    game_.homeGoals = home;
    game_.awayGoals = away;
}
void Tournament::setPenaltyScore(int home, int away) {
    game_.homePenalties = home;
    game_.awayPenalties = away;
}
void Tournament::setRedCards(int home, int away) {
    game_.homeRedCards = home;
    game_.awayRedCards = away;
}
void Tournament::setYellowCards(int home, int away) {
    game_.homeYellowCards = home;
    game_.awayYellowCards = away;
}

// The last fixture row is taken as the latest one, which relies on the table being in game number
// order. The second test covers a loaded game whose goals are both still -1, that is, not yet
// played.
bool Tournament::HasCurrentFixture() const {
    const auto& f = tables_->fixtures;
    if (!f.empty() && f.back().gameNumber > game_.gameNumber) return true;
    return game_.groupId >= 0 && game_.homeGoals == -1 && game_.awayGoals == -1;
}

// Builds the record without a score. The leg stays 0 except in a two-slot group with more than one
// game per team, where it becomes 1, or 2 once an earlier meeting is found. Larger groups get the
// earlier goals as well, but no leg number.
TournamentGame Tournament::makeGame(int gameNumber, int groupId, int home, int away, int time,
                                    int assetId) {
    TournamentGame g;
    g.owner = this;
    g.groupId = groupId;
    g.gameNumber = gameNumber;
    g.time = time;
    g.homeTeam = home;
    g.awayTeam = away;
    g.assetId = assetId;
    g.earlierHomeGoals = -1;
    g.earlierAwayGoals = -1;
    const GroupRow* group = tables_->findGroup(groupId);
    g.groupSize = int(tables_->slotsIn(groupSlots(groupId)).size());
    if (!group) return g;
    g.stageType = group->tournamentType;
    g.stageKind = group->stageTournamentIndex;
    if (group->numGamesPerTeam <= 1) return g;
    if (g.groupSize == 2) g.leg = 1;
    // The game's own row (by its number, so that rows after it in the table do not stand in).
    const FixtureRow* self = tables_->findFixture(gameNumber);
    if (!self || self->rtsg != groupId) return g;
    int p = self->home, r = self->away;
    // Searching backwards finds the latest earlier meeting. Its goals are turned to fit today's
    // sides: if slot 0 won 2-1 at home and slot 1 is at home now, the earlier goals become 1 for
    // the home team and 2 for the away team.
    for (auto it = tables_->fixtures.rbegin(); it != tables_->fixtures.rend(); ++it) {
        if (it->gameNumber >= gameNumber || it->rtsg != groupId) continue;
        bool same = it->home == p && it->away == r;
        bool reversed = it->home == r && it->away == p;
        if (!same && !reversed) continue;
        if (g.groupSize == 2) g.leg = 2;
        g.earlierHomeGoals = same ? it->homeScore : it->awayScore;
        g.earlierAwayGoals = same ? it->awayScore : it->homeScore;
        break;
    }
    return g;
}

// A fixture names its sides by slot number, which is combined with the group id to give the slot
// id. Any team id from 0 up is returned as stored; only a negative one is looked up through the
// slot's source. A missing slot gives -1.
int Tournament::getGameSideTeam(const FixtureRow& row, bool home) {
    int slotId = row.rtsg | (home ? row.home : row.away);
    const SlotRow* slot = tables_->findSlot(slotId);
    if (!slot) return -1;
    if (slot->teamId >= 0) return slot->teamId;
    return resolveSlotTeam(slotId);
}

TournamentGame Tournament::loadGame(int gameNumber) {
    TournamentGame g;
    const FixtureRow* found = tables_->firstFixtureFrom(gameNumber);
    if (!found) return g;    // a cleared record: no game
    FixtureRow row = *found; // resolving slots may not move fixtures, but keep a copy
    const GroupRow* group = tables_->findGroup(row.rtsg);
    int asset = group ? group->assetId : -1;
    // A negative home score marks an unplayed fixture, whose teams come from the slots and may be
    // filled in by this very lookup. A played one uses the team ids stored with its result, so it
    // does not depend on what the slots hold now.
    if (row.homeScore < 0) {
        int away = getGameSideTeam(row, false);
        int home = getGameSideTeam(row, true);
        return makeGame(row.gameNumber, row.rtsg, home, away, row.time, asset);
    }
    g = makeGame(row.gameNumber, row.rtsg, row.homeId, row.awayId, row.time, asset);
    g.homeGoals = row.homeScore;
    g.awayGoals = row.awayScore;
    g.homePenalties = row.homePenalty;
    g.awayPenalties = row.awayPenalty;
    return g;
}

// Does not move the position itself; recordResult does. Calling it again before a result is
// recorded loads the same fixture and reports the same days once more.
void Tournament::advanceToNextGame() {
    int last = tables_->managers.empty() ? 0 : tables_->managers[0].lastGameNumber;
    game_ = loadGame(last + 1);
    if (game_.groupId < 0) {
        // No fixture left: a "no game" record placed at the last game, so that nothing reads as
        // still to be played and no result is awaited.
        game_.gameNumber = last;
        resultPending_ = false;
        return;
    }
    // Before the first game there is no earlier day to measure from, so neither callback is made.
    if (last > 0) {
        int newDay = GameNumber::dayOf(game_.gameNumber);
        int oldDay = GameNumber::dayOf(last);
        int d = newDay - oldDay;
        if (d > 0 && onDaysAdvanced) onDaysAdvanced(d);
        int y0, m0, d0, y1, m1, d1;
        dayToYMD(oldDay, &y0, &m0, &d0);
        dayToYMD(newDay, &y1, &m1, &d1);
        // One call covers the whole jump: from a game in May to one in August it reports 5 and 8,
        // not each month between.
        if (m0 != m1 && onMonthChanged) onMonthChanged(m0, m1);
    }
    resultPending_ = true;
}

int Tournament::resolveSlotTeam(int slotId) {
    return resolveSlotTeam(slotId, 0);
}

// Finds who fills a slot by ranking the group it is fed from, and stores the answer in the slot so
// that later lookups need no search. An unknown team leaves a negative id, and the next lookup
// tries again.
int Tournament::resolveSlotTeam(int slotId, int depth) {
    SlotRow* slot = tables_->findSlot(slotId);
    if (!slot) return -1;
    if (depth >= MAX_SOURCE_DEPTH) return slot->teamId;
    // A slot that names itself as its source takes the qualifying source instead. A negative
    // source, or one that is again the slot itself, means there is nothing to follow.
    int m = slot->moveFromRtsgt == slotId ? slot->qualifyFromRtsgt : slot->moveFromRtsgt;
    if (m < 0 || m == slotId) return slot->teamId;
    std::vector<int> rows = tables_->slotsIn(groupSlots(m));
    if (getSeasonCount() >= 0)
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return tables_->slots[a].ranking() > tables_->slots[b].ranking();
        });
    // The low byte of a source id is a zero-based finishing place: a source ending in 1 asks for
    // the runner-up, not for the team that started in slot 1.
    int rank = m & 0xFF;
    if (rank >= int(rows.size()))
        return slot->teamId; // the source group has no such rank: still unknown
    int team = tables_->slots[rows[rank]].teamId;
    int sourceSlot = tables_->slots[rows[rank]].rtsgt;
    // The source place may itself be waiting for a team, so it is resolved first. The depth count
    // ends the recursion when slots name each other in a circle.
    if (team < 0) team = resolveSlotTeam(sourceSlot, depth + 1);
    slot = tables_->findSlot(slotId); // the table does not move, but look again after recursion
    slot->teamId = team;
    return team;
}

std::vector<FixtureRow> Tournament::fixturesOfAsset(int assetId) const {
    std::vector<FixtureRow> rows;
    for (const FixtureRow& f : tables_->fixtures) {
        const GroupRow* group = tables_->findGroup(f.rtsg);
        if (group && group->assetId == assetId) rows.push_back(f);
    }
    return rows;
}

bool Tournament::isUserTeam(int teamId) const {
    // An open place has id 0 or less, so it must not match a manager row that holds the same
    // value.
    if (teamId <= 0) return false;
    for (const ManagerRow& m : tables_->managers)
        if (m.teamId == teamId) return true;
    return false;
}

// Groups, slots and the last game number are left alone. Fixtures of the new season therefore need
// higher numbers than the last game played, or advanceToNextGame will pass over them.
void Tournament::startNewSeason() {
    tables_->fixtures.clear();
    for (ManagerRow& m : tables_->managers)
        ++m.seasonCount;
}

// The first row can speak for all, because startNewSeason raises the count in every manager row.
int Tournament::getSeasonCount() const {
    return tables_->managers.empty() ? 0 : tables_->managers[0].seasonCount;
}

void Tournament::clearAll() {
    tables_->clearStructure();
    game_.initForDate(startDay());
    resultPending_ = false;
}

// Only a successful search is remembered, so a league added to the tables later is still found.
// The mask drops the low 20 bits, for example 0x01230400 becomes 0x01200000, the start of the
// tournament's block.
int Tournament::victorsLeagueBase() const {
    if (!victorsLeagueLooked_) {
        for (const GroupRow& g : tables_->groups)
            if (g.assetId == VICTORS_LEAGUE_ASSET) {
                victorsLeagueBase_ = g.rtsg & int(0xFFF00000);
                victorsLeagueLooked_ = true;
                break;
            }
    }
    return victorsLeagueBase_;
}

int Tournament::teamLeague(int teamId) const {
    for (const LeagueLink& l : tables_->leagueLinks)
        if (l.teamId == teamId) return l.leagueId;
    return -1;
}

// ---- Results, standings and stage progression ----

void Tournament::recordResult() {
    // The fixture has to be written before the standings: when this game completes a group, the
    // head-to-head comparison reads scores from the fixture table and would otherwise miss it.
    writeFixtureResult();
    updateStandings();
    for (ManagerRow& m : tables_->managers)
        m.lastGameNumber = game_.gameNumber;
    resultPending_ = false;
}

void Tournament::writeFixtureResult() {
    FixtureRow* row = tables_->findFixture(game_.gameNumber);
    if (!row) return;
    row->homeScore = game_.homeGoals;
    row->awayScore = game_.awayGoals;
    // The row's home and away are slot numbers. The team ids are stored beside them so that
    // loadGame and compareHeadToHead can tell who really played.
    row->homeId = game_.homeTeam;
    row->awayId = game_.awayTeam;
    row->homePenalty = game_.homePenalties;
    row->awayPenalty = game_.awayPenalties;
}

// Adds the current game to both slots' totals, so it must run once per game: a second call would
// count everything twice. A game number without a fixture changes nothing.
void Tournament::updateStandings() {
    const FixtureRow* fixture = tables_->findFixture(game_.gameNumber);
    if (!fixture) return;
    int o = game_.outcomeFor(game_.homeTeam);
    int groupId = fixture->rtsg;
    int gamesLeft = fixture->numGamesLeftInGroup;
    int n = int(tables_->slotsIn(groupSlots(groupId)).size());
    const GroupRow* group = tables_->findGroup(groupId);
    int legs = group ? group->numGamesPerTeam : 1;
    // Goals of a two-leg tie are stored with the same weights as in outcomeFor, 100 at home and
    // 101 away, so the sums already contain the away goals rule. Two goals away add 202. The first
    // leg has c = 0, and only the second adds a win, draw or defeat, for the tie as a whole.
    bool twoLegTie = legs == 2 && n == 2;
    int wH = twoLegTie ? 100 : 1;
    int wA = twoLegTie ? 101 : 1;
    int c = twoLegTie && gamesLeft > 1 ? 0 : 1;
    int h = game_.homeGoals, a = game_.awayGoals;
    if (SlotRow* home = tables_->findSlot(groupId | fixture->home)) {
        home->numLosses += o == -1 ? c : 0;
        home->numWins += o == 1 ? c : 0;
        home->numDraws += o == 0 ? c : 0;
        home->numRedCards += game_.homeRedCards;
        home->numYellowCards += game_.homeYellowCards;
        home->numGoalsFor += h * wH;
        home->numGoalsAgainst += a * wA;
        home->numCleanSheets += a == 0 ? 1 : 0;
    }
    if (SlotRow* away = tables_->findSlot(groupId | fixture->away)) {
        away->numCleanSheets += h == 0 ? 1 : 0;
        away->numGoalsAgainst += h * wH;
        away->numGoalsFor += a * wA;
        away->numYellowCards += game_.awayYellowCards;
        away->numRedCards += game_.awayRedCards;
        away->numDraws += o == 0 ? c : 0;
        away->numWins += o == -1 ? c : 0;
        away->numLosses += o == 1 ? c : 0;
    }
    // The count of games left includes this one, so 1 means the group is finished. Both slots must
    // be up to date by now, since the ranking reads them.
    if (gamesLeft == 1) completeGroup(groupId);
}

// Ranks a finished group, announces a winner if it was the final stage, passes teams on and
// reports eliminations. The group row is copied, so the later steps do not depend on it staying
// where it was in the table.
void Tournament::completeGroup(int groupId) {
    const GroupRow* found = tables_->findGroup(groupId);
    if (!found) return;
    GroupRow group = *found;
    std::vector<int> rows = tables_->slotsIn(groupSlots(groupId));
    std::vector<int> ranked;
    if (rows.size() == 2 && group.numGamesPerTeam == 2) {
        std::vector<int> order = rows;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return tables_->slots[a].aggregateRanking() > tables_->slots[b].aggregateRanking();
        });
        for (int i : order)
            ranked.push_back(tables_->slots[i].teamId);
    } else {
        ranked = rankGroup(groupId, rows);
    }
    if (ranked.empty()) return;
    if (group.stageTournamentIndex == 0 && onTournamentWon) onTournamentWon(ranked[0], groupId);
    // The links belong to finishing places, not to the teams that began there: the team ranked i
    // follows the link of slot i. In a group of four, slot 1 says where the runner-up goes,
    // whoever that is.
    for (size_t i = 0; i < rows.size(); ++i) {
        int team = ranked[i];
        int d = tables_->slots[rows[i]].moveToRtsgt;
        int s = tables_->slots[rows[i]].rtsgt;
        if (d != s)
            if (SlotRow* target = tables_->findSlot(d)) target->teamId = team;
        // A team is out when its place leads nowhere outside its own group. Leagues, whose type is
        // not 0, and the final stage are left out, so a beaten finalist is not reported as
        // eliminated.
        if (group.tournamentType == 0 && group.stageTournamentIndex != 0 &&
            (d & ~0xFF) == (s & ~0xFF) && onTeamEliminated)
            onTeamEliminated(team, groupId);
    }
    int base = victorsLeagueBase();
    int stageByte = (groupId >> 16) & 0xFF;
    if (base != -1 && tournamentBlock(base).contains(groupId) &&
        group.stageTournamentIndex == VICTORS_GROUP_STAGE && (stageByte & 0x0F) > 0) {
        // The Victors League numbers its stages downwards: the places this stage fills are in
        // the stage one below (low four bits of the stage byte minus one).
        int lower =
            (groupId & int(0xFF000000)) | (((stageByte & 0xF0) | ((stageByte & 0x0F) - 1)) << 16);
        // Other groups may still be playing, so the draw waits until each place of that stage has
        // a team. For a stage byte of 0x25 the places looked at are those of 0x24.
        bool open = false;
        for (int i : tables_->slotsIn(stageGroups(lower)))
            open = open || tables_->slots[i].teamId <= 0;
        if (!open) drawVictorsLeagueLastSixteen();
    }
}

// Returns team ids in finishing order. The sorts work on row indexes and are stable, so teams that
// compare equal keep their slot order.
std::vector<int> Tournament::rankGroup(int groupId, const std::vector<int>& slotRows) {
    std::vector<int> order = slotRows;
    // "TOURNAMENT/TYPE" 2 (the Victors League) ranks by head-to-head; otherwise points, goal
    // difference and goals for.
    if (SettingsDatabase::Instance().GetIntDefault("TOURNAMENT/TYPE", 0) == 2) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return compareHeadToHead(groupId, tables_->slots[a].teamId, tables_->slots[b].teamId) <
                   0;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return tables_->slots[a].ranking() > tables_->slots[b].ranking();
        });
    }
    std::vector<int> teams;
    for (int i : order)
        teams.push_back(tables_->slots[i].teamId);
    return teams;
}

// A negative result puts a ahead of b, a positive one b ahead of a. The criteria run from overall
// points through wins, goal difference and away goals in their own meetings to overall goal
// difference and goals scored; the first one that differs decides.
int Tournament::compareHeadToHead(int groupId, int a, int b) const {
    if (a == b) return 0;
    const SlotRow* ra = nullptr;
    const SlotRow* rb = nullptr;
    for (int i : tables_->slotsIn(groupSlots(groupId))) {
        const SlotRow& r = tables_->slots[i];
        if (r.teamId == a && !ra) ra = &r;
        if (r.teamId == b && !rb) rb = &r;
    }
    // The higher value goes first, hence the reversed sign: decide(5, 3) is -1.
    auto decide = [](int64_t va, int64_t vb) { return va > vb ? -1 : va < vb ? 1 : 0; };
    if (ra && rb)
        if (int d = decide(ra->points(), rb->points())) return d;
    int winsA = 0, winsB = 0, goalsA = 0, goalsB = 0, awayA = 0, awayB = 0;
    for (const FixtureRow& f : tables_->fixtures) {
        // Only played games of this group count. They are matched by the stored team ids, and
        // either team may have been at home.
        if (f.rtsg != groupId || f.homeScore < 0) continue;
        if (f.homeId == a && f.awayId == b) {
            goalsA += f.homeScore;
            goalsB += f.awayScore;
            awayB += f.awayScore;
            winsA += f.homeScore > f.awayScore;
            winsB += f.awayScore > f.homeScore;
        } else if (f.homeId == b && f.awayId == a) {
            goalsB += f.homeScore;
            goalsA += f.awayScore;
            awayA += f.awayScore;
            winsB += f.homeScore > f.awayScore;
            winsA += f.awayScore > f.homeScore;
        }
    }
    if (int d = decide(winsA, winsB)) return d;
    // In their own meetings one team's goal difference is the negative of the other's, so
    // comparing with 0 is enough.
    if (int d = decide(goalsA - goalsB, 0)) return d;
    if (int d = decide(awayA, awayB)) return d;
    if (ra && rb) {
        if (int d = decide(int64_t(ra->numGoalsFor) - ra->numGoalsAgainst,
                           int64_t(rb->numGoalsFor) - rb->numGoalsAgainst))
            return d;
        if (int d = decide(ra->numGoalsFor, rb->numGoalsFor)) return d;
    }
    // All equal: a user team goes first; between two teams of the same kind the order stays
    // undecided, so the sort keeps their slot order.
    return decide(isUserTeam(a), isUserTeam(b));
}

// Rearranges sixteen filled places so that, where a swap allows it, the two teams of a tie come
// from different leagues and different groups. Nothing is changed if the stage is not found or has
// another size.
void Tournament::drawVictorsLeagueLastSixteen() {
    int base = victorsLeagueBase();
    if (base == -1) return;
    int h = -1;
    for (int i : tables_->groupsIn(tournamentBlock(base)))
        if (tables_->groups[i].stageTournamentIndex == 4) {
            h = tables_->groups[i].rtsg;
            break;
        }
    if (h == -1) return;
    std::vector<int> rows = tables_->slotsIn(stageGroups(h));
    if (rows.size() != 16) return; // the draw pairs exactly sixteen places
    struct Entry {
        int team, league, source;
    } e[16];
    for (int i = 0; i < 16; ++i) {
        const SlotRow& r = tables_->slots[rows[i]];
        // Clearing the low byte of the source leaves the id of the group the team came from. Teams
        // without a league link all get -1 and so count as being from the same league.
        e[i] = {r.teamId, teamLeague(r.teamId), r.moveFromRtsgt & ~0xFF};
    }
    for (int k = 0; k < 8; ++k) {
        const Entry& first = e[2 * k];
        if (first.league != e[2 * k + 1].league && first.source != e[2 * k + 1].source) continue;
        // Only the second team of a pair is exchanged, so the first teams keep their places. The
        // search starts at the next pair and wraps round: for the last pair, k = 7, j runs from 17
        // to 31 and reaches entries 1, 3 and so on up to 15. If no candidate fits, the pair stays
        // as it was.
        for (int j = 2 * k + 3; j <= 31; j += 2) {
            Entry& other = e[j % 16];
            if (other.league != first.league && other.source != first.source) {
                std::swap(other, e[2 * k + 1]);
                break;
            }
        }
    }
    // Only the team ids are written back; slot ids and links stay with their places. As the places
    // are filled, loading a game does not follow those links again.
    for (int i = 0; i < 16; ++i)
        tables_->slots[rows[i]].teamId = e[i].team;
}

// ---- Builder of user-defined tournaments ----

int Tournament::createCustomTournament(int stages, int teamsPerGroup, int firstLegs, int middleLegs,
                                       int lastLegs, int assetId) {
    // Clearing comes before the check, so a stage count below 1 leaves an empty structure and
    // still returns the base id.
    clearAll();
    if (stages < 1) return CUSTOM_BASE;
    // The number of groups halves towards the final. Groups of more than two send two teams on, so
    // the first stage then needs half as many: four stages with groups of four give 4, 4, 2 and 1,
    // while a three-stage cup gives 4, 2 and 1.
    auto groupsIn = [&](int i) {
        int g = 1 << (stages - i - 1);
        if (i == 0 && teamsPerGroup > 2 && stages > 1) g /= 2;
        return std::max(g, 1);
    };
    // Group and slot have one byte each, so a stage can hold 256 groups and a group 256 slots
    // before an id runs into the next field.
    auto groupId = [](int i, int j) { return CUSTOM_BASE + i * 0x10000 + j * 0x100; };
    int endMonth = 6;
    for (int i = 0; i < stages; ++i) {
        int teams = i == 0 ? teamsPerGroup : 2;
        int legs = i == 0 ? firstLegs : (i == stages - 1 ? lastLegs : middleLegs);
        // The final stage is 0, which completeGroup takes as the sign to announce a winner.
        // Earlier stages count down to it: four stages are numbered 4, 3, 2 and 0.
        int kind = i == stages - 1 ? 0 : stages - i;
        int startMonth = i == 0 ? 1 : endMonth + 1;
        endMonth = i == 0 ? 6 : startMonth;
        int groups = groupsIn(i);
        bool lastStage = i == stages - 1;
        for (int j = 0; j < groups; ++j) {
            GroupRow g;
            g.rtsg = groupId(i, j);
            g.startWeek = 0;
            g.endWeek = 3;
            g.startMonth = startMonth;
            g.endMonth = endMonth;
            g.startNextYear = 1;
            g.endNextYear = 1;
            g.weekdayPriority[2] = 7; // Wednesday
            g.weekdayPriority[5] = 7; // Saturday
            g.numGamesPerTeam = legs;
            g.firstPlayedInYear = 2005;
            g.tournamentType = stages == 1 ? 1 : 0;
            g.stageTournamentIndex = kind;
            g.assetId = assetId;
            tables_->insertGroup(g);
            for (int s = 0; s < teams; ++s) {
                SlotRow r;
                r.rtsgt = g.rtsg + s;
                // The two empty values differ: 0 is a place for an entrant to be put in, while -1
                // makes getGameSideTeam look for the team through the slot's source.
                r.teamId = i == 0 ? 0 : -1;
                r.qualifyFromRtsgt = -1;
                r.moveToRtsgt = r.rtsgt;
                // From a larger group the first two places move on, from a tie only the winner.
                // All other places keep the link to themselves set above.
                if (!lastStage && s < 2) {
                    if (teams > 2) {
                        int nextGroups = groupsIn(i + 1);
                        // Winners go to the tie with their group's number and runners-up to the
                        // neighbour's, so two teams of one group do not meet again at once. Group
                        // 0 sends its runner-up to tie 1, and group 1 to tie 0.
                        int target = s == 0 ? j : (groups == 1 ? j : (j % 2 == 0 ? j + 1 : j - 1));
                        if (target < nextGroups) r.moveToRtsgt = groupId(i + 1, target) + s;
                    } else if (s == 0) {
                        // Neighbouring ties feed one tie of the next stage: the winners of ties 2
                        // and 3 both go to tie 1, into slots 0 and 1.
                        r.moveToRtsgt = groupId(i + 1, j / 2) + (j % 2);
                    }
                }
                r.moveFromRtsgt = -1;
                // The source links mirror the moves above and must change together with them:
                // completeGroup follows the forward link, resolveSlotTeam the backward one. Here j
                // ^ 1 is the same swap of neighbours, and 2 * j + s undoes the halving, so slot 1
                // of tie 1 looks to the winner of tie 3.
                if (i > 0) {
                    int previousTeams = i == 1 ? teamsPerGroup : 2;
                    if (previousTeams > 2) {
                        int source = s == 0 ? j : (groupsIn(i - 1) == 1 ? j : (j ^ 1));
                        r.moveFromRtsgt = groupId(i - 1, source) + s;
                    } else {
                        r.moveFromRtsgt = groupId(i - 1, 2 * j + s);
                    }
                }
                tables_->insertSlot(r);
            }
        }
    }
    return CUSTOM_BASE;
}

} // namespace Tournaments
