// The menu music: the built-in songs of "data/audio/music/songlist.bin" and the user's own
// ".asf" songs, played one at a time on the shared stream, with a playlist that picks the next
// song at random (never the same twice in a row when there is a choice, never one the user
// switched off), ducking while the commentary speaks, pause and resume.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AUDIO_StreamChannel;

namespace Audio {

struct Song {
    std::string file, artist, title, album, extra;
    int32_t countryId = 0;
    uint8_t firstPick = 1;
    uint8_t userSong = 0;
};

constexpr int SONGLIST_RECORD_BYTES = 152;

// Reads a song list image (152-byte records; a torn last record is dropped); texts are cut at
// their field's end when the file gives no terminator.
std::vector<Song> MUSIC_parseSongList(const void* data, size_t size);

class MusicPlayer {
  public:
    enum State : int { STATE_IDLE = 0, STATE_FADING = 2, STATE_PLAYLIST = 3 };

    static MusicPlayer& Instance();

    void Init();
    void Shutdown();
    void PlaySong(int index, int rampMs, bool force);
    void PlayFile(const char* path, int rampMs);
    void Stop();
    void FadeOut(int rampMs);
    void SetLevel(int level, int rampMs);
    void SetBaseLevel(int level) { baseLevel_ = level; }
    int CurrentLevel() const { return currentLevel_; }
    void StartPlaylist() { state_ = STATE_PLAYLIST; }
    bool IsPlaylist() const { return state_ == STATE_PLAYLIST; }
    bool IsFading() const { return state_ == STATE_FADING; }
    void OpenPool(bool open) { openPool_ = open; }
    int PickSong();
    void PausePlaylist();
    void ResumePlaylist();
    // "Unknown" for a bad index.
    const char* SongTitle(int index) const;
    const char* SongArtist(int index) const;
    const char* SongAlbum(int index) const;
    const char* SongExtra(int index) const;
    int SongCountryId(int index) const; // -1 for a bad index
    void RestartPlaylist();
    void NextSong();
    // Every frame.
    void Update();
    // Subscribes the match events the music follows (183, and the commentary's 189 and 190).
    void SubscribeMatchEvents();

    bool On() const { return enabled_ != 0; }
    bool Playing() const { return playing_; }
    int State() const { return state_; }
    int SongCount() const { return int(songs_.size()); }
    int UserSongCount() const { return userSongs_; }
    int CurrentSong() const { return current_; }
    float DuckFactor() const { return duck_; }
    bool Available(int index) const;
    AUDIO_StreamChannel& Stream();
    const std::vector<Song>& Songs() const { return songs_; }
    // Tests: the songs and the switch without files.
    void SetSongsForTests(std::vector<Song> songs);

  private:
    static void OnMatchEvent(int id, const void* payload);
    void LoadSongs();
    std::string PathOf(int index) const;
    const Song* SongAt(int index) const;

    int32_t enabled_ = 0; // "MUSIC"
    std::vector<Song> songs_;
    int userSongs_ = 0;
    int state_ = STATE_IDLE;
    int baseLevel_ = 100;
    int currentLevel_ = 0;
    float duck_ = 1.0f;
    int current_ = -1;
    int last_ = -1;
    bool resume_ = false;
    int resumeSong_ = -1;
    bool openPool_ = false;
    bool playing_ = false;
};

} // namespace Audio
