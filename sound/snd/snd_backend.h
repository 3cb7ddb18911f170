// Voice back-ends: the operations a voice calls once started. Software voices mix through the
// software mixer, one mix voice per channel; the hardware kinds need hardware buffers, which no
// output of ours offers, so they never start (the voice layer falls back to the next kind).
#pragma once
#include <cstdint>

struct SndZone;

struct SndBackend {
    void (*stop)(int voice);
    void (*pitch)(int voice, uint32_t pitch);
    void (*stretch)(int voice, uint16_t stretch);
    void (*send)(int voice, int level);
    void (*lowPass)(int voice, uint32_t hz);
    void (*highPass)(int voice, uint32_t hz);
    int32_t (*framesPlayed)(int voice);
};

const SndBackend* SND_softwareBackend();

// Where each channel's sample data and loop data lie (null for a stream's voices), and how many
// bytes may be read there: the decoders of compressed kinds never read past them.
struct SndChannelData {
    const uint8_t* data[6];
    const uint8_t* loopData[6];
    uint32_t dataBytes[6];
    uint32_t loopDataBytes[6];
};

// Builds the mix voices of a lead's channels for a zone; 0, or -9 when a channel's chain cannot
// be made (the ones made are stopped).
int SND_softwareStart(int lead, const SndZone& zone, const SndChannelData& data);
// Sets the started mix voices running.
void SND_softwareRun(int lead);
// Hardware kinds: -7 for a zone of more than one channel, -15 without a zone, else -9 (no
// hardware buffers).
int SND_hardwareStart(int lead, uint16_t kind, const SndZone* zone);
