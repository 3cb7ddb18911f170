// The match scene's set-up over small tables of its own: kits and their fallbacks, the colour
// table, weather and stadium models, the concrete pitch, wear and banners.
#include "match/event_bus.h"
#include "scene/world/match_setup.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The tables a case sets up.
struct SetupTablesFixture {
    std::map<int, int> assets;                              // team -> asset
    std::multimap<std::pair<int, int>, MatchSetupKitRow> kits; // (team, type) -> rows
    // The key is table, field and id; a key not entered reads as -1, like a missing row.
    std::map<std::tuple<std::string, std::string, int>, int> meta;
    std::map<int, std::vector<int>> colours;
    // Ordered pairs: (3, 5) and (5, 3) are separate entries.
    std::vector<std::pair<int, int>> bannerPairs;
};
// Global because the entries of kSetupTestTables are plain function pointers made from lambdas
// without captures, which cannot carry a fixture of their own.
SetupTablesFixture gSetupTables;

// The lambdas stand in the same order as the functions of the database's table set: asset, league,
// kits, meta value, stadium of a model, banner pair, colour, stadium name.
const MatchSetupTables kSetupTestTables = {
    [](int team) {
        auto it = gSetupTables.assets.find(team);
        return it == gSetupTables.assets.end() ? -1 : it->second;
    },
    [](int) { return -1; },
    [](int team, int type, MatchSetupKitRow* rows, int max) {
        // Keeps the contract of the database version: at most max rows are written, but all
        // matches are counted.
        auto range = gSetupTables.kits.equal_range({team, type});
        int n = 0;
        for (auto it = range.first; it != range.second; ++it, ++n)
            if (n < max) rows[n] = it->second;
        return n;
    },
    [](const char* table, const char* field, int id) {
        auto it = gSetupTables.meta.find({table, field, id});
        return it == gSetupTables.meta.end() ? -1 : it->second;
    },
    [](const char* column, int value) {
        // Searches by value instead of by key and returns the id part of the first match in map
        // order.
        for (auto& [key, v] : gSetupTables.meta)
            if (std::get<0>(key) == "stadiummodelmap" && std::get<1>(key) == column && v == value)
                return std::get<2>(key);
        return -1;
    },
    [](int p, int s) {
        for (auto& pair : gSetupTables.bannerPairs)
            if (pair == std::make_pair(p, s)) return 1;
        return 0;
    },
    [](int id, int rgb[3]) {
        auto it = gSetupTables.colours.find(id);
        if (it == gSetupTables.colours.end()) return false;
        for (int c = 0; c < 3; ++c)
            rgb[c] = it->second[size_t(c)];
        return true;
    },
    [](int stadium, char* out, int size) {
        std::snprintf(out, size_t(size), "Stadium %d", stadium);
    },
};

// Colour c is firstColour + c, so an expected number shows which index it came from: with 30,
// index 9 holds 39. The other members get fixed values that a generic kit can be told apart from.
MatchSetupKitRow setupKitRow(int team, int type, int firstColour) {
    MatchSetupKitRow r{};
    r.teamid = team;
    r.kittype = type;
    for (int c = 0; c < 11; ++c)
        r.colours[c] = firstColour + c;
    r.collargeometry = 3;
    r.numberplacementback = 1;
    r.numberplacementfront = 1;
    r.nameplacement = 2;
    r.shortnumberplacement = 2;
    r.jerseynumbercolorid = 4;
    r.shortsnumbercolorid = 5;
    r.shortsnumberhotspotid = 6;
    r.wetkit = 1;
    return r;
}

class MatchSetup : public ::testing::Test {
  protected:
    // Settings, events, tables and world are all global, so each case starts by emptying them;
    // otherwise a stadium or lighting set by one case would steer the next.
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        MatchEventBus::Clear();
        MATCHSETUP_resetForTests();
        gSetupTables = SetupTablesFixture{};
        MATCHSETUP_setTables(&kSetupTestTables);
        gWVWorld = WVWorld{};
    }
    // Takes the test tables and people out again, so that code run afterwards does not read from
    // this fixture.
    void TearDown() override {
        MATCHSETUP_setTables(nullptr);
        MATCHSETUP_setPeople(nullptr);
        MatchEventBus::Clear();
        SettingsDatabase::Instance().ResetForTests();
        gWVWorld = WVWorld{};
    }
    static SettingsDatabase& Db() { return SettingsDatabase::Instance(); }
};

// A team's own kit is read whole; without one the kit is generic and the type says so: 10 for
// a home or away kit asked as type 0, 11 for any other type.
TEST_F(MatchSetup, OutfieldKitsAndTheirGenericFallbacks) {
    // The only row is for type 1, so types 0, 3 and 6 find none.
    gSetupTables.kits.insert({{7, 1}, setupKitRow(7, 1, 20)});
    // Type 6 is expected back as 6 even without a row, yet with the generic look: colour 0 and
    // collar 1.
    struct Case {
        int type;
        int returned;
        int firstColour;
        int collar;
    } cases[] = {{1, 1, 20, 3}, {0, 10, 0, 1}, {3, 11, 0, 1}, {6, 6, 0, 1}};
    for (const Case& c : cases) {
        WVKit kit{};
        EXPECT_EQ(MATCHSETUP_findKit(&kit, nullptr, 7, c.type), c.returned) << c.type;
        EXPECT_EQ(kit.colourIds[0], c.firstColour) << c.type;
        EXPECT_EQ(kit.nCollarType, c.collar) << c.type;
    }
    WVKit own{};
    MATCHSETUP_findKit(&own, nullptr, 7, 1);
    EXPECT_EQ(own.kitID, 7);
    EXPECT_EQ(own.bHasWetKit, 1);
    EXPECT_EQ(own.nNamePlacement, 2);
    EXPECT_EQ(own.nShortsNumberHotspot, 6);
    // The generic kit still carries the id of the team asked for, 7.
    WVKit generic{};
    MATCHSETUP_findKit(&generic, nullptr, 7, 0);
    EXPECT_EQ(generic.kitID, 7);
    EXPECT_EQ(generic.nNumberPlacementFront, 1);
    EXPECT_EQ(generic.nShortsNumberPlacement, 1);
    // A manager's kit: 20 plus the body.
    Db().SetInt("MANAGER_BODY", 2);
    WVKit manager{};
    EXPECT_EQ(MATCHSETUP_findKit(&manager, nullptr, 33, 20), 22);
    EXPECT_EQ(manager.kitID, 33);
}

// A team without a goalkeeper kit: the generic goalkeeper team 5001's when it has one, else the
// outfield colours with number, name and shorts number in colour 1.
TEST_F(MatchSetup, GoalkeeperKitFallbacks) {
    // Built straight from a row and not entered in the tables, so the goalkeeper lookup can reach
    // these colours only through the argument.
    WVKit outfield{};
    MATCHSETUP_readKitRow(setupKitRow(7, 0, 30), &outfield, 7);

    WVKit keeper{};
    EXPECT_EQ(MATCHSETUP_findKit(&keeper, &outfield, 7, 2), 2);
    EXPECT_EQ(keeper.kitID, 5001);
    // Indices 0 and 9 come from the outfield kit (30 and 30 + 9), while 3, 4 and 8, which would be
    // 33, 34 and 38, are replaced by 1.
    EXPECT_EQ(keeper.colourIds[0], 30);
    EXPECT_EQ(keeper.colourIds[3], 1);
    EXPECT_EQ(keeper.colourIds[4], 1);
    EXPECT_EQ(keeper.colourIds[8], 1);
    EXPECT_EQ(keeper.colourIds[9], 39);
    EXPECT_EQ(keeper.nCollarType, 3);
    EXPECT_EQ(keeper.nShortsNumberHotspot, 6);

    // Without an outfield kit to borrow from, the collar is 1 and the front number and hotspot are
    // 0.
    WVKit bare{};
    MATCHSETUP_findKit(&bare, nullptr, 7, 2);
    EXPECT_EQ(bare.nCollarType, 1);
    EXPECT_EQ(bare.nNumberPlacementFront, 0);
    EXPECT_EQ(bare.nShortsNumberHotspot, 0);

    // Once team 5001 has a type 2 row, its colour 50 is expected in place of the borrowed 30.
    gSetupTables.kits.insert({{5001, 2}, setupKitRow(5001, 2, 50)});
    WVKit genericKeeper{};
    EXPECT_EQ(MATCHSETUP_findKit(&genericKeeper, &outfield, 7, 2), 2);
    EXPECT_EQ(genericKeeper.kitID, 5001);
    EXPECT_EQ(genericKeeper.colourIds[0], 50);
    // Type 4 takes the team's goalkeeper kit first.
    gSetupTables.kits.insert({{7, 2}, setupKitRow(7, 2, 60)});
    // The colour 60 comes from the row of type 2, while the returned type stays 4.
    WVKit four{};
    EXPECT_EQ(MATCHSETUP_findKit(&four, &outfield, 7, 4), 4);
    EXPECT_EQ(four.colourIds[0], 60);
}

TEST_F(MatchSetup, ColourTableAndSmallTables) {
    // Ids 1 and 63 are the two ends of the range checked; 0 and 64 lie just outside it.
    gSetupTables.colours[1] = {0x12, 0x34, 0x56};
    gSetupTables.colours[63] = {255, 0, 1};
    MATCHSETUP_buildColourTable();
    EXPECT_EQ(MATCHSETUP_getColourRGB(0), 0u);
    EXPECT_EQ(MATCHSETUP_getColourRGB(1), 0xFF123456u);
    EXPECT_EQ(MATCHSETUP_getColourRGB(63), 0xFFFF0001u);
    // An id inside the range without a row is opaque black, whereas 0 and 64 give plain 0.
    EXPECT_EQ(MATCHSETUP_getColourRGB(2), 0xFF000000u);
    EXPECT_EQ(MATCHSETUP_getColourRGB(64), 0u);
    // The two ids sit on either side of the limit: 1474 is kept, 1475 is replaced by 47.
    EXPECT_EQ(MATCHSETUP_crowdKitId(1474), 1474);
    EXPECT_EQ(MATCHSETUP_crowdKitId(1475), 47);
    EXPECT_EQ(MATCHSETUP_refereeKitForLeague(32), 6700);
    EXPECT_EQ(MATCHSETUP_refereeKitForLeague(14), 6077);
}

// Weather: "OPTIONS/WEATHER" 2 is rewritten to 0 and the match is dry; rain darkens lighting 0
// and 3.
TEST_F(MatchSetup, WeatherAndStadiumModels) {
    // Stadium 4 has a clear day model 40 with light type 0 and a clear night model 42 with light
    // type 3, and no others.
    gSetupTables.meta[{"stadiummodelmap", "clearday", 4}] = 40;
    gSetupTables.meta[{"stadiummodelmap", "clearnight", 4}] = 42;
    gSetupTables.meta[{"stadiumdata", "lighting", 40}] = 0;
    gSetupTables.meta[{"stadiumdata", "lighting", 42}] = 3;
    Db().SetInt("STADIUM", 4);
    // Rain turns light type 0 into 2 and 3 into 5. Lightings 2 and 3 both end at model 42 here.
    struct Case {
        int lighting, weather;
        int raining, model, lightingType, weatherAfter;
    } cases[] = {
        {0, 2, 0, 40, 0, 0}, {0, 1, 1, 40, 2, 1}, {2, 1, 1, 42, 5, 1},
        {3, 0, 0, 42, 3, 0}, {2, 0, 0, 42, 3, 0},
    };
    for (const Case& c : cases) {
        Db().SetInt("LIGHTING", c.lighting);
        Db().SetInt("OPTIONS/WEATHER", c.weather);
        // Weather and lighting start at -1, which no case expects, so an output left unwritten
        // would show.
        int32_t model = 0, weather = -1, lighting = -1;
        EXPECT_EQ(MATCHSETUP_initWeather(&model, &weather, &lighting), c.raining) << c.weather;
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(lighting, c.lightingType);
        EXPECT_EQ(Db().GetInt("OPTIONS/WEATHER"), c.weatherAfter);
        EXPECT_EQ(weather, c.weatherAfter);
    }
    // Overcast has no model here: the first lighting that has one is taken and written back.
    Db().SetInt("LIGHTING", 1);
    EXPECT_EQ(MATCHSETUP_findStadiumModelRow(), 40);
    EXPECT_EQ(Db().GetInt("LIGHTING"), 0);
    // A stadium with no model at all: reported, model 0, never a lookup by -1.
    Db().SetInt("STADIUM", 5);
    EXPECT_EQ(MATCHSETUP_findStadiumModelRow(), 0);
}

// The concrete pitch: the stadium of model 190, no pitch detail, no grass, mow pattern 7 and no
// wear.
TEST_F(MatchSetup, TheConcretePitch) {
    // Stadium 4 is the one chosen in the settings; stadium 9 is the one that maps to model 190 and
    // has to replace it.
    gSetupTables.meta[{"stadiummodelmap", "clearday", 4}] = 40;
    gSetupTables.meta[{"stadiummodelmap", "overcastday", 9}] = 190;
    gSetupTables.meta[{"stadiumdata", "lighting", 190}] = 1;
    // The model's own pattern is 2, so the 7 expected below can only come from the concrete rule.
    gSetupTables.meta[{"stadiumdata", "mowpatterns", 190}] = 2;
    Db().SetInt("STADIUM", 4);
    // Wear option 2 with progress 80 gives wear 1 on grass, as the second half shows; the 0 on
    // concrete is therefore not just a missing setting.
    Db().SetInt("OPTIONS/PITCHWEAR", 2);
    Db().SetInt("CURRENT_GAME_MODE", 3);
    Db().SetInt("TOURNAMENT_LEAGUE_PROGRESS", 80);
    Db().SetInt("AI_UNLOCK/CONCRETE_PITCH", 1);
    // The first call already moves the settings to stadium 9 and model 190; MATCHSETUP_initWorld
    // then has to bring that choice into the stadium and pitch of gWVWorld.
    MATCHSETUP_initWorldKits();
    EXPECT_EQ(Db().GetInt("STADIUM_MODEL"), 190);
    EXPECT_EQ(Db().GetInt("STADIUM"), 9);
    EXPECT_EQ(Db().GetInt("LIGHTING"), 1);
    EXPECT_EQ(Db().GetInt("RMCONFIG_DATA/PITCH_DETAIL_RENDER"), 0);
    EXPECT_EQ(Db().GetInt("RMGRASS_ENABLED"), 0);
    EXPECT_STREQ(gWVWorld.stadium.szName, "Stadium 9");
    MATCHSETUP_initWorld();
    EXPECT_EQ(gWVWorld.stadium.nWhichStadium, 190);
    EXPECT_EQ(gWVWorld.pitch.nMowPattern, 7);
    EXPECT_EQ(gWVWorld.pitch.nLightType, 3);
    EXPECT_EQ(gWVWorld.pitch.nMowPatternLightType, 3);
    EXPECT_EQ(gWVWorld.pitch.nLevelOfWear, 0);

    // Grass again without it.
    Db().SetInt("AI_UNLOCK/CONCRETE_PITCH", 0);
    // Chosen again because the concrete pitch rewrote the setting to 9.
    Db().SetInt("STADIUM", 4);
    MATCHSETUP_initWorldKits();
    EXPECT_EQ(Db().GetInt("STADIUM_MODEL"), 0);
    EXPECT_EQ(Db().GetInt("RMGRASS_ENABLED"), 1);
    MATCHSETUP_initWorld();
    EXPECT_EQ(gWVWorld.stadium.nWhichStadium, 40);
    EXPECT_EQ(gWVWorld.pitch.nLevelOfWear, 1) << "tournament progress 80 on a light-wear stadium";
}

// The option stays at 2 throughout, so the differences come from mode, story, chapter, progress
// and model. In modes 3 and 5, model 55 goes from 0 at progress 19 to 1 at 59 and 2 at 60, while
// model 40 shows only 1 at 60.
TEST_F(MatchSetup, PitchWearByModeAndStadium) {
    struct Case {
        int mode, story, chapter, progress, model;
        int wear;
    } cases[] = {
        {0, 0, 0, 0, 40, 1},  {1, 0, 0, 0, 40, 2},  {2, 3, 0, 0, 40, 2},  {2, 0, 1, 0, 53, 0},
        {2, 0, 3, 0, 53, 1},  {2, 0, 4, 0, 53, 2},  {2, 0, 2, 0, 40, 0},  {2, 0, 5, 0, 40, 1},
        {3, 0, 0, 19, 55, 0}, {5, 0, 0, 59, 55, 1}, {3, 0, 0, 60, 55, 2}, {3, 0, 0, 60, 40, 1},
        {6, 0, 0, 0, 40, 0},
    };
    for (const Case& c : cases) {
        // Written again on each pass, and the world is emptied too, so no case depends on what the
        // one before left behind.
        Db().SetInt("OPTIONS/PITCHWEAR", 2);
        Db().SetInt("CURRENT_GAME_MODE", c.mode);
        Db().SetInt("STORY/STORY_GAME_TYPE", c.story);
        Db().SetInt("STORY/STORY_CHAPTER", c.chapter);
        Db().SetInt("TOURNAMENT_LEAGUE_PROGRESS", c.progress);
        gWVWorld = WVWorld{};
        MATCHSETUP_setupPitch(c.model);
        EXPECT_EQ(gWVWorld.pitch.nLevelOfWear, c.wear)
            << "mode " << c.mode << " chapter " << c.chapter << " progress " << c.progress;
    }
}

// At night in a friendly the mow patterns move to their night set.
TEST_F(MatchSetup, NightPitchLook) {
    gSetupTables.meta[{"stadiumdata", "lighting", 40}] = 0;
    // Pattern 4 is expected to become 12 at night.
    gSetupTables.meta[{"stadiumdata", "mowpatterns", 40}] = 4;
    Db().SetInt("CURRENT_GAME_MODE", 0);
    for (int weather : {0, 1}) {
        gWVWorld = WVWorld{};
        gWVWorld.general.bNightLighting = 1;
        gWVWorld.general.nWeather = weather;
        MATCHSETUP_setupPitch(40);
        EXPECT_EQ(gWVWorld.pitch.nMowPattern, 12);
        EXPECT_EQ(gWVWorld.pitch.nDryWet, weather);
        // Rain lights the mowing as rain first, and the pitch keeps its own light type.
        EXPECT_EQ(gWVWorld.pitch.nMowPatternLightType, weather ? 5 : 3);
        // In the dry both light types are 3; in rain the mowing gets 5 while the pitch keeps 0,
        // the model's own type.
        EXPECT_EQ(gWVWorld.pitch.nLightType, weather ? 0 : 3);
        EXPECT_EQ(gWVWorld.pitch.nLevelOfWear, 0);
    }
}

TEST_F(MatchSetup, GenericBannerColours) {
    // Team 10 has banner colour 3 and team 11 has 5; the cases vary only which pairs exist.
    gSetupTables.meta[{"stadiumcolours", "aigenericbannercolours", 10}] = 3;
    gSetupTables.meta[{"stadiumcolours", "aigenericbannercolours", 11}] = 5;
    // The expected order of preference: the pair as asked (3, 5), the pair turned round (5, 3),
    // then 0 with the first team's colour, 0 with the second's, and 0, 0 when nothing matches.
    struct Case {
        std::vector<std::pair<int, int>> pairs;
        int a, b;
    } cases[] = {
        {{{3, 5}, {5, 3}}, 3, 5}, {{{5, 3}}, 5, 3}, {{{0, 3}, {0, 5}}, 0, 3},
        {{{0, 5}}, 0, 5},         {{}, 0, 0},
    };
    for (const Case& c : cases) {
        gSetupTables.bannerPairs = c.pairs;
        // Preset to -1 so that the last case proves the zeros are really written.
        int32_t out[2] = {-1, -1};
        MATCHSETUP_genericBannerColours(10, 11, out);
        EXPECT_EQ(out[0], c.a);
        EXPECT_EQ(out[1], c.b);
    }
}

} // namespace
