/*
 * Runs a radio show in which spoken pieces, songs and stingers follow one another on three
 * streams. Start loads a station archive, registers its clips with the speech library and posts
 * the opening. The library answers through OnSpeechData, which queues pieces in ring_. Update
 * places the oldest piece once the current channel is near its end, and posts another segment when
 * the queue runs empty. state_ decides what each call may do, from started through playing to
 * signing off or fading, until Release. Update must keep running after Stop(1), since it finishes
 * the shutdown.
 */
#include "audio/music/radio_station.h"

#include "audio/audio.h"
#include "audio/music/music_player.h"
#include "gamedb/language_services.h"
#include "platform/big_archive.h"
#include "platform/error.h"
#include "platform/file_device.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "platform/timer.h"
#include "sound/snd/aems.h"
#include "sound/snd/snd.h"
#include "sound/speech/spch_bank.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace radio_station_detail {

// The station that the speech callback delivers to, made by RadioStation::Instance and also set by
// Start. While it is null the callback drops the piece.
Audio::RadioStationImpl* gStation = nullptr;
Audio::RadioHooks gHooks;
Audio::RadioSettings gSettings;

constexpr int kTalkWaitMs = 500;

void* speechAlloc(void*, uint32_t size, uint32_t, int32_t) {
    return MEM_allocquiet("Audio::radio command", int(size), 0);
}
void speechFree(void*, void* block) {
    MEM_free(block);
}
void speechLog(const char* format, ...) {
    char line[256];
    va_list list;
    va_start(list, format);
    std::vsnprintf(line, sizeof line, format, list);
    va_end(list);
    PRINT_printf("Radio: %s", line);
}

int onSpeechData(const SpeechPlayRecord* record) {
    return gStation ? gStation->OnSpeechData(record) : 0;
}

bool endsWith(const char* name, const char* suffix) {
    const size_t n = std::strlen(name), m = std::strlen(suffix);
    return n >= m && strcasecmp(name + n - m, suffix) == 0;
}

// The station archive of a language, when the data has one.
bool archiveExists(const char* code, char* out, size_t outSize) {
    if (!code || !*code || std::strlen(code) > 8) return false;
    std::snprintf(out, outSize, "data/audio/radio/rad_%s.big", code);
    return DATAFILE_exists(out);
}

// Volume from `from` to `to` over ms, at once when they are equal or the time is negative.
void bringUp(AUDIO_StreamChannel& channel, int from, int to, int ms) {
    if (from == to || ms < 0) {
        channel.setVolume(to, 0);
        return;
    }
    // The starting volume is set first, so the ramp begins there and not at whatever level the
    // channel had.
    channel.setVolume(from, 0);
    channel.setVolume(to, ms);
}

} // namespace radio_station_detail

namespace Audio {

namespace rsd = radio_station_detail;

RadioHooks& RADIO_hooks() {
    return rsd::gHooks;
}

RadioSettings& RADIO_settings() {
    return rsd::gSettings;
}

void RADIO_bindSettings() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    RadioSettings& s = rsd::gSettings;
    const struct {
        const char* key;
        int* value;
    } keys[] = {
        {"RADIO/STINGER_LEAD_IN_TIME", &s.stingerLeadIn},
        {"RADIO/STINGER_LEAD_OUT_TIME", &s.stingerLeadOut},
        {"RADIO/MUSIC_LEAD_IN_TIME", &s.musicLeadIn},
        {"RADIO/MUSIC_LEAD_OUT_TIME", &s.musicLeadOut},
        {"RADIO/MUSIC_DUCKER_VOLUME", &s.duckerVolume},
        {"RADIO/SHUTDOWN_TIME", &s.shutdownTime},
        {"RADIO/MIN_CALLS", &s.minCalls},
        {"RADIO/MAX_CALLS", &s.maxCalls},
    };
    // A key that the database lacks is not bound, so its setting keeps the value it has.
    for (const auto& k : keys)
        if (db.Exists(k.key)) db.BindInt(k.key, k.value);
}

RadioStationImpl::~RadioStationImpl() {
    // Mode 2 releases at once; a fade would need further Update calls, which a dying object won't
    // get.
    if (state_ != STATE_OFF) Stop(2);
    delete context_;
    context_ = nullptr;
}

AUDIO_StreamChannel& RadioStationImpl::Music() {
    return MusicPlayer::Instance().Stream();
}

// The commentary starts the same speech library when a match is loaded; from then on the
// station leaves the library alone, so it cannot stop or shut down the commentary's speech.
bool RadioStationImpl::OwnsSpeech() const {
    return SPCH_getDataCallback() == &rsd::onSpeechData;
}

// Tries the current language, or the default when that one isn't available, then each language in
// turn; the first archive found wins. archiveExists writes its path even for a missing file, so
// archive_ is cleared on failure.
bool RadioStationImpl::ChooseArchive() {
    const char* code = LanguageManager::getLanguage();
    if (!code || !LANG_isLanguageAvailable(code)) code = LANG_getDefaultLanguageCode();
    if (rsd::archiveExists(code, archive_, sizeof archive_)) return true;
    for (const char* c = LANG_getFirstLanguageCode(); c && *c; c = LANG_getNextLanguageCode())
        if (rsd::archiveExists(c, archive_, sizeof archive_)) return true;
    archive_[0] = 0;
    return false;
}

bool RadioStationImpl::LoadBank() {
    size_t size = 0;
    // A separate Events.evt takes precedence over the one inside the archive, which is addressed
    // as "archive|member".
    void* bank =
        DATAFILE_exists("data/audio/Events.evt")
            ? DATAFILE_loadWithSize("Audio::Radio", "data/audio/Events.evt", 0x400, &size, false)
            : nullptr;
    if (!bank) {
        char member[96];
        std::snprintf(member, sizeof member, "%s|Events.evt", archive_);
        bank = DATAFILE_loadWithSize("Audio::Radio", member, 0x400, &size, false);
    }
    const char* why = "";
    if (!bank || !SPCH_checkBank(bank, size, &why)) {
        PRINT_printf("Radio: the station's Events.evt is %s%s: no radio\n",
                     bank ? "damaged: " : "missing or unreadable", why);
        if (bank) DATAFILE_free(bank);
        return false;
    }
    if (SPCH_addBank(bank, 0) != 1) {
        PRINT_printf("Radio: no room for the station's bank: no radio\n");
        DATAFILE_free(bank);
        return false;
    }
    // Kept only once the library has accepted the bank, so Release never removes one that wasn't
    // added; the failure paths above free the block themselves. nextEvent_ is reset because an
    // earlier show may have left it at the last segment.
    events_ = bank;
    SPCH_getBankIds(bank, &bank_, &group_);
    nextEvent_ = RADIO_EVENT_SEGMENT;
    return true;
}

void RadioStationImpl::LoadClipBank(const char* name, uint32_t dataOffset) {
    ClipEntry* entry = nullptr;
    for (ClipEntry& c : clips_)
        if (c.key == -1 && !entry) entry = &c;
    if (!entry) return; // more clips than the table holds: the rest are not used
    char member[160];
    std::snprintf(member, sizeof member, "%s|%s.hdr", archive_, name);
    size_t size = 0;
    void* header = DATAFILE_loadWithSize("Audio::Radio Clip", member, 0x400, &size, false);
    const char* why = "";
    if (!header || !SPCH_checkClipHeader(header, size, &why)) {
        PRINT_printf("Radio: clip %s is %s%s: not used\n", name,
                     header ? "damaged: " : "missing or unreadable", why);
        if (header) DATAFILE_free(header);
        return;
    }
    const int32_t key = SPCH_addClip(static_cast<uint8_t*>(header));
    // A refused header is freed here and the slot stays free, as its key is still -1. An accepted
    // one belongs to the entry until Release, which takes the clip out of the library before
    // freeing it.
    if (key < 0) {
        DATAFILE_free(header);
        return;
    }
    entry->key = key;
    entry->offset = dataOffset;
    entry->header = static_cast<uint8_t*>(header);
    // HeardKind reports kind 0, the "DJ_" names, as the DJ. The clips named MUSIC and STINGER
    // serve as cues: PlacePiece recognises their keys and plays a song or a random stinger
    // instead.
    entry->kind = strncasecmp(name, "DJ_", 3) == 0 ? 0 : 1;
    if (strcasecmp(name, "MUSIC") == 0) musicKey_ = key;
    if (strcasecmp(name, "STINGER") == 0) stingerKey_ = key;
}

void RadioStationImpl::RegisterClips(const void* directory) {
    BigArchive archive;
    if (archive.Open(directory, BIGFILE_headersize(directory), size_t(DATAFILE_size(archive_))) !=
        BIGARCHIVE_OK) {
        PRINT_printf("Radio: %s is damaged: the station has no clips\n", archive_);
        return;
    }
    BigArchiveEntry e;
    for (int i = 0; archive.Entry(i, &e); ++i) {
        // Called on the tenth entry, the twentieth and so on (i = 9, 19), which keeps the
        // preloader going through a long directory.
        if (i % 10 == 9 && rsd::gHooks.updatePreloader) rsd::gHooks.updatePreloader();
        if (rsd::endsWith(e.name, ".asf")) {
            if (stingerCount_ < RADIO_MAX_STINGERS) stingers_[stingerCount_++] = e.offset;
            continue;
        }
        if (!rsd::endsWith(e.name, ".hdr")) continue;
        // A clip needs two entries, "X.hdr" and its twin "X.dat". Names of 128 characters or more
        // before the ending are skipped; the longest accepted one fits twin, as 127 + 4 and the
        // terminator take 132 of 136 bytes.
        const size_t n = std::strlen(e.name) - 4;
        char name[128], twin[136];
        if (n >= sizeof name) continue;
        std::memcpy(name, e.name, n);
        name[n] = 0;
        std::snprintf(twin, sizeof twin, "%s.dat", name);
        BigArchiveEntry data{};
        if (!archive.Find(twin, &data)) {
            PRINT_printf("Radio: clip %s has no sound: not used\n", name);
            continue;
        }
        LoadClipBank(name, data.offset);
    }
}

void RadioStationImpl::Start(const RadioContextProvider* context) {
    if (state_ != STATE_OFF) return;
    if (!SND_isInitialised()) return; // a silent run (no sound device, or "AUDIO" 0): no radio
    if (!ChooseArchive()) {
        PRINT_printf("Radio: no station archive for any language: the radio stays off\n");
        return;
    }
    const int mount = DATAFILE_mountArchive(archive_, 0x100);
    if (!mount) {
        PRINT_printf("Radio: %s cannot be mounted: the radio stays off\n", archive_);
        return;
    }

    SpeechHostCallbacks* host = SPCH_getHostCallbacks();
    host->ticks = AUDIO_speechClock();
    host->log = rsd::speechLog;
    host->print = rsd::speechLog;
    // Static, so that the address given to the speech library stays valid after Start returns.
    static AemsAllocator allocator;
    allocator.alloc = rsd::speechAlloc;
    allocator.free = rsd::speechFree;
    SPCH_setMemoryInterface(&allocator);
    SysLocalTime now{};
    SYS_getLocalTime(&now);
    const uint32_t seed =
        (RAND_next() ^ uint32_t(now.hour) ^ uint32_t(now.minute) ^ uint32_t(now.second)) % 1000;
    // Set before SPCH_init, so that the callback finds this station from its first call.
    rsd::gStation = this;
    if (SPCH_isInitialised()) SPCH_stopAll();
    SPCH_init(&rsd::onSpeechData, seed, uint32_t(SPCH_getBufferBytes(22050, 16, 2)));

    talk_.open("Radio Stream", 5, 75, 0x21800, 0);
    stinger_.open("Stinger Stream", 1, 75, 0x21800, 0);

    state_ = STATE_STARTED; // from here a failure releases what was taken
    if (!LoadBank()) {
        DATAFILE_unmountArchive(mount);
        // With false the music player is left alone, so a song that is playing carries on when the
        // radio can't start.
        Release(false);
        return;
    }
    clipTable_ = static_cast<SpeechClipEntry*>(
        MEM_alloc("Audio::Radio Bank Ptrs", SPCH_getClipTableBytes(RADIO_CLIP_ENTRIES), 0x400));
    if (clipTable_) SPCH_setClipTable(RADIO_CLIP_ENTRIES, clipTable_);
    for (ClipEntry& c : clips_)
        c = ClipEntry{};
    musicKey_ = stingerKey_ = -1;
    stingerCount_ = 0;
    if (void* directory = DATAFILE_loadBigHeader(archive_, 0x100)) {
        if (clipTable_) RegisterClips(directory);
        FILESYS_free(directory); // the file system's own block
    }
    DATAFILE_unmountArchive(mount);

    delete context_;
    // The station keeps and deletes its own copy, so the caller's provider need not outlive this
    // call.
    context_ = context ? context->Copy() : nullptr;
    read_ = write_ = 0;
    postedCount_ = 0;
    playing_ = nullptr;
    RADIO_bindSettings();
    const RadioSettings& s = rsd::gSettings;
    // Both limits are included: 3 and 6 give a spread of 4, and the remainder adds 0 to 3. If the
    // maximum is below the minimum, the spread is 0 or less and minCalls is used alone, which
    // avoids a division by zero.
    const int spread = s.maxCalls - s.minCalls + 1;
    calls_ = s.minCalls + (spread > 0 ? int(RAND_next() % uint32_t(spread)) : 0);

    current_ = &Music();
    Post(RADIO_EVENT_OPENING, context_ ? context_->Value() : 0);
    // Post services the library at once, so the opening may already have queued a piece and moved
    // state_ on. The segment is posted only if it hasn't. The ring is cleared before both calls,
    // or that piece would be lost.
    if (state_ == STATE_STARTED) Post(RADIO_EVENT_SEGMENT, context_ ? context_->Value() : 0);
    MusicPlayer::Instance().FadeOut(s.musicLeadOut);
}

void RadioStationImpl::Post(int event, int32_t argument) {
    if (!OwnsSpeech()) return;
    // Only the first 16 commands are recorded; later ones still go to the library.
    if (postedCount_ < 16) posted_[postedCount_++] = {event, argument};
    SPCH_postCommand(SPCH_makeEventId(bank_, group_, event), 1, argument);
    SPCH_service(0);
}

int RadioStationImpl::OnSpeechData(const SpeechPlayRecord* record) {
    if (!record || state_ == STATE_OFF) return 0;
    // Equal indexes mean an empty queue, so one slot stays unused and the ring holds at most
    // RADIO_RING - 1 pieces.
    const int next = (write_ + 1) % RADIO_RING;
    // A full ring keeps what it holds: overwriting would make it look empty.
    if (next == read_) return 0;
    ring_[write_] = *record;
    write_ = next;
    if (state_ == STATE_STARTED) state_ = STATE_FIRST_PIECE;
    return 0;
}

void RadioStationImpl::PlayPiece(AUDIO_StreamChannel& channel, const SpeechPlayRecord& record) {
    const ClipEntry* entry = nullptr;
    const int32_t key = record.clipKey;
    // The slot with the key's own number is tried first, then the whole table, since a clip's slot
    // need not match its key.
    if (key >= 0 && key < RADIO_CLIP_ENTRIES && clips_[key].key == key) entry = &clips_[key];
    for (int i = 0; i < RADIO_CLIP_ENTRIES && !entry; ++i)
        if (clips_[i].key == key) entry = &clips_[i];
    if (!entry) return;
    channel.play(archive_, int(entry->offset + record.offset));
    playing_ = entry;
}

// Places the oldest queued piece when its channel is ready for it.
void RadioStationImpl::PlacePiece() {
    const RadioSettings& s = rsd::gSettings;
    const SpeechPlayRecord& piece = ring_[read_];
    const bool first = state_ == STATE_FIRST_PIECE;
    AUDIO_StreamChannel& music = Music();
    if (piece.clipKey == musicKey_ && musicKey_ != -1) {
        // Returning here leaves the piece at read_, to be tried again next frame. The first piece
        // doesn't wait, and each kind of piece has its own lead time.
        if (!first && current_ && !current_->isNearEnd(s.musicLeadIn)) return;
        if (SettingsDatabase::Instance().GetIntDefault("RADIO_NO_MUSIC", 0) == 0) {
            MusicPlayer& player = MusicPlayer::Instance();
            player.OpenPool(true);
            player.PlaySong(player.PickSong(), 0, false);
            if (current_ != &music) {
                // The ducker volume is out of 127 and follows the station's volume: 64 with
                // target_ at 100 gives 6400 / 127, so 50. The song climbs from there to target_
                // during the lead-in.
                rsd::bringUp(music, s.duckerVolume * target_ / 127, target_, s.musicLeadIn);
                current_ = &music;
            }
        }
    } else if (piece.clipKey == stingerKey_ && stingerKey_ != -1) {
        if (!first && current_ && !current_->isNearEnd(s.stingerLeadIn)) return;
        if (stingerCount_ > 0) {
            const uint32_t pick = RAND_next() % uint32_t(stingerCount_);
            stinger_.play(archive_, int(stingers_[pick]));
            if (current_ != &stinger_) {
                if (current_) current_->setVolume(0, s.stingerLeadIn);
                rsd::bringUp(stinger_, 0, target_, s.stingerLeadIn);
                current_ = &stinger_;
            }
        }
    } else {
        int wait = rsd::kTalkWaitMs;
        if (current_ == &music)
            wait = s.musicLeadOut;
        else if (current_ == &stinger_)
            wait = s.stingerLeadOut;
        if (!first && current_ && !current_->isNearEnd(wait)) return;
        // The music drops to the ducked level at once and then fades to 0 over the wait. The order
        // matters: a later jump would replace the fade.
        if (current_ == &music) music.setVolume(s.duckerVolume * target_ / 127, 0);
        PlayPiece(talk_, piece);
        if (current_ != &talk_) {
            if (current_) current_->setVolume(0, wait);
            talk_.setVolume(target_, 0);
            current_ = &talk_;
        }
    }
    // Also reached when nothing could be played, such as a stinger cue with no stingers, so such a
    // piece can't block the queue.
    read_ = (read_ + 1) % RADIO_RING;
    state_ = STATE_PLAYING;
}

void RadioStationImpl::Update(bool frontEndActive) {
    frontEndActive_ = frontEndActive;
    if (state_ == STATE_OFF || state_ == STATE_STARTED) return;
    // The two closing states are left out because another Stop(1) would restart the sign-off or
    // cut the fade short.
    if (!frontEndActive && state_ != STATE_SIGNING_OFF && state_ != STATE_SHUTTING_DOWN) Stop(1);

    if (state_ == STATE_PLAYING && read_ == write_) {
        // With calls_ at 2, an empty queue posts a segment at 2 and at 1 and the last segment at
        // 0. Then calls_ is -1 and no more are posted.
        if (calls_ == 0) nextEvent_ = RADIO_EVENT_LAST_SEGMENT;
        if (calls_ >= 0) {
            Post(nextEvent_, context_ ? context_->Value() : 0);
            --calls_;
        } else if (!MusicPlayer::Instance().IsPlaylist() && current_ && current_->isIdle()) {
            // The talk is over; the music carries on by itself.
            MusicPlayer::Instance().StartPlaylist();
        }
    }

    if (state_ == STATE_SIGNING_OFF) {
        AUDIO_StreamChannel& music = Music();
        // The sign-off's pieces go to the music stream in the order they came. This empties the
        // ring, so later frames take the other branch and release once that stream is idle.
        if (read_ != write_) {
            talk_.stop();
            stinger_.stop();
            MusicPlayer::Instance().Stop();
            current_ = &music;
            music.setVolume(target_, 0);
            for (; read_ != write_; read_ = (read_ + 1) % RADIO_RING)
                PlayPiece(music, ring_[read_]);
        } else if (!current_ || current_->isIdle()) {
            Stop(2);
            return;
        }
    }

    if (state_ == STATE_SHUTTING_DOWN) {
        const bool silent =
            talk_.getVolume() <= 0 && stinger_.getVolume() <= 0 && Music().getVolume() <= 0;
        // The deadline is in the core timer's ticks, which is how it was set: counted per frame,
        // the fade would last as many frames as it has ticks.
        if (silent || int32_t(TIMER_getcount() - shutdownDeadline_) > 0) Stop(2);
        return;
    }

    if ((state_ == STATE_FIRST_PIECE || state_ == STATE_PLAYING) && read_ != write_) PlacePiece();
}

// Stop passes the result as the sign-off's argument. The talk stream counts as nothing until a
// clip has been played through PlayPiece.
int RadioStationImpl::HeardKind() const {
    if (current_ == &stinger_) return RADIO_HEARD_STINGER;
    if (current_ == &talk_ && playing_)
        return playing_->kind == 0 ? RADIO_HEARD_DJ : RADIO_HEARD_TALK;
    if (current_ && current_ != &talk_) return RADIO_HEARD_MUSIC;
    return RADIO_HEARD_NOTHING;
}

void RadioStationImpl::StartFadingOut() {
    const RadioSettings& s = rsd::gSettings;
    talk_.setVolume(0, s.shutdownTime);
    stinger_.setVolume(0, s.shutdownTime);
    MusicPlayer::Instance().FadeOut(s.shutdownTime);
    const uint32_t rate = TIMER_getrate();
    const int shutdownMs = s.shutdownTime > 0 ? s.shutdownTime : 0;
    // Milliseconds become ticks in 64 bits, so the product can't overflow: 2000 ms at 100 ticks a
    // second is 200 ticks. A negative time counts as 0.
    shutdownDeadline_ = TIMER_getcount() + uint32_t(uint64_t(shutdownMs) * rate / 1000);
    state_ = STATE_SHUTTING_DOWN;
}

void RadioStationImpl::Stop(int mode) {
    if (state_ == STATE_OFF) return;
    if (mode == 1) {
        const int eventId = rsd::gHooks.storyCurrentEventId ? rsd::gHooks.storyCurrentEventId() : 0;
        // Event ids 20 to 29 give 2 when divided by 10 and go straight to the fade, without a
        // sign-off.
        if (eventId / 10 != 2 && OwnsSpeech()) {
            SPCH_stopAll();
            const int kind = HeardKind();
            // Emptied before the sign-off is posted, so a queue that isn't empty at the check
            // below means the sign-off has brought a piece. If it brought none, the plain fade
            // follows.
            read_ = write_ = 0;
            if (postedCount_ < 16) posted_[postedCount_++] = {RADIO_EVENT_SIGN_OFF, kind};
            SPCH_postCommand(SPCH_makeEventId(bank_, group_, RADIO_EVENT_SIGN_OFF), 1, kind);
            SPCH_stopQueue(0);
            if (read_ != write_) state_ = STATE_SIGNING_OFF;
        }
    } else if (mode == 2) {
        state_ = STATE_SHUTTING_DOWN;
        Release();
        return;
    }
    // A sign-off is left to finish, and Update then ends it with mode 2. A second stop during a
    // fade releases at once instead of starting the fade again.
    if (state_ == STATE_SIGNING_OFF) return;
    if (state_ == STATE_SHUTTING_DOWN) {
        Release();
        return;
    }
    StartFadingOut();
}

void RadioStationImpl::Release(bool music) {
    // Set first, so OnSpeechData ignores whatever the library may still deliver while it is being
    // stopped.
    state_ = STATE_OFF;
    delete context_;
    context_ = nullptr;
    // Read once, before SPCH_shutdown. If the commentary has taken the library over, the station
    // frees its own blocks but makes no calls that would change the library.
    const bool owner = OwnsSpeech();
    for (ClipEntry& c : clips_) {
        if (c.key != -1 && owner) SPCH_removeClip(c.key);
        if (c.header) DATAFILE_free(c.header);
        c = ClipEntry{};
    }
    musicKey_ = stingerKey_ = -1;
    if (owner) {
        SPCH_stopAll();
        if (events_) SPCH_removeBank(events_, 0);
        SPCH_shutdown();
    }
    MEM_free(clipTable_);
    clipTable_ = nullptr;
    if (events_) DATAFILE_free(events_);
    events_ = nullptr;
    stinger_.stop();
    talk_.stop();
    if (music) MusicPlayer::Instance().Stop();
    stinger_.close();
    talk_.close();
    current_ = nullptr;
    playing_ = nullptr;
    read_ = write_ = 0;
    stingerCount_ = 0;
    // Has to follow the Stop above, which sets the player to idle. frontEndActive_ is what the
    // last Update was told, so leaving the front end doesn't bring the playlist back.
    if (music && frontEndActive_) MusicPlayer::Instance().StartPlaylist();
}

void RadioStationImpl::SetVolume(int percent) {
    // Turns a percentage into the 0 to 127 scale, cut to a whole number: 50 gives 63. It is kept
    // while the station is off and used by the next show.
    target_ = int(float(percent) * 1.27f);
    if (state_ != STATE_OFF && current_) current_->setVolume(target_, 0);
}

RadioStationImpl& RadioStation::Instance() {
    // Start and SetVolume come through here and make the station when needed; Update, Stop and
    // IsOn test the pointer and never create one.
    if (!rsd::gStation) rsd::gStation = new RadioStationImpl;
    return *rsd::gStation;
}

void RadioStation::Start(const RadioContextProvider* context) {
    Instance().Start(context);
}

void RadioStation::Update(int frontEnd) {
    if (rsd::gStation) rsd::gStation->Update(frontEnd != 0);
}

void RadioStation::Stop(int mode) {
    if (rsd::gStation) rsd::gStation->Stop(mode);
}

bool RadioStation::IsOn() {
    return rsd::gStation && rsd::gStation->IsOn();
}

void RadioStation::SetVolume(int percent) {
    Instance().SetVolume(percent);
}

void RadioStation::Destroy() {
    // The destructor releases a show that is still on, and gStation is cleared only afterwards.
    delete rsd::gStation;
    rsd::gStation = nullptr;
}

} // namespace Audio
