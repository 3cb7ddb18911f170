// The create-a-player screen's 3-D viewer started, drawn and stopped through its natives: the
// viewer's scene (compiled from the data set's own text), the player model and its textures and
// the face pieces served from memory, drawn offscreen with OpenGL through EGL.
#include "anim/tests/default_anim_data.h"
#include "frontend/gui_player_viewer.h"
#include "frontend/gui_preloader.h"
#include "frontend/gui_region_callbacks.h"
#include "frontend/native_table.h"
#include "frontend/tests/viewer_scene_files.h"
#include "image/shape.h"
#include "scene/people/player_render.h"
#include "port/os/clock.h"
#include "scene/people/fe_viewer_anim.h"
#include "system/input_record.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "scene/people/face_textures.h"
#include "scene/people/fe_player_viewer.h"
#include "scene/people/fe_viewer_scene.h"
#include "scene/people/tests/player_model_scene.h"
#include "scene/sgsm/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kViewerShotWidth = 320, kViewerShotHeight = 240;
// The menu behind the viewer, as the captured pixels show it.
constexpr uint32_t kViewerMenuBlue = 0x0000FFu;

class PlayerViewerNatives : public people_test::PlayerModelScene {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            StartPlayerScene("viewer", kViewerShotWidth, kViewerShotHeight, memoryBytes_));
        if (IsSkipped()) return;
        gWVWorld = WVWorld{};
        std::string error;
        ASSERT_TRUE(frontend_test::ServeViewerFilesFromMemory(&error)) << error;
        FEPLAYER_setHooks(&FEPLAYER_defaultHooks());
        GUIPLAYERVIEWER_reset();
        GUIPRELOADER_reset();
    }
    void TearDown() override {
        if (!IsSkipped()) {
            FEPLAYER_shutdown();
            frontend_test::StopServingViewerFiles();
        }
        StopPlayerScene([] {});
        gWVWorld = WVWorld{};
    }

    int memoryBytes_ = 1 << 20;

    // One front-end frame with the viewer drawn by the menu's placeholder, as 0xRRGGBB pixels.
    std::vector<uint32_t> ViewerFrame() {
        SGR_setClearColour(0.0f, 0.0f, 1.0f);
        SGR_beginFrame(1);
        EXPECT_EQ(GUI::renderCustomControl("3D_player", 0.0f, 0.0f, 10.0f, 10.0f), 1);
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
    // The default model is as tall as the skeleton (eyes at 96 units): his belly and chest where
    // the viewer projects them, and the menu beside him.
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
    for (const float height : {62.0f, 76.0f}) {
        EXPECT_EQ(litAround(0.0f, height), 25) << "the trunk at height " << height;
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

// A face part chosen on the screen is composed into the face the model wears at once.
TEST_F(PlayerViewerNatives, AChosenRaceRecomposesTheShownFace) {
    GUI::callNative("GuiInit3DPlayer");
    ASSERT_EQ(PORTRATEX_state(0), FACE_READY);
    // The hair over the side of the head belongs to the base face of the race.
    const auto sideHair = [] {
        ShapeRecord* face = PORTRATEX_face(0);
        return face ? SHAPE_getPixel(face, 4, 4, 0) : 0u;
    };
    GUI::callNative("GuiSetFaceTexture?t=14&v=2");
    ASSERT_EQ(PORTRATEX_state(0), FACE_READY);
    const uint32_t first = sideHair();
    GUI::callNative("GuiSetFaceTexture?t=14&v=3");
    ASSERT_EQ(PORTRATEX_state(0), FACE_READY);
    EXPECT_NE(sideHair(), first);
    GUI::callNative("GuiSetFaceTexture?t=14&v=2");
    EXPECT_EQ(sideHair(), first);
}

// Without the scene file the viewer says so and stays down.
TEST_F(PlayerViewerNatives, WithoutItsSceneTheViewerIsNotShown) {
    scene_test::MemoryFiles::get().files.erase("data/FEscene.cs");
    GUI::callNative("GuiInit3DPlayer");
    EXPECT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "0");
}

// The manager's clothing: the manager kit entry chosen for clothing kind c + 20 and the team,
// the current person (the manager once his viewer runs) dressed in c + 20.
TEST_F(PlayerViewerNatives, ManagerClothingChoosesTheManagerKitByClothingKind) {
    struct ClothingCase {
        int clothing, team, body; // body -1: no "MANAGER_BODY" setting
        int renderKit;
    };
    const ClothingCase cases[] = {{0, 7, -1, 20}, {3, 12, -1, 20}, {2, 5, 4, 24}};
    GUI::callNative("GuiInit3DManager");
    ASSERT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "1");
    const int playerKit = gWVWorld.player[0].iRenderingKit;
    for (const ClothingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "clothing " << c.clothing << " team " << c.team);
        if (c.body >= 0) SettingsDatabase::Instance().SetInt("MANAGER_BODY", c.body);
        const std::string call = "GuiSetManagerClothing?c=" + std::to_string(c.clothing) +
                                 "&t=" + std::to_string(c.team);
        EXPECT_EQ(std::string(GUI::callNative(call.c_str()).c_str()), "");
        const WVKit& entry = gWVWorld.kit[WV_KIT_MANAGER];
        EXPECT_EQ(entry.kitID, c.team);
        EXPECT_EQ(entry.nRenderKit, c.renderKit);
        EXPECT_EQ(gWVWorld.player[1].iRenderingKit, c.clothing + 20);
        EXPECT_EQ(gWVWorld.player[0].iRenderingKit, playerKit) << "the player is not dressed";
    }
    SettingsDatabase::Instance().ResetForTests();
}

// The loading indicator shows while the viewer loads (a frame of it drawn meanwhile) and goes
// once the person is in; shutting down shows it again, and only the player's screen hides it.
TEST_F(PlayerViewerNatives, TheLoadingIndicatorCoversLoadingAndShutdown) {
    struct PreloaderCase {
        const char* init;
        bool shownAfterShutdown;
    };
    for (const PreloaderCase& c :
         {PreloaderCase{"GuiInit3DPlayer", false}, PreloaderCase{"GuiInit3DManager", true}}) {
        SCOPED_TRACE(c.init);
        GUIPRELOADER_reset();
        GUI::callNative(c.init);
        ASSERT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "1");
        EXPECT_GT(GUIPRELOADER_frames(), 0);
        EXPECT_FALSE(GUIPRELOADER_shown());
        GUI::callNative("GuiShutdown3DPlayer");
        EXPECT_EQ(GUIPRELOADER_shown(), c.shownAfterShutdown);
    }
}

// A face edit while the viewer shows goes onto the model's face page at once, and again for the
// next edit; the textures made for the faces it replaces are let go (the sanitizer's leak check
// sees any left behind).
TEST_F(PlayerViewerNatives, FaceEditsGoOntoTheModelOneAfterAnother) {
    GUI::callNative("GuiInit3DPlayer");
    ASSERT_EQ(PORTRATEX_state(0), FACE_READY);
    const auto shownFace = [] {
        const SGRObject* model = RMPLAYER_getModel(0);
        for (int i = 0; model && i < model->replacementCount; ++i)
            if (model->replacements[i].id == 0x66616365u) // 'face'
                return model->replacements[i].page ? model->replacements[i].page->shape : nullptr;
        return static_cast<ShapeRecord*>(nullptr);
    };
    const auto sameFace = [](ShapeRecord* a, ShapeRecord* b) {
        if (!a || !b || SHAPE_width(a) != SHAPE_width(b) || SHAPE_height(a) != SHAPE_height(b))
            return false;
        for (int y = 0; y < SHAPE_height(a); ++y)
            for (int x = 0; x < SHAPE_width(a); ++x)
                if (SHAPE_getPixel(a, x, y, 0) != SHAPE_getPixel(b, x, y, 0)) return false;
        return true;
    };
    ASSERT_TRUE(sameFace(shownFace(), PORTRATEX_face(0)));
    WVPlayer& p = gWVWorld.player[0];
    for (const int variant : {1, 0, 2}) {
        SCOPED_TRACE(variant);
        p.nFaceVariant = variant;
        FEPLAYER_updatePlayerFace(&p, 0);
        ASSERT_EQ(PORTRATEX_state(0), FACE_READY);
        EXPECT_TRUE(sameFace(shownFace(), PORTRATEX_face(0)));
        ViewerFrame();
    }
}

// The viewer's placeholders find their hooks by name; other names find none, and a table that
// is full keeps the hooks it has.
TEST(GuiRegionCallbacks, HooksAreFoundByTheirOwnName) {
    GUI::renderCustomControl("none", 0, 0, 0, 0); // the program's registrations linked in
    EXPECT_EQ(GUI_regionCallbacks().Find("3D_player"), &GUIPLAYERVIEWER_drawHook);
    EXPECT_EQ(GUI_regionCallbacks().Find("3D_manager"), &GUIPLAYERVIEWER_drawHook);
    EXPECT_EQ(GUI_regionCallbacks().Find("3d_player"), nullptr);
    EXPECT_EQ(GUI::renderCustomControl("3D_nothing", 0, 0, 10, 10), 0);

    static float regionSeen[4];
    static int regionCalls = 0;
    GuiRegionCallbackTable table;
    const GuiRegionCallback record = [](float l, float t, float r, float b) {
        regionSeen[0] = l, regionSeen[1] = t, regionSeen[2] = r, regionSeen[3] = b;
        ++regionCalls;
    };
    static std::vector<std::string> names;
    for (int i = 0; i <= GuiRegionCallbackTable::kRows; ++i)
        names.push_back("hook" + std::to_string(i));
    for (const std::string& name : names)
        table.Register(name.c_str(), record);
    EXPECT_EQ(table.count(), GuiRegionCallbackTable::kRows + 1);
    EXPECT_EQ(table.stored(), GuiRegionCallbackTable::kRows);
    EXPECT_EQ(table.Find(names.back().c_str()), nullptr) << "beyond the last row";
    EXPECT_EQ(table.Call("hook31", 1.0f, 2.0f, 3.0f, 4.0f), 1);
    EXPECT_EQ(regionCalls, 1);
    EXPECT_EQ(regionSeen[2], 3.0f);
    EXPECT_EQ(table.Call(names.back().c_str(), 0, 0, 0, 0), 0);
}

// The viewer's person on the default animations, turning in the picture to his first look.
class PlayerViewerTurning : public PlayerViewerNatives {
  protected:
    void SetUp() override {
        // The animations live in the memory classes beside the scene's.
        memoryBytes_ = 80 << 20;
        ASSERT_NO_FATAL_FAILURE(PlayerViewerNatives::SetUp());
        if (IsSkipped()) return;
        // The animations start the game allocator inside the scene's memory classes, which the
        // scene's teardown frees: it must go first, or the next test allocates through it.
        memoryStarted_ = System::TufaMemory::IsStarted();
        ASSERT_TRUE(animations_.Start()) << "the default animations could not start";
        port::manualClockSet(0);
        port::useManualClock();
    }
    void TearDown() override {
        FEPLAYER_shutdown();
        FEPLAYER_setRandom(nullptr);
        port::setClockSource(nullptr);
        animations_.Stop();
        if (!memoryStarted_) System::TufaMemory::Shutdown();
        PlayerViewerNatives::TearDown();
    }
    anim_data::DefaultAnimations animations_;
    bool memoryStarted_ = true;
};

// The first look (after 60 frames) goes to the right at 4 degrees a tick.
size_t gViewerTurnDrawAt = 0;
int viewerTurnDraw() {
    static const int draws[] = {0, 0, 2, 1};
    return draws[gViewerTurnDrawAt++ % 4];
}

TEST_F(PlayerViewerTurning, ThePersonTurnsToHisLookInThePicture) {
    gViewerTurnDrawAt = 0;
    FEPLAYER_setRandom(&viewerTurnDraw);
    GUI::callNative("GuiInit3DPlayer");
    ASSERT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "1");
    ASSERT_TRUE(FEVIEWERANIM_running());
    // Frames between the pictures step the viewer without drawing it.
    const auto step = [] {
        port::manualClockAdvance(20000000);
        FEViewerInput idle{};
        for (int& a : idle.axis2)
            a = 127;
        FEPLAYER_frame(kViewerShotWidth, kViewerShotHeight, idle);
    };
    const auto picture = [this] {
        port::manualClockAdvance(20000000);
        return ViewerFrame();
    };
    const std::vector<uint32_t> ahead = picture();
    for (int f = 2; f < 59; ++f)
        step();
    const std::vector<uint32_t> still = picture();
    for (int f = 0; f < 29; ++f)
        step();
    const std::vector<uint32_t> turned = picture();
    EXPECT_NEAR(FEVIEWERANIM_facing(), 0.25f, 1e-4f);
    const auto changed = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t k = 0; k < a.size() && k < b.size(); ++k)
            n += a[k] != b[k];
        return n;
    };
    // Standing, only his settling into the stance changes the picture; turned, he shows the
    // camera his side.
    EXPECT_GT(changed(ahead, turned), 150);
    EXPECT_LT(changed(ahead, still) * 4, changed(ahead, turned));
    EXPECT_EQ(gWVWorld.player[0].bPoseUpdated, 1);
}

// The viewer turns under the menus' own input: the pointer and its button, and each controller's
// right stick, read from the machine driving the menus.
TEST(PlayerViewerInput, TheViewerReadsTheMenusPointerAndSticks) {
    InputPadRecord records[kInputFrameRecords] = {};
    records[0].mouse = 1500u | (700u << 12) | (1u << 24);
    for (InputControllerEntry& c : records[0].controllers)
        c.stick[0] = c.stick[1] = c.stick[2] = c.stick[3] = 127;
    records[0].controllers[0].stick[2] = 255;
    uint8_t frame[kInputFrameBytes] = {};
    for (int m = 0; m < kInputFrameRecords; ++m)
        INPUTREC_encode(records[m], frame + m * kInputRecordBytes);
    ASSERT_TRUE(INPUTSYS_acceptFrame(frame, sizeof frame, false));
    FEViewerInput input{};
    GUIPLAYERVIEWER_readMenuInput(&input);
    EXPECT_EQ(input.pointerX, 1500);
    EXPECT_EQ(input.pointerY, 700);
    EXPECT_TRUE(input.button);
    EXPECT_EQ(input.axis2[0], 255);
    EXPECT_EQ(input.axis2[1], 127);
    INPUTSYS_reset();
}

} // namespace
