// The create-a-player screen's 3-D viewer started, drawn and stopped through its natives: the
// viewer's scene (compiled from the data set's own text), the player model and its textures and
// the face pieces served from memory, drawn offscreen with OpenGL through EGL.
#include "frontend/gui_player_viewer.h"
#include "frontend/native_table.h"
#include "scene/people/face_textures.h"
#include "scene/people/fe_player_viewer.h"
#include "scene/people/fe_viewer_scene.h"
#include "scene/people/tests/player_model_scene.h"
#include "scene/sgsm/tests/scene_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/scene_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kViewerShotWidth = 320, kViewerShotHeight = 240;
// The menu behind the viewer, as the captured pixels show it.
constexpr uint32_t kViewerMenuBlue = 0x0000FFu;

void viewerPumpFiles() {
    scene_test::MemoryFiles::get().pump();
}

class PlayerViewerNatives : public people_test::PlayerModelScene {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartPlayerScene("viewer", kViewerShotWidth, kViewerShotHeight));
        if (IsSkipped()) return;
        gWVWorld = WVWorld{};
        auto& files = scene_test::MemoryFiles::get().files;
        files.clear();
        std::ifstream text(std::string(PITCHSIDE_SOURCE_DIR) + "/data/scene/frontend.scene");
        const std::string source((std::istreambuf_iterator<char>(text)),
                                 std::istreambuf_iterator<char>());
        Tools::SceneSource scene;
        std::string error;
        ASSERT_TRUE(Tools::parseSceneText(source, &scene, &error)) << error;
        files["data/FEscene.cs"] = Tools::buildCompiledScene(scene);
        for (auto& [name, bytes] : Tools::buildSceneModels())
            files[name] = bytes;
        ASSERT_TRUE(Tools::buildPlayerTextureSet(&files["data/scene/plr_tex.fsh"], &error))
            << error;
        std::vector<Tools::BigMember> faces;
        ASSERT_TRUE(Tools::buildFacePieces(&faces, &error)) << error;
        ASSERT_TRUE(Tools::buildBigArchive(faces, {}, &files["data/portraFE.big"], &error))
            << error;
        static const SGSMFileSource memory{
            &scene_test::MemoryFiles::request, &scene_test::MemoryFiles::requestInto,
            &scene_test::MemoryFiles::exists, &scene_test::MemoryFiles::fileSize,
            &scene_test::MemoryFiles::release};
        SGSM_setFileSource(&memory);
        FEVIEWER_setPumpLoads(&viewerPumpFiles);
        FEPLAYER_setHooks(&FEPLAYER_defaultHooks());
        GUIPLAYERVIEWER_reset();
    }
    void TearDown() override {
        if (!IsSkipped()) {
            FEPLAYER_shutdown();
            FEVIEWER_setPumpLoads(nullptr);
            SGSM_setFileSource(nullptr);
            scene_test::MemoryFiles::get().files.clear();
        }
        StopPlayerScene([] {});
        gWVWorld = WVWorld{};
    }

    // One front-end frame with the viewer drawn, as 0xRRGGBB pixels.
    std::vector<uint32_t> ViewerFrame() {
        SGR_setClearColour(0.0f, 0.0f, 1.0f);
        SGR_beginFrame(1);
        FEViewerInput idle{};
        for (int& a : idle.axis2)
            a = 127;
        FEPLAYER_draw(kViewerShotWidth, kViewerShotHeight, idle);
        return EndFrameWithPixels();
    }
};

TEST_F(PlayerViewerNatives, ThePlayerStandsWhereTheViewerProjectsHimUntilTheViewerShutsDown) {
    EXPECT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "0");
    EXPECT_EQ(std::string(GUI::callNative("GuiInit3DPlayer").c_str()), "");
    ASSERT_EQ(std::string(GUI::callNative("guipzmodelisloaded").c_str()), "1");
    EXPECT_EQ(gWVWorld.player[0].bOnField, 1) << "the viewed player";
    EXPECT_EQ(gWVWorld.player[1].bOnField, 0) << "the manager is not shown";

    const std::vector<uint32_t> pixels = ViewerFrame();
    ASSERT_EQ(pixels.size(), size_t(kViewerShotWidth * kViewerShotHeight));
    const auto lit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= kViewerShotWidth || y >= kViewerShotHeight) return false;
        return pixels[size_t(y * kViewerShotWidth + x)] != kViewerMenuBlue;
    };
    // The default model is 180 units tall and the viewer's camera at full body shows him from
    // the knees to the shoulders: his chest where the viewer projects it, and the menu beside him.
    const auto litAround = [&](float x, float height) {
        const float point[3] = {x, height, 0.0f};
        float screen[2];
        EXPECT_TRUE(FEPLAYER_projectPoint(point, screen));
        int count = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                count += lit(int(screen[0]) + dx, int(screen[1]) + dy);
        return count;
    };
    for (const float height : {100.0f, 120.0f}) {
        EXPECT_EQ(litAround(0.0f, height), 25) << "the chest at height " << height;
        EXPECT_EQ(litAround(60.0f, height), 0) << "beside him at height " << height;
    }
    // Nothing is drawn outside the viewer's viewport, and the viewport is not cleared: the menu
    // beside and behind the person stays as it was.
    const FEViewerRect vp = FEPLAYER_viewport();
    int outside = 0, inside = 0;
    for (int y = 0; y < kViewerShotHeight; ++y)
        for (int x = 0; x < kViewerShotWidth; ++x) {
            if (!lit(x, y)) continue;
            const bool in = x >= vp.x && x < vp.x + vp.width && y >= vp.y && y < vp.y + vp.height;
            ++(in ? inside : outside);
        }
    EXPECT_GT(inside, 200);
    EXPECT_LT(inside, vp.width * vp.height / 2);
    EXPECT_EQ(outside, 0);

    EXPECT_EQ(std::string(GUI::callNative("GuiShutdown3DPlayer").c_str()), "");
    EXPECT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "0");
    EXPECT_EQ(gWVWorld.player[0].nHeightCm, 180);
    EXPECT_EQ(gWVWorld.player[0].nWeightKg, 75);
}

TEST_F(PlayerViewerNatives, ViewTogglesFollowTheirOwnCountAndMenusSetTheView) {
    const char* const toggle = "GuiCreatedPlayerToggleView";
    GUI::callNative(toggle);
    EXPECT_EQ(GUIPLAYERVIEWER_view(), FEVIEWER_FACE);
    GUI::callNative("GuiPortraMenuOnEnter?menu=0");
    EXPECT_EQ(GUIPLAYERVIEWER_view(), FEVIEWER_FULL_BODY);
    // The toggle follows its own count, not the view the menu chose: it stays on full body.
    GUI::callNative(toggle);
    EXPECT_EQ(GUIPLAYERVIEWER_view(), FEVIEWER_FULL_BODY);
    GUI::callNative(toggle);
    EXPECT_EQ(GUIPLAYERVIEWER_view(), FEVIEWER_FACE);
    GUI::callNative("GuiPortraMenuOnEnter?menu=0");
    GUI::callNative("GuiPortraMenuOnEnter?menu=3");
    EXPECT_EQ(GUIPLAYERVIEWER_view(), FEVIEWER_FULL_BODY) << "another menu leaves the view";
    GUI::callNative("GuiPortraMenuOnEnter?menu=6");
    EXPECT_EQ(GUIPLAYERVIEWER_view(), FEVIEWER_FACE);
}

// Edits of the viewed person through the natives' request texts.
TEST_F(PlayerViewerNatives, EditsChangeTheViewedPersonWithinHisRecord) {
    WVPlayer& p = gWVWorld.player[0];
    GUI::callNative("GuiSetTeamAttrib?attr=0&value=0");
    GUI::callNative("GuiSetTeamAttrib?attr=0&value=0");
    EXPECT_EQ(p.nKitIndex, 1);
    EXPECT_EQ(p.bGoalkeeper, 1);
    EXPECT_EQ(p.iRenderingKit, 2);
    EXPECT_EQ(p.bGlovesEnabled, 1);
    GUI::callNative("GuiSetTeamAttrib?attr=0&value=5");
    EXPECT_EQ(p.nKitIndex, 0);
    EXPECT_EQ(p.bGoalkeeper, 0);
    EXPECT_EQ(p.bGlovesEnabled, 0);
    GUI::callNative("GuiSetTeamAttrib?attr=3&value=23");
    EXPECT_EQ(p.nJerseyNumber, 23);
    GUI::callNative("GuiSetTeamAttrib?attr=4&value=7");
    EXPECT_EQ(GUIPLAYERVIEWER_team(), 7);

    GUI::callNative("GuiSetAccessory?type=3&value=9");
    EXPECT_EQ(p.accessories.nAccsAnklesockColourAndEnable, 9);
    const auto glassesOn = [&] {
        int on = 0;
        for (const int32_t g : p.bAccsGlassesEnable)
            on += g != 0;
        return on;
    };
    GUI::callNative("GuiSetAccessory?type=14&value=2");
    EXPECT_EQ(glassesOn(), 1);
    EXPECT_EQ(p.bAccsGlassesEnable[2], 1);
    // A style the models do not have shows no glasses and writes nothing beyond the switches.
    GUI::callNative("GuiSetAccessory?type=14&value=9");
    EXPECT_EQ(glassesOn(), 0);

    GUI::callNative("GuiSetPersonalInfo?item=2&text=abc");
    EXPECT_EQ(p.nHeightCm, 0);
    GUI::callNative("GuiSetPersonalInfo?item=3&text=82");
    EXPECT_EQ(p.nWeightKg, 82);
    // A name longer than the shirt's field is cut to it.
    const std::string name(100, 'N');
    GUI::callNative(("GuiSetPersonalInfo?item=1&text=" + name).c_str());
    EXPECT_EQ(std::string(p.szJerseyName), name.substr(0, sizeof p.szJerseyName - 1));
}

// The viewer shows the face composed from the archive of face pieces; without the archive the
// model keeps its own face and the viewer still shows.
TEST_F(PlayerViewerNatives, TheFaceIsComposedFromThePieceArchiveWhenItIsThere) {
    GUI::callNative("GuiInit3DPlayer");
    ASSERT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "1");
    EXPECT_EQ(PORTRATEX_state(0), FACE_READY);
    GUI::callNative("GuiShutdown3DPlayer");
    scene_test::MemoryFiles::get().files.erase("data/portraFE.big");
    GUI::callNative("GuiInit3DPlayer");
    ASSERT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "1");
    EXPECT_NE(PORTRATEX_state(0), FACE_READY);
}

// Without the scene file the viewer says so and stays down.
TEST_F(PlayerViewerNatives, WithoutItsSceneTheViewerIsNotShown) {
    scene_test::MemoryFiles::get().files.erase("data/FEscene.cs");
    GUI::callNative("GuiInit3DPlayer");
    EXPECT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "0");
}

} // namespace
