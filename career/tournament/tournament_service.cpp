#include "career/tournament/tournament_service.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "career/career_helpers.h"
#include "career/tournament/tournament.h"
#include "career/tournament/tournament_db.h"
#include "gamedb/game_database.h"
#include "gamedb/sort_run.h"
#include "gamedb/team_sheet.h"

namespace tournament_service_detail {

std::unique_ptr<Tournaments::TournamentTables> gTables;
std::unique_ptr<Tournaments::Tournament> gTournament;
// The rows as last read from or written to the game database; null while the tables are not
// kept there.
std::unique_ptr<Tournaments::TournamentTables> gWritten;

void report(const std::string& error) {
    std::fprintf(stderr, "%s\n", error.c_str());
}

// Reads the tables from the database; the rows read are what the next write compares with.
bool readTables(DB::Interface* db) {
    std::string error;
    if (!Tournaments::TOURNAMENTDB_load(db, gTables.get(), &error)) {
        report(error);
        return false;
    }
    gWritten = std::make_unique<Tournaments::TournamentTables>(*gTables);
    gWritten->resetStructure = nullptr;
    return true;
}

void resetToFile(Tournaments::TournamentTables*) {
    static const char* const kNames[] = {"fixtures", "team_lookup", "rtsg"};
    DB::Interface* db = GAMEDB_getInterface();
    // What the tournament changed in the other tables is kept.
    if (db && gWritten) {
        std::string error;
        if (!Tournaments::TOURNAMENTDB_store(db, *gTables, *gWritten, &error)) report(error);
    }
    GAMEDB_resetTables(kNames, 3);
    if (!db || !readTables(db)) {
        gTables->fixtures.clear();
        gTables->slots.clear();
        gTables->groups.clear();
    }
}

// Slot rows by ranking, highest first, through the game's one quick sort.
struct ByRanking {
    const Tournaments::TournamentTables* tables;
    int sign(int a, int b) const {
        const int64_t ra = tables->slots[size_t(a)].ranking();
        const int64_t rb = tables->slots[size_t(b)].ranking();
        return (ra > rb) - (ra < rb);
    }
};

} // namespace tournament_service_detail

namespace tsvd = tournament_service_detail;

Tournaments::TournamentTables* TOURNAMENT_tables() {
    if (!tsvd::gTables) tsvd::gTables = std::make_unique<Tournaments::TournamentTables>();
    return tsvd::gTables.get();
}

Tournaments::Tournament* GUI::getTournament() {
    if (!tsvd::gTournament)
        tsvd::gTournament = std::make_unique<Tournaments::Tournament>(TOURNAMENT_tables());
    // The tournament works on the game database's rows whenever the database is loaded: what it
    // changed since the last call is written there, then every row is read again, so that a
    // reset or another writer of those tables is seen. In a match the database is not loaded
    // and the tables carry on in memory until the next call finds it again.
    DB::Interface* db = GAMEDB_getInterface();
    if (db && Tournaments::TOURNAMENTDB_hasTables(db)) {
        TOURNAMENT_commit();
        if (tsvd::readTables(db)) tsvd::gTables->resetStructure = &tsvd::resetToFile;
    }
    return tsvd::gTournament.get();
}

Tournaments::Tournament* TOURNAMENT_peek() {
    if (!tsvd::gTournament || !tsvd::gWritten) return GUI::getTournament();
    return tsvd::gTournament.get();
}

const Tournaments::Tournament* TOURNAMENT_existing() {
    return tsvd::gTournament.get();
}

bool TOURNAMENT_commit() {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db || !tsvd::gWritten || !tsvd::gTables) return false;
    std::string error;
    const bool ok = Tournaments::TOURNAMENTDB_store(db, *tsvd::gTables, *tsvd::gWritten, &error);
    if (!ok) tsvd::report(error);
    *tsvd::gWritten = *tsvd::gTables;
    tsvd::gWritten->resetStructure = nullptr;
    return ok;
}

void TOURNAMENT_reload() {
    Tournaments::TournamentTables* tables = TOURNAMENT_tables();
    DB::Interface* db = GAMEDB_getInterface();
    tsvd::gWritten.reset();
    if (db && Tournaments::TOURNAMENTDB_hasTables(db) && tsvd::readTables(db)) return;
    const auto reset = tables->resetStructure;
    *tables = Tournaments::TournamentTables{};
    tables->resetStructure = reset;
}

bool TOURNAMENT_groupInfo(int code, int* assetId, int* stageIndex) {
    const Tournaments::GroupRow* group = GUI::getTournament()->tables()->findGroup(code);
    if (!group) return false;
    *assetId = group->assetId;
    *stageIndex = group->stageTournamentIndex;
    return true;
}

void TOURNAMENT_countQualifyingPlaces(int code, int* above, int* below) {
    *above = *below = 0;
    Tournaments::TournamentTables* tables = GUI::getTournament()->tables();
    const std::vector<int> rows = tables->slotsIn(Tournaments::groupSlots(code));
    const int n = int(rows.size());
    for (int i = 0; i < n; ++i) {
        const int from =
            int(uint32_t(tables->slots[size_t(rows[size_t(i)])].qualifyFromRtsgt) & ~0xFFu);
        if (from == code) continue;
        const Tournaments::GroupRow* source = tables->findGroup(from);
        if (source && source->tournamentType == 1) ++(i < n / 2 ? *above : *below);
    }
}

void TOURNAMENT_resetForTests() {
    tsvd::gTournament.reset();
    tsvd::gTables.reset();
    tsvd::gWritten.reset();
}

void TOURNAMENT_setResult(int homeGoals, int awayGoals) {
    Tournaments::Tournament& t = *GUI::getTournament();
    t.setScore(homeGoals, awayGoals);
    TeamSheet* sheet = TEAMSHEET_get();
    const Tournaments::TournamentGame& game = t.currentGame();
    const bool sheetIsGame =
        sheet && sheet->teams[0].teamId == game.homeTeam && sheet->teams[1].teamId == game.awayTeam;
    // A level game settled by a shoot-out (played, or simulated with extra time and penalties)
    // keeps the shoot-out, so that the side that won it goes through rather than whichever the
    // table lists first.
    if (homeGoals == awayGoals && sheetIsGame)
        t.setPenaltyScore(sheet->teams[0].stats.penaltyGoals, sheet->teams[1].stats.penaltyGoals);
    const bool takeIn = sheetIsGame && TEAMSHEET_isSetUp();
    if (takeIn) {
        int yellow[2] = {0, 0}, red[2] = {0, 0};
        for (int side = 0; side < 2; ++side)
            for (const TeamSheetPlayer& slot : sheet->teams[side].players) {
                yellow[side] += slot.stats.yellowCards;
                red[side] += slot.stats.redCards;
            }
        t.setYellowCards(yellow[0], yellow[1]);
        t.setRedCards(red[0], red[1]);
    }
    t.recordResult();
    if (takeIn) {
        TEAMSHEET_finish();
        TEAMSHEET_writeStats();
    }
}

void CAREER_loadTournamentStandings(TeamSheetTeam* team) {
    using namespace Tournaments;
    if (!team) return;
    Tournament* tournament = GUI::getTournament();
    TournamentTables* tables = tournament->tables();
    const TournamentGame& game = tournament->currentGame();
    if (game.groupId < 0) return;
    std::vector<int> rows = tables->slotsIn(groupSlots(game.groupId));
    SORT_run(rows.data(), rows.data() + rows.size(), tsvd::ByRanking{tables});
    std::vector<IntPair> ranked;
    int place = -1;
    for (int row : rows) {
        const SlotRow& slot = tables->slots[size_t(row)];
        if (slot.teamId == team->teamId && place < 0) place = int(ranked.size());
        ranked.push_back(IntPair{slot.teamId, slot.points()});
    }
    if (place < 0) return;
    team->teamsInGroup = int(ranked.size());
    team->points = ranked[size_t(place)].value;
    team->place = place;
    int played = 0;
    for (const FixtureRow& f : tables->fixtures) {
        if (f.gameNumber >= game.gameNumber) break; // the table is kept in game-number order
        if (f.homeId == team->teamId || f.awayId == team->teamId) ++played;
    }
    team->gamesPlayed = played;
    const GroupRow* group = tables->findGroup(game.groupId);
    const int perTeam = group && group->numGamesPerTeam > 0 ? group->numGamesPerTeam : 1;
    int left = (team->teamsInGroup - 1) * perTeam - played;
    if (left < 0) left = 0;
    // Index 0 after a win, 1 after a draw, 2 after a loss.
    const int points[3] = {3, 1, 0};
    for (int r = 0; r < 3; ++r)
        CAREER_projectStandings(ranked, team->teamId, left, points[r], &team->worstPlace[r],
                                &team->bestPlace[r]);
}
