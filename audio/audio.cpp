#include "audio/audio.h"

#include "platform/error.h"
#include "platform/maths.h"
#include "platform/mem/mem.h"
#include "sound/snd/snd.h"
#include "system/settings_database.h"

#include <initializer_list>

namespace {

constexpr int kLibraryHeapBytes = 0x40000;
// Bound to "AUDIO": 0 runs the whole program silent, with no sound device opened.
int gAudio = 0;
void* gLibraryHeap = nullptr;

} // namespace

// The sound library's part of the start-up; the module registry, banks, speech, chants and music
// join it as they are built.
void AUDIO_init() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.BindInt("AUDIO", &gAudio);
    if (gAudio == 0) {
        for (const char* key : {"SFX", "SPEECH", "CHANTS", "MUSIC"})
            db.SetInt(key, 0);
        return;
    }
    if (SND_isInitialised()) return;
    SndConfig config;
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
    }
}

void AUDIO_shutdown() {
    if (gAudio == 0) return;
    if (SND_isInitialised()) {
        const int peak = SND_shutdown();
        PRINT_channel(PRINT_CHANNEL_PROGRESS,
                      "AUDIO_shutdown - sound library stopped, heap peak %d%%\n", peak);
    }
    if (gLibraryHeap) {
        MEM_free(gLibraryHeap);
        gLibraryHeap = nullptr;
    }
}
void AUDIO_update(int) {}
void AUDIO_loadFrontEndBank() {}
void AUDIO_unloadFrontEndBank() {}
void AUDIO_loadMatchBanks(void (*)()) {}
void AUDIO_startMatch() {}
void AUDIO_unloadMatch() {}
bool AUDIO_isMusicPlaylistOn() {
    return false;
}
void AUDIO_fadeOutMusic() {}
bool AUDIO_isMusicFading() {
    return false;
}
bool AUDIO_isMusicIdle() {
    return true;
}
void AUDIO_stopMusic() {}
void AUDIO_startLoadingMusic() {}
void AUDIO_stopLoadingMusic() {}
int STORY_getMomentType() {
    return 0;
}

namespace Audio {
bool RadioStation::IsOn() {
    return false;
}
void RadioStation::Stop(int) {}
} // namespace Audio
