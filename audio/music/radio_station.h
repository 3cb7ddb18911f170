// The radio station of the season story's menus: a disc jockey's talk built by the speech library
// from the station's own bank, stingers between talk and music, and songs of the music player,
// each on its own stream channel, cross-faded piece by piece as the speech library hands them
// over. One station per process (Audio::RadioStation in audio/audio.h reaches it).
#pragma once
#include "audio/stream_channel.h"
#include "sound/speech/spch.h"

#include <cstdint>

namespace Audio {

// What the station talks about: the argument of every station event (the season story's speech
// context flags). The station keeps a copy of the provider it is started with.
class RadioContextProvider {
  public:
    virtual ~RadioContextProvider() = default;
    virtual RadioContextProvider* Copy() const = 0;
    virtual int32_t Value() const = 0;
};

// What the station asks of the layers above game audio, installed by them; unset hooks answer 0
// and do nothing.
struct RadioHooks {
    int (*storyCurrentEventId)() = nullptr; // the season story's current event row id
    void (*updatePreloader)() = nullptr;    // one frame of the preloader screen, when it shows
};
RadioHooks& RADIO_hooks();

// Milliseconds and levels (0..127) the station runs by; "RADIO/..." keys read at every start.
struct RadioSettings {
    int stingerLeadIn = 2000;
    int stingerLeadOut = 4000;
    int musicLeadIn = 2000;
    int musicLeadOut = 3000;
    int duckerVolume = 40;
    int shutdownTime = 3000;
    int minCalls = 2;
    int maxCalls = 2;
};
RadioSettings& RADIO_settings();
// Reads each "RADIO/..." key that exists and binds the value to the key.
void RADIO_bindSettings();

constexpr int RADIO_CLIP_ENTRIES = 45;
constexpr int RADIO_MAX_STINGERS = 10;
constexpr int RADIO_RING = 15;

// Station events (indices within the station's bank).
enum : int {
    RADIO_EVENT_SEGMENT = 0,
    RADIO_EVENT_OPENING = 1,
    RADIO_EVENT_SIGN_OFF = 2,
    RADIO_EVENT_LAST_SEGMENT = 4,
};

// The sign-off's argument: what was being heard when the station was told to stop.
enum : int {
    RADIO_HEARD_NOTHING = 0,
    RADIO_HEARD_TALK = 1,
    RADIO_HEARD_DJ = 2,
    RADIO_HEARD_MUSIC = 4,
    RADIO_HEARD_STINGER = 8,
};

class RadioStationImpl {
  public:
    enum : int {
        STATE_OFF = -1,
        STATE_STARTED = 0,
        STATE_FIRST_PIECE = 1,
        STATE_PLAYING = 2,
        STATE_SIGNING_OFF = 3,
        STATE_SHUTTING_DOWN = 4,
    };
    struct ClipEntry {
        int32_t key = -1;
        uint32_t offset = 0; // of the ".dat" member in the station archive
        int kind = 0;        // 0 disc-jockey talk ("DJ_"), 1 other talk
        uint8_t* header = nullptr;
    };

    RadioStationImpl() = default;
    RadioStationImpl(const RadioStationImpl&) = delete;
    RadioStationImpl& operator=(const RadioStationImpl&) = delete;
    ~RadioStationImpl();

    // Tunes in (only while off); stays off when no language has a station archive.
    void Start(const RadioContextProvider* context);
    // Every frame, with whether the front end is still running.
    void Update(bool frontEndActive);
    // 0 fade out, 1 sign off, 2 release at once.
    void Stop(int mode);
    bool IsOn() const { return state_ != STATE_OFF; }
    void SetVolume(int percent);
    // The speech library's data callback: one piece to queue.
    int OnSpeechData(const SpeechPlayRecord* record);

    // The events posted since the start, oldest first (the first 16), with their arguments.
    struct PostedEvent {
        int event;
        int32_t argument;
    };
    int PostedCount() const { return postedCount_; }
    PostedEvent Posted(int i) const { return posted_[i]; }
    int State() const { return state_; }
    int TargetLevel() const { return target_; }
    int CallCountdown() const { return calls_; }
    int StingerCount() const { return stingerCount_; }
    int QueuedPieces() const { return (write_ - read_ + RADIO_RING) % RADIO_RING; }
    const char* ArchivePath() const { return archive_; }
    const ClipEntry& Clip(int i) const { return clips_[i]; }
    AUDIO_StreamChannel& TalkChannel() { return talk_; }
    AUDIO_StreamChannel& StingerChannel() { return stinger_; }
    const AUDIO_StreamChannel* CurrentChannel() const { return current_; }

  private:
    bool OwnsSpeech() const;
    bool ChooseArchive();
    bool LoadBank();
    void RegisterClips(const void* directory);
    void LoadClipBank(const char* name, uint32_t dataOffset);
    void Post(int event, int32_t argument);
    void PlayPiece(AUDIO_StreamChannel& channel, const SpeechPlayRecord& record);
    void PlacePiece();
    int HeardKind() const;
    void StartFadingOut();
    // music: the music player is stopped and handed back its playlist (not after a failed start,
    // which never touched the music).
    void Release(bool music = true);
    AUDIO_StreamChannel& Music();

    int state_ = STATE_OFF;
    int bank_ = 0, group_ = 0;
    int nextEvent_ = 0;
    AUDIO_StreamChannel talk_, stinger_;
    AUDIO_StreamChannel* current_ = nullptr;
    int target_ = 127;
    int calls_ = 0;
    RadioContextProvider* context_ = nullptr;
    void* events_ = nullptr;
    SpeechClipEntry* clipTable_ = nullptr;
    ClipEntry clips_[RADIO_CLIP_ENTRIES];
    int32_t musicKey_ = -1, stingerKey_ = -1;
    uint32_t stingers_[RADIO_MAX_STINGERS] = {};
    int stingerCount_ = 0;
    SpeechPlayRecord ring_[RADIO_RING] = {};
    int read_ = 0, write_ = 0;
    const ClipEntry* playing_ = nullptr;
    // The core timer's tick by which a fading stop gives up waiting for silence.
    uint32_t shutdownDeadline_ = 0;
    bool frontEndActive_ = true;
    PostedEvent posted_[16] = {};
    int postedCount_ = 0;
    char archive_[64] = {};
};

} // namespace Audio
