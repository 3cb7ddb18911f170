/*
 * Creates and releases sound events, sets mix parameters and keeps the looping sounds in numbered
 * slots. A request goes through AudioEvent_create, which clamps its arguments to the event table,
 * posts it, and looks the name up again if posting fails. One-shots are released at once, while
 * loops stay in gLoops until stopped. Match sounds pass through AUDIO_playMatchSound, which adds
 * cooldowns, chant fading and the reaction observer. Handles, slots, cooldowns and hooks are
 * shared by the whole file.
 */
#include "audio/sound_events.h"

#include "audio/match_audio_services.h"
#include "audio/sound_banks.h"
#include "sound/snd/aems.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace sound_events_detail {

// Both ends are inclusive.
struct Range {
    int32_t lo, hi;
};
// D holds a direction with 65536 steps to the full turn and R a distance in quarter yards, as the
// dispatcher sends them. The others bound strengths, speeds, variants and flags.
constexpr Range D{0, 65535}, R{0, 500}, S{0, 100}, F{0, 1}, V{0, 60}, W{0, 2}, L{0, 2}, M{0, 5};

// Only the first count ranges are read. Any left over are zero and have no effect.
struct EventRow {
    const char* name;
    int count;
    Range ranges[4];
};

// Indexed by the AEV constants, so the rows must keep their order. AUDIO_playMatchSound also
// relies on the fourteen pitch effects and the fourteen player calls each being an unbroken run.
// The names are what a lookup searches for, so their spelling and case matter.
const EventRow kEvents[AEV_COUNT] = {
    {"sfx_kick", 4, {D, R, S, F}},
    {"sfx_bounce", 3, {D, R, V}},
    {"sfx_chest", 3, {D, R, V}},
    {"sfx_head", 4, {D, R, S, V}},
    {"sfx_catch", 3, {D, R, V}},
    {"sfx_net", 3, {D, R, V}},
    {"sfx_pass", 3, {D, R, S}},
    {"sfx_post", 3, {D, R, V}},
    {"sfx_punch", 4, {D, R, S, V}},
    {"sfx_slide", 2, {D, R}},
    {"sfx_trap", 3, {D, R, V}},
    {"sfx_whistle", 3, {D, R, W}},
    {"sfx_collision", 2, {D, R}},
    {"sfx_transition", 0, {}},
    {"ducker", 0, {}},
    {"pause", 0, {}},
    {"music_loadloop", 0, {}},
    {"crowd_ramloop", 1, {L}},
    {"crowd_streamloop", 1, {L}},
    {"rainloop", 0, {}},
    {"Crowdevt_Cheer", 1, {L}},
    {"Crowdevt_Applause", 1, {L}},
    {"Crowdevt_Boos", 1, {L}},
    {"Crowdevt_Oh_Long", 1, {L}},
    {"Crowdevt_Oh_Short", 1, {L}},
    {"Crowdevt_HomeGoal", 1, {L}},
    {"Crowdevt_Shot", 0, {}},
    {"practicepitch", 1, {W}},
    {"NIS_PlayersArgue", 1, {F}},
    {"NIS_PlayersCelebrate", 1, {F}},
    {"playercalls00", 2, {R, F}},
    {"playercalls01", 2, {R, F}},
    {"playercalls02", 2, {R, F}},
    {"playercalls03", 2, {R, F}},
    {"playercalls04", 2, {R, F}},
    {"playercalls05", 2, {R, F}},
    {"playercalls06", 2, {R, F}},
    {"playercalls07", 2, {R, F}},
    {"playercalls08", 2, {R, F}},
    {"playercalls09", 2, {R, F}},
    {"playercalls10", 2, {R, F}},
    {"playercalls11", 2, {R, F}},
    {"playercalls12", 2, {R, F}},
    {"playercalls13", 2, {R, F}},
    {"confirm", 0, {}},
    {"leftright", 0, {}},
    {"updown", 0, {}},
    {"sideselect", 0, {}},
    {"fadein", 0, {}},
    {"fadeout", 0, {}},
    {"cancel", 0, {}},
    {"whoosh", 0, {}},
    {"Moment", 1, {M}},
    {"VL_Stinger", 0, {}},
    {"NIS_VL_INTRO_GROUP", 0, {}},
    {"NIS_VL_INTRO_FINAL", 0, {}},
    {"NIS_VL_LOSE", 0, {}},
    {"NIS_VL_FINAL_WIN", 0, {}},
};

// The position is the parameter's index, shared by callers and gParameterHandles. Entry 0 has to
// remain the master volume, because AUDIO_setMasterVolume uses that number directly.
constexpr const char* kParameters[AUDIO_PARAMETER_COUNT] = {
    "gMaster_volume",
    "gPlayerCalls_master_volume",
    "gPitch_sfx_master_volume",
    "gsfx_kick_volume",
    "gsfx_bounce_volume",
    "gsfx_chest_volume",
    "gsfx_head_volume",
    "gsfx_catch_volume",
    "gsfx_net_volume",
    "gsfx_pass_volume",
    "gsfx_post_volume",
    "gsfx_punch_volume",
    "gsfx_slide_volume",
    "gsfx_trap_volume",
    "gsfx_whistle_volume",
    "gsfx_collision_volume",
    "gsfx_transition_volume",
    "gcrowd_ramloop_volume",
    "gCrowd_streamloop_volume",
    "gCrowdevt_Cheer_volume",
    "gCrowdevt_Boos_volume",
    "gCrowdevt_Whistles_volume",
    "gCrowdevt_Oh_Short_volume",
    "gCrowdevt_Oh_Long_volume",
    "gCrowdevt_Applause_volume",
    "gCrowdevt_HomeGoal_volume",
    "gCrowdevt_Shot_volume",
    "gPracticePitch_volume",
    "gRain_volume",
    "gRainloop_Intensity",
    "gCrowdloop_Intensity",
    "gMusic_loadloop_volume",
    "gNIS_PlayersArguing_volume",
    "gNIS_PlayersCelebrate_volume",
    "gFESFX_Master_volume",
    "gFESFX_cancel_volume",
    "gFESFX_confirm_volume",
    "gFESFX_leftright_volume",
    "gFESFX_updown_volume",
    "gFESFX_sideselect_volume",
    "gFESFX_fadein_volume",
    "gFESFX_fadeout_volume",
    "gBESFX_Master_volume",
    "gBESFX_confirm_volume",
    "gBESFX_updown_volume",
    "gFESFX_whoosh_volume",
    "gMoment_BassAmb_Volume",
    "gMoment_DarkAmb_Volume",
    "gMoment_Radio_Volume",
    "gSFX_VL_Stinger_Volume",
    "gNIS_IntroGroup_volume",
    "gNIS_IntroFinal_volume",
    "gNIS_Lose",
    "gNIS_FinalWin_volume",
};

// A parameter's index by name, worked out when compiling (-1 when the table lacks it).
constexpr int parameterIndexOf(std::string_view name) {
    for (int i = 0; i < AUDIO_PARAMETER_COUNT; ++i)
        if (name == kParameters[i]) return i;
    return -1;
}
// The two loop intensities are percentages; every other parameter runs to 32767.
constexpr int kRainIntensity = parameterIndexOf("gRainloop_Intensity");
constexpr int kCrowdIntensity = parameterIndexOf("gCrowdloop_Intensity");
// Renaming either intensity in the table alone stops the build here, instead of letting its value
// be clamped to the volume range.
static_assert(kRainIntensity >= 0 && kCrowdIntensity >= 0);

// The handles start unresolved; a failing use resolves them by name.
AudioHandle gEventHandles[AEV_COUNT];
AudioHandle gParameterHandles[AUDIO_PARAMETER_COUNT];

// Each slot owns the event it points to, and null means the slot is free. AUDIO_stopLoop releases
// the event and empties the slot.
AudioEvent* gLoops[AUDIO_LOOP_SLOTS];
// Kept apart from slot 15: the pause loop can play without being held, and only
// AUDIO_releasePauseUnlessHeld looks at the difference when stopping it.
bool gPauseHeld = false;
// Both cooldowns count updates of the match sounds. A request that arrives before 0 is dropped,
// not postponed.
int gApplauseCooldown = 0;
int gShortGroanCooldown = 0;
AudioListenerHook gListener = nullptr;
AudioReplayHook gReplay = nullptr;
CrowdReactionObserver gReactionObserver = nullptr;

void reacted(int kind, int32_t level) {
    if (gReactionObserver) gReactionObserver(kind, level);
}

// The event each used slot plays.
int slotEvent(int slot) {
    switch (slot) {
    case 14:
        return AEV_DUCKER;
    case 15:
        return AEV_PAUSE;
    case 16:
        return AEV_MUSIC_LOADLOOP;
    case 17:
        return AEV_CROWD_RAMLOOP;
    case 18:
        return AEV_CROWD_STREAMLOOP;
    case 19:
        return AEV_RAINLOOP;
    case 27:
        return AEV_HOME_GOAL;
    case 28:
        return AEV_PRACTICE_PITCH;
    case 29:
        return AEV_PLAYERS_ARGUE;
    case 30:
        return AEV_PLAYERS_CELEBRATE;
    case 31:
        return AEV_MOMENT;
    case 32:
        return AEV_VL_INTRO_GROUP;
    case 33:
        return AEV_VL_INTRO_FINAL;
    case 34:
        return AEV_VL_LOSE;
    case 35:
        return AEV_VL_FINAL_WIN;
    case 36:
        return AEV_VL_STINGER;
    default:
        return -1;
    }
}

AemsName nameRow(const char* name) {
    return AEMS_name(name);
}

// Holds the registry lock for the length of a scope, so a return from the middle still unlocks it.
struct RegistryLock {
    RegistryLock() { AEMS_lock(); }
    ~RegistryLock() { AEMS_unlock(); }
};

int32_t clampTo(int32_t v, Range r) {
    return v < r.lo ? r.lo : v > r.hi ? r.hi : v;
}

} // namespace sound_events_detail

using namespace sound_events_detail;

const char* AUDIO_eventName(int event) {
    return event >= 0 && event < AEV_COUNT ? kEvents[event].name : "";
}
int AUDIO_eventArgumentCount(int event) {
    return event >= 0 && event < AEV_COUNT ? kEvents[event].count : 0;
}
const char* AUDIO_parameterName(int parameter) {
    return parameter >= 0 && parameter < AUDIO_PARAMETER_COUNT ? kParameters[parameter] : "";
}
int AUDIO_parameterIndex(const char* name) {
    // The name is tested in the loop condition, so a null one skips the search and gives -1.
    for (int i = 0; name && i < AUDIO_PARAMETER_COUNT; ++i)
        if (std::strcmp(kParameters[i], name) == 0) return i;
    return -1;
}

// Returns null when there is no allocator to ask. The lock covers only the allocation itself, not
// the query before it.
void* AUDIO_allocEvent(uint32_t size) {
    AemsAllocator a;
    if (AEMS_getAllocator(&a) != AEMS_OK || !a.alloc) return nullptr;
    RegistryLock lock;
    return a.alloc(a.self, size, 4, -1);
}

AudioEvent* AudioEvent_create(int event, const int32_t* arguments, int count) {
    if (event < 0 || event >= AEV_COUNT) return nullptr;
    const EventRow& row = kEvents[event];
    // An event without arguments still gets one word, which is set to 0 but not posted.
    const int words = row.count < 1 ? 1 : row.count;
    // The block is one pointer followed by the arguments. A kick with its four takes 24 bytes
    // where pointers are 8 bytes long.
    auto* e = static_cast<AudioEvent*>(AUDIO_allocEvent(uint32_t(sizeof(void*) + 4 * words)));
    if (!e) return nullptr;
    e->instance = nullptr;
    // Arguments the caller did not supply become 0 before clamping, and surplus ones are ignored.
    // A kick at distance 700 is posted with 500.
    for (int i = 0; i < words; ++i)
        e->arguments[i] =
            i < row.count ? clampTo(i < count && arguments ? arguments[i] : 0, row.ranges[i]) : 0;
    const void* posted = row.count > 0 ? e->arguments : nullptr;
    // A negative result is taken as a stale or unresolved handle: the name is looked up and the
    // post tried once more. The second result is not examined, so a returned event means that
    // memory was obtained, not that a sound is playing.
    if (AEMS_postEvent(&gEventHandles[event], posted, &e->instance) < 0) {
        AemsName n = nameRow(row.name);
        AEMS_findEvent(&gEventHandles[event], &n);
        AEMS_postEvent(&gEventHandles[event], posted, &e->instance);
    }
    return e;
}

// The caller owns the result and passes it to AudioEvent_release, with bit 0 set to free the
// memory too.
AudioEvent* AudioEvent_Kick(int32_t direction, int32_t distance, int32_t strength, int32_t flag) {
    const int32_t a[4] = {direction, distance, strength, flag};
    return AudioEvent_create(AEV_KICK, a, 4);
}

// Bit 0 of the flags also frees the memory, after which the pointer must not be used. Without it
// the block stays with an empty instance, so a later call does not release the same instance
// twice.
void AudioEvent_release(AudioEvent* event, int flags) {
    if (!event) return;
    if (event->instance) {
        AEMS_releaseInstance(event->instance);
        event->instance = nullptr;
    }
    if (flags & 1) {
        AemsAllocator a;
        if (AEMS_getAllocator(&a) == AEMS_OK && a.free) {
            RegistryLock lock;
            a.free(a.self, event);
        }
    }
}

void AUDIO_playOneShot(int event, const int32_t* arguments, int count) {
    // A failed creation passes null on, which the release ignores.
    AudioEvent_release(AudioEvent_create(event, arguments, count), 1);
}

namespace sound_events_detail {
// One parameter set, the caller holding the registry lock.
int setParameterLocked(int parameter, int32_t value) {
    // Also catches the -1 that a failed name search produces.
    if (parameter < 0 || parameter >= AUDIO_PARAMETER_COUNT) return AEMS_ERR_NOT_FOUND;
    // Set dozens of times a tick: the two loop intensities are told apart by an index known
    // when compiling.
    const bool intensity = parameter == kRainIntensity || parameter == kCrowdIntensity;
    const int32_t v = clampTo(value, intensity ? Range{0, 100} : Range{0, 32767});
    // The unlocked variants are required because the caller already holds the registry lock. As
    // with events, one failure leads to a lookup by name and a single retry.
    int r = AEMS_setParameterUnlocked(&gParameterHandles[parameter], &v);
    if (r < 0) {
        AemsName n = nameRow(kParameters[parameter]);
        AEMS_findParameterUnlocked(&gParameterHandles[parameter], &n);
        r = AEMS_setParameterUnlocked(&gParameterHandles[parameter], &v);
    }
    return r;
}
} // namespace sound_events_detail

int AUDIO_setParameter(int parameter, int32_t value) {
    return AUDIO_setParameters(&parameter, &value, 1);
}

int AUDIO_setParameters(const int* parameters, const int32_t* values, int count) {
    // The mix sets dozens a tick: one hold of the registry lock for all of them.
    AEMS_lock();
    int result = AEMS_OK;
    for (int i = 0; i < count; ++i) {
        const int r = sound_events_detail::setParameterLocked(parameters[i], values[i]);
        // The first error is kept for the caller, but the loop goes on, so one bad parameter does
        // not stop the rest from being set.
        if (r < 0 && result >= 0) result = r;
    }
    AEMS_unlock();
    return result;
}

int AUDIO_setParameterByName(const char* name, int32_t value) {
    return AUDIO_setParameter(AUDIO_parameterIndex(name), value);
}

int AUDIO_setMasterVolume(int32_t value) {
    return AUDIO_setParameter(0, value);
}

// Looks up all names in advance, so first uses need no retry. Results are merged with OR: a
// non-zero answer shows that some lookup returned non-zero, not which one. No lock is held here,
// hence the ordinary find function for parameters.
int AUDIO_resolveSoundNames() {
    int result = 0;
    for (int i = 0; i < AEV_COUNT; ++i) {
        AemsName n = nameRow(kEvents[i].name);
        result |= AEMS_findEvent(&gEventHandles[i], &n);
    }
    for (int i = 0; i < AUDIO_PARAMETER_COUNT; ++i) {
        AemsName n = nameRow(kParameters[i]);
        result |= AEMS_findParameter(&gParameterHandles[i], &n);
    }
    return result;
}

// Puts the handles back to their unresolved state. The next use that fails looks its name up
// again.
void AUDIO_forgetSoundNames() {
    for (AudioHandle& h : gEventHandles)
        h = AudioHandle{};
    for (AudioHandle& h : gParameterHandles)
        h = AudioHandle{};
}

AudioEvent* AUDIO_startLoop(int slot, int32_t argument) {
    const int event = slotEvent(slot);
    if (event < 0 || !SOUNDBANKS_enabled()) return nullptr;
    // A running loop is returned unchanged and the new argument is ignored. To change the variant,
    // stop the slot first.
    if (!gLoops[slot]) {
        gLoops[slot] = AudioEvent_create(event, &argument, 1);
        // Only a goal loop that was really created is reported, so repeated requests while it
        // plays do not reach the observer again.
        if (slot == 27 && gLoops[slot]) reacted(27, argument);
    }
    return gLoops[slot];
}

// Does nothing for an empty slot or one out of range, so callers need not test first.
void AUDIO_stopLoop(int slot) {
    if (slot < 0 || slot >= AUDIO_LOOP_SLOTS || !gLoops[slot]) return;
    AudioEvent_release(gLoops[slot], 1);
    gLoops[slot] = nullptr;
}

bool AUDIO_loopRunning(int slot) {
    return slot >= 0 && slot < AUDIO_LOOP_SLOTS && gLoops[slot] != nullptr;
}

// Stopping slot 15 here does not clear gPauseHeld, which has its own functions.
void AUDIO_stopAllLoops() {
    for (int slot : {14, 15, 16, 17, 18, 19, 27, 28, 29, 30, 31, 36, 32, 33, 34, 35})
        AUDIO_stopLoop(slot);
}

// Forgets the events without releasing or freeing them. Used while they still exist, it would lose
// the only pointers through which they can be stopped.
void AUDIO_clearLoopSlots() {
    for (AudioEvent*& e : gLoops)
        e = nullptr;
}

AudioEvent* AUDIO_holdPause() {
    // Set before the loop is tried, so the hold counts even when the banks are off and nothing
    // starts.
    gPauseHeld = true;
    return AUDIO_startLoop(15);
}
AudioEvent* AUDIO_startPause() {
    return AUDIO_startLoop(15);
}
// Ends both the sound and the hold, whereas AUDIO_releasePauseUnlessHeld leaves a held pause
// playing.
void AUDIO_releasePause() {
    AUDIO_stopLoop(15);
    gPauseHeld = false;
}
void AUDIO_releasePauseUnlessHeld() {
    if (!gPauseHeld) AUDIO_stopLoop(15);
}
bool AUDIO_pauseHeld() {
    return gPauseHeld;
}
// Clears only the flag. A pause loop that is playing goes on until something stops it.
void AUDIO_clearPauseHold() {
    gPauseHeld = false;
}

void AUDIO_playFrontEndSound(int id) {
    // The position is the public sound id, so 0 is the confirm sound and 7 the whoosh. The order
    // is not that of the event table.
    static const int kSounds[8] = {AEV_CONFIRM, AEV_UPDOWN,  AEV_LEFTRIGHT, AEV_SIDESELECT,
                                   AEV_FADEIN,  AEV_FADEOUT, AEV_CANCEL,    AEV_WHOOSH};
    if (id < 0 || id > 7 || !SOUNDBANKS_enabled()) return;
    AUDIO_playOneShot(kSounds[id], nullptr, 0);
}

void AUDIO_setCrowdReactionObserver(CrowdReactionObserver observer) {
    gReactionObserver = observer;
}

// The meaning of a to d depends on the kind. Effects 0 to 13 take direction, distance and up to
// two values of their own; crowd kinds use only a, as the level. Unknown kinds are ignored.
void AUDIO_playMatchSound(int kind, int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t args[4] = {a, b, c, d};
    if (kind >= 0 && kind <= 13) {
        AUDIO_playOneShot(AEV_KICK + kind, args, 4);
        return;
    }
    switch (kind) {
    case 20:
        // Here c is not an argument of the event but picks one of the fourteen voice groups, while
        // a and b carry the distance and flag. Calls are silent while the replay hook answers
        // true.
        if (c < 0 || c > 13 || (gReplay && gReplay())) return;
        AUDIO_playOneShot(AEV_PLAYER_CALLS_00 + c, args, 2);
        return;
    case 21:
        AUDIO_playOneShot(AEV_CHEER, args, 1);
        reacted(kind, a);
        return;
    case 22:
        // Leaving before the report means the observer hears only of applause that was requested
        // from the sound system, not of dropped requests.
        if (gApplauseCooldown != 0) return;
        AUDIO_playOneShot(AEV_APPLAUSE, args, 1);
        gApplauseCooldown = 120;
        reacted(kind, a);
        return;
    case 23:
        AUDIO_playOneShot(AEV_BOOS, args, 1);
        // Boos and the long groan fade the chants themselves. For a cheer, applause or short groan
        // the caller has to do it.
        CHANTS_fadeOnReaction(1);
        reacted(kind, a);
        return;
    case 24:
        AUDIO_playOneShot(AEV_OH_LONG, args, 1);
        CHANTS_fadeOnReaction(1);
        reacted(kind, a);
        return;
    case 25:
        if (gShortGroanCooldown != 0) return;
        AUDIO_playOneShot(AEV_OH_SHORT, args, 1);
        gShortGroanCooldown = 120;
        reacted(kind, a);
        return;
    default:
        return;
    }
}

// Expected once per match update. Calling it more often shortens the 120-update gap between
// repeats.
void AUDIO_tickReactionCooldowns() {
    if (gApplauseCooldown > 0) --gApplauseCooldown;
    if (gShortGroanCooldown > 0) --gShortGroanCooldown;
}

void AUDIO_clearReactionCooldowns() {
    gApplauseCooldown = gShortGroanCooldown = 0;
}

void AUDIO_setListenerHook(AudioListenerHook hook) {
    gListener = hook;
}
void AUDIO_setReplayHook(AudioReplayHook hook) {
    gReplay = hook;
}

void AUDIO_soundPosition(float x, float z, int32_t* direction, int32_t* distance) {
    // Without a camera the listener sits where the broadcast gantry would: beside the halfway
    // line, a little back from the touchline.
    float ex = -4500.0f, ez = 0.0f;
    // The hook overwrites the default position through the pointers, so one that writes nothing
    // leaves the gantry position in use.
    if (gListener) gListener(&ex, &ez);
    const double dx = double(x) - ex, dz = double(z) - ez;
    const double turns = std::atan2(dz, dx) / (2.0 * 3.14159265358979323846);
    // A full turn is 1024 steps, shifted by a quarter. From the default listener, a sound at the
    // centre spot has a turn of 0, giving code 256, direction 16384 and distance 4500.
    int32_t code = 256 + int32_t(1024.0 * turns);
    // The angle runs from minus half a turn to plus half, so the code can fall to -256. Adding a
    // turn makes that 768, the same direction that plus half a turn gives.
    if (code < 0) code += 1024;
    if (code > 1024) code -= 1024;
    if (direction) *direction = code * 64;
    if (distance) *distance = int32_t(std::sqrt(dx * dx + dz * dz));
}
