// The commentary's shared state, for its own sources.
#pragma once
#include "audio/stream_channel.h"

#include <cstdint>

struct SpeechClipEntry;

namespace commentary {

constexpr int kClipTableEntries = 2400;
constexpr int kHeaderPoolBytes = 100000;

struct ClipEntry {
    int32_t key;
    int32_t dataOffset;
};

struct Speech {
    Speech() {
        for (ClipEntry& c : clips)
            c = {-1, 0};
    }
    int speechSwitch = 0; // bound to "SPEECH"
    uint32_t seed = 0;
    int volume = 0;
    bool clipPlaying = false;
    bool paused = false;
    bool initialised = false;
    AUDIO_StreamChannel stream;
    // Clip archives of the match.
    ClipEntry clips[kClipTableEntries];
    char dataPath[64] = {};
    int32_t silenceOffset = 0;
    char language[4] = "eng";
    void* bank = nullptr;
    SpeechClipEntry* table = nullptr;
    uint8_t* headerPool = nullptr;
    // The speech entry's window and last line.
    int earlyWindow = 0;
    int lastType = -1;
    int32_t lastFirstArgument = -1;
};

Speech& speech();

} // namespace commentary
