// Match commentary end to end: a commentary set written with the data tools (tones stand in for
// speech), assembled for a match, lines posted through the speech entry and streamed on the
// "PBP Stream" into a null sound device; plus the request queues and usage counts.
#include "audio/audio.h"
#include "audio/commentary/commentary.h"

#include "audio/stream_channel.h"
#include "gamedb/language_services.h"
#include "gamedb/team_sheet.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "port/sound/wav_file.h"
#include "sound/snd/snd_stream.h"
#include "sound/speech/spch.h"
#include "sound/tests/snd_fixture.h"
#include "system/data_paths.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/commentary_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Every text is a tone: "Goal!" 0.5 s at 441 Hz, a long line 2 s, and names 0.5 s at 882 Hz.
std::vector<int16_t> commentaryTestSpeaker(const std::string& text) {
    if (text.rfind("A long", 0) == 0) return snd_test::sine(441, 22050, 8000, 44100);
    const bool name = text == "Berson" || text == "Kalimar";
    return snd_test::sine(name ? 882 : 441, 22050, 8000, 11025);
}

int gCommentarySpeaking = 0, gCommentarySilent = 0;
void commentaryTestOnEvent(int id, const void*) {
    (id == 189 ? gCommentarySpeaking : gCommentarySilent) += 1;
}

const char* const kCommentaryPhrases = "13 Goal!\n26 Here he comes.\n30 A long line indeed.\n";
const char* const kCommentaryEvents = "event 16 priority 90 args 2\n say 13\n"
                                      "event 83 priority 55 args 2\n say name:1\n"
                                      "event 28 priority 35 args 2\n say 30\n"
                                      "event 94 priority 80\n say 26\n"
                                      "event 6 priority 20\n say 26\n"
                                      "event 17 args 3\n say name:3\n";

class Commentary : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_TRUE(System::TufaMemory::Start(1 << 23));
        root_ = (std::filesystem::temp_directory_path() /
                 ("commentary_test_" + std::to_string(getpid())))
                    .string();
        std::filesystem::create_directories(root_);
        SettingsDatabase& db = SettingsDatabase::Instance();
        db.ResetForTests();
        db.SetString("DATA_ROOT", root_.c_str());
        db.SetInt("SPEECH", 1);
        db.SetInt("SPEECH_VOLUME", 127);
        DATAPATH_reset();
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(8, 0, 64), 1);
        FILESYS_setinline(1); // stream reads land at once, before the mix
        lib_ =
            std::make_unique<snd_test::Library>(snd_test::Setup{.rate = 22050, .mainChannels = 1});
        ASSERT_EQ(lib_->result(), 0);
        TEAMSHEET_resetForTests();
        TeamSheet* sheet = TEAMSHEET_get();
        sheet->teams[0].teamId = 1;
        sheet->teams[0].players[0].playerId = 5;
        sheet->teams[1].teamId = 2;
        sheet->teams[1].players[0].playerId = 6;
        sheet->teams[1].players[1].playerId = 5; // the same man on both sheets
        AI::MATCH_state().practiceMode = 0;
        AI::MATCH_state().rulesFlags = 0;
        MatchEventBus::Clear();
        MatchEventBus::Subscribe(189, 0, commentaryTestOnEvent);
        MatchEventBus::Subscribe(190, 0, commentaryTestOnEvent);
        gCommentarySpeaking = gCommentarySilent = 0;
        AUDIO_resetCommentaryForTests();
    }
    void TearDown() override {
        AUDIO_releaseCommentaryClips();
        AUDIO_shutdownSpeech();
        AUDIO_resetCommentaryForTests();
        lib_.reset();
        FILESYS_setinline(0);
        FILESYS_shutdown();
        MatchEventBus::Clear();
        TEAMSHEET_resetForTests();
        System::TufaMemory::Shutdown();
        MEM_reset();
        SettingsDatabase::Instance().ResetForTests();
        std::filesystem::remove_all(root_);
    }
    void writeSet(const std::string& language = "eng") {
        Tools::CommentarySource source;
        source.phrases = kCommentaryPhrases;
        source.events = kCommentaryEvents;
        source.players = {{5, "Berson"}, {6, "Kalimar"}, {7, "Nobody"}};
        source.teams = {{1, "Rovers"}, {2, "Town"}};
        source.language = language;
        source.speak = commentaryTestSpeaker;
        std::string error;
        ASSERT_TRUE(Tools::writeCommentarySet(source, root_, &error)) << error;
    }
    void startMatch() {
        AUDIO_initSpeech();
        AUDIO_loadCommentaryClips();
        AUDIO_setSpeechVolume(100);
    }
    // Runs ms of match audio: the speech service and the sound services every 10 ms.
    std::vector<float> run(int ms) {
        std::vector<float> x;
        for (int t = 0; t < ms; t += 10) {
            AUDIO_serviceSpeech();
            SND_runServices();
            lib_->play(441);
            const std::vector<float> part = snd_test::channel(lib_->device().kept(), 1, 0);
            x.insert(x.end(), part.begin(), part.end());
        }
        return x;
    }
    int pendingStreamRequests() {
        SndStreamStatus status{};
        SND_lock();
        SND_getStreamStatus(AUDIO_commentaryStream().streamHandle, &status);
        SND_unlock();
        return status.pending;
    }
    std::string root_;
    std::unique_ptr<snd_test::Library> lib_;
};

double rmsBetween(const std::vector<float>& x, size_t from, double fromS, double toS) {
    const size_t a = from + size_t(fromS * 22050),
                 b = std::min(x.size(), from + size_t(toS * 22050));
    return a < b ? snd_test::rms(std::vector<float>(x.begin() + std::ptrdiff_t(a),
                                                    x.begin() + std::ptrdiff_t(b)))
                 : -1.0;
}

// A scripted goal: the goal line, then the scorer's naming line. The WAV of the stream holds the
// goal clip, its trailing silence, the naming line's leading silence, the name clip and silence.
TEST_F(Commentary, AScriptedGoalIsHeardClipBySilenceBySilenceByName) {
    writeSet();
    startMatch();
    ASSERT_TRUE(AUDIO_commentaryStatus().bankLoaded);
    AUDIO_postSpeechEvent(16, 2, 4, 8192);
    AUDIO_postSpeechEvent(83, 2, 5, 1);
    const std::vector<float> mixed = run(3000);
    const std::string wav = "goal_commentary.wav";
    {
        port::sound::WavWriter w;
        ASSERT_TRUE(w.open(wav, 22050, 1)) << w.error();
        std::vector<int16_t> pcm(mixed.begin(), mixed.end());
        ASSERT_TRUE(w.write(pcm.data(), pcm.size()));
        ASSERT_TRUE(w.close());
    }
    port::sound::WavData read;
    std::string error;
    ASSERT_TRUE(port::sound::readWavFile(wav, &read, &error)) << error;
    std::vector<float> x(read.samples.begin(), read.samples.end());
    size_t start = 0;
    while (start < x.size() && std::fabs(x[start]) < 1.0f)
        ++start;
    ASSERT_LT(start, size_t(22050 / 5)) << "speech starts within 200 ms";
    const double speech = rmsBetween(x, start, 0.05, 0.45);
    EXPECT_GT(speech, 1000.0);
    EXPECT_NEAR(
        snd_test::strongestFrequency(std::vector<float>(x.begin() + std::ptrdiff_t(start + 1000),
                                                        x.begin() + std::ptrdiff_t(start + 9000)),
                                     22050, 200, 1500),
        441.0, 3.0);
    EXPECT_LT(rmsBetween(x, start, 0.55, 1.05), 20.0) << "two silences: the goal's, the name's";
    EXPECT_GT(rmsBetween(x, start, 1.15, 1.55), speech * 0.8);
    EXPECT_NEAR(
        snd_test::strongestFrequency(std::vector<float>(x.begin() + std::ptrdiff_t(start + 26000),
                                                        x.begin() + std::ptrdiff_t(start + 33000)),
                                     22050, 200, 1500),
        882.0, 3.0);
    EXPECT_LT(rmsBetween(x, start, 1.65, 2.6), 20.0);
    EXPECT_GE(gCommentarySpeaking, 1);
    EXPECT_GE(gCommentarySilent, 1) << "event 190 once the stream ran dry";
    EXPECT_FALSE(AUDIO_commentaryStatus().clipPlaying);
}

TEST_F(Commentary, EachLineQueuesItsClipWithTheSilenceItsTypeAsksFor) {
    writeSet();
    startMatch();
    struct Case {
        int type, requests;
    } const cases[] = {{83, 3}, {94, 1}, {16, 2}};
    for (const Case& c : cases) {
        AUDIO_commentaryStream().stop();
        SpeechPlayRecord r{};
        r.clipKey = 1; // the first phrase clip (key 0 is the silence)
        r.eventId = SPCH_makeEventId(1, 0, c.type);
        AUDIO_onSpeechClip(&r);
        EXPECT_EQ(pendingStreamRequests(), c.requests) << c.type;
    }
    EXPECT_EQ(gCommentarySpeaking, 0) << "the stream's volume was 0 until the first service";
    run(10);
    SpeechPlayRecord goal{};
    goal.clipKey = 1;
    goal.eventId = SPCH_makeEventId(1, 0, 16);
    AUDIO_onSpeechClip(&goal);
    EXPECT_EQ(gCommentarySpeaking, 1) << "speaking at the commentary volume";
    // A key the table does not hold plays nothing.
    AUDIO_commentaryStream().stop();
    SpeechPlayRecord unknown{};
    unknown.clipKey = 999;
    AUDIO_onSpeechClip(&unknown);
    EXPECT_EQ(pendingStreamRequests(), 0);
}

TEST_F(Commentary, TheEntryCutsDefersAndPassesLinesByItsRules) {
    writeSet();
    startMatch();
    // A practice match and the two special stadiums have no commentary at all.
    struct Silent {
        int practice, stadium;
    } const silent[] = {{1, 0}, {0, 38}, {0, 39}};
    for (const Silent& c : silent) {
        AI::MATCH_state().practiceMode = c.practice;
        SettingsDatabase::Instance().SetInt("STADIUM", c.stadium);
        EXPECT_TRUE(AUDIO_isCommentarySuppressed());
        AUDIO_postSpeechEvent(28, 2, 1, 5);
        EXPECT_EQ(SPCH_getQueueCount(0), 0);
        EXPECT_EQ(AUDIO_commentaryStatus().lastType, -1);
    }
    AI::MATCH_state().practiceMode = 0;
    SettingsDatabase::Instance().SetInt("STADIUM", 3);
    EXPECT_FALSE(AUDIO_isCommentarySuppressed());

    // An urgent line while a long clip plays stops the clip and the queued phrases.
    AUDIO_postSpeechEvent(28, 2, 1, 5);
    run(300);
    ASSERT_FALSE(AUDIO_commentaryStream().isEnding(1100)) << "the long line plays";
    AUDIO_postSpeechEvent(6, 0); // queued behind
    AUDIO_postSpeechEvent(16, 2, 4, 8192);
    EXPECT_TRUE(AUDIO_commentaryStream().isIdle()) << "the clip was cut";
    EXPECT_EQ(SPCH_getQueueCount(0), 1) << "only the goal line waits";
    SPCH_stopAll();

    // A pending deferred line swallows an ordinary line and is cancelled; the deferred line
    // itself goes through; an urgent line is never swallowed.
    struct Case {
        int type;
        std::vector<int32_t> args;
        int queued;
    } const cases[] = {{28, {1, 5}, 0}, {28, {1, 0x20000}, 1}, {16, {4, 8192}, 1}};
    for (const Case& c : cases) {
        SPCH_stopAll();
        AiAUDIO_state().deferredLinePending = 1;
        AiAUDIO_state().deferredLineBits = 0x30;
        AUDIO_postSpeechEventArray(c.type, int(c.args.size()), c.args.data());
        EXPECT_EQ(SPCH_getQueueCount(0), c.queued) << c.type << " " << c.args[1];
        EXPECT_EQ(AiAUDIO_state().deferredLinePending, 0);
    }

    // Type 17 loses its last argument: the name clip in argument 3 is not reached.
    struct Arity {
        std::vector<int32_t> args;
        size_t pieces;
    } const arities[] = {{{1, 2, 5}, 0}, {{1, 2, 5, 0}, 1}};
    for (const Arity& a : arities) {
        SPCH_stopAll();
        AUDIO_commentaryStream().stop();
        AUDIO_postSpeechEventArray(17, int(a.args.size()), a.args.data());
        run(20);
        EXPECT_EQ(size_t(pendingStreamRequests()) > 0 ? 1u : 0u, a.pieces) << a.args.size();
    }
}

TEST_F(Commentary, TheEarlyWindowEndsAtItsFirstUrgentLine) {
    writeSet();
    startMatch();
    EXPECT_EQ(AUDIO_commentaryStatus().earlyWindow, 0);
    run(50);
    EXPECT_EQ(AUDIO_commentaryStatus().earlyWindow, 5);
    AUDIO_postSpeechEvent(2, 0);
    EXPECT_EQ(AUDIO_commentaryStatus().earlyWindow, 1600);
}

TEST_F(Commentary, ResetsAdvanceTheSeedAndPauseKeepsTheClipWhenTheClockIsHeld) {
    writeSet();
    startMatch();
    const uint32_t seed = AUDIO_commentaryStatus().seed;
    AUDIO_resetCommentary();
    AUDIO_resetCommentary();
    EXPECT_EQ(AUDIO_commentaryStatus().seed, seed + 674);
    AUDIO_postSpeechEvent(28, 2, 1, 5);
    run(300);
    AI::MATCH_state().rulesFlags = AI::RULESF_CLOCK_HELD;
    AUDIO_pauseCommentary();
    EXPECT_TRUE(AUDIO_commentaryStatus().paused);
    EXPECT_EQ(AUDIO_commentaryStream().getVolume(), 127) << "no fade while the clock is held";
    AI::MATCH_state().rulesFlags = 0;
    AUDIO_resumeCommentary();
    AUDIO_pauseCommentary();
    run(2100);
    EXPECT_EQ(AUDIO_commentaryStream().getVolume(), 0);
}

TEST_F(Commentary, AssemblyRegistersTheMatchNamesOnceAndFindsTheSilence) {
    writeSet();
    struct Case {
        int team1;
        int clips; // silence + 3 phrases + names
    } const cases[] = {
        {2, 4 + 2 + 4}, // players 5 and 6 once each; two teams' two clips
        {1, 4 + 2 + 2}, // one club on both sides: its team clips once
    };
    for (const Case& c : cases) {
        TEAMSHEET_get()->teams[1].teamId = c.team1;
        startMatch();
        AUDIO_loadCommentaryClips(); // loaded again without an unload: the same clips, once
        const CommentaryStatus s = AUDIO_commentaryStatus();
        EXPECT_EQ(s.clips, c.clips) << c.team1;
        EXPECT_GT(s.silenceOffset, 0);
        EXPECT_STREQ(s.language, "eng");
        AUDIO_releaseCommentaryClips();
        EXPECT_EQ(AUDIO_commentaryStatus().clips, 0);
        EXPECT_FALSE(AUDIO_commentaryStatus().bankLoaded);
    }
}

TEST_F(Commentary, MissingOrDamagedArchivesLeaveTheMatchSilentAndTheLanguageFallsBack) {
    // Only a French set: the default language has none, so the list is walked.
    writeSet("fre");
    SettingsDatabase::Instance().SetString("AVAILABLE_LANGS", "ger fre");
    LANG_getManager()->readAvailableLanguages();
    startMatch();
    EXPECT_TRUE(AUDIO_commentaryStatus().bankLoaded);
    EXPECT_STREQ(AUDIO_commentaryStatus().language, "fre");
    AUDIO_releaseCommentaryClips();
    LANG_resetForTests();

    struct Case {
        const char* file;
        bool truncate; // else remove
    } const cases[] = {{"data/audio/hdr_eng.big", true},
                       {"data/audio/dat_eng.big", false},
                       {"data/audio/pbp_eng.evt", true}};
    for (const Case& c : cases) {
        writeSet();
        const std::string path = root_ + "/" + c.file;
        if (c.truncate)
            std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        else
            std::filesystem::remove(path);
        startMatch();
        EXPECT_FALSE(AUDIO_commentaryStatus().bankLoaded) << c.file;
        AUDIO_postSpeechEvent(16, 2, 4, 8192);
        EXPECT_EQ(snd_test::rms(run(100)), 0.0) << c.file;
        AUDIO_releaseCommentaryClips();
    }
}

TEST(CommentaryQueues, TheLeastUsedLinesAreChosenAndEveryPickIsCounted) {
    AiAUDIO_resetSpeechUsage();
    EXPECT_EQ(AiAUDIO_lastSpeechId(), 1887);
    // One request: always that one, whatever its count.
    AiAUDIO_markSpeechUsed(10);
    AiAUDIO_queueSpeech(10, 1, 28, 2, 1, 5);
    EXPECT_TRUE(AiAUDIO_flushQueues());
    EXPECT_EQ(AiAUDIO_speechUsage(10), 2);
    EXPECT_EQ(AiAUDIO_getQueueCount(1), 0);
    // Counts 2, 0, 0: only the second and third are candidates, both come up.
    int picked[3] = {0, 0, 0};
    for (int trial = 0; trial < 200; ++trial) {
        AiAUDIO_resetSpeechUsage();
        AiAUDIO_markSpeechUsed(100);
        AiAUDIO_markSpeechUsed(100);
        for (int id : {100, 101, 102})
            AiAUDIO_queueSpeech(id, 3, 28, 0);
        AiAUDIO_playFromQueue(2);
        ++picked[AiAUDIO_lastSpeechId() - 100];
    }
    // The pick is the core generator's number modulo the candidates; its low bits are not
    // evenly spread over short runs, so only that both come up is asserted.
    EXPECT_EQ(picked[0], 0);
    EXPECT_GT(picked[1], 20);
    EXPECT_GT(picked[2], 20);
    // A full queue refuses the 21st; numbers outside 1..8 are refused; an empty flush is false.
    AiAUDIO_clearQueues();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(AiAUDIO_queueSpeech(i, 8, 1, 0));
    EXPECT_FALSE(AiAUDIO_queueSpeech(20, 8, 1, 0));
    EXPECT_FALSE(AiAUDIO_queueSpeech(1, 9, 1, 0));
    EXPECT_EQ(AiAUDIO_getQueueCount(8), 20);
    EXPECT_EQ(AiAUDIO_getQueueCount(0), 0);
    AiAUDIO_clearQueues();
    EXPECT_FALSE(AiAUDIO_flushQueues());
}

} // namespace
