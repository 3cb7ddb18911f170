// Sound banks and mixes: which audio modules the game loads from the bank archive, when, and how
// the effect mix (the volume and intensity parameters of the audio project) is set from the
// settings files. The bank set owns the two audio archives, the audio project, the parameter map,
// the thirteen bank slots and the stream players' memory of the match.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SOUNDBANKS_KINDS = 13;
constexpr int AUDIO_MIX_ROWS = 41;
constexpr int SOUNDBANKS_STREAM_BYTES = 0x53000;

// Where the bank set gets its files and memory. The game's own hooks read the data path and
// the memory classes; tests install their own.
struct AudioFileHooks {
    int (*mount)(const char* path); // an archive id, 0 on failure
    void (*unmount)(int archive);
    void* (*load)(const char* path, size_t* size); // null when absent or unreadable
    bool (*exists)(const char* path);
    void* (*alloc)(const char* tag, uint32_t bytes);
    void (*free)(void* block);
};
// Null restores the game's hooks.
void AUDIO_setFileHooks(const AudioFileHooks* hooks);
const AudioFileHooks& AUDIO_fileHooks();

// Binds the settings, mounts the archives, registers the audio project, binds the parameter map
// and sets the front-end parameters; false when "SFX" is 0 or a step failed (the bank set then
// stays without banks, silent).
bool SOUNDBANKS_init();
// Unloads every module, then the parameter map and the audio project, then the archives.
void SOUNDBANKS_release();
bool SOUNDBANKS_enabled();
// Loads one bank kind into its slot; its module key, or a negative result (silent).
int SOUNDBANKS_loadBank(int kind);
void SOUNDBANKS_unloadBank(int kind);
void SOUNDBANKS_loadMatchBanks(int homeTeam, int awayTeam, int homeVoice, int awayVoice);
void SOUNDBANKS_unloadMatch();
void SOUNDBANKS_loadFrontEndBank();
void SOUNDBANKS_unloadFrontEndBank();
void SOUNDBANKS_loadLoadingMusic();
// The module key in a kind's slot (-1 none) and the bank file name chosen for it (for tests and
// diagnostics: "" when the kind has never been loaded).
int SOUNDBANKS_moduleKey(int kind);
const char* SOUNDBANKS_bankFile(int kind);
// The last match's voice groups.
int SOUNDBANKS_voiceGroup(int side);

// Settings read by the dispatcher.
bool SOUNDBANKS_duckerOn();
int SOUNDBANKS_shotMissedDistance();
void SOUNDBANKS_setShotMissedDistance(int value);
int SOUNDBANKS_turnoverDelay();
int& SOUNDBANKS_playerCallsCountdown();
// Stadium classes of the settings key "STADIUM", and the match kind's practice flag.
bool SOUNDBANKS_smallStadium();
bool SOUNDBANKS_trainingGround();
bool SOUNDBANKS_whistlingCrowd();
bool SOUNDBANKS_practice();

// The effect mix.
void AUDIO_readSfxMix();
void AUDIO_readMixKeys();
void AUDIO_applyMixValues();
void AUDIO_setMixValue(int row, int32_t value);
void AUDIO_storeMixValue(int row, int32_t value);
int32_t AUDIO_mixValue(int row);
// The settings key of a mix row ("SFX_KICK", "_PRACTICE_PITCH_AMBIENCE").
const char* AUDIO_mixKey(int row, char* out, size_t size);
void AUDIO_setSfxScale(float scale);
float AUDIO_sfxScale();
// Runs an "audiomix.dat" program of bytes bytes; reading stops at the end of the bytes.
void AUDIO_runMixProgram(const uint8_t* bytes, size_t size);

// "data/audio/" + name when that exists, else "|" + name; null when neither loads.
void* AUDIO_loadAudioFile(const char* name, size_t* size);
// A member of the bank archive.
void* AUDIO_loadBankImage(const char* name, size_t* size);
void AUDIO_freeAudioFile(void* block);
