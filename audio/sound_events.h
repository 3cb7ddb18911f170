// Sound-event objects: every sound the game asks for by name is an AudioEvent posted to the
// audio module registry with up to four clamped arguments; the audio project decides what it
// sounds like. One-shots are posted and released at once (they play out); looped sounds live in
// the bank set's looped-sound slots until stopped. Beside the events, the named parameters
// (volumes and intensities) of the audio project.
#pragma once
#include <cstdint>

struct AemsEventInstance;

struct AudioEvent {
    AemsEventInstance* instance;
    int32_t arguments[1]; // the kind's own count (at least one word is allocated)
};

// The event names in table order.
enum AudioEventName : int {
    AEV_KICK = 0,
    AEV_BOUNCE,
    AEV_CHEST,
    AEV_HEAD,
    AEV_CATCH,
    AEV_NET,
    AEV_PASS,
    AEV_POST,
    AEV_PUNCH,
    AEV_SLIDE,
    AEV_TRAP,
    AEV_WHISTLE,
    AEV_COLLISION,
    AEV_TRANSITION,
    AEV_DUCKER,
    AEV_PAUSE,
    AEV_MUSIC_LOADLOOP,
    AEV_CROWD_RAMLOOP,
    AEV_CROWD_STREAMLOOP,
    AEV_RAINLOOP,
    AEV_CHEER,
    AEV_APPLAUSE,
    AEV_BOOS,
    AEV_OH_LONG,
    AEV_OH_SHORT,
    AEV_HOME_GOAL,
    AEV_SHOT,
    AEV_PRACTICE_PITCH,
    AEV_PLAYERS_ARGUE,
    AEV_PLAYERS_CELEBRATE,
    AEV_PLAYER_CALLS_00, // ... 13 follow
    AEV_CONFIRM = AEV_PLAYER_CALLS_00 + 14,
    AEV_LEFTRIGHT,
    AEV_UPDOWN,
    AEV_SIDESELECT,
    AEV_FADEIN,
    AEV_FADEOUT,
    AEV_CANCEL,
    AEV_WHOOSH,
    AEV_MOMENT,
    AEV_VL_STINGER,
    AEV_VL_INTRO_GROUP,
    AEV_VL_INTRO_FINAL,
    AEV_VL_LOSE,
    AEV_VL_FINAL_WIN,
    AEV_COUNT
};
static_assert(AEV_COUNT == 58, "58 event names");

constexpr int AUDIO_PARAMETER_COUNT = 54;
constexpr int AUDIO_LOOP_SLOTS = 37;

// The names, as the audio project carries them, and the argument count of an event.
const char* AUDIO_eventName(int event);
int AUDIO_eventArgumentCount(int event);
const char* AUDIO_parameterName(int parameter);
// The parameter's index in the table, -1 for an unknown name.
int AUDIO_parameterIndex(const char* name);

// Creates an event, clamps and stores its arguments and posts it (resolving the name once when
// the post fails); null when no memory. The object must be released.
AudioEvent* AudioEvent_create(int event, const int32_t* arguments, int count);
AudioEvent* AudioEvent_Kick(int32_t direction, int32_t distance, int32_t strength, int32_t flag);
// Releases the registry instance (its release listeners end looped sounds) and, with bit 0 of
// flags, frees the object.
void AudioEvent_release(AudioEvent* event, int flags);
void* AUDIO_allocEvent(uint32_t size);
// Creates, posts and releases: the sound plays out.
void AUDIO_playOneShot(int event, const int32_t* arguments, int count);

// Sets a parameter (clamped: volumes 0..32767, the two intensities 0..100), resolving its name
// once when the set fails; the result of the last set.
int AUDIO_setParameter(int parameter, int32_t value);
// Sets count parameters in one hold of the sound registry's lock; the first failure's code (the
// rest are still set), or 0.
int AUDIO_setParameters(const int* parameters, const int32_t* values, int count);
int AUDIO_setParameterByName(const char* name, int32_t value);
int AUDIO_setMasterVolume(int32_t value);
// Resolves every event and parameter handle by name; the OR of the results.
int AUDIO_resolveSoundNames();
// Forgets the handles (they resolve again on first use).
void AUDIO_forgetSoundNames();

// Looped sounds by slot (14..19, 27..36).
AudioEvent* AUDIO_startLoop(int slot, int32_t argument = 0);
void AUDIO_stopLoop(int slot);
bool AUDIO_loopRunning(int slot);
void AUDIO_stopAllLoops();
void AUDIO_clearLoopSlots();

AudioEvent* AUDIO_holdPause();
AudioEvent* AUDIO_startPause();
void AUDIO_releasePause();
void AUDIO_releasePauseUnlessHeld();
bool AUDIO_pauseHeld();
void AUDIO_clearPauseHold();

// id 0..7: confirm, updown, leftright, sideselect, fadein, fadeout, cancel, whoosh.
void AUDIO_playFrontEndSound(int id);
// The dispatcher's factory by kind (0..13 effects, 20 a player call, 21..25 crowd reactions).
void AUDIO_playMatchSound(int kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0);
// Every reaction of the crowd that is heard (the kinds 21..25 above with their level, and 27 as
// the home crowd's goal celebration starts) goes to one observer (the match trace); null
// removes it.
typedef void (*CrowdReactionObserver)(int kind, int32_t level);
void AUDIO_setCrowdReactionObserver(CrowdReactionObserver observer);
// The applause and short-groan cooldowns (frames).
void AUDIO_tickReactionCooldowns();
void AUDIO_clearReactionCooldowns();

// Direction code (0..65535, a quarter turn 0x4000) and distance of a pitch point from the
// listener; height is ignored.
void AUDIO_soundPosition(float x, float z, int32_t* direction, int32_t* distance);
// Where the listener stands: installed by whoever owns the camera; without one, the broadcast
// gantry at the side of the halfway line.
using AudioListenerHook = bool (*)(float* x, float* z);
void AUDIO_setListenerHook(AudioListenerHook hook);
// Whether a replay or stored highlight plays back (player calls are silent then).
using AudioReplayHook = bool (*)();
void AUDIO_setReplayHook(AudioReplayHook hook);
