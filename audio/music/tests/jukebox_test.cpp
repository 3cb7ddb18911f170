// The menu jukebox: its track list, next and previous, the idle check moving on from a track that
// cannot play, the front end's commands and state text, and the import of the user's WAV files
// into custom tunes (the sources only read, damaged and unsafe files refused with a reason).
#include "audio/music/jukebox.h"

#include "audio/music/music_player.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "platform/timer.h"
#include "port/os/thread.h"
#include "port/sound/mp3_file.h"
#include "port/sound/wav_file.h"
#include "sound/tests/snd_fixture.h"
#include "system/data_paths.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace jukebox_test {

namespace fs = std::filesystem;

// Reads the whole file in binary mode. A file that cannot be opened gives an empty vector, so a
// source that vanished also fails the later comparison with its saved bytes.
std::vector<uint8_t> jukeboxFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each test runs against a fresh folder tree, file system, sound library and timer. The settings,
// the player and the timer are process-wide, so whatever SetUp changes there TearDown must put
// back, or it leaks into the next test.
class JukeboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_TRUE(System::TufaMemory::Start(1 << 22));
        root_ = (fs::temp_directory_path() / ("jukebox_test_" + std::to_string(getpid()))).string();
        fs::create_directories(root_);
        tunes_ = root_ + "/user/menu tunes";
        fs::create_directories(tunes_);
        SettingsDatabase& db = SettingsDatabase::Instance();
        db.ResetForTests();
        db.SetString("DATA_ROOT", root_.c_str());
        db.SetFloat("MISC_MUSIC_MENU", 100.0f);
        DATAPATH_reset();
        DATAPATH_setUserFolder(root_.c_str());
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(8, 0, 64), 1);
        FILESYS_setinline(1);
        // One output channel at 22050 Hz; playsTheTone relies on both numbers when it counts and
        // analyses samples.
        lib_ =
            std::make_unique<snd_test::Library>(snd_test::Setup{.rate = 22050, .mainChannels = 1});
        ASSERT_EQ(lib_->result(), 0);
        // With the timer stepped by hand, time passes only in tick(), so no check of the jukebox
        // depends on how fast the test runs.
        TIMER_setmanualForTests(true);
        TIMER_init(100);
        JUKEBOX_create();
    }
    void TearDown() override {
        // Taken down from the top: the jukebox, the player it drives, then the sound library, the
        // timer and the files beneath them.
        JUKEBOX_destroy();
        player().Shutdown();
        // The player is a single object that outlives the fixture, so its songs are emptied here;
        // the next test would otherwise begin with them.
        player().SetSongsForTests({});
        player().Shutdown();
        lib_.reset();
        TIMER_shutdown();
        TIMER_setmanualForTests(false);
        FILESYS_setinline(0);
        FILESYS_shutdown();
        System::TufaMemory::Shutdown();
        MEM_reset();
        SettingsDatabase::Instance().ResetForTests();
        DATAPATH_reset();
        // The folder name holds only the process id, so the next test in this process uses the
        // same path and would list any tune left behind.
        fs::remove_all(root_);
    }
    static Audio::MusicPlayer& player() { return Audio::MusicPlayer::Instance(); }
    // Song i gets the file "song<i>" and the title "Title <i>". No sound file is written for it,
    // so tests using these songs look at the player's state, not at its output.
    static void builtIn(int n) {
        std::vector<Audio::Song> songs(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            songs[size_t(i)].file = "song" + std::to_string(i);
            songs[size_t(i)].title = "Title " + std::to_string(i);
        }
        player().SetSongsForTests(songs);
    }
    // One byte is enough for a file to be listed by name; it is not a playable tune.
    void touch(const std::string& name) const { std::ofstream(tunes_ + "/" + name) << "x"; }
    // One period of the jukebox's checks.
    static void tick() {
        // The timer runs at 100 ticks a second, so this is one second.
        TIMER_stepForTests(100);
        JUKEBOX_update();
    }
    static void finishImport() {
        while (JUKEBOX_isImportBusy())
            port::threadYield();
        tick();
    }
    // The assertions in here end only this helper, not the test that calls it.
    void writeWav(const std::string& name, const std::vector<int16_t>& interleaved, int rate,
                  int channels) const {
        port::sound::WavWriter w;
        ASSERT_TRUE(w.open(tunes_ + "/" + name, rate, channels)) << w.error();
        // The writer counts frames, not samples: 44100 interleaved stereo values are 22050 frames.
        ASSERT_TRUE(w.write(interleaved.data(), interleaved.size() / size_t(channels)));
        ASSERT_TRUE(w.close());
    }

    void playsTheTone(const char* tune);

    std::string root_, tunes_;
    std::unique_ptr<snd_test::Library> lib_;
};

TEST_F(JukeboxTest, TheTrackListFollowsTheOptionsAndSkipsUnsafeNames) {
    builtIn(3);
    touch("mine.asf");
    touch("a|b.asf");                     // reads as an archive member
    touch("..\\..\\escape.asf");          // backslashes are separators to the game
    touch(std::string(70, 'n') + ".asf"); // cut to 63 letters it would name another file
    touch("notes.txt");
    SettingsDatabase& db = SettingsDatabase::Instance();
    // Of the five files only "mine.asf" may be listed, so the counts are 3 built-in, 3 + 1, 1
    // alone and none. The empty case must stay last, because the checks after the loop use the
    // list it leaves.
    struct Case {
        int noBuiltIn, custom, count;
    } cases[] = {{0, 0, 3}, {0, 1, 4}, {1, 1, 1}, {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.noBuiltIn << c.custom);
        db.SetInt("OPTIONS/JUKEBOX_NOBUILTINTUNES", c.noBuiltIn);
        db.SetInt("OPTIONS/JUKEBOX_CUSTOMTUNES", c.custom);
        JUKEBOX_buildTrackList();
        EXPECT_EQ(JUKEBOX_get()->count, c.count);
    }
    // The empty list: starting and playing do nothing.
    JUKEBOX_start();
    JUKEBOX_playNext();
    EXPECT_EQ(JUKEBOX_getState(), JUKEBOX_STOPPED);
    EXPECT_FALSE(player().Playing());

    db.SetInt("OPTIONS/JUKEBOX_NOBUILTINTUNES", 0);
    db.SetInt("OPTIONS/JUKEBOX_CUSTOMTUNES", 1);
    JUKEBOX_buildTrackList();
    // Built-in songs take places 0 to 2, so the first custom tune is at 3. Its name has lost the
    // ".asf".
    const JukeboxTrack& custom = JUKEBOX_get()->tracks[3];
    EXPECT_EQ(custom.custom, 1);
    EXPECT_STREQ(custom.name, "mine");
}

// Next and previous step round the list (one track: the same again); a random choice is never the
// track now playing; the now-playing texts follow the track.
TEST_F(JukeboxTest, NextPreviousAndTheRandomChoice) {
    builtIn(1);
    JUKEBOX_start();
    tick();
    EXPECT_EQ(JUKEBOX_getState(), JUKEBOX_PLAYING);
    EXPECT_EQ(JUKEBOX_nowPlaying().title, "Title 0");
    EXPECT_EQ(JUKEBOX_nowPlaying().changed, "1");
    // Moving on only stops the jukebox and makes a choice; the song starts at the next check,
    // hence the tick before the player is asked.
    JUKEBOX_next();
    EXPECT_EQ(JUKEBOX_getState(), JUKEBOX_STOPPED);
    tick();
    EXPECT_EQ(player().CurrentSong(), 0) << "the one track again";

    builtIn(4);
    JUKEBOX_start();
    // A uniform choice among all four tracks would avoid the current one 40 times running with a
    // chance of (3/4)^40, about 1 in 100,000, so a missing exclusion shows up.
    for (int i = 0; i < 40; ++i) {
        const int before = JUKEBOX_get()->current;
        JUKEBOX_stop();
        JUKEBOX_start();
        EXPECT_NE(JUKEBOX_get()->chosen, before);
        tick();
    }
    // Both steps count from the current track, which changes only when a track is played. With
    // current 0, previous chooses 3 and next then chooses 1, not 0. Adding 3 modulo 4 steps back
    // by one without going negative.
    JUKEBOX_previous();
    const int current = JUKEBOX_get()->current;
    EXPECT_EQ(JUKEBOX_get()->chosen, (current + 3) % 4);
    JUKEBOX_next();
    EXPECT_EQ(JUKEBOX_get()->chosen, (current + 1) % 4);
}

// A built-in song switched off plays nothing (the jukebox does not force it) but the state is
// "playing"; the idle check then moves on to another track.
TEST_F(JukeboxTest, ATrackThatCannotPlayIsLeftForAnother) {
    builtIn(2);
    SettingsDatabase::Instance().SetInt("OPTIONS/SONG0", 1);
    JUKEBOX_buildTrackList();
    // Writing the choice directly, through the read-only view, makes sure the switched-off song is
    // the one tried.
    Jukebox& j = const_cast<Jukebox&>(*JUKEBOX_get());
    j.chosen = 0;
    JUKEBOX_playNext();
    EXPECT_EQ(JUKEBOX_getState(), JUKEBOX_PLAYING);
    EXPECT_FALSE(player().Playing());
    // The choice is never the current track, and there are only two, so song 1 is certain here.
    JUKEBOX_start();
    tick();
    EXPECT_TRUE(player().Playing());
    EXPECT_EQ(player().CurrentSong(), 1);
}

TEST_F(JukeboxTest, CommandsAndTheStateText) {
    builtIn(2);
    EXPECT_STREQ(JUKEBOX_songStateText(), "stopped");
    EXPECT_TRUE(JUKEBOX_command("game_songstart"));
    tick();
    EXPECT_STREQ(JUKEBOX_songStateText(), "playing");
    EXPECT_TRUE(JUKEBOX_command("game_songstop"));
    EXPECT_STREQ(JUKEBOX_songStateText(), "stopped");
    // The result says whether the command is known, so an unknown name and null both give false.
    EXPECT_FALSE(JUKEBOX_command("game_songrewind"));
    EXPECT_FALSE(JUKEBOX_command(nullptr));
    // TearDown destroys the jukebox again, so destroying it twice has to be harmless.
    JUKEBOX_destroy();
    EXPECT_TRUE(JUKEBOX_command("game_songnext")) << "known, and nothing done";
    EXPECT_STREQ(JUKEBOX_songStateText(), "");
    EXPECT_FALSE(JUKEBOX_isActive());
}

// A stereo 44.1 kHz WAV and an MP3 become tunes that play; a damaged WAV, a damaged MP3, a link
// and a WAV whose tune exists already are refused with their reasons; every source keeps its
// bytes.
TEST_F(JukeboxTest, TheImportReadsTheSourcesAndNeverChangesThem) {
    // Half a second of 440 Hz with a peak of 8000: 22050 samples at 44.1 kHz.
    const std::vector<int16_t> tone = snd_test::sine(440, 44100, 8000, 44100 / 2);
    std::vector<int16_t> stereo;
    for (int16_t v : tone)
        stereo.insert(stereo.end(), {v, v});
    writeWav("goal song.wav", stereo, 44100, 2);
    writeWav("broken.wav", stereo, 44100, 2);
    // At 100 bytes the file still begins as a WAV but ends inside a chunk, which is the reason
    // expected below.
    fs::resize_file(tunes_ + "/broken.wav", 100);
    std::ofstream(tunes_ + "/damaged.mp3") << "ID3 not really an MP3 file";
    // Making the test's MP3 needs the encoder and importing it the decoder. Without both, only the
    // good MP3 is left out; the damaged one must be refused either way.
    const bool mp3 = port::sound::mp3EncoderAvailable() && port::sound::mp3DecoderAvailable();
    if (mp3) {
        std::vector<uint8_t> encoded;
        std::string error;
        ASSERT_TRUE(port::sound::encodeMp3({44100, 2, stereo}, 128000, &encoded, &error)) << error;
        std::ofstream(tunes_ + "/terrace.mp3", std::ios::binary)
            .write(reinterpret_cast<const char*>(encoded.data()), std::streamsize(encoded.size()));
    }
    writeWav("taken.wav", stereo, 44100, 2);
    std::ofstream(tunes_ + "/taken.asf") << "the user's own tune";
    // The link points at a good WAV, so only its being a link can get it refused.
    fs::create_symlink(tunes_ + "/goal song.wav", tunes_ + "/linked.wav");
    // Taken once all sources are written and before the import starts. It includes "taken.asf", so
    // overwriting the user's tune would be noticed as well.
    std::map<std::string, std::vector<uint8_t>> before;
    for (const auto& e : fs::directory_iterator(tunes_))
        if (!e.is_symlink()) before[e.path().filename().string()] = jukeboxFileBytes(e.path());

    SettingsDatabase::Instance().SetInt("OPTIONS/JUKEBOX_CUSTOMTUNES", 1);
    EXPECT_TRUE(JUKEBOX_command("game_songimport"));
    EXPECT_STREQ(JUKEBOX_songStateText(), "importing");
    EXPECT_TRUE(JUKEBOX_command("game_songimport")) << "a second import does nothing";
    while (JUKEBOX_isImportBusy())
        port::threadYield();
    EXPECT_STREQ(JUKEBOX_songStateText(), "importing") << "until the check sees the thread end";
    tick();
    EXPECT_STREQ(JUKEBOX_songStateText(), "importcomplete");

    const JukeboxImportReport& report = JUKEBOX_importReport();
    std::vector<std::string> imported = report.imported;
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(imported.begin(), imported.end());
    const std::vector<std::string> expected = mp3 ? std::vector<std::string>{"goal song", "terrace"}
                                                  : std::vector<std::string>{"goal song"};
    EXPECT_EQ(imported, expected);
    std::string refused;
    for (const std::string& r : report.refused)
        refused += r + "\n";
    for (const char* reason :
         {"broken.wav: not a WAV file the game can read (truncated chunk)",
          "damaged.mp3: not an MP3 file the game can read", "taken.wav: a tune of that name exists",
          "linked.wav: not a plain file"})
        EXPECT_NE(refused.find(reason), std::string::npos) << reason << "\n" << refused;
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(jukeboxFileBytes(tunes_ + "/" + name), bytes) << name << " was changed";

    // The new tunes are listed and play: the tone comes out of the music stream.
    ASSERT_EQ(JUKEBOX_get()->count, mp3 ? 3 : 2); // and "taken", the user's own
    playsTheTone("goal song");
    if (mp3) playsTheTone("terrace");
}

// Plays one listed tune through the jukebox, collects what reaches the device and measures level
// and pitch. The tune must be in the list, since the choice is changed only when the name matches.
void JukeboxTest::playsTheTone(const char* tune) {
    SCOPED_TRACE(tune);
    Jukebox& j = const_cast<Jukebox&>(*JUKEBOX_get());
    for (int i = 0; i < j.count; ++i)
        if (std::string(j.tracks[i].name) == tune) j.chosen = i;
    builtIn(0);
    JUKEBOX_playNext();
    ASSERT_TRUE(player().Playing());
    std::vector<float> out;
    // Fifty rounds of 221 samples, about 10 ms each, give 11050 samples or half a second. The
    // services run before each round so that the stream is fed as it plays.
    for (int t = 0; t < 500; t += 10) {
        SND_runServices();
        lib_->play(221);
        const std::vector<float> part = snd_test::channel(lib_->device().kept(), 1, 0);
        out.insert(out.end(), part.begin(), part.end());
    }
    size_t start = 0;
    // Skips the silence before the tone. If nothing is heard, start reaches the end and the size
    // check below fails instead of the slices reading past the buffer.
    while (start < out.size() && std::fabs(out[start]) < 500.0f)
        ++start;
    // With 11050 samples collected, the tone may begin as late as sample 5049, about 229 ms in.
    ASSERT_GT(out.size(), start + 6000);
    // Inside the half second of the tone.
    const std::vector<float> middle(out.begin() + std::ptrdiff_t(start + 2000),
                                    out.begin() + std::ptrdiff_t(start + 6000));
    // A sine with a peak of 8000 has an RMS near 5657, so 1000 leaves room for volume and lossy
    // coding yet rules out near silence.
    EXPECT_GT(snd_test::rms(middle), 1000.0);
    // Pitch proves the conversion: 44.1 kHz samples played unconverted at 22050 Hz would sound at
    // 220 Hz, which lies inside the searched range and so would be found and fail.
    EXPECT_NEAR(snd_test::strongestFrequency(middle, 22050, 200, 1500), 440.0, 5.0);
}

} // namespace jukebox_test
