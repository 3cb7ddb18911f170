#include "audio/audio.h"

// Least bodies: silent until game audio is built.
void AUDIO_init() {}
void AUDIO_shutdown() {}
void AUDIO_update(int) {}
void AUDIO_loadFrontEndBank() {}
void AUDIO_unloadFrontEndBank() {}
void AUDIO_loadMatchBanks(void (*)()) {}
void AUDIO_startMatch() {}
void AUDIO_unloadMatch() {}
void AUDIO_initSpeech() {}
bool AUDIO_isMusicPlaylistOn() { return false; }
void AUDIO_fadeOutMusic() {}
bool AUDIO_isMusicFading() { return false; }
bool AUDIO_isMusicIdle() { return true; }
void AUDIO_stopMusic() {}
void AUDIO_startLoadingMusic() {}
void AUDIO_stopLoadingMusic() {}
int STORY_getMomentType() { return 0; }

namespace Audio {
bool RadioStation::IsOn() { return false; }
void RadioStation::Stop(int) {}
} // namespace Audio
