// The movie player: streams a movie file through a stream buffer, hands its video chunks to the
// codec the first one chooses (VP6 or MAD), plays its "SC" sound chunks through a sound-library
// stream, and keeps a millisecond clock, slaved to the sound, that says when a picture is due.
#pragma once
#include "sound/movie/movie_types.h"

#include <cstdint>

struct StreamReader;

// The nanosecond clock movies keep time with (null: the port's monotonic clock). A run whose time
// advances by whole frames installs its own, so a movie lasts as many frames as it has pictures
// however fast the machine is.
void AV_setMovieClock(uint64_t (*now)());

namespace AV {

class CaptionTable;
struct Caption;

// Clock with a 4.12 rate (4096 = real time), on the movie clock above.
struct MovieClock {
    uint64_t lastNs = 0;
    int64_t elapsedMs = 0;
    int64_t remainderNs = 0;
    int rate = 4096;
    void Reset();
    void Update();
};

// The clock's pull towards the sound: an average of the sound's lead, and once it passes 264 ms
// the clock base moves by an eighth of it.
struct MovieDrift {
    int64_t base = 0;
    int lastSound = 0;
    int drift = 0;
    // The synchronised time for the clock's elapsed milliseconds and, when hasSound, a sound
    // position (milliseconds, output latency removed).
    int64_t Apply(int64_t elapsedMs, bool hasSound, int soundMs);
};

// Where the player reads the sound time from (milliseconds played, output latency removed);
// false when it has no new reading. The default asks the sound library.
using MovieSoundClock = bool (*)(void* context, int* ms);

class MoviePlayer {
  public:
    enum SourceKind : int { kStreamFile = 0, kLoadWhole = 1, kMemory = 2 };

    MoviePlayer() = default;
    ~MoviePlayer() { Close(); }
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // One interleaved movie: a path (kinds 0 and 1) or a memory block of sizeOrKey bytes (kind 2).
    bool Open(const void* source, int sizeOrKey, int videoBufferBytes, int kind, bool muted);
    // Separate video and sound sources.
    bool Open(const void* videoSource, int videoSizeOrKey, int videoBufferBytes,
              const void* soundSource, int soundSizeOrKey, int soundBufferBytes, int kind,
              bool muted);
    Frame* Start(int option, int startOffsetMs);
    bool IsNextFrameDue();
    Frame* GetFrame(float position);
    void SetVolume(int rate);
    void Pause() { SetVolume(0); }
    void Resume() { SetVolume(4096); }
    bool IsSoundFinished() const;
    void SetSoundLevel(int level);
    void Close();

    // Returns a frame the caller is done with to its codec.
    void ReleaseFrame(Frame* frame);
    FrameSource* frameSource() const { return frameSource_; }
    bool opened() const { return opened_; }
    bool started() const { return frameSource_ != nullptr; }
    bool muted() const { return muted_; }
    bool soundPresent() const { return soundPresent_; }
    int currentFrame() const { return currentFrame_; }
    float position() const { return position_; }
    int driftMs() const { return drift_.drift; }
    float FramesPerSecond() const;
    // Why the movie stopped early ("" when it did not).
    const char* Error() const { return error_; }

    void SetCaptions(CaptionTable* table) { captions_ = table; }
    const Caption* CurrentCaption() const;
    // For tests: the sound time instead of the sound library's stream position.
    void SetSoundClock(MovieSoundClock clock, void* context);

  private:
    static ChunkSlot* NextChunk(void* self);
    static void ReleaseChunk(void* self, ChunkSlot* slot);
    int64_t SyncedTime();
    bool OpenSource(StreamReader* buffer, const void* source, int sizeOrKey, int which);
    void Fail(const char* message);

    int stream_ = -1;
    int soundRequest_ = -1;
    void* videoMemory_ = nullptr;
    void* soundMemory_ = nullptr;
    void* audioRecord_ = nullptr;
    bool separate_ = false;
    int kind_ = 0;
    bool muted_ = false;
    bool opened_ = false;
    const void* sources_[2] = {nullptr, nullptr};
    int sizes_[2] = {0, 0};
    int loads_[2] = {0, 0};
    void* loaded_[2] = {nullptr, nullptr};
    int requests_[2] = {0, 0};
    StreamReader* videoBuffer_ = nullptr;
    StreamReader* soundBuffer_ = nullptr;
    StreamReader* videoReader_ = nullptr;
    StreamReader* soundReader_ = nullptr;
    int startOffset_ = 0;
    int currentFrame_ = 0;
    float position_ = 0.0f;
    bool soundPresent_ = false;
    MovieDrift drift_;
    MovieClock clock_;
    FrameSource* frameSource_ = nullptr;
    CaptionTable* captions_ = nullptr;
    Frame* lastFrame_ = nullptr;
    ChunkSlot slots_[2];
    int lastSlot_ = 1;
    MovieSoundClock soundClock_ = nullptr;
    void* soundClockContext_ = nullptr;
    const char* error_ = "";
};

} // namespace AV
