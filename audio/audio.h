// The game audio facade called by the game flow.
#pragma once
#include <cstdint>

void AUDIO_init();
void AUDIO_shutdown();
void AUDIO_update(int frontEnd);
void AUDIO_loadFrontEndBank();
void AUDIO_unloadFrontEndBank();
void AUDIO_loadMatchBanks(void (*progress)());
void AUDIO_startMatch();
void AUDIO_unloadMatch();
void AUDIO_initSpeech();
// The 100 Hz tick count the speech library ages its requests by (null: the core timer). A
// headless run hands it its frame-stepped clock, so that which lines are said, and when, does
// not depend on how fast the machine plays the match.
void AUDIO_setSpeechClock(uint32_t (*ticks)());
uint32_t (*AUDIO_speechClock())();
bool AUDIO_isMusicPlaylistOn();
void AUDIO_fadeOutMusic();
bool AUDIO_isMusicFading();
bool AUDIO_isMusicIdle();
void AUDIO_stopMusic();
void AUDIO_startLoadingMusic();
void AUDIO_stopLoadingMusic();
// Commentary volume 0..100: the share of "SPEECH_VOLUME" the commentary is spoken at (0 keeps
// it silent).
void AUDIO_setCommentaryVolume(int volume);
// Effect volume 0..100: scales "MASTER_SFX" into the master volume of the effect mix.
void AUDIO_setSfxVolume(int volume);
// Re-reads the effect mix file and keys and applies them.
void AUDIO_applySfxMix();
void AUDIO_playFrontEndSoundById(int id);
// Window focus lost and regained; the in-match menu opened (event 185 closes it).
void AUDIO_suspend();
void AUDIO_resume();
void AUDIO_pauseForMenu();
// The player-call voice group of a team.
int AUDIO_voiceGroupOf(int teamId);
// The story moment type bound for commentary at start-up.
int STORY_getMomentType();

namespace Audio {
class RadioContextProvider;
class RadioStationImpl;
// The season story's radio station (audio/music/radio_station.h): the process-wide station,
// made on first use; Destroy releases it at once and frees it.
struct RadioStation {
    static RadioStationImpl& Instance();
    static void Start(const RadioContextProvider* context);
    static void Update(int frontEnd);
    static void Stop(int mode);
    static bool IsOn();
    static void SetVolume(int percent);
    static void Destroy();
};
} // namespace Audio
