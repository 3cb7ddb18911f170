// The season story's radio station end to end: a station archive written with the data tools
// (tones stand in for speech), its talk, stingers and songs placed on their channels of a null
// sound device, the order of its segments, the sign-off, the timed fade-out, and damaged archives.
#include "audio/music/radio_station.h"

#include "audio/audio.h"
#include "audio/music/music_player.h"
#include "gamedb/language_services.h"
#include "platform/big_archive.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "platform/timer.h"
#include "sound/snd/snd_stream.h"
#include "sound/tests/snd_fixture.h"
#include "system/data_paths.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "tools/lib/radio_writer.h"
#include "tools/lib/stream_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace radio_station_test {

using Audio::RadioStation;
using Audio::RadioStationImpl;

// Every text is a short tone; the disc jockey's longer.
std::vector<int16_t> radioTestSpeaker(const std::string& text) {
    return snd_test::sine(text.size() % 2 ? 441 : 661, 22050, 8000, text.size() > 10 ? 6615 : 4410);
}

const char* const kRadioClips = "1 DJ_HELLO Hello there, this is the radio.\n"
                                "2 DJ_TALK Talk.\n"
                                "3 CALLER Caller here.\n"
                                "4 DJ_LAST Last words.\n"
                                "5 DJ_BYE Bye.\n"
                                "90 MUSIC\n"
                                "91 STINGER\n";
const char* const kRadioEvents = "event 1 args 1\n say 1\n"
                                 "event 0 args 1\n say 2 3\n"
                                 "event 4 args 1\n say 4\n"
                                 "event 2 args 1\n say 5\n";

struct Context final : Audio::RadioContextProvider {
    explicit Context(int32_t v) : value(v) {}
    RadioContextProvider* Copy() const override { return new Context(value); }
    int32_t Value() const override { return value; }
    int32_t value;
};

int radioTestDataCallback(const SpeechPlayRecord*) {
    return 0;
}

int gStoryEventId = 0;
int radioTestStoryEvent() {
    return gStoryEventId;
}

class Radio : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_TRUE(System::TufaMemory::Start(1 << 23));
        root_ = (std::filesystem::temp_directory_path() /
                 ("radio_station_test_" + std::to_string(getpid())))
                    .string();
        std::filesystem::create_directories(root_);
        SettingsDatabase& db = SettingsDatabase::Instance();
        db.ResetForTests();
        db.SetString("DATA_ROOT", root_.c_str());
        db.SetInt("MUSIC", 1);
        db.SetFloat("MISC_MUSIC_MENU", 100.0f);
        DATAPATH_reset();
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(8, 0, 64), 1);
        FILESYS_setinline(1);
        BIGFILE_installlookup();
        lib_ =
            std::make_unique<snd_test::Library>(snd_test::Setup{.rate = 22050, .mainChannels = 1});
        ASSERT_EQ(lib_->result(), 0);
        TIMER_setmanualForTests(true);
        TIMER_init(100);
        LANG_resetForTests();
        Audio::RADIO_settings() = Audio::RadioSettings{};
        Audio::RADIO_hooks() = Audio::RadioHooks{};
        Audio::RADIO_hooks().storyCurrentEventId = radioTestStoryEvent;
        gStoryEventId = 0;
        // One song for the "MUSIC" marker.
        std::filesystem::create_directories(root_ + "/data/audio/music");
        const std::vector<uint8_t> song =
            Tools::writeQvxaStreamFile(snd_test::sine(330, 22050, 8000, 22050 * 2), 22050);
        std::ofstream(root_ + "/data/audio/music/song0.asf", std::ios::binary)
            .write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
        Audio::Song s;
        s.file = "song0";
        player().SetSongsForTests({s});
    }
    void TearDown() override {
        RadioStation::Destroy();
        player().Shutdown();
        player().SetSongsForTests({});
        player().Shutdown();
        if (SPCH_isInitialised()) {
            SPCH_stopAll();
            SPCH_shutdown();
        }
        lib_.reset();
        TIMER_shutdown();
        TIMER_setmanualForTests(false);
        FILESYS_setinline(0);
        FILESYS_shutdown();
        LANG_resetForTests();
        System::TufaMemory::Shutdown();
        MEM_reset();
        SettingsDatabase::Instance().ResetForTests();
        std::filesystem::remove_all(root_);
    }
    static Audio::MusicPlayer& player() { return Audio::MusicPlayer::Instance(); }
    static RadioStationImpl& station() { return RadioStation::Instance(); }

    Tools::RadioSource source(const char* clips = kRadioClips,
                              const char* events = kRadioEvents) const {
        Tools::RadioSource s;
        s.clips = clips;
        s.events = events;
        s.speak = radioTestSpeaker;
        s.stingers = {snd_test::sine(1000, 22050, 8000, 11025)};
        return s;
    }
    void writeStation(const Tools::RadioSource& s) {
        std::string error;
        ASSERT_TRUE(Tools::writeRadioStation(s, root_, &error)) << error;
    }
    void start(int32_t context = 16) {
        Context c(context);
        RadioStation::Start(&c);
    }
    // Frames of 10 ms: the station's step, the stream services, the output.
    void run(int ms, bool frontEnd = true) {
        for (int t = 0; t < ms && (station().IsOn() || frontEnd); t += 10) {
            RadioStation::Update(frontEnd ? 1 : 0);
            player().Update();
            SND_runServices();
            lib_->play(221);
        }
    }
    std::vector<int> postedEvents() {
        std::vector<int> out;
        for (int i = 0; i < station().PostedCount(); ++i)
            out.push_back(station().Posted(i).event);
        return out;
    }

    std::string root_;
    std::unique_ptr<snd_test::Library> lib_;
};

// The opening, then MIN_CALLS = MAX_CALLS = 2 regular segments, then the last one; then the talk
// is over and the music player's playlist carries on.
TEST_F(Radio, OpensThenTwoSegmentsThenTheLastThenLeavesTheMusicToThePlaylist) {
    writeStation(source());
    start(0x1234);
    ASSERT_TRUE(RadioStation::IsOn());
    EXPECT_EQ(station().State(), RadioStationImpl::STATE_FIRST_PIECE);
    EXPECT_EQ(station().StingerCount(), 1);
    EXPECT_EQ(station().CallCountdown(), 2);
    run(8000);
    EXPECT_EQ(postedEvents(), (std::vector<int>{1, 0, 0, 4}));
    EXPECT_EQ(station().Posted(1).argument, 0x1234) << "every event carries the context";
    EXPECT_TRUE(player().IsPlaylist());
    EXPECT_EQ(station().CurrentChannel(), &station().TalkChannel());
}

// Markers: "MUSIC" brings a song in on the music channel and makes it current; with
// "RADIO_NO_MUSIC" the marker is consumed and nothing plays, the talk channel staying current.
// "STINGER" plays on the stinger channel.
TEST_F(Radio, MarkersPlaceSongsAndStingers) {
    const char* events = "event 1 args 1\n say 1 90\n"
                         "event 0 args 1\n say 91 2\n"
                         "event 4 args 1\n say 4\n"
                         "event 2 args 1\n say 5\n";
    writeStation(source(kRadioClips, events));
    for (int noMusic : {0, 1}) {
        SCOPED_TRACE(noMusic);
        SettingsDatabase::Instance().SetInt("RADIO_NO_MUSIC", noMusic);
        player().Stop();
        start();
        run(30); // the opening talk is placed, then the marker: the talk has less than 2 s left
        if (noMusic) {
            EXPECT_EQ(station().CurrentChannel(), &station().TalkChannel());
            EXPECT_FALSE(player().Playing());
        } else {
            EXPECT_TRUE(player().Playing());
            EXPECT_EQ(station().CurrentChannel(), &player().Stream());
        }
        RadioStation::Stop(2);
        EXPECT_FALSE(RadioStation::IsOn());
    }
    // A stinger between talk: the stinger channel becomes current at the target level.
    start();
    SettingsDatabase::Instance().SetInt("RADIO_NO_MUSIC", 1);
    bool stingerHeard = false;
    for (int t = 0; t < 6000 && !stingerHeard; t += 10) {
        run(10);
        stingerHeard = station().CurrentChannel() == &station().StingerChannel();
    }
    EXPECT_TRUE(stingerHeard);
}

// The sign-off names what was on the air: 8 over a stinger, 2 over the disc jockey; it plays to
// its end and the station is released. Leaving the front end signs off by itself; a story event
// in the 20s skips the sign-off and fades out instead.
TEST_F(Radio, SignOffNamesWhatWasPlaying) {
    const char* events = "event 1 args 1\n say 91 1\n"
                         "event 0 args 1\n say 2\n"
                         "event 4 args 1\n say 4\n"
                         "event 2 args 1\n say 5\n";
    writeStation(source(kRadioClips, events));
    start();
    run(20);
    ASSERT_EQ(station().CurrentChannel(), &station().StingerChannel());
    RadioStation::Stop(1);
    ASSERT_EQ(station().PostedCount(), 2);
    EXPECT_EQ(station().Posted(1).event, Audio::RADIO_EVENT_SIGN_OFF);
    EXPECT_EQ(station().Posted(1).argument, Audio::RADIO_HEARD_STINGER);
    EXPECT_EQ(station().State(), RadioStationImpl::STATE_SIGNING_OFF);
    run(3000);
    EXPECT_FALSE(RadioStation::IsOn()) << "released once the sign-off has played";

    // Leaving the front end while the disc jockey talks.
    start();
    run(20);
    for (int t = 0; t < 3000 && station().CurrentChannel() != &station().TalkChannel(); t += 10)
        run(10);
    ASSERT_EQ(station().CurrentChannel(), &station().TalkChannel());
    run(10, false);
    ASSERT_GE(station().PostedCount(), 2);
    EXPECT_EQ(station().Posted(station().PostedCount() - 1).event, Audio::RADIO_EVENT_SIGN_OFF);
    EXPECT_EQ(station().Posted(station().PostedCount() - 1).argument, Audio::RADIO_HEARD_DJ);
    RadioStation::Stop(2);

    gStoryEventId = 27;
    start();
    run(20);
    RadioStation::Stop(1);
    EXPECT_EQ(station().PostedCount(), 1) << "no sign-off in a story event of the 20s";
    EXPECT_EQ(station().State(), RadioStationImpl::STATE_SHUTTING_DOWN);
}

// A fading stop gives the channels SHUTDOWN_TIME of the core timer, however many frames pass.
TEST_F(Radio, TheFadeOutIsTimedInTimerTicksNotFrames) {
    writeStation(source());
    SettingsDatabase::Instance().SetInt("RADIO/SHUTDOWN_TIME", 3000);
    start();
    run(20);
    RadioStation::Stop(0);
    ASSERT_EQ(station().State(), RadioStationImpl::STATE_SHUTTING_DOWN);
    for (int frame = 0; frame < 600; ++frame)
        RadioStation::Update(1); // ten seconds of frames, no time on the core timer
    EXPECT_TRUE(RadioStation::IsOn());
    TIMER_stepForTests(299);
    RadioStation::Update(1);
    EXPECT_TRUE(RadioStation::IsOn());
    TIMER_stepForTests(2);
    RadioStation::Update(1);
    EXPECT_FALSE(RadioStation::IsOn());
}

// The commentary takes the speech library over when a match loads; the station's sign-off and
// release leave the commentary's library running.
TEST_F(Radio, TheStationLeavesTheCommentarysSpeechLibraryAlone) {
    writeStation(source());
    start();
    run(20);
    ASSERT_TRUE(SPCH_isInitialised());
    SPCH_init(radioTestDataCallback, 1, 4410); // the commentary starts its speech
    RadioStation::Update(0);                   // the front end is left: sign-off
    run(100, false);
    RadioStation::Stop(2);
    EXPECT_FALSE(RadioStation::IsOn());
    EXPECT_TRUE(SPCH_isInitialised());
    EXPECT_EQ(SPCH_getDataCallback(), &radioTestDataCallback);
}

// Station archives that are missing or damaged leave the station off with a message; a clip
// without its sound is skipped.
TEST_F(Radio, MissingOrDamagedArchivesLeaveTheStationOff) {
    start();
    EXPECT_FALSE(RadioStation::IsOn()) << "no archive for any language";

    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(Tools::buildRadioArchive(source(), &image, &error)) << error;
    const std::string path = root_ + "/data/audio/radio/rad_eng.big";
    std::filesystem::create_directories(root_ + "/data/audio/radio");
    auto write = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    struct Case {
        const char* what;
        size_t keep;
    } cases[] = {{"header only", 16}, {"half the directory", 60}, {"cut in the bank", 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(std::vector<uint8_t>(image.begin(), image.begin() + std::ptrdiff_t(c.keep)));
        start();
        run(100);
        RadioStation::Stop(2);
        EXPECT_FALSE(RadioStation::IsOn());
    }

    Tools::RadioSource damaged = source();
    damaged.extraMembers = {{"BROKEN.hdr", {1, 2, 3}}, {"BROKEN.dat", {0}}, {"LONELY.hdr", {}}};
    ASSERT_TRUE(Tools::buildRadioArchive(damaged, &image, &error)) << error;
    write(image);
    start();
    ASSERT_TRUE(RadioStation::IsOn());
    int clips = 0;
    for (int i = 0; i < Audio::RADIO_CLIP_ENTRIES; ++i)
        clips += station().Clip(i).key != -1;
    EXPECT_EQ(clips, 7) << "the damaged and the unpaired headers are left out";
    run(3000);

    // A bank that fails its check; the menu music playing meanwhile plays on.
    RadioStation::Stop(2);
    const std::vector<Tools::BigMember> members = {{"Events.evt", std::vector<uint8_t>(64, 0xEE)}};
    ASSERT_TRUE(Tools::writeBigArchive(path, members, {}, &error)) << error;
    player().PlaySong(0, 0, true);
    start();
    EXPECT_FALSE(RadioStation::IsOn());
    EXPECT_FALSE(SPCH_isInitialised()) << "nothing is left running";
    EXPECT_TRUE(player().Playing());
    EXPECT_FALSE(player().Stream().isIdle());
}

// The default data set's station (data/audio/radio/) builds, and it runs: the opening, the
// regular segments and the last one all bring talk, a stinger and a song.
TEST_F(Radio, TheDefaultStationRuns) {
    Tools::RadioSource s = source("", "");
    for (auto [name, text] :
         {std::pair{"clips.txt", &s.clips}, std::pair{"events.txt", &s.events}}) {
        std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR) + "/data/audio/radio/" + name);
        ASSERT_TRUE(in) << name;
        *text = std::string(std::istreambuf_iterator<char>(in), {});
    }
    writeStation(s);
    start();
    ASSERT_TRUE(RadioStation::IsOn());
    bool talk = false, stinger = false, music = false;
    for (int t = 0; t < 40000 && station().PostedCount() < 4; t += 10) {
        run(10);
        talk |= station().CurrentChannel() == &station().TalkChannel();
        stinger |= station().CurrentChannel() == &station().StingerChannel();
        music |= station().CurrentChannel() == &player().Stream();
    }
    EXPECT_EQ(postedEvents(), (std::vector<int>{1, 0, 0, 4}));
    EXPECT_TRUE(talk && stinger && music);
}

} // namespace radio_station_test
