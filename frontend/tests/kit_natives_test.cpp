// Kits and the match set-up: the candidate lists, the away kit chosen by distance in the colour
// cone, no pair of the generated world's teams set up in clashing kits, and the set-up's
// stadium and lighting decisions.
#include "frontend/gui_host.h"
#include "frontend/native_table.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/tests/default_databases.h"
#include "career/story_match.h"
#include "gamedb/story_record.h"
#include "gamedb/team_sheet.h"
#include "platform/mem/mem.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

std::string kitCall(const char* text) {
    return GUI::callNative(text).c_str();
}

// Candidates with hand-made colours (hue in radians).
GUI::KitCandidates kitCandidates(std::initializer_list<std::array<float, 3>> colours) {
    GUI::KitCandidates c;
    for (const auto& [h, s, v] : colours) {
        c.kits[c.count] = 100 + c.count;
        c.hue[c.count] = h;
        c.saturation[c.count] = s;
        c.value[c.count] = v;
        ++c.count;
    }
    return c;
}

TEST(KitColours, DistanceIsTheStraightLineInTheColourCone) {
    const float pi = 3.14159265f;
    struct Case {
        std::array<float, 3> p, q;
        float distance;
    };
    const Case cases[] = {
        {{0, 1, 1}, {pi, 1, 1}, 2.0f},                // opposite hues at full saturation
        {{0, 1, 1}, {pi / 2, 1, 1}, std::sqrt(2.0f)}, // a quarter turn
        {{1, 0, 0.2f}, {4, 0, 0.9f}, 0.7f},           // greys: hue means nothing, value all
        {{2, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, 0.0f},
        {{-1, 1, 1}, {0, 1, 1}, -1.0f}, // no colour: -1, never preferred
    };
    for (const Case& c : cases) {
        const float h[2] = {c.p[0], c.q[0]}, s[2] = {c.p[1], c.q[1]}, v[2] = {c.p[2], c.q[2]};
        EXPECT_NEAR(GUI::kitColourDistance(h, s, v, 0, h, s, v, 1), c.distance, 1e-5f)
            << c.p[0] << "," << c.q[0];
    }
}

TEST(KitColours, TheAwayKitIsTheFirstFarEnoughElseTheBestMargin) {
    const auto home = kitCandidates({{0.0f, 1.0f, 1.0f}}); // pure red
    struct Case {
        const char* what;
        GUI::KitCandidates away;
        int chosen;
    };
    const Case cases[] = {
        {"the first candidate far enough", kitCandidates({{0.0f, 0.1f, 1.0f}, {0, 1, 1}}), 0},
        // 0.2 away is within 0.23: the white second kit (about 0.995 away) is taken.
        {"a close first gives way", kitCandidates({{0.0f, 0.8f, 1.0f}, {0, 0, 1}}), 1},
        // Both within 0.23: the largest margin above 0 after 0.01 per place.
        {"the best of the close ones", kitCandidates({{0, 0.95f, 1}, {0, 0.85f, 1}, {0, 0.86f, 1}}),
         1},
        {"none above 0 keeps the first", kitCandidates({{0, 1, 1}, {0, 1, 1}}), 0},
        {"a kit without colour is never preferred", kitCandidates({{-1, 0, 0}, {0, 0.9f, 1}}), 1},
        // The place counts: 0.235 at place 1 is 0.225 after the step down, not taken at once.
        {"0.01 per place", kitCandidates({{0, 1, 1}, {0, 0.765f, 1}, {0, 0.5f, 1}}), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GUI::chooseAwayKitIndex(home, c.away), c.chosen) << c.what;
}

class KitWorld : public frontend_test::WorldTest {
  protected:
    void TearDown() override {
        STORY_clearMatch();
        TEAMSHEET_get()->state = TEAMSHEET_STATE_EMPTY;
        WorldTest::TearDown();
    }
    static SettingsDatabase& db() { return SettingsDatabase::Instance(); }
};

// The world's teams: three leagues of eight.
std::vector<int> kitWorldTeams() {
    std::vector<int> teams;
    for (int base : {0, 10, 20})
        for (int t = 1; t <= 8; ++t)
            teams.push_back(base + t);
    return teams;
}

TEST_F(KitWorld, NoPairOfTheWorldsTeamsIsSetUpInClashingKits) {
    const std::vector<int> teams = kitWorldTeams();
    int pairs = 0, changed = 0;
    for (int home : teams)
        for (int away : teams) {
            if (home == away) continue;
            const GUI::KitCandidates h(home), a(away);
            const int i = GUI::chooseAwayKitIndex(h, a);
            const float d = GUI::kitColourDistance(h.hue, h.saturation, h.value, 0, a.hue,
                                                   a.saturation, a.value, i);
            EXPECT_GT(d, GUI::kKitClashDistance)
                << home << " v " << away << ": kits " << h.kits[0] << " and " << a.kits[i];
            // The native answers the same decision.
            const std::string reply =
                kitCall(("GuiGetKitClash?h=" + std::to_string(home) + "&a=" + std::to_string(away))
                            .c_str());
            EXPECT_EQ(reply, "rtype=obj&homeKit=" + std::to_string(h.kits[0]) +
                                 "&awayKit=" + std::to_string(a.kits[i]));
            ++pairs;
            changed += i != 0;
        }
    EXPECT_EQ(pairs, 24 * 23);
    EXPECT_GT(changed, 0) << "some visitors change out of their first kit";
}

TEST_F(KitWorld, CandidateListsFollowTheKitsTheModeAndTheUnlocks) {
    // Team 21 has kits 14, 17, 15 (and 0, 1, the keeper's 2 and the training 6).
    EXPECT_EQ(kitCall("GuiGetVLKits?t=21")
                  .rfind("rtype=obj&kitIds0=17&kitIds1=15&kitIds2=0&kitIds3=1"
                         "&numKits=4&",
                         0),
              0u);
    db().SetInt("UNLOCK/KIT21", 1);
    EXPECT_NE(kitCall("GuiGetVLKits?t=21").find("&kitIds4=3&numKits=5"), std::string::npos);
    EXPECT_EQ(kitCall("GuiGetNumKits?id=21"), "rtype=obj&numKits=3");
    EXPECT_EQ(kitCall("GuiGetNumKits?id=22"), "rtype=obj&numKits=2");
    // In the story the competition kits are worn only in its competition's matches, and the
    // extra kit never.
    db().SetInt("SEASON_STORY_INITIALIZED", 1);
    const std::pair<int, const char*> types[] = {
        {12, "17,15,0,1"}, {26, "17,15,0,1"}, {11, "0,1"}, {27, "0,1"}};
    for (const auto& [type, list] : types) {
        StoryRecord record{};
        record.gameType = type;
        STORY_setUpMatch(record);
        GUI::KitCandidates c(21);
        std::string got;
        for (int i = 0; i < c.count; ++i)
            got += (i ? "," : "") + std::to_string(c.kits[i]);
        EXPECT_EQ(got, list) << "game type " << type;
    }
    // Two teams without training kits get the match decision.
    EXPECT_EQ(kitCall("GuiGetPracticeKitClash?h=3&a=4"), kitCall("GuiGetKitClash?h=3&a=4"));
    EXPECT_EQ(kitCall("GuiGetPracticeKitClash?h=21&a=4").rfind("rtype=obj&homeKit=6&awayKit=", 0),
              0u);
}

// Each candidate kit comes with the colours the menus show the club in: the shirt's, and the first
// of the shorts, socks and lettering that differs from it (team 21 plays at home in red with
// white shorts); a kit without a row (the extra kit) has none.
TEST_F(KitWorld, EachCandidateKitCarriesTheColoursOfItsShirtAndTrim) {
    db().SetInt("UNLOCK/KIT21", 1);
    const std::string reply = kitCall("GuiGetVLKits?t=21");
    EXPECT_NE(reply.find("&kitShirt2=" + std::to_string(0xC81024) +
                         "&kitTrim2=" + std::to_string(0xF0F0EC)),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("&kitShirt4=-1&kitTrim4=-1"), std::string::npos) << reply;
    EXPECT_NE(reply.find("&arr_names=kitIds,kitShirt,kitTrim&arr_nelements=5,5,5"),
              std::string::npos)
        << reply;
    // Every club of the world has a home kit of two colours to show.
    for (int team : kitWorldTeams()) {
        int shirt = 0, trim = 0;
        EXPECT_TRUE(GUI::getKitRgb(GUI::getTeamAssetId(team), 0, &shirt, &trim)) << team;
        EXPECT_GE(shirt, 0) << team;
        EXPECT_NE(shirt, trim) << team;
    }
}

TEST_F(KitWorld, TheSetUpTakesTheHomeGroundAndALightingTheStadiumHas) {
    struct Case {
        const char* what;
        int gameMode, stadium, lighting, autoExit, online, homeTeam;
        int expectStadium, expectLighting, expectWeather, expectRaw;
    };
    // Stadium 19 has a clear-day model only; the others have all three.
    const Case cases[] = {
        {"a friendly at the home ground", 0, 5, 0, 0, 0, 3, 3, 0, 1, 1},
        {"night without a night model", 1, 19, 2, 0, 0, 3, 19, 0, 0, 2},
        {"the automatic run keeps its weather", 1, 19, 2, 1, 0, 3, 19, 0, 1, 2},
        {"overcast without its model", 1, 19, 1, 0, 0, 3, 19, 0, 0, 2},
        {"night where there is one", 1, 7, 2, 0, 0, 3, 7, 2, 1, 1},
        {"stadium -1 takes the home ground", 1, -1, 0, 0, 0, 12, 12, 0, 1, 1},
        {"online, 14 plays in 27", 0, 5, 0, 0, 1, 14, 27, 0, 1, 1},
    };
    for (const Case& c : cases) {
        db().SetInt("CURRENT_GAME_MODE", c.gameMode);
        db().SetInt("STADIUM", c.stadium);
        db().SetInt("LIGHTING", c.lighting);
        db().SetInt("OPTIONS/WEATHER", 1);
        db().SetInt("OPTIONS/WEATHER_RAW", 1);
        db().SetInt("AUTO_EXIT_ENABLED", c.autoExit);
        db().SetInt("IS_ONLINE_FLOW", c.online);
        db().SetInt("HOME_TEAM", c.homeTeam);
        db().SetInt("AWAY_TEAM", 4);
        EXPECT_EQ(kitCall("GuiInitializeDodaz"), "");
        EXPECT_EQ(db().GetInt("STADIUM"), c.expectStadium) << c.what;
        EXPECT_EQ(db().GetInt("LIGHTING"), c.expectLighting) << c.what;
        EXPECT_EQ(db().GetInt("OPTIONS/WEATHER"), c.expectWeather) << c.what;
        EXPECT_EQ(db().GetInt("OPTIONS/WEATHER_RAW"), c.expectRaw) << c.what;
        EXPECT_TRUE(TEAMSHEET_isSetUp()) << c.what;
        EXPECT_EQ(TEAMSHEET_get()->teams[0].teamId, c.homeTeam) << c.what;
        // Leaving the prepared match finishes the sheet.
        kitCall("GuiUninitializeDodaz");
        EXPECT_EQ(TEAMSHEET_get()->state, TEAMSHEET_STATE_FINISHED) << c.what;
    }
    // In tandem the kits are chosen with the set-up.
    db().SetInt("TANDEM_MODE", 1);
    db().SetInt("HOME_TEAM", 21);
    kitCall("GuiInitializeDodaz");
    EXPECT_EQ(db().GetInt("HOME_TEAM_KIT"), 17);
}

// A tie's second leg: the sides swapped, the game flow takes the new home team's ground (in dry
// weather) and chooses the kits again as the kit-clash native would.
TEST_F(KitWorld, TheSecondLegPlaysAtTheNewHomeGroundInKitsThatDoNotClash) {
    db().SetInt("HOME_TEAM", 12);
    db().SetInt("AWAY_TEAM", 21);
    db().SetInt("STADIUM", 5);
    db().SetInt("OPTIONS/WEATHER", 1);
    GUI::setHomeStadium();
    EXPECT_EQ(db().GetInt("STADIUM"), 12);
    EXPECT_EQ(db().GetInt("OPTIONS/WEATHER"), 0);
    GUI::chooseMatchKits();
    EXPECT_EQ(kitCall("GuiGetKitClash?h=12&a=21"),
              "rtype=obj&homeKit=" + std::to_string(db().GetInt("HOME_TEAM_KIT")) +
                  "&awayKit=" + std::to_string(db().GetInt("AWAY_TEAM_KIT")));
}

} // namespace
