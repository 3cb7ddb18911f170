// The face editor's natives through the native protocol: the appearance code both ways, slider
// and part edits on the viewed person, the piece counts of the default data set, and a player of
// the default database loaded for editing and viewed with a code.
#include "frontend/gui_player_viewer.h"
#include "frontend/tests/default_databases.h"
#include "frontend/tests/reply_values.h"
#include "frontend/native_table.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/db_engine.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "platform/mem/tests/heap_checked_test.h"
#include "scene/people/face_dna.h"
#include "scene/people/fe_player_viewer.h"
#include "scene/world/world_view.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/data_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

namespace face_edit_native_test {

std::string callFaceNative(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

using frontend_test::replyValue;

// A reply value as the scripts read it: the protocol's escapes undone.
std::string unescapeReply(std::string text) {
    const std::pair<const char*, char> escapes[] = {{"%24", '$'}, {"%26", '&'}, {"%2B", '+'},
                                                    {"%3D", '='}, {"%3F", '?'}, {"%25", '%'}};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        bool done = false;
        for (const auto& [code, c] : escapes)
            if (text.compare(i, 3, code) == 0) {
                out += c;
                i += 2;
                done = true;
                break;
            }
        if (!done) out += text[i];
    }
    return out;
}

std::string joinValues(const std::vector<int>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text;
}

// 33 sliders at 7 and the given 16 parts.
std::vector<int> lookValues(const std::vector<int>& parts) {
    std::vector<int> v(33, 7);
    v.insert(v.end(), parts.begin(), parts.end());
    return v;
}

// Counts of the viewer's face and texture work, with a scene that always loads.
int gFaceFaceApplied = 0, gFaceTexturesReloaded = 0;
const FEViewerHooks kFaceCountingHooks{
    [](int) { return true; }, [](WVPlayer*, int) { ++gFaceFaceApplied; }, [] {},
    [](const FEViewerRect&, float) {}, [](int) { ++gFaceTexturesReloaded; }};

class FaceEditNatives : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(32 << 20), 0);
        SettingsDatabase::Instance().ResetForTests();
        gWVWorld = WVWorld{};
        GUIPLAYERVIEWER_reset();
        FEPLAYER_shutdown();
        FEPLAYER_setHooks(&kFaceCountingHooks);
        gFaceFaceApplied = gFaceTexturesReloaded = 0;
    }
    void TearDown() override {
        FEPLAYER_shutdown();
        FEPLAYER_setHooks(&FEPLAYER_defaultHooks());
        FEPLAYER_resetSavedRecord();
        gWVWorld = WVWorld{};
        MEM_reset();
    }
    WVPlayer& person() { return gWVWorld.player[0]; }
};

class FaceDnaCode : public HeapCheckedTest {};

TEST_F(FaceDnaCode, EncodesPacksAndLimitsAsTheStoredCodesRead) {
    struct Case {
        std::vector<int> values;
        const char* text;
    } cases[] = {
        {std::vector<int>(49, 0), "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"},
        {lookValues(std::vector<int>(16, 0)), "S-84S-84S-84S-84S-84S-84S-5BBBBBBBBBB"},
        {lookValues({1, 3, 2, 4, 1, 3, 5, 6, 7, 2, 3, 1, 4, 2, 1, 9}),
         "S-84S-84S-84S-84S-84S-84S-97V32YZQZYG"},
    };
    for (const Case& c : cases) {
        const std::string text = callFaceNative("GuiGetDNAString?v=" + joinValues(c.values));
        EXPECT_EQ(text, c.text);
        const std::string reply = callFaceNative(std::string("GuiSetDNAString?dna=") + c.text);
        for (int s = 0; s < 33; ++s)
            EXPECT_EQ(replyValue(reply, "aSliders" + std::to_string(s)),
                      std::to_string(c.values[size_t(s)]))
                << c.text << " slider " << s;
        EXPECT_EQ(replyValue(reply, "hair"), std::to_string(c.values[41])) << c.text;
        EXPECT_EQ(replyValue(reply, "skin"), std::to_string(c.values[48])) << c.text;
    }
    // Too large for its field: cut on encoding, then held to the field's limit by race.
    struct Limit {
        int field, value, race;
        const char* name;
        const char* decoded;
    } limits[] = {
        {0, 15, 0, "aSliders0", "14"},
        {37, 5, 1, "ears", "1"},
        {37, 5, 0, "ears", "5"},
        {45, 7, 2, "forhead", "3"},
        {0, 16, 0, "aSliders0", "0"},
        // A stored code's forehead 4 of race 1 reads back as 3, as the codes already stored
        // were always read.
        {45, 4, 1, "forhead", "3"},
    };
    for (const Limit& l : limits) {
        std::vector<int> v = lookValues(std::vector<int>(16, 0));
        v[size_t(l.field)] = l.value;
        v[47] = l.race;
        const std::string text =
            unescapeReply(callFaceNative("GuiGetDNAString?v=" + joinValues(v)));
        EXPECT_EQ(replyValue(callFaceNative("GuiSetDNAString?dna=" + text), l.name), l.decoded)
            << l.name << " " << l.value;
    }
    // A short or foreign text still decodes (as symbol 0 beyond its end and for strangers).
    EXPECT_EQ(replyValue(callFaceNative("GuiSetDNAString?dna=S-8"), "aSliders0"), "7");
    EXPECT_EQ(replyValue(callFaceNative("GuiSetDNAString?dna=S-8"), "aSliders3"), "6");
    EXPECT_EQ(replyValue(callFaceNative("GuiSetDNAString?dna=S-8"), "aSliders4"), "0");
    EXPECT_EQ(replyValue(callFaceNative("GuiSetDNAString?dna=!!!!"), "race"), "0");
    // A request without the text is refused: no reply at all.
    EXPECT_EQ(callFaceNative("GuiSetDNAString"), "");
}

// A list of any other length than the code's 49 fields makes no code, and says so.
TEST_F(FaceDnaCode, AListOfAnotherLengthMakesNoCode) {
    for (const size_t count : {size_t(48), size_t(50), size_t(1), size_t(0)}) {
        SCOPED_TRACE(count);
        const std::vector<int> values(count, 3);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const std::string text = callFaceNative("GuiGetDNAString?v=" + joinValues(values));
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(text, "");
        EXPECT_NE(said.find("appearance code takes 49"), std::string::npos) << said;
    }
    EXPECT_EQ(callFaceNative("GuiGetDNAString?v=" + joinValues(std::vector<int>(49, 0))).size(),
              37u);
}

TEST_F(FaceEditNatives, SlidersAndPartsReachTheRecordAndNothingOutsideIt) {
    WVPlayer& p = person();
    for (float& w : p.headMorphInfo.aHeadMorphWeights)
        w = -1.0f;
    struct Case {
        const char* call;
        int weight; // index of the weight to check, -1 for none
        float value;
        int ageSlot; // expected morphChoice[5] after the call
    } cases[] = {
        {"GuiSetFaceParam?a=11&b=3&c=10&d=0", 11, 3.0f, 0},
        {"GuiSetFaceParam?a=11&b=0&c=10&d=6", 10, 6.0f, 0},
        {"GuiSetFaceParam?a=51&b=4&c=65&d=0", 51, -1.0f, 3},
        {"GuiSetFaceParam?a=51&b=0&c=65&d=5", 51, -1.0f, 12},
        {"GuiSetFaceParam?a=51&b=0&c=65&d=0", 51, -1.0f, 7},
        // Indices the weights do not have write nothing (and nothing beside them).
        {"GuiSetFaceParam?a=-1&b=9&c=70&d=9", 64, -1.0f, 7},
        // A request without the up pair is refused and writes nothing.
        {"GuiSetFaceParam?a=99999&b=9", 0, -1.0f, 7},
    };
    for (const Case& c : cases) {
        callFaceNative(c.call);
        if (c.weight >= 0) {
            EXPECT_EQ(p.headMorphInfo.aHeadMorphWeights[c.weight], c.value) << c.call;
        }
        EXPECT_EQ(p.morphChoice[5], c.ageSlot) << c.call;
    }

    // Parts: feature slots, race code and skin tone, hair flags.
    struct Part {
        const char* call;
        int32_t* field;
        int expected;
    } parts[] = {
        {"GuiSetFaceTexture?t=6&v=3", &p.morphChoice[0], 3},
        {"GuiSetFaceTexture?t=2&v=4", &p.faceChoice[1], 4},
        {"GuiSetFaceTexture?t=11&v=2", &p.faceChoice[0], 2},
        {"GuiSetFaceTexture?t=15&v=9", &p.nSkinShade, 9},
        {"GuiSetFaceTexture?t=9&v=2", &p.nHairColourID, 3},
        {"GuiSetFaceTexture?t=14&v=1", &p.nFaceVariant, 3},
        {"GuiSetFaceTexture?t=14&v=7", &p.nFaceVariant, -1},
        {"GuiSetFaceTexture?t=99&v=5", &p.nFaceVariant, -1},
    };
    for (const Part& c : parts) {
        callFaceNative(c.call);
        EXPECT_EQ(*c.field, c.expected) << c.call;
    }
    const auto hairFlags = [&p] {
        std::vector<std::pair<int, int>> on;
        for (int t = 0; t < 2; ++t)
            for (int s = 0; s < 15; ++s)
                if (p.headMorphInfo.bEnableHairGeo[t][s]) on.emplace_back(t, s);
        return on;
    };
    callFaceNative("GuiSetFaceTexture?t=14&v=2"); // race code 0, tone 1
    callFaceNative("GuiSetFaceTexture?t=8&v=4");
    EXPECT_EQ(p.nHairTextureID, 5);
    callFaceNative("GuiSetFaceTexture?t=14&v=0"); // race code 1, tone 2
    EXPECT_EQ(hairFlags(), (std::vector<std::pair<int, int>>{{1, 4}}));
    // A style the models do not have shows no hair rather than writing past the flags.
    callFaceNative("GuiSetFaceTexture?t=8&v=40");
    EXPECT_TRUE(hairFlags().empty());
    callFaceNative("GuiSetFaceTexture?t=8&v=-3");
    EXPECT_TRUE(hairFlags().empty());
}

TEST_F(FaceEditNatives, BulkSettingMatchesTheCodeOfTheSameLookAndCopesWithShortLists) {
    // Sliders 0 and 14 at the ends, slider 32 (the age) at 3, parts with hair and a race, all
    // within the race's limits.
    std::vector<int> values = lookValues({1, 3, 2, 4, 1, 3, 5, 6, 7, 2, 3, 1, 3, 2, 1, 9});
    values[8] = 0;  // halves 0 (down) and 1 (up)
    values[7] = 14; // halves 2 and 8
    values[32] = 3; // age 3
    const std::string dna =
        unescapeReply(callFaceNative("GuiGetDNAString?v=" + joinValues(values)));
    std::vector<int> halves(66, 0);
    halves[0] = 7;
    halves[8] = 7;
    halves[51] = 4;
    std::vector<int> parts(values.begin() + 33, values.end());
    callFaceNative("GuiSetPortraBulk?w=" + joinValues(halves) + "&p=" + joinValues(parts));
    const WVPlayer bulk = person();
    EXPECT_EQ(bulk.morphChoice[5], 3);
    EXPECT_EQ(bulk.headMorphInfo.aHeadMorphWeights[0], 7.0f);
    EXPECT_EQ(bulk.headMorphInfo.aHeadMorphWeights[51], 0.0f) << "the age pair is no morph";
    EXPECT_EQ(bulk.nFaceVariant, 3);
    EXPECT_EQ(bulk.headMorphInfo.skinToneMod, 1) << "race code 3";
    EXPECT_EQ(bulk.headMorphInfo.bEnableHairGeo[0][7], 1);

    // The same look from its code, onto the saved person of a viewer not loaded: the same face.
    callFaceNative("GuiViewDNAString?dna=" + dna + "&id=0");
    const WVPlayer& saved = FEPLAYER_getSavedRecord();
    for (int i = 0; i < kWVHeadMorphWeights; ++i)
        EXPECT_EQ(saved.headMorphInfo.aHeadMorphWeights[i], bulk.headMorphInfo.aHeadMorphWeights[i])
            << i;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(saved.morphChoice[i], bulk.morphChoice[i]) << i;
    EXPECT_EQ(saved.faceChoice[0], bulk.faceChoice[0]);
    EXPECT_EQ(saved.faceChoice[1], bulk.faceChoice[1]);
    EXPECT_EQ(saved.nHairTextureID, bulk.nHairTextureID);
    EXPECT_EQ(saved.nHairColourID, bulk.nHairColourID);
    EXPECT_EQ(saved.nSkinShade, bulk.nSkinShade);
    EXPECT_EQ(std::memcmp(&saved.headMorphInfo.bEnableHairGeo, &bulk.headMorphInfo.bEnableHairGeo,
                          sizeof bulk.headMorphInfo.bEnableHairGeo),
              0);

    // Short and empty lists give the missing items as 0 and write within the record.
    person().headMorphInfo.aHeadMorphWeights[5] = 2.0f;
    callFaceNative("GuiSetPortraBulk?w=1,2,3&p=0,1");
    EXPECT_EQ(person().headMorphInfo.aHeadMorphWeights[1], 2.0f);
    EXPECT_EQ(person().headMorphInfo.aHeadMorphWeights[2], 0.0f) << "the last item is not a weight";
    EXPECT_EQ(person().headMorphInfo.aHeadMorphWeights[5], 2.0f) << "beyond the list: kept";
    EXPECT_EQ(person().morphChoice[6], 1);
    callFaceNative("GuiSetPortraBulk");
    EXPECT_EQ(person().morphChoice[5], 7);
    // Longer lists than the screens send: the items past the weights and parts are not read.
    std::vector<int> many(90, 2);
    callFaceNative("GuiSetPortraBulk?w=" + joinValues(many) + "&p=" + joinValues(many));
    EXPECT_EQ(person().headMorphInfo.aHeadMorphWeights[64], 2.0f);
    EXPECT_EQ(person().morphChoice[5], 5) << "the age pair's down half";
}

TEST_F(FaceEditNatives, ALoadedViewerShowsEachEditAndReloadsOnlyWhereTheLookNeedsIt) {
    ASSERT_EQ(callFaceNative("GuiInit3DPlayer"), "");
    ASSERT_EQ(callFaceNative("GuiPZModelIsLoaded"), "1");
    struct Case {
        const char* call;
        int faces, reloads;
    } cases[] = {
        {"GuiSetFaceTexture?t=6&v=1", 1, 0},         {"GuiSetFaceTexture?t=8&v=1", 1, 1},
        {"GuiSetFaceTexture?t=9&v=1", 1, 1},         {"GuiSetFaceParam?a=1&b=2&c=3&d=0", 0, 1},
        {"GuiSetFaceParam?a=51&b=2&c=65&d=0", 1, 1}, {"GuiSetPortraBulk?w=0,0&p=0", 1, 1},
    };
    for (const Case& c : cases) {
        gFaceFaceApplied = gFaceTexturesReloaded = 0;
        callFaceNative(c.call);
        EXPECT_EQ(gFaceFaceApplied, c.faces) << c.call;
        EXPECT_EQ(gFaceTexturesReloaded, c.reloads) << c.call;
    }
}

TEST_F(FaceEditNatives, TheManagerTakesTheCodesFaceAndHisProfilesLook) {
    const std::string dna = "S-84S-84S-84S-84S-84S-84S-97V32YZQZYG";
    for (const bool loaded : {true, false}) {
        SCOPED_TRACE(loaded);
        FEPLAYER_shutdown();
        FEPLAYER_resetSavedRecord();
        gWVWorld = WVWorld{};
        if (loaded) {
            ASSERT_EQ(callFaceNative("GuiInit3DManager"), "");
            ASSERT_EQ(callFaceNative("GuiPZModelIsLoaded"), "1");
        } else {
            GUIPLAYERVIEWER_reset();
            callFaceNative("GuiInit3DManager");
            FEPLAYER_shutdown();
        }
        WVPlayer& manager = loaded ? gWVWorld.player[1] : *FEPLAYER_getSavedPlayer();
        manager.accessories.nAccsHeadbandColourAndEnable = 3;
        manager.bAccsGlassesEnable[4] = 1;
        SettingsDatabase::Instance().SetInt("MANAGER_BODY", 2);
        callFaceNative("GuiViewDNAString?dna=" + dna + "&id=123");
        EXPECT_EQ(manager.nFaceVariant, 3);
        EXPECT_EQ(manager.nKitIndex, WV_KIT_MANAGER);
        EXPECT_EQ(manager.iRenderingKit, 22) << "the body setting before the profile's";
        EXPECT_EQ(manager.accessories.nAccsHeadbandColourAndEnable, 0);
        EXPECT_EQ(manager.bAccsGlassesEnable[4], 0);
        EXPECT_EQ(gWVWorld.player[0].nFaceVariant, 0) << "the player's record is not touched";
        SettingsDatabase::Instance().ResetForTests();
    }
}

TEST(FaceEditDates, CalendarDatesComeBackFromTheirDayNumbers) {
    for (const auto& [y, m, d] : std::vector<std::tuple<int, int, int>>{
             {1582, 10, 15}, {1985, 2, 28}, {2000, 2, 29}, {2004, 9, 1}, {1999, 12, 31}}) {
        int year = 0, month = 0, day = 0;
        GameDate::fromYMD(y, m, d).toYMD(&year, &month, &day);
        EXPECT_EQ(std::make_tuple(year, month, day), std::make_tuple(y, m, d));
    }
}

// The default data set's databases in a temporary data root, loaded as the front end loads them.
class FaceEditDefaultData : public FaceEditNatives {
  protected:
    // The databases are written once for the suite; each test loads them afresh.
    static void SetUpTestSuite() { built_ = frontend_test::DefaultDatabases::Build(); }
    static void TearDownTestSuite() { frontend_test::DefaultDatabases::Remove(); }
    void SetUp() override {
        FaceEditNatives::SetUp();
        ASSERT_TRUE(built_);
        started_ = true;
        ASSERT_TRUE(frontend_test::DefaultDatabases::Start());
    }
    void TearDown() override {
        if (started_) frontend_test::DefaultDatabases::Stop();
        FaceEditNatives::TearDown();
    }
    // A player of the default world (the first "players" row) and one of his fields.
    static int firstPlayer() {
        DB::Query q = GAMEDB_getInterface()->table("players");
        DB::ResultSet* rs = q.execute();
        const int id = rs && rs->count() > 0 ? rs->row(0).getInt("playerid") : -1;
        if (rs) rs->release();
        q.release();
        return id;
    }
    static int playerField(const char* table, int id, const char* field) {
        DB::Query q = GAMEDB_getInterface()->table(table);
        q.where(DB::FieldEquals("playerid", id));
        DB::ResultSet* rs = q.execute();
        const int v = rs && rs->count() > 0 ? rs->row(0).getInt(field) : -99999;
        if (rs) rs->release();
        q.release();
        return v;
    }
    static inline bool built_ = false;
    bool started_ = false;
};

TEST_F(FaceEditDefaultData, PieceCountsFollowTheDefaultFacePieces) {
    for (int race = 0; race < 4; ++race) {
        for (const char* native : {"GuiGetNumFaceTextures", "GuiGetNumManagerFaceTextures"}) {
            const bool manager = std::string(native).find("Manager") != std::string::npos;
            const std::string reply =
                callFaceNative(std::string(native) + "?race=" + std::to_string(race));
            SCOPED_TRACE(reply);
            const std::string colours = manager ? "6" : "4";
            const char* expected[16] = {"1",
                                        "1",
                                        colours.c_str(),
                                        "1",
                                        "1",
                                        "1",
                                        "1",
                                        "1",
                                        "1",
                                        colours.c_str(),
                                        "1",
                                        colours.c_str(),
                                        "1",
                                        "1",
                                        "1",
                                        "16"};
            for (int part = 0; part < 16; ++part)
                EXPECT_EQ(replyValue(reply, "number" + std::to_string(part)), expected[part])
                    << native << " race " << race << " part " << part;
            EXPECT_EQ(replyValue(reply, "arr_nelements"), "16");
        }
    }
    EXPECT_EQ(replyValue(callFaceNative("GuiGetHairStylesToExcludeForManager?r=0"),
                         "hairStylesToExclude1"),
              "8");
    EXPECT_EQ(replyValue(callFaceNative("GuiGetHairStylesToExcludeForManager?r=3"),
                         "hairStylesToExclude1"),
              "9");
}

TEST_F(FaceEditDefaultData, APlayerLoadsWithHisListsAndCodeAndIsViewedWithHisBody) {
    const int id = firstPlayer();
    ASSERT_GT(id, 0);
    const std::string dna = "S-84S-84S-84S-84S-84S-84S-97V32YZQZYG";
    {
        // The default world's players have no code of their own: this one is given one.
        DB::TextFieldValue text("dna", dna.c_str());
        DB::RowInserter inserter =
            GAMEDB_getInterface()->openWriter(DB::RowKey("playerid", id)).insertInto("dna");
        ASSERT_TRUE(inserter.insert({&text}));
    }
    const std::string reply = callFaceNative("GuiLoadCreatedPlayer?id=" + std::to_string(id));
    SCOPED_TRACE(reply);
    struct Listed {
        const char* property;
        const char* table;
        const char* field;
    } listed[] = {
        {"aAttrib0", "players", "acceleration"},
        {"aAttrib2", "players", "anticipation"},
        {"aAttrib5", "players", "playercomposure"},
        {"aAttrib15", "players", "gkpositioning"},
        {"aAttrib22", "players", "tackling"},
        {"aAccessory0", "players", "accessoryid1"},
        {"aAccessory9", "players", "accessorycolor5"},
        {"aPlayerInfo2", "players", "height"},
        {"aPlayerInfo3", "players", "weight"},
        {"aTeamInfo0", "players", "preferredposition1"},
        {"aTeamInfo2", "players", "shoecolor"},
        {"aTeamInfo3", "teamplayerlinks", "jerseynumber"},
        {"aTeamInfo4", "teamplayerlinks", "teamid"},
    };
    for (const Listed& l : listed)
        EXPECT_EQ(replyValue(reply, l.property), std::to_string(playerField(l.table, id, l.field)))
            << l.property;
    EXPECT_EQ(replyValue(reply, "aPlayerInfo8"), std::to_string(id));
    EXPECT_EQ(replyValue(reply, "dnaString"), dna);
    EXPECT_EQ(person().nHeightCm, playerField("players", id, "height"));
    EXPECT_EQ(callFaceNative("GuiLoadCreatedPlayer?id=-5"), "") << "no such player";

    // Viewed in a loaded viewer: his code's face, his body and his team's kit.
    ASSERT_EQ(callFaceNative("GuiInit3DPlayer"), "");
    person().nHeightCm = 150;
    callFaceNative("GuiViewDNAString?dna=" + dna + "&id=" + std::to_string(id));
    EXPECT_EQ(person().nHeightCm, playerField("players", id, "height"));
    EXPECT_EQ(person().nJerseyNumber, playerField("teamplayerlinks", id, "jerseynumber"));
    EXPECT_EQ(GUIPLAYERVIEWER_team(), playerField("teamplayerlinks", id, "teamid"));
    EXPECT_EQ(person().nFaceVariant, 3) << "race 1 of the code";
    EXPECT_EQ(person().nSkinShade, 9);
    // An unknown player keeps the body he has but still takes the face.
    callFaceNative("GuiViewDNAString?dna=BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB&id=-5");
    EXPECT_EQ(person().nHeightCm, playerField("players", id, "height"));
    EXPECT_EQ(person().nFaceVariant, 1) << "race 0 of the code";
}

} // namespace face_edit_native_test
