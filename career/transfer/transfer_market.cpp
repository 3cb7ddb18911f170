#include "career/transfer/transfer_market.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "career/career_state.h"
#include "career/story/story_db.h"
#include "career/transfer/transfer_events.h"
#include "gamedb/created_players.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "gamedb/squad_selection.h"
#include "platform/maths.h"
#include "system/settings_database.h"

namespace transfer_market_detail {

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

int intKey(const std::string& key) {
    return settings().GetIntDefault(key.c_str(), 0);
}

float floatKey(const std::string& key) {
    return settings().Exists(key.c_str()) ? settings().GetFloat(key.c_str()) : 0.0f;
}

uint32_t draw(uint32_t range) {
    return RAND_next() % range;
}

int userTeam() {
    return STORY_state().userTeam;
}

// The club factor drawn for an offer of a player to a club, kept for the current event.
std::map<std::pair<int, int>, float> gOfferFactors;
int gOfferEvent = -1;

struct PlayerFacts {
    bool found = false;
    int overall = 0, age = 0, preferred = 0;
};

PlayerFacts playerFacts(int playerId) {
    PlayerFacts f;
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return f;
    DB::Query q = db->table("players");
    q.where(DB::FieldEquals("playerid", playerId)).joinSecond("playerwrite", "playerstats");
    DB::ResultSet* rs = q.execute();
    q.release();
    if (rs && rs->count() > 0) {
        const DB::Row row = rs->row(0);
        f.found = true;
        f.overall = row.getInt("_overall");
        f.age = row.getInt("_age");
        f.preferred = row.getInt("preferredposition1");
    }
    if (rs) rs->release();
    return f;
}

struct Linked {
    int playerId, preferred, position, overall;
};

// The team's links joined with their players, in table order.
std::vector<Linked> teamPlayers(int teamId) {
    std::vector<Linked> out;
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return out;
    DB::Query q = db->table("teamplayerlinks");
    q.where(DB::FieldEquals("teamid", teamId)).join("players").joinSecond("playerwrite");
    DB::ResultSet* rs = q.execute();
    q.release();
    if (!rs) return out;
    for (int i = 0; i < rs->count(); ++i) {
        const DB::Row row = rs->row(i);
        out.push_back({row.getInt("playerid"), row.getInt("preferredposition1"),
                       row.getInt("position"), row.getInt("_overall")});
    }
    rs->release();
    return out;
}

// Common to both prices: rating, rate, class and age.
float basePrice(int overall, int age, int playerClass, const char* rateKey) {
    int rate = intKey(rateKey);
    if (rate <= 0) rate = 90000;
    const float classFactor = playerClass <= 1 ? 0.8f : playerClass == 2 ? 1.0f : 1.2f;
    const float lowRating = overall > 74 ? 1.0f : 0.5f;
    const float star = overall >= 85 ? 1.5f : 1.0f;
    return float(overall) * float(rate) * classFactor * lowRating * star *
           TRANSFER_getAgeFactor(age);
}

float sellingPrice(int overall, int age, int playerClass, float teamFactor) {
    const float x = basePrice(overall, age, playerClass, "TRANSFER/SELLING_SKILL_VALUE") *
                    teamFactor * 0.8f * 0.000001f;
    return MATH_roundDecimals(x, 1);
}

void forgetOffersOfOtherEvents() {
    if (gOfferEvent == TRANSFER_getCurrentEvent()) return;
    gOfferFactors.clear();
    gOfferEvent = TRANSFER_getCurrentEvent();
}

struct LinkRow {
    bool found = false;
    int jersey = 0, position = 0;
};

LinkRow readLink(int teamId, int playerId) {
    LinkRow l;
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return l;
    DB::Query q = db->table("teamplayerlinks");
    q.where(DB::And(DB::FieldEquals("teamid", teamId), DB::FieldEquals("playerid", playerId)));
    DB::ResultSet* rs = q.execute();
    q.release();
    if (rs && rs->count() > 0) {
        l.found = true;
        l.jersey = rs->row(0).getInt("jerseynumber");
        l.position = rs->row(0).getInt("position");
    }
    if (rs) rs->release();
    return l;
}

void writeLinkPosition(int teamId, int playerId, int position) {
    STORYDB_update(
        STORYDB_GAME, "teamplayerlinks",
        DB::And(DB::FieldEquals("teamid", teamId), DB::FieldEquals("playerid", playerId)),
        {{"position", position}});
}

// The clubs of a league in table order.
std::vector<int> leagueTeams(int leagueId) {
    std::vector<int> out;
    const DB::FieldEquals of("leagueid", leagueId);
    STORYDB_forEach(STORYDB_GAME, "leagueteamlinks", &of,
                    [&](const DB::Row& row) { out.push_back(row.getInt("teamid")); });
    return out;
}

int leagueOfTeam(int teamId) {
    return STORYDB_readInt(STORYDB_GAME, "leagueteamlinks", "teamid", teamId, "leagueid");
}

// The buyer of an attacker sold in the first transfer block: the away club of story game 250.
int storyGame250Buyer() {
    int home = 0, away = 0;
    if (!STORYDB_readRow(STORYDB_SEASON, "storygames", "id", 250, [&](const DB::Row& row) {
            home = row.getInt("homeidx");
            away = row.getInt("awayidx");
        }))
        return 0;
    const int index = away != 0 ? away : home;
    return STORYDB_readInt(STORYDB_SEASON, "storyteams", "teamidx", index, "targetteamid");
}

// The three classes of leagues a buyer comes from.
const int kLeagueTable[3][5] = {{13, 31, 53, 53, 53}, {16, 19, 308, 10, 50}, {80, 4, 189, 1, 1}};

} // namespace transfer_market_detail

namespace tmd = transfer_market_detail;

void TRANSFER_registerDefaults() {
    SettingsDatabase& s = tmd::settings();
    if (s.Exists("TRANSFER/SELLING_SKILL_VALUE")) return;
    const std::pair<const char*, int> ints[] = {
        {"TRANSFER/SELLING_SKILL_VALUE", 90000},
        {"TRANSFER/BUYING_SKILL_VALUE", 90000},
        {"TRANSFER/AGE_NUM_SLOTS", 4},
        {"TRANSFER/AGE_0", 16},
        {"TRANSFER/AGE_1", 20},
        {"TRANSFER/AGE_2", 26},
        {"TRANSFER/AGE_3", 30},
        {"TRANSFER/BEFORE_EVENT10_NUM_HAPPY_BLOCKS", 2},
        {"TRANSFER/BEFORE_EVENT10_HAPPY_BLOCK_SKILL_0", 0},
        {"TRANSFER/BEFORE_EVENT10_HAPPY_BLOCK_SKILL_1", 81},
        {"TRANSFER/BEFORE_EVENT10_HAPPY_BLOCK_0", 5},
        {"TRANSFER/BEFORE_EVENT10_HAPPY_BLOCK_1", 70},
        {"TRANSFER/WIN_TOURNEY_NUM_HAPPY_BLOCKS", 2},
        {"TRANSFER/WIN_TOURNEY_HAPPY_BLOCK_SKILL_0", 0},
        {"TRANSFER/WIN_TOURNEY_HAPPY_BLOCK_SKILL_1", 81},
        {"TRANSFER/WIN_TOURNEY_HAPPY_BLOCK_0", 0},
        {"TRANSFER/WIN_TOURNEY_HAPPY_BLOCK_1", 20},
        {"TRANSFER/LOSE_TOURNEY_NUM_HAPPY_BLOCKS", 2},
        {"TRANSFER/LOSE_TOURNEY_HAPPY_BLOCK_SKILL_0", 0},
        {"TRANSFER/LOSE_TOURNEY_HAPPY_BLOCK_SKILL_1", 81},
        {"TRANSFER/LOSE_TOURNEY_HAPPY_BLOCK_0", 5},
        {"TRANSFER/LOSE_TOURNEY_HAPPY_BLOCK_1", 60},
        {"TRANSFER/BUDGET_EVENT_30", 10000000},
        {"TRANSFER/BUDGET_EVENT_31", 10000000},
        {"TRANSFER/BUDGET_EVENT_60", 10000000},
        {"TRANSFER/BUDGET_EVENT_61", 10000000},
        {"TRANSFER/BUDGET_EVENT_62", 10000000},
        {"TRANSFER/BUDGET_EVENT_63", 10000000},
        {"TRANSFER/BUDGET_EVENT_100", 15000000},
        {"TRANSFER/BUDGET_EVENT_101", 15000000},
        {"TRANSFER/BUDGET_EVENT_280", 10000000},
        {"TRANSFER/BUDGET_EVENT_281", 10000000},
        {"TRANSFER/BUDGET_EVENT_282", 10000000},
        {"TRANSFER/BUDGET_EVENT_283", 15000000},
        {"TRANSFER/SKILL_TARGET_EVENT_30", 240},
        {"TRANSFER/SKILL_TARGET_EVENT_31", 240},
        {"TRANSFER/SKILL_TARGET_EVENT_60", 160},
        {"TRANSFER/SKILL_TARGET_EVENT_61", 160},
        {"TRANSFER/SKILL_TARGET_EVENT_62", 160},
        {"TRANSFER/SKILL_TARGET_EVENT_63", 160},
        {"TRANSFER/SKILL_TARGET_EVENT_100", 165},
        {"TRANSFER/SKILL_TARGET_EVENT_101", 140},
        {"TRANSFER/SKILL_TARGET_EVENT_280", 150},
        {"TRANSFER/SKILL_TARGET_EVENT_281", 150},
        {"TRANSFER/SKILL_TARGET_EVENT_282", 150},
        {"TRANSFER/SKILL_TARGET_EVENT_283", 150},
    };
    for (const auto& [key, value] : ints)
        s.SetInt(key, value);
    const std::pair<const char*, float> floats[] = {
        {"TRANSFER/AGE_LIMITER_0", 1.0f},
        {"TRANSFER/AGE_LIMITER_1", 1.0f},
        {"TRANSFER/AGE_LIMITER_2", 1.0f},
        {"TRANSFER/AGE_LIMITER_3", 0.8f},
    };
    for (const auto& [key, value] : floats)
        s.SetFloat(key, value);
}

void TRANSFER_getEventTargets(int* skillTarget, float* budget) {
    const std::string e = std::to_string(TRANSFER_getCurrentEvent());
    if (skillTarget) *skillTarget = tmd::intKey("TRANSFER/SKILL_TARGET_EVENT_" + e);
    if (budget) {
        const float money = float(tmd::intKey("TRANSFER/BUDGET_EVENT_" + e));
        *budget =
            MATH_roundDecimals(money * TRANSFER_getBudgetFactor(tmd::userTeam()) * 0.000001f, 1);
    }
}

int TRANSFER_getPositionClass(int preferredPosition) {
    if (preferredPosition <= 0) return 0;
    if (preferredPosition <= 8) return 1;
    if (preferredPosition <= 25) return 2;
    return 3;
}

int TRANSFER_getPlayerClass(int playerId) {
    return TRANSFER_getPositionClass(tmd::playerFacts(playerId).preferred);
}

float TRANSFER_getAgeFactor(int age) {
    const int slots = tmd::intKey("TRANSFER/AGE_NUM_SLOTS");
    float factor = 1.0f;
    for (int i = 0; i < slots; ++i) {
        const std::string n = std::to_string(i);
        if (age < tmd::intKey("TRANSFER/AGE_" + n)) break;
        factor = tmd::floatKey("TRANSFER/AGE_LIMITER_" + n);
    }
    return factor > 0.0f ? factor : 1.0f;
}

float TRANSFER_getBudgetFactor(int teamId) {
    const int band = GAMEDB_getTeamRatingBand(teamId);
    if (band < 6) return 2.0f;
    if (band <= 7) return 1.5f;
    if (band == 9) return 0.8f;
    if (band == 10) return 0.6f;
    return 1.0f;
}

float TRANSFER_getClubPriceFactor(int band) {
    if (band < 5) band = 5;
    if (band > 9) band = 9;
    return float(tmd::draw(10)) * 0.01f + float(band) * 0.1f;
}

float TRANSFER_getBuyingPrice(int overall, int age, int playerClass) {
    return MATH_roundDecimals(
        tmd::basePrice(overall, age, playerClass, "TRANSFER/BUYING_SKILL_VALUE") * 0.000001f, 1);
}

float TRANSFER_getSellingPrice(int overall, int age, int playerClass, int otherTeam) {
    const float teamFactor =
        otherTeam == -1 ? 1.0f : TRANSFER_getClubPriceFactor(GAMEDB_getTeamRatingBand(otherTeam));
    return tmd::sellingPrice(overall, age, playerClass, teamFactor);
}

float TRANSFER_getPlayerValue(int playerId, bool selling, int otherTeam) {
    const tmd::PlayerFacts f = tmd::playerFacts(playerId);
    const int playerClass = TRANSFER_getPositionClass(f.preferred);
    if (!selling) return TRANSFER_getBuyingPrice(f.overall, f.age, playerClass);
    if (otherTeam == -1) return tmd::sellingPrice(f.overall, f.age, playerClass, 1.0f);
    tmd::forgetOffersOfOtherEvents();
    const auto key = std::make_pair(playerId, otherTeam);
    auto it = tmd::gOfferFactors.find(key);
    if (it == tmd::gOfferFactors.end())
        it = tmd::gOfferFactors
                 .emplace(key, TRANSFER_getClubPriceFactor(GAMEDB_getTeamRatingBand(otherTeam)))
                 .first;
    return tmd::sellingPrice(f.overall, f.age, playerClass, it->second);
}

void TRANSFER_resetOffers() {
    tmd::gOfferFactors.clear();
    tmd::gOfferEvent = -1;
}

int TRANSFER_getHappyValue(const char* prefix, int skill) {
    const std::string p = prefix;
    const int blocks = tmd::intKey(p + "NUM_HAPPY_BLOCKS");
    int value = 0;
    for (int i = 0; i < blocks; ++i) {
        const std::string n = std::to_string(i);
        if (skill >= tmd::intKey(p + "HAPPY_BLOCK_SKILL_" + n))
            value = tmd::intKey(p + "HAPPY_BLOCK_" + n);
    }
    return value;
}

int TRANSFER_getRefusalChance(int skill) {
    const char* prefix = "TRANSFER/BEFORE_EVENT10_";
    if (TRANSFER_getCurrentEvent() >= 100) {
        const DB::FieldEquals of("eventid", 90);
        const bool won =
            STORYDB_count(STORYDB_STORY, "storydata", &of) == 1 && STORY_getStoredOutcome(90) == 0;
        prefix = won ? "TRANSFER/WIN_TOURNEY_" : "TRANSFER/LOSE_TOURNEY_";
    }
    return TRANSFER_getHappyValue(prefix, skill);
}

int TRANSFER_checkBuy(int playerId, int sellingTeam, int skill, int count, const int* ids) {
    if (TRANSFER_isPlayerTransferred(playerId)) return TRANSFER_ALREADY_BOUGHT;
    const int rival = GAMEDB_getTeamOpponentValue(tmd::userTeam());
    if (rival != 0 && sellingTeam == rival && tmd::draw(100) <= 95) return TRANSFER_RIVAL_REFUSES;
    // A value of h refuses the draws 0 to h (h + 1 in 100); a happy value of 0 never refuses,
    // though the draw is still made.
    const int h = TRANSFER_getRefusalChance(skill);
    const int r = int(tmd::draw(100));
    if (h > 0 && r <= h) return TRANSFER_PLAYER_REFUSES;
    return TRANSFER_checkSquadAfterTransfer(sellingTeam, count, ids);
}

int TRANSFER_checkSell(int playerId, int /*buyingTeam*/, int count, const int* ids) {
    if (TRANSFER_isPlayerTransferred(playerId)) return TRANSFER_ALREADY_SOLD;
    return TRANSFER_checkSquadAfterTransfer(tmd::userTeam(), count, ids);
}

int TRANSFER_checkSquadAfterTransfer(int teamId, int count, const int* ids) {
    if (teamId == tmd::userTeam()) return TRANSFER_OK;
    const std::vector<tmd::Linked> squad = tmd::teamPlayers(teamId);
    int leavingKeepers = 0, leavingOutfield = 0, keepers = 0;
    for (const tmd::Linked& l : squad) {
        if (l.preferred == 0) ++keepers;
        bool leaving = false;
        for (int i = 0; ids && i < count; ++i)
            if (ids[i] == l.playerId) leaving = true;
        if (!leaving) continue;
        if (l.preferred == 0)
            ++leavingKeepers;
        else
            ++leavingOutfield;
    }
    const int total = int(squad.size());
    const int least = tmd::settings().GetIntDefault("PLAYER/TRANSFER_MIN_TEAM_SIZE", 22);
    if (total - leavingKeepers - leavingOutfield < least) return TRANSFER_SQUAD_TOO_SMALL;
    if (keepers - leavingKeepers < 2) return TRANSFER_TOO_FEW_KEEPERS;
    if (total - keepers - leavingOutfield < 18) return TRANSFER_TOO_FEW_OUTFIELD;
    return TRANSFER_OK;
}

int TRANSFER_pickTeamInLeague(int band, int leagueId) {
    const int user = tmd::userTeam();
    std::vector<int> strong, middle, weak;
    for (int team : tmd::leagueTeams(leagueId)) {
        if (team == user || team < 1) continue;
        const int b = GAMEDB_getTeamRatingBand(team);
        std::vector<int>& list = b >= 8 ? strong : b == 7 ? middle : weak;
        if (list.size() < 50) list.push_back(team);
    }
    int weakCut = 100, middleCut = 0;
    if (band >= 7 && band <= 8) weakCut = 15, middleCut = 95;
    if (band >= 9) weakCut = 0, middleCut = 10;
    if (weak.empty()) weakCut = 0;
    if (middle.empty()) middleCut = 0;
    if (strong.empty()) {
        if (!middle.empty())
            middleCut = 100;
        else
            weakCut = 100;
    }
    const int r = int(tmd::draw(100));
    const std::vector<int>* chosen = r < weakCut ? &weak : r < middleCut ? &middle : &strong;
    // A league without any other club offers nothing; a drawn list that is empty gives way to
    // one that is not, rather than reading a team that is not there.
    if (chosen->empty()) chosen = !weak.empty() ? &weak : !middle.empty() ? &middle : &strong;
    if (chosen->empty()) return 0;
    return (*chosen)[tmd::draw(uint32_t(chosen->size()))];
}

int TRANSFER_pickBuyingTeam(int playerId) {
    const tmd::PlayerFacts f = tmd::playerFacts(playerId);
    if (TRANSFER_blockOf(TRANSFER_getCurrentEvent()) == 30 && f.preferred > 25) {
        const int buyer = tmd::storyGame250Buyer();
        if (buyer > 0 && buyer != tmd::userTeam()) return buyer;
    }
    const int band = RATING_toBand(f.overall);
    const int userLeague = tmd::leagueOfTeam(tmd::userTeam());
    int sameCut = 80, classACut = 95, classA = 2, classB = 1;
    if (band >= 9)
        sameCut = 50, classACut = 90, classA = 0, classB = 1;
    else if (band >= 7)
        sameCut = 70, classACut = 95, classA = 1, classB = 2;
    const int r = int(tmd::draw(100));
    int league = userLeague;
    if (r >= sameCut) {
        const int cls = r < classACut ? classA : classB;
        const uint32_t size = cls == 0 ? 4 : cls == 1 ? 3 : 5;
        league = tmd::kLeagueTable[cls][tmd::draw(size)];
    }
    int team = TRANSFER_pickTeamInLeague(band, league);
    // A league of the table that the world does not hold: the user's own league buys instead.
    if (team == 0 && league != userLeague) team = TRANSFER_pickTeamInLeague(band, userLeague);
    return team;
}

bool TRANSFER_movePlayerLink(int playerId, int oldTeam, int newTeam) {
    const tmd::LinkRow link = tmd::readLink(oldTeam, playerId);
    if (!link.found) {
        std::fprintf(stderr, "transfer: player %d has no place in team %d to move from\n", playerId,
                     oldTeam);
        return false;
    }
    if (!GAMEDB_insertTeamLink(newTeam, playerId, link.jersey, link.position)) {
        std::fprintf(stderr, "transfer: team %d cannot take player %d; he stays in team %d\n",
                     newTeam, playerId, oldTeam);
        return false;
    }
    STORYDB_delete(
        STORYDB_GAME, "teamplayerlinks",
        DB::And(DB::FieldEquals("teamid", oldTeam), DB::FieldEquals("playerid", playerId)));
    return true;
}

void TRANSFER_rechooseSquad(int teamId) {
    SQUAD_chooseSetPieceTakers(teamId);
    SQUAD_chooseCaptain(teamId);
    SQUAD_chooseLineup(teamId);
    SQUAD_assignJerseyNumbers(teamId);
}

bool TRANSFER_record(int playerId, int oldTeam, int newTeam, float price, int objectiveType) {
    if (!(price >= 0.0f && price < 1024.0f)) {
        std::fprintf(stderr, "transfer: the price %g of player %d is not 0 .. 1023.9 millions\n",
                     double(price), playerId);
        return false;
    }
    if (oldTeam == newTeam) {
        std::fprintf(stderr, "transfer: player %d cannot move from team %d to itself\n", playerId,
                     oldTeam);
        return false;
    }
    const int block = TRANSFER_blockOf(TRANSFER_getCurrentEvent());
    const int objectiveClass = TRANSFER_getObjectiveClass(objectiveType);
    // Only a player who moved is recorded as transferred.
    if (!TRANSFER_movePlayerLink(playerId, oldTeam, newTeam)) return false;
    // Tenths counted whole: a fee such as 2.3 arrives as 2.2999 and must not be kept as 2.2.
    const int tenths = int(std::lround(double(price) * 10.0));
    if (!STORYDB_insert(STORYDB_STORY, "transferredplayers", "playerid", playerId,
                        {{"eventid", block},
                         {"oldteamid", oldTeam},
                         {"newteamid", newTeam},
                         {"position", objectiveClass},
                         {"valueinteger", tenths / 10},
                         {"valuefraction", tenths % 10}})) {
        // Without its record the story could not undo the move: the player goes back.
        TRANSFER_movePlayerLink(playerId, newTeam, oldTeam);
        return false;
    }
    TRANSFER_rechooseSquad(oldTeam);
    TRANSFER_rechooseSquad(newTeam);
    if (oldTeam == tmd::userTeam() && objectiveClass != 0)
        TRANSFER_placeSoldPlayer(objectiveClass, block, playerId, newTeam);
    return true;
}

void TRANSFER_placeSoldPlayer(int objectiveClass, int block, int playerId, int newTeam) {
    const DB::FieldEquals side("team", 1);
    const DB::FieldEquals position("position", objectiveClass);
    const DB::FieldEquals event("transferevent", block);
    const DB::And a(side, position);
    const DB::And named(a, event);
    if (STORYDB_count(STORYDB_STORY, "playerinterference", &named) == 0) return;
    int low = 0, high = 0;
    TRANSFER_getPositionRange(objectiveClass, &low, &high);
    const tmd::LinkRow link = tmd::readLink(newTeam, playerId);
    if (!link.found || (link.position >= low && link.position <= high)) return;
    const tmd::Linked* weakest = nullptr;
    const std::vector<tmd::Linked> squad = tmd::teamPlayers(newTeam);
    for (const tmd::Linked& l : squad)
        if (l.playerId != playerId && l.position >= low && l.position <= high &&
            (!weakest || l.overall < weakest->overall))
            weakest = &l;
    if (!weakest) return;
    tmd::writeLinkPosition(newTeam, weakest->playerId, link.position);
    tmd::writeLinkPosition(newTeam, playerId, weakest->position);
}

namespace transfer_market_detail {

void appendRecords(const DB::Predicate& where, int side, std::vector<TransferRecord>* entries) {
    const int user = userTeam();
    std::vector<TransferRecord> rows;
    STORYDB_forEach(STORYDB_STORY, "transferredplayers", &where, [&](const DB::Row& row) {
        const int oldTeam = row.getInt("oldteamid"), newTeam = row.getInt("newteamid");
        if ((side == TRANSFER_SOLD ? oldTeam : newTeam) != user) return;
        rows.push_back({row.getInt("playerid"), 0, oldTeam, newTeam, side});
    });
    // The classes are read once the story's rows are released.
    for (TransferRecord& r : rows) {
        r.playerClass = TRANSFER_getPlayerClass(r.playerId);
        entries->push_back(r);
    }
}

} // namespace transfer_market_detail

void TRANSFER_getEventTransfers(int eventId, int side, std::vector<TransferRecord>* entries) {
    if (!entries) return;
    tmd::appendRecords(DB::FieldEquals("eventid", TRANSFER_blockOf(eventId)), side, entries);
}

void TRANSFER_getEventTransfersByPosition(int eventId, int side, int position,
                                          std::vector<TransferRecord>* entries) {
    if (!entries) return;
    entries->clear();
    // Transfers are filed under the block of the event they were made in.
    tmd::appendRecords(DB::And(DB::FieldEquals("eventid", TRANSFER_blockOf(eventId)),
                               DB::FieldEquals("position", position)),
                       side, entries);
}

void TRANSFER_undoFromEvent(int eventId) {
    struct Row {
        int player, eventId, oldTeam, newTeam;
    };
    std::vector<Row> rows;
    const DB::FieldGreaterEqual from("eventid", TRANSFER_blockOf(eventId));
    STORYDB_forEach(STORYDB_STORY, "transferredplayers", &from, [&](const DB::Row& row) {
        rows.push_back({row.getInt("playerid"), row.getInt("eventid"), row.getInt("oldteamid"),
                        row.getInt("newteamid")});
    });
    if (rows.empty()) return;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.eventId > b.eventId; });
    for (const Row& r : rows)
        TRANSFER_movePlayerLink(r.player, r.newTeam, r.oldTeam);
    const int user = tmd::userTeam();
    TRANSFER_rechooseSquad(user);
    for (const Row& r : rows)
        TRANSFER_rechooseSquad(r.oldTeam != user ? r.oldTeam : r.newTeam);
    STORYDB_delete(STORYDB_STORY, "transferredplayers", from);
    TRANSFER_resetOffers();
}
