// The menu jukebox: the music player's built-in songs and the user's custom tunes (".asf" files
// in the user folder's "user/menu tunes"), played track by track with start, stop, next and
// previous, now-playing texts for the screens, and the import that turns the user's WAV files in
// that folder (and MP3 files, where the build can decode them) into custom tunes on a thread of
// its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int JUKEBOX_MAX_TRACKS = 100;
constexpr const char* JUKEBOX_TUNES_FOLDER = "menu tunes";

struct JukeboxTrack {
    int32_t custom; // a custom tune
    int32_t song;   // the music player's song index (built-in tracks)
    char name[64];  // the custom tune's file name without ".asf"
};

enum : int {
    JUKEBOX_STOPPED = 0,
    JUKEBOX_PLAYING = 1,
    JUKEBOX_IMPORTING = 2,
    JUKEBOX_IMPORT_COMPLETE = 3,
};

struct Jukebox {
    int current = 0;
    int chosen = -1;
    int count = 0;
    JukeboxTrack tracks[JUKEBOX_MAX_TRACKS] = {};
    int state = JUKEBOX_STOPPED;
};

struct JukeboxNowPlaying {
    std::string title = "NoTitle", artist = "NoArtist", album = "NoAlbum", extra = "NoCountry";
    std::string changed = "0"; // "1" once a track has started
};

// What the last import did, file by file (each line the file's name and what became of it).
struct JukeboxImportReport {
    std::vector<std::string> imported; // the new tunes' names
    std::vector<std::string> refused;  // "<file>: <reason>"
};

// Made at audio start-up, freed at shut-down (which waits for a running import).
void JUKEBOX_create();
void JUKEBOX_destroy();
bool JUKEBOX_isActive();
const Jukebox* JUKEBOX_get();

void JUKEBOX_buildTrackList();
void JUKEBOX_start();
void JUKEBOX_stop();
void JUKEBOX_next();
void JUKEBOX_previous();
void JUKEBOX_onMusicIdle();
void JUKEBOX_playNext();
void JUKEBOX_setNowPlaying(const char* title, const char* artist, const char* album,
                           const char* extra);
const JukeboxNowPlaying& JUKEBOX_nowPlaying();
void JUKEBOX_startImport();
void JUKEBOX_onImportDone();
int JUKEBOX_getState();
bool JUKEBOX_isImportBusy();
// Valid once the import is no longer busy.
const JukeboxImportReport& JUKEBOX_importReport();

// Every frame on the main thread (the audio update): the jukebox's periodic checks, the idle
// check and the end of an import, each once every 100 core timer ticks. They run here rather
// than on the timer so that the music player is only ever driven from the main thread.
void JUKEBOX_update();

// The front end's commands "game_songnext", "game_songprev", "game_songstop", "game_songstart"
// and "game_songimport" (each nothing without a jukebox); false for other names.
bool JUKEBOX_command(const char* name);
// "data_getsongstate": "stopped", "playing", "importing", "importcomplete", or "" without a
// jukebox.
const char* JUKEBOX_songStateText();

// One custom tune made from the bytes of a 16-bit PCM WAV file (8000-96000 Hz, up to 8
// channels): a stream file, mono at 22050 Hz. False with the reason for anything else.
bool JUKEBOX_tuneFromWav(const uint8_t* bytes, size_t size, std::vector<uint8_t>* tune,
                         std::string* why);

// The same from the bytes of an MP3 file (when the build can decode MP3).
bool JUKEBOX_tuneFromMp3(const uint8_t* bytes, size_t size, std::vector<uint8_t>* tune,
                         std::string* why);

// The import of one folder, on the calling thread: every ".wav" and ".mp3" file becomes
// "<name>.asf" beside it (stored mono at 22050 Hz). The sources are only
// read, never changed or deleted; an existing ".asf" is never replaced; names that could leave
// the folder or change what a path means are refused, as are links. `stop` (may be null) is
// polled between files.
void JUKEBOX_importFolder(const std::string& folder, JukeboxImportReport* report,
                          bool (*stop)() = nullptr);
