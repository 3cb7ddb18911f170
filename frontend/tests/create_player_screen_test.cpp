// The default create-a-player screen drawn through the UI host offscreen (OpenGL through EGL),
// as the front end draws it: the 3-D person stands in the screen's viewer area in front of the
// menu, and his picture changes as the rows change his body and face.
#include "frontend/gui_host.h"
#include "frontend/gui_player_viewer.h"
#include "frontend/gui_preloader.h"
#include "frontend/host/gui_host_frame.h"
#include "frontend/host/gui_host_resources.h"
#include "frontend/native_table.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/tests/default_databases.h"
#include "frontend/tests/viewer_scene_files.h"
#include "platform/async_file.h"
#include "scene/people/fe_player_viewer.h"
#include "scene/world/match_setup.h"
#include "scene/world/world_view.h"
#include "scene/people/tests/player_model_scene.h"
#include "system/settings_database.h"
#include "tools/lib/screen_archive_writer.h"
#include "tools/lib/vex_movie_writer.h"
#include "ui/runtime/vex_api.h"

#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The screens' stage; a 16:9 window this size shows it unscaled.
constexpr int kCpsStageWidth = 854, kCpsStageHeight = 480;
// The menu's background in these pictures, told apart from everything drawn over it.
constexpr uint32_t kCpsMenuBlue = 0x0000FFu;

struct CpsArea {
    int left, top, right, bottom;
    bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class CreatePlayerScreenPicture : public people_test::PlayerModelScene {
  protected:
    static void SetUpTestSuite() { built_ = frontend_test::DefaultDatabases::Build(); }
    static void TearDownTestSuite() { frontend_test::DefaultDatabases::Remove(); }
    void SetUp() override {
        ASSERT_TRUE(built_);
        width_ = WindowWidth();
        height_ = WindowHeight();
        ASSERT_NO_FATAL_FAILURE(StartPlayerScene(Screen(), width_, height_, 64 << 20));
        if (IsSkipped()) return;
        started_ = true;
        ASSERT_TRUE(frontend_test::DefaultDatabases::Start());
        ASYNCFILE_init(48, 0);
        gWVWorld = WVWorld{};
        std::string error;
        ASSERT_TRUE(frontend_test::ServeViewerFilesFromMemory(&error)) << error;
        FEPLAYER_setHooks(&FEPLAYER_defaultHooks());
        GUIPLAYERVIEWER_reset();
        GUIPRELOADER_reset();
        gui_ = frontend_test::DefaultDatabases::root() + "/data/gui/";
        std::filesystem::create_directories(gui_);
        std::string text;
        ASSERT_TRUE(VexReadMovieSource(std::string(PITCHSIDE_SOURCE_DIR) + "/data/ui/screens/" +
                                           Screen() + ".txt",
                                       &text, &error))
            << error;
        // Without the pitch and the panels the screens stand on, what is drawn on the right is
        // the person alone (the pitch's and the panels' places: characters 900 to 912 below depth
        // 0).
        int removed = 0;
        for (size_t at = text.find("\n  place -"); at != std::string::npos;
             at = text.find("\n  place -", at + 1)) {
            const size_t end = text.find('\n', at + 1);
            const std::string line = text.substr(at + 1, end - at - 1);
            const size_t c = line.find(" char 9");
            if (c == std::string::npos || std::atoi(line.c_str() + c + 6) < 900 ||
                std::atoi(line.c_str() + c + 6) > 912)
                continue;
            text.erase(at + 1, end - at);
            ++removed;
            --at;
        }
        ASSERT_GT(removed, 10);
        std::vector<uint8_t> archive;
        const std::string source = std::string(Screen()) + "_source";
        ASSERT_TRUE(VexBuildScreenArchiveFromText(source, text, &archive, &error)) << error;
        std::ofstream(gui_ + source + ".big", std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
        SettingsDatabase::Instance().SetInt("DISABLE_ASYNC", 1);
        SettingsDatabase::Instance().SetInt("OPTIONS/WIDESCREEN", 1);
        GUI::init(0);
        VEX_loadMovie(source.c_str(), "_level0");
        int width = 0, height = 0;
        for (int i = 0; i < 200 && width == 0; ++i) {
            GUI::update(0);
            VEX_getStageSize(&width, &height);
            if (width == 0) usleep(1000);
        }
        ASSERT_EQ(width, kCpsStageWidth);
    }
    void TearDown() override {
        if (started_) {
            GUI::resetHostFrame();
            GUI::resetResources();
            FEPLAYER_shutdown();
            frontend_test::StopServingViewerFiles();
            if (!gui_.empty()) std::filesystem::remove_all(gui_);
            ASYNCFILE_shutdown();
            frontend_test::DefaultDatabases::Stop();
        }
        StopPlayerScene([] {});
        gWVWorld = WVWorld{};
    }

    // A row moved one step right, as the arrow key moves it.
    static void MoveRight(const char* row) {
        VEX_setVariable("_level0.sel", row);
        VEX_queueKeyEvent(39, 0, 0);
        for (int i = 0; i < 3; ++i)
            GUI::update(33);
    }

  public:
    std::vector<uint32_t> FrameForTest() { return Frame(); }

  protected:
    // One front-end frame of the screen, as 0xRRGGBB pixels.
    std::vector<uint32_t> Frame() {
        SGR_setClearColour(0.0f, 0.0f, 1.0f);
        SGR_beginFrame(1);
        SGR_set2DMode(1);
        GUI::render(0);
        return EndFrameWithPixels();
    }
    // A clip's rectangle on the window: the stage fills the window, scaled alike both ways.
    CpsArea ClipArea(const std::string& clip) const {
        auto number = [&](const char* member) {
            char text[32] = {};
            VEX_getVariable(("_level0." + clip + "." + member).c_str(), text, sizeof text);
            return float(std::atof(text)) * float(width_) / float(kCpsStageWidth);
        };
        const float x = number("_x"), y = number("_y");
        return {int(std::lround(x)), int(std::lround(y)), int(std::lround(x + number("_width"))),
                int(std::lround(y + number("_height")))};
    }
    // The viewer's area on the screen: the clip the screen names "viewer".
    CpsArea ViewerArea() const { return ClipArea("viewer"); }
    bool Drawn(const std::vector<uint32_t>& pixels, int x, int y) const {
        return pixels[size_t(y) * width_ + size_t(x)] != kCpsMenuBlue;
    }
    // The right part of the screen below the title, where only the person is drawn (the menu's
    // rows and their values are on the left).
    bool RightOfTheMenu(int x, int y) const {
        return x >= width_ / 2 + 40 && y >= 90 * height_ / kCpsStageHeight;
    }
    virtual const char* Screen() const { return "createplayer"; }
    virtual int WindowWidth() const { return kCpsStageWidth; }
    virtual int WindowHeight() const { return kCpsStageHeight; }

    int width_ = kCpsStageWidth, height_ = kCpsStageHeight; // the window's
    static inline bool built_ = false;
    bool started_ = false;
    std::string gui_;
};

// The person fills a good part of the viewer's area, head and feet inside it; the picture stays
// the same while nothing changes, and changes as the height and the skin rows move.
TEST_F(CreatePlayerScreenPicture, ThePersonStandsInTheViewerAreaAndChangesWithTheRows) {
    ASSERT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "1");
    const CpsArea area = ViewerArea();
    ASSERT_GT(area.right - area.left, 100);
    ASSERT_GT(area.bottom - area.top, 100);
    const std::vector<uint32_t> first = Frame();
    ASSERT_EQ(first.size(), size_t(width_ * height_));
    // Where the person is: his rows and columns in the right half of the screen (the menu's
    // rows and the title are on the left).
    int inside = 0, outside = 0, top = height_, bottom = -1;
    for (int y = 0; y < height_; ++y)
        for (int x = width_ / 2 + 40; x < width_; ++x) {
            if (!Drawn(first, x, y)) continue;
            ++(area.Holds(x, y) ? inside : outside);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    const int areaPixels = (area.right - area.left) * (area.bottom - area.top);
    EXPECT_GT(inside, areaPixels / 20) << "the person in the area " << area.left << "," << area.top
                                       << " - " << area.right << "," << area.bottom;
    EXPECT_EQ(outside, 0) << "drawn beyond the area";
    EXPECT_GT(top, area.top) << "his head is cut off";
    EXPECT_LT(bottom, area.bottom - 1) << "his feet are cut off";

    EXPECT_EQ(Frame(), first) << "the picture moves with nothing changed";
    const auto changedInArea = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                n += a[size_t(y) * width_ + size_t(x)] != b[size_t(y) * width_ + size_t(x)];
        return n;
    };
    for (int step = 0; step < 3; ++step)
        MoveRight("/:height");
    const std::vector<uint32_t> taller = Frame();
    EXPECT_GT(changedInArea(first, taller), inside / 20) << "a taller body";
    // One step of the skin row gives another face (the next race's base face and hair).
    MoveRight("/:skin");
    EXPECT_GT(changedInArea(taller, Frame()), 50) << "another face";
}

// Each face and body row reshapes the drawn person: face width and nose move the head's morph
// weights, the hair row puts on another hair style's geometry, weight broadens the body. The
// person changes inside the viewer's area and nothing is drawn or changed beside it.
TEST_F(CreatePlayerScreenPicture, FaceWidthNoseHairAndWeightRowsReshapeThePerson) {
    ASSERT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "1");
    const CpsArea area = ViewerArea();
    const struct {
        const char* row;
        int steps;
        int leastChanged; // pixels of the area
    } rows[] = {{"/:jaw", 5, 60}, {"/:nose", 5, 15}, {"/:hair", 1, 60}, {"/:weight", 7, 300}};
    std::vector<uint32_t> before = Frame();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        for (int step = 0; step < r.steps; ++step)
            MoveRight(r.row);
        const std::vector<uint32_t> after = Frame();
        int inArea = 0, besideChanged = 0, besideDrawn = 0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const size_t at = size_t(y) * width_ + size_t(x);
                if (area.Holds(x, y)) {
                    inArea += after[at] != before[at];
                } else if (RightOfTheMenu(x, y)) {
                    besideChanged += after[at] != before[at];
                    besideDrawn += Drawn(after, x, y);
                }
            }
        EXPECT_GE(inArea, r.leastChanged) << "the person did not change";
        EXPECT_EQ(besideChanged, 0);
        EXPECT_EQ(besideDrawn, 0);
        before = after;
    }
}

// The screen in a 1280 x 720 window, as a player sees it: the stage is drawn half as large again.
class CreatePlayerScreenInAWindow : public CreatePlayerScreenPicture {
  protected:
    int WindowWidth() const override { return 1280; }
    int WindowHeight() const override { return 720; }
};

// What the viewer draws (the frame with the person less the frame with the viewer hidden) stays
// inside the viewer's area, below the screen's title: his head does not cover it. The person's
// pixels and the frame are given back.
void ExpectThePersonInTheViewerOffTheTitle(CreatePlayerScreenPicture& screen, int width, int height,
                                           const CpsArea& area, const CpsArea& title,
                                           std::vector<size_t>* person,
                                           std::vector<uint32_t>* frame) {
    *frame = screen.FrameForTest();
    VEX_setVariable("_level0.viewer._visible", "0");
    const std::vector<uint32_t> without = screen.FrameForTest();
    VEX_setVariable("_level0.viewer._visible", "1");
    int outside = 0, overTitle = 0, top = height;
    person->clear();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            if ((*frame)[at] == without[at]) continue;
            person->push_back(at);
            outside += !area.Holds(x, y);
            overTitle += title.Holds(x, y);
            top = std::min(top, y);
        }
    EXPECT_GT(int(person->size()), (area.right - area.left) * (area.bottom - area.top) / 20);
    EXPECT_EQ(overTitle, 0) << "his head reaches row " << top << "; the title ends at row "
                            << title.bottom;
    EXPECT_EQ(outside, 0) << "drawn beyond the viewer's area " << area.left << "," << area.top
                          << " - " << area.right << "," << area.bottom << " (top row " << top
                          << ")";
}

TEST_F(CreatePlayerScreenInAWindow, ThePersonStandsBelowTheTitleInsideTheViewer) {
    ASSERT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "1");
    std::vector<size_t> person;
    std::vector<uint32_t> frame;
    ExpectThePersonInTheViewerOffTheTitle(*this, width_, height_, ViewerArea(), ClipArea("title"),
                                          &person, &frame);
}

// The database's player card: the card on the left and the player on the right in the viewer,
// below the title, in his club's kit; going back up to the squad puts the viewer away.
class DatabaseScreenInAWindow : public CreatePlayerScreenInAWindow {
  protected:
    const char* Screen() const override { return "database"; }
};

TEST_F(DatabaseScreenInAWindow, APlayersCardShowsHimInTheViewerInHisClubsKit) {
    // The kits' colours, as the front end reads them each time it is entered.
    MATCHSETUP_buildColourTable();
    EXPECT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "0");
    auto press = [](int code) {
        VEX_queueKeyEvent(code, 0, 0);
        for (int i = 0; i < 3; ++i)
            GUI::update(33);
    };
    // The first league's first club, its squad, the first player's card, then the next (past the
    // goalkeeper, who wears the keeper's kit).
    for (int level = 1; level <= 3; ++level)
        press(302);
    press(40);
    char text[32] = {};
    VEX_getVariable("_level0.level", text, sizeof text);
    ASSERT_STREQ(text, "3");
    for (int i = 0; i < 20 && std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()) != "1";
         ++i)
        GUI::update(33);
    ASSERT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "1");
    GUI::update(33);
    std::vector<size_t> person;
    std::vector<uint32_t> frame;
    ExpectThePersonInTheViewerOffTheTitle(*this, width_, height_, ViewerArea(), ClipArea("title"),
                                          &person, &frame);
    VEX_getVariable("_level0.clubs.teamid0", text, sizeof text);
    const int club = std::atoi(text), asset = GUI::getTeamAssetId(club);
    int shirt = -1, trim = -1;
    ASSERT_TRUE(GUI::getKitRgb(asset, 0, &shirt, &trim)) << club;
    // He is dressed in the club's kit: the kit the viewer draws him in is the club's, and its
    // shirt is the colour the club's badge shows.
    EXPECT_EQ(GUIPLAYERVIEWER_team(), club);
    EXPECT_EQ(gWVWorld.kit[WV_KIT_HOME].kitID, club);
    EXPECT_EQ(int(MATCHSETUP_getColourRGB(gWVWorld.kit[WV_KIT_HOME].colourIds[0]) & 0xFFFFFF),
              shirt);
    // Back to the squad: the viewer is put away.
    press(304);
    VEX_getVariable("_level0.level", text, sizeof text);
    EXPECT_STREQ(text, "2");
    EXPECT_EQ(std::string(GUI::callNative("GuiPZModelIsLoaded").c_str()), "0");
}

} // namespace
