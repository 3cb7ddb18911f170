// A stream channel of the game audio: one named stream of the sound library with its own buffer,
// hiding the library's lock, status records and path rules behind calls with simple results; and
// the speech timing value.
#pragma once
#include <cstdint>

struct AUDIO_StreamChannel {
    int32_t streamHandle = -1;
    void* streamBuffer = nullptr;

    // True when the channel's stream handle is not -1.
    bool isOpen() const { return streamHandle != -1; }
    // The stream's handle, or the library's error (the channel stays closed then).
    int open(const char* name, int requestSlots, int ringPackets, int extraBytes,
             uint32_t memoryFlags);
    void close();
    // True when no request is pending (a closed channel is idle).
    bool isIdle() const;
    // Whether the stream is about to run out: no request pending, or one (isNearEnd) or any
    // (isEnding) pending with its request in force finished or fewer than ms left.
    bool isNearEnd(int ms) const;
    bool isEnding(int ms) const;
    // Queues the file (resolved on the data search path) from byte offset `argument`; the request
    // handle or the library's error.
    int play(const char* path, int argument);
    // Volume 0..127 (held in that range) over rampMs; nothing on a closed channel.
    void setVolume(int volume, int rampMs);
    int getVolume() const;
    void stop();
};

// The rule of isNearEnd (pendingLimit 1) and isEnding (0: any number): true with no request
// pending, false with more than pendingLimit, else true when the request in force is finished or
// unknown (position state 3) or playing (2) with fewer than ms left.
bool AUDIO_streamNearEnd(int pending, int pendingLimit, int positionState, int msLeft, int ms);

// Set before main: the timer rate times 0.5, truncated. The timer does not run yet (rate 0), so
// the value is 0; the speech start-up hands it to the speech layer.
extern const int32_t AUDIO_speechTimingValue;
