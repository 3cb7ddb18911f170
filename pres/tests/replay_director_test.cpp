// The highlight marker (its list, fading, zones and the goal rating) and the replay director:
// reading "replayz.bin" and refusing damaged files, choosing a script, and running one.
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "pres/camera.h"
#include "pres/camera/camera_path_data.h"
#include "pres/camera/camera_record.h"
#include "pres/camera_control.h"
#include "pres/camera_view.h"
#include "pres/match_pres_services.h"
#include "pres/pres_hooks.h"
#include "pres/replay_bytes.h"
#include "pres/presentation.h"
#include "pres/replay_director.h"
#include "pres/tests/replay_fixture.h"
#include "system/settings_database.h"
#include "tools/lib/camera_path_writer.h"
#include "tools/lib/replayz_writer.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace replay_test {
namespace {

using PRES::MarkerEntry;

// Builds an entry as a single event would make it, with one kind bit and the score that belongs to
// that kind. mainId is 100 plus the kind, so entries of different kinds also name different
// people.
MarkerEntry directorEntry(int kind, int tick, float x, float z, int side = 0) {
    MarkerEntry e{};
    e.kinds = 1u << kind;
    e.score = PRES::MARKER_kindScore(kind);
    e.tick = tick;
    e.side = side;
    e.mainId = 100 + kind;
    e.zones = PRES::MARKER_zonesOf(x, z);
    return e;
}

// Entry i has tick 10 * i, so after 21 of them tick 0 is gone, 10 is the oldest and 200 the
// newest. The list has wrapped by then, and walking it from end to end shows that Next crosses the
// wrap and stops after 20.
TEST(HighlightMarker, TheTwentyFirstEntryReplacesTheOldest) {
    PRES::HighlightMarker m;
    m.Reset();
    EXPECT_EQ(m.Newest(), nullptr);
    for (int i = 0; i < 21; ++i)
        m.Add(directorEntry(i % 26, i * 10, 0, 0));
    EXPECT_EQ(m.count, 20);
    const MarkerEntry* oldest = m.Oldest();
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->tick, 10);
    EXPECT_EQ(m.Previous(oldest), nullptr);
    EXPECT_EQ(m.Newest()->tick, 200);
    int walked = 0;
    for (const MarkerEntry* e = oldest; e; e = m.Next(e))
        ++walked;
    EXPECT_EQ(walked, 20);
    // Kinds 0 to 20 were used once each, so kind 5 occurs just at tick 50. FindPrevious starts
    // before the entry it is given; if it looked at that one again, a search going backwards would
    // never end.
    EXPECT_EQ(m.FindLast(1u << 5)->tick, 50);
    EXPECT_EQ(m.FindPrevious(1u << 5, m.FindLast(1u << 5)), nullptr);
}

TEST(HighlightMarker, EntriesFadeAndPointsOnALineLieInBothZones) {
    MarkerEntry e = directorEntry(7, 1000, 0, 0);
    ASSERT_EQ(e.score, 60);
    // The entry was made at tick 1000: at an age of 199 ticks it still counts, at 200 it no longer
    // does.
    EXPECT_TRUE(PRES::MARKER_isAlive(e, 1199));
    EXPECT_FALSE(PRES::MARKER_isAlive(e, 1200));
    PRES::MARKER_setPitch(1785.0f, 2756.0f);
    // z = l/2 is the line between rows 1 and 2; x = 100 lies in column 2.
    const uint32_t zones = PRES::MARKER_zonesOf(100.0f, 2756 / 2);
    // The grid has 4 columns and 8 rows, and a zone's bit is 4 * row + column. With 2756 as half
    // the length a row is 689 deep and row 0 starts at the +z end, so z = 1378 is the lower edge
    // of row 1 and the upper edge of row 2: bits 6 and 10.
    EXPECT_EQ(zones, (1u << (4 * 1 + 2)) | (1u << (4 * 2 + 2)));
    // Mirrored for the other direction, row r becomes row 7 - r.
    EXPECT_EQ(PRES::MARKER_mirrorZones(1u << (4 * 1 + 2)), 1u << (4 * 6 + 2));
    EXPECT_EQ(PRES::MARKER_zonesOf(5000.0f, 0.0f), 0u) << "off the grid";
}

// Follows one shot through the event bus. Some events make a new entry and others add a kind to
// the newest, so the order of the Fire calls decides where a kind ends up and every check depends
// on the events before it.
TEST(HighlightMarkerEvents, MatchEventsMakeEntriesAndAddKindsToTheNewest) {
    MatchEventBus::Clear();
    AI::MATCH_resetState();
    PRES::MARKER_subscribeEvents();
    static AI::MatchPlayer men[2];
    // The players are static and so keep their contents from an earlier run of the test in the
    // same process; clearing them starts each run alike.
    std::memset(static_cast<void*>(men), 0, sizeof men);
    for (int side = 0; side < 2; ++side) {
        men[side].side = side;
        men[side].rosterIndex = side == 0 ? 3 : 0;
        men[side].body.position = {side == 0 ? 200.0f : 260.0f, 0.0f, 1500.0f};
        AI::MATCH_team(side).side = side;
        AI::MATCH_team(side).count = 1;
        AI::MATCH_team(side).players[0] = &men[side];
    }
    AI::MATCH_state().tick = 500;
    AI::MatchEventRecord shot{};
    shot.words[0] = 3;         // side 0, roster 3
    shot.words[1] = 0x2 | 0x4; // two kinds of shot at once
    MatchEventBus::Fire(86, &shot);
    const PRES::HighlightMarker& m = PRES::MARKER_get();
    // One event makes two entries here, one for each bit set in words[1]. The order they are made
    // in matters, since whatever is added afterwards goes to the newest, kind 11, and leaves kind
    // 7 alone.
    ASSERT_EQ(m.count, 2);
    EXPECT_EQ(m.Oldest()->kinds, 1u << 7);
    EXPECT_EQ(m.Newest()->kinds, 1u << 11) << "kind 11 is made last";
    EXPECT_EQ(m.Newest()->tick, 500);
    EXPECT_EQ(m.Newest()->zones, PRES::MARKER_zonesOf(200.0f, 1500.0f));
    // A save and the shot's ending go on the newest entry.
    MatchEventBus::Fire(104, &shot);
    const int32_t ending[8] = {};
    MatchEventBus::Fire(72, ending, int(sizeof ending));
    EXPECT_EQ(m.Newest()->kinds, (1u << 11) | (1u << 17) | (1u << 22));
    // Scores add up as kinds are added, here to 290, so a shot that was saved and then ended
    // counts for more than the shot's own 70 when a script is chosen.
    EXPECT_EQ(m.Newest()->score, 70 + 120 + 100);
    // A ball out of play makes an entry only while the ball is in play.
    AI::BALL_get().lastKicker = &men[1];
    MatchEventBus::Fire(65, ending, 24);
    EXPECT_EQ(m.count, 2);
    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    MatchEventBus::Fire(65, ending, 24);
    ASSERT_EQ(m.count, 3);
    EXPECT_EQ(m.Newest()->kinds, 1u << 2);
    EXPECT_EQ(m.Newest()->side, 1);
    // An event naming nobody makes nothing.
    AI::MatchEventRecord nobody{};
    nobody.words[0] = -1;
    MatchEventBus::Fire(98, &nobody);
    EXPECT_EQ(m.count, 3);
    AI::BALL_get().lastKicker = nullptr;
    // The teams and the ball point at players that belong to this test. The pointers are taken out
    // before the state is reset so that no later test finds these men on a team.
    for (int side = 0; side < 2; ++side)
        AI::MATCH_team(side).players[0] = nullptr;
    AI::MATCH_resetState();
    MatchEventBus::Clear();
}

// Two directors are in play: director_, made anew for each test, and the program's own behind
// DIRECTOR_get, which lives on. Both read the same marker list, match state and recording, so a
// test has to set those up before it calls Prepare.
class DirectorTest : public ReplayTest {
  protected:
    void SetUp() override {
        ReplayTest::SetUp();
        AI::MATCH_resetState();
        PRES::MARKER_resetForMatch();
        director_ = std::make_unique<PRES::ReplayDirector>();
    }
    // The image of a script text, written by the project's writer.
    static std::vector<uint8_t> image(const std::string& text) {
        // A text that fails to parse is reported but does not stop the test, and whatever bytes
        // there are come back. For that reason the callers assert that LoadImage accepted the
        // result.
        Tools::ReplayScriptFile file;
        std::string error;
        std::vector<uint8_t> out;
        EXPECT_TRUE(Tools::parseReplayScriptText(text, &file, &error)) << error;
        EXPECT_TRUE(Tools::buildReplayScripts(file, &out, &error)) << error;
        return out;
    }
    // Both ends are recorded. Unlike a running counter this takes any range, so a test can begin
    // at tick 500 without recording what came before.
    void record(int from, int to) {
        for (int t = from; t <= to; ++t) {
            AI::MATCH_state().tick = t;
            step(frameAt(uint32_t(t)));
        }
    }
    // The program's own director with a script text, the ticks 1-200 recorded and a goal marked
    // at tick 180: ready to prepare the goal's replay.
    PRES::ReplayDirector& goalReplayDirector(const std::string& text) {
        // The image is local and gone once the director is returned, so the tests count on
        // LoadImage having taken what it needs. The director itself outlasts the test: callers
        // stop it and then load an empty image so that no scripts stay behind.
        const std::vector<uint8_t> file = image(text);
        PRES::ReplayDirector& director = PRES::DIRECTOR_get();
        EXPECT_EQ(director.LoadImage(file.data(), file.size()), PRES::DIRECTOR_LOAD_OK);
        REPLAY_create(0x5F000, 0);
        record(1, 200);
        PRES::MARKER_get().Add(directorEntry(0, 180, 0, 0));
        AI::MATCH_state().phase = 13;
        AI::MATCH_state().phaseChangeTick = 190;
        return director;
    }
    std::unique_ptr<PRES::ReplayDirector> director_;
};

TEST_F(DirectorTest, GoalRatingsFollowTheScoreAndTheMomentsBeforeTheGoal) {
    // The rows without a special case fit twice the side's goals plus a base for the margin: 70
    // when one ahead, 40 when level, 50 when one behind and 20 when two behind. So 2-3 gives 4 +
    // 50 = 54, and 1-3 gives 2 + 20 = 22. The first goal is rated 80 instead, and an addition of 1
    // on 0-0 stands for that same goal before it is in the score.
    const struct {
        int mine, theirs, addition, rating;
    } cases[] = {
        {1, 0, 0, 80}, // the first goal of the match
        {2, 1, 0, 74}, // 2-1: 2 x 2 + 70
        {0, 0, 1, 40}, // the first goal, being scored now: halved
        {1, 1, 0, 42}, {2, 3, 0, 54}, {1, 3, 0, 22}, {0, 2, 0, 20},
    };
    for (const auto& c : cases) {
        AI::MATCH_state().goals[0] = c.mine;
        AI::MATCH_state().goals[1] = c.theirs;
        EXPECT_EQ(PRES::PRES_getGoalRating(0, c.addition), c.rating) << c.mine << "-" << c.theirs;
    }
    // A ball out for a corner a moment ago adds 10.
    REPLAY_create(0x5F000, 0);
    record(500, 502);
    // The mark at 490 is 12 ticks old when the recording stands at 502. The score is the 2-1 from
    // the table, so the rating goes from 74 to 84.
    PRES::MARKER_get().Add(directorEntry(2, 490, 0, 0));
    AI::MATCH_state().goals[0] = 2;
    AI::MATCH_state().goals[1] = 1;
    EXPECT_EQ(PRES::PRES_getGoalRating(0, 0), 84);
}

// One good image is built from the project's own script text and then spoiled in one place per
// case. Each kind of damage has its own result code, so a check that is skipped or comes too late
// shows up as the wrong code and not just as a failure.
TEST_F(DirectorTest, TheDefaultScriptsLoadAndDamagedFilesAreRefused) {
    Tools::ReplayScriptFile file;
    std::string error;
    ASSERT_TRUE(
        Tools::loadReplayScriptText(PITCHSIDE_SOURCE_DIR "/data/replay/replayz.txt", &file, &error))
        << error;
    std::vector<uint8_t> good;
    ASSERT_TRUE(Tools::buildReplayScripts(file, &good, &error)) << error;
    ASSERT_EQ(director_->LoadImage(good.data(), good.size()), PRES::DIRECTOR_LOAD_OK);
    EXPECT_EQ(director_->Scripts().count, int(file.scripts.size()));
    // A fallback for every replay: key 6 with exactly one condition.
    bool fallback = false;
    for (int s = 0; s < director_->Scripts().count; ++s)
        fallback |= director_->Scripts().scripts[s].key == 6 &&
                    director_->Scripts().scripts[s].conditions == 1;
    EXPECT_TRUE(fallback);
    // The script count is at byte 12 and the first script's condition count at byte 17. The limits
    // are 50 and 10, each tried one above. 0xFFFFFFFF and 0xFF are -1 when read as signed, and a
    // plain test against the upper limit would let them through.
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
        int result;
    } cases[] = {
        {"header", [](std::vector<uint8_t>& b) { b[5] ^= 1; }, PRES::DIRECTOR_LOAD_BAD_HEADER},
        {"51 scripts", [](std::vector<uint8_t>& b) { PRES::PUT32(b.data() + 12, 51); },
         PRES::DIRECTOR_LOAD_TOO_MANY_SCRIPTS},
        {"a huge script count",
         [](std::vector<uint8_t>& b) { PRES::PUT32(b.data() + 12, 0xFFFFFFFFu); },
         PRES::DIRECTOR_LOAD_TOO_MANY_SCRIPTS},
        {"11 conditions", [](std::vector<uint8_t>& b) { b[17] = 11; },
         PRES::DIRECTOR_LOAD_BAD_CONDITIONS},
        {"a negative condition count", [](std::vector<uint8_t>& b) { b[17] = 0xFF; },
         PRES::DIRECTOR_LOAD_BAD_CONDITIONS},
        {"cut inside the names", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); },
         PRES::DIRECTOR_LOAD_TRUNCATED},
        {"cut inside a script", [](std::vector<uint8_t>& b) { b.resize(300); },
         PRES::DIRECTOR_LOAD_TRUNCATED},
        {"bytes after the names", [](std::vector<uint8_t>& b) { b.push_back(0); },
         PRES::DIRECTOR_LOAD_TRAILING},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        EXPECT_EQ(director_->LoadImage(bad.data(), bad.size()), c.result) << c.name;
        // The director still held the good scripts when the first damaged image came. A failed
        // load therefore drops what was there before and leaves no scripts, neither the old ones
        // nor the part already read.
        EXPECT_EQ(director_->Scripts().count, 0) << c.name;
    }
    // A path name filling its 64 bytes is read without running into the next one.
    std::vector<uint8_t> unterminated = good;
    // The file ends with a table of 64 names of 64 bytes each, so this is the start of the first
    // name. With no zero byte left in it, the loader has to end the string itself, which costs the
    // last letter: 63 remain.
    std::memset(unterminated.data() + unterminated.size() - 64 * 64, 'a', 64);
    ASSERT_EQ(director_->LoadImage(unterminated.data(), unterminated.size()),
              PRES::DIRECTOR_LOAD_OK);
    EXPECT_EQ(std::strlen(director_->Scripts().pathNames[0]), 63u);
    // The writer refuses what the reader would.
    Tools::ReplayScriptFile tooMany;
    tooMany.scripts.resize(51);
    EXPECT_FALSE(Tools::buildReplayScripts(tooMany, &good, &error));
    Tools::ReplayScriptFile conditions;
    conditions.scripts.resize(1);
    conditions.scripts[0].conditions.resize(11);
    EXPECT_FALSE(Tools::buildReplayScripts(conditions, &good, &error));
}

// A script's value is the sum of the scores of the entries that met its conditions, or 0 as soon
// as one condition finds none. The director compares these values, so a longer script that fits
// beats a shorter one.
TEST_F(DirectorTest, ConditionsMatchTheEntriesInOrderTheLastConditionNewest) {
    PRES::DirectorScript script{};
    script.conditions = 2;
    script.kindMasks[0] = 1u << 7; // a shot ...
    script.kindMasks[1] = 1u << 0; // ... then a goal
    script.zoneMasks[0] = script.zoneMasks[1] = 0xFFFFFFFFu;
    PRES::HighlightMarker m;
    m.Reset();
    m.Add(directorEntry(7, 10, 0, 0));
    // Kind 12 lies between the shot and the goal and meets neither condition. It is passed over:
    // the order has to be right, but the entries need not be neighbours.
    m.Add(directorEntry(12, 20, 0, 0));
    m.Add(directorEntry(0, 30, 0, 0));
    EXPECT_EQ(PRES::ReplayDirector::Value(script, m, 1), 60 + 100);
    PRES::HighlightMarker wrongOrder;
    wrongOrder.Reset();
    wrongOrder.Add(directorEntry(0, 10, 0, 0));
    wrongOrder.Add(directorEntry(7, 20, 0, 0));
    EXPECT_EQ(PRES::ReplayDirector::Value(script, wrongOrder, 1), 0);
    // Zones are seen in the replay's direction.
    script.zoneMasks[1] = 1u << (4 * 0 + 2); // row 0: the +z end
    PRES::HighlightMarker far;
    far.Reset();
    far.Add(directorEntry(7, 10, 0, 0));
    far.Add(directorEntry(0, 30, 100.0f, 2700.0f));
    // The goal at z = 2700 is in row 0 as it stands. For direction 0 the grid is turned and it
    // falls in row 7, outside the mask, so the whole value drops from 160 to 0 although the kinds
    // still match.
    EXPECT_EQ(PRES::ReplayDirector::Value(script, far, 1), 160);
    EXPECT_EQ(PRES::ReplayDirector::Value(script, far, 0), 0);
}

TEST_F(DirectorTest, AGoalReplayChoosesTheBestScriptAndRunsItTickByTick) {
    // Both key 5 scripts fit the marks: the first is worth 100 for the goal alone, the second 60 +
    // 100. The better one is put second so that taking the first that fits would be noticed.
    const std::vector<uint8_t> file = image(R"(
path low
script 5
when 0 all
SEEK_MARK k:0
END
end
script 5
when 7 all
when 0 all
SEEK_MARK k:7
STEP_BACK 20
SET_SPEED x:2
LOOK_AT 1
CAMERA_SHOT 99 5
CAMERA_SHOT p:low 7
PLAY_TO_END
END
end
script 6
when any all
PLAY_TO_END
END
end
)");
    ASSERT_EQ(director_->LoadImage(file.data(), file.size()), PRES::DIRECTOR_LOAD_OK);
    // The hook is a plain function pointer, so its lambda can't capture locals; what it records
    // has to be static. The count is set to 0 by hand because statics keep their value when the
    // test is repeated.
    static std::string shot;
    static int shotDuration, shots;
    shots = 0;
    const PRES::ReplayDirectorHooks hooks = {
        [](const char* name, int duration) { shot = name, shotDuration = duration, ++shots; },
        nullptr, nullptr};
    PRES::DIRECTOR_setHooks(&hooks);
    REPLAY_create(0x5F000, 0);
    record(1, 200);
    PRES::MARKER_get().Add(directorEntry(7, 150, 0, 0));
    PRES::MARKER_get().Add(directorEntry(0, 180, 0, 0));
    AI::MATCH_state().phase = 13;
    AI::MATCH_state().phaseChangeTick = 190;
    director_->Prepare(false);
    ASSERT_EQ(director_->Chosen(), &director_->Scripts().scripts[1]) << "shot then goal: 160";
    director_->Start(false);
    EXPECT_TRUE(REPLAY_isPlaying());
    // Seek, step back, speed, look-at and the shot all run in the first tick; then it plays.
    EXPECT_EQ(director_->Step(), 0);
    EXPECT_FLOAT_EQ(director_->Speed(), 2.0f);
    EXPECT_EQ(director_->LookMode(), 1);
    EXPECT_EQ(shot, "low");
    EXPECT_EQ(shots, 1) << "a path number past the table names no path";
    EXPECT_EQ(shotDuration, 7);
    // The shot was marked at 150 and the script steps back to 130. PLAY_TO_END already moves on in
    // the same tick, by 2 at this speed, which makes 132.
    EXPECT_FLOAT_EQ(REPLAY_getTime(), 150.0f - 20.0f + 2.0f);
    int ticks = 1;
    // From 130 it takes 35 steps of 2 to reach 200. The first was made above, so ticks starts at
    // 1, and the step that reports the end is not counted. The limit of 100 keeps a script that
    // never ends from hanging the test.
    while (director_->Step() == 0 && ticks < 100)
        ++ticks;
    EXPECT_EQ(ticks, 35) << "70 ticks at double speed";
    EXPECT_FLOAT_EQ(REPLAY_getTime(), 200.0f);
    float at[3];
    EXPECT_TRUE(director_->LookAt(at));
    EXPECT_FLOAT_EQ(at[0], frameAt(200).ball[0]);
    director_->Stop();
    EXPECT_FALSE(REPLAY_isPlaying());
    // The hooks were handed over by address and are local to this test, so they are taken out
    // before it returns.
    PRES::DIRECTOR_setHooks(nullptr);
}

// With the program's hooks, a replay script's camera shot puts the match camera on its named
// replay path, following what the director looks at in the replay (here the replayed ball),
// not the live match standing still behind the replay.
TEST_F(DirectorTest, AReplayScriptsCameraFollowsTheReplayedBallOnItsPath) {
    // Hooks, settings and camera are set up before a script runs, because the script's CAMERA_SHOT
    // reaches the camera through the hooks and needs the path "low" to be registered by then. The
    // debug free camera is switched off so that it can't take the view over.
    PRES_installHooks();
    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetInt("ALLOW_DEBUG_FREE_CAM", 0);
    CAMERA_destroy();
    ASSERT_TRUE(CAMERA_create());
    Tools::CameraPathEntry low;
    low.name = "low";
    low.kind = 1;
    low.eye[0] = 900.0f;
    low.eye[1] = 300.0f;
    low.eye[2] = -400.0f;
    low.fitWidth = 1;
    low.width = 1200.0f;
    const std::vector<uint8_t> paths = Tools::buildCameraPathFile({low});
    ASSERT_TRUE(CameraPathData::Instance()->AddFile("replay.dat", paths.data(), paths.size()));
    PRES::ReplayDirector& director = goalReplayDirector(R"(
path low
script 5
when 0 all
SEEK_MARK k:0
STEP_BACK 60
CAMERA_SHOT p:low 0
LOOK_AT 0
PLAY_TO_END
END
end
)");
    // The live ball is moved after the recording was made, so the replayed frames don't have this
    // place. A camera that followed the live ball would look well away from the replayed one and
    // fail the limits below.
    AI::BALL_get().position = {-1500.0f, 0.0f, 2500.0f}; // the live ball, far from the replay's
    director.Prepare(false);
    director.Start(false);
    for (int tick = 0; tick < 30 && director.Step() == 0; ++tick) {
        // The director steps first, in the loop's condition, and the camera is updated after it.
        // The other way round the camera would aim at the ball of the tick before.
        CAMERA_update(1.0f / 60.0f);
        const CameraRecord& r = *CAMERA_getRecord();
        ASSERT_EQ(r.shotId, 13);
        ASSERT_STREQ(r.names[0], "low");
        const PRES::ReplayView* replay = REPLAY_getView();
        ASSERT_NE(replay, nullptr);
        // The start values are far outside the limit of 0.2, so a projection that left them unset
        // would fail too.
        float x = 9.0f, y = 9.0f;
        ASSERT_TRUE(CAMERA_projectPoint(*CAMERA_getView(), replay->ball, 16.0f / 9.0f, &x, &y));
        EXPECT_LT(std::fabs(x), 0.2f) << "tick " << tick;
        EXPECT_LT(std::fabs(y), 0.2f) << "tick " << tick;
    }
    // The goal is marked at 180 and the script steps back 60, to 120. With no SET_SPEED it moves
    // one tick per step, so 30 steps end at about 150, well before the recording does.
    EXPECT_NEAR(REPLAY_getTime(), 150.0f, 1.0f) << "the replay ran its 30 ticks";
    director.Stop();
    director.LoadImage(nullptr, 0);
    CAMERA_destroy();
}

// The game loop's replay speed is the program director's while its replay plays, else 1.0.
TEST_F(DirectorTest, TheReplaySpeedIsTheDirectorsWhileItsReplayPlays) {
    // The speed is a 16.16 fixed-point number, so 0x10000 is 1.0 and the script's 0.5 becomes
    // 0x8000.
    EXPECT_EQ(PRES_getReplaySpeed(), 0x10000);
    PRES::ReplayDirector& director = goalReplayDirector(R"(
script 5
when 0 all
SEEK_MARK k:0
STEP_BACK 20
SET_SPEED x:0.5
PLAY_TO_END
END
end
)");
    director.Prepare(false);
    director.Start(false);
    ASSERT_TRUE(REPLAY_isPlaying());
    // SET_SPEED is an instruction of the script and takes effect when the script runs, not at
    // Start. One step has to be made before the speed is read.
    EXPECT_EQ(director.Step(), 0);
    EXPECT_EQ(PRES_getReplaySpeed(), 0x8000);
    director.Stop();
    EXPECT_EQ(PRES_getReplaySpeed(), 0x10000);
    director.LoadImage(nullptr, 0);
}

// Covers the ways a replay can end early: a mark that isn't there, an instruction number out of
// the known range, and no script at all. In each of them Step returns 1, so a loop that runs until
// Step is no longer 0 gets out.
TEST_F(DirectorTest, ASeekThatFindsNothingEndsTheReplay) {
    const std::vector<uint8_t> file =
        image("script 2\nwhen 7 all\nSEEK_MARK k:3\nPLAY_TO_END\nend\n");
    ASSERT_EQ(director_->LoadImage(file.data(), file.size()), PRES::DIRECTOR_LOAD_OK);
    REPLAY_create(0x5F000, 0);
    record(1, 100);
    // Kind 7 satisfies the script's condition, so the script is chosen and started. Its seek asks
    // for kind 3, which was never marked, and so the failure comes while running and not while
    // choosing.
    PRES::MARKER_get().Add(directorEntry(7, 90, 0, 0));
    AI::MATCH_state().phaseChangeTick = 100;
    AI::BALL_get().position = {0.0f, 0.0f, 0.0f};
    AI::MATCH_state().sideDirection[0] = 1; // the ball at the centre: side 0's replay
    director_->Prepare(false);
    ASSERT_NE(director_->Chosen(), nullptr);
    director_->Start(false);
    EXPECT_EQ(director_->Step(), 1);
    EXPECT_TRUE(director_->Finished());
    float at[3];
    EXPECT_FALSE(director_->LookAt(at));
    director_->Stop();
    // An instruction the director does not know ends the replay there.
    Tools::ReplayScriptFile unknown;
    unknown.scripts.resize(1);
    unknown.scripts[0].key = 2;
    unknown.scripts[0].conditions.push_back({1u << 7, 0xFFFFFFFFu});
    // The script is put together from numbers so that it can hold instruction 20. The writer lets
    // it pass and the load succeeds; it is up to the running director to stop there.
    unknown.scripts[0].code = {{PRES::DOP_NOP, 0, 0}, {20, 0, 0}, {PRES::DOP_PLAY_TO_END, 0, 0}};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(Tools::buildReplayScripts(unknown, &bytes, &error)) << error;
    ASSERT_EQ(director_->LoadImage(bytes.data(), bytes.size()), PRES::DIRECTOR_LOAD_OK);
    director_->Prepare(false);
    director_->Start(false);
    EXPECT_EQ(director_->Step(), 1);
    // The index stays on the unknown instruction: NOP at 0 was passed, 20 at 1 was not, and
    // PLAY_TO_END behind it is never reached.
    EXPECT_EQ(director_->InstructionIndex(), 1);
    director_->Stop();
    // With no scripts at all nothing is chosen and nothing starts.
    PRES::ReplayDirector empty;
    // Prepare and Start may be called with nothing loaded. Start then leaves playback off, so a
    // caller need not check Chosen first.
    empty.Prepare(false);
    empty.Start(false);
    EXPECT_EQ(empty.Chosen(), nullptr);
    EXPECT_FALSE(REPLAY_isPlaying());
    EXPECT_EQ(empty.Step(), 1);
}

} // namespace
} // namespace replay_test
