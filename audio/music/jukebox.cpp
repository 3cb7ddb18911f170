/*
 * Plays music from a list of built-in songs and the user's own tunes, and converts WAV and MP3
 * files into such tunes. Start, next and previous only choose a track and arm a periodic check;
 * JUKEBOX_update runs that check and plays the choice once the music is idle, or a random track if
 * none was chosen. Importing runs on its own thread, which fills the report and then clears the
 * busy flag; the main thread reads the report after that. JUKEBOX_create comes first, and
 * JUKEBOX_update must be called regularly.
 */
#include "audio/music/jukebox.h"

#include "audio/audio.h"
#include "audio/music/music_player.h"
#include "platform/error.h"
#include "platform/timer.h"
#include "port/os/file.h"
#include "port/os/thread.h"
#include "port/sound/mp3_file.h"
#include "port/sound/wav_file.h"
#include "sound/snd/stream_file_writer.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>

namespace jukebox_detail {

constexpr int kTaskRate = 100; // core timer ticks between the periodic checks
constexpr int kRampMs = 500;
constexpr int kTuneRate = 22050;

Jukebox* gJukebox = nullptr;
JukeboxNowPlaying gNowPlaying;
JukeboxImportReport gReport;
// Hands gReport from the import thread to the main one: the thread clears it with release order
// after its last write, and a reader that sees false with acquire order sees the whole report.
std::atomic<bool> gImportBusy{false};
port::Thread* gImportThread = nullptr;
bool gIdleTask = false, gDoneTask = false;
uint32_t gIdleDue = 0, gDoneDue = 0;
uint32_t gRandom = 1;

// The C runtime's generator, which the track choice was made with.
int runtimeRandom() {
    // Unsigned overflow is part of the generator. From the starting seed 1 the first number is 41,
    // which in a list of 10 tracks picks index 1.
    gRandom = gRandom * 214013u + 2531011u;
    return int((gRandom >> 16) & 0x7FFF);
}

// The name must be longer than the extension, so a file called just ".mp3" does not match. Case is
// ignored.
bool hasExtension(const char* name, const char* ext) {
    const size_t n = std::strlen(name), m = std::strlen(ext);
    return n > m && strcasecmp(name + n - m, ext) == 0;
}

// A file name that stays a plain name in every path it is put into: no separator of either kind
// (the game's paths take backslashes too), no archive-member bar, not hidden or "..".
bool plainName(const char* name) {
    return name[0] != '\0' && name[0] != '.' && !std::strpbrk(name, "/\\|:");
}

// Import, track list and playback all take the folder from here, so a tune is looked for where it
// was written. Without a user folder the path starts at the current one.
std::string tunesFolder() {
    const char* user = DATAPATH_getFolder(DATAPATH_USER);
    return std::string(user && *user ? user : ".") + "/user/" + JUKEBOX_TUNES_FOLDER;
}

void addTask(bool* active, uint32_t* due) {
    *active = true;
    *due = TIMER_getcount() + kTaskRate;
}

// Avoids playing the same track twice running: with 5 tracks, current 4 and a draw of 4, the
// choice wraps to 0. A single track does repeat, and an empty list leaves the choice as it was.
void chooseRandom(Jukebox& j) {
    if (j.count <= 0) return;
    int r = runtimeRandom() % j.count;
    if (r == j.current) r = (j.current + 1) % j.count;
    j.chosen = r;
}

// Runs on the import thread. Clearing the flag must stay the last step, because the main thread
// may read the report from then on.
void importThread(void*) {
    gReport = JukeboxImportReport{};
    JUKEBOX_importFolder(tunesFolder(), &gReport, port::threadStopRequested);
    gImportBusy.store(false, std::memory_order_release);
}

// Mono at the tunes' rate: the channels averaged, the rate changed by linear interpolation.
std::vector<int16_t> toTuneSamples(const port::sound::WavData& wav) {
    const size_t channels = size_t(wav.channels);
    const size_t frames = wav.samples.size() / channels;
    std::vector<float> mono(frames);
    for (size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c)
            sum += float(wav.samples[f * channels + c]);
        mono[f] = sum / float(channels);
    }
    // At the right rate only the averaging is needed. An average of 16-bit samples stays within 16
    // bits, so no clamping is done.
    if (wav.rate == kTuneRate || frames == 0) return std::vector<int16_t>(mono.begin(), mono.end());
    // Source frames per output sample: 44100 Hz gives 2.0, so output 3 reads frame 6; 11025 Hz
    // gives 0.5, so output 1 lies halfway between frames 0 and 1.
    const double step = double(wav.rate) / double(kTuneRate);
    const size_t count = size_t(double(frames) / step);
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double at = double(i) * step;
        const size_t a = std::min(frames - 1, size_t(at));
        // At the end both neighbours become the last frame, which keeps the read inside the
        // buffer.
        const size_t b = std::min(frames - 1, a + 1);
        const double t = at - double(a);
        out[i] = int16_t(double(mono[a]) * (1.0 - t) + double(mono[b]) * t);
    }
    return out;
}

// Writes a new file, never one that exists (nor through a link found at the path); a file left
// half written is removed.
bool writeNewFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* why) {
    const port::FileHandle f =
        port::fileOpen(path.c_str(), port::kFileWrite | port::kFileCreate | port::kFileExclusive);
    if (f == port::kNoFile) {
        *why = port::fileLastError() == port::kFileErrorExists ? "a tune of that name exists"
                                                               : "the tune cannot be created";
        return false;
    }
    const bool written = port::fileWrite(f, bytes.data(), bytes.size()) == int64_t(bytes.size());
    // Closed whether or not the write succeeded, and its result counts too, since a write error
    // may show only at the close.
    const bool closed = port::fileClose(f);
    if (written && closed) return true;
    // The exclusive open proves that this call created the file, so no older tune can be deleted
    // here.
    port::fileDelete(path.c_str());
    *why = "the tune could not be written (disk full?)";
    return false;
}

// Next and previous: the neighbouring track is chosen and the idle check starts it.
void stepTrack(int direction) {
    Jukebox* j = gJukebox;
    if (!j) return;
    JUKEBOX_buildTrackList();
    // Adding count keeps the remainder from going negative: with 5 tracks, stepping back from 0
    // gives (0 - 1 + 5) % 5 = 4.
    if (j->count > 0) j->chosen = (j->current + direction + j->count) % j->count;
    AUDIO_fadeOutMusic();
    AUDIO_stopMusic();
    j->state = JUKEBOX_STOPPED;
    // Armed again even after JUKEBOX_stop, so next and previous also bring the music back.
    addTask(&gIdleTask, &gIdleDue);
}

// A WAV or MP3 file's bytes as a tune.
bool tuneFromFile(const uint8_t* bytes, size_t size, bool mp3, std::vector<uint8_t>* tune,
                  std::string* why) {
    // The tune is written only on success; every refusal sets why instead.
    port::sound::WavData wav;
    std::string reason;
    const bool read = mp3 ? port::sound::decodeMp3(bytes, size, &wav, &reason)
                          : port::sound::parseWav(bytes, size, &wav, &reason);
    if (!read) {
        *why = std::string(mp3 ? "not an MP3" : "not a WAV") + " file the game can read (" +
               reason + ")";
        return false;
    }
    if (wav.rate < 8000 || wav.rate > 96000) {
        *why = "its rate of " + std::to_string(wav.rate) + " Hz is outside 8000-96000 Hz";
        return false;
    }
    if (wav.channels > 8) {
        *why = "it has more than 8 channels";
        return false;
    }
    if (wav.samples.empty()) {
        *why = "it holds no sound";
        return false;
    }
    *tune = SoundWriter::writeQvxaStreamFile(toTuneSamples(wav), kTuneRate);
    return true;
}

} // namespace jukebox_detail

namespace jd = jukebox_detail;

bool JUKEBOX_tuneFromWav(const uint8_t* bytes, size_t size, std::vector<uint8_t>* tune,
                         std::string* why) {
    return jd::tuneFromFile(bytes, size, false, tune, why);
}

bool JUKEBOX_tuneFromMp3(const uint8_t* bytes, size_t size, std::vector<uint8_t>* tune,
                         std::string* why) {
    return jd::tuneFromFile(bytes, size, true, tune, why);
}

// A WAV or MP3 file that is reached ends up in the report as imported or refused; other files are
// passed over without a word.
void JUKEBOX_importFolder(const std::string& folder, JukeboxImportReport* report, bool (*stop)()) {
    namespace fs = std::filesystem;
    // All names are gathered before any work starts, because the new tunes are written into the
    // folder being listed.
    std::vector<std::string> names;
    if (port::FolderSearch* search = port::folderOpen(folder.c_str())) {
        port::FolderEntry entry;
        while (port::folderNext(search, &entry))
            if (!entry.folder) names.push_back(entry.name);
        port::folderClose(search);
    }
    auto refuse = [&](const std::string& name, const std::string& why) {
        report->refused.push_back(name + ": " + why);
    };
    for (const std::string& name : names) {
        // Asked between files only, so a stop request waits for the file in hand to be finished.
        if (stop && stop()) break;
        const char* n = name.c_str();
        const bool mp3 = jd::hasExtension(n, ".mp3");
        if (!mp3 && !jd::hasExtension(n, ".wav")) continue;
        // Both accepted extensions have four characters; one of another length would need a
        // different cut.
        const std::string base = name.substr(0, name.size() - 4);
        if (!jd::plainName(n)) {
            refuse(name, "the name holds a separator or starts with a dot");
            continue;
        }
        // A name that fills the whole field would leave no room for its closing zero, and
        // JUKEBOX_buildTrackList would skip the tune.
        if (base.size() >= sizeof(JukeboxTrack::name)) {
            refuse(name, "the name is longer than 63 letters");
            continue;
        }
        std::error_code ec;
        const fs::path source = fs::path(folder) / name;
        // Looks at the entry itself rather than at a link's target, and reports errors through ec
        // instead of throwing.
        if (fs::symlink_status(source, ec).type() != fs::file_type::regular) {
            refuse(name, "not a plain file (links are not followed)");
            continue;
        }
        std::ifstream in(source, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        std::vector<uint8_t> tune;
        std::string why;
        if (!in.good() && !in.eof()) {
            refuse(name, "it cannot be read");
            continue;
        }
        if (!jd::tuneFromFile(bytes.data(), bytes.size(), mp3, &tune, &why)) {
            refuse(name, why);
            continue;
        }
        // Song.wav and Song.mp3 both aim at Song.asf, so the second is refused. So is a file
        // imported before, which makes a repeated import harmless to existing tunes.
        if (!jd::writeNewFile((fs::path(folder) / (base + ".asf")).string(), tune, &why)) {
            refuse(name, why);
            continue;
        }
        report->imported.push_back(base);
    }
}

void JUKEBOX_create() {
    if (!jd::gJukebox) jd::gJukebox = new Jukebox;
}

void JUKEBOX_destroy() {
    // The thread writes to the report and the busy flag, so it must have ended before the state
    // below is reset. The wait has no limit and lasts until the file in hand is done.
    if (jd::gImportThread) {
        port::threadRequestStop(jd::gImportThread);
        port::threadWait(jd::gImportThread, port::kWaitInfinite);
        port::threadClose(jd::gImportThread);
        jd::gImportThread = nullptr;
    }
    jd::gImportBusy = false;
    jd::gIdleTask = jd::gDoneTask = false;
    delete jd::gJukebox;
    jd::gJukebox = nullptr;
    jd::gNowPlaying = JukeboxNowPlaying{};
}

bool JUKEBOX_isActive() {
    return jd::gJukebox != nullptr;
}

const Jukebox* JUKEBOX_get() {
    return jd::gJukebox;
}

// Rewrites the list in place but leaves chosen and current alone, so an index kept from a longer
// list may now lie beyond count; JUKEBOX_playNext checks for that.
void JUKEBOX_buildTrackList() {
    Jukebox* j = jd::gJukebox;
    if (!j) return;
    for (JukeboxTrack& t : j->tracks)
        t = JukeboxTrack{};
    int count = 0;
    SettingsDatabase& db = SettingsDatabase::Instance();
    const Audio::MusicPlayer& player = Audio::MusicPlayer::Instance();
    if (db.GetIntDefault("OPTIONS/JUKEBOX_NOBUILTINTUNES", 0) != 1) {
        // Counts on the user songs coming last in the player's numbering: with 12 songs, 2 of them
        // the user's, indices 0 to 9 are listed. A player that is off adds none.
        const int builtIn = player.On() ? player.SongCount() - player.UserSongCount() : 0;
        for (int i = 0; i < builtIn && count < JUKEBOX_MAX_TRACKS; ++i)
            j->tracks[count++].song = i;
    }
    if (db.GetIntDefault("OPTIONS/JUKEBOX_CUSTOMTUNES", 0) == 1) {
        const std::string folder = jd::tunesFolder();
        if (port::FolderSearch* search = port::folderOpen(folder.c_str())) {
            port::FolderEntry e;
            // The limit is tested first, so a full list reads no further entry.
            while (count < JUKEBOX_MAX_TRACKS && port::folderNext(search, &e)) {
                if (e.folder || !jd::hasExtension(e.name, ".asf")) continue;
                const size_t n = std::strlen(e.name) - 4;
                // A name cut to fit, or one that reads as another path, would play another file.
                if (!jd::plainName(e.name) || n >= sizeof(JukeboxTrack::name)) {
                    PRINT_printf("Jukebox: tune %s is skipped: its name cannot be played safely\n",
                                 e.name);
                    continue;
                }
                JukeboxTrack& t = j->tracks[count++];
                t.custom = 1;
                std::memcpy(t.name, e.name, n);
                t.name[n] = '\0';
            }
            port::folderClose(search);
        }
    }
    j->count = count;
}

// Does not cut off music that is playing; the chosen track begins at the first check that finds
// the player idle.
void JUKEBOX_start() {
    Jukebox* j = jd::gJukebox;
    if (!j) return;
    JUKEBOX_buildTrackList();
    jd::chooseRandom(*j);
    jd::addTask(&jd::gIdleTask, &jd::gIdleDue);
}

void JUKEBOX_stop() {
    Jukebox* j = jd::gJukebox;
    if (!j) return;
    AUDIO_fadeOutMusic();
    AUDIO_stopMusic();
    j->state = JUKEBOX_STOPPED;
    // Left armed, the next check would find silence and start another track. The import's check
    // stays on, so a running import is still reported.
    jd::gIdleTask = false;
}

void JUKEBOX_next() {
    jd::stepTrack(1);
}

void JUKEBOX_previous() {
    jd::stepTrack(-1);
}

void JUKEBOX_onMusicIdle() {
    if (jd::gJukebox && AUDIO_isMusicIdle()) JUKEBOX_playNext();
}

void JUKEBOX_setNowPlaying(const char* title, const char* artist, const char* album,
                           const char* extra) {
    JukeboxNowPlaying& n = jd::gNowPlaying;
    n.title = title ? title : "";
    n.artist = artist ? artist : "";
    n.album = album ? album : "";
    n.extra = extra ? extra : "";
    n.changed = "1";
}

const JukeboxNowPlaying& JUKEBOX_nowPlaying() {
    return jd::gNowPlaying;
}

void JUKEBOX_playNext() {
    Jukebox* j = jd::gJukebox;
    if (!j) return;
    // A negative choice means that nobody asked for a track. The timer supplies a fresh seed for
    // the random pick.
    if (j->chosen < 0) {
        jd::gRandom = TIMER_getcount();
        jd::chooseRandom(*j);
    }
    // Catches an empty list, where the choice is still negative, and one that has shrunk since.
    // Nothing changes, and the idle check tries again later.
    if (j->chosen < 0 || j->chosen >= j->count) return;
    const JukeboxTrack& t = j->tracks[j->chosen];
    Audio::MusicPlayer& player = Audio::MusicPlayer::Instance();
    if (t.custom) {
        JUKEBOX_setNowPlaying(t.name, "", "", "");
        const std::string path = jd::tunesFolder() + "/" + t.name + ".asf";
        player.PlayFile(path.c_str(), jd::kRampMs);
    } else {
        JUKEBOX_setNowPlaying(player.SongTitle(t.song), player.SongArtist(t.song),
                              player.SongAlbum(t.song), player.SongExtra(t.song));
        player.PlaySong(t.song, jd::kRampMs, false);
    }
    j->state = JUKEBOX_PLAYING;
    player.SetLevel(99, 100);
    // The played track becomes the point from which next and previous count, and clearing the
    // choice makes the following track random.
    j->current = j->chosen;
    j->chosen = -1;
}

void JUKEBOX_startImport() {
    Jukebox* j = jd::gJukebox;
    if (!j || jd::gImportBusy.load(std::memory_order_acquire)) return;
    if (jd::gImportThread) {
        port::threadClose(jd::gImportThread); // the last import, finished
        jd::gImportThread = nullptr;
    }
    // Must come before the thread is created: a quick import could otherwise clear the flag first,
    // and setting it afterwards would leave it up for good.
    jd::gImportBusy.store(true, std::memory_order_release);
    jd::addTask(&jd::gDoneTask, &jd::gDoneDue);
    j->state = JUKEBOX_IMPORTING;
    jd::gImportThread =
        port::threadCreate(jd::importThread, nullptr, 0, port::kPriorityBelowNormal);
    // No thread is running, so the report may be written here. The check armed above then delivers
    // it like that of any other import.
    if (!jd::gImportThread) {
        jd::gReport = JukeboxImportReport{};
        jd::gReport.refused.push_back("the import could not be started (no thread)");
        PRINT_printf("Jukebox: the import could not be started\n");
        jd::gImportBusy.store(false, std::memory_order_release);
    }
}

void JUKEBOX_onImportDone() {
    Jukebox* j = jd::gJukebox;
    // Polled by JUKEBOX_update, so returning early just means waiting for the next check.
    if (!j || jd::gImportBusy.load(std::memory_order_acquire)) return;
    j->state = JUKEBOX_IMPORT_COMPLETE;
    // Told here, on the main thread, rather than by the import thread as it went.
    for (const std::string& name : jd::gReport.imported)
        PRINT_printf("Jukebox: imported %s\n", name.c_str());
    for (const std::string& line : jd::gReport.refused)
        PRINT_printf("Jukebox: not imported: %s\n", line.c_str());
    // Brings the new tunes into the list. Switching the check off afterwards makes each import
    // report once.
    JUKEBOX_buildTrackList();
    jd::gDoneTask = false;
}

int JUKEBOX_getState() {
    return jd::gJukebox ? jd::gJukebox->state : JUKEBOX_STOPPED;
}

// Asks the thread's flag and not the state, which JUKEBOX_stop or JUKEBOX_playNext may overwrite
// while an import is still running.
bool JUKEBOX_isImportBusy() {
    return jd::gImportBusy.load(std::memory_order_acquire);
}

// The import thread writes this same record, so read it only while JUKEBOX_isImportBusy answers
// false.
const JukeboxImportReport& JUKEBOX_importReport() {
    return jd::gReport;
}

void JUKEBOX_update() {
    if (!jd::gJukebox) return;
    const uint32_t now = TIMER_getcount();
    // The signed difference survives the timer's wrap: with the due time at 5 and the timer at
    // 0xFFFFFFF0 it is -21, so not yet due.
    if (jd::gIdleTask && int32_t(now - jd::gIdleDue) >= 0) {
        // Counted from now rather than from the old due time, so a long pause is followed by one
        // check, not a burst.
        jd::gIdleDue = now + jd::kTaskRate;
        JUKEBOX_onMusicIdle();
    }
    if (jd::gDoneTask && int32_t(now - jd::gDoneDue) >= 0) {
        jd::gDoneDue = now + jd::kTaskRate;
        JUKEBOX_onImportDone();
    }
}

bool JUKEBOX_command(const char* name) {
    static const struct {
        const char* name;
        void (*run)();
    } kCommands[] = {
        {"game_songnext", JUKEBOX_next},          {"game_songprev", JUKEBOX_previous},
        {"game_songstop", JUKEBOX_stop},          {"game_songstart", JUKEBOX_start},
        {"game_songimport", JUKEBOX_startImport},
    };
    if (!name) return false;
    for (const auto& c : kCommands) {
        if (std::strcmp(c.name, name) != 0) continue;
        // A known command answers true even without a jukebox, so the caller can tell it from an
        // unknown name.
        if (jd::gJukebox) c.run();
        return true;
    }
    return false;
}

const char* JUKEBOX_songStateText() {
    if (!jd::gJukebox) return "";
    switch (jd::gJukebox->state) {
    case JUKEBOX_PLAYING:
        return "playing";
    case JUKEBOX_IMPORTING:
        return "importing";
    case JUKEBOX_IMPORT_COMPLETE:
        return "importcomplete";
    default:
        return "stopped";
    }
}
