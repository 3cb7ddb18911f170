// The default data set's camera paths and replay scripts: every path that a camera style or a
// replay script names is in it, so no default shot falls back to a stale view; every replay cuts
// to a replay camera before it plays; the set pieces' cameras show the taker with the penalty
// area or the goal he aims at; and a source line that cannot be read is reported with its line.
#include "match/ball.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "pres/camera.h"
#include "pres/camera/camera_framing.h"
#include "pres/camera/camera_path_data.h"
#include "pres/camera/camera_record.h"
#include "pres/camera_control.h"
#include "pres/match_pres_services.h"
#include "pres/replay_director.h"
#include "system/settings_database.h"
#include "tools/lib/camera_path_writer.h"
#include "tools/lib/replayz_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <array>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace {

// Sends the events to each camera style and collects the path names the camera record then asks
// for, so a name missing from the source shows up with the scheme and event that use it.
TEST(CameraDefaultPaths, EveryNamedPathOfEveryStyleIsInTheDefaultFiles) {
    std::vector<Tools::CameraPathEntry> camera, replay;
    std::string error;
    ASSERT_TRUE(Tools::loadCameraPathSource(PITCHSIDE_SOURCE_DIR "/data/camera/paths.txt", &camera,
                                            &replay, &error))
        << error;
    // Camera and replay paths share one set, so a name that occurs in both lists is reported as a
    // duplicate too.
    std::set<std::string> names;
    for (const auto* list : {&camera, &replay})
        for (const Tools::CameraPathEntry& e : *list)
            EXPECT_TRUE(names.insert(e.name).second) << e.name << " is there twice";

    // Settings and camera are shared by the whole process. Both are put into a known state first,
    // so that what an earlier test left behind cannot change which paths are asked for.
    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetInt("ALLOW_DEBUG_FREE_CAM", 0);
    CAMERA_destroy();
    ASSERT_TRUE(CAMERA_create());
    CameraRecord* r = CAMERA_getRecord();
    // Schemes 0 to 10 with events 0 to 34, less event 26, make 374 combinations.
    for (int scheme = 0; scheme <= 10; ++scheme) {
        for (int event = 0; event <= 34; ++event) {
            if (event == 26) continue; // the caller names the custom shot's paths
            r->scheme = scheme;
            // The waypoint name is kept in the record itself, so one written for an earlier event
            // would otherwise be checked again and blamed on this one.
            r->waypointName[0] = 0;
            CAMERA_onEvent(event, 0);
            for (const char* name : {r->names[0], r->names[1], (const char*)r->waypointName}) {
                // A null or empty name means that the event asks for no path in that place.
                if (name && name[0]) {
                    EXPECT_TRUE(names.count(name))
                        << "\"" << name << "\" (scheme " << scheme << ", event " << event << ")";
                }
            }
        }
    }
    CAMERA_destroy();
}

TEST(CameraDefaultPaths, ASourceLineThatCannotBeReadIsReportedWithItsLine) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "camera_paths_bad.txt").string();
    // The second field is a piece of the expected message. The five views lines fail for different
    // reasons under one message: a number short, the same leading 0 twice, a last number of 180,
    // no colon, and nothing at all.
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"camera | A | fixed | 1 2 3", "count of numbers"},
        {"stadium | A | fixed | 1 1 0 0 0 0 0 0 30", "neither camera nor replay"},
        {"camera | A | grid | 0 7 -1 1 -1 1 0 0 0 0 0 0 100", "columns"},
        {"camera | A | framed | 0 0 x 0 0 0 100", "do not read"},
        {"camera | A", "file | name"},
        {"camera | A | views | 0: 1 2 3 4 5 6", "views are"},
        {"camera | A | views | 0: 1 2 3 4 5 6 30 ; 0: 1 2 3 4 5 6 30", "views are"},
        {"camera | A | views | 0: 1 2 3 4 5 6 180", "views are"},
        {"camera | A | views | 1 2 3 4 5 6 7 30", "views are"},
        {"camera | A | views | ", "views are"},
    };
    for (const auto& c : cases) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the loader opens it. Opening it again for the next case replaces the
        // old contents.
        std::ofstream(path) << "# a comment\n\n" << c.line << "\n";
        std::vector<Tools::CameraPathEntry> camera, replay;
        std::string error;
        EXPECT_FALSE(Tools::loadCameraPathSource(path, &camera, &replay, &error)) << c.line;
        // The bad line is the third in the file, so this also shows that comments and blank lines
        // are counted.
        EXPECT_NE(error.find(":3:"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    std::remove(path.c_str());
}

TEST(CameraDefaultPaths, EveryReplayCutsToADefaultReplayCameraBeforeItPlays) {
    std::vector<Tools::CameraPathEntry> camera, replay;
    Tools::ReplayScriptFile scripts;
    std::string error;
    ASSERT_TRUE(Tools::loadCameraPathSource(PITCHSIDE_SOURCE_DIR "/data/camera/paths.txt", &camera,
                                            &replay, &error))
        << error;
    ASSERT_TRUE(Tools::loadReplayScriptText(PITCHSIDE_SOURCE_DIR "/data/replay/replayz.txt",
                                            &scripts, &error))
        << error;
    // Only the replay list counts here: a script that names a path found just in the camera list
    // fails.
    std::set<std::string> replayPaths;
    for (const Tools::CameraPathEntry& e : replay)
        replayPaths.insert(e.name);
    for (const std::string& name : scripts.pathNames)
        EXPECT_TRUE(replayPaths.count(name)) << "the scripts name \"" << name << "\"";
    // Until its first camera shot a replay would be filmed by the live camera's shot, which
    // follows the match standing still behind the replay.
    const std::set<int> plays = {PRES::DOP_PLAY_TO_MARK, PRES::DOP_PLAY_TO_BEFORE_MARK,
                                 PRES::DOP_PLAY_TO_END, PRES::DOP_RAMP_SPEED, PRES::DOP_PLAY_FOR};
    // Walks the instructions in order and judges only the first one that plays, since a shot set
    // before it covers the later ones as well. A script without a play instruction passes.
    for (size_t s = 0; s < scripts.scripts.size(); ++s) {
        bool shot = false;
        for (const auto& in : scripts.scripts[s].code) {
            if (in[0] == PRES::DOP_CAMERA_SHOT) shot = true;
            if (plays.count(in[0])) {
                EXPECT_TRUE(shot) << "script " << s << " plays before its camera shot";
                break;
            }
        }
    }
}

// The match camera with the default paths, as the program loads them.
class DefaultCamera : public ::testing::Test {
  protected:
    // Match, ball and camera are reset before the paths are added and the taker is put in his
    // team, so each test films from the same start.
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        SettingsDatabase::Instance().SetInt("ALLOW_DEBUG_FREE_CAM", 0);
        AI::MATCH_resetState();
        AI::BALL_reset();
        CAMERA_destroy();
        ASSERT_TRUE(CAMERA_create());
        std::vector<Tools::CameraPathEntry> camera, replay;
        std::string error;
        ASSERT_TRUE(Tools::loadCameraPathSource(PITCHSIDE_SOURCE_DIR "/data/camera/paths.txt",
                                                &camera, &replay, &error))
            << error;
        // The text source is turned into the binary path files in memory, which gives the tests
        // the paths of the source as it stands, without a data build beforehand.
        for (const auto& [file, list] :
             {std::pair{"camera.dat", &camera}, {"replay.dat", &replay}}) {
            const std::vector<uint8_t> image = Tools::buildCameraPathFile(*list);
            ASSERT_TRUE(CameraPathData::Instance()->AddFile(file, image.data(), image.size()));
        }
        // The taker is the only man in his team. The team holds a pointer to this fixture's
        // member, so TearDown has to take it out again.
        taker_.side = 0;
        taker_.index = 9;
        AI::MATCH_team(0).players[0] = &taker_;
        AI::MATCH_team(0).count = 1;
    }
    void TearDown() override {
        // The match state outlives the fixture; a pointer left here or in the team would point at
        // a player that no longer exists.
        AI::MATCH_state().restartTaker = nullptr;
        AI::MATCH_team(0).count = 0;
        AI::MATCH_team(0).players[0] = nullptr;
        CAMERA_destroy();
    }
    // The restart at `ball` taken by side 0's man standing `behind` it, his side attacking +z or
    // -z; the camera cuts to the event.
    const CameraView& film(int scheme, int event, const Vector3& ball, const Vector3& behind,
                           bool attacksPlusZ) {
        // Ball, taker and direction have to be in place before CAMERA_onEvent, which cuts to the
        // shot for the situation as it then stands. The view returned belongs to the camera's
        // record, so a caller has to finish with it before filming the next.
        AI::BALL_get().position = ball;
        taker_.body.position = {ball.x + behind.x, 0.0f, ball.z + behind.z};
        AI::MATCH_state().restartTaker = &taker_;
        // The constant names the end opposite to the one attacked: a side attacking +z has
        // END_NEG_Z.
        AI::MATCH_team(0).direction = attacksPlusZ ? AI::END_NEG_Z : AI::END_POS_Z;
        CameraRecord* r = CAMERA_getRecord();
        r->scheme = scheme;
        // Players are numbered from 1 across both sides, as side * 11 + index + 1, so side 0's man
        // with index 9 is number 10.
        r->slots[25] = 0 * 11 + 9 + 1; // the player the corner's later stages follow: the taker
        CAMERA_onEvent(event, 0);
        return r->published;
    }
    AI::MatchPlayer taker_{};
};

TEST_F(DefaultCamera, EveryCornerCameraShowsTheTakerAndTheWholePenaltyArea) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    // Each style's set-up camera, and the stages of a corner that scripts may call for.
    std::vector<std::pair<int, int>> shots;
    // Ten set-up shots and the six stages of scheme 0 make 16, each filmed from all four corners
    // of the pitch, so 64 views are checked.
    for (int scheme = 0; scheme <= 9; ++scheme)
        shots.push_back({scheme, 33});
    for (int event = 12; event <= 17; ++event)
        shots.push_back({0, event});
    for (const auto& [scheme, event] : shots) {
        for (float sx : {-1.0f, 1.0f}) {
            for (float sz : {-1.0f, 1.0f}) {
                // The ball lies 20 inside both lines and the taker stands 60 further out on each
                // axis, which puts him 40 outside the pitch.
                const Vector3 ball = {sx * (f.halfWidth - 20.0f), 11.0f,
                                      sz * (f.halfLength - 20.0f)};
                const CameraView& v =
                    film(scheme, event, ball, {sx * 60.0f, 0.0f, sz * 60.0f}, true);
                // Twelve points have to be in the picture: four at height 48 around the ball, 80
                // away on each axis so that they enclose the taker, and the four corners of the
                // penalty area at heights 0 and 96.
                std::vector<std::array<float, 3>> points;
                for (float dx : {-80.0f, 80.0f})
                    for (float dz : {-80.0f, 80.0f})
                        points.push_back({ball.x + dx, 48.0f, ball.z + dz});
                for (float x : {-f.penaltyAreaHalfWidth, f.penaltyAreaHalfWidth})
                    for (float z : {f.halfLength, f.penaltyAreaLine})
                        for (float y : {0.0f, 96.0f})
                            points.push_back({x, y, sz * z});
                for (const auto& p : points)
                    EXPECT_TRUE(CAMERA_inSharedPicture(v, p.data()))
                        << "scheme " << scheme << ", event " << event << ", corner (" << ball.x
                        << ", " << ball.z << "): (" << p[0] << ", " << p[1] << ", " << p[2]
                        << ") is out of the picture";
            }
        }
    }
}

TEST_F(DefaultCamera, FreeKicksAndPenaltiesAreFilmedFromBehindTheTakerWithTheGoalInView) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    // Each kick is given by its sideways place and its distance from the goal line, so the same
    // case can be filmed at either end.
    const struct {
        int event;
        float x, fromGoal;
    } cases[] = {
        {18, 300.0f, 1200.0f},
        {19, -500.0f, 1300.0f}, // struck, by the taker's foot
        {20, 600.0f, 1500.0f},
        {21, -200.0f, 1100.0f},            // lobbed
        {23, 0.0f, f.penaltySpotDistance}, // a penalty
    };
    for (const auto& c : cases) {
        for (bool plusZ : {true, false}) {
            // The sign of the goal he aims at. The ball lies fromGoal short of that goal line, and
            // the taker 50 behind it on the side away from the goal.
            const float end = plusZ ? 1.0f : -1.0f;
            const Vector3 ball = {c.x, 0.0f, end * (f.halfLength - c.fromGoal)};
            const CameraView& v = film(0, c.event, ball, {0.0f, 0.0f, -end * 50.0f}, plusZ);
            const std::string what =
                "event " + std::to_string(c.event) + (plusZ ? " at +z" : " at -z");
            // Multiplying by end lets one comparison serve both ends. At -z, a ball at -100 and an
            // eye at -50 compare as 50 < 100, so the eye is farther from the goal than the ball.
            EXPECT_LT(v.eye[2] * end, ball.z * end) << what << ": the eye stands behind the ball";
            // The first point is 48 above the ball, where the taker's body is; the other four are
            // the feet of the posts and the ends of the crossbar, which together bound the goal
            // mouth.
            const float at[][3] = {{ball.x, 48.0f, ball.z},
                                   {-f.goalHalfWidth, 0.0f, end * f.halfLength},
                                   {f.goalHalfWidth, 0.0f, end * f.halfLength},
                                   {-f.goalHalfWidth, f.crossbarHeight, end * f.halfLength},
                                   {f.goalHalfWidth, f.crossbarHeight, end * f.halfLength}};
            for (const auto& p : at)
                EXPECT_TRUE(CAMERA_inSharedPicture(v, p))
                    << what << ": (" << p[0] << ", " << p[1] << ", " << p[2] << ") is out";
        }
    }
}

} // namespace
