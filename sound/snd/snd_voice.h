// Voices: each plays one channel of a bank zone (or of a stream). Play requests allocate them by
// priority and age; every 10 ms render tick they advance their envelopes and modulation and hand
// pitch, gain and speaker gains to their back-end (the software mixer; hardware kinds have no
// buffers on our outputs).
#pragma once
#include <cstdint>

struct SndZone;
struct SndChannelData;

struct SndPlayParams {
    uint8_t volume;
    uint8_t bendPosition;
    uint8_t note;
    uint8_t velocity;
    uint8_t level;
    uint8_t send;
    uint8_t unused[2];
    uint16_t panAngle;
    int16_t elevation;
    uint16_t pitchFactor; // 4.12
    uint16_t stretchFactor;
    uint16_t reserved[2];
    uint16_t lowPass;
    uint16_t filter;
};

struct SndBackend;

struct SndVoice {
    int32_t handle;           // the lead's handle; -1 for the other channel voices
    int16_t channelVoices[6]; // lead only
    int16_t sound, bank;      // bank -1 for stream voices
    uint32_t sampleLength, loopEnd;
    int16_t panAngle, elevation;
    uint32_t sampleRate;
    uint8_t codec, channels;
    uint16_t kind;
    uint8_t group, groupMarker;
    int16_t lead; // -1 for a lead
    uint8_t priority, zoneVolume;
    uint32_t age;
    float volume;
    int32_t envIncrement, envLevel, envTicks; // 16.16
    float gain;
    int16_t zonePan;
    uint8_t lowFrequency;
    int16_t angleOffsets[6]; // lead
    uint8_t envPointCount, envPoint;
    uint8_t level, zoneSend, playSend;
    int16_t busSend;
    uint8_t bendPosition, tremoloLength, vibratoLength, tremoloPosition, vibratoPosition;
    uint8_t state; // 0 free, 1 playing, 2 ended but held for its play group
    uint16_t stretch;
    const uint8_t* envelope;
    const uint8_t* volumeCurve;
    const uint8_t* bendCurve;
    const uint8_t* tremolo;
    const uint8_t* vibrato;
    int16_t vibratoDepth, bendRange, basePitch;
    uint32_t centsCache; // 4.12; 0: compute again
    uint16_t pitchMultiplier, finalPitch;
    uint16_t pausedMultiplier; // what a pause took away, given back on resume
    uint8_t sendLevels[2];     // per-send levels of the control operations
    // The driver record.
    float speakerGain[6];
    const SndBackend* backend;
};

enum { SND_VOICE_FREE = 0, SND_VOICE_PLAYING = 1, SND_VOICE_HELD = 2 };

int SND_initPlayParams(SndPlayParams* params);
// The handle of the last voice group started; -10, -8 (bad bank or sound), -9 (no zone matched or
// no voice could start it).
int SND_playBankSound(int bank, int sound, const SndPlayParams* params);

// The channel data of a bank zone: each channel's data at the image plus its offset, its loop
// data at the image plus channel 1's offset plus its loop offset; each may be read up to the end
// of the image of bytes bytes (nothing when it starts past it).
SndChannelData SND_bankZoneData(const SndZone& zone, const uint8_t* image, uint32_t bytes);
// Starts the voices of a stream described as a zone (channels, codec, rate, kinds, stretch data,
// angle offsets) at priority 101: they take the weakest voices and are never taken themselves.
// The handle, or -9 (no kind could start it: a hardware 3-D kind has no sample for a stream), -10.
int SND_startStreamVoice(const SndZone& stream, const SndPlayParams* params);

// The voice a handle resolves to (its lead), or -8.
int SND_resolveHandle(int handle);
SndVoice* SND_voice(int index);
int SND_voiceCount();

// By handle, under the lock: stop the handle's play group; set the pitch multiplier of every lead
// voice of the group; set and read the volume (0..127) of every channel voice.
int SND_stopHandle(int handle);
int SND_setHandlePitchMultiplier(int handle, uint16_t multiplier);
int SND_setHandleVolume(int handle, int volume);
int SND_handleVolume(int handle);
// A pause silences and freezes the handle's voices; a resume gives back the pitch multiplier the
// pause took, then sets the final pitch (4.12) and the volume (0..0x7FFF) it is given.
int SND_pauseHandle(int handle);
int SND_resumeHandle(int handle, int pitch, int volume);

// The voice setters, by voice table index: 0 final pitch, 1 stretch, 2 volume, 3 pan angle,
// 4 elevation, 5 play send, 6 low-pass, 7 filter, 8 level; 9 to 11 do nothing.
using SndVoiceSetter = void (*)(int voice, int value);
extern const SndVoiceSetter SndVoiceParamSetters[12];

// Stops every voice playing a sound of the bank.
void SND_stopBankVoices(int bank);
// The software mixer's report of a voice whose data ended.
void SND_mixVoiceEnded(int mixVoice);
// Advances every voice by one render tick and the library's tick count.
void SND_advanceVoices();

// Pitch, gain and speaker placement of one voice, sent to its back-end.
void SND_sendPitch(int voice);
void SND_applyGain(int voice);
void SND_placeVoice(int voice);
// The effect send of bus 0, recomputed and sent.
void SND_sendEffect(int voice);

// 4096 * 2^(cents / 1200) in 4.12, by the library's table.
uint32_t SND_centsFactor(int32_t cents);
// The library's pan tables: entry i of output k is its gain 0..255 at angle i * 360 / 256.
uint8_t SND_panTable(int output, int index);
// The angle of channel ch of a sample of channels channels on the current speaker layout.
uint16_t SND_speakerAngle(int channels, int channel);

// The library's start and stop: the voice table and pan tables.
int SND_voicesInit();
void SND_voicesShutdown();
