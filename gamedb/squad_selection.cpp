/*
 * Keeps a team's line-up data playable by querying its link rows joined with player data, scoring
 * the candidates and returning or writing back the choice. Queries run through Rows, which reads a
 * result through a sorted index and releases it on leaving scope. Penalties are indexed by place
 * in that sorted order, so the scoring and the picking must use the same Rows object. Formations
 * and position costs come from one shared set of hooks, neutral until another is installed.
 * SQUAD_chooseLineup writes positions to the database before SQUAD_fitStartersToFormation reads
 * them back, so that order matters.
 */
#include "gamedb/squad_selection.h"

#include <algorithm>

#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/game_mode_hooks.h"
#include "gamedb/query.h"
#include "gamedb/sort_pairs.h"
#include "system/game_maths.h"

namespace squad_selection_detail {

// With zero roles, loops bounded by outfieldRoles do nothing, while those that index a role by
// place fall back to a fixed role code.
const AI::SquadFormation kNoFormation = {0, {}};
constexpr SquadRoleHooks kNeutralRoles = {
    .formation = [](int) { return &kNoFormation; },
    .lineCost = [](int, int) { return 0; },
    .fitCost = [](int, int, int, int, int, int, int) { return 0; },
};
// Read by the selection routines at the moment of use. Its members are called without a null test,
// so an installed set must fill all of them.
SquadRoleHooks g_roles = kNeutralRoles;

// A selection of rows, read in the order of an optional sort: the query and its result are
// released together.
class Rows {
  public:
    // Without a database q_ is a default query, and run() tests valid() before executing anything.
    explicit Rows(const char* table)
        : q_(GAMEDB_getInterface() ? GAMEDB_getInterface()->table(table) : DB::Query()) {}
    // The result is released before the query that produced it. rs_ is still null when run() was
    // not called or failed.
    ~Rows() {
        if (rs_) rs_->release();
        q_.release();
    }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    DB::Query& query() { return q_; }
    // Runs the query, sorted by the field in the direction when a field is given.
    bool run(const char* sortField = nullptr, int direction = 1) {
        if (!q_.valid()) return false;
        // Call run() once per object: another call would overwrite rs_ without releasing the
        // result it holds.
        rs_ = q_.execute();
        if (!rs_) return false;
        int n = rs_->count();
        // row(k) goes through this index, so k counts in sorted order while the result keeps its
        // own. Without a sort field the index is simply 0, 1, 2 and so on.
        SortIndex order(n, 0);
        if (sortField) {
            DB_sortResultByField(rs_, SortComparator{sortField, direction}, &order);
        } else {
            for (int i = 0; i < n; ++i)
                order[i] = i;
        }
        // SortIndex cannot be copied, so the finished index is swapped into the member and the
        // former one is destroyed with the local.
        order_.Swap(order);
        return true;
    }
    int count() const { return rs_ ? rs_->count() : 0; }
    // Needs a successful run() and k from 0 to count() - 1; neither is checked here.
    DB::Row row(int k) const { return rs_->row(order_[k]); }
    const DB::ResultSet* result() const { return rs_; }
    const int* order() const { return order_.data(); }

  private:
    DB::Query q_;
    DB::ResultSet* rs_ = nullptr;
    SortIndex order_;
};

// The team's players with everything a selection reads.
void selectTeamPlayers(Rows& rows, int teamId, const DB::Predicate* extra = nullptr) {
    // Only builds the query: the caller runs it, and so chooses the sort. extra narrows the
    // selection further, as the reserve line-up does with a position bound.
    DB::FieldEquals team("teamid", teamId);
    if (extra)
        rows.query().where(DB::And(team, *extra));
    else
        rows.query().where(team);
    rows.query().join("players").joinSecond("playerstats", "playerwrite");
}

// A team that is not found gets formation 0. Callers use the pointer without testing it, so the
// hook must return a valid formation for any id, 0 included.
const AI::SquadFormation* formationOfTeam(int teamId) {
    Rows team("teams");
    team.query().where(DB::FieldEquals("teamid", teamId));
    int id = team.run() && team.count() > 0 ? team.row(0).getInt("formationid") : 0;
    return g_roles.formation(id);
}

// A 0 in the list marks an empty place, so an id of 0 is never reported as chosen.
bool isChosen(const int* chosen, int count, int playerId) {
    for (int i = 0; i < count; ++i)
        if (chosen[i] != 0 && chosen[i] == playerId) return true;
    return false;
}

// The best row (position in the rows' order) for a role, or -1 when no row qualifies.
int pickBestForRole(const Rows& rows, int role, const int* penalties, const int* chosen,
                    int chosenCount, bool anyPlayer) {
    // -1 marks that nothing is chosen yet. A sentinel cost would not do as simply, because costs
    // can be negative: a selection penalty can fall to -70.
    int best = -1;
    int bestCost = 0;
    int n = std::min(rows.count(), int(SQUAD_CANDIDATES));
    for (int k = 0; k < n; ++k) {
        DB::Row row = rows.row(k);
        int id = row.getInt("playerid");
        // The array test comes before the availability test, which runs a database query for each
        // candidate.
        if (isChosen(chosen, chosenCount, id)) continue;
        if (!anyPlayer && !SQUAD_isPlayerAvailable(id)) continue;
        // penalties[k] belongs to the k-th row in sorted order, so the array must have been filled
        // through the same order as rows.
        int cost = penalties[k];
        if (role != SQUAD_POSITION_BENCH) {
            int preferred = row.getInt("preferredposition1");
            cost += anyPlayer ? g_roles.lineCost(role, preferred)
                              : g_roles.fitCost(role, preferred, -1, 0, 0, 0, 0);
            // Role 0 and preferred position 0 are the goalkeeper's. The surcharge makes a mismatch
            // a last resort without forbidding it: with a penalty of -10 and no fit cost, a keeper
            // costs 9989 in an outfield role and is still picked if nobody else is left.
            if ((role == 0) != (preferred == 0)) cost += 9999;
        }
        // The strict comparison lets the earliest row win among equal costs, so the sort order
        // decides ties.
        if (best < 0 || cost < bestCost) {
            best = k;
            bestCost = cost;
        }
    }
    return best;
}

// startersOnly accepts positions 1 to 31, which leaves out the goalkeeper at 0 as well as the
// bench at 32 and the unplaced at 33.
bool isLinkOfTeam(int teamId, int playerId, bool startersOnly) {
    Rows link("teamplayerlinks");
    link.query().where(
        DB::And(DB::FieldEquals("teamid", teamId), DB::FieldEquals("playerid", playerId)));
    if (!link.run()) return false;
    for (int i = 0; i < link.count(); ++i) {
        int position = link.row(i).getInt("position");
        if (!startersOnly || (position > 0 && position < 32)) return true;
    }
    return false;
}

// Updates the rows linking this player to this team; his links to other teams keep their values.
void writeLinkField(int teamId, int playerId, const char* field, int value) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    DB::IntFieldValue v(field, value);
    DB::Query q = db->table("teamplayerlinks");
    q.where(DB::And(DB::FieldEquals("teamid", teamId), DB::FieldEquals("playerid", playerId)));
    q.update({&v});
    q.release();
}

} // namespace squad_selection_detail

namespace ssd = squad_selection_detail;

// The struct is copied, so the caller's need not outlive the call, but the functions it points to
// must.
void SQUAD_setRoleHooks(const SquadRoleHooks* hooks) {
    ssd::g_roles = hooks ? *hooks : ssd::kNeutralRoles;
}

// A failed query counts as available, just like a player without a statistics row.
bool SQUAD_isPlayerAvailable(int playerId) {
    ssd::Rows stats("playerstats");
    stats.query().where(DB::FieldEquals("playerid", playerId));
    if (!stats.run() || stats.count() == 0) return true;
    DB::Row row = stats.row(0);
    return row.getInt("_red") == 0 && row.getInt("injurydaysout") == 0;
}

// If the query fails both counters stay 0 and the team is reported as short. With a bench size of
// 7, a team needs 18 available players, at least 10 of them not goalkeepers by preference.
bool SQUAD_isShortOfPlayers(int teamId) {
    ssd::Rows rows("teamplayerlinks");
    ssd::selectTeamPlayers(rows, teamId);
    int available = 0;
    int outfield = 0;
    if (rows.run())
        for (int k = 0; k < rows.count(); ++k) {
            DB::Row row = rows.row(k);
            if (row.getInt("_red") != 0 || row.getInt("_injury") != 0) continue;
            ++available;
            if (row.getInt("preferredposition1") != 0) ++outfield;
        }
    return outfield < 10 || available < 11 + GAMEDB_modeHooks().benchSize();
}

// Writes all 30 entries whatever count is, so out must have room for them. A null order means the
// rows' own order. Example: 3 yellows give 20, fatigue 60 adds 20, morale 50 adds 10 and an
// overall of 78 takes off 10, which makes 40.
void SQUAD_computeSelectionPenalties(const DB::ResultSet* rows, const int* order, int count,
                                     int* out) {
    for (int i = 0; i < SQUAD_CANDIDATES; ++i)
        out[i] = 9999;
    if (!rows) return;
    int n = std::min(count, int(SQUAD_CANDIDATES));
    for (int i = 0; i < n; ++i) {
        DB::Row row = rows->row(order ? order[i] : i);
        int yellow = row.getInt("_yellow");
        // Exactly 3 cards weigh 20; any other count from 1 up weighs 5.
        int p = yellow == 3 ? 20 : (yellow >= 1 ? 5 : 0);
        // Fatigue from 25 to 39 adds nothing. The middle band starts at 50 - 40 = 10, level with
        // the band below it, and reaches 49 at 89 before the step to 75.
        int f = row.getInt("_fatigue");
        if (f < 25)
            p -= 10;
        else if (f >= 40 && f < 50)
            p += 10;
        else if (f >= 50 && f < 90)
            p += f - 40;
        else if (f >= 90)
            p += 75;
        // Morale from 60 to 69 is neutral. Below that the penalty grows by a point for each point
        // lost, up to 35 at 25, then steps to 50.
        int m = row.getInt("_morale");
        if (m < 25)
            p += 50;
        else if (m < 60)
            p += 60 - m;
        else if (m >= 70 && m < 80)
            p -= 5;
        else if (m >= 80 && m < 90)
            p -= 15;
        else if (m >= 90)
            p -= 30;
        int o = row.getInt("_overall");
        if (o < 60)
            p += 30;
        else if (o < 75)
            p += 10;
        else if (o < 90)
            p -= 10;
        else
            p -= 30;
        out[i] = p;
    }
}

// Fills the places in passes that each touch only empty ones: current starters, goalkeeper,
// outfield replacements, bench, then anyone left. Since 0 means empty, ids must be cleared first.
bool SQUAD_getMatchSquad(int teamId, int* ids) {
    if (!ids) return false;
    std::fill(ids, ids + SQUAD_MATCH_SIZE, 0);
    bool changed = false;
    ssd::Rows rows("teamplayerlinks");
    ssd::selectTeamPlayers(rows, teamId);
    if (!rows.run("position", 1) || rows.count() == 0) return false;
    const int n = rows.count();
    // Sorted by position, the goalkeeper at 0 comes first and the outfield starters follow, so the
    // row number is also the place in the squad. Row 0 must really hold position 0, or the
    // goalkeeper's place stays open for the search below.
    for (int k = 0; k <= 10 && k < n; ++k) {
        DB::Row row = rows.row(k);
        int id = row.getInt("playerid");
        if (!SQUAD_isPlayerAvailable(id)) continue;
        if (k > 0 || row.getInt("position") == 0) ids[k] = id;
    }
    if (ids[0] == 0) {
        for (int k = 0; k < n && ids[0] == 0; ++k) {
            DB::Row row = rows.row(k);
            int id = row.getInt("playerid");
            if (row.getInt("preferredposition1") == 0 &&
                !ssd::isChosen(ids, SQUAD_MATCH_SIZE, id) && SQUAD_isPlayerAvailable(id))
                ids[0] = id;
        }
        // With no available goalkeeper, the first row's player takes the place, available or not,
        // unless he is already named.
        if (ids[0] == 0 && !ssd::isChosen(ids, SQUAD_MATCH_SIZE, rows.row(0).getInt("playerid")))
            ids[0] = rows.row(0).getInt("playerid");
    }
    int penalties[SQUAD_CANDIDATES];
    SQUAD_computeSelectionPenalties(rows.result(), rows.order(), n, penalties);
    const AI::SquadFormation* formation = ssd::formationOfTeam(teamId);
    for (int i = 1; i <= 10 && i < n; ++i) {
        if (ids[i] != 0) continue;
        // Every place needs some role to be scored against, so places beyond the formation's roles
        // use code 17.
        int role = i - 1 < formation->outfieldRoles ? formation->rolePositions[i - 1] : 17;
        int k = ssd::pickBestForRole(rows, role, penalties, ids, SQUAD_MATCH_SIZE, false);
        if (k >= 0) ids[i] = rows.row(k).getInt("playerid");
        // Set even when no candidate qualifies and the place stays empty for the last pass.
        changed = true;
    }
    for (int i = 11; i < SQUAD_MATCH_SIZE; ++i) {
        if (i < n) {
            int id = rows.row(i).getInt("playerid");
            // The player at this row keeps his bench place unless he is unavailable or was moved
            // up to start; then the candidate with the lowest penalty steps in.
            if (!ssd::isChosen(ids, SQUAD_MATCH_SIZE, id) && SQUAD_isPlayerAvailable(id)) {
                ids[i] = id;
                continue;
            }
        }
        int k = ssd::pickBestForRole(rows, SQUAD_POSITION_BENCH, penalties, ids, SQUAD_MATCH_SIZE,
                                     false);
        if (k >= 0) ids[i] = rows.row(k).getInt("playerid");
    }
    // The last pass ignores availability, so a full squad is preferred to a fit one. A team of 16
    // distinct players ends with 16 ids and two zeros.
    for (int i = 0; i < SQUAD_MATCH_SIZE; ++i) {
        if (ids[i] != 0) continue;
        for (int k = 0; k < n; ++k) {
            int id = rows.row(k).getInt("playerid");
            if (!ssd::isChosen(ids, SQUAD_MATCH_SIZE, id)) {
                ids[i] = id;
                break;
            }
        }
    }
    return changed;
}

void SQUAD_getReserveLineup(int teamId, int* ids) {
    if (!ids) return;
    std::fill(ids, ids + 11, 0);
    ssd::Rows rows("teamplayerlinks");
    DB::FieldGreaterEqual outside("position", SQUAD_POSITION_BENCH);
    ssd::selectTeamPlayers(rows, teamId, &outside);
    if (!rows.run("preferredposition1", 1)) return;
    const int n = rows.count();
    int penalties[SQUAD_CANDIDATES];
    SQUAD_computeSelectionPenalties(rows.result(), rows.order(), n, penalties);
    // Uses the formation at list index 7 whatever the team's own is.
    const AI::SquadFormation* formation = ssd::g_roles.formation(7);
    for (int i = 1; i <= 10 && i < n; ++i) {
        int role = i - 1 < formation->outfieldRoles ? formation->rolePositions[i - 1] : 17;
        int k = ssd::pickBestForRole(rows, role, penalties, ids, 11, false);
        if (k >= 0) ids[i] = rows.row(k).getInt("playerid");
    }
    // The goalkeeper is chosen after the outfield, whose picks avoid goalkeepers through the 9999
    // surcharge. Availability is not tested here, and the first match in sorted order wins.
    for (int k = 0; k < n && ids[0] == 0; ++k) {
        DB::Row row = rows.row(k);
        int id = row.getInt("playerid");
        if (row.getInt("preferredposition1") == 0 && !ssd::isChosen(ids, 11, id)) ids[0] = id;
    }
    // Remaining gaps take any unnamed player, available or not; with fewer than 11 candidates some
    // ids stay 0.
    for (int i = 0; i < 11; ++i) {
        if (ids[i] != 0) continue;
        for (int k = 0; k < n; ++k) {
            int id = rows.row(k).getInt("playerid");
            if (!ssd::isChosen(ids, 11, id)) {
                ids[i] = id;
                break;
            }
        }
    }
}

void SQUAD_chooseLineup(int teamId) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    {
        // Everyone is unplaced first, so that only the picked players need a new position written
        // afterwards.
        DB::IntFieldValue none("position", SQUAD_POSITION_NONE);
        DB::Query q = db->table("teamplayerlinks");
        q.where(DB::FieldEquals("teamid", teamId));
        q.update({&none});
        q.release();
    }
    ssd::Rows rows("teamplayerlinks");
    ssd::selectTeamPlayers(rows, teamId);
    if (!rows.run()) return;
    const int n = rows.count();
    int penalties[SQUAD_CANDIDATES];
    // The better the player, the lower the cost: an overall of 80 gives -20 and one of 60 gives 0.
    // Cards, fatigue and injuries play no part in this line-up.
    for (int k = 0; k < SQUAD_CANDIDATES; ++k)
        penalties[k] = k < n ? 60 - rows.row(k).getInt("_overall") : 9999;
    const AI::SquadFormation* formation = ssd::formationOfTeam(teamId);
    int chosen[SQUAD_MATCH_SIZE] = {};
    int positions[SQUAD_MATCH_SIZE] = {};
    int picks = 0;
    // A failed pick does not advance picks, so both arrays stay dense. One goalkeeper, at most ten
    // outfield roles and seven substitutes come to 18, the size of the arrays.
    auto pick = [&](int role, int position) {
        int k = ssd::pickBestForRole(rows, role, penalties, chosen, SQUAD_MATCH_SIZE, true);
        if (k < 0) return;
        chosen[picks] = rows.row(k).getInt("playerid");
        positions[picks++] = position;
    };
    pick(0, 0);
    for (int i = 1; i <= 10 && i < n && i - 1 < formation->outfieldRoles; ++i)
        pick(formation->rolePositions[i - 1], formation->rolePositions[i - 1]);
    // The bench role skips the position costs, so the highest-rated players left are taken.
    for (int b = 0; b < 7; ++b)
        pick(SQUAD_POSITION_BENCH, SQUAD_POSITION_BENCH);
    for (int i = 0; i < picks; ++i)
        ssd::writeLinkField(teamId, chosen[i], "position", positions[i]);
    // Must follow the writes above, because it reads the starters from the database by position.
    SQUAD_fitStartersToFormation(teamId);
}

void SQUAD_fitStartersToFormation(int teamId) {
    const AI::SquadFormation* formation = ssd::formationOfTeam(teamId);
    ssd::Rows rows("teamplayerlinks");
    rows.query().where(DB::FieldEquals("teamid", teamId)).join("players");
    // Sorting by position puts the goalkeeper in row 0, which is left alone; the players to fit
    // start at row 1.
    if (!rows.run("position", 1)) return;
    // A team with fewer starters than roles fits the roles it can fill.
    int n = std::min(formation->outfieldRoles, rows.count() - 1);
    if (n <= 0) return;
    // An n by n matrix stored by rows: players down, roles across. With costs {3, 1} and {2, 5},
    // the straight assignment totals 8 and the crossed one 3, so column becomes {1, 0} and the
    // first player gets the second role.
    int32_t costs[AI::FORMATION_MAX_ROLES * AI::FORMATION_MAX_ROLES];
    int ids[AI::FORMATION_MAX_ROLES];
    for (int r = 0; r < n; ++r) {
        DB::Row row = rows.row(r + 1);
        ids[r] = row.getInt("playerid");
        for (int j = 0; j < n; ++j)
            costs[r * n + j] = ssd::g_roles.fitCost(
                formation->rolePositions[j], row.getInt("preferredposition1"), -1, 0, 0, 0, 0);
    }
    int32_t column[AI::FORMATION_MAX_ROLES];
    // A zero low byte from the solver means column is not used; players then take the roles in
    // their present order.
    if ((ASSIGN_solveMinCost(costs, n, column, 5000) & 0xFF) == 0)
        for (int r = 0; r < n; ++r)
            column[r] = r;
    for (int r = 0; r < n; ++r)
        ssd::writeLinkField(teamId, ids[r], "position", formation->rolePositions[column[r]]);
}

// Each starter claims one free role with his position code, so two players may share a code only
// if the formation lists it twice. Unfilled roles do not matter: fewer starters than roles can
// still return true, as does a failed query.
bool SQUAD_startersStandInFormation(int teamId) {
    const AI::SquadFormation* formation = ssd::formationOfTeam(teamId);
    ssd::Rows rows("teamplayerlinks");
    rows.query().where(DB::And(
        DB::FieldEquals("teamid", teamId),
        DB::And(DB::FieldGreater("position", 0), DB::FieldLess("position", SQUAD_POSITION_BENCH))));
    if (!rows.run()) return true;
    bool taken[AI::FORMATION_MAX_ROLES] = {};
    for (int r = 0; r < rows.count(); ++r) {
        const int position = rows.row(r).getInt("position");
        int role = 0;
        while (role < formation->outfieldRoles &&
               (taken[role] || formation->rolePositions[role] != position))
            ++role;
        if (role >= formation->outfieldRoles) return false;
        taken[role] = true;
    }
    return true;
}

void SQUAD_assignJerseyNumbers(int teamId) {
    enum { MAX_PLAYERS = 64 };
    ssd::Rows links("teamplayerlinks");
    links.query().where(DB::FieldEquals("teamid", teamId));
    if (!links.run()) return;
    int linkIds[MAX_PLAYERS];
    int numbers[MAX_PLAYERS];
    int linkCount = std::min(links.count(), int(MAX_PLAYERS));
    for (int i = 0; i < linkCount; ++i) {
        linkIds[i] = links.row(i).getInt("playerid");
        numbers[i] = links.row(i).getInt("jerseynumber");
    }
    // Counts over the local copy, which is updated with every reassignment, so later players see
    // the numbers already given out.
    auto users = [&](int number) {
        int c = 0;
        for (int i = 0; i < linkCount; ++i)
            c += numbers[i] == number;
        return c;
    };
    ssd::Rows rows("teamplayerlinks");
    rows.query().where(DB::FieldEquals("teamid", teamId)).join("players").joinSecond("playerwrite");
    // Ascending rating makes the weakest of a clash move first. If three share 9 and 10 and 11 are
    // free, the weakest gets 10, the next 11, and the best then finds himself alone on 9 and keeps
    // it.
    if (!rows.run("_overall", 1)) return;
    for (int k = 0; k < rows.count() && k < MAX_PLAYERS; ++k) {
        int id = rows.row(k).getInt("playerid");
        int slot = -1;
        for (int i = 0; i < linkCount && slot < 0; ++i)
            if (linkIds[i] == id) slot = i;
        if (slot < 0 || users(numbers[slot]) <= 1) continue;
        int number = numbers[slot];
        for (int tries = 0; tries < 100; ++tries) {
            // Numbers run from 0 to 99, so 99 is followed by 0. A hundred steps come back to the
            // starting number, which still has several users if nothing was free.
            number = (number + 1) % 100;
            if (users(number) == 0) break;
        }
        if (users(number) != 0) continue; // all hundred numbers are taken
        numbers[slot] = number;
        ssd::writeLinkField(teamId, id, "jerseynumber", number);
    }
}

void SQUAD_chooseSetPieceTakers(int teamId) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    static const char* const kRoles[] = {"leftcornerkicktakerid", "rightcornerkicktakerid",
                                         "penaltytakerid", "kicktakerid"};
    ssd::Rows special("specialteamplayers");
    special.query().where(DB::FieldEquals("teamid", teamId));
    if (!special.run() || special.count() == 0) return;
    // -1 means not searched yet and 0 means no starter was found, so the query runs at most once.
    int best = -1; // found once, for every role that needs it
    for (const char* field : kRoles) {
        int taker = special.row(0).getInt(field);
        // A taker already among the outfield starters is kept, even if another has better
        // accuracy.
        if (taker != 0 && ssd::isLinkOfTeam(teamId, taker, true)) continue;
        if (best < 0) {
            ssd::Rows starters("teamplayerlinks");
            starters.query()
                .where(DB::And(
                    DB::FieldEquals("teamid", teamId),
                    DB::And(DB::FieldGreater("position", 0), DB::FieldLess("position", 32))))
                .join("players");
            best = starters.run("shotaccuracy", -1) && starters.count() > 0
                       ? starters.row(0).getInt("playerid")
                       : 0;
        }
        if (best <= 0) return;
        DB::IntFieldValue v(field, best);
        DB::Query q = db->table("specialteamplayers");
        q.where(DB::FieldEquals("teamid", teamId));
        q.update({&v});
        q.release();
    }
}

void SQUAD_chooseCaptain(int teamId) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    ssd::Rows special("specialteamplayers");
    special.query().where(DB::FieldEquals("teamid", teamId));
    if (!special.run() || special.count() == 0) return;
    int captain = special.row(0).getInt("captain");
    // Any link to the team is enough, so a captain on the bench or outside the squad keeps the
    // role.
    if (captain != 0 && ssd::isLinkOfTeam(teamId, captain, false)) return;
    ssd::Rows players("teamplayerlinks");
    players.query().where(DB::FieldEquals("teamid", teamId)).join("players", "playerwrite");
    if (!players.run("_overall", -1) || players.count() == 0) return;
    DB::IntFieldValue v("captain", players.row(0).getInt("playerid"));
    DB::Query q = db->table("specialteamplayers");
    q.where(DB::FieldEquals("teamid", teamId));
    q.update({&v});
    q.release();
}
