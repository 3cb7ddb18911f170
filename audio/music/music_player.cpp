/*
 * Plays menu songs one at a time on a shared stream and chooses what follows. Init binds the
 * "MUSIC" switch, opens the stream and fills songs_ from the song list and then the user's folder.
 * Update drives the rest: it ends a fade once the stream is silent and, in the playlist state,
 * starts another song when the stream nears its end. The play calls set playing_ before the level,
 * since SetLevel ignores a player that isn't playing. Stop records the song in last_, which
 * PickSong then avoids.
 */
#include "audio/music/music_player.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "audio/stream_channel.h"
#include "match/event_bus.h"
#include "platform/maths.h"
#include "port/os/file.h"
#include "port/os/file_lookup.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

namespace music_player_detail {

// Handed out by Stream(), so other code may have opened it already; hence the isOpen checks before
// it is opened.
AUDIO_StreamChannel g_stream;

constexpr const char* kSongList = "data/audio/music/songlist.bin";
constexpr const char* kUserFolder = "user/ditty/";
constexpr int kNearEndMs = 500;
constexpr int kDuckRampMs = 1000;

// A text field of a record: up to its terminator or its end.
std::string field(const uint8_t* at, size_t width) {
    size_t n = 0;
    while (n < width && at[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(at), n);
}

// Built byte by byte as little-endian, so neither the record's alignment nor the host's byte order
// matters.
int32_t word(const uint8_t* at) {
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                   uint32_t(at[3]) << 24);
}

bool endsWithAsf(const char* name) {
    const size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* ext = name + n - 4;
    // Or-ing 32 into a capital gives the small letter ('A' is 65, and 65 | 32 is 97, 'a'), so
    // ".ASF" matches too.
    return ext[0] == '.' && (ext[1] | 32) == 'a' && (ext[2] | 32) == 's' && (ext[3] | 32) == 'f';
}

} // namespace music_player_detail

namespace Audio {

namespace mpd = music_player_detail;

std::vector<Song> MUSIC_parseSongList(const void* data, size_t size) {
    std::vector<Song> songs;
    if (!data) return songs;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Stops when less than a whole record is left: 400 bytes give two records (304 bytes) and the
    // last 96 are ignored. The offsets below add up to 152: texts of 12, 40, 40, 40 and 12 bytes,
    // then two 32-bit words.
    for (size_t i = 0; i + SONGLIST_RECORD_BYTES <= size; i += SONGLIST_RECORD_BYTES) {
        const uint8_t* r = p + i;
        Song s;
        s.file = mpd::field(r, 12);
        s.artist = mpd::field(r + 12, 40);
        s.title = mpd::field(r + 52, 40);
        s.album = mpd::field(r + 92, 40);
        s.extra = mpd::field(r + 132, 12);
        s.countryId = mpd::word(r + 144);
        s.firstPick = mpd::word(r + 148) != 0 ? 1 : 0;
        s.userSong = 0;
        songs.push_back(std::move(s));
    }
    return songs;
}

MusicPlayer& MusicPlayer::Instance() {
    static MusicPlayer player;
    return player;
}

AUDIO_StreamChannel& MusicPlayer::Stream() {
    return mpd::g_stream;
}

void MusicPlayer::Init() {
    SettingsDatabase::Instance().BindInt("MUSIC", &enabled_);
    if (!enabled_) {
        songs_.clear();
        userSongs_ = 0;
        return;
    }
    state_ = STATE_IDLE;
    if (!mpd::g_stream.isOpen()) mpd::g_stream.open("Shared Stream", 5, 75, 0x21800, 0);
    playing_ = false;
    LoadSongs();
}

void MusicPlayer::LoadSongs() {
    songs_.clear();
    userSongs_ = 0;
    size_t size = 0;
    void* block = DATAFILE_exists(mpd::kSongList)
                      ? DATAFILE_loadWithSize("Audio", mpd::kSongList, 0, &size, false)
                      : nullptr;
    if (!block) {
        // No song list: the music stays off for the rest of the run.
        std::fprintf(stderr, "MusicPlayer - %s is missing: no music is played\n", mpd::kSongList);
        enabled_ = 0;
        return;
    }
    songs_ = MUSIC_parseSongList(block, size);
    DATAFILE_free(block);
    // A song names the file it plays: a record whose name is empty or not text (a zeroed or
    // overwritten list) is damage, and a list that stops inside a record was cut short.
    const size_t listed = songs_.size();
    std::erase_if(songs_, [](const Song& song) {
        return song.file.empty() || std::any_of(song.file.begin(), song.file.end(),
                                                [](char c) { return c < ' ' || c == 0x7F; });
    });
    if (songs_.size() < listed || size % SONGLIST_RECORD_BYTES != 0)
        std::fprintf(stderr, "MusicPlayer - %s is damaged: %zu of its %zu songs are left out%s\n",
                     mpd::kSongList, listed - songs_.size(), listed,
                     size % SONGLIST_RECORD_BYTES != 0 ? ", and it stops inside a record" : "");

    const char* user = DATAPATH_getFolder(DATAPATH_USER);
    char folder[1024];
    std::snprintf(folder, sizeof folder, "%s/%s", user ? user : ".", mpd::kUserFolder);
    port::makeFolders(folder);
    // User songs go in after the built-in ones, so the built-in indexes don't depend on what the
    // folder holds. With firstPick 0 they can't be picked until openPool_ is set.
    if (port::FolderSearch* search = port::folderOpen(folder)) {
        port::FolderEntry entry;
        while (port::folderNext(search, &entry)) {
            if (entry.folder || !mpd::endsWithAsf(entry.name)) continue;
            Song s;
            s.file = std::string(mpd::kUserFolder) + entry.name;
            s.title = std::string(entry.name, std::strlen(entry.name) - 4);
            s.countryId = 0;
            s.firstPick = 0;
            s.userSong = 1;
            songs_.push_back(std::move(s));
            ++userSongs_;
        }
        port::folderClose(search);
    }
}

void MusicPlayer::SetSongsForTests(std::vector<Song> songs) {
    enabled_ = 1;
    songs_ = std::move(songs);
    userSongs_ = 0;
    for (const Song& s : songs_)
        userSongs_ += s.userSong;
    if (!mpd::g_stream.isOpen()) mpd::g_stream.open("Shared Stream", 5, 75, 0x21800, 0);
    state_ = STATE_IDLE;
    current_ = last_ = resumeSong_ = -1;
    resume_ = openPool_ = playing_ = false;
    duck_ = 1.0f;
    baseLevel_ = 100;
}

void MusicPlayer::Shutdown() {
    if (!enabled_) return;
    Stop();
    mpd::g_stream.close();
    songs_.clear();
    userSongs_ = 0;
}

const Song* MusicPlayer::SongAt(int index) const {
    return index >= 0 && index < int(songs_.size()) ? &songs_[size_t(index)] : nullptr;
}

bool MusicPlayer::Available(int index) const {
    const Song* s = SongAt(index);
    if (!s || !(s->firstPick || openPool_)) return false;
    char key[32];
    // The setting goes by list position ("OPTIONS/SONG7" for index 7), so a change in the list's
    // order hands a saved choice to another song.
    std::snprintf(key, sizeof key, "OPTIONS/SONG%d", index);
    return SettingsDatabase::Instance().GetIntDefault(key, 0) != 1;
}

std::string MusicPlayer::PathOf(int index) const {
    const Song& s = songs_[size_t(index)];
    return s.userSong ? s.file : "data/audio/music/" + s.file + ".asf";
}

void MusicPlayer::PlaySong(int index, int rampMs, bool force) {
    if (!enabled_ || !SongAt(index)) return;
    // With force the song plays whatever its setting says, cuts off the stream and turns the
    // playlist on. Without it an unavailable song is quietly skipped and state_ stays as it is. A
    // bad index, such as PickSong's -1, has already returned.
    if (force) {
        if (!mpd::g_stream.isIdle()) mpd::g_stream.stop();
        last_ = current_;
        state_ = STATE_PLAYLIST;
    } else if (!Available(index)) {
        return;
    }
    playing_ = true;
    current_ = index;
    SetLevel(baseLevel_, rampMs);
    mpd::g_stream.play(PathOf(index).c_str(), 0);
}

void MusicPlayer::PlayFile(const char* path, int rampMs) {
    if (!enabled_ || !path) return;
    playing_ = true;
    SetLevel(baseLevel_, rampMs);
    // No listed song is playing now, so NextSong does nothing and Update leaves last_ alone.
    current_ = -1;
    mpd::g_stream.play(path, 0);
}

void MusicPlayer::Stop() {
    if (!mpd::g_stream.isIdle()) mpd::g_stream.stop();
    last_ = current_;
    state_ = STATE_IDLE;
    playing_ = false;
}

void MusicPlayer::FadeOut(int rampMs) {
    mpd::g_stream.setVolume(0, rampMs);
    // The ramp is only started here; Update calls Stop once the volume reads 0. Fading replaces
    // the playlist state, so no new song is picked meanwhile.
    state_ = STATE_FADING;
}

void MusicPlayer::SetLevel(int level, int rampMs) {
    if (!enabled_ || !playing_) return;
    const float menu = SettingsDatabase::Instance().GetFloat("MISC_MUSIC_MENU");
    // The level is a percentage of the menu volume, scaled by the ducking and cut to a whole
    // number: 75 with ducking 0.5 and level 100 is 37.5, so 37. currentLevel_ holds that times
    // 256, here 9472.
    const int value = int(menu * duck_ * float(level) * 0.01f);
    mpd::g_stream.setVolume(value, rampMs);
    currentLevel_ = value << 8;
}

int MusicPlayer::PickSong() {
    int available = 0;
    for (int i = 0; i < int(songs_.size()); ++i)
        available += Available(i) ? 1 : 0;
    // Without this the loop below would never end when no song is available. With just one
    // available, the ban on last_ is lifted for the same reason.
    if (available == 0) return -1;
    const uint32_t count = uint32_t(songs_.size());
    for (;;) {
        const int r = int(RAND_next() % count);
        if (Available(r) && (available == 1 || r != last_)) return r;
    }
}

void MusicPlayer::PausePlaylist() {
    // Read before Stop, which sets state_ to idle.
    resume_ = state_ == STATE_PLAYLIST;
    if (resume_) resumeSong_ = current_;
    Stop();
}

void MusicPlayer::ResumePlaylist() {
    SetLevel(baseLevel_, 1200);
    // Nothing starts here: the next Update that finds the stream near its end plays resumeSong_
    // first.
    if (resume_) state_ = STATE_PLAYLIST;
}

const char* MusicPlayer::SongTitle(int index) const {
    const Song* s = SongAt(index);
    return s ? s->title.c_str() : "Unknown";
}
const char* MusicPlayer::SongArtist(int index) const {
    const Song* s = SongAt(index);
    return s ? s->artist.c_str() : "Unknown";
}
const char* MusicPlayer::SongAlbum(int index) const {
    const Song* s = SongAt(index);
    return s ? s->album.c_str() : "Unknown";
}
const char* MusicPlayer::SongExtra(int index) const {
    const Song* s = SongAt(index);
    return s ? s->extra.c_str() : "Unknown";
}
int MusicPlayer::SongCountryId(int index) const {
    const Song* s = SongAt(index);
    return s ? s->countryId : -1;
}

void MusicPlayer::RestartPlaylist() {
    if (!enabled_ || !playing_ || Audio::RadioStation::IsOn()) return;
    // Stop clears playing_ and sets state_ to idle, so the playlist state has to be set after it.
    Stop();
    state_ = STATE_PLAYLIST;
    Update();
}

void MusicPlayer::NextSong() {
    if (!enabled_ || current_ < 0 || Audio::RadioStation::IsOn()) return;
    // A song still switched on and audible is left to play; the skip happens when it has been
    // switched off or its volume is 0. RestartPlaylist needs playing_, hence the line after.
    if (Available(current_) && mpd::g_stream.getVolume() > 0) return;
    playing_ = true;
    RestartPlaylist();
}

void MusicPlayer::Update() {
    if (!enabled_) return;
    if (state_ == STATE_FADING) {
        if (mpd::g_stream.getVolume() == 0) Stop();
        return;
    }
    if (state_ != STATE_PLAYLIST || !mpd::g_stream.isNearEnd(mpd::kNearEndMs)) return;
    // A paused song comes before a new pick. Both fields are cleared first, so a song switched off
    // during the pause is tried once, refused by PlaySong, and a later frame makes a normal pick.
    if (resume_ && resumeSong_ >= 0) {
        const int song = resumeSong_;
        resume_ = false;
        resumeSong_ = -1;
        PlaySong(song, 0, false);
        return;
    }
    // The opening song comes from the first picks while one is available. If none is, the pool
    // opens now, as PickSong would otherwise find nothing; after the opening song it opens anyway
    // and lets in the rest, user songs included.
    if (!openPool_) {
        bool firstPickLeft = false;
        for (int i = 0; i < int(songs_.size()) && !firstPickLeft; ++i)
            firstPickLeft = songs_[size_t(i)].firstPick && Available(i);
        if (!firstPickLeft) openPool_ = true;
    }
    // The song that has just run out is the one the pick must not repeat, as much as one that
    // was stopped.
    if (current_ >= 0) last_ = current_;
    const int song = PickSong();
    if (song >= 0) {
        PlaySong(song, 0, false);
        openPool_ = true;
    }
}

void MusicPlayer::OnMatchEvent(int id, const void* payload) {
    MusicPlayer& m = Instance();
    if (id == 183) {
        int32_t first = 0;
        if (payload) std::memcpy(&first, payload, 4);
        if (first != 0) m.state_ = STATE_PLAYLIST;
        return;
    }
    // Of the subscribed events, 189 halves the music and 190 restores it. During a fade only duck_
    // changes, since a new ramp would replace the one to 0 and Update would not see silence.
    m.duck_ = id == 189 ? 0.5f : 1.0f;
    if (m.state_ != STATE_FADING) m.SetLevel(m.baseLevel_, mpd::kDuckRampMs);
}

void MusicPlayer::SubscribeMatchEvents() {
    MatchEventBus::Subscribe(183, 4, &OnMatchEvent);
    MatchEventBus::Subscribe(189, 0, &OnMatchEvent);
    MatchEventBus::Subscribe(190, 0, &OnMatchEvent);
}

} // namespace Audio
