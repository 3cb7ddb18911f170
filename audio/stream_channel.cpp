/*
 * Wraps one stream of the sound library together with the memory it runs in. Opening sizes and
 * allocates that memory and creates the stream silent; files are then queued by path, and closing
 * gives both back. Status, position and volume calls are bracketed by the library's lock, while
 * creating, queuing, stopping and destroying are called without it here. The handle, -1 when
 * closed, is the state the methods share.
 */
#include "audio/stream_channel.h"

#include "platform/mem/mem.h"
#include "platform/timer.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_stream.h"
#include "sound/snd/snd_voice.h"
#include "system/alloc_tagged.h"
#include "system/data_paths.h"
#include "port/os/file_lookup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

const int32_t AUDIO_speechTimingValue = int32_t(TIMER_getrate() * 0.5);

// Expects a closed channel, since the handle and buffer are overwritten. Both are stored only once
// the stream exists, so a failure leaves them as they were.
int AUDIO_StreamChannel::open(const char* name, int requestSlots, int ringPackets, int extraBytes,
                              uint32_t memoryFlags) {
    const int needed = SND_getStreamBufferSize(requestSlots, ringPackets);
    if (needed <= 0 || extraBytes < 0) return SND_ERR_NO_SLOT;
    const int size = needed + extraBytes;
    void* block = System::AllocTagged("Audio", name, size, memoryFlags, 16, 0);
    if (!block) return SND_ERR_NO_MEMORY;
    SndPlayParams params;
    SND_initPlayParams(&params);
    params.volume = 0;
    const int handle = SND_createStream(&params, requestSlots, ringPackets, block, size);
    if (handle < 0) {
        // No stream took the block, so it is still ours to free.
        MEM_free(block);
        return handle;
    }
    streamHandle = handle;
    streamBuffer = block;
    SND_lock();
    SND_setVoiceVolume(handle, 0, 0);
    SND_unlock();
    return handle;
}

void AUDIO_StreamChannel::close() {
    // The stream goes before the memory it was created in. Both fields are reset, so a second
    // close does nothing.
    if (streamHandle != -1) SND_destroyStream(streamHandle);
    streamHandle = -1;
    if (streamBuffer) MEM_free(streamBuffer);
    streamBuffer = nullptr;
}

bool AUDIO_StreamChannel::isIdle() const {
    SndStreamStatus status{};
    SND_lock();
    SND_getStreamStatus(streamHandle, &status);
    SND_unlock();
    return status.pending == 0;
}

// With ms 500, one request playing with 300 left gives true, and with exactly 500 left false. Two
// pending give false under limit 1, but under limit 0 the position decides.
bool AUDIO_streamNearEnd(int pending, int pendingLimit, int positionState, int msLeft, int ms) {
    if (pending == 0) return true;
    if (pendingLimit != 0 && pending > pendingLimit) return false;
    return positionState == 3 || (positionState == 2 && msLeft < ms);
}

namespace {

bool nearEnd(int handle, int ms, int pendingLimit) {
    SndStreamStatus status{};
    SndStreamPosition pos{};
    SND_lock();
    SND_getStreamStatus(handle, &status);
    // Read under the same lock as the status, so firstHandle still matches. With nothing pending,
    // the position stays zeroed and the rule answers before using it.
    if (status.pending > 0) SND_getStreamPosition(status.firstHandle, &pos);
    SND_unlock();
    return AUDIO_streamNearEnd(status.pending, pendingLimit, pos.state, pos.msLeft, ms);
}

} // namespace

bool AUDIO_StreamChannel::isNearEnd(int ms) const {
    return nearEnd(streamHandle, ms, 1);
}

bool AUDIO_StreamChannel::isEnding(int ms) const {
    return nearEnd(streamHandle, ms, 0);
}

int AUDIO_StreamChannel::play(const char* path, int argument) {
    if (!path) return SND_ERR_BAD_HANDLE;
    char resolved[1024];
    if (!DATAFILE_resolveName(resolved, path, sizeof resolved)) {
        // A track in no folder of the search path is looked for, and named when it is missing,
        // where the data set keeps it: the data root, not the save folder's candidate.
        std::string relative = port::shownPath(path);
        // A path starting with a slash is used as it stands; one too long for the buffer is cut.
        std::snprintf(resolved, sizeof resolved, "%s%s",
                      relative[0] == '/' ? "" : DATAPATH_getFolder(DATAPATH_INSTALL),
                      relative.c_str());
    }
    return SND_playStreamFile(streamHandle, 0, resolved, argument);
}

void AUDIO_StreamChannel::setVolume(int volume, int rampMs) {
    if (streamHandle == -1) return;
    // Held at 0 too: a negative volume would give a negative gain.
    volume = std::clamp(volume, 0, 127);
    SND_lock();
    SND_setVoiceVolume(streamHandle, rampMs, volume);
    SND_unlock();
}

int AUDIO_StreamChannel::getVolume() const {
    SND_lock();
    const int v = SND_getVolume(streamHandle);
    SND_unlock();
    return v;
}

// Handle and buffer are kept, so the channel stays open.
void AUDIO_StreamChannel::stop() {
    if (streamHandle == -1) return;
    SND_stopStream(streamHandle);
}
