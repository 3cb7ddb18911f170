// The environment network: the software reverberation, a graph of filter and effect nodes built
// from an environment image. It reads the mixer's send buffer (every voice with a send gain is
// mixed into it) and adds its outputs into the output planes once per block. An image holds one
// graph per output count from 1 to 6; the one that fits the mixer's outputs is built.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SND_ENV_HEADER_BYTES = 56;
constexpr uint32_t SND_ENV_IDLE_BLOCKS = 3000;

enum SndEnvNodeType : int {
    SND_ENV_INPUT = 0,
    SND_ENV_ONE_POLE = 1,
    SND_ENV_FIR_LOW = 2,
    SND_ENV_FIR_HIGH = 3,
    SND_ENV_FIR_BAND = 4,
    SND_ENV_RESONATOR = 5,
    SND_ENV_GAIN = 6,
    SND_ENV_ALL_PASS = 7,
    SND_ENV_SUM = 8,
    SND_ENV_TEE = 9,
};

// Bytes of a node record of a type; 0 for an unknown type.
int SND_envNodeBytes(int type);

// Builds the network of the image for the mixer's outputs at the output rate and installs its
// per-block callback (dormant until a voice feeds the send). 0, or a negative error with a
// message when the image is damaged (its counts, node types, edges or tags outside what it
// holds) or the library heap is full; nothing is left loaded then.
int SND_loadEnvironment(int rate, const void* image, size_t size);
void SND_unloadEnvironment();
bool SND_environmentLoaded();
// The per-block callback: reads and clears the send buffer, adds the outputs into the planes.
void SND_runEnvironment(int count, float* send, float* const planes[]);
// The graph size the loaded network was built for (0 when none).
int SND_environmentGraphSize();

// The effect-bus record of the software network: kind 1 with an image loads it when applied.
void SND_setEnvironmentBus(int kind, const void* image, size_t size);
// Applies the effect buses: bit 0x10 the hardware environment (none here), bit 4 the software
// network by its record's kind.
void SND_applyEnvironment(int flags);
