// The menu music: the song list's records, the playlist's choice (no repeat when there is a
// choice, switched-off songs skipped, the first-pick pool opening), ducking under the commentary,
// and the shared stream lent to the chants only while no music plays.
#include "audio/music/music_player.h"

#include "audio/music/music_services.h"
#include "audio/stream_channel.h"
#include "match/event_bus.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "sound/tests/snd_fixture.h"
#include "system/game_allocator.h"
#include "system/settings_database.h"
#include "tools/lib/song_list_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace music_player_test {

using Audio::MusicPlayer;
using Audio::Song;

class MusicPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_TRUE(System::TufaMemory::Start(1 << 22));
        ASSERT_EQ(lib_.result(), 0);
        ASSERT_NE(FILESYS_start(8, 0, 32), 0);
        SettingsDatabase::Instance().ResetForTests();
        SettingsDatabase::Instance().SetInt("MISC_MUSIC_MENU", 100);
        MatchEventBus::Clear();
    }
    void TearDown() override {
        player().Shutdown();
        player().SetSongsForTests({});
        player().Shutdown();
        MatchEventBus::Clear();
        SettingsDatabase::Instance().ResetForTests();
        FILESYS_shutdown();
        System::TufaMemory::Shutdown();
        MEM_reset();
    }
    static MusicPlayer& player() { return MusicPlayer::Instance(); }
    static std::vector<Song> songs(int n, bool firstPick) {
        std::vector<Song> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            out[size_t(i)].file = "song" + std::to_string(i);
            out[size_t(i)].firstPick = firstPick ? 1 : 0;
        }
        return out;
    }
    // Plays the playlist's next song: the last song is stopped at the stream, the library
    // services it, and the player finds the stream idle.
    int next() {
        player().Stream().stop();
        lib_.play(441 * 3);
        player().Update();
        return player().CurrentSong();
    }

    snd_test::Library lib_{{.rate = 22050, .mainChannels = 1}};
};

TEST_F(MusicPlayerTest, SongListRecordsAndTornTails) {
    std::vector<uint8_t> image(2 * Audio::SONGLIST_RECORD_BYTES + 40, 0);
    std::memcpy(image.data(), "theme", 5);
    std::memset(image.data() + 12, 'A', 40); // an artist that fills its field
    std::memcpy(image.data() + 52, "Title", 5);
    image[144] = 78;
    image[148] = 1;
    std::memcpy(image.data() + Audio::SONGLIST_RECORD_BYTES, "other", 5);
    const std::vector<Song> list = Audio::MUSIC_parseSongList(image.data(), image.size());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].file, "theme");
    EXPECT_EQ(list[0].artist, std::string(40, 'A'));
    EXPECT_EQ(list[0].title, "Title");
    EXPECT_EQ(list[0].countryId, 78);
    EXPECT_EQ(list[0].firstPick, 1);
    EXPECT_EQ(list[1].firstPick, 0);
}

// No song twice in a row while there is a choice; with one of two switched off the other plays
// again and again.
TEST_F(MusicPlayerTest, ThePlaylistNeverRepeatsWhenThereIsAChoice) {
    player().SetSongsForTests(songs(3, true));
    player().StartPlaylist();
    std::set<int> heard;
    int previous = next();
    for (int i = 0; i < 60; ++i) {
        const int song = next();
        EXPECT_NE(song, previous);
        heard.insert(song);
        previous = song;
    }
    EXPECT_EQ(heard.size(), 3u);

    player().SetSongsForTests(songs(2, true));
    SettingsDatabase::Instance().SetInt("OPTIONS/SONG0", 1);
    player().StartPlaylist();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(next(), 1);
}

// While the pool is closed only first-pick songs play; when they are all switched off the pool
// opens and any available song plays.
TEST_F(MusicPlayerTest, TheFirstPickPoolOpens) {
    std::vector<Song> list = songs(3, false);
    list[0].firstPick = 1;
    player().SetSongsForTests(list);
    EXPECT_FALSE(player().Available(1));
    SettingsDatabase::Instance().SetInt("OPTIONS/SONG0", 1);
    player().StartPlaylist();
    const int song = next();
    EXPECT_TRUE(song == 1 || song == 2) << song;
    EXPECT_TRUE(player().Available(1));
}

// The commentary halves the music's level and gives it back when it ends; a fading song is left
// alone.
TEST_F(MusicPlayerTest, CommentaryDucksTheMusic) {
    player().SetSongsForTests(songs(1, true));
    player().SetBaseLevel(80);
    player().SubscribeMatchEvents();
    player().PlaySong(0, 0, true);
    EXPECT_EQ(player().CurrentLevel(), 80 << 8);
    MatchEventBus::Fire(189);
    EXPECT_EQ(player().DuckFactor(), 0.5f);
    EXPECT_EQ(player().CurrentLevel(), 40 << 8);
    MatchEventBus::Fire(190);
    EXPECT_EQ(player().CurrentLevel(), 80 << 8);
    player().FadeOut(0);
    MatchEventBus::Fire(189);
    EXPECT_EQ(player().CurrentLevel(), 80 << 8);
    EXPECT_EQ(player().Stream().getVolume(), 0);
    player().Update(); // the fade is over: stopped
    EXPECT_EQ(player().State(), MusicPlayer::STATE_IDLE);
    EXPECT_FALSE(player().Playing());
}

// The chants have the shared stream only while no music plays.
TEST_F(MusicPlayerTest, TheSharedStreamIsLentOnlyWhileNoMusicPlays) {
    player().SetSongsForTests(songs(1, true));
    EXPECT_FALSE(MUSIC_holdsSharedStream());
    EXPECT_EQ(&MUSIC_sharedStream(), &player().Stream());
    player().PlaySong(0, 0, true);
    EXPECT_TRUE(MUSIC_holdsSharedStream());
    player().Stop();
    EXPECT_FALSE(MUSIC_holdsSharedStream());
}

// Paused in a playlist, the song comes back on resume.
TEST_F(MusicPlayerTest, PauseAndResumeKeepTheSong) {
    player().SetSongsForTests(songs(4, true));
    player().StartPlaylist();
    const int song = next();
    player().PausePlaylist();
    EXPECT_EQ(player().State(), MusicPlayer::STATE_IDLE);
    player().ResumePlaylist();
    EXPECT_EQ(player().State(), MusicPlayer::STATE_PLAYLIST);
    player().Update();
    EXPECT_EQ(player().CurrentSong(), song);
}

} // namespace music_player_test

namespace music_player_test {

TEST(SongListWriter, TextFieldsAreCheckedAndTheReaderReadsWhatItWrites) {
    std::vector<Tools::SongListRecord> records;
    std::string error;
    ASSERT_TRUE(Tools::parseSongListText("a | b | c | d | e | 7 | 1\n# x\n", &records, &error))
        << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Tools::buildSongList(records, &bytes, &error)) << error;
    const std::vector<Song> read = Audio::MUSIC_parseSongList(bytes.data(), bytes.size());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].album, "d");
    EXPECT_EQ(read[0].countryId, 7);
    EXPECT_EQ(read[0].firstPick, 1);
    EXPECT_FALSE(Tools::parseSongListText("a | b | c\n", &records, &error));
    Tools::SongListRecord tooLong;
    tooLong.file = "twelve_chars";
    records = {tooLong};
    EXPECT_FALSE(Tools::buildSongList(records, &bytes, &error));
}

} // namespace music_player_test
