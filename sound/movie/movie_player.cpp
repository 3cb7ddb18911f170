/*
 * Plays a movie from a file or from memory: video chunks go from a stream buffer to a codec, sound
 * chunks to a sound-library stream, and a clock pulled towards the sound decides when the next
 * picture is due. Open makes the buffers and queues or loads the source; Start must follow it, and
 * sets up the sound and decodes picture 0. That first decode reaches NextChunk through the frame
 * source, and NextChunk installs the codec that suits the chunk it meets. After that
 * IsNextFrameDue and GetFrame work in turn on the shared position and current picture number,
 * until Close.
 */
#include "sound/movie/movie_player.h"

#include "platform/async_file.h"
#include "platform/error.h"
#include "platform/file_device.h"
#include "platform/stream_buffer.h"
#include "platform/timer.h"
#include "port/os/clock.h"
#include "sound/movie/captions.h"
#include "sound/movie/mad_codec.h"
#include "sound/movie/vp6_codec.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_stream.h"

#include <cstdlib>
#include <new>

namespace movie_player_detail {
uint64_t (*gMoviePlayerClock)() = nullptr;
}

void AV_setMovieClock(uint64_t (*now)()) {
    movie_player_detail::gMoviePlayerClock = now;
}

namespace AV {

namespace {

constexpr uint32_t kMoviePlayerSoundKey = 0x4353; // "SC" read as a little-endian word
constexpr int kMoviePlayerDriftLimitMs = 264;
// Waiting for the file: a few quick retries, then about five seconds in 1 ms naps.
constexpr int kMoviePlayerQuickSpins = 64;
constexpr int kMoviePlayerSpinLimit = kMoviePlayerQuickSpins + 5000;

// The context is the address of the request handle, so the clock follows whichever request the
// player holds now. Early on the latency can exceed the time played; Apply ignores the negative
// result, since it takes readings above lastSound, which starts at 0.
bool moviePlayerLibrarySoundClock(void* context, int* ms) {
    const int request = *static_cast<const int*>(context);
    SndStreamPosition position{};
    SND_lock();
    const int rc = SND_getStreamPosition(request, &position);
    const int latency = SND_getOutputLatency();
    SND_unlock();
    if (rc < 0 || position.state == 3) return false;
    *ms = position.msPlayed - latency;
    return true;
}

uint64_t moviePlayerNowNs() {
    using movie_player_detail::gMoviePlayerClock;
    return gMoviePlayerClock ? gMoviePlayerClock() : port::clockNowNs();
}

int moviePlayerRequestState(StreamReader* buffer, int handle) {
    return buffer && handle ? STRM_requeststate(buffer, handle) : STRM_REQUEST_FREE;
}

} // namespace

void MovieClock::Reset() {
    lastNs = moviePlayerNowNs();
    elapsedMs = 0;
    remainderNs = 0;
    rate = 4096;
}

// Scales the time since the last call by the current rate and carries what is left below a
// millisecond. At rate 4096, a step of 1,500,000 ns adds 1 ms and keeps 500,000; a further 700,000
// ns makes 1,200,000, which adds 1 ms and keeps 200,000. Dropping the remainder would make
// frequent calls lose time.
void MovieClock::Update() {
    const uint64_t now = moviePlayerNowNs();
    const int64_t delta = int64_t(now - lastNs) * rate / 4096 + remainderNs;
    lastNs = now;
    elapsedMs += delta / 1000000;
    remainderNs = delta % 1000000;
}

// Keeps the first message, since later failures are often consequences of it. Close leaves the
// message alone, so it can still be read after a failed Open; the next Open clears it.
void MoviePlayer::Fail(const char* message) {
    if (!*error_) {
        error_ = message;
        PRINT_printf("%s\n", message);
    }
}

bool MoviePlayer::Open(const void* source, int sizeOrKey, int videoBufferBytes, int kind,
                       bool muted) {
    return Open(source, sizeOrKey, videoBufferBytes, nullptr, 0, 0, kind, muted);
}

// Index 0 is the video or interleaved source, 1 the separate sound. A whole-file load is merely
// started here: it has no stream request until Start collects the loaded block and queues it as
// memory.
bool MoviePlayer::OpenSource(StreamReader* buffer, const void* source, int sizeOrKey, int which) {
    if (kind_ == kLoadWhole) {
        loads_[which] = ASYNCFILE_initialised() ? ASYNCFILE_load(static_cast<const char*>(source),
                                                                 AV_memoryHooks().memType)
                                                : 0;
        return loads_[which] > 0;
    }
    if (kind_ == kStreamFile)
        requests_[which] = STRM_queuefile(buffer, static_cast<const char*>(source), 0, 0);
    else
        requests_[which] = STRM_queuememory(buffer, source, sizeOrKey, 0);
    return requests_[which] != 0;
}

bool MoviePlayer::Open(const void* videoSource, int videoSizeOrKey, int videoBufferBytes,
                       const void* soundSource, int soundSizeOrKey, int soundBufferBytes, int kind,
                       bool muted) {
    Close();
    error_ = "";
    if (!AV_memoryHooks().allocate || !AV_memoryHooks().free) {
        SYS_debugbreak();
        Fail("movie: no memory hooks are installed");
        return false;
    }
    if (!videoSource) {
        Fail("movie: no source");
        return false;
    }
    separate_ = soundSource != nullptr;
    kind_ = kind == kStreamFile || kind == kLoadWhole ? kind : kMemory;
    // Without a working sound library the movie counts as muted, so the later steps need to test
    // just this flag.
    muted_ = muted || !SND_isInitialised();
    sources_[0] = videoSource;
    sizes_[0] = videoSizeOrKey;
    sources_[1] = soundSource;
    sizes_[1] = soundSizeOrKey;
    const int routes = 2;
    // An interleaved movie needs a second reader on the same buffer for its sound.
    const int readers = separate_ ? 1 : 2;
    videoMemory_ = AV_alloc("AV::VideoStreamBuffer", videoBufferBytes, 16);
    videoBuffer_ =
        videoMemory_ ? STRM_create(2, routes, readers, videoMemory_, videoBufferBytes) : nullptr;
    if (!videoBuffer_) {
        Fail("movie: the video stream buffer could not be made");
        Close();
        return false;
    }
    // Sound chunks go to reader 2, which Start hands to the sound stream, and the rest to reader
    // 1. A muted movie discards them on arrival, because nobody would drain reader 2 and the
    // buffer would fill.
    if (!separate_) {
        STRM_setroute(videoBuffer_, 1, 0xFFFF, kMoviePlayerSoundKey, muted_ ? STRM_DISCARD : 2);
        STRM_setroute(videoBuffer_, 2, 0, 0, 1);
    } else {
        // With separate sources, sound chunks inside the video file are dropped, and so is
        // whatever is not sound in the sound file.
        STRM_setroute(videoBuffer_, 1, 0xFFFF, kMoviePlayerSoundKey, STRM_DISCARD);
        STRM_setroute(videoBuffer_, 2, 0, 0, 1);
        soundMemory_ = AV_alloc("AV::AudioStreamBuffer", soundBufferBytes, 16);
        soundBuffer_ =
            soundMemory_ ? STRM_create(2, 2, 1, soundMemory_, soundBufferBytes) : nullptr;
        if (!soundBuffer_) {
            Fail("movie: the sound stream buffer could not be made");
            Close();
            return false;
        }
        STRM_setroute(soundBuffer_, 1, 0xFFFF, kMoviePlayerSoundKey, muted_ ? STRM_DISCARD : 1);
        STRM_setroute(soundBuffer_, 2, 0, 0, STRM_DISCARD2);
    }
    videoReader_ = STRM_getreader(videoBuffer_, 1);
    if (!OpenSource(videoBuffer_, videoSource, videoSizeOrKey, 0) ||
        (separate_ && !OpenSource(soundBuffer_, soundSource, soundSizeOrKey, 1))) {
        Fail("movie: the source could not be opened");
        Close();
        return false;
    }
    opened_ = true;
    return true;
}

Frame* MoviePlayer::Start(int option, int startOffsetMs) {
    // One Start per Open: the frame source exists from the first successful one until Close.
    if (!opened_ || frameSource_) return nullptr;
    STRM_setpriorities(videoBuffer_, 151, 51);
    if (soundBuffer_) STRM_setpriorities(soundBuffer_, 151, 51);
    if (kind_ == kLoadWhole) {
        StreamReader* buffers[2] = {videoBuffer_, soundBuffer_};
        for (int i = 0; i < (separate_ ? 2 : 1); ++i) {
            int size = 0;
            // The handle is cleared on both outcomes, so Close does not cancel a load that was
            // already released. The block stays in loaded_ until Close because the memory request
            // reads from it.
            if (ASYNCFILE_release(loads_[i], &loaded_[i], &size) != 1 || !loaded_[i] || size <= 0) {
                loads_[i] = 0;
                Fail("movie: the file could not be loaded");
                return nullptr;
            }
            loads_[i] = 0;
            requests_[i] = STRM_queuememory(buffers[i], loaded_[i], size, 0);
        }
    }
    soundReader_ = separate_ ? STRM_getreader(soundBuffer_, 1) : STRM_getreader(videoBuffer_, 2);
    if (!muted_) {
        // The record is sized with the same 1 and 30 that the stream is created with below; change
        // them together.
        const int bytes = SND_getStreamRecordSize(1, 30);
        audioRecord_ = AV_alloc("AV::audiobuff", bytes, 16);
        if (audioRecord_) {
            // The library's default play parameters: full volume at the recorded pitch.
            SND_lock();
            stream_ = SND_createStreamOnBuffer(soundReader_, nullptr, 1, 30, audioRecord_, bytes);
            if (stream_ >= 0)
                soundRequest_ = SND_playStreamRequest(stream_, -1, requests_[separate_ ? 1 : 0]);
            SND_unlock();
        }
        // If the stream or its request failed, the movie still plays, timed by its own clock
        // alone.
        soundPresent_ = stream_ >= 0 && soundRequest_ >= 0;
        // A clock installed earlier through SetSoundClock is kept. The default one points into
        // this object, which is possible because a player cannot be copied.
        if (!soundClock_) {
            soundClock_ = moviePlayerLibrarySoundClock;
            soundClockContext_ = &soundRequest_;
        }
    }
    // The member must be set before Decode runs, because NextChunk looks there for the place to
    // install the codec.
    frameSource_ = AV_new<FrameSource>(static_cast<void*>(this), NextChunk, ReleaseChunk,
                                       option > 0 ? option : 2);
    if (!frameSource_) {
        Fail("movie: out of memory");
        return nullptr;
    }
    lastFrame_ = frameSource_->Decode(0);
    if (frameSource_->codec()) currentFrame_ = frameSource_->codec()->CurrentFrame();
    // Prefers the codec's own reason and falls back to a general one when there is no codec or it
    // gave none.
    if (!lastFrame_)
        Fail(frameSource_->codec() && *frameSource_->codec()->Error()
                 ? frameSource_->codec()->Error()
                 : "movie: no picture (no video chunk of a known kind)");
    // Reset comes after the first decode, so time spent waiting for the file and decoding picture
    // 0 is not counted as movie time.
    clock_.Reset();
    drift_ = MovieDrift{};
    drift_.base = clock_.elapsedMs;
    startOffset_ = startOffsetMs;
    if (stream_ >= 0 && soundRequest_ >= 0) {
        SND_lock();
        SND_setStreamPreroll(soundRequest_, 0);
        SND_unlock();
    }
    SetVolume(4096);
    return lastFrame_;
}

// The frame source's way to get chunks: loops until it has a video chunk, the movie ends or an
// error stops it, and returns null in the last two cases. It waits on the calling thread while the
// buffer is empty.
ChunkSlot* MoviePlayer::NextChunk(void* context) {
    auto* self = static_cast<MoviePlayer*>(context);
    for (int spins = 0;; ++spins) {
        // Sound chunks that no stream takes (its creation failed) would fill the ring.
        if (!self->separate_ && !self->muted_ && self->stream_ < 0 && self->soundReader_)
            while (uint8_t* unused = STRM_nextpacket(self->soundReader_))
                STRM_releasepacket(self->videoBuffer_, unused);
        uint8_t* packet = STRM_nextpacket(self->videoReader_);
        SYNCTASK_poll(0);
        if (!packet) {
            const int state = moviePlayerRequestState(self->videoBuffer_, self->requests_[0]);
            if (state == STRM_REQUEST_FAILED)
                self->Fail("movie: damaged file (the stream refused its chunks)");
            else if (state == STRM_REQUEST_DONE &&
                     STRM_requestcutshort(self->videoBuffer_, self->requests_[0]))
                self->Fail("movie: damaged file (it ends inside a chunk)");
            // A finished request is not yet the end: a chunk may have arrived after the empty read
            // above. While the reader still holds something, another pass fetches it.
            if (state != STRM_REQUEST_QUEUED && state != STRM_REQUEST_READING &&
                STRM_available(self->videoReader_) == 0)
                return nullptr;
            // Passes 0 to 64 retry at once, 65 to 5064 nap, and 5065 gives up. The count starts
            // afresh with each call.
            if (spins > kMoviePlayerSpinLimit) {
                self->Fail("movie: the file stopped arriving");
                return nullptr;
            }
            if (spins > kMoviePlayerQuickSpins) port::sleepMs(1);
            continue;
        }
        const uint32_t tag = uint32_t(packet[0]) << 24 | uint32_t(packet[1]) << 16 |
                             uint32_t(packet[2]) << 8 | packet[3];
        if (tag == 0) {
            // The stream buffer ends a request at a size word that cannot be a chunk's with a
            // packet of the end key (0), which no movie chunk carries.
            STRM_releasepacket(self->videoBuffer_, packet);
            self->Fail("movie: damaged file (a chunk size that does not fit)");
            return nullptr;
        }
        const bool mad = tag == kTagMadKey || tag == kTagMadForward || tag == kTagMadExtra;
        const bool vp6Frame = tag == kTagVp6Key || tag == kTagVp6Delta;
        // Chunks no codec wants go straight back, or they would keep their space in the buffer.
        if (!mad && !vp6Frame && tag != kTagVp6Header) {
            STRM_releasepacket(self->videoBuffer_, packet);
            continue;
        }
        // The two slots take turns, so the previous chunk stays valid while the next is fetched. A
        // caller may hold two at most: taking a third would overwrite the slot of the first.
        self->lastSlot_ ^= 1;
        ChunkSlot* slot = &self->slots_[self->lastSlot_];
        slot->packet = packet;
        slot->data = packet;
        slot->size = uint32_t(STRM_packetsize(packet));
        FrameSource* fs = self->frameSource_;
        // Any MAD chunk can start its codec, but VP6 needs its header chunk. If no codec results,
        // the slot is still returned and FrameSource::Decode releases it.
        if (fs && !fs->codec()) {
            Codec* codec = nullptr;
            if (mad)
                codec = AV_new<MadCodec>();
            else if (tag == kTagVp6Header)
                codec = AV_new<Vp6Codec>(VP6_makeKit());
            if (codec) fs->SetCodec(codec, slot);
        }
        return slot;
    }
}

// Clearing the slot makes a second release of it harmless.
void MoviePlayer::ReleaseChunk(void* context, ChunkSlot* slot) {
    auto* self = static_cast<MoviePlayer*>(context);
    if (slot && slot->packet) STRM_releasepacket(self->videoBuffer_, slot->packet);
    if (slot) *slot = ChunkSlot{};
}

// The drift is a decaying sum that settles near eight times the steady lead, so the limit of 264
// stands for about 33 ms. With the sound 40 ms ahead it runs 40, 75, 106, 133 and so on to 266 at
// the thirteenth reading; the base then drops by 33, which moves the time 33 ms forward, and the
// sum starts again. Readings that repeat or go back are skipped, so a stopped sound leaves the
// clock running freely.
int64_t MovieDrift::Apply(int64_t elapsedMs, bool hasSound, int soundMs) {
    int64_t t = elapsedMs - base;
    if (hasSound && soundMs > lastSound) {
        lastSound = soundMs;
        drift = drift - drift / 8 + int(soundMs - t);
        if (std::abs(drift) > kMoviePlayerDriftLimitMs) {
            base -= drift / 8;
            drift = 0;
            t = elapsedMs - base;
        }
    }
    return t;
}

int64_t MoviePlayer::SyncedTime() {
    clock_.Update();
    int sound = 0;
    const bool hasSound = soundPresent_ && soundClock_ && soundClock_(soundClockContext_, &sound);
    return drift_.Apply(clock_.elapsedMs, hasSound, sound);
}

// Not a plain query: it advances the clock, feeds the drift and stores the position, which
// captions also use. At 15 pictures a second, 500 ms gives position 7.5, so a picture is due while
// the current one is 7 or lower.
bool MoviePlayer::IsNextFrameDue() {
    if (!frameSource_ || !frameSource_->codec()) return false;
    const int64_t t = SyncedTime();
    const uint32_t ms = uint32_t(t + startOffset_);
    position_ = frameSource_->codec()->FramesPerSecond() * 0.001f * float(ms);
    return position_ > float(currentFrame_);
}

// The fraction of the position is dropped for the codec. A null frame without a codec error is the
// normal end of the movie and records no failure.
Frame* MoviePlayer::GetFrame(float position) {
    if (!frameSource_) return nullptr;
    position_ = position;
    lastFrame_ = frameSource_->Decode(int(position));
    if (Codec* codec = frameSource_->codec()) {
        currentFrame_ = codec->CurrentFrame();
        if (!lastFrame_ && *codec->Error()) Fail(codec->Error());
    }
    return lastFrame_;
}

void MoviePlayer::ReleaseFrame(Frame* frame) {
    if (frameSource_) frameSource_->ReleaseFrame(frame);
}

float MoviePlayer::FramesPerSecond() const {
    return frameSource_ && frameSource_->codec() ? frameSource_->codec()->FramesPerSecond() : 0.0f;
}

// Sets the playback speed, not the loudness, for both the sound and the clock: 4096 is real time,
// 0 pauses and 16384, the ceiling, is four times as fast. SetSoundLevel changes the loudness.
void MoviePlayer::SetVolume(int rate) {
    if (rate > 16384) rate = 16384;
    if (rate < 0) rate = 0;
    if (stream_ >= 0) {
        SND_lock();
        SND_setStreamPitch(stream_, rate);
        SND_unlock();
    }
    // The clock must catch up before the rate changes, or the time since the last update would be
    // counted at the new rate.
    clock_.Update();
    clock_.rate = rate;
}

// No stream counts as finished, but a failed status query counts as still playing.
bool MoviePlayer::IsSoundFinished() const {
    if (stream_ < 0) return true;
    SndStreamStatus status{};
    SND_lock();
    const int rc = SND_getStreamStatus(stream_, &status);
    SND_unlock();
    if (rc < 0) return false;
    return status.pending == 0;
}

void MoviePlayer::SetSoundLevel(int level) {
    if (stream_ < 0) return;
    if (level < 0) level = 0;
    if (level > 127) level = 127;
    SND_lock();
    SND_setStreamVolume(stream_, -1, float(level) / 127.0f);
    SND_unlock();
}

// The lookup is by picture number, not milliseconds.
const Caption* MoviePlayer::CurrentCaption() const {
    return captions_ ? captions_->CaptionAt(uint32_t(position_)) : nullptr;
}

// Start fills in the default if the clock is still null; a null set after Start leaves the movie
// without sound correction.
void MoviePlayer::SetSoundClock(MovieSoundClock clock, void* context) {
    soundClock_ = clock;
    soundClockContext_ = context;
}

void MoviePlayer::Close() {
    // The frame source goes first, because its destructor releases a pending chunk into the video
    // buffer, which must still exist. Each handle is reset as it goes, so Close may be called
    // again.
    AV_delete(frameSource_);
    frameSource_ = nullptr;
    // The stream lives in the audio record and reads from a stream buffer, so it is destroyed
    // before either.
    if (stream_ >= 0) {
        SND_lock();
        SND_destroyStream(stream_);
        SND_unlock();
        stream_ = -1;
    }
    AV_free(audioRecord_);
    audioRecord_ = nullptr;
    soundRequest_ = -1;
    for (int i = 0; i < 2; ++i) {
        if (loads_[i] > 0) ASYNCFILE_cancel(loads_[i]);
        loads_[i] = 0;
        if (loaded_[i]) FILESYS_free(loaded_[i]);
        loaded_[i] = nullptr;
        requests_[i] = 0;
    }
    // The buffers were built inside these memory blocks, so they are destroyed before the blocks
    // are freed.
    if (videoBuffer_) STRM_destroy(videoBuffer_);
    if (soundBuffer_) STRM_destroy(soundBuffer_);
    videoBuffer_ = soundBuffer_ = videoReader_ = soundReader_ = nullptr;
    AV_free(videoMemory_);
    AV_free(soundMemory_);
    videoMemory_ = soundMemory_ = nullptr;
    slots_[0] = slots_[1] = ChunkSlot{};
    lastFrame_ = nullptr;
    soundPresent_ = false;
    opened_ = false;
    currentFrame_ = 0;
    position_ = 0.0f;
}

} // namespace AV
