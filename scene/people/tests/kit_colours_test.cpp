// The colours the people are dressed in: a team's kit from its own colour ids, and the kits the
// match set-up names by their id alone (the referee's, the manager's) from that id's row.
#include "scene/people/kit_colours.h"
#include "scene/world/match_setup.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

namespace kit_colours_test {

int gRowLookups = 0;

// One referee kit (id 6077, type 5) and the colour table: id c is (c, 2c, 3c).
const MatchSetupTables kKitTables = {
    [](int) { return -1; },
    [](int) { return -1; },
    [](int team, int type, MatchSetupKitRow* rows, int max) {
        ++gRowLookups;
        if (team != 6077 || type != 5 || max < 1) return 0;
        rows[0] = MatchSetupKitRow{};
        rows[0].colours[0] = 2; // shirt
        rows[0].colours[5] = 3; // shorts
        rows[0].colours[9] = 4; // socks
        return 1;
    },
    [](const char*, const char*, int) { return -1; },
    [](const char*, int) { return -1; },
    [](int, int) { return 0; },
    [](int id, int rgb[3]) {
        rgb[0] = id, rgb[1] = 2 * id, rgb[2] = 3 * id;
        return id > 0 && id < 64;
    },
    [](int, char* out, int size) {
        if (size > 0) out[0] = 0;
    },
};

uint32_t rgbOf(int id) {
    return 0xFF000000u | uint32_t(id) << 16 | uint32_t(2 * id) << 8 | uint32_t(3 * id);
}

class KitColours : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        MATCHSETUP_resetForTests();
        MATCHSETUP_setTables(&kKitTables);
        MATCHSETUP_buildColourTable();
        gRowLookups = 0;
    }
    void TearDown() override {
        MATCHSETUP_setTables(nullptr);
        MATCHSETUP_resetForTests();
        SettingsDatabase::Instance().ResetForTests();
        gWVWorld = WVWorld{};
    }
};

TEST_F(KitColours, TheRefereeIsDressedFromHisKitIdsRowAndATeamFromItsOwnColours) {
    // The kit set-up names the referee's kit (the default 6077, type 5) and reads its row once.
    MATCHSETUP_initWorldKits();
    EXPECT_EQ(gWVWorld.kit[WV_KIT_REF].kitID, 6077);
    EXPECT_EQ(gWVWorld.kit[WV_KIT_REF].colourIds[0], 0) << "the world record keeps the id alone";
    const int lookups = gRowLookups;
    for (int frame = 0; frame < 3; ++frame) {
        const PeopleKitColours ref = PEOPLE_worldKitColours(WV_KIT_REF);
        EXPECT_EQ(ref.shirt, rgbOf(2));
        EXPECT_EQ(ref.shorts, rgbOf(3));
        EXPECT_EQ(ref.socks, rgbOf(4));
    }
    EXPECT_EQ(gRowLookups, lookups) << "no look-up while the match is drawn";

    WVKit& home = gWVWorld.kit[WV_KIT_HOME];
    home.colourIds[1] = 10; // the first jersey colour set
    home.colourIds[5] = 11;
    const PeopleKitColours team = PEOPLE_worldKitColours(WV_KIT_HOME);
    EXPECT_EQ(team.shirt, rgbOf(10));
    EXPECT_EQ(team.shorts, rgbOf(11));
    EXPECT_EQ(team.socks, rgbOf(10)) << "socks without a colour take the shirt's";

    // Another referee kit without a row: plain white, as any kit without colours.
    SettingsDatabase::Instance().SetInt("REF_KIT_OVERRIDE", 6001);
    MATCHSETUP_initWorldKits();
    const PeopleKitColours bare = PEOPLE_worldKitColours(WV_KIT_REF);
    EXPECT_EQ(bare.shirt, 0xFFFFFFFFu);
    EXPECT_EQ(bare.shorts, 0xFFFFFFFFu);
}

} // namespace kit_colours_test
