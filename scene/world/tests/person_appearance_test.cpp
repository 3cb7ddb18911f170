// The people's appearance: records in their fixed places whatever the number on the pitch,
// players and officials dressed from their entries, the style tables, height scaling and the
// planar shadow.
#include "scene/world/match_setup.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

struct AppearancePeople {
    int onPitch[2] = {11, 11};
    int captain[2] = {0, 0};
} gAppearancePeople;

// Player ids side * 100 + slot + 1; slot 0 keeps goal; the entry's values follow the slot.
bool appearanceEntry(int side, int slot, MatchSetupPersonEntry* e) {
    if (slot >= gAppearancePeople.onPitch[side]) return false;
    *e = MatchSetupPersonEntry{};
    e->playerId = side * 100 + slot + 1;
    std::snprintf(e->name, sizeof e->name, "P%d", e->playerId);
    e->jerseyNumber = slot + 1;
    e->position = slot == 0 ? 0 : 5;
    e->accessories[0][0] = 1; // headband
    e->accessories[0][1] = 9;
    e->accessories[1][0] = 20; // no such accessory
    e->accessories[1][1] = 4;
    e->sockStyle = 5;
    e->weightKg = 75;
    e->heightCm = 170 + slot;
    e->headId = 30 + slot;
    e->genericHead = 3;
    e->genericHair = 4;
    e->hairLength = slot % 6;
    return true;
}

const MatchSetupPeople kAppearancePeople = {
    [](int side) { return gAppearancePeople.onPitch[side]; },
    appearanceEntry,
    [](int side) { return gAppearancePeople.captain[side]; },
};

class PersonAppearance : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        gAppearancePeople = AppearancePeople{};
        MATCHSETUP_setPeople(&kAppearancePeople);
        gWVWorld = WVWorld{};
        gWVWorld.kit[WV_KIT_HOME].nCollarType = 2;
        gWVWorld.kit[WV_KIT_HOME].nRenderKit = 10;
        gWVWorld.kit[WV_KIT_HOMEGOALIE].nRenderKit = 2;
        gWVWorld.kit[WV_KIT_HOME].nNamePlacement = 2;
        gWVWorld.kit[WV_KIT_HOME].nShortsNumberPlacement = 1;
        gWVWorld.kit[WV_KIT_HOME].nNumberPlacementBack = 1;
    }
    void TearDown() override {
        MATCHSETUP_setPeople(nullptr);
        SettingsDatabase::Instance().ResetForTests();
        gWVWorld = WVWorld{};
    }
    static void FillAll() {
        MATCHSETUP_assignPersonRecords();
        for (WVPlayer& p : gWVWorld.player)
            if (p.bOnField) MATCHSETUP_fillPerson(&p);
    }
};

// With fewer than 11 on a side the records keep their fixed places: the away side and the
// officials are never shifted into the home side's empty records.
TEST_F(PersonAppearance, RecordsKeepTheirPlacesWithFewerPlayers) {
    gAppearancePeople.onPitch[0] = 9;
    FillAll();
    for (int i = 0; i < kWVPersonCount; ++i) {
        const WVPlayer& p = gWVWorld.player[i];
        EXPECT_EQ(p.iTeam, i < 11 ? 0 : i < 22 ? 1 : 2) << i;
        EXPECT_EQ(p.nSlot, i < 22 ? i % 11 : i - 22) << i;
    }
    EXPECT_EQ(gWVWorld.player[8].nPlayerId, 9);
    EXPECT_EQ(gWVWorld.player[9].bOnField, 0);
    EXPECT_EQ(gWVWorld.player[10].bOnField, 0);
    EXPECT_EQ(gWVWorld.player[11].nPlayerId, 101);
    EXPECT_EQ(gWVWorld.player[21].nPlayerId, 111);
    EXPECT_STREQ(gWVWorld.player[22].szJerseyName, "Ref");
    EXPECT_EQ(gWVWorld.general.nPersonsInGroup[0], 9);
    EXPECT_EQ(MATCHSETUP_findPersonByPlayerId(1, 105), 15);
    EXPECT_EQ(MATCHSETUP_findPersonByPlayerId(0, 105), -1);
}

TEST_F(PersonAppearance, PlayersAreDressedFromTheirEntries) {
    gAppearancePeople.captain[0] = 4;
    FillAll();
    const WVPlayer& keeper = gWVWorld.player[0];
    EXPECT_EQ(keeper.bGoalkeeper, 1);
    EXPECT_EQ(keeper.nKitIndex, WV_KIT_HOMEGOALIE);
    EXPECT_EQ(keeper.iRenderingKit, 2);
    EXPECT_EQ(keeper.bGlovesEnabled, 1);
    EXPECT_EQ(keeper.bHandsEnabled, 0);
    const WVPlayer& p = gWVWorld.player[3];
    EXPECT_EQ(p.bGoalkeeper, 0);
    EXPECT_EQ(p.nKitIndex, WV_KIT_HOME);
    EXPECT_EQ(p.iRenderingKit, 10);
    EXPECT_EQ(p.iCrowdKit, 7);
    EXPECT_EQ(gWVWorld.player[14].iCrowdKit, 8);
    EXPECT_EQ(p.nCollarType, 2);
    EXPECT_EQ(p.bSCollar, 1);
    EXPECT_EQ(p.bRCollar, 0);
    EXPECT_EQ(p.bSSocks, 1); // style 5
    EXPECT_EQ(p.accessories.nAccsHeadbandColourAndEnable, 9);
    EXPECT_EQ(p.accessories.nAccsNecklaceColourAndEnable, 0);
    EXPECT_STREQ(p.szJerseyName, "P4");
    EXPECT_EQ(p.nJerseyNumber, 4);
    EXPECT_EQ(p.bNameBottom, 1);
    EXPECT_EQ(p.bShortsNumberLeft, 1);
    EXPECT_EQ(p.bNumberBack, 1);
    // The captain wears the armband; nobody else does.
    EXPECT_EQ(p.bSleeveShortCaptain, 1);
    EXPECT_EQ(p.bSleeveShortLeft, 0);
    EXPECT_EQ(gWVWorld.player[4].bSleeveShortCaptain, 0);
    EXPECT_EQ(gWVWorld.player[4].bSleeveShortLeft, 1);
    // No face of his own: the head id serves head, hair and hair texture, no morphs.
    EXPECT_EQ(p.nHeadTypeID, 33);
    EXPECT_EQ(p.nHairTypeID, 33);
    EXPECT_EQ(p.nHairTextureID, 33);
    EXPECT_EQ(p.bPortraFace, 0);
    EXPECT_EQ(p.headMorphInfo.nNumHeadMorphWeights, 0);
    EXPECT_EQ(p.fallbackHead[0], -3);
    EXPECT_EQ(p.headMorphInfo.bEnableLowMedHairGeo[3], 1);
    EXPECT_EQ(gWVWorld.player[4].headMorphInfo.bEnableLowMedHairGeo[4], 0) << "length 4 has none";
}

TEST_F(PersonAppearance, Officials) {
    FillAll();
    const WVPlayer& referee = gWVWorld.player[22];
    EXPECT_EQ(referee.nHeadTypeID, -1003);
    EXPECT_EQ(referee.nKitIndex, WV_KIT_REF);
    EXPECT_EQ(referee.iRenderingKit, 5);
    EXPECT_EQ(referee.nJerseyNumber, -1);
    EXPECT_EQ(referee.nHeightCm, 178);
    EXPECT_FLOAT_EQ(referee.fVerticalScale, 1.0f);
    EXPECT_EQ(referee.bRCollar, 1);
    EXPECT_EQ(referee.bLoSocks, 1);
    EXPECT_EQ(referee.accessories.nAccsWristtapeLColourAndEnable, 2);
    for (int l : {23, 24})
        EXPECT_EQ(gWVWorld.player[l].bFlagLeft + gWVWorld.player[l].bFlagRight, 1);
    const WVPlayer& manager = gWVWorld.player[25];
    EXPECT_EQ(manager.nKitIndex, WV_KIT_MANAGER);
    EXPECT_EQ(manager.bPortraFace, 1);
    EXPECT_EQ(manager.bSleeveShortLeft, 1);
    int glasses = 0;
    for (int32_t g : manager.bAccsGlassesEnable)
        glasses += g;
    EXPECT_EQ(glasses, 1);
}

// The manager made on the screens wears the face of his appearance code; without one he keeps a
// made-up face.
TEST_F(PersonAppearance, TheManagerWearsTheFaceOfHisCode) {
    static const char* managerCode = nullptr;
    MATCHSETUP_setManagerFaceSource([](char* dna, int size, int look[4]) {
        for (int i = 0; i < 4; ++i)
            look[i] = 0;
        std::snprintf(dna, size_t(size), "%s", managerCode ? managerCode : "");
        return managerCode != nullptr;
    });
    for (const char* code :
         {"S-84S-84S-84S-84S-84S-84S-97V32YZQZYG", static_cast<const char*>(nullptr)}) {
        managerCode = code;
        gWVWorld = WVWorld{};
        FillAll();
        const WVPlayer& manager = gWVWorld.player[25];
        EXPECT_EQ(manager.bPortraFace, 1);
        // Race 1, skin 9 and mouth 5 of the code; every slider neutral.
        EXPECT_EQ(manager.nFaceVariant == 3 && manager.nSkinShade == 9 &&
                      manager.morphChoice[0] == 5 && manager.morphChoice[5] == 7 &&
                      manager.headMorphInfo.aHeadMorphWeights[0] == 0.0f,
                  code != nullptr)
            << (code ? code : "no code");
    }
    MATCHSETUP_setManagerFaceSource(nullptr);
}

// Height scales people up to 10% taller and 2% shorter; weight against the height's expected
// weight widens or narrows them by up to 6%.
TEST_F(PersonAppearance, BodyScaleFromHeightAndWeight) {
    struct Case {
        int height, weight;
        float vertical, horizontal;
    } cases[] = {
        {178, 72, 1.0f, 1.0f},
        {240, 150, 1.1f, 1.153f}, // v 0.3968 capped at 0.1; 150 kg against 97: +0.053
        {240, 170, 1.1f, 1.16f},  // 73 kg over: capped at +0.06
        {140, 40, 0.98f, 0.964f}, // v -0.2432 capped at -0.02; 40 kg against 56: -0.016
        {190, 60, 1.0768f, 1.0608f},
    };
    for (const Case& c : cases) {
        WVPlayer r{};
        r.nHeightCm = c.height;
        r.nWeightKg = c.weight;
        PLAYERSCALE_computeBodyScale(&r);
        EXPECT_NEAR(r.fVerticalScale, c.vertical, 1e-5f) << c.height;
        EXPECT_NEAR(r.fHorizontalScale, c.horizontal, 1e-5f) << c.height;
    }
    // The extremes by slot, and an override of the vertical scale.
    SettingsDatabase::Instance().SetInt("PLAYER_SCALE_USE_EXTREMES", 1);
    WVPlayer odd{};
    odd.nSlot = 3;
    PLAYERSCALE_computeBodyScale(&odd);
    EXPECT_NEAR(odd.fVerticalScale, 1.1f, 1e-5f);
    SettingsDatabase::Instance().SetFloat("PLAYER_VERTICAL_SCALE_OVERRIDE", 1.5f);
    PLAYERSCALE_computeBodyScale(&odd);
    EXPECT_EQ(odd.fVerticalScale, 1.5f);
    EXPECT_NEAR(odd.fHorizontalScale, 1.153f, 1e-5f);
}

TEST_F(PersonAppearance, DebugPlacementShowsEveryNumberAndName) {
    SettingsDatabase::Instance().SetInt("FONTS_DEBUG_PLACEMENT", 1);
    FillAll();
    const WVPlayer& p = gWVWorld.player[5];
    EXPECT_EQ(p.bNumberFront + p.bNumberBack + p.bShortsNumberLeft + p.bShortsNumberRight +
                  p.bNameTop + p.bNameBottom,
              6);
}

// Every point of a person slides along the light onto the ground.
TEST_F(PersonAppearance, ShadowMatrixFlattensAlongTheLight) {
    gWVWorld.lighting.shadowLight[1][0] = 1.0f;
    gWVWorld.lighting.shadowLight[1][1] = -2.0f;
    gWVWorld.lighting.shadowLight[1][2] = 0.5f;
    WVPlayer r{};
    r.position = {10.0f, 0.0f, 20.0f};
    Matrix44 m;
    MATCHSETUP_buildShadowMatrix(1, &r, &m);
    // A point 4 up from the feet lands (4 * 0.5, 0, 4 * 0.25) away from them.
    const float local[4] = {0.0f, 4.0f, 0.0f, 1.0f};
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            out[c] += local[k] * m.m[k][c];
    EXPECT_FLOAT_EQ(out[0], 12.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 21.0f);
    EXPECT_EQ(MATCHSETUP_getRadarColour(3), 0xFF2F3986u);
    EXPECT_EQ(MATCHSETUP_getRadarColour(12), 0xFF000000u);
    EXPECT_EQ(MATCHSETUP_getControllerColourIndex(4), 11);
    EXPECT_EQ(MATCHSETUP_getControllerColourIndex(8), 0);
}

} // namespace
