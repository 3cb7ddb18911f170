// A stream channel of the game audio, and the speech timing value.
#pragma once
#include <cstdint>

struct AUDIO_StreamChannel {
    int32_t streamHandle = -1;
    // True when the channel's stream handle is not -1.
    bool isOpen() const { return streamHandle != -1; }
};

// Set before main: the timer rate times 0.5, truncated. The timer does not run yet (rate 0), so
// the value is 0; the speech start-up hands it to the speech layer.
extern const int32_t AUDIO_speechTimingValue;
