// Sound streams: long sounds played from a stream buffer as they are read, without holding them
// whole. Each stream queues play requests (stream files or a caller's buffer requests), reads
// their chunks, starts one voice group per header and hands the data chunks to it through a ring;
// chunks go back to the buffer once every channel has played them.
#pragma once
#include <cstdint>

struct SndPlayParams;
struct StreamReader;

struct SndStreamStatus {
    int32_t pending;     // requests queued and not finished
    int32_t firstHandle; // the first pending request (0 with none)
    int32_t msBuffered;
};

struct SndStreamPosition {
    int32_t state; // 3 unknown or finished, 0 no data yet, 1 queued, 2 playing
    int32_t msPlayed;
    int32_t msLeft;
    int32_t msQueued;
};

// The stream index, -9 (no free slot, or memory too small) or -10.
int SND_createStream(const SndPlayParams* params, int requests, int packets, void* memory,
                     int bytes);
int SND_createStreamOnBuffer(StreamReader* buffer, const SndPlayParams* params, int requests,
                             int packets, void* memory, int bytes);
int SND_getStreamBufferSize(int requests, int packets);
int SND_getStreamRecordSize(int requests, int packets);

// The request handle, -13 (no free request), -1 (refused by the buffer), -8, -10.
int SND_playStreamFile(int stream, int prerollMs, const char* path, int offset);
int SND_playStreamRequest(int stream, int prerollMs, int bufferRequest);
int SND_setStreamPreroll(int requestHandle, int ms);
int SND_stopStream(int stream);
int SND_destroyStream(int stream);
int SND_getStreamStatus(int stream, SndStreamStatus* out);
int SND_getStreamPosition(int requestHandle, SndStreamPosition* out);
// Every channel slot to volume 0..127, at once (ramp below 1 ms) or over rampMs.
int SND_setVoiceVolume(int stream, int rampMs, int volume);
// One slot (0..5, -1 all) to volume 0..1 at once.
int SND_setStreamVolume(int stream, int slot, float volume);
int SND_getVolume(int stream);
// Stored in the stream (a later voice starts with them) and applied to its running voice; values
// are held in range: pitch 4.12 up to 0x4000, send (bus 0 only; others -8) and level 0..127,
// stretch, low-pass and filter 0..0xFFFF.
int SND_setStreamPitch(int stream, int factor);
int SND_setStreamPan(int stream, int angle, int elevation);
int SND_setStreamSend(int stream, int bus, int level);
int SND_setStreamStretch(int stream, int value);
int SND_setStreamLowPass(int stream, int value);
int SND_setStreamFilter(int stream, int value);
int SND_setStreamLevel(int stream, int level);

// An effect node a stream header may name by its id (SND_ITEM_EFFECT): the descriptor is copied;
// null removes the id. 0, -8 for id 0, -9 when the table of 8 is full. A header naming an id with
// nothing registered plays without the effect and says so (SND_streamLastError).
struct SndEffectDescriptor;
int SND_registerStreamEffect(int32_t id, const SndEffectDescriptor* descriptor);

// The stream service (every core timer tick, under the lock); a module tick of the volume ramps.
void SND_serviceStreams();
void SND_tickStreamRamps();
// Delivers the notifications the last mix queued (samples played, chunks done).
void SND_deliverStreamNotifications();
// The message of the last damaged chunk a stream refused ("" when none).
const char* SND_streamLastError(int stream);
// Whether a request's pre-roll still holds it: -1 always; a positive pre-roll while fewer
// milliseconds than it are buffered, the buffer is not stalled and more data may still come. A
// format without a byte rate is never held.
bool SND_streamPrerollHolds(int prerollMs, uint32_t bufferedBytes, uint32_t bytesPerSecond,
                            bool stalled, bool moreMayCome);
