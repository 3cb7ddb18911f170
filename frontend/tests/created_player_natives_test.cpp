// Created players through the natives: inserted, edited, moved and deleted over the generated
// world with squads, shirt numbers and appearance codes kept; refused requests that store nothing;
// the limits of how many may be made; and the player and team cards over a small world of known
// ratings, heads and numbers, from the database and from the team sheet.
#include "career/career_state.h"
#include "career/manager_profile.h"
#include "frontend/native_table.h"
#include "frontend/natives/created_player_natives.h"
#include "frontend/natives/system_natives.h"
#include "frontend/tests/default_databases.h"
#include "frontend/tests/reply_values.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/db_engine.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/squad_selection.h"
#include "gamedb/team_sheet.h"
#include "match/match_people.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "platform/tests/alert_capture.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/db_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace created_player_natives_test {

// The refused codes in the tests are made from this one by adding a character or changing the one
// at index 3, so it has to be a code the natives accept as it stands.
constexpr const char* kCode = "S-84S-84S-84S-84S-84S-84S-97V32YZQZYG";
constexpr const char* kOtherCode = "S-84S-84S-84S-84S-84S-84S-5BBBBBBBBBB";

// The reply is copied into a std::string, so a test can keep it and compare it after later natives
// have run.
std::string cpnCall(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

// The screens' lists of a player: 23 distinct attributes, two accessory pairs, his personal
// info (with his id on edit) and team info with a shoe colour of 9.
struct PlayerLists {
    // Each value is its index plus 11, so a dropped, doubled or swapped attribute shows when the
    // loaded list is compared with 11 + i.
    std::string attributes = "11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33";
    // Two of the five pairs that a loaded player has; the other three come back as 15 and 0.
    std::string accessories = "3,7,4,1";
    std::string personal = "Ada,Lovelace,181,77,1990,6,15,1";
    // Empty until listsFor fills it with five values, of which the third is the shoe colour, the
    // fourth the shirt number and the fifth the team id.
    std::string team;
};

// The number is only a request: a test may ask for one that is already worn, and the squad's
// numbers must still come out distinct.
PlayerLists listsFor(int team, int jersey) {
    PlayerLists l;
    l.team = "5,1,9," + std::to_string(jersey) + "," + std::to_string(team);
    return l;
}

// The five parameters are joined as they are, without escaping. Insert and edit take the same ones
// and differ only in the native's name and in the id at the end of the personal info.
std::string requestOf(const char* native, const PlayerLists& l, const std::string& dna) {
    return std::string(native) + "?a=" + l.attributes + "&b=" + l.accessories + "&c=" + l.personal +
           "&d=" + l.team + "&e=" + dna;
}

// An edit sends the whole player again, not just what changes. The id goes in as the ninth
// personal value, after the eight that an insert sends.
std::string editOf(int id, int team, int jersey, const std::string& dna) {
    PlayerLists l = listsFor(team, jersey);
    l.personal += "," + std::to_string(id);
    return requestOf("GuiEditCreatedPlayer", l, dna);
}

int cpnRows(const char* table, const DB::Predicate& where) {
    DB::Query q = GAMEDB_getInterface()->table(table);
    q.where(where);
    const int n = q.count();
    q.release();
    return n;
}

// Equality covers all three fields, so comparing two vectors of links checks the players, their
// numbers, their positions and also the order of the rows.
struct Link {
    int player, jersey, position;
    bool operator==(const Link& o) const {
        return player == o.player && jersey == o.jersey && position == o.position;
    }
};

// No order is asked for, so the links come as the table gives them. The tests count on this: a
// player who has just joined is expected in back().
std::vector<Link> linksOf(int team) {
    std::vector<Link> links;
    DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
    q.where(DB::FieldEquals("teamid", team));
    DB::ResultSet* rs = q.execute();
    // A null result leaves the list empty, so a failed query looks the same as a team without
    // players.
    for (int i = 0; rs && i < rs->count(); ++i)
        links.push_back({rs->row(i).getInt("playerid"), rs->row(i).getInt("jerseynumber"),
                         rs->row(i).getInt("position")});
    if (rs) rs->release();
    q.release();
    return links;
}

// Every player of the team wears a number of his own.
void expectOwnNumbers(int team) {
    std::set<int> seen;
    for (const Link& l : linksOf(team)) {
        EXPECT_GT(l.jersey, 0) << "team " << team << " player " << l.player;
        // insert().second is false when the number is already in the set, so the second wearer of
        // a number is the one reported.
        EXPECT_TRUE(seen.insert(l.jersey).second) << "team " << team << " number " << l.jersey;
    }
}

// Gives -1 when the team has no row, so the tests' check for a captain above 0 fails on a missing
// row as well as on a captain of 0.
int captainOf(int team) {
    DB::Query q = GAMEDB_getInterface()->table("specialteamplayers");
    q.where(DB::FieldEquals("teamid", team));
    DB::ResultSet* rs = q.execute();
    const int captain = rs && rs->count() > 0 ? rs->row(0).getInt("captain") : -1;
    if (rs) rs->release();
    q.release();
    return captain;
}

// A question mark stands for no row at all, so after a failed comparison a missing code can be
// told from a wrong one.
std::string dnaOf(int id) {
    DB::Query q = GAMEDB_getInterface()->table("dna");
    q.where(DB::FieldEquals("playerid", id));
    DB::ResultSet* rs = q.execute();
    const std::string dna = rs && rs->count() > 0 ? rs->row(0).getString("dna").c_str() : "?";
    if (rs) rs->release();
    q.release();
    return dna;
}

class CreatedPlayers : public frontend_test::WorldTest {
  protected:
    // Two teams of the generated world with full squads.
    void TwoTeams(int* a, int* b) {
        std::vector<int> teams;
        DB::Query q = GAMEDB_getInterface()->table("teams");
        DB::ResultSet* rs = q.execute();
        for (int i = 0; rs && i < rs->count() && teams.size() < 2; ++i) {
            const int id = rs->row(i).getInt("teamid");
            // Twenty players are the two goalkeepers and eighteen outfielders on which the
            // short-handed test builds.
            if (linksOf(id).size() >= 20) teams.push_back(id);
        }
        if (rs) rs->release();
        q.release();
        // A failed ASSERT only leaves this helper, not the test that called it. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE, or they would go on with both ids at 0.
        ASSERT_EQ(teams.size(), 2u);
        *a = teams[0];
        *b = teams[1];
    }
};

TEST_F(CreatedPlayers, InsertedEditedMovedAndDeletedHeKeepsSquadsNumbersAndHisCode) {
    int a = 0, b = 0;
    ASSERT_NO_FATAL_FAILURE(TwoTeams(&a, &b));
    EXPECT_EQ(cpnCall("GuiNumPlayersCreated"), "0") << "the world's code table has no players";
    ASSERT_EQ(cpnCall("GuiCreatePlayerPossible"), "1");
    // Taken before anything is inserted; the squad is held against this copy after the insert,
    // after the new number and, by size, after the move.
    const std::vector<Link> squadA = linksOf(a);

    // Inserted with a free number: he joins outside the line-up.
    const int id =
        std::atoi(cpnCall(requestOf("GuiInsertCreatedPlayer", listsFor(a, 40), kCode)).c_str());
    // A refused insert answers "-1", which atoi turns into -1, so the lower bound also catches a
    // refusal.
    ASSERT_GE(id, CREATEDPLAYER_FIRST_ID);
    ASSERT_LE(id, CREATEDPLAYER_LAST_ID);
    EXPECT_EQ(cpnCall("GuiNumPlayersCreated"), "1");
    EXPECT_EQ(dnaOf(id), kCode);
    const std::vector<Link> withHim = linksOf(a);
    ASSERT_EQ(withHim.size(), squadA.size() + 1);
    EXPECT_EQ(std::vector<Link>(withHim.begin(), withHim.begin() + long(squadA.size())), squadA)
        << "the squad he joins is as it was";
    // Position 33 is a reserve's, so he changes neither the eleven nor the substitutes, who are at
    // 32. The number is the one asked for, since nobody wore it.
    EXPECT_EQ(withHim.back(), (Link{id, 40, 33}));
    expectOwnNumbers(a);
    {
        // His team's squad lists him by his name, read as the squad screens read their men.
        DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
        q.where(DB::And(DB::FieldEquals("teamid", a), DB::FieldEquals("playerid", id)))
            .joinSecond("players", "playerstats", "playerwrite");
        DB::ResultSet* rs = q.execute();
        // Exactly one row: a second link or a doubled row in a joined table would show here.
        ASSERT_TRUE(rs && rs->count() == 1);
        EXPECT_STREQ(rs->row(0).getString("_name").c_str(), "A. Lovelace");
        EXPECT_STREQ(rs->row(0).getString("_fullname").c_str(), "Ada Lovelace");
        rs->release();
        q.release();
    }
    {
        DB::Query q = GAMEDB_getInterface()->table("players");
        q.where(DB::FieldEquals("playerid", id)).join("playerwrite").joinSecond("playerstats");
        DB::ResultSet* rs = q.execute();
        ASSERT_TRUE(rs && rs->count() == 1);
        const int overall = rs->row(0).getInt("_overall");
        const int potential = rs->row(0).getInt("potential");
        rs->release();
        q.release();
        // The potential is drawn at random, so only its range can be checked: at least five above
        // the overall, held to 99. An overall of 70 needs 75 or more, one of 96 needs 99 and not
        // 101.
        EXPECT_GE(potential, std::min(99, overall + 5));
        EXPECT_LE(potential, 99);
    }

    // Loaded back: the lists as the screen sent them; missing accessory pairs are none (15, 0);
    // a shoe colour of 9 is kept to 5.
    const std::string loaded = cpnCall("GuiLoadCreatedPlayer?id=" + std::to_string(id));
    SCOPED_TRACE(loaded);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(frontend_test::replyValue(loaded, "aAttrib" + std::to_string(i)),
                  std::to_string(11 + i))
            << i;
    const char* accessories[10] = {"3", "7", "4", "1", "15", "0", "15", "0", "15", "0"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(frontend_test::replyValue(loaded, "aAccessory" + std::to_string(i)),
                  accessories[i])
            << i;
    const char* personal[9] = {"Ada", "Lovelace", "181", "77", "1990", "6", "15", "1", nullptr};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(frontend_test::replyValue(loaded, "aPlayerInfo" + std::to_string(i)), personal[i])
            << i;
    const std::string team[5] = {"5", "1", "5", "40", std::to_string(a)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frontend_test::replyValue(loaded, "aTeamInfo" + std::to_string(i)), team[i]) << i;
    EXPECT_EQ(frontend_test::replyValue(loaded, "dnaString"), kCode);
    // The list numbers its fields by player, so the only created player is found under index 0.
    const std::string listed = cpnCall("GuiGetCreatedPlayers");
    EXPECT_EQ(frontend_test::replyValue(listed, "numPlayers"), "1");
    EXPECT_EQ(frontend_test::replyValue(listed, "name0"), "Ada Lovelace");
    EXPECT_EQ(frontend_test::replyValue(listed, "id0"), std::to_string(id));
    EXPECT_EQ(frontend_test::replyValue(listed, "teamId0"), std::to_string(a));
    EXPECT_EQ(frontend_test::replyValue(listed, "dna0"), kCode);

    // A new number only: the squad keeps its line-up.
    cpnCall(editOf(id, a, 77, kCode));
    // The edit must change his link in place: he is still last and still at 33, and with his row
    // taken off, the rest must equal the squad from before he came.
    std::vector<Link> renumbered = linksOf(a);
    ASSERT_EQ(renumbered.size(), squadA.size() + 1);
    EXPECT_EQ(renumbered.back(), (Link{id, 77, 33}));
    renumbered.pop_back();
    EXPECT_EQ(renumbered, squadA);

    // Moved to the other team with another face: he joins it outside its line-up, both squads
    // keep their own numbers and the old one a captain who is still in it.
    const size_t squadB = linksOf(b).size();
    cpnCall(editOf(id, b, 77, kOtherCode));
    EXPECT_EQ(linksOf(a).size(), squadA.size());
    ASSERT_EQ(linksOf(b).size(), squadB + 1);
    // Only his id and position are checked, not the number 77 he asks for, since someone in the
    // new squad may wear it already; expectOwnNumbers then checks that no two share one.
    EXPECT_EQ(linksOf(b).back().player, id);
    EXPECT_EQ(linksOf(b).back().position, 33);
    expectOwnNumbers(a);
    expectOwnNumbers(b);
    EXPECT_GT(captainOf(a), 0);
    EXPECT_NE(captainOf(a), id);
    EXPECT_EQ(dnaOf(id), kOtherCode);
    EXPECT_EQ(frontend_test::replyValue(cpnCall("GuiGetCreatedPlayers"), "teamId0"),
              std::to_string(b));

    // Deleted: every row of his goes, the count with them; his team keeps a captain.
    cpnCall("GuiDeleteCreatedPlayer?id=" + std::to_string(id) + "&team=" + std::to_string(b));
    // These rows are all found by his id. The one in "dna" matters for the count too: a player is
    // counted as made by his code, so a row left there would keep the number at 1.
    for (const char* table : {"players", "playerwrite", "teamplayerlinks", "dna"})
        EXPECT_EQ(cpnRows(table, DB::FieldEquals("playerid", id)), 0) << table;
    EXPECT_EQ(cpnCall("GuiNumPlayersCreated"), "0");
    EXPECT_EQ(frontend_test::replyValue(cpnCall("GuiGetCreatedPlayers"), "numPlayers"), "0");
    EXPECT_EQ(linksOf(b).size(), squadB);
    EXPECT_GT(captainOf(b), 0);
    EXPECT_NE(captainOf(b), id);
}

TEST_F(CreatedPlayers, RefusedRequestsStoreNothingAndSayWhy) {
    int a = 0, b = 0;
    ASSERT_NO_FATAL_FAILURE(TwoTeams(&a, &b));
    const PlayerLists good = listsFor(a, 40);
    // Each case breaks one thing only, so the text looked for in the alert shows that the request
    // was refused for that reason and not for another.
    struct Case {
        const char* what;
        PlayerLists lists;
        std::string dna;
        const char* alert;
    };
    PlayerLists shortAttributes = good, shortPersonal = good, shortTeam = good;
    shortAttributes.attributes = "1,2,3";
    // The eighth personal value is left off here, and the team id at the end of the team info
    // below.
    shortPersonal.personal = "Ada,Lovelace,181,77,1990,6,15";
    shortTeam.team = "5,1,9,0";
    // The last three keep the lists good and spoil the code: far too short, one character too
    // long, and of the right length but with a small "a" at index 3, which a check of the length
    // alone would let through.
    const Case cases[] = {
        {"short attributes", shortAttributes, kCode, "3 attributes"},
        {"short personal info", shortPersonal, kCode, "7 personal"},
        {"short team info", shortTeam, kCode, "4 team"},
        {"short code", good, "S-84S", "appearance code"},
        {"long code", good, std::string(kCode) + "B", "appearance code"},
        {"foreign code", good, std::string(kCode).replace(3, 1, "a"), "appearance code"},
    };
    // Counts the players of the whole world, so a row stored under any positive id would be
    // noticed, not only one in the range of created players.
    const int players = cpnRows("players", DB::FieldGreater("playerid", 0));
    for (const Case& c : cases) {
        // A new capture for each case, so an alert raised by an earlier request cannot satisfy
        // this one.
        platform_test::AlertCapture alerts;
        EXPECT_EQ(cpnCall(requestOf("GuiInsertCreatedPlayer", c.lists, c.dna)), "-1") << c.what;
        EXPECT_TRUE(alerts.saw(c.alert)) << c.what;
        EXPECT_EQ(cpnRows("players", DB::FieldGreater("playerid", 0)), players) << c.what;
        EXPECT_EQ(cpnCall("GuiNumPlayersCreated"), "0") << c.what;
    }

    // A name longer than a shirt holds is cut, not stored whole; an edit refused keeps him.
    PlayerLists longName = good;
    // A hundred letters of one byte each, so the cut name is simply kCreatedPlayerNameBytes of
    // them. Unlike the cases above, this request succeeds.
    longName.personal = std::string(100, 'N') + ",Lovelace,181,77,1990,6,15,1";
    const int id = std::atoi(cpnCall(requestOf("GuiInsertCreatedPlayer", longName, kCode)).c_str());
    ASSERT_GE(id, CREATEDPLAYER_FIRST_ID);
    const std::string loaded = cpnCall("GuiLoadCreatedPlayer?id=" + std::to_string(id));
    EXPECT_EQ(frontend_test::replyValue(loaded, "aPlayerInfo0"),
              std::string(kCreatedPlayerNameBytes, 'N'));
    platform_test::AlertCapture alerts;
    // The edit asks for a new team and a new number together with a broken code. The whole of it
    // must be refused: he stays last in his old squad and keeps his old code.
    cpnCall(editOf(id, b, 9, "S-84"));
    EXPECT_TRUE(alerts.saw("GuiEditCreatedPlayer"));
    EXPECT_EQ(linksOf(a).back().player, id) << "not moved";
    EXPECT_EQ(dnaOf(id), kCode);
}

TEST_F(CreatedPlayers, TeamsAreFullAtThirtyAndShortWithoutTheirEighteenthOutfielderOrSecondKeeper) {
    int a = 0, b = 0;
    ASSERT_NO_FATAL_FAILURE(TwoTeams(&a, &b));
    // The world's squads: two goalkeepers and eighteen outfield players.
    int keeper = 0, outfielder = 0;
    {
        DB::Query q = GAMEDB_getInterface()->table("teamplayerlinks");
        q.where(DB::FieldEquals("teamid", a)).join("players");
        DB::ResultSet* rs = q.execute();
        // The conditional picks which variable is assigned, so each ends up with the last player
        // of its kind. A preferred position of 0 is a goalkeeper's; everyone else counts as an
        // outfielder.
        for (int i = 0; rs && i < rs->count(); ++i)
            (rs->row(i).getInt("preferredposition1") == 0 ? keeper : outfielder) =
                rs->row(i).getInt("playerid");
        if (rs) rs->release();
        q.release();
    }
    ASSERT_GT(keeper, 0);
    ASSERT_GT(outfielder, 0);
    // Asks whether the team would be short without this player, so "1" means he may not leave it.
    const auto shortHanded = [&](int player) {
        return cpnCall("GuiPortraIsTeamShortHanded?t=" + std::to_string(a) +
                       "&p=" + std::to_string(player));
    };
    // With two goalkeepers and eighteen outfielders the squad is at both lower limits, so neither
    // man can be spared. An unknown id is answered in the same way.
    EXPECT_EQ(shortHanded(keeper), "1");
    EXPECT_EQ(shortHanded(outfielder), "1");
    EXPECT_EQ(shortHanded(-7), "1") << "no such player";

    // Created outfield players fill the squad, each asking for the captain's number 1 (the
    // better player keeps it, the others take free ones): with a nineteenth, one outfielder may
    // go; thirty make the team full.
    const std::string full = "GuiPortraIsTeamFull?t=" + std::to_string(a);
    size_t squad = linksOf(a).size();
    // From twenty players this takes ten inserts. A refused insert ends the test through the
    // ASSERT, so the loop cannot go on with a squad that no longer grows.
    while (squad < 30) {
        EXPECT_EQ(cpnCall(full), "0") << squad << " players";
        ASSERT_GE(
            std::atoi(cpnCall(requestOf("GuiInsertCreatedPlayer", listsFor(a, 1), kCode)).c_str()),
            CREATEDPLAYER_FIRST_ID);
        squad = linksOf(a).size();
    }
    EXPECT_EQ(cpnCall(full), "1");
    // The ten who came all have 5 as preferred position, so there are now 28 outfielders and one
    // can go, while there are still only two goalkeepers.
    EXPECT_EQ(shortHanded(outfielder), "0");
    EXPECT_EQ(shortHanded(keeper), "1");
    expectOwnNumbers(a);
}

// The match's people as the team sheet lists them: eleven a side, each known by his slot.
int gCpnTokens[2][11];
// The hooks not set below stay null. The ids are looked up in the team sheet at each call, so the
// fixture has to be set up before the match asks for them.
const AI::MatchPeopleHooks kCpnSheetPeople = [] {
    AI::MatchPeopleHooks h{};
    h.playersOnPitch = [](int) { return 11; };
    h.playerAt = [](int side, int index) {
        return reinterpret_cast<AI::MatchPlayer*>(&gCpnTokens[side][index]);
    };
    h.idOf = [](const AI::MatchPlayer* player) {
        const int* token = reinterpret_cast<const int*>(player);
        // The distance from the first element counts through both sides: side 1, slot 4 is 1 * 11
        // + 4 = 15, and 15 / 11 = 1 and 15 % 11 = 4 give them back.
        const long at = token - &gCpnTokens[0][0];
        return TEAMSHEET_get()->teams[at / 11].players[at % 11].playerId;
    };
    return h;
}();

TEST_F(CreatedPlayers, HePlaysInTheMatchWithTheFaceOfHisCode) {
    int a = 0, b = 0;
    ASSERT_NO_FATAL_FAILURE(TwoTeams(&a, &b));
    // A striker better than any other, picked for the eleven when the line-up is chosen.
    PlayerLists star = listsFor(a, 40);
    star.attributes = "99";
    for (int i = 1; i < 23; ++i)
        star.attributes += ",99";
    star.team = "27,1,2,40," + std::to_string(a);
    const int id = std::atoi(cpnCall(requestOf("GuiInsertCreatedPlayer", star, kCode)).c_str());
    ASSERT_GE(id, CREATEDPLAYER_FIRST_ID);
    // The insert left him a reserve, so the line-up must be chosen again before the fixture is set
    // up, or he would not be among the eleven on the sheet.
    SQUAD_chooseLineup(a);
    TEAMSHEET_setupFixture(a, b, 0, 0, 0);
    const TeamSheetTeam& home = TEAMSHEET_get()->teams[0];
    int slot = -1, mate = -1;
    // One pass finds both: slot gets his place and mate the last place held by anyone else, which
    // is 10, or 9 if he has 10 himself. If he is missing, slot stays -1 and the next check stops
    // the test.
    for (int s = 0; s < 11; ++s)
        (home.players[s].playerId == id ? slot : mate) = s;
    ASSERT_GE(slot, 0) << "he is in the eleven";
    EXPECT_STREQ(home.players[slot].dna.c_str(), kCode);

    AI::MATCH_setPeopleHooks(&kCpnSheetPeople);
    MATCHSETUP_setPeople(nullptr);
    // The world is emptied first, so what is read below was put there by the two fills and not
    // left over from another test.
    gWVWorld = WVWorld{};
    MATCHSETUP_assignPersonRecords();
    MATCHSETUP_fillPerson(&gWVWorld.player[slot]);
    MATCHSETUP_fillPerson(&gWVWorld.player[mate]);
    const WVPlayer& him = gWVWorld.player[slot];
    EXPECT_EQ(him.nPlayerId, id);
    EXPECT_EQ(him.bPortraFace, 1) << "a face composed for him";
    // His code: race 1, skin 9, mouth 5, nose 6, forehead 4 held to race 1's 3, hair 7 in
    // colour 2, every slider neutral.
    EXPECT_EQ(him.nFaceVariant, 3);
    EXPECT_EQ(him.nSkinShade, 9);
    EXPECT_EQ(him.morphChoice[0], 5);
    EXPECT_EQ(him.morphChoice[2], 6);
    EXPECT_EQ(him.morphChoice[3], 3);
    EXPECT_EQ(him.morphChoice[5], 7);
    // Hair and hair colour are kept one higher than in the code, 7 as 8 and 2 as 3, while the
    // hair's geometry is switched on under the code's own number, 7.
    EXPECT_EQ(him.nHairTextureID, 8);
    EXPECT_EQ(him.nHairColourID, 3);
    EXPECT_EQ(him.headMorphInfo.bEnableHairGeo[0][7], 1);
    EXPECT_EQ(gWVWorld.player[mate].bPortraFace, 0) << "a player of the world keeps his head";

    // The hooks, the sheet and the world are globals that outlive the test, so they are put back
    // for the tests that follow.
    AI::MATCH_setPeopleHooks(nullptr);
    TEAMSHEET_resetForTests();
    gWVWorld = WVWorld{};
}

TEST(CreatedPlayerPotential, RisesAboveTheOverallAndStopsAt99EvenAtAnOverallOf100) {
    struct Case {
        int overall;
        unsigned random;
        int potential;
    } cases[] = {{60, 0, 65},  {60, 29, 94}, {60, 30, 95}, {60, 35, 99},
                 {60, 79, 99}, {99, 5, 99},  {100, 7, 99}, {120, 7, 99}};
    // In these cases the result is overall + 5 + random, held to 99: 60 + 5 + 29 = 94, while 60 +
    // 5 + 35 = 100 gives 99. An overall already above 99 comes out lower than it went in.
    for (const Case& c : cases)
        EXPECT_EQ(CREATEDPLAYER_potential(c.overall, c.random), c.potential)
            << c.overall << " " << c.random;
    // The factor spreads the random numbers up to 499 * 7919 = 3951581, far beyond the table
    // above; the result must still lie from 65 to 99.
    for (unsigned r = 0; r < 500; ++r) {
        const int p = CREATEDPLAYER_potential(60, r * 7919u);
        EXPECT_GE(p, 65);
        EXPECT_LE(p, 99);
    }
}

// A small world written for the test: created players in "dna" (beside the one row that is no
// player), the id range, and the teams and players the cards read, with their overall ratings
// in "pace" and the files of their heads.
struct SmallWorld {
    int createdRows = 0;   // created players with a code
    // These players take the ids left after the createdRows ones, up to and including the last.
    bool idsTaken = false; // every created-player id taken by a player without a code
};

// Answers the computed fields from plain columns, so the expected replies can be worked out from
// the rows: a pace of 90 gives an overall of 90 and a defense of 87. A name it does not know gives
// 0.
int cpnComputedInt(const DB::Row& row, const char* name) {
    if (std::strcmp(name, "_overall") == 0) return row.getInt("pace");
    if (std::strcmp(name, "_age") == 0) return 24;
    if (std::strcmp(name, "_VAThandling") == 0) return row.getInt("handling");
    if (std::strcmp(name, "_defense") == 0) return row.getInt("pace") - 3;
    if (std::strcmp(name, "_red") == 0) return row.getInt("redcards");
    return 0;
}

// The short and the full name are both the surname, so the cards show "Keeper" for either. Names
// it does not know give an empty string.
SYSTEM::STRING cpnComputedText(const DB::Row& row, const char* name) {
    if (std::strcmp(name, "_teamname15") == 0) return row.getString("teamname");
    if (std::strcmp(name, "_name") == 0 || std::strcmp(name, "_fullname") == 0)
        return row.getString("surname");
    return SYSTEM::STRING();
}

// SetUp prepares only the memory and a directory. Each test calls Start itself, because the
// databases must be written for the world it wants before they are opened.
class SmallWorldNatives : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(32 << 20), 0);
        // mkdtemp writes the chosen name into the template, so this has to be an array of its own
        // and not a pointer to a literal.
        char dir[] = "/tmp/created_players_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
    }
    void TearDown() override {
        // What Start brought up is shut down only if it got that far. The database goes before the
        // file system, and the memory is reset last, after both. Clearing started_ lets TearDown
        // run again without a second shutdown, as a test may call it by hand.
        if (started_) {
            GAMEDB_shutdown();
            LANG_resetForTests();
            DB::setComputedFieldHooks(nullptr, nullptr);
            FILESYS_shutdown();
            DATAPATH_reset();
        }
        GUI_setFrontEndActiveQuery(nullptr);
        TEAMSHEET_resetForTests();
        STORY_resetState();
        SettingsDatabase::Instance().ResetForTests();
        std::system(("rm -rf '" + root_ + "'").c_str());
        started_ = false;
        MEM_reset();
    }

    void Start(const SmallWorld& world) {
        // The order counts: the files first, then the settings that point to them, then the paths
        // and the file system, and only then front-end mode, which needs the databases in place.
        Write(world);
        SettingsDatabase& s = SettingsDatabase::Instance();
        s.ResetForTests();
        s.SetString("DATA_ROOT", root_.c_str());
        s.SetString("FE_DIR", "fe/");
        DATAPATH_reset();
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        started_ = true;
        LANG_resetForTests();
        DB::setComputedFieldHooks(&cpnComputedInt, &cpnComputedText);
        GAMEDB_enterFrontEndMode();
        ASSERT_NE(GAMEDB_getInterface(), nullptr);
    }

    void Write(const SmallWorld& world) {
        using Tools::DbWriter;
        DbWriter w;
        auto& teams = w.table("teams").addInt("teamid").addString("teamname");
        teams.addRow().set("teamid", 1).setText("teamname", "Rovers");
        teams.addRow().set("teamid", 2).setText("teamname", "United");
        teams.addRow().set("teamid", 3).setText("teamname", "Reserves");
        // Only team 1 gets a row, so asking for the captain of team 2 tests the answer for a team
        // that has none.
        w.table("specialteamplayers")
            .addInt("teamid")
            .addPacked("captain", 0, 0xFFFFF)
            .addRow()
            .set("teamid", 1)
            .set("captain", 102);
        auto& links = w.table("teamplayerlinks")
                          .addInt("teamid")
                          .addInt("playerid")
                          .addPacked("position", 0, 40)
                          .addPacked("jerseynumber", 0, 99);
        auto& players = w.table("players").addInt("playerid");
        for (const char* f :
             {"assetid", "facetypeid", "hairtypeid", "facialhairstyleid", "haircolorid",
              "disablestarhead", "preferredposition1", "pace", "handling", "jerseynumber"})
            players.addPacked(f, 0, 0xFFFF);
        auto& write = w.table("playerwrite")
                          .addInt("playerid")
                          .addString("firstname")
                          .addString("surname")
                          .addPacked("redcards", 0, 3);
        w.table("playerstats").addInt("playerid").addPacked("form", 0, 100);
        auto& dna = w.table("dna").addInt("playerid").addString("dna");
        // The row that is no player. It must not be counted: 48 created players and the midfielder
        // make 49, and with this row they would make 50 and shut the door on another.
        dna.addRow().set("playerid", 0).setText("dna", "");
        // Team 1: keeper 90, defender 70, midfielder 80 (with a code), a substitute not counted;
        // team 2: an attacker of 49; team 3: a reserve only.
        struct P {
            // The overall goes into "pace", and half of it into "handling", so the goalkeeper's 90
            // gives a handling of 45. The last number, when 1, turns his star head off.
            int team, id, position, overall, asset, face, hair, facial, colour, disabled;
            const char* name;
        } people[] = {{1, 101, 0, 90, 501, 1, 1, 1, 1, 0, "Keeper"},
                      {1, 102, 3, 70, 502, 3, 12, 0, 4, 1, "Back"},
                      {1, 103, 12, 80, 503, 2, 2, 2, 2, 0, "Made"},
                      {1, 104, 32, 10, 504, 2, 2, 2, 2, 0, "Sub"},
                      {2, 201, 27, 49, 601, 5, 5, 5, 5, 0, "Striker"},
                      {3, 301, 33, 60, 701, 6, 6, 6, 6, 0, "Spare"}};
        // The numbers run on through all the teams, from 1 to 6, so player 103 wears 3 and nobody
        // in team 2 does; the lookup by shirt number uses both.
        int jersey = 1;
        for (const P& p : people) {
            links.addRow()
                .set("teamid", p.team)
                .set("playerid", p.id)
                .set("position", p.position)
                .set("jerseynumber", jersey++);
            // Positions from 32 up are not places on the pitch, so these players prefer 5. That is
            // the position the card of substitute 104 shows.
            players.addRow()
                .set("playerid", p.id)
                .set("assetid", p.asset)
                .set("facetypeid", p.face)
                .set("hairtypeid", p.hair)
                .set("facialhairstyleid", p.facial)
                .set("haircolorid", p.colour)
                .set("disablestarhead", p.disabled)
                .set("preferredposition1", p.position < 32 ? p.position : 5)
                .set("pace", p.overall)
                .set("handling", p.overall / 2);
            write.addRow()
                .set("playerid", p.id)
                .setText("firstname", "A")
                .setText("surname", p.name);
        }
        dna.addRow().set("playerid", 103).setText("dna", kCode);
        // These players have no team link, so the squads and ratings of the three teams stay the
        // same however many are made.
        for (int i = 0; i < world.createdRows; ++i) {
            players.addRow().set("playerid", CREATEDPLAYER_FIRST_ID + i);
            write.addRow().set("playerid", CREATEDPLAYER_FIRST_ID + i).setText("surname", "Made");
            dna.addRow().set("playerid", CREATEDPLAYER_FIRST_ID + i).setText("dna", kCode);
        }
        // idsTaken is part of the loop's condition, so without it the loop does not run at all. It
        // starts after the rows above, so no id is written twice.
        for (int id = CREATEDPLAYER_FIRST_ID + world.createdRows;
             world.idsTaken && id <= CREATEDPLAYER_LAST_ID; ++id)
            players.addRow().set("playerid", id);
        std::string error;
        ASSERT_TRUE(w.write((root_ + "/data/cmn/koru.db").c_str(), &error)) << error;
        for (const char* small : {"meta.db", "Story.db"}) {
            DbWriter other;
            other.table("menus").addInt("id").addRow().set("id", 1);
            ASSERT_TRUE(other.write((root_ + "/data/cmn/" + small).c_str(), &error)) << error;
        }
        DbWriter language;
        language.table("language").addInt("textid").addString("string").addRow().set("textid", 1);
        ASSERT_TRUE(language.write((root_ + "/data/cmn/fe/eng.db").c_str(), &error)) << error;
        // The star heads of players 101 and 102 and the generic head of face 3, hair 12.
        std::system(("mkdir -p '" + root_ + "/fe/assets/heads'").c_str());
        // The generic name is made of two digits each for face, hair and hair colour: 3, 12 and 4
        // give 031204. The content does not matter to the replies, which name only the path.
        for (const char* head : {"s_501", "s_502", "g_031204"})
            std::ofstream(root_ + "/fe/assets/heads/" + head + ".big") << "head";
    }

    std::string root_;
    // True from the start of the file system until TearDown.
    bool started_ = false;
};

TEST_F(SmallWorldNatives, FiftyCreatedPlayersAreTheMostAndTheIdRangeBoundsThemToo) {
    // The two limits are tested apart: 49 made and the midfielder reach fifty, while with every id
    // taken only one is counted as made and there is still no id left to give.
    struct Case {
        SmallWorld world;
        const char* created;
        const char* possible;
    } cases[] = {
        // One code is the midfielder's of the world, which counts as made.
        {{48, false}, "49", "1"},
        {{49, false}, "50", "0"},
        {{0, true}, "1", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.world.createdRows << " " << c.world.idsTaken);
        ASSERT_NO_FATAL_FAILURE(Start(c.world));
        EXPECT_EQ(cpnCall("GuiNumPlayersCreated"), c.created);
        EXPECT_EQ(cpnCall("GuiCreatePlayerPossible"), c.possible);
        if (std::string(c.possible) == "0") {
            platform_test::AlertCapture alerts;
            EXPECT_EQ(cpnCall(requestOf("GuiInsertCreatedPlayer", listsFor(1, 0), kCode)), "-1");
            EXPECT_TRUE(alerts.saw("none is added"));
        }
        // The framework sets up once per test, so each case clears up after itself and begins with
        // fresh memory and a new directory. SetUp must come last, as the framework calls TearDown
        // once more at the end.
        TearDown();
        SetUp();
    }
}

TEST_F(SmallWorldNatives, TeamRatingsBandTheLineUpAndSplitItByLines) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    // The goalkeeper's 90 counts towards the prestige but belongs to none of the three lines. The
    // prestige is a band and not simply a tenth: an average of 80 gives 8, but 49 gives 1.
    struct Case {
        int team;
        const char* prestige;
        const char* att;
        const char* mid;
        const char* def;
    } cases[] = {
        {1, "8", "0", "80", "70"}, // (90 + 70 + 80) / 3 = 80; the substitute is not counted
        {2, "1", "49", "0", "0"},
        {3, "0", "0", "0", "0"}, // no line-up
        {9, "0", "0", "0", "0"},
    };
    for (const Case& c : cases) {
        const std::string reply = cpnCall("GuiGetTeamRating?t=" + std::to_string(c.team));
        SCOPED_TRACE(reply);
        EXPECT_EQ(frontend_test::replyValue(reply, "prestige"), c.prestige);
        EXPECT_EQ(frontend_test::replyValue(reply, "att"), c.att);
        EXPECT_EQ(frontend_test::replyValue(reply, "mid"), c.mid);
        EXPECT_EQ(frontend_test::replyValue(reply, "def"), c.def);
    }
}

TEST_F(SmallWorldNatives, HeadsCaptainsNumbersNamesAndPlayerLists) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    // The cases go down the order of choice: a star head by asset id, then the generic head of his
    // looks, then h0 when neither file is there, as for 201. A player with a code or an unknown id
    // gets an empty reply.
    struct Head {
        int player;
        const char* head;
    } heads[] = {
        {101, "assets/heads/s_501.swf"},
        {102, "assets/heads/g_031204.swf"}, // a star head, but disabled
        {103, ""},                          // his face comes from his code
        {201, "assets/heads/h0.swf"},
        {999, ""},
    };
    for (const Head& h : heads)
        EXPECT_EQ(cpnCall("GuiGetPlayerHead?p=" + std::to_string(h.player)), h.head) << h.player;
    EXPECT_EQ(cpnCall("GuiGetTeamCaptain?t=1"), "102");
    EXPECT_EQ(cpnCall("GuiGetTeamCaptain?t=2"), "0") << "no row";
    EXPECT_EQ(cpnCall("GuiGetPlayerIdFromJerseyNum?t=1&n=3"), "103");
    EXPECT_EQ(cpnCall("GuiGetPlayerIdFromJerseyNum?t=2&n=3"), "0") << "nobody wears it";
    EXPECT_EQ(cpnCall("GuiGetTeamName?t=2"), "United");
    EXPECT_EQ(cpnCall("GuiGetTeamName?t=0"), "");
    EXPECT_EQ(cpnCall("GuiGetTeamName?t=9"), "");
    const std::string players = cpnCall("GuiGetPlayers?t=1");
    SCOPED_TRACE(players);
    const char* names[4] = {"Keeper", "Back", "Made", "Sub"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frontend_test::replyValue(players, "playerNames" + std::to_string(i)), names[i])
            << i;
    // The list holds the substitute too, unlike the ratings, which count only the line-up.
    EXPECT_EQ(frontend_test::replyValue(players, "playerIds3"), "104");
    EXPECT_EQ(frontend_test::replyValue(players, "playername"), "Sub")
        << "the last, as the screens read it";
}

TEST_F(SmallWorldNatives, CardsComeFromTheDatabaseInTheFrontEndAndFromTheSheetInAMatch) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    // The front end: the database's card of the team's player; the side is not read.
    std::string card = cpnCall("GuiGetPlayerInfo?t=1&s=7&p=104");
    EXPECT_EQ(frontend_test::replyValue(card, "name"), "Sub");
    // %24 is an escaped dollar sign, and the number after it is 600 plus the position, so 605 is
    // position 5.
    EXPECT_EQ(frontend_test::replyValue(card, "pos"), "%24605")
        << "a substitute shows his preferred position";
    EXPECT_EQ(frontend_test::replyValue(card, "overall"), "10");
    EXPECT_EQ(frontend_test::replyValue(card, "stars"), "1");
    EXPECT_EQ(cpnCall("GuiGetPlayerInfo?t=2&s=0&p=104"), "") << "not in that team";
    const std::string rating = cpnCall("GuiGetPlayerRating?p=101");
    EXPECT_EQ(frontend_test::replyValue(rating, "handling"), "45");
    EXPECT_EQ(frontend_test::replyValue(rating, "defense"), "87");
    EXPECT_EQ(frontend_test::replyValue(rating, "stars"), "9");
    EXPECT_EQ(frontend_test::replyValue(rating, "fullname"), "Keeper");

    // A match: the sheet's side; the team id is not read.
    TeamSheet* sheet = TEAMSHEET_get();
    sheet->state = TEAMSHEET_STATE_SET_UP;
    // Only side 1 is filled in. Its id of 2 is also in the database under another name, so the
    // name in the reply tells which of the two was read.
    sheet->teams[1].teamId = 2;
    sheet->teams[1].name = "Sheet United";
    // The position shown is the one on the pitch, whether assigned (5) or taken in the match (7);
    // with neither below 32 it is the preferred one, 9. A yellow card shows only when there is
    // exactly one: two show as 0, with or without a red.
    struct Slot {
        int id, assigned, inMatch, preferred, yellow, red;
        const char* pos;
        const char* yellowShown;
        const char* redShown;
    } slots[] = {
        {11, 5, 33, 9, 1, 0, "%24605", "1", "0"},
        {12, 32, 33, 9, 0, 1, "%24609", "0", "1"},
        {13, 33, 7, 9, 2, 0, "%24607", "0", "0"},
        {14, 33, 33, 9, 2, 1, "%24609", "0", "1"},
    };
    for (int i = 0; i < 4; ++i) {
        TeamSheetPlayer& p = sheet->teams[1].players[i];
        p.playerId = slots[i].id;
        p.shortName = "Sheet";
        p.position = slots[i].assigned;
        p.inMatchPosition = slots[i].inMatch;
        p.preferredPosition = slots[i].preferred;
        p.stats.yellowCards = slots[i].yellow;
        p.stats.redCards = slots[i].red;
        p.attributes[0] = 88;
    }
    // This makes the natives take the game as being in a match. Until here the same natives
    // answered from the database, and TearDown removes the query again.
    GUI_setFrontEndActiveQuery([] { return false; });
    for (const Slot& s : slots) {
        card = cpnCall("GuiGetPlayerInfo?t=999&s=1&p=" + std::to_string(s.id));
        EXPECT_EQ(frontend_test::replyValue(card, "pos"), s.pos) << s.id;
        EXPECT_EQ(frontend_test::replyValue(card, "yellow"), s.yellowShown) << s.id;
        EXPECT_EQ(frontend_test::replyValue(card, "red"), s.redShown) << s.id;
        EXPECT_EQ(frontend_test::replyValue(card, "stars"), "8") << s.id;
    }
    EXPECT_EQ(cpnCall("GuiGetPlayerInfo?t=1&s=2&p=11"), "") << "no such side";
    EXPECT_EQ(cpnCall("GuiGetPlayerRating?p=101"), "") << "only in the front end";
    EXPECT_EQ(cpnCall("GuiGetTeamName?t=2"), "Sheet United");
    EXPECT_EQ(cpnCall("GuiGetTeamName?t=1"), "Rovers") << "on neither side";
}

TEST_F(SmallWorldNatives, TheManagerMadeOnTheScreensBecomesTheStorysManager) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    std::string listA;
    // Sixteen values, all 0 but the last two, 3 and 6, which are the ones expected back in the
    // profile.
    for (int i = 0; i < 16; ++i)
        listA += (i ? "," : "") + std::to_string(i == 14 ? 3 : i == 15 ? 6 : 0);
    EXPECT_EQ(cpnCall("GuiInsertCreatedManager?a=" + listA +
                      "&c=2&k=17&b=x,Ferguson,Alex,Scot&d=" + kCode),
              "0");
    const ManagerProfile m = STORY_getManagerProfile();
    EXPECT_STREQ(m.surname.c_str(), "Ferguson");
    EXPECT_STREQ(m.firstName.c_str(), "Alex");
    EXPECT_STREQ(m.text3.c_str(), "Scot");
    EXPECT_STREQ(m.text4.c_str(), kCode);
    // The four values come from three parameters: the last two of list a, then c and k.
    EXPECT_EQ(std::vector<int>(m.values, m.values + 4), (std::vector<int>{3, 6, 2, 17}));
    // His face and look, as the viewer and the match's bench take them.
    int look[4] = {};
    char dna[64] = {};
    EXPECT_TRUE(STORY_getManagerFace(dna, int(sizeof dna), look));
    EXPECT_STREQ(dna, kCode);
    EXPECT_EQ(std::vector<int>(look, look + 4), (std::vector<int>{3, 6, 2, 17}));
    // Too short a list or a broken code keeps him as he is.
    platform_test::AlertCapture alerts;
    // First a list of two values with a good code, then the full list with a broken code, so each
    // check is met on its own. Both send another name, which must not reach the profile.
    EXPECT_EQ(
        cpnCall("GuiInsertCreatedManager?a=1,2&c=2&k=17&b=x,Other,Name,X&d=" + std::string(kCode)),
        "-1");
    EXPECT_EQ(cpnCall("GuiInsertCreatedManager?a=" + listA + "&c=2&k=17&b=x,Other,Name,X&d=BAD"),
              "-1");
    EXPECT_TRUE(alerts.saw("GuiInsertCreatedManager"));
    EXPECT_STREQ(STORY_getManagerProfile().surname.c_str(), "Ferguson");
}

} // namespace created_player_natives_test
