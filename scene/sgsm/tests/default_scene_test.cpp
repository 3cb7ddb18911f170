// The match scene of the default data set: it compiles, every name binds with no warning, and
// every node's models load from the generated files without a placeholder.
#include "gfx/core/cage.h"
#include "gfx/model/model.h"
#include "scene/rm/rm_entry_points.h"
#include "scene/sgsm/scene_bind.h"
#include "scene/sgsm/tests/scene_fixture.h"
#include "scene/world/world_view.h"
#include "system/hash_table.h"
#include "scene/hud/indicators.h"
#include "scene/system/rm2d.h"
#include "scene/system/sgsm_system.h"
#include "scene/system/texture_pages.h"
#include "scene/sgr/sgr_objects.h"
#include "tools/lib/hud_sheets.h"
#include "tools/lib/scene_models.h"
#include "tools/lib/stadium_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace scene_test;

Tools::SceneSource defaultSceneSource() {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/scene/match.scene");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Tools::SceneSource scene;
    std::string error;
    EXPECT_TRUE(Tools::parseSceneText(text, &scene, &error)) << error;
    return scene;
}

class DefaultScene : public SceneFixture {
  protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ASSERT_TRUE(SCENEBIND_build());
        // The match's own texture pool: the scene's pages are copied into it as in a match.
        ASSERT_TRUE(SGSM_createTexturePool(1));
        for (auto& [name, bytes] : Tools::buildSceneModels())
            MemoryFiles::get().files[name] = bytes;
        // The pitch, goals, stands, crowd, ball and sky, with their textures.
        std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/scene/stadium.txt");
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        Tools::StadiumSource stadium;
        std::string stadiumError;
        ASSERT_TRUE(Tools::parseStadiumSource(text, &stadium, &stadiumError)) << stadiumError;
        std::vector<Tools::NamedFile> files = Tools::buildStadiumModels(stadium, 3570, 5512);
        ASSERT_TRUE(Tools::buildStadiumTextures(stadium, &files, &stadiumError)) << stadiumError;
        for (auto& [name, bytes] : files)
            MemoryFiles::get().files[name] = bytes;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> sheets;
        std::string error;
        ASSERT_TRUE(Tools::buildHudSheets(&sheets, &error)) << error;
        for (auto& [name, bytes] : sheets)
            MemoryFiles::get().files[name] = bytes;
    }
    void TearDown() override {
        SCENEBIND_destroy();
        SceneFixture::TearDown();
        SGSM_destroyTexturePool(); // after the scene objects whose pages it holds
    }
};

TEST_F(DefaultScene, LoadsAndBindsEveryNameWithNoWarning) {
    // The world as the match set-up leaves it: people on the pitch, display ranges given.
    gWVWorld = WVWorld{};
    for (int i = 0; i < kWVPersonCount; ++i) {
        MATRIX_identity(&gWVWorld.player[i].transform);
        gWVWorld.player[i].bOnField = 1;
    }
    gWVWorld.allplayers.high = {-1.0f, 0.0f};
    gWVWorld.allplayers.shadowHigh = {-1.0f, 0.0f};
    const Tools::SceneSource source = defaultSceneSource();
    SGSMScene* scene =
        Run(source, SCENEBIND_resolve, SCENEBIND_resolveFunction, SCENEBIND_resolveCallback);
    ASSERT_NE(scene, nullptr) << SGSM_lastSceneError();
    EXPECT_TRUE(MessagesExceptSlots().empty()) << MessagesExceptSlots().front();
    for (const char* pass :
         {"MPre0", "MRend4", "MRend6", "MRend7", "MRend8", "MOverRend0", "GOverPre0", "TRend0"})
        EXPECT_GE(SGSM_findNode(scene, pass), 0) << pass;
    int players = 0;
    for (const SGSMNode& n : scene->nodes) {
        EXPECT_EQ(n.active, 1);
        for (const SGSMModel& m : n.models)
            EXPECT_NE(m.model, nullptr) << m.name;
        if (n.tag && std::string(n.tag) == "plr") {
            EXPECT_EQ(n.transform, &gWVWorld.player[players].transform);
            EXPECT_EQ(n.user, &gWVWorld.player[players]);
            ++players;
        }
    }
    EXPECT_EQ(players, kWVPersonCount);
    // The indicators bound before the HUD, with the frames the HUD and markers draw.
    RM2DSpriteSheet* indicators = RMINDICATOR_getMainSheet();
    ASSERT_NE(indicators, nullptr);
    for (const char* frame : {"et_4", "advt", "qvwk", "crnr", "pb_f", "oscr", "targ"})
        EXPECT_NE(RM2D_findFrame(indicators, SGSM_fourCC(frame)), nullptr) << frame;
    ASSERT_NE(RMINDICATOR_getCompetitionSheet(), nullptr);
    EXPECT_NE(RM2D_findFrame(RMINDICATOR_getCompetitionSheet(), SGSM_fourCC("star")), nullptr);

    // Every person on the pitch draws, and so do the pitch, the stands and their crowd, the
    // boards, the goals and the ball.
    rec::GetLog().clear();
    SGR_beginFrame(1);
    SGSM_runScene(scene, 1);
    SGSM_drawPasses(scene);
    SGR_endFrame();
    EXPECT_GE(Draws(), size_t(kWVPersonCount + 20));
    gWVWorld = WVWorld{};
}

// The widest the head of a person's near model reaches across (its morph channel's first
// record: the head mesh), in model units.
float headHalfWidth(const SGRPart* part) {
    const uint32_t* table = part->model->morphChannels.get();
    if (!table) return 0.0f;
    const uint32_t* record = table + 1 + 2; // the first entry's first record
    const int count = int(int16_t(record[1] & 0xFFFF));
    const auto* data = Ptr32<const uint8_t>::fromWord(record[3]);
    float widest = 0.0f;
    for (int v = 0; v < count; ++v) {
        float x;
        std::memcpy(&x, data + size_t(v) * Tools::kModelVertexStride, sizeof x);
        widest = std::max(widest, std::fabs(x));
    }
    return widest;
}

// A person who hands the scene head-morph weights (a created player's face) gets the morph base
// of the near model with its targets applied: his face width weight makes his head wider than
// that of a person without weights, who keeps the plain model.
TEST_F(DefaultScene, APersonWithHeadMorphWeightsHasHisShapedHeadInTheMatch) {
    gWVWorld = WVWorld{};
    for (int i = 0; i < kWVPersonCount; ++i) {
        MATRIX_identity(&gWVWorld.player[i].transform);
        gWVWorld.player[i].bOnField = 1;
    }
    gWVWorld.allplayers.high = {-1.0f, 0.0f};
    WVHeadMorphInfo& face = gWVWorld.player[0].headMorphInfo;
    face.nNumHeadMorphWeights = kWVHeadMorphWeights;
    face.aHeadMorphWeights[10] = 7.0f; // face width at the slider's end
    SGSMScene* scene = Run(defaultSceneSource(), SCENEBIND_resolve, SCENEBIND_resolveFunction,
                           SCENEBIND_resolveCallback);
    ASSERT_NE(scene, nullptr) << SGSM_lastSceneError();
    const SGRPart* near[2] = {nullptr, nullptr};
    for (const SGSMNode& n : scene->nodes)
        for (int person = 0; person < 2; ++person)
            if (n.user == &gWVWorld.player[person] && !n.models.empty())
                near[person] = n.models[0].model;
    ASSERT_NE(near[0], nullptr);
    ASSERT_NE(near[1], nullptr);
    EXPECT_STREQ(near[0]->name, "data/scene/playermorph_base.o");
    EXPECT_STREQ(near[1]->name, "data/scene/player.o");
    const float shaped = headHalfWidth(near[0]), plain = headHalfWidth(near[1]);
    EXPECT_GT(plain, 4.0f);
    EXPECT_GT(shaped, plain + 1.0f);
    gWVWorld = WVWorld{};
}

// The entry points with nothing to do are bound to one shared empty function, and the pitch
// lines' init and render names to one body.
TEST(SceneBindTable, EmptyEntryPointsShareOneFunction) {
    ASSERT_TRUE(SCENEBIND_build());
    for (const char* name :
         {"RMFOG_init", "RMSCREENFX_purge", "RMPLAYER_purge", "RMTELESTRATOR_init",
          "RMTELESTRATOR_render", "RMTELESTRATOR_purge", "RMPITCH_preRender", "RMPITCH_purge",
          "RMCORNER_purge", "RMCLOCK_purge", "RMLINE_purge"})
        EXPECT_EQ(SCENEBIND_resolveFunction(name), reinterpret_cast<void*>(&RM_emptyEntry)) << name;
    EXPECT_EQ(SCENEBIND_resolveFunction("RMLINE_render"), reinterpret_cast<void*>(&RMLINE_init));
    SCENEBIND_destroy();
}

// The binding table's names address the world record as their text says.
TEST(SceneBindTable, NamesAddressTheWorldRecord) {
    ASSERT_TRUE(SCENEBIND_build());
    sceneMessages().clear();
    SGSM_setTraceListener(collectSceneMessage);
    EXPECT_EQ(SCENEBIND_resolve("kit[WV_KIT_REF].kitID"), &gWVWorld.kit[WV_KIT_REF].kitID);
    EXPECT_EQ(SCENEBIND_resolve("kit[WV_KIT_LINESMEN].kitID"),
              SCENEBIND_resolve("kit[WV_KIT_REF].kitID"));
    EXPECT_EQ(SCENEBIND_resolve("player[25].transform"), &gWVWorld.player[25].transform);
    EXPECT_EQ(SCENEBIND_resolve("player[3].headMorphInfo.aHeadMorphWeights"),
              &gWVWorld.player[3].headMorphInfo.aHeadMorphWeights[0]);
    EXPECT_EQ(SCENEBIND_resolve("ball.high.fNear"), &gWVWorld.ball.high.fNear);
    EXPECT_EQ(SCENEBIND_resolve("LOADCB_initscene"), reinterpret_cast<void*>(&LOADCB_empty));
    EXPECT_TRUE(sceneMessages().empty());
    EXPECT_EQ(SCENEBIND_resolve("_stad"), nullptr);
    EXPECT_EQ(SCENEBIND_resolve("player[26].transform"), nullptr);
    EXPECT_EQ(SCENEBIND_resolve("Player[3].transform"), nullptr);
    // A name whose hash equals a table name's is still unknown.
    ASSERT_EQ(System::HASHTABLE::Hash("{Dro", 5381), System::HASHTABLE::Hash("zero", 5381));
    EXPECT_EQ(SCENEBIND_resolve("{Dro"), nullptr);
    ASSERT_EQ(sceneMessages().size(), 4u);
    EXPECT_EQ(sceneMessages()[1], "WARNING: couldn't bind 'player[26].transform' to a variable!\n");
    // Functions the runner calls bind only to functions of their kind.
    sceneMessages().clear();
    EXPECT_EQ(SCENEBIND_resolveFunction("RMBALL_init"), reinterpret_cast<void*>(&RMBALL_init));
    EXPECT_EQ(SCENEBIND_resolveCallback("LOADCB_doneplayers"),
              reinterpret_cast<void*>(&LOADCB_empty));
    EXPECT_TRUE(sceneMessages().empty());
    EXPECT_EQ(SCENEBIND_resolveFunction("zero"), nullptr);
    EXPECT_EQ(SCENEBIND_resolveFunction("LOADCB_initscene"), nullptr);
    EXPECT_EQ(SCENEBIND_resolveCallback("RMBALL_init"), nullptr);
    EXPECT_EQ(sceneMessages().size(), 3u);
    SGSM_setTraceListener(nullptr);
    SCENEBIND_destroy();
    EXPECT_EQ(SCENEBIND_resolve("zero"), nullptr);
}

} // namespace
