// Game audio over the sound library: sound events with their clamped arguments, looped-sound
// slots and reaction cooldowns; the bank set's choice of banks and its effect mix; the
// dispatcher turning match events into sounds, heard in the mixed output of the default data
// set's own modules.
#include "audio/audio.h"
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/match_audio_services.h"
#include "audio/sound_banks.h"
#include "audio/sound_dispatcher.h"
#include "audio/sound_events.h"
#include "gamedb/match_context.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "match/match_state.h"
#include "platform/mem/mem.h"
#include "sound/snd/aems.h"
#include "sound/snd/snd_module.h"
#include "sound/speech/spch.h"
#include "sound/tests/snd_fixture.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "tools/lib/audio_project_writer.h"
#include "tools/lib/data_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// In-memory archives for the bank set: members are found by "archive|member".
struct GameAudioFiles {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> loaded;
    std::vector<std::string> mounted;
};
GameAudioFiles* gGameAudioFiles = nullptr;

int gaMount(const char* path) {
    for (const auto& [name, bytes] : gGameAudioFiles->files)
        if (name.rfind(std::string(path) + "|", 0) == 0) {
            gGameAudioFiles->mounted.push_back(path);
            return int(gGameAudioFiles->mounted.size());
        }
    return 0;
}
void gaUnmount(int) {}
void* gaLoad(const char* path, size_t* size) {
    gGameAudioFiles->loaded.push_back(path);
    auto it = gGameAudioFiles->files.find(path);
    if (it == gGameAudioFiles->files.end()) return nullptr;
    void* block = std::malloc(it->second.size() + 1);
    std::memcpy(block, it->second.data(), it->second.size());
    if (size) *size = it->second.size();
    return block;
}
bool gaExists(const char* path) {
    return gGameAudioFiles->files.count(path) != 0;
}
void* gaAlloc(const char*, uint32_t bytes) {
    return std::malloc(bytes);
}
void gaFree(void* block) {
    std::free(block);
}
void* gaEventAlloc(void*, uint32_t size, uint32_t, int32_t) {
    return std::malloc(size);
}
void gaEventFree(void*, void* block) {
    std::free(block);
}

// Every post of an event, with its arguments.
struct GameAudioPost {
    std::string event;
    std::vector<int32_t> arguments;
};
std::vector<GameAudioPost> gGameAudioPosts;

class GameAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        gGameAudioFiles = &files_;
        gGameAudioPosts.clear();
        SettingsDatabase::Instance().ResetForTests();
        set("SFX", 1);
        set("PLAYER_CALLS_FREQUENCY", 100000); // no player calls unless a test asks
        MatchEventBus::Clear();
        AI::MATCH_state() = AI::MatchState{};
        static const AudioFileHooks hooks = {gaMount, gaUnmount, gaLoad, gaExists, gaAlloc, gaFree};
        AUDIO_setFileHooks(&hooks);
        AEMS_shutdown();
        AEMS_init();
        AemsAllocator a;
        a.alloc = gaEventAlloc;
        a.free = gaEventFree;
        AEMS_setAllocator(&a);
        AUDIO_forgetSoundNames();
        AUDIO_setReplayHook(nullptr);
    }
    void TearDown() override {
        for (auto& l : listeners_)
            AEMS_removeListener(&l->handle, &l->listener);
        listeners_.clear();
        SOUNDBANKS_unloadMatch();
        SOUNDBANKS_release();
        lib_.reset();
        AEMS_shutdown();
        AUDIO_setFileHooks(nullptr);
        AUDIO_setReplayHook(nullptr);
        MatchEventBus::Clear();
        gGameAudioFiles = nullptr;
    }
    static void set(const char* key, int value) { SettingsDatabase::Instance().SetInt(key, value); }

    // The default data set's archives, and the bank set started over them.
    void useDefaultData() {
        std::vector<Tools::BigMember> bank, streams;
        std::string error;
        ASSERT_TRUE(Tools::buildAudioArchives(&bank, &streams, &error)) << error;
        for (const auto& m : bank)
            files_.files["data/audio/aemsbank.big|" + m.name] = m.data;
        for (const auto& m : streams)
            files_.files["data/audio/aemsstrm.big|" + m.name] = m.data;
    }
    // Only the archives' existence and the audio project (every event name), no modules.
    void useProjectOnly() {
        std::vector<uint8_t> project;
        Tools::AudioProjectWriter w;
        for (int i = 0; i < AEV_COUNT; ++i)
            w.addEvent(AUDIO_eventName(i));
        for (int i = 0; i < AUDIO_PARAMETER_COUNT; ++i)
            w.addParameter(AUDIO_parameterName(i), 0);
        files_.files["data/audio/aemsbank.big|koru2005.csi"] = w.image();
        files_.files["data/audio/aemsstrm.big|none"] = {};
    }
    // The match banks of the default data set with the mix at its full levels, as the facade
    // loads them for a match.
    void loadMatchBanks() {
        ASSERT_TRUE(SOUNDBANKS_init());
        SOUNDBANKS_loadMatchBanks(0, 1, 0, 1);
        AUDIO_readMixKeys();
        AUDIO_setSfxScale(1.0f);
        AUDIO_applyMixValues();
    }
    void startLibrary() {
        lib_ = std::make_unique<snd_test::Library>(snd_test::Setup{.mainChannels = 1});
        ASSERT_EQ(lib_->result(), 0);
    }
    // Records every post of the named events.
    void watch(std::initializer_list<int> events) {
        for (int e : events) {
            auto l = std::make_unique<Watch>();
            l->name = AUDIO_eventName(e);
            l->count = AUDIO_eventArgumentCount(e);
            AemsName n = AEMS_name(l->name.c_str());
            ASSERT_EQ(AEMS_findEvent(&l->handle, &n), 0) << l->name;
            l->listener.callback = [](void*, const void* args, void* context) {
                auto* w = static_cast<Watch*>(context);
                GameAudioPost p{w->name, {}};
                for (int i = 0; args && i < w->count; ++i)
                    p.arguments.push_back(static_cast<const int32_t*>(args)[i]);
                gGameAudioPosts.push_back(p);
            };
            l->listener.context = l.get();
            ASSERT_EQ(AEMS_addListener(&l->handle, &l->listener), 0);
            listeners_.push_back(std::move(l));
        }
    }
    int posts(const char* name) const {
        int n = 0;
        for (const auto& p : gGameAudioPosts)
            n += p.event == name;
        return n;
    }
    // RMS of the output over the next ms, with the frame step run once per 10 ms.
    double level(uint32_t ms) {
        std::vector<float> x;
        for (uint32_t t = 0; t < ms; t += 10) {
            AUDIO_updateMatchSounds();
            lib_->play(221);
            const auto part = snd_test::channel(lib_->device().kept(), SND_outputCount(), 0);
            x.insert(x.end(), part.begin(), part.end());
        }
        return snd_test::rms(x);
    }

    // The louder of the two 10 ms windows after an event: a module's handler starts its sound at
    // the next module tick (20 ms), whichever mixer cycle the post fell in.
    double onset() {
        const double first = level(10);
        return std::max(first, level(10));
    }

    struct Watch {
        std::string name;
        int count = 0;
        AudioHandle handle;
        AemsListener listener;
    };
    std::vector<std::unique_ptr<Watch>> listeners_;
    GameAudioFiles files_;
    std::unique_ptr<snd_test::Library> lib_;
};

TEST_F(GameAudio, EventsClampTheirArgumentsAndResolveTheirNamesLazily) {
    useProjectOnly();
    ASSERT_TRUE(SOUNDBANKS_init());
    watch({AEV_KICK, AEV_WHISTLE, AEV_PLAYER_CALLS_00 + 3, AEV_CHEER});
    AUDIO_forgetSoundNames(); // the first use of each finds it by name
    AudioEvent_release(AudioEvent_Kick(-5, 9000, 150, 7), 1);
    AUDIO_playMatchSound(11, 70000, 20, -3);
    AUDIO_playMatchSound(20, 600, 4, 3);
    AUDIO_playMatchSound(21, 9);
    AUDIO_playMatchSound(20, 100, 0, 14); // no such voice group
    AUDIO_playMatchSound(17, 1);          // kinds 14..19 play nothing
    ASSERT_EQ(gGameAudioPosts.size(), 4u);
    EXPECT_EQ(gGameAudioPosts[0].arguments, (std::vector<int32_t>{0, 500, 100, 1}));
    EXPECT_EQ(gGameAudioPosts[1].arguments, (std::vector<int32_t>{65535, 20, 0}));
    EXPECT_EQ(gGameAudioPosts[2].event, "playercalls03");
    EXPECT_EQ(gGameAudioPosts[2].arguments, (std::vector<int32_t>{500, 1}));
    EXPECT_EQ(gGameAudioPosts[3].arguments, (std::vector<int32_t>{2}));

    AUDIO_setReplayHook([] { return true; });
    AUDIO_playMatchSound(20, 100, 0, 3);
    EXPECT_EQ(posts("playercalls03"), 1); // silent during a replay
}

TEST_F(GameAudio, LoopSlotsHoldOneEventAndReactionsKeepTheirCooldowns) {
    useProjectOnly();
    ASSERT_TRUE(SOUNDBANKS_init());
    watch({AEV_CROWD_RAMLOOP, AEV_APPLAUSE, AEV_OH_SHORT, AEV_PAUSE});
    AudioEvent* first = AUDIO_startLoop(17, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AUDIO_startLoop(17, 2), first);
    EXPECT_EQ(posts("crowd_ramloop"), 1);
    EXPECT_EQ(AUDIO_startLoop(5), nullptr); // an unused slot
    AUDIO_stopAllLoops();
    EXPECT_FALSE(AUDIO_loopRunning(17));

    for (int kind : {22, 25}) {
        AUDIO_clearReactionCooldowns();
        AUDIO_playMatchSound(kind, 2);
        for (int frame = 0; frame < 119; ++frame)
            AUDIO_tickReactionCooldowns();
        AUDIO_playMatchSound(kind, 2); // frame 119: still cooling down
        AUDIO_tickReactionCooldowns();
        AUDIO_playMatchSound(kind, 2);
    }
    EXPECT_EQ(posts("Crowdevt_Applause"), 2);
    EXPECT_EQ(posts("Crowdevt_Oh_Short"), 2);

    // A held pause survives the window's focus coming back; the menu's close releases it.
    AUDIO_holdPause();
    AUDIO_releasePauseUnlessHeld();
    EXPECT_TRUE(AUDIO_loopRunning(15));
    AUDIO_releasePause();
    EXPECT_FALSE(AUDIO_loopRunning(15));
    EXPECT_EQ(posts("pause"), 1);

    set("SFX", 0); // a disabled bank set starts no loop
    EXPECT_EQ(AUDIO_startLoop(17, 0), nullptr);
}

TEST_F(GameAudio, MatchBanksFollowTheStadiumWeatherAndPractice) {
    useProjectOnly();
    struct Case {
        int stadium, weather;
        std::vector<std::string> banks;
    } cases[] = {
        {38,
         1,
         {"besfx.abk", "practicepitch.abk", "rainloop.abk", "pitch_sfx_wet.abk",
          "playercalls03.abk", "playercalls07.abk", "Moments.abk", "VL_NIS.abk"}},
        {35,
         0,
         {"besfx.abk", "crowdloopsSmStad.abk", "reactionsSmStad_boos.abk", "pitch_sfx_dry.abk",
          "Transition_sfx.abk", "playercalls03.abk", "playercalls07.abk", "Moments.abk",
          "VL_NIS.abk"}},
        {14,
         0,
         {"besfx.abk", "crowdloops.abk", "crowdreactions_whistles.abk", "pitch_sfx_dry.abk",
          "Transition_sfx.abk", "playercalls03.abk", "playercalls07.abk", "Moments.abk",
          "VL_NIS.abk"}},
    };
    for (const Case& c : cases) {
        set("STADIUM", c.stadium);
        set("OPTIONS/WEATHER", c.weather);
        ASSERT_TRUE(SOUNDBANKS_init());
        files_.loaded.clear();
        SOUNDBANKS_loadMatchBanks(1, 2, 3, 7); // no module files: every bank is missing
        std::vector<std::string> asked;
        for (const std::string& path : files_.loaded)
            asked.push_back(path.substr(path.find('|') + 1));
        EXPECT_EQ(asked, c.banks) << c.stadium;
        for (int kind = 0; kind < SOUNDBANKS_KINDS; ++kind)
            EXPECT_LT(SOUNDBANKS_moduleKey(kind), 0); // missing banks are never handed on
        SOUNDBANKS_unloadMatch();
        SOUNDBANKS_release();
    }
}

TEST_F(GameAudio, TheMixFollowsItsKeysAndTheDeveloperProgram) {
    useProjectOnly();
    set("SFX_KICK", 1000);
    set("MASTER_MAIN", 20000);
    ASSERT_TRUE(SOUNDBANKS_init());
    AUDIO_readMixKeys();
    AUDIO_setSfxScale(0.5f);
    AUDIO_applyMixValues();
    auto value = [](const char* name) {
        AudioHandle h;
        AemsName n = AEMS_name(name);
        AEMS_findParameter(&h, &n);
        return AEMS_parameterValue(&h);
    };
    EXPECT_EQ(value("gsfx_kick_volume"), 1000);
    EXPECT_EQ(value("gMaster_volume"), 10000);
    EXPECT_EQ(value("gsfx_net_volume"), 32767);    // a missing key: full level
    EXPECT_EQ(value("gCrowdloop_Intensity"), 100); // intensities top out at 100
    // The mix unchanged is applied again over a value something else set in between.
    AudioHandle kick;
    AemsName kickName = AEMS_name("gsfx_kick_volume");
    AEMS_findParameter(&kick, &kickName);
    const int32_t other = 7;
    AEMS_setParameter(&kick, &other);
    AUDIO_applyMixValues();
    EXPECT_EQ(value("gsfx_kick_volume"), 1000);
    char key[64];
    EXPECT_STREQ(AUDIO_mixKey(30, key, sizeof key), "_PRACTICE_PITCH_AMBIENCE");

    struct Case {
        std::vector<uint8_t> program;
        int row;
        int32_t expected;
    } cases[] = {
        {{0x01, 0xF0, 0x00, 0x10, 0xFF}, 0, 0x1000},
        {{0x01, 0xF0, 0x04, 0x02, 0x00, 0xF0, 0x00, 0x03}, 27, 0x200}, // both commands run
        {{0x01, 0xF0, 0x00, 0x04, 0xFF, 0xF0, 0x00, 0x07}, 0, 0x400},  // 0xFF ends it
        {{0x00, 0xF0, 0x00, 0x09}, 0, 20000},                          // an empty program
        {{0x01, 0xF0, 0x00}, 0, 20000},                                // cut short: not run
    };
    for (const Case& c : cases) {
        AUDIO_storeMixValue(0, 20000);
        AUDIO_runMixProgram(c.program.data(), c.program.size());
        EXPECT_EQ(AUDIO_mixValue(c.row), c.expected);
    }
    const uint8_t calls[] = {0x01, 0xF0, 0x05, 0x0C};
    AUDIO_runMixProgram(calls, sizeof calls);
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("PLAYER_CALLS_FREQUENCY"), 120);
    // A new speech level is heard at once, at the commentary volume option's share of it.
    set("OPTIONS/COMMENTARYVOLUME", 50);
    const uint8_t speech[] = {0x01, 0xF0, 0x03, 100};
    AUDIO_runMixProgram(speech, sizeof speech);
    EXPECT_EQ(AUDIO_commentaryStatus().volume, 50);
}

TEST_F(GameAudio, DispatcherTurnsMatchEventsIntoSoundsAndReactions) {
    useProjectOnly();
    ASSERT_TRUE(SOUNDBANKS_init());
    SOUNDBANKS_loadMatchBanks(0, 0, 0, 0);
    watch({AEV_KICK, AEV_PASS, AEV_HEAD, AEV_OH_SHORT, AEV_CHEER, AEV_OH_LONG, AEV_HOME_GOAL,
           AEV_APPLAUSE});
    AI::MatchEventRecord kick{};
    const struct {
        int32_t flags;
        int phase;
        const char* heard; // null: nothing
    } kicks[] = {
        {0, AI::PHASE_IN_PLAY, "sfx_kick"},  {0x100, AI::PHASE_IN_PLAY, nullptr},
        {0x200, AI::PHASE_IN_PLAY, nullptr}, {0, AI::PHASE_THROW_IN, nullptr},
        {2, AI::PHASE_IN_PLAY, "sfx_pass"},  {8 | 2, AI::PHASE_IN_PLAY, "sfx_head"},
    };
    for (const auto& k : kicks) {
        gGameAudioPosts.clear();
        AI::MATCH_state().phase = k.phase;
        kick.words[2] = k.flags;
        kick.words[3] = 80;
        MatchEventBus::Fire(86, &kick);
        ASSERT_EQ(gGameAudioPosts.size(), k.heard ? 1u : 0u) << k.flags;
        if (k.heard) {
            EXPECT_EQ(gGameAudioPosts[0].event, k.heard);
        }
    }

    // A shot that misses by a little: the limit of 1 is raised to 3 and kept.
    set("CROWD_REACT_MAX_SHOTMISSED_DIST", 1);
    gGameAudioPosts.clear();
    const int32_t miss[3] = {2, 2, 0};
    MatchEventBus::Fire(21, miss, int(sizeof miss));
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("CROWD_REACT_MAX_SHOTMISSED_DIST"), 3);
    EXPECT_EQ(posts("Crowdevt_Oh_Short"), 1);

    // A goal (event 128 with neither flag) brings the long "oh" and a cheer; with one flag the
    // home-goal loop starts once.
    uint8_t goal[24] = {};
    MatchEventBus::Fire(128, goal, 24);
    EXPECT_EQ(posts("Crowdevt_Oh_Long"), 1);
    EXPECT_EQ(posts("Crowdevt_Cheer"), 1);
    goal[12] = 1;
    MatchEventBus::Fire(128, goal, 24);
    MatchEventBus::Fire(128, goal, 24);
    EXPECT_EQ(posts("Crowdevt_HomeGoal"), 1);

    // Turnovers: a second within the delay (20 ticks) gets no reaction of its own.
    AUDIO_stopAllLoops();
    gGameAudioPosts.clear();
    AI::MatchEventRecord turnover{};
    turnover.words[4] = 0x1000 | 0x400;
    turnover.words[5] = 1; // the groan, not the applause
    for (int tick : {100, 115, 121}) {
        AUDIO_clearReactionCooldowns(); // only the turnover delay is under test
        AI::MATCH_state().tick = tick;
        MatchEventBus::Fire(93, &turnover);
    }
    EXPECT_EQ(posts("Crowdevt_Oh_Short"), 2);

    // A goal restart conceded by the away side (phase 7) starts the home-goal crowd once.
    gGameAudioPosts.clear();
    AI::MATCH_state().phase = 7;
    AI::MATCH_state().restartSide = 1;
    AI::MatchEventRecord restart{};
    MatchEventBus::Fire(64, &restart);
    MatchEventBus::Fire(64, &restart);
    EXPECT_EQ(posts("Crowdevt_HomeGoal"), 1);

    // The frame step stays silent while the pause loop runs.
    AUDIO_stopAllLoops();
    gGameAudioPosts.clear();
    AUDIO_startPause();
    AUDIO_updateMatchSounds();
    AUDIO_releasePause();
    EXPECT_TRUE(gGameAudioPosts.empty());
    AUDIO_updateMatchSounds(); // the first frame starts the crowd loops
    EXPECT_TRUE(AUDIO_loopRunning(17));
    EXPECT_TRUE(AUDIO_loopRunning(18));
}

// A ball stopped by a player at an end (events 78 and 135): the home crowd cheers a stop in its
// side's own third loudest, one at the far end less, and nothing in between; the away side's
// stops get a short groan. A result that decides the tie for a home side played by a person
// (event 192) starts the home-goal crowd once.
TEST_F(GameAudio, StopsAtTheEndsAndADecidedTieStirTheCrowd) {
    useProjectOnly();
    ASSERT_TRUE(SOUNDBANKS_init());
    SOUNDBANKS_loadMatchBanks(0, 0, 0, 0);
    watch({AEV_CHEER, AEV_OH_SHORT, AEV_HOME_GOAL});
    const float third = AI::FIELD_get().length / 6.0f;
    const struct {
        int side, direction; // direction 0 attacks +z (own third below -L/6), 1 attacks -z
        float z;
        int32_t flags;
        const char* heard; // null: nothing
        int level;
    } cases[] = {
        {0, 0, -third - 100, 4, "Crowdevt_Cheer", 2},
        {0, 0, -third - 100, 2, "Crowdevt_Cheer", 1},
        {1, 0, -third - 100, 4, "Crowdevt_Oh_Short", 0},
        {0, 0, 0, 4, nullptr, 0},
        {0, 0, third + 100, 4, "Crowdevt_Cheer", 1},
        {1, 0, third + 100, 2, "Crowdevt_Oh_Short", 0},
        {0, 1, third + 100, 4, "Crowdevt_Cheer", 2},
        {0, 1, 0, 2, nullptr, 0},
        {0, 1, -third - 100, 4, "Crowdevt_Cheer", 1},
        {0, 0, -third - 100, 0, nullptr, 0},
        {0, 0, -third - 100, 8, nullptr, 0},
    };
    const AI::TeamRecord savedTeams[2] = {AI::MATCH_team(0), AI::MATCH_team(1)};
    AI::MatchPlayer stopper{};
    for (const auto& k : cases) {
        for (int event : {78, 135}) {
            SCOPED_TRACE(testing::Message() << "event " << event << " side " << k.side << " dir "
                                            << k.direction << " z " << k.z << " flags " << k.flags);
            AUDIO_clearReactionCooldowns();
            gGameAudioPosts.clear();
            stopper.side = k.side;
            stopper.rosterIndex = 0;
            stopper.body.position = {0, 0, k.z};
            AI::MATCH_team(k.side).count = 1;
            AI::MATCH_team(k.side).players[0] = &stopper;
            AI::MATCH_team(k.side).direction = k.direction;
            AI::MatchEventRecord stop{};
            stop.words[0] = k.side * 11;
            stop.words[2] = k.flags;
            MatchEventBus::Fire(event, &stop);
            ASSERT_EQ(gGameAudioPosts.size(), k.heard ? 1u : 0u);
            if (k.heard) {
                EXPECT_EQ(gGameAudioPosts[0].event, k.heard);
                EXPECT_EQ(gGameAudioPosts[0].arguments.at(0), k.level);
            }
            AI::MATCH_team(k.side) = savedTeams[k.side];
        }
    }

    MATCHCONTEXT_reset();
    MatchContext& context = *MATCHCONTEXT_get();
    for (auto& row : context.outcome)
        row[0] = row[1] = -1;
    const struct {
        int humans;
        int result; // the home threshold set to 0, -1 for none
        int loops;
    } ties[] = {{1, 0, 1}, {1, 1, 1}, {1, -1, 0}, {0, 0, 0}};
    for (const auto& t : ties) {
        AUDIO_stopAllLoops();
        gGameAudioPosts.clear();
        AI::MATCH_team(0).humanCount = t.humans;
        for (auto& row : context.outcome)
            row[0] = -1;
        if (t.result >= 0) context.outcome[t.result][0] = 0;
        MatchEventBus::Fire(192);
        MatchEventBus::Fire(192);
        EXPECT_EQ(posts("Crowdevt_HomeGoal"), t.loops) << t.humans << " " << t.result;
    }
    AI::MATCH_team(0) = savedTeams[0];
    MATCHCONTEXT_reset();
}

// A scripted kick, bounce and goal heard through the default data set: each sound starts within
// one mixer cycle of its event, and the goal raises the crowd.
TEST_F(GameAudio, AScriptedMatchIsHeardThroughTheDefaultBanks) {
    useDefaultData();
    startLibrary();
    loadMatchBanks();
    ASSERT_GT(SOUNDBANKS_moduleKey(0), 0);
    ASSERT_GT(SOUNDBANKS_moduleKey(1), 0);
    ASSERT_GT(SOUNDBANKS_moduleKey(3), 0);
    const int32_t start[2] = {0, 0};
    MatchEventBus::Fire(30, start, int(sizeof start));
    level(2500); // the crowd loops and the opening applause settle
    const double crowd = level(300);
    EXPECT_GT(crowd, 300.0);

    AI::MATCH_state().phase = AI::PHASE_IN_PLAY;
    AI::MatchEventRecord kick{};
    kick.words[3] = 90;
    const double beforeKick = level(30);
    MatchEventBus::Fire(86, &kick);
    EXPECT_GT(onset(), 2.0 * beforeKick);

    level(300);
    uint8_t bounce[68] = {};
    const double beforeBounce = level(30);
    MatchEventBus::Fire(68, bounce, 68);
    EXPECT_GT(onset(), 1.5 * beforeBounce);

    level(300);
    const double beforeGoal = level(500);
    uint8_t goal[24] = {};
    MatchEventBus::Fire(128, goal, 24);
    EXPECT_GT(level(500), 1.5 * beforeGoal);

    SOUNDBANKS_unloadMatch();
    EXPECT_EQ(SND_moduleCount(), 0);
}

// The output's RMS over the next ms (in 10 ms cycles), with no frame step: only what plays.
double renderedLevel(snd_test::Library& lib, uint32_t ms) {
    std::vector<float> x;
    for (uint32_t t = 0; t < ms; t += 10) {
        lib.play(221);
        const auto part = snd_test::channel(lib.device().kept(), SND_outputCount(), 0);
        x.insert(x.end(), part.begin(), part.end());
    }
    return snd_test::rms(x);
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// The crowd's bed, heard through the default banks: with its excitement steady it holds its
// level second after second, across the joins of its long loops (nothing pumps or is heard to
// start again), and it rises when the excitement rises.
TEST_F(GameAudio, TheCrowdHoldsItsLevelAcrossItsLoopsAndRisesWithTheExcitement) {
    useDefaultData();
    startLibrary();
    loadMatchBanks();
    AUDIO_setMixValue(27, 0);
    ASSERT_NE(AUDIO_startLoop(17, 1), nullptr);
    ASSERT_NE(AUDIO_startLoop(18, 1), nullptr);
    renderedLevel(*lib_, 1000);
    // Thirty seconds: past the join of every loop of the bed.
    double low = 1e9, high = 0;
    for (int second = 0; second < 30; ++second) {
        const double l = renderedLevel(*lib_, 1000);
        low = std::min(low, l), high = std::max(high, l);
    }
    EXPECT_GT(low, 300.0);
    EXPECT_LT(decibels(high / low), 1.5);
    AUDIO_setMixValue(27, 100);
    renderedLevel(*lib_, 500);
    EXPECT_GT(decibels(renderedLevel(*lib_, 2000) / high), 6.0);
}

// Kicks, headers and saves are heard at their distance from the camera: the same sound is louder
// near it than on the far side of the pitch. The referee's whistle carries alike from anywhere.
TEST_F(GameAudio, ThePlayIsHeardAtItsDistanceFromTheCamera) {
    useDefaultData();
    startLibrary();
    loadMatchBanks();
    const struct {
        int kind;
        const char* what;
        double nearOverFar; // dB, at least (whistle: at most, either way)
    } sounds[] = {{0, "kick", 6.0},
                  {3, "header", 6.0},
                  {4, "catch", 6.0},
                  {8, "punch", 6.0},
                  {11, "whistle", -1.0}};
    for (const auto& s : sounds) {
        double level[2];
        for (int far = 0; far < 2; ++far) {
            renderedLevel(*lib_, 1000); // the last sound has ended
            // Distances in quarter yards: 10 yards from the camera, and 100.
            AUDIO_playMatchSound(s.kind, 0, far ? 400 : 40, 50, 0);
            level[far] = renderedLevel(*lib_, 150);
            ASSERT_GT(level[far], 100.0) << s.what;
        }
        const double difference = decibels(level[0] / level[1]);
        if (s.nearOverFar > 0)
            EXPECT_GT(difference, s.nearOverFar) << s.what;
        else
            EXPECT_LT(std::abs(difference), -s.nearOverFar) << s.what;
    }
}

// The facade starts the commentary as the audio starts, whatever follows (the menus or a match
// straight from the command line), at the share of "SPEECH_VOLUME" the commentary volume option
// gives; the speech switch off leaves it unstarted.
TEST_F(GameAudio, TheFacadeStartsTheCommentaryAtTheOptionsLevel) {
    const struct {
        int speech, option;
        bool on;
        int volume;
    } cases[] = {{1, 100, true, 120}, {1, 50, true, 60}, {1, 0, true, 0}, {0, 100, false, 0}};
    for (const auto& c : cases) {
        MEM_reset();
        ASSERT_TRUE(System::TufaMemory::Start(1 << 22));
        useProjectOnly();
        AUDIO_resetCommentaryForTests();
        for (auto [key, value] : {std::pair{"AUDIO", 1},
                                  {"HEADLESS", 1},
                                  {"SPEECH", c.speech},
                                  {"SPEECH_VOLUME", 120},
                                  {"OPTIONS/COMMENTARYVOLUME", c.option}})
            set(key, value);
        AUDIO_init();
        ASSERT_TRUE(SND_isInitialised());
        const CommentaryStatus status = AUDIO_commentaryStatus();
        EXPECT_EQ(status.speechOn, c.on) << c.speech << " " << c.option;
        EXPECT_EQ(SPCH_isInitialised(), c.on) << c.speech << " " << c.option;
        if (c.on) {
            EXPECT_EQ(status.volume, c.volume) << c.option;
        }
        AUDIO_shutdown();
        set("AUDIO", 0);
        System::TufaMemory::Shutdown();
        MEM_reset();
    }
}

TEST(GameAudioOff, AudioZeroSilencesEveryPartAndTakesNoMemory) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    db.SetInt("AUDIO", 0);
    for (const char* key : {"SFX", "SPEECH", "CHANTS", "MUSIC"})
        db.SetInt(key, 1);
    AEMS_shutdown();
    AUDIO_init();
    for (const char* key : {"SFX", "SPEECH", "CHANTS", "MUSIC"})
        EXPECT_EQ(db.GetInt(key), 0) << key;
    EXPECT_FALSE(SND_isInitialised());
    AemsAllocator a;
    EXPECT_NE(AEMS_getAllocator(&a), AEMS_OK); // nothing handed to the registry either
    AUDIO_update(0);
    AUDIO_loadMatchBanks(nullptr);
    AUDIO_startLoadingMusic();
    AUDIO_shutdown();
    EXPECT_FALSE(SND_isInitialised());
}

} // namespace

namespace {

// The facade over the whole stack: its start-up sets the effect master from the options, the
// developer mix program is read on every eleventh frame once the match is past tick 600, and
// shut-down stops the library and gives its memory back.
TEST_F(GameAudio, TheFacadeStartsRunsTheMixUpkeepAndStops) {
    MEM_reset();
    ASSERT_TRUE(System::TufaMemory::Start(1 << 22));
    useProjectOnly();
    const uint8_t program[] = {0x01, 0xF0, 0x05, 0x07, 0xFF};
    files_.files["audiomix.dat"] = std::vector<uint8_t>(program, program + sizeof program);
    for (auto [key, value] : {std::pair{"AUDIO", 1},
                              {"HEADLESS", 1},
                              {"MASTER_SFX", 20000},
                              {"OPTIONS/GAMESFXVOLUME", 50},
                              {"AUDIO_HARDWARE_MIXER", 1},
                              {"PLAYER_CALLS_FREQUENCY", 5}})
        set(key, value);
    AUDIO_init();
    ASSERT_TRUE(SND_isInitialised());
    AudioHandle h;
    AemsName n = AEMS_name("gMaster_volume");
    ASSERT_EQ(AEMS_findParameter(&h, &n), 0);
    EXPECT_EQ(AEMS_parameterValue(&h), 10000);

    AI::MATCH_state().tick = 600;
    for (int frame = 0; frame < 20; ++frame)
        AUDIO_update(0);
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("PLAYER_CALLS_FREQUENCY"), 5); // not yet
    AI::MATCH_state().tick = 601;
    for (int frame = 0; frame < 10; ++frame)
        AUDIO_update(0);
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("PLAYER_CALLS_FREQUENCY"), 5);
    AUDIO_update(0); // the eleventh
    EXPECT_EQ(SettingsDatabase::Instance().GetInt("PLAYER_CALLS_FREQUENCY"), 70);

    // The in-match menu closing arms the mentality remark once a period, but not in the first
    // ninth of the opening period.
    AUDIO_startMatch();
    AiAUDIO_createPools();
    AiAUDIO_init();
    AiAUDIO_state().periodStartMenuFlag = 1;
    AI::MATCH_state().periodLength = 2700;
    for (auto [seconds, timers] : {std::pair{100, 0}, {400, 1}, {500, 1}}) {
        AI::MATCH_state().periodSeconds = seconds;
        AUDIO_pauseForMenu();
        MatchEventBus::Fire(MatchEventBus::EV_MENU_CLOSED);
        EXPECT_EQ(AiAUDIO_activeTimerCount(), timers) << seconds;
    }
    MatchEventBus::Clear();

    AUDIO_shutdown();
    EXPECT_FALSE(SND_isInitialised());
    set("AUDIO", 0);
    System::TufaMemory::Shutdown();
    MEM_reset();
}

} // namespace
