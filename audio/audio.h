// The game audio facade called by the game flow.
#pragma once

void AUDIO_init();
void AUDIO_shutdown();
void AUDIO_update(int frontEnd);
void AUDIO_loadFrontEndBank();
void AUDIO_unloadFrontEndBank();
void AUDIO_loadMatchBanks(void (*progress)());
void AUDIO_startMatch();
void AUDIO_unloadMatch();
void AUDIO_initSpeech();
bool AUDIO_isMusicPlaylistOn();
void AUDIO_fadeOutMusic();
bool AUDIO_isMusicFading();
bool AUDIO_isMusicIdle();
void AUDIO_stopMusic();
void AUDIO_startLoadingMusic();
void AUDIO_stopLoadingMusic();
// The story moment type bound for commentary at start-up.
int STORY_getMomentType();

namespace Audio {
struct RadioStation {
    static bool IsOn();
    static void Stop(int mode);
};
} // namespace Audio
