// Team management over the generated world: formations, mentality and tactics in the database
// and on the set-up team sheet, the stadium list, the roster with its bench and reserves and the
// exchanges between them, the set-piece takers and the captain, and the transfer rule.
#include "career/career_state.h"
#include "career/story_match.h"
#include "frontend/game_state_queries.h"
#include "frontend/native_table.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/system_natives.h"
#include "frontend/natives/team_natives.h"
#include "frontend/natives/tournament_natives.h"
#include "frontend/tests/default_databases.h"
#include "gamedb/created_players.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/squad_selection.h"
#include "gamedb/story_record.h"
#include "gamedb/team_sheet.h"
#include "platform/mem/mem.h"
#include "platform/tests/alert_capture.h"
#include "system/settings_database.h"
#include "teamai/formation_index.h"
#include "teamai/role_assignment.h"
#include "teamai/squad_roles.h"
#include "teamai/tests/team_fixture.h"
#include "tools/lib/formation_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

std::string tmCall(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

// The values of an array property of a reply, by element index.
std::map<int, std::string> tmArray(const std::string& reply, const std::string& name) {
    std::map<int, std::string> out;
    size_t at = 0;
    while ((at = reply.find("&" + name, at)) != std::string::npos) {
        size_t p = at + 1 + name.size();
        size_t digits = p;
        while (digits < reply.size() && std::isdigit(static_cast<unsigned char>(reply[digits])))
            ++digits;
        if (digits > p && digits < reply.size() && reply[digits] == '=') {
            const size_t end = reply.find('&', digits);
            out[std::stoi(reply.substr(p, digits - p))] =
                reply.substr(digits + 1, end == std::string::npos ? end : end - digits - 1);
        }
        at = p;
    }
    return out;
}

std::vector<std::string> tmList(const std::string& reply, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& [i, v] : tmArray(reply, name))
        out.push_back(v);
    return out;
}

// A plain property (the first one of the name).
std::string tmPlain(const std::string& reply, const std::string& name) {
    const std::string key = "&" + name + "=";
    const size_t at = reply.find(key);
    if (at == std::string::npos) return "-";
    const size_t start = at + key.size();
    const size_t end = reply.find('&', start);
    return reply.substr(start, end == std::string::npos ? end : end - start);
}

size_t tmOccurrences(const std::string& reply, const std::string& what) {
    size_t n = 0;
    for (size_t at = reply.find(what); at != std::string::npos; at = reply.find(what, at + 1))
        ++n;
    return n;
}

int tmInt(const char* table, const char* key, int keyValue, const char* field) {
    DB::Query q = GAMEDB_getInterface()->table(table);
    q.where(DB::FieldEquals(key, keyValue));
    DB::ResultSet* rs = q.execute();
    const int v = rs && rs->count() > 0 ? rs->row(0).getInt(field) : -1;
    if (rs) rs->release();
    q.release();
    return v;
}

void tmUpdate(const char* table, const DB::Predicate& where, const char* field, int value) {
    DB::Query q = GAMEDB_getInterface()->table(table);
    DB::IntFieldValue v(field, value);
    q.where(where).update({&v});
    q.release();
}

// The team's links: player id -> position.
std::map<int, int> tmPositions(int teamId) {
    std::map<int, int> out;
    DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
    q.where(DB::FieldEquals("teamid", teamId));
    DB::ResultSet* rs = q.execute();
    for (int i = 0; rs && i < rs->count(); ++i)
        out[rs->row(i).getInt("playerid")] = rs->row(i).getInt("position");
    if (rs) rs->release();
    q.release();
    return out;
}

// Takes the story club's three reserves (its highest player ids, made after the rest of the
// world) out of its squad: the 22 players these tests count on.
void tmDropStoryReserves(int teamId) {
    std::vector<int> ids;
    for (const auto& [id, p] : tmPositions(teamId))
        ids.push_back(id);
    ASSERT_EQ(ids.size(), 25u) << teamId;
    for (size_t i = ids.size() - 3; i < ids.size(); ++i) {
        DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
        q.where(DB::And(DB::FieldEquals("teamid", teamId), DB::FieldEquals("playerid", ids[i])))
            .deleteRows();
        q.release();
    }
}

// The team's player ids at a position, in table order.
std::vector<int> tmAt(int teamId, int position) {
    std::vector<int> ids;
    for (const auto& [id, p] : tmPositions(teamId))
        if (p == position) ids.push_back(id);
    return ids;
}

int tmPreferred(int playerId) {
    return tmInt("players", "playerid", playerId, "preferredposition1");
}

bool tmFrontEnd = true;

// The formation archive of the default data (records are read in place: kept for the program).
std::vector<uint8_t>& tmArchive() {
    static std::vector<uint8_t> image;
    return image;
}

class TeamNatives : public frontend_test::WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        if (tmArchive().empty()) {
            Tools::FormationSet set;
            std::string error;
            ASSERT_TRUE(Tools::loadFormationSet(PITCHSIDE_SOURCE_DIR "/data", &set, &error))
                << error;
            ASSERT_TRUE(Tools::buildFormationArchive(set, 3570.0f, 5512.0f, &tmArchive(), &error))
                << error;
        }
        AI::FORMATION_allocIndex();
        ASSERT_EQ(AI::FORMATION_loadIndex(tmArchive().data(), int(tmArchive().size())),
                  AI::FORMATION_INDEX_OK);
        AI::FORMATION_resetLists();
        // The shapes' roles, as team AI gives them to squad selection at start-up.
        static constexpr SquadRoleHooks roles = {.formation = &AI::SQUAD_getFormation,
                                                 .lineCost = &AI::POSITION_getLineCost,
                                                 .fitCost = &AI::POSITION_getFitCost};
        SQUAD_setRoleHooks(&roles);
        tmFrontEnd = true;
        GUI_setFrontEndActiveQuery([] { return tmFrontEnd; });
        AI::ROLE_setFrontEndQuery([] { return tmFrontEnd; });
        TEAMSHEET_resetForTests();
        GuiResetCachedReserveList();
        TOURN_resetContextFlags();
        STORY_clearMatch();
        STORY_game() = StoryGame{};
    }
    void TearDown() override {
        GUI_setFrontEndActiveQuery(nullptr);
        AI::ROLE_setFrontEndQuery(nullptr);
        GUI_setNetworkGameQuery(nullptr);
        SQUAD_setRoleHooks(nullptr);
        TEAMSHEET_resetForTests();
        GuiResetCachedReserveList();
        STORY_clearMatch();
        STORY_game() = StoryGame{};
        AI::FORMATION_freeIndex();
        AI::FORMATION_resetLists();
        WorldTest::TearDown();
    }
    static SettingsDatabase& db() { return SettingsDatabase::Instance(); }
    static void storyMatch(int gameType) {
        db().SetInt("SEASON_STORY_INITIALIZED", 1);
        StoryRecord record{};
        record.gameType = gameType;
        STORY_setUpMatch(record);
    }
    static TeamSheetTeam& sheet(int side) { return TEAMSHEET_get()->teams[side]; }
};

// The world's formation list: ids 1-3 are 4_4_2 D, N, A; base shapes in order of first
// appearance from id 1.
TEST_F(TeamNatives, FormationListNamesTheShapesAndTheStoryObjectiveForcesOne) {
    const std::string list = tmCall("GuiGetFormationList");
    EXPECT_EQ(tmList(list, "formationName"),
              (std::vector<std::string>{"4-4-2", "4-3-3", "3-5-2", "4-5-1", "5-3-2", "3-4-3",
                                        "5-4-1", "4-4-1-1"}));
    EXPECT_EQ(tmOccurrences(list, "&formationForcing=0"), 8u);
    EXPECT_EQ(tmPlain(list, "forcedFormationIndex"), "-");
    // A kind-44 objective of the story forces id 23, the N variant of 4-4-1-1.
    storyMatch(20);
    STORY_game().objectives[0].objectiveId = 44;
    STORY_game().objectiveCount = 1;
    const std::string forced = tmCall("GuiGetFormationList");
    EXPECT_EQ(tmOccurrences(forced, "&formationForcing=1"), 8u) << "once per formation";
    EXPECT_EQ(tmPlain(forced, "forcedFormationIndex"), "7");
    // Outside the story the objective is not looked at.
    db().SetInt("SEASON_STORY_INITIALIZED", 0);
    EXPECT_EQ(tmOccurrences(tmCall("GuiGetFormationList"), "&formationForcing=0"), 8u);
}

TEST_F(TeamNatives, DatabaseFormationAndMentalityKeepEachOther) {
    const int team = 1;
    tmUpdate("teams", DB::FieldEquals("teamid", team), "formationid", 3); // 4_4_2A
    EXPECT_EQ(tmCall("GuiGetFormation?t=1&s=0"), "rtype=obj&formation=0&mentality=1");
    // The same shape again changes nothing: a starter moved by hand keeps his odd place.
    const int starter = tmAt(team, 3).at(0);
    tmUpdate("teamplayerlinks",
             DB::And(DB::FieldEquals("teamid", team), DB::FieldEquals("playerid", starter)),
             "position", 9);
    tmCall("GuiSetFormation?t=1&s=0&f=0");
    EXPECT_EQ(tmInt("teams", "teamid", team, "formationid"), 3);
    EXPECT_EQ(tmPositions(team)[starter], 9) << "positions are not re-assigned";
    // A new shape keeps the mentality (4_3_3A) and lays the starters out in it.
    tmCall("GuiSetFormation?t=1&s=0&f=1");
    EXPECT_EQ(tmInt("teams", "teamid", team, "formationid"), 6);
    std::vector<int> outfield;
    for (const auto& [id, p] : tmPositions(team))
        if (p >= 1 && p <= 31) outfield.push_back(p);
    std::sort(outfield.begin(), outfield.end());
    EXPECT_EQ(outfield, (std::vector<int>{3, 4, 6, 7, 16, 17, 18, 26, 27, 28}));
    // Mentality 0 of 4_3_3A stores 4_3_3N; 1 back to A; the shape stays.
    tmCall("GuiSetTeamTactics?t=1&s=0&n=mentality&v=0");
    EXPECT_EQ(tmInt("teams", "teamid", team, "formationid"), 5);
    tmUpdate("teams", DB::FieldEquals("teamid", team), "formationid", 3);
    tmCall("GuiSetTeamTactics?t=1&s=0&n=MENTALITY&v=0");
    EXPECT_EQ(tmInt("teams", "teamid", team, "formationid"), 2) << "4_4_2A with 0 is 4_4_2N";
    // The other tactics are stored as given and read back in their order.
    tmCall("GuiSetTeamTactics?t=1&s=0&n=defend&v=2");
    tmCall("GuiSetTeamTactics?t=1&s=0&n=attack&v=1");
    tmCall("GuiSetTeamTactics?t=1&s=0&n=offside&v=1");
    EXPECT_EQ(tmCall("GuiGetTeamTactics?t=1&s=0"),
              "rtype=obj&mentality=0&defend=2&attack=1&offside=1");
}

TEST_F(TeamNatives, WrongTeamsShapesAndNamesAreRefusedAloud) {
    platform_test::AlertCapture alerts;
    const int before = tmInt("teams", "teamid", 1, "formationid");
    struct Case {
        const char* request;
        const char* reply;
        const char* alert;
    };
    const Case cases[] = {
        {"GuiGetFormation?t=999&s=0", "", "team 999 has no \"teams\" row"},
        {"GuiGetTeamTactics?t=999&s=0", "", "team 999 has no \"teams\" row"},
        {"GuiGetFormationData?t=999&s=0&f=0", "", "team 999 has no \"teams\" row"},
        {"GuiSetFormation?t=1&s=0&f=8", "", "formation 8 is not in the list of 8"},
        {"GuiSetFormation?t=1&s=0&f=-1", "", "formation -1 is not in the list"},
        {"GuiSetTeamTactics?t=1&s=0&n=pressing&v=1", "", "no tactic is called \"pressing\""},
        {"GuiSetSpecialTeamPlayer?t=1&s=0&r=goalie&p=5", "", "no role is called \"goalie\""},
        {"GuiGetSpecialTeamPlayers?t=999&s=0", "", "team 999 has no \"specialteamplayers\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tmCall(c.request), c.reply) << c.request;
        EXPECT_TRUE(alerts.saw(c.alert)) << c.request;
    }
    EXPECT_EQ(tmInt("teams", "teamid", 1, "formationid"), before);
    // No formation record for the shape: an empty reply, no roster either.
    AI::FORMATION_freeIndex();
    AI::FORMATION_allocIndex();
    EXPECT_EQ(tmCall("GuiGetFormationData?t=1&s=0&f=0"), "");
}

TEST_F(TeamNatives, TheSetUpSheetTakesTheChoicesAndTheDatabaseKeepsItsOwn) {
    TEAMSHEET_setupFixture(1, 11, 0, 0, 0);
    ASSERT_TRUE(TEAMSHEET_isSetUp());
    const int dbFormation = tmInt("teams", "teamid", 11, "formationid");
    const int sheetFormation = sheet(1).formationId;
    // A mentality leaves the sheet's formation id; the next shape chosen takes it.
    tmCall("GuiSetTeamTactics?t=11&s=1&n=mentality&v=1");
    EXPECT_EQ(sheet(1).formationId, sheetFormation);
    EXPECT_EQ(sheet(1).formationVariant, 1);
    tmCall("GuiSetFormation?t=11&s=1&f=5"); // 3-4-3
    EXPECT_EQ(sheet(1).formationId, 18) << "3_4_3A";
    EXPECT_STREQ(AI::FORMATION_getListName(sheet(1).formationId), "3_4_3A");
    // The starters are laid out in the new shape at once.
    std::vector<int> roles;
    for (int s = 1; s < 11; ++s)
        roles.push_back(sheet(1).players[s].position);
    std::sort(roles.begin(), roles.end());
    const AI::FormationRecord* record = AI::FORMATION_getByListIndex(18);
    std::vector<int> expected;
    for (int j = 0; j < AI::FORMATION_outfieldCount(record); ++j)
        expected.push_back(AI::FORMATION_role(record, j));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(roles, expected);
    EXPECT_EQ(tmCall("GuiGetFormation?t=0&s=1"), "rtype=obj&formation=5&mentality=1");
    tmCall("GuiSetTeamTactics?t=11&s=1&n=attack&v=2");
    EXPECT_EQ(sheet(1).tactics[1], 2);
    EXPECT_EQ(tmInt("teams", "teamid", 11, "formationid"), dbFormation) << "the database stays";
    EXPECT_EQ(sheet(0).formationVariant, 0) << "the other side stays";
}

// The screens after a match name the sheet's teams whole, where the sheet keeps only the first 15
// letters of a longer name.
TEST_F(TeamNatives, TheMatchFactsNameTheSheetsTeamsWhole) {
    int longName = 0;
    for (int team = 1; team <= 28 && longName == 0; ++team)
        if (LANG_getTeamName(team).Length() > 15) longName = team;
    ASSERT_NE(longName, 0) << "no team of the world has a name of more than 15 letters";
    const int other = longName == 1 ? 2 : 1;
    TEAMSHEET_setupFixture(longName, other, 0, 0, 0);
    ASSERT_TRUE(TEAMSHEET_isSetUp());
    EXPECT_LT(sheet(0).name.Length(), LANG_getTeamName(longName).Length());
    const std::string facts = tmCall("GuiGetMatchFacts");
    const int teams[2] = {longName, other};
    const char* keys[2] = {"&home_fullname=", "&away_fullname="};
    for (int side = 0; side < 2; ++side) {
        SYSTEM::STRING whole = LANG_getTeamName(teams[side]);
        ASSERT_GT(whole.Length(), 0) << teams[side];
        EscapeResultValue(whole);
        EXPECT_NE((facts + "&").find(keys[side] + std::string(whole.c_str()) + "&"),
                  std::string::npos)
            << facts;
    }
}

TEST_F(TeamNatives, StadiumListOffersOpenAndUnlockedGroundsByName) {
    // The world's grounds: the clubs' own (open), 90 to unlock and 91 never offered.
    const std::string locked = "90", hidden = "91";
    const std::string open = std::to_string(tmInt("teams", "teamid", 1, "stadiumid"));
    db().SetInt("STADIUM", 90);
    std::string reply = tmCall("GuiGetStadiumNameList");
    std::vector<std::string> ids = tmList(reply, "stadiumid");
    EXPECT_EQ(ids.size(), 24u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), locked), 0);
    EXPECT_EQ(tmPlain(reply, "stadiumindex"), "0") << "a locked current stadium";
    const std::vector<std::string> names = tmList(reply, "stadiumname");
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LE(LANG_compareStrings(names[i - 1].c_str(), names[i].c_str()), 0);
    // Unlocked, it is listed with its key's value; an open one shows 0; type 2 never.
    db().SetInt("UNLOCK/STAD90", 1);
    db().SetInt("UNLOCK/STAD91", 1);
    reply = tmCall("GuiGetStadiumNameList");
    ids = tmList(reply, "stadiumid");
    const auto place = [&](const std::string& id) {
        return int(std::find(ids.begin(), ids.end(), id) - ids.begin());
    };
    ASSERT_LT(place(locked), int(ids.size()));
    EXPECT_EQ(tmPlain(reply, "stadiumindex"), std::to_string(place(locked)));
    EXPECT_EQ(tmArray(reply, "unlocked")[place(locked)], "1");
    EXPECT_EQ(tmArray(reply, "unlocked")[place(open)], "0");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), hidden), 0);
    EXPECT_EQ(tmArray(reply, "stadiumname")[place(locked)], "National Stadium");
    // During a network game every machine lists the table's order.
    GUI_setNetworkGameQuery([] { return true; });
    std::vector<int> network;
    for (const std::string& id : tmList(tmCall("GuiGetStadiumNameList"), "stadiumid"))
        network.push_back(std::stoi(id));
    EXPECT_TRUE(std::is_sorted(network.begin(), network.end()));
    EXPECT_FALSE(std::is_sorted(
        ids.begin(), ids.end(),
        [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); }))
        << "the names are not in id order";
}

TEST_F(TeamNatives, BenchSizeFollowsTheStoryMatchType) {
    EXPECT_EQ(GUI::getBenchSize(), 7);
    for (const auto& [type, size] : {std::pair{11, 5}, {12, 7}, {1, 5}}) {
        storyMatch(type);
        EXPECT_EQ(GUI::getBenchSize(), size) << type;
    }
}

TEST_F(TeamNatives, DatabaseRosterListsByPositionAndTheShapesPlaces) {
    const std::string reply = tmCall("GuiGetFormationData?t=1&s=0&f=0");
    ASSERT_NE(reply, "");
    std::vector<int> pos;
    for (const std::string& p : tmList(reply, "pos"))
        pos.push_back(std::stoi(p));
    EXPECT_EQ(pos.size(), 20u) << "the whole squad, reserves at their codes";
    EXPECT_TRUE(std::is_sorted(pos.begin(), pos.end()));
    EXPECT_EQ(pos.front(), 0);
    // The thirteen roster properties come first, then the places.
    EXPECT_NE(reply.find("arr_names=playerid,number,pos,prefpos,linepos,fatigue,morale,injury,"
                         "yellow,red,subbed,name,overall,x,y&"),
              std::string::npos)
        << reply;
    const std::vector<std::string> x = tmList(reply, "x"), y = tmList(reply, "y");
    ASSERT_EQ(x.size(), 11u);
    EXPECT_EQ(x[0], "0");
    EXPECT_EQ(y[0], "0");
    // Places in role order: the shape's slot of the lowest role first, in units of 32.
    const AI::FormationRecord* record = AI::FORMATION_getShapeRecord(0, 0);
    int first = 0, lowest = 99;
    for (int j = 0; j < 10; ++j)
        if (AI::FORMATION_role(record, j) < lowest) lowest = AI::FORMATION_role(record, first = j);
    int px = 0, pz = 0;
    AI::FORMATION_slotBasePlace(record, first, &px, &pz);
    EXPECT_EQ(x[1], std::to_string(px * 32));
    EXPECT_EQ(y[1], std::to_string(pz * 32));
    EXPECT_LT(pz, 0) << "a defender stands in his own half";
}

// The world writes every club's line-up in one shape: a club playing another is listed in its
// own formation's places (5-4-1: five defenders, four midfielders and a forward); a listing of
// another shape than the club's leaves the club's places as they are.
TEST_F(TeamNatives, TheRosterIsListedInTheClubsOwnFormation) {
    const int team = 1;
    const std::vector<int> before = [&] {
        std::vector<int> v;
        for (const auto& [id, p] : tmPositions(team))
            v.push_back(p);
        return v;
    }();
    tmUpdate("teams", DB::FieldEquals("teamid", team), "formationid",
             AI::FORMATION_findListIndex(6, 0));
    ASSERT_EQ(tmCall("GuiGetFormation?t=1&s=0"), "rtype=obj&formation=6&mentality=0");
    auto listed = [&](int shape) {
        std::vector<int> outfield;
        for (const std::string& p :
             tmList(tmCall("GuiGetFormationData?t=1&s=0&f=" + std::to_string(shape)), "pos"))
            if (std::stoi(p) >= 1 && std::stoi(p) <= 31) outfield.push_back(std::stoi(p));
        return outfield;
    };
    const std::vector<int> other = listed(0);
    std::vector<int> after;
    for (const auto& [id, p] : tmPositions(team))
        after.push_back(p);
    EXPECT_EQ(after, before) << "the listing of another shape moved the club's men";
    std::vector<int> own = listed(6);
    EXPECT_EQ(own, (std::vector<int>{2, 4, 5, 6, 8, 15, 16, 18, 19, 30}));
    EXPECT_NE(other, own);
    // Listed once in its places, the club's line-up stays as it is.
    EXPECT_EQ(listed(6), own);
}

TEST_F(TeamNatives, SheetReservesAreTheBestAvailableGoalkeepersFirst) {
    // Team 21 has 22 players: with a bench of 7 its 4 players outside the squad are reserves.
    const int team = 21;
    tmDropStoryReserves(team);
    TEAMSHEET_setupFixture(team, 22, 0, 0, 0);
    // The bench goalkeeper left out of the squad for a reserve; another reserve injured.
    int keeperSlot = -1;
    for (int s = 11; s < TEAMSHEET_SLOTS; ++s)
        if (sheet(0).players[s].preferredPosition == 0) keeperSlot = s;
    ASSERT_GE(keeperSlot, 0);
    const int keeper = sheet(0).players[keeperSlot].playerId;
    std::vector<int> outside;
    for (int id : tmAt(team, 33))
        if (!sheet(0).findSlotByIdOrNull(id)) outside.push_back(id);
    ASSERT_GE(outside.size(), 3u);
    ASSERT_TRUE(sheet(0).loadPlayer(keeperSlot, outside[0], false));
    const int injured = outside[1];
    tmUpdate("playerstats", DB::FieldEquals("playerid", injured), "injurydaysout", 12);

    const std::string reply = tmCall("GuiGetFormationData?t=21&s=0&f=0");
    const std::map<int, std::string> ids = tmArray(reply, "playerid");
    const std::map<int, std::string> pos = tmArray(reply, "pos");
    std::vector<int> reserveIds;
    for (const auto& [n, id] : ids)
        if (n >= 18) {
            reserveIds.push_back(std::stoi(id));
            EXPECT_EQ(pos.at(n), "33");
        }
    EXPECT_EQ(ids.begin()->first, 0);
    ASSERT_FALSE(reserveIds.empty());
    EXPECT_EQ(ids.lower_bound(18)->first, 18) << "reserves are numbered from the squad size";
    EXPECT_EQ(reserveIds.front(), keeper) << "a goalkeeper heads the reserves";
    EXPECT_EQ(std::count(reserveIds.begin(), reserveIds.end(), injured), 0);
    EXPECT_LE(reserveIds.size(), 22u - 18u);
    EXPECT_EQ(GUI::cachedReserveCount(0), int(reserveIds.size()));

    // A reserve brought on for a bench player takes the bench player's slot and place; the bench
    // player becomes the cached reserve and is shown as one from then on.
    const int reserve = reserveIds.back();
    const int benchPlayer = sheet(0).players[15].playerId;
    tmCall("GuiSubPlayers?t=21&s=0&a=" + std::to_string(reserve) +
           "&b=" + std::to_string(benchPlayer));
    EXPECT_EQ(sheet(0).players[15].playerId, reserve);
    EXPECT_EQ(sheet(0).players[15].effectivePosition(), 32);
    EXPECT_GE(GUI::findCachedReserve(0, benchPlayer), 0);
    EXPECT_LT(GUI::findCachedReserve(0, reserve), 0);
    const std::string again = tmCall("GuiGetFormationData?t=21&s=0&f=0");
    std::vector<std::string> shown;
    for (const auto& [n, id] : tmArray(again, "playerid"))
        if (n >= 18) shown.push_back(id);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), std::to_string(benchPlayer)), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), std::to_string(reserve)), 0);
    // Two reserves: nothing happens.
    const TeamSheetTeam copy = sheet(0);
    tmCall("GuiSubPlayers?t=21&s=0&a=" + std::to_string(benchPlayer) +
           "&b=" + std::to_string(reserveIds.front()));
    for (int s = 0; s < TEAMSHEET_SLOTS; ++s)
        EXPECT_EQ(sheet(0).players[s].playerId, copy.players[s].playerId);
    // The cache is the screens' to empty.
    tmCall("GuiResetCachedReserveList");
    EXPECT_EQ(GUI::cachedReserveCount(0), 0);
}

TEST_F(TeamNatives, StoryRosterReservesFromSixteenAndNoneInATypeOneMatch) {
    tmDropStoryReserves(21);
    storyMatch(11);
    TEAMSHEET_setupFixture(21, 22, 0, 0, 0);
    const std::string reply = tmCall("GuiGetFormationData?t=21&s=0&f=0");
    const std::map<int, std::string> ids = tmArray(reply, "playerid");
    ASSERT_NE(ids.lower_bound(16), ids.end());
    EXPECT_EQ(ids.lower_bound(16)->first, 16);
    EXPECT_LE(ids.size(), 16u + 6u);
    // Game type 1: the eleven only, no bench and no reserves.
    GuiResetCachedReserveList();
    storyMatch(1);
    const std::string typeOne = tmCall("GuiGetFormationData?t=21&s=0&f=0");
    for (const auto& [n, p] : tmArray(typeOne, "pos"))
        EXPECT_LT(std::stoi(p), 32) << n;
    EXPECT_EQ(GUI::cachedReserveCount(0), 0);
}

TEST_F(TeamNatives, BenchIsResizedWeakestOutBestInGoalkeeperLast) {
    const int team = 1; // 7 on the bench (one a goalkeeper), 2 reserves
    ASSERT_EQ(tmAt(team, 32).size(), 7u);
    std::map<int, int> overall;
    {
        DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
        q.where(DB::FieldEquals("teamid", team))
            .joinSecond("players", "playerstats", "playerwrite");
        DB::ResultSet* rs = q.execute();
        for (int i = 0; i < rs->count(); ++i)
            overall[rs->row(i).getInt("playerid")] = rs->row(i).getInt("_overall");
        rs->release();
        q.release();
    }
    auto outfieldByOverall = [&](const std::vector<int>& ids, bool ascending) {
        std::vector<int> out;
        for (int id : ids)
            if (tmPreferred(id) != 0) out.push_back(id);
        std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
            return ascending ? overall[a] < overall[b] : overall[a] > overall[b];
        });
        return out;
    };
    const std::vector<int> weakest = outfieldByOverall(tmAt(team, 32), true);
    storyMatch(11); // a bench of 5
    tmCall("GuiAdjustMatchRosterNumSubs?t=1");
    std::vector<int> moved = tmAt(team, 33);
    EXPECT_EQ(tmAt(team, 32).size(), 5u);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(std::count(moved.begin(), moved.end(), weakest[size_t(k)]), 1) << k;
    // Back to a bench of 7: the best two of the four reserves; the goalkeeper only last, so a
    // bench of 7 from 3 takes every outfield reserve before him.
    db().SetInt("SEASON_STORY_INITIALIZED", 0);
    const std::vector<int> bestReserves = outfieldByOverall(tmAt(team, 33), false);
    tmCall("GuiAdjustMatchRosterNumSubs?t=1");
    const std::vector<int> bench = tmAt(team, 32);
    EXPECT_EQ(bench.size(), 7u);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(std::count(bench.begin(), bench.end(), bestReserves[size_t(k)]), 1) << k;
    // Outside the front end nothing moves.
    tmFrontEnd = false;
    storyMatch(11);
    tmCall("GuiAdjustMatchRosterNumSubs?t=1");
    EXPECT_EQ(tmAt(team, 32).size(), 7u);
}

TEST_F(TeamNatives, FrontEndExchangesSwapDatabasePlacesOrSheetSlots) {
    const int team = 2;
    const int starter = tmAt(team, 3).at(0), benchPlayer = tmAt(team, 32).at(1);
    tmCall("GuiSubPlayers?t=2&s=0&a=" + std::to_string(starter) +
           "&b=" + std::to_string(benchPlayer));
    EXPECT_EQ(tmPositions(team)[starter], 32);
    EXPECT_EQ(tmPositions(team)[benchPlayer], 3);
    // A player of another club is not exchanged with anyone.
    platform_test::AlertCapture alerts;
    tmCall("GuiSubPlayers?t=2&s=0&a=" + std::to_string(starter) +
           "&b=" + std::to_string(tmAt(3, 3).at(0)));
    EXPECT_EQ(tmPositions(team)[starter], 32);
    EXPECT_TRUE(alerts.saw("are not both players of team 2"));
    // On the sheet two squad players exchange places.
    TEAMSHEET_setupFixture(1, team, 0, 0, 0);
    const int a = sheet(1).players[2].playerId, b = sheet(1).players[12].playerId;
    const int placeA = sheet(1).players[2].effectivePosition();
    tmCall("GuiSubPlayers?t=2&s=1&a=" + std::to_string(a) + "&b=" + std::to_string(b));
    EXPECT_EQ(sheet(1).players[2].playerId, b);
    EXPECT_EQ(sheet(1).players[2].effectivePosition(), placeA);
    EXPECT_EQ(sheet(1).players[12].effectivePosition(), 32);
    // A player who is not on the sheet does not stand for its first slot.
    const int keeper = sheet(1).players[0].playerId;
    tmCall("GuiSubPlayers?t=2&s=1&a=" + std::to_string(b) + "&b=999999");
    EXPECT_EQ(sheet(1).players[0].playerId, keeper);
    EXPECT_EQ(sheet(1).players[2].playerId, b);
    EXPECT_TRUE(alerts.saw("are not both on side 1 of the team sheet"));
    // Outside a match: three substitutions and no one being substituted.
    EXPECT_EQ(tmCall("GuiGetSubsLeft?s=1"), "rtype=obj&subsleft=3");
    EXPECT_EQ(tmCall("GuiIsPlayerBeingSubbed?s=1&p=" + std::to_string(a)), "0");
}

TEST_F(TeamNatives, TakersAndCaptainOnTheSheetAndInTheDatabase) {
    TEAMSHEET_setupFixture(1, 11, 0, 0, 0);
    const int penaltyBefore = tmInt("specialteamplayers", "teamid", 11, "penaltytakerid");
    const TeamSheetPlayer& chosen = sheet(1).players[4];
    tmCall("GuiSetSpecialTeamPlayer?t=11&s=1&r=penalty&p=" + std::to_string(chosen.playerId));
    EXPECT_EQ(sheet(1).designated[3], chosen.playerId);
    EXPECT_NE(sheet(0).designated[3], chosen.playerId);
    EXPECT_EQ(tmInt("specialteamplayers", "teamid", 11, "penaltytakerid"), penaltyBefore);
    const std::string names = tmCall("GuiGetSpecialTeamPlayers?t=11&s=1");
    EXPECT_EQ(tmPlain(names, "penalty"), chosen.shortName.c_str());
    // A taker who is not on the sheet shows slot 0's name.
    sheet(1).designated[0] = 987654;
    EXPECT_EQ(tmPlain(tmCall("GuiGetSpecialTeamPlayers?t=11&s=1"), "leftcorner"),
              sheet(1).players[0].shortName.c_str());
    tmCall("GuiSetSpecialTeamPlayer?t=11&s=1&r=captain&p=" + std::to_string(chosen.playerId));
    EXPECT_EQ(sheet(1).captain, &sheet(1).players[4]);
    EXPECT_EQ(TOURN_getContextFlags(), 0u) << "the sheet's captain sets no flag";
    // The seven-a-side match leaves out the removed players, only when it is on.
    sheet(1).players[4].leftThePitch = 1;
    auto kickers = [] { return tmList(tmCall("GuiGetKickerList?t=11&s=1"), "playerid"); };
    EXPECT_EQ(kickers().size(), 11u);
    db().SetInt("AI_UNLOCK/SEVEN_ON_SEVEN", 1);
    EXPECT_EQ(kickers().size(), 10u);
    const std::string sheetList = tmCall("GuiGetKickerList?t=11&s=1");
    EXPECT_EQ(tmPlain(sheetList, "numKickers"), "10");
    EXPECT_EQ(tmArray(sheetList, "pos")[0], "%24600") << "the keeper, escaped \"$600\"";

    // In the database: the captain sets the tournament flag, a taker does not.
    TEAMSHEET_resetForTests();
    const int player = tmAt(12, 5).at(0);
    tmCall("GuiSetSpecialTeamPlayer?t=12&s=0&r=freekick&p=" + std::to_string(player));
    EXPECT_EQ(tmInt("specialteamplayers", "teamid", 12, "kicktakerid"), player);
    EXPECT_EQ(TOURN_getContextFlags() & GUI::kCaptainChosenFlag, 0u);
    tmCall("GuiSetSpecialTeamPlayer?t=12&s=0&r=Captain&p=" + std::to_string(player));
    EXPECT_EQ(tmInt("specialteamplayers", "teamid", 12, "captain"), player);
    EXPECT_EQ(TOURN_getContextFlags() & GUI::kCaptainChosenFlag, GUI::kCaptainChosenFlag);
    EXPECT_EQ(GUI::matchFlags() & GUI::kCaptainChosenFlag, 0u) << "not read outside a tournament";
    GUI::setGameMode(1);
    EXPECT_EQ(GUI::matchFlags() & GUI::kCaptainChosenFlag, GUI::kCaptainChosenFlag)
        << "what the match context reads in tournament play";
    GUI_resetGameMode();
    const std::string dbNames = tmCall("GuiGetSpecialTeamPlayers?t=12&s=0");
    EXPECT_EQ(tmPlain(dbNames, "freekick"), tmPlain(dbNames, "captain"));
    EXPECT_NE(tmPlain(dbNames, "freekick"), "");
}

TEST_F(TeamNatives, DatabaseKickersComeInTheTextOrderOfTheirPositions) {
    const int team = 13;
    const int two = tmAt(team, 3).at(0), ten = tmAt(team, 12).at(0);
    auto move = [&](int id, int position) {
        tmUpdate("teamplayerlinks",
                 DB::And(DB::FieldEquals("teamid", team), DB::FieldEquals("playerid", id)),
                 "position", position);
    };
    move(two, 2);
    move(ten, 10);
    const std::string reply = tmCall("GuiGetKickerList?t=13&s=0");
    const std::vector<std::string> ids = tmList(reply, "playerid");
    EXPECT_EQ(ids.size(), 11u) << "bench and reserves are never kickers";
    EXPECT_EQ(tmPlain(reply, "numKickers"), "11");
    const auto at = [&](int id) {
        return std::find(ids.begin(), ids.end(), std::to_string(id)) - ids.begin();
    };
    EXPECT_LT(at(ten), at(two)) << "\"10\" sorts before \"2\"";
    EXPECT_EQ(tmArray(reply, "pos")[int(at(ten))], "%24610");
    GUI_setNetworkGameQuery([] { return true; });
    const std::vector<std::string> network =
        tmList(tmCall("GuiGetKickerList?t=13&s=0"), "playerid");
    std::vector<int> tableOrder;
    for (const std::string& id : network)
        tableOrder.push_back(std::stoi(id));
    EXPECT_TRUE(std::is_sorted(tableOrder.begin(), tableOrder.end())) << "table order";
}

TEST_F(TeamNatives, TransferRuleKeepsSquadsWithinTheirSizesAndLines) {
    // Team 21: 22 players, 2 goalkeepers. Made 21 players with 3 goalkeepers.
    const int from = 21;
    for (int team : {21, 22, 23, 24})
        tmDropStoryReserves(team);
    const std::vector<int> squad = [&] {
        std::vector<int> ids;
        for (const auto& [id, p] : tmPositions(from))
            ids.push_back(id);
        return ids;
    }();
    std::vector<int> outfield, keepers;
    for (int id : squad)
        (tmPreferred(id) == 0 ? keepers : outfield).push_back(id);
    ASSERT_EQ(keepers.size(), 2u);
    tmUpdate("players", DB::FieldEquals("playerid", outfield[0]), "preferredposition1", 0);
    {
        DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
        q.where(DB::And(DB::FieldEquals("teamid", from), DB::FieldEquals("playerid", outfield[1])))
            .deleteRows();
        q.release();
    }
    const std::string out = std::to_string(outfield[2]), keeper = std::to_string(keepers[0]);
    struct Case {
        std::string request;
        std::string reply;
    };
    const Case cases[] = {
        {"GuiIsTransferPossible?p=" + out + "&f=21&t=22", "%24906"},
        {"GuiIsTransferPossible?p=" + keeper + "&f=21&t=22", "yes"},
        // A squad of 20 lets no one go: text 903 naming the minimum.
        {"GuiIsTransferPossible?p=" + std::to_string(tmAt(1, 3).at(0)) + "&f=1&t=22",
         "The squad cannot go below 20 players"},
        {"GuiIsTransferPossible?p=" + keeper + "&f=1&t=22", "%241940"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tmCall(c.request), c.reply) << c.request;
    // With 2 goalkeepers a goalkeeper is refused.
    tmUpdate("players", DB::FieldEquals("playerid", outfield[0]), "preferredposition1", 5);
    EXPECT_EQ(tmCall("GuiIsTransferPossible?p=" + keeper + "&f=21&t=22"), "%24905");
    tmUpdate("players", DB::FieldEquals("playerid", outfield[0]), "preferredposition1", 0);
    // A destination of 30 is full: text 904 naming the maximum; 29 accepts.
    const int to = 22;
    std::vector<int> borrowed;
    for (int id : tmAt(23, 33))
        borrowed.push_back(id);
    for (const auto& [id, p] : tmPositions(24))
        if (borrowed.size() < 8) borrowed.push_back(id);
    ASSERT_EQ(tmPositions(to).size() + borrowed.size(), 30u);
    for (int id : borrowed)
        ASSERT_TRUE(GAMEDB_insertTeamLink(to, id, 0, 33));
    EXPECT_EQ(tmCall("GuiIsTransferPossible?p=" + keeper + "&f=21&t=22"),
              "The other squad is full (30 players)");
    {
        DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
        q.where(DB::And(DB::FieldEquals("teamid", to), DB::FieldEquals("playerid", borrowed[0])))
            .deleteRows();
        q.release();
    }
    EXPECT_EQ(tmCall("GuiIsTransferPossible?p=" + keeper + "&f=21&t=22"), "yes");

    // The move: the new link first carries the old number and place, then both squads are
    // rebuilt; the player is marked as transferred, and a second move this season is refused by
    // the check and by the move itself.
    const int number = tmInt("teamplayerlinks", "playerid", keepers[0], "jerseynumber");
    EXPECT_EQ(tmCall("GuiTransferPlayer?p=" + keeper + "&f=21&t=22"), "0");
    EXPECT_EQ(tmPositions(from).count(keepers[0]), 0u);
    ASSERT_EQ(tmPositions(to).count(keepers[0]), 1u);
    EXPECT_EQ(tmInt("playerstats", "playerid", keepers[0], "transferdone"), 1);
    EXPECT_EQ(tmAt(from, 0).size(), 1u) << "the source's line-up has its goalkeeper";
    (void)number;
    const std::string done = LANG_getManager()->getText(5701).c_str();
    ASSERT_NE(done, "");
    EXPECT_EQ(tmCall("GuiIsTransferPossible?p=" + keeper + "&f=22&t=21"), done);
    EXPECT_EQ(tmCall("GuiTransferPlayer?p=" + keeper + "&f=22&t=21"), done);
    EXPECT_EQ(tmPositions(to).count(keepers[0]), 1u) << "he stays";
}

} // namespace

namespace {

// During a match: the natives read the live sheet and queue substitutions with the match engine.
class TeamNativesInMatch : public team_test::TeamTest {
  protected:
    void SetUp() override {
        TeamTest::SetUp();
        // The natives' requests and replies come from the memory classes.
        ASSERT_GT(MEM_initmalloc(16 << 20), 0);
        TEAMSHEET_get()->state = TEAMSHEET_STATE_SET_UP;
        GUI_setFrontEndActiveQuery([] { return false; });
        GuiResetCachedReserveList();
    }
    void TearDown() override {
        GUI_setFrontEndActiveQuery(nullptr);
        TeamTest::TearDown();
        MEM_reset();
    }
};

TEST_F(TeamNativesInMatch, SubstitutionsAreQueuedAndTheRosterFollowsThePitch) {
    TeamSheetTeam& side = TEAMSHEET_get()->teams[0];
    const std::string leaving = std::to_string(side.players[9].playerId);
    const std::string entering = std::to_string(side.players[14].playerId);
    EXPECT_EQ(tmCall("GuiGetSubsLeft?s=0"), "rtype=obj&subsleft=3");
    tmCall("GuiSubPlayers?t=0&s=0&a=" + leaving + "&b=" + entering);
    EXPECT_EQ(tmCall("GuiGetSubsLeft?s=0"), "rtype=obj&subsleft=2");
    EXPECT_EQ(tmCall("GuiIsPlayerBeingSubbed?s=0&p=" + leaving), "1");
    EXPECT_EQ(tmCall("GuiIsPlayerBeingSubbed?s=0&p=999999"), "0") << "not the first slot's flag";
    EXPECT_EQ(team(0).players[9]->playerId, side.players[9].playerId) << "only queued";
    {
        platform_test::AlertCapture alerts;
        tmCall("GuiSubPlayers?t=0&s=0&a=" + entering + "&b=" + entering);
        EXPECT_TRUE(alerts.saw("the match refused")) << "the same player twice";
    }
    // The roster marks the queued players and lists no reserves.
    std::string reply = tmCall("GuiGetFormationData?t=0&s=0&f=0");
    const std::map<int, std::string> ids = tmArray(reply, "playerid");
    const std::map<int, std::string> subbed = tmArray(reply, "subbed");
    for (const auto& [n, id] : ids)
        EXPECT_EQ(subbed.at(n), id == leaving || id == entering ? "1" : "0") << id;
    EXPECT_EQ(ids.size(), 18u);
    EXPECT_EQ(tmList(reply, "x").size(), 11u);
    // A man down, the shape is the reduced one: the keeper and nine places.
    ASSERT_TRUE(AI::TEAM_removePlayerFromPitch(0, side.players[3].playerId));
    side.players[3].leftThePitch = 1;
    reply = tmCall("GuiGetFormationData?t=0&s=0&f=0");
    EXPECT_EQ(tmList(reply, "x").size(), 10u);
    EXPECT_EQ(tmArray(reply, "playerid").size(), 17u) << "the man sent off is not listed";
}

} // namespace
