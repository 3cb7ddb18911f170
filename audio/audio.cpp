/*
 * Brings the game's sound up and down as one whole and passes the game flow's calls on to banks,
 * mix, commentary, chants and music. AUDIO_init binds the settings, starts the sound library in a
 * heap it allocates and then starts what plays through it; AUDIO_shutdown takes this apart again.
 * For a match, AUDIO_loadMatchBanks loads the sounds, AUDIO_startMatch hooks up events and chants,
 * AUDIO_update drives the playing and AUDIO_unloadMatch releases it. The setting held in gAudio
 * gates the loading, match and update calls, while the music queries and volume setters run
 * without asking it.
 */
#include "audio/audio.h"

#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/play_analysers.h"
#include "audio/match_audio_services.h"
#include "audio/music/jukebox.h"
#include "audio/music/music_player.h"
#include "audio/sound_banks.h"
#include "audio/sound_dispatcher.h"
#include "audio/sound_events.h"
#include "gamedb/team_sheet.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "sound/snd/aems.h"
#include "sound/snd/snd.h"
#include "system/settings_database.h"

#include <cstdio>
#include <initializer_list>

namespace audio_facade_detail {

// 0x40000 is 262144 bytes, 256 KiB. The same constant sizes the allocation and is passed to
// SND_init, so the two cannot drift apart.
constexpr int kLibraryHeapBytes = 0x40000;
// Bound to "AUDIO": 0 runs the whole program silent, with no sound device opened and no audio
// memory taken.
int gAudio = 0;
// Nonzero lets AUDIO_update call mixerUpkeep during a match.
int gHardwareMixer = 0;
int gPlayerCallsFrequency = 0;
int gSpeechVolume = 0;
int gUpkeepCalls = 0;
// Owned here: allocated in AUDIO_init, lent to the sound library while it runs, and set back to
// null whenever it is freed so that it is not freed twice.
void* gLibraryHeap = nullptr;
int gBlockCounter = 0;

// Allocation hook for AEMS. Each request gets its own numbered name, "Audio::audio-new 0000"
// first; the number is not lowered when a block is freed.
void* allocBlock(void*, uint32_t size, uint32_t alignment, int32_t) {
    char name[32];
    std::snprintf(name, sizeof name, "Audio::audio-new %04i", gBlockCounter++);
    return MEM_allocalign(name, int(size), int(alignment), 0, MEM_defaultmemtype);
}
void freeBlock(void*, void* block) {
    MEM_free(block);
}
// Asks about the same memory type allocBlock draws from, so the answer fits the blocks that can be
// had.
uint32_t largestFree(void*) {
    return uint32_t(MEM_largestfree(MEM_defaultmemtype));
}

int facadeSetting(const char* key) {
    return SettingsDatabase::Instance().GetInt(key);
}

// Undoes AUDIO_pauseForMenu: chants, pause and commentary were held there and are let go here.
void onMenuEvent(int id, const void*) {
    if (id != MatchEventBus::EV_MENU_CLOSED) return;
    Audio::MusicPlayer::Instance().FadeOut(200);
    CHANTS_clearHold();
    AUDIO_releasePause();
    AUDIO_resumeCommentary();
    // A menu closed after the first moments of the match may have changed the team's
    // mentality: the commentator remarks on it a little later, once a period.
    const AI::MatchState& ms = AI::MATCH_state();
    // True in period 0 until more than a ninth of its length has passed: with periodLength 270 the
    // left side is 1800, so 30 seconds still count and 31 do not. The 64-bit casts keep the
    // products from overflowing.
    const bool openingMoments =
        ms.period == 0 && int64_t(ms.periodLength) * 60 / 9 >= int64_t(ms.periodSeconds) * 60;
    AiAudioState& s = AiAUDIO_state();
    // Closing a menu in the opening moments leaves the flag set, so a later close can still bring
    // the remark.
    if (!openingMoments && s.periodStartMenuFlag) {
        s.periodStartMenuFlag = 0;
        AiAUDIO_addTimer(&AiAUDIO_timerMentality, 300);
    }
}

// The developer's mix program, re-read while the match runs so a sound designer can tune it.
void mixerUpkeep() {
    // Works on every eleventh call. The counter is reset before the file is looked for, so a
    // missing file is not searched for on each update either.
    if (++gUpkeepCalls <= 10) return;
    gUpkeepCalls = 0;
    size_t bytes = 0;
    const AudioFileHooks& hooks = AUDIO_fileHooks();
    if (!hooks.exists("audiomix.dat")) return;
    void* program = hooks.load("audiomix.dat", &bytes);
    if (!program) return;
    AUDIO_runMixProgram(static_cast<const uint8_t*>(program), bytes);
    // Each pass loads a fresh copy, which has to be given back here or memory would shrink for as
    // long as the match runs.
    AUDIO_freeAudioFile(program);
}

} // namespace audio_facade_detail

using namespace audio_facade_detail;

void AUDIO_init() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    // Bound before anything else because the test of gAudio just below needs the configured value.
    db.BindInt("AUDIO", &gAudio);
    db.BindInt("AUDIO_HARDWARE_MIXER", &gHardwareMixer);
    db.BindInt("PLAYER_CALLS_FREQUENCY", &gPlayerCallsFrequency);
    db.BindInt("SPEECH_VOLUME", &gSpeechVolume);
    if (gAudio == 0) {
        // Also turns the single switches off in the database, so code that reads those keys finds
        // sound off without knowing about "AUDIO".
        for (const char* key : {"SFX", "SPEECH", "CHANTS", "MUSIC"})
            db.SetInt(key, 0);
        return;
    }
    // A repeated call stops here, before a second heap would replace the pointer to the first.
    if (SND_isInitialised()) return;
    AemsAllocator allocator;
    allocator.alloc = allocBlock;
    allocator.free = freeBlock;
    allocator.largestFree = largestFree;
    // The hooks go in before AEMS_init so that what it allocates already comes from allocBlock.
    AEMS_setAllocator(&allocator);
    AEMS_init();
    SND_useDefaultLock();
    SndConfig config;
    // Fetches the current configuration first; s refers into it, so settings not assigned below
    // keep the library's values.
    SND_getConfig(&config);
    SndSettings& s = config.settings;
    s.randomSeed = RAND_next() % 1000;
    s.bankSlots = 24;
    s.outputRate = 22050;
    s.secondOutputRate = 22050;
    s.softwareVoices = 32;
    s.useSimdKernels = 1;
    s.useHardwareReverb = 0;
    s.mainOutputChannels = 4;
    SND_setConfig(&config);
    gLibraryHeap = MEM_alloc("Audio::SND-Library Heap", kLibraryHeapBytes, 0);
    if (!gLibraryHeap) {
        PRINT_printf("AUDIO_init - no memory for the sound library: running silent\n");
        return;
    }
    SND_registerService();
    const int result = SND_init(gLibraryHeap, kLibraryHeapBytes, 0x080501);
    if (result != 0) {
        // No sound device: the game runs on, silent.
        PRINT_printf("AUDIO_init - the sound library did not start (%d): running silent\n", result);
        MEM_free(gLibraryHeap);
        gLibraryHeap = nullptr;
        return;
    }
    AUDIO_readSfxMix();
    SOUNDBANKS_init();
    AUDIO_readMixKeys();
    // Applied after the mix file and the keys are read. AUDIO_applySfxMix and AUDIO_loadMatchBanks
    // keep the same order.
    AUDIO_applyMixValues();
    // The commentary is started here, wherever the run goes next: a match reached straight from
    // the command line is spoken as much as one reached through the menus.
    AUDIO_initSpeech();
    CHANTS_init();
    Audio::MusicPlayer::Instance().Init();
    JUKEBOX_create();
    AiAUDIO_createPools();
    AiAUDIO_installPlayAnalysers();
    AUDIO_setCommentaryVolume(facadeSetting("OPTIONS/COMMENTARYVOLUME"));
    // Comes after CHANTS_init and the mix set-up because it sets the chant level and the master
    // volume of the mix.
    AUDIO_setSfxVolume(facadeSetting("OPTIONS/GAMESFXVOLUME"));
}

void AUDIO_shutdown() {
    if (gAudio == 0) return;
    // The station's channels and speech go before the music and the speech they lean on.
    Audio::RadioStation::Destroy();
    JUKEBOX_destroy();
    Audio::MusicPlayer::Instance().Shutdown();
    AiAUDIO_freePools();
    CHANTS_shutdown();
    AUDIO_shutdownSpeech();
    SOUNDBANKS_release();
    // Library and heap are tested separately because AUDIO_init can return without either while
    // gAudio is nonzero. The library stops first, since it works inside the heap freed next.
    if (SND_isInitialised()) {
        const int peak = SND_shutdown();
        PRINT_channel(PRINT_CHANNEL_PROGRESS,
                      "AUDIO_shutdown - sound library stopped, heap peak %d%%\n", peak);
    }
    if (gLibraryHeap) {
        MEM_free(gLibraryHeap);
        gLibraryHeap = nullptr;
    }
    AEMS_shutdown();
}

void AUDIO_update(int frontEnd) {
    if (gAudio == 0) return;
    if (frontEnd == 0) {
        AUDIO_updateMatchSounds();
        CHANTS_update();
        // The mix program is re-read only once the match is past tick 600.
        if (gHardwareMixer != 0 && AI::MATCH_state().tick > 600) mixerUpkeep();
    }
    Audio::RadioStation::Update(frontEnd);
    JUKEBOX_update();
    Audio::MusicPlayer::Instance().Update();
    AUDIO_serviceSpeech();
}

void AUDIO_setCommentaryVolume(int volume) {
    AUDIO_setSpeechVolume(volume);
}

void AUDIO_setSfxVolume(int volume) {
    const float scale = float(volume) * 0.01f;
    AUDIO_setSfxScale(scale);
    // The product is cut to a whole number: a "MASTER_SFX" of 127 at volume 50 gives 63.5 and is
    // sent as 63. The chants take the unscaled percentage instead.
    AUDIO_setParameterByName("gMaster_volume", int32_t(float(facadeSetting("MASTER_SFX")) * scale));
    CHANTS_setLevel(volume, 0);
}

void AUDIO_applySfxMix() {
    AUDIO_readSfxMix();
    AUDIO_readMixKeys();
    AUDIO_applyMixValues();
}

void AUDIO_loadFrontEndBank() {
    if (gAudio != 0) SOUNDBANKS_loadFrontEndBank();
}
void AUDIO_unloadFrontEndBank() {
    if (gAudio != 0) SOUNDBANKS_unloadFrontEndBank();
}

void AUDIO_loadMatchBanks(void (*progress)()) {
    if (gAudio == 0) return;
    AUDIO_readSfxMix();
    AUDIO_readMixKeys();
    AUDIO_applyMixValues();
    // The callback is optional and is called twice before the slow loading starts; a caller that
    // counts steps has to allow for both.
    if (progress) progress();
    if (progress) progress();
    // Player calls by team: the voice group follows the team id, so each club keeps its voices
    // from match to match.
    const TeamSheet* sheet = TEAMSHEET_get();
    // Without a team sheet the ids 0 and 1 stand in, which also fall into different voice groups.
    const int home = sheet ? sheet->teams[0].teamId : 0;
    const int away = sheet ? sheet->teams[1].teamId : 1;
    SOUNDBANKS_loadMatchBanks(home, away, AUDIO_voiceGroupOf(home), AUDIO_voiceGroupOf(away));
    AUDIO_loadCommentaryClips();
}

int AUDIO_voiceGroupOf(int teamId) {
    // The sign is removed first because the remainder of a negative number is negative in C++: -7
    // % 2 would give group -1, while 7 % 2 gives 1. Teams whose ids are both even or both odd
    // share a group.
    return (teamId < 0 ? -teamId : teamId) % 2;
}

void AUDIO_startMatch() {
    if (gAudio == 0) return;
    MatchEventBus::Subscribe(MatchEventBus::EV_MENU_OPENED, 20, &onMenuEvent);
    MatchEventBus::Subscribe(MatchEventBus::EV_MENU_CLOSED, 20, &onMenuEvent);
    EXCITE_setRiseRate(1);
    // The supporters sing their club's songs and those of its chant type (the voice group).
    const TeamSheet* sheet = TEAMSHEET_get();
    // Uses the same fallback ids as AUDIO_loadMatchBanks, so the chants are set up for the teams
    // whose banks were loaded.
    const int home = sheet ? sheet->teams[0].teamId : 0;
    const int away = sheet ? sheet->teams[1].teamId : 1;
    CHANTS_setupMatch(home, away, AUDIO_voiceGroupOf(home), AUDIO_voiceGroupOf(away),
                      sheet ? sheet->teams[0].speechCountryId : 0,
                      sheet ? sheet->teams[1].speechCountryId : 0);
    Audio::MusicPlayer::Instance().SubscribeMatchEvents();
    AiAUDIO_registerListeners();
}

void AUDIO_unloadMatch() {
    if (gAudio == 0) return;
    // Releases in the reverse of the set-up order: chants, then commentary clips, then banks.
    CHANTS_releaseMatch();
    AUDIO_releaseCommentaryClips();
    SOUNDBANKS_unloadMatch();
}

void AUDIO_playFrontEndSoundById(int id) {
    if (gAudio != 0) AUDIO_playFrontEndSound(id);
}

void AUDIO_suspend() {
    if (gAudio != 0) AUDIO_startPause();
}
void AUDIO_resume() {
    // Regaining the window focus while a menu holds the pause must not start the match sounds;
    // that hold ends in onMenuEvent.
    if (gAudio != 0) AUDIO_releasePauseUnlessHeld();
}
void AUDIO_pauseForMenu() {
    if (gAudio == 0) return;
    AUDIO_holdPause();
    CHANTS_hold();
    AUDIO_pauseCommentary();
}

bool AUDIO_isMusicPlaylistOn() {
    // This and the four music calls below do not ask gAudio, so they reach the player even when
    // AUDIO_init returned before its Init.
    return Audio::MusicPlayer::Instance().IsPlaylist();
}
void AUDIO_fadeOutMusic() {
    Audio::MusicPlayer::Instance().FadeOut(1000);
}
bool AUDIO_isMusicFading() {
    return Audio::MusicPlayer::Instance().IsFading();
}
bool AUDIO_isMusicIdle() {
    return !Audio::MusicPlayer::Instance().Playing();
}
void AUDIO_stopMusic() {
    Audio::MusicPlayer::Instance().Stop();
}
void AUDIO_startLoadingMusic() {
    if (gAudio == 0) return;
    SOUNDBANKS_loadLoadingMusic();
    // The bank has to be loaded before its loop starts. AUDIO_stopLoadingMusic must name the same
    // loop, 16; it stops the loop and does not unload the bank.
    AUDIO_startLoop(16);
}
void AUDIO_stopLoadingMusic() {
    if (gAudio != 0) AUDIO_stopLoop(16);
}
