// The UI host over the default databases and screen archives written by the movie tools: how a
// screen is found and opened, the small-object pool, the text callback, the stage of each
// widescreen value and the step of an update.
#include "frontend/host/gui_host_frame.h"
#include "frontend/host/gui_host_resources.h"
#include "frontend/tests/default_databases.h"
#include "frontend/gui_host.h"
#include "frontend/gui_player_viewer.h"
#include "frontend/natives/created_player_natives.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gfx/model/tests/model_fixture.h"
#include "tools/lib/render_object_writer.h"
#include "scene/people/face_dna.h"
#include "scene/world/world_view.h"
#include "frontend/gui_region_callbacks.h"
#include "frontend/gui_input_driver.h"
#include "frontend/match_ui_services.h"
#include "gamedb/language_services.h"
#include "platform/async_file.h"
#include "platform/error.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/settings_database.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/screen_archive_writer.h"
#include "tools/lib/vex_movie_writer.h"
#include "ui/host/vex_host_draw.h"
#include "ui/host/vex_host_layer.h"
#include "ui/runtime/vex_api.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_runtime.h"
#include "ui/runtime/vex_text_request.h"
#include "ui/values/vex_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

std::vector<std::string> g_ghAlerts;
void GhCaptureAlert(int channel, const char* text) {
    if (channel == PRINT_CHANNEL_ALERT) g_ghAlerts.push_back(text);
}

// A screen archive from the movie's text.
std::vector<uint8_t> GhArchive(const std::string& name, const std::string& text) {
    std::vector<uint8_t> archive;
    std::string error;
    EXPECT_TRUE(VexBuildScreenArchiveFromText(name, text, &archive, &error)) << error;
    return archive;
}

// A one-frame screen with the frame period and stage width given.
std::vector<uint8_t> GhScreen(const std::string& name, int period, int width) {
    const std::string text = "movie period " + std::to_string(period) + " width " +
                             std::to_string(width) +
                             " height 480\nframe\n  label \"start\"\n  actions\n    Stop\n"
                             "    End\n  .end\n";
    return GhArchive(name, text);
}

class GuiHostTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { built_ = frontend_test::DefaultDatabases::Build(); }
    static void TearDownTestSuite() { frontend_test::DefaultDatabases::Remove(); }
    void SetUp() override {
        ASSERT_TRUE(built_);
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(64 << 20), 0);
        ASSERT_TRUE(frontend_test::DefaultDatabases::Start());
        ASYNCFILE_init(48, 0);
        gui_ = frontend_test::DefaultDatabases::root() + "/data/gui/";
        std::filesystem::create_directories(gui_);
        g_ghAlerts.clear();
        PRINT_registerdevice(5, "host test", GhCaptureAlert);
        PRINT_setdevice(5, true);
    }
    void TearDown() override {
        GUI::resetHostFrame();
        GUI::resetResources();
        GuiSetFlashUpdateTime(16);
        PRINT_setdevice(5, false);
        PRINT_registerdevice(5, nullptr, nullptr);
        std::filesystem::remove_all(gui_);
        ASYNCFILE_shutdown();
        frontend_test::DefaultDatabases::Stop();
        MEM_reset();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(gui_ + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void WriteScreen(const std::string& name, int period = 33, int width = 640) {
        Write(name + ".big", GhScreen(name, period, width));
    }
    // Starts the host for the front end and shows the screen, updating until it is attached.
    int Show(const char* name) {
        GUI::init(0);
        EXPECT_TRUE(GUI::isRunning());
        VEX_loadMovie(name, "_level0");
        int width = 0, height = 0;
        for (int i = 0; i < 200 && width == 0; ++i) {
            GUI::update(0);
            VEX_getStageSize(&width, &height);
            if (width == 0) usleep(1000);
        }
        return width;
    }
    int AlertsNaming(const std::string& text) const {
        int n = 0;
        for (const std::string& line : g_ghAlerts)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    static bool built_;
    std::string gui_;
};
bool GuiHostTest::built_ = false;

TEST_F(GuiHostTest, AMissingScreenOpensNotFoundWithOneMessageNamingIt) {
    WriteScreen("notfound", 33, 320);
    EXPECT_EQ(Show("options"), 320);
    EXPECT_TRUE(GUI::lastOpen().fellBack);
    EXPECT_EQ(AlertsNaming("data/gui/options.big"), 1);
    EXPECT_FALSE(GUI::loadingScreenPending()); // the stand-in is not waited for
}

TEST_F(GuiHostTest, WithNothingToShowTheRuntimeGetsAFailedOpenAndSaysSo) {
    GUI::init(0);
    VEX_loadMovie("main", "_level0");
    for (int i = 0; i < 50; ++i)
        GUI::update(0);
    int width = -1, height = -1;
    VEX_getStageSize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(AlertsNaming("data/gui/main.big"), 1);
}

// A screen archive that is there but cut short or overwritten is named once, by both ways of
// opening, and nothing is shown.
TEST_F(GuiHostTest, ADamagedScreenIsNamedAndNotShown) {
    std::vector<uint8_t> whole = GhScreen("menu", 33, 640);
    for (const bool synchronous : {false, true}) {
        for (const std::vector<uint8_t>& bytes :
             {std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 3)),
              std::vector<uint8_t>(whole.size(), 0xA5)}) {
            SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
            Write("menu.big", bytes);
            if (synchronous) SettingsDatabase::Instance().SetInt("DISABLE_ASYNC", 0);
            g_ghAlerts.clear();
            EXPECT_EQ(Show("menu"), 0);
            EXPECT_EQ(AlertsNaming("data/gui/menu.big"), 1);
            GUI::shutdown();
        }
    }
}

TEST_F(GuiHostTest, DisableAsyncPresentEvenAtZeroOpensSynchronously) {
    WriteScreen("menu");
    SettingsDatabase::Instance().SetInt("DISABLE_ASYNC", 0);
    GUI::init(0);
    VEX_loadMovie("menu", "_level0");
    GUI::update(0); // read at once: no load is left in flight
    EXPECT_EQ(VexHostLayer_loadsInFlight(), 0);
    GUI::update(0);
    int width = 0, height = 0;
    VEX_getStageSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_TRUE(GUI::lastOpen().synchronous);
}

TEST_F(GuiHostTest, WithoutDisableAsyncAScreenLoadsInTheBackground) {
    WriteScreen("menu");
    EXPECT_EQ(Show("menu"), 640);
    EXPECT_FALSE(GUI::lastOpen().synchronous);
    EXPECT_FALSE(GUI::lastOpen().fellBack);
}

TEST_F(GuiHostTest, BackslashesInANameBecomeSlashes) {
    std::filesystem::create_directories(gui_ + "sub");
    Write("sub/menu.big", GhScreen("menu", 33, 640));
    SettingsDatabase::Instance().SetInt("DISABLE_ASYNC", 1);
    GUI::init(0);
    // No movie waits for this open: the archive is read, found whole and handed back.
    GUI::openMovie("sub\\menu", nullptr);
    EXPECT_STREQ(GUI::lastOpen().path, "data/gui/sub/menu.big");
    EXPECT_FALSE(GUI::lastOpen().fellBack);
    EXPECT_EQ(AlertsNaming("menu"), 0);
}

TEST_F(GuiHostTest, PreloadedScreensAndTheLoadingCacheOpenWithoutTheDisk) {
    // preload2.big holds the screen archive under its path.
    const std::vector<uint8_t> inner = GhScreen("pre", 33, 500);
    std::vector<uint8_t> outer;
    std::string error;
    ASSERT_TRUE(Tools::buildBigArchive({{"data/gui/pre.big", inner}}, Tools::BigWriteOptions(),
                                       &outer, &error))
        << error;
    Write("preload2.big", outer);
    GUI::mountArchives();
    ASSERT_TRUE(GUI::preloadLoaded());
    EXPECT_EQ(Show("pre"), 500);
    EXPECT_TRUE(GUI::lastOpen().fromPreload);
    EXPECT_TRUE(GUI::lastOpen().synchronous);

    // The loading-screen cache serves one opening of its name; the next goes to the disk.
    WriteScreen("load", 33, 400);
    const std::vector<uint8_t> cached = GhScreen("load", 33, 300);
    void* block = FILESYS_allocate("test cache", cached.size(), 0);
    std::memcpy(block, cached.data(), cached.size());
    GUI::setLoadingScreenCache(block, cached.size(), "load");
    VEX_loadMovie("load", "_level0");
    GUI::update(0);
    GUI::update(0);
    int width = 0, height = 0;
    VEX_getStageSize(&width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_TRUE(GUI::lastOpen().fromCache);
    EXPECT_FALSE(GUI::loadingScreenCached());
    VEX_loadMovie("", "_level0");
    GUI::update(0);
    VexMovieRegistry::UnloadAll();
    VEX_loadMovie("load", "_level0");
    for (int i = 0; i < 200 && width != 400; ++i) {
        GUI::update(0);
        VEX_getStageSize(&width, &height);
        usleep(1000);
    }
    EXPECT_EQ(width, 400);
    EXPECT_FALSE(GUI::lastOpen().fromCache);
}

// "LAGGY_ASYNC_LOAD" holds each open back 35 to 114 updates in one of 32 slots; an open that
// finds every slot waiting is answered as failed (not dropped, which would leave its movie
// waiting for good), and the waiting ones open when their time comes.
TEST_F(GuiHostTest, DelayedOpensWaitTheirTurnAndAFullListFailsTheOpen) {
    WriteScreen("slow");
    SettingsDatabase::Instance().SetInt("LAGGY_ASYNC_LOAD", 1);
    GUI::init(0);
    for (int i = 0; i < 32; ++i)
        GUI::openMovie("slow", nullptr); // nobody waits for these
    EXPECT_EQ(GUI::delayedOpens(), 32);
    VEX_loadMovie("slow", "_level0");
    GUI::update(0);
    VexMovieEntry* entry = VexMovieRegistry::Find("slow");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->State(), VexMovieEntry::kFailed);
    entry->Release();
    EXPECT_EQ(GUI::delayedOpens(), 32);
    for (int i = 0; i < 116; ++i)
        GUI::update(0);
    EXPECT_EQ(GUI::delayedOpens(), 0);
}

TEST_F(GuiHostTest, UpdateMinusOneStepsSixteenMillisecondsUntilTheNativeSetsAnother) {
    WriteScreen("tick", 16);
    ASSERT_EQ(Show("tick"), 640);
    const int start = VexRuntime_clock();
    GUI::update(-1);
    EXPECT_EQ(VexRuntime_clock() - start, 16);
    GuiSetFlashUpdateTime(48);
    GUI::update(-1);
    EXPECT_EQ(VexRuntime_clock() - start, 64);
    GUI::update(32);
    EXPECT_EQ(VexRuntime_clock() - start, 96);
}

TEST_F(GuiHostTest, TheRuntimesSmallObjectsComeFromTheirSizeClass) {
    ASSERT_TRUE(GUI::initSmallObjAllocator(false));
    GuiSmallObjAllocator& pool = *GUI::smallObjAllocator();
    const size_t frontEndPool = pool.PoolSize();
    const int free8 = pool.FreeCount(1);
    void* six = pool.Allocate(6);
    EXPECT_EQ(pool.ClassOf(six), 1); // the 8-byte class
    EXPECT_EQ(pool.FreeCount(1), free8 - 1);
    pool.FreeSized(six, 6);
    EXPECT_EQ(pool.FreeCount(1), free8);
    EXPECT_EQ(pool.Allocate(6), six); // back at the front of its list

    struct Case {
        size_t size;
        int klass;
    };
    // Blocks are 8-byte aligned: sizes round up to a multiple of 8.
    for (const Case& c : {Case{1, 1}, Case{4, 1}, Case{9, 3}, Case{108, 27}, Case{256, 63}}) {
        void* block = pool.Allocate(c.size);
        EXPECT_EQ(pool.ClassOf(block), c.klass) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u) << c.size;
        pool.Free(block);
    }
    // Above 256 bytes, and once a class has run out, blocks come from the memory classes and go
    // back there.
    void* big = pool.Allocate(300);
    EXPECT_FALSE(pool.InPool(big));
    pool.Free(big);
    ASSERT_TRUE(GUI::initSmallObjAllocator(true));
    GuiSmallObjAllocator& match = *GUI::smallObjAllocator();
    ASSERT_EQ(match.FreeCount(25), 5); // 104 bytes: five blocks in match
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i)
        blocks.push_back(match.Allocate(100));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(match.InPool(blocks[size_t(i)]), i < 5) << i;
    for (void* block : blocks)
        match.FreeSized(block, 100);
    EXPECT_EQ(match.FreeCount(25), 5);
    EXPECT_LT(match.PoolSize(), frontEndPool);
}

void* g_ghRendered = nullptr;
std::string g_ghRenderedText;
void* GhRecordText(VexTextLayoutRequest* request) {
    g_ghRenderedText = request->text;
    return &g_ghRendered;
}

TEST_F(GuiHostTest, ADollarAndANumberIsThatTextOfTheLanguage) {
    GUI::installUserFunctions();
    // The test's renderer stands where the host layer's would.
    GUI::setDefaultTextRendering(GhRecordText);
    const std::string expected = LANG_getManager()->getText(1025).c_str();
    ASSERT_FALSE(expected.empty());

    struct Case {
        const char* text;
        std::string shown;
        bool rendered;
    };
    for (const Case& c : {Case{"$1025", expected, true}, Case{"$", "$", true},
                          Case{"plain", "plain", true}, Case{"", "", false}}) {
        VexTextLayoutRequest request;
        request.text = c.text;
        g_ghRenderedText.clear();
        void* rendering = GUI::onLongText(&request);
        EXPECT_EQ(rendering != nullptr, c.rendered) << c.text;
        EXPECT_EQ(g_ghRenderedText, c.rendered ? c.shown : "") << c.text;
        EXPECT_STREQ(request.text, c.text); // the request keeps its own text
    }
}

// A screen's own sounds play at the menus' effect volume; with "AUDIO" 0 they are not played.
TEST_F(GuiHostTest, AScreensSoundPlaysAtTheMenuEffectVolume) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    GUI::installUserFunctions();
    EXPECT_EQ(VexHostLayer_table()->PlaySound, &GUI::onPlaySound);
    struct Case {
        const char* value; // null: the setting is absent
        int volume;
    };
    for (const Case& c :
         {Case{nullptr, 127}, Case{"100", 100}, Case{"0", 0}, Case{"400", 127}, Case{"-3", 0}}) {
        // The absent case comes first, on the test's fresh settings.
        if (c.value) db.SetInt("OPTIONS/MENUSFXVOLUME", std::atoi(c.value));
        EXPECT_EQ(GUI::menuSoundVolume(), c.volume) << (c.value ? c.value : "absent");
    }
    db.SetInt("AUDIO", 0);
    GUI::installUserFunctions();
    EXPECT_NE(VexHostLayer_table()->PlaySound, &GUI::onPlaySound);
}

// A fake rendering as wide and tall as the test says.
float g_ghTextWidth = 0, g_ghTextHeight = 0;
void* GhSizedText(VexTextLayoutRequest* request) {
    request->textWidth = g_ghTextWidth;
    request->textHeight = g_ghTextHeight;
    return &g_ghRendered;
}

std::vector<std::string> GhLines(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "LONG_TEXT_STRINGS": a text wider or taller than its box is reported with how far it overflows,
// once while it stays the last one reported; a number after a number only becomes the last one.
TEST_F(GuiHostTest, TextsThatDoNotFitAreReportedOnce) {
    std::remove("longTextStrings.csv");
    SettingsDatabase::Instance().SetInt("LONG_TEXT_STRINGS", 1);
    GUI::installUserFunctions();
    GUI::setDefaultTextRendering(GhSizedText);
    struct Case {
        const char* text;
        float width, height;
    };
    for (const Case& c :
         {Case{"Hello", 150, 10}, Case{"Hello", 150, 10}, Case{"Fits", 50, 10},
          Case{"Tall", 50, 60}, Case{"12", 120, 10}, Case{"34", 120, 10}, Case{"20480", 300, 10}}) {
        VexTextLayoutRequest request;
        request.bounds[2] = 100; // a box of 100 x 40
        request.bounds[3] = 40;
        request.text = c.text;
        g_ghTextWidth = c.width;
        g_ghTextHeight = c.height;
        GUI::onLongText(&request);
    }
    EXPECT_EQ(
        GhLines("longTextStrings.csv"),
        std::vector<std::string>({"Hello,eng,150,50,", "Tall,eng,150,20,", "12,eng,120,20,"}));
    std::remove("longTextStrings.csv");
}

// A screen with the screens' manager's id function, its id in the variable "screen".
std::vector<uint8_t> GhManagedScreen() {
    const std::string text = R"(movie period 33 width 640 height 480
frame
  label "start"
  actions
    Push "gSM" 0
    InitObject
    SetVariable
    Push "gSM"
    GetVariable
    Push "getCurrentScreenID"
    DefineFunction "" e
      Push "screen"
      GetVariable
      Return
    e:
    SetMember
    Push "screen" "menus/MAIN"
    SetVariable
    Stop
    End
  .end
)";
    return GhArchive("managed", text);
}

std::vector<std::string> g_ghGremlinEvents;

// The random-input tester waits 90 updates, then sends one pointer move or key a update; real
// input holds it off for 90 more; each new screen id goes to "gremlinsOutput.txt" once.
TEST_F(GuiHostTest, TheGremlinsWaitThenSendRandomInputAndLogNewScreens) {
    std::remove("gremlinsOutput.txt");
    Write("managed.big", GhManagedScreen());
    ASSERT_EQ(Show("managed"), 640);
    SettingsDatabase::Instance().SetInt("VEX_GREMLINS", 1);
    g_ghGremlinEvents.clear();
    GUI_inputSink().key = [](int key, int upDown, int controller) {
        const bool known = key == 300 || key == 301 || key == 302 || key == 303 || key == 304 ||
                           key == 305 || (key >= 318 && key <= 321) || key == 1 || key == 2 ||
                           key == 14 || key == 15;
        const bool pad = controller >= 100 ? controller <= 102 : controller >= 0 && controller < 10;
        g_ghGremlinEvents.push_back(known && pad && (upDown == 0 || upDown == 1) ? "key"
                                                                                 : "bad key");
    };
    GUI_inputSink().move = [](int x, int y) {
        g_ghGremlinEvents.push_back(x >= 0 && x < 640 && y >= 0 && y < 480 ? "move" : "bad move");
    };
    auto updates = [](int n) {
        g_ghGremlinEvents.clear();
        for (int i = 0; i < n; ++i)
            GUI::update(0);
        return g_ghGremlinEvents;
    };
    EXPECT_TRUE(updates(90).empty());
    const std::vector<std::string> events = updates(200);
    ASSERT_EQ(events.size(), 200u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "bad key"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "bad move"), 0);
    EXPECT_GT(std::count(events.begin(), events.end(), "key"), 50);
    EXPECT_GT(std::count(events.begin(), events.end(), "move"), 50);
    GUI::gremlinsHeardInput();
    EXPECT_TRUE(updates(90).empty());
    EXPECT_EQ(updates(1).size(), 1u);
    VEX_setVariable("screen", "menus/OPTIONS");
    updates(5);
    EXPECT_EQ(GhLines("gremlinsOutput.txt"),
              std::vector<std::string>({"menus/MAIN", "menus/OPTIONS"}));
    GUI_resetInputSink();
    std::remove("gremlinsOutput.txt");
}

TEST_F(GuiHostTest, TheStageOfEachWidescreenValue) {
    struct Case {
        int widescreen, width, height;
        float offsetX, offsetY;
    };
    for (const Case& c : {Case{0, 640, 480, -107.5f, -0.5f}, Case{1, 854, 480, 0.0f, -0.5f},
                          Case{2, 1200, 600, 173.0f, 59.5f}, Case{3, 640, 480, -107.5f, -0.5f},
                          Case{-1, 640, 480, -107.5f, -0.5f}}) {
        const GUI::StagePlacement p = GUI::stagePlacement(c.widescreen, 1280.0f, 720.0f);
        EXPECT_EQ(p.stageWidth, c.width) << c.widescreen;
        EXPECT_EQ(p.stageHeight, c.height) << c.widescreen;
        EXPECT_EQ(p.offsetX, c.offsetX) << c.widescreen;
        EXPECT_EQ(p.offsetY, c.offsetY) << c.widescreen;
        EXPECT_FLOAT_EQ(p.scaleX, 1280.0f / float(c.width)) << c.widescreen;
        EXPECT_FLOAT_EQ(p.scaleY, 720.0f / float(c.height)) << c.widescreen;
    }
    // The drawn frame keeps its offsets for the input driver.
    WriteScreen("menu");
    SettingsDatabase::Instance().SetInt("OPTIONS/WIDESCREEN", 2);
    ASSERT_EQ(Show("menu"), 640);
    GUI::render(1);
    EXPECT_EQ(GUI::stageOffsetX(), 173.0f);
    EXPECT_EQ(GUI::stageOffsetY(), 59.5f);
}

std::vector<std::vector<float>> g_ghProbeRects;
void GhProbe(float left, float top, float right, float bottom) {
    g_ghProbeRects.push_back({left, top, right, bottom});
}
const GuiRegionCallbackRegistration g_ghProbeHook("3D_probe", &GhProbe);

// A clip whose "_type" names a hook is drawn by that hook at the rectangle of its first shape
// on the screen, wherever the stage lands in the window; another type calls no hook.
TEST_F(GuiHostTest, ACustomControlCallsItsHookWithItsRectangleOnTheScreen) {
    const std::string text = R"(movie period 33 width 854 height 480
shape 1 bounds 0 0 100 50
sprite 2
  frame
    place 1 char 1 name "area"
end
frame
  place 1 char 2 name "view" matrix 1 0 0 1 100 100
  place 2 char 2 name "other" matrix 1 0 0 1 300 300
  actions
    Push "view._type" "3D_probe"
    SetVariable
    Push "view._angle" 3
    SetVariable
    Push "other._type" "3D_nothing"
    SetVariable
    Stop
    End
  .end
)";
    Write("probe.big", GhArchive("probe", text));
    SettingsDatabase::Instance().SetInt("DISABLE_ASYNC", 1);
    GUI::setScreenSizeForTests(1280.0f, 720.0f);
    GUI::init(0);
    VEX_loadMovie("probe", "_level0");
    for (int i = 0; i < 3; ++i)
        GUI::update(33);
    struct Case {
        int widescreen;
        float left, top, right, bottom;
    };
    // WIDESCREEN 1: the 854 x 480 stage scaled 1280 / 854 wide and 1.5 high with its origin
    // half a unit up; WIDESCREEN 0: the 640 x 480 stage moved 107.5 units left and stretched 2
    // wide.
    const float wide = 1280.0f / 854.0f;
    for (const Case& c : {Case{1, 100 * wide, 149.25f, 200 * wide, 224.25f},
                          Case{0, -15.0f, 149.25f, 185.0f, 224.25f}}) {
        SettingsDatabase::Instance().SetInt("OPTIONS/WIDESCREEN", c.widescreen);
        g_ghProbeRects.clear();
        GUI::render(1);
        ASSERT_EQ(g_ghProbeRects.size(), 1u) << c.widescreen;
        const float want[4] = {c.left, c.top, c.right, c.bottom};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(g_ghProbeRects[0][size_t(k)], want[k], 0.01f) << c.widescreen << " " << k;
    }
    EXPECT_EQ(GUI::onRenderCustomControl("3D_probe", "", nullptr, ""), 1);
    EXPECT_EQ(g_ghProbeRects.back(), std::vector<float>({0, 0, 0, 0}));
    EXPECT_EQ(GUI::onRenderCustomControl("3D_nothing", "", nullptr, ""), 0);
    GUI::setScreenSizeForTests(0, 0);
}

// The default create-a-player screen: its rows change the viewed person's body and face as they
// move, and "Create player" stores him with the height and face he was given.
TEST_F(GuiHostTest, TheCreatePlayerScreenChangesThePersonAndStoresHim) {
    std::string text, error;
    ASSERT_TRUE(VexReadMovieSource(
        std::string(PITCHSIDE_SOURCE_DIR) + "/data/ui/screens/createplayer.txt", &text, &error))
        << error;
    // Under a name of its own: the data set's copy of the screen is not the one tested.
    Write("createplayer_source.big", GhArchive("createplayer_source", text));
    SettingsDatabase::Instance().SetInt("DISABLE_ASYNC", 1);
    ASSERT_GT(Show("createplayer_source"), 0);
    const WVPlayer* person = GUIPLAYERVIEWER_currentPerson();
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->nHeightCm, 180);
    auto key = [](const char* row, int code) {
        VEX_setVariable("_level0.sel", row);
        VEX_queueKeyEvent(code, 0, 0);
        for (int i = 0; i < 3; ++i)
            GUI::update(33);
    };
    constexpr int kLeft = 37, kRight = 39, kAccept = 302;
    key("/:height", kRight);
    EXPECT_EQ(person->nHeightCm, 185);
    char shown[32] = {};
    VEX_getVariable("_level0.v_height", shown, sizeof shown);
    EXPECT_STREQ(shown, "185 cm");
    key("/:weight", kLeft);
    EXPECT_EQ(person->nWeightKg, 70);
    // The nose slider: right of the middle drives its up weight (1), left its down weight (0).
    const float* weights = person->headMorphInfo.aHeadMorphWeights;
    struct Step {
        int code;
        float down, up;
    };
    for (const Step& s : {Step{kRight, 0, 1}, Step{kRight, 0, 2}, Step{kLeft, 0, 1},
                          Step{kLeft, 0, 0}, Step{kLeft, 1, 0}}) {
        key("/:nose", s.code);
        EXPECT_EQ(weights[0], s.down) << s.code;
        EXPECT_EQ(weights[1], s.up) << s.code;
    }
    // The name typed on its row: letters, one space to the surname, Backspace taking back; the
    // keyboard's A, which also stands for the pad's back (304), stays a letter there.
    auto type = [](const char* text) {
        for (const char* c = text; *c; ++c) {
            VEX_queueKeyEvent(*c == '<' ? 8 : *c, 0, 0);
            if (*c == 'a') VEX_queueKeyEvent(304, 0, 100);
            for (int i = 0; i < 2; ++i)
                GUI::update(33);
        }
    };
    VEX_setVariable("_level0.sel", "/:name");
    type("Dave  Adamx<s");
    char name[64] = {};
    VEX_getVariable("_level0.v_name", name, sizeof name);
    EXPECT_STREQ(name, "Dave Adams");
    ASSERT_EQ(GuiNumPlayersCreated(), 0);
    key("/:create", kAccept);
    ASSERT_EQ(GuiNumPlayersCreated(), 1);
    char message[128] = {};
    VEX_getVariable("_level0.v_msg", message, sizeof message);
    EXPECT_NE(std::string(message).find("New Player made"), std::string::npos) << message;
    CreatedPlayerRecord stored{};
    char id[16] = {};
    VEX_getVariable("_level0.id", id, sizeof id);
    stored.playerId = std::atoi(id);
    ASSERT_TRUE(CREATEDPLAYER_load(&stored));
    EXPECT_STREQ(stored.firstName.c_str(), "Dave");
    EXPECT_STREQ(stored.surname.c_str(), "Adams");
    EXPECT_EQ(stored.height, 185);
    EXPECT_EQ(stored.weight, 70);
    // His code holds the nose one step left of the middle.
    DB::Query q = GAMEDB_getInterface()->table("dna");
    q.where(DB::FieldEquals("playerid", stored.playerId));
    DB::ResultSet* rs = q.execute();
    ASSERT_TRUE(rs && rs->count() == 1);
    const std::string dna = rs->row(0).getString("dna").c_str();
    rs->release();
    q.release();
    WVPlayer viewed{};
    FACE_setDnaLook(dna.c_str(), &viewed);
    EXPECT_EQ(viewed.headMorphInfo.aHeadMorphWeights[0], 1.0f);
    EXPECT_EQ(viewed.headMorphInfo.aHeadMorphWeights[1], 0.0f);
    GuiDeleteCreatedPlayer(stored.playerId, stored.teamId);
}

// The default screens' shared key handler fed by the input driver: one press of Enter reaches
// the driver as the typed key 13 and, through the keyboard's controller mapping, as the accept
// button 302 in the same update; the chosen row answers it once, on the front end's screens and
// the in-match menus alike. A pad's A (302 alone) is one accept too. Each screen gets one more
// row, "probe", that counts its accepts.
TEST_F(GuiHostTest, OnePressOfEnterChoosesTheRowOnce) {
    // What the input system reports for one update: the typed key and the keyboard's (controller
    // 0's) button word, A being bit 0x4.
    static int typed = 0, buttons = 0;
    GuiInputSource source{};
    source.menuMachine = [] { return 0; };
    source.localMachine = [] { return 0; };
    source.mouse = [](int, int* x, int* y) { return *x = *y = 0; };
    source.typedKey = [] { return typed; };
    source.buttonEvents = [](int, int c, int* second) {
        if (second) *second = 0;
        return c == 0 ? buttons : 0;
    };
    source.plugState = [](int, int) { return 0; };
    source.controllerSide = [](int, int) { return 2; };
    source.deviceSlotConnected = [](int slot) { return slot == 0; };
    source.activeControllers = [](int) { return 0; };
    source.lanGame = [] { return false; };
    source.onlineGame = [] { return false; };
    source.machineSide = [](int) { return 2; };
    SettingsDatabase::Instance().SetInt("DISABLE_ASYNC", 1);
    const std::string probe =
        "frame\n  label \"probe_ok\"\n  actions\n    Push \"probes\"\n"
        "    Push \"probes\"\n    GetVariable\n    Push \"x\"\n    StringAdd\n"
        "    SetVariable\n    End\n  .end\n";
    for (const char* screen : {"mainbe", "subs", "teamsheet", "mainmenu"}) {
        SCOPED_TRACE(screen);
        std::string text, error;
        ASSERT_TRUE(VexReadMovieSource(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ui/screens/" +
                                           screen + ".txt",
                                       &text, &error))
            << error;
        Write("probe.big", GhArchive("probe", text + probe));
        ASSERT_GT(Show("probe"), 0);
        GUI_inputSource() = source;
        GuiInputDriverReset();
        auto press = [&](int key, int word) {
            VEX_setVariable("_level0.sel", "/:probe");
            typed = key;
            buttons = word;
            GuiInputPump();
            typed = buttons = 0;
            for (int i = 0; i < 3; ++i)
                GUI::update(33);
            char n[16] = {};
            VEX_getVariable("_level0.probes", n, sizeof n);
            return int(std::strlen(n));
        };
        VEX_setVariable("_level0.probes", "");
        EXPECT_EQ(press(13, 0x4), 1) << "Enter";
        EXPECT_EQ(press(0, 0x4), 2) << "the pad's A";
        EXPECT_EQ(press(13, 0x4), 3) << "Enter again";
        GUI_resetInputSource();
        GuiInputDriverReset();
        GUI::shutdown();
    }
}

TEST_F(GuiHostTest, FontsTakeTheFirstFreeSlotAndItsName) {
    int a = 0, b = 0;
    EXPECT_EQ(GUI::registerFontFile(&a, 10), 0);
    EXPECT_EQ(GUI::registerFontFile(&b, 20), 1);
    EXPECT_EQ(GUI::unregisterFontFile(0), &a);
    EXPECT_EQ(GUI::registerFontFile(&a, 10), 0);
    VexFontTable table;
    GUI::fontTable(&table);
    ASSERT_EQ(table.count, 2);
    EXPECT_STREQ(table.alias[0], "HelveticaRounded LT Std Bd");
    EXPECT_STREQ(table.alias[1], "Helvetica LT Std Cond Blk");
    EXPECT_EQ(table.size[1], 20u);
    GUI::unregisterFontFile(0);
    GUI::unregisterFontFile(1);
}

} // namespace

// The stage drawn at the window's size on the OpenGL device offscreen (EGL): a 16:9 window of
// 1280 x 720 with WIDESCREEN 1 shows the 854 x 480 stage scaled 1.5 both ways, and with
// WIDESCREEN 0 the 640 x 480 stage's origin moves 107.5 units left and is stretched 2 wide.
#include "gfx/device/device_layer.h"
#include "gfx/device/tests/offscreen_context.h"
#include "gfx/device/viewport.h"
#include "gfx/render/render_layer.h"

#include <iterator>

namespace {

class GuiHostDrawTest : public GuiHostTest {
  protected:
    static constexpr uint32_t kW = 1280, kH = 720;
    void SetUp() override {
        GuiHostTest::SetUp();
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        font_.assign(std::istreambuf_iterator<char>(in), {});
        if (font_.empty()) GTEST_SKIP() << "no DejaVu Sans font on this machine";
        QVGL::InstallRenderLayer();
        int32_t created = -1;
        if (!offscreen_.Open(kW, kH, &created)) GTEST_SKIP() << "no OpenGL 3.3 through EGL";
        ASSERT_EQ(created, 0);
        open_ = true;
        viewport_ = offscreen_.display->CreateViewPort();
        viewport_->SetViewport(0, 0, float(kW), float(kH), 0.0f, 1.0f);
        GUI::registerFontFile(font_.data(), font_.size());
        GUI::setScreenSizeForTests(float(kW), float(kH));
        // The screens' shapes are models that draw with the game's render methods.
        QVGL::RegisterObjectKinds();
        ASSERT_NE(methods_.Load(Tools::buildRenderMethodObject()), nullptr);
    }
    void TearDown() override {
        GUI::setScreenSizeForTests(0, 0);
        if (open_) {
            GUI::resetHostFrame();
            offscreen_.display->DestroyViewPort(viewport_);
            offscreen_.Close();
        }
        GuiHostTest::TearDown();
    }
    // A red box (a field's background) from stage (100, 100) to (200, 150).
    void ShowBox() {
        const std::string text = R"(movie period 33 width 854 height 480
edittext 1 bounds 0 0 100 52 colour 0xFFFFFFFF height 12 text " "
frame
  place 1 char 1 name "box" matrix 1 0 0 1 100 100
  actions
    Push "box.background" 1
    SetVariable
    Push "box.backgroundColor" 16711680
    SetVariable
    Stop
    End
  .end
)";
        Write("box.big", GhArchive("box", text));
        SettingsDatabase::Instance().SetInt("DISABLE_ASYNC", 1);
        GUI::init(0);
        VEX_loadMovie("box", "_level0");
        for (int i = 0; i < 3; ++i)
            GUI::update(33);
    }
    void Draw() {
        viewport_->Begin();
        QVGL::Device::Get()->Clear(0, nullptr, port::gpu::CLEAR_TARGET | port::gpu::CLEAR_ZBUFFER,
                                   0xFF000000u, 1.0f, 0);
        GUI::render(0);
        viewport_->End();
        uint32_t size = 0;
        uint8_t* image = offscreen_.display->CaptureBackBuffer(&size, nullptr);
        ASSERT_NE(image, nullptr);
        pixels_.assign(image, image + size);
        QVGL::Free(image, size);
    }
    bool Red(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, pixels_.data() + (size_t(y) * kW + size_t(x)) * 4, 4);
        return ((v >> 16) & 0xFF) > 200 && ((v >> 8) & 0xFF) < 60 && (v & 0xFF) < 60;
    }

    std::vector<uint8_t> font_;
    gfx_test::OffscreenContext offscreen_;
    gfx_test::LoadedObjects methods_;
    QVGL::ViewPort* viewport_ = nullptr;
    bool open_ = false;
    std::vector<uint8_t> pixels_;
};

// The match's text drawn with the UI fonts: kinds 1 and 2 align right and centre, any other
// kind is left-aligned; the widest line is measured.
TEST_F(GuiHostDrawTest, GlyphsAreAlignedByTheirKindAndAnyOtherKindIsLeft) {
    constexpr int kBoxW = 256, kBoxH = 32;
    std::vector<uint8_t> coverage(size_t(kBoxW) * kBoxH);
    VexRasterRequest request;
    request.text = "Goal";
    request.fontHeight = 16;
    request.boxWidth = kBoxW;
    request.boxHeight = kBoxH;
    request.coverage = coverage.data();
    request.pitch = kBoxW;
    request.rows = kBoxH;
    VexRasterResult result;
    EXPECT_FALSE(GUI::drawGlyphs(request, &result)) << "no fonts before the host starts";
    GUI::init(0);
    enum Where { kLeft, kRight, kCentre };
    struct Case {
        int kind;
        Where where;
    };
    for (const Case& c :
         {Case{0, kLeft}, Case{1, kRight}, Case{2, kCentre}, Case{3, kLeft}, Case{-1, kLeft}}) {
        std::fill(coverage.begin(), coverage.end(), 0);
        request.alignment = c.kind;
        ASSERT_TRUE(GUI::drawGlyphs(request, &result)) << c.kind;
        int first = kBoxW, last = -1;
        for (int y = 0; y < kBoxH; ++y)
            for (int x = 0; x < kBoxW; ++x)
                if (coverage[size_t(y) * kBoxW + size_t(x)]) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_GE(last, first) << c.kind;
        EXPECT_GT(result.widest, 20) << c.kind;
        EXPECT_NEAR(last - first + 1, result.widest, 3) << c.kind;
        const int expected[] = {first, last, (first + last) / 2};
        const int want[] = {2, kBoxW - 3, kBoxW / 2};
        EXPECT_NEAR(expected[c.where], want[c.where], 3) << c.kind;
    }
}

TEST_F(GuiHostDrawTest, TheStageFillsTheWindowAtEachWidescreenValue) {
    ShowBox();
    struct Case {
        int widescreen;
        int inX, inY;   // inside the box on the screen
        int outX, outY; // outside it
    };
    // WIDESCREEN 1: x 1.5 (100..200 -> 150..300), y 1.5 less half a unit (100..148 -> ~149..221).
    // WIDESCREEN 0: x (100 - 107.5) x 2 -> -15..185, y as above.
    for (const Case& c : {Case{1, 155, 155, 140, 155}, Case{1, 295, 215, 310, 215},
                          Case{0, 5, 155, 195, 155}, Case{0, 180, 215, 180, 228}}) {
        SettingsDatabase::Instance().SetInt("OPTIONS/WIDESCREEN", c.widescreen);
        Draw();
        EXPECT_TRUE(Red(c.inX, c.inY)) << c.widescreen << " " << c.inX << "," << c.inY;
        EXPECT_FALSE(Red(c.outX, c.outY)) << c.widescreen << " " << c.outX << "," << c.outY;
    }
}

// The main menu as the data set has it: the pitch drawn under the menu (no black), and the
// focused row's bar under that row, following the focus when it moves.
TEST_F(GuiHostDrawTest, TheMenuStandsOnThePitchAndItsBarFollowsTheFocus) {
    std::string text, error;
    ASSERT_TRUE(VexReadMovieSource(
        std::string(PITCHSIDE_SOURCE_DIR) + "/data/ui/screens/mainmenu.txt", &text, &error))
        << error;
    Write("menu_source.big", GhArchive("menu_source", text));
    SettingsDatabase::Instance().SetInt("DISABLE_ASYNC", 1);
    SettingsDatabase::Instance().SetInt("OPTIONS/WIDESCREEN", 1);
    ASSERT_GT(Show("menu_source"), 0);
    auto pixel = [&](float stageX, float stageY) {
        // WIDESCREEN 1 puts the 854 x 480 stage on the 1280 x 720 screen at 1.5 times.
        const size_t x = size_t(stageX * 1.5f), y = size_t(stageY * 1.5f);
        uint32_t v = 0;
        std::memcpy(&v, pixels_.data() + (y * kW + x) * 4, 4);
        return std::array<int, 3>{int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
    };
    // The bar's green, brighter than the grass, the panel or the pitch's lines.
    auto bar = [&](int row) {
        const auto p = pixel(600, 86.0f + 28.0f * float(row) + 8.0f);
        return p[1] > 0x58 && p[1] > p[0] + 0x30 && p[1] > p[2] + 0x18;
    };
    // The rows in the order of the menu, as the screen names the focus.
    const std::vector<std::string> rows = {"/:friendly", "/:lan", "/:tournament", "/:career",
                                           "/:story"};
    auto focused = [&] {
        char sel[32] = {};
        VEX_getVariable("_level0.sel", sel, sizeof sel);
        return int(std::find(rows.begin(), rows.end(), std::string(sel)) - rows.begin());
    };
    Draw();
    // Grass at the left, outside the panel, and at the foot of the screen between the texts.
    for (const auto& at : {std::array<float, 2>{60, 250}, std::array<float, 2>{800, 200}}) {
        const auto p = pixel(at[0], at[1]);
        EXPECT_GT(p[1], 0x18) << at[0] << "," << at[1];
        EXPECT_GT(p[1], p[0]) << at[0] << "," << at[1];
        EXPECT_GT(p[1], p[2]) << at[0] << "," << at[1];
    }
    int row = focused();
    ASSERT_EQ(row, 0);
    for (int press = 0; press < 3; ++press) {
        for (int r = 0; r < int(rows.size()); ++r)
            EXPECT_EQ(bar(r), r == row) << "focus on row " << row << ", row " << r;
        // Down: the focus moves to the next row.
        VEX_queueKeyEvent(15, 0, 0);
        VEX_queueKeyEvent(15, 1, 0);
        for (int i = 0; i < 3; ++i)
            GUI::update(33);
        Draw();
        const int next = focused();
        EXPECT_GT(next, row);
        ASSERT_LT(next, int(rows.size()));
        row = next;
    }
    for (int r = 0; r < int(rows.size()); ++r)
        EXPECT_EQ(bar(r), r == row) << "focus on row " << row << ", row " << r;
}

// The friendly set-up shows each chosen club's badge: a shield in the shirt colour of the kit
// the club wears first, with a stripe of its trim; choosing another club colours it again.
TEST_F(GuiHostDrawTest, TheFriendlyShowsEachChosenClubsBadgeInItsColours) {
    std::string text, error;
    ASSERT_TRUE(VexReadMovieSource(
        std::string(PITCHSIDE_SOURCE_DIR) + "/data/ui/screens/friendly.txt", &text, &error))
        << error;
    Write("friendly_source.big", GhArchive("friendly_source", text));
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("DISABLE_ASYNC", 1);
    db.SetInt("OPTIONS/WIDESCREEN", 1);
    ASSERT_GT(Show("friendly_source"), 0);
    auto pixel = [&](float stageX, float stageY) {
        const size_t x = size_t(stageX * 1.5f), y = size_t(stageY * 1.5f);
        uint32_t v = 0;
        std::memcpy(&v, pixels_.data() + (y * kW + x) * 4, 4);
        return int(v & 0xFFFFFF);
    };
    // The club's colours as the badge should show them.
    auto colours = [](int team) {
        const GUI::KitCandidates kits(GUI::getTeamAssetId(team));
        std::array<int, 2> rgb{-1, -1};
        GUI::getKitRgb(GUI::getTeamAssetId(team), kits.kits[0], &rgb[0], &rgb[1]);
        return rgb;
    };
    // A badge placed at (x, y) at 0.9 times: its field left of the stripe and the stripe.
    auto badge = [&](float x, float y) {
        return std::array<int, 2>{pixel(x + 0.9f * 4.0f, y + 0.9f * 8.0f),
                                  pixel(x + 0.9f * 12.0f, y + 0.9f * 8.0f)};
    };
    auto frames = [&] {
        for (int i = 0; i < 4; ++i)
            GUI::update(33);
        Draw();
    };
    frames();
    const int home = db.GetInt("HOME_TEAM"), away = db.GetInt("AWAY_TEAM");
    ASSERT_GT(home, 0);
    ASSERT_NE(home, away);
    EXPECT_EQ(badge(430, 126), colours(home)) << "home team " << home;
    EXPECT_EQ(badge(430, 190), colours(away)) << "away team " << away;
    EXPECT_NE(colours(home)[0], colours(home)[1]);
    // Another home club in another shirt: the badge follows the choice.
    int other = 0;
    for (int team = 1; team < 200 && !other; ++team)
        if (team != away && colours(team)[0] >= 0 && colours(team)[0] != colours(home)[0])
            other = team;
    ASSERT_GT(other, 0);
    db.SetInt("HOME_TEAM", other);
    frames();
    EXPECT_EQ(badge(430, 126), colours(other)) << "home team " << other;
}

} // namespace

namespace {

// The in-match menu of a network match that could not go on says so in its title, shows the
// report on its last line and what its choices now do above it; any other pause shows none of it.
TEST_F(GuiHostTest, TheInMatchMenuShowsTheReportOfAnAbandonedNetworkMatch) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.SetInt("DISABLE_ASYNC", 1);
    db.SetString("GUI/BE_RETURN_SCREEN", "MAINPAUSE");
    std::string text, error;
    ASSERT_TRUE(VexReadMovieSource(
        std::string(PITCHSIDE_SOURCE_DIR) + "/data/ui/screens/mainbe.txt", &text, &error))
        << error;
    Write("lost.big", GhArchive("lost", text));
    struct Case {
        const char* report;
        const char* title;
        const char* hint;
    };
    const Case cases[] = {
        {"", "Paused", "Arrows: move and change    Enter / A: choose    Escape / B: back"},
        {"At step 403: machine 1 stopped answering: nothing came from it at 127.0.0.1 for 5.0 s",
         "Network match abandoned",
         "Continue: play on against the computer    Quit: back to the main menu"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        db.SetString("NET/MATCH_REPORT", c.report);
        ASSERT_GT(Show("lost"), 0);
        for (int i = 0; i < 3; ++i)
            GUI::update(33);
        char title[64] = {}, shown[256] = {}, hint[128] = {};
        VEX_getVariable("_level0.v_title", title, sizeof title);
        VEX_getVariable("_level0.v_netmsg", shown, sizeof shown);
        VEX_getVariable("_level0.v_hint", hint, sizeof hint);
        EXPECT_STREQ(title, c.title);
        EXPECT_STREQ(shown, c.report);
        EXPECT_STREQ(hint, c.hint);
        GUI::shutdown();
    }
}

} // namespace
