// Scene rendering's start.
#include "gfx/text/font_driver.h"
#include "image/bitfont.h"
#include "scene/render_system.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderSystem, StartingInstallsTheLibrarysFontDriver) {
    const BitFontDriver* defaults = BITFONT_setDriver(nullptr);
    ASSERT_NE(defaults, QVGL::Font::Driver().operations);
    RM_globalInit();
    EXPECT_EQ(BITFONT_driver(), QVGL::Font::Driver().operations);
    BITFONT_setDriver(nullptr);
}

// Who is on the pitch for the match loop's start: ids side * 100 + slot + 1 (a substitute on home
// slot 5 adds 50), and the keeper on the slot given.
struct StartPeople {
    int keeperSlot = 0;
    int substitute = 0;
} gStartPeople;

bool startEntry(int side, int slot, MatchSetupPersonEntry* e) {
    *e = MatchSetupPersonEntry{};
    e->playerId = side * 100 + slot + 1 + (side == 0 && slot == 5 ? gStartPeople.substitute : 0);
    e->position = slot == gStartPeople.keeperSlot ? 0 : 5;
    return true;
}

// Starting the match loop applies the kit changes still pending: the home player now in goal
// wears the goalkeeper's kit and the one who left it an outfield kit, a substitute takes his
// slot's record; the others keep theirs, dirt and all, and every record its side and slot.
TEST(RenderSystem, StartingTheMatchLoopAppliesPendingKitChanges) {
    SettingsDatabase::Instance().ResetForTests();
    gStartPeople = StartPeople{};
    const MatchSetupPeople people = {[](int) { return 11; }, startEntry, [](int) { return 0; }};
    MATCHSETUP_setPeople(&people);
    gWVWorld = WVWorld{};
    MATCHSETUP_assignPersonRecords();
    for (int i = 0; i < 22; ++i)
        MATCHSETUP_fillPerson(&gWVWorld.player[i]);
    ASSERT_EQ(gWVWorld.player[0].nKitIndex, WV_KIT_HOMEGOALIE);
    gWVWorld.player[7].kitTextures[0] = 5;
    gWVWorld.player[12].nSlot = 9;
    gStartPeople = {3, 50};
    RM_startMatchPlayers();
    EXPECT_EQ(gWVWorld.player[3].bGoalkeeper, 1);
    EXPECT_EQ(gWVWorld.player[3].nKitIndex, WV_KIT_HOMEGOALIE);
    EXPECT_EQ(gWVWorld.player[0].bGoalkeeper, 0);
    EXPECT_EQ(gWVWorld.player[0].nKitIndex, WV_KIT_HOME);
    EXPECT_EQ(gWVWorld.player[5].nPlayerId, 56);
    EXPECT_EQ(gWVWorld.player[7].kitTextures[0], 5);
    EXPECT_EQ(gWVWorld.player[12].nSlot, 1);
    EXPECT_EQ(gWVWorld.player[12].nPlayerId, 102);
    MATCHSETUP_setPeople(nullptr);
    gWVWorld = WVWorld{};
}

} // namespace
